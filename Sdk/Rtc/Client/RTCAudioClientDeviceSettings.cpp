/// \file The RTCAudio client's device settings: the local user keeps the devices for rooms joined later and gives
/// them to its current rooms; the asynchronous forms answer once every room has, the deprecated ones at once.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Rtc/Client/RTCAudioClient.h"
#include "Sdk/Rtc/Client/RTCAudioClientParts.h"

#include "Core/Platform/PlatformText.h"
#include "Sdk/Rtc/Client/RTCClient.h"

#include <atomic>

namespace Vell::Tarnwick
{
namespace
{
using RTCAudioClientPrivate::TTextCompletion;

std::atomic<bool> AudioInputSettingsWarned{false};
std::atomic<bool> AudioOutputSettingsWarned{false};

FWideString DeviceIdText(const char* DeviceId)
{
    return DeviceId ? WideFromUtf8(DeviceId) : FWideString();
}

TOptionalValue<float> KeptVolume(float Volume)
{
    TOptionalValue<float> Kept;
    // NaN fails both comparisons: dropped.
    if (Volume >= 0.0f && Volume <= 100.0f)
        Kept = Volume;
    return Kept;
}
} // namespace

TSharedPointer<FRTCLocalUser> FRTCAudioClient::PrepareSettingsUser(TAV_ProductUserId User)
{
    InitializeAudioResources();
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    return Client ? Client->GetOrCreateLocalUser(FProductUserId{User}) : nullptr;
}

template <typename InfoType, typename OptionsType, typename CallbackType, typename ApplyType>
void FRTCAudioClient::SetDeviceSettings(const char16_t* Api, const OptionsType* Options, void* ClientData,
                                        CallbackType Callback, ApplyType&& Apply)
{
    TTextCompletion<InfoType> Completion(Callback, ClientData, Options->DeviceId);
    const TAV_EResult Refusal =
        CheckCall(Api, Options->ApiVersion, RTCAudioClientPrivate::IsLocalUser(Options->LocalUserId));
    if (Refusal != TAV_Success)
    {
        Completion.Complete(Refusal);
        return;
    }
    const TSharedPointer<FRTCLocalUser> Local = PrepareSettingsUser(Options->LocalUserId);
    if (!Local)
    {
        Completion.Complete(TAV_NotFound);
        return;
    }
    MarkAsyncAudioApiUsed();
    Apply(*Local, DeviceIdText(Options->DeviceId),
          [Completion = std::move(Completion)](TAV_EResult Result) mutable { Completion.Complete(Result); });
}

void FRTCAudioClient::SetInputDeviceSettings(const TAV_RTCAudio_SetInputDeviceSettingsOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_RTCAudio_OnSetInputDeviceSettingsCallback> Callback)
{
    const bool bAec = Options->bPlatformAec != 0;
    SetDeviceSettings<TAV_RTCAudio_SetInputDeviceSettingsCallbackInfo>(
        u"TAV_RTCAudio_SetInputDeviceSettings", Options, ClientData, Callback,
        [bAec](FRTCLocalUser& Local, const FWideString& DeviceId, TCallable<void(TAV_EResult)>&& Done)
        { Local.SetInputDeviceSettings(DeviceId, bAec, std::move(Done)); });
}

void FRTCAudioClient::SetOutputDeviceSettings(const TAV_RTCAudio_SetOutputDeviceSettingsOptions* Options,
                                              void* ClientData,
                                              TGameFunction<TAV_RTCAudio_OnSetOutputDeviceSettingsCallback> Callback)
{
    SetDeviceSettings<TAV_RTCAudio_SetOutputDeviceSettingsCallbackInfo>(
        u"TAV_RTCAudio_SetOutputDeviceSettings", Options, ClientData, Callback,
        [](FRTCLocalUser& Local, const FWideString& DeviceId, TCallable<void(TAV_EResult)>&& Done)
        { Local.SetOutputDeviceSettings(DeviceId, std::move(Done)); });
}

TAV_EResult FRTCAudioClient::CheckDeprecatedSettings(const char16_t* Api, int32 Version, TAV_ProductUserId User)
{
    if (!RTCAudioClientPrivate::IsVersion(Api, Version))
        return TAV_IncompatibleVersion;
    if (!RTCAudioClientPrivate::IsGameThread(Api))
        return TAV_InvalidRequest;
    return RTCAudioClientPrivate::IsLocalUser(User) ? TAV_Success : TAV_InvalidParameters;
}

TAV_EResult FRTCAudioClient::SetAudioInputSettings(const TAV_RTCAudio_SetAudioInputSettingsOptions* Options)
{
    RTCAudioClientPrivate::WarnDeprecatedOnce(AudioInputSettingsWarned,
                                              u"TAV_RTCAudio_SetAudioInputSettings is deprecated. Use "
                                              u"TAV_RTCAudio_SetInputDeviceSettings instead.");
    const TAV_EResult Refusal =
        CheckDeprecatedSettings(u"TAV_RTCAudio_SetAudioInputSettings", Options->ApiVersion, Options->LocalUserId);
    if (Refusal != TAV_Success)
        return Refusal;
    const TSharedPointer<FRTCLocalUser> Local = PrepareSettingsUser(Options->LocalUserId);
    return Local ? Local->SetAudioInputSettings(DeviceIdText(Options->DeviceId), KeptVolume(Options->Volume),
                                                Options->bPlatformAec != 0)
                 : TAV_NotFound;
}

TAV_EResult FRTCAudioClient::SetAudioOutputSettings(const TAV_RTCAudio_SetAudioOutputSettingsOptions* Options)
{
    RTCAudioClientPrivate::WarnDeprecatedOnce(AudioOutputSettingsWarned,
                                              u"TAV_RTCAudio_SetAudioOutputSettings is deprecated. Use "
                                              u"TAV_RTCAudio_SetOutputDeviceSettings instead.");
    const TAV_EResult Refusal =
        CheckDeprecatedSettings(u"TAV_RTCAudio_SetAudioOutputSettings", Options->ApiVersion, Options->LocalUserId);
    if (Refusal != TAV_Success)
        return Refusal;
    const TSharedPointer<FRTCLocalUser> Local = PrepareSettingsUser(Options->LocalUserId);
    return Local ? Local->SetAudioOutputSettings(DeviceIdText(Options->DeviceId), KeptVolume(Options->Volume))
                 : TAV_NotFound;
}
} // namespace Vell::Tarnwick
