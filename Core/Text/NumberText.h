/// \file Number and duration text beside FWideString's printf-style members: FDuration, FormatDuration and
/// NormalizeNegativeZero. FWideString::Sprintf and friends are declared with the string.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/WideString.h"

// 10^0 .. 10^19: every power of ten a uint64 holds.
inline constexpr uint64 UInt64PowersOfTen[20] = {1ull,
                                                 10ull,
                                                 100ull,
                                                 1000ull,
                                                 10000ull,
                                                 100000ull,
                                                 1000000ull,
                                                 10000000ull,
                                                 100000000ull,
                                                 1000000000ull,
                                                 10000000000ull,
                                                 100000000000ull,
                                                 1000000000000ull,
                                                 10000000000000ull,
                                                 100000000000000ull,
                                                 1000000000000000ull,
                                                 10000000000000000ull,
                                                 100000000000000000ull,
                                                 1000000000000000000ull,
                                                 10000000000000000000ull};

// A signed span of 100 ns ticks.
struct FDuration
{
    static constexpr int64 TicksPerMillisecond = 10'000;
    static constexpr int64 TicksPerSecond = 10'000'000;
    static constexpr int64 TicksPerMinute = 600'000'000;
    static constexpr int64 TicksPerHour = 36'000'000'000;
    static constexpr int64 TicksPerDay = 864'000'000'000;

    int64 Ticks = 0;

    constexpr FDuration() = default;
    constexpr explicit FDuration(int64 InTicks) : Ticks(InTicks) {}
};

// Appends one number through the wide printf (Format holds one int32 conversion).
void AppendFormattedNumber(FWideString& Out, const char16_t* Format, int32 Value);

// The walk of the %-code patterns: plain units are copied, "%" and the unit after it go to ExpandCode, which
// returns false for a unit that is no code (that unit is then copied); a trailing "%" ends the walk.
template <typename FExpand> void ExpandPercentCodes(FWideString& Out, const char16_t* Pattern, FExpand&& ExpandCode)
{
    for (const char16_t* Cursor = Pattern; Cursor && *Cursor; ++Cursor)
    {
        if (*Cursor != u'%')
        {
            Out.AppendChar(*Cursor);
            continue;
        }
        const char16_t Code = *++Cursor;
        if (Code == 0)
            return;
        if (!ExpandCode(Code))
            Out.AppendChar(Code);
    }
}

// Value becomes Value + 0.0, so that negative zero prints as 0.
inline void NormalizeNegativeZero(double& Value)
{
    Value = Value + 0.0;
}

// "-" for a negative span, else "+", then the pattern with its codes expanded (absolute values):
// %d days, %D days as 8 digits, %h hours (2), %m minutes (2), %s seconds (2), %f milliseconds (3),
// %u microseconds (6), %t ticks (7), %n nanoseconds (9) within the next larger unit. A '%' before any other
// unit writes that unit; a trailing '%' ends the text. A null pattern counts as empty.
FWideString FormatDuration(FDuration Span, const char16_t* Pattern);
