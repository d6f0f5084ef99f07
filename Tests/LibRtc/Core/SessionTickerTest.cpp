/// \file The session ticker on its own clock (every delta is the test's) and the tick service.
#include "RtcCoreTesting.h"

#include "LibRtc/Core/ResultCodes.h"
#include "LibRtc/Core/SessionTicker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace LibRtc
{

namespace
{
// Each test starts inside an open session at time 0. If the session cannot be opened, the fatal
// assertion in SetUp keeps the test body from running.
class SessionTicker : public TavTest::FRtcCoreLogTest
{
protected:
    void SetUp() override
    {
        TavTest::FRtcCoreLogTest::SetUp();
        ASSERT_TRUE(Ticker.BeginSession());
    }

    // The name is recorded before Body runs, so Body already sees its own firing in Fired. Body's
    // answer is the event's: true keeps it, false drops it. Name is kept as a pointer and has to
    // outlive the event, as a literal does.
    uint64 AddRecorder(
        float Period, const char* Name, std::function<bool()> Body = [] { return true; })
    {
        return Ticker.AddTickEvent(Period,
                                   [this, Name, Body = std::move(Body)](float)
                                   {
                                       Fired.push_back(Name);
                                       return Body();
                                   });
    }

    FSessionTicker Ticker;
    std::vector<std::string> Fired;
};

// Runs its action when destroyed: shows whether the ticker destroys delegates while it holds its lock.
struct FOnDestroy
{
    std::function<void()> Action;
    explicit FOnDestroy(std::function<void()> InAction) : Action(std::move(InAction)) {}
    // With copying deleted, and no move in its place, the action runs once per object. The tests
    // share it through a shared_ptr, so a delegate holding it can still be copied.
    FOnDestroy(const FOnDestroy&) = delete;
    ~FOnDestroy()
    {
        if (Action)
            Action();
    }
};
} // namespace

// The next due time stays on multiples of the period instead of counting from the late firing.
// After firing at 2.4 the event is due at 3.0, not 3.4. At 5.7, nearer to 6.0 than to 5.0, it
// skips to 7.0, which is why the step to 6.95 must not fire.
TEST_F(SessionTicker, LateEventsKeepTheirGrid)
{
    AddRecorder(1.0f, "a");
    // (delta, fires): Time 1.0 fires (due 2.0); 2.4 fires (due 3.0); 4.0 fires (due 5.0); 5.7 fires (due 7.0).
    const std::pair<float, bool> Steps[] = {{0.5f, false},  {0.5f, true},  {0.9f, false},  {0.5f, true},
                                            {0.55f, false}, {1.05f, true}, {0.95f, false}, {0.75f, true},
                                            {1.25f, false}, {0.1f, true}};
    // Adds up the same float deltas in double precision, so that it gathers the same rounding as
    // the ticker's clock.
    double Clock = 0.0;
    for (const auto& [Delta, bFires] : Steps)
    {
        Fired.clear();
        Ticker.Tick(Delta);
        Clock += Delta;
        EXPECT_EQ(Fired.size(), bFires ? 1u : 0u) << "at " << Clock;
        EXPECT_DOUBLE_EQ(Ticker.GetTime(), Clock);
    }
}

TEST_F(SessionTicker, PeriodZeroFiresEveryTickUntilFalse)
{
    int32 Count = 0;
    // Answers true, true and then false, so the third tick drops the event and the last two of the
    // five find nothing to fire.
    const uint64 Handle = AddRecorder(0.0f, "z", [&Count] { return ++Count < 3; });
    EXPECT_NE(Handle, 0u);
    for (int32 Tick = 0; Tick < 5; ++Tick)
        Ticker.Tick(0.01f);
    EXPECT_EQ(Count, 3);
    EXPECT_EQ(Ticker.NumEvents(), 0);

    int32 Polls = 0;
    // This overload takes no period and reads the answer the other way round: 0 keeps the event
    // and the 1 from the second poll ends it.
    Ticker.AddTickEvent(TCallable<int32()>([&Polls] { return ++Polls == 2 ? 1 : 0; }));
    for (int32 Tick = 0; Tick < 4; ++Tick)
        Ticker.Tick(0.01f);
    EXPECT_EQ(Polls, 2);
}

TEST_F(SessionTicker, AddsAndRemovesDuringATick)
{
    uint64 HandleC = 0;
    // HandleC is captured by reference because "c" is added later. Fired is cleared between the
    // ticks, so this branch runs in both: the second tick adds another "added", which must not
    // fire yet, and removes "c" again, which must do no harm.
    AddRecorder(0.0f, "a",
                [this, &HandleC]
                {
                    if (Fired.size() == 1)
                    {
                        // Added now: not in this tick, and placed after the surviving older events.
                        AddRecorder(0.0f, "added");
                        Ticker.RemoveTickEvent(HandleC);
                    }
                    return true;
                });
    AddRecorder(0.0f, "b");
    HandleC = AddRecorder(0.0f, "c");
    EXPECT_TRUE(Ticker.GetTime() == 0.0);
    Ticker.Tick(0.1f);
    // "c" was due in this tick as well, but "a" removed it before its turn came.
    EXPECT_EQ(Fired, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(Ticker.IsInTick());
    Fired.clear();
    Ticker.Tick(0.1f);
    EXPECT_EQ(Fired, (std::vector<std::string>{"a", "b", "added"}));
}

TEST_F(SessionTicker, SelfRemovalDropsTheEventEvenWhenItReturnsTrue)
{
    uint64 Self = 0;
    // The handle is known only once AddRecorder has returned, so the delegate has to read Self
    // through a reference when it fires.
    Self = AddRecorder(0.0f, "self",
                       [this, &Self]
                       {
                           Ticker.RemoveTickEvent(Self);
                           return true;
                       });
    Ticker.Tick(0.1f);
    Ticker.Tick(0.1f);
    EXPECT_EQ(Fired, std::vector<std::string>{"self"});
    EXPECT_EQ(Ticker.NumEvents(), 0);
}

TEST_F(SessionTicker, DelegatesAreDestroyedOutsideTheLock)
{
    // Each capture calls back into the ticker when destroyed; a held lock would deadlock here.
    auto MakeGuard = [this]
    { return std::make_shared<FOnDestroy>([this] { Ticker.AddTickEvent(0.0f, [](float) { return false; }); }); };
    // The three events cover three ways for a delegate to go: this one is dropped by the tick
    // after returning false, the second by RemoveTickEvent, and the third by EndSession while
    // still pending.
    Ticker.AddTickEvent(0.0f, [Guard = MakeGuard()](float) { return false; });
    const uint64 Removed = Ticker.AddTickEvent(5.0f, [Guard = MakeGuard()](float) { return true; });
    Ticker.AddTickEvent(5.0f, [Guard = MakeGuard()](float) { return true; });
    Ticker.Tick(0.1f);
    Ticker.RemoveTickEvent(Removed);
    EXPECT_TRUE(Ticker.EndSession());
    EXPECT_EQ(Ticker.GetTime(), 0.0);
}

TEST_F(SessionTicker, EmptyTickOnlyAdvancesTheClock)
{
    Ticker.Tick(0.25f);
    Ticker.Tick(0.25f);
    EXPECT_DOUBLE_EQ(Ticker.GetTime(), 0.5);
    EXPECT_FALSE(Ticker.IsInTick());
}

TEST_F(SessionTicker, BeginSessionRefusesHeldEvents)
{
    AddRecorder(1.0f, "a");
    AddRecorder(1.0f, "b");
    // Called to clear the lines logged so far, so that the comparison below sees just what
    // BeginSession logs.
    RtcLines();
    EXPECT_FALSE(Ticker.BeginSession());
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{
                              u"LibRTCCore: The pending events: 2 have been hitched from a previous session"});
}

TEST_F(SessionTicker, OutOfScopeStoresNothingAndReturnsNoHandle)
{
    Ticker.Tick(1.0f);
    // Ending the session resets the clock. Adding then returns 0 and keeps nothing, which is why
    // the later BeginSession finds no held events and succeeds.
    EXPECT_TRUE(Ticker.EndSession());
    EXPECT_EQ(Ticker.GetTime(), 0.0);
    EXPECT_EQ(AddRecorder(0.0f, "late"), 0u);
    FTickDelegate Unbound;
    EXPECT_EQ(Ticker.AddTickEvent(std::move(Unbound), 0.0f), 0u);
    Ticker.Tick(1.0f);
    EXPECT_TRUE(Fired.empty());
    EXPECT_EQ(Ticker.NumEvents(), 0);
    EXPECT_TRUE(Ticker.BeginSession());
}

TEST_F(SessionTicker, AnUnboundDelegateIsDroppedWhenDue)
{
    FTickDelegate Unbound;
    // Inside a session an unbound delegate is stored although the returned handle is 0, so a 0
    // here does not mean that nothing was added. It goes at its due time, 0.5, not at the first
    // tick.
    EXPECT_EQ(Ticker.AddTickEvent(std::move(Unbound), 0.5f), 0u);
    EXPECT_EQ(Ticker.NumEvents(), 1);
    Ticker.Tick(0.25f);
    EXPECT_EQ(Ticker.NumEvents(), 1);
    Ticker.Tick(0.25f);
    EXPECT_EQ(Ticker.NumEvents(), 0);
}

TEST_F(SessionTicker, ServiceKeepsOneTickerPerSession)
{
    FTickService Service;
    EXPECT_EQ(Service.InitSession(0x1000), 0);
    EXPECT_EQ(Service.InitSession(0x1000), static_cast<int32>(EResultCode::AlreadyInitialized));
    EXPECT_EQ(Service.ShutdownSession(0x2000), static_cast<int32>(EResultCode::UnexpectedError));

    // Keeping this reference past the shutdown also keeps its address in use, so the pointer
    // comparisons below cannot match by reuse of the memory.
    const TSharedPointer<FSessionTicker> Held = Service.GetTicker(0x1000);
    Held->Tick(2.0f);
    EXPECT_NE(Held->AddTickEvent(1.0f, [](float) { return true; }), 0u);
    EXPECT_EQ(Service.ShutdownSession(0x1000), 0);
    // The held ticker lives on out of scope.
    EXPECT_EQ(Held->GetTime(), 0.0);
    EXPECT_EQ(Held->AddTickEvent(1.0f, [](float) { return true; }), 0u);

    RtcLines();
    // Without a session the service still returns a usable ticker, so callers need no null check.
    // It stays out of scope: it gives no handles, its clock stays at 0, and it refuses
    // BeginSession without logging.
    const TSharedPointer<FSessionTicker> Null = Service.GetTicker(0x1000);
    EXPECT_NE(Null.Get(), Held.Get());
    EXPECT_EQ(Null->AddTickEvent(1.0f, [](float) { return true; }), 0u);
    EXPECT_EQ(Null->GetTime(), 0.0);
    EXPECT_FALSE(Null->BeginSession());
    EXPECT_TRUE(RtcLines().empty());

    EXPECT_EQ(Service.InitSession(0x1000), 0);
    EXPECT_EQ(Service.GetTicker(0x1000)->GetTime(), 0.0);
    EXPECT_NE(Service.GetTicker(0x1000).Get(), Held.Get());
}
TEST_F(SessionTicker, OtherThreadsAddAndRemoveWhileItTicks)
{
    std::atomic<int32> Fires{0};
    TavTest::FBusyThreads Adders(4,
                                 [&]
                                 {
                                     // The delegate keeps answering true, so the event does not
                                     // end by itself and its removal rests on RemoveTickEvent,
                                     // which may arrive before, during or after a tick.
                                     const uint64 Handle =
                                         Ticker.AddTickEvent(0.0f, [&Fires](float) { return ++Fires > 0; });
                                     Ticker.GetTime();
                                     Ticker.RemoveTickEvent(Handle);
                                 });
    for (int32 Tick = 0; Tick < 2000; ++Tick)
        Ticker.Tick(0.001f);
    // The threads have to be done before the final tick and count; an event added in between would
    // make the count meaningless.
    Adders.Stop();
    // Every event was removed by the thread that added it; none may survive the next tick.
    Ticker.Tick(0.001f);
    EXPECT_EQ(Ticker.NumEvents(), 0);
}
} // namespace LibRtc
