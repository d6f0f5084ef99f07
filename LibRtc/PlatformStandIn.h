/// \file The least stand-in for the conference platform front door and its API guards, as the RTC layers call them:
/// the platform owns the client's three threads, posts work to them and answers whether the calling thread may run
/// a context's work at once. The front door replaces it behind the same names.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Transport/RtcpClient.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace LibRtc
{
// A value, or the conference result code that stands for it (Code 0: the value holds).
struct FCanInvokeDirectly
{
    int32 Code = 0;
    bool bValue = false;
};

// What a conference session starts from: the platform's statuses and the rooms' background mode.
struct FSessionInit
{
    uint32 ApplicationStatus = 0;
    uint32 NetworkStatus = 0;
    uint32 BackgroundMode = 0;
};

// A session as the stand-in keeps it: its start and the status changes it was told of, for tests to read.
struct FSessionRecord
{
    FSessionInit Init;
    int32 Ticks = 0;
    int32 NetworkChanges = 0;
    uint32 LastNetworkPrevious = 0;
    uint32 LastNetworkCurrent = 0;
    int32 ApplicationChanges = 0;
    uint32 LastApplicationPrevious = 0;
    uint32 LastApplicationCurrent = 0;
};

// One per process (GetPlatform). Init and Shutdown run on the game thread; the rest on any thread.
class FPlatform
{
public:
    FPlatform();
    ~FPlatform();
    FPlatform(const FPlatform&) = delete;
    FPlatform& operator=(const FPlatform&) = delete;

    // 0, 11 when already initialised, 1000 when the threads do not start.
    int32 Init(const FRtcpClientConfig& Config = FRtcpClientConfig());
    // 0, or 2 when not initialised; the threads are joined before it returns.
    int32 Shutdown();
    bool IsInitialized() const { return bInitialized.load(std::memory_order_acquire); }
    bool IsShutdownInProgress() const { return bShuttingDown.load(std::memory_order_acquire); }

    // Queues the callable on the context's thread and takes it (0); 2147483647 for a context above 2, 2 when not
    // initialised (with its line), both leaving the callable with the caller. Never runs it inline.
    int32 InvokeOnThread(EThreadContext Context, TCallable<void()>& Callable);
    // Signaling: whether the calling thread is the signalling thread; other contexts 2147483647; 2 when not
    // initialised.
    FCanInvokeDirectly CanInvokeOnThreadDirectly(EThreadContext Context) const;

    // The sessions, one per caller key (game thread): 0; NotInitialized; InvalidParameters for key 0;
    // AlreadyInitialized for a key in use; InvalidSession for a key without one; AlreadyInProgress for a Tick
    // reached from inside a Tick.
    int32 InitSession(uintptr_t Key, const FSessionInit& Init);
    int32 ShutdownSession(uintptr_t Key);
    int32 Tick(uintptr_t Key);
    int32 NetworkStatusChanged(uintptr_t Key, uint32 Previous, uint32 Current);
    int32 ApplicationStatusChanged(uintptr_t Key, uint32 Previous, uint32 Current, double Seconds, bool bForced);
    // False when the key names no session.
    bool GetSessionForTesting(uintptr_t Key, FSessionRecord& Out) const;
    // Runs once inside the next Tick of any session (to provoke a nested Tick).
    void SetTickHookForTesting(TCallable<void()> Hook);

    TSharedPointer<FRtcpClient> GetRtcpClient() const { return Client; }

private:
    int32 WithSession(uintptr_t Key, const TCallable<void(FSessionRecord&)>& Change);

    mutable std::mutex SessionsLock;
    THashMap<uint64, FSessionRecord> Sessions;
    TCallable<void()> TickHook;
    bool bTicking = false;
    TSharedPointer<FRtcpClient> Client;
    std::atomic<bool> bInitialized{false};
    std::atomic<bool> bShuttingDown{false};
};

// The process's platform; made on first use and never destroyed.
TSharedPointer<FPlatform> GetPlatform();

// The guards: 0, or the code with its Error line ("LibRTCCore: %s").
int32 ShutdownInProgressChecker();
int32 InitializeChecker();
int32 InGameThreadChecker();

inline FCanInvokeDirectly CanInvokeOnThreadDirectly(EThreadContext Context)
{
    return GetPlatform()->CanInvokeOnThreadDirectly(Context);
}
} // namespace LibRtc
