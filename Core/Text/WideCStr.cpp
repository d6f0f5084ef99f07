/// \file ASCII-caseless comparisons and the char16_t C-runtime helpers.
#include "Core/Text/WideCStr.h"

#include "Core/Containers/Array.h"
#include "Core/Text/NarrowNumberParse.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <wctype.h>

const uint8 AsciiFoldTable[128] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
    22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,
    44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  97,
    98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119,
    120, 121, 122, 91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

namespace
{
// One position of the caseless compare: 0 to go on, else the result. Unit types are unsigned.
template <typename UnitA, typename UnitB> int CompareUnits(UnitA A, UnitB B, bool& bEnd)
{
    bEnd = false;
    if (A == B)
    {
        bEnd = (A == 0);
        return 0;
    }
    if (A > 127 || B > 127)
        return int(A) - int(B);
    return int(AsciiFoldTable[A]) - int(AsciiFoldTable[B]);
}

template <typename UnitA, typename UnitB> int CompareNoCaseImpl(const UnitA* A, const UnitB* B, uint64 Count)
{
    for (uint64 Index = 0; Index < Count; ++Index)
    {
        bool bEnd;
        const int Result = CompareUnits(A[Index], B[Index], bEnd);
        if (Result != 0 || bEnd)
            return Result;
    }
    return 0;
}

int DigitValue(char16_t Unit)
{
    if (Unit >= u'0' && Unit <= u'9')
        return Unit - u'0';
    if (Unit >= u'a' && Unit <= u'z')
        return Unit - u'a' + 10;
    if (Unit >= u'A' && Unit <= u'Z')
        return Unit - u'A' + 10;
    return 99;
}

struct FParsedInteger
{
    uint64 Magnitude = 0;
    bool bNegative = false;
    bool bOverflow = false;
};

// The shared scan of the strtoul family; End is the unit after the last digit, or Text when none.
FParsedInteger ParseInteger(const char16_t* Text, const char16_t** End, int Base)
{
    FParsedInteger Parsed;
    const char16_t* Cursor = Text;
    if (End)
        *End = Text;
    if (!Text || Base < 0 || Base == 1 || Base > 36)
        return Parsed;
    while (FWideCStr::IsSpace(*Cursor))
        ++Cursor;
    if (*Cursor == u'+' || *Cursor == u'-')
    {
        Parsed.bNegative = (*Cursor == u'-');
        ++Cursor;
    }
    if ((Base == 0 || Base == 16) && Cursor[0] == u'0' && (Cursor[1] == u'x' || Cursor[1] == u'X'))
    {
        if (DigitValue(Cursor[2]) < 16)
        {
            Cursor += 2;
            Base = 16;
        }
        else
        {
            // "0x" without a hex digit reads as the number 0 followed by the letter.
            Base = (Base == 0) ? 8 : Base;
        }
    }
    else if (Base == 0)
    {
        Base = (Cursor[0] == u'0') ? 8 : 10;
    }

    const char16_t* const FirstDigit = Cursor;
    const uint64 Limit = UINT64_MAX / uint64(Base);
    for (int Digit = DigitValue(*Cursor); Digit < Base; Digit = DigitValue(*++Cursor))
    {
        if (Parsed.Magnitude > Limit || Parsed.Magnitude * Base > UINT64_MAX - uint64(Digit))
            Parsed.bOverflow = true;
        else
            Parsed.Magnitude = Parsed.Magnitude * Base + uint64(Digit);
    }
    if (Cursor == FirstDigit)
    {
        Parsed = FParsedInteger{};
        return Parsed;
    }
    if (End)
        *End = Cursor;
    return Parsed;
}

template <typename TSigned> TSigned SaturateSigned(const FParsedInteger& Parsed)
{
    constexpr uint64 Max = uint64(std::numeric_limits<TSigned>::max());
    if (Parsed.bNegative)
        return (Parsed.bOverflow || Parsed.Magnitude > Max + 1) ? std::numeric_limits<TSigned>::min()
                                                                : TSigned(0 - Parsed.Magnitude);
    return (Parsed.bOverflow || Parsed.Magnitude > Max) ? std::numeric_limits<TSigned>::max()
                                                        : TSigned(Parsed.Magnitude);
}
} // namespace

int FWideCStr::CompareNoCase(const char16_t* A, const char16_t* B)
{
    return CompareNoCaseImpl(A, B, UINT64_MAX);
}

int FWideCStr::CompareNoCaseN(const char16_t* A, const char16_t* B, uint64 Count)
{
    return CompareNoCaseImpl(A, B, Count);
}

int FWideCStr::CompareNoCaseAnsi(const char16_t* A, const char* B)
{
    return CompareNoCaseImpl(A, reinterpret_cast<const unsigned char*>(B), UINT64_MAX);
}

int FAnsiCStr::CompareNoCaseN(const char* A, const char* B, uint64 Count)
{
    return CompareNoCaseImpl(reinterpret_cast<const unsigned char*>(A), reinterpret_cast<const unsigned char*>(B),
                             Count);
}

namespace
{
locale_t NumericCLocale()
{
    static const locale_t Locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return Locale;
}
} // namespace

double FNarrowNumberParse::Strtod(const char* Text, char** End)
{
    return strtod_l(Text, End, NumericCLocale());
}

float FNarrowNumberParse::Strtof(const char* Text, char** End)
{
    return strtof_l(Text, End, NumericCLocale());
}

size_t FWideCStr::Strlen(const char16_t* Text)
{
    const char16_t* Cursor = Text;
    while (*Cursor)
        ++Cursor;
    return size_t(Cursor - Text);
}

size_t FWideCStr::Strnlen(const char16_t* Text, size_t MaxCount)
{
    size_t Count = 0;
    while (Count < MaxCount && Text[Count])
        ++Count;
    return Count;
}

const char16_t* FWideCStr::Strstr(const char16_t* Text, const char16_t* Pattern)
{
    const char16_t First = Pattern[0];
    if (First == 0)
        return Text;
    for (; *Text; ++Text)
    {
        if (*Text != First)
            continue;
        size_t Index = 1;
        while (Pattern[Index] && Text[Index] == Pattern[Index])
            ++Index;
        if (Pattern[Index] == 0)
            return Text;
    }
    return nullptr;
}

int32 FWideCStr::HexDigitValue(char16_t Unit)
{
    const int Value = DigitValue(Unit);
    return Value < 16 ? Value : -1;
}

bool FWideCStr::IsSpace(char16_t Unit)
{
    if (Unit < 0x80)
        return Unit == u' ' || (Unit >= u'\t' && Unit <= u'\r');
    switch (Unit)
    {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return Unit >= 0x2000 && Unit <= 0x200A;
    }
}

int32 FWideCStr::Atoi(const char16_t* Text)
{
    return SaturateSigned<int32>(ParseInteger(Text, nullptr, 10));
}

uint32 FWideCStr::Strtoul(const char16_t* Text, const char16_t** End, int Base)
{
    const FParsedInteger Parsed = ParseInteger(Text, End, Base);
    if (Parsed.bOverflow || Parsed.Magnitude > UINT32_MAX)
        return UINT32_MAX;
    const uint32 Value = uint32(Parsed.Magnitude);
    return Parsed.bNegative ? 0u - Value : Value;
}

int64 FWideCStr::Strtoi64(const char16_t* Text, const char16_t** End, int Base)
{
    return SaturateSigned<int64>(ParseInteger(Text, End, Base));
}

uint64 FWideCStr::Strtoui64(const char16_t* Text, const char16_t** End, int Base)
{
    const FParsedInteger Parsed = ParseInteger(Text, End, Base);
    if (Parsed.bOverflow)
        return UINT64_MAX;
    return Parsed.bNegative ? 0 - Parsed.Magnitude : Parsed.Magnitude;
}

double FWideCStr::Strtod(const char16_t* Text, const char16_t** End)
{
    if (End)
        *End = Text;
    if (!Text)
        return 0.0;
    const char16_t* Start = Text;
    while (IsSpace(*Start))
        ++Start;
    // Every unit a number can hold is ASCII: copy the ASCII run and let the C library read it.
    char Small[128];
    TArray<char> Large;
    size_t Count = 0;
    while (Start[Count] != 0 && Start[Count] < 128)
        ++Count;
    char* Buffer = Small;
    if (Count >= sizeof(Small))
    {
        Large.AddUnconstructed(int32(Count + 1));
        Buffer = Large.GetData();
    }
    for (size_t Index = 0; Index < Count; ++Index)
        Buffer[Index] = char(Start[Index]);
    Buffer[Count] = 0;
    char* Stop = Buffer;
    const double Value = FNarrowNumberParse::Strtod(Buffer, &Stop);
    if (End && Stop != Buffer)
        *End = Start + (Stop - Buffer);
    return Value;
}

namespace
{
locale_t UnicodeCtype()
{
    static const locale_t Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return Locale;
}
} // namespace

bool FWideCStr::IsAlnumUnit(char16_t Unit)
{
    if (Unit < 128)
        return (Unit >= u'0' && Unit <= u'9') || (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z');
    if (Unit >= 0xD800 && Unit <= 0xDFFF)
        return false;
    const locale_t Locale = UnicodeCtype();
    return Locale != static_cast<locale_t>(0) && iswalnum_l(wint_t(Unit), Locale) != 0;
}

bool FWideCStr::IsSpaceUnit(char16_t Unit)
{
    if (Unit < 128)
        return Unit == u' ' || (Unit >= u'\t' && Unit <= u'\r');
    if (Unit >= 0xD800 && Unit <= 0xDFFF)
        return false;
    const locale_t Locale = UnicodeCtype();
    return Locale != static_cast<locale_t>(0) && iswspace_l(wint_t(Unit), Locale) != 0;
}
