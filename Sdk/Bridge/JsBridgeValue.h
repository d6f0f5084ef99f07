/// \file FJsBridgeOwnedValue, the library's own bridge value, and the readers and JSON writer that work on any
/// bridge value (the library's or the host's) through the FJsBridgeValue interface.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Sdk/Bridge/OverlayHostApi.h"

#include <cstring>
#include <memory>

// A self-contained tagged value owning its data. Texts are converted to UTF-8 once, on first use, and kept; element
// and member pointers stay valid while the value lives and is not assigned to. Game thread only (reads fill caches).
class FJsBridgeTextWriter;

class FJsBridgeOwnedValue final : public FJsBridgeValue
{
public:
    TAV_BITWISE_RELOCATABLE;

    using FMemberMap = THashMap<FWideString, FJsBridgeOwnedValue>;

    FJsBridgeOwnedValue() = default;
    explicit FJsBridgeOwnedValue(const FWideString& Text);
    explicit FJsBridgeOwnedValue(const char16_t* Text) : FJsBridgeOwnedValue(FWideString(Text)) {}
    explicit FJsBridgeOwnedValue(int32 Value);
    explicit FJsBridgeOwnedValue(uint32 Value);
    explicit FJsBridgeOwnedValue(double Value);
    explicit FJsBridgeOwnedValue(bool Value);
    static FJsBridgeOwnedValue MakeNull();
    static FJsBridgeOwnedValue FromArray(const TArray<FJsBridgeOwnedValue>& Elements);
    static FJsBridgeOwnedValue FromObject(const FMemberMap& Members);
    // The same, taking the elements or members over instead of copying them.
    static FJsBridgeOwnedValue FromArray(TArray<FJsBridgeOwnedValue>&& Elements);
    static FJsBridgeOwnedValue FromObject(FMemberMap&& Members);

    FJsBridgeOwnedValue(const FJsBridgeOwnedValue& Other) { Assign(Other); }
    FJsBridgeOwnedValue& operator=(const FJsBridgeOwnedValue& Other)
    {
        Assign(Other);
        return *this;
    }
    FJsBridgeOwnedValue(FJsBridgeOwnedValue&& Other) noexcept;
    FJsBridgeOwnedValue& operator=(FJsBridgeOwnedValue&& Other) noexcept;
    ~FJsBridgeOwnedValue() override;

    // A deep copy; the caches are dropped, not copied. Assigning a value to itself changes nothing.
    void Assign(const FJsBridgeOwnedValue& Other);

    void Reserved() const override {}
    EJsBridgeType GetType() const override { return Type; }
    uint32_t GetLength() const override;
    bool CopyString(char* Destination, uint32_t Capacity) const override;
    int32_t GetInt32() const override { return Type == EJsBridgeType::Int32 ? Scalar.Int : 0; }
    uint32_t GetUint32() const override { return Type == EJsBridgeType::Uint32 ? Scalar.Unsigned : 0u; }
    double GetDouble() const override { return Type == EJsBridgeType::Double ? Scalar.Real : 0.0; }
    bool GetBool() const override { return Type == EJsBridgeType::Bool && Scalar.Flag; }
    const FJsBridgeValue* GetElement(uint32_t Index) const override;
    const FJsBridgeValue* GetMember(const char* Key) const override;
    bool HasMember(const char* Key) const override { return GetMember(Key) != nullptr; }
    uint32_t GetKeyLength(uint32_t Index) const override;
    bool CopyKey(uint32_t Index, char* Destination, uint32_t Capacity) const override;

    // Appends the text WriteJsBridgeJsonText gives for this value, read directly rather than through the interface:
    // a text is written as the interface hands it back (up to a NUL; '?' for a unit UTF-8 cannot carry).
    void AppendJsonText(FWideString& Out) const;

private:
    friend class FJsBridgeTextWriter;

    void AppendJsonTextTo(FJsBridgeTextWriter& Out) const;

    struct FArrayBox;
    struct FObjectBox;
    struct FTextCache;
    struct FMemberCache;

    void ReleaseAll();
    const FTextCache& TextCache() const;
    const FMemberCache& MemberCache() const;

    EJsBridgeType Type = EJsBridgeType::Undefined;
    union
    {
        int32 Int;
        uint32 Unsigned;
        double Real;
        bool Flag;
    } Scalar{};
    FWideString Text;
    FArrayBox* Elements = nullptr;
    FObjectBox* Members = nullptr;
    mutable FTextCache* Utf8 = nullptr;
    mutable FMemberCache* MemberList = nullptr;
};

// Writes, without building a value, the text WriteJsBridgeJsonText gives for owned objects and arrays made of the
// same members in the same order: the direct path for large documents. Keys are the caller's ASCII names, distinct
// within an object caselessly (as the member map would keep them); the writer places the commas, the caller keeps
// the nesting balanced and writes one value after each key. Game thread only.
class FJsBridgeTextWriter
{
public:
    // Room for about ReserveUnits units up front, so that a document of known size grows once.
    explicit FJsBridgeTextWriter(int32 ReserveUnits = 0);
    FJsBridgeTextWriter(const FJsBridgeTextWriter&) = delete;
    FJsBridgeTextWriter& operator=(const FJsBridgeTextWriter&) = delete;
    ~FJsBridgeTextWriter();

    void BeginObject()
    {
        BeforeValue();
        AppendChar(u'{');
    }
    void EndObject()
    {
        AppendChar(u'}');
        bComma = true;
    }
    void BeginArray()
    {
        BeforeValue();
        AppendChar(u'[');
    }
    void EndArray()
    {
        AppendChar(u']');
        bComma = true;
    }
    void Key(const char16_t* Name);
    // As a String value's text reads back through the interface (up to a NUL; '?' for a unit UTF-8 cannot carry).
    void String(const char16_t* Text, int32 Count);
    void String(const FWideString& Text) { String(Text.GetText(), Text.Len()); }
    void Bool(bool Value);
    void Int32(int32 Value);
    void Double(double Value);
    void Value(const FJsBridgeOwnedValue& Value);

    // The text written so far; the writer is left empty.
    FWideString TakeText();

    // The output units, as the shared quoting and number writers append them.
    void AppendChar(char16_t Unit)
    {
        if (Length == Capacity) [[unlikely]]
        {
            Grow(1);
        }
        Data[Length++] = Unit;
    }
    void AppendRange(const char16_t* Text, int32 Count)
    {
        if (Count > Capacity - Length) [[unlikely]]
        {
            Grow(Count);
        }
        std::memcpy(Data + Length, Text, size_t(Count) * sizeof(char16_t));
        Length += Count;
    }
    FJsBridgeTextWriter& operator+=(const char16_t* Text)
    {
        AppendRange(Text, WideTextLength(Text));
        return *this;
    }
    // Room for Count more units written at the returned cursor; EndRaw takes the cursor past the last one.
    char16_t* BeginRaw(int64 Count)
    {
        if (Count > Capacity - Length) [[unlikely]]
        {
            Grow(Count);
        }
        return Data + Length;
    }
    void EndRaw(const char16_t* Cursor) { Length = int32(Cursor - Data); }

private:
    void BeforeValue()
    {
        if (bComma)
            AppendChar(u',');
        bComma = false;
    }
    // Cold: at least Extra more units of room, doubling.
    void Grow(int64 Extra);

    char16_t* Data = nullptr;
    int32 Length = 0;
    int32 Capacity = 0;
    // A value or a closed level was the last thing written, so the next member or element needs a comma.
    bool bComma = false;
};

// A String value's text; false for null or any other type.
bool ReadJsBridgeString(const FJsBridgeValue* Value, FWideString& Out);
// Int32 as is; Uint32 up to 2147483647; Double snapped to a nearly equal integer, then within the int32 range and
// truncated toward zero (NaN fails). False for every other value.
bool ReadJsBridgeInt32(const FJsBridgeValue* Value, int32& Out);
// Double as is; Int32 and Uint32 converted. False otherwise.
bool ReadJsBridgeDouble(const FJsBridgeValue* Value, double& Out);
// The value as JSON text without white space; a null pointer gives "null", Undefined the bare word undefined.
FWideString WriteJsBridgeJsonText(const FJsBridgeValue* Value);
// Page or host text as a log argument: control characters written as \xHH, so the text cannot split or forge lines.
FWideString BridgeTextForLog(const FWideString& Text);
// The text quoted and escaped as a JSON string ('/' and units from 127 up unchanged); null gives "".
FWideString QuoteJsonText(const char16_t* Text);
