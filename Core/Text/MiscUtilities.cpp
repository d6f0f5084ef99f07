/// \file Text to boolean, the half-way snap, the whitespace-skipping matcher and the free-page pool.
#include "Core/Text/MiscUtilities.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "Core/Memory/TeardownSingleton.h"
#include "Core/Text/LocalizedTextHook.h"
#include "Core/Text/WideCStr.h"

namespace
{
// Both widths go through one reader: an 8-bit byte of 0x80 or above becomes "?", which matches no word and
// no digit, so nothing needs widening into a temporary.
template <typename CharT> char16_t UnitAt(const CharT* Text, int Index)
{
    if constexpr (sizeof(CharT) == 1)
    {
        const uint8_t Byte = uint8_t(Text[Index]);
        return Byte >= 0x80 ? u'?' : char16_t(Byte);
    }
    else
    {
        return Text[Index];
    }
}

inline char16_t FoldAscii(char16_t Unit)
{
    return Unit >= u'a' && Unit <= u'z' ? char16_t(Unit - 32) : Unit;
}

template <typename CharT> bool EqualsWordIgnoreCase(const CharT* Text, const char* Word)
{
    int Index = 0;
    for (; Word[Index]; ++Index)
    {
        if (FoldAscii(UnitAt(Text, Index)) != FoldAscii(char16_t(Word[Index])))
            return false;
    }
    return UnitAt(Text, Index) == 0;
}

// Whether the leading integer is non-zero. _wtoi saturates instead of wrapping, so any non-zero digit in the
// leading run makes it non-zero, however long the run.
template <typename CharT> bool LeadingIntegerIsNonZero(const CharT* Text)
{
    int Index = 0;
    while (FWideCStr::IsSpace(UnitAt(Text, Index))) // the white space _wtoi skips
        ++Index;
    if (UnitAt(Text, Index) == u'+' || UnitAt(Text, Index) == u'-')
        ++Index;
    for (char16_t Unit = UnitAt(Text, Index); FWideCStr::IsDigit(Unit); Unit = UnitAt(Text, ++Index))
    {
        if (Unit != u'0')
            return true;
    }
    return false;
}

template <typename CharT> bool EqualsTextIgnoreCase(const CharT* Text, const FWideString& Word)
{
    const int32 Length = Word.Len();
    for (int32 Index = 0; Index < Length; ++Index)
    {
        if (FoldAscii(UnitAt(Text, Index)) != FoldAscii(Word[Index]))
            return false;
    }
    return UnitAt(Text, Length) == 0;
}

// The core's localized words, made once from the literal-text registry (namespace "Core", key = source = word).
struct FCoreTexts
{
    static constexpr const char16_t* Words[5] = {u"True", u"False", u"Yes", u"No", u"None"};
    FTextHandle Texts[5];
    FWideString Display[5];

    FCoreTexts()
    {
        for (int32 Index = 0; Index < 5; ++Index)
            Display[Index] = MakeCoreText(Words[Index], u"Core", Words[Index], &Texts[Index]);
    }
};
TTeardownSingleton<FCoreTexts> GCoreTexts;

template <typename CharT> bool TextToBoolean(const CharT* Text)
{
    if (!Text)
        return false;
    const FCoreTexts* Core = GCoreTexts.Get();
    // After the library's shutdown the words are their sources again.
    static const FWideString Fallback[5] = {FWideString(u"True"), FWideString(u"False"), FWideString(u"Yes"),
                                            FWideString(u"No"), FWideString(u"None")};
    const FWideString* Words = Core != nullptr ? Core->Display : Fallback;
    if (EqualsTextIgnoreCase(Text, Words[0]) || EqualsTextIgnoreCase(Text, Words[2]) ||
        EqualsWordIgnoreCase(Text, "On"))
        return true;
    if (EqualsTextIgnoreCase(Text, Words[1]) || EqualsTextIgnoreCase(Text, Words[3]) ||
        EqualsWordIgnoreCase(Text, "Off"))
        return false;
    return LeadingIntegerIsNonZero(Text);
}
} // namespace

bool WideStringToBoolean(const char16_t* Text)
{
    return TextToBoolean(Text);
}

bool AnsiStringToBoolean(const char* Text)
{
    return TextToBoolean(Text);
}

void ReleaseCoreTexts()
{
    GCoreTexts.Teardown();
}

double SnapToHalf(double Value)
{
    // The single-precision 1e-8 (0.00000000999999993922529), slightly below the double 1e-8.
    constexpr double Tolerance = static_cast<double>(1e-8f);
    double Whole;
    const double Fraction = std::modf(Value, &Whole);
    if (Value >= 0 && std::fabs(Fraction - 0.5) <= Tolerance)
        return Whole + 0.5;
    if (Value < 0 && std::fabs(Fraction + 0.5) <= Tolerance)
        return Whole - 0.5;
    return Value;
}

const char16_t* SkipWhitespaceAndMatch(const char16_t* Text, char16_t Wanted)
{
    if (!Text)
        return nullptr;
    while (*Text == u' ' || *Text == u'\t')
        ++Text;
    return *Text == Wanted ? Text + 1 : nullptr;
}
