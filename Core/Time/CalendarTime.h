/// \file FCalendarTime: a point in time in 100 ns ticks since 0001-01-01, with its calendar fields,
/// the system clocks, %-code formatting and the HTTP-date and ISO 8601 parsers.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Text/NumberText.h"

#include <compare>

// A count of 100 ns ticks on the proleptic Gregorian calendar, without a zone of its own: UtcNow and
// both parsers give UTC, LocalNow local time. A plain value, safe to copy between threads.
// Building one from invalid fields is a programming error that ends the process (see the constructor);
// the parsers validate first and report bad text with false, leaving their out value untouched.
struct FCalendarTime
{
    // Tick units are FDuration's.
    static constexpr int64 TicksInDay = FDuration::TicksPerDay;

    int64 TickCount = 0;

    constexpr FCalendarTime() = default;
    // Fields must pass CheckFields; otherwise "Invalid Date values. ..." is logged at Fatal in LogCore
    // and the process ends.
    FCalendarTime(int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0,
                  int32 Millisecond = 0);

    static constexpr FCalendarTime FromTicks(int64 Ticks)
    {
        FCalendarTime Time;
        Time.TickCount = Ticks;
        return Time;
    }

    // The system's UTC (resp. local) wall clock, to the millisecond.
    static FCalendarTime UtcNow();
    static FCalendarTime LocalNow();

    static bool IsGregorianLeapYear(int32 Year);
    // Days in the month (1..12) of that year; 0 for a month out of range.
    static int32 DaysInMonth(int32 Year, int32 Month);
    // True when year 1..9999, month 1..12, day within the month, hour 0..23, minute and second 0..59,
    // millisecond 0..999.
    static bool CheckFields(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second,
                            int32 Millisecond);

    int32 ExtractYear() const;
    int32 ExtractMonth() const;
    int32 ExtractDay() const;
    int32 ExtractDayOfYear() const; // 1..366
    int32 ExtractHour() const;      // 0..23
    int32 ExtractHour12() const;    // 1..12
    int32 ExtractMinute() const;
    int32 ExtractSecond() const;
    int32 ExtractMillisecond() const;
    void ExtractDate(int32& Year, int32& Month, int32& Day) const;

    // Whole seconds since 1970-01-01 00:00:00, truncated toward zero.
    int64 ToUnixSeconds() const;
    static FCalendarTime FromUnixSeconds(int64 Seconds);

    // Expands %Y %y %m %d %D %H %h %M %S %s %A %a; "%x" of any other unit gives that unit; a trailing '%'
    // ends the text. A null format gives the empty string.
    FWideString Format(const char16_t* FormatText) const;

    // The three HTTP/1.1 date forms (RFC 1123, RFC 850, asctime), as UTC. Names compare exactly, case
    // included; a two-digit RFC 850 year more than 50 years ahead of ReferenceYear is taken from the
    // previous century. Out is written only on success.
    static bool ParseHttpDate(const FWideString& Text, FCalendarTime& Out);
    static bool ParseHttpDate(const char16_t* Text, int32 Length, int32 ReferenceYear, FCalendarTime& Out);

    // The extended ISO 8601 form: a date, optionally "T" with hour, minute, second, a fraction and a zone
    // ("Z", "+hh", "+hh:mm", "+hhmm" or "-" forms, at most 23:59). A fraction that rounds to 1000 ms
    // carries into the seconds. The result is UTC; Out is written only on success.
    static bool ParseIso8601(const char16_t* Text, FCalendarTime& Out);

    // Parts of the HTTP-date parser: 1..7 for "Mon".."Sun" / "Monday".."Sunday", 1..12 for "Jan".."Dec",
    // else -1 (exact comparison, exact length).
    static int32 ParseShortDayName(const FWideString& Text);
    static int32 ParseLongDayName(const FWideString& Text);
    static int32 ParseMonthName(const FWideString& Text);
    // "h:m:s" split on ':' without empty pieces; false (nothing stored) unless three pieces, and false
    // when hour > 23, minute > 59 or second > 59.
    static bool ParseTimeOfDay(const FWideString& Text, int32& Hour, int32& Minute, int32& Second);

    friend constexpr bool operator==(FCalendarTime A, FCalendarTime B) = default;
    friend constexpr auto operator<=>(FCalendarTime A, FCalendarTime B) = default;
};
