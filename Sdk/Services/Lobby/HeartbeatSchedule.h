/// \file FHeartbeatSchedule, the backend bookkeeping of a lobby record and a named session: when the next request
/// falls due, what is in flight and how many requests failed.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"

namespace Vell::Tarnwick
{
// The monotonic seconds clock every lobby record and session reads (CLOCK_MONOTONIC + 16777216.0 unless a test
// hands in its own).
using FMonotonicClock = TCallable<double()>;
FMonotonicClock MakeDefaultMonotonicClock();

// Times are the clock's seconds. A request is due when now - ReferenceTime reaches Interval. Game thread only.
struct FHeartbeatSchedule
{
    double Interval = 0.0;
    // Set when the record is marked for recovery.
    bool bRetryPending = false;
    double ReferenceTime = 0.0;
    double LastSuccessTime = 0.0;
    // Requests of the record in flight.
    int32 PendingRequestCount = 0;
    int32 ConsecutiveFailures = 0;
    int32 TotalFailures = 0;
    // The sessions' registrations in flight and their connection-class failures.
    int32 NumPendingAddRegistrants = 0;
    int32 NumPendingRemoveRegistrants = 0;
    int32 NumConsecutiveConnectionFailures = 0;
    int32 NumTotalConnectionFailures = 0;
    FMonotonicClock TimeSource;

    FHeartbeatSchedule(double InInterval, FMonotonicClock InTimeSource);

    double Now() const { return TimeSource ? TimeSource() : 0.0; }
    bool IsDue(double NowSeconds) const { return NowSeconds - ReferenceTime >= Interval; }
    // With bResetCounters the last success becomes now and the consecutive failures 0; then ReferenceTime becomes
    // now + Offset, which is returned.
    double Restart(bool bResetCounters, double Offset);
};
} // namespace Vell::Tarnwick
