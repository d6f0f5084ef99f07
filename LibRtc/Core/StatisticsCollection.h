/// \file What the core knows of statistics: the completion that receives a conference's report, the per-conference
/// collection state the statistics service keeps, and the service's interface as the conference manager calls it.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Text/Guid.h"

#include <atomic>

namespace LibRtc
{
class FConference;
class IRtcpStatsReport;

// The report may be empty (no peer connection, the connection gone, the collection timed out).
using FRtcpStatsCompletion = TCallable<void(const TSharedPointer<IRtcpStatsReport>&)>;

// One conference's collection; used only by the statistics service, on the game thread but for the flag.
struct FConferenceStatsCollection
{
    std::atomic<int32> InProgress{0};
    // Made anew for each collection, so that a late report of an earlier one is dropped.
    FGuidValue RequestId;
    FRtcpStatsCompletion Completion;
};

// Game thread. 0 when a collection started, 14 while one runs for the conference.
class IStatisticsService
{
public:
    virtual ~IStatisticsService() = default;
    virtual int32 GetConferenceStats(const TSharedPointer<FConference>& Conference,
                                     FRtcpStatsCompletion Completion) = 0;
};
} // namespace LibRtc
