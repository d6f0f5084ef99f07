/// \file RTC async tasks started through the dispatcher on the conference client's real threads: where the work and
/// the continuation run, what an expired platform does, Wrap and Then.
#include "RTCAsyncTesting.h"

#include "Sdk/Rtc/Async/RTCAsyncTask.h"

#include <atomic>

namespace
{
using LibRtc::EThreadContext;
using Vell::Tarnwick::EInvokeAsyncModes;
using Vell::Tarnwick::FRTCAsyncEmpty;
using Vell::Tarnwick::MakeRTCAsyncTask;
using Vell::Tarnwick::TRTCAsyncStarter;
using FIntResult = Vell::Tarnwick::TRTCAsyncResult<int32>;
namespace Flags = Vell::Tarnwick::EInvokeAsyncFlags;

class RTCAsyncTaskTest : public TavTest::FRTCAsyncTest
{
protected:
    // The mode is a template argument, so the target thread is fixed at compile time. Every
    // starter made here uses the fixture's live platform and the same flags.
    template <EInvokeAsyncModes Mode> TRTCAsyncStarter<Mode> Starter(const char16_t* Name)
    {
        return TRTCAsyncStarter<Mode>{Name, Flags::Defer | Flags::ExecuteDirectly, Platform};
    }
};

TEST_F(RTCAsyncTaskTest, WorkAndContinuationRunOnTheTargetThreadWithTheResultUnchanged)
{
    // One value and one code, since both kinds of result must reach the continuation unchanged.
    for (const FIntResult& Given : {FIntResult(42), FIntResult::FromCode(2001)})
    {
        // A standard promise can be set only once, so each pass needs its own. It also hands the
        // result from the signalling thread to the test thread without a data race.
        std::promise<std::pair<bool, FIntResult>> Seen;
        std::atomic<bool> bWorkOnSignaling{false};
        MakeRTCAsyncTask(
            [&]
            {
                bWorkOnSignaling = OnThread(EThreadContext::Signaling);
                return Given;
            },
            Starter<EInvokeAsyncModes::Signaling>(u"Probe"))
            .ThenCall(
                [&](const FIntResult& Result) {
                    Seen.set_value({OnThread(EThreadContext::Signaling), Result});
                });
        std::future<std::pair<bool, FIntResult>> Future = Seen.get_future();
        // No drain or tick is needed, as the signalling thread runs by itself. The limit turns a
        // lost continuation into a failure instead of a hang.
        ASSERT_EQ(Future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const std::pair<bool, FIntResult> Got = Future.get();
        EXPECT_TRUE(bWorkOnSignaling.load());
        EXPECT_TRUE(Got.first);
        ASSERT_EQ(Got.second.IsValue(), Given.IsValue());
        // Reads whichever side is held, value or code; the assertion above has already made sure
        // that both results are of the same kind.
        EXPECT_EQ(Got.second.IsValue() ? Got.second.GetValue() : Got.second.GetCode(),
                  Given.IsValue() ? Given.GetValue() : Given.GetCode());
    }
}

TEST_F(RTCAsyncTaskTest, AnExpiredPlatformRunsNothingAndLogsNothing)
{
    TWeakPointer<Vell::Tarnwick::FRTCPlatform> Gone;
    {
        const TSharedPointer<Vell::Tarnwick::FRTCPlatform> Short = MakeShared<Vell::Tarnwick::FRTCPlatform>();
        // Only the weak pointer outlives the block, so Gone has expired before the task is
        // started.
        Gone = Short;
    }
    // Set by the work and by the continuation alike, so one flag catches either of them running.
    bool bRan = false;
    MakeRTCAsyncTask(
        [&]
        {
            bRan = true;
            return FIntResult(1);
        },
        TRTCAsyncStarter<EInvokeAsyncModes::GameThread>{u"Gone", Flags::Defer | Flags::ExecuteDirectly, Gone})
        .ThenCall([&](const FIntResult&) { bRan = true; });
    // The task aims at the game thread, so deferred work would show up in this tick.
    Dispatcher->Tick();
    EXPECT_FALSE(bRan);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVRTC").empty());
}

TEST_F(RTCAsyncTaskTest, WrapStartsAndDiscardsThenHopsToTheNextStartersThread)
{
    std::promise<bool> Wrapped;
    // Wrap gives a callable, and the second pair of brackets starts the task. The result is
    // discarded, so the work itself has to report through Wrapped.
    MakeRTCAsyncTask(
        [&]
        {
            Wrapped.set_value(OnThread(EThreadContext::Signaling));
            return Vell::Tarnwick::TRTCAsyncResult<FRTCAsyncEmpty>(FRTCAsyncEmpty());
        },
        Starter<EInvokeAsyncModes::Signaling>(u"Wrapped"))
        .Wrap()();
    std::future<bool> WrappedRan = Wrapped.get_future();
    ASSERT_EQ(WrappedRan.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(WrappedRan.get());

    // Signalling work, then a game-thread continuation work: it runs at the next tick, on the game thread.
    std::atomic<bool> bContinued{false};
    // Needs no atomic: the last continuation writes it inside Tick, on the thread that reads it.
    int32 Final = 0;
    MakeRTCAsyncTask([] { return FIntResult(5); }, Starter<EInvokeAsyncModes::Signaling>(u"First"))
        .Then<int32>(
            [&](const FIntResult& First)
            {
                bContinued = LibRtc::IsRTCGameThread();
                return FIntResult(First.GetValue() + 1);
            },
            Starter<EInvokeAsyncModes::GameThread>(u"RegisterPlatformUserCompletion"))
        .ThenCall([&](const FIntResult& Result) { Final = Result.GetValue(); });
    Drain(EThreadContext::Signaling);
    // The signalling work is done after the drain, but the second stage is still queued for the
    // game thread, so Final keeps its 0. The tick then runs it, and 5 + 1 gives 6.
    EXPECT_EQ(Final, 0);
    Dispatcher->Tick();
    EXPECT_TRUE(bContinued.load());
    EXPECT_EQ(Final, 6);
}
} // namespace
