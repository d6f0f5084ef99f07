/// \file The WebRTC facade's stand-in: the state the operations change, failures on request and the thread observer.
#include "LibRtc/WebRtcFacade.h"

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/PlatformThreading.h"

#include <atomic>
#include <mutex>
#include <new>

namespace
{
struct FObservedThread
{
    TAV_BITWISE_RELOCATABLE;
    uint32 Id = 0;
    FWideString Name;
};

// Two tables, each under its own lock: the threads WebRTC reported as started, and those it reported as ended
// while the observer was installed (kept only until the observer is reset).
struct FThreadObserver
{
    std::recursive_mutex RunningLock;
    TArray<FObservedThread> Running;
    std::recursive_mutex EndedLock;
    TArray<uint32> Ended;
    std::atomic<bool> bInstalled{false};

    void Reset()
    {
        {
            std::lock_guard<std::recursive_mutex> Guard(RunningLock);
            Running.Empty();
        }
        std::lock_guard<std::recursive_mutex> Guard(EndedLock);
        Ended.Empty();
    }
};

struct FFacadeState
{
    std::mutex Lock;
    FWebRtcFacade::FState State;
    FWebRtcFacade::EFailure PendingFailure = FWebRtcFacade::EFailure::None;
    std::atomic<FWebRtcFacade::FGetCategoryEnabled> GetCategoryEnabled{nullptr};
    std::atomic<FWebRtcFacade::FAddTraceEvent> AddTraceEvent{nullptr};
    FThreadObserver Observer;
};

// Never destroyed: the library's unload handler may shut down after static destructors have run; the tables are
// emptied by that shutdown, so nothing is left behind.
FFacadeState& Facade()
{
    alignas(FFacadeState) static unsigned char Storage[sizeof(FFacadeState)];
    static FFacadeState* const Instance = ::new (Storage) FFacadeState();
    return *Instance;
}

bool TakeFailure(FWebRtcFacade::EFailure Failure)
{
    FFacadeState& S = Facade();
    if (S.PendingFailure != Failure)
        return false;
    S.PendingFailure = FWebRtcFacade::EFailure::None;
    return true;
}
} // namespace

bool FWebRtcFacade::InitializeSsl()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (TakeFailure(EFailure::InitializeSsl))
        return false;
    S.State.bSslInitialized = true;
    ++S.State.SslInitializeCount;
    return true;
}

void FWebRtcFacade::CleanupSsl()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.State.bSslInitialized = false;
    ++S.State.SslCleanupCount;
}

bool FWebRtcFacade::WrapCurrentThread()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (TakeFailure(EFailure::WrapCurrentThread))
        return false;
    S.State.bThreadWrapped = true;
    S.State.WrappedThreadId = FPlatformThreading::GetCurrentThreadId();
    return true;
}

void FWebRtcFacade::UnwrapCurrentThread()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.State.bThreadWrapped = false;
    S.State.WrappedThreadId = 0;
}

void FWebRtcFacade::InstallThreadObserver()
{
    FThreadObserver& Observer = Facade().Observer;
    if (Observer.bInstalled.exchange(false, std::memory_order_acq_rel))
        Observer.Reset();
    Observer.Reset();
    Observer.bInstalled.store(true, std::memory_order_release);
}

void FWebRtcFacade::RemoveThreadObserver()
{
    FThreadObserver& Observer = Facade().Observer;
    if (!Observer.bInstalled.exchange(false, std::memory_order_acq_rel))
        return;
    {
        std::lock_guard<std::recursive_mutex> Guard(Observer.RunningLock);
        for (const FObservedThread& Thread : Observer.Running)
        {
            TAV_LOG(LogTAVP2P, Error, u"The WebRTC thread is still alive. ThreadId=[%u] ThreadName=[%s]", Thread.Id,
                    *Thread.Name);
        }
    }
    Observer.Reset();
}

bool FWebRtcFacade::IsThreadObserverInstalled()
{
    return Facade().Observer.bInstalled.load(std::memory_order_acquire);
}

void FWebRtcFacade::OnWebRtcThreadStarted(uint32 ThreadId, const char* ThreadName)
{
    FThreadObserver& Observer = Facade().Observer;
    if (!Observer.bInstalled.load(std::memory_order_acquire))
        return;
    FObservedThread Thread;
    Thread.Id = ThreadId;
    Thread.Name = WideFromUtf8(ThreadName != nullptr ? ThreadName : "");
    std::lock_guard<std::recursive_mutex> Guard(Observer.RunningLock);
    Observer.Running.Add(std::move(Thread));
}

void FWebRtcFacade::OnWebRtcThreadStopped(uint32 ThreadId)
{
    FThreadObserver& Observer = Facade().Observer;
    if (!Observer.bInstalled.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard<std::recursive_mutex> Guard(Observer.RunningLock);
        for (int32 Index = 0; Index < Observer.Running.Num(); ++Index)
        {
            if (Observer.Running[Index].Id == ThreadId)
            {
                Observer.Running.RemoveAt(Index);
                break;
            }
        }
    }
    std::lock_guard<std::recursive_mutex> Guard(Observer.EndedLock);
    Observer.Ended.Add(ThreadId);
}

void FWebRtcFacade::ReleaseFieldTrials()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    ++S.State.FieldTrialReleaseCount;
}

void FWebRtcFacade::TearDownConference()
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    ++S.State.ConferenceTearDownCount;
}

void FWebRtcFacade::SetupEventTracer(FGetCategoryEnabled GetCategoryEnabled, FAddTraceEvent AddTraceEvent)
{
    FFacadeState& S = Facade();
    S.GetCategoryEnabled.store(GetCategoryEnabled, std::memory_order_release);
    S.AddTraceEvent.store(AddTraceEvent, std::memory_order_release);
}

void FWebRtcFacade::FailNext(EFailure Failure)
{
    FFacadeState& S = Facade();
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.PendingFailure = Failure;
}

FWebRtcFacade::FState FWebRtcFacade::GetState()
{
    FFacadeState& S = Facade();
    FState Copy;
    {
        std::lock_guard<std::mutex> Guard(S.Lock);
        Copy = S.State;
    }
    Copy.bObserverInstalled = S.Observer.bInstalled.load(std::memory_order_acquire);
    {
        std::lock_guard<std::recursive_mutex> Guard(S.Observer.RunningLock);
        Copy.ObservedThreads = S.Observer.Running.Num();
    }
    Copy.bTracerInstalled = S.AddTraceEvent.load(std::memory_order_acquire) != nullptr;
    return Copy;
}

bool FWebRtcFacade::EmitTraceEvent(char Phase, const char* CategoryName, const char* Name)
{
    FFacadeState& S = Facade();
    const FGetCategoryEnabled GetEnabled = S.GetCategoryEnabled.load(std::memory_order_acquire);
    const FAddTraceEvent Add = S.AddTraceEvent.load(std::memory_order_acquire);
    if (GetEnabled == nullptr || Add == nullptr)
        return false;
    const unsigned char* Enabled = GetEnabled(CategoryName);
    // WebRTC's trace macros skip the handler when the category's flag is missing or zero.
    if (Enabled == nullptr || *Enabled == 0)
        return true;
    Add(Phase, Enabled, Name, 0, 0, nullptr, nullptr, nullptr, 0);
    return true;
}
