/// \file The one seam through which the platform reads its clocks, so tests can drive time.
#pragma once

#include "Core/Time/CalendarTime.h"

// The monotonic seconds (FPlatformClock::Seconds) and the UTC time (FCalendarTime::UtcNow) the platform objects
// read. Set only by tests, while no platform ticks on another thread.
struct FPlatformClockSeam
{
    using FSecondsFunction = double (*)();
    using FUtcNowFunction = FCalendarTime (*)();

    static double Seconds() { return SecondsFunction(); }
    static FCalendarTime UtcNow() { return UtcNowFunction(); }

#if TAV_TEST_SEAMS
    // Null restores the real clock.
    static void SetForTesting(FSecondsFunction Seconds, FUtcNowFunction UtcNow);
#endif

private:
    static FSecondsFunction SecondsFunction;
    static FUtcNowFunction UtcNowFunction;
};
