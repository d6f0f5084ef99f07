/// \file The library's bridge value, its readers and its JSON writer.
#include "Sdk/Bridge/JsBridgeValue.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

struct FJsBridgeOwnedValue::FArrayBox
{
    TAV_SDK_HEAP_OBJECT
    TArray<FJsBridgeOwnedValue> Values;
};

struct FJsBridgeOwnedValue::FObjectBox
{
    TAV_SDK_HEAP_OBJECT
    FMemberMap Map;
};

struct FJsBridgeOwnedValue::FTextCache
{
    TAV_SDK_HEAP_OBJECT
    explicit FTextCache(const FWideString& Text) : Buffer(Text.GetText(), Text.Len(), 0) {}
    TWideToUtf8Buffer Buffer;
};

// The members in slot order with their keys as UTF-8 (Offsets[i] to Offsets[i + 1] in Bytes).
struct FJsBridgeOwnedValue::FMemberCache
{
    TAV_SDK_HEAP_OBJECT
    TArray<const FJsBridgeOwnedValue*> Values;
    TArray<char> Bytes;
    TArray<int32> Offsets;
};

FJsBridgeOwnedValue::FJsBridgeOwnedValue(const FWideString& InText) : Type(EJsBridgeType::String), Text(InText) {}

FJsBridgeOwnedValue::FJsBridgeOwnedValue(int32 Value) : Type(EJsBridgeType::Int32)
{
    Scalar.Int = Value;
}

FJsBridgeOwnedValue::FJsBridgeOwnedValue(uint32 Value) : Type(EJsBridgeType::Uint32)
{
    Scalar.Unsigned = Value;
}

FJsBridgeOwnedValue::FJsBridgeOwnedValue(double Value) : Type(EJsBridgeType::Double)
{
    Scalar.Real = Value;
}

FJsBridgeOwnedValue::FJsBridgeOwnedValue(bool Value) : Type(EJsBridgeType::Bool)
{
    Scalar.Flag = Value;
}

FJsBridgeOwnedValue FJsBridgeOwnedValue::MakeNull()
{
    FJsBridgeOwnedValue Value;
    Value.Type = EJsBridgeType::Null;
    return Value;
}

FJsBridgeOwnedValue FJsBridgeOwnedValue::FromArray(const TArray<FJsBridgeOwnedValue>& InElements)
{
    FJsBridgeOwnedValue Value;
    Value.Type = EJsBridgeType::Array;
    Value.Elements = new FArrayBox{InElements};
    return Value;
}

FJsBridgeOwnedValue FJsBridgeOwnedValue::FromObject(const FMemberMap& InMembers)
{
    FJsBridgeOwnedValue Value;
    Value.Type = EJsBridgeType::Object;
    Value.Members = new FObjectBox{InMembers};
    return Value;
}

FJsBridgeOwnedValue FJsBridgeOwnedValue::FromArray(TArray<FJsBridgeOwnedValue>&& InElements)
{
    FJsBridgeOwnedValue Value;
    Value.Type = EJsBridgeType::Array;
    Value.Elements = new FArrayBox{std::move(InElements)};
    return Value;
}

FJsBridgeOwnedValue FJsBridgeOwnedValue::FromObject(FMemberMap&& InMembers)
{
    FJsBridgeOwnedValue Value;
    Value.Type = EJsBridgeType::Object;
    Value.Members = new FObjectBox{std::move(InMembers)};
    return Value;
}

FJsBridgeOwnedValue::FJsBridgeOwnedValue(FJsBridgeOwnedValue&& Other) noexcept
    : Type(Other.Type), Scalar(Other.Scalar), Text(std::move(Other.Text)), Elements(Other.Elements),
      Members(Other.Members), Utf8(Other.Utf8), MemberList(Other.MemberList)
{
    Other.Type = EJsBridgeType::Undefined;
    Other.Elements = nullptr;
    Other.Members = nullptr;
    Other.Utf8 = nullptr;
    Other.MemberList = nullptr;
}

FJsBridgeOwnedValue& FJsBridgeOwnedValue::operator=(FJsBridgeOwnedValue&& Other) noexcept
{
    if (this != &Other)
    {
        ReleaseAll();
        Type = Other.Type;
        Scalar = Other.Scalar;
        Text = std::move(Other.Text);
        Elements = Other.Elements;
        Members = Other.Members;
        Utf8 = Other.Utf8;
        MemberList = Other.MemberList;
        Other.Type = EJsBridgeType::Undefined;
        Other.Elements = nullptr;
        Other.Members = nullptr;
        Other.Utf8 = nullptr;
        Other.MemberList = nullptr;
    }
    return *this;
}

FJsBridgeOwnedValue::~FJsBridgeOwnedValue()
{
    ReleaseAll();
}

void FJsBridgeOwnedValue::ReleaseAll()
{
    delete Utf8;
    delete MemberList;
    delete Elements;
    delete Members;
    Utf8 = nullptr;
    MemberList = nullptr;
    Elements = nullptr;
    Members = nullptr;
    Text.Empty();
    Type = EJsBridgeType::Undefined;
}

void FJsBridgeOwnedValue::Assign(const FJsBridgeOwnedValue& Other)
{
    if (this == &Other)
    {
        return;
    }
    // Copy first: Other may live inside this value's own array or map.
    FArrayBox* NewElements = Other.Elements ? new FArrayBox{Other.Elements->Values} : nullptr;
    FObjectBox* NewMembers = Other.Members ? new FObjectBox{Other.Members->Map} : nullptr;
    FWideString NewText = Other.Text;
    const auto NewScalar = Other.Scalar;
    const EJsBridgeType NewType = Other.Type;
    ReleaseAll();
    Type = NewType;
    Scalar = NewScalar;
    Text = std::move(NewText);
    Elements = NewElements;
    Members = NewMembers;
}

const FJsBridgeOwnedValue::FTextCache& FJsBridgeOwnedValue::TextCache() const
{
    if (Utf8 == nullptr)
    {
        Utf8 = new FTextCache(Text);
    }
    return *Utf8;
}

const FJsBridgeOwnedValue::FMemberCache& FJsBridgeOwnedValue::MemberCache() const
{
    if (MemberList == nullptr)
    {
        MemberList = new FMemberCache;
        MemberList->Offsets.Add(0);
        for (const auto& Pair : Members->Map)
        {
            MemberList->Values.Add(&Pair.Value);
            const TWideToUtf8Buffer Key(Pair.Key.GetText(), Pair.Key.Len(), 0);
            for (int32 Index = 0; Index < Key.GetLength(); ++Index)
            {
                MemberList->Bytes.Add(Key.GetData()[Index]);
            }
            MemberList->Offsets.Add(MemberList->Bytes.Num());
        }
    }
    return *MemberList;
}

uint32_t FJsBridgeOwnedValue::GetLength() const
{
    switch (Type)
    {
    case EJsBridgeType::String:
        return uint32_t(TextCache().Buffer.GetLength());
    case EJsBridgeType::Array:
        return uint32_t(Elements->Values.Num());
    case EJsBridgeType::Object:
        return uint32_t(Members->Map.Num());
    default:
        return 1;
    }
}

bool FJsBridgeOwnedValue::CopyString(char* Destination, uint32_t Capacity) const
{
    if (Type != EJsBridgeType::String)
    {
        return false;
    }
    const TWideToUtf8Buffer& Buffer = TextCache().Buffer;
    const uint32_t Length = uint32_t(Buffer.GetLength());
    if (Length > Capacity || (Destination == nullptr && Length > 0))
    {
        return false;
    }
    if (Length > 0)
    {
        std::memcpy(Destination, Buffer.GetData(), Length);
    }
    return true;
}

const FJsBridgeValue* FJsBridgeOwnedValue::GetElement(uint32_t Index) const
{
    if (Type != EJsBridgeType::Array || Index >= uint32_t(Elements->Values.Num()))
    {
        return nullptr;
    }
    return &Elements->Values[int32(Index)];
}

const FJsBridgeValue* FJsBridgeOwnedValue::GetMember(const char* Key) const
{
    if (Type != EJsBridgeType::Object || Key == nullptr)
    {
        return nullptr;
    }
    const TUtf8ToWideBuffer WideKey(Key);
    if (WideKey.GetData() == nullptr)
    {
        return nullptr;
    }
    return Members->Map.Find(FWideString(WideKey.GetLength(), WideKey.GetData()));
}

uint32_t FJsBridgeOwnedValue::GetKeyLength(uint32_t Index) const
{
    if (Type != EJsBridgeType::Object || Index >= uint32_t(Members->Map.Num()))
    {
        return 0;
    }
    const FMemberCache& Cache = MemberCache();
    return uint32_t(Cache.Offsets[int32(Index) + 1] - Cache.Offsets[int32(Index)]);
}

bool FJsBridgeOwnedValue::CopyKey(uint32_t Index, char* Destination, uint32_t Capacity) const
{
    if (Type != EJsBridgeType::Object || Index >= uint32_t(Members->Map.Num()))
    {
        return false;
    }
    const FMemberCache& Cache = MemberCache();
    const int32 Start = Cache.Offsets[int32(Index)];
    const uint32_t Length = uint32_t(Cache.Offsets[int32(Index) + 1] - Start);
    if (Length > Capacity || (Destination == nullptr && Length > 0))
    {
        return false;
    }
    if (Length > 0)
    {
        std::memcpy(Destination, Cache.Bytes.GetData() + Start, Length);
    }
    return true;
}

namespace
{
// UTF-8 bytes of Length read by Copy into a stack buffer below 64 bytes, else a zeroed heap buffer, converted.
template <typename FCopy> bool ReadBridgeUtf8Text(uint32_t Length, FCopy&& Copy, FWideString& Out)
{
    char Stack[64];
    TArray<char> Heap;
    char* Buffer = Stack;
    if (Length >= sizeof(Stack))
    {
        if (Length == UINT32_MAX)
        {
            return false;
        }
        Heap.AddZeroed(int32(Length + 1));
        Buffer = Heap.GetData();
    }
    if (!Copy(Buffer, Length))
    {
        return false;
    }
    Buffer[Length] = 0;
    const TUtf8ToWideBuffer Wide(Buffer);
    Out = Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
    return true;
}

void AppendBridgeJsonText(FWideString& Out, const FJsBridgeValue* Value);

void AppendBridgeAscii(FWideString& Out, const char* Text)
{
    for (; *Text; ++Text)
    {
        Out.AppendChar(char16_t(*Text));
    }
}

void AppendQuotedBridgeText(FWideString& Out, const char16_t* Text, int32 Count)
{
    Out.AppendChar(u'"');
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t Unit = Text[Index];
        switch (Unit)
        {
        case 8:
            Out += u"\\b";
            break;
        case 9:
            Out += u"\\t";
            break;
        case 10:
            Out += u"\\n";
            break;
        case 12:
            Out += u"\\f";
            break;
        case 13:
            Out += u"\\r";
            break;
        case u'"':
            Out += u"\\\"";
            break;
        case u'\\':
            Out += u"\\\\";
            break;
        default:
            if (Unit < 32)
            {
                char Escape[8];
                std::snprintf(Escape, sizeof(Escape), "\\u%04x", unsigned(Unit));
                AppendBridgeAscii(Out, Escape);
            }
            else
            {
                Out.AppendChar(Unit);
            }
        }
    }
    Out.AppendChar(u'"');
}

void AppendBridgeJsonText(FWideString& Out, const FJsBridgeValue* Value)
{
    if (Value == nullptr)
    {
        Out += u"null";
        return;
    }
    char Number[32];
    switch (Value->GetType())
    {
    case EJsBridgeType::Undefined:
        Out += u"undefined";
        return;
    case EJsBridgeType::Null:
        Out += u"null";
        return;
    case EJsBridgeType::String:
    {
        FWideString Text;
        ReadBridgeUtf8Text(
            Value->GetLength(), [Value](char* Buffer, uint32_t Length) { return Value->CopyString(Buffer, Length); },
            Text);
        AppendQuotedBridgeText(Out, Text.GetText(), Text.Len());
        return;
    }
    case EJsBridgeType::Int32:
        std::snprintf(Number, sizeof(Number), "%d", Value->GetInt32());
        AppendBridgeAscii(Out, Number);
        return;
    case EJsBridgeType::Uint32:
        std::snprintf(Number, sizeof(Number), "%u", Value->GetUint32());
        AppendBridgeAscii(Out, Number);
        return;
    case EJsBridgeType::Double:
    {
        // Every number text fits in 32 units, so the 64-unit budget always holds it; writing nothing would leave a
        // member without a value ("a":,).
        char16_t Text[64];
        int32 Room = 64;
        const bool bFormatted = FormatDoubleShortest(Value->GetDouble(), Text, &Room);
        assert(bFormatted);
        if (bFormatted)
        {
            Out.AppendRange(Text, Room);
        }
        else
        {
            Out += u"null";
        }
        return;
    }
    case EJsBridgeType::Bool:
        Out += Value->GetBool() ? u"true" : u"false";
        return;
    case EJsBridgeType::Array:
    {
        Out.AppendChar(u'[');
        const uint32_t Count = Value->GetLength();
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            if (Index > 0)
            {
                Out.AppendChar(u',');
            }
            AppendBridgeJsonText(Out, Value->GetElement(Index));
        }
        Out.AppendChar(u']');
        return;
    }
    case EJsBridgeType::Object:
    {
        Out.AppendChar(u'{');
        const uint32_t Count = Value->GetLength();
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            if (Index > 0)
            {
                Out.AppendChar(u',');
            }
            // The key is read as UTF-8 for GetMember and converted for the text.
            const uint32_t KeyLength = Value->GetKeyLength(Index);
            TArray<char> Key;
            Key.AddZeroed(int32(KeyLength + 1));
            if (!Value->CopyKey(Index, Key.GetData(), KeyLength))
            {
                Key[0] = 0;
            }
            const TUtf8ToWideBuffer WideKey(Key.GetData());
            AppendQuotedBridgeText(Out, WideKey.GetData() ? WideKey.GetData() : u"", WideKey.GetLength());
            Out.AppendChar(u':');
            AppendBridgeJsonText(Out, Value->GetMember(Key.GetData()));
        }
        Out.AppendChar(u'}');
        return;
    }
    }
}
} // namespace

bool ReadJsBridgeString(const FJsBridgeValue* Value, FWideString& Out)
{
    if (Value == nullptr || Value->GetType() != EJsBridgeType::String)
    {
        return false;
    }
    return ReadBridgeUtf8Text(
        Value->GetLength(), [Value](char* Buffer, uint32_t Length) { return Value->CopyString(Buffer, Length); }, Out);
}

bool ReadJsBridgeInt32(const FJsBridgeValue* Value, int32& Out)
{
    if (Value == nullptr)
    {
        return false;
    }
    switch (Value->GetType())
    {
    case EJsBridgeType::Int32:
        Out = Value->GetInt32();
        return true;
    case EJsBridgeType::Uint32:
    {
        const uint32_t Number = Value->GetUint32();
        if (Number > 2147483647u)
        {
            return false;
        }
        Out = int32(Number);
        return true;
    }
    case EJsBridgeType::Double:
    {
        const double Number = SnapNearInteger(Value->GetDouble());
        if (std::isnan(Number) || Number > 2147483647.0 || Number < -2147483648.0)
        {
            return false;
        }
        Out = int32(Number);
        return true;
    }
    default:
        return false;
    }
}

bool ReadJsBridgeDouble(const FJsBridgeValue* Value, double& Out)
{
    if (Value == nullptr)
    {
        return false;
    }
    switch (Value->GetType())
    {
    case EJsBridgeType::Double:
        Out = Value->GetDouble();
        return true;
    case EJsBridgeType::Int32:
        Out = double(Value->GetInt32());
        return true;
    case EJsBridgeType::Uint32:
        Out = double(Value->GetUint32());
        return true;
    default:
        return false;
    }
}

FWideString WriteJsBridgeJsonText(const FJsBridgeValue* Value)
{
    FWideString Out;
    AppendBridgeJsonText(Out, Value);
    return Out;
}

FWideString QuoteJsonText(const char16_t* Text)
{
    FWideString Out;
    int32 Count = 0;
    while (Text != nullptr && Text[Count] != 0)
    {
        ++Count;
    }
    AppendQuotedBridgeText(Out, Text, Count);
    return Out;
}
