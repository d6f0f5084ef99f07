/// \file The RTCAudio client's hold on the audio engine: FZiderodModule starts the engine on demand and releases it
/// again on the conference signalling thread, sharing one engine start among the SDK platforms of the process, and
/// FAudioDeviceChangedObserver, the client's listener, records the engine's device changes for the client's tick.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/PlatformConfig.h"
#include "Sdk/Rtc/Audio/ZiderodInitHandler.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"

#include <atomic>
#include <mutex>

namespace Vell::Tarnwick::RTCAudioClientPrivate
{
// Raise runs on whichever thread the engine reports a change on; TakeSettledChange on the game thread.
class FAudioDeviceChangedObserver
{
public:
    using FSecondsClock = TCallable<double()>;
    // A burst of changes is one report: once 0.2 s passed after the last raise, or 1.0 s after the first.
    static constexpr double QuietSeconds = 0.2;
    static constexpr double LongestSeconds = 1.0;

    // The monotonic clock.
    FAudioDeviceChangedObserver();
    explicit FAudioDeviceChangedObserver(FSecondsClock InClock);
    FAudioDeviceChangedObserver(const FAudioDeviceChangedObserver&) = delete;
    FAudioDeviceChangedObserver& operator=(const FAudioDeviceChangedObserver&) = delete;

    void Raise();
    // True once per settled change, clearing it; false while none is pending or the burst goes on.
    bool TakeSettledChange();
    bool IsPending() const { return bPending.load(std::memory_order_acquire); }

private:
    FSecondsClock Clock;
    std::atomic<bool> bPending{false};
    double FirstRaiseSeconds = 0.0;
    double LastRaiseSeconds = 0.0;
    std::recursive_mutex Lock;
};

// Made with MakeShared by the RTCAudio client. InitializeAudioResources, ClearAudioResources and Tick run on the
// game thread and return at once; the work they start runs on the conference signalling thread, which becomes the
// engine's initialising thread. An engine the game started itself is left alone: the module then holds nothing.
class FZiderodModule : public TSharedSelf<FZiderodModule>
{
public:
    FZiderodModule(TWeakPointer<FRTCPlatform> InPlatform, const FPlatformRTCOptions& Options,
                   TSharedPointer<FAudioDeviceChangedObserver> InListener);
    ~FZiderodModule();
    FZiderodModule(const FZiderodModule&) = delete;
    FZiderodModule& operator=(const FZiderodModule&) = delete;

    // Starts the initialise task unless one is pending or the engine is held.
    void InitializeAudioResources();
    // Starts the clear task unless nothing is pending or held; a queued initialise then ends without effect.
    void ClearAudioResources();
    // Asks the engine to re-read its devices while the module holds it.
    void Tick();

    // Any thread; settles once the tasks have run.
    bool HoldsEngine() const { return bHoldsEngine.load(std::memory_order_acquire); }
    bool IsInitializeRequested() const { return InitializeRequested.load() != 0; }
    bool IsClearRequested() const { return ClearRequested.load() != 0; }

private:
    void StartTask(const char16_t* TaskName, std::atomic<int32> FZiderodModule::*Flag, void (*Work)(FZiderodModule&));
    static void InitializeWork(FZiderodModule& Module);
    static void ClearWork(FZiderodModule& Module);
    // Signalling thread.
    void InitializeResources();
    void ClearResources();

    TWeakPointer<FRTCPlatform> Platform;
    int32 BackgroundMode = 0;
    FWideString XAudio29DllPath;
    std::atomic<int32> InitializeRequested{0};
    std::atomic<int32> ClearRequested{0};
    // Written on the signalling thread only (and by the destructor).
    TSharedPointer<FBaseZiderodInitHandlerPrivate> InitHandler;
    // Mirrors InitHandler for the game thread.
    std::atomic<bool> bHoldsEngine{false};
    TSharedPointer<FAudioDeviceChangedObserver> Listener;
};
} // namespace Vell::Tarnwick::RTCAudioClientPrivate
