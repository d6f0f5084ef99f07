/// \file Tests of FCalendarTime: field arithmetic against the C library's calendar, the clocks, and the two
/// parsers against the forms of RFC 7231 and RFC 3339.
#include "Core/Time/CalendarTime.h"

#include "Core/Containers/WideString.h"
#include "Tests/Support/ContainerPrinters.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace
{
// Checks calendar values that count ticks of 100 nanoseconds from the start of year 1. Field
// arithmetic is compared with timegm and gmtime_r, the current time with the system clocks, and
// the ISO 8601 and HTTP date parsers with tables of accepted and refused text. The accepted rows
// are held as Unix seconds, so the parser tests also rest on the conversions checked at the start.
// The refusal tables preset the output and require it to come back unchanged.
std::string Narrow(const char16_t* Text)
{
    std::string Out;
    for (; *Text; ++Text)
        Out.push_back(*Text < 128 ? char(*Text) : '?');
    return Out;
}

// Unix seconds for a UTC date, with midnight as the default time. The arguments use ordinary
// numbering, with January as 1.
int64_t Timegm(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0)
{
    std::tm Fields{};
    // std::tm counts years from 1900 and months from 0, hence the two subtractions here and the
    // matching additions where fields are read back.
    Fields.tm_year = Year - 1900;
    Fields.tm_mon = Month - 1;
    Fields.tm_mday = Day;
    Fields.tm_hour = Hour;
    Fields.tm_min = Minute;
    Fields.tm_sec = Second;
    // timegm reads the fields as UTC; mktime would apply the local time zone.
    return int64_t(timegm(&Fields));
}
} // namespace

TEST(CalendarTimeFields, EpochAndDaysAgreeWithCLibrary)
{
    // 719162 days lie between 1 January of year 1 and the Unix epoch: 719162 * 86400 seconds *
    // 10000000 ticks.
    EXPECT_EQ(FCalendarTime(1970, 1, 1).TickCount, 621355968000000000LL);
    EXPECT_EQ(FCalendarTime(1, 1, 1).TickCount, 0);
    // Every 97th day from 1601 to 2400: fields to Unix seconds and back, against timegm and gmtime_r.
    for (int64_t Seconds = Timegm(1601, 1, 1); Seconds < Timegm(2400, 12, 31); Seconds += 97 * 86400 + 3671)
    {
        // The extra 3671 seconds in the step are 1 hour, 1 minute and 11 seconds, so the time of
        // day moves along with the date and the clock fields are tested too.
        std::tm Fields{};
        const time_t Value = time_t(Seconds);
        gmtime_r(&Value, &Fields);
        const FCalendarTime Time(Fields.tm_year + 1900, Fields.tm_mon + 1, Fields.tm_mday, Fields.tm_hour,
                                 Fields.tm_min, Fields.tm_sec, 250);
        ASSERT_EQ(FCalendarTime::FromUnixSeconds(Seconds).TickCount + 250 * FDuration::TicksPerMillisecond,
                  Time.TickCount);
        // The 250 ms come off first because ToUnixSeconds truncates toward zero. Before 1970 they
        // would change the answer: -10 s plus 250 ms is -9.75 s, which truncates to -9.
        ASSERT_EQ(FCalendarTime::FromTicks(Time.TickCount - 250 * FDuration::TicksPerMillisecond).ToUnixSeconds(),
                  Seconds);
        ASSERT_EQ(Time.ExtractYear(), Fields.tm_year + 1900);
        ASSERT_EQ(Time.ExtractMonth(), Fields.tm_mon + 1);
        ASSERT_EQ(Time.ExtractDay(), Fields.tm_mday);
        // tm_yday starts at 0, ExtractDayOfYear at 1.
        ASSERT_EQ(Time.ExtractDayOfYear(), Fields.tm_yday + 1);
        ASSERT_EQ(Time.ExtractHour(), Fields.tm_hour);
        ASSERT_EQ(Time.ExtractMinute(), Fields.tm_min);
        ASSERT_EQ(Time.ExtractSecond(), Fields.tm_sec);
        ASSERT_EQ(Time.ExtractMillisecond(), 250);
    }
    // Before the epoch Unix seconds truncate toward zero.
    EXPECT_EQ(FCalendarTime(1969, 12, 31, 23, 59, 59, 500).ToUnixSeconds(), 0);
    // The last millisecond of the highest year that CheckFields accepts. 9999 is not a leap year,
    // so its last day is 365.
    const FCalendarTime Last(9999, 12, 31, 23, 59, 59, 999);
    EXPECT_EQ(Last.ExtractYear(), 9999);
    EXPECT_EQ(Last.ExtractDayOfYear(), 365);
}

TEST(CalendarTimeFields, LeapYearsAndChecks)
{
    EXPECT_TRUE(FCalendarTime::IsGregorianLeapYear(2024));
    EXPECT_TRUE(FCalendarTime::IsGregorianLeapYear(2000));
    EXPECT_FALSE(FCalendarTime::IsGregorianLeapYear(1900));
    EXPECT_FALSE(FCalendarTime::IsGregorianLeapYear(2023));
    // 31 days of January plus 29 gives 60.
    EXPECT_EQ(FCalendarTime(2024, 2, 29).ExtractDayOfYear(), 60);
    EXPECT_EQ(FCalendarTime(2024, 12, 31).ExtractDayOfYear(), 366);
    EXPECT_TRUE(FCalendarTime::CheckFields(2024, 2, 29, 23, 59, 59, 999));
    // Each row has one field out of range, so each check is tested alone. The order is year,
    // month, day, hour, minute, second, millisecond.
    const int Bad[][7] = {{2023, 2, 29, 0, 0, 0, 0},   {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},
                          {2024, 13, 1, 0, 0, 0, 0},   {2024, 4, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0},
                          {2024, 1, 1, 24, 0, 0, 0},   {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0},
                          {2024, 1, 1, 0, 0, 0, 1000}, {2024, 1, 1, -1, 0, 0, 0}};
    for (const auto& F : Bad)
    {
        EXPECT_FALSE(FCalendarTime::CheckFields(F[0], F[1], F[2], F[3], F[4], F[5], F[6])) << F[0] << "-" << F[1];
    }
    // On the 12-hour clock hour 0 is 12 and hour 13 is 1.
    EXPECT_EQ(FCalendarTime(2024, 1, 1, 0, 30).ExtractHour12(), 12);
    EXPECT_EQ(FCalendarTime(2024, 1, 1, 13, 5).ExtractHour12(), 1);
}

TEST(CalendarTimeFieldsDeathTest, InvalidFieldsEndTheProcess)
{
    // The constructor runs in a child process, which must end with this message on its error
    // output. Unchecked input therefore has to go through CheckFields or a parser, not straight to
    // the constructor.
    EXPECT_DEATH(FCalendarTime(2023, 2, 29, 1, 2, 3, 4), "Invalid Date values. Y:2023, M:2, D:29, H:1, M:2, S:3, Ms:4");
}

TEST(CalendarTimeClock, NowFollowsTheSystemClocks)
{
    // The precise clock the library reads: time() follows a coarse one that may still show the last second.
    auto Seconds = []
    {
        timespec Now{};
        clock_gettime(CLOCK_REALTIME, &Now);
        return Now.tv_sec;
    };
    // The clock is read before and after, so the two values under test must lie between these
    // bounds in whole seconds.
    const time_t Before = Seconds();
    const FCalendarTime Utc = FCalendarTime::UtcNow();
    const FCalendarTime Local = FCalendarTime::LocalNow();
    const time_t After = Seconds();
    EXPECT_GE(Utc.ToUnixSeconds(), int64_t(Before));
    EXPECT_LE(Utc.ToUnixSeconds(), int64_t(After));
    std::tm Fields{};
    localtime_r(&After, &Fields);
    // Local is the same moment shifted by the zone offset, so the difference is that offset plus
    // the time that passed between the two reads. The bound below allows for a second changing in
    // between.
    const int64_t Offset = Local.ToUnixSeconds() - Utc.ToUnixSeconds();
    EXPECT_LE(std::llabs(Offset - Fields.tm_gmtoff), After - Before + 1);
}

TEST(Iso8601Parse, FormsAndZones)
{
    struct FCase
    {
        const char16_t* Text;
        int64_t UnixSeconds;
        int32_t Millisecond;
    };
    // The zone offset is subtracted to reach UTC: 10:20:30+05:30 is 04:50:30, and +23:59 falls on
    // the day before. Without a zone the time is taken as UTC, and a date alone is midnight. Text
    // after Z is ignored. Fractions round to the nearest millisecond, so .1234 gives 123 and .1235
    // gives 124, and up to 18 digits are accepted.
    const FCase Cases[] = {
        // RFC 3339 section 5.8.
        {u"1985-04-12T23:20:50.52Z", 482196050, 520},
        {u"1996-12-19T16:39:57-08:00", 851042397, 0},
        {u"1937-01-01T12:00:27.87+00:20", Timegm(1937, 1, 1, 11, 40, 27), 870},
        {u"2024-01-15T10:20:30+05:30", Timegm(2024, 1, 15, 4, 50, 30), 0},
        {u"2024-01-15T10:20:30+0530", Timegm(2024, 1, 15, 4, 50, 30), 0},
        {u"2024-01-15T10:20:30-05:30", Timegm(2024, 1, 15, 15, 50, 30), 0},
        {u"2024-01-15T10:20:30-0530", Timegm(2024, 1, 15, 15, 50, 30), 0},
        {u"2024-01-15T10:20:30+05", Timegm(2024, 1, 15, 5, 20, 30), 0},
        {u"2024-01-15T10:20:30+23:59", Timegm(2024, 1, 14, 10, 21, 30), 0},
        {u"2024-01-15T10:20:30", Timegm(2024, 1, 15, 10, 20, 30), 0},
        {u"2024-01-15T10:20:30Zjunk", Timegm(2024, 1, 15, 10, 20, 30), 0},
        {u"2024-01-15", Timegm(2024, 1, 15), 0},
        {u"2024-02-29", Timegm(2024, 2, 29), 0},
        {u"2024-01-15T10:20:30.5Z", Timegm(2024, 1, 15, 10, 20, 30), 500},
        {u"2024-01-15T10:20:30.1234Z", Timegm(2024, 1, 15, 10, 20, 30), 123},
        {u"2024-01-15T10:20:30.1235Z", Timegm(2024, 1, 15, 10, 20, 30), 124},
        {u"2024-01-15T10:20:30.123456789012345678Z", Timegm(2024, 1, 15, 10, 20, 30), 123},
        {u"2024-01-15T10:20:30.9994Z", Timegm(2024, 1, 15, 10, 20, 30), 999},
    };
    for (const FCase& Case : Cases)
    {
        FCalendarTime Time;
        ASSERT_TRUE(FCalendarTime::ParseIso8601(Case.Text, Time)) << Narrow(Case.Text);
        // Comparing ticks, not seconds, also catches an error below one millisecond.
        EXPECT_EQ(Time.TickCount, FCalendarTime::FromUnixSeconds(Case.UnixSeconds).TickCount +
                                      Case.Millisecond * FDuration::TicksPerMillisecond)
            << Narrow(Case.Text);
    }
}

TEST(Iso8601Parse, RejectsAndLeavesTheValue)
{
    // The letters T and Z must be upper case, and second 60 is refused. A fraction needs 1 to 18
    // digits, and a zone goes up to 23 hours and 59 minutes. 4294967297 is 2^32 + 1, which would
    // pass as year 1 if it were cut to 32 bits.
    const char16_t* Texts[] = {
        u"",
        u"2023-02-29",
        u"2024",
        u"2024-",
        u"2024-01",
        u"20240115",
        u"2024-01-15t10:20:30Z",
        u"2024-01-15 10:20:30Z",
        u"2024-01-15T10:20:30z",
        u"2024-01-15T10:20Z",
        u"2024-01-15T10:20:",
        u"2024-01-15T24:00:00Z",
        u"1990-12-31T23:59:60Z",
        u"2024-01-15T10:20:30.Z",
        u"2024-01-15T10:20:30.1234567890123456789Z",
        u"2024-01-15T10:20:30.-5Z",
        u"2024-01-15T10:20:30+5",
        u"2024-01-15T10:20:30+053",
        u"2024-01-15T10:20:30+05x",
        u"2024-01-15T10:20:30+05:",
        u"2024-01-15T10:20:30+24:00",
        u"2024-01-15T10:20:30+0560",
        u"2024-01-15T10:20:30+05:99",
        u"2024-01-15T10:20:30+99",
        u"9999-12-31T23:59:59.9999Z",
        // A fraction that rounds up to 1000 ms fails rather than carrying into the next second.
        u"2024-01-15T10:20:30.9996Z",
        u"2024-12-31T23:59:59.99999+00:00",
        u"4294967297-01-01",
        u"-1-01-01",
        u"2024-01-15x",
    };
    for (const char16_t* Text : Texts)
    {
        // 77 ticks is a value that no row could produce, so a partial write before the failure
        // shows up.
        FCalendarTime Time = FCalendarTime::FromTicks(77);
        EXPECT_FALSE(FCalendarTime::ParseIso8601(Text, Time)) << Narrow(Text);
        EXPECT_EQ(Time.TickCount, 77) << Narrow(Text);
    }
    FCalendarTime Time;
    EXPECT_FALSE(FCalendarTime::ParseIso8601(nullptr, Time));
}

namespace
{
// Passes the length without the terminator, so Text must not be null. The fixed reference year
// keeps the results for two-digit years the same whenever the tests run.
bool ParseHttp(const char16_t* Text, FCalendarTime& Out, int32_t ReferenceYear = 2026)
{
    return FCalendarTime::ParseHttpDate(Text, int32_t(std::char_traits<char16_t>::length(Text)), ReferenceYear, Out);
}
} // namespace

TEST(HttpDateParse, ThreeFormsOfRfc7231)
{
    struct FCase
    {
        const char16_t* Text;
        int64_t UnixSeconds;
    };
    const int64_t Example = Timegm(1994, 11, 6, 8, 49, 37);
    // Runs of spaces count as one separator, and spaces at either end are skipped. With reference
    // year 2026 a two-digit year may lie up to 50 years ahead: 76 becomes 2076, while 77 would be
    // 51 years ahead and becomes 1977.
    const FCase Cases[] = {
        // RFC 7231 section 7.1.1.1.
        {u"Sun, 06 Nov 1994 08:49:37 GMT", Example},
        {u"Sunday, 06-Nov-94 08:49:37 GMT", Example},
        {u"Sun Nov  6 08:49:37 1994", Example},
        {u"Sun Nov 6 08:49:37 1994", Example},
        {u"  Sun,   06 Nov 1994   08:49:37 GMT  ", Example},
        // The day name is not checked against the date.
        {u"Mon, 06 Nov 1994 08:49:37 GMT", Example},
        {u"Thu, 29 Feb 2024 23:59:59 GMT", Timegm(2024, 2, 29, 23, 59, 59)},
        {u"Monday, 07-Nov-25 00:00:01 GMT", Timegm(2025, 11, 7, 0, 0, 1)},
        {u"Wednesday, 01-Jan-76 00:00:00 GMT", Timegm(2076, 1, 1)},
        {u"Thursday, 01-Jan-77 00:00:00 GMT", Timegm(1977, 1, 1)},
    };
    for (const FCase& Case : Cases)
    {
        FCalendarTime Time;
        ASSERT_TRUE(ParseHttp(Case.Text, Time)) << Narrow(Case.Text);
        EXPECT_EQ(Time.ToUnixSeconds(), Case.UnixSeconds) << Narrow(Case.Text);
        EXPECT_EQ(Time.ExtractMillisecond(), 0);
    }
    // The two-digit window follows the reference year.
    FCalendarTime Time;
    // Seen from 2060, the year 2094 is only 34 years ahead, so 94 no longer means 1994.
    ASSERT_TRUE(ParseHttp(u"Sunday, 06-Nov-94 08:49:37 GMT", Time, 2060));
    EXPECT_EQ(Time.ExtractYear(), 2094);
}

TEST(HttpDateParse, RejectsAndLeavesTheValue)
{
    // Names and GMT must match in case, and no other zone is taken. The form with spaces needs a
    // four-digit year and the form with dashes a two-digit one, so 94 and 1994 each fail in the
    // other's place. The long day name goes with the dashes: "Sun, 06-Nov-94" is refused.
    const char16_t* Texts[] = {
        u"",
        u"   ",
        u"sun, 06 Nov 1994 08:49:37 GMT",
        u"Sun, 06 Nov 1994 08:49:37 gmt",
        u"Sun, 06 nov 1994 08:49:37 GMT",
        u"Sun, 31 Nov 1994 08:49:37 GMT",
        u"Sun, 29 Feb 2023 08:49:37 GMT",
        u"Sun, 06 Nov 94 08:49:37 GMT",
        u"Sun, 00 Nov 1994 08:49:37 GMT",
        u"Sun, 06 Nov 1994 24:00:00 GMT",
        u"Sun, 06 Nov 1994 08:60:00 GMT",
        u"Sun, 06 Nov 1994 08:49:37 UTC",
        u"Sun, 06 Nov 1994 08:49:37 +0000",
        u"Sun, 06 Nov 1994 08:49:37 GMT extra",
        u"Sun 06 Nov 1994 GMT",
        // A time that does not split in three is refused, not read as midnight.
        u"Sun, 06 Nov 1994 08:49 GMT",
        u"Sunday, 06-Nov-94 08:49 GMT",
        u"Sunday, 06-Nov-94 GMT 08:49:37 GMT",
        u"Sun, 06-Nov-94 08:49:37 GMT",
        u"Sunday, 06-Nov-994 08:49:37 GMT",
        u"Sunday, 06-Nov-1994 08:49:37 GMT",
        u"Sunday, 06-Nov--1 08:49:37 GMT",
        u"Sunday, 06-Nov 08:49:37 GMT",
        u"Sun Nov 106 08:49:37 1994",
        u"Sun Nov 6 08:49 1994",
        u"Sun Nov 6 08:49:37 94",
        u"Sun Nov 6 08:49:37 1994 GMT",
        u"Sun Foo 6 08:49:37 1994",
    };
    for (const char16_t* Text : Texts)
    {
        FCalendarTime Time = FCalendarTime::FromTicks(77);
        EXPECT_FALSE(ParseHttp(Text, Time)) << Narrow(Text);
        EXPECT_EQ(Time.TickCount, 77) << Narrow(Text);
    }
    // The text ends at a zero unit even when the length says more.
    const char16_t Embedded[] = u"Sun, 06 Nov 1994 08:49:37 GMT\0junk";
    FCalendarTime Time;
    // The length counts the inner zero and "junk" but not the final terminator: 29 + 1 + 4 = 34
    // units. Read to the end, the text would be refused for what follows GMT.
    EXPECT_TRUE(FCalendarTime::ParseHttpDate(Embedded, int32_t(sizeof(Embedded) / 2 - 1), 2026, Time));
}

TEST(CalendarTimeFormat, PercentCodes)
{
    const FCalendarTime Time(2024, 3, 5, 7, 8, 9, 12);
    // Case matters in the codes: %S is seconds and %s is milliseconds with three digits, just as
    // %M is minutes and %m is the month.
    EXPECT_EQ(Time.Format(u"%Y-%m-%dT%H:%M:%S.%sZ"), FWideString(u"2024-03-05T07:08:09.012Z"));
    EXPECT_EQ(Time.Format(u"%Y.%m.%d-%H.%M.%S"), FWideString(u"2024.03.05-07.08.09"));
    // %D is the day of the year: 31 + 29 + 5 = 65. An unknown code yields its own letter, and a
    // single percent sign at the end is dropped.
    EXPECT_EQ(Time.Format(u"%y|%D|%%|%q|%"), FWideString(u"24|065|%|q|"));
    EXPECT_EQ(FCalendarTime(2024, 1, 1, 0, 30).Format(u"%h %A %a"), FWideString(u"12 AM am"));
    EXPECT_EQ(FCalendarTime(2024, 1, 1, 13, 5).Format(u"%h %A %a"), FWideString(u"01 PM pm"));
    EXPECT_EQ(FCalendarTime(7, 1, 1).Format(u"%Y"), FWideString(u"0007"));
    // A null format gives an array with no units at all, not even a terminator.
    EXPECT_EQ(Time.Format(nullptr).GetCharArray().Num(), 0);
}

TEST(HttpDateParse, WideStringFormAndParts)
{
    FCalendarTime Time;
    // This form takes no reference year; with a four-digit year in the text the result does not
    // depend on one.
    ASSERT_TRUE(FCalendarTime::ParseHttpDate(FWideString(u"Sun, 06 Nov 1994 08:49:37 GMT"), Time));
    EXPECT_EQ(Time.Format(u"%Y-%m-%d %H:%M:%S"), FWideString(u"1994-11-06 08:49:37"));
    EXPECT_FALSE(FCalendarTime::ParseHttpDate(FWideString(), Time));

    // Days run from Monday as 1 to Sunday as 7. Each function matches the whole name in its own
    // length and case and gives -1 for anything else.
    EXPECT_EQ(FCalendarTime::ParseShortDayName(FWideString(u"Sun")), 7);
    EXPECT_EQ(FCalendarTime::ParseShortDayName(FWideString(u"Sunday")), -1);
    EXPECT_EQ(FCalendarTime::ParseLongDayName(FWideString(u"Wednesday")), 3);
    EXPECT_EQ(FCalendarTime::ParseLongDayName(FWideString(u"Wed")), -1);
    EXPECT_EQ(FCalendarTime::ParseMonthName(FWideString(u"Dec")), 12);
    EXPECT_EQ(FCalendarTime::ParseMonthName(FWideString(u"dec")), -1);
    // -1 is not a valid time field, so it shows that a failed parse leaves the outputs alone.
    int32 Hour = -1, Minute = -1, Second = -1;
    EXPECT_FALSE(FCalendarTime::ParseTimeOfDay(FWideString(u"08:49"), Hour, Minute, Second));
    EXPECT_EQ(Hour, -1);
    // Empty pieces between colons are dropped, so the doubled colon still leaves three parts.
    EXPECT_TRUE(FCalendarTime::ParseTimeOfDay(FWideString(u"08::49:37"), Hour, Minute, Second));
    // Packs the three fields into one number to check them together: 8 * 10000 + 49 * 100 + 37.
    EXPECT_EQ(Hour * 10000 + Minute * 100 + Second, 84937);
    EXPECT_FALSE(FCalendarTime::ParseTimeOfDay(FWideString(u"08:60:00"), Hour, Minute, Second));
}
