/// \file FStatisticsService: collects a conference's statistics from its RTCP connection and hands the report to
/// the requester on the game thread; one collection per conference at a time.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/StatisticsCollection.h"

namespace LibRtc
{
// Made shared. Game thread: the request, the deferred RTCP event, the time-out and the delivery all run there;
// only the connection's report arrives on the signalling thread, which schedules the delivery on the session's
// ticker. A time-out of 0 or less arms none.
class FStatisticsService final : public IStatisticsService, public TSharedSelf<FStatisticsService>
{
public:
    // A report that never comes would leave the conference collecting for ever: 5 s ends it with an empty one.
    static constexpr double DefaultTimeoutSeconds = 5.0;

    explicit FStatisticsService(TSharedPointer<FTickService> InTickService,
                                double InTimeoutSeconds = DefaultTimeoutSeconds);

    // 0 started; 14 (AlreadyInProgress) while one runs, with a Warning, the completion destroyed uncalled.
    int32 GetConferenceStats(const TSharedPointer<FConference>& Conference, FRtcpStatsCompletion Completion) override;

private:
    struct FRequest;
    void RunEvent(const TSharedPointer<FRequest>& Request, const TSharedPointer<FRtcpConnection>& Connection);
    void Deliver(const TSharedPointer<FRequest>& Request, const TSharedPointer<IRtcpStatsReport>& Report);
    static bool IsCurrent(const FConference& Conference, const FGuidValue& RequestId);
    static void FinishGeneratingReport(FConference& Conference, const TSharedPointer<IRtcpStatsReport>& Report);

    TSharedPointer<FTickService> TickService;
    double TimeoutSeconds;
};
} // namespace LibRtc
