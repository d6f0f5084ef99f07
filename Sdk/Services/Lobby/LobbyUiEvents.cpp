/// \file Lobby actions started in the social overlay or an integrated platform (accepting or rejecting an invite,
/// accepting a join, a native invite, a leave), turned into the game's notifications; what the game has not
/// registered for is answered to the reporting side. A join acceptance keeps its fetched lobby under the UI event
/// id for TAV_Lobby_CopyLobbyDetailsHandleByUiEventId until the UI finishes the event.
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* JoinAcceptedApi = u"TAV_Private_Lobby_NotifyJoinLobbyAccepted";
constexpr const char16_t* CopyByUiEventApi = u"TAV_Lobby_CopyLobbyDetailsHandleByUiEventId";
constexpr FLobbyOperationFinishedNotification::EOperation OperationJoin =
    FLobbyOperationFinishedNotification::OperationJoin;
constexpr FLobbyOperationFinishedNotification::EOperation OperationLeave =
    FLobbyOperationFinishedNotification::OperationLeave;
} // namespace

void FLobbyClient::AcknowledgeUiEvent(uint64 UiEventId, TAV_EResult Result) const
{
    FNotificationRegistry::BroadcastFromWeakOwner<FUiEventAcknowledgedInternal>(Platform, UiEventId, Result);
}

void FLobbyClient::NotifyLobbyInviteAccepted(FProductUserId LocalUser, FProductUserId Target,
                                             const FWideString& LobbyId, const FWideString& InviteId)
{
    if (HasLobbyInviteAcceptedHandlers())
        return BroadcastLobbyInviteAccepted(InviteId, LocalUser, Target, LobbyId);
    TAV_LOG(LogTAVLobby, Warning,
            u"Notify lobby invited accepted could not proceed. TAV_Lobby_AddNotifyLobbyInviteAccepted must be called "
            u"to support this UI event.");
    PostLobbyOperationResult(LobbyId, OperationJoin, TAV_NotImplemented);
}

void FLobbyClient::NotifyLobbyInviteRejected(FProductUserId LocalUser, FProductUserId Target,
                                             const FWideString& LobbyId, const FWideString& InviteId)
{
    if (HasLobbyInviteRejectedHandlers())
        return BroadcastLobbyInviteRejected(InviteId, LocalUser, Target, LobbyId);
    TAV_LOG(LogTAVLobby, Warning,
            u"Notify lobby invited rejected could not proceed. TAV_Lobby_AddNotifyLobbyInviteRejected must be called "
            u"to support this UI event.");
}

void FLobbyClient::NotifySendLobbyNativeInviteRequested(FProductUserId LocalUser,
                                                        const FIntegratedPlatformAccountId& Target,
                                                        const FWideString& LobbyId, uint64 UiEventId)
{
    if (!HasSendLobbyNativeInviteRequestedHandlers())
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"Send Invite rejected. TAV_Lobby_AddNotifySendLobbyNativeInviteRequested must be called to support "
                u"this UI event.");
        return AcknowledgeUiEvent(UiEventId, TAV_NotImplemented);
    }
    const uint64* Number = Target.Value.GetIf<1>();
    BroadcastSendLobbyNativeInviteRequested(
        UiEventId, LocalUser, Target.PlatformType.ToWideString(),
        Number ? FWideString::Sprintf(u"%llu", static_cast<unsigned long long>(*Number)) : FWideString(), LobbyId);
}

void FLobbyClient::NotifyLeaveLobbyRequested(FProductUserId LocalUser, const FWideString& LobbyId)
{
    if (!HasLeaveLobbyRequestedHandlers())
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"leave lobby requested failed. TAV_Lobby_AddNotifyLeaveLobbyRequested must be called to support this "
                u"UI event.");
        PostLobbyOperationResult(LobbyId, OperationLeave, TAV_NotImplemented);
        return;
    }
    if (LobbyId.IsEmpty())
    {
        TAV_LOG(LogTAVLobby, Warning, u"leave lobby requested failed. Invalid LobbyId provided.");
        PostLobbyOperationResult(LobbyId, OperationLeave, TAV_InvalidParameters);
        return;
    }
    if (!FindLobby(LocalUser, LobbyId))
    {
        TAV_LOG(LogTAVLobby, Warning, u"leave lobby requested failed. Lobby not found.");
        PostLobbyOperationResult(LobbyId, OperationLeave, TAV_NotFound);
        return;
    }
    BroadcastLeaveLobbyRequested(LocalUser, LobbyId);
}

void FLobbyClient::NotifyJoinLobbyAccepted(FProductUserId LocalUser, const FWideString& LobbyId, uint64 UiEventId)
{
    if (!HasJoinLobbyAcceptedHandlers())
    {
        TAV_LOG(LogTAVLobby, Warning,
                u"Join accepted rejected. TAV_Lobby_AddNotifyJoinLobbyAccepted must be called to support this UI "
                u"event.");
        return AcknowledgeUiEvent(UiEventId, TAV_NotImplemented);
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    auto Task = MakeShared<FFindLobbyByIdTask>(
        Platform, LocalUser, LobbyId,
        FFindLobbyByIdTask::FCompletion(
            [Weak = GetWeakSelf(), LocalUser, UiEventId](const FFindLobbyByIdTask::FResult* Result)
            {
                const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                if (!Self)
                    return;
                const TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                // A pending retry brings a final answer later.
                if (Code == TAV_OperationWillRetry)
                    return;
                if (!Result->IsValue())
                {
                    Self->RecordUsageForResult(JoinAcceptedApi, Code);
                    return Self->AcknowledgeUiEvent(UiEventId, Code == TAV_Lobby_NotAllowed ? TAV_NotFound : Code);
                }
                Self->RecordUsage(JoinAcceptedApi, EUsageOutcome::Success);
                const TSharedPointer<FLobbyDetails> Record = Self->MakeLobbyDetails(LocalUser);
                ApplyLobbyModel(Result->GetValue(), *Record, ELobbyApplyMode::Snapshot);
                Self->UiEventLobbiesByLocalUser.FindOrInsert(LocalUser.Handle).Add(UiEventId, Record);
                Self->BroadcastJoinLobbyAccepted(LocalUser, UiEventId);
            }));
    Manager->AddConnectAuthTask(Task);
}

TSharedPointer<FLobbyDetails> FLobbyClient::FindUiEventLobby(uint64 UiEventId) const
{
    for (const auto& User : UiEventLobbiesByLocalUser)
    {
        if (const TSharedPointer<FLobbyDetails>* Found = User.Value.Find(UiEventId))
            return *Found;
    }
    return nullptr;
}

void FLobbyClient::RemoveUiEventLobby(uint64 UiEventId)
{
    for (auto& User : UiEventLobbiesByLocalUser)
        User.Value.Remove(UiEventId);
}

TAV_EResult
FLobbyClient::CopyLobbyDetailsHandleByUiEventId(const TAV_Lobby_CopyLobbyDetailsHandleByUiEventIdOptions* Options,
                                                TAV_HLobbyDetails* OutHandle)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, CopyByUiEventApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (Options->UiEventId == 0)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_CopyLobbyDetailsHandleByUiEventIdOptions.UiEventId reason: must be a "
                u"valid TAV_UI_EventId.");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FLobbyDetails> Record = FindUiEventLobby(Options->UiEventId);
    if (!Record)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    *OutHandle = MakeLobbyDetailsHandle(Record);
    return TAV_Success;
}
} // namespace Vell::Tarnwick
