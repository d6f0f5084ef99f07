/// \file The RTCAudio client's audio-engine module and its device-change listener.
#include "Sdk/Rtc/Audio/RTCZiderodModule.h"

#include "Audio/Ziderod/ZiderodEngine.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Rtc/Async/RTCAsyncTask.h"

#include "tav_ziderod.h"

namespace Vell::Tarnwick::RTCAudioClientPrivate
{
// An observer merges bursts of device-change notices into one settled change, and a module
// acquires the audio engine and gives it back through tasks in Signaling mode.
// InitializeAudioResources and ClearAudioResources each raise a flag and post their work. That
// work reads the other request's flag to decide whether it still applies, and the task's
// continuation lowers its own flag. If the held engine has a device-change observer, it raises the
// listener, which is unregistered before the handler is released.
FAudioDeviceChangedObserver::FAudioDeviceChangedObserver()
    : FAudioDeviceChangedObserver([] { return FPlatformClock::Seconds(); })
{
}

FAudioDeviceChangedObserver::FAudioDeviceChangedObserver(FSecondsClock InClock) : Clock(std::move(InClock)) {}

void FAudioDeviceChangedObserver::Raise()
{
    const FPlatformScope Scope("Vell::Tarnwick::RTCAudioClientPrivate::FAudioDeviceChangedObserver::Raise");
    const double Now = Clock();
    const std::lock_guard<std::recursive_mutex> Guard(Lock);
    // Only the first notice of a burst sets FirstRaiseSeconds; later ones move LastRaiseSeconds
    // alone, so both the age of the burst and the quiet time can be measured.
    if (!bPending.load(std::memory_order_relaxed))
    {
        bPending.store(true, std::memory_order_release);
        FirstRaiseSeconds = Now;
    }
    LastRaiseSeconds = Now;
}

// Meant to be polled: gives true once per burst, when no notice has come for more than
// QuietSeconds. A burst that never goes quiet is still reported once it is older than
// LongestSeconds.
bool FAudioDeviceChangedObserver::TakeSettledChange()
{
    // A poll with nothing pending leaves without taking the lock. The flag is read again under the
    // lock because another caller may have taken the change in between.
    if (!bPending.load(std::memory_order_acquire))
        return false;
    const double Now = Clock();
    const std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (!bPending.load(std::memory_order_relaxed) ||
        (Now - LastRaiseSeconds <= QuietSeconds && Now - FirstRaiseSeconds <= LongestSeconds))
        return false;
    bPending.store(false, std::memory_order_release);
    return true;
}

FZiderodModule::FZiderodModule(TWeakPointer<FRTCPlatform> InPlatform, const FPlatformRTCOptions& Options,
                               TSharedPointer<FAudioDeviceChangedObserver> InListener)
    : Platform(std::move(InPlatform)), BackgroundMode(Options.BackgroundMode), XAudio29DllPath(Options.XAudio29DllPath),
      Listener(std::move(InListener))
{
}

FZiderodModule::~FZiderodModule()
{
    if (!InitHandler)
        return;
    // A module dropped without its clear task still gives the engine back on the engine's own thread, and no
    // device change may reach its listener afterwards.
    TSharedPointer<FBaseZiderodInitHandlerPrivate> Handler = std::move(InitHandler);
    // The raw listener pointer is the key under which InitializeResources registered the callback,
    // so the same pointer must be passed here.
    if (const TSharedPointer<BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver>& Observer =
            Handler->GetDeviceChangedObserver())
        Observer->UnregisterCallback(Listener.Get());
    // The callable owns the handler and does not capture the module, which may be gone by the time
    // the task runs.
    TCallable<void()> Release = [Handler = std::move(Handler)]() mutable { ReleaseZiderodInitHandler(Handler); };
    const TSharedPointer<FRTCPlatform> Pinned = Platform.Pin();
    if (Pinned && Pinned->GetAsyncDispatcher())
        Pinned->GetAsyncDispatcher()->Invoke(
            u"ClearAudioResources",
            FInvokeAsyncMode{EInvokeAsyncModes::Signaling,
                             EInvokeAsyncFlags::Defer | EInvokeAsyncFlags::ExecuteDirectly},
            std::move(Release));
    else
        Release();
}

void FZiderodModule::InitializeAudioResources()
{
    const FPlatformScope Scope("Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule::InitializeAudioResources");
    if (InitializeRequested.load() != 0 || HoldsEngine())
        return;
    // Raised before the task is posted, since the continuation may store 0 before StartTask
    // returns; raising it afterwards could leave it set and block later requests.
    InitializeRequested.store(1);
    FModuleRegistry::Get().LoadModule(u"Ziderod");
    StartTask(u"InitializeAudioResources", &FZiderodModule::InitializeRequested, &FZiderodModule::InitializeWork);
}

void FZiderodModule::ClearAudioResources()
{
    const FPlatformScope Scope("Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule::ClearAudioResources");
    // An initialization that is still pending counts as something to clear, even though no engine
    // is held yet.
    if (InitializeRequested.load() == 0 && !HoldsEngine())
        return;
    // From here on, an InitializeWork that has not started yet cancels itself.
    ClearRequested.store(1);
    StartTask(u"ClearAudioResources", &FZiderodModule::ClearRequested, &FZiderodModule::ClearWork);
}

// Posts Work and lowers Flag once the task has ended. Both callables hold the module weakly, so a
// queued task does not keep it alive; if the module is destroyed first, its destructor hands back
// the engine and the task does nothing.
void FZiderodModule::StartTask(const char16_t* TaskName, std::atomic<int32> FZiderodModule::*Flag,
                               void (*Work)(FZiderodModule&))
{
    const TWeakPointer<FZiderodModule> Self = GetWeakSelf();
    FRTCAsyncFuture<FRTCAsyncEmpty> Future =
        MakeRTCAsyncTask(
            [Self, Work]
            {
                if (const TSharedPointer<FZiderodModule> Module = Self.Pin())
                    Work(*Module);
                return TRTCAsyncResult<FRTCAsyncEmpty>(FRTCAsyncEmpty{});
            },
            TRTCAsyncStarter<EInvokeAsyncModes::Signaling>{
                TaskName, EInvokeAsyncFlags::Defer | EInvokeAsyncFlags::ExecuteDirectly, Platform})
            .StartWithFuture();
    // Runs for a dropped task too, with the default result, so the flag never stays set.
    Future.Then(
        [Self, Flag](const TRTCAsyncResult<FRTCAsyncEmpty>&)
        {
            if (const TSharedPointer<FZiderodModule> Module = Self.Pin())
                ((*Module).*Flag).store(0);
        });
}

void FZiderodModule::InitializeWork(FZiderodModule& Module)
{
    if (Module.ClearRequested.load() != 0)
    {
        TAV_LOG(LogTAVRTC, Verbose, u"'InitializeAudioResources' has been canceled due to shutdown requested");
        return;
    }
    Module.InitializeResources();
}

void FZiderodModule::ClearWork(FZiderodModule& Module)
{
    // If a queued initialization was cancelled and its flag is already lowered, there is no
    // handler either, and only the message is logged.
    if (Module.InitializeRequested.load() != 0 || Module.InitHandler)
        Module.ClearResources();
    else
        TAV_LOG(LogTAVRTC, Verbose, u"'ClearAudioResources' has been canceled due to nothing initialized");
}

void FZiderodModule::InitializeResources()
{
    const FPlatformScope Scope("Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule::InitializeResources");
    // A handler that is already held is reused, and only the registration below is done again.
    if (!InitHandler)
    {
        // Only these two settings were copied at construction; the rest of Options keeps its
        // defaults.
        FPlatformRTCOptions Options;
        Options.BackgroundMode = BackgroundMode;
        Options.XAudio29DllPath = XAudio29DllPath;
        InitHandler = PinOrCreateZiderodInitHandler(Options);
        // Publishes the outcome through an atomic, so other threads need not read InitHandler
        // while a task changes it. A failed creation leaves it false.
        bHoldsEngine.store(InitHandler.IsValid(), std::memory_order_release);
    }
    const TSharedPointer<BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver> Observer =
        InitHandler ? InitHandler->GetDeviceChangedObserver() : nullptr;
    if (!Observer || !Listener)
    {
        // An engine someone else started has no observer of ours: no device change is reported.
        TAV_LOG(LogTAVRTC, Warning, u"Unable to register devices changed notification");
        return;
    }
    // Weak, so a change reported after the client is gone finds nothing to raise.
    Observer->RegisterCallback(Listener.Get(),
                               [Weak = TWeakPointer<FAudioDeviceChangedObserver>(Listener)](void*)
                               {
                                   if (const TSharedPointer<FAudioDeviceChangedObserver> Pinned = Weak.Pin())
                                       Pinned->Raise();
                               });
}

void FZiderodModule::ClearResources()
{
    const FPlatformScope Scope("Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule::ClearResources");
    // Unregistering has to come first, because the observer is reached through the handler that is
    // released below.
    if (InitHandler && InitHandler->GetDeviceChangedObserver())
        InitHandler->GetDeviceChangedObserver()->UnregisterCallback(Listener.Get());
    else
        TAV_LOG(LogTAVRTC, VeryVerbose, u"Unregistered a devices changed notification");
    // Lowered before the release, so the engine is no longer announced as held while it is being
    // given back.
    bHoldsEngine.store(false, std::memory_order_release);
    ReleaseZiderodInitHandler(InitHandler);
}

void FZiderodModule::Tick()
{
    const FPlatformScope Scope("Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule::Tick");
    // Holding the engine is not enough: its own initialized flag must be set as well before it is
    // ticked.
    if (HoldsEngine() && GetZiderodEngine().bInitialized.load() != 0)
        TAV_Ziderod_Tick();
}
} // namespace Vell::Tarnwick::RTCAudioClientPrivate
