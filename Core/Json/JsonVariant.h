/// \file FJsonVariant, the library's in-memory JSON value, with its typed readers, member access and parsing.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

#include <rapidjson/fwd.h>

#include <cstring>
#include <type_traits>
#include <utility>

class FJsonVariant;
struct FCalendarTime;

enum class EJsonValueKind : uint64
{
    Null = 0,
    Number = 1,
    Bool = 2,
    String = 3,
    Object = 4,
    Array = 5,
};

enum class EJsonNumberKind : uint64
{
    Int64 = 0,
    UInt64 = 1,
    Double = 2,
};

// A JSON number as it was parsed or built: a signed or unsigned 64-bit integer or a double.
struct FJsonNumber
{
    union
    {
        int64 Int64Value;
        uint64 UInt64Value;
        double DoubleValue;
    };
    EJsonNumberKind Kind;

    constexpr FJsonNumber() : Int64Value(0), Kind(EJsonNumberKind::Int64) {}
    static constexpr FJsonNumber FromInt64(int64 Value)
    {
        FJsonNumber Number;
        Number.Int64Value = Value;
        return Number;
    }
    static constexpr FJsonNumber FromUInt64(uint64 Value)
    {
        FJsonNumber Number;
        Number.UInt64Value = Value;
        Number.Kind = EJsonNumberKind::UInt64;
        return Number;
    }
    static constexpr FJsonNumber FromDouble(double Value)
    {
        FJsonNumber Number;
        Number.DoubleValue = Value;
        Number.Kind = EJsonNumberKind::Double;
        return Number;
    }
};

// Members of an object: keys hash and compare ignoring ASCII case; an equal key replaces the member in place, so
// slot order is the order of first appearance.
using FJsonMemberMap = THashMap<FWideString, FJsonVariant>;
using FJsonElementArray = TArray<FJsonVariant>;
using FJsonObjectPointer = TSharedPointer<FJsonMemberMap, ESharedPointerMode::SingleThreaded>;
using FJsonArrayPointer = TSharedPointer<FJsonElementArray, ESharedPointerMode::SingleThreaded>;

// The allocator every parse takes its memory from (the library allocator), in RapidJSON's allocator concept.
struct FRapidJsonSdkAllocator
{
    static const bool kNeedFree = true;
    void* Malloc(size_t Size);
    void* Realloc(void* Block, size_t OldSize, size_t NewSize);
    static void Free(void* Block);
};
using FRapidJsonValue =
    rapidjson::GenericValue<rapidjson::UTF16<char16_t>, rapidjson::MemoryPoolAllocator<FRapidJsonSdkAllocator>>;

// A tagged JSON value of six kinds. Strings are owned; objects and arrays are shared containers: copying a variant
// copies a string's characters but shares a container, and a change made through one copy is seen through all.
// Reference counts are not atomic: a variant, its copies and everything sharing its containers belong to one
// thread at a time. Readers never fail loudly: they return false and leave their out value untouched.
class FJsonVariant
{
public:
    TAV_BITWISE_RELOCATABLE;

    // Deepest nesting that parsing converts; deeper text fails to parse rather than exhausting the stack.
    static constexpr int32 MaxParseDepth = 512;

    constexpr FJsonVariant() : Number(), Kind(EJsonValueKind::Null) {}
    template <typename B>
    requires std::is_same_v<B, bool> FJsonVariant(B Value) : Number(), Kind(EJsonValueKind::Bool) { BoolValue = Value; }
    FJsonVariant(int32 Value) : Number(FJsonNumber::FromInt64(Value)), Kind(EJsonValueKind::Number) {}
    FJsonVariant(uint32 Value) : Number(FJsonNumber::FromInt64(Value)), Kind(EJsonValueKind::Number) {}
    FJsonVariant(int64 Value) : Number(FJsonNumber::FromInt64(Value)), Kind(EJsonValueKind::Number) {}
    FJsonVariant(uint64 Value) : Number(FJsonNumber::FromUInt64(Value)), Kind(EJsonValueKind::Number) {}
    FJsonVariant(double Value) : Number(FJsonNumber::FromDouble(Value)), Kind(EJsonValueKind::Number) {}
    FJsonVariant(const FJsonNumber& Value) : Number(Value), Kind(EJsonValueKind::Number) {}
    FJsonVariant(const FWideString& Value) : String(Value), Kind(EJsonValueKind::String) {}
    FJsonVariant(FWideString&& Value) : String(std::move(Value)), Kind(EJsonValueKind::String) {}
    FJsonVariant(const char16_t* Value) : String(Value), Kind(EJsonValueKind::String) {}
    // The string FWideString(Count, Text) makes, built in place.
    FJsonVariant(int32 Count, const char16_t* Text) : String(Count, Text), Kind(EJsonValueKind::String) {}
    // The string FWideString::ConstructFilled(Count, Fill) makes, filled where the value keeps it.
    struct FFilledString
    {
    };
    template <typename FillType>
    FJsonVariant(FFilledString, int32 Count, FillType&& Fill)
        : String(FWideString::ConstructFilled(Count, std::forward<FillType>(Fill))), Kind(EJsonValueKind::String)
    {
    }
    // A null container pointer gives a Null value.
    FJsonVariant(FJsonObjectPointer Value);
    FJsonVariant(FJsonArrayPointer Value);

    FJsonVariant(const FJsonVariant& Other);
    FJsonVariant(FJsonVariant&& Other) noexcept : Number(), Kind(EJsonValueKind::Null) { StealPayload(Other); }
    FJsonVariant& operator=(const FJsonVariant& Other);
    FJsonVariant& operator=(FJsonVariant&& Other) noexcept;
    // Numbers, booleans and null own nothing; a string frees its buffer inline, only containers leave this path.
    ~FJsonVariant()
    {
        if (Kind == EJsonValueKind::String)
            String.~FWideString();
        else if (Kind > EJsonValueKind::String)
            ReleaseContainer();
    }

    // Values holding a new, empty container.
    static FJsonVariant MakeObject(int32 ReserveMembers = 0);
    static FJsonVariant MakeArray(int32 ReserveElements = 0);

    // The one process-wide Null value that lookups of missing members refer to.
    static const FJsonVariant& NullValue();

    EJsonValueKind GetKind() const { return Kind; }
    bool IsNull() const { return Kind == EJsonValueKind::Null; }
    bool IsObject() const { return Kind == EJsonValueKind::Object; }
    bool IsArray() const { return Kind == EJsonValueKind::Array; }

    // The payload of one kind, or null when the value is of another kind.
    const FJsonNumber* GetNumber() const { return Kind == EJsonValueKind::Number ? &Number : nullptr; }
    const FWideString* GetString() const { return Kind == EJsonValueKind::String ? &String : nullptr; }
    FJsonMemberMap* GetObject() const { return Kind == EJsonValueKind::Object ? Object.Get() : nullptr; }
    FJsonElementArray* GetArray() const { return Kind == EJsonValueKind::Array ? Array.Get() : nullptr; }
    const FJsonObjectPointer* GetObjectPointer() const { return Kind == EJsonValueKind::Object ? &Object : nullptr; }
    const FJsonArrayPointer* GetArrayPointer() const { return Kind == EJsonValueKind::Array ? &Array : nullptr; }

    // Member lookup ignoring ASCII case. A missing member, or any member of a value that is not an object, is
    // the static Null value (FindMember: null).
    const FJsonVariant* FindMember(const FWideString& Key) const;
    const FJsonVariant& GetMember(const FWideString& Key) const;
    // The same lookup by NUL-terminated text (null is the empty key), without making a key string.
    const FJsonVariant* FindMember(const char16_t* Key) const;
    const FJsonVariant& GetMember(const char16_t* Key) const;

    // Adds or replaces a member of an object (false, nothing changed, for another kind).
    bool SetMember(const FWideString& Key, FJsonVariant Value);
    // Appends an element to an array (false, nothing changed, for another kind).
    bool AddElement(FJsonVariant Value);

    // Typed readers; on failure Out is untouched. Doubles read as integers are snapped to a near integer first
    // (SnapNearInteger), range-checked, then truncated toward zero; NaN never reads as an integer.
    bool TryGetString(FWideString& Out) const;
    bool TryGetInt32(int32& Out) const;
    bool TryGetUInt32(uint32& Out) const;
    bool TryGetInt64(int64& Out) const;
    bool TryGetUInt64(uint64& Out) const;
    bool TryGetDouble(double& Out) const;
    bool TryGetFloat(float& Out) const;
    bool TryGetBool(bool& Out) const;
    // A string in the extended ISO 8601 form read as UTC (Core/Json/JsonAccess.cpp); any other kind, or text
    // that does not parse, gives false with Out untouched.
    bool TryGetDateTime(FCalendarTime& Out) const;

    // Calls Visit(const FWideString& Key, const FJsonVariant& Value) per member in slot order; stops and returns
    // false at the first call that returns false; true otherwise, also for an empty object or a value that is
    // not an object (it has no members).
    template <typename VisitorType> bool ForEachMember(VisitorType&& Visit) const
    {
        if (Kind != EJsonValueKind::Object)
            return true;
        for (const auto& Member : *Object)
        {
            if (!Visit(Member.Key, Member.Value))
                return false;
        }
        return true;
    }

    // Compact JSON text of the value; empty when the value cannot be written whole (a container that contains
    // itself).
    FWideString ToJsonText() const;

    // Takes Source's value; Source is left Null, holding no buffer and no container reference.
    void MoveAssign(FJsonVariant& Source);
    // A string value's characters move into Out and the value is left Null: true. Any other kind leaves both
    // untouched: false.
    bool TakeString(FWideString& Out);

    // Parse JSON text (strict RFC 8259, the root any value). On success Out takes the value; on failure Out is
    // untouched. Wide text ends at its first U+0000; bytes end at Count or at a 0 byte, may start with a
    // byte-order mark and must be valid UTF-8 inside strings. Nothing is logged: callers log their own lines.
    static bool ParseWideText(const FWideString& Text, FJsonVariant& Out);
    static bool ParseUtf8Bytes(const uint8* Bytes, int64 Count, FJsonVariant& Out);

    // Converts a parsed document value. Fails, leaving Out untouched, for nesting deeper than MaxParseDepth.
    static bool ConvertFromRapidJson(const FRapidJsonValue& Source, FJsonVariant& Out);

private:
    void DestroyPayload();
    // Drops an object's or array's shared reference, leaving the kind and payload bytes as they are (the value is
    // going away).
    void ReleaseContainer();
    void CopyPayload(const FJsonVariant& Other);
    // Every payload kind is relocatable, so the bytes move and the source forgets them.
    void StealPayload(FJsonVariant& Other)
    {
        std::memcpy(static_cast<void*>(&Number), static_cast<const void*>(&Other.Number), sizeof(FJsonNumber));
        Kind = Other.Kind;
        Other.Kind = EJsonValueKind::Null;
        Other.Number = FJsonNumber();
    }

    union
    {
        FJsonNumber Number;
        bool BoolValue;
        FWideString String;
        FJsonObjectPointer Object;
        FJsonArrayPointer Array;
    };
    EJsonValueKind Kind;
};

static_assert(sizeof(FJsonVariant) == 24, "16 bytes of payload, then the kind");

// Moves a double lying within 9.99999993922529e-9 of an integer onto it (the ceiling tested first); values outside
// the 64-bit integer range, and NaN, come back unchanged.
double SnapNearInteger(double Value);

// Finds the member (ignoring ASCII case) and applies the reader; a missing member, or a value that is not an
// object, reads as Null, so the reader fails.
template <typename OutType>
bool TryGetJsonObjectField(const FJsonVariant& Value, const FWideString& Name,
                           bool (FJsonVariant::*Reader)(OutType&) const, OutType& Out)
{
    return (Value.GetMember(Name).*Reader)(Out);
}

// The member whose key equals the NUL-terminated Key ignoring ASCII case (null is the empty key), or null; no key
// string is made.
const FJsonVariant* FindJsonMemberByText(const FJsonMemberMap& Members, const char16_t* Key);

// Parses the array's bytes as UTF-8 JSON; an empty array fails without parsing; Out is replaced only on success.
bool ParseJsonFromBytes(const TArray<uint8>& Bytes, FJsonVariant& Out);
