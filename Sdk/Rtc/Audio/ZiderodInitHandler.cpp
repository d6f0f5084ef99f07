/// \file The RTC side's start and stop of the audio engine, and the process-wide holder of the one handler.
#include "Sdk/Rtc/Audio/ZiderodInitHandler.h"

#include "Audio/Ziderod/ZiderodEngine.h"
#include "Core/Containers/StringConversion.h"
#include "Sdk/Platform/PlatformScope.h"

#include "tav_ziderod.h"

#include <mutex>
#include <new>

namespace Vell::Tarnwick
{
namespace
{
struct FZiderodInitHandlerHolder
{
    std::recursive_mutex Lock;
    TWeakPointer<FBaseZiderodInitHandlerPrivate> Current;
};

// Made while the library loads, in static storage (nothing may allocate before the game installs its allocator),
// and never destroyed, so a release during static destruction still finds it.
FZiderodInitHandlerHolder& GetHolder()
{
    alignas(FZiderodInitHandlerHolder) static unsigned char Storage[sizeof(FZiderodInitHandlerHolder)];
    static FZiderodInitHandlerHolder* const Holder = ::new (Storage) FZiderodInitHandlerHolder();
    return *Holder;
}
[[maybe_unused]] const FZiderodInitHandlerHolder& GHolderAtLoad = GetHolder();
} // namespace

FBaseZiderodInitHandlerPrivate::FBaseZiderodInitHandlerPrivate()
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseZiderodInitHandlerPrivate::FBaseZiderodInitHandlerPrivate");
}

TSharedPointer<FBaseZiderodInitHandlerPrivate>
FBaseZiderodInitHandlerPrivate::Create(const FPlatformRTCOptions& Options)
{
    TSharedPointer<FBaseZiderodInitHandlerPrivate> Handler = MakeShared<FBaseZiderodInitHandlerPrivate>();
    if (!Handler)
        return Handler;
    Handler->XAudio29DllPath = Options.XAudio29DllPath;
    if (!Handler->InitializeZiderod(Options))
        Handler.Reset();
    return Handler;
}

bool FBaseZiderodInitHandlerPrivate::InitializeZiderod(const FPlatformRTCOptions& Options)
{
    const TWideToUtf8Buffer Path(*Options.XAudio29DllPath, Options.XAudio29DllPath.Len(), 1);
    const TAV_Ziderod_WindowsOptions PlatformOptions{TAV_ZIDEROD_WINDOWSOPTIONS_API_LATEST, Path.GetData()};
    const TAV_Ziderod_InitializeOptions EngineOptions{TAV_ZIDEROD_INITIALIZEOPTIONS_API_LATEST, &PlatformOptions};
    const FPlatformScope Scope("Vell::Tarnwick::FBaseZiderodInitHandlerPrivate::InitializeZiderod");
    // Someone else's engine: neither started nor ever shut down here.
    if (GetZiderodEngine().bInitialized.load() != 0)
    {
        IsInitialized = false;
        return false;
    }
    IsInitialized = TAV_Ziderod_Initialize(&EngineOptions) == TAV_Success;
    if (IsInitialized)
        DeviceChangedObserver = MakeShared<BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver>();
    return IsInitialized;
}

FBaseZiderodInitHandlerPrivate::~FBaseZiderodInitHandlerPrivate()
{
    const FPlatformScope Scope("Vell::Tarnwick::FBaseZiderodInitHandlerPrivate::~FBaseZiderodInitHandlerPrivate");
    if (IsInitialized)
    {
        // The notification goes first, so no device change reaches an engine that is shutting down.
        DeviceChangedObserver.Reset();
        TAV_Ziderod_Shutdown();
        IsInitialized = false;
    }
    DeviceChangedObserver.Reset();
}

TSharedPointer<FBaseZiderodInitHandlerPrivate> PinOrCreateZiderodInitHandler(const FPlatformRTCOptions& Options)
{
    FZiderodInitHandlerHolder& Holder = GetHolder();
    const std::lock_guard<std::recursive_mutex> Guard(Holder.Lock);
    if (TSharedPointer<FBaseZiderodInitHandlerPrivate> Pinned = Holder.Current.Pin())
        return Pinned;
    TSharedPointer<FBaseZiderodInitHandlerPrivate> Created = FBaseZiderodInitHandlerPrivate::Create(Options);
    Holder.Current = Created;
    return Created;
}

void ReleaseZiderodInitHandler(TSharedPointer<FBaseZiderodInitHandlerPrivate>& Held)
{
    FZiderodInitHandlerHolder& Holder = GetHolder();
    const std::lock_guard<std::recursive_mutex> Guard(Holder.Lock);
    Held.Reset();
    if (!Holder.Current.Pin())
        Holder.Current.Reset();
}
} // namespace Vell::Tarnwick
