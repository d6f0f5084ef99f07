/// \file The reading rules every generated model reader shares: response bodies, arrays of records, optional
/// fields, string-keyed maps and the one string-valued enumeration. All or nothing: a reader that answers false
/// never leaves a partly read collection behind, and none of them logs (the completion handler does).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonAccess.h"
#include "Core/Json/JsonStreamReader.h"
#include "Core/Json/JsonVariant.h"

#include <array>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// A model described by its members (JsonFields, below), and an array of such models.
template <typename ModelType>
concept CJsonFieldModel = requires
{
    ModelType::JsonFields();
};
template <typename ModelType> struct TJsonFieldsArray
{
    static constexpr bool bValue = false;
};
template <CJsonFieldModel ElementType> struct TJsonFieldsArray<TArray<ElementType>>
{
    static constexpr bool bValue = true;
    using Element = ElementType;
};

template <CJsonFieldModel ModelType> bool TryReadResponseFields(const TArray<uint8>& Body, ModelType& Out);
template <CJsonFieldModel ElementType>
bool TryReadResponseMemberFields(const TArray<uint8>& Body, const char16_t* Member, TArray<ElementType>& Out);
template <CJsonFieldModel ElementType> bool ReadJsonFieldsArray(const FJsonVariant& Value, TArray<ElementType>& Out);

// Parses the body (UTF-8 JSON, a byte-order mark allowed) and hands the value to Reader(value, Out). A body of no
// bytes fails without parsing. A model described by its members, read by its own reader, is read in one pass.
template <typename ModelType, typename ReaderType>
bool TryReadResponseBody(const TArray<uint8>& Body, ModelType& Out, ReaderType&& Reader)
{
    if (Body.Num() == 0)
        return false;
    if constexpr (CJsonFieldModel<ModelType> &&
                  std::is_convertible_v<ReaderType, bool (*)(const FJsonVariant&, ModelType&)>)
    {
        if (static_cast<bool (*)(const FJsonVariant&, ModelType&)>(Reader) == &ModelType::ReadJson)
            return TryReadResponseFields(Body, Out);
    }
    FJsonVariant Parsed;
    if (!FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Parsed))
        return false;
    return Reader(static_cast<const FJsonVariant&>(Parsed), Out);
}

// As TryReadResponseBody, for one member (caseless; absent reads as null) of a top-level object.
template <typename ModelType, typename ReaderType>
bool TryReadResponseMember(const TArray<uint8>& Body, const char16_t* Member, ModelType& Out, ReaderType&& Reader)
{
    if constexpr (TJsonFieldsArray<ModelType>::bValue &&
                  std::is_convertible_v<ReaderType, bool (*)(const FJsonVariant&, ModelType&)>)
    {
        if (static_cast<bool (*)(const FJsonVariant&, ModelType&)>(Reader) ==
            &ReadJsonFieldsArray<typename TJsonFieldsArray<ModelType>::Element>)
            return Body.Num() != 0 && TryReadResponseMemberFields(Body, Member, Out);
    }
    return TryReadResponseBody(Body, Out,
                               [Member, &Reader](const FJsonVariant& Value, ModelType& Model)
                               { return Value.IsObject() && Reader(Value.GetMember(Member), Model); });
}

// An array of records through Reader(element, record); a value that is not an array leaves Out untouched, a failing
// element leaves it empty.
template <typename ElementType, typename ReaderType>
bool TryReadJsonArray(const FJsonVariant& Value, TArray<ElementType>& Out, ReaderType&& Reader)
{
    return TryReadJsonRecordArray(Value, Out, std::forward<ReaderType>(Reader));
}

// Element readers for arrays of plain values.
inline bool TryReadJsonString(const FJsonVariant& Value, FWideString& Out)
{
    return Value.TryGetString(Out);
}
inline bool TryReadJsonInt32(const FJsonVariant& Value, int32& Out)
{
    bool bFlag = false;
    if (Value.GetKind() == EJsonValueKind::Bool && Value.TryGetBool(bFlag))
    {
        Out = bFlag ? 1 : 0;
        return true;
    }
    return Value.TryGetInt32(Out);
}
// An object's member map, copied (the nested containers are shared, as every copy of a JSON value shares them).
inline bool TryReadJsonObject(const FJsonVariant& Value, FJsonMemberMap& Out)
{
    const FJsonMemberMap* Members = Value.GetObject();
    if (Members == nullptr)
        return false;
    Out = *Members;
    return true;
}

// An object's member map itself, shared rather than copied (a model that sits in an array or a result).
inline bool TryReadJsonSharedObject(const FJsonVariant& Value, FJsonObjectPointer& Out)
{
    const FJsonObjectPointer* Members = Value.GetObjectPointer();
    if (Members == nullptr)
        return false;
    Out = *Members;
    return true;
}

// Optional fields: null (or absent) succeeds unset; anything else must read, else false with the field unset.
template <typename FieldType, typename ReaderType>
bool TryReadJsonOptionalModel(const FJsonVariant& Value, TOptionalValue<FieldType>& Out, ReaderType&& Reader)
{
    Out.Reset();
    if (Value.IsNull())
        return true;
    FieldType Temporary{};
    if (!Reader(Value, Temporary))
        return false;
    Out = std::move(Temporary);
    return true;
}
template <typename ElementType, typename ReaderType>
bool TryReadJsonOptionalArray(const FJsonVariant& Value, TOptionalValue<TArray<ElementType>>& Out, ReaderType&& Reader)
{
    return TryReadJsonOptionalModel(Value, Out,
                                    [&Reader](const FJsonVariant& Array, TArray<ElementType>& Elements)
                                    { return TryReadJsonArray(Array, Elements, Reader); });
}
inline bool TryReadJsonOptionalObject(const FJsonVariant& Value, TOptionalValue<FJsonMemberMap>& Out)
{
    return TryReadJsonOptionalModel(Value, Out, &TryReadJsonObject);
}

// A string-keyed map (caseless keys) from an object's members through Reader(member value, value), in the
// object's storage order; the first member that fails empties the map and ends the visit.
template <typename ValueType, typename Traits, typename ReaderType>
bool TryReadJsonObjectMap(const FJsonVariant& Value, THashMap<FWideString, ValueType, Traits>& Out, ReaderType&& Reader)
{
    const FJsonMemberMap* Members = Value.GetObject();
    if (Members == nullptr)
        return false;
    Out.Empty(Members->Num());
    const bool bRead = Value.ForEachMember(
        [&Out, &Reader](const FWideString& Key, const FJsonVariant& Member)
        {
            ValueType Temporary{};
            if (!Reader(Member, Temporary))
                return false;
            Out.Add(Key, std::move(Temporary));
            return true;
        });
    if (!bRead)
        Out.Empty();
    return bRead;
}

// "invite_only" gives 0 and "open" 1 (ASCII case ignored); any other text, or a value that is not a string, fails.
inline bool TryReadRejoinAfterKick(const FJsonVariant& Value, uint8& Out)
{
    const FWideString* Text = Value.GetString();
    if (Text == nullptr)
        return false;
    if (Text->EqualsIgnoreCase(u"invite_only"))
    {
        Out = 0;
        return true;
    }
    if (Text->EqualsIgnoreCase(u"open"))
    {
        Out = 1;
        return true;
    }
    return false;
}

inline bool TryReadJsonBool(const FJsonVariant& Value, bool& Out)
{
    return Value.TryGetBool(Out);
}
inline bool TryReadJsonInt64(const FJsonVariant& Value, int64& Out)
{
    return Value.TryGetInt64(Out);
}
inline bool TryReadJsonDateTime(const FJsonVariant& Value, FCalendarTime& Out)
{
    return Value.TryGetDateTime(Out);
}

// ---- Models described by their members ----------------------------------------------------------------------------
// A model lists its members once, in reading order, as static constexpr auto JsonFields() returning a tuple of
// JsonField<&Model::Member, Reader>(u"key"). From the list come its reader of a parsed value (the members read in
// order; false at the first that fails) and its one-pass reader of a response body: each member is read as its text
// goes by, unknown members are skipped, a member given twice is read from its last appearance and an absent one as
// null, so both readers accept the same texts and fill the same model. A reader is a type with
// Tree(const FJsonVariant&, Value&) and the one-pass form Stream; TJsonTreeReader makes one of any tree reader (the
// value is built whole for it), and the readers below read strings, string arrays, models and arrays of models
// straight from the text.
template <auto Member, typename ReaderType> struct TJsonField
{
    const char16_t* Key;
};
template <auto Member, typename ReaderType> constexpr TJsonField<Member, ReaderType> JsonField(const char16_t* Key)
{
    return {Key};
}

// One member of a model for the one-pass reader: where its value goes in the model and how it is read.
struct FJsonFieldEntry
{
    const char16_t* Key;
    int32 Length;
    const FJsonValueReader* Reader;
    void* (*Locate)(void* Model);
};

// The frames of the one-pass readers (Sdk/WebApi/Runtime/JsonResponseReaders.cpp).
namespace JsonFieldFrames
{
// A model: Words[0] the members seen, Words[1] those whose last appearance failed, Index the member being read.
FJsonSlot Member(FJsonFrame& Frame, const FJsonFieldEntry* Entries, int32 Count, const char16_t* Key, int32 Length);
void Read(FJsonFrame& Frame, bool bRead);
bool Close(FJsonFrame& Frame, const FJsonFieldEntry* Entries, int32 Count);
// The frame of a model array or a string array: Words[1] set once an element failed; later elements are skipped.
void ReadElement(FJsonFrame& Frame, bool bRead);
FJsonSlot NoMember(FJsonFrame& Frame, const char16_t* Key, int32 Length);
FJsonSlot NoElement(FJsonFrame& Frame);
// The strings (only strings) of a string array.
extern const FJsonValueReader StringElement;
extern const FJsonFrameType StringArray;
EJsonOpen Refuse(void* Target, bool bObject, FJsonFrame& Frame);
bool Fails(void* Target);
bool FailsScalar(void* Target, const FJsonScalar& Value);
} // namespace JsonFieldFrames

template <typename ValueType> ValueType& JsonTarget(void* Target)
{
    return *static_cast<ValueType*>(Target);
}

// Any tree reader: scalars become their FJsonVariant, containers are built whole, absence is the null value.
template <auto Reader> struct TJsonTreeReader;
template <typename ValueType, bool (*Reader)(const FJsonVariant&, ValueType&)> struct TJsonTreeReader<Reader>
{
    static bool Tree(const FJsonVariant& Value, ValueType& Out) { return Reader(Value, Out); }
    static constexpr FJsonValueReader Stream{
        [](void* Target, const FJsonScalar& Value) { return Reader(Value.ToVariant(), JsonTarget<ValueType>(Target)); },
        [](void*, bool, FJsonFrame&) { return EJsonOpen::Whole; },
        [](void* Target, FJsonVariant& Value) { return Reader(Value, JsonTarget<ValueType>(Target)); },
        [](void* Target) { return Reader(FJsonVariant::NullValue(), JsonTarget<ValueType>(Target)); }, nullptr};
};

// TryReadJsonString: only a string.
struct FJsonStringReader
{
    static bool Tree(const FJsonVariant& Value, FWideString& Out) { return TryReadJsonString(Value, Out); }
    static constexpr FJsonValueReader Stream{[](void* Target, const FJsonScalar& Value)
                                             {
                                                 if (Value.Kind != EJsonValueKind::String)
                                                     return false;
                                                 JsonTarget<FWideString>(Target) =
                                                     FWideString(Value.Length, Value.Text);
                                                 return true;
                                             },
                                             &JsonFieldFrames::Refuse, nullptr, &JsonFieldFrames::Fails, nullptr};
};

// TryReadJsonOptionalString: null or absent is unset; else only a string, and the field is unset when it is not.
struct FJsonOptionalStringReader
{
    static bool Tree(const FJsonVariant& Value, TOptionalValue<FWideString>& Out)
    {
        return TryReadJsonOptionalString(Value, Out);
    }
    static constexpr FJsonValueReader Stream{
        [](void* Target, const FJsonScalar& Value)
        {
            TOptionalValue<FWideString>& Out = JsonTarget<TOptionalValue<FWideString>>(Target);
            Out.Reset();
            if (Value.Kind == EJsonValueKind::String)
                Out.MoveAssignValue(FWideString(Value.Length, Value.Text));
            return Value.Kind == EJsonValueKind::String || Value.Kind == EJsonValueKind::Null;
        },
        [](void* Target, bool, FJsonFrame&)
        {
            JsonTarget<TOptionalValue<FWideString>>(Target).Reset();
            return EJsonOpen::Refuse;
        },
        nullptr,
        [](void* Target)
        {
            JsonTarget<TOptionalValue<FWideString>>(Target).Reset();
            return true;
        },
        nullptr};
};

// TryReadJsonStringArray's rules: only an array of strings; a value that is not an array leaves the target as it
// was, a bad element leaves it empty.
bool TryReadJsonStringArray(const FJsonVariant& Value, TArray<FWideString>& Out);
struct FJsonStringArrayReader
{
    static bool Tree(const FJsonVariant& Value, TArray<FWideString>& Out) { return TryReadJsonStringArray(Value, Out); }
    static constexpr FJsonValueReader Stream{&JsonFieldFrames::FailsScalar,
                                             [](void* Target, bool bObject, FJsonFrame& Frame)
                                             {
                                                 if (bObject)
                                                     return EJsonOpen::Refuse;
                                                 JsonTarget<TArray<FWideString>>(Target).Empty();
                                                 Frame.Type = &JsonFieldFrames::StringArray;
                                                 Frame.Target = Target;
                                                 return EJsonOpen::Frame;
                                             },
                                             nullptr, &JsonFieldFrames::Fails, nullptr};
};

template <typename ModelType, auto Member> void* LocateJsonField(void* Model)
{
    return &(static_cast<ModelType*>(Model)->*Member);
}
template <typename ModelType, auto Member, typename ReaderType>
constexpr FJsonFieldEntry JsonFieldEntry(const TJsonField<Member, ReaderType>& Field)
{
    return {Field.Key, int32(std::char_traits<char16_t>::length(Field.Key)), &ReaderType::Stream,
            &LocateJsonField<ModelType, Member>};
}

// A model described by its members: only an object.
template <CJsonFieldModel ModelType> struct TJsonFieldsReader
{
    static constexpr auto Entries =
        std::apply([](const auto&... Fields)
                   { return std::array<FJsonFieldEntry, sizeof...(Fields)>{JsonFieldEntry<ModelType>(Fields)...}; },
                   ModelType::JsonFields());
    static_assert(Entries.size() <= 64, "a model's members are tracked in one word");

    static bool Tree(const FJsonVariant& Value, ModelType& Out)
    {
        return Value.IsObject() &&
               std::apply([&Value, &Out](const auto&... Fields) { return (ReadMember(Value, Out, Fields) && ...); },
                          ModelType::JsonFields());
    }
    template <auto Member, typename ReaderType>
    static bool ReadMember(const FJsonVariant& Value, ModelType& Out, const TJsonField<Member, ReaderType>& Field)
    {
        return ReaderType::Tree(Value.GetMember(Field.Key), Out.*Member);
    }

    static constexpr FJsonFrameType FrameType{
        [](FJsonFrame& Frame, const char16_t* Key, int32 Length)
        { return JsonFieldFrames::Member(Frame, Entries.data(), int32(Entries.size()), Key, Length); },
        &JsonFieldFrames::NoElement, &JsonFieldFrames::Read,
        [](FJsonFrame& Frame) { return JsonFieldFrames::Close(Frame, Entries.data(), int32(Entries.size())); }};
    static constexpr FJsonValueReader Stream{&JsonFieldFrames::FailsScalar,
                                             [](void* Target, bool bObject, FJsonFrame& Open)
                                             {
                                                 if (!bObject)
                                                     return EJsonOpen::Refuse;
                                                 Open.Type = &FrameType;
                                                 Open.Target = Target;
                                                 Open.Index = -1;
                                                 return EJsonOpen::Frame;
                                             },
                                             nullptr, &JsonFieldFrames::Fails,
                                             [](void* Target) { JsonTarget<ModelType>(Target) = ModelType{}; }};
};

// TryReadJsonOptionalModel of a model described by its members: null or absent is unset; else only an object that
// reads, and the field is unset when it does not.
template <CJsonFieldModel ModelType> struct TJsonOptionalFieldsReader
{
    using FOptional = TOptionalValue<ModelType>;
    static bool Tree(const FJsonVariant& Value, FOptional& Out)
    {
        return TryReadJsonOptionalModel(Value, Out, &TJsonFieldsReader<ModelType>::Tree);
    }
    static constexpr FJsonFrameType FrameType{TJsonFieldsReader<ModelType>::FrameType.Member,
                                              &JsonFieldFrames::NoElement, &JsonFieldFrames::Read,
                                              [](FJsonFrame& Frame)
                                              {
                                                  if (TJsonFieldsReader<ModelType>::FrameType.Close(Frame))
                                                      return true;
                                                  JsonTarget<FOptional>(Frame.Holder).Reset();
                                                  return false;
                                              }};
    static constexpr FJsonValueReader Stream{[](void* Target, const FJsonScalar& Value)
                                             {
                                                 JsonTarget<FOptional>(Target).Reset();
                                                 return Value.Kind == EJsonValueKind::Null;
                                             },
                                             [](void* Target, bool bObject, FJsonFrame& Open)
                                             {
                                                 FOptional& Out = JsonTarget<FOptional>(Target);
                                                 Out.Reset();
                                                 if (!bObject)
                                                     return EJsonOpen::Refuse;
                                                 Out.MoveAssignValue(ModelType{});
                                                 Open.Type = &FrameType;
                                                 Open.Target = &Out.GetValue();
                                                 Open.Holder = Target;
                                                 Open.Index = -1;
                                                 return EJsonOpen::Frame;
                                             },
                                             nullptr,
                                             [](void* Target)
                                             {
                                                 JsonTarget<FOptional>(Target).Reset();
                                                 return true;
                                             },
                                             nullptr};
};

// TryReadJsonArray of models described by their members.
template <CJsonFieldModel ElementType> struct TJsonFieldsArrayReader
{
    static bool Tree(const FJsonVariant& Value, TArray<ElementType>& Out)
    {
        return TryReadJsonArray(Value, Out, &TJsonFieldsReader<ElementType>::Tree);
    }
    static constexpr FJsonFrameType FrameType{&JsonFieldFrames::NoMember,
                                              [](FJsonFrame& Frame) -> FJsonSlot
                                              {
                                                  if (Frame.Words[1] != 0)
                                                      return {};
                                                  TArray<ElementType>& Out =
                                                      JsonTarget<TArray<ElementType>>(Frame.Target);
                                                  const int32 Index = Out.AddDefaulted();
                                                  return {&TJsonFieldsReader<ElementType>::Stream, &Out[Index]};
                                              },
                                              &JsonFieldFrames::ReadElement,
                                              [](FJsonFrame& Frame)
                                              {
                                                  if (Frame.Words[1] == 0)
                                                      return true;
                                                  JsonTarget<TArray<ElementType>>(Frame.Target).Empty();
                                                  return false;
                                              }};
    static constexpr FJsonValueReader Stream{&JsonFieldFrames::FailsScalar,
                                             [](void* Target, bool bObject, FJsonFrame& Open)
                                             {
                                                 if (bObject)
                                                     return EJsonOpen::Refuse;
                                                 JsonTarget<TArray<ElementType>>(Target).Empty();
                                                 Open.Type = &FrameType;
                                                 Open.Target = Target;
                                                 return EJsonOpen::Frame;
                                             },
                                             nullptr, &JsonFieldFrames::Fails, nullptr};
};

// The tree reader of a model described by its members (its ReadJson calls it).
template <typename ModelType> bool ReadJsonFields(const FJsonVariant& Value, ModelType& Out)
{
    return TJsonFieldsReader<ModelType>::Tree(Value, Out);
}
// TryReadJsonArray of such models; as a member reader of TryReadResponseMember it reads in one pass.
template <CJsonFieldModel ElementType> bool ReadJsonFieldsArray(const FJsonVariant& Value, TArray<ElementType>& Out)
{
    return TJsonFieldsArrayReader<ElementType>::Tree(Value, Out);
}

// One named member of a top-level object, for TryReadResponseMember in one pass.
struct FJsonRootMember
{
    const char16_t* Name;
    int32 Length;
    const FJsonValueReader* Reader;
    void* Out;
};
namespace JsonFieldFrames
{
extern const FJsonValueReader RootMember;
}

// The one-pass readers of a body. The text may turn out bad after part of it was read: a read that fails leaves
// the model as a default one (an array empty), never part of an answer.
template <CJsonFieldModel ModelType> bool TryReadResponseFields(const TArray<uint8>& Body, ModelType& Out)
{
    if (Body.Num() != 0 && ReadJsonUtf8Stream(Body.GetData(), Body.Num(), TJsonFieldsReader<ModelType>::Stream, &Out))
        return true;
    Out = ModelType{};
    return false;
}
template <CJsonFieldModel ElementType>
bool TryReadResponseMemberFields(const TArray<uint8>& Body, const char16_t* Member, TArray<ElementType>& Out)
{
    FJsonRootMember Root{Member, int32(std::char_traits<char16_t>::length(Member)),
                         &TJsonFieldsArrayReader<ElementType>::Stream, &Out};
    if (Body.Num() != 0 && ReadJsonUtf8Stream(Body.GetData(), Body.Num(), JsonFieldFrames::RootMember, &Root))
        return true;
    Out.Empty();
    return false;
}
