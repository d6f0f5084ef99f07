/// The number, percent, currency and case-transform histories: rebuilds, identity, archive and text forms.
#include "Core/Internationalization/NumberHistories.h"

#include "Core/Internationalization/NumberTextForms.h"
#include "Core/Internationalization/TextStringForms.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Serialization/Archive.h"
#include "Core/Text/MiscUtilities.h"

#include <cmath>

namespace
{
// Archives stamped 388 or lower hold no currency code; 389 is the first stamp that carries one.
constexpr int32 FileVersionCurrencyCode = 388;

// Used on saving only. Nothing here reads the byte back, so on loading the archive must already
// stand past it when Serialize is called.
void WriteKindByte(FArchive& Archive, ELocalizedTextHistoryKind Kind)
{
    uint8 Byte = uint8(Kind);
    Archive.SerializeBytes(&Byte, 1);
}

// Lets an unset style compare equal to one explicitly set to the grouped default. The result
// refers to the style held or to the shared default, so it must not outlive Style.
const FNumberStyle& EffectiveStyle(const TOptionalValue<FNumberStyle>& Style)
{
    return Style.IsSet() ? Style.GetValue() : FNumberStyle::DefaultGrouped();
}
} // namespace

// ---- Numeric kinds ------------------------------------------------------------------------------------------------

FCulturePtr FNumericHistoryBase::EffectiveCulture() const
{
    // A null Culture means "follow the current locale", so the same history can give a different
    // string after the locale changes.
    return Culture.IsValid() ? Culture : CurrentLocaleCulture();
}

const FNumberFormatRules& FNumericHistoryBase::EffectiveRules(const FCulturePtr& Of) const
{
    return Of.IsValid() ? RulesOf(*Of) : FallbackRules();
}

// The cast is unchecked, so the caller must pass a history of a numeric kind. Cultures compare by
// pointer: a null Culture differs from an explicit one even when both format alike at the moment.
bool FNumericHistoryBase::IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const
{
    const FNumericHistoryBase& That = static_cast<const FNumericHistoryBase&>(Other);
    return Value.IsEquivalent(That.Value, Mode) && EffectiveStyle(Style) == EffectiveStyle(That.Style) &&
           Culture.Get() == That.Culture.Get();
}

FWideString FNumericHistoryBase::BuildDisplayString() const
{
    return FormatNumberValue(Value, Style.IsSet() ? &Style.GetValue() : nullptr, EffectiveRules(EffectiveCulture()),
                             Multiplier());
}

// Formats like BuildDisplayString but with the invariant culture's rules, so neither Culture nor
// the current locale affects the result.
FWideString FNumericHistoryBase::MakeSourceString() const
{
    return FormatNumberValue(Value, Style.IsSet() ? &Style.GetValue() : nullptr,
                             EffectiveRules(RegistryInvariantCulture()), Multiplier());
}

// The archive order is kind byte, currency code, value, style flag, style if present, then culture
// name. Loading follows the same order minus the kind byte, so moving a step breaks stored data.
void FNumericHistoryBase::Serialize(FArchive& Archive)
{
    if (Archive.IsSaving())
        WriteKindByte(Archive, GetKind());
    SerializeCurrencyCode(Archive);
    Value.Serialize(Archive);
    bool bHasStyle = Style.IsSet();
    SerializeArchiveBool(Archive, bHasStyle);
    if (Archive.IsLoading())
    {
        // A style object has to exist before the fields are read into it below. Without one in the
        // archive, a style left from earlier use is dropped.
        if (bHasStyle)
            Style = FNumberStyle::DefaultGrouped();
        else
            Style.Reset();
    }
    if (bHasStyle)
        SerializeNumberStyle(Archive, Style.GetValue());
    SerializeCultureName(Archive, Culture);
}

bool FNumericHistoryBase::MatchesExportMarker(const char16_t* Text) const
{
    return StartsWithMarker(Text, Marker());
}

const char16_t* FNumberValueHistoryBase::ReadTextForm(const char16_t* Text, const FWideString*, FDisplayStringRef& Slot)
{
    const char16_t* After = ReadNumericValueForm(Text, Marker(), Value, Style, Culture);
    // The rebuild is prepared only after a full parse, so it sees the new value, style and
    // culture; a failed parse leaves Slot alone.
    if (After != nullptr)
        PrepareForRebuild(Slot);
    return After;
}

bool FNumberValueHistoryBase::WriteTextForm(FWideString& Out, FDisplayStringRef, bool bStripPackageNamespace) const
{
    WriteNumericValueForm(Marker(), Value, Style.IsSet() ? &Style.GetValue() : nullptr, Culture, bStripPackageNamespace,
                          Out);
    return true;
}

bool FNumberValueHistoryBase::GetNumericSource(FNumericSource& Out) const
{
    Out.NumericKind = GetKind() == ELocalizedTextHistoryKind::Percent ? 1 : 0;
    Out.Value = Value;
    Out.Style = Style;
    return true;
}

void FCurrencyHistory::SerializeCurrencyCode(FArchive& Archive)
{
    // With an older stamp nothing is read or written here and CurrencyCode keeps the value it had.
    if (Archive.GetVersionStamp1() > FileVersionCurrencyCode)
        Archive.SerializeWideString(CurrencyCode);
}

// Gives the factor between major and minor units from the culture's maximum fractional digits: 2
// digits give 100, 0 digits give 1. Clamping to 0..18 keeps the index inside the table.
double FCurrencyHistory::MinorUnitScale(const FCulturePtr& Of) const
{
    static constexpr double Powers[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                          1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const int32 Digits = EffectiveRules(Of).DefaultOptions.MaximumFractionalDigits;
    return Powers[Digits < 0 ? 0 : Digits > 18 ? 18 : Digits];
}

bool FCurrencyHistory::WriteTextForm(FWideString& Out, FDisplayStringRef, bool bStripPackageNamespace) const
{
    // Binary noise must not cost a minor unit (1.001 * 1000 is 1000.9999999999999).
    const double Scaled = SnapNearInteger(MinorUnitScale(EffectiveCulture()) * NumericArgumentAsDouble(Value));
    Out += u"LOCGEN_CURRENCY(";
    // The amount goes out as whole minor units: with two fractional digits, 12.34 is written as
    // 1234. Truncation drops what remains after the snap, so 1.239 becomes 123.
    FTextFormatArgument::FromInt64(SaturatingTruncateToInt64(Scaled)).WriteTextForm(Out, bStripPackageNamespace);
    Out += u", \"";
    AppendEscapedTextString(Out, CurrencyCode);
    Out += u"\"";
    WriteCultureNameForm(Culture, Out);
    Out += u")";
    return true;
}

const char16_t* FCurrencyHistory::ReadTextForm(const char16_t* Text, const FWideString*, FDisplayStringRef& Slot)
{
    const FCulturePtr Conversion = EffectiveCulture();
    if (Text == nullptr || !StartsWithMarker(Text, u"LOCGEN_CURRENCY"))
        return nullptr;
    // 15 is the length of the marker. A failed step yields null, which passes through the rest of
    // the chain and is tested once at the end, so these helpers must accept null.
    const char16_t* At = SkipWhitespaceAndMatch(Text + 15, u'(');
    At = ReadNumberLiteral(SkipTextBlanks(At), Value);
    At = SkipWhitespaceAndMatch(At, u',');
    At = ReadQuotedTextString(SkipTextBlanks(At), CurrencyCode);
    At = SkipWhitespaceAndMatch(At, u',');
    At = ReadCultureNameForm(SkipTextBlanks(At), Culture);
    At = SkipWhitespaceAndMatch(At, u')');
    if (At == nullptr || !Value.IsNumeric())
        return nullptr;
    // Turns minor units back into the amount, 1234 / 100 = 12.34, and leaves Value a double
    // whatever kind the literal had. This must come before the rebuild is prepared.
    Value = FTextFormatArgument::FromDouble(NumericArgumentAsDouble(Value) / MinorUnitScale(Conversion));
    PrepareForRebuild(Slot);
    return At;
}

// ---- Case transform -----------------------------------------------------------------------------------------------

namespace
{
// 0 lowers and 1 raises; another value, which a loaded byte can hold, gives an empty string.
FWideString ApplyTransform(uint8 Transform, const FWideString& Text)
{
    if (Transform == 0)
        return ToLowerAscii(Text);
    if (Transform == 1)
        return ToUpperAscii(Text);
    return FWideString();
}
} // namespace

bool FCaseTransformHistory::IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const
{
    const FCaseTransformHistory& That = static_cast<const FCaseTransformHistory&>(Other);
    return Source.IsEquivalent(That.Source, Mode) && Transform == That.Transform;
}

FWideString FCaseTransformHistory::BuildDisplayString() const
{
    // DisplayString returns the text as it stands, so the source is refreshed first; otherwise a
    // stale string would be transformed.
    FLocalizedText::RefreshDisplayString(Source);
    return ApplyTransform(Transform, Source.DisplayString());
}

FWideString FCaseTransformHistory::MakeSourceString() const
{
    FLocalizedText::RefreshDisplayString(Source);
    // Asks the source's own history for its source string, so nested transforms apply from the
    // inside out.
    return ApplyTransform(Transform, Source.Data->GetHistory().MakeSourceString());
}

void FCaseTransformHistory::Serialize(FArchive& Archive)
{
    if (Archive.IsSaving())
        WriteKindByte(Archive, ELocalizedTextHistoryKind::CaseTransform);
    FLocalizedText::Serialize(Archive, Source);
    Archive.SerializeBytes(&Transform, 1);
}

bool FCaseTransformHistory::MatchesExportMarker(const char16_t* Text) const
{
    return StartsWithMarker(Text, u"LOCGEN_TOLOWER") || StartsWithMarker(Text, u"LOCGEN_TOUPPER");
}

const char16_t* FCaseTransformHistory::ReadTextForm(const char16_t* Text, const FWideString*, FDisplayStringRef& Slot)
{
    if (Text == nullptr)
        return nullptr;
    if (StartsWithMarker(Text, u"LOCGEN_TOLOWER"))
        Transform = 0;
    else if (StartsWithMarker(Text, u"LOCGEN_TOUPPER"))
        Transform = 1;
    else
        return nullptr;
    // Both markers are 14 characters long, so one offset serves either.
    const char16_t* At = SkipWhitespaceAndMatch(Text + 14, u'(');
    At = At != nullptr ? FLocalizedText::ReadTextForm(SkipTextBlanks(At), Source) : nullptr;
    At = SkipWhitespaceAndMatch(At, u')');
    if (At != nullptr)
        PrepareForRebuild(Slot);
    return At;
}

bool FCaseTransformHistory::WriteTextForm(FWideString& Out, FDisplayStringRef, bool bStripPackageNamespace) const
{
    Out += Transform == 0 ? u"LOCGEN_TOLOWER(" : u"LOCGEN_TOUPPER(";
    FLocalizedText::WriteTextForm(Out, Source, bStripPackageNamespace);
    Out += u")";
    return true;
}

void FCaseTransformHistory::GatherFormatData(TArray<FFormatDataRecord>& Out) const
{
    Source.Data->GetHistory().GatherFormatData(Out);
}

// Passes on the source's numeric data, so a number stays recognisable beneath a case change; the
// transform itself is not reported.
bool FCaseTransformHistory::GetNumericSource(FNumericSource& Out) const
{
    return Source.Data->GetHistory().GetNumericSource(Out);
}
