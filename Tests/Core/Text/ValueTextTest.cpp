/// \file Tests of the value-text helpers: number text against glibc's printf, names, User-Agent tokens, both
/// unsigned parses and the Steam account-id check.
#include "Core/Text/ValueText.h"

#include "Support/ContainerPrinters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace
{
// Checks how numbers, booleans, language codes and user-agent tokens become wide text, and how
// wide text and 64-bit ids are read back. The number tests build their expected text with snprintf
// and widen it unit by unit, so they hold for ASCII text. The parse tests feed tables of cases
// through one shared checker, which calls the parser by pointer and looks at both the result and
// the output variable. The remaining tests compare fixed inputs with fixed answers.
FWideString Widen(const std::string& Text)
{
    std::u16string Wide(Text.begin(), Text.end());
    return FWideString(Wide.c_str());
}

// What the number text must be, built from glibc's snprintf.
FWideString ExpectedNumberText(double Value)
{
    char Buffer[512];
    // Both comparisons are strict, so the threshold itself takes the fixed form below. An infinity
    // would pass here and print as "inf", so callers give finite values only.
    if (Value > 999999986991104.0 || Value < -999999986991104.0)
    {
        std::snprintf(Buffer, sizeof(Buffer), "%.9e", Value);
        return Widen(Buffer);
    }
    // Adding 0.0 turns -0.0 into 0.0 and changes no other value. A tiny negative such as -1e-9
    // keeps its sign and ends as "-0.0".
    std::snprintf(Buffer, sizeof(Buffer), "%f", Value + 0.0);
    std::string Text = Buffer;
    // Stops with one digit left after the point: "2.000000" becomes "2.0" and "0.100000" becomes
    // "0.1". %f prints a point here, so the loop ends before the text runs out.
    while (Text.back() == '0' && Text[Text.size() - 2] != '.')
        Text.pop_back();
    return Widen(Text);
}
// One row for ExpectParses. Value counts only when bOk is true.
struct FParseCase
{
    const char16_t* Text;
    bool bOk;
    uint64 Value;
};

// Each case's result, and Out written only on success.
template <size_t N> void ExpectParses(bool (*Parse)(uint64*, const char16_t*), const FParseCase (&Cases)[N])
{
    for (const FParseCase& Case : Cases)
    {
        // No row expects 0xDEAD, so a parser that writes Out and then fails is caught.
        uint64 Out = 0xDEAD;
        EXPECT_EQ(Parse(&Out, Case.Text), Case.bOk) << WideToPrintable(Case.Text);
        EXPECT_EQ(Out, Case.bOk ? Case.Value : 0xDEAD) << WideToPrintable(Case.Text);
    }
}

// Gives the strict parse, which also takes a length, the two-parameter shape that ExpectParses
// calls through its pointer.
bool ParseStrict(uint64* Out, const char16_t* Text)
{
    return FNumberParse::TryParseDecimalUInt64Strict(Out, Text);
}
} // namespace

TEST(NumberText, NamedCases)
{
    struct FCase
    {
        double Value;
        const char16_t* Expected;
    };
    // 0.0000001 rounds to 0.000000 at six decimals and trims to "0.0". The rows at plus and minus
    // 999999986991104 sit on the threshold and stay fixed, while 1e15 lies above it and takes the
    // exponent form.
    const FCase Cases[] = {
        {2.0, u"2.0"},
        {1.5, u"1.5"},
        {0.1, u"0.1"},
        {0.0000001, u"0.0"},
        {-0.0, u"0.0"},
        {123456789.125, u"123456789.125"},
        {1e15, u"1.000000000e+15"},
        {-1e15, u"-1.000000000e+15"},
        {999999986991104.0, u"999999986991104.0"},
        {-999999986991104.0, u"-999999986991104.0"},
        {1e300, u"1.000000000e+300"},
        {-0.5, u"-0.5"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(DoubleToNumberText(Case.Value), FWideString(Case.Expected)) << Case.Value;
    }
    // The float nearest 1e15 equals the threshold, so it stays in the fixed form.
    EXPECT_EQ(FloatToNumberText(1e15f), FWideString(u"999999986991104.0"));
    // The float nearest 2e15 is 1999999973982208, hence the digits 1.999999974.
    EXPECT_EQ(FloatToNumberText(2e15f), FWideString(u"1.999999974e+15"));
    EXPECT_EQ(FloatToNumberText(0.1f), FWideString(u"0.1"));
}

TEST(NumberText, NotFiniteIsNull)
{
    const double Values[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double Value : Values)
    {
        const FWideString Text = DoubleToNumberText(Value);
        EXPECT_EQ(Text, FWideString(u"null"));
        // Four letters and the terminator.
        EXPECT_EQ(Text.GetCharArray().Num(), 5);
        EXPECT_EQ(FloatToNumberText(float(Value)), FWideString(u"null"));
    }
}

TEST(NumberText, MatchesGlibcPrintfAcrossMagnitudes)
{
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 Random(1234);
    std::uniform_real_distribution<double> Exponent(-12.0, 40.0);
    std::uniform_real_distribution<double> Mantissa(-10.0, 10.0);
    for (int Index = 0; Index < 4000; ++Index)
    {
        const double Value = Mantissa(Random) * std::pow(10.0, Exponent(Random));
        ASSERT_EQ(DoubleToNumberText(Value), ExpectedNumberText(Value)) << Value;
        const float Single = float(Value);
        // Values reach about 1e41, past FLT_MAX. Such a float is infinite, and its text is "null"
        // where snprintf would give "inf".
        if (std::isfinite(Single))
        {
            ASSERT_EQ(FloatToNumberText(Single), ExpectedNumberText(double(Single))) << Single;
        }
    }
    // 1e15 - 1 is already above the threshold, and nine decimals round it up to 1.000000000e+15.
    // The small values lie at or near a rounding boundary of the sixth decimal, where the exact
    // binary value decides.
    const double Edges[] = {DBL_MAX,   -DBL_MAX, DBL_MIN,  4.9e-324,          0.5,     0.0000005,
                            0.0000015, 2.5e-7,   1e15 - 1, 999999986991104.5, FLT_MAX, 9007199254740993.0};
    for (double Value : Edges)
    {
        EXPECT_EQ(DoubleToNumberText(Value), ExpectedNumberText(Value)) << Value;
    }
}

TEST(ValueText, BoolAndCallingLanguage)
{
    const FWideString True = FWideString::FromBool(true);
    EXPECT_EQ(True, FWideString(u"true"));
    // The capacity is exact: four letters and the terminator, with no slack.
    EXPECT_EQ(True.GetCharArray().Max(), 5);
    EXPECT_EQ(FWideString::FromBool(false), FWideString(u"false"));

    EXPECT_EQ(CallingLanguageToString(0), FWideString(u"C"));
    EXPECT_EQ(CallingLanguageToString(1), FWideString(u"CSharp"));
    EXPECT_EQ(CallingLanguageToString(2), FWideString(u"Unknown"));
    EXPECT_EQ(CallingLanguageToString(-1), FWideString(u"Unknown"));
}

TEST(ValueText, UserAgentTokenLosesColonsAndLeavesArgumentEmpty)
{
    FWideString Name(u"My: Game:2");
    // Each colon becomes one space and runs are not merged, so ": " turns into two spaces.
    EXPECT_EQ(SanitizeUserAgentToken(std::move(Name)), FWideString(u"My  Game 2"));
    EXPECT_TRUE(Name.IsEmpty());
    EXPECT_EQ(SanitizeUserAgentToken(FWideString(u"1.0.3")), FWideString(u"1.0.3"));
    EXPECT_TRUE(SanitizeUserAgentToken(FWideString()).IsEmpty());
}

TEST(NumberParse, LenientParseKeepsItsRules)
{
    // The prefix picks the base: 0x is hex and a leading 0 is octal, so 017 is 15. Too large a
    // value saturates, and a minus sign wraps, so -2 gives UINT64_MAX - 1. A zero result passes
    // only when a 0 digit was there to read: "0abc" succeeds, "abc" and ".0" fail.
    const FParseCase Cases[] = {
        {u"42", true, 42},
        {u"0x1F", true, 31},
        {u"0X1f", true, 31},
        {u"017", true, 15},
        {u"0", true, 0},
        {u"-0", true, 0},
        {u" 00", true, 0},
        {u"0.5", true, 0},
        {u"0abc", true, 0},
        {u"  +7", true, 7},
        {u"18446744073709551615", true, UINT64_MAX},
        {u"18446744073709551616", true, UINT64_MAX},
        {u"-1", true, UINT64_MAX},
        {u"-2", true, UINT64_MAX - 1},
        {u"abc", false, 0},
        {u"   ", false, 0},
        {u".0", false, 0},
        {u"+-", false, 0},
        {u"", false, 0},
    };
    ExpectParses(&FNumberParse::TryParseUInt64, Cases);
    uint64 Out = 5;
    EXPECT_FALSE(FNumberParse::TryParseUInt64(&Out, nullptr));
    EXPECT_EQ(Out, 5u);
}

TEST(NumberParse, StrictParseGivesEachValueOneText)
{
    // Overflow is refused, not saturated. 99999999999999999999 cut to 64 bits would be
    // 7766279631452241919, which looks like an ordinary value.
    const FParseCase Cases[] = {
        {u"0", true, 0},
        {u"76561197960287930", true, 76561197960287930ull},
        {u"18446744073709551615", true, UINT64_MAX},
        {u"18446744073709551616", false, 0},
        {u"99999999999999999999", false, 0},
        {u"076561197960287930", false, 0},
        {u"00", false, 0},
        {u"-1", false, 0},
        {u"+1", false, 0},
        {u" 1", false, 0},
        {u"1 ", false, 0},
        {u"0x1F", false, 0},
        {u"12a", false, 0},
        {u"", false, 0},
        {u"\uFF11", false, 0}, // a fullwidth digit is not a digit here
    };
    ExpectParses(&ParseStrict, Cases);
    // A length stops the read: the rest of the buffer does not count.
    uint64 Out = 0;
    EXPECT_TRUE(FNumberParse::TryParseDecimalUInt64Strict(&Out, u"123456", 3));
    EXPECT_EQ(Out, 123u);
    EXPECT_FALSE(FNumberParse::TryParseDecimalUInt64Strict(&Out, nullptr));
}

TEST(SteamAccountId, Validity)
{
    // Packs the account in the low 32 bits, the instance in the next 20, the type in 4 and the
    // universe in the top 8. Nothing is masked, so an argument too wide for its field would spill
    // into the next.
    auto Make = [](uint64 Universe, uint64 Type, uint64 Instance, uint64 Account)
    { return (Universe << 56) | (Type << 52) | (Instance << 32) | Account; };
    struct FCase
    {
        uint64 Id;
        bool bValid;
    };
    // The rules depend on the type. Type 1 fails with account 0 or with instance 0 or 4, type 7
    // fails with account 0 or instance 1, and types 4 and 10 pass with account 0.
    const FCase Cases[] = {
        {Make(1, 1, 1, 1), true},     {Make(1, 1, 0, 1), false}, {Make(1, 1, 4, 1), false}, {Make(1, 1, 1, 0), false},
        {Make(1, 3, 0, 0), false},    {Make(1, 3, 7, 5), true},  {Make(1, 4, 0, 0), true},  {Make(1, 7, 0, 9), true},
        {Make(1, 7, 1, 9), false},    {Make(1, 7, 0, 0), false}, {Make(1, 10, 3, 0), true}, {Make(1, 0, 1, 1), false},
        {Make(1, 11, 1, 1), false},   {Make(0, 1, 1, 1), false}, {Make(4, 1, 1, 1), true},  {Make(5, 1, 1, 1), false},
        {Make(0x81, 1, 1, 1), false}, // the top byte is read signed
        {76561197960287930ull, true},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FSteamAccountId::IsValid(&Case.Id), Case.bValid) << std::hex << Case.Id;
    }
    EXPECT_FALSE(FSteamAccountId::IsValid(nullptr));
}
