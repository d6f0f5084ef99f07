/// \file Tests of the caseless comparisons and the char16_t C-runtime helpers.
#include "Core/Text/WideCStr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace
{
// Checks caseless comparison, length and search, character classes and the number readers for
// char16_t text. Most tests walk a table or list of fixed cases, and the readers that report an
// end pointer are checked for where they stopped as well as for their value. The 64-bit readers
// are compared with the C library instead: each narrow text is widened unit for unit, so offsets
// in both copies match. That needs ASCII input.
std::u16string Widen(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}
} // namespace

TEST(CaselessCompare, FoldsAsciiOnly)
{
    EXPECT_EQ(FWideCStr::CompareNoCase(u"ABC", u"abc"), 0);
    // Accented and Cyrillic pairs stay different, so the result does not hang on a locale or a
    // Unicode table.
    EXPECT_NE(FWideCStr::CompareNoCase(u"\u00e9", u"\u00c9"), 0);
    EXPECT_NE(FWideCStr::CompareNoCase(u"\u0430", u"\u0410"), 0); // Cyrillic a / A
    // The shorter text sorts first because its terminator, 0, is below any other unit.
    EXPECT_LT(FWideCStr::CompareNoCase(u"ab", u"abc"), 0);
    EXPECT_GT(FWideCStr::CompareNoCase(u"abc", u"AB"), 0);
    // Folding goes to lower case, so '_' (95) sorts above 'A' (folded 97 is above 95).
    EXPECT_LT(FWideCStr::CompareNoCase(u"_", u"A"), 0);
    EXPECT_EQ(FWideCStr::CompareNoCaseAnsi(u"Content-Type", "content-TYPE"), 0);
    // The unit 0xE9 and the byte 0xC9 are the two cases of one Latin-1 letter, and the mixed-width
    // form does not fold them either.
    EXPECT_NE(FWideCStr::CompareNoCaseAnsi(u"\u00e9", "\xc9"), 0);
    // Bytes above 127 compare unsigned.
    EXPECT_GT(FAnsiCStr::CompareNoCaseN("\xe9", "a", 1), 0);
}

TEST(CaselessCompare, CountedFormsStopAfterCount)
{
    // With a count of 0 nothing is compared, so different texts are equal.
    EXPECT_EQ(FWideCStr::CompareNoCaseN(u"x", u"y", 0), 0);
    EXPECT_EQ(FWideCStr::CompareNoCaseN(u"abcX", u"ABCy", 3), 0);
    EXPECT_NE(FWideCStr::CompareNoCaseN(u"abcX", u"ABCy", 4), 0);
    EXPECT_EQ(FWideCStr::CompareNoCaseN(u"ab", u"AB", 100), 0); // stops at the terminator
    EXPECT_EQ(FAnsiCStr::CompareNoCaseN("HOST: a", "host: b", 5), 0);
    // The terminator of "ho" takes part as a 0 against 's' within the count.
    EXPECT_LT(FAnsiCStr::CompareNoCaseN("ho", "host", 4), 0);
}

TEST(WideCStr, LengthAndSearch)
{
    EXPECT_EQ(FWideCStr::Strlen(u""), 0u);
    EXPECT_EQ(FWideCStr::Strlen(u"abc"), 3u);
    // The limit wins over the terminator: the result is 2 though the text has 3 units.
    EXPECT_EQ(FWideCStr::Strnlen(u"abc", 2), 2u);
    // At offset 1 the text matches "ab" and then fails on the third unit. The search has to go
    // back and try later starts to find the match at offset 3.
    const char16_t* Text = u"aababc";
    EXPECT_EQ(FWideCStr::Strstr(Text, u"abc"), Text + 3);
    EXPECT_EQ(FWideCStr::Strstr(Text, u""), Text);
    EXPECT_EQ(FWideCStr::Strstr(Text, u"abcd"), nullptr);
    EXPECT_EQ(FWideCStr::Strstr(u"", u"a"), nullptr);
}

TEST(WideCStr, SpaceAndDigitClassesAreFixed)
{
    for (char16_t Unit : {u' ', u'\t', u'\n', u'\v', u'\f', u'\r', u'\u00a0', u'\u2003', u'\u3000'})
    {
        EXPECT_TRUE(FWideCStr::IsSpace(Unit)) << int(Unit);
    }
    // The terminator must not count as space, or a loop that skips leading space would run past
    // the end of the text. The zero-width space and the byte order mark are not space either.
    for (char16_t Unit : {u'a', u'\0', u'\u200b', u'\ufeff', u'_'})
    {
        EXPECT_FALSE(FWideCStr::IsSpace(Unit)) << int(Unit);
    }
    EXPECT_TRUE(FWideCStr::IsDigit(u'0'));
    EXPECT_TRUE(FWideCStr::IsDigit(u'9'));
    EXPECT_FALSE(FWideCStr::IsDigit(u'\u0663')); // Arabic-Indic three: the readers do not take it
    EXPECT_FALSE(FWideCStr::IsDigit(u'\u00b2'));

    // Hex digits in either case; the neighbours of each range and other letters are not digits.
    const std::pair<char16_t, int32> HexCases[] = {
        {u'0', 0},  {u'9', 9},  {u'a', 10}, {u'f', 15}, {u'A', 10}, {u'F', 15},      {u'/', -1},
        {u':', -1}, {u'g', -1}, {u'G', -1}, {u'z', -1}, {u'`', -1}, {u'\uff10', -1}, {u'\0', -1},
    };
    for (const auto& [Unit, Value] : HexCases)
        EXPECT_EQ(FWideCStr::HexDigitValue(Unit), Value) << int(Unit);
}

TEST(WideCStr, AtoiSaturatesAtInt32)
{
    struct FCase
    {
        const char16_t* Text;
        int32_t Expected;
    };
    // Text is read as decimal whatever its prefix: "0x10" stops after the 0 and "08" is 8, not a
    // bad octal. A digit must follow the sign directly, so "- 5" gives 0. The no-break space is
    // skipped like other leading space.
    const FCase Cases[] = {
        {u"42", 42},
        {u"  -17x", -17},
        {u"+5", 5},
        {u"", 0},
        {u"abc", 0},
        {u"- 5", 0},
        {u"\u00a07", 7},
        {u"2147483647", INT32_MAX},
        {u"2147483648", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"-2147483649", INT32_MIN},
        {u"99999999999999999999999", INT32_MAX},
        {u"0x10", 0},
        {u"08", 8},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FWideCStr::Atoi(Case.Text), Case.Expected)
            << std::string(Case.Text, Case.Text + FWideCStr::Strlen(Case.Text));
    }
}

TEST(WideCStr, StrtoulIsThirtyTwoBits)
{
    struct FCase
    {
        const char16_t* Text;
        int Base;
        uint32_t Expected;
        int EndOffset;
    };
    // The limit is 32 bits even where long has 64. A minus sign negates modulo 2^32, so
    // -4294967295 becomes 1, while a value that is too large saturates and still consumes all its
    // digits. A 0x with no hex digit after it reads as the single 0 and ends at offset 1. With no
    // number, or with base 1 or 37, the end is the start of the text, so "  +" gives 0 and not 3.
    // "zz" in base 36 is 35 * 36 + 35 = 1295.
    const FCase Cases[] = {
        {u"4294967295", 10, 0xFFFFFFFFu, 10},
        {u"4294967296", 10, 0xFFFFFFFFu, 10},
        {u"-1", 10, 0xFFFFFFFFu, 2},
        {u"-4294967295", 10, 1u, 11},
        {u"12abc", 10, 12u, 2},
        {u"abc", 10, 0u, 0},
        {u"  +", 10, 0u, 0},
        {u" 0x1F", 16, 31u, 5},
        {u"0x1F", 0, 31u, 4},
        {u"017", 0, 15u, 3},
        {u"0x", 0, 0u, 1},
        {u"0xg", 16, 0u, 1},
        {u"zz", 36, 1295u, 2},
        {u"12", 1, 0u, 0},
        {u"12", 37, 0u, 0},
    };
    for (const FCase& Case : Cases)
    {
        // Starts as null so that a reader that leaves the end pointer unset fails the offset
        // check.
        const char16_t* End = nullptr;
        EXPECT_EQ(FWideCStr::Strtoul(Case.Text, &End, Case.Base), Case.Expected) << Case.EndOffset;
        EXPECT_EQ(End - Case.Text, Case.EndOffset);
    }
}

// The 64-bit readers agree with the C library's narrow strtoll/strtoull on ASCII text.
TEST(WideCStr, SixtyFourBitReadersMatchCLibrary)
{
    // Holds the signed and unsigned limits and the values just past them, bare signs and prefixes,
    // and digits valid in some bases only: "0778" is 778 in base 10, but in base 8 it stops before
    // the 8 with 63.
    const char* Texts[] = {"0",
                           "123",
                           "  -123",
                           "+77",
                           "9223372036854775807",
                           "9223372036854775808",
                           "-9223372036854775808",
                           "-9223372036854775809",
                           "18446744073709551615",
                           "18446744073709551616",
                           "-1",
                           "0x7fffffffffffffff",
                           "0XFFFFFFFFFFFFFFFFF",
                           "0x",
                           "0778",
                           "z",
                           "  ",
                           "-",
                           "1e5",
                           "\t\n42 rest"};
    // Base 0 takes the base from the prefix; base 16 accepts the prefix but does not need it.
    const int Bases[] = {0, 8, 10, 16, 36};
    for (const char* Text : Texts)
    {
        const std::u16string Wide = Widen(Text);
        for (int Base : Bases)
        {
            char* NarrowEnd = nullptr;
            const long long Signed = std::strtoll(Text, &NarrowEnd, Base);
            const char16_t* WideEnd = nullptr;
            EXPECT_EQ(FWideCStr::Strtoi64(Wide.c_str(), &WideEnd, Base), Signed) << Text << " base " << Base;
            // The pointers belong to different buffers, so only their offsets from the start can
            // be compared.
            EXPECT_EQ(WideEnd - Wide.c_str(), NarrowEnd - Text) << Text << " base " << Base;

            const unsigned long long Unsigned = std::strtoull(Text, &NarrowEnd, Base);
            EXPECT_EQ(FWideCStr::Strtoui64(Wide.c_str(), &WideEnd, Base), Unsigned) << Text << " base " << Base;
            EXPECT_EQ(WideEnd - Wide.c_str(), NarrowEnd - Text) << Text << " base " << Base;
        }
    }
}
