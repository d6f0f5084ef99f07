/// The invariant culture, decimal formatting (with ICU as the oracle where the two agree) and the text formatter.
#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/DecimalFormat.h"
#include "Core/Internationalization/TextFormatter.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Text/ExpressionLexer.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace
{
// Checks the invariant culture's data, decimal formatting and the indexed text formatter by
// comparing finished strings. Small helpers run one value or pattern through the real formatting
// calls and hand back a standard string, so most tests are tables of single comparisons. One test
// draws random values and styles and compares the results with ICU, leaving out the inputs where
// the two differ by design. The log test must flush the redirector's queue before it reads what
// the formatter reported.
std::u16string Str(const FWideString& Text)
{
    // Copying by length keeps a NUL inside the result, so it would show up as a mismatch instead
    // of cutting the string short.
    return std::u16string(*Text, size_t(Text.Len()));
}

// The default style groups digits and keeps at most three fractional digits: 1234567.891 stays
// whole, while 0.9996 rounds up to 1.
std::u16string Decimal(double Value, FNumberStyle Style = FNumberStyle())
{
    FWideString Out;
    FormatDecimalDouble(Value, InvariantDecimalRules(), Style, Out);
    return Str(Out);
}

// Sign and magnitude are passed apart so that the whole uint64 range can be tested; the largest
// magnitude would not fit a signed 64-bit argument. The rules can be replaced to test other group
// sizes.
std::u16string Integer(bool bNegative, uint64 Magnitude, FNumberStyle Style = FNumberStyle(),
                       const FNumberFormatRules& Rules = InvariantDecimalRules())
{
    FWideString Out;
    FormatDecimalInteger(bNegative, Magnitude, Rules, Style, Out);
    return Str(Out);
}

// Sets only the upper limit of fractional digits. The minimum keeps its default, so trailing zeros
// are not forced. The style stores the mode as an int32, hence the cast.
FNumberStyle Digits(int32 MaximumFractional, ERoundingMode Mode = ERoundingMode::HalfToEven)
{
    FNumberStyle Style;
    Style.MaximumFractionalDigits = MaximumFractional;
    Style.RoundingMode = int32(Mode);
    return Style;
}

// Runs the whole route from pattern text through compiling and formatting to a string. A pattern
// that does not compile comes back as its own source, which several expectations below rely on.
std::u16string Format(const char16_t* Pattern, std::initializer_list<FTextFormatArgument> Arguments)
{
    return Str(FLocalizedText::FormatByIndexList(
                   FCompiledTextPattern::FromText(FLocalizedText::FromWideString(FWideString(Pattern))), Arguments)
                   .ToString());
}
} // namespace

TEST(Culture, InvariantCultureFillsEverySlot)
{
    FCultureRegistry& Registry = *FCultureRegistry::Get();
    const FCulturePtr Invariant = Registry.GetInvariantCulture();
    ASSERT_TRUE(Invariant.IsValid());
    // Compares addresses, so all four slots must hold the same culture object and not just equal
    // ones.
    for (const FCulturePtr& Slot : {Registry.GetCurrentLanguage(), Registry.GetCurrentLocale(),
                                    Registry.GetDefaultLanguage(), Registry.GetDefaultLocale()})
        EXPECT_EQ(Slot.Get(), Invariant.Get());
    // The invariant culture is found by its empty name only; its two-letter code iv is not a name
    // that the lookup accepts.
    EXPECT_EQ(Registry.FindCulture(FWideString()).Get(), Invariant.Get());
    EXPECT_FALSE(Registry.FindCulture(FWideString(u"en")).IsValid());
    EXPECT_FALSE(Registry.FindCulture(FWideString(u"iv")).IsValid());

    EXPECT_TRUE(Invariant->GetName().IsEmpty());
    EXPECT_EQ(Str(Invariant->GetTwoLetterIsoName()), u"iv");
    EXPECT_EQ(Str(Invariant->GetThreeLetterIsoName()), u"ivl");
    EXPECT_EQ(Str(Invariant->GetLegacyThreeLetterName()), u"INT");
    EXPECT_EQ(Str(Invariant->GetDisplayName()), u"Invariant Language (Invariant Country)");
    EXPECT_EQ(Str(Invariant->GetNativeLanguage()), u"Invariant Language");
    EXPECT_EQ(Str(Invariant->GetNativeRegion()), u"Invariant Country");
    EXPECT_EQ(Invariant->GetData().GetLCID(), 1033);
    EXPECT_FALSE(Invariant->IsRightToLeft());
}

TEST(Culture, PluralRulesAndCurrencyRules)
{
    FTextCultureData& Data = FCultureRegistry::Get()->GetInvariantCulture()->GetData();
    // The last digit picks the ordinal form, except that 11, 12 and 13 fall to Other, also as the
    // last two digits of 111. So 21 is One but 11 is not, and negative values are Other.
    const std::pair<int32, EPluralForm> Ordinals[] = {
        {1, EPluralForm::One},    {2, EPluralForm::Two},    {3, EPluralForm::Few},     {4, EPluralForm::Other},
        {11, EPluralForm::Other}, {12, EPluralForm::Other}, {13, EPluralForm::Other},  {21, EPluralForm::One},
        {22, EPluralForm::Two},   {23, EPluralForm::Few},   {111, EPluralForm::Other}, {0, EPluralForm::Other},
        {-1, EPluralForm::Other}};
    for (const auto& [Value, Form] : Ordinals)
        EXPECT_EQ(Data.GetPluralForm(Value, EPluralRuleKind::Ordinal), Form) << Value;
    // A cardinal's fraction does not count towards its form: 1.7 is treated like 1 and gives One,
    // 0.5 like 0 and gives Other. The sign does count here, so -1 is Other.
    const std::pair<double, EPluralForm> Cardinals[] = {{1, EPluralForm::One},   {0, EPluralForm::Other},
                                                        {2, EPluralForm::Other}, {-1, EPluralForm::Other},
                                                        {1.7, EPluralForm::One}, {0.5, EPluralForm::Other}};
    for (const auto& [Value, Form] : Cardinals)
        EXPECT_EQ(Data.GetPluralForm(Value, EPluralRuleKind::Cardinal), Form) << Value;
    EXPECT_EQ(Data.GetValidPluralForms(EPluralRuleKind::Ordinal).Num(), 4);

    EXPECT_EQ(Str(Data.GetCurrencyRules(FWideString()).NegativePrefix), u"-$");
    const FNumberFormatRules& Euro = Data.GetCurrencyRules(FWideString(u"EUR"));
    EXPECT_EQ(Str(Euro.NegativePrefix), u"-EUR");
    EXPECT_EQ(Str(Euro.PositivePrefix), u"EUR");
    // The address check shows that currency codes are matched in any letter case and lead to one
    // shared rules object, not to a second copy.
    EXPECT_EQ(&Data.GetCurrencyRules(FWideString(u"eur")), &Euro);
    // Only A to Z are lowered; the accented capital has to come through unchanged.
    EXPECT_EQ(Str(ToLowerAscii(FWideString(u"AB\u00C4"))), u"ab\u00C4");
}

TEST(DecimalFormat, TableOfThePart)
{
    EXPECT_EQ(Decimal(1234567.891), u"1,234,567.891");
    EXPECT_EQ(Integer(false, 1234567), u"1,234,567");
    EXPECT_EQ(Integer(false, std::numeric_limits<uint64>::max()), u"18,446,744,073,709,551,615");
    // Half to even goes to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4.
    EXPECT_EQ(Decimal(2.5, Digits(0)), u"2");
    EXPECT_EQ(Decimal(3.5, Digits(0)), u"4");
    EXPECT_EQ(Decimal(-2.5, Digits(0)), u"-2");
    EXPECT_EQ(Decimal(2.5, Digits(0, ERoundingMode::HalfFromZero)), u"3");
    EXPECT_EQ(Decimal(2.5, Digits(0, ERoundingMode::HalfToZero)), u"2");
    EXPECT_EQ(Decimal(2.1, Digits(0, ERoundingMode::FromZero)), u"3");
    EXPECT_EQ(Decimal(-2.1, Digits(0, ERoundingMode::ToNegativeInfinity)), u"-3");
    // The double nearest 2.675 lies slightly below it, and plain scaling would round down to 2.67.
    // The scaled value is snapped to the tie 267.5 first, and half to even then gives 268.
    EXPECT_EQ(Decimal(2.675, Digits(2)), u"2.68");
    EXPECT_EQ(Decimal(2.05, Digits(2)), u"2.05");
    EXPECT_EQ(Decimal(0.9996), u"1");
    FNumberStyle NoIntegral;
    NoIntegral.MinimumIntegralDigits = 0;
    // With no integral digit required, the zero before the point is dropped.
    EXPECT_EQ(Decimal(0.5, NoIntegral), u".5");
    EXPECT_EQ(Decimal(-0.0), u"-0");
    // The sign is taken from the input, not from the rounded digits, so a small negative value
    // that rounds to nothing still shows its minus.
    EXPECT_EQ(Decimal(-0.0001), u"-0");
    EXPECT_EQ(Decimal(std::nan("")), u"NaN");
    // 1e20 is above the uint64 range and takes the printed path, which leaves one fractional zero
    // although the style asks for none.
    EXPECT_EQ(Decimal(1e20), u"100,000,000,000,000,000,000.0");
    FNumberStyle TwoFraction;
    TwoFraction.MinimumFractionalDigits = 2;
    EXPECT_EQ(Integer(false, 5, TwoFraction), u"5.00");
    FNumberStyle TwoIntegral;
    TwoIntegral.MaximumIntegralDigits = 2;
    // The integral limit keeps the lowest digits, so 1234 loses its leading 12.
    EXPECT_EQ(Integer(false, 1234, TwoIntegral), u"34");
    FNumberStyle SevenIntegral;
    SevenIntegral.MinimumIntegralDigits = 7;
    // Padding zeros are grouped like real digits.
    EXPECT_EQ(Integer(false, 0, SevenIntegral), u"0,000,000");
    FNumberStyle Signed;
    Signed.AlwaysSign = true;
    EXPECT_EQ(Integer(false, 5, Signed), u"+5");
    // This is a copy, so changing the group size leaves the shared invariant rules alone. The
    // group next to the point keeps three digits and those further left take two: 12,34,567.
    FNumberFormatRules Indian = InvariantDecimalRules();
    Indian.SecondaryGroupingSize = 2;
    EXPECT_EQ(Integer(false, 1234567, FNumberStyle(), Indian), u"12,34,567");
}

TEST(DecimalFormat, MendedFaults)
{
    // Directed rounding is not pushed a step by binary noise, huge values and infinities take the printed path,
    // and an overflowing product is shown as the double it is.
    EXPECT_EQ(Decimal(0.07, Digits(2, ERoundingMode::FromZero)), u"0.07");
    // 0.07 times 100 is 7.000000000000001 in binary floating point. Taking its ceiling directly
    // would give 8 and print 0.08.
    EXPECT_EQ(Decimal(0.07, Digits(2, ERoundingMode::ToPositiveInfinity)), u"0.07");
    // This is 2^64, one more than a uint64 can hold. With no fractional digits allowed, the
    // printed path leaves out the .0 that 1e20 shows.
    EXPECT_EQ(Decimal(18446744073709551616.0, Digits(0)), u"18,446,744,073,709,551,616");
    EXPECT_EQ(Decimal(std::numeric_limits<double>::infinity()), u"\u221E");
    EXPECT_EQ(Decimal(-std::numeric_limits<double>::infinity()), u"-\u221E");
    // INT64_MAX times 100 does not fit an integer, so the product is formed as a double. INT64_MAX
    // becomes 2^63 there, which is why the digits end in 800 and not 700.
    const FWideString Product =
        FormatNumberValue(FTextFormatArgument::FromInt64(INT64_MAX), nullptr, InvariantPercentRules(), 100);
    EXPECT_EQ(Str(Product), u"922,337,203,685,477,580,800.0%");
}

TEST(DecimalFormat, AgreesWithIcuOnRandomValuesAndStyles)
{
    using namespace icu::number;
    // Indexed by Style.RoundingMode, so the order must follow the numeric values of ERoundingMode.
    // ICU's UP and DOWN go by magnitude, FLOOR and CEILING by sign.
    static constexpr UNumberFormatRoundingMode IcuModes[] = {
        UNUM_ROUND_HALFEVEN, UNUM_ROUND_HALFUP, UNUM_ROUND_HALFDOWN, UNUM_ROUND_UP,
        UNUM_ROUND_DOWN,     UNUM_ROUND_FLOOR,  UNUM_ROUND_CEILING};
    // A fixed seed repeats the same stream on each run, so a failing case can be met again.
    std::mt19937_64 Random(77);
    int32 Compared = 0;
    for (int32 Case = 0; Case < 10000; ++Case)
    {
        // Dividing up to a billion by 1 to 100000 spreads the magnitudes, and about a quarter of
        // the values are shrunk further to reach the small ones.
        const double Value = double(int64(Random() % 2000000001) - 1000000000) / double(1 + Random() % 100000) *
                             (Random() % 4 == 0 ? 1e-4 : 1.0);
        FNumberStyle Style;
        Style.RoundingMode = int32(Random() % 7);
        Style.MinimumFractionalDigits = int32(Random() % 3);
        // Built on top of the minimum, so the fractional range can never be reversed; it reaches
        // six digits at most.
        Style.MaximumFractionalDigits = Style.MinimumFractionalDigits + int32(Random() % 5);
        Style.MinimumIntegralDigits = int32(Random() % 4);
        // A limit of 4 stays above the largest minimum drawn, which is 3. The value 324 is treated
        // below as no limit at all.
        Style.MaximumIntegralDigits = Random() % 8 == 0 ? 4 : 324;
        Style.AlwaysSign = Random() % 5 == 0;
        Style.UseGrouping = Random() % 6 != 0;
        // Near-ties and near-integers are where the two differ on purpose (the Part snaps within 1e-8).
        const double Scaled = std::fabs(Value) * std::pow(10.0, Style.MaximumFractionalDigits);
        const double Fraction = Scaled - std::floor(Scaled);
        // The margin of 1e-6 is wider than the snap of 1e-8, so no value near the edge of the snap
        // reaches the comparison.
        if (std::fabs(Fraction - 0.5) < 1e-6 || Fraction < 1e-6 || Fraction > 1 - 1e-6 || Scaled > 1e15)
            continue;
        if (Style.MinimumIntegralDigits == 0 && std::fabs(Value) < 1.0)
            continue;
        // Cut to its last digits, a zero leading what is kept stays shown here; ICU drops it.
        const double Whole = std::floor(std::fabs(Value));
        // With a limit of 4, 120345 keeps 0345. Dividing by 1000 gives 120, whose last digit is 0,
        // so the case is skipped. A value below 1000 loses nothing and stays in.
        if (Style.MaximumIntegralDigits < 324 && Whole >= std::pow(10.0, Style.MaximumIntegralDigits - 1) &&
            std::fmod(std::floor(Whole / std::pow(10.0, Style.MaximumIntegralDigits - 1)), 10.0) == 0.0)
            continue;
        UErrorCode Status = U_ZERO_ERROR;
        const IntegerWidth Width =
            Style.MaximumIntegralDigits < 324
                ? IntegerWidth::zeroFillTo(Style.MinimumIntegralDigits).truncateAt(Style.MaximumIntegralDigits)
                : IntegerWidth::zeroFillTo(Style.MinimumIntegralDigits);
        const icu::UnicodeString Expected =
            NumberFormatter::withLocale(icu::Locale::getRoot())
                .precision(Precision::minMaxFraction(Style.MinimumFractionalDigits, Style.MaximumFractionalDigits))
                .roundingMode(IcuModes[Style.RoundingMode])
                .integerWidth(Width)
                .grouping(Style.UseGrouping ? UNUM_GROUPING_ON_ALIGNED : UNUM_GROUPING_OFF)
                .sign(Style.AlwaysSign ? UNUM_SIGN_ALWAYS : UNUM_SIGN_AUTO)
                .formatDouble(Value, Status)
                .toString(Status);
        ASSERT_TRUE(U_SUCCESS(Status));
        // ICU's buffer need not end in a NUL, so the length has to be passed.
        const std::u16string Icu(Expected.getBuffer(), size_t(Expected.length()));
        EXPECT_EQ(Decimal(Value, Style), Icu) << "value " << Value << " mode " << Style.RoundingMode << " fraction "
                                              << Style.MinimumFractionalDigits << ".." << Style.MaximumFractionalDigits;
        ++Compared;
    }
    // Guards the filters above: if they began to skip most cases, the test would otherwise pass
    // while comparing next to nothing.
    EXPECT_GT(Compared, 5000);
}

TEST(TextFormatter, OrderedArgumentsPluralsAndEscapes)
{
    EXPECT_EQ(Format(u"{0}", {FTextFormatArgument::FromInt64(1234)}), u"1,234");
    EXPECT_EQ(Format(u"{0} and {1}", {FTextFormatArgument::FromInt64(5),
                                      FTextFormatArgument::FromText(FLocalizedText::FromWideString(u"x"))}),
              u"5 and x");
    // A placeholder without an argument is written back as it stood in the pattern.
    EXPECT_EQ(Format(u"{0} and {1}", {}), u"{0} and {1}");
    const char16_t* Plural = u"{0}|plural(one=is,other=are)";
    EXPECT_EQ(Format(Plural, {FTextFormatArgument::FromInt64(1)}), u"is");
    EXPECT_EQ(Format(Plural, {FTextFormatArgument::FromInt64(2)}), u"are");
    // The formatter picks the form by magnitude, so -1 reads as One here, although the culture's
    // own cardinal rule calls it Other.
    EXPECT_EQ(Format(Plural, {FTextFormatArgument::FromInt64(-1)}), u"is");
    // An argument that is not a number falls to the other form.
    EXPECT_EQ(Format(Plural, {FTextFormatArgument::FromText(FLocalizedText::FromWideString(u"n"))}), u"are");
    EXPECT_EQ(Format(u"{0}|ordinal(one=st,two=nd,few=rd,other=th)", {FTextFormatArgument::FromInt64(22)}), u"nd");
    // A backtick escapes another backtick or an opening brace. Before an ordinary letter it is
    // plain text and stays.
    EXPECT_EQ(Format(u"````", {}), u"``");
    EXPECT_EQ(Format(u"`{0}", {FTextFormatArgument::FromInt64(1)}), u"{0}");
    EXPECT_EQ(Format(u"`a", {}), u"`a");
    EXPECT_EQ(Format(u"{} {0", {FTextFormatArgument::FromInt64(1)}), u"{} {0");
    // A form named twice makes the modifier invalid, so it is printed as literal text after the
    // formatted argument.
    EXPECT_EQ(Format(u"{0}|plural(one=a,one=b)", {FTextFormatArgument::FromInt64(1)}), u"1|plural(one=a,one=b)");
    // Form names are matched by exact case. ONE does not serve One, so the value 1 finds no string
    // and yields nothing.
    EXPECT_EQ(Format(u"{0}|plural(ONE=a,other=b)", {FTextFormatArgument::FromInt64(1)}), u"");
}

TEST(TextFormatter, ModifierAfterLiteralFailsToCompile)
{
    const FCompiledTextPatternRef Pattern =
        FCompiledTextPattern::FromText(FLocalizedText::FromWideString(u"abc|plural(one=x,other=y)"));
    EXPECT_EQ(Format(u"abc|plural(one=x,other=y)", {FTextFormatArgument::FromInt64(1)}), u"abc|plural(one=x,other=y)");
    TArray<FWideString> Errors;
    EXPECT_FALSE(Pattern->Validate(nullptr, Errors));
    ASSERT_EQ(Errors.Num(), 1);
    // The index counts from the start of the pattern: abc takes 0 to 2, so the modifier starts at
    // 3.
    EXPECT_EQ(Str(Errors[0]),
              u"Unexpected 'argument modifier' token: |plural(one=x,other=y) (token started at index 3)");

    TArray<FWideString> Missing;
    EXPECT_FALSE(FCompiledTextPattern::FromText(FLocalizedText::FromWideString(u"{0}|plural(one=x)"))
                     ->Validate(nullptr, Missing));
    ASSERT_EQ(Missing.Num(), 1);
    EXPECT_EQ(Str(Missing[0]), u"Cardinal plural form argument modifier is missing a required plural form for 'other'");
}

TEST(TextFormatter, GenderAndHangulPostpositions)
{
    const char16_t* Gender = u"{0}|gender(a,b)";
    // Only two forms are given, so neuter has none to use and the result is empty. An argument
    // that is no gender gives the same.
    EXPECT_EQ(Format(Gender, {FTextFormatArgument::FromGender(ETextGender::Neuter)}), u"");
    EXPECT_EQ(Format(Gender, {FTextFormatArgument::FromGender(ETextGender::Feminine)}), u"b");
    EXPECT_EQ(Format(Gender, {FTextFormatArgument::FromInt64(1)}), u"");

    // The first particle follows a syllable with a final consonant, the second follows a vowel.
    // The digit 2 is judged by its Korean reading, which ends in a vowel, and a Latin letter gets
    // no particle.
    const char16_t* Object = u"{0}|hpp(\uC744,\uB97C)";
    EXPECT_EQ(Format(Object, {FTextFormatArgument::FromText(FLocalizedText::FromWideString(u"\uCC45"))}),
              u"\uCC45\uC744");
    EXPECT_EQ(Format(Object, {FTextFormatArgument::FromInt64(2)}), u"2\uB97C");
    EXPECT_EQ(Format(Object, {FTextFormatArgument::FromText(FLocalizedText::FromWideString(u"a"))}), u"a");
    // This syllable ends in the consonant rieul, which takes the short form for this particle, as
    // a vowel does.
    EXPECT_EQ(Format(u"{0}|hpp(\uC73C\uB85C,\uB85C)",
                     {FTextFormatArgument::FromText(FLocalizedText::FromWideString(u"\uAE38"))}),
              u"\uAE38\uB85C");
}

class TextFormatterLog : public TavTest::FProcessLogTest
{
};

TEST_F(TextFormatterLog, NonNumericOrderedNameWarnsOncePerFormat)
{
    EXPECT_EQ(Format(u"{x}", {FTextFormatArgument::FromInt64(9)}), u"9");
    // Log lines are queued, so without the flush the device might not have received the warning
    // yet.
    FLogRedirector::Get().FlushQueuedLines();
    const std::vector<std::u16string> Lines = Device.TakeTexts();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find(u"Failed to parse argument \"x\" as a number (using \"0\" as a fallback)."),
              std::u16string::npos);
}

TEST(CoreTexts, LexerErrorsAreFormattedTexts)
{
    // The offset is an integer argument, so it is grouped like every number.
    const std::u16string Text = std::u16string(1234, u'a') + u"?";
    FLexDefinitions Definitions;
    Definitions.Add(
        [](FLexStream& Stream) -> TOptionalValue<FLexError>
        {
            // Consumes only the run of a's. At the question mark the cursor does not move, and the
            // lexer then reports that character as unrecognized.
            while (Stream.Cursor.Read < Stream.Cursor.End && *Stream.Cursor.Read == u'a')
                ++Stream.Cursor.Read;
            return {};
        });
    const FLexResult Result = Lex(Text.c_str(), Definitions);
    ASSERT_FALSE(Result.IsValid());
    EXPECT_EQ(Str(Result.Error.GetValue().Message), u"Unrecognized token '?' at character 1,234");
    const FLocalizedText Error = FLocalizedText::FromHandle(Result.Error.GetValue().Text);
    EXPECT_TRUE(Error.HasFlag(ELocalizedTextFlags::Generated));
    EXPECT_EQ(Str(Error.ToString()), Str(Result.Error.GetValue().Message));
    EXPECT_EQ(Str(MakeCoreText(u"Failed launching URL", u"Core", u"UrlFailed")), u"Failed launching URL");
    EXPECT_TRUE(
        MakeLocalizedText(u"Failed launching URL", u"Core", u"UrlFailed").HasFlag(ELocalizedTextFlags::FromLiteral));
}
