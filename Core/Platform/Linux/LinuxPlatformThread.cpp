/// \file The real platform thread on Linux: creation, the start handshake, crash guard, waiting and joining.
#include "Core/Platform/Linux/LinuxPlatformThread.h"

#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/OsCommandLine.h"
#include "Core/Platform/PlatformHooks.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/SyncEvent.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Text/WideCStr.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cxxabi.h>
#include <limits.h>
#include <new>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

// Shared by the thread and its object, so that the thread can report its end while the object is being destroyed.
struct FThreadExitSignal
{
    TAV_SDK_HEAP_OBJECT

    std::mutex Lock;
    std::condition_variable Changed;
    bool bExited = false;
    uint32_t ExitCode = 0;
    std::atomic<int> References{2};

    void MarkExited(uint32_t Code)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        ExitCode = Code;
        bExited = true;
        Changed.notify_all();
    }

    void WaitExited()
    {
        std::unique_lock<std::mutex> Guard(Lock);
        Changed.wait(Guard, [this] { return bExited; });
    }

    bool HasExited(uint32_t& Code)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Code = ExitCode;
        return bExited;
    }

    void Release()
    {
        if (References.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

namespace
{
std::atomic<bool> PriorityBoostDone{false};
std::atomic<bool> SuspendNoticeLogged{false};

// The Windows level that TranslateThreadPriority gives for "above normal".
constexpr int32_t AboveNormalLevel = 1;
constexpr int32_t NiceStepPerLevel = 5;
constexpr int MaxNice = 19;
} // namespace

void TavLinuxThread::ApplyPriorityLevel(uint32_t ThreadId, int32_t WindowsLevel)
{
    if (WindowsLevel >= 0 || ThreadId == 0)
        return;
    // Levels are relative to the process, as Windows levels are to the priority class: start from the main thread.
    errno = 0;
    const int ProcessNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        return;
    const int Nice = ProcessNice - WindowsLevel * NiceStepPerLevel;
    // EPERM (and ESRCH for a thread that has just ended) leave the priority as it was.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId), Nice > MaxNice ? MaxNice : Nice);
}

FPlatformThread* MakeOsThread()
{
    return new (std::nothrow) FWindowsPlatformThread();
}

size_t FWindowsPlatformThread::StackSizeForOs(uint32_t StackSize)
{
    if (StackSize == 0)
        return 0;
    const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t Size = StackSize < PTHREAD_STACK_MIN ? static_cast<size_t>(PTHREAD_STACK_MIN) : StackSize;
    return (Size + Page - 1) / Page * Page;
}

bool FWindowsPlatformThread::Start(FThreadRunnable* InRunnable, const char16_t* InName, uint32_t StackSize,
                                   EThreadPriority InPriority, uint64_t InAffinityMask, bool)
{
    if (!PriorityBoostDone.exchange(true))
        TavLinuxThread::ApplyPriorityLevel(FPlatformThreading::GetCurrentThreadId(), AboveNormalLevel);

    AffinityMask = InAffinityMask;
    Runnable = InRunnable;
    StartEvent = FSyncEventPool::GetEvent(true);
    Name = InName ? InName : u"Unnamed ZR4";
    Priority = InPriority;

    ExitSignal = StartEvent ? new (std::nothrow) FThreadExitSignal() : nullptr;
    if (ExitSignal)
    {
        pthread_attr_t Attributes;
        pthread_attr_init(&Attributes);
        const size_t OsStackSize = StackSizeForOs(StackSize);
        const bool bAttributesOk = OsStackSize == 0 || pthread_attr_setstacksize(&Attributes, OsStackSize) == 0;
        bHasOsHandle = bAttributesOk && pthread_create(&OsHandle, &Attributes, &ThreadEntry, this) == 0;
        pthread_attr_destroy(&Attributes);
    }

    if (!bHasOsHandle)
    {
        Runnable = nullptr;
        delete ExitSignal;
        ExitSignal = nullptr;
    }
    else
    {
        StartEvent->Wait(FSyncEvent::WaitForever);
        SetPriority(InPriority);
    }
    FSyncEventPool::ReturnEvent(StartEvent);
    StartEvent = nullptr;
    return bHasOsHandle;
}

void* FWindowsPlatformThread::ThreadEntry(void* Argument)
{
    auto* Thread = static_cast<FWindowsPlatformThread*>(Argument);
    FThreadExitSignal* Signal = Thread->ExitSignal;
    // A write to a socket or pipe whose peer has gone must fail with EPIPE, never end the game.
    sigset_t Blocked;
    sigemptyset(&Blocked);
    sigaddset(&Blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &Blocked, nullptr);
    // Recorded before the thread registers, so the registry and the creator see the real id.
    Thread->ThreadId = FPlatformThreading::GetCurrentThreadId();
    const uint32_t ExitCode = Thread->GuardedRun();
    // From here on the object may be gone: only the shared signal is touched.
    Signal->MarkExited(ExitCode);
    Signal->Release();
    return nullptr;
}

uint32_t FWindowsPlatformThread::GuardedRun()
{
    if (FThreadRegistry* Registry = FThreadRegistry::Get())
        Registry->AddThread(ThreadId, this);

    if (AffinityMask != AllProcessors)
    {
        cpu_set_t Set;
        CPU_ZERO(&Set);
        for (int Cpu = 0; Cpu < 64; ++Cpu)
        {
            if (AffinityMask & (1ull << Cpu))
                CPU_SET(Cpu, &Set);
        }
        (void)pthread_setaffinity_np(pthread_self(), sizeof(Set), &Set);
    }
    SetCurrentThreadName(Name.IsEmpty() ? u"" : *Name);

    if (FTokenParse::HasSwitch(FOsCommandLine::Get(), u"noexceptionhandler"))
        return RunBody();
    // Hardware faults are not exceptions on Linux; what is caught here are C++ exceptions leaving the runnable.
    try
    {
        return RunBody();
    }
    catch (abi::__forced_unwind&)
    {
        throw;
    }
    catch (...)
    {
        HandleCrash();
        return 1;
    }
}

namespace
{
thread_local FPlatformThread* RunnableThreadTls = nullptr;
}

FPlatformThread* FPlatformThread::GetCurrent()
{
    return RunnableThreadTls;
}

void FPlatformThread::AddThreadLocalObject(FThreadLocalObject* Object)
{
    if (FPlatformThread* Current = RunnableThreadTls)
        Current->ThreadLocalObjects.Add(Object);
}

void FWindowsPlatformThread::SignalStarted()
{
    bStartSignalled = true;
    StartEvent->Trigger();
}

uint32_t FWindowsPlatformThread::RunBody()
{
    const bool bInitOk = Runnable->Init();
    SignalStarted();
    if (!bInitOk)
        return 1;

    RunnableThreadTls = this;
    const uint32_t Result = Runnable->Run();
    Runnable->Exit();
    RunnableThreadTls = nullptr;
    DeleteThreadLocalObjects();
    return Result;
}

void FWindowsPlatformThread::HandleCrash()
{
    RunnableThreadTls = nullptr;
    try
    {
        // A crash inside Init must not leave the creator waiting forever.
        if (!bStartSignalled)
            SignalStarted();
        const char16_t* ThreadName = Name.IsEmpty() ? u"" : *Name;
        TAV_LOG(LogThreadingWindows, Error, u"Runnable thread %s crashed.", ThreadName);
        AppendErrorHistoryThroughHook(u"\r\nCrash in runnable thread ");
        AppendErrorHistoryThroughHook(ThreadName);
        FPlatformMisc::RequestExitWithStatus(true, IsCriticalErrorRaisedThroughHook() ? 3 : 0);
    }
    catch (...)
    {
        std::exit(777004);
    }
}

void FWindowsPlatformThread::SetPriority(EThreadPriority NewPriority)
{
    Priority = NewPriority;
    const int32_t Level = TranslateThreadPriority(NewPriority);
    uint32_t ExitCode = 0;
    if (ExitSignal && !ExitSignal->HasExited(ExitCode))
        TavLinuxThread::ApplyPriorityLevel(ThreadId, Level);
}

void FWindowsPlatformThread::SetSuspended(bool bSuspend)
{
    bSuspendRequested = bSuspend;
    if (!SuspendNoticeLogged.exchange(true))
        TAV_LOG(LogThreadingWindows, Warning,
                u"Suspending a running thread is not supported on this platform; the request is only recorded.");
}

void FWindowsPlatformThread::WaitForExit()
{
    if (!ExitSignal)
        return;
    ExitSignal->WaitExited();
    std::lock_guard<std::mutex> Guard(JoinLock);
    if (bHasOsHandle && !bJoined)
    {
        pthread_join(OsHandle, nullptr);
        bJoined = true;
    }
}

void FWindowsPlatformThread::CloseOsHandle()
{
    std::lock_guard<std::mutex> Guard(JoinLock);
    if (bHasOsHandle && !bJoined)
        pthread_detach(OsHandle);
    bHasOsHandle = false;
}

bool FWindowsPlatformThread::Terminate(bool bWait)
{
    if (Runnable)
        Runnable->Stop();
    if (bWait)
        WaitForExit();
    CloseOsHandle();
    return true;
}

bool FWindowsPlatformThread::GetExitCode(uint32_t& ExitCode) const
{
    return ExitSignal && ExitSignal->HasExited(ExitCode);
}

FWindowsPlatformThread::~FWindowsPlatformThread()
{
    if (ExitSignal)
    {
        const bool bOnOwnThread = FPlatformThreading::GetCurrentThreadId() == ThreadId;
        if (bHasOsHandle && Runnable)
            Runnable->Stop();
        if (bOnOwnThread)
        {
            CloseOsHandle();
        }
        else
        {
            // Also after a non-waiting Terminate: the detached thread still reads this object until it ends.
            WaitForExit();
            CloseOsHandle();
        }
        ExitSignal->Release();
    }
}

void SetCurrentThreadName(const char16_t* Name)
{
    // The kernel keeps 15 bytes and a terminator; cut before a code point that would not fit whole.
    constexpr int32_t OsNameBytes = 15;
    const char16_t* Text = Name ? Name : u"";
    const TWideToUtf8Buffer Utf8(Text, static_cast<int32_t>(FWideCStr::Strlen(Text)), 0);
    int32_t Cut = Utf8.GetLength() < OsNameBytes ? Utf8.GetLength() : OsNameBytes;
    while (Cut > 0 && Cut < Utf8.GetLength() && (static_cast<unsigned char>(Utf8.GetData()[Cut]) & 0xC0) == 0x80)
        --Cut;
    char OsName[OsNameBytes + 1];
    for (int32_t Index = 0; Index < Cut; ++Index)
        OsName[Index] = Utf8.GetData()[Index];
    OsName[Cut] = 0;
    (void)pthread_setname_np(pthread_self(), OsName);
}
