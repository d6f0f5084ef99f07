/// \file FJsBridgeOwnedValue, the library's own bridge value, and the readers and JSON writer that work on any
/// bridge value (the library's or the host's) through the FJsBridgeValue interface.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Sdk/Bridge/OverlayHostApi.h"

#include <memory>

// A self-contained tagged value owning its data. Texts are converted to UTF-8 once, on first use, and kept; element
// and member pointers stay valid while the value lives and is not assigned to. Game thread only (reads fill caches).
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
    // AppendJsonText into the writer's buffer (defined and used in the writer's source only).
    template <typename SinkType> void AppendJsonTextTo(SinkType& Sink) const;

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
