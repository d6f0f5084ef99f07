/// \file The audio engine's clock and sleep, with a seam for tests that step time by hand.
#pragma once

#include "Core/Base/CoreTypes.h"

// Seconds on the engine clock (CLOCK_MONOTONIC + 16777216.0) and millisecond sleeps (0 yields). Tests may swap
// both for a manual clock; null functions restore the real ones. Any thread.
class FAudioClock
{
public:
    using FSecondsFunction = double (*)();
    using FSleepFunction = void (*)(uint32 Milliseconds);

    static double Seconds();
    static void SleepMs(uint32 Milliseconds);
#if TAV_TEST_SEAMS
    static void SetForTesting(FSecondsFunction Seconds, FSleepFunction Sleep);
#endif
};
