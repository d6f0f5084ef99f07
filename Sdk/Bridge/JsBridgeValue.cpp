/// \file The library's bridge value, its readers and its JSON writer.
#include "Sdk/Bridge/JsBridgeValue.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"

#include <cassert>
#include <cmath>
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
        return;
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
        Utf8 = new FTextCache(Text);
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
                MemberList->Bytes.Add(Key.GetData()[Index]);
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
        return false;
    const TWideToUtf8Buffer& Buffer = TextCache().Buffer;
    const uint32_t Length = uint32_t(Buffer.GetLength());
    if (Length > Capacity || (Destination == nullptr && Length > 0))
        return false;
    if (Length > 0)
        std::memcpy(Destination, Buffer.GetData(), Length);
    return true;
}

const FJsBridgeValue* FJsBridgeOwnedValue::GetElement(uint32_t Index) const
{
    if (Type != EJsBridgeType::Array || Index >= uint32_t(Elements->Values.Num()))
        return nullptr;
    return &Elements->Values[int32(Index)];
}

const FJsBridgeValue* FJsBridgeOwnedValue::GetMember(const char* Key) const
{
    if (Type != EJsBridgeType::Object || Key == nullptr)
        return nullptr;
    const TUtf8ToWideBuffer WideKey(Key);
    if (WideKey.GetData() == nullptr)
        return nullptr;
    return Members->Map.Find(FWideString(WideKey.GetLength(), WideKey.GetData()));
}

uint32_t FJsBridgeOwnedValue::GetKeyLength(uint32_t Index) const
{
    if (Type != EJsBridgeType::Object || Index >= uint32_t(Members->Map.Num()))
        return 0;
    const FMemberCache& Cache = MemberCache();
    return uint32_t(Cache.Offsets[int32(Index) + 1] - Cache.Offsets[int32(Index)]);
}

bool FJsBridgeOwnedValue::CopyKey(uint32_t Index, char* Destination, uint32_t Capacity) const
{
    if (Type != EJsBridgeType::Object || Index >= uint32_t(Members->Map.Num()))
        return false;
    const FMemberCache& Cache = MemberCache();
    const int32 Start = Cache.Offsets[int32(Index)];
    const uint32_t Length = uint32_t(Cache.Offsets[int32(Index) + 1] - Start);
    if (Length > Capacity || (Destination == nullptr && Length > 0))
        return false;
    if (Length > 0)
        std::memcpy(Destination, Cache.Bytes.GetData() + Start, Length);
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
            return false;
        Heap.AddZeroed(int32(Length + 1));
        Buffer = Heap.GetData();
    }
    if (!Copy(Buffer, Length))
        return false;
    Buffer[Length] = 0;
    const TUtf8ToWideBuffer Wide(Buffer);
    Out = Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
    return true;
}

void AppendBridgeJsonText(FJsBridgeTextWriter& Out, const FJsBridgeValue* Value);

// A unit the interface's UTF-8 form cannot carry: a surrogate (paired ones are handled by the caller), U+FFFE and
// U+FFFF. Its UTF-8 conversion writes '?', so the text the interface gives back holds '?' there.
bool IsUnitLostInUtf8(char16_t Unit)
{
    return (Unit >= 0xD800 && Unit <= 0xDFFF) || Unit >= 0xFFFE;
}

// The quoted text, escaped by the quoting table, written straight into the writer's buffer. With bAsInterfaceReadsIt
// the units are first taken as the interface's UTF-8 round trip gives them back: the text ends at its first NUL, and
// every unit UTF-8 cannot carry (a lone surrogate, U+FFFE, U+FFFF) reads as '?'.
template <bool bAsInterfaceReadsIt>
void AppendQuotedBridgeText(FJsBridgeTextWriter& Out, const char16_t* Text, int32 Count)
{
    static constexpr char16_t Hex[] = u"0123456789abcdef";
    // Every unit takes at most six ("\u001f"), plus the two quotes.
    char16_t* Cursor = Out.BeginRaw(int64(Count) * 6 + 2);
    *Cursor++ = u'"';
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit >= 32 && Unit != u'"' && Unit != u'\\' && (!bAsInterfaceReadsIt || Unit < 0xD800)) [[likely]]
        {
            *Cursor++ = Unit;
            continue;
        }
        if (bAsInterfaceReadsIt && Unit >= 0xD800)
        {
            if (Unit <= 0xDBFF && Index + 1 < Count && Text[Index + 1] >= 0xDC00 && Text[Index + 1] <= 0xDFFF)
            {
                *Cursor++ = Unit; // a pair: both units stay
                *Cursor++ = Text[++Index];
            }
            else
            {
                *Cursor++ = IsUnitLostInUtf8(Unit) ? u'?' : Unit;
            }
            continue;
        }
        if (bAsInterfaceReadsIt && Unit == 0)
            break;
        *Cursor++ = u'\\';
        switch (Unit)
        {
        case 8:
            *Cursor++ = u'b';
            break;
        case 9:
            *Cursor++ = u't';
            break;
        case 10:
            *Cursor++ = u'n';
            break;
        case 12:
            *Cursor++ = u'f';
            break;
        case 13:
            *Cursor++ = u'r';
            break;
        case u'"':
        case u'\\':
            *Cursor++ = Unit;
            break;
        default: // the other controls
            *Cursor++ = u'u';
            *Cursor++ = u'0';
            *Cursor++ = u'0';
            *Cursor++ = Hex[Unit >> 4];
            *Cursor++ = Hex[Unit & 15];
        }
    }
    *Cursor++ = u'"';
    Out.EndRaw(Cursor);
}

// The text as the interface gives it back (see AppendQuotedBridgeText); false when that is the text itself.
bool TextAsInterfaceReadsIt(const FWideString& Text, FWideString& Out)
{
    const int32 Count = Text.Len();
    bool bChanged = false;
    for (int32 Index = 0; Index < Count && !bChanged; ++Index)
    {
        const char16_t Unit = Text[Index];
        const bool bPair = Unit >= 0xD800 && Unit <= 0xDBFF && Index + 1 < Count && Text[Index + 1] >= 0xDC00 &&
                           Text[Index + 1] <= 0xDFFF;
        bChanged = Unit == 0 || (!bPair && IsUnitLostInUtf8(Unit));
        Index += bPair ? 1 : 0;
    }
    if (!bChanged)
        return false;
    // The UTF-8 bytes carry no terminator of their own; the interface's reader adds one.
    const TWideToUtf8Buffer Utf8(Text.GetText(), Count, 0);
    TArray<char> Terminated;
    Terminated.AddZeroed(Utf8.GetLength() + 1);
    if (Utf8.GetLength() > 0)
        std::memcpy(Terminated.GetData(), Utf8.GetData(), size_t(Utf8.GetLength()));
    const TUtf8ToWideBuffer Wide(Terminated.GetData());
    Out = Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
    return true;
}

// The comma before every element or member but the first.
void AppendBridgeSeparator(FJsBridgeTextWriter& Out, int64 Index)
{
    if (Index > 0)
        Out.AppendChar(u',');
}

void AppendBridgeInteger(FJsBridgeTextWriter& Out, uint32 Magnitude, bool bNegative)
{
    char16_t Digits[12];
    int32 Start = 12;
    do
    {
        Digits[--Start] = char16_t(u'0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude != 0);
    if (bNegative)
        Digits[--Start] = u'-';
    Out.AppendRange(Digits + Start, 12 - Start);
}

void AppendBridgeDouble(FJsBridgeTextWriter& Out, double Value)
{
    // Every number text fits in 32 units, so the 64-unit budget always holds it; writing nothing would leave a
    // member without a value ("a":,).
    char16_t Text[64];
    int32 Room = 64;
    const bool bFormatted = FormatDoubleShortest(Value, Text, &Room);
    assert(bFormatted);
    if (bFormatted)
        Out.AppendRange(Text, Room);
    else
        Out += u"null";
}

void AppendBridgeJsonText(FJsBridgeTextWriter& Out, const FJsBridgeValue* Value)
{
    if (Value == nullptr)
    {
        Out += u"null";
        return;
    }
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
        AppendQuotedBridgeText<false>(Out, Text.GetText(), Text.Len());
        return;
    }
    case EJsBridgeType::Int32:
    {
        const int32 Number = Value->GetInt32();
        AppendBridgeInteger(Out, Number < 0 ? 0u - uint32(Number) : uint32(Number), Number < 0);
        return;
    }
    case EJsBridgeType::Uint32:
        AppendBridgeInteger(Out, Value->GetUint32(), false);
        return;
    case EJsBridgeType::Double:
        AppendBridgeDouble(Out, Value->GetDouble());
        return;
    case EJsBridgeType::Bool:
        Out += Value->GetBool() ? u"true" : u"false";
        return;
    case EJsBridgeType::Array:
    {
        Out.AppendChar(u'[');
        const uint32_t Count = Value->GetLength();
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            AppendBridgeSeparator(Out, Index);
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
            AppendBridgeSeparator(Out, Index);
            // The key is read as UTF-8 for GetMember and converted for the text.
            const uint32_t KeyLength = Value->GetKeyLength(Index);
            TArray<char> Key;
            Key.AddZeroed(int32(KeyLength + 1));
            if (!Value->CopyKey(Index, Key.GetData(), KeyLength))
                Key[0] = 0;
            const TUtf8ToWideBuffer WideKey(Key.GetData());
            AppendQuotedBridgeText<false>(Out, WideKey.GetData() ? WideKey.GetData() : u"", WideKey.GetLength());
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
        return false;
    return ReadBridgeUtf8Text(
        Value->GetLength(), [Value](char* Buffer, uint32_t Length) { return Value->CopyString(Buffer, Length); }, Out);
}

bool ReadJsBridgeInt32(const FJsBridgeValue* Value, int32& Out)
{
    if (Value == nullptr)
        return false;
    switch (Value->GetType())
    {
    case EJsBridgeType::Int32:
        Out = Value->GetInt32();
        return true;
    case EJsBridgeType::Uint32:
    {
        const uint32_t Number = Value->GetUint32();
        if (Number > 2147483647u)
            return false;
        Out = int32(Number);
        return true;
    }
    case EJsBridgeType::Double:
    {
        const double Number = SnapNearInteger(Value->GetDouble());
        if (std::isnan(Number) || Number > 2147483647.0 || Number < -2147483648.0)
            return false;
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
        return false;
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

void FJsBridgeOwnedValue::AppendJsonText(FWideString& Out) const
{
    FJsBridgeTextWriter Writer;
    AppendJsonTextTo(Writer);
    if (Out.IsEmpty())
        Out = Writer.TakeText();
    else
        Out += Writer.TakeText();
}

void FJsBridgeOwnedValue::AppendJsonTextTo(FJsBridgeTextWriter& Out) const
{
    switch (Type)
    {
    case EJsBridgeType::Undefined:
        Out += u"undefined";
        return;
    case EJsBridgeType::Null:
        Out += u"null";
        return;
    case EJsBridgeType::String:
        AppendQuotedBridgeText<true>(Out, Text.GetText(), Text.Len());
        return;
    case EJsBridgeType::Int32:
        AppendBridgeInteger(Out, Scalar.Int < 0 ? 0u - uint32(Scalar.Int) : uint32(Scalar.Int), Scalar.Int < 0);
        return;
    case EJsBridgeType::Uint32:
        AppendBridgeInteger(Out, Scalar.Unsigned, false);
        return;
    case EJsBridgeType::Double:
        AppendBridgeDouble(Out, Scalar.Real);
        return;
    case EJsBridgeType::Bool:
        Out += Scalar.Flag ? u"true" : u"false";
        return;
    case EJsBridgeType::Array:
    {
        Out.AppendChar(u'[');
        for (int32 Index = 0; Index < Elements->Values.Num(); ++Index)
        {
            AppendBridgeSeparator(Out, Index);
            Elements->Values[Index].AppendJsonTextTo(Out);
        }
        Out.AppendChar(u']');
        return;
    }
    case EJsBridgeType::Object:
    {
        Out.AppendChar(u'{');
        int32 Written = 0;
        for (const auto& Pair : Members->Map)
        {
            AppendBridgeSeparator(Out, Written++);
            // A key the interface reads back changed is looked up again under that text, as GetMember would.
            FWideString ReadKey;
            const bool bChanged = TextAsInterfaceReadsIt(Pair.Key, ReadKey);
            const FWideString& Key = bChanged ? ReadKey : Pair.Key;
            AppendQuotedBridgeText<false>(Out, Key.GetText(), Key.Len());
            Out.AppendChar(u':');
            const FJsBridgeOwnedValue* Member = bChanged ? Members->Map.Find(ReadKey) : &Pair.Value;
            if (Member != nullptr)
                Member->AppendJsonTextTo(Out);
            else
                Out += u"null";
        }
        Out.AppendChar(u'}');
        return;
    }
    }
}

FJsBridgeTextWriter::FJsBridgeTextWriter(int32 ReserveUnits)
{
    if (ReserveUnits > 0)
        Grow(ReserveUnits);
}

FJsBridgeTextWriter::~FJsBridgeTextWriter()
{
    ArrayStorage::Release(Data);
}

void FJsBridgeTextWriter::Grow(int64 Extra)
{
    // One unit is kept free for the terminator TakeText's string adds.
    const int64 Needed = int64(Length) + Extra + 1;
    if (Needed >= int64(MaxInt32))
        ArrayStorage::CountOverflow();
    int64 NewCapacity = int64(Capacity) * 2;
    NewCapacity = NewCapacity < Needed ? Needed : NewCapacity;
    NewCapacity = NewCapacity < 256 ? 256 : NewCapacity;
    NewCapacity = NewCapacity >= int64(MaxInt32) ? int64(MaxInt32) - 1 : NewCapacity;
    Data = static_cast<char16_t*>(ArrayStorage::Resize(Data, int32(NewCapacity), sizeof(char16_t), 0));
    // The capacity handed out leaves the terminator's unit.
    Capacity = int32(NewCapacity) - 1;
}

void FJsBridgeTextWriter::Key(const char16_t* Name)
{
    BeforeValue();
    AppendQuotedBridgeText<false>(*this, Name, WideTextLength(Name));
    AppendChar(u':');
}

void FJsBridgeTextWriter::String(const char16_t* Text, int32 Count)
{
    BeforeValue();
    AppendQuotedBridgeText<true>(*this, Text, Count);
    bComma = true;
}

void FJsBridgeTextWriter::Bool(bool Value)
{
    BeforeValue();
    *this += Value ? u"true" : u"false";
    bComma = true;
}

void FJsBridgeTextWriter::Int32(int32 Value)
{
    BeforeValue();
    AppendBridgeInteger(*this, Value < 0 ? 0u - uint32(Value) : uint32(Value), Value < 0);
    bComma = true;
}

void FJsBridgeTextWriter::Double(double Value)
{
    BeforeValue();
    AppendBridgeDouble(*this, Value);
    bComma = true;
}

void FJsBridgeTextWriter::Value(const FJsBridgeOwnedValue& Value)
{
    BeforeValue();
    Value.AppendJsonTextTo(*this);
    bComma = true;
}

FWideString FJsBridgeTextWriter::TakeText()
{
    // The block is handed to the string, which resizes it to the text in place.
    FWideString Out = Length > 0 ? FWideString::AdoptBlock(Data, Length) : FWideString();
    if (Length == 0)
        ArrayStorage::Release(Data);
    Data = nullptr;
    Length = 0;
    Capacity = 0;
    bComma = false;
    return Out;
}

FWideString WriteJsBridgeJsonText(const FJsBridgeValue* Value)
{
    FWideString Out;
    if (const auto* Owned = dynamic_cast<const FJsBridgeOwnedValue*>(Value))
    {
        // The library's own values are read directly: the same text without the UTF-8 round trips.
        Owned->AppendJsonText(Out);
        return Out;
    }
    FJsBridgeTextWriter Writer;
    AppendBridgeJsonText(Writer, Value);
    return Writer.TakeText();
}

FWideString QuoteJsonText(const char16_t* Text)
{
    int32 Count = 0;
    while (Text != nullptr && Text[Count] != 0)
        ++Count;
    FJsBridgeTextWriter Writer;
    AppendQuotedBridgeText<false>(Writer, Text, Count);
    return Writer.TakeText();
}

FWideString BridgeTextForLog(const FWideString& Text)
{
    static constexpr char16_t Digits[] = u"0123456789abcdef";
    FWideString Out;
    Out.Reserve(Text.Len());
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit < 0x20 || Unit == 0x7F)
        {
            Out += u"\\x";
            Out.AppendChar(Digits[(Unit >> 4) & 15]);
            Out.AppendChar(Digits[Unit & 15]);
        }
        else
        {
            Out.AppendChar(Unit);
        }
    }
    return Out;
}
