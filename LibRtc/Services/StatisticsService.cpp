/// \file The statistics service's collection: request, deferred event, signalling-thread report, time-out.
#include "LibRtc/Services/StatisticsService.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/RtcScope.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/Transport/RtcpConnection.h"

namespace LibRtc
{
// What the event, the report's delivery and the time-out share of one collection.
struct FStatisticsService::FRequest
{
    // Weak, so a pending report or time-out does not keep a closed conference alive.
    TWeakPointer<FConference> Conference;
    FGuidValue RequestId;
    // Kept so that the time-out is removed from the same ticker that issued its handle.
    TSharedPointer<FSessionTicker> Ticker;
    // 0 means that no time-out was registered.
    uint64 TimeoutHandle = 0;

    void CancelTimeout() const
    {
        if (TimeoutHandle != 0)
            Ticker->RemoveTickEvent(TimeoutHandle);
    }
};

FStatisticsService::FStatisticsService(TSharedPointer<FTickService> InTickService, double InTimeoutSeconds)
    : TickService(std::move(InTickService)), TimeoutSeconds(InTimeoutSeconds)
{
}

// Returns 0 once the request is accepted; the report follows through the completion. A refused
// call neither stores nor calls its completion, so the caller must check the result.
int32 FStatisticsService::GetConferenceStats(const TSharedPointer<FConference>& Conference,
                                             FRtcpStatsCompletion Completion)
{
    FRtcScope Scope("LibRtc::FStatisticsService::GetConferenceStats");
    FConferenceStatsCollection& Collection = Conference->StatsCollection;
    int32 Idle = 0;
    // Tests and claims the collection in one atomic step. With the flag at 0 it becomes 1 and the
    // call goes on; with the flag already 1 nothing changes and the call is refused.
    if (!Collection.InProgress.compare_exchange_strong(Idle, 1))
    {
        FLogger::LogWarning(ELogCategory::Core, u"{0}. Collecting statistics is already in progress",
                            u"LibRtc::FStatisticsService::GetConferenceStats");
        return static_cast<int32>(EResultCode::AlreadyInProgress);
    }
    // Stored only after the claim, so a refused call cannot overwrite the completion of the
    // running one.
    Collection.Completion = std::move(Completion);
    Collection.RequestId = FGuidValue::NewGuid();

    const TSharedPointer<FRequest> Request = MakeShared<FRequest>();
    Request->Conference = Conference;
    Request->RequestId = Collection.RequestId;
    // Without a tick service a null ticker stands in, so the code below needs no null checks.
    Request->Ticker = TickService ? TickService->GetTicker(Conference->Context.SessionId)
                                  : TSharedPointer<FSessionTicker>(MakeShared<FNullSessionTicker>());
    // A time-out of zero or less registers nothing and leaves the handle at 0. The lambda captures
    // the conference and id, not the request: the request owns the ticker, which would then hold a
    // reference to itself.
    if (TimeoutSeconds > 0.0)
        Request->TimeoutHandle = Request->Ticker->AddTickEvent(
            static_cast<float>(TimeoutSeconds),
            [WeakConference = Request->Conference, RequestId = Request->RequestId](float) -> bool
            {
                const TSharedPointer<FConference> Target = WeakConference.Pin();
                // A collection already finished (its report came) must not finish a later one.
                if (Target && IsCurrent(*Target, RequestId))
                {
                    FLogger::LogWarning(ELogCategory::Core, u"Failed to collecting statistics by timeout");
                    // An empty report tells the completion that the time ran out.
                    FinishGeneratingReport(*Target, TSharedPointer<IRtcpStatsReport>());
                }
                return false;
            });

    // Queued after the time-out is registered, so the handle is already in place if the event runs
    // at once. Time spent waiting for a connection counts towards the time-out.
    Conference->ExecuteOnRtcpConnection(u"GetConferenceStats",
                                        [Self = PinSelf(), Request](const TSharedPointer<FRtcpConnection>& Connection)
                                        { Self->RunEvent(Request, Connection); });
    return 0;
}

// Asks for the report only if the request still counts. If it timed out while waiting for the
// connection, the completion has already been called and nothing is sent.
void FStatisticsService::RunEvent(const TSharedPointer<FRequest>& Request,
                                  const TSharedPointer<FRtcpConnection>& Connection)
{
    const TSharedPointer<FConference> Target = Request->Conference.Pin();
    if (!Target || !IsCurrent(*Target, Request->RequestId))
    {
        Request->CancelTimeout();
        return;
    }
    Connection->GetStats(
        [Self = PinSelf(), Request](const TSharedPointer<IRtcpStatsReport>& Report)
        {
            // Signalling thread: the rest runs on the game thread in the next session tick.
            Request->Ticker->AddTickEvent(0.0f,
                                          [Self, Request, Report](float) -> bool
                                          {
                                              Self->Deliver(Request, Report);
                                              return false;
                                          });
        });
}

// Drops late reports. If request A timed out and B has started since, A's report carries A's id,
// fails the check and leaves B running.
void FStatisticsService::Deliver(const TSharedPointer<FRequest>& Request,
                                 const TSharedPointer<IRtcpStatsReport>& Report)
{
    Request->CancelTimeout();
    const TSharedPointer<FConference> Target = Request->Conference.Pin();
    if (Target && IsCurrent(*Target, Request->RequestId))
        FinishGeneratingReport(*Target, Report);
}

// Both tests are needed: the id stays in place after a collection ends, so only the flag shows
// that it is over, and only the id tells a newer collection from this one.
bool FStatisticsService::IsCurrent(const FConference& Conference, const FGuidValue& RequestId)
{
    return Conference.StatsCollection.InProgress.load() != 0 && Conference.StatsCollection.RequestId == RequestId;
}

// The conference comes as a plain reference, so callers keep their pinned pointer until this
// returns, even if the completion releases other references.
void FStatisticsService::FinishGeneratingReport(FConference& Conference, const TSharedPointer<IRtcpStatsReport>& Report)
{
    FRtcScope Scope("LibRtc::FStatisticsService::FinishGeneratingReport");
    FLogger::LogVeryVerbose(ELogCategory::Core, u"{0}. Process event",
                            u"LibRtc::FStatisticsService::FinishGeneratingReport");
    FConferenceStatsCollection& Collection = Conference.StatsCollection;
    // The flag clears only after the completion returns: a request from inside it gets 14.
    if (Collection.Completion)
        Collection.Completion(Report);
    Collection.InProgress.exchange(0);
    // Moved to a local so that whatever the completion captured is destroyed on return, when the
    // flag is clear and the slot is empty.
    FRtcpStatsCompletion Taken = std::move(Collection.Completion);
    Collection.Completion.Reset();
}
} // namespace LibRtc
