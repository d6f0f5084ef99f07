/// \file The RTC interface of the RTC client: joining and leaving rooms, blocking participants, the room
/// notifications and the settings, and the room operations other SDK components call.
#include "Core/Containers/HandleTable.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Platform.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCVideoClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* RtcComponent = u"RTCClient";
constexpr const char16_t* RtcJoinApi = u"TAV_RTC_JoinRoom";
constexpr const char16_t* RtcLeaveApi = u"TAV_RTC_LeaveRoom";
constexpr const char16_t* RtcBlockApi = u"TAV_RTC_BlockParticipant";
constexpr const char16_t* RtcAddDisconnectedApi = u"TAV_RTC_AddNotifyDisconnected";
constexpr const char16_t* RtcRemoveDisconnectedApi = u"TAV_RTC_RemoveNotifyDisconnected";
constexpr const char16_t* RtcAddConnectionStateApi = u"TAV_RTC_AddNotifyConnectionState";
constexpr const char16_t* RtcRemoveConnectionStateApi = u"TAV_RTC_RemoveNotifyConnectionState";
constexpr const char16_t* RtcAddStatusApi = u"TAV_RTC_AddNotifyParticipantStatusChanged";
constexpr const char16_t* RtcRemoveStatusApi = u"TAV_RTC_RemoveNotifyParticipantStatusChanged";
constexpr const char16_t* RtcAddStatisticsApi = u"TAV_RTC_AddNotifyRoomStatisticsUpdated";
constexpr const char16_t* RtcRemoveStatisticsApi = u"TAV_RTC_RemoveNotifyRoomStatisticsUpdated";
constexpr const char16_t* RtcSetSettingApi = u"TAV_RTC_SetSetting";
constexpr const char16_t* RtcSetRoomSettingApi = u"TAV_RTC_SetRoomSetting";

bool RtcIsGameThread(const char16_t* Api)
{
    if (LibRtc::InGameThreadChecker() == 0)
        return true;
    TAV_LOG(LogTAVRTC, Warning, u"Attempted to call '%s' in a non-game thread context.", Api);
    return false;
}

// The version, then the calling thread, as steps of Call; a refusal is counted (or not) by the caller.
TAV_EResult RtcCheckCall(const TUsageCall<>& Call, int32 Version)
{
    if (!Call.CheckVersion(Version, 1, 1, LogTAVRTC, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    return RtcIsGameThread(Call.GetApiName()) ? TAV_Success : TAV_InvalidRequest;
}

bool RtcIsRegistered(TAV_ProductUserId Id)
{
    return Id && FAccountIdRegistry::IsReady() && FAccountIdRegistry::ContainsProductUserId(Id);
}

bool RtcIsNonEmpty(const char* Text)
{
    return Text && *Text;
}

FWideString RtcWide(const char* Text)
{
    return Text ? WideFromUtf8(Text) : FWideString();
}
} // namespace

TUsageCall<> MakeRtcUsageCall(const TWeakPointer<FRTCPlatform>& RtcPlatform, const char16_t* Api)
{
    const TSharedPointer<FRTCPlatform> Pinned = RtcPlatform.Pin();
    return TUsageCall<>(Pinned ? Pinned->GetPlatformWeak() : TWeakPointer<FVaveRazidPlatform>(), RtcComponent, Api);
}

TUsageCall<> FRTCClient::UsageCall(const char16_t* Api) const
{
    return MakeRtcUsageCall(RtcPlatformWeak, Api);
}

void FRTCClient::RecordUsage(const char16_t* Api, bool bSuccess) const
{
    UsageCall(Api).Record(bSuccess ? EUsageOutcome::Success : EUsageOutcome::InvalidUsage);
}

bool FRTCClient::IsInternallyManagedRoom(const FWideString& RoomName) const
{
    for (const FWideString& Managed : InternallyManagedRooms)
    {
        if (Managed.EqualsIgnoreCase(RoomName))
            return true;
    }
    return false;
}

TAV_EResult FRTCClient::CheckRoomCall(const char16_t* Api, int32 Version, TAV_ProductUserId User, const char* Room,
                                      bool bOtherArgumentsValid, FWideString& OutRoomName) const
{
    const TUsageCall<> Call = UsageCall(Api);
    TAV_EResult Check = RtcCheckCall(Call, Version);
    if (Check == TAV_Success && (!RtcIsRegistered(User) || !RtcIsNonEmpty(Room) || !bOtherArgumentsValid))
        Check = TAV_InvalidParameters;
    if (Check == TAV_Success)
    {
        OutRoomName = RtcWide(Room);
        if (IsInternallyManagedRoom(OutRoomName))
        {
            TAV_LOG(LogTAVRTC, Error, u"RTCClient Attempted to call %s on an internally managed room.", Api);
            Check = TAV_AccessDenied;
        }
    }
    Call.Check(Check);
    return Check;
}

TAV_HRTCAudio FRTCClient::GetAudioInterface()
{
    if (AudioHandle == 0 && AudioClient && RtcPlatformWeak.Pin())
        AudioHandle = GHandleTableOf<FRTCAudioClient>.Add(AudioClient.Get(), nullptr);
    return HandleFromValue<TAV_HRTCAudio>(AudioHandle);
}

void FRTCClient::ReleaseAudioHandle()
{
    if (AudioHandle != 0)
    {
        GHandleTableOf<FRTCAudioClient>.Remove(AudioHandle);
        AudioHandle = 0;
    }
}

TAV_HRTCVideo FRTCClient::GetVideoInterface()
{
    if (VideoHandle == 0 && VideoClient && RtcPlatformWeak.Pin())
        VideoHandle = GHandleTableOf<FRTCVideoClient>.Add(VideoClient.Get(), nullptr);
    return HandleFromValue<TAV_HRTCVideo>(VideoHandle);
}

void FRTCClient::ReleaseVideoHandle()
{
    if (VideoHandle != 0)
    {
        GHandleTableOf<FRTCVideoClient>.Remove(VideoHandle);
        VideoHandle = 0;
    }
}

TAV_HRTCData FRTCClient::GetDataInterface()
{
    return DataClient ? DataClient->GetHandle() : nullptr;
}

void FRTCClient::JoinRoom(const TAV_RTC_JoinRoomOptions* Options, void* ClientData,
                          TGameFunction<TAV_RTC_OnJoinRoomCallback> Callback)
{
    FRTCJoinRoomCompletion Record(Callback, ClientData, Options->LocalUserId, Options->RoomName);
    FWideString RoomName;
    const TAV_EResult Check = CheckRoomCall(RtcJoinApi, Options->ApiVersion, Options->LocalUserId, Options->RoomName,
                                            RtcIsNonEmpty(Options->ParticipantToken), RoomName);
    if (Check != TAV_Success)
    {
        Record.Complete(Check);
        return;
    }
    RecordUsage(RtcJoinApi, true);
    JoinRoomInternal(FProductUserId{Options->LocalUserId}, RoomName, RtcWide(Options->ClientBaseUrl),
                     RtcWide(Options->ParticipantToken), FProductUserId{Options->ParticipantId}, Options->Flags,
                     Options->bManualAudioInputEnabled != 0, Options->bManualAudioOutputEnabled != 0,
                     std::move(Record));
}

void FRTCClient::JoinRoomInternal(FProductUserId User, const FWideString& RoomName, const FWideString& ClientBaseUrl,
                                  const FWideString& ParticipantToken, FProductUserId ParticipantId, uint32 Flags,
                                  bool bManualAudioInput, bool bManualAudioOutput, FRTCJoinRoomCompletion&& Completion)
{
    if ((!bManualAudioInput || !bManualAudioOutput) && AudioResourcesHook.IsBound())
        AudioResourcesHook();
    GetOrCreateLocalUser(User)->JoinRoom(RoomName, ClientBaseUrl, ParticipantToken, ParticipantId, Flags,
                                         bManualAudioInput, bManualAudioOutput, std::move(Completion));
}

void FRTCClient::LeaveRoom(const TAV_RTC_LeaveRoomOptions* Options, void* ClientData,
                           TGameFunction<TAV_RTC_OnLeaveRoomCallback> Callback)
{
    FRTCLeaveRoomCompletion Record(Callback, ClientData, Options->LocalUserId, Options->RoomName);
    FWideString RoomName;
    const TAV_EResult Check =
        CheckRoomCall(RtcLeaveApi, Options->ApiVersion, Options->LocalUserId, Options->RoomName, true, RoomName);
    if (Check != TAV_Success)
    {
        Record.Complete(Check);
        return;
    }
    RecordUsage(RtcLeaveApi, true);
    LeaveRoomInternal(FProductUserId{Options->LocalUserId}, RoomName, std::move(Record));
}

void FRTCClient::LeaveRoomInternal(FProductUserId User, const FWideString& RoomName,
                                   FRTCLeaveRoomCompletion&& Completion)
{
    const TSharedPointer<FRTCRoom> Room = GetOrCreateLocalUser(User)->FindRoom(RoomName);
    if (!Room)
    {
        Completion.Complete(TAV_NotFound);
        return;
    }
    Room->Leave(std::move(Completion).ToCallable());
}

void FRTCClient::BlockParticipant(const TAV_RTC_BlockParticipantOptions* Options, void* ClientData,
                                  TGameFunction<TAV_RTC_OnBlockParticipantCallback> Callback)
{
    FRTCBlockParticipantCompletion Record(Callback, ClientData, Options->LocalUserId, Options->RoomName);
    const TUsageCall<> Call = UsageCall(RtcBlockApi);
    TAV_EResult Check = RtcCheckCall(Call, Options->ApiVersion);
    if (Check == TAV_Success)
    {
        Record.GetInfo().ParticipantId = Options->ParticipantId;
        Record.GetInfo().bBlocked = Options->bBlocked;
        if (!RtcIsRegistered(Options->LocalUserId) || !RtcIsRegistered(Options->ParticipantId) ||
            !RtcIsNonEmpty(Options->RoomName))
            Check = TAV_InvalidParameters;
    }
    if (!Call.Check(Check))
    {
        Record.Complete(Check);
        return;
    }
    const TSharedPointer<FRTCLocalUser> User = FindLocalUser(FProductUserId{Options->LocalUserId});
    const TSharedPointer<FRTCRoom> Room = User ? User->FindRoom(RtcWide(Options->RoomName)) : nullptr;
    if (!Room)
    {
        Record.Complete(TAV_NotFound);
        return;
    }
    Room->BlockParticipant(FProductUserId{Options->ParticipantId}, Options->bBlocked != 0,
                           std::move(Record).ToCallable());
}

uint64 FRTCClient::AddNotifyDisconnected(const TAV_RTC_AddNotifyDisconnectedOptions* Options, void* ClientData,
                                         TGameFunction<TAV_RTC_OnDisconnectedCallback> Callback)
{
    if (RtcCheckCall(UsageCall(RtcAddDisconnectedApi), Options->ApiVersion) != TAV_Success ||
        !RtcIsRegistered(Options->LocalUserId) || !RtcIsNonEmpty(Options->RoomName))
        return 0;
    const FWideString RoomName = RtcWide(Options->RoomName);
    if (IsInternallyManagedRoom(RoomName))
    {
        TAV_LOG(LogTAVRTC, Error,
                u"RTCClient Attempted to call 'TAV_RTC_AddNotifyDisconnected' on an internally managed room.");
        return 0;
    }
    return AddNotifyDisconnectedInternal(FProductUserId{Options->LocalUserId}, RoomName, ClientData, Callback);
}

uint64 FRTCClient::AddNotifyDisconnectedInternal(FProductUserId User, const FWideString& RoomName, void* ClientData,
                                                 TGameFunction<TAV_RTC_OnDisconnectedCallback> Callback)
{
    return FRTCNotificationRegistry::AddNotify<TAV_RTC_DisconnectedCallbackInfo>(*GetOrCreateLocalUser(User), RoomName,
                                                                                 ClientData, Callback);
}

void FRTCClient::RemoveNotifyDisconnected(uint64 NotificationId)
{
    if (RtcIsGameThread(RtcRemoveDisconnectedApi))
        RemoveNotification(
            NotificationId, [](FRTCLocalUser& User, uint64& Id)
            { return FRTCNotificationRegistry::RemoveNotify<TAV_RTC_DisconnectedCallbackInfo>(User, Id); });
}

uint64 FRTCClient::AddNotifyConnectionState(const FRTCAddNotifyConnectionStateOptions* Options, void* ClientData,
                                            FRTCOnConnectionStateCallback Callback)
{
    if (!Options || !Callback ||
        RtcCheckCall(UsageCall(RtcAddConnectionStateApi), Options->ApiVersion) != TAV_Success ||
        !RtcIsRegistered(Options->LocalUserId) || !RtcIsNonEmpty(Options->RoomName))
        return 0;
    return FRTCNotificationRegistry::AddNotify<FRTCConnectionStateCallbackInfo>(
        *GetOrCreateLocalUser(FProductUserId{Options->LocalUserId}), RtcWide(Options->RoomName), ClientData, Callback);
}

void FRTCClient::RemoveNotifyConnectionState(uint64 NotificationId)
{
    if (RtcIsGameThread(RtcRemoveConnectionStateApi))
        RemoveNotification(NotificationId,
                           [](FRTCLocalUser& User, uint64& Id) {
                               return FRTCNotificationRegistry::RemoveNotify<FRTCConnectionStateCallbackInfo>(User, Id);
                           });
}

uint64 FRTCClient::AddNotifyParticipantStatusChanged(const TAV_RTC_AddNotifyParticipantStatusChangedOptions* Options,
                                                     void* ClientData,
                                                     TGameFunction<TAV_RTC_OnParticipantStatusChangedCallback> Callback)
{
    if (RtcCheckCall(UsageCall(RtcAddStatusApi), Options->ApiVersion) != TAV_Success ||
        !RtcIsRegistered(Options->LocalUserId) || !RtcIsNonEmpty(Options->RoomName))
        return 0;
    return FRTCNotificationRegistry::AddNotify<TAV_RTC_ParticipantStatusChangedCallbackInfo>(
        *GetOrCreateLocalUser(FProductUserId{Options->LocalUserId}), RtcWide(Options->RoomName), ClientData, Callback);
}

void FRTCClient::RemoveNotifyParticipantStatusChanged(uint64 NotificationId)
{
    if (RtcIsGameThread(RtcRemoveStatusApi))
        RemoveNotification(
            NotificationId, [](FRTCLocalUser& User, uint64& Id)
            { return FRTCNotificationRegistry::RemoveNotify<TAV_RTC_ParticipantStatusChangedCallbackInfo>(User, Id); });
}

uint64 FRTCClient::AddNotifyRoomStatisticsUpdated(const TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions* Options,
                                                  void* ClientData,
                                                  TGameFunction<TAV_RTC_OnRoomStatisticsUpdatedCallback> Callback)
{
    if (RtcCheckCall(UsageCall(RtcAddStatisticsApi), Options->ApiVersion) != TAV_Success ||
        !RtcIsRegistered(Options->LocalUserId) || !RtcIsNonEmpty(Options->RoomName))
        return 0;
    return FRTCNotificationRegistry::AddNotify<TAV_RTC_RoomStatisticsUpdatedInfo>(
        *GetOrCreateLocalUser(FProductUserId{Options->LocalUserId}), RtcWide(Options->RoomName), ClientData, Callback);
}

void FRTCClient::RemoveNotifyRoomStatisticsUpdated(uint64 NotificationId)
{
    if (RtcIsGameThread(RtcRemoveStatisticsApi))
        RemoveNotification(
            NotificationId, [](FRTCLocalUser& User, uint64& Id)
            { return FRTCNotificationRegistry::RemoveNotify<TAV_RTC_RoomStatisticsUpdatedInfo>(User, Id); });
}

TAV_EResult FRTCClient::SetSetting(const TAV_RTC_SetSettingOptions* Options)
{
    const TUsageCall<> Call = UsageCall(RtcSetSettingApi);
    TAV_EResult Check = RtcCheckCall(Call, Options->ApiVersion);
    if (Check == TAV_Success && (!RtcIsNonEmpty(Options->SettingName) || !RtcIsNonEmpty(Options->SettingValue)))
        Check = TAV_InvalidParameters;
    if (!Call.Check(Check))
        return Check;
    TAV_LOG(LogTAVRTC, Log, u"RTCClient SetSettings. Name=[%s] Value=[%s]", *RtcWide(Options->SettingName),
            *RtcWide(Options->SettingValue));
    return Settings.SetWithLog(Options->SettingName, Options->SettingValue);
}

TAV_EResult FRTCClient::SetRoomSetting(const TAV_RTC_SetRoomSettingOptions* Options)
{
    const TUsageCall<> Call = UsageCall(RtcSetRoomSettingApi);
    TAV_EResult Check = RtcCheckCall(Call, Options->ApiVersion);
    if (Check == TAV_Success && (!RtcIsRegistered(Options->LocalUserId) || !RtcIsNonEmpty(Options->RoomName) ||
                                 !RtcIsNonEmpty(Options->SettingName) || !RtcIsNonEmpty(Options->SettingValue)))
        Check = TAV_InvalidParameters;
    if (!Call.Check(Check))
        return Check;
    const TSharedPointer<FRTCLocalUser> User = FindLocalUser(FProductUserId{Options->LocalUserId});
    if (!User)
        return TAV_NotFound;
    return User->SetRoomSetting(RtcWide(Options->RoomName), Options->SettingName, Options->SettingValue);
}

void FRTCClient::AddInternallyManagedRoom(const FWideString& RoomName)
{
    InternallyManagedRooms.Add(RoomName);
}

void FRTCClient::RemoveInternallyManagedRoom(const FWideString& RoomName)
{
    for (int32 Index = 0; Index < InternallyManagedRooms.Num(); ++Index)
    {
        if (InternallyManagedRooms[Index].EqualsIgnoreCase(RoomName))
        {
            InternallyManagedRooms.RemoveAt(Index);
            return;
        }
    }
}

void FRTCClient::JoinLobbyRoom(FProductUserId User, const FWideString& RoomName, const FWideString& ClientBaseUrl,
                               const FWideString& Token, uint32 Flags, bool bManualAudioInput, bool bManualAudioOutput,
                               void* ClientData, FJoinCompletion Completion)
{
    JoinRoomInternal(User, RoomName, ClientBaseUrl, Token, FProductUserId{}, Flags, bManualAudioInput,
                     bManualAudioOutput, FRTCJoinRoomCompletion(Completion, ClientData, User.Handle, nullptr));
}

void FRTCClient::LeaveLobbyRoom(FProductUserId User, const FWideString& RoomName, void* ClientData,
                                FLeaveCompletion Completion)
{
    LeaveRoomInternal(User, RoomName, FRTCLeaveRoomCompletion(Completion, ClientData, User.Handle, nullptr));
}

void FRTCClient::UpdateLobbyRoomSending(FProductUserId User, const FWideString& RoomName, int32 Status,
                                        TCallable<void(TAV_EResult)>&& Completion)
{
    if (!AudioClient)
    {
        Completion(TAV_NotFound);
        return;
    }
    AudioClient->UpdateSendingRoute(User, RoomName, ERTCAudioStatus(Status), std::move(Completion));
}

void FRTCClient::SetRoomMigrationCallback(FProductUserId User, const FWideString& RoomName,
                                          TCallable<void(const FWideString&, const FWideString&)>&& Callback)
{
    GetOrCreateLocalUser(User)->GetOrCreateRoom(RoomName)->Room->SetMigrationStarted(std::move(Callback));
}

TWebResult<int32> FRTCClient::GetTargetPlatformTypePrivate(FProductUserId LocalUser, FProductUserId Target) const
{
    const TSharedPointer<FRTCPlatform> Rtc = RtcPlatformWeak.Pin();
    const TSharedPointer<FVaveRazidPlatform> Platform = Rtc ? Rtc->GetPlatformPinned() : nullptr;
    if (CheckConnectUserLoggedIn(Platform, LocalUser) != TAV_Success)
    {
        TAV_LOG(LogTAVRTC, Warning, u"FRTCClient::GetTargetPlatformTypePrivate - LocalUserId is Invalid!");
        return TWebResult<int32>::FromResultCode(TAV_InvalidParameters);
    }
    if (!RtcIsRegistered(Target.Handle))
    {
        TAV_LOG(LogTAVRTC, Warning, u"FRTCClient::GetTargetPlatformTypePrivate - TargetUserId is Invalid!");
        return TWebResult<int32>::FromResultCode(TAV_InvalidParameters);
    }
    const TSharedPointer<FRTCLocalUser> User = FindLocalUser(LocalUser);
    if (!User)
    {
        TAV_LOG(LogTAVRTC, Warning, u"FRTCClient::GetTargetPlatformTypePrivate: Unable to find local user %s",
                *LocalUser.ToRedactedString());
        return TWebResult<int32>::FromResultCode(TAV_NotFound);
    }
    const TSharedPointer<FRTCParticipant> Participant = User->FindParticipant(Target);
    if (!Participant)
        return TWebResult<int32>::FromResultCode(TAV_NotFound);
    const TOptionalValue<int32> Type = GetParticipantPlatformType(Participant->Metadata);
    return Type.IsSet() ? TWebResult<int32>(Type.GetValue()) : TWebResult<int32>::FromResultCode(TAV_NotFound);
}

bool FRTCClient::IsSessionValid() const
{
    return LibRtc::ShutdownInProgressChecker() == 0 && LibRtc::GetPlatform()->ValidateSession(SessionKey) == 0;
}
} // namespace Vell::Tarnwick
