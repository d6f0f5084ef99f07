/// \file Fuzzes the number readers behind the typed configuration getters against the C library on the same text:
/// wcstod/_wtof, _wtoi, wcstoul, _wcstoi64 and _wcstoui64 with every base, the float prefix parse, text to boolean
/// and the numeric-shape test. Only ASCII text is compared (the C library reads bytes); all text must read safely.
#include "Core/Containers/WideString.h"
#include "Core/Platform/ConsoleVariableStubs.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Text/WideCStr.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using TavFuzz::Check;

namespace
{
bool SameDouble(double A, double B)
{
    return (std::isnan(A) && std::isnan(B)) || std::memcmp(&A, &B, sizeof(A)) == 0;
}

bool IsAsciiLetterCaselessEqual(const std::u16string& Text, const char* Word)
{
    if (Text.size() != std::strlen(Word))
        return false;
    for (size_t Index = 0; Index < Text.size(); ++Index)
    {
        char16_t Unit = Text[Index];
        if (Unit >= u'A' && Unit <= u'Z')
            Unit = char16_t(Unit + 32);
        char Expected = Word[Index];
        if (Expected >= 'A' && Expected <= 'Z')
            Expected = char(Expected + 32);
        if (Unit != char16_t(Expected))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    // The first byte picks the base; the rest is the text.
    const int Base = int(Data[0] % 40);
    std::vector<char16_t> Units = FuzzBytesToUnits(Data + 1, Size - 1);
    Units.push_back(0);
    const char16_t* Text = Units.data();
    const size_t Length = Units.size() - 1;
    bool bAscii = true;
    std::string Narrow;
    for (size_t Index = 0; Index < Length; ++Index)
    {
        bAscii = bAscii && Units[Index] != 0 && Units[Index] < 0x80;
        Narrow += char(Units[Index]);
    }
    const size_t TextLength = std::char_traits<char16_t>::length(Text);

    const char16_t* End = nullptr;
    const double Value = FWideCStr::Strtod(Text, &End);
    Check(End >= Text && End <= Text + TextLength);
    Check(SameDouble(Value, FWideCStr::Atof(Text)));
    if (End == Text)
        Check(Value == 0.0);
    const float Prefix = ConsoleVariablePrivate::ParseFloatPrefix(Text);
    (void)Prefix;

    const int32 Int = FWideCStr::Atoi(Text);
    const char16_t* End32 = nullptr;
    const uint32 Unsigned = FWideCStr::Strtoul(Text, &End32, Base);
    const char16_t* End64 = nullptr;
    const int64 Signed64 = FWideCStr::Strtoi64(Text, &End64, Base);
    const char16_t* EndU64 = nullptr;
    const uint64 Unsigned64 = FWideCStr::Strtoui64(Text, &EndU64, Base);
    for (const char16_t* Each : {End32, End64, EndU64})
        Check(Each >= Text && Each <= Text + TextLength);

    if (bAscii)
    {
        const char* C = Narrow.c_str();
        char* CEnd = nullptr;
        // Decimal text only: the C library's hexadecimal, infinity and nan spellings are read differently.
        bool bDecimal = true;
        for (char Char : Narrow)
            bDecimal = bDecimal && std::strchr("0123456789.eE+- \t\n\v\f\r", Char) != nullptr;
        if (bDecimal)
        {
            const double Expected = std::strtod(C, &CEnd);
            Check(SameDouble(Value, Expected));
            Check(End - Text == CEnd - C);
        }
        errno = 0;
        const long long Long = std::strtoll(C, nullptr, 10);
        Check(Int == (Long > INT32_MAX ? INT32_MAX : Long < INT32_MIN ? INT32_MIN : int32(Long)));
        if (Base == 0 || (Base >= 2 && Base <= 36))
        {
            errno = 0;
            const long long Expected64 = std::strtoll(C, &CEnd, Base);
            Check(Signed64 == Expected64);
            Check(End64 - Text == CEnd - C);
            errno = 0;
            const unsigned long long ExpectedU64 = std::strtoull(C, &CEnd, Base);
            const bool bOverflow = errno == ERANGE;
            Check(Unsigned64 == ExpectedU64);
            Check(EndU64 - Text == CEnd - C);
            Check(End32 - Text == CEnd - C);
            // 32 bits: the magnitude must fit before the sign applies.
            const char* Digits = C;
            while (*Digits == ' ' || (*Digits >= '\t' && *Digits <= '\r'))
                ++Digits;
            const bool bNegative = *Digits == '-';
            const unsigned long long Magnitude = bNegative ? 0 - ExpectedU64 : ExpectedU64;
            const uint32 Expected32 = (bOverflow || Magnitude > 0xFFFFFFFFull)
                                          ? 0xFFFFFFFFu
                                          : uint32(bNegative ? 0 - uint32(Magnitude) : uint32(Magnitude));
            Check(Unsigned == Expected32);
        }
        else
        {
            Check(Unsigned == 0 && Signed64 == 0 && Unsigned64 == 0);
            Check(End32 == Text && End64 == Text && EndU64 == Text);
        }
    }

    // Text to boolean: the words first, then the integer value.
    const std::u16string Whole(Text, TextLength);
    const bool bBoolean = WideStringToBoolean(Text);
    bool bExpected = FWideCStr::Atoi(Text) != 0;
    for (const char* Word : {"True", "Yes", "On"})
        bExpected = bExpected || IsAsciiLetterCaselessEqual(Whole, Word);
    for (const char* Word : {"False", "No", "Off"})
        bExpected = bExpected && !IsAsciiLetterCaselessEqual(Whole, Word);
    Check(bBoolean == bExpected);

    // The numeric shape: an optional sign, then digits with at most one full stop.
    const FWideString String(Text);
    bool bShape = TextLength > 0;
    size_t Index = (TextLength > 0 && (Text[0] == u'+' || Text[0] == u'-')) ? 1 : 0;
    int Stops = 0;
    for (; Index < TextLength && bShape; ++Index)
    {
        Stops += Text[Index] == u'.';
        bShape = (Text[Index] >= u'0' && Text[Index] <= u'9') || (Text[Index] == u'.' && Stops <= 1);
    }
    Check(String.LooksNumeric() == bShape);
    return 0;
}
