/// \file The reading rules every generated model reader shares: response bodies, arrays of records, optional
/// fields, string-keyed maps and the one string-valued enumeration. All or nothing: a reader that answers false
/// never leaves a partly read collection behind, and none of them logs (the completion handler does).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonAccess.h"
#include "Core/Json/JsonVariant.h"

#include <utility>

// Parses the body (UTF-8 JSON, a byte-order mark allowed) and hands the value to Reader(value, Out). A body of no
// bytes fails without parsing.
template <typename ModelType, typename ReaderType>
bool TryReadResponseBody(const TArray<uint8>& Body, ModelType& Out, ReaderType&& Reader)
{
    if (Body.Num() == 0)
    {
        return false;
    }
    FJsonVariant Parsed;
    if (!FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Parsed))
    {
        return false;
    }
    return Reader(static_cast<const FJsonVariant&>(Parsed), Out);
}

// As TryReadResponseBody, for one member (caseless; absent reads as null) of a top-level object.
template <typename ModelType, typename ReaderType>
bool TryReadResponseMember(const TArray<uint8>& Body, const char16_t* Member, ModelType& Out, ReaderType&& Reader)
{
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
    {
        return false;
    }
    Out = *Members;
    return true;
}

// An object's member map itself, shared rather than copied (a model that sits in an array or a result).
inline bool TryReadJsonSharedObject(const FJsonVariant& Value, FJsonObjectPointer& Out)
{
    const FJsonObjectPointer* Members = Value.GetObjectPointer();
    if (Members == nullptr)
    {
        return false;
    }
    Out = *Members;
    return true;
}

// Optional fields: null (or absent) succeeds unset; anything else must read, else false with the field unset.
template <typename FieldType, typename ReaderType>
bool TryReadJsonOptionalModel(const FJsonVariant& Value, TOptionalValue<FieldType>& Out, ReaderType&& Reader)
{
    Out.Reset();
    if (Value.IsNull())
    {
        return true;
    }
    FieldType Temporary{};
    if (!Reader(Value, Temporary))
    {
        return false;
    }
    Out = std::move(Temporary);
    return true;
}
template <typename ElementType, typename ReaderType>
bool TryReadJsonOptionalArray(const FJsonVariant& Value, TOptionalValue<TArray<ElementType>>& Out, ReaderType&& Reader)
{
    return TryReadJsonOptionalModel(Value, Out, [&Reader](const FJsonVariant& Array, TArray<ElementType>& Elements)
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
    {
        return false;
    }
    Out.Empty(Members->Num());
    const bool bRead = Value.ForEachMember(
        [&Out, &Reader](const FWideString& Key, const FJsonVariant& Member)
        {
            ValueType Temporary{};
            if (!Reader(Member, Temporary))
            {
                return false;
            }
            Out.Add(Key, std::move(Temporary));
            return true;
        });
    if (!bRead)
    {
        Out.Empty();
    }
    return bRead;
}

// "invite_only" gives 0 and "open" 1 (ASCII case ignored); any other text, or a value that is not a string, fails.
inline bool TryReadRejoinAfterKick(const FJsonVariant& Value, uint8& Out)
{
    const FWideString* Text = Value.GetString();
    if (Text == nullptr)
    {
        return false;
    }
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
