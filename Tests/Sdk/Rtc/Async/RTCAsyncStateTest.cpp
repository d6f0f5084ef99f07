/// \file Cancellation tokens, the completion state and the promise/future pair of RTC async work.
#include "Sdk/Rtc/Async/RTCAsyncFuture.h"
#include "Sdk/Rtc/Async/RTCCancellationToken.h"

#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Vell::Tarnwick::FRTCAsyncCompletionState;
using Vell::Tarnwick::FRTCAsyncFuture;
using Vell::Tarnwick::FRTCAsyncPromise;
using Vell::Tarnwick::FRTCCancellationToken;
using Vell::Tarnwick::MakeOwnedCancellationToken;
using FIntResult = Vell::Tarnwick::TRTCAsyncResult<int32>;

struct FTokenOwner
{
};

// Raises the log category to Verbose so that the cancellation line can be captured, and puts the
// old level back afterwards because the category is shared by the whole process.
class RTCCancellationTokenTest : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // Read before the level is changed; the other way round, TearDown would restore Verbose.
        Previous = LogTAVRTC.GetVerbosity();
        LogTAVRTC.SetVerbosity(EVerbosity::Verbose);
    }
    void TearDown() override
    {
        LogTAVRTC.SetVerbosity(Previous);
        FProcessLogTest::TearDown();
    }
    uint8 Previous = 0;
};

TEST_F(RTCCancellationTokenTest, ReadsCancelledOnlyWhenCancelableAndCancelledOrOrphaned)
{
    // bLogged is separate from bExpected because the two differ for an orphaned token, which reads
    // as cancelled but writes no line.
    struct FCase
    {
        const char* Name;
        bool bCancelable;
        bool bCancel;
        bool bOwnerGone;
        bool bExpected;
        bool bLogged;
    };
    const FCase Cases[] = {
        {"fresh", true, false, false, false, false},
        {"cancelled, owner alive", true, true, false, true, true},
        {"owner gone, never cancelled", true, false, true, true, false},
        {"not cancelable, cancelled", false, true, false, false, false},
        {"not cancelable, owner gone", false, true, true, false, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        TSharedPointer<FTokenOwner> Owner = MakeShared<FTokenOwner>();
        const TSharedPointer<FRTCCancellationToken> Token =
            MakeOwnedCancellationToken(u"Refresh_Cancellation", Owner, Case.bCancelable);
        if (Case.bCancel)
        {
            // Called twice to show that a repeated cancel changes nothing: one read afterwards
            // still gives one line.
            Token->Cancel();
            Token->Cancel();
        }
        if (Case.bOwnerGone)
            Owner.Reset();
        // Throws away whatever was logged so far, so the lines counted below come from the
        // IsCanceled call alone.
        TakeCategoryTexts("LogTAVRTC");
        EXPECT_EQ(Token->IsCanceled(), Case.bExpected);
        const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
        EXPECT_EQ(Lines.size(), Case.bLogged ? 1u : 0u);
        // EXPECT_EQ does not stop the test, so the emptiness check keeps Lines[0] from reading
        // past the end after a failed count.
        if (Case.bLogged && !Lines.empty())
            EXPECT_NE(Lines[0].find(u"RTCAsync AsyncTask was canceled. CancellationTokenName=[Refresh_Cancellation]"),
                      std::u16string::npos);
    }
}

TEST(RTCAsyncCompletionState, ContinuationRunsAtOnceAfterDoneAndOnlyTheLastOneStoredRuns)
{
    FRTCAsyncCompletionState Done;
    Done.MarkDone();
    const std::thread::id Me = std::this_thread::get_id();
    std::thread::id RanOn;
    // The state is already done, so the continuation runs inside this call. RanOn starts as the id
    // of no thread, so comparing it with Me also proves that the call took place.
    Done.SetContinuation([&] { RanOn = std::this_thread::get_id(); });
    EXPECT_EQ(RanOn, Me);
    Done.Wait();

    FRTCAsyncCompletionState Pending;
    std::vector<int32> Calls;
    Pending.SetContinuation([&] { Calls.push_back(1); });
    // A state holds one continuation: this one replaces the first, so MarkDone leaves {2} and not
    // {1, 2}.
    Pending.SetContinuation([&] { Calls.push_back(2); });
    EXPECT_TRUE(Calls.empty());
    Pending.MarkDone();
    EXPECT_EQ(Calls, std::vector<int32>{2});
}

TEST(RTCAsyncCompletionState, AttachRacedWithCompletionCallsTheContinuationExactlyOnce)
{
    constexpr int32 Rounds = 10000;
    // All states exist before the second thread starts, so the threads only index into the vector
    // and never change its size.
    std::vector<std::unique_ptr<FRTCAsyncCompletionState>> States;
    for (int32 Index = 0; Index < Rounds; ++Index)
        States.push_back(std::make_unique<FRTCAsyncCompletionState>());
    // Sized at construction because atomics can be neither copied nor moved, which rules out
    // growing the vector.
    std::vector<std::atomic<int32>> Calls(Rounds);
    std::atomic<int32> Arrived{0};
    // Both threads meet at every round and then attach and complete at once.
    const auto Meet = [&](int32 Index)
    {
        // Each thread adds one per round and waits for 2 * (Index + 1): 2 in round 0, 4 in round
        // 1. Neither can pass a round until the other has reached it, so attach and complete keep
        // colliding.
        Arrived.fetch_add(1);
        while (Arrived.load() < 2 * (Index + 1))
            std::this_thread::yield();
    };
    std::thread Completer(
        [&]
        {
            for (int32 Index = 0; Index < Rounds; ++Index)
            {
                Meet(Index);
                States[Index]->MarkDone();
            }
        });
    for (int32 Index = 0; Index < Rounds; ++Index)
    {
        Meet(Index);
        States[Index]->SetContinuation([&Calls, Index] { Calls[Index].fetch_add(1); });
    }
    // Joined before counting, so every MarkDone has returned and no continuation can still be on
    // its way.
    Completer.join();
    int32 Wrong = 0;
    // Both a lost call (0) and a doubled one (2) count as wrong.
    for (int32 Index = 0; Index < Rounds; ++Index)
        Wrong += Calls[Index].load() != 1;
    EXPECT_EQ(Wrong, 0);
}

TEST(RTCAsyncFuture, PromiseAndFutureCarryOneResult)
{
    // Get on a completed state returns the value at once.
    FRTCAsyncPromise<int32> Promise;
    FRTCAsyncFuture<int32> Future = Promise.GetFuture();
    EXPECT_FALSE(Future.IsReady());
    Promise.SetValue(FIntResult(7));
    ASSERT_TRUE(Future.IsReady());
    // IsSet tells a completion that carries a result from an empty one; only after it holds may
    // GetValue be read.
    ASSERT_TRUE(Future.Get().IsSet());
    EXPECT_TRUE(Future.Get().GetValue().IsValue());
    EXPECT_EQ(Future.Get().GetValue().GetValue(), 7);

    // A promise released while armed completes with the code 0, never with an empty value; one released after
    // SetValue changes nothing.
    FRTCAsyncFuture<int32> Orphaned;
    {
        FRTCAsyncPromise<int32> Gone;
        // The future is taken while the promise lives and read after its release, so a waiter is
        // never left hanging by a promise that was dropped.
        Orphaned = Gone.GetFuture();
    }
    ASSERT_TRUE(Orphaned.IsReady());
    ASSERT_TRUE(Orphaned.Get().IsSet());
    EXPECT_TRUE(Orphaned.Get().GetValue().IsCode());
    EXPECT_EQ(Orphaned.Get().GetValue().GetCode(), 0);
    FRTCAsyncFuture<int32> Kept;
    {
        FRTCAsyncPromise<int32> Set;
        Kept = Set.GetFuture();
        // The release at the end of this block must not overwrite the code: 2001 is read below,
        // where an armed promise would have left 0.
        Set.SetValue(FIntResult::FromCode(2001));
    }
    EXPECT_EQ(Kept.Get().GetValue().GetCode(), 2001);

    // An empty result completes without a value.
    FRTCAsyncPromise<int32> EmptyPromise;
    FRTCAsyncFuture<int32> Empty = EmptyPromise.GetFuture();
    // Ready and set are separate: a waiter is released here although there is no result to read.
    EmptyPromise.SetEmpty();
    EXPECT_TRUE(Empty.IsReady());
    EXPECT_FALSE(Empty.Get().IsSet());
}

TEST(RTCAsyncFuture, ThenChainsRunInOrderAndTheFutureCompletesAfterThem)
{
    FRTCAsyncPromise<int32> Promise;
    FRTCAsyncFuture<int32> Future = Promise.GetFuture();
    std::vector<int32> Seen;
    Future.Then([&](const FIntResult& Result) { Seen.push_back(Result.GetValue()); });
    // This copy, taken between the two Then calls, stands for the stage that completes once the
    // first continuation has returned. Future itself moves on to the stage after the second.
    FRTCAsyncFuture<int32> AfterFirst = Future;
    Future.Then(
        [&](const FIntResult& Result)
        {
            EXPECT_TRUE(AfterFirst.IsReady()) << "the second runs after the first has returned";
            Seen.push_back(Result.GetValue() * 10);
        });
    EXPECT_FALSE(Future.IsReady());
    Promise.SetValue(FIntResult(4));
    // The first continuation adds 4 and the second 4 * 10 = 40, in the order they were attached.
    // Both receive the original result, and the future below still holds 4.
    EXPECT_EQ(Seen, (std::vector<int32>{4, 40}));
    ASSERT_TRUE(Future.IsReady());
    EXPECT_EQ(Future.Get().GetValue().GetValue(), 4);

    // Attached after completion: runs before Then returns, on this thread.
    bool bRan = false;
    Future.Then([&](const FIntResult&) { bRan = true; });
    EXPECT_TRUE(bRan);
}
} // namespace
