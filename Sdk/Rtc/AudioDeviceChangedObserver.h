/// \file The process-wide audio-device observer: the audio engine's devices-changed callback, passed on to every
/// listener the RTC audio layers registered.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "tav_audio.h"

#include <shared_mutex>

namespace Vell::Tarnwick::BaseRTCTypesPrivate
{
class FZiderodAudioDeviceChangedObserver
{
public:
    using FListener = TCallable<void(void* Key)>;

    // Registers OnDevicesChanged with the audio engine (this observer as its client data).
    FZiderodAudioDeviceChangedObserver();
    // Removes the registration before the listeners go.
    ~FZiderodAudioDeviceChangedObserver();
    FZiderodAudioDeviceChangedObserver(const FZiderodAudioDeviceChangedObserver&) = delete;
    FZiderodAudioDeviceChangedObserver& operator=(const FZiderodAudioDeviceChangedObserver&) = delete;

    // False, adding nothing, when the registration with the audio engine failed. A key given again replaces its
    // listener. A listener must not register or unregister: it runs under the shared hold of the lock.
    bool RegisterCallback(void* Key, FListener&& Listener);
    void UnregisterCallback(void* Key);
    bool IsRegistered() const { return bRegistered; }

    // The audio engine's callback: every listener once, with its own key, on the engine's thread.
    static void OnDevicesChanged(const TAV_Audio_DevicesChangedCallbackInfo* Data);

private:
    mutable std::shared_mutex Lock;
    THashMap<void*, FListener> Listeners;
    bool bRegistered = false;
};
} // namespace Vell::Tarnwick::BaseRTCTypesPrivate
