/// \file The exclusive and preemptive schedulers on the conference client's real threads: runs on the signalling
/// thread, results on the game thread, joined and superseded runs, and what a dropped run delivers.
#include "RTCAsyncTesting.h"

#include "Sdk/Rtc/Async/RTCAsyncSchedulers.h"

#include <atomic>

namespace
{
using LibRtc::EThreadContext;
using Vell::Tarnwick::FRTCCancellationToken;
using Vell::Tarnwick::MakeOwnedCancellationToken;
using Vell::Tarnwick::MakeScheduledTaskRequest;
using Vell::Tarnwick::TAsyncExclusiveScheduler;
using Vell::Tarnwick::TAsyncPreemptiveScheduler;
using FIntResult = Vell::Tarnwick::TRTCAsyncResult<int32>;
using FRequest = Vell::Tarnwick::FRTCScheduledTaskRequest<int32>;

// Carries no data: a token only needs some object whose lifetime it can follow, and the fixture's
// Owner is the one instance.
struct FRunOwner
{
};

// Work built by Request captures the fixture and the gate by address and runs on the signalling
// thread, so a test must see its runs finish before its locals go out of scope.
class RTCAsyncSchedulersTest : public TavTest::FRTCAsyncTest
{
protected:
    // Each call gives a separate token, but all of them hang on the same Owner, so one Owner.Reset
    // orphans every token made so far.
    TSharedPointer<FRTCCancellationToken> NewToken()
    {
        return MakeOwnedCancellationToken(u"Refresh_Cancellation", Owner);
    }
    // A request whose work waits for Gate (when given), counts its run and returns Value.
    FRequest Request(int32 Value, TavTest::FRTCGate* Gate = nullptr,
                     TSharedPointer<FRTCCancellationToken>* OutToken = nullptr)
    {
        // The token is copied to OutToken before it is moved into the request, so the test watches
        // the very token that the scheduler cancels.
        TSharedPointer<FRTCCancellationToken> Token = NewToken();
        if (OutToken)
            *OutToken = Token;
        return MakeScheduledTaskRequest<int32>(
            u"Refresh",
            [this, Value, Gate](const TSharedPointer<FRTCCancellationToken>&)
            {
                // The check sits inside the work, so every run proves its own thread. The token
                // parameter is ignored: a cancelled run still goes to its end and is counted.
                EXPECT_TRUE(OnThread(EThreadContext::Signaling));
                if (Gate)
                    Gate->Wait();
                // Counted after the gate, so a run still held there does not show in Runs.
                ++Runs;
                return FIntResult(Value);
            },
            std::move(Token));
    }
    // Ticks until Done holds (at most 1,000 rounds of draining the signalling thread); a Done that never holds fails
    // the test.
    template <typename DoneType> void TickUntil(DoneType&& Done)
    {
        // Draining comes before the tick, so a continuation queued by work that has just finished
        // can be called in the same round. Done is tested before the first round and once more
        // after the last, so it must be cheap and free of side effects.
        for (int32 Round = 0; Round < 1000 && !Done(); ++Round)
        {
            Drain(EThreadContext::Signaling);
            Dispatcher->Tick();
        }
        EXPECT_TRUE(Done()) << "not done after 1,000 rounds";
    }

    TSharedPointer<FRunOwner> Owner = MakeShared<FRunOwner>();
    // Atomic because the signalling thread increments it while the test thread reads it.
    std::atomic<int32> Runs{0};
};

TEST_F(RTCAsyncSchedulersTest, ExclusiveRequestsDuringARunJoinIt)
{
    TAsyncExclusiveScheduler<int32> Scheduler(Platform);
    TavTest::FRTCGate Gate;
    // The shut gate keeps this run in progress while requests 2 and 3 arrive, which makes the
    // joining certain rather than a matter of timing.
    auto First = Scheduler.ProcessWithResultImpl(Request(1, &Gate));
    auto Second = Scheduler.ProcessWithResultImpl(Request(2));
    std::vector<int32> Continued;
    bool bContinuedOnGameThread = true;
    Scheduler.ProcessWithContinuationImpl(Request(3),
                                          [&](const FIntResult& Result)
                                          {
                                              // Combined with &= from a true start, so a single
                                              // call on a wrong thread leaves the flag false.
                                              bContinuedOnGameThread &= LibRtc::IsRTCGameThread();
                                              Continued.push_back(Result.GetValue());
                                          });
    EXPECT_TRUE(Scheduler.IsRunning());
    Gate.Open();
    TickUntil([&] { return !Continued.empty(); });
    // Only the work of request 1 ran. Requests 2 and 3 were dropped with one log line each, and
    // their callers received 1.
    EXPECT_EQ(Runs.load(), 1);
    EXPECT_EQ(
        LinesWith(u"RTCAsync Ignore exclusive task as the same one is already in progress. TaskName=[Refresh]").size(),
        2u);
    // The outer GetValue unwraps the optional that the future holds, the inner one the result's
    // own value.
    EXPECT_EQ(First.Get().GetValue().GetValue(), 1);
    EXPECT_EQ(Second.Get().GetValue().GetValue(), 1);
    EXPECT_EQ(Continued, std::vector<int32>{1});
    EXPECT_TRUE(bContinuedOnGameThread);

    // After the run: a new request starts a new run.
    auto Third = Scheduler.ProcessWithResultImpl(Request(4));
    // No tick is made before this Get, so the future completes without the dispatcher's help. The
    // value 4 shows that the earlier result 1 is not reused.
    EXPECT_EQ(Third.Get().GetValue().GetValue(), 4);
    EXPECT_EQ(Runs.load(), 2);
}

TEST_F(RTCAsyncSchedulersTest, ExclusiveContinuationAttachedAsTheRunCompletesIsCalledOnce)
{
    TAsyncExclusiveScheduler<int32> Scheduler(Platform);
    constexpr int32 Rounds = 200;
    int32 Calls = 0;
    for (int32 Round = 0; Round < Rounds; ++Round)
    {
        // With no gate, the second request may join this run or find it finished and start
        // another. A round may also join the run of the round before, so only the number of calls
        // is checked and not the values.
        Scheduler.ProcessWithResultImpl(Request(Round));
        Scheduler.ProcessWithContinuationImpl(Request(Round), [&](const FIntResult&) { ++Calls; });
    }
    TickUntil([&] { return Calls >= Rounds; });
    // The loop stops as soon as the count is reached, so one more drain and tick give a surplus
    // call the chance to appear before the exact comparison.
    Drain(EThreadContext::Signaling);
    Dispatcher->Tick();
    EXPECT_EQ(Calls, Rounds);
}

TEST_F(RTCAsyncSchedulersTest, PreemptiveBurstGivesEveryCallerTheNewestResult)
{
    TAsyncPreemptiveScheduler<int32> Scheduler(Platform);
    TavTest::FRTCGate Gate;
    TSharedPointer<FRTCCancellationToken> Tokens[3];
    // Held at the gate, so both later requests arrive while run 1 is in flight. Each new request
    // cancels the token of the one before it, even before any work has ended.
    auto First = Scheduler.ProcessWithResultImpl(Request(1, &Gate, &Tokens[0]));
    std::vector<int32> Continued;
    Scheduler.ProcessWithContinuationImpl(Request(2, nullptr, &Tokens[1]),
                                          [&](const FIntResult& Result) { Continued.push_back(Result.GetValue()); });
    auto Third = Scheduler.ProcessWithResultImpl(Request(3, nullptr, &Tokens[2]));
    EXPECT_TRUE(Tokens[0]->IsCanceled());
    EXPECT_TRUE(Tokens[1]->IsCanceled());
    EXPECT_FALSE(Tokens[2]->IsCanceled());
    // Being superseded does not complete the older caller early; it waits for the result of the
    // newest run.
    EXPECT_FALSE(First.IsReady());
    Gate.Open();
    TickUntil([&] { return !Continued.empty(); });
    // Cancelling does not stop the work, so all three run. Results 1 and 2 are ignored with a log
    // line each, and 3 goes to both futures and to the continuation.
    EXPECT_EQ(Runs.load(), 3);
    EXPECT_EQ(First.Get().GetValue().GetValue(), 3);
    EXPECT_EQ(Third.Get().GetValue().GetValue(), 3);
    EXPECT_EQ(Continued, std::vector<int32>{3});
    EXPECT_EQ(LinesWith(u"RTCAsync Ignore preemptive task result as the new one has already been started. "
                        u"TaskName=[Refresh]")
                  .size(),
              2u);
    EXPECT_FALSE(Scheduler.IsRunning());

    // Nothing outstanding: WaitImpl returns at once.
    Scheduler.WaitImpl();
}

TEST_F(RTCAsyncSchedulersTest, PreemptiveNewerSavedResultIsDroppedByALaterRequest)
{
    TAsyncPreemptiveScheduler<int32> Scheduler(Platform);
    Vell::Tarnwick::FRTCAsyncFuture<int32> Burst;
    // The first run, on the signalling thread, makes two more requests there: each runs at once, so the second
    // saves its result while the first is still running, and the third drops it.
    FRequest Outer = MakeScheduledTaskRequest<int32>(
        u"Refresh",
        [&](const TSharedPointer<FRTCCancellationToken>&)
        {
            // Runs nested inside the outer work and saves 2, which cannot be delivered while the
            // outer run is unfinished. The next request discards that 2 and saves 3; the outer run
            // then returns 1, which is ignored as older, and the burst ends with 3.
            Scheduler.ProcessWithResultImpl(Request(2));
            Scheduler.ProcessWithResultImpl(Request(3));
            return FIntResult(1);
        },
        NewToken());
    Burst = Scheduler.ProcessWithResultImpl(std::move(Outer));
    // Stands in for ticking here: once it returns, the burst's future has to be ready.
    Scheduler.WaitImpl();
    ASSERT_TRUE(Burst.IsReady());
    EXPECT_EQ(Burst.Get().GetValue().GetValue(), 3);
    // The lines are taken once and searched for both texts, because taking them removes them from
    // the capture.
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    int32 Discarded = 0, Ignored = 0;
    for (const std::u16string& Line : Lines)
    {
        Discarded += Line.find(u"RTCAsync Discard saved preemptive task result as the new one will be started soon. "
                               u"TaskName=[Refresh]") != std::u16string::npos;
        Ignored += Line.find(u"RTCAsync Ignore preemptive task result") != std::u16string::npos;
    }
    EXPECT_EQ(Discarded, 1);
    EXPECT_EQ(Ignored, 1);
}

TEST_F(RTCAsyncSchedulersTest, DroppedRunsDeliverTheDefaultResultAndCountsReturnToZero)
{
    // From a conference thread other than the signalling one, a run is refused (12): its callers get the code 0.
    TAsyncPreemptiveScheduler<int32> Preemptive(Platform);
    TAsyncExclusiveScheduler<int32> Exclusive(Platform);
    Vell::Tarnwick::FRTCAsyncFuture<int32> PreemptiveFuture, ExclusiveFuture;
    RunOn(EThreadContext::Worker,
          [&]
          {
              PreemptiveFuture = Preemptive.ProcessWithResultImpl(Request(1));
              ExclusiveFuture = Exclusive.ProcessWithResultImpl(Request(2));
          });
    // Nothing is drained or ticked first: a refused run has to complete its future before the
    // request call returns.
    ASSERT_TRUE(PreemptiveFuture.IsReady());
    ASSERT_TRUE(ExclusiveFuture.IsReady());
    // IsCode is checked as well, since the number 0 alone would not tell a code from a value.
    EXPECT_TRUE(PreemptiveFuture.Get().GetValue().IsCode());
    EXPECT_EQ(PreemptiveFuture.Get().GetValue().GetCode(), 0);
    EXPECT_EQ(ExclusiveFuture.Get().GetValue().GetCode(), 0);
    EXPECT_EQ(Runs.load(), 0);
    // A refused run must give back its place in the outstanding count, or the count would stay
    // above zero for good.
    EXPECT_EQ(Dispatcher->GetOutstandingTasks(Vell::Tarnwick::EInvokeAsyncModes::Signaling), 0);
}

TEST_F(RTCAsyncSchedulersTest, SchedulersAndOwnersDyingMidRunLoseNothing)
{
    TavTest::FRTCGate Gate;
    TSharedPointer<FRTCCancellationToken> Token;
    Vell::Tarnwick::FRTCAsyncFuture<int32> Future;
    {
        // The scheduler is destroyed while its run is held at the gate, which opens only further
        // down. A destructor that waited for the run would hang the test here.
        TAsyncPreemptiveScheduler<int32> Scheduler(Platform);
        Future = Scheduler.ProcessWithResultImpl(Request(7, &Gate, &Token));
    }
    // The scheduler is gone: the run in flight reads as cancelled, and still publishes its result.
    EXPECT_TRUE(Token->IsCanceled());
    // Declared outside the block because the continuation writes to it after the exclusive
    // scheduler is gone.
    std::vector<int32> Continued;
    {
        auto Exclusive = std::make_unique<TAsyncExclusiveScheduler<int32>>(Platform);
        // Waits at the same gate as run 7, so the single Open below has to let both runs through.
        Exclusive->ProcessWithContinuationImpl(Request(8, &Gate), [&](const FIntResult& Result)
                                               { Continued.push_back(Result.GetValue()); });
    }
    // With the owner gone as well, both tokens read as cancelled, yet 7 and 8 must still reach
    // their callers.
    Owner.Reset();
    Gate.Open();
    TickUntil([&] { return !Continued.empty(); });
    EXPECT_EQ(Future.Get().GetValue().GetValue(), 7);
    EXPECT_EQ(Continued, std::vector<int32>{8});
    EXPECT_EQ(Runs.load(), 2);
}
} // namespace
