/// \file The statistics service's collections on the game thread, the connection's request through the client's
/// signalling thread, and both on a real call with a node-datachannel peer.
#include "LibRtc/Services/StatisticsService.h"
#include "../Core/RtcCoreTesting.h"
#include "../Transport/RtcpClientTesting.h"
#include "../Transport/StatsCallTesting.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/Transport/RtcpConnectionStats.h"
#include "Tests/Support/MediaAddress.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
// One id is used to open the session, fetch its ticker, build the conference and shut the session
// down. They must agree, or the ticks driven by the tests would not be those of the conference's
// session.
constexpr uint64 StatsSessionId = 41;

// A conference of one session with an RTCP connection whose signalling-thread requests wait in Posted until the
// test runs them.
class StatisticsService : public TavTest::FRtcCoreLogTest
{
protected:
    void SetUp() override
    {
        TavTest::FRtcCoreLogTest::SetUp();
        // A fatal check, so if the session cannot be opened the test body does not run and Ticker
        // is never used unset.
        ASSERT_EQ(TickService->InitSession(StatsSessionId), 0);
        Ticker = TickService->GetTicker(StatsSessionId);
        Conference = FConferencePool::MakeConference(FConferenceContext{StatsSessionId, 7}, FWideString(u"me"), 0,
                                                     FConferenceOptions(), FAudioSettings(), FConferenceCallbacks(),
                                                     MakeShared<FMessageIdSource>());
        // Replaces the hop to the signalling thread with a queue. Each test then decides when a
        // request is answered, or whether it is answered at all, and needs no waiting or locking.
        Connection->SetStatsSourceForTesting(nullptr, [this](FRtcpConnection::FStatsTask Task)
                                             { Posted.push_back(std::move(Task)); });
        Wrapper->RtcpConnection = Connection;
        Conference->SetRtcpConnectionWrapper(Wrapper);
    }
    void TearDown() override
    {
        // Requests a test left unanswered are dropped unrun before the session goes, so none of
        // them can complete into a session that has been shut down.
        Posted.clear();
        TickService->ShutdownSession(StatsSessionId);
        TavTest::FRtcCoreLogTest::TearDown();
    }

    // Shares the fixture's tick service, so Tick drives both the delivery of reports and the
    // time-out. A Timeout of 0 turns the time-out off.
    TSharedPointer<FStatisticsService> MakeService(double Timeout = FStatisticsService::DefaultTimeoutSeconds)
    {
        return MakeShared<FStatisticsService>(TickService, Timeout);
    }
    // Runs the posted requests as the signalling thread would, with the connection (no peer connection: each
    // completes with an empty report) or without it.
    void RunPosted(bool bConnectionAlive = true)
    {
        // The tasks are moved out first, so a request posted while one of them runs lands in
        // Posted and waits for the next call without disturbing this loop. The clear that follows
        // is there because a moved-from vector is not guaranteed to be empty.
        std::vector<FRtcpConnection::FStatsTask> Tasks = std::move(Posted);
        Posted.clear();
        for (FRtcpConnection::FStatsTask& Task : Tasks)
            Task(bConnectionAlive ? Connection : TSharedPointer<FRtcpConnection>());
    }
    void Tick(float Seconds = 0.01f) { Ticker->Tick(Seconds); }

    TSharedPointer<FTickService> TickService = MakeShared<FTickService>();
    TSharedPointer<FSessionTicker> Ticker;
    TSharedPointer<FConference> Conference;
    TSharedPointer<FRtcpConnectionWrapper> Wrapper = MakeShared<FRtcpConnectionWrapper>(
        nullptr, nullptr, FMediaOptions(), FRtcpConnectionWrapper::FLocalAnswerParsed(), FRtcpDataChannelCallbacks(),
        nullptr);
    TSharedPointer<FRtcpConnection> Connection = MakeShared<FRtcpConnection>();
    std::vector<FRtcpConnection::FStatsTask> Posted;
};

const char16_t* const StatsInProgressLine =
    u"LibRTCCore: LibRtc::FStatisticsService::GetConferenceStats. Collecting statistics is already in progress";
} // namespace

TEST_F(StatisticsService, OneCollectionAtATimeDeliveredInTheNextTick)
{
    const TSharedPointer<FStatisticsService> Service = MakeService();
    AdmitAllRtcLines();
    // Discards what has been logged so far, so that the lines read below belong to the two
    // requests.
    RtcLines();
    int32 First = 0;
    int32 Second = 0;
    bool bEmpty = false;
    EXPECT_EQ(Service->GetConferenceStats(Conference,
                                          [&](const TSharedPointer<IRtcpStatsReport>& Report)
                                          {
                                              EXPECT_TRUE(Ticker->IsInTick());
                                              bEmpty = !Report;
                                              ++First;
                                          }),
              0);
    // Code 14 is the refusal while a collection is running. The refused completion is never
    // called, which the check that Second is still 0 confirms after the delivery.
    EXPECT_EQ(Service->GetConferenceStats(Conference, [&](const TSharedPointer<IRtcpStatsReport>&) { ++Second; }), 14);
    const std::vector<std::u16string> Lines = RtcLines();
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), std::u16string(StatsInProgressLine)), 1);
    // Only the accepted request was posted; the refused one stopped before reaching the
    // connection.
    ASSERT_EQ(Posted.size(), 1u);
    // The report reaches the signalling thread's completion, which only schedules the delivery.
    RunPosted();
    EXPECT_EQ(First, 0);
    Tick();
    EXPECT_EQ(First, 1);
    EXPECT_TRUE(bEmpty);
    EXPECT_EQ(Second, 0);
    EXPECT_EQ(RtcLines().back(), u"LibRTCCore: LibRtc::FStatisticsService::FinishGeneratingReport. Process event");
    // The running collection is kept on the conference, and an empty completion there is what
    // makes it idle again.
    EXPECT_FALSE(Conference->StatsCollection.Completion);

    // Idle again; the connection gone before the signalling task ran also completes with an empty report.
    EXPECT_EQ(Service->GetConferenceStats(Conference, [&](const TSharedPointer<IRtcpStatsReport>& Report)
                                          { Second += Report ? 100 : 1; }),
              0);
    RunPosted(false);
    Tick();
    EXPECT_EQ(Second, 1);
}

TEST_F(StatisticsService, ARequestFromInsideTheCompletionIsRefused)
{
    const TSharedPointer<FStatisticsService> Service = MakeService();
    // Starts at a value that is neither success (0) nor refusal (14), so the later check also
    // proves that the completion ran.
    int32 Inner = -1;
    EXPECT_EQ(Service->GetConferenceStats(Conference, [&](const TSharedPointer<IRtcpStatsReport>&)
                                          { Inner = Service->GetConferenceStats(Conference, [](const auto&) {}); }),
              0);
    RunPosted();
    Tick();
    EXPECT_EQ(Inner, 14);
    // The collection counts as running until its completion has returned, so the same request is
    // accepted now.
    EXPECT_EQ(Service->GetConferenceStats(Conference, [](const auto&) {}), 0);
}

TEST_F(StatisticsService, WithoutAConnectionTheEventWaitsForOne)
{
    const TSharedPointer<FStatisticsService> Service = MakeService();
    // With no connection to ask, the request is still accepted with 0. It is kept among the
    // conference's deferred events, nothing is posted, and flushing those events with a connection
    // finally sends it.
    Wrapper->RtcpConnection = nullptr;
    int32 Calls = 0;
    EXPECT_EQ(Service->GetConferenceStats(Conference, [&](const TSharedPointer<IRtcpStatsReport>&) { ++Calls; }), 0);
    Tick();
    EXPECT_TRUE(Posted.empty());
    EXPECT_EQ(Conference->DeferredRtcpEvents.Num(), 1);
    Wrapper->RtcpConnection = Connection;
    Conference->FlushDeferredRtcpEvents(Connection);
    RunPosted();
    Tick();
    EXPECT_EQ(Calls, 1);
}

TEST_F(StatisticsService, WithoutATimeOutAMissingReportKeepsTheCollectionRunning)
{
    const TSharedPointer<FStatisticsService> Service = MakeService(0.0);
    int32 Calls = 0;
    EXPECT_EQ(Service->GetConferenceStats(Conference, [&](const TSharedPointer<IRtcpStatsReport>&) { ++Calls; }), 0);
    // No time-out was scheduled. The 20 ticks of one second below go far past the default limit,
    // yet the collection still runs and a new request gets 14 until the report arrives.
    EXPECT_EQ(Ticker->NumEvents(), 0);
    for (int32 Step = 0; Step < 20; ++Step)
        Tick(1.0f);
    EXPECT_EQ(Service->GetConferenceStats(Conference, [](const auto&) {}), 14);
    RunPosted();
    Tick();
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Service->GetConferenceStats(Conference, [](const auto&) {}), 0);
}

TEST_F(StatisticsService, TheTimeOutEndsACollectionAndItsLateReportIsDropped)
{
    const TSharedPointer<FStatisticsService> Service = MakeService();
    AdmitAllRtcLines();
    std::vector<bool> Delivered;
    EXPECT_EQ(Service->GetConferenceStats(Conference, [&](const TSharedPointer<IRtcpStatsReport>& Report)
                                          { Delivered.push_back(bool(Report)); }),
              0);
    // 49 ticks of 0.1 s make about 4.9 s, just short of the default time-out, and the 0.2 s tick
    // further down brings it to about 5.1 s. Keeping clear of the limit on both sides stops
    // rounding in the summed steps from deciding the result.
    for (int32 Step = 0; Step < 49; ++Step)
        Tick(0.1f);
    EXPECT_TRUE(Delivered.empty());
    RtcLines();
    Tick(0.2f);
    EXPECT_EQ(Delivered, std::vector<bool>{false});
    const std::vector<std::u16string> Lines = RtcLines();
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines[0], u"LibRTCCore: Failed to collecting statistics by timeout");

    // The next collection starts; the first one's late report is dropped and the second's time-out is untouched.
    int32 Next = 0;
    EXPECT_EQ(Service->GetConferenceStats(Conference, [&](const TSharedPointer<IRtcpStatsReport>&) { ++Next; }), 0);
    // The timed-out request was never run, so it still waits in front of the new one. Taking it
    // out by hand lets it complete first and on its own.
    ASSERT_EQ(Posted.size(), 2u);
    FRtcpConnection::FStatsTask Late = std::move(Posted[0]);
    Posted.erase(Posted.begin());
    Late(Connection);
    Tick();
    EXPECT_EQ(Delivered.size(), 1u);
    EXPECT_EQ(Next, 0);
    RunPosted();
    Tick();
    EXPECT_EQ(Next, 1);
    // Delivered in time: its time-out was cancelled.
    for (int32 Step = 0; Step < 60; ++Step)
        Tick(0.1f);
    EXPECT_EQ(Next, 1);
    EXPECT_EQ(Ticker->NumEvents(), 0);
}

TEST_F(StatisticsService, AConferenceGoneWhileCollectingDropsItsReport)
{
    const TSharedPointer<FStatisticsService> Service = MakeService();
    int32 Calls = 0;
    EXPECT_EQ(Service->GetConferenceStats(Conference, [&](const TSharedPointer<IRtcpStatsReport>&) { ++Calls; }), 0);
    // The fixture lets go of the conference but keeps the connection, so the posted request still
    // runs and completes. The ticks then go on for 6 s, which covers both ways a completion could
    // be called: the report and the time-out.
    Conference->SetRtcpConnectionWrapper(nullptr);
    Conference = nullptr;
    RunPosted();
    for (int32 Step = 0; Step < 60; ++Step)
        Tick(0.1f);
    EXPECT_EQ(Calls, 0);
}

// The whole path on a real call: the event, the client's signalling thread, the layer's report, the next tick.
TEST_F(StatisticsService, DeliversAReportFromARealCall)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    const TSharedPointer<FRtcpClient> Client = TavTest::StartRtcpClient();
    ASSERT_TRUE(Client);
    {
        // The inner scope ends the call before the client is uninitialised below.
        TavTest::FStatsCall Call(*Client);
        // The arguments reappear in the report as two messages sent and one received.
        ASSERT_TRUE(Call.Start(2, 1));
        // Swaps the fixture's queue for the client's real request route, so nothing lands in
        // Posted and the report arrives from another thread.
        Connection->SetStatsSourceForTesting(Call.Ours->Connection, MakeRtcpPostStatsRequest(Client, Connection));
        const TSharedPointer<FStatisticsService> Service = MakeService();
        TSharedPointer<IRtcpStatsReport> Report;
        bool bOnGame = false;
        EXPECT_EQ(Service->GetConferenceStats(Conference,
                                              [&](const TSharedPointer<IRtcpStatsReport>& Got)
                                              {
                                                  bOnGame = Ticker->IsInTick();
                                                  Report = Got;
                                              }),
                  0);
        // Each pass advances the session by 0.01 s but sleeps for 5 ms, so the default time-out
        // comes after about 500 passes. It would deliver an empty report, the loop would run to
        // its end and the check below would fail.
        for (int32 Spin = 0; Spin < 1000 && !Report; ++Spin)
        {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(Report);
        EXPECT_TRUE(bOnGame);
        const FRtcpDataChannelStats Totals = Report->GetDataChannelStats();
        EXPECT_EQ(Totals.MessagesSent, 2u);
        EXPECT_EQ(Totals.MessagesReceived, 1u);
        EXPECT_EQ(std::u16string(*Report->GetLocalCandidateInfo().CandidateType), u"host");
        // The fixture's connection outlives both the call and the client, so its links to them are
        // cut here first.
        Connection->SetStatsSourceForTesting(nullptr, FRtcpPostStatsRequest());
    }
    ASSERT_TRUE(Client->Uninitialize());
}
} // namespace LibRtc
