/// Text forms: number literals and style chains, the numeric, currency, case, date and string-table histories,
/// INVTEXT and the quoted form, and round trips of every marker through the string and archive forms.
#include "Core/Internationalization/DateTimeHistories.h"
#include "Core/Internationalization/NumberHistories.h"
#include "Core/Internationalization/NumberTextForms.h"
#include "Core/Internationalization/StringTable.h"
#include "Core/Internationalization/TextFormatter.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Internationalization/TextStringForms.h"
#include "Core/Serialization/CustomVersion.h"
#include "Core/Serialization/MemoryArchive.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}

// The counterpart of ReadForm: the round-trip tests compare what this writes with the form that
// was read.
std::u16string WriteForm(const FLocalizedText& Text)
{
    FWideString Out;
    FLocalizedText::WriteTextForm(Out, Text, false);
    return Str(Out);
}

// Reads Form whole; fails the test when the reader stops early or gives null.
FLocalizedText ReadForm(const std::u16string& Form)
{
    FLocalizedText Text;
    // On success the reader returns the first unit it did not use, and on failure null. A form
    // read whole therefore leaves After at the terminator.
    const char16_t* After = FLocalizedText::ReadTextForm(Form.c_str(), Text);
    EXPECT_NE(After, nullptr) << std::string(Form.begin(), Form.end());
    // EXPECT_NE records a failure without stopping, so the pointer needs its own check before it
    // is read.
    if (After != nullptr)
    {
        EXPECT_EQ(*After, 0) << std::string(Form.begin(), Form.end());
    }
    return Text;
}

// Use this only for forms that must be refused. It also expects the target text to be untouched,
// so a form that reads well would fail that check too.
bool Fails(const std::u16string& Form)
{
    FLocalizedText Text = FLocalizedText::FromWideString(u"kept");
    // The copy shares its data with Text, so SharesDataWith later proves that the very same data
    // is still held, not just an equal string.
    const FLocalizedText Before = Text;
    const bool bFailed = FLocalizedText::ReadTextForm(Form.c_str(), Text) == nullptr;
    EXPECT_TRUE(Text.SharesDataWith(Before));
    return bFailed;
}

// A text of new empty data of Kind whose history Fill sets up, rebuilt as an import leaves it.
template <typename HistoryType, typename FillType>
FLocalizedText MakeHistoryText(ELocalizedTextHistoryKind Kind, FillType Fill)
{
    TSharedPointer<FLocalizedTextData> Data = MakeEmptyHistoryData(Kind);
    // The cast is unchecked: HistoryType must be the class made for Kind or a base of it.
    // FDateTimeHistoryBase, for example, serves the Date, Time and DateTime kinds.
    HistoryType& History = static_cast<HistoryType&>(Data->GetHistory());
    Fill(History);
    History.PrepareForRebuild(*Data->GetDisplayStringSlot());
    FLocalizedText Text(Data, 0);
    // Builds the display string from the history, so it has to come after Fill has set the values.
    FLocalizedText::RefreshDisplayString(Text);
    return Text;
}

// Text is taken by value because Serialize works in both directions and wants an object it may
// change. The default version lies above both limits tested below, 388 and 421, so every versioned
// field is stored.
TArray<uint8_t> Save(FLocalizedText Text, int32 FileVersion = 522)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer.SetVersionStamp1(FileVersion);
    FLocalizedText::Serialize(Writer, Text);
    EXPECT_FALSE(Writer.IsError());
    return Bytes;
}

// FileVersion must be the one given to Save, since it decides which fields are expected in the
// bytes. Passing bFailed hands the error state to the caller; without it an error fails the test.
FLocalizedText Load(const TArray<uint8_t>& Bytes, int32 FileVersion = 522, bool* bFailed = nullptr)
{
    FMemoryReader Reader(Bytes);
    Reader.SetVersionStamp1(FileVersion);
    FLocalizedText Text;
    FLocalizedText::Serialize(Reader, Text);
    if (bFailed != nullptr)
        *bFailed = Reader.IsError();
    else
        EXPECT_FALSE(Reader.IsError());
    return Text;
}

FCalendarTime FromUnix(int64 Seconds)
{
    return FCalendarTime::FromUnixSeconds(Seconds);
}
} // namespace

TEST(NumberLiteral, KindsSuffixesAndFailures)
{
    struct FCase
    {
        const char16_t* Text;
        ETextArgumentKind Kind;
        double Value;
        int32 Consumed;
    };
    // The suffix picks the kind, and reading stops at the first unit that does not belong. "010u"
    // is octal and gives 8, a lone "-" or "." counts as zero, and "1e5" yields just 1 because
    // exponents are not read.
    const FCase Cases[] = {
        {u"12", ETextArgumentKind::Int64, 12, 2},        {u"12u", ETextArgumentKind::UInt64, 12, 3},
        {u"1.5f", ETextArgumentKind::Float, 1.5, 4},     {u"1.5", ETextArgumentKind::Double, 1.5, 3},
        {u"12l", ETextArgumentKind::Int64, 12, 3},       {u"010u", ETextArgumentKind::UInt64, 8, 4},
        {u"-", ETextArgumentKind::Int64, 0, 1},          {u".", ETextArgumentKind::Double, 0, 1},
        {u"1.5fu", ETextArgumentKind::Float, 1.5, 5},    {u"-7, x", ETextArgumentKind::Int64, -7, 2},
        {u"+3.25)", ETextArgumentKind::Double, 3.25, 5}, {u"1e5", ETextArgumentKind::Int64, 1, 1},
    };
    for (const FCase& Case : Cases)
    {
        // Starts as a text argument, so the kind checked below must have been set by the reader.
        FTextFormatArgument Value = FTextFormatArgument::FromText(FLocalizedText::FromWideString(u"old"));
        const char16_t* After = ReadNumberLiteral(Case.Text, Value);
        ASSERT_NE(After, nullptr) << int(Case.Consumed);
        EXPECT_EQ(After - Case.Text, Case.Consumed);
        EXPECT_EQ(Value.GetKind(), Case.Kind);
        // Reads the member that belongs to the expected kind. The values in the table are all
        // exact as doubles, so comparing them for equality is sound.
        const double Read = Case.Kind == ETextArgumentKind::Int64    ? double(Value.Int64Value)
                            : Case.Kind == ETextArgumentKind::UInt64 ? double(Value.UInt64Value)
                            : Case.Kind == ETextArgumentKind::Float  ? double(Value.FloatValue)
                                                                     : Value.DoubleValue;
        EXPECT_EQ(Read, Case.Value);
    }
    // Refused are a second decimal point, digits after a suffix, two signs, and input with no
    // number in it at all.
    for (const char16_t* Bad : {u"1.2.3", u"x", u"", u"f", u"1f5", u"+-1"})
    {
        FTextFormatArgument Value = FTextFormatArgument::FromInt64(99);
        EXPECT_EQ(ReadNumberLiteral(Bad, Value), nullptr);
        // A refused literal leaves the earlier value in place.
        EXPECT_EQ(Value.Int64Value, 99);
    }
}

TEST(NumberStyleForms, SetterChainsAndSuffixes)
{
    FWideString Chain;
    // Only fields that differ from a default-constructed style are written, so the default grouped
    // style gives no setters at all.
    WriteStyleSetters(FNumberStyle::DefaultGrouped(), Chain);
    EXPECT_TRUE(Chain.IsEmpty());
    FNumberStyle Style;
    Style.UseGrouping = false;
    Style.MaximumFractionalDigits = 2;
    Style.RoundingMode = int32(ERoundingMode::ToZero);
    WriteStyleSetters(Style, Chain);
    EXPECT_EQ(Str(Chain),
              u"SetUseGrouping(false).SetRoundingMode(ERoundingMode::ToZero).SetMaximumFractionalDigits(2)");

    // Any order, repeats (the last wins), caseless words, blanks inside the parentheses.
    FNumberStyle Read;
    const std::u16string Text =
        u"SetMaximumFractionalDigits( 2).SetUseGrouping(false).SetUseGrouping(TRUE).SetRoundingMode(ermodingmode::x)";
    // The rounding mode at the end is unknown, and that one bad setter makes the whole chain fail.
    EXPECT_EQ(ReadStyleSetters(Text.c_str(), Read), nullptr);
    // Starts afresh, so nothing from the refused chain can carry over into the next check.
    Read = FNumberStyle();
    // 2.9 is cut to 2, not rounded, and of the two grouping setters the later one counts.
    const std::u16string Good = u"SetMaximumFractionalDigits( 2.9).SetUseGrouping(false).SetUseGrouping(True)"
                                u".SetRoundingMode(eroundingmode::tozero)).rest";
    const char16_t* After = ReadStyleSetters(Good.c_str(), Read);
    ASSERT_NE(After, nullptr);
    // The reader stops at the parenthesis that closes the surrounding form and leaves it for the
    // caller.
    EXPECT_EQ(std::u16string(After), u").rest");
    EXPECT_TRUE(Read.UseGrouping);
    EXPECT_EQ(Read.MaximumFractionalDigits, 2);
    EXPECT_EQ(Read.RoundingMode, int32(ERoundingMode::ToZero));

    struct FCase
    {
        TOptionalValue<FNumberStyle> Style;
        const char16_t* Form;
    };
    FNumberStyle OnlyDigits;
    OnlyDigits.MaximumFractionalDigits = 2;
    // The suffix follows from the style: none for an unset style, _GROUPED and _UNGROUPED for the
    // two presets, and _CUSTOM with a setter chain for anything else.
    const FCase Cases[] = {
        {{}, u"LOCGEN_NUMBER(1234, \"\")"},
        {FNumberStyle::DefaultGrouped(), u"LOCGEN_NUMBER_GROUPED(1234, \"\")"},
        {FNumberStyle::DefaultUngrouped(), u"LOCGEN_NUMBER_UNGROUPED(1234, \"\")"},
        {OnlyDigits, u"LOCGEN_NUMBER_CUSTOM(1234, SetMaximumFractionalDigits(2), \"\")"},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Out;
        WriteNumericValueForm(u"LOCGEN_NUMBER", FTextFormatArgument::FromInt64(1234),
                              Case.Style.IsSet() ? &Case.Style.GetValue() : nullptr, FCulturePtr(), false, Out);
        EXPECT_EQ(Str(Out), Case.Form);
        FTextFormatArgument Value;
        // Style and Culture start out filled, so the reader has to clear them: a form without a
        // suffix must leave the style unset, and an empty culture name must give a null culture.
        TOptionalValue<FNumberStyle> Style = FNumberStyle::DefaultUngrouped();
        FCulturePtr Culture = FCultureRegistry::Get()->GetInvariantCulture();
        const char16_t* End = ReadNumericValueForm(*Out, u"LOCGEN_NUMBER", Value, Style, Culture);
        ASSERT_NE(End, nullptr);
        EXPECT_EQ(*End, 0);
        EXPECT_EQ(Value.Int64Value, 1234);
        EXPECT_EQ(Style, Case.Style);
        EXPECT_FALSE(Culture.IsValid());
    }
}

TEST(NumberStyleForms, ArchiveFormKeepsAlwaysSignOnlyAboveVersion20)
{
    FNumberStyle Style;
    Style.AlwaysSign = true;
    Style.RoundingMode = int32(ERoundingMode::ToNegativeInfinity);
    Style.MinimumIntegralDigits = 3;
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    SerializeNumberStyle(Writer, Style);
    // Two bool words of 4 bytes each, one rounding byte and four int32 digit counts make 25 bytes.
    EXPECT_EQ(Bytes.Num(), 4 + 4 + 1 + 16);
    FNumberStyle Loaded;
    FMemoryReader Reader(Bytes);
    SerializeNumberStyle(Reader, Loaded);
    EXPECT_FALSE(Reader.IsError());
    EXPECT_EQ(Loaded, Style);

    // An archive at "Dev-Editor" 20 holds no AlwaysSign: the field keeps what it had.
    FCustomVersionSet Old;
    // Version 20 is the last one without the field, so this sits right on the boundary.
    Old.Store(GDevEditorCustomVersionKey, 20, FInternedName());
    // The same style without its leading AlwaysSign word.
    TArray<uint8_t> OldBytes;
    OldBytes.Append(Bytes.GetData() + 4, Bytes.Num() - 4);
    FMemoryReader OldReader(OldBytes);
    // The versions must be replaced before the style is read, because they decide whether the
    // AlwaysSign word is expected.
    OldReader.ReplaceCustomVersions(Old);
    FNumberStyle Kept;
    // Set against the saved value, so that true afterwards proves the word was read from the
    // archive.
    Kept.UseGrouping = false;
    SerializeNumberStyle(OldReader, Kept);
    EXPECT_FALSE(OldReader.IsError());
    EXPECT_FALSE(Kept.AlwaysSign);
    EXPECT_TRUE(Kept.UseGrouping);
    EXPECT_EQ(Kept.RoundingMode, int32(ERoundingMode::ToNegativeInfinity));

    // A bool word above 1 fails the archive and still reads true.
    Bytes[4] = 2;
    // Byte 4 is the low byte of the grouping word, since AlwaysSign takes bytes 0 to 3.
    FMemoryReader Bad(Bytes);
    FNumberStyle Failed;
    Failed.UseGrouping = false;
    SerializeNumberStyle(Bad, Failed);
    EXPECT_TRUE(Bad.IsError());
    EXPECT_TRUE(Failed.UseGrouping);
}

TEST(NumberStyleForms, DigitCountsBeyondWhatFormattingHonoursAreRefused)
{
    // Each digit count of a saved style replaced in the archive (AlwaysSign, grouping and the rounding byte come
    // first): a refused one fails the archive and leaves the style's own counts.
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    FNumberStyle Saved;
    SerializeNumberStyle(Writer, Saved);
    ASSERT_EQ(Bytes.Num(), 4 + 4 + 1 + 16);
    struct FCase
    {
        int32 Field;
        int32 Count;
        bool bAccepted;
    };
    // The limit is 340 for each count: 340 passes and 341 does not. Only the upper side is
    // limited, so -5 is accepted.
    const FCase Cases[] = {
        {0, 340, true},        {0, 341, false},    {0, INT32_MAX, false},  {0, -5, true},
        {1, INT32_MAX, false}, {2, 100000, false}, {3, 2000000000, false}, {3, 340, true},
    };
    for (const FCase& Case : Cases)
    {
        TArray<uint8_t> Patched = Bytes;
        // The counts begin after 4 + 4 + 1 = 9 bytes, so field 2 lies at offset 17. That is not a
        // multiple of four, hence memcpy and not a write through an int32 pointer.
        std::memcpy(Patched.GetData() + 9 + 4 * Case.Field, &Case.Count, 4);
        FMemoryReader Reader(Patched);
        FNumberStyle Read;
        SerializeNumberStyle(Reader, Read);
        EXPECT_EQ(Reader.IsError(), !Case.bAccepted) << Case.Field << " " << Case.Count;
        // Listed in archive order, so FCase::Field indexes both this array and the patched bytes.
        const int32 Fields[] = {Read.MinimumIntegralDigits, Read.MaximumIntegralDigits, Read.MinimumFractionalDigits,
                                Read.MaximumFractionalDigits};
        if (Case.bAccepted)
        {
            EXPECT_EQ(Fields[Case.Field], Case.Count);
        }
        else
        {
            // The saved style was a default one, so after a refusal every field must still equal
            // the default, not just the patched one.
            EXPECT_EQ(Read, FNumberStyle()) << Case.Field << " " << Case.Count;
        }
    }

    // Found by fuzzing: a percent of 1e300 (the printed-text path, which fills zeros up to the minimum) whose style
    // asks for 2^31 - 1 integral digits. It loads as a failed archive and shows at once.
    const uint8_t Found[] = {0x00, 0x00, 0x00, 0x00, 0x05, 0x03, 0x9c, 0x75, 0x00, 0x88, 0x3c, 0xe4,
                             0x37, 0x7e, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                             0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f, 0x44, 0x01, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    TArray<uint8_t> FoundBytes;
    FoundBytes.Append(Found, int32(sizeof(Found)));
    FMemoryReader FoundReader(FoundBytes);
    FLocalizedText Text;
    FLocalizedText::Serialize(FoundReader, Text);
    EXPECT_TRUE(FoundReader.IsError());
    // The failed text shows as empty, so the requested digits are never produced.
    EXPECT_TRUE(Text.ToString().IsEmpty());

    // The setter chain of the text form holds counts to the same limit.
    for (const char16_t* Setter : {u"SetMinimumIntegralDigits", u"SetMaximumIntegralDigits",
                                   u"SetMinimumFractionalDigits", u"SetMaximumFractionalDigits"})
    {
        const std::u16string Name = Setter;
        FNumberStyle Chain;
        EXPECT_NE(ReadStyleSetters((Name + u"(340)").c_str(), Chain), nullptr);
        EXPECT_EQ(ReadStyleSetters((Name + u"(341)").c_str(), Chain), nullptr);
        EXPECT_EQ(ReadStyleSetters((Name + u"(2000000000)").c_str(), Chain), nullptr);
    }
    // The limit also reaches a complete text form: one refused setter fails the whole read.
    EXPECT_TRUE(Fails(u"LOCGEN_NUMBER_CUSTOM(100000000000000000000.0, SetMinimumIntegralDigits(2000000000), \"\")"));
    // At the limit a number still formats whole: the printed text's 23 units count toward the minimum, so 338
    // integral digits with 112 separators, then ".0".
    const FWideString Shown =
        ReadForm(u"LOCGEN_NUMBER_CUSTOM(100000000000000000000.0, SetMinimumIntegralDigits(340), \"\")").ToString();
    // A separator follows every third digit from the right, (338 - 1) / 3 = 112 in whole numbers,
    // so 452 units are expected.
    EXPECT_EQ(Shown.Len(), 338 + 112 + 2);
}

TEST(NumericHistories, BuildWriteAndReadBack)
{
    const FLocalizedText Percent =
        MakeHistoryText<FPercentHistory>(ELocalizedTextHistoryKind::Percent,
                                         [](FPercentHistory& H) { H.Value = FTextFormatArgument::FromDouble(0.25); });
    EXPECT_EQ(Str(Percent.ToString()), u"25%");
    // Doubles are written with six decimals, so 0.25 becomes 0.250000.
    EXPECT_EQ(WriteForm(Percent), u"LOCGEN_PERCENT(0.250000, \"\")");

    const FLocalizedText Number =
        MakeHistoryText<FNumberHistory>(ELocalizedTextHistoryKind::Number,
                                        [](FNumberHistory& H) { H.Value = FTextFormatArgument::FromInt64(1234567); });
    EXPECT_EQ(Str(Number.ToString()), u"1,234,567");
    EXPECT_EQ(WriteForm(Number), u"LOCGEN_NUMBER(1234567, \"\")");
    const FLocalizedText Custom = ReadForm(u"LOCGEN_NUMBER_CUSTOM(2.5, SetMinimumFractionalDigits(2), \"\")");
    // A minimum of two fractional digits pads 2.5 with a zero.
    EXPECT_EQ(Str(Custom.ToString()), u"2.50");
    EXPECT_EQ(Custom.Flags, 0);

    // The invariant culture keeps three currency digits: the amount is in thousandths.
    const auto Currency = [](double Amount, const char16_t* Code)
    {
        return MakeHistoryText<FCurrencyHistory>(ELocalizedTextHistoryKind::Currency,
                                                 [&](FCurrencyHistory& H)
                                                 {
                                                     H.Value = FTextFormatArgument::FromDouble(Amount);
                                                     H.CurrencyCode = Code;
                                                 });
    };
    const FLocalizedText Euros = Currency(12.5, u"EUR");
    EXPECT_EQ(Str(Euros.ToString()), u"EUR12.5");
    // 12.5 times 1000 is 12500. The form stores this whole number and not the decimal amount.
    EXPECT_EQ(WriteForm(Euros), u"LOCGEN_CURRENCY(12500, \"EUR\", \"\")");
    const FLocalizedText Back = ReadForm(WriteForm(Euros));
    const auto& BackHistory = static_cast<const FCurrencyHistory&>(Back.Data->GetHistory());
    // The literal in the form is an integer, but reading divides it by 1000 again and keeps the
    // amount as a double.
    EXPECT_EQ(BackHistory.Value.GetKind(), ETextArgumentKind::Double);
    EXPECT_EQ(BackHistory.Value.DoubleValue, 12.5);
    EXPECT_EQ(Str(BackHistory.CurrencyCode), u"EUR");
    EXPECT_EQ(Str(Back.ToString()), u"EUR12.5");
    // Mended: binary noise no longer costs a minor unit, and huge amounts saturate.
    EXPECT_EQ(WriteForm(Currency(1.001, u"EUR")), u"LOCGEN_CURRENCY(1001, \"EUR\", \"\")");
    // 1e30 times 1000 is far beyond int64, so the highest int64 is written; the negative amount
    // below gives the lowest.
    EXPECT_EQ(WriteForm(Currency(1e30, u"EUR")), u"LOCGEN_CURRENCY(9223372036854775807, \"EUR\", \"\")");
    EXPECT_EQ(WriteForm(Currency(-1e30, u"EUR")), u"LOCGEN_CURRENCY(-9223372036854775808, \"EUR\", \"\")");
    // Codes are not part of the identity.
    EXPECT_TRUE(Euros.IsEquivalent(Currency(12.5, u"USD"), 1));
    // The counterpart to the check above: the same code with another amount is a different text.
    EXPECT_FALSE(Euros.IsEquivalent(Currency(12.25, u"EUR"), 1));
    EXPECT_TRUE(Fails(u"LOCGEN_CURRENCY(x, \"EUR\", \"\")"));
    // The last argument, the culture name, is required even when it is empty.
    EXPECT_TRUE(Fails(u"LOCGEN_CURRENCY(1, \"EUR\")"));
}

TEST(NumericHistories, ArchiveFormsOfEveryNumericKind)
{
    // One text per numeric kind, each with its own feature: a custom style, a float value and a
    // currency code.
    const FLocalizedText Styled = ReadForm(u"LOCGEN_NUMBER_CUSTOM(1234, SetUseGrouping(false), \"\")");
    const FLocalizedText Plain = ReadForm(u"LOCGEN_PERCENT(0.5f, \"\")");
    const FLocalizedText Money = ReadForm(u"LOCGEN_CURRENCY(2500, \"USD\", \"\")");
    for (const FLocalizedText& Text : {Styled, Plain, Money})
    {
        const FLocalizedText Loaded = Load(Save(Text));
        EXPECT_EQ(Loaded.Data->GetHistory().GetKind(), Text.Data->GetHistory().GetKind());
        EXPECT_EQ(Str(Loaded.ToString()), Str(Text.ToString()));
        EXPECT_TRUE(Loaded.IsEquivalent(Text, 1));
    }
    EXPECT_EQ(Str(Styled.ToString()), u"1234");
    EXPECT_EQ(Str(Plain.ToString()), u"50%");
    EXPECT_EQ(Str(Money.ToString()), u"USD2.5");
    // Up to file version 388 no currency code is stored.
    const FLocalizedText OldMoney = Load(Save(Money, 388), 388);
    EXPECT_TRUE(static_cast<const FCurrencyHistory&>(OldMoney.Data->GetHistory()).CurrencyCode.IsEmpty());
    // Without a code the amount is shown with "$" in place of "USD"; the value 2.5 itself is kept.
    EXPECT_EQ(Str(OldMoney.ToString()), u"$2.5");
    // A number stored without a style builds with the culture's default style.
    const FLocalizedText Unstyled = Load(Save(ReadForm(u"LOCGEN_NUMBER(1234.5678, \"\")")));
    // An unset style must load as unset and not as a copy of the default style.
    EXPECT_FALSE(static_cast<const FNumberHistory&>(Unstyled.Data->GetHistory()).Style.IsSet());
    // The default style keeps at most three fractional digits, so .5678 rounds to .568.
    EXPECT_EQ(Str(Unstyled.ToString()), u"1,234.568");
}

TEST(CaseTransformHistory, AsciiOnlyAndPassesTheNumberThrough)
{
    const FLocalizedText Upper = ReadForm(u"LOCGEN_TOUPPER(\"stra\u00DFe ok\")");
    EXPECT_EQ(Str(Upper.ToString()), u"STRA\u00DFE OK");
    // A plain quoted source comes back out as INVTEXT, so this form differs from the one read,
    // though the text is the same.
    EXPECT_EQ(WriteForm(Upper), u"LOCGEN_TOUPPER(INVTEXT(\"stra\u00DFe ok\"))");
    EXPECT_EQ(Str(ReadForm(u"LOCGEN_TOLOWER ( \"MiXeD\" )").ToString()), u"mixed");
    const FLocalizedText Loaded = Load(Save(Upper));
    EXPECT_EQ(Str(Loaded.ToString()), u"STRA\u00DFE OK");
    EXPECT_TRUE(Loaded.IsEquivalent(Upper, 1 | 2));

    // The plural modifier sees the number behind an upper-cased number text.
    const FLocalizedText One = ReadForm(u"LOCGEN_TOUPPER(LOCGEN_NUMBER(1, \"\"))");
    const FLocalizedText Two = ReadForm(u"LOCGEN_TOUPPER(LOCGEN_PERCENT(0.02, \"\"))");
    // Formats a pattern whose word depends only on the plural class of the argument. An argument
    // that hid its number behind the case change could not pick the right word.
    const auto Plural = [](const FLocalizedText& Argument)
    {
        return Str(FLocalizedText::FormatByIndexList(FCompiledTextPattern::FromText(FLocalizedText::FromWideString(
                                                         u"{0}|plural(one=item,other=items)")),
                                                     {FTextFormatArgument::FromText(Argument)})
                       .ToString());
    };
    EXPECT_EQ(Plural(One), u"item");
    EXPECT_EQ(Plural(Two), u"items");
    // The percent counts as the number shown: 0.01 is 1% and takes the singular, where 0.02 took
    // the plural.
    EXPECT_EQ(Plural(ReadForm(u"LOCGEN_TOUPPER(LOCGEN_PERCENT(0.01, \"\"))")), u"item");
}

TEST(TextStringForms, InvariantQuotedAndMarkerRules)
{
    const FLocalizedText Tabbed = FLocalizedText::FromWideString(u"a\tb\"c");
    // Tabs and quotes are escaped on writing and turned back on reading, so the second check gets
    // the original text.
    EXPECT_EQ(WriteForm(Tabbed), u"INVTEXT(\"a\\tb\\\"c\")");
    const FLocalizedText Back = ReadForm(WriteForm(Tabbed));
    EXPECT_EQ(Str(Back.ToString()), u"a\tb\"c");
    EXPECT_EQ(Back.Flags, 0x2);
    EXPECT_EQ(WriteForm(FLocalizedText::FromWideString(u"")), u"INVTEXT(\"\")");
    const FLocalizedText Empty = ReadForm(u"INVTEXT(\"\")");
    // An empty form shares the data of the common empty text, yet this text still carries the flag
    // of its own.
    EXPECT_TRUE(Empty.SharesDataWith(FLocalizedText::EmptyText()));
    EXPECT_EQ(Empty.Flags, 0x2);
    // Blanks and tabs are allowed around the parentheses, and the literal may be wrapped in TEXT.
    // The next check shows that a line break is not allowed there.
    EXPECT_EQ(Str(ReadForm(u"INVTEXT  \t( TEXT(\"x\")  )").ToString()), u"x");
    EXPECT_TRUE(Fails(u"INVTEXT\n(\"x\")"));
    EXPECT_TRUE(Fails(u"INVTEXT(\"x\""));

    const FLocalizedText Quoted = ReadForm(u"\"q\\\"uote\"");
    // A bare quoted string carries 0x10 on top of the 0x2 that INVTEXT sets.
    EXPECT_EQ(Quoted.Flags, 0x12);
    EXPECT_EQ(Str(Quoted.ToString()), u"q\"uote");
    FLocalizedText Unused;
    const std::u16string Trailing = u"\"ab\" rest";
    // The quoted part is four units long with its quotes, so reading stops before " rest" and does
    // not treat the remainder as an error.
    EXPECT_EQ(FLocalizedText::ReadTextForm(Trailing.c_str(), Unused), Trailing.c_str() + 4);
    EXPECT_TRUE(Fails(u""));
    // Markers are matched with exact case.
    EXPECT_TRUE(Fails(u"loctext(\"k\", \"s\")"));
    EXPECT_TRUE(Fails(u"NSLOCTEXT(\"n\", \"k\"\n, \"s\")"));
    EXPECT_EQ(FLocalizedText::ReadTextForm(nullptr, Unused), nullptr);

    // DATETIME is tried before DATE, whose marker is its prefix.
    EXPECT_EQ(ReadForm(u"LOCGEN_DATETIME_UTC(0, EDateTimeStyle::Short, EDateTimeStyle::Long, \"\", \"\")")
                  .Data->GetHistory()
                  .GetKind(),
              ELocalizedTextHistoryKind::DateTime);

    // A generated text from an argument list writes the named form and reads back as FormatNamed.
    const FLocalizedText Listed = MakeHistoryText<FFormatArgumentListHistory>(
        ELocalizedTextHistoryKind::FormatArgumentList,
        [](FFormatArgumentListHistory& H)
        {
            H.Pattern = FCompiledTextPattern::FromText(FLocalizedText::FromWideString(u"{Count} left"));
            // The argument is added empty and then filled. Kind 0 goes with IntValue, which the
            // form below writes as a plain 5.
            H.Arguments.AddDefaulted();
            H.Arguments[0].Name = u"Count";
            H.Arguments[0].Kind = 0;
            H.Arguments[0].IntValue = 5;
        });
    EXPECT_EQ(WriteForm(Listed), u"LOCGEN_FORMAT_NAMED(INVTEXT(\"{Count} left\"), \"Count\", 5)");
    const FLocalizedText Named = ReadForm(WriteForm(Listed));
    // The string form has no marker for argument lists, so the kind changes on the way back while
    // the shown text stays the same.
    EXPECT_EQ(Named.Data->GetHistory().GetKind(), ELocalizedTextHistoryKind::FormatNamed);
    EXPECT_EQ(Str(Named.ToString()), u"5 left");
    EXPECT_EQ(Str(Listed.ToString()), u"5 left");
}

TEST(TextStringForms, EveryMarkerRoundTripsThroughStringAndArchive)
{
    // Each form is spelled just as the writer spells it, with six decimals on floats and INVTEXT
    // around literals, so the output can be compared unit by unit.
    const std::u16string Forms[] = {
        u"NSLOCTEXT(\"RoundTrip\", \"Key\", \"Source \\\"q\\\"\")",
        u"LOCGEN_FORMAT_NAMED(NSLOCTEXT(\"RoundTrip\", \"Pattern\", \"{Who} has {Count}\"), \"Count\", 5, \"Who\", "
        u"INVTEXT(\"Ann\"))",
        u"LOCGEN_FORMAT_ORDERED(INVTEXT(\"{0} of {1}|plural(one=x,other=y)\"), 7u, 1.500000f)",
        u"LOCGEN_NUMBER_UNGROUPED(123456, \"\")",
        u"LOCGEN_PERCENT_CUSTOM(0.125000, SetMaximumFractionalDigits(1), \"\")",
        u"LOCGEN_CURRENCY(1250, \"EUR\", \"\")",
        u"LOCGEN_DATE_LOCAL(1715951109, EDateTimeStyle::Short, \"\")",
        u"LOCGEN_TIME_UTC(1715951109, EDateTimeStyle::Full, \"Asia/Tokyo\", \"\")",
        u"LOCGEN_DATETIME_UTC(1715951109, EDateTimeStyle::Medium, EDateTimeStyle::Long, \"Europe/Berlin\", \"\")",
        u"LOCGEN_TOLOWER(LOCGEN_FORMAT_ORDERED(INVTEXT(\"A{0}\"), 3))",
        u"LOCTABLE(\"RoundTripTable\", \"Key\")",
    };
    for (const std::u16string& Form : Forms)
    {
        const FLocalizedText Text = ReadForm(Form);
        EXPECT_EQ(WriteForm(Text), Form);
        // The second read starts from the written form, so the text must survive read, write and
        // read again, apart from the archive trip below.
        const FLocalizedText Again = ReadForm(WriteForm(Text));
        EXPECT_EQ(Str(Again.ToString()), Str(Text.ToString())) << std::string(Form.begin(), Form.end());
        EXPECT_TRUE(Again.IsEquivalent(Text, 1 | 2)) << std::string(Form.begin(), Form.end());
        const FLocalizedText Loaded = Load(Save(Text));
        EXPECT_EQ(Loaded.Data->GetHistory().GetKind(), Text.Data->GetHistory().GetKind());
        EXPECT_EQ(Str(Loaded.ToString()), Str(Text.ToString())) << std::string(Form.begin(), Form.end());
        EXPECT_TRUE(Loaded.IsEquivalent(Text, 1 | 2)) << std::string(Form.begin(), Form.end());
    }
    EXPECT_EQ(Str(ReadForm(Forms[1]).ToString()), u"Ann has 5");
    // The second argument is 1.5 and lands in the "one" class, so the pattern gives x and not y.
    EXPECT_EQ(Str(ReadForm(Forms[2]).ToString()), u"7 of x");
    // 0.125 is 12.5%, which just fits the one fractional digit allowed.
    EXPECT_EQ(Str(ReadForm(Forms[4]).ToString()), u"12.5%");
    // Formatting comes first and the case change is applied to its result: "A3" becomes "a3".
    EXPECT_EQ(Str(ReadForm(Forms[9]).ToString()), u"a3");
}

TEST(DateTimeHistories, InvariantPatternsAndForms)
{
    // 1715951109 is 2024-05-17 13:05:09 UTC (Python's datetime).
    struct FCase
    {
        int64 Seconds;
        const char16_t* DateTime;
    };
    // Besides an ordinary time, these cover the epoch, a leap day in 2000, the last second of
    // 2099, and the second before the epoch, which needs a negative count.
    const FCase Cases[] = {{1715951109, u"2024.05.17-13.05.09"},
                           {0, u"1970.01.01-00.00.00"},
                           {951782400, u"2000.02.29-00.00.00"},
                           {4102444799, u"2099.12.31-23.59.59"},
                           {-1, u"1969.12.31-23.59.59"}};
    for (const FCase& Case : Cases)
    {
        // The cast makes the argument match %lld whichever built-in type int64 stands for.
        FWideString Form = FWideString::Sprintf(u"LOCGEN_DATETIME_UTC(%lld, EDateTimeStyle::Default, "
                                                u"EDateTimeStyle::Default, \"\", \"\")",
                                                (long long)Case.Seconds);
        EXPECT_EQ(Str(ReadForm(Str(Form)).ToString()), Case.DateTime);
    }
    const auto Dated = [](ELocalizedTextHistoryKind Kind, const char16_t* Zone)
    {
        return MakeHistoryText<FDateTimeHistoryBase>(Kind,
                                                     [&](FDateTimeHistoryBase& H)
                                                     {
                                                         // Adds less than a second on top of the whole
                                                         // seconds, so the checks below can tell whether the
                                                         // fraction survived.
                                                         H.Ticks = FCalendarTime::FromTicks(
                                                             FromUnix(1715951109).TickCount + 1234567);
                                                         // Date style 1 is written as Short and time style 3
                                                         // as Long. Both are set for every kind, but a form
                                                         // names only the styles its kind uses.
                                                         H.DateStyle = 1;
                                                         H.TimeStyle = 3;
                                                         H.TimeZone = Zone;
                                                     });
    };
    const FLocalizedText Date = Dated(ELocalizedTextHistoryKind::Date, u"Etc/Unknown");
    EXPECT_EQ(Str(Date.ToString()), u"2024.05.17");
    // The zone Etc/Unknown selects the _LOCAL marker, which has no zone argument.
    EXPECT_EQ(WriteForm(Date), u"LOCGEN_DATE_LOCAL(1715951109, EDateTimeStyle::Short, \"\")");
    EXPECT_EQ(Str(Dated(ELocalizedTextHistoryKind::Time, u"etc/unknown").ToString()), u"13.05.09");
    const FLocalizedText Berlin = Dated(ELocalizedTextHistoryKind::DateTime, u"Europe/Berlin");
    // A named zone selects _UTC and is written as an argument of its own.
    EXPECT_EQ(WriteForm(Berlin), u"LOCGEN_DATETIME_UTC(1715951109, EDateTimeStyle::Short, EDateTimeStyle::Long, "
                                 u"\"Europe/Berlin\", \"\")");
    const FLocalizedText Back = ReadForm(WriteForm(Berlin));
    const auto& History = static_cast<const FDateTimeHistoryBase&>(Back.Data->GetHistory());
    EXPECT_EQ(Str(History.TimeZone), u"Europe/Berlin");
    // Sub-seconds are lost in the string form, so the texts differ in identity.
    EXPECT_EQ(History.Ticks.TickCount, FromUnix(1715951109).TickCount);
    // Berlin still holds the fraction of a second that its form dropped, so the two times are not
    // equal.
    EXPECT_FALSE(Back.IsEquivalent(Berlin, 1));

    // The time may be any number literal; 1.9 is cut down to 1 second.
    const FLocalizedText Float = ReadForm(u"LOCGEN_TIME_UTC(1.9f, EDateTimeStyle::Short, \"\", \"\")");
    EXPECT_EQ(static_cast<const FDateTimeHistoryBase&>(Float.Data->GetHistory()).Ticks.TickCount,
              FromUnix(1).TickCount);
    EXPECT_TRUE(static_cast<const FDateTimeHistoryBase&>(Float.Data->GetHistory()).TimeZone.IsEmpty());
    // The marker needs its _UTC or _LOCAL ending; the plain name is refused.
    EXPECT_TRUE(Fails(u"LOCGEN_DATE(1, EDateTimeStyle::Short, \"\")"));
    EXPECT_TRUE(Fails(u"LOCGEN_DATE_UTC(1, EDateTimeStyle::Longer, \"\", \"\")"));
    EXPECT_TRUE(Fails(u"LOCGEN_DATE_UTC(\"1\", EDateTimeStyle::Long, \"\", \"\")"));
    // This count of seconds is too large and refused on reading, while the smaller ones below are
    // accepted although their years are unusual.
    EXPECT_TRUE(Fails(u"LOCGEN_DATE_UTC(99999999999999, EDateTimeStyle::Long, \"\", \"\")"));
    // Times outside the calendar's years still build a string (the calendar's own rules), never a crash.
    ReadForm(u"LOCGEN_DATE_UTC(-99999999999, EDateTimeStyle::Long, \"\", \"\")").ToString();
    // About 25,000 years after 1970, while the time above lies more than 3,000 years before it.
    // Neither check looks at the text, only that building it returns.
    ReadForm(u"LOCGEN_DATE_UTC(800000000000, EDateTimeStyle::Long, \"\", \"\")").ToString();

    // The Date kind stores its zone only above file version 421; Time always does.
    const FLocalizedText OldDate = Load(Save(Dated(ELocalizedTextHistoryKind::Date, u"Asia/Tokyo"), 421), 421);
    // Version 421 is the last one without the zone in a Date, so the name is lost; 422 below keeps
    // it.
    EXPECT_TRUE(static_cast<const FDateTimeHistoryBase&>(OldDate.Data->GetHistory()).TimeZone.IsEmpty());
    const FLocalizedText NewDate = Load(Save(Dated(ELocalizedTextHistoryKind::Date, u"Asia/Tokyo"), 422), 422);
    EXPECT_EQ(Str(static_cast<const FDateTimeHistoryBase&>(NewDate.Data->GetHistory()).TimeZone), u"Asia/Tokyo");
    const FLocalizedText OldTime = Load(Save(Dated(ELocalizedTextHistoryKind::Time, u"Asia/Tokyo"), 421), 421);
    EXPECT_EQ(Str(static_cast<const FDateTimeHistoryBase&>(OldTime.Data->GetHistory()).TimeZone), u"Asia/Tokyo");
    // The zone was loaded, but the text still shows the clock time without shifting it to Tokyo.
    EXPECT_EQ(Str(OldTime.ToString()), u"13.05.09");
}

class StringTableLog : public TavTest::FProcessLogTest
{
protected:
    // Flushes queued lines, takes everything captured and keeps only the reports of missing
    // entries, checking category and level on the way. Each call therefore counts only the reports
    // since the one before.
    std::vector<std::u16string> Warnings()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Found;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Text.find(u"Failed to find string table entry") == std::u16string::npos)
                continue;
            EXPECT_EQ(Line.Category, "LogStringTable");
            EXPECT_EQ(Line.Verbosity, uint8(EVerbosity::Warning));
            Found.push_back(Line.Text);
        }
        return Found;
    }
};

TEST_F(StringTableLog, MissingEntriesShowTheMarkerAndWarnOncePerPair)
{
    // Tables are looked up (and misses reported) only once the cultures are up; run alone, nothing else made them.
    ASSERT_NE(FCultureRegistry::Get(), nullptr);
    // With no cultures ready there would be no warnings to count, so the test stops here.
    ASSERT_TRUE(FCultureRegistry::IsReady());
    const FLocalizedText First = ReadForm(u"LOCTABLE(\"Menu_2\", \"k\")");
    // Differs from the first form in the case of the table id, in its blanks and in the TEXT
    // wrappers, yet it must name the same entry.
    const FLocalizedText Second = ReadForm(u"LOCTABLE ( TEXT( \"menu_2\" ) ,\tTEXT(\"k\") )");
    EXPECT_EQ(Str(First.ToString()), u"<MISSING STRING TABLE ENTRY>");
    EXPECT_EQ(Str(Second.ToString()), u"<MISSING STRING TABLE ENTRY>");
    std::vector<std::u16string> Lines = Warnings();
    // Two texts were read and shown, but their table and key are the same pair, so there is a
    // single line. It uses the spelling met first.
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find(u"Failed to find string table entry for 'Menu_2' 'k'. Did you forget to add a string "
                            u"table redirector?"),
              std::u16string::npos);
    const FLocalizedText Other = ReadForm(u"LOCTABLE(\"Menu_2\", \"K\")");
    // "K" and "k" are two keys, so this is a new pair with a warning of its own.
    EXPECT_EQ(Warnings().size(), 1u);

    // Held as Menu with number 3; caseless table ids name one table; keys are exact.
    const auto& History = static_cast<const FLocTableHistory&>(First.Data->GetHistory());
    FInternedName TableId;
    FWideString Key;
    History.Reference->CopyIdentity(TableId, Key);
    // The number after the underscore is held plus one, so "_2" is kept as 3 and the name itself
    // is just "Menu".
    EXPECT_EQ(TableId.Number, 3);
    EXPECT_TRUE(FInternedName::EqualsWide(FInternedName(TableId.EntryId, 0), u"Menu"));
    EXPECT_EQ(WriteForm(First), u"LOCTABLE(\"Menu_2\", \"k\")");
    EXPECT_TRUE(First.IsEquivalent(Second, 1));
    // Showing the marker for a missing entry did not count as a new display string.
    EXPECT_EQ(First.Data->GetDisplayStringRevision(), 0);
    EXPECT_FALSE(First.IsGatherable());

    // Unescaped, the key is a"b\c: one quote and one backslash, which both need escaping in the
    // form.
    const std::u16string Escaped = u"LOCTABLE(\"Menu_2\", \"a\\\"b\\\\c\")";
    const FLocalizedText Tricky = ReadForm(Escaped);
    Tricky.Data->GetHistory().MakeSourceString();
    EXPECT_EQ(WriteForm(Tricky), Escaped);
    static_cast<const FLocTableHistory&>(Tricky.Data->GetHistory()).Reference->CopyIdentity(TableId, Key);
    EXPECT_EQ(Str(Key), u"a\"b\\c");
    // The text was read, asked for its source string and written, and still gave only one report
    // for its pair.
    EXPECT_EQ(Warnings().size(), 1u);

    // In order: a line break between the arguments, a marker in the wrong case, a missing comma, a
    // missing closing parenthesis, and a table id without quotes.
    for (const char16_t* Bad : {u"LOCTABLE(\"Menu_2\",\n\"k\")", u"loctable(\"Menu_2\", \"k\")",
                                u"LOCTABLE(\"Menu_2\" \"k\")", u"LOCTABLE(\"Menu_2\", \"k\"", u"LOCTABLE(Menu, \"k\")"})
        EXPECT_TRUE(Fails(Bad));

    // An empty history (as made before a load) equals nothing and writes no form.
    TSharedPointer<FLocalizedTextData> Blank = MakeEmptyHistoryData(ELocalizedTextHistoryKind::StringTableReference);
    const FLocalizedText BlankText(Blank, 0);
    EXPECT_FALSE(Blank->GetHistory().IsEquivalent(First.Data->GetHistory(), 1));
    // Asked from both sides, since the filled history must cope with an empty partner just as the
    // empty one copes with a filled partner.
    EXPECT_FALSE(First.Data->GetHistory().IsEquivalent(Blank->GetHistory(), 1));
    // With no table form to write, the writer falls back to quoting the string on display, which
    // here is the missing-entry marker.
    EXPECT_EQ(WriteForm(BlankText), u"\"<MISSING STRING TABLE ENTRY>\"");
}

TEST(TextStringForms, NestingIsBoundedInFormsAndArchives)
{
    // Wraps "x" in Depth markers: a depth of 2 gives LOCGEN_TOUPPER(LOCGEN_TOUPPER("x")).
    const auto Nested = [](int32 Depth)
    {
        std::u16string Form;
        for (int32 Level = 0; Level < Depth; ++Level)
            Form += u"LOCGEN_TOUPPER(";
        Form += u"\"x\"";
        for (int32 Level = 0; Level < Depth; ++Level)
            Form += u")";
        return Form;
    };
    EXPECT_EQ(Str(ReadForm(Nested(FTextNestingGuard::MaxDepth)).ToString()), u"X");
    // The limit itself is still allowed, and one level more is refused.
    EXPECT_TRUE(Fails(Nested(FTextNestingGuard::MaxDepth + 1)));

    FLocalizedText Deep = FLocalizedText::FromWideString(u"y");
    // Wraps the text from the pass before, one level at a time. Fill reads Deep while the new text
    // is being made, before the assignment replaces it.
    for (int32 Level = 0; Level < FTextNestingGuard::MaxDepth + 1; ++Level)
        Deep = MakeHistoryText<FCaseTransformHistory>(ELocalizedTextHistoryKind::CaseTransform,
                                                      [&](FCaseTransformHistory& H)
                                                      {
                                                          H.Source = Deep;
                                                          H.Transform = 1;
                                                      });
    // Texts nested in memory are not held to the limit: one level above it still builds its
    // string.
    EXPECT_EQ(Str(Deep.ToString()), u"Y");
    bool bFailed = false;
    // Save expects no error, so writing the deep text works and only the load refuses it.
    const FLocalizedText Loaded = Load(Save(Deep), 522, &bFailed);
    EXPECT_TRUE(bFailed);
    // The refused text is left empty as a whole, not cut off at the deepest level allowed.
    EXPECT_TRUE(Loaded.IsEmpty());
}
