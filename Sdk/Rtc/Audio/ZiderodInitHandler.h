/// \file FBaseZiderodInitHandlerPrivate: one start of the audio engine by the RTC side, with the engine's
/// device-change observer, and the process-wide holder through which every RTC audio module shares that start.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/PlatformConfig.h"
#include "Sdk/Rtc/AudioDeviceChangedObserver.h"

namespace Vell::Tarnwick
{
// Only a handler that started the engine is ever handed out; its destruction removes the device-change
// notification and then shuts the engine down, so it must be released on the engine's initialising thread (the
// conference signalling thread). An engine started by anyone else is never touched.
class FBaseZiderodInitHandlerPrivate
{
public:
    // Empty when the engine is already initialised (the game started it) or refuses the start (a bad path).
    static TSharedPointer<FBaseZiderodInitHandlerPrivate> Create(const FPlatformRTCOptions& Options);

    FBaseZiderodInitHandlerPrivate();
    ~FBaseZiderodInitHandlerPrivate();
    FBaseZiderodInitHandlerPrivate(const FBaseZiderodInitHandlerPrivate&) = delete;
    FBaseZiderodInitHandlerPrivate& operator=(const FBaseZiderodInitHandlerPrivate&) = delete;

    const TSharedPointer<BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver>& GetDeviceChangedObserver() const
    {
        return DeviceChangedObserver;
    }
    bool IsInitializedByHandler() const { return IsInitialized; }

private:
    bool InitializeZiderod(const FPlatformRTCOptions& Options);

    bool IsInitialized = false;
    TSharedPointer<BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver> DeviceChangedObserver;
    FWideString XAudio29DllPath;
};

// The process-wide share of the engine start: the live handler pinned, else a new one made and published, both
// under one process-wide lock. Empty when no handler could be made.
TSharedPointer<FBaseZiderodInitHandlerPrivate> PinOrCreateZiderodInitHandler(const FPlatformRTCOptions& Options);
// Drops Held under the same lock and forgets a handler that died with it; the last release shuts the engine down.
void ReleaseZiderodInitHandler(TSharedPointer<FBaseZiderodInitHandlerPrivate>& Held);
} // namespace Vell::Tarnwick
