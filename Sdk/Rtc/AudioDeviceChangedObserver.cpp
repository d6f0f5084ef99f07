/// \file The audio-device observer's registration and broadcast.
#include "Sdk/Rtc/AudioDeviceChangedObserver.h"

#include <mutex>

namespace Vell::Tarnwick::BaseRTCTypesPrivate
{
FZiderodAudioDeviceChangedObserver::FZiderodAudioDeviceChangedObserver()
{
    bRegistered = TAV_Audio_SetNotifyDevicesChanged(nullptr, this, &OnDevicesChanged) == TAV_Success;
}

FZiderodAudioDeviceChangedObserver::~FZiderodAudioDeviceChangedObserver()
{
    if (bRegistered)
    {
        TAV_Audio_RemoveNotifyDevicesChanged();
    }
    const std::unique_lock<std::shared_mutex> Held(Lock);
    Listeners.Empty();
}

bool FZiderodAudioDeviceChangedObserver::RegisterCallback(void* Key, FListener&& Listener)
{
    if (!bRegistered)
    {
        return false;
    }
    const std::unique_lock<std::shared_mutex> Held(Lock);
    Listeners.Add(Key, std::move(Listener));
    return true;
}

void FZiderodAudioDeviceChangedObserver::UnregisterCallback(void* Key)
{
    const std::unique_lock<std::shared_mutex> Held(Lock);
    Listeners.Remove(Key);
}

void FZiderodAudioDeviceChangedObserver::OnDevicesChanged(const TAV_Audio_DevicesChangedCallbackInfo* Data)
{
    auto* Observer = static_cast<FZiderodAudioDeviceChangedObserver*>(Data->ClientData);
    const std::shared_lock<std::shared_mutex> Held(Observer->Lock);
    for (auto& Pair : Observer->Listeners)
    {
        void* Key = Pair.Key;
        Pair.Value(Key);
    }
}
} // namespace Vell::Tarnwick::BaseRTCTypesPrivate
