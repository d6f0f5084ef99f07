/// \file FCalendarTime: a point in time in 100 ns ticks since 0001-01-01, with its calendar fields,
/// the system clocks, %-code formatting and the HTTP-date and ISO 8601 parsers.
#pragma once

#include <compare>
#include <cstdint>

class FWideString;

// A count of 100 ns ticks on the proleptic Gregorian calendar, without a zone of its own: UtcNow and
// both parsers give UTC, LocalNow local time. A plain value, safe to copy between threads.
// Building one from invalid fields is a programming error that ends the process (see the constructor);
// the parsers validate first and report bad text with false, leaving their out value untouched.
struct FCalendarTime
{
    static constexpr int64_t TicksPerMillisecond = 10'000;
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerMinute = 600'000'000;
    static constexpr int64_t TicksPerHour = 36'000'000'000;
    static constexpr int64_t TicksInDay = 864'000'000'000;

    int64_t TickCount = 0;

    constexpr FCalendarTime() = default;
    // Fields must pass CheckFields; otherwise "Invalid Date values. ..." is logged at Fatal in LogCore
    // and the process ends.
    FCalendarTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour = 0, int32_t Minute = 0, int32_t Second = 0,
                  int32_t Millisecond = 0);

    static constexpr FCalendarTime FromTicks(int64_t Ticks)
    {
        FCalendarTime Time;
        Time.TickCount = Ticks;
        return Time;
    }

    // The system's UTC (resp. local) wall clock, to the millisecond.
    static FCalendarTime UtcNow();
    static FCalendarTime LocalNow();

    static bool IsGregorianLeapYear(int32_t Year);
    // Days in the month (1..12) of that year; 0 for a month out of range.
    static int32_t DaysInMonth(int32_t Year, int32_t Month);
    // True when year 1..9999, month 1..12, day within the month, hour 0..23, minute and second 0..59,
    // millisecond 0..999.
    static bool CheckFields(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second,
                            int32_t Millisecond);

    int32_t ExtractYear() const;
    int32_t ExtractMonth() const;
    int32_t ExtractDay() const;
    int32_t ExtractDayOfYear() const; // 1..366
    int32_t ExtractHour() const;      // 0..23
    int32_t ExtractHour12() const;    // 1..12
    int32_t ExtractMinute() const;
    int32_t ExtractSecond() const;
    int32_t ExtractMillisecond() const;
    void ExtractDate(int32_t& Year, int32_t& Month, int32_t& Day) const;

    // Whole seconds since 1970-01-01 00:00:00, truncated toward zero.
    int64_t ToUnixSeconds() const;
    static FCalendarTime FromUnixSeconds(int64_t Seconds);

    // Expands %Y %y %m %d %D %H %h %M %S %s %A %a; "%x" of any other unit gives that unit; a trailing '%'
    // ends the text. A null format gives the empty string.
    FWideString Format(const char16_t* FormatText) const;

    // The three HTTP/1.1 date forms (RFC 1123, RFC 850, asctime), as UTC. Names compare exactly, case
    // included; a two-digit RFC 850 year more than 50 years ahead of ReferenceYear is taken from the
    // previous century. Out is written only on success.
    static bool ParseHttpDate(const FWideString& Text, FCalendarTime& Out);
    static bool ParseHttpDate(const char16_t* Text, int32_t Length, int32_t ReferenceYear, FCalendarTime& Out);

    // The extended ISO 8601 form: a date, optionally "T" with hour, minute, second, a fraction and a zone
    // ("Z", "+hh", "+hh:mm", "+hhmm" or "-" forms, at most 23:59). A fraction that rounds to 1000 ms
    // carries into the seconds. The result is UTC; Out is written only on success.
    static bool ParseIso8601(const char16_t* Text, FCalendarTime& Out);

    // Parts of the HTTP-date parser: 1..7 for "Mon".."Sun" / "Monday".."Sunday", 1..12 for "Jan".."Dec",
    // else -1 (exact comparison, exact length).
    static int32_t ParseShortDayName(const FWideString& Text);
    static int32_t ParseLongDayName(const FWideString& Text);
    static int32_t ParseMonthName(const FWideString& Text);
    // "h:m:s" split on ':' without empty pieces; false (nothing stored) unless three pieces, and false
    // when hour > 23, minute > 59 or second > 59.
    static bool ParseTimeOfDay(const FWideString& Text, int32_t& Hour, int32_t& Minute, int32_t& Second);

    friend constexpr bool operator==(FCalendarTime A, FCalendarTime B) = default;
    friend constexpr auto operator<=>(FCalendarTime A, FCalendarTime B) = default;
};
