/// \file FCalendarTime: field arithmetic, system clocks and the two date parsers.
#include "Core/Time/CalendarTime.h"
#include "Core/Base/FatalHook.h"

#include "Core/Containers/WideString.h"
#include "Core/Text/NumberText.h"
#include "Core/Text/WideCStr.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
// Index 0 is a filler, so a month number 1..12 indexes directly; callers must have checked the
// month first. February has its common-year length here, and DaysInMonth adds the leap day.
constexpr int32 MonthLengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days of a common year that precede each month. TicksOfFields adds the leap day itself for months
// after February.
constexpr int32 DaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Invalid fields are a caller's programming error; the process cannot go on with a made-up date.
[[noreturn]] void FailInvalidFields(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second,
                                    int32 Millisecond)
{
    // A fixed stack buffer keeps the report free of string allocation on the way to the abort. The
    // opening takes 42 units, the labels 28 and seven int32 values in plain decimal at most 77, so
    // 147 units and a terminator fit in 160.
    char16_t Text[160];
    int32 Used = 0;
    AppendCoreReportText(Text, 160, Used, u"LogCore: Fatal error: Invalid Date values.");
    // Labels and Values are read in parallel by the loop, so both must keep the same order and the
    // count of seven.
    const char16_t* const Labels[] = {u" Y:", u", M:", u", D:", u", H:", u", M:", u", S:", u", Ms:"};
    const int32 Values[] = {Year, Month, Day, Hour, Minute, Second, Millisecond};
    for (int32 Index = 0; Index < 7; ++Index)
    {
        AppendCoreReportText(Text, 160, Used, Labels[Index]);
        AppendCoreReportNumber(Text, 160, Used, Values[Index]);
    }
    CoreAbort(__FILE__, __LINE__, Text);
}

// Turns fields into ticks without checking them. Month indexes a table, so CheckFields must have
// passed before a call with outside values.
int64 TicksOfFields(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
    // Whole years before this one, counted in 64 bits so that the later products do not overflow
    // int32. For 1970 this is 1969: 718685 + 492 - 19 + 4 gives 719162 days before 1 January.
    const int64 PriorYears = Year - 1;
    int64 Days = PriorYears * 365 + PriorYears / 4 - PriorYears / 100 + PriorYears / 400 + DaysBeforeMonth[Month];
    if (Month > 2 && FCalendarTime::IsGregorianLeapYear(Year))
        ++Days;
    // Day is 1-based while Days counts full days already past. For 1 March 2024 the table gives
    // 59, the leap day makes 60, and this adds 0.
    Days += Day - 1;
    return ((((Days * 24 + Hour) * 60 + Minute) * 60 + Second) * 1000 + Millisecond) * FDuration::TicksPerMillisecond;
}

// Converts the C library's field bases: tm_year counts from 1900 and tm_mon from 0. Nanoseconds
// are cut, not rounded, to milliseconds, so 999,999,999 becomes 999 and stays within the range the
// constructor accepts.
FCalendarTime FromTm(const std::tm& Fields, long Nanoseconds)
{
    // A leap second from the C library folds into the last ordinary one.
    const int32 Second = Fields.tm_sec > 59 ? 59 : Fields.tm_sec;
    return FCalendarTime(Fields.tm_year + 1900, Fields.tm_mon + 1, Fields.tm_mday, Fields.tm_hour, Fields.tm_min,
                         Second, int32(Nanoseconds / 1'000'000));
}

// A piece of the text being parsed (not terminated).
struct FUnits
{
    // Points into the caller's text without owning it, so a piece must not outlive the string it
    // was cut from.
    const char16_t* Data = nullptr;
    int32 Length = 0;

    bool Equals(const char16_t* Name) const
    {
        int32 Index = 0;
        for (; Index < Length; ++Index)
        {
            // Testing for the name's terminator first stops the walk when the piece is longer:
            // "Mond" against "Mon" ends here at index 3.
            if (Name[Index] == 0 || Name[Index] != Data[Index])
                return false;
        }
        // The piece is used up; it matches only if the name ends here too, so "Mo" does not pass
        // for "Mon".
        return Name[Index] == 0;
    }
};

// Splits on one unit, dropping empty pieces; keeps at most MaxPieces and returns how many there are.
int32 SplitPieces(FUnits Text, char16_t Delimiter, FUnits* Pieces, int32 MaxPieces)
{
    int32 Count = 0;
    int32 Start = 0;
    // The loop runs one step past the last unit so that the end of the text closes the final piece
    // as a delimiter would.
    for (int32 Index = 0; Index <= Text.Length; ++Index)
    {
        if (Index < Text.Length && Text.Data[Index] != Delimiter)
            continue;
        if (Index > Start)
        {
            // Pieces beyond the limit are counted but not stored. Callers compare the count with
            // what they expect and so notice surplus pieces without an overrun of their array.
            if (Count < MaxPieces)
                Pieces[Count] = FUnits{Text.Data + Start, Index - Start};
            ++Count;
        }
        Start = Index + 1;
    }
    return Count;
}

// _wtoi of one piece. Pieces longer than any date field are refused outright.
bool PieceToInt(FUnits Piece, int32& Out)
{
    char16_t Terminated[64];
    // At most 63 units are accepted, which leaves one for the terminator.
    if (Piece.Length >= int32(sizeof(Terminated) / sizeof(Terminated[0])))
        return false;
    for (int32 Index = 0; Index < Piece.Length; ++Index)
        Terminated[Index] = Piece.Data[Index];
    Terminated[Piece.Length] = 0;
    // Like _wtoi, this reports no error: text without a leading number gives 0. A true result
    // means only that the piece fitted, so callers check the range of the value themselves.
    Out = FWideCStr::Atoi(Terminated);
    return true;
}

// Returns the 1-based position, so that a match in the month table is the month number itself, or
// -1, which fails the callers' range or sign tests.
int32 FindName(FUnits Text, const char16_t* const* Names, int32 Count)
{
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (Text.Equals(Names[Index]))
            return Index + 1;
    }
    return -1;
}

int32 ShortDayName(FUnits Text)
{
    static const char16_t* const Names[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    return FindName(Text, Names, 7);
}

int32 LongDayName(FUnits Text)
{
    static const char16_t* const Names[] = {u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                            u"Friday", u"Saturday", u"Sunday"};
    return FindName(Text, Names, 7);
}

int32 MonthName(FUnits Text)
{
    static const char16_t* const Names[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                            u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    return FindName(Text, Names, 12);
}

// Values are collected in a local array first, so the outputs stay untouched unless all three
// pieces convert. They are already stored when the upper limits are tested, so a false result may
// leave them changed.
bool TimeOfDay(FUnits Text, int32& Hour, int32& Minute, int32& Second)
{
    FUnits Pieces[3];
    int32 Values[3];
    // The count goes past 3 for surplus pieces, so both "08:49" and "08:49:37:01" are refused
    // here.
    if (SplitPieces(Text, u':', Pieces, 3) != 3)
        return false;
    for (int32 Index = 0; Index < 3; ++Index)
    {
        if (!PieceToInt(Pieces[Index], Values[Index]))
            return false;
    }
    Hour = Values[0];
    Minute = Values[1];
    Second = Values[2];
    return Hour <= 23 && Minute <= 59 && Second <= 59;
}

bool InRange(int32 Value, int32 Low, int32 High)
{
    return Value >= Low && Value <= High;
}

// A number read by wcstoul; false when no digit was read.
bool ReadUnsigned(const char16_t*& Cursor, uint32& Out)
{
    const char16_t* End = nullptr;
    Out = FWideCStr::Strtoul(Cursor, &End, 10);
    if (End == Cursor)
        return false;
    // The cursor moves only on success and then stands on the first unit after the number, where
    // the caller looks for a separator.
    Cursor = End;
    return true;
}

// The zone designator after the time; the offset in minutes east of UTC.
bool ReadZone(const char16_t* Cursor, int64& OffsetMinutes)
{
    OffsetMinutes = 0;
    // A time that ends without a designator is taken as UTC, the same as "Z".
    if (*Cursor == 0 || *Cursor == u'Z')
        return true;
    if (*Cursor != u'+' && *Cursor != u'-')
        return false;
    const int64 Sign = (*Cursor == u'-') ? -1 : 1;
    const char16_t* End = nullptr;
    const int64 Signed = FWideCStr::Strtoi64(Cursor, &End, 10);
    // Negating in unsigned arithmetic is defined even for the lowest int64, where negating the
    // signed value would overflow.
    const uint64 Magnitude = Signed < 0 ? 0 - uint64(Signed) : uint64(Signed);
    // The sign is not counted. The digit count tells the forms apart: 2 for "+05" and "+05:30", 4
    // for "+0530". A sign without digits leaves End at Cursor, gives -1 and is refused.
    const int64 Digits = End - Cursor - 1;
    uint64 Hours = 0;
    uint64 Minutes = 0;
    if (Digits == 2)
    {
        Hours = Magnitude;
        if (*End == u':')
        {
            const char16_t* MinuteCursor = End + 1;
            uint32 Value = 0;
            if (!ReadUnsigned(MinuteCursor, Value))
                return false;
            Minutes = Value;
        }
        else if (*End != 0)
        {
            return false;
        }
    }
    else if (Digits == 4)
    {
        // "-0530" arrives as magnitude 530, which splits into 5 hours and 30 minutes.
        Hours = Magnitude / 100;
        Minutes = Magnitude % 100;
    }
    else
    {
        return false;
    }
    if (Hours > 23 || Minutes > 59)
        return false;
    // The sign covers hours and minutes together: "-05:30" is -330, not -270.
    OffsetMinutes = Sign * int64(Hours * 60 + Minutes);
    return true;
}
} // namespace

FCalendarTime::FCalendarTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second,
                             int32 Millisecond)
{
    // The check must come before TicksOfFields, which uses Month as a table index.
    // FailInvalidFields does not return, so no object with made-up ticks comes out of here.
    if (!CheckFields(Year, Month, Day, Hour, Minute, Second, Millisecond))
        FailInvalidFields(Year, Month, Day, Hour, Minute, Second, Millisecond);
    TickCount = TicksOfFields(Year, Month, Day, Hour, Minute, Second, Millisecond);
}

FCalendarTime FCalendarTime::UtcNow()
{
    // POSIX time counts no leap seconds, so plain arithmetic gives what gmtime would, without its cost (the
    // platform reads this on every tick).
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    // The part below a millisecond is dropped: 123,456,789 ns adds 123 ms, which is 1,230,000
    // ticks.
    return FromTicks(FromUnixSeconds(int64(Now.tv_sec)).TickCount +
                     int64(Now.tv_nsec / 1'000'000) * FDuration::TicksPerMillisecond);
}

FCalendarTime FCalendarTime::LocalNow()
{
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    std::tm Fields{};
    // localtime_r fills the caller's structure, unlike localtime with its shared static one, so
    // concurrent calls do not overwrite each other's fields.
    localtime_r(&Now.tv_sec, &Fields);
    return FromTm(Fields, Now.tv_nsec);
}

bool FCalendarTime::IsGregorianLeapYear(int32 Year)
{
    // Century years are leap only when divisible by 400: 2000 is, 1900 is not.
    return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0));
}

int32 FCalendarTime::DaysInMonth(int32 Year, int32 Month)
{
    // Guards the table read below. The 0 it returns also makes the range 1..0 empty, so no day can
    // be valid in such a month.
    if (!InRange(Month, 1, 12))
        return 0;
    return (Month == 2 && IsGregorianLeapYear(Year)) ? 29 : MonthLengths[Month];
}

bool FCalendarTime::CheckFields(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second,
                                int32 Millisecond)
{
    // The order matters: year and month are tested before they decide the upper limit of the day.
    // 29 February passes for 2024 and fails for 2023, where the limit is 28.
    return InRange(Year, 1, 9999) && InRange(Month, 1, 12) && InRange(Day, 1, DaysInMonth(Year, Month)) &&
           InRange(Hour, 0, 23) && InRange(Minute, 0, 59) && InRange(Second, 0, 59) && InRange(Millisecond, 0, 999);
}

void FCalendarTime::ExtractDate(int32& Year, int32& Month, int32& Day) const
{
    // Julian day number to Gregorian date.
    int64 L = TickCount / TicksInDay + 1721426 + 68569;
    // N counts centuries, of which four make 146097 days. Integer division truncates in each step,
    // so the order of the operations is part of the method. Tick 0 starts with L = 1789995 and
    // gives N = 49, leaving L = 306.
    const int64 N = 4 * L / 146097;
    L = L - (146097 * N + 3) / 4;
    const int64 I = 4000 * (L + 1) / 1461001;
    L = L - 1461 * I / 4 + 31;
    // J numbers the months from March as 1. For tick 0 it is 11, and the day is 337 - 336 = 1.
    const int64 J = 80 * L / 2447;
    Day = int32(L - 2447 * J / 80);
    // L is 1 for January and February (J of 11 and 12), which belong to the next calendar year. It
    // takes 12 off the month and adds 1 to the year, so tick 0 ends as month 1 of year 1.
    L = J / 11;
    Month = int32(J + 2 - 12 * L);
    Year = int32(100 * (N - 49) + I + L);
}

// Runs the whole date conversion for one field, as do the month and day getters; code that needs
// several fields should call ExtractDate once.
int32 FCalendarTime::ExtractYear() const
{
    int32 Year, Month, Day;
    ExtractDate(Year, Month, Day);
    return Year;
}

int32 FCalendarTime::ExtractMonth() const
{
    int32 Year, Month, Day;
    ExtractDate(Year, Month, Day);
    return Month;
}

int32 FCalendarTime::ExtractDay() const
{
    int32 Year, Month, Day;
    ExtractDate(Year, Month, Day);
    return Day;
}

int32 FCalendarTime::ExtractDayOfYear() const
{
    int32 Year, Month, Day;
    ExtractDate(Year, Month, Day);
    // Adds the full lengths of the earlier months to the day: 1 March 2024 is 1 + 31 + 29 = 61.
    int32 DayOfYear = Day;
    for (int32 Prior = 1; Prior < Month; ++Prior)
        DayOfYear += DaysInMonth(Year, Prior);
    return DayOfYear;
}

int32 FCalendarTime::ExtractHour() const
{
    // Tick 0 is a midnight, so whole hours modulo 24 give the hour without going through the date.
    // The minute, second and millisecond getters work the same way.
    return int32((TickCount / FDuration::TicksPerHour) % 24);
}

int32 FCalendarTime::ExtractHour12() const
{
    const int32 Hour = ExtractHour() % 12;
    // Midnight and noon both leave 0 and read as 12; 13 reads as 1.
    return Hour == 0 ? 12 : Hour;
}

int32 FCalendarTime::ExtractMinute() const
{
    return int32((TickCount / FDuration::TicksPerMinute) % 60);
}

int32 FCalendarTime::ExtractSecond() const
{
    return int32((TickCount / FDuration::TicksPerSecond) % 60);
}

int32 FCalendarTime::ExtractMillisecond() const
{
    return int32((TickCount / FDuration::TicksPerMillisecond) % 1000);
}

namespace
{
// 719162 days after tick 0. Both Unix conversions use it, so they stay inverse to each other for
// whole seconds.
const int64 UnixEpochTicks = TicksOfFields(1970, 1, 1, 0, 0, 0, 0);
}

int64 FCalendarTime::ToUnixSeconds() const
{
    // A time 1.5 seconds before the epoch gives -1, not -2. Fractions of a second do not survive a
    // round trip through FromUnixSeconds.
    return (TickCount - UnixEpochTicks) / FDuration::TicksPerSecond;
}

FCalendarTime FCalendarTime::FromUnixSeconds(int64 Seconds)
{
    // The product with TicksPerSecond must fit in int64; nothing here checks it.
    return FromTicks(Seconds * FDuration::TicksPerSecond + UnixEpochTicks);
}

FWideString FCalendarTime::Format(const char16_t* FormatText) const
{
    FWideString Result;
    int32 Year, Month, Day;
    // The date is worked out once because several codes share it. Time fields are computed only
    // when their code appears.
    ExtractDate(Year, Month, Day);
    // The callback appends to the same Result that is handed to ExpandPercentCodes. It returns
    // true for a code it has written and false to leave the unit to that function.
    ExpandPercentCodes(Result, FormatText,
                       [&](char16_t Code)
                       {
                           switch (Code)
                           {
                           case u'Y':
                               AppendFormattedNumber(Result, u"%04i", Year);
                               return true;
                           case u'y':
                               // The remainder is padded, so 2005 prints "05".
                               AppendFormattedNumber(Result, u"%02i", Year % 100);
                               return true;
                           case u'm':
                               AppendFormattedNumber(Result, u"%02i", Month);
                               return true;
                           case u'd':
                               AppendFormattedNumber(Result, u"%02i", Day);
                               return true;
                           case u'D':
                               AppendFormattedNumber(Result, u"%03i", ExtractDayOfYear());
                               return true;
                           case u'H':
                               AppendFormattedNumber(Result, u"%02i", ExtractHour());
                               return true;
                           case u'h':
                               AppendFormattedNumber(Result, u"%02i", ExtractHour12());
                               return true;
                           case u'M':
                               AppendFormattedNumber(Result, u"%02i", ExtractMinute());
                               return true;
                           case u'S':
                               AppendFormattedNumber(Result, u"%02i", ExtractSecond());
                               return true;
                           case u's':
                               // Lower-case s is milliseconds, padded to three digits (7 prints
                               // "007"), while upper-case S is seconds.
                               AppendFormattedNumber(Result, u"%03i", ExtractMillisecond());
                               return true;
                           case u'A':
                               // Hours 0 to 11 are AM, so midnight prints AM and noon PM; paired
                               // with %h both show 12.
                               Result += ExtractHour() < 12 ? u"AM" : u"PM";
                               return true;
                           case u'a':
                               Result += ExtractHour() < 12 ? u"am" : u"pm";
                               return true;
                           default:
                               return false;
                           }
                       });
    return Result;
}

int32 FCalendarTime::ParseShortDayName(const FWideString& Text)
{
    // Wraps the string's units without copying them; the view is used only during this call.
    return ShortDayName(FUnits{*Text, Text.Len()});
}

int32 FCalendarTime::ParseLongDayName(const FWideString& Text)
{
    return LongDayName(FUnits{*Text, Text.Len()});
}

int32 FCalendarTime::ParseMonthName(const FWideString& Text)
{
    return MonthName(FUnits{*Text, Text.Len()});
}

bool FCalendarTime::ParseTimeOfDay(const FWideString& Text, int32& Hour, int32& Minute, int32& Second)
{
    return TimeOfDay(FUnits{*Text, Text.Len()}, Hour, Minute, Second);
}

bool FCalendarTime::ParseHttpDate(const FWideString& Text, FCalendarTime& Out)
{
    // The current UTC year serves as the reference for two-digit years. The overload below takes
    // it as an argument, so its result depends on its inputs alone.
    return ParseHttpDate(*Text, Text.Len(), UtcNow().ExtractYear(), Out);
}

bool FCalendarTime::ParseHttpDate(const char16_t* Text, int32 Length, int32 ReferenceYear, FCalendarTime& Out)
{
    if (!Text || Length <= 0)
        return false;
    // The text ends at its first zero unit, as a C-string search would see it.
    const FUnits Whole{Text, int32(FWideCStr::Strnlen(Text, size_t(Length)))};
    // Six is the piece count of the longest form.
    FUnits Pieces[6];
    const int32 Count = SplitPieces(Whole, u' ', Pieces, 6);
    // SplitPieces may return more than it stored, so this must precede the use of Count - 1 as an
    // index. Text made only of spaces gives 0 pieces.
    if (Count == 0 || Count > 6)
        return false;
    // Pieces are never empty when they come from SplitPieces, so the last unit exists. Dropping
    // the comma lets "Sun," match "Sun"; a lone comma becomes empty and matches no name.
    if (Pieces[0].Data[Pieces[0].Length - 1] == u',')
        --Pieces[0].Length;

    int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    // The last piece and the piece count choose the form. The day name must be a known one, but it
    // is not compared with the date.
    if (Pieces[Count - 1].Equals(u"GMT"))
    {
        if (Count == 6)
        {
            // Sun, 06 Nov 1994 08:49:37 GMT
            if (ShortDayName(Pieces[0]) < 0 || !PieceToInt(Pieces[1], Day) || Pieces[3].Length != 4 ||
                !PieceToInt(Pieces[3], Year))
                return false;
            // An unknown name gives -1, which the range test below refuses.
            Month = MonthName(Pieces[2]);
            if (!InRange(Day, 1, 31) || !InRange(Month, 1, 12) || !InRange(Year, 1, 9999) ||
                !TimeOfDay(Pieces[4], Hour, Minute, Second))
                return false;
        }
        else if (Count == 4)
        {
            // Sunday, 06-Nov-94 08:49:37 GMT
            FUnits DateParts[3];
            if (LongDayName(Pieces[0]) < 0 || SplitPieces(Pieces[1], u'-', DateParts, 3) != 3 ||
                !PieceToInt(DateParts[0], Day) || !PieceToInt(DateParts[2], Year))
                return false;
            Month = MonthName(DateParts[1]);
            // RFC 7231: the year has two digits, and one more than 50 years ahead is from the previous century.
            if (DateParts[2].Length != 2 || !FWideCStr::IsDigit(DateParts[2].Data[0]) ||
                !FWideCStr::IsDigit(DateParts[2].Data[1]))
                return false;
            // Puts the two digits into the reference century. With reference 2024, "94" becomes
            // 2094, 70 years ahead, and drops to 1994; "30" stays 2030, and "74", exactly 50
            // ahead, stays 2074.
            Year += (ReferenceYear / 100) * 100;
            if (Year - ReferenceYear > 50)
                Year -= 100;
            if (!InRange(Day, 1, 31) || !InRange(Month, 1, 12) || !InRange(Year, 1, 9999) ||
                !TimeOfDay(Pieces[2], Hour, Minute, Second))
                return false;
        }
        else
        {
            return false;
        }
    }
    else
    {
        // Sun Nov  6 08:49:37 1994
        if (Count != 5 || ShortDayName(Pieces[0]) < 0 || Pieces[2].Length < 1 || Pieces[2].Length > 2 ||
            !PieceToInt(Pieces[2], Day))
            return false;
        // The double space before a one-digit day leaves an empty piece, which SplitPieces drops,
        // so the indexes are the same for one and two digits.
        Month = MonthName(Pieces[1]);
        if (!InRange(Day, 1, 31) || !InRange(Month, 1, 12) || !TimeOfDay(Pieces[3], Hour, Minute, Second) ||
            Pieces[4].Length != 4 || !PieceToInt(Pieces[4], Year))
            return false;
    }
    // The earlier tests allow day 31 in any month; this one knows the month's length and refuses
    // 31 February.
    if (!CheckFields(Year, Month, Day, Hour, Minute, Second, 0))
        return false;
    // The fields are valid by now, so the ticks are computed directly, and Out is written after
    // the last possible failure.
    Out.TickCount = TicksOfFields(Year, Month, Day, Hour, Minute, Second, 0);
    return true;
}

// Walks one cursor through zero-terminated text. Each step either moves it past what was read or
// returns false, and Out is written only at the end.
bool FCalendarTime::ParseIso8601(const char16_t* Text, FCalendarTime& Out)
{
    if (!Text)
        return false;
    const char16_t* Cursor = Text;
    // The fields stay unsigned until their upper limits have been tested, so the later casts to
    // int32 cannot turn a huge number into a negative one.
    uint32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    // Each field but the last of the date and of the time is followed by one separator, whatever it is.
    if (!ReadUnsigned(Cursor, Year) || *Cursor++ == 0 || !ReadUnsigned(Cursor, Month) || *Cursor++ == 0 ||
        !ReadUnsigned(Cursor, Day))
        return false;
    // A date without a time keeps these zeros and means midnight UTC.
    int64 Millisecond = 0;
    int64 OffsetMinutes = 0;
    if (*Cursor == u'T')
    {
        ++Cursor;
        // Each separator is tested for the terminator as it is consumed, and the short circuit
        // then stops the reads before the cursor is used beyond the end of the text.
        if (!ReadUnsigned(Cursor, Hour) || *Cursor++ == 0 || !ReadUnsigned(Cursor, Minute) || *Cursor++ == 0 ||
            !ReadUnsigned(Cursor, Second))
            return false;
        if (*Cursor == u'.')
        {
            ++Cursor;
            // Strtoi64 would also take a sign or leading spaces, so a digit is required first.
            if (!FWideCStr::IsDigit(*Cursor))
                return false;
            const char16_t* End = nullptr;
            const int64 Fraction = FWideCStr::Strtoi64(Cursor, &End, 10);
            const int64 Digits = End - Cursor;
            // Eighteen digits fit in int64 with room for the rounding term below, and Scale
            // reaches at most 10^15.
            if (Digits > 18)
                return false;
            if (Digits <= 3)
            {
                // Short fractions are scaled up to milliseconds: ".5" gives 500, ".25" gives 250
                // and ".125" stays 125.
                Millisecond = Fraction * (Digits == 1 ? 100 : Digits == 2 ? 10 : 1);
            }
            else
            {
                // Scale is the power of ten for the digits beyond the third. For ".1235" it is 10,
                // and (1235 + 5) / 10 gives 124, while ".1234" gives 123.
                int64 Scale = 1;
                for (int64 Index = 3; Index < Digits; ++Index)
                    Scale *= 10;
                Millisecond = (Fraction + Scale / 2) / Scale; // half rounds up
            }
            Cursor = End;
        }
        // With or without a fraction, the cursor now stands where the zone designator would begin.
        if (!ReadZone(Cursor, OffsetMinutes))
            return false;
    }
    else if (*Cursor != 0)
    {
        return false;
    }

    // A fraction that rounds up to 1000 ms fails the field check below.
    if (Year > 9999 || Month > 12 || Day > 31 || Hour > 23 || Minute > 59 || Second > 59 ||
        !CheckFields(int32(Year), int32(Month), int32(Day), int32(Hour), int32(Minute), int32(Second),
                     int32(Millisecond)))
        return false;
    const int64 Local = TicksOfFields(int32(Year), int32(Month), int32(Day), int32(Hour), int32(Minute), int32(Second),
                                      int32(Millisecond));
    // The offset is east of UTC, so it is subtracted: 2024-01-01T01:00:00+02:00 becomes 23:00 on
    // 31 December 2023. Working on ticks lets the day, month and year roll over without further
    // field arithmetic.
    Out.TickCount = Local - OffsetMinutes * FDuration::TicksPerMinute;
    return true;
}
