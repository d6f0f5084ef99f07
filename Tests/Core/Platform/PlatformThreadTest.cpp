/// \file Real threads: start handshake, lifecycle, waiting and joining, names, affinity, priorities, thread slots.
#include "Core/Platform/PlatformThread.h"
#include "Core/LogOutput/FatalError.h"
#include "Core/Platform/Linux/LinuxPlatformThread.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::u16string ToU16(const FWideString& Text)
{
    return Text.IsEmpty() ? std::u16string() : std::u16string(*Text);
}

// Records what ran where; Run loops until Stop when bRunUntilStopped.
struct FRecordingRunnable : FThreadRunnable
{
    bool bInitResult = true;
    bool bRunUntilStopped = false;
    uint32_t RunResult = 7;
    std::atomic<int> InitCalls{0};
    std::atomic<int> RunCalls{0};
    std::atomic<int> ExitCalls{0};
    std::atomic<int> StopCalls{0};
    std::atomic<bool> bStopRequested{false};
    std::atomic<bool> bRunFinished{false};
    uint32_t InitThreadId = 0;
    bool bInitSawCurrentThread = true;
    std::string OsName;
    cpu_set_t Affinity{};
    size_t StackSize = 0;
    int Nice = 0;

    bool Init() override
    {
        ++InitCalls;
        InitThreadId = FPlatformThreading::GetCurrentThreadId();
        char Buffer[32] = {};
        pthread_getname_np(pthread_self(), Buffer, sizeof(Buffer));
        OsName = Buffer;
        CPU_ZERO(&Affinity);
        pthread_getaffinity_np(pthread_self(), sizeof(Affinity), &Affinity);
        pthread_attr_t Attributes;
        if (pthread_getattr_np(pthread_self(), &Attributes) == 0)
        {
            pthread_attr_getstacksize(&Attributes, &StackSize);
            pthread_attr_destroy(&Attributes);
        }
        bInitSawCurrentThread = FPlatformThread::GetCurrent() == nullptr;
        return bInitResult;
    }
    uint32_t Run() override
    {
        ++RunCalls;
        for (int Spin = 0; bRunUntilStopped && !bStopRequested && Spin < 20000; ++Spin)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(FPlatformThreading::GetCurrentThreadId()));
        bRunFinished = true;
        return RunResult;
    }
    void Stop() override
    {
        ++StopCalls;
        bStopRequested = true;
    }
    void Exit() override { ++ExitCalls; }
};

uint32_t ExitCodeOf(FPlatformThread* Thread)
{
    uint32_t Code = 0xDEAD;
    EXPECT_TRUE(static_cast<FWindowsPlatformThread*>(Thread)->GetExitCode(Code));
    return Code;
}
} // namespace

TEST(PlatformThreadStart, InitRunsOnTheNewThreadBeforeCreateReturns)
{
    FRecordingRunnable Runnable;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"Worker A"));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(Thread->GetKind(), EThreadKind::Real);
    EXPECT_EQ(Runnable.InitCalls.load(), 1) << "Create waits for Init";
    EXPECT_NE(Runnable.InitThreadId, FPlatformThreading::GetCurrentThreadId());
    EXPECT_EQ(Thread->GetThreadId(), Runnable.InitThreadId) << "the object carries the new thread's own id";
    EXPECT_EQ(Runnable.OsName, "Worker A");
    EXPECT_TRUE(Runnable.bInitSawCurrentThread) << "the current-thread slot is set only around Run and Exit";
    Thread->WaitForExit();
    Thread->WaitForExit();
    EXPECT_EQ(Runnable.RunCalls.load(), 1);
    EXPECT_EQ(Runnable.ExitCalls.load(), 1);
    EXPECT_EQ(ExitCodeOf(Thread.get()), 7u);
}

TEST(PlatformThreadStart, NullNameGivesUnnamedAndNullRunnableGivesNoThread)
{
    FRecordingRunnable Runnable;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, nullptr));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(ToU16(Thread->GetName()), u"Unnamed ZR4");
    EXPECT_EQ(Runnable.OsName, "Unnamed ZR4");
    EXPECT_EQ(FPlatformThread::Create(nullptr, u"x"), nullptr);
}

TEST(PlatformThreadStart, FailedInitStillGivesAThreadThatEndsWithCodeOne)
{
    FRecordingRunnable Runnable;
    Runnable.bInitResult = false;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"FailsInit"));
    ASSERT_NE(Thread, nullptr);
    Thread->WaitForExit();
    EXPECT_EQ(ExitCodeOf(Thread.get()), 1u);
    EXPECT_EQ(Runnable.RunCalls.load(), 0);
    EXPECT_EQ(Runnable.ExitCalls.load(), 0);
}

TEST(PlatformThreadLifetime, DestroyingARunningThreadStopsAndWaitsForIt)
{
    FRecordingRunnable Runnable;
    Runnable.bRunUntilStopped = true;
    FPlatformThread* Thread = FPlatformThread::Create(&Runnable, u"Runs");
    ASSERT_NE(Thread, nullptr);
    delete Thread;
    EXPECT_EQ(Runnable.StopCalls.load(), 1);
    EXPECT_TRUE(Runnable.bRunFinished.load());
    EXPECT_EQ(Runnable.ExitCalls.load(), 1);
}

TEST(PlatformThreadLifetime, WaitingTerminateJoinsOnceAndTheDestructorDoesNotStopAgain)
{
    FRecordingRunnable Runnable;
    Runnable.bRunUntilStopped = true;
    FPlatformThread* Thread = FPlatformThread::Create(&Runnable, u"Terminated");
    ASSERT_NE(Thread, nullptr);
    EXPECT_TRUE(Thread->Terminate(true));
    EXPECT_TRUE(Runnable.bRunFinished.load());
    EXPECT_FALSE(static_cast<FWindowsPlatformThread*>(Thread)->HasOsHandle());
    Thread->WaitForExit();
    EXPECT_TRUE(Thread->Terminate(true));
    const int StopsBefore = Runnable.StopCalls.load();
    delete Thread;
    EXPECT_EQ(Runnable.StopCalls.load(), StopsBefore);
}

TEST(PlatformThreadLifetime, DestroyingAfterNonWaitingTerminateWaitsForTheDetachedThread)
{
    FRecordingRunnable Runnable;
    Runnable.bRunUntilStopped = true;
    FPlatformThread* Thread = FPlatformThread::Create(&Runnable, u"Detached");
    ASSERT_NE(Thread, nullptr);
    EXPECT_TRUE(Thread->Terminate(false));
    delete Thread;
    // Without the wait the thread would still be inside Run, reading the freed object afterwards.
    EXPECT_TRUE(Runnable.bRunFinished.load());
    EXPECT_EQ(Runnable.ExitCalls.load(), 1);
}

TEST(PlatformThreadLifetime, ManyShortThreadsStartAndJoinCleanly)
{
    for (int Round = 0; Round < 40; ++Round)
    {
        FRecordingRunnable Runnable;
        std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"Short"));
        ASSERT_NE(Thread, nullptr);
        if (Round % 2)
            Thread->WaitForExit();
    }
}

TEST(PlatformThreadName, OsNameIsCutAt15BytesOnACodePointBoundaryAndTheRegistryKeepsAll)
{
    struct FCase
    {
        const char16_t* Name;
        const char* OsName;
    };
    const FCase Cases[] = {
        {u"HttpManagerThread", "HttpManagerThre"},
        {u"exactly15bytes!", "exactly15bytes!"},
        // 14 ASCII bytes, then a two-byte character that would end at byte 16.
        {u"abcdefghijklmn\u00e9z", "abcdefghijklmn"},
        // Five three-byte characters fill 15 bytes exactly.
        {u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e", "\u65e5\u672c\u8a9e\u65e5\u672c"},
        // A surrogate pair (4 bytes) is never split.
        {u"abcdefghijklm\U0001F600", "abcdefghijklm"},
    };
    for (const FCase& Case : Cases)
    {
        FRecordingRunnable Runnable;
        std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, Case.Name));
        ASSERT_NE(Thread, nullptr);
        EXPECT_EQ(Runnable.OsName, Case.OsName);
        EXPECT_EQ(ToU16(FThreadRegistry::Get()->GetThreadName(Thread->GetThreadId())), std::u16string(Case.Name));
    }
}

TEST(PlatformThreadAffinity, MaskIsAppliedAndAllOnesKeepsTheDefault)
{
    cpu_set_t ProcessSet;
    ASSERT_EQ(sched_getaffinity(0, sizeof(ProcessSet), &ProcessSet), 0);
    int FirstCpu = 0;
    while (FirstCpu < 64 && !CPU_ISSET(FirstCpu, &ProcessSet))
        ++FirstCpu;
    ASSERT_LT(FirstCpu, 64);

    FRecordingRunnable Pinned;
    std::unique_ptr<FPlatformThread> Thread(
        FPlatformThread::Create(&Pinned, u"Pinned", 0, EThreadPriority::Standard, 1ull << FirstCpu));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(CPU_COUNT(&Pinned.Affinity), 1);
    EXPECT_TRUE(CPU_ISSET(FirstCpu, &Pinned.Affinity));

    FRecordingRunnable Free;
    std::unique_ptr<FPlatformThread> Other(FPlatformThread::Create(&Free, u"Free"));
    ASSERT_NE(Other, nullptr);
    EXPECT_TRUE(CPU_EQUAL(&Free.Affinity, &ProcessSet));
}

TEST(PlatformThreadStack, StackSizeIsRaisedToTheMinimumAndWholePages)
{
    const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(FWindowsPlatformThread::StackSizeForOs(0), 0u);
    EXPECT_GE(FWindowsPlatformThread::StackSizeForOs(1), static_cast<size_t>(PTHREAD_STACK_MIN));
    EXPECT_EQ(FWindowsPlatformThread::StackSizeForOs(131072), 131072u);
    EXPECT_EQ(FWindowsPlatformThread::StackSizeForOs(131073) % Page, 0u);

    FRecordingRunnable Runnable;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"Stack", 300000));
    ASSERT_NE(Thread, nullptr);
    EXPECT_GE(Runnable.StackSize, 300000u);
}

TEST(PlatformThreadStack, ForkableThreadsAlwaysUse128KiBAndStandardPriority)
{
    FRecordingRunnable Runnable;
    std::unique_ptr<FPlatformThread> Thread(
        FPlatformThread::CreateForkable(&Runnable, u"Forkable", 4 << 20, EThreadPriority::Lowest));
    ASSERT_NE(Thread, nullptr);
    EXPECT_EQ(Thread->GetKind(), EThreadKind::Real);
    EXPECT_EQ(Thread->GetPriority(), EThreadPriority::Standard);
    EXPECT_GE(Runnable.StackSize, 131072u);
    EXPECT_LT(Runnable.StackSize, 4u << 20);
}

TEST(PlatformThreadPriority, TranslationFollowsTheWindowsTable)
{
    const int32_t Expected[] = {1, 2, -1, 2, -2, 0, 2};
    for (uint32_t Value = 0; Value < 7; ++Value)
        EXPECT_EQ(TranslateThreadPriority(static_cast<EThreadPriority>(Value)), Expected[Value]) << Value;
    // Fatal records the error and carries on with the normal level.
    EXPECT_EQ(TranslateThreadPriority(static_cast<EThreadPriority>(7)), 0);
    const std::u16string History = TavTest::ErrorHistoryText();
    EXPECT_NE(History.find(u"Unknown Priority passed to TranslateThreadPriority()"), std::u16string::npos);
}

TEST(PlatformThreadPriority, BelowNormalPrioritiesLowerTheThreadAndOthersLeaveIt)
{
    const int BaseNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    struct FCase
    {
        EThreadPriority Priority;
        int ExpectedNice;
    };
    const FCase Cases[] = {
        {EThreadPriority::Background, std::min(19, BaseNice + 5)},
        {EThreadPriority::Lowest, std::min(19, BaseNice + 10)},
        {EThreadPriority::Normal, BaseNice},
        {EThreadPriority::Critical, BaseNice},
    };
    for (const FCase& Case : Cases)
    {
        FRecordingRunnable Runnable;
        Runnable.bRunUntilStopped = true;
        std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"Prio", 0, Case.Priority));
        ASSERT_NE(Thread, nullptr);
        EXPECT_EQ(Thread->GetPriority(), Case.Priority);
        Thread->Terminate(true);
        EXPECT_EQ(Runnable.Nice, Case.ExpectedNice) << static_cast<int>(Case.Priority);
    }
}

TEST(PlatformThreadSuspend, SuspendingARealThreadIsOnlyRecorded)
{
    FRecordingRunnable Runnable;
    Runnable.bRunUntilStopped = true;
    std::unique_ptr<FPlatformThread> Thread(FPlatformThread::Create(&Runnable, u"Suspend"));
    ASSERT_NE(Thread, nullptr);
    Thread->SetSuspended(true);
    EXPECT_TRUE(static_cast<FWindowsPlatformThread*>(Thread.get())->IsSuspendRequested());
    Thread->SetSuspended(false);
    Thread->Terminate(true);
    EXPECT_TRUE(Runnable.bRunFinished.load());
}

namespace
{
std::atomic<int> LiveSlotObjects{0};

struct FCountedObject : FThreadLocalObject
{
    FCountedObject() { ++LiveSlotObjects; }
    ~FCountedObject() override { --LiveSlotObjects; }
};

FThreadLocalSlot CountedSlot([]() -> FThreadLocalObject* { return new FCountedObject(); });

std::atomic<int> SlotUsers{0};
std::atomic<int> SlotReaders{0};

void MeetTheOtherThread(std::atomic<int>& Arrived)
{
    ++Arrived;
    for (int Spin = 0; Spin < 5000 && Arrived.load() < 2; ++Spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct FSlotRunnable : FThreadRunnable
{
    FThreadLocalObject* First = nullptr;
    FThreadLocalObject* Second = nullptr;
    int LiveDuringRun = 0;
    uint32_t Run() override
    {
        First = CountedSlot.GetOrCreate();
        Second = CountedSlot.GetOrCreate();
        // Both threads hold their objects at the same time, so each must have its own.
        MeetTheOtherThread(SlotUsers);
        LiveDuringRun = LiveSlotObjects.load();
        MeetTheOtherThread(SlotReaders);
        return 0;
    }
};
} // namespace

TEST(ThreadLocalSlot, OneObjectPerThreadDeletedWhenRunEnds)
{
    FSlotRunnable A;
    FSlotRunnable B;
    std::unique_ptr<FPlatformThread> ThreadA(FPlatformThread::Create(&A, u"SlotA"));
    std::unique_ptr<FPlatformThread> ThreadB(FPlatformThread::Create(&B, u"SlotB"));
    ASSERT_NE(ThreadA, nullptr);
    ASSERT_NE(ThreadB, nullptr);
    ThreadA->WaitForExit();
    ThreadB->WaitForExit();
    EXPECT_NE(A.First, nullptr);
    EXPECT_EQ(A.First, A.Second);
    EXPECT_EQ(A.LiveDuringRun, 2);
    EXPECT_EQ(B.LiveDuringRun, 2);
    EXPECT_EQ(LiveSlotObjects.load(), 0);
}
