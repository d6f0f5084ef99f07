/// \file The audio clock seam.
#include "Audio/Mixer/AudioClock.h"

#include "Core/Platform/PlatformProcess.h"

#include <atomic>
#include <sched.h>
#include <time.h>

namespace
{
// Reads time and sleeps through two atomic function pointers that take over while set; when null,
// the platform clock, sched_yield and nanosleep do the work.
std::atomic<FAudioClock::FSecondsFunction> GSeconds{nullptr};
std::atomic<FAudioClock::FSleepFunction> GSleep{nullptr};
} // namespace

double FAudioClock::Seconds()
{
    if (FSecondsFunction Function = GSeconds.load())
        return Function();
    return FPlatformClock::Seconds();
}

void FAudioClock::SleepMs(uint32 Milliseconds)
{
    if (FSleepFunction Function = GSleep.load())
        return Function(Milliseconds);
    if (Milliseconds == 0)
    {
        sched_yield();
        return;
    }
    // 1500 ms become 1 s and 500000000 ns.
    timespec Wait{time_t(Milliseconds / 1000), long(Milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back to Wait, so the loop sleeps only the
    // rest.
    while (nanosleep(&Wait, &Wait) != 0)
    {
    }
}

#if TAV_TEST_SEAMS
void FAudioClock::SetForTesting(FSecondsFunction Seconds, FSleepFunction Sleep)
{
    GSeconds.store(Seconds);
    GSleep.store(Sleep);
}
#endif
