/// \file The conference platform over the real WebRTC threads, tick service and conference services: library and
/// session lifecycle, refusals inside a tick, session validation, network and background changes and thread posts.
#include "LibRtc/Platform.h"
#include "Core/ConferenceScenario.h"
#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/SessionTicker.h"

#include <gtest/gtest.h>

#include <future>

namespace LibRtc
{
namespace
{
using FStrings = std::vector<std::string>;
using FLines = std::vector<std::u16string>;

// The real client, failing its start or stop when told to.
class FFailingRtcpClient : public FRtcpClient
{
public:
    // The flag is tested first, so a forced failure returns before the real client has started
    // anything, and a later Initialize with the flag cleared starts from scratch.
    bool Initialize(const FRtcpClientConfig& Config) override
    {
        return !bFailInitialize && FRtcpClient::Initialize(Config);
    }
    // A forced failure leaves the real client running. The flag has to be cleared and the stop
    // repeated before the test ends, which TearDown does for a platform that is still initialised.
    bool Uninitialize() override
    {
        if (bFailUninitialize)
            return false;
        return FRtcpClient::Uninitialize();
    }
    bool bFailInitialize = false;
    bool bFailUninitialize = false;
};

// The engine clock, set by the test.
class FManualClock : public FCoreAdapter
{
public:
    FManualClock() : FCoreAdapter(GetLogService()) {}
    double GetSeconds() const override { return Now; }
    // Tests move this by hand between ticks; the elapsed time a tick reports is the difference
    // between two readings, so the start value of 100 has no effect on the results.
    double Now = 100.0;
};

// Builds an uninitialised platform around services the fixture also holds: tests make the client
// fail, move the clock, reach a session's ticker and inspect the conference pool from outside.
// Most of the services come from the scenario S, so conferences made through S.Connected are the
// ones the platform closes, and S.TakeEvents shows what their callbacks received.
class Platform : public TavTest::FRtcCoreLogTest
{
protected:
    void SetUp() override
    {
        FRtcCoreLogTest::SetUp();
        Client->WeakSelf = Client;
        FPlatformServices Services;
        Services.RtcpClient = Client;
        Services.TickService = Ticks;
        Services.ConnectionEvents = S.ConnectionEvents;
        Services.ConferencePool = S.Pool;
        Services.TaskService = S.Tasks;
        Services.AudioLinks = S.AudioLinks;
        Services.DataLinks = S.DataLinks;
        Services.VideoLinks = S.VideoLinks;
        Services.LogService = GetLogService();
        Services.CoreAdapter = Clock;
        Made = MakeShared<FPlatform>(std::move(Services));
    }
    void TearDown() override
    {
        // Shutdown on an uninitialised platform answers 2, so tests that have already shut down,
        // or never started, are skipped here.
        if (Made->IsInitialized())
        {
            // A test may end with the forced failure still on; without this reset the Shutdown
            // below would return 1000 and the client would stay up.
            Client->bFailUninitialize = false;
            EXPECT_EQ(Made->Shutdown(), 0);
        }
        FRtcCoreLogTest::TearDown();
    }

    // The defaults describe a session that validates with 0: foreground, online, leaving rooms in
    // the background. The fields are raw uint32 values, so other tests can also pass numbers
    // outside the enums.
    static FSessionOptions Options(EApplicationStatus App = EApplicationStatus::Foreground,
                                   ENetworkStatus Net = ENetworkStatus::Online,
                                   EBackgroundMode Mode = EBackgroundMode::LeaveRooms)
    {
        return {uint32(App), uint32(Net), uint32(Mode)};
    }
    ENetworkMode Mode() const { return Client->GetNetworkMode(); }

    TavTest::FConferenceScenario S;
    TSharedPointer<FFailingRtcpClient> Client = MakeShared<FFailingRtcpClient>();
    TSharedPointer<FTickService> Ticks = MakeShared<FTickService>();
    TSharedPointer<FManualClock> Clock = MakeShared<FManualClock>();
    TSharedPointer<FPlatform> Made;
};

// Walks through the result codes of the library's own state: 2 while it is not initialised, 1000
// when the client fails to start, 11 for a second Init. The log lines are compared as complete
// lists, so an additional line fails the test too.
TEST_F(Platform, LibraryLifecycleRefusalsAndTheirLines)
{
    AdmitAllRtcLines();
    // Shutdown before Init still brackets itself with both flag lines.
    EXPECT_EQ(Made->Shutdown(), 2);
    EXPECT_EQ(RtcLines(), (FLines{u"LibRTCCore: 'ShutdownInProgress' has been changed to 'true'",
                                  u"LibRTCCore: Shutting down LibRTC...", u"LibRTCCore: LibRTC is not initialized.",
                                  u"LibRTCCore: 'ShutdownInProgress' has been changed to 'false'"}));
    EXPECT_FALSE(Made->IsShutdownInProgress());
    // The library state is checked before the session is looked up: these calls answer 2 although
    // session 1 does not exist, where an initialised library would answer 2000.
    EXPECT_EQ(Made->InitSession(1, Options()), 2);
    EXPECT_EQ(Made->Tick(1), 2);
    EXPECT_EQ(Made->ShutdownSession(1), 2);
    EXPECT_EQ(Made->ValidateSession(1), 2);

    Client->bFailInitialize = true;
    RtcLines();
    EXPECT_EQ(Made->Init(), 1000);
    EXPECT_EQ(RtcLines(), (FLines{u"LibRTCCore: Initializing LibRTC...", u"LibRTCRTCP: Failed to initialize RTCP."}));
    // A failed start must leave the state untouched, otherwise the retry below would get 11
    // instead of 0.
    EXPECT_FALSE(Made->IsInitialized());

    Client->bFailInitialize = false;
    EXPECT_EQ(Made->Init(), 0);
    EXPECT_TRUE(Made->IsInitialized());
    RtcLines();
    EXPECT_EQ(Made->Init(), 11);
    EXPECT_EQ(RtcLines(),
              (FLines{u"LibRTCCore: Initializing LibRTC...", u"LibRTCCore: LibRTC is already initialized."}));
    EXPECT_TRUE(Made->IsInitialized());
}

// Sessions and their conferences go even when the client refuses to stop, and they do not come
// back. The library itself stays initialised, so the caller can go on using it or try Shutdown
// again.
TEST_F(Platform, AFailedStopLeavesTheLibraryUpWithoutSessionsAndALaterShutdownFinishes)
{
    ASSERT_EQ(Made->Init(), 0);
    ASSERT_EQ(Made->InitSession(7, Options()), 0);
    const TSharedPointer<FConference> Conference = S.Connected({7, 1});
    Client->bFailUninitialize = true;
    RtcLines();
    EXPECT_EQ(Made->Shutdown(), 1000);
    EXPECT_EQ(RtcLines(), FLines{u"LibRTCRTCP: Failed to uninitialize RTCP."});
    EXPECT_TRUE(Made->IsInitialized());
    // The in-progress flag has to be reset on the failure path too, not just after a complete
    // shutdown.
    EXPECT_FALSE(Made->IsShutdownInProgress());
    EXPECT_FALSE(Made->HasSession(7));
    EXPECT_EQ(S.TakeEvents(), FStrings{"ConferenceError 9"});
    // Still usable: a new session is made and the next shutdown completes.
    EXPECT_EQ(Made->InitSession(8, Options()), 0);
    Client->bFailUninitialize = false;
    EXPECT_EQ(Made->Shutdown(), 0);
    EXPECT_FALSE(Made->IsInitialized());
}

TEST_F(Platform, SessionLifecycleAndLinesNameTheSessionByIndexNotAddress)
{
    ASSERT_EQ(Made->Init(), 0);
    // A session handle can be an address in the caller's process. The expected lines therefore
    // name the session by a small index: 1 for this one, and 0 for a handle that is not known.
    const uint64 Address = 0x7ffd12345678;
    ASSERT_EQ(Made->InitSession(Address, Options()), 0);
    RtcLines();
    EXPECT_EQ(Made->InitSession(Address, Options()), 11);
    // Unknown handles give 2000 here, as opposed to 11 for a session that exists already. None of
    // these calls creates the session it asks for.
    EXPECT_EQ(Made->Tick(Address + 1), 2000);
    EXPECT_EQ(Made->ShutdownSession(Address + 1), 2000);
    EXPECT_EQ(Made->NetworkStatusChanged(Address + 1, 2, 1), 2000);
    EXPECT_EQ(Made->ApplicationStatusChanged(Address + 1, 3, 2, 0.0, false), 2000);
    EXPECT_EQ(RtcLines(), (FLines{u"LibRTCCore: LibRTC session (1) is already initialized.",
                                  u"LibRTCCore: LibRTC session (0) has not been found",
                                  u"LibRTCCore: LibRTC session (0) is unknown.",
                                  u"LibRTCCore: LibRTC session (0) has not been found",
                                  u"LibRTCCore: LibRTC session (0) has not been found"}));

    // The session's conferences end with ShutdownInvoked; other sessions' stay.
    const TSharedPointer<FConference> Own = S.Connected({Address, 1});
    // No session 5 was made on the platform; the conference exists just in the pool. That is
    // enough to show that the shutdown picks conferences by their session handle.
    const TSharedPointer<FConference> Other = S.Connected({5, 1});
    ASSERT_EQ(Made->ShutdownSession(Address), 0);
    EXPECT_EQ(S.TakeEvents(), FStrings{"ConferenceError 9"});
    EXPECT_FALSE(Made->HasSession(Address));
    EXPECT_TRUE(S.Pool->HasConference({5, 1}));
}

// A tick callback calls back into the platform. The calls that would change or re-enter sessions
// during the tick are answered with 1 and have no effect, while the tick itself still finishes
// with 0.
TEST_F(Platform, TheTickPassesElapsedTimeAndRefusesLifecycleCallsFromInside)
{
    ASSERT_EQ(Made->Init(), 0);
    ASSERT_EQ(Made->InitSession(1, Options()), 0);
    // Moved after InitSession, and the first tick reports 0.25, so elapsed time counts from the
    // creation of the session and not from zero. The next tick reports 0.5, the time since the
    // previous one.
    Clock->Now += 0.25;
    std::vector<float> Deltas;
    std::vector<int32> Inner;
    Ticks->GetTicker(1)->AddTickEvent(0.0f,
                                      [&](float Delta)
                                      {
                                          Deltas.push_back(Delta);
                                          // A braced list is evaluated from left to right, so the
                                          // answers line up with the expected list {1, 1, 1, 11,
                                          // 1}.
                                          Inner = {Made->Tick(1), Made->InitSession(2, Options()),
                                                   Made->ShutdownSession(1), Made->Init(), Made->Shutdown()};
                                          // Returning true keeps the callback for the next tick.
                                          // The first run sees one delta and stays; the second
                                          // sees two and returns false.
                                          return Deltas.size() < 2;
                                      });
    RtcLines();
    EXPECT_EQ(Made->Tick(1), 0);
    // Init checks for an initialised library first.
    EXPECT_EQ(Inner, (std::vector<int32>{1, 1, 1, 11, 1}));
    const FLines Lines = RtcLines();
    // Searched for instead of comparing the full list, because the other refused calls may log
    // lines of their own.
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), u"LibRTCCore: LibRTC tick invoked during the LibRTC tick"),
              Lines.end());
    Clock->Now += 0.5;
    EXPECT_EQ(Made->Tick(1), 0);
    EXPECT_EQ(Deltas, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_TRUE(Made->HasSession(1));
    EXPECT_FALSE(Made->HasSession(2));
}

// Result codes of ValidateSession: 2001 for a session that is offline or disabled, 2002 for one
// that is suspended or constrained in the background with LeaveRooms, and 2147483647 when one of
// the three values lies outside its enum. KeepRoomsAlive lifts the background refusal but not the
// network one.
TEST_F(Platform, ValidationByNetworkApplicationStatusAndBackgroundMode)
{
    ASSERT_EQ(Made->Init(), 0);
    using A = EApplicationStatus;
    using N = ENetworkStatus;
    using B = EBackgroundMode;
    struct FCase
    {
        FSessionOptions Options;
        int32 Expected;
    };
    const FCase Cases[] = {
        {{uint32(A::Foreground), uint32(N::Online), uint32(B::LeaveRooms)}, 0},
        {{uint32(A::BackgroundSuspended), uint32(N::Online), uint32(B::KeepRoomsAlive)}, 0},
        {{uint32(A::BackgroundSuspended), uint32(N::Online), uint32(B::LeaveRooms)}, 2002},
        {{uint32(A::BackgroundConstrained), uint32(N::Online), uint32(B::LeaveRooms)}, 2002},
        {{uint32(A::Foreground), uint32(N::Offline), uint32(B::KeepRoomsAlive)}, 2001},
        {{uint32(A::BackgroundSuspended), uint32(N::Offline), uint32(B::KeepRoomsAlive)}, 2001},
        {{uint32(A::Foreground), uint32(N::Disabled), uint32(B::LeaveRooms)}, 2001},
        {{uint32(A::Foreground), 9, uint32(B::LeaveRooms)}, 2147483647},
        {{7, uint32(N::Online), uint32(B::LeaveRooms)}, 2147483647},
        {{uint32(A::BackgroundUnconstrained), uint32(N::Online), 4}, 2147483647},
    };
    uint64 Handle = 100;
    for (const FCase& Case : Cases)
    {
        // Each case gets its own handle, starting at 101, since a repeated one would be refused
        // with 11. InitSession accepts the unknown values as well; they show up at validation.
        ASSERT_EQ(Made->InitSession(++Handle, Case.Options), 0);
        RtcLines();
        EXPECT_EQ(Made->ValidateSession(Handle), Case.Expected) << Handle;
        EXPECT_TRUE(RtcLines().empty()) << Handle;
    }
    EXPECT_EQ(Made->ValidateSession(1), 2000);
}

// Closing conferences is decided per session, but the network mode of the threads is shared. It
// stays enabled as long as one session is online and goes off with the last, whether that session
// changes status or is shut down.
TEST_F(Platform, NetworkChangesCloseTheSessionsConferencesAndSwitchTheThreadsWhenNoSessionIsOnline)
{
    ASSERT_EQ(Made->Init(), 0);
    ASSERT_EQ(Made->InitSession(1, Options()), 0);
    ASSERT_EQ(Made->InitSession(2, Options()), 0);
    S.Connected({1, 1});
    S.Connected({2, 1});
    EXPECT_EQ(Made->NetworkStatusChanged(1, 2, uint32(ENetworkStatus::Offline)), 0);
    EXPECT_EQ(S.TakeEvents(), FStrings{"ConferenceError 2001"});
    EXPECT_TRUE(S.Pool->HasConference({2, 1}));
    EXPECT_EQ(Mode(), ENetworkMode::NetworkMode_Enabled) << "session 2 is still online";
    EXPECT_EQ(Made->NetworkStatusChanged(2, 2, uint32(ENetworkStatus::Disabled)), 0);
    EXPECT_EQ(Mode(), ENetworkMode::NetworkMode_Disabled);
    EXPECT_EQ(Made->ValidateSession(2), 2001);
    // Session 1 went offline earlier and was not removed, so its return alone switches the shared
    // mode on again while session 2 is still disabled.
    EXPECT_EQ(Made->NetworkStatusChanged(1, 1, uint32(ENetworkStatus::Online)), 0);
    EXPECT_EQ(Mode(), ENetworkMode::NetworkMode_Enabled);
    // The last online session leaving turns networking off; with none left the start status decides.
    EXPECT_EQ(Made->ShutdownSession(1), 0);
    EXPECT_EQ(Mode(), ENetworkMode::NetworkMode_Disabled);
    EXPECT_EQ(Made->ShutdownSession(2), 0);
    EXPECT_EQ(Mode(), ENetworkMode::NetworkMode_Enabled);
}

// Session 1 keeps its rooms in the background and session 2 leaves them, so the same kind of
// change produces no event for the first and error 2002 for the second.
TEST_F(Platform, BackgroundLeavesOrKeepsRoomsAndForegroundStampsOnlyThatSession)
{
    ASSERT_EQ(Made->Init(), 0);
    ASSERT_EQ(Made->InitSession(
                  1, Options(EApplicationStatus::Foreground, ENetworkStatus::Online, EBackgroundMode::KeepRoomsAlive)),
              0);
    ASSERT_EQ(Made->InitSession(2, Options()), 0);
    const TSharedPointer<FConference> Kept = S.Connected({1, 1});
    const TSharedPointer<FConference> Other = S.Connected({3, 1});
    S.Connected({2, 1});
    EXPECT_EQ(Made->ApplicationStatusChanged(1, 3, uint32(EApplicationStatus::BackgroundSuspended), 0.0, false), 0);
    EXPECT_TRUE(S.TakeEvents().empty());
    EXPECT_EQ(Made->ApplicationStatusChanged(2, 3, uint32(EApplicationStatus::BackgroundConstrained), 0.0, false), 0);
    EXPECT_EQ(S.TakeEvents(), FStrings{"ConferenceError 2002"});
    EXPECT_EQ(Made->ValidateSession(2), 2002);

    // The 42.5 is the time spent in the background. It is written to the conferences of session 1;
    // the conference under handle 3 keeps 0.0.
    EXPECT_EQ(Made->ApplicationStatusChanged(1, 2, uint32(EApplicationStatus::Foreground), 42.5, false), 0);
    EXPECT_EQ(Kept->BackgroundDuration, 42.5);
    EXPECT_EQ(Other->BackgroundDuration, 0.0);
    EXPECT_EQ(Made->ValidateSession(1), 0);
}

TEST_F(Platform, WorkIsPostedToTheChosenThreadOnlyAndNeverInline)
{
    // Named variables instead of temporaries, so that the test can look at a task after the call:
    // a refused one must still be callable.
    TCallable<void()> Early = [] {};
    EXPECT_EQ(Made->InvokeOnThread(EThreadContext::Signaling, Early), 2);
    EXPECT_EQ(Made->IsCurrentThread(EThreadContext::Signaling).Code, 2);
    ASSERT_EQ(Made->Init(), 0);

    bool bRan = false;
    TCallable<void()> Stray = [&bRan] { bRan = true; };
    // 3 is outside the accepted thread values. The task is neither run nor taken over, and the
    // bool test on Stray below proves the second half.
    EXPECT_EQ(Made->InvokeOnThread(static_cast<EThreadContext>(3), Stray), 2147483647);
    EXPECT_FALSE(bRan);
    EXPECT_TRUE(Stray) << "a refused task stays with the caller";

    std::promise<FCanInvokeDirectly> OnSignaling;
    // Asks from inside the task which thread it is on, so a true answer means that it ran on the
    // signaling thread and not in the caller.
    TCallable<void()> Task = [&] { OnSignaling.set_value(Made->IsCurrentThread(EThreadContext::Signaling)); };
    EXPECT_EQ(Made->InvokeOnThread(EThreadContext::Signaling, Task), 0);
    // Blocks until the task has set the promise. The task captures locals by reference, so the
    // test must not return before it has run.
    const FCanInvokeDirectly There = OnSignaling.get_future().get();
    EXPECT_EQ(There.Code, 0);
    EXPECT_TRUE(There.bValue);
    // The same question from the test's thread: the call succeeds with code 0 and the answer is
    // false.
    const FCanInvokeDirectly Here = Made->IsCurrentThread(EThreadContext::Signaling);
    EXPECT_EQ(Here.Code, 0);
    EXPECT_FALSE(Here.bValue);
    EXPECT_EQ(Made->IsCurrentThread(EThreadContext::Network).Code, 2147483647);
}
} // namespace
} // namespace LibRtc
