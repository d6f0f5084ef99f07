/// \file Thread creation, the priority table, simulated and post-fork threads and per-thread slots.
#include "Core/Platform/PlatformThread.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"

#include <new>
#include <pthread.h>

namespace
{
// Windows levels: THREAD_PRIORITY_LOWEST -2, BELOW_NORMAL -1, NORMAL 0, ABOVE_NORMAL 1, HIGHEST 2.
constexpr int32_t WindowsPriorityLevels[] = {1, 2, -1, 2, -2, 0, 2};

constexpr uint32_t ForkableStackSize = 131072;

// Synthetic ids of simulated threads: the first is 0x8000FFFF.
std::atomic<uint32_t> NextSimulatedThreadId{65535};

void RemoveFromRegistry(FPlatformThread* Thread)
{
    if (FThreadRegistry* Registry = FThreadRegistry::Get())
        Registry->RemoveThread(Thread);
}

// A real thread when threading is allowed, else a simulated one (post-fork for forkable threads when the switch
// asks for it); null when the runnable cannot work without a real thread.
FPlatformThread* MakeThread(FThreadRunnable* Runnable, bool bForkable)
{
    if (!Runnable)
        return nullptr;
    if (FPlatformThreading::IsMultithreadingAllowed())
        return MakeOsThread();
    if (!Runnable->GetSingleThreadTicker())
        return nullptr;
    if (bForkable && FPlatformThreading::IsPostForkThreadingEnabled())
        return new (std::nothrow) FPostForkThread();
    return new (std::nothrow) FSimulatedThread();
}

FPlatformThread* StartOrDelete(FPlatformThread* Thread, FThreadRunnable* Runnable, const char16_t* Name,
                               uint32_t StackSize, EThreadPriority Priority, uint64_t AffinityMask)
{
    if (Thread && !Thread->Start(Runnable, Name, StackSize, Priority, AffinityMask, false))
    {
        delete Thread;
        return nullptr;
    }
    return Thread;
}
} // namespace

int32_t TranslateThreadPriority(EThreadPriority Priority)
{
    const auto Index = static_cast<uint32_t>(Priority);
    if (Index >= sizeof(WindowsPriorityLevels) / sizeof(WindowsPriorityLevels[0]))
    {
        TAV_LOG(LogThreadingWindows, Fatal, u"Unknown Priority passed to TranslateThreadPriority()");
        // A fatal error does not end the process; the thread keeps the normal level.
        return 0;
    }
    return WindowsPriorityLevels[Index];
}

FPlatformThread* FPlatformThread::Create(FThreadRunnable* Runnable, const char16_t* Name, uint32_t StackSize,
                                         EThreadPriority Priority, uint64_t AffinityMask)
{
    return StartOrDelete(MakeThread(Runnable, false), Runnable, Name, StackSize, Priority, AffinityMask);
}

FPlatformThread* FPlatformThread::CreateForkable(FThreadRunnable* Runnable, const char16_t* Name, uint32_t,
                                                 EThreadPriority, uint64_t AffinityMask)
{
    return StartOrDelete(MakeThread(Runnable, true), Runnable, Name, ForkableStackSize, EThreadPriority::Standard,
                         AffinityMask);
}

FPlatformThread::~FPlatformThread()
{
    // Always leave the registry, also after an exit was requested: later readers would touch freed memory.
    RemoveFromRegistry(this);
}

void FPlatformThread::DeleteThreadLocalObjects()
{
    for (int32_t Index = 0; Index < ThreadLocalObjects.Num(); ++Index)
    {
        delete ThreadLocalObjects[Index];
        ThreadLocalObjects[Index] = nullptr;
    }
}

FSimulatedThread::FSimulatedThread()
{
    ThreadId = NextSimulatedThreadId.fetch_add(1, std::memory_order_relaxed) | 0x80000000u;
    if (FThreadRegistry* Registry = FThreadRegistry::Get())
        Registry->AddThread(ThreadId, this);
}

FSimulatedThread::~FSimulatedThread()
{
    RemoveFromRegistry(this);
}

bool FSimulatedThread::Start(FThreadRunnable* InRunnable, const char16_t* InName, uint32_t, EThreadPriority,
                             uint64_t InAffinityMask, bool)
{
    Name = InName ? InName : u"";
    AffinityMask = InAffinityMask;
    SingleThreadTicker = InRunnable ? InRunnable->GetSingleThreadTicker() : nullptr;
    if (!SingleThreadTicker)
        return false;
    (void)InRunnable->Init();
    Runnable = InRunnable;
    return true;
}

bool FSimulatedThread::Terminate(bool)
{
    RemoveFromRegistry(this);
    return true;
}

void FSimulatedThread::WaitForExit()
{
    RemoveFromRegistry(this);
}

void FSimulatedThread::Tick()
{
    if (SingleThreadTicker && !Suspended)
        SingleThreadTicker->Tick();
}

FPostForkThread::~FPostForkThread()
{
    delete RealThread;
    RealThread = nullptr;
}

bool FPostForkThread::Start(FThreadRunnable* InRunnable, const char16_t* InName, uint32_t StackSize,
                            EThreadPriority InPriority, uint64_t InAffinityMask, bool bReserved)
{
    SavedPriority = static_cast<int32_t>(InPriority);
    SavedStackSize = StackSize;
    return FSimulatedThread::Start(InRunnable, InName, StackSize, InPriority, InAffinityMask, bReserved);
}

void FPostForkThread::SetPriority(EThreadPriority NewPriority)
{
    SavedPriority = static_cast<int32_t>(NewPriority);
    if (RealThread)
        RealThread->SetPriority(NewPriority);
}

void FPostForkThread::SetSuspended(bool bSuspend)
{
    Suspended = bSuspend;
    if (RealThread)
        RealThread->SetSuspended(bSuspend);
}

bool FPostForkThread::Terminate(bool bWait)
{
    const bool bResult = RealThread ? RealThread->Terminate(bWait) : true;
    RemoveFromRegistry(this);
    return bResult;
}

void FPostForkThread::WaitForExit()
{
    if (RealThread)
        RealThread->WaitForExit();
    RemoveFromRegistry(this);
}

void FPostForkThread::Tick()
{
    if (!RealThread)
        FSimulatedThread::Tick();
}

void FPostForkThread::StartAfterFork()
{
    if (RealThread)
        return;
    RealThread = MakeOsThread();
    if (!RealThread)
        return;
    if (RealThread->Start(Runnable, Name.IsEmpty() ? u"" : *Name, SavedStackSize,
                          static_cast<EThreadPriority>(SavedPriority), AffinityMask, false))
    {
        if (Suspended)
            RealThread->SetSuspended(true);
        return;
    }
    delete RealThread;
    RealThread = nullptr;
}

FThreadLocalObject* FThreadLocalSlot::GetOrCreate()
{
    int64_t Key = Index.load(std::memory_order_acquire);
    if (Key == -1)
    {
        pthread_key_t NewKey;
        if (pthread_key_create(&NewKey, nullptr) != 0)
            return nullptr;
        int64_t Expected = -1;
        if (Index.compare_exchange_strong(Expected, static_cast<int64_t>(NewKey), std::memory_order_acq_rel))
        {
            Key = static_cast<int64_t>(NewKey);
        }
        else
        {
            pthread_key_delete(NewKey);
            Key = Expected;
        }
    }
    const auto OsKey = static_cast<pthread_key_t>(Key);
    auto* Object = static_cast<FThreadLocalObject*>(pthread_getspecific(OsKey));
    if (!Object && Creator)
    {
        Object = Creator();
        FPlatformThread::AddThreadLocalObject(Object);
        pthread_setspecific(OsKey, Object);
    }
    return Object;
}
