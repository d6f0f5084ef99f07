/// \file Tests of the game-thread callback queue through a real platform: drain order and budget, producers on
/// other threads, the posting operations and their closures, and a node that cannot be allocated.
#include "Core/Containers/WebResult.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Support/CountingAllocator.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using TavTest::FTestPlatform;

namespace
{
FTaskManager& ManagerOf(const FTestPlatform& Made)
{
    return *Made.Platform->GetTaskManager();
}
} // namespace

TEST(CallbackQueue, ACallablePostedInsideADrainRunsInTheNextDrain)
{
    FTestPlatform Made;
    std::vector<int> Ran;
    FVaveRazidPlatform* Platform = Made.Platform.Get();
    Made->EnqueueCallback(
        [&Ran, Platform]()
        {
            Ran.push_back(1);
            Platform->EnqueueCallback([&Ran]() { Ran.push_back(2); });
        });
    Made->Tick();
    EXPECT_EQ(Ran, (std::vector<int>{1}));
    EXPECT_TRUE(ManagerOf(Made).HasPendingWork());
    Made->Tick();
    EXPECT_EQ(Ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(ManagerOf(Made).HasPendingWork());
    // Idle drains read no queue; a post from another thread after them still runs in the next frame's drain.
    Made->Tick();
    Made->Tick();
    std::thread([Platform, &Ran] { Platform->EnqueueCallback([&Ran]() { Ran.push_back(3); }); }).join();
    Made->Tick();
    EXPECT_EQ(Ran, (std::vector<int>{1, 2, 3}));
}

TEST(CallbackQueue, TwoProducerThreadsWhileTheGameThreadDrainsKeepEachThreadsOrder)
{
    constexpr int32 PerThread = 10000;
    FTestPlatform Made;
    FVaveRazidPlatform* Platform = Made.Platform.Get();
    // Written only by the callables, that is on the game thread.
    std::vector<int32> Seen[2];
    int32 Total = 0;
    std::atomic<int32> Started{0};
    std::vector<std::thread> Producers;
    for (int32 Thread = 0; Thread < 2; ++Thread)
        Producers.emplace_back(
            [&, Thread]()
            {
                Started.fetch_add(1);
                while (Started.load() < 2)
                {
                }
                for (int32 Index = 0; Index < PerThread; ++Index)
                    Platform->EnqueueCallback(
                        [&Seen, &Total, Thread, Index]()
                        {
                            Seen[Thread].push_back(Index);
                            ++Total;
                        });
            });
    while (Total < 2 * PerThread)
        Made->Tick();
    for (std::thread& Producer : Producers)
        Producer.join();
    Made->Tick();
    Made->Tick();
    ASSERT_EQ(Total, 2 * PerThread);
    for (int32 Thread = 0; Thread < 2; ++Thread)
    {
        ASSERT_EQ(int32(Seen[Thread].size()), PerThread);
        for (int32 Index = 0; Index < PerThread; ++Index)
        {
            ASSERT_EQ(Seen[Thread][Index], Index) << "thread " << Thread;
        }
    }
}

namespace
{
double GClock = 100.0;
double ReadClock()
{
    return GClock;
}
FCalendarTime FixedUtc()
{
    return FCalendarTime(2024, 1, 1, 0, 0, 0);
}
} // namespace

TEST(CallbackQueue, BudgetZeroEmptiesTheQueueAndASpentBudgetResumesTheDrainFirst)
{
    FPlatformClockSeam::SetForTesting(&ReadClock, &FixedUtc);
    {
        FTestPlatform Unbounded;
        int32 Ran = 0;
        for (int32 Index = 0; Index < 1000; ++Index)
            Unbounded->EnqueueCallback([&Ran]() { ++Ran; });
        ManagerOf(Unbounded).Tick(0.0f);
        EXPECT_EQ(Ran, 1000);
    }
    {
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.TickBudgetInMilliseconds = 1;
        FTestPlatform Bounded(Options);
        FTaskManager& Manager = ManagerOf(Bounded);
        int32 Ran = 0;
        // Each callable takes 0.6 ms: a drain runs two, the second ending past the budget.
        for (int32 Index = 0; Index < 5; ++Index)
            Bounded->EnqueueCallback(
                [&Ran]()
                {
                    ++Ran;
                    GClock += 0.0006;
                });
        Manager.Tick(0.0f);
        EXPECT_EQ(Ran, 2);
        EXPECT_EQ(Manager.GetStateIndex(), 6) << "the next tick resumes the drain";
        Manager.Tick(0.0f);
        EXPECT_EQ(Ran, 4);
        EXPECT_EQ(Manager.GetStateIndex(), 6);
        Manager.Tick(0.0f);
        EXPECT_EQ(Ran, 5);
        EXPECT_EQ(Manager.GetStateIndex(), 6) << "the last callable also ended past the budget";
        // The finished drain lets the cycle go round once more, back to where the tick began.
        Manager.Tick(0.0f);
        EXPECT_EQ(Manager.GetStateIndex(), 6);
        EXPECT_FALSE(Manager.HasPendingWork());
    }
    FPlatformClockSeam::SetForTesting(nullptr, nullptr);
}

namespace
{
template <int32 Extra> struct TInfo
{
    int32 ResultCode;
    void* ClientData;
    void* Fields[Extra];
};
static_assert(sizeof(TInfo<1>) == 24 && sizeof(TInfo<2>) == 32 && sizeof(TInfo<3>) == 40);

struct FDelivery
{
    int32 Calls = 0;
    int32 ResultCode = 0;
    void* ClientData = nullptr;
    void* Last = nullptr;
};
FDelivery GDelivery;
template <int32 Extra> void GameCompletion(const TInfo<Extra>* Info)
{
    ++GDelivery.Calls;
    GDelivery.ResultCode = Info->ResultCode;
    GDelivery.ClientData = Info->ClientData;
    GDelivery.Last = Info->Fields[Extra - 1];
}

template <int32 Extra> TCompletionClosureSource<TInfo<Extra>> Source(const TSharedPointer<FVaveRazidPlatform>& Owner)
{
    TCompletionClosureSource<TInfo<Extra>> Made;
    Made.Owner = Owner;
    Made.ClientData = &GDelivery;
    Made.CompletionDelegate = TGameFunction(&GameCompletion<Extra>);
    Made.FillInfo = [](TInfo<Extra>* Info) { Info->Fields[Extra - 1] = &GDelivery.Calls; };
    return Made;
}
} // namespace

TEST(CallbackQueue, CompletionClosuresFillEachRecordSizeAndCallNothingOnceTheirPlatformIsReleased)
{
    FTestPlatform Made;
    GDelivery = {};
    Made->EnqueueCompletionCallback(Source<1>(Made.Platform), TAV_NotFound);
    Made->EnqueueCompletionCallback(Source<2>(Made.Platform), TAV_NotFound);
    Made->EnqueueCompletionCallback(Source<3>(Made.Platform), TAV_InvalidAuth);
    EXPECT_EQ(GDelivery.Calls, 0) << "never inside the posting call";
    Made->Tick();
    EXPECT_EQ(GDelivery.Calls, 3);
    EXPECT_EQ(GDelivery.ResultCode, TAV_InvalidAuth);
    EXPECT_EQ(GDelivery.ClientData, &GDelivery);
    EXPECT_EQ(GDelivery.Last, &GDelivery.Calls);

    // The closure's platform is released before the next tick.
    GDelivery = {};
    {
        FTestPlatform Other;
        Made->EnqueueCompletionCallback(Source<1>(Other.Platform), TAV_Success);
    }
    Made->Tick();
    EXPECT_EQ(GDelivery.Calls, 0);
}

TEST(CallbackQueue, ResultPostsCopyOrMoveTheCompletionAndHandOverTheirOwnResult)
{
    using FResult = TWebResult<int32>;
    FTestPlatform Made;
    std::vector<int32> Codes;
    TCallable<void(const FResult*)> Completion = [&Codes](const FResult* Result)
    { Codes.push_back(Result->IsValue() ? 1000 + Result->GetValue() : Result->GetResultCode()); };
    Made->EnqueueResultCallback(Completion, FResult(7));
    EXPECT_TRUE(Completion.IsBound()) << "the copying form leaves the caller's completion";
    Made->QueueDeferredCompletion(std::move(Completion), FResult::FromResultCode(TAV_NotFound));
    EXPECT_FALSE(Completion.IsBound()) << "the deferred form takes it";
    Made->BindToCallable([&Codes](const int32* Code) { Codes.push_back(*Code); }, TAV_TooManyRequests);
    EXPECT_TRUE(Codes.empty());
    Made->Tick();
    EXPECT_EQ(Codes, (std::vector<int32>{1007, TAV_NotFound, TAV_TooManyRequests}));

    // A posted closure is move-only: a copy of a callable holding one is empty, never half made.
    TCallable<void()> Posted = [Tag = FMoveOnlyClosureTag()]() { (void)Tag; };
    const TCallable<void()> Copy(Posted);
    EXPECT_TRUE(Posted.IsBound());
    EXPECT_FALSE(Copy.IsBound());
}

namespace
{
struct FRetryingTask
{
    TCallable<void(const TWebResult<int32>*)> WillRetry;
};
} // namespace

TEST(CallbackQueue, WillRetryPostsOnlyForErrorNineteenAndSkipsATaskGoneBeforeDelivery)
{
    using FResult = TWebResult<int32>;
    FTestPlatform Made;
    std::vector<int32> Codes;
    TSharedPointer<FRetryingTask> Task = MakeShared<FRetryingTask>();
    Task->WillRetry = [&Codes](const FResult* Result) { Codes.push_back(Result->GetResultCode()); };
    const TWeakPointer<FRetryingTask> Weak(Task);
    EXPECT_FALSE(Made->QueueOperationWillRetryCallback(FResult(5), Weak, &FRetryingTask::WillRetry));
    EXPECT_FALSE(Made->QueueOperationWillRetryCallback(FResult::FromResultCode(TAV_TooManyRequests), Weak,
                                                       &FRetryingTask::WillRetry));
    EXPECT_TRUE(Made->QueueOperationWillRetryCallback(FResult::FromResultCode(TAV_OperationWillRetry), Weak,
                                                      &FRetryingTask::WillRetry));
    Made->Tick();
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_OperationWillRetry}));

    EXPECT_TRUE(Made->QueueOperationWillRetryCallback(FResult::FromResultCode(TAV_OperationWillRetry), Weak,
                                                      &FRetryingTask::WillRetry));
    Task.Reset();
    Made->Tick();
    EXPECT_EQ(Codes.size(), 1u);
}

class CallbackQueueLog : public TavTest::FProcessLogTest
{
};

TEST_F(CallbackQueueLog, ANodeThatCannotBeAllocatedDropsThePostWithAnErrorAndReleasesItsCaptures)
{
    FTestPlatform Made;
    const TSharedPointer<int32> Captured = MakeShared<int32>(1);
    bool bRan = false;
    TCallable<void()> Work = [Captured, &bRan]() { bRan = true; };
    ASSERT_EQ(Captured.GetSharedCount(), 2);
    TavTest::FailNextAllocations(1);
    Made->EnqueueCallback(std::move(Work));
    EXPECT_EQ(Captured.GetSharedCount(), 1);
    Made->Tick();
    EXPECT_FALSE(bRan);
    FLogRedirector::Get().FlushQueuedLines();
    bool bLogged = false;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        bLogged |= Line.Text == u"FTaskManager: no memory for a callback queue node; the callback is dropped" &&
                   Line.Verbosity == uint8(EVerbosity::Error);
    EXPECT_TRUE(bLogged);
}

TEST(CallbackQueue, PostsFromAnotherThreadAcrossShutdownAreRunOrDroppedNeverLost)
{
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Game", u"1", 0, &Options);
    ASSERT_TRUE(Platform);
    std::atomic<bool> bStop{false};
    std::atomic<int32> Posted{0};
    std::atomic<int32> Ran{0};
    std::atomic<int32> Destroyed{0};
    // Counts its own destruction, run or not: nothing may vanish without it.
    struct FCounted
    {
        std::atomic<int32>* Destroyed;
        bool bLive = true;
        FCounted(std::atomic<int32>* InDestroyed) : Destroyed(InDestroyed) {}
        FCounted(FCounted&& Other) noexcept : Destroyed(Other.Destroyed) { Other.bLive = false; }
        FCounted(const FCounted&) = delete;
        ~FCounted()
        {
            if (bLive)
                Destroyed->fetch_add(1);
        }
    };
    std::thread Producer(
        [Pinned = Platform, &bStop, &Posted, &Ran, &Destroyed]()
        {
            while (!bStop.load())
            {
                Pinned->EnqueueCallback([Counted = FCounted(&Destroyed), &Ran]() { Ran.fetch_add(1); });
                Posted.fetch_add(1);
            }
        });
    while (Posted.load() < 1000)
        Platform->Tick();
    Platform->Shutdown();
    bStop.store(true);
    Producer.join();
    EXPECT_GT(Ran.load(), 0);
    EXPECT_EQ(Destroyed.load(), Posted.load());
    Platform.Reset();
}
