/// \file The backend bookkeeping's construction and restart, and the default monotonic clock.
#include "Sdk/Services/Lobby/HeartbeatSchedule.h"

#include "Sdk/Platform/PlatformClockSeam.h"

namespace Vell::Tarnwick
{
FMonotonicClock MakeDefaultMonotonicClock()
{
    return FMonotonicClock([] { return FPlatformClockSeam::Seconds(); });
}

FHeartbeatSchedule::FHeartbeatSchedule(double InInterval, FMonotonicClock InTimeSource)
    : Interval(InInterval), TimeSource(std::move(InTimeSource))
{
    // The first request falls due one full Interval after construction, not at once.
    ReferenceTime = Now();
    LastSuccessTime = ReferenceTime;
}

double FHeartbeatSchedule::Restart(bool bResetCounters, double Offset)
{
    const double NowSeconds = Now();
    if (bResetCounters)
    {
        LastSuccessTime = NowSeconds;
        // TotalFailures and the connection failure counts keep their values across a restart.
        ConsecutiveFailures = 0;
    }
    // Offset shifts the due time: with Interval 30, a restart at 100 with Offset 5 falls due at
    // 135, with Offset -30 at once.
    ReferenceTime = NowSeconds + Offset;
    return ReferenceTime;
}
} // namespace Vell::Tarnwick
