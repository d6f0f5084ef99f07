/// \file The game's Sessions notifications (six kinds, added and removed by id, fired over a copy of the list) and
/// the overlay's UI events: requests the game does not handle are answered to the overlay, and the session of a
/// join-accepted event is kept for TAV_Sessions_CopySessionHandleByUiEventId until the UI forgets the event.
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/Calls/GameNotifications.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Sessions/SessionDetails.h"
#include "Sdk/Services/Sessions/SessionTasks.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* CopyByUiEventApi = u"TAV_Sessions_CopySessionHandleByUiEventId";
constexpr int32 RequestKindInvite = 0;
constexpr int32 RequestKindLeave = 1;

// The session id holds at least one character besides the terminator.
bool IsEmptySessionId(const FWideString& SessionId)
{
    return SessionId.Len() == 0;
}
} // namespace

#define TAV_SESSIONS_ADD_NOTIFY(Kind, List)                                                                            \
    uint64 FSessionsClient::AddNotify##Kind(const TAV_Sessions_AddNotify##Kind##Options* Options, void* ClientData,    \
                                            TGameFunction<TAV_Sessions_On##Kind##Callback> Callback)                   \
    {                                                                                                                  \
        return AddGameNotify(List,                                                                                     \
                             FSessionsUsageCall(Platform, SessionsUsageComponent, u"TAV_Sessions_AddNotify" #Kind),    \
                             LogTAVSessions, Options->ApiVersion, ClientData, Callback);                               \
    }
TAV_SESSIONS_ADD_NOTIFY(SessionInviteReceived, InviteReceivedHandlers)
TAV_SESSIONS_ADD_NOTIFY(SessionInviteAccepted, InviteAcceptedHandlers)
TAV_SESSIONS_ADD_NOTIFY(SessionInviteRejected, InviteRejectedHandlers)
TAV_SESSIONS_ADD_NOTIFY(JoinSessionAccepted, JoinSessionAcceptedHandlers)
TAV_SESSIONS_ADD_NOTIFY(LeaveSessionRequested, LeaveSessionRequestedHandlers)
TAV_SESSIONS_ADD_NOTIFY(SendSessionNativeInviteRequested, SendNativeInviteRequestedHandlers)
#undef TAV_SESSIONS_ADD_NOTIFY

void FSessionsClient::RaiseInviteReceived(FProductUserId LocalUser, FProductUserId Sender,
                                          const FWideString& InviteId) const
{
    const FFiredText Invite(InviteId);
    InviteReceivedHandlers.BroadcastSnapshot(
        TAV_Sessions_SessionInviteReceivedCallbackInfo{nullptr, LocalUser.Handle, Sender.Handle, Invite.Get()});
}

void FSessionsClient::RaiseInviteAccepted(FProductUserId LocalUser, FProductUserId Sender, const FWideString& SessionId,
                                          const FWideString& InviteId) const
{
    const FFiredText Session(SessionId);
    const FFiredText Invite(InviteId);
    InviteAcceptedHandlers.BroadcastSnapshot(TAV_Sessions_SessionInviteAcceptedCallbackInfo{
        nullptr, Session.Get(), LocalUser.Handle, Sender.Handle, Invite.Get()});
}

void FSessionsClient::BroadcastUiEventResult(uint64 UiEventId, TAV_EResult Result) const
{
    FNotificationRegistry::BroadcastFromWeakOwner<FUiEventAcknowledgedInternal>(Platform, UiEventId, Result);
}

// ---- The overlay's entry points ---------------------------------------------------------------------------------

void FSessionsClient::OnInviteAcceptedFromOverlay(FProductUserId LocalUser, FProductUserId Sender,
                                                  const FWideString& SessionId, const FWideString& InviteId)
{
    if (InviteAcceptedHandlers.IsEmpty())
    {
        TAV_LOG(LogTAVSessions, Warning,
                u"Invite accepted rejected. TAV_Sessions_AddNotifySessionInviteAccepted must be called to support "
                u"this UI event.");
        BroadcastSessionsNotificationA(Platform, SessionId, RequestKindInvite, TAV_NotImplemented);
        return;
    }
    RaiseInviteAccepted(LocalUser, Sender, SessionId, InviteId);
}

void FSessionsClient::OnInviteRejected(FProductUserId LocalUser, FProductUserId Sender, const FWideString& SessionId,
                                       const FWideString& InviteId)
{
    if (InviteRejectedHandlers.IsEmpty())
    {
        TAV_LOG(LogTAVSessions, Warning,
                u"Invite rejected notification dropped. TAV_Sessions_AddNotifySessionInviteRejected must be called to "
                u"support this UI event.");
        BroadcastSessionsNotificationA(Platform, SessionId, RequestKindInvite, TAV_NotImplemented);
        return;
    }
    const FFiredText Invite(InviteId);
    const FFiredText Session(SessionId);
    InviteRejectedHandlers.BroadcastSnapshot(TAV_Sessions_SessionInviteRejectedCallbackInfo{
        nullptr, Invite.Get(), LocalUser.Handle, Sender.Handle, Session.Get()});
}

void FSessionsClient::OnJoinSessionAcceptedFromOverlay(FProductUserId LocalUser, const FWideString& SessionId,
                                                       uint64 UiEventId)
{
    if (JoinSessionAcceptedHandlers.IsEmpty())
    {
        TAV_LOG(LogTAVSessions, Warning,
                u"Join accepted rejected. TAV_Sessions_AddNotifyJoinSessionAccepted must be called to support this UI "
                u"event.");
        BroadcastUiEventResult(UiEventId, TAV_NotImplemented);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    auto Task = MakeFindSessionByIdTask(
        Platform, SessionId,
        FFindSessionByIdTask::FCompletion(
            [Weak = GetWeakSelf(), LocalUser, UiEventId](const FFindSessionByIdTask::FResult* Result)
            {
                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                if (!Self)
                    return;
                const TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                Self->JoinSessionAcceptedTaskDone(LocalUser, UiEventId, Code,
                                                  Result->IsValue() ? &Result->GetValue().PublicData : nullptr);
            }));
    LaunchUserSessionTask(*Pinned, LocalUser, Task);
}

void FSessionsClient::JoinSessionAcceptedTaskDone(FProductUserId LocalUser, uint64 UiEventId, TAV_EResult Result,
                                                  const FSessionModel* Session)
{
    // A pending retry brings a final answer later.
    if (Result == TAV_OperationWillRetry)
        return;
    if (Result != TAV_Success || Session == nullptr)
    {
        const TAV_EResult Told = Result == TAV_Success ? TAV_UnrecognizedResponse : Result;
        BroadcastUiEventResult(UiEventId, Told == TAV_Sessions_NotAllowed ? TAV_NotFound : Told);
        return;
    }
    TSharedPointer<FSessionDetails> Details = MakeShared<FSessionDetails>();
    ApplyBackendSessionToDetails(*Session, *Details);
    UiEventSessions.FindOrInsert(LocalUser.Handle).Add(UiEventId, std::move(Details));
    JoinSessionAcceptedHandlers.BroadcastSnapshot(
        TAV_Sessions_JoinSessionAcceptedCallbackInfo{nullptr, LocalUser.Handle, UiEventId});
}

void FSessionsClient::OnLeaveSessionRequested(FProductUserId LocalUser, const FWideString& SessionId)
{
    if (LeaveSessionRequestedHandlers.IsEmpty())
    {
        TAV_LOG(LogTAVSessions, Warning,
                u"Leave session requested rejected. TAV_Sessions_AddNotifyLeaveSessionRequested must be called to "
                u"support this UI event.");
        BroadcastSessionsNotificationA(Platform, SessionId, RequestKindLeave, TAV_NotImplemented);
        return;
    }
    if (IsEmptySessionId(SessionId))
    {
        TAV_LOG(LogTAVSessions, Warning, u"leave session requested failed. Invalid SessionId provided.");
        BroadcastSessionsNotificationA(Platform, SessionId, RequestKindLeave, TAV_InvalidParameters);
        return;
    }
    for (const TSharedPointer<FActiveSession>& Session : NamedSessions)
    {
        if (!Session->GetSessionId().EqualsIgnoreCase(SessionId))
            continue;
        const FFiredText Name(Session->SessionName);
        LeaveSessionRequestedHandlers.BroadcastSnapshot(
            TAV_Sessions_LeaveSessionRequestedCallbackInfo{nullptr, LocalUser.Handle, Name.Get()});
        return;
    }
    TAV_LOG(LogTAVSessions, Warning, u"leave session requested failed. Session not found.");
    BroadcastSessionsNotificationA(Platform, SessionId, RequestKindLeave, TAV_NotFound);
}

void FSessionsClient::OnSendNativeInviteRequested(FProductUserId LocalUser, const FIntegratedPlatformAccountId& Target,
                                                  const FWideString& SessionId, uint64 UiEventId)
{
    if (SendNativeInviteRequestedHandlers.IsEmpty())
    {
        TAV_LOG(LogTAVSessions, Warning,
                u"Send Invite rejected. TAV_Sessions_AddNotifySendSessionNativeInviteRequested must be called to "
                u"support this UI event.");
        BroadcastUiEventResult(UiEventId, TAV_NotImplemented);
        return;
    }
    if (IsEmptySessionId(SessionId))
    {
        TAV_LOG(LogTAVSessions, Warning, u"Send Invite rejected. Invalid SessionId provided.");
        BroadcastUiEventResult(UiEventId, TAV_InvalidParameters);
        return;
    }
    if (UiEventId == 0)
    {
        TAV_LOG(LogTAVSessions, Warning, u"Send Invite rejected. Invalid TAV_UI_EventId provided.");
        BroadcastUiEventResult(0, TAV_InvalidParameters);
        return;
    }
    const FFiredText Type(Target.PlatformType.ToWideString());
    const uint64* Number = Target.Value.GetIf<1>();
    const FFiredText Account(Number ? FWideString::Sprintf(u"%llu", static_cast<unsigned long long>(*Number))
                                    : FWideString());
    const FFiredText Session(SessionId);
    SendNativeInviteRequestedHandlers.BroadcastSnapshot(TAV_Sessions_SendSessionNativeInviteRequestedCallbackInfo{
        nullptr, UiEventId, LocalUser.Handle, Type.Get(), Account.Get(), Session.Get()});
}

// ---- The UI-event sessions --------------------------------------------------------------------------------------

TSharedPointer<FSessionDetails> FSessionsClient::FindDetailsByUiEventId(uint64 UiEventId) const
{
    for (const auto& Pair : UiEventSessions)
    {
        if (const TSharedPointer<FSessionDetails>* Found = Pair.Value.Find(UiEventId))
            return *Found;
    }
    return nullptr;
}

void FSessionsClient::ForgetUiEvent(uint64 UiEventId)
{
    for (auto& Pair : UiEventSessions)
        Pair.Value.Remove(UiEventId);
}

TAV_EResult
FSessionsClient::CopySessionHandleByUiEventId(const TAV_Sessions_CopySessionHandleByUiEventIdOptions* Options,
                                              TAV_HSessionDetails* OutHandle)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, CopyByUiEventApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (Options->UiEventId == 0)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CopySessionHandleByUiEventIdOptions.UiEventId "
                u"reason: must be valid TAV_UI_EventId");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FSessionDetails> Details = FindDetailsByUiEventId(Options->UiEventId);
    if (!Details)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    *OutHandle = MakeSharedSessionDetailsHandle(Details);
    return TAV_Success;
}
} // namespace Vell::Tarnwick
