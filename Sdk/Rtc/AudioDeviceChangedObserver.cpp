/// \file The audio-device observer's registration and broadcast.
#include "Sdk/Rtc/AudioDeviceChangedObserver.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/PlatformScope.h"

#include <mutex>

namespace Vell::Tarnwick::BaseRTCTypesPrivate
{
FZiderodAudioDeviceChangedObserver::FZiderodAudioDeviceChangedObserver()
{
    const FPlatformScope Scope(
        "Vell::Tarnwick::BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver::FZiderodAudioDeviceChangedObserver");
    bRegistered = TAV_Audio_SetNotifyDevicesChanged(nullptr, this, &OnDevicesChanged) == TAV_Success;
    if (!bRegistered)
        TAV_LOG(LogTAVRTC, Warning, u"Unable to register global devices changed notification");
}

FZiderodAudioDeviceChangedObserver::~FZiderodAudioDeviceChangedObserver()
{
    const FPlatformScope Scope(
        "Vell::Tarnwick::BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver::~FZiderodAudioDeviceChangedObserver");
    if (bRegistered)
        TAV_Audio_RemoveNotifyDevicesChanged();
    const std::unique_lock<std::shared_mutex> Held(Lock);
    Listeners.Empty();
}

bool FZiderodAudioDeviceChangedObserver::RegisterCallback(void* Key, FListener&& Listener)
{
    const FPlatformScope Scope(
        "Vell::Tarnwick::BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver::RegisterCallback");
    if (!bRegistered)
    {
        TAV_LOG(LogTAVRTC, Warning, u"Unable to register devices changed notification");
        return false;
    }
    {
        const std::unique_lock<std::shared_mutex> Held(Lock);
        Listeners.Add(Key, std::move(Listener));
    }
    TAV_LOG(LogTAVRTC, VeryVerbose, u"Registered a devices changed notification");
    return true;
}

void FZiderodAudioDeviceChangedObserver::UnregisterCallback(void* Key)
{
    const FPlatformScope Scope(
        "Vell::Tarnwick::BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver::UnregisterCallback");
    if (bRegistered)
    {
        const std::unique_lock<std::shared_mutex> Held(Lock);
        Listeners.Remove(Key);
    }
    TAV_LOG(LogTAVRTC, VeryVerbose, u"Unregistered a devices changed notification");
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
