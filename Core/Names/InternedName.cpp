/// Making names from text (number suffixes, narrowing), reading them back, caseless comparison, lazy names.
#include "Core/Names/InternedName.h"

#include <cstring>

#include "Core/Containers/StringConversion.h"
#include "Core/Containers/WideString.h"
#include "Core/Names/InternedNamePool.h"

namespace
{
constexpr char SizeExceededText[] = "ERROR_NAME_SIZE_EXCEEDED";

template <typename CharType> int32_t ParseNumberSuffix(const CharType* Text, int32_t& InOutLength)
{
    const int32_t Length = InOutLength;
    int32_t Digits = 0;
    while (Digits < Length && Text[Length - 1 - Digits] >= '0' && Text[Length - 1 - Digits] <= '9')
        ++Digits;
    if (Digits == 0 || Digits >= Length || Text[Length - Digits - 1] != '_' || Digits > 10 ||
        (Digits > 1 && Text[Length - Digits] == '0'))
        return 0;
    int64_t Value = 0;
    for (int32_t Index = Length - Digits; Index < Length; ++Index)
        Value = Value * 10 + (Text[Index] - '0');
    if (Value >= 2147483647)
        return 0;
    InOutLength = Length - Digits - 1;
    return int32_t(Value + 1);
}

inline uint32_t FoldAscii(uint32_t Unit)
{
    return (Unit - 'A' < 26u) ? Unit + 32u : Unit;
}

inline bool IsSpace(uint32_t Unit)
{
    return Unit == ' ' || (Unit >= '\t' && Unit <= '\r');
}

// The rest of a string read as a strtoll-style base-10 integer that must end the string and equal Wanted.
template <typename CharType> bool MatchesNameNumber(const CharType* Text, int64_t Wanted)
{
    while (IsSpace(uint32_t(std::make_unsigned_t<CharType>(*Text))))
        ++Text;
    bool bNegative = false;
    if (*Text == '+' || *Text == '-')
    {
        bNegative = *Text == '-';
        ++Text;
    }
    if (!(*Text >= '0' && *Text <= '9'))
        return false;
    uint64_t Value = 0;
    bool bOverflow = false;
    for (; *Text >= '0' && *Text <= '9'; ++Text)
    {
        if (Value > (uint64_t(INT64_MAX) - uint64_t(*Text - '0')) / 10)
            bOverflow = true;
        else
            Value = Value * 10 + uint64_t(*Text - '0');
    }
    if (*Text != 0 || bOverflow)
        return false;
    const int64_t Signed = bNegative ? -int64_t(Value) : int64_t(Value);
    return Signed == Wanted;
}

template <typename CharType> bool EqualsText(FInternedName Name, const CharType* Text)
{
    if (Text == nullptr || Text[0] == 0)
        return Name.IsNone();
    const uint8_t* Entry = FInternedNamePool::Get().GetEntry(Name.EntryId);
    const int32_t Length = FInternedNamePool::EntryLength(Entry);
    const bool bWide = FInternedNamePool::EntryIsWide(Entry);
    for (int32_t Index = 0; Index < Length; ++Index)
    {
        uint32_t EntryUnit;
        if (bWide)
            EntryUnit = uint32_t(Entry[2 + 2 * Index] | Entry[3 + 2 * Index] << 8);
        else
            EntryUnit = Entry[2 + Index];
        const uint32_t TextUnit = uint32_t(std::make_unsigned_t<CharType>(Text[Index]));
        if (EntryUnit == 0 && TextUnit == 0)
        {
            // Both texts end here: the stored text is read up to its first NUL.
            return Name.Number == 0;
        }
        if (EntryUnit != TextUnit && FoldAscii(EntryUnit) != FoldAscii(TextUnit))
            return false;
    }
    if (Name.Number == 0)
        return Text[Length] == 0;
    return Text[Length] == '_' && MatchesNameNumber(Text + Length + 1, int64_t(Name.Number) - 1);
}

FInternedName MakeSizeExceeded()
{
    return FInternedName::FromAnsiView(SizeExceededText, int32_t(sizeof(SizeExceededText) - 1), EFindName::Add);
}

int32_t WideLength(const char16_t* Text)
{
    int32_t Length = 0;
    if (Text != nullptr)
    {
        while (Text[Length] != 0)
            ++Length;
    }
    return Length;
}
} // namespace

// ---- Views ---------------------------------------------------------------------------------------------

FNameStringView::FNameStringView(const char16_t* Text, int32_t InLength) : Data(Text), Length(InLength)
{
    uint32_t Above = 0;
    for (int32_t Index = 0; Index < InLength; ++Index)
        Above |= Text[Index] > 127 ? 1u : 0u;
    Flag = uint8_t(Above);
}

FNameStringView FNameStringView::FromWideCString(const char16_t* Text)
{
    return FNameStringView(Text, WideLength(Text));
}

int32_t ParseNameNumberSuffixAnsi(const char* Text, int32_t& InOutLength)
{
    return ParseNumberSuffix(Text, InOutLength);
}

int32_t ParseNameNumberSuffixWide(const char16_t* Text, int32_t& InOutLength)
{
    return ParseNumberSuffix(Text, InOutLength);
}

// ---- Making --------------------------------------------------------------------------------------------

FInternedName FInternedName::MakeFromView(const FNameStringView& View, EFindName Mode, int32_t Number)
{
    if (View.Length == 0)
        return FInternedName();
    if (View.Length > FInternedNamePool::MaxNameLength)
        return Mode == EFindName::Find ? FInternedName() : MakeSizeExceeded();
    FInternedNamePool& Pool = FInternedNamePool::Get();
    uint32_t EntryId = 0;
    switch (Mode)
    {
    case EFindName::Find:
        EntryId = Pool.Find(View);
        break;
    case EFindName::Add:
        EntryId = Pool.FindOrAdd(View);
        break;
    case EFindName::AddReplaceSpelling:
        EntryId = Pool.FindOrAddReplaceSpelling(View);
        break;
    }
    return FInternedName(EntryId, Number);
}

FInternedName FInternedName::Make(const FNameStringView& View, EFindName Mode, int32_t Number)
{
    if (View.Flag)
        return MakeFromView(View, Mode, Number);
    char Narrow[1024];
    const int32_t Copy = View.Length < 1024 ? View.Length : 1024;
    for (int32_t Index = 0; Index < Copy; ++Index)
        Narrow[Index] = char(View.Wide()[Index]);
    return MakeFromView(FNameStringView::FromAnsi(Narrow, View.Length), Mode, Number);
}

FInternedName FInternedName::FromWideCString(const char16_t* Text, EFindName Mode)
{
    return FromWideView(FNameStringView::FromWideCString(Text), Mode);
}

FInternedName FInternedName::FromWideView(const FNameStringView& View, EFindName Mode)
{
    if (View.Length == 0)
        return FInternedName();
    int32_t Length = View.Length;
    const int32_t Number = ParseNameNumberSuffixWide(View.Wide(), Length);
    FNameStringView Text = View;
    Text.Length = Length; // the suffix is ASCII, so the needs-wide flag stays right
    return Make(Text, Mode, Number);
}

FInternedName FInternedName::FromAnsiView(const char* Text, int32_t Length, EFindName Mode)
{
    if (Length <= 0 || Text == nullptr)
        return FInternedName();
    const int32_t Number = ParseNameNumberSuffixAnsi(Text, Length);
    if (Length == 0)
        return FInternedName();
    return MakeFromView(FNameStringView::FromAnsi(Text, Length), Mode, Number);
}

FInternedName FInternedName::FromAnsiCString(const char* Text)
{
    return Text == nullptr ? FInternedName() : FromAnsiView(Text, int32_t(std::strlen(Text)), EFindName::Add);
}

FInternedName FInternedName::FromFixed(EFixedName Fixed)
{
    return FInternedName(FInternedNamePool::Get().GetFixedNameId(Fixed), 0);
}

// ---- Reading -------------------------------------------------------------------------------------------

FWideString FInternedNamePool::EntryToWideString(const uint8_t* Entry)
{
    const int32_t Length = EntryLength(Entry);
    char16_t Units[1024];
    if (EntryIsWide(Entry))
        std::memcpy(Units, Entry + 2, size_t(Length) * 2);
    else
        FCharConv::AnsiToWide(Units, Length, reinterpret_cast<const char*>(Entry + 2), Length);
    if (Length == 0 || Units[0] == 0)
        return FWideString();
    return FWideString::ConstructFromRange(Length, Units);
}

void FInternedNamePool::AppendEntryText(const uint8_t* Entry, FWideString& Out)
{
    const int32_t Length = EntryLength(Entry);
    char16_t Units[1024];
    if (EntryIsWide(Entry))
    {
        std::memcpy(Units, Entry + 2, size_t(Length) * 2);
    }
    else
    {
        // Bytes above 127 show as "?", as in the plain text form.
        for (int32_t Index = Length - 1; Index >= 0; --Index)
        {
            const uint8_t Byte = Entry[2 + Index];
            Units[Index] = Byte > 127 ? u'?' : char16_t(Byte);
        }
    }
    Out.AppendRange(Units, Length);
}

FWideString FInternedName::ToWideString(FInternedName Name)
{
    const uint8_t* Entry = FInternedNamePool::Get().GetEntry(Name.EntryId);
    if (Name.Number == 0)
        return FInternedNamePool::EntryToWideString(Entry);
    FWideString Text;
    Text.Reserve(FInternedNamePool::EntryLength(Entry) + 6);
    FInternedNamePool::AppendEntryText(Entry, Text);
    Text.AppendRange(u"_", 1);
    Text.AppendDecimal(Name.Number - 1);
    return Text;
}

FWideString FInternedName::ToWideString() const
{
    return ToWideString(*this);
}

bool FInternedName::EqualsAnsi(FInternedName Name, const char* Text)
{
    return EqualsText(Name, Text);
}

bool FInternedName::EqualsWide(FInternedName Name, const char16_t* Text)
{
    return EqualsText(Name, Text);
}

// ---- Lazy names ----------------------------------------------------------------------------------------

FLazyName::FLazyName(const char* Literal)
    : Value(LiteralBit | uint64_t(reinterpret_cast<uintptr_t>(Literal))), Number(0), LiteralIsWide(0)
{
    if (Literal != nullptr)
    {
        int32_t Length = int32_t(std::strlen(Literal));
        Number = ParseNameNumberSuffixAnsi(Literal, Length);
    }
}

FLazyName::FLazyName(const char16_t* Literal)
    : Value(LiteralBit | uint64_t(reinterpret_cast<uintptr_t>(Literal))), Number(0), LiteralIsWide(1)
{
    int32_t Length = WideLength(Literal);
    if (Length != 0)
        Number = ParseNameNumberSuffixWide(Literal, Length);
}

FInternedName FLazyName::Resolve() const
{
    const uint64_t Current = Value.load(std::memory_order_acquire);
    if ((Current & LiteralBit) == 0)
        return FInternedName(uint32_t(Current), Number);
    const uintptr_t Address = uintptr_t(Current & ~LiteralBit);
    uint32_t EntryId = 0;
    if (Address != 0 && LiteralIsWide)
    {
        const char16_t* Literal = reinterpret_cast<const char16_t*>(Address);
        FNameStringView View = FNameStringView::FromWideCString(Literal);
        if (View.Length != 0)
        {
            ParseNameNumberSuffixWide(Literal, View.Length);
            EntryId = FInternedName::Make(View, EFindName::Add, 0).EntryId;
        }
    }
    else if (Address != 0)
    {
        const char* Literal = reinterpret_cast<const char*>(Address);
        int32_t Length = int32_t(std::strlen(Literal));
        if (Length != 0)
        {
            ParseNameNumberSuffixAnsi(Literal, Length);
            if (Length > FInternedNamePool::MaxNameLength)
                EntryId = MakeSizeExceeded().EntryId;
            else if (Length != 0)
                EntryId = FInternedNamePool::Get().FindOrAdd(FNameStringView::FromAnsi(Literal, Length));
        }
    }
    Value.store(uint64_t(EntryId), std::memory_order_release);
    return FInternedName(EntryId, Number);
}

bool FLazyName::Equals(FInternedName Name, const FLazyName& Lazy)
{
    const uint64_t Current = Lazy.Value.load(std::memory_order_acquire);
    if ((Current & LiteralBit) == 0 || !Name.IsNone())
        return Lazy.Resolve() == Name;
    const uintptr_t Address = uintptr_t(Current & ~LiteralBit);
    if (Lazy.LiteralIsWide)
        return FInternedName::EqualsWide(Name, reinterpret_cast<const char16_t*>(Address));
    return FInternedName::EqualsAnsi(Name, reinterpret_cast<const char*>(Address));
}
