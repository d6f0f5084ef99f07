/// The date, time and date-time histories: invariant display strings, identity, archive and text forms.
#include "Core/Internationalization/DateTimeHistories.h"

#include "Core/Internationalization/NumberTextForms.h"
#include "Core/Internationalization/TextStringForms.h"
#include "Core/Serialization/Archive.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Text/WideCStr.h"

#include <cmath>

namespace
{
// Stores a point in time with its styles, time zone and culture, and turns it into display text,
// an archive record or an exported text form. The three kinds share all of this code: GetKind()
// selects the marker, the pattern and the styles that take part. The readers and writers are pairs
// that must keep the same field order: ReadDateTimeForm mirrors WriteDateTimeForm, and Serialize
// runs the same steps for loading and saving.
constexpr int32 FileVersionDateTimeZone = 421;
constexpr int64 TicksPerSecond = 10000000;

// The offset between the calendar's own tick count and Unix time: Unix second 1 is this value plus
// 10000000.
int64 UnixEpochTicks()
{
    static const int64 Ticks = FCalendarTime(1970, 1, 1).TickCount;
    return Ticks;
}

// Whole seconds of a numeric literal; false for other kinds. Floating values truncate toward zero, saturating.
bool LiteralSeconds(const FTextFormatArgument& Value, int64& Out)
{
    switch (Value.GetKind())
    {
    case ETextArgumentKind::Int64:
    case ETextArgumentKind::UInt64:
        Out = Value.Int64Value;
        return true;
    case ETextArgumentKind::Float:
    case ETextArgumentKind::Double:
        Out = SaturatingTruncateToInt64(NumericArgumentAsDouble(Value));
        return true;
    default:
        return false;
    }
}

// ", EDateTimeStyle::<name>".
const char16_t* ReadStyleArgument(const char16_t* Text, int32& Style)
{
    // The comma is required; without it the result is null and the style keeps its value.
    const char16_t* At = SkipWhitespaceAndMatch(Text, u',');
    return At != nullptr ? ReadPrefixedDateTimeStyle(SkipTextBlanks(At), Style) : nullptr;
}
} // namespace

void WriteDateTimeStyle(FWideString& Out, int32 Style)
{
    Out += u"EDateTimeStyle::";
    Out += DateTimeStyleName(Style);
}

void WriteDateTimeForm(FWideString& Out, const char16_t* Marker, FCalendarTime Ticks, const int32* DateStyle,
                       const int32* TimeStyle, const FWideString& TimeZone, const FCulturePtr& Culture)
{
    // The local zone is expressed by the suffix alone, so its name isn't written as an argument.
    const bool bLocal = TimeZone.EqualsIgnoreCase(LocalTimeZoneName);
    Out += Marker;
    Out += bLocal ? u"_LOCAL(" : u"_UTC(";
    // Only whole seconds go into the text, so a time with a fraction of a second doesn't come back
    // exactly.
    FTextFormatArgument::FromInt64(Ticks.ToUnixSeconds()).WriteTextForm(Out, false);
    if (DateStyle != nullptr)
    {
        Out += u", ";
        WriteDateTimeStyle(Out, *DateStyle);
    }
    if (TimeStyle != nullptr)
    {
        Out += u", ";
        WriteDateTimeStyle(Out, *TimeStyle);
    }
    if (!bLocal)
    {
        Out += u", \"";
        AppendEscapedTextString(Out, TimeZone);
        Out += u"\"";
    }
    // No separator is added here although the reader expects a comma before the culture name, so
    // WriteCultureNameForm has to supply it.
    WriteCultureNameForm(Culture, Out);
    Out += u")";
}

const char16_t* ReadDateTimeForm(const char16_t* Text, const char16_t* Marker, FCalendarTime& Ticks, int32* DateStyle,
                                 int32* TimeStyle, FWideString& TimeZone, FCulturePtr& Culture)
{
    if (Text == nullptr || !StartsWithMarker(Text, Marker))
        return nullptr;
    const char16_t* At = Text + WideTextLength(Marker);
    if (StartsWithMarker(At, u"_LOCAL"))
    {
        TimeZone = LocalTimeZoneName;
        At += 6;
    }
    else if (StartsWithMarker(At, u"_UTC"))
    {
        // The empty zone also serves as a flag: further down it means that a quoted zone name must
        // follow. The local branch sets a name and so skips that step.
        TimeZone.Empty();
        At += 4;
    }
    else
    {
        // A LOCGEN_DATETIME text offered to the LOCGEN_DATE form can't pass: "TIME_UTC(" is left
        // after the shorter marker and fits neither suffix.
        return nullptr;
    }
    At = SkipWhitespaceAndMatch(At, u'(');
    if (At == nullptr)
        return nullptr;
    FTextFormatArgument Seconds;
    At = ReadNumberLiteral(SkipTextBlanks(At), Seconds);
    int64 Whole = 0;
    if (At == nullptr || !LiteralSeconds(Seconds, Whole))
        return nullptr;
    // Seconds beyond what 100-ns ticks can hold fail the read rather than overflow.
    int64 Scaled = 0;
    int64 Total = 0;
    // 922337203685 seconds still fit the multiplication, 922337203686 don't. The addition is
    // checked separately, as the epoch offset can push a product that fits over the limit.
    if (__builtin_mul_overflow(Whole, TicksPerSecond, &Scaled) ||
        __builtin_add_overflow(UnixEpochTicks(), Scaled, &Total))
        return nullptr;
    Ticks = FCalendarTime::FromTicks(Total);
    // The date style comes before the time style, as in WriteDateTimeForm.
    if (DateStyle != nullptr && (At = ReadStyleArgument(At, *DateStyle)) == nullptr)
        return nullptr;
    if (TimeStyle != nullptr && (At = ReadStyleArgument(At, *TimeStyle)) == nullptr)
        return nullptr;
    if (TimeZone.IsEmpty())
    {
        At = SkipWhitespaceAndMatch(At, u',');
        At = ReadQuotedTextString(SkipTextBlanks(At), TimeZone);
    }
    At = SkipWhitespaceAndMatch(At, u',');
    At = ReadCultureNameForm(SkipTextBlanks(At), Culture);
    return SkipWhitespaceAndMatch(At, u')');
}

const char16_t* FDateTimeHistoryBase::Marker() const
{
    switch (GetKind())
    {
    case ELocalizedTextHistoryKind::Date:
        return u"LOCGEN_DATE";
    case ELocalizedTextHistoryKind::Time:
        return u"LOCGEN_TIME";
    default:
        return u"LOCGEN_DATETIME";
    }
}

const char16_t* FDateTimeHistoryBase::Pattern() const
{
    switch (GetKind())
    {
    case ELocalizedTextHistoryKind::Date:
        return u"%Y.%m.%d";
    case ELocalizedTextHistoryKind::Time:
        return u"%H.%M.%S";
    default:
        return u"%Y.%m.%d-%H.%M.%S";
    }
}

// The styles, zone and culture play no part, so changing them leaves the display string as it is.
FWideString FDateTimeHistoryBase::BuildDisplayString() const
{
    return Ticks.Format(Pattern());
}

bool FDateTimeHistoryBase::IsEquivalent(const FLocalizedTextHistory& Other, uint32) const
{
    // The cast is unchecked: the caller must already know that Other is of the same kind.
    const FDateTimeHistoryBase& That = static_cast<const FDateTimeHistoryBase&>(Other);
    // Cultures are compared by record, not by name; two records with the same name count as
    // different.
    if (Ticks.TickCount != That.Ticks.TickCount || Culture.Get() != That.Culture.Get())
        return false;
    // A style the kind doesn't use is ignored, so a leftover DateStyle can't make two times
    // differ.
    if ((HasDateStyle() && DateStyle != That.DateStyle) || (HasTimeStyle() && TimeStyle != That.TimeStyle))
        return false;
    return TimeZone.Len() == That.TimeZone.Len() && TimeZone.EqualsIgnoreCase(That.TimeZone);
}

void FDateTimeHistoryBase::Serialize(FArchive& Archive)
{
    if (Archive.IsSaving())
    {
        // The kind is written but never read here; the loading code has to consume this byte
        // first, as it needs the kind to create the right class.
        uint8 Kind = uint8(GetKind());
        Archive.SerializeBytes(&Kind, 1);
    }
    uint64 Bits = uint64(Ticks.TickCount);
    Archive.SerializeUInt64(Bits);
    Ticks.TickCount = int64(Bits);
    // Null stands for a style this kind doesn't have; no byte is stored for it.
    for (int32* Style : {HasDateStyle() ? &DateStyle : nullptr, HasTimeStyle() ? &TimeStyle : nullptr})
    {
        if (Style == nullptr)
            continue;
        // One byte per style, so only values from 0 to 255 survive a round trip.
        uint8 Byte = uint8(*Style);
        Archive.SerializeBytes(&Byte, 1);
        // After a failed read Byte isn't meaningful, so the style keeps its earlier value.
        if (Archive.IsLoading() && !Archive.IsError())
            *Style = Byte;
    }
    // Dates carry a zone only in versions above 421; for an older one nothing is read and TimeZone
    // stays as it was. The time and date-time kinds have it in every version.
    if (GetKind() != ELocalizedTextHistoryKind::Date || Archive.GetVersionStamp1() > FileVersionDateTimeZone)
        Archive.SerializeWideString(TimeZone);
    SerializeCultureName(Archive, Culture);
}

bool FDateTimeHistoryBase::MatchesExportMarker(const char16_t* Text) const
{
    return StartsWithMarker(Text, Marker());
}

const char16_t* FDateTimeHistoryBase::ReadTextForm(const char16_t* Text, const FWideString*, FDisplayStringRef& Slot)
{
    const char16_t* After = ReadDateTimeForm(Text, Marker(), Ticks, HasDateStyle() ? &DateStyle : nullptr,
                                             HasTimeStyle() ? &TimeStyle : nullptr, TimeZone, Culture);
    // The slot is prepared only after a complete read, though a failed one may already have
    // changed some fields.
    if (After != nullptr)
        PrepareForRebuild(Slot);
    return After;
}

bool FDateTimeHistoryBase::WriteTextForm(FWideString& Out, FDisplayStringRef, bool) const
{
    WriteDateTimeForm(Out, Marker(), Ticks, HasDateStyle() ? &DateStyle : nullptr,
                      HasTimeStyle() ? &TimeStyle : nullptr, TimeZone, Culture);
    // The form is built from the fields alone, so it can be written whatever the display string
    // is.
    return true;
}
