/// \file Tests of the char16_t printf: numeric conversions against glibc's snprintf, the Windows text
/// meanings, measuring and refusal.
#include "Core/Text/WidePrintf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace
{
// Checks a char16_t printf in two ways. Integer and floating-point conversions run with the same
// format and value through the formatter and through snprintf, and the wide result is narrowed for
// the comparison. Where Windows meanings differ from the C library's, as for size prefixes, text
// and pointers, the expected text is written out. The last tests look at the status, the measured
// length and what is left in the buffer when the text does not fit or the format is refused.
std::u16string Widen(const std::string& Text)
{
    std::u16string Wide;
    // Going through unsigned char keeps the byte 0xE9 at 233. A signed char would be sign-extended
    // to 0xFFE9.
    for (char Byte : Text)
        Wide.push_back(char16_t(static_cast<unsigned char>(Byte)));
    return Wide;
}

// Replaces units outside ASCII with '?', so two different such units look alike. Use it for
// numeric text and messages, not to compare text conversions.
std::string Narrow(const std::u16string& Text)
{
    std::string Out;
    for (char16_t Unit : Text)
        Out.push_back(Unit < 128 ? char(Unit) : '?');
    return Out;
}

// Formats with room to spare and fails the test on any status but Ok. The longest text in the
// tables, 1e300 with %.400f, needs 301 + 1 + 400 = 702 units.
template <typename... TArgs> std::u16string Wide(const char16_t* Format, TArgs... Args)
{
    char16_t Buffer[2048];
    const FWideFormatResult Result = FWidePrintf::Format(Buffer, 2048, Format, Args...);
    EXPECT_EQ(Result.Status, EWideFormatStatus::Ok);
    // A length below zero cast to size_t would be huge, so it gives an empty string instead.
    return std::u16string(Buffer, Result.Length > 0 ? size_t(Result.Length) : 0);
}

// The reference side. Arguments go to snprintf unchanged, so their types must fit the format on
// this platform.
template <typename... TArgs> std::string CLib(const char* Format, TArgs... Args)
{
    char Buffer[2048];
    const int Length = std::snprintf(Buffer, sizeof(Buffer), Format, Args...);
    return std::string(Buffer, Length > 0 ? size_t(Length) : 0);
}

// Every flag set, a few widths and precisions, for one integer conversion.
std::vector<std::string> IntegerSpecs(const char* Size, char Conversion)
{
    std::vector<std::string> Specs;
    // 11 flag sets, 4 widths and 5 precisions give 220 formats for each conversion. They include
    // the rule that a precision switches off zero padding: "[%+05.3d]" with 7 gives "[ +007]".
    const char* FlagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", "- #", "+ "};
    const char* Widths[] = {"", "1", "5", "24"};
    const char* Precisions[] = {"", ".", ".0", ".3", ".22"};
    for (const char* Flags : FlagSets)
    {
        for (const char* Width : Widths)
        {
            for (const char* Precision : Precisions)
                Specs.push_back(std::string("[%") + Flags + Width + Precision + Size + Conversion + "]");
        }
    }
    return Specs;
}
} // namespace

TEST(WideFormat, IntegerConversionsMatchCLibrary)
{
    // INT32_MIN is here because its magnitude does not fit in an int. The unsigned conversions
    // read the same bits, so -1 prints as 4294967295 with %u.
    const int Values32[] = {0, 1, -1, 7, 42, -42, 1000, 65535, INT32_MAX, INT32_MIN};
    const long long Values64[] = {0, -1, 1234567890123LL, std::numeric_limits<long long>::max(),
                                  std::numeric_limits<long long>::min()};
    for (char Conversion : {'d', 'i', 'u', 'o', 'x', 'X'})
    {
        for (const std::string& Spec : IntegerSpecs("", Conversion))
        {
            for (int Value : Values32)
            {
                EXPECT_EQ(Narrow(Wide(Widen(Spec).c_str(), Value)), CLib(Spec.c_str(), Value)) << Spec << " " << Value;
            }
        }
        for (const std::string& Spec : IntegerSpecs("ll", Conversion))
        {
            for (long long Value : Values64)
            {
                EXPECT_EQ(Narrow(Wide(Widen(Spec).c_str(), Value)), CLib(Spec.c_str(), Value)) << Spec << " " << Value;
            }
        }
    }
}

TEST(WideFormat, SizePrefixesHaveWindowsWidths)
{
    // l is 32 bits: only the low half of a 64-bit argument slot is read.
    EXPECT_EQ(Wide(u"%ld|%lu", -5, 4000000000u), u"-5|4000000000");
    EXPECT_EQ(Wide(u"%I64d|%I64u|%I64x", -9000000000LL, 18446744073709551615ULL, 0xABCDEF0123ULL),
              u"-9000000000|18446744073709551615|abcdef0123");
    EXPECT_EQ(Wide(u"%I32d|%Iu|%zu|%lld|%llu", -7, size_t(1) << 40, size_t(3), -1LL, 1ULL << 63),
              u"-7|1099511627776|3|-1|9223372036854775808");
    // h keeps 16 bits and hh keeps 8: 70000 - 65536 = 4464 and 300 - 256 = 44.
    EXPECT_EQ(Wide(u"%hd|%hu|%hhd|%hhu", 70000, 70000, 300, 300), u"4464|4464|44|44");
}

TEST(WideFormat, FloatConversionsMatchCLibrary)
{
    // -0.0 must keep its sign, 999.9995 gains a digit when %.2f rounds it to 1000.00, and the
    // infinities are padded with spaces even under the 0 flag of %012.4f.
    const double Values[] = {0.0,
                             -0.0,
                             1.5,
                             -2.25,
                             0.1,
                             123456.789,
                             1e300,
                             1e-300,
                             999.9995,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    const char* Specs[] = {"%f",  "%.2f", "%10.3f",  "%-10.1f|", "%+e",  "%E",    "%g",     "%G",
                           "%#g", "%.9e", "%012.4f", "%a",       "%.0f", "%.20f", "%.400f", "%500.1f"};
    for (const char* Spec : Specs)
    {
        for (double Value : Values)
        {
            EXPECT_EQ(Narrow(Wide(Widen(Spec).c_str(), Value)), CLib(Spec, Value)) << Spec << " " << Value;
        }
    }
    // %Lf takes a double, as a Windows long double is one.
    EXPECT_EQ(Wide(u"%Lf|%lf", 2.5, 3.5), u"2.500000|3.500000");
    EXPECT_EQ(Narrow(Wide(u"%f", std::nan(""))), CLib("%f", std::nan("")));
}

TEST(WideFormat, TextConversionsHaveWindowsMeanings)
{
    // In this wide printf a plain %s takes wide text and %S takes narrow text. An h or l before
    // the letter sets the width outright, as %hs and %lS show.
    EXPECT_EQ(Wide(u"%s=%ls=%ws", u"\u00e9t\u00e9", u"b", u"c"), u"\u00e9t\u00e9=b=c");
    EXPECT_EQ(Wide(u"%S|%hs", "narrow", "\xe9"), u"narrow|\u00e9"); // bytes widen one to one
    EXPECT_EQ(Wide(u"%lS", u"wide"), u"wide");
    // The casts give each null its pointer type; a bare nullptr would reach the formatter as
    // std::nullptr_t.
    EXPECT_EQ(Wide(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
              u"(null)|(null)");
    EXPECT_EQ(Wide(u"[%.2s][%.3S][%.0s]", u"abcdef", "abcdef", u"x"), u"[ab][abc][]");
    // The 0 flag pads text with zeros too. A star takes its width from the arguments before the
    // text it applies to.
    EXPECT_EQ(Wide(u"[%5s][%-5s][%05s][%*s][%-*S]", u"ab", u"ab", u"ab", 4, u"x", 3, "y"),
              u"[   ab][ab   ][000ab][   x][y  ]");
    // A precision bounds what is read: the text need not be terminated.
    const char16_t Unterminated[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(Wide(u"%.3s", Unterminated), u"xyz");
    EXPECT_EQ(Wide(u"%c%C%hc%lc|%3c", u'\u20ac', 'A', 'b', u'\u00fc', u'z'), u"\u20acAb\u00fc|  z");
    EXPECT_EQ(Wide(u"100%% %d%%", 5), u"100% 5%");
}

TEST(WideFormat, PointerIsSixteenUpperCaseHexDigits)
{
    // The digits are padded to 16 with no 0x in front, and a larger width adds spaces, not zeros.
    EXPECT_EQ(Wide(u"%p", reinterpret_cast<void*>(0xABCDEFull)), u"0000000000ABCDEF");
    EXPECT_EQ(Wide(u"[%20p]", static_cast<void*>(nullptr)), u"[    0000000000000000]");
}

TEST(WideFormat, StarArguments)
{
    // A negative star width means left alignment with its absolute value, so -4 gives "[7   ]". In
    // %*.*f the width 8 is taken first, then the precision 2, then the value.
    EXPECT_EQ(Wide(u"[%*d][%-*d][%.*d][%*.*f]", 4, 7, -4, 7, 3, 7, 8, 2, 3.14159), u"[   7][7   ][007][    3.14]");
    EXPECT_EQ(Wide(u"[%.*d]", -1, 7), u"[7]"); // a negative precision is none
}

TEST(WideFormat, MeasuresWhenTheBufferIsShort)
{
    char16_t Buffer[8] = {};
    // Exactly fitting text needs one more unit for the terminator.
    FWideFormatResult Result = FWidePrintf::Format(Buffer, 5, u"%s", u"abcde");
    EXPECT_EQ(Result.Status, EWideFormatStatus::NoRoom);
    // Length is that of the whole text without the terminator, even though only four units were
    // stored. A caller can allocate Length + 1 and format again.
    EXPECT_EQ(Result.Length, 5);
    EXPECT_EQ(std::u16string(Buffer), u"abcd");
    Result = FWidePrintf::Format(Buffer, 6, u"%s", u"abcde");
    EXPECT_EQ(Result.Status, EWideFormatStatus::Ok);
    EXPECT_EQ(std::u16string(Buffer), u"abcde");
    // A null buffer of size 0 only measures. The sum below is "12345", "-", "xy", "-" and
    // "1.000000".
    Result = FWidePrintf::Format(nullptr, 0, u"%d-%s-%f", 12345, u"xy", 1.0);
    EXPECT_EQ(Result.Status, EWideFormatStatus::NoRoom);
    EXPECT_EQ(Result.Length, 5 + 1 + 2 + 1 + 8);
    Result = FWidePrintf::Format(Buffer, 8, u"");
    EXPECT_EQ(Result.Status, EWideFormatStatus::Ok);
    EXPECT_EQ(Result.Length, 0);
    EXPECT_EQ(Buffer[0], 0);
}

TEST(WideFormat, RefusesConversionsItCannotTrust)
{
    int Count = 0;
    const struct
    {
        const char16_t* Format;
    } Cases[] = {{u"%n"}, {u"abc %y"}, {u"tail %"}, {u"%99999999999d"}, {u"%.99999999999d"}, {u"%Z"}, {u"%ll"}};
    // "abc %y" and "tail %" fail only after ordinary text, and the long widths and precisions do
    // not fit in an int.
    for (const auto& Case : Cases)
    {
        // Starts with 'x', so the zero found afterwards must have been written by the formatter.
        // Text in front of the bad conversion must not remain either.
        char16_t Buffer[16] = {u'x'};
        const FWideFormatResult Result = FWidePrintf::Format(Buffer, 16, Case.Format, &Count, 1);
        EXPECT_EQ(Result.Status, EWideFormatStatus::BadFormat) << Narrow(Case.Format);
        EXPECT_EQ(Buffer[0], 0);
    }
    // Count was passed by address to each format, %n among them, and must not have been written.
    EXPECT_EQ(Count, 0);
    EXPECT_EQ(FWidePrintf::Format(nullptr, 0, nullptr).Status, EWideFormatStatus::BadFormat);
}
