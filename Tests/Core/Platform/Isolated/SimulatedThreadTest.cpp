/// \file With "-nothreading", threads are simulated and driven by Tick on the caller's thread (fresh process).
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Creates threads while multithreading is switched off and steps them by hand: Create runs Init on
// the caller's thread, and each Tick on the thread object is passed to the runnable's ticker. The
// runnable counts every call, so the tests can also tell which ones never come. Simulated ids are
// handed out from a process-wide sequence, so the test that checks exact ids has to create the
// first simulated thread.
struct FTickedRunnable : FThreadRunnable, FSingleThreadTicker
{
    // When false, GetSingleThreadTicker returns null and the runnable offers no way to be stepped.
    bool bHasTicker = true;
    int InitCalls = 0;
    int Ticks = 0;
    int RunCalls = 0;
    int ExitCalls = 0;
    uint32_t InitThreadId = 0;

    bool Init() override
    {
        ++InitCalls;
        InitThreadId = FPlatformThreading::GetCurrentThreadId();
        return true;
    }
    uint32_t Run() override
    {
        ++RunCalls;
        return 0;
    }
    void Exit() override { ++ExitCalls; }
    FSingleThreadTicker* GetSingleThreadTicker() override { return bHasTicker ? this : nullptr; }
    void Tick() override { ++Ticks; }
};

// An id that is not registered gives an empty name rather than a failure, so an empty result in
// these tests means that the thread has left the registry.
std::u16string NameOf(uint32_t Id)
{
    const FWideString& Name = FThreadRegistry::Get()->GetThreadName(Id);
    return Name.IsEmpty() ? std::u16string() : std::u16string(*Name);
}
} // namespace

class SimulatedThread : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the switch is in place before any thread is
    // created.
    static void SetUpTestSuite() { FProcessCommandLine::Set(u"-nothreading"); }
};

TEST_F(SimulatedThread, CreateRunsInitOnTheCallerAndTickStepsTheRunnable)
{
    ASSERT_FALSE(FPlatformThreading::IsMultithreadingAllowed());
    FTickedRunnable Runnable;
    // Declared after the runnable, and so destroyed before it: the thread never outlives the
    // object it points to.
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"Sim"));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(Thread->GetKind(), EThreadKind::Simulated);
    EXPECT_EQ(Runnable.InitCalls, 1);
    EXPECT_EQ(Runnable.InitThreadId, FPlatformThreading::GetCurrentThreadId());
    EXPECT_EQ(Thread->GetThreadId(), 0x8000FFFFu) << "the first simulated thread of the process";
    EXPECT_EQ(NameOf(Thread->GetThreadId()), u"Sim");

    Thread->Tick();
    Thread->Tick();
    EXPECT_EQ(Runnable.Ticks, 2);
    Thread->SetSuspended(true);
    Thread->Tick();
    EXPECT_EQ(Runnable.Ticks, 2) << "a suspended simulated thread does not tick";
    Thread->SetSuspended(false);
    Thread->Tick();
    EXPECT_EQ(Runnable.Ticks, 3);
    // Ticking takes the place of Run, which a simulated thread does not call.
    EXPECT_EQ(Runnable.RunCalls, 0);

    const uint32_t Id = Thread->GetThreadId();
    EXPECT_TRUE(Thread->Terminate(true));
    EXPECT_EQ(NameOf(Id), u"") << "Terminate leaves the registry";
    EXPECT_EQ(Runnable.ExitCalls, 0);

    std::unique_ptr<FPlatformThread> Next(FPlatformThread::Create(&Runnable, u"Sim2"));
    ASSERT_NE(Next, nullptr);
    // One above the first id, 0x8000FFFF + 1; the id of the terminated thread is not given out
    // again.
    EXPECT_EQ(Next->GetThreadId(), 0x80010000u);
}

TEST_F(SimulatedThread, RunnableWithoutTickerGivesNoThread)
{
    FTickedRunnable Runnable;
    Runnable.bHasTicker = false;
    EXPECT_EQ(FPlatformThread::Create(&Runnable, u"NoTicker"), nullptr);
    EXPECT_EQ(FPlatformThread::CreateForkable(&Runnable, u"NoTicker"), nullptr);
    // The missing ticker is noticed before Init runs, so a refused creation leaves the runnable
    // with nothing to undo.
    EXPECT_EQ(Runnable.InitCalls, 0);
}

TEST_F(SimulatedThread, ForkableWithoutPostForkSwitchIsAPlainSimulatedThread)
{
    FTickedRunnable Runnable;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::CreateForkable(&Runnable, u"Fork"));
    ASSERT_NE(Thread, nullptr);
    // Without -PostForkThreading the result is not of the PostFork kind, so it has no later switch
    // to a real thread.
    EXPECT_EQ(Thread->GetKind(), EThreadKind::Simulated);
}

TEST_F(SimulatedThread, DestroyingLeavesTheRegistry)
{
    FTickedRunnable Runnable;
    FPlatformThread* Thread = FPlatformThread::Create(&Runnable, u"Gone");
    ASSERT_NE(Thread, nullptr);
    const uint32_t Id = Thread->GetThreadId();
    EXPECT_EQ(NameOf(Id), u"Gone");
    // Deleted by hand so that the registry can be queried after the thread has gone.
    delete Thread;
    EXPECT_EQ(NameOf(Id), u"");
}
