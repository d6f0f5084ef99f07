/// \file Texts made from a point in time (LOCGEN_DATE, LOCGEN_TIME, LOCGEN_DATETIME). Their display string is the
/// calendar time in a fixed invariant pattern, whatever the styles, the time zone and the culture hold.
#pragma once

#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/TextHistory.h"
#include "Core/Time/CalendarTime.h"

// "Etc/Unknown" stands for local time (the _LOCAL forms).
inline constexpr const char16_t* LocalTimeZoneName = u"Etc/Unknown";

// Appends "EDateTimeStyle::" and the style's name.
void WriteDateTimeStyle(FWideString& Out, int32 Style);
// Marker, "_LOCAL" or "_UTC", the Unix seconds, the given styles, the zone (UTC only) and the culture. A null
// style pointer leaves that style out.
void WriteDateTimeForm(FWideString& Out, const char16_t* Marker, FCalendarTime Ticks, const int32* DateStyle,
                       const int32* TimeStyle, const FWideString& TimeZone, const FCulturePtr& Culture);
// The position after ")", or null at the first mismatch (fields already read stay written). Only the wanted
// styles (non-null) are read.
const char16_t* ReadDateTimeForm(const char16_t* Text, const char16_t* Marker, FCalendarTime& Ticks, int32* DateStyle,
                                 int32* TimeStyle, FWideString& TimeZone, FCulturePtr& Culture);

// The three kinds share their fields; which styles each uses is its kind's.
class FDateTimeHistoryBase : public FLocalizedTextHistory
{
public:
    // Display and source are the same invariant pattern.
    FWideString BuildDisplayString() const override;
    FWideString MakeSourceString() const override { return BuildDisplayString(); }
    bool IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const override;
    void Serialize(FArchive& Archive) override;
    bool MatchesExportMarker(const char16_t* Text) const override;
    const char16_t* ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                 FDisplayStringRef& Slot) override;
    bool WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString, bool bStripPackageNamespace) const override;

    FCalendarTime Ticks;
    int32 DateStyle = 0;
    int32 TimeStyle = 0;
    FWideString TimeZone;
    FCulturePtr Culture;

protected:
    bool HasDateStyle() const { return GetKind() != ELocalizedTextHistoryKind::Time; }
    bool HasTimeStyle() const { return GetKind() != ELocalizedTextHistoryKind::Date; }
    const char16_t* Marker() const;
    const char16_t* Pattern() const;
};

class FDateHistory final : public FDateTimeHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::Date; }
};

class FTimeHistory final : public FDateTimeHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::Time; }
};

class FDateTimeHistory final : public FDateTimeHistoryBase
{
public:
    ELocalizedTextHistoryKind GetKind() const override { return ELocalizedTextHistoryKind::DateTime; }
};
