/// \file Post-fork threads: simulated until StartAfterFork turns them into real threads (fresh process).
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/PlatformThreading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
// Follows one forkable thread through two stages: first it is simulated, with Init and Tick
// running on the caller's thread, then StartAfterFork backs it with a real thread that calls Init
// again and goes on to Run. The runnable records its calls and the thread of its latest Init,
// which is how the test tells the stages apart.
struct FForkRunnable : FThreadRunnable, FSingleThreadTicker
{
    // Atomic because the real thread writes these counters while the test reads them; Ticks is
    // touched by the test's thread alone.
    std::atomic<int> InitCalls{0};
    std::atomic<int> RunCalls{0};
    std::atomic<uint32_t> LastInitThread{0};
    int Ticks = 0;
    bool Init() override
    {
        ++InitCalls;
        LastInitThread = FPlatformThreading::GetCurrentThreadId();
        return true;
    }
    uint32_t Run() override
    {
        ++RunCalls;
        return 0;
    }
    FSingleThreadTicker* GetSingleThreadTicker() override { return this; }
    void Tick() override { ++Ticks; }
};
} // namespace

TEST(PostForkThread, StartAfterForkMakesARealThreadThatInitsAgain)
{
    FProcessCommandLine::Set(u"-nothreading -PostForkThreading");
    FForkRunnable Runnable;
    std::unique_ptr<FPlatformThread> Thread(
        FPlatformThread::CreateForkable(&Runnable, u"LibwebsocketsThread", 1 << 20, EThreadPriority::Lowest));
    ASSERT_NE(Thread, nullptr);
    ASSERT_EQ(Thread->GetKind(), EThreadKind::PostFork);
    EXPECT_EQ(Runnable.InitCalls.load(), 1);
    EXPECT_EQ(Runnable.LastInitThread.load(), FPlatformThreading::GetCurrentThreadId());
    Thread->Tick();
    EXPECT_EQ(Runnable.Ticks, 1);

    Thread->StartAfterFork();
    // The unchecked cast rests on the kind asserted above.
    auto* PostFork = static_cast<FPostForkThread*>(Thread.get());
    ASSERT_NE(PostFork->GetRealThread(), nullptr);
    EXPECT_EQ(PostFork->GetRealThread()->GetKind(), EThreadKind::Real);
    EXPECT_EQ(PostFork->GetRealThread()->GetPriority(), EThreadPriority::Standard) << "saved at Create";
    // Read without waiting, so StartAfterFork must not return before the new thread's Init has
    // run.
    EXPECT_EQ(Runnable.InitCalls.load(), 2);
    EXPECT_NE(Runnable.LastInitThread.load(), FPlatformThreading::GetCurrentThreadId());
    Thread->Tick();
    EXPECT_EQ(Runnable.Ticks, 1) << "no ticking once a real thread runs";
    Thread->WaitForExit();
    // Run may still be in progress until the wait returns, so its count is read only now.
    EXPECT_EQ(Runnable.RunCalls.load(), 1);
}
