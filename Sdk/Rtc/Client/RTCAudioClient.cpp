/// \file The RTCAudio client: lifecycle, the audio-engine hook and the notification registrations.
#include "Sdk/Rtc/Client/RTCAudioClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "LibRtc/ApiGuards.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Rtc/Audio/RTCAudioNotify.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"

namespace Vell::Tarnwick
{
namespace RTCAudioClientPrivate
{
bool IsGameThread(const char16_t* Api)
{
    if (LibRtc::InGameThreadChecker() == 0)
        return true;
    TAV_LOG(LogTAVRTC, Warning, u"Attempted to call '%s' in a non-game thread context.", Api);
    return false;
}

bool IsVersion(const char16_t* Api, int32 Version)
{
    return CheckApiVersion(Api, Version, 1, 1, LogTAVRTC) == TAV_Success;
}

bool IsLocalUser(TAV_ProductUserId Id)
{
    return Id && FAccountIdRegistry::IsReady() && FAccountIdRegistry::ContainsProductUserId(Id);
}

} // namespace RTCAudioClientPrivate

namespace
{
using RTCAudioClientPrivate::FAudioDeviceChangedObserver;
using RTCAudioClientPrivate::FZiderodModule;

constexpr const char16_t* AddParticipantUpdatedApi = u"TAV_RTCAudio_AddNotifyParticipantUpdated";
constexpr const char16_t* RemoveParticipantUpdatedApi = u"TAV_RTCAudio_RemoveNotifyParticipantUpdated";
constexpr const char16_t* AddDevicesChangedApi = u"TAV_RTCAudio_AddNotifyAudioDevicesChanged";
constexpr const char16_t* RemoveDevicesChangedApi = u"TAV_RTCAudio_RemoveNotifyAudioDevicesChanged";
constexpr const char16_t* AddInputStateApi = u"TAV_RTCAudio_AddNotifyAudioInputState";
constexpr const char16_t* RemoveInputStateApi = u"TAV_RTCAudio_RemoveNotifyAudioInputState";
constexpr const char16_t* AddOutputStateApi = u"TAV_RTCAudio_AddNotifyAudioOutputState";
constexpr const char16_t* RemoveOutputStateApi = u"TAV_RTCAudio_RemoveNotifyAudioOutputState";
constexpr const char16_t* AddBeforeSendApi = u"TAV_RTCAudio_AddNotifyAudioBeforeSend";
constexpr const char16_t* RemoveBeforeSendApi = u"TAV_RTCAudio_RemoveNotifyAudioBeforeSend";
constexpr const char16_t* AddBeforeRenderApi = u"TAV_RTCAudio_AddNotifyAudioBeforeRender";
constexpr const char16_t* RemoveBeforeRenderApi = u"TAV_RTCAudio_RemoveNotifyAudioBeforeRender";

// The room-scoped AddNotify checks in order; the caller's local user when they pass.
TSharedPointer<FRTCLocalUser> CheckRoomNotify(const TWeakPointer<FRTCClient>& Owner, const char16_t* Api, int32 Version,
                                              TAV_ProductUserId User, const char* Room)
{
    if (!RTCAudioClientPrivate::IsVersion(Api, Version) || !RTCAudioClientPrivate::IsGameThread(Api) ||
        !RTCAudioClientPrivate::IsLocalUser(User) || !Room || !*Room)
        return nullptr;
    const TSharedPointer<FRTCClient> Client = Owner.Pin();
    return Client ? Client->GetOrCreateLocalUser(FProductUserId{User}) : nullptr;
}

template <typename InfoType, typename CallbackType>
uint64 AddRoomNotify(const TWeakPointer<FRTCClient>& Owner, const char16_t* Api, int32 Version, TAV_ProductUserId User,
                     const char* Room, void* ClientData, CallbackType Callback)
{
    const TSharedPointer<FRTCLocalUser> Local = CheckRoomNotify(Owner, Api, Version, User, Room);
    return Local ? FRTCNotificationRegistry::AddNotify<InfoType>(*Local, WideFromUtf8(Room), ClientData, Callback) : 0;
}

// The room-scoped RemoveNotify checks; true when the id may be looked for.
bool CheckRemove(const char16_t* Api, uint64 NotificationId)
{
    if (!RTCAudioClientPrivate::IsGameThread(Api))
        return false;
    if (NotificationId == 0)
    {
        TAV_LOG(LogTAVRTC, Warning, u"Attempted to remove a handler with an invalid notification id.");
        return false;
    }
    return true;
}

template <typename InfoType>
void RemoveRoomNotify(const TWeakPointer<FRTCClient>& Owner, const char16_t* Api, uint64 NotificationId)
{
    if (!CheckRemove(Api, NotificationId))
        return;
    if (const TSharedPointer<FRTCClient> Client = Owner.Pin())
        Client->RemoveNotification(NotificationId, [](FRTCLocalUser& User, uint64& Id)
                                   { return FRTCNotificationRegistry::RemoveNotify<InfoType>(User, Id); });
}

constexpr const char16_t* BeforeRenderName = TRTCNotifyKind<TAV_RTCAudio_AudioBeforeRenderCallbackInfo>::Name;

uint64 AddUnmixedBeforeRender(FRTCLocalUser& User, const FWideString& RoomName, void* ClientData,
                              TGameFunction<TAV_RTCAudio_OnAudioBeforeRenderCallback> Callback)
{
    const TRTCRoomNotifyBinding<TAV_RTCAudio_AudioBeforeRenderCallbackInfo> Binding{User.GetUserId(), RoomName,
                                                                                    ClientData, Callback};
    const TSharedPointer<FRTCRoomParts> Parts = User.GetOrCreateRoom(RoomName);
    const uint64 Id = Parts->State->Notifications.Add(
        ERTCNotifyList::UnmixedAudioBeforeRender,
        [Binding](void* Record) { Binding.Invoke(static_cast<TAV_RTCAudio_AudioBeforeRenderCallbackInfo*>(Record)); });
    TAV_LOG(LogTAVRTC, Log, u"RTCRoom Notification '%s' [Unmixed] is added. NotificationId=[%llu] %s", BeforeRenderName,
            static_cast<unsigned long long>(Id), *Parts->State->LogContext);
    return Id;
}

bool RemoveUnmixedBeforeRender(FRTCLocalUser& User, uint64& Id)
{
    for (const TSharedPointer<FRTCRoomParts>& Parts : User.SnapshotRooms())
    {
        const uint64 Removed = Id;
        if (!Parts->State->Notifications.Remove(ERTCNotifyList::UnmixedAudioBeforeRender, Id))
            continue;
        TAV_LOG(LogTAVRTC, Log, u"RTCRoom Notification '%s' [Unmixed] is removed. NotificationId=[%llu] %s",
                BeforeRenderName, static_cast<unsigned long long>(Removed), *Parts->State->LogContext);
        User.DropRoomIfUnused(Parts);
        return true;
    }
    return false;
}
} // namespace

FRTCAudioClient::FRTCAudioClient(TWeakPointer<FRTCClient> InOwner)
    : Owner(std::move(InOwner)), Observer(MakeShared<FAudioDeviceChangedObserver>())
{
}

FRTCAudioClient::~FRTCAudioClient() = default;

bool FRTCAudioClient::Init(const TSharedPointer<FRTCPlatform>& InPlatform)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCAudioClient::Init");
    Platform = InPlatform;
    FPlatformRTCOptions Options;
    if (const TSharedPointer<FVaveRazidPlatform> Sdk = InPlatform ? InPlatform->GetPlatformPinned() : nullptr)
    {
        if (Sdk->GetRTCOptions().IsSet())
            Options = Sdk->GetRTCOptions().GetValue();
    }
    Module = MakeShared<FZiderodModule>(Platform, Options, Observer);
    if (const TSharedPointer<FRTCClient> Client = Owner.Pin())
        Client->SetAudioResourcesHook(
            [Weak = GetWeakSelf()]
            {
                if (const TSharedPointer<FRTCAudioClient> Self = Weak.Pin())
                    Self->InitializeAudioResources();
            });
    DevicePool = MakeShared<FAudioDevicePool>(Platform,
                                              [Weak = GetWeakSelf()]
                                              {
                                                  if (const TSharedPointer<FRTCAudioClient> Self = Weak.Pin())
                                                      Self->InitializeAudioResources();
                                              });
    bInitialized = true;
    return true;
}

void FRTCAudioClient::Shutdown()
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCAudioClient::Shutdown");
    if (const TSharedPointer<FRTCClient> Client = Owner.Pin())
        Client->SetAudioResourcesHook([] {});
    DevicePool.Reset();
    ClearAudioResources();
    bShutDown = true;
}

void FRTCAudioClient::Tick(float)
{
    const FPlatformScope Scope("Vell::Tarnwick::FRTCAudioClient::Tick");
    ++Ticks;
    if (Module)
        Module->Tick();
    if (DevicePool)
        DevicePool->Tick();
    if (!Observer->TakeSettledChange())
        return;
    DeviceChangeListeners.BroadcastSnapshot();
    if (const TSharedPointer<FRTCClient> Client = Owner.Pin())
        Client->ForEachLocalUser(
            [](const TSharedPointer<FRTCLocalUser>& User)
            {
                for (const TSharedPointer<FRTCRoomParts>& Parts : User->SnapshotRooms())
                {
                    if (Parts->Audio)
                        Parts->Audio->AudioDevicesChanged();
                }
            });
}

void FRTCAudioClient::InitializeAudioResources()
{
    if (Module)
        Module->InitializeAudioResources();
}

void FRTCAudioClient::ClearAudioResources()
{
    if (Module)
        Module->ClearAudioResources();
}

uint64 FRTCAudioClient::AddNotifyParticipantUpdated(const TAV_RTCAudio_AddNotifyParticipantUpdatedOptions* Options,
                                                    void* ClientData,
                                                    TGameFunction<TAV_RTCAudio_OnParticipantUpdatedCallback> Callback)
{
    return AddRoomNotify<TAV_RTCAudio_ParticipantUpdatedCallbackInfo>(Owner, AddParticipantUpdatedApi,
                                                                      Options->ApiVersion, Options->LocalUserId,
                                                                      Options->RoomName, ClientData, Callback);
}

void FRTCAudioClient::RemoveNotifyParticipantUpdated(uint64 NotificationId)
{
    RemoveRoomNotify<TAV_RTCAudio_ParticipantUpdatedCallbackInfo>(Owner, RemoveParticipantUpdatedApi, NotificationId);
}

uint64 FRTCAudioClient::AddNotifyAudioDevicesChanged(const TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions* Options,
                                                     void* ClientData,
                                                     TGameFunction<TAV_RTCAudio_OnAudioDevicesChangedCallback> Callback)
{
    if (!RTCAudioClientPrivate::IsVersion(AddDevicesChangedApi, Options->ApiVersion) ||
        !RTCAudioClientPrivate::IsGameThread(AddDevicesChangedApi))
        return 0;
    // From now on the engine watches the devices.
    InitializeAudioResources();
    const uint64 Id = DrawNotificationId();
    DeviceChangeListeners.Add(Id,
                              [ClientData, Callback]
                              {
                                  TAV_RTCAudio_AudioDevicesChangedCallbackInfo Info{ClientData};
                                  Callback(&Info);
                              });
    return Id;
}

void FRTCAudioClient::RemoveNotifyAudioDevicesChanged(uint64 NotificationId)
{
    if (!CheckRemove(RemoveDevicesChangedApi, NotificationId))
        return;
    InitializeAudioResources();
    DeviceChangeListeners.RemoveByHandle(NotificationId);
}

uint64 FRTCAudioClient::AddNotifyAudioInputState(const TAV_RTCAudio_AddNotifyAudioInputStateOptions* Options,
                                                 void* ClientData,
                                                 TGameFunction<TAV_RTCAudio_OnAudioInputStateCallback> Callback)
{
    return AddRoomNotify<TAV_RTCAudio_AudioInputStateCallbackInfo>(
        Owner, AddInputStateApi, Options->ApiVersion, Options->LocalUserId, Options->RoomName, ClientData, Callback);
}

void FRTCAudioClient::RemoveNotifyAudioInputState(uint64 NotificationId)
{
    RemoveRoomNotify<TAV_RTCAudio_AudioInputStateCallbackInfo>(Owner, RemoveInputStateApi, NotificationId);
}

uint64 FRTCAudioClient::AddNotifyAudioOutputState(const TAV_RTCAudio_AddNotifyAudioOutputStateOptions* Options,
                                                  void* ClientData,
                                                  TGameFunction<TAV_RTCAudio_OnAudioOutputStateCallback> Callback)
{
    return AddRoomNotify<TAV_RTCAudio_AudioOutputStateCallbackInfo>(
        Owner, AddOutputStateApi, Options->ApiVersion, Options->LocalUserId, Options->RoomName, ClientData, Callback);
}

void FRTCAudioClient::RemoveNotifyAudioOutputState(uint64 NotificationId)
{
    RemoveRoomNotify<TAV_RTCAudio_AudioOutputStateCallbackInfo>(Owner, RemoveOutputStateApi, NotificationId);
}

uint64 FRTCAudioClient::AddNotifyAudioBeforeSend(const TAV_RTCAudio_AddNotifyAudioBeforeSendOptions* Options,
                                                 void* ClientData,
                                                 TGameFunction<TAV_RTCAudio_OnAudioBeforeSendCallback> Callback)
{
    return AddRoomNotify<TAV_RTCAudio_AudioBeforeSendCallbackInfo>(
        Owner, AddBeforeSendApi, Options->ApiVersion, Options->LocalUserId, Options->RoomName, ClientData, Callback);
}

void FRTCAudioClient::RemoveNotifyAudioBeforeSend(uint64 NotificationId)
{
    RemoveRoomNotify<TAV_RTCAudio_AudioBeforeSendCallbackInfo>(Owner, RemoveBeforeSendApi, NotificationId);
}

uint64 FRTCAudioClient::AddNotifyAudioBeforeRender(const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions* Options,
                                                   void* ClientData,
                                                   TGameFunction<TAV_RTCAudio_OnAudioBeforeRenderCallback> Callback)
{
    const TSharedPointer<FRTCLocalUser> Local =
        CheckRoomNotify(Owner, AddBeforeRenderApi, Options->ApiVersion, Options->LocalUserId, Options->RoomName);
    if (!Local)
        return 0;
    const FWideString RoomName = WideFromUtf8(Options->RoomName);
    if (Options->bUnmixedAudio != 0)
        return AddUnmixedBeforeRender(*Local, RoomName, ClientData, Callback);
    return FRTCNotificationRegistry::AddNotify<TAV_RTCAudio_AudioBeforeRenderCallbackInfo>(*Local, RoomName, ClientData,
                                                                                           Callback);
}

void FRTCAudioClient::RemoveNotifyAudioBeforeRender(uint64 NotificationId)
{
    if (!CheckRemove(RemoveBeforeRenderApi, NotificationId))
        return;
    if (const TSharedPointer<FRTCClient> Client = Owner.Pin())
        Client->RemoveNotification(
            NotificationId,
            [](FRTCLocalUser& User, uint64& Id)
            {
                return FRTCNotificationRegistry::RemoveNotify<TAV_RTCAudio_AudioBeforeRenderCallbackInfo>(User, Id) ||
                       RemoveUnmixedBeforeRender(User, Id);
            });
}
} // namespace Vell::Tarnwick
