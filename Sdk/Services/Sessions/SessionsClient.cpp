/*
 * Keeps the table of named sessions and holds each one's backend record current, through
 * heartbeats, full updates and a destroy request at shutdown. Tick picks the sessions that are due
 * and sends one request for each; the answer returns through a task completion, which looks the
 * session up again before touching it, because the table may have changed meanwhile. Invites
 * arrive by two routes, the startup environment and pushed messages, and both go through
 * ProcessSessionInvite before an event is raised. Completions hold the client weakly and do
 * nothing once it is gone. PendingRequestCount in each session's Backend is the shared state that
 * keeps Tick from overlapping requests.
 */
#include "Sdk/Services/Sessions/SessionsClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/Moderation/TrustAndSafetyUtil.h"
#include "Sdk/Services/Sessions/SessionDetails.h"
#include "Sdk/Services/Sessions/SessionTasks.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"

namespace Vell::Tarnwick
{
namespace
{
// Used both to recognise a startup invite and to register the push handler, so both routes accept
// the same message type.
constexpr const char16_t* InviteMessageType = u"matchmakinginvite";
constexpr const char16_t* HeartbeatApi = u"TAV_Sessions_Heartbeat";

// Results that say nothing about the session itself. TAV_UnexpectedError belongs here because a
// session task starts out with that code and also reports it when its platform has gone before the
// answer is converted. A heartbeat ending in one of these does not ask for a full update.
bool IsConnectionClass(TAV_EResult Result)
{
    return Result == TAV_NoConnection || Result == TAV_TooManyRequests || Result == TAV_UnexpectedError;
}
} // namespace

// The clock is copied into each session made by AddNamedSession, so schedules are measured on the
// monotonic clock and not on wall time.
FSessionsClient::FSessionsClient() : FHttpCompomentCommon(u"Sessions"), Clock(MakeDefaultMonotonicClock()) {}

FSessionsClient::~FSessionsClient() = default;

// ---- Component ------------------------------------------------------------------------------------------------------

bool FSessionsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    // Returns true even when the interval or the startup invite cannot be read: both are optional,
    // and a bad value is logged and skipped.
    FPlatformScope Scope("Vell::Tarnwick::FSessionsClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    ReadConfiguration();
    ReadStartupInvite();
    return true;
}

// A changed interval reaches only sessions added afterwards, since AddNamedSession hands the
// number over by value.
void FSessionsClient::ReadConfiguration()
{
    FWideString Text;
    if (!GConfig || !GConfig->GetString(u"SessionsClient", u"HeartbeatIntervalSecs", Text, GDefaultConfigFile))
        return;
    // An interval of 0 or less (or no number) would send a heartbeat on every tick: the previous value stays.
    const int32 Seconds = FWideCStr::Atoi(*Text);
    if (Seconds > 0)
        HeartbeatIntervalSecs = Seconds;
    else
        TAV_LOG(LogTAVSessions, Warning,
                u"SessionsClient HeartbeatIntervalSecs \"%s\" is not a positive number; kept %d", *Text,
                HeartbeatIntervalSecs);
}

// Stores an invite from the environment until its recipient logs in; no user is known at this
// point, so nothing is resolved yet.
void FSessionsClient::ReadStartupInvite()
{
    FStartupInvite Invite;
    switch (ReadStartupInviteEnvironment(true, Invite))
    {
    case EStartupInviteRead::NotSet:
        return;
    case EStartupInviteRead::NotDecoded:
        TAV_LOG(LogTAVSessions, Warning, u"Failed to decode the startup invite payload");
        return;
    case EStartupInviteRead::NotRead:
        TAV_LOG(LogTAVSessions, Warning, u"Failed to process the startup invite payload");
        return;
    case EStartupInviteRead::Read:
        break;
    }
    // An invite of another message type is passed over without a log line, while one of this type
    // with parts missing is worth a warning.
    if (Invite.IsComplete(InviteMessageType))
    {
        PendingStartupInvite = std::move(Invite);
        TAV_LOG(LogTAVSessions, Verbose, u"Pending session invite found");
    }
    else if (Invite.Message.Type == InviteMessageType)
    {
        TAV_LOG(LogTAVSessions, Warning, u"Invite payload incomplete");
    }
}

// Status 2 sets up invite handling for the user and status 0 takes the user's state down again;
// other values change nothing.
void FSessionsClient::HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current)
{
    (void)Previous;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (Current == 2)
    {
        // Done before the messaging lookup, so a startup invite is still resolved when there is no
        // messaging component.
        ProcessPendingStartupInvite(LocalUser);
        const TSharedPointer<FStompMessaging> Channel = Pinned->GetComponent<FStompMessaging>();
        if (!Channel)
        {
            TAV_LOG(LogTAVSessions, Warning, u"Session Invite has no messaging component to use.");
            return;
        }
        // The handler is bound to this one user, and HandleInvitePush compares that user with the
        // addressee of each message. The weak pointer lets the handler outlive the client without
        // effect.
        Channel->ReplaceUserMessageHandler(InviteHandlerIds, LocalUser, FWideString(InviteMessageType),
                                           FStompMessaging::FHandler::CreateLambda(
                                               [Weak = GetWeakSelf(), LocalUser](const FStompPushMessage& Message)
                                               {
                                                   if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                                                       Self->HandleInvitePush(LocalUser, Message);
                                               }));
        return;
    }
    if (Current != 0)
        return;
    // The user may be in the presence list of more than one session, so the whole table is walked.
    // From here on FindPresenceSession returns null for this user.
    for (const TSharedPointer<FActiveSession>& Session : NamedSessions)
        Session->PresenceUsers.Remove(LocalUser.Handle);
    Invites.Remove(LocalUser.Handle);
    if (uint64* Handle = InviteHandlerIds.Find(LocalUser.Handle))
    {
        if (const TSharedPointer<FStompMessaging> Channel = Pinned->GetComponent<FStompMessaging>())
        {
            uint64 Removing = *Handle;
            if (!Channel->RemoveMessageHandler(Removing))
                TAV_LOG(LogTAVSessions, Warning, u"Session Invite Notification not unbound after log-out.");
        }
        else
        {
            TAV_LOG(LogTAVSessions, Warning, u"Session Invite has no messaging component to use.");
        }
    }
    // Sent last, so listeners find the user already gone from the presence lists and the invite
    // cache. It goes out even when the push handler could not be removed.
    FNotificationRegistry::BroadcastFromWeakOwner<FSessionsUserLoggedOutMessageType>(
        Platform, FSessionsUserLoggedOutMessageType{LocalUser});
}

// Resolves the stored startup invite if it is addressed to the user who has just logged in. An
// invite for somebody else stays stored, so a later login of its recipient can still pick it up.
void FSessionsClient::ProcessPendingStartupInvite(FProductUserId LocalUser)
{
    if (!PendingStartupInvite.IsSet() || !PendingStartupInvite.GetValue().IsComplete(InviteMessageType) ||
        !(PendingStartupInvite.GetValue().Message.To == LocalUser))
        return;
    // Message refers into PendingStartupInvite, which the completion resets. The fields are
    // therefore copied into Invite first, and Message must not be used after ProcessSessionInvite
    // is called.
    const FLobbyInviteMessage& Message = PendingStartupInvite.GetValue().Message;
    FInviteRecord Invite;
    Invite.SenderId = Message.From;
    Invite.RecipientId = Message.To;
    Invite.InviteId = Message.Payload.InviteId;
    ProcessSessionInvite(
        Invite, FInviteCompletion(
                    [Weak = GetWeakSelf()](TAV_EResult Result, const FInviteRecord& Found)
                    {
                        const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                        if (!Self)
                            return;
                        // Reset on any result, a failure or an announced retry included, so a
                        // later login does not process the same invite again. A final answer after
                        // a retry still works, because it uses Found and not the stored invite.
                        Self->PendingStartupInvite.Reset();
                        if (Result == TAV_Success)
                        {
                            // The session id comes from the cached invite's details; without them
                            // the event is raised with an empty id.
                            const FSessionInviteRecord* Cached = Self->FindInvite(Found.RecipientId, Found.InviteId);
                            const FWideString SessionId =
                                Cached && Cached->Details ? Cached->Details->GetSessionId() : FWideString();
                            Self->RaiseInviteAccepted(Found.RecipientId, Found.SenderId, SessionId, Found.InviteId);
                        }
                        else if (Result != TAV_OperationWillRetry)
                        {
                            TAV_LOG(LogTAVSessions, Warning, u"Failed to resolve the command line invite %s",
                                    *ResultCodeToWideString(Result));
                        }
                    }));
}

// Turns a pushed message into an invite record and raises the received event once the invite has
// been resolved. A message for another user is dropped before parsing and leaves no usage record;
// an unreadable payload is recorded as a parsing failure and goes no further.
void FSessionsClient::HandleInvitePush(FProductUserId HandlerUser, const FStompPushMessage& Message)
{
    TAV_LOG(LogTAVSessions, Verbose, u"Session Invite Received To: %s From: %s", *Message.ToId.ToRedactedString(),
            *Message.FromId.ToRedactedString());
    // An invite addressed to another user than the one this handler serves is not this user's to see.
    if (!(Message.ToId == HandlerUser))
    {
        TAV_LOG(LogTAVSessions, Warning, u"Dropped a session invite addressed to another user");
        return;
    }
    FInviteRecord Invite;
    Invite.SenderId = Message.FromId;
    Invite.RecipientId = Message.ToId;
    FLobbyInvitePayload Payload;
    FJsonVariant Json;
    // The order matters: an empty payload is not parsed, and Json is read only after parsing has
    // succeeded.
    if (Message.Payload.IsEmpty() || !FJsonVariant::ParseWideText(Message.Payload, Json) ||
        !ReadLobbyInvitePayload(Json, Payload))
    {
        RecordInviteParsingUsage(Platform, GetName(), FWideString(u"SessionInviteParsing"), EUsageOutcome::Failure);
        return;
    }
    Invite.InviteId = Payload.InviteId;
    Invite.SenderDisplayName = Payload.FromDisplayName;
    Invite.RecipientDisplayName = Payload.ToDisplayName;
    RecordInviteParsingUsage(Platform, GetName(), FWideString(u"SessionInviteParsing"), EUsageOutcome::Success);
    ProcessSessionInvite(Invite, FInviteCompletion(
                                     [Weak = GetWeakSelf()](TAV_EResult Result, const FInviteRecord& Found)
                                     {
                                         const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                                         // A failure or an announced retry raises nothing, so
                                         // listeners hear of an invite only when it resolved
                                         // successfully.
                                         if (Self && Result == TAV_Success)
                                             Self->RaiseInviteReceived(Found.RecipientId, Found.SenderId,
                                                                       Found.InviteId);
                                     }));
}

void FSessionsClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FSessionsClient::Tick");
    // A copy: a completion that runs at once may change the table.
    const TArray<TSharedPointer<FActiveSession>> Sessions = NamedSessions;
    for (const TSharedPointer<FActiveSession>& Session : Sessions)
    {
        // The reference stays valid through the loop body even if a completion removes the session
        // from the table, because the copied array shares ownership of it.
        FHeartbeatSchedule& Backend = Session->Backend;
        // One outstanding request, heartbeat or update, is enough to hold a session back, so a
        // slow answer does not pile up more. Sessions outside the Pending to Ended range, or
        // without a lock, are skipped as well.
        if (Backend.PendingRequestCount >= 1 || Session->State < SessionState_Pending ||
            Session->State > SessionState_Ended || !SessionHasLock(*Session) || !Backend.IsDue(Session->Clock()))
            continue;
        // After a recovery was requested, a full update takes the heartbeat's place. The flag is
        // cleared when an update succeeds, so a failed one is followed by another update, not by a
        // heartbeat, when the session is next due.
        if (Backend.bRetryPending)
        {
            SendSessionUpdate(Session,
                              FUpdateCompletion(
                                  [Weak = GetWeakSelf()](const FWideString&, const FWideString&, TAV_EResult Result)
                                  {
                                      const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                                      if (Self && Result != TAV_Success)
                                          Self->RecordResult(HeartbeatApi, Result);
                                  }));
            continue;
        }
        SendHeartbeat(Session);
    }
}

void FSessionsClient::SendHeartbeat(const TSharedPointer<FActiveSession>& Session)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // Raised after the platform check, so the early return leaves the count untouched.
    ++Session->Backend.PendingRequestCount;
    auto Task = MakeSessionHeartbeatTask(
        Platform, Session->GetSessionId(), Session->GetSessionLock(),
        FSessionHeartbeatTask::FCompletion(
            [Weak = GetWeakSelf(), Made = Session](const FSessionHeartbeatTask::FResult* Result)
            {
                if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
                    Self->HandleHeartbeatResult(Made, static_cast<TAV_EResult>(Result->GetResultCode()));
            }));
    LaunchSessionTask(*Pinned, *Session, Task);
}

// Decides what a heartbeat's answer means for the schedule. Connection-class codes and ordinary
// answers go to OnBackendResult. An answer that follows connection failures, or TAV_NotFound,
// instead makes the next request a full update, which carries the whole session model.
void FSessionsClient::HandleHeartbeatResult(const TSharedPointer<FActiveSession>& Made, TAV_EResult Result)
{
    const TSharedPointer<FActiveSession> Session = FindSameSession(Made->SessionName, Made.Get());
    // On TAV_OperationWillRetry the task is still running, so the pending count stays raised and
    // Tick sends nothing more for this session until the final answer.
    if (!Session || Result == TAV_OperationWillRetry)
        return;
    if (IsConnectionClass(Result))
    {
        Session->OnBackendResult(Result);
        return;
    }
    FHeartbeatSchedule& Backend = Session->Backend;
    const double Now = Session->Clock();
    // Tested before the result itself: after two connection failures, even a TAV_Success answer
    // leads to a full update. The log lines must come before the fields below are overwritten, as
    // they print the old failure count and success time.
    if (Backend.NumConsecutiveConnectionFailures > 0)
    {
        TAV_LOG(LogTAVSessions, Warning, u"Requesting full update to recover from %d failures over %0.2fs",
                Backend.NumConsecutiveConnectionFailures, Now - Backend.LastSuccessTime);
    }
    else if (Result == TAV_NotFound)
    {
        TAV_LOG(LogTAVSessions, Warning, u"Requesting full update to recover from session not found last: %0.2fs",
                Now - Backend.LastSuccessTime);
    }
    else
    {
        Session->OnBackendResult(Result);
        return;
    }
    // This path does not call OnBackendResult, so the count is given back here; otherwise Tick
    // would keep skipping the session and the update would not be sent.
    --Backend.PendingRequestCount;
    Backend.bRetryPending = true;
    const double At = Session->Clock();
    Backend.LastSuccessTime = At;
    // Places the reference so that adding one interval gives a second from now. With At = 100 and
    // an interval of 30 it becomes 71, and 71 + 30 = 101.
    Backend.ReferenceTime = At + 1.0 - Session->BackendInterval;
    Backend.ConsecutiveFailures = 0;
    Backend.NumConsecutiveConnectionFailures = 0;
}

// Asks the backend to destroy the sessions whose lock this client holds. Sessions without a lock
// are left alone, as are those already being destroyed.
void FSessionsClient::PreShutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FSessionsClient::PreShutdown");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    for (const TSharedPointer<FActiveSession>& Session : NamedSessions)
    {
        if (Session->State == SessionState_Destroying || !SessionHasLock(*Session))
            continue;
        // Set before the task is filed, so a second pass would skip this session instead of
        // sending another destroy request.
        Session->State = SessionState_Destroying;
        ++Session->Backend.PendingRequestCount;
        LaunchSessionTask(*Pinned, *Session,
                          MakeDestroySessionTask(Platform, Session->GetSessionId(), Session->GetSessionLock(),
                                                 FDestroySessionTask::FCompletion()));
    }
}

void FSessionsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FSessionsClient::Shutdown");
    InviteAcceptedHandlers.Empty();
    // With no stored invite, a login reported after this point returns at once from
    // ProcessPendingStartupInvite.
    PendingStartupInvite.Reset();
}

// ---- The named-session table ------------------------------------------------------------------------------------

TSharedPointer<FActiveSession> FSessionsClient::FindNamedSession(const FWideString& Name) const
{
    // Names differ only by more than letter case: "Game" and "GAME" are the same session. Returns
    // null when there is no match.
    for (const TSharedPointer<FActiveSession>& Session : NamedSessions)
    {
        if (Session->SessionName.EqualsIgnoreCase(Name))
            return Session;
    }
    return nullptr;
}

TSharedPointer<FActiveSession> FSessionsClient::FindSameSession(const FWideString& Name,
                                                                const FActiveSession* Made) const
{
    // The name alone is not enough, since a session may be removed and another added under its
    // name while a request is running. Null means the session the request was made for is no
    // longer in the table.
    TSharedPointer<FActiveSession> Found = FindNamedSession(Name);
    return Found && Found.Get() == Made ? Found : nullptr;
}

TSharedPointer<FActiveSession> FSessionsClient::AddNamedSession(const FWideString& Name)
{
    return AddNamedSession(Name, FSessionDetails());
}

// Does not look for an existing session of that name. Lookups return the first match, so a
// duplicate would stay hidden behind the earlier entry; check with FindNamedSession first.
TSharedPointer<FActiveSession> FSessionsClient::AddNamedSession(const FWideString& Name, const FSessionDetails& Details)
{
    TSharedPointer<FActiveSession> Made =
        MakeShared<FActiveSession>(Platform, Name, Details, double(HeartbeatIntervalSecs), FMonotonicClock(Clock));
    NamedSessions.Add(Made);
    return Made;
}

bool FSessionsClient::RemoveNamedSession(const FWideString& Name)
{
    for (int32 Index = 0; Index < NamedSessions.Num(); ++Index)
    {
        if (!NamedSessions[Index]->SessionName.EqualsIgnoreCase(Name))
            continue;
        // An owning copy keeps the session alive through the broadcasts, and gives something to
        // search for afterwards. If a listener removes entry 0 while this session is at 2, it is
        // then found at 1, where the old index would hit the wrong entry.
        const TSharedPointer<FActiveSession> Session = NamedSessions[Index];
        Session->BroadcastPresenceSession(Platform.Pin(), true);
        Session->BroadcastSessionRemoved();
        // The broadcasts may have changed the table.
        const int32 At = NamedSessions.Find(Session);
        if (At != IndexNone)
            NamedSessions.RemoveAt(At);
        // True also when a listener has already taken the session out during the broadcasts.
        return true;
    }
    return false;
}

TSharedPointer<FActiveSession> FSessionsClient::FindPresenceSession(FProductUserId LocalUser) const
{
    for (const TSharedPointer<FActiveSession>& Session : NamedSessions)
    {
        if (Session->PresenceUsers.Contains(LocalUser.Handle))
            return Session;
    }
    return nullptr;
}

TSharedPointer<FSessionModification>
FSessionsClient::MakeSessionModification(const FWideString& Name, TWeakPointer<FActiveSession> Target, int32 Mode)
{
    return MakeSharedSessionModification(Platform, Name, Mode, std::move(Target));
}

void FSessionsClient::QueryUserPermission(FProductUserId LocalUser, bool bFlag,
                                          TCallable<void(TAV_EResult)>&& Completion)
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        FTrustAndSafetyUtil::CreateInstance().QueryLocalPrivilegeHelper(
            Pinned, LocalUser, bFlag ? EIntegratedPrivilege::CanPlayOnline : EIntegratedPrivilege::CanPlay,
            std::move(Completion));
}

// Sends the session's current state to the backend, or, without a lock or platform, finishes
// locally. The local path runs Completion before this function returns, so callers must be ready
// for that. The backend path may run it more than once: first with TAV_OperationWillRetry, later
// with the final code.
void FSessionsClient::SendSessionUpdate(const TSharedPointer<FActiveSession>& Session, FUpdateCompletion&& Completion)
{
    ++Session->Backend.PendingRequestCount;
    // Copied now, so the completion reports the name and id the update was sent for, whatever
    // happens to the session later.
    const FWideString Name = Session->SessionName;
    const FWideString SessionId = Session->GetSessionId();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (SessionHasLock(*Session) && Pinned)
    {
        auto Task = MakeUpdateSessionTask(
            Platform, *Session,
            FUpdateSessionTask::FCompletion(
                [Weak = GetWeakSelf(), Made = Session, Name, SessionId,
                 Done = std::move(Completion)](const FUpdateSessionTask::FResult* Result) mutable
                {
                    const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                    if (!Self)
                        return;
                    TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                    const TSharedPointer<FActiveSession> Found = Self->FindSameSession(Name, Made.Get());
                    // Even a successful answer becomes TAV_NotFound if the session was removed or
                    // replaced meanwhile. An announced retry keeps its code, as the final answer
                    // is still to come.
                    if (!Found && Code != TAV_OperationWillRetry)
                    {
                        Code = TAV_NotFound;
                    }
                    else if (Found && Code == TAV_Success && Result->IsValue())
                    {
                        CheckBackendSessionConsistency(Result->GetValue().PublicData, *Found);
                        if (Found->PresenceUsers.Num() == 0 && Found->GetSettings().bInvitesAllowed)
                            TAV_LOG(LogTAVSessions, Warning,
                                    u"Invites Allowed was enabled on a session which is not the presence session.  "
                                    u"Only the presence session will advertise that invites are allowed.");
                    }
                    if (Found)
                    {
                        Found->OnBackendResult(Code);
                        if (Code == TAV_Success)
                        {
                            // Cleared after OnBackendResult, so a success ends the recovery state
                            // whatever that call left in these fields, and Tick goes back to
                            // heartbeats.
                            Found->Backend.bRetryPending = false;
                            Found->Backend.ConsecutiveFailures = 0;
                            Found->Backend.NumConsecutiveConnectionFailures = 0;
                        }
                        Found->BroadcastPresenceSession(Self->Platform.Pin(), false);
                    }
                    Done(Name, SessionId, Code);
                }));
        LaunchSessionTask(*Pinned, *Session, Task);
        return;
    }
    // No request was sent, so the count raised at the top is given back before the schedule is
    // restarted.
    --Session->Backend.PendingRequestCount;
    Session->Backend.Restart(true, 0.0);
    Session->Backend.bRetryPending = false;
    Session->Backend.NumConsecutiveConnectionFailures = 0;
    Session->BroadcastPresenceSession(Pinned, false);
    // Last, because the caller's code may change the session or the table; nothing here touches
    // the session afterwards.
    Completion(Name, SessionId, TAV_Success);
}

// ---- Usage and callbacks ----------------------------------------------------------------------------------------

void FSessionsClient::RecordResult(const char16_t* ApiName, TAV_EResult Result) const
{
    // The usage call is a temporary, destroyed at the end of this statement, so one result is
    // recorded per call.
    FSessionsUsageCall(Platform, SessionsUsageComponent, ApiName).RecordResult(Result);
}

void FSessionsClient::BroadcastActionResult(const FWideString& SessionId, int32 Action, TAV_EResult Result) const
{
    BroadcastSessionsNotificationA(Platform, SessionId, Action, Result);
}
} // namespace Vell::Tarnwick
