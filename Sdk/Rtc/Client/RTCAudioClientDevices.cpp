/// \file The RTCAudio client's device calls on its device pool: the queries, counts and copies, and their deprecated
/// blocking forms with their once-only deprecation texts.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Rtc/Client/RTCAudioClient.h"
#include "Sdk/Rtc/Client/RTCAudioClientParts.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Rtc/Client/RTCClient.h"

#include <atomic>

namespace Vell::Tarnwick
{
void RTCAudioClientPrivate::WarnDeprecatedOnce(std::atomic<bool>& Flag, const char16_t* Text)
{
    if (!Flag.exchange(true))
        TAV_LOG(LogTAVRTC, Warning, u"%s", Text);
}

namespace
{
using RTCAudioClientPrivate::WarnDeprecatedOnce;

constexpr const char16_t* QueryInputApi = u"TAV_RTCAudio_QueryInputDevicesInformation";
constexpr const char16_t* QueryOutputApi = u"TAV_RTCAudio_QueryOutputDevicesInformation";
constexpr const char16_t* InputCountApi = u"TAV_RTCAudio_GetInputDevicesCount";
constexpr const char16_t* OutputCountApi = u"TAV_RTCAudio_GetOutputDevicesCount";
constexpr const char16_t* CopyInputApi = u"TAV_RTCAudio_CopyInputDeviceInformationByIndex";
constexpr const char16_t* CopyOutputApi = u"TAV_RTCAudio_CopyOutputDeviceInformationByIndex";
constexpr const char16_t* AudioInputCountApi = u"TAV_RTCAudio_GetAudioInputDevicesCount";
constexpr const char16_t* AudioOutputCountApi = u"TAV_RTCAudio_GetAudioOutputDevicesCount";
constexpr const char16_t* AudioInputByIndexApi = u"TAV_RTCAudio_GetAudioInputDeviceByIndex";
constexpr const char16_t* AudioOutputByIndexApi = u"TAV_RTCAudio_GetAudioOutputDeviceByIndex";

std::atomic<bool> InputCountWarned{false};
std::atomic<bool> OutputCountWarned{false};
std::atomic<bool> InputByIndexWarned{false};
std::atomic<bool> OutputByIndexWarned{false};

// The deprecated forms' version and thread checks; they record no usage.
bool CheckDeprecated(const char16_t* Api, int32 Version)
{
    return RTCAudioClientPrivate::IsVersion(Api, Version) && RTCAudioClientPrivate::IsGameThread(Api);
}
} // namespace

template <typename InfoType, typename CallbackType>
void FRTCAudioClient::QueryDevices(const char16_t* Api, int32 Version, void* ClientData, CallbackType Callback,
                                   TAV_EResult (FAudioDevicePool::*Enumerated)() const)
{
    TAV_EResult Refusal = CheckCall(Api, Version, true);
    // Shut down: the lists are gone for good.
    if (Refusal == TAV_Success && !DevicePool)
        Refusal = TAV_InvalidState;
    if (Refusal != TAV_Success)
    {
        InfoType Info{Refusal, ClientData};
        Callback(&Info);
        return;
    }
    MarkAsyncAudioApiUsed();
    DevicePool->RefreshAudioDevices(
        [ClientData, Callback, Enumerated, Pool = TWeakPointer<FAudioDevicePool>(DevicePool)](TAV_EResult Result)
        {
            // A failed enumeration of the asked direction is the game's answer, not success with no devices.
            if (const TSharedPointer<FAudioDevicePool> Pinned = Pool.Pin(); Result == TAV_Success && Pinned)
                Result = ((*Pinned).*Enumerated)();
            InfoType Info{Result, ClientData};
            Callback(&Info);
        });
}

void FRTCAudioClient::QueryInputDevicesInformation(
    const TAV_RTCAudio_QueryInputDevicesInformationOptions* Options, void* ClientData,
    TGameFunction<TAV_RTCAudio_OnQueryInputDevicesInformationCallback> Callback)
{
    QueryDevices<TAV_RTCAudio_QueryInputDevicesInformationCallbackInfo>(
        QueryInputApi, Options->ApiVersion, ClientData, Callback, &FAudioDevicePool::GetInputDevicesResult);
}

void FRTCAudioClient::QueryOutputDevicesInformation(
    const TAV_RTCAudio_QueryOutputDevicesInformationOptions* Options, void* ClientData,
    TGameFunction<TAV_RTCAudio_OnQueryOutputDevicesInformationCallback> Callback)
{
    QueryDevices<TAV_RTCAudio_QueryOutputDevicesInformationCallbackInfo>(
        QueryOutputApi, Options->ApiVersion, ClientData, Callback, &FAudioDevicePool::GetOutputDevicesResult);
}

uint32 FRTCAudioClient::GetInputDevicesCount(const TAV_RTCAudio_GetInputDevicesCountOptions* Options)
{
    if (CheckCall(InputCountApi, Options->ApiVersion, true) != TAV_Success || !DevicePool)
        return 0;
    return DevicePool->GetInputDevicesNum();
}

uint32 FRTCAudioClient::GetOutputDevicesCount(const TAV_RTCAudio_GetOutputDevicesCountOptions* Options)
{
    if (CheckCall(OutputCountApi, Options->ApiVersion, true) != TAV_Success || !DevicePool)
        return 0;
    return DevicePool->GetOutputDevicesNum();
}

TAV_EResult
FRTCAudioClient::CopyInputDeviceInformationByIndex(const TAV_RTCAudio_CopyInputDeviceInformationByIndexOptions* Options,
                                                   TAV_RTCAudio_InputDeviceInformation** OutInformation)
{
    if (!OutInformation)
    {
        RecordInvalidUse(CopyInputApi);
        return TAV_InvalidParameters;
    }
    *OutInformation = nullptr;
    const TAV_EResult Refusal = CheckCall(CopyInputApi, Options->ApiVersion, true);
    if (Refusal != TAV_Success)
        return Refusal;
    *OutInformation = DevicePool ? DevicePool->CopyInputDeviceInfo(Options->DeviceIndex) : nullptr;
    return *OutInformation ? TAV_Success : TAV_NotFound;
}

TAV_EResult FRTCAudioClient::CopyOutputDeviceInformationByIndex(
    const TAV_RTCAudio_CopyOutputDeviceInformationByIndexOptions* Options,
    TAV_RTCAudio_OutputDeviceInformation** OutInformation)
{
    if (!OutInformation)
    {
        RecordInvalidUse(CopyOutputApi);
        return TAV_InvalidParameters;
    }
    *OutInformation = nullptr;
    const TAV_EResult Refusal = CheckCall(CopyOutputApi, Options->ApiVersion, true);
    if (Refusal != TAV_Success)
        return Refusal;
    *OutInformation = DevicePool ? DevicePool->CopyOutputDeviceInfo(Options->DeviceIndex) : nullptr;
    return *OutInformation ? TAV_Success : TAV_NotFound;
}

uint32 FRTCAudioClient::GetAudioInputDevicesCount(const TAV_RTCAudio_GetAudioInputDevicesCountOptions* Options)
{
    WarnDeprecatedOnce(InputCountWarned, u"TAV_RTCAudio_GetAudioInputDevicesCount is deprecated. Use "
                                         u"TAV_RTCAudio_QueryInputDevicesInformation with "
                                         u"TAV_RTCAudio_GetInputDevicesCount instead.");
    if (!CheckDeprecated(AudioInputCountApi, Options->ApiVersion) || !DevicePool)
        return 0;
    InitializeAudioResources();
    DevicePool->RefreshAudioDevicesAndWaitCompletion();
    return DevicePool->GetInputDevicesNum();
}

uint32 FRTCAudioClient::GetAudioOutputDevicesCount(const TAV_RTCAudio_GetAudioOutputDevicesCountOptions* Options)
{
    WarnDeprecatedOnce(OutputCountWarned, u"TAV_RTCAudio_GetAudioOutputDevicesCount is deprecated. Use "
                                          u"TAV_RTCAudio_QueryOutputDevicesInformation with "
                                          u"TAV_RTCAudio_GetOutputDevicesCount instead.");
    if (!CheckDeprecated(AudioOutputCountApi, Options->ApiVersion) || !DevicePool)
        return 0;
    InitializeAudioResources();
    DevicePool->RefreshAudioDevicesAndWaitCompletion();
    return DevicePool->GetOutputDevicesNum();
}

const TAV_RTCAudio_AudioInputDeviceInfo*
FRTCAudioClient::GetAudioInputDeviceByIndex(const TAV_RTCAudio_GetAudioInputDeviceByIndexOptions* Options)
{
    WarnDeprecatedOnce(InputByIndexWarned, u"TAV_RTCAudio_GetAudioInputDeviceByIndex is deprecated. Use "
                                           u"TAV_RTCAudio_QueryInputDevicesInformation with "
                                           u"TAV_RTCAudio_CopyInputDeviceInformationByIndex instead.");
    if (!CheckDeprecated(AudioInputByIndexApi, Options->ApiVersion) || !DevicePool)
        return nullptr;
    InitializeAudioResources();
    DevicePool->RefreshAudioDevicesAndWaitCompletion();
    const TAV_RTCAudio_AudioInputDeviceInfo* Record = DevicePool->GetInputDeviceInfo(Options->DeviceIndex);
    if (!Record)
        RecordInvalidUse(AudioInputByIndexApi);
    return Record;
}

const TAV_RTCAudio_AudioOutputDeviceInfo*
FRTCAudioClient::GetAudioOutputDeviceByIndex(const TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions* Options)
{
    WarnDeprecatedOnce(OutputByIndexWarned, u"TAV_RTCAudio_GetAudioOutputDeviceByIndex is deprecated. Use "
                                            u"TAV_RTCAudio_QueryOutputDevicesInformation with "
                                            u"TAV_RTCAudio_CopyOutputDeviceInformationByIndex instead.");
    if (!CheckDeprecated(AudioOutputByIndexApi, Options->ApiVersion) || !DevicePool)
        return nullptr;
    InitializeAudioResources();
    DevicePool->RefreshAudioDevicesAndWaitCompletion();
    const TAV_RTCAudio_AudioOutputDeviceInfo* Record = DevicePool->GetOutputDeviceInfo(Options->DeviceIndex);
    if (!Record)
        RecordInvalidUse(AudioOutputByIndexApi);
    return Record;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_RTCAudio_InputDeviceInformation_Release(TAV_RTCAudio_InputDeviceInformation* DeviceInformation)
{
    Vell::Tarnwick::FAudioDevicePool::ReleaseInputDeviceInfo(DeviceInformation);
}

void TAV_RTCAudio_OutputDeviceInformation_Release(TAV_RTCAudio_OutputDeviceInformation* DeviceInformation)
{
    Vell::Tarnwick::FAudioDevicePool::ReleaseOutputDeviceInfo(DeviceInformation);
}
} // namespace TavHandWritten
