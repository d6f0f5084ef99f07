/// \file FRTCAudioClient, the object behind the RTCAudio handle: the checks of each exported call, the registrations
/// of the six notification kinds, the audio-engine module it starts on first need, and the debounce of the engine's
/// device changes.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/Audio/RTCAudio.h"
#include "Sdk/Rtc/Audio/RTCAudioDeviceCache.h"
#include "Sdk/Rtc/Audio/RTCZiderodModule.h"
#include "tav_rtcaudio.h"

namespace Vell::Tarnwick
{
class FRTCClient;
class FRTCLocalUser;
class FRTCPlatform;

namespace RTCAudioClientPrivate
{
// The checks every RTCAudio call shares, each logging its refusal as the calls' conventions say.
bool IsGameThread(const char16_t* Api);
bool IsVersion(const char16_t* Api, int32 Version);
// Known to the account-id registry.
bool IsLocalUser(TAV_ProductUserId Id);
} // namespace RTCAudioClientPrivate

// Made by the RTC client's Init, which owns it. Game thread.
class FRTCAudioClient : public TSharedSelf<FRTCAudioClient>
{
public:
    explicit FRTCAudioClient(TWeakPointer<FRTCClient> InOwner);
    virtual ~FRTCAudioClient();
    FRTCAudioClient(const FRTCAudioClient&) = delete;
    FRTCAudioClient& operator=(const FRTCAudioClient&) = delete;

    // Makes the module and installs the owner's audio-resources hook; the engine is not started here. True.
    virtual bool Init(const TSharedPointer<FRTCPlatform>& InPlatform);
    // Drops the owner's hook and clears the audio resources; the listeners and the module stay until destruction.
    virtual void Shutdown();
    // The module's tick, then one AudioDevicesChanged report once a burst of device changes has settled.
    virtual void Tick(float DeltaSeconds);

    // Each AddNotify answers 0 on a refusal; a room not joined yet keeps the registration until it is.
    virtual uint64 AddNotifyParticipantUpdated(const TAV_RTCAudio_AddNotifyParticipantUpdatedOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_RTCAudio_OnParticipantUpdatedCallback> Callback);
    virtual void RemoveNotifyParticipantUpdated(uint64 NotificationId);
    virtual uint64 AddNotifyAudioDevicesChanged(const TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions* Options,
                                                void* ClientData,
                                                TGameFunction<TAV_RTCAudio_OnAudioDevicesChangedCallback> Callback);
    virtual void RemoveNotifyAudioDevicesChanged(uint64 NotificationId);
    virtual uint64 AddNotifyAudioInputState(const TAV_RTCAudio_AddNotifyAudioInputStateOptions* Options,
                                            void* ClientData,
                                            TGameFunction<TAV_RTCAudio_OnAudioInputStateCallback> Callback);
    virtual void RemoveNotifyAudioInputState(uint64 NotificationId);
    virtual uint64 AddNotifyAudioOutputState(const TAV_RTCAudio_AddNotifyAudioOutputStateOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_RTCAudio_OnAudioOutputStateCallback> Callback);
    virtual void RemoveNotifyAudioOutputState(uint64 NotificationId);
    virtual uint64 AddNotifyAudioBeforeSend(const TAV_RTCAudio_AddNotifyAudioBeforeSendOptions* Options,
                                            void* ClientData,
                                            TGameFunction<TAV_RTCAudio_OnAudioBeforeSendCallback> Callback);
    virtual void RemoveNotifyAudioBeforeSend(uint64 NotificationId);
    virtual uint64 AddNotifyAudioBeforeRender(const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions* Options,
                                              void* ClientData,
                                              TGameFunction<TAV_RTCAudio_OnAudioBeforeRenderCallback> Callback);
    // A mixed registration first, then an unmixed one.
    virtual void RemoveNotifyAudioBeforeRender(uint64 NotificationId);

    // Any thread; no usage metrics.
    virtual TAV_EResult SendAudio(const TAV_RTCAudio_SendAudioOptions* Options);
    // Each completes exactly once, inside the call for a refusal.
    virtual void UpdateSending(const TAV_RTCAudio_UpdateSendingOptions* Options, void* ClientData,
                               TGameFunction<TAV_RTCAudio_OnUpdateSendingCallback> Callback);
    // The room's audio channel answers once every participant's subscription is settled.
    virtual void UpdateReceiving(const TAV_RTCAudio_UpdateReceivingOptions* Options, void* ClientData,
                                 TGameFunction<TAV_RTCAudio_OnUpdateReceivingCallback> Callback);
    virtual void UpdateSendingVolume(const TAV_RTCAudio_UpdateSendingVolumeOptions* Options, void* ClientData,
                                     TGameFunction<TAV_RTCAudio_OnUpdateSendingVolumeCallback> Callback);
    virtual void UpdateReceivingVolume(const TAV_RTCAudio_UpdateReceivingVolumeOptions* Options, void* ClientData,
                                       TGameFunction<TAV_RTCAudio_OnUpdateReceivingVolumeCallback> Callback);
    // Completes inside the call: the volume of participants' separate audio in the room.
    virtual void UpdateParticipantVolume(const TAV_RTCAudio_UpdateParticipantVolumeOptions* Options, void* ClientData,
                                         TGameFunction<TAV_RTCAudio_OnUpdateParticipantVolumeCallback> Callback);
    // Checked as the other calls; no export reaches it.
    virtual TAV_EResult SetPosition(int32 ApiVersion, TAV_ProductUserId LocalUserId, const char* RoomName,
                                    const float (&Position)[3]);
    // The local user's room's audio channel, else the completion gets TAV_NotFound at once.
    void UpdateSendingRoute(FProductUserId User, const FWideString& RoomName, ERTCAudioStatus Status,
                            TCallable<void(TAV_EResult)>&& Completion);

    // Devices and platform users: each asynchronous call completes once, inside the call for a refusal; the
    // deprecated ones block the game thread at most 5 s.
    virtual void RegisterPlatformUser(const TAV_RTCAudio_RegisterPlatformUserOptions* Options, void* ClientData,
                                      TGameFunction<TAV_RTCAudio_OnRegisterPlatformUserCallback> Callback);
    virtual void UnregisterPlatformUser(const TAV_RTCAudio_UnregisterPlatformUserOptions* Options, void* ClientData,
                                        TGameFunction<TAV_RTCAudio_OnUnregisterPlatformUserCallback> Callback);
    virtual void
    QueryInputDevicesInformation(const TAV_RTCAudio_QueryInputDevicesInformationOptions* Options, void* ClientData,
                                 TGameFunction<TAV_RTCAudio_OnQueryInputDevicesInformationCallback> Callback);
    virtual uint32 GetInputDevicesCount(const TAV_RTCAudio_GetInputDevicesCountOptions* Options);
    virtual TAV_EResult
    CopyInputDeviceInformationByIndex(const TAV_RTCAudio_CopyInputDeviceInformationByIndexOptions* Options,
                                      TAV_RTCAudio_InputDeviceInformation** OutInformation);
    virtual void
    QueryOutputDevicesInformation(const TAV_RTCAudio_QueryOutputDevicesInformationOptions* Options, void* ClientData,
                                  TGameFunction<TAV_RTCAudio_OnQueryOutputDevicesInformationCallback> Callback);
    virtual uint32 GetOutputDevicesCount(const TAV_RTCAudio_GetOutputDevicesCountOptions* Options);
    virtual TAV_EResult
    CopyOutputDeviceInformationByIndex(const TAV_RTCAudio_CopyOutputDeviceInformationByIndexOptions* Options,
                                       TAV_RTCAudio_OutputDeviceInformation** OutInformation);
    virtual void SetInputDeviceSettings(const TAV_RTCAudio_SetInputDeviceSettingsOptions* Options, void* ClientData,
                                        TGameFunction<TAV_RTCAudio_OnSetInputDeviceSettingsCallback> Callback);
    virtual void SetOutputDeviceSettings(const TAV_RTCAudio_SetOutputDeviceSettingsOptions* Options, void* ClientData,
                                         TGameFunction<TAV_RTCAudio_OnSetOutputDeviceSettingsCallback> Callback);
    virtual TAV_EResult RegisterPlatformAudioUser(const TAV_RTCAudio_RegisterPlatformAudioUserOptions* Options);
    virtual TAV_EResult UnregisterPlatformAudioUser(const TAV_RTCAudio_UnregisterPlatformAudioUserOptions* Options);
    virtual uint32 GetAudioInputDevicesCount(const TAV_RTCAudio_GetAudioInputDevicesCountOptions* Options);
    virtual const TAV_RTCAudio_AudioInputDeviceInfo*
    GetAudioInputDeviceByIndex(const TAV_RTCAudio_GetAudioInputDeviceByIndexOptions* Options);
    virtual uint32 GetAudioOutputDevicesCount(const TAV_RTCAudio_GetAudioOutputDevicesCountOptions* Options);
    virtual const TAV_RTCAudio_AudioOutputDeviceInfo*
    GetAudioOutputDeviceByIndex(const TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions* Options);
    virtual TAV_EResult SetAudioInputSettings(const TAV_RTCAudio_SetAudioInputSettingsOptions* Options);
    virtual TAV_EResult SetAudioOutputSettings(const TAV_RTCAudio_SetAudioOutputSettingsOptions* Options);

    // Start, respectively release, this client's hold on the audio engine; nothing before Init.
    void InitializeAudioResources();
    void ClearAudioResources();

    const TSharedPointer<RTCAudioClientPrivate::FZiderodModule>& GetModule() const { return Module; }
    const TSharedPointer<RTCAudioClientPrivate::FAudioDeviceChangedObserver>& GetObserver() const { return Observer; }
#if TAV_TEST_SEAMS
    bool IsInitializedForTesting() const
    {
        return bInitialized;
    }
    bool IsShutDownForTesting() const
    {
        return bShutDown;
    }
    int32 GetTicksForTesting() const
    {
        return Ticks;
    }
#endif

private:
    // Version, then game thread, then the call's arguments; a refusal logged as the conventions say and counted.
    TAV_EResult CheckCall(const char16_t* Api, int32 Version, bool bArgumentsValid) const;
    void RecordInvalidUse(const char16_t* Api) const;
    template <typename InfoType, typename CallbackType>
    void QueryDevices(const char16_t* Api, int32 Version, void* ClientData, CallbackType Callback,
                      TAV_EResult (FAudioDevicePool::*Enumerated)() const);
    template <typename InfoType, typename CallbackType>
    void PlatformUser(const char16_t* Api, int32 Version, const char* Id, void* ClientData, CallbackType Callback,
                      bool bRegister);
    TAV_EResult PlatformAudioUser(const char16_t* Api, int32 Version, const char* Id, bool bRegister);
    template <typename InfoType, typename OptionsType, typename CallbackType, typename ApplyType>
    void SetDeviceSettings(const char16_t* Api, const OptionsType* Options, void* ClientData, CallbackType Callback,
                           ApplyType&& Apply);
    static TAV_EResult CheckDeprecatedSettings(const char16_t* Api, int32 Version, TAV_ProductUserId User);
    // Starts the engine and finds or makes the user whose settings these are.
    TSharedPointer<FRTCLocalUser> PrepareSettingsUser(TAV_ProductUserId User);
    template <typename InfoType, typename OptionsType, typename CallbackType>
    void UpdateVolume(const char16_t* Api, const OptionsType* Options, void* ClientData, CallbackType Callback,
                      bool bSending);

    TWeakPointer<FRTCClient> Owner;
    TWeakPointer<FRTCPlatform> Platform;
    TSharedPointer<RTCAudioClientPrivate::FZiderodModule> Module;
    TSharedPointer<RTCAudioClientPrivate::FAudioDeviceChangedObserver> Observer;
    TSharedPointer<FAudioDevicePool> DevicePool;
    TSortedMap<uint64, TCallable<void()>> DeviceChangeListeners;
    int32 Ticks = 0;
    bool bInitialized = false;
    bool bShutDown = false;
};
} // namespace Vell::Tarnwick
