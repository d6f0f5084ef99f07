/// \file The Lobby component's per-tick heartbeat pass and its answers, and what keeps the records whole across a
/// lost lobby connection: the restore after a reconnection, the owner's recovery of a lobby the service lost and
/// the removals with their reasons.
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyModification.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"

#include <algorithm>

namespace Vell::Tarnwick
{
namespace
{
// Drives each held lobby through loss and return of its connection. HeartbeatPass picks the due
// records and sends a heartbeat, rejoin, recovery or token refresh; a heartbeat answered with
// TAV_NotFound leads to RecoverLobby, which recreates the lobby for an owner with a lock and
// otherwise rejoins through RestoreLobby. After a rejoin the record stays Disconnected until its
// state has been sent, one lobby at a time per user, through RestoreUpdateLines. Answers carry ids
// and look the record up again, because it may be gone by then. PendingRequestCount goes up before
// a send and down with the answer, and keeps the pass off a busy record.
constexpr const char16_t* HeartbeatApi = u"TAV_Lobby_Heartbeat";
constexpr const char16_t* RestoreApi = u"TAV_Lobby_Restore";
constexpr const char16_t* RecoverApi = u"TAV_Lobby_Recover";

enum class EPassWork : uint8
{
    Heartbeat,
    Recover,
    Restore,
    RefreshRTCToken,
};
// One decision of the collecting loop, carried out after it. The shared pointer keeps the record
// alive even if an earlier item removes it from the table.
struct FPassWork
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId User;
    TSharedPointer<FLobbyDetails> Record;
    EPassWork Kind;
};

// Failure bookkeeping of a restore or recovery step; the next attempt is due RecoveryWaitTimeSecs from now.
void RecordAttemptFailure(FLobbyDetails& Record, bool bRestore)
{
    FHeartbeatSchedule& Schedule = Record.HeartbeatTracker;
    --Schedule.PendingRequestCount;
    ++Schedule.ConsecutiveFailures;
    ++Schedule.TotalFailures;
    // Counts failed restores apart from the schedule's own counter, which recoveries and
    // heartbeats raise as well; HandleRestoreRejoinAnswer tests this one when a lobby is not
    // found.
    if (bRestore)
        ++Record.ConsecutiveFailureCount;
    // Lets HeartbeatPass pick up a Disconnected record; without it such a record waits for the
    // next reconnection.
    Schedule.bRetryPending = true;
    // Set back so that one full Interval from it ends at the wanted moment: at 100, with a wait of
    // 5 and an Interval of 30, it is 75, and 75 + 30 = 105.
    Schedule.ReferenceTime = Schedule.Now() + Record.RecoveryWaitTimeSecs - Schedule.Interval;
}

// Clears both counts of failures in a row but not StateSendDrops: a rejoin that worked does not
// show that the state can be sent. That count is cleared when the state got through.
void RecordAttemptSuccess(FLobbyDetails& Record)
{
    FHeartbeatSchedule& Schedule = Record.HeartbeatTracker;
    --Schedule.PendingRequestCount;
    Schedule.ReferenceTime = Schedule.LastSuccessTime = Schedule.Now();
    Schedule.bRetryPending = false;
    Schedule.ConsecutiveFailures = 0;
    Record.ConsecutiveFailureCount = 0;
}

bool IsConnectionUp(const THashMap<TAV_ProductUserId, FLobbyConnectionPtr>& Connections, FProductUserId User)
{
    const FLobbyConnectionPtr* Found = Connections.Find(User.Handle);
    return Found && (*Found)->GetStatus() == ELobbyConnectionStatus::Connected;
}

// Null for a failed request and also for a response of another type; callers turn a success
// without info into TAV_UnexpectedError.
const FLobbyInfoResponse* InfoOf(const FLobbyRequestResult& Result)
{
    return Result.IsValue() ? dynamic_cast<const FLobbyInfoResponse*>(Result.GetValue().Get()) : nullptr;
}
} // namespace

// ---- Heartbeats -----------------------------------------------------------------------------------------------------

bool FLobbyClient::IsRTCRefreshDue(const FLobbyDetails& Record, double Now) const
{
    // Reads RTCRoomInfo without a test, so the caller has to check IsSet first, as HeartbeatPass
    // does.
    if (Now >= Record.RTCRoomInfo.GetValue().RefreshTime)
        return true;
    // Before the refresh time a new token is wanted only for a room that sits idle after a
    // disconnect with an error.
    const FLobbyRTCRoom* Room = Record.RTCRoom.Get();
    if (!Room || !Room->IsIdle())
        return false;
    const int32 Code = Room->GetLastDisconnectCode();
    // No early refresh after a code of 0, a kick, a ban or a shutdown, nor for codes 18000 to
    // 18999, both ends included: 17999 asks for a token, 18500 does not.
    return Code != 0 && Code != TAV_RTC_UserKicked && Code != TAV_RTC_UserBanned && Code != TAV_RTC_ShutdownInvoked &&
           !(Code >= 18000 && Code <= 18999);
}

// Works in two passes: the first only reads the table and notes at most one piece of work per
// record, the second carries it out.
void FLobbyClient::HeartbeatPass()
{
    if (LobbiesByLocalUser.Num() == 0)
        return;
    const double Now = Clock();
    // Collected first: a send, recovery or refresh may add or remove records.
    TArray<FPassWork> Work;
    for (auto& UserPair : LobbiesByLocalUser)
    {
        for (auto& LobbyPair : UserPair.Value)
        {
            const FLobbyDetails& Record = *LobbyPair.Value;
            const FHeartbeatSchedule& Schedule = Record.HeartbeatTracker;
            // An open request also holds back the token refresh, not only the next heartbeat.
            if (Schedule.PendingRequestCount > 0)
                continue;
            const FLobbyDetails::ELobbyState State = Record.LobbyState;
            // The branches are tried in order, so a record with both a heartbeat and a token
            // refresh due gets the heartbeat now and the refresh in a later pass.
            if ((State == FLobbyDetails::StateConnected || State == FLobbyDetails::StateNeedsRecovery) &&
                !Record.bHeartbeatInFlight && Schedule.IsDue(Now))
                Work.Add({FProductUserId{UserPair.Key}, LobbyPair.Value,
                          State == FLobbyDetails::StateNeedsRecovery ? EPassWork::Recover : EPassWork::Heartbeat});
            // A rejoin that found no lobby is tried again while the connection is up, until the allowance ends it.
            else if (State == FLobbyDetails::StateDisconnected && Schedule.bRetryPending && Schedule.IsDue(Now) &&
                     IsConnectionUp(LobbyConnections, Record.GetLocalUserId()))
                Work.Add({FProductUserId{UserPair.Key}, LobbyPair.Value, EPassWork::Restore});
            else if (bEnableRTCTokenRefresh && Record.RTCRoomInfo.IsSet() && IsRTCRefreshDue(Record, Now))
                Work.Add({FProductUserId{UserPair.Key}, LobbyPair.Value, EPassWork::RefreshRTCToken});
        }
    }
    for (FPassWork& Item : Work)
    {
        // Only records still held, as they were collected.
        if (FindLobby(Item.User, Item.Record->GetLobbyId()) != Item.Record)
            continue;
        FLobbyDetails& Record = *Item.Record;
        switch (Item.Kind)
        {
        case EPassWork::Recover:
            RecoverLobby(Item.User, Record);
            break;
        case EPassWork::Restore:
            RestoreLobby(Item.User, Record);
            break;
        case EPassWork::Heartbeat:
            if (!FSdkComponent::CheckRateLimit(Platform, u"HeartbeatLobby", 1))
            {
                RecordUsage(HeartbeatApi, EUsageOutcome::Throttled);
                // Puts the next try off by counting from now; otherwise the record would still be
                // due at the next pass and be throttled again.
                Record.HeartbeatTracker.ReferenceTime = Now;
                break;
            }
            SendHeartbeat(Item.User, Record);
            break;
        case EPassWork::RefreshRTCToken:
            RefreshRTCToken(Item.User, Record);
            break;
        }
    }
}

void FLobbyClient::SendHeartbeat(FProductUserId LocalUser, FLobbyDetails& Record)
{
    // Flag and count are set before the send, since the answer may come while SendLobbyRequest
    // still runs and HandleHeartbeatResult takes both back.
    Record.bHeartbeatInFlight = true;
    ++Record.HeartbeatTracker.PendingRequestCount;
    // The callback holds the id by value and the client weakly, so it keeps neither the client nor
    // the record alive.
    const FWideString LobbyId = Record.GetLobbyId();
    SendLobbyRequest(
        Record.GetLocalUserId(), LobbyRequests::Heartbeat(MakeLobbyRequestId(), LobbyId, Record.Lock),
        [Weak = GetWeakSelf(), LocalUser, LobbyId](const FLobbyRequestPtr&, const FLobbyRequestResult& Result)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->HandleHeartbeatResult(LocalUser, LobbyId, LobbyAnswerCode(Result));
        });
}

void FLobbyClient::HandleHeartbeatResult(FProductUserId LocalUser, const FWideString& LobbyId, TAV_EResult Result)
{
    const TSharedPointer<FLobbyDetails> Held = FindLobby(LocalUser, LobbyId);
    if (!Held)
        return;
    FLobbyDetails& Record = *Held;
    FHeartbeatSchedule& Schedule = Record.HeartbeatTracker;
    RecordUsageForResult(HeartbeatApi, Result);
    Record.bHeartbeatInFlight = false;
    --Schedule.PendingRequestCount;
    const double Now = Schedule.Now();
    if (Result == TAV_Success)
    {
        Schedule.ReferenceTime = Schedule.LastSuccessTime = Now;
        Schedule.ConsecutiveFailures = 0;
        return;
    }
    // Taken before the counter is raised, so the first failure in a row computes its delay with 0.
    const int32 Before = Schedule.ConsecutiveFailures;
    // The failure is still counted below, so a recovering record can also use up its allowance
    // here.
    if (Result == TAV_NotFound)
    {
        Record.EnterRecovery();
    }
    else
    {
        // The delay grows with the square of the earlier failures: 0 and 1 give 0 and 3, both
        // raised to 5, then 2 gives 12 and 3 gives 27, held to Interval at most.
        const double Grown = 3.0 * double(Before) * double(Before);
        const double Delay = Grown < 5.0 ? 5.0 : std::min(Grown, Schedule.Interval);
        // Set back as in RecordAttemptFailure: at 100 with a delay of 12 and an Interval of 30 it
        // is 82, so the interval ends at 112.
        Schedule.ReferenceTime = Now + Delay - Schedule.Interval;
        TAV_LOG(LogTAVLobby, Verbose, u"Time until next lobby heartbeat extended by %0.2f secs",
                Delay - Schedule.Interval);
    }
    ++Schedule.ConsecutiveFailures;
    ++Schedule.TotalFailures;
    // A refused lock ends the lobby at once. Other failures end it when the allowance is exceeded:
    // with 3 allowed, the fourth in a row does.
    if (Result == TAV_Lobby_InvalidLock)
        RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::InvalidLock);
    else if (Schedule.ConsecutiveFailures > Record.NumConsecutiveFailuresAllowed)
        RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::HeartbeatFailure);
}

// ---- Connection status ------------------------------------------------------------------------------------------

void FLobbyClient::HandleConnectionStatusChanged(FProductUserId LocalUser, ELobbyConnectionStatus New,
                                                 ELobbyConnectionStatus Old)
{
    if (New == Old)
        return;
    switch (New)
    {
    case ELobbyConnectionStatus::NotConnected:
        return HandleConnectionLost(LocalUser);
    case ELobbyConnectionStatus::Connected:
        return HandleConnectionConnected(LocalUser);
    case ELobbyConnectionStatus::Retrying:
        return HandleConnectionRetrying(LocalUser);
    case ELobbyConnectionStatus::Connecting:
        return;
    }
}

void FLobbyClient::HandleConnectionRetrying(FProductUserId LocalUser)
{
    // The restore updates waiting are sent after the next reconnection's rejoins.
    RestoreUpdateLines.Remove(LocalUser.Handle);
    FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle);
    if (!Lobbies)
        return;
    const FLobbyConnectionPtr* Connection = LobbyConnections.Find(LocalUser.Handle);
    // A connection still retrying comes back soon: the voice rooms stay.
    const bool bKeepRooms = Connection && (*Connection)->GetStatus() == ELobbyConnectionStatus::Retrying;
    for (auto& Pair : *Lobbies)
    {
        FLobbyDetails& Record = *Pair.Value;
        if (!(Record.GetLocalUserId() == LocalUser))
            continue;
        // The mark HandleConnectionConnected looks for: only records in this state are rejoined.
        Record.SetLobbyState(FLobbyDetails::StateDisconnected);
        // Reached with bKeepRooms false when the connection entry is gone or has already left the
        // Retrying state.
        if (!bKeepRooms && Record.RTCRoom)
            Record.RTCRoom->Disconnect(TAV_Success);
    }
}

void FLobbyClient::HandleConnectionConnected(FProductUserId LocalUser)
{
    FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle);
    if (!Lobbies)
        return;
    // Gathered before the first rejoin, because RestoreLobby can change the table the loop above
    // walks.
    TArray<TSharedPointer<FLobbyDetails>> Records;
    for (auto& Pair : *Lobbies)
    {
        if (Pair.Value->GetLobbyState() == FLobbyDetails::StateDisconnected)
            Records.Add(Pair.Value);
    }
    for (const TSharedPointer<FLobbyDetails>& Record : Records)
    {
        // Compares the record itself, not just its id, so one that was removed or replaced by an
        // earlier rejoin is passed over.
        if (FindLobby(LocalUser, Record->GetLobbyId()) == Record)
            RestoreLobby(LocalUser, *Record);
    }
}

void FLobbyClient::HandleConnectionLost(FProductUserId LocalUser)
{
    const FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle);
    // With no lobbies there is no removal to carry the reason, so the connection is closed
    // directly.
    if (!Lobbies || Lobbies->Num() == 0)
        return CloseLobbyConnection(LocalUser, ELobbyConnectionCloseReason::ConnectionFailure);
    // A lobby being left or destroyed is ended by its own request.
    TArray<FWideString> Ids;
    for (const auto& Pair : *Lobbies)
    {
        if (Pair.Value->GetLobbyState() != FLobbyDetails::StateLeaving &&
            Pair.Value->GetLobbyState() != FLobbyDetails::StateDestroying)
            Ids.Add(Pair.Key);
    }
    // Works on copied ids, since each removal takes an entry out of the map they came from.
    for (const FWideString& LobbyId : Ids)
        RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::ConnectionFailure);
}

void FLobbyClient::RemoveLobbyAndNotify(FProductUserId LocalUser, const FWideString& LobbyId,
                                        ELobbyConnectionCloseReason Reason)
{
    TAV_LOG(LogTAVLobby, Verbose, u"Removing lobby %s for %s: %s", *LobbyId, *LobbyPuidText(LocalUser),
            LobbyCloseReasonName(Reason));
    // Removal comes before the broadcast, so a listener hears of the disconnect after the lobby
    // has been taken out. LobbyId is read again for the broadcast and must not depend on the
    // removed record for its lifetime.
    RemoveLobbyAndRelease(LocalUser, LobbyId, Reason);
    BroadcastLobbyMemberStatusReceived(LobbyId, LocalUser, TAV_LMS_DISCONNECTED);
}

// ---- Restore ----------------------------------------------------------------------------------------------------

void FLobbyClient::RestoreLobby(FProductUserId LocalUser, FLobbyDetails& Record)
{
    // A copy for the callback, which may run after the record is gone.
    const FWideString LobbyId = Record.GetLobbyId();
    TAV_LOG(LogTAVLobby, Verbose, u"Restoring connection for %s to lobby %s", *LobbyPuidText(LocalUser), *LobbyId);
    const TSharedPointer<FLobbyMember> Local = Record.GetMember(LocalUser);
    // Without a local member record the rejoin states that crossplay is allowed.
    const bool bAllowCrossplay = !Local || Local->GetAllowsCrossplay() != 0;
    ++Record.HeartbeatTracker.PendingRequestCount;
    // Entered before the send, so that an answer arriving at once finds its entry to remove. While
    // any entry is left, the lobbies in Behind are not sent.
    FRestoreUpdateLine& Line = RestoreUpdateLines.FindOrInsert(LocalUser.Handle);
    if (!Line.Rejoining.ContainsIgnoreCase(LobbyId))
        Line.Rejoining.Add(LobbyId);
    SendLobbyRequest(
        LocalUser, LobbyRequests::Rejoin(MakeLobbyRequestId(), LobbyId, Record.Lock, bAllowCrossplay),
        [Weak = GetWeakSelf(), LocalUser, LobbyId](const FLobbyRequestPtr&, const FLobbyRequestResult& Result)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->HandleRestoreRejoinResult(LocalUser, LobbyId, Result);
        });
}

void FLobbyClient::HandleRestoreRejoinResult(FProductUserId LocalUser, const FWideString& LobbyId,
                                             const FLobbyRequestResult& Result)
{
    // Must happen before the answer is handled: on TAV_Lobby_InvalidLock the handler calls
    // RestoreLobby, which enters the lobby again, and a removal afterwards would delete that new
    // entry.
    if (FRestoreUpdateLine* Line = RestoreUpdateLines.Find(LocalUser.Handle))
        Line->Rejoining.RemoveAllIgnoreCase(LobbyId);
    HandleRestoreRejoinAnswer(LocalUser, LobbyId, Result);
    // A lobby kept behind may have waited for this answer.
    SendNextRestoreUpdate(LocalUser);
}

void FLobbyClient::HandleRestoreRejoinAnswer(FProductUserId LocalUser, const FWideString& LobbyId,
                                             const FLobbyRequestResult& Result)
{
    const TAV_EResult Code = LobbyAnswerCode(Result);
    const TSharedPointer<FLobbyDetails> Held = FindLobby(LocalUser, LobbyId);
    if (!Held)
    {
        // The record is gone, but the removal and its broadcast still run with the ids the
        // callback kept.
        RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RestoreFailure_LobbyNotFound);
        return RecordUsageForResult(RestoreApi, Code);
    }
    FLobbyDetails& Record = *Held;
    const FLobbyInfoResponse* Info = InfoOf(Result);
    if (Code == TAV_Success && Info)
    {
        RecordAttemptSuccess(Record);
        TAV_LOG(LogTAVLobby, Log, u"Successfully rejoined lobby. UserId: %s LobbyId: %s.  Attempting lobby update",
                *LobbyPuidText(LocalUser), *LobbyId);
        // Withdrawn before ApplyLobbyModel resets the member list, and published again from the
        // new list below; otherwise members who left would remain in presence.
        if (Record.IsPresenceEnabled())
            PublishRemoveAllMembers(LocalUser);
        ApplyLobbyModel(Info->Model, Record, ELobbyApplyMode::Restore);
        // The rejoin is only half of the restore. State, usage success and waiting completions are
        // left to FinishRestoreUpdate, once the service has answered this update.
        SendRestoreUpdate(LocalUser, Record);
        if (Record.IsPresenceEnabled())
            Record.PublishAllMemberStates(Platform, LocalUser);
        return;
    }
    // A success whose response is not a lobby info carries nothing to apply and is treated as an
    // unexpected error.
    const TAV_EResult Failure = Code == TAV_Success ? TAV_UnexpectedError : Code;
    // Called before the switch, so the not-found case below already compares a count that includes
    // this failure.
    RecordAttemptFailure(Record, true);
    TAV_LOG(LogTAVLobby, Warning, u"Attempt to restore lobby failed. UserId: %s LobbyId: %s Result: %s",
            *LobbyPuidText(LocalUser), *LobbyId, *ResultCodeToWideString(Failure));
    RecordUsageForResult(RestoreApi, Failure);
    switch (Failure)
    {
    case TAV_Canceled:
        // The connection dropped again: the record waits Disconnected and the next reconnection restores it.
        return;
    case TAV_Lobby_InvalidLock:
        // Drops the refused lock, so that the rejoin sent next does not repeat it.
        Record.SetOwner(LocalUser, TOptionalValue<FWideString>());
        return RestoreLobby(LocalUser, Record);
    case TAV_Lobby_TooManyPlayers:
        return RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RestoreFailure_LobbyFull);
    case TAV_Lobby_NoPermission:
        return RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RestoreFailure_NoPermission);
    case TAV_NotFound:
        // An owner can recreate the lobby: in this state the heartbeat pass calls RecoverLobby
        // once RecoveryWaitTimeSecs have passed.
        if (IsLobbyOwner(LocalUser, Record))
            return Record.SetLobbyState(FLobbyDetails::StateNeedsRecovery);
        if (Record.ConsecutiveFailureCount > Record.NumConsecutiveFailuresAllowed)
            return RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RestoreFailure_LobbyNotFound);
        // Stays Disconnected, its updates waiting; the heartbeat pass rejoins again RecoveryWaitTimeSecs from now
        // while the connection is up, instead of waiting for a reconnection that may never come.
        return;
    default:
        return RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RestoreFailure_UnexpectedError);
    }
}

// Admits one state update per user at a time and queues the rest, so a dropped connection cuts off
// at most the one in flight.
void FLobbyClient::SendRestoreUpdate(FProductUserId LocalUser, FLobbyDetails& Record)
{
    FRestoreUpdateLine& Line = RestoreUpdateLines.FindOrInsert(LocalUser.Handle);
    const FWideString& LobbyId = Record.GetLobbyId();
    if (Line.InFlight.EqualsIgnoreCase(LobbyId))
        return;
    // A lobby whose state was already cut off by a drop queues behind the others, so that they get
    // their state through before it may bring the connection down again.
    if (Record.StateSendDrops > 0 && Record.GetLobbyState() == FLobbyDetails::StateDisconnected)
    {
        if (!Line.Behind.ContainsIgnoreCase(LobbyId))
            Line.Behind.Add(LobbyId);
        return SendNextRestoreUpdate(LocalUser);
    }
    // The ids are compared without regard to case, and a lobby already queued is not added twice.
    if (!Line.InFlight.IsEmpty())
    {
        if (!Line.Waiting.ContainsIgnoreCase(LobbyId))
            Line.Waiting.Add(LobbyId);
        return;
    }
    // Set before the start, because the update may finish during the call and
    // HandleRestoreUpdateResult frees the slot only for the lobby named here.
    Line.InFlight = LobbyId;
    StartRestoreUpdate(LocalUser, Record);
}

void FLobbyClient::SendNextRestoreUpdate(FProductUserId LocalUser)
{
    FRestoreUpdateLine* Line = RestoreUpdateLines.Find(LocalUser.Handle);
    // Loops because a queued lobby may be gone or its update may finish at once; it stops when an
    // update stays in flight or nothing may be sent.
    while (Line && Line->InFlight.IsEmpty())
    {
        // Waiting goes first, and Behind has to wait for the open rejoins too. With A waiting, B
        // behind and C rejoining, A is sent now, and B only after C's answer calls this method
        // again.
        TArray<FWideString>* Queue = Line->Waiting.Num() > 0 ? &Line->Waiting : nullptr;
        if (!Queue && Line->Rejoining.Num() == 0 && Line->Behind.Num() > 0)
            Queue = &Line->Behind;
        if (!Queue)
            break;
        // Copied out before RemoveAt takes the entry from the queue.
        const FWideString LobbyId = (*Queue)[0];
        Queue->RemoveAt(0);
        const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
        if (Record && Record->GetLobbyState() == FLobbyDetails::StateDisconnected)
        {
            Line->InFlight = LobbyId;
            StartRestoreUpdate(LocalUser, *Record);
        }
        // The send may have completed at once and changed the table.
        Line = RestoreUpdateLines.Find(LocalUser.Handle);
    }
    // A line with no work left is dropped, so the table keeps entries only for users with
    // something open.
    if (Line && Line->InFlight.IsEmpty() && Line->Waiting.Num() == 0 && Line->Behind.Num() == 0 &&
        Line->Rejoining.Num() == 0)
        RestoreUpdateLines.Remove(LocalUser.Handle);
}

void FLobbyClient::CountStateSendDrop(FProductUserId LocalUser, FLobbyDetails& Record,
                                      ELobbyConnectionCloseReason Reason)
{
    // The next reconnection sends the state again while the drops in a row stay within the allowance: a state the
    // service closes the socket on (one over its message limit) would otherwise be sent after every reconnection
    // for good, its waiting calls never answered.
    if (++Record.StateSendDrops <= Record.NumConsecutiveFailuresAllowed)
        return;
    TAV_LOG(LogTAVLobby, Warning,
            u"Lobby state of %s for lobby %s was cut off by %d connection drops in a row; the lobby is removed",
            *LobbyPuidText(LocalUser), *Record.GetLobbyId(), Record.StateSendDrops);
    RemoveLobbyAndNotify(LocalUser, Record.GetLobbyId(), Reason);
}

void FLobbyClient::StartRestoreUpdate(FProductUserId LocalUser, FLobbyDetails& Record)
{
    // Looks the client up weakly and the lobby by id, so a late answer touches neither a destroyed
    // client nor a removed record.
    auto Done = [Weak = GetWeakSelf(), LocalUser](const FWideString& LobbyId, uint32, TAV_EResult Result)
    {
        if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
            Self->HandleRestoreUpdateResult(LocalUser, LobbyId, Result);
    };
    const TSharedPointer<FLobbyMember> Local = Record.GetMember(LocalUser);
    // Reported through Done like an answer from the service, so the slot is freed and the next
    // lobby in the line gets its turn.
    if (!Local)
    {
        RecordUsage(RestoreApi, EUsageOutcome::Failure);
        return Done(Record.GetLobbyId(), 0, TAV_UnexpectedError);
    }
    // An owner with a lock sends the settings and attributes that ApplyLobbyModel kept during the
    // restore, along with its member attributes. Any other member sends only its own member data.
    if (Record.HasLock() && Record.GetOwnerUserId() == LocalUser)
        return SendLobbyUpdate(LocalUser, Record, Local,
                               LobbyChange_Settings | LobbyChange_Attributes | LobbyChange_MemberAttributes,
                               std::move(Done));
    SendMemberUpdate(LocalUser, Record, *Local, std::move(Done));
}

void FLobbyClient::HandleRestoreUpdateResult(FProductUserId LocalUser, const FWideString& LobbyId, TAV_EResult Result)
{
    // Runs before the slot is freed, so a removal or state change of this lobby is complete when
    // the next one is chosen.
    FinishRestoreUpdate(LocalUser, LobbyId, Result);
    FRestoreUpdateLine* Line = RestoreUpdateLines.Find(LocalUser.Handle);
    // The line may have been dropped by HandleConnectionRetrying and built anew since the send; a
    // late answer must not free a slot that another lobby now holds.
    if (!Line || !Line->InFlight.EqualsIgnoreCase(LobbyId))
        return;
    Line->InFlight.Reset();
    SendNextRestoreUpdate(LocalUser);
}

void FLobbyClient::FinishRestoreUpdate(FProductUserId LocalUser, const FWideString& LobbyId, TAV_EResult Result)
{
    const TSharedPointer<FLobbyDetails> Held = FindLobby(LocalUser, LobbyId);
    if (!Held)
    {
        TAV_LOG(LogTAVLobby, Error, u"Lobby missing: Update interrupted and unhandled. UserId: %s LobbyId: %s",
                *LobbyPuidText(LocalUser), *LobbyId);
        return RecordUsageForResult(RestoreApi, Result);
    }
    // Both conditions count: a cancelled update on a record that is not Disconnected was not cut
    // off by a drop and is handled as a failure below.
    if (Result == TAV_Canceled && Held->GetLobbyState() == FLobbyDetails::StateDisconnected)
    {
        // Cut off by another drop: the next reconnection's restore sends the state again, within the allowance.
        TAV_LOG(LogTAVLobby, Log, u"Failed to update %s to lobby %s Result: %s", *LobbyPuidText(LocalUser), *LobbyId,
                *ResultCodeToWideString(Result));
        CountStateSendDrop(LocalUser, *Held, ELobbyConnectionCloseReason::RestoreFailure_Update);
        return RecordUsageForResult(RestoreApi, Result);
    }
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVLobby, Log, u"Failed to update %s to lobby %s Result: %s", *LobbyPuidText(LocalUser), *LobbyId,
                *ResultCodeToWideString(Result));
        // Any other failure ends the lobby without a retry, since the service would hold a state
        // that differs from the record.
        RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RestoreFailure_Update);
        return RecordUsageForResult(RestoreApi, Result);
    }
    FLobbyDetails& Record = *Held;
    TAV_LOG(LogTAVLobby, Log, u"Successfully restored %s to lobby %s", *LobbyPuidText(LocalUser), *LobbyId);
    RecordUsage(RestoreApi, EUsageOutcome::Success);
    // Reset only now that the state was accepted, which ends the row of drops that
    // CountStateSendDrop measures.
    Record.StateSendDrops = 0;
    // Set before the completions fire, so a callback that looks at the lobby finds it connected.
    Record.SetLobbyState(FLobbyDetails::StateConnected);
    Record.FirePendingCompletions(TAV_Success);
    if (Record.RTCRoom)
    {
        // The rejoin answer may have stored a newer token, so the room gets it before its
        // connection is updated.
        if (Record.RTCRoomInfo.IsSet())
            Record.RTCRoom->UpdateCredentials(Record.RTCRoomInfo.GetValue().Token,
                                              Record.RTCRoomInfo.GetValue().ClientBaseUrl);
        Record.UpdateRTCRoomConnection();
    }
}

// ---- Recovery ---------------------------------------------------------------------------------------------------

void FLobbyClient::RecoverLobby(FProductUserId LocalUser, FLobbyDetails& Record)
{
    const FWideString LobbyId = Record.GetLobbyId();
    const FWideString UserText = LobbyPuidText(LocalUser);
    // Only an owner that still has the lock can recreate the lobby with its own state. Everyone
    // else can merely rejoin what the service has.
    if (!Record.HasLock() || !(Record.GetOwnerUserId() == Record.GetLocalUserId()))
    {
        TAV_LOG(LogTAVLobby, Log, u"Recovering lobby for %s to lobby %s", *UserText, *LobbyId);
        return RestoreLobby(LocalUser, Record);
    }
    TAV_LOG(LogTAVLobby, Log, u"Recovering lobby as owner for %s to lobby %s", *UserText, *LobbyId);
    const TSharedPointer<FLobbyMember> Local = Record.GetMember(LocalUser);
    if (!Local)
    {
        RecordUsage(RecoverApi, EUsageOutcome::Failure);
        return RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RecoverFailure_NotAMember);
    }
    FLobbyRequestSettings Options;
    // Settings that cannot be put into a request make recreation impossible, so the lobby is
    // removed instead of being tried again.
    if (!LobbyRequestSettingsOf(Record, LocalUser, Options))
    {
        RecordUsage(RecoverApi, EUsageOutcome::Failure);
        return RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RecoverFailure_LobbyPermissions);
    }
    TArray<FLobbyRecoverMember> Members;
    // Follows MemberOrder, so the request lists the members in the record's order; an id without a
    // member record is left out.
    for (const FProductUserId& Id : Record.MemberOrder)
    {
        if (const TSharedPointer<FLobbyMember> Member = Record.GetMember(Id))
        {
            FLobbyRecoverMember Entry;
            Entry.Id = Id;
            // Copied, not moved: the record stays in use while the request is under way and
            // afterwards.
            Entry.Data.CopyAssign(Member->GetAttributes());
            Members.Add(std::move(Entry));
        }
    }
    // Raised only after the early returns, as HandleRecoverResult lowers it once per request sent.
    ++Record.HeartbeatTracker.PendingRequestCount;
    SendLobbyRequest(
        LocalUser,
        MakeShared<FLobbyRecoverRequest, ESharedPointerMode::SingleThreaded>(
            MakeLobbyRequestId(), LobbyId, Record.Lock, std::move(Options), Record.GetSettings().Attributes,
            std::move(Members)),
        [Weak = GetWeakSelf(), LocalUser, LobbyId](const FLobbyRequestPtr&, const FLobbyRequestResult& Result)
        {
            if (const TSharedPointer<FLobbyClient> Self = Weak.Pin())
                Self->HandleRecoverResult(LocalUser, LobbyId, Result);
        });
}

void FLobbyClient::HandleRecoverResult(FProductUserId LocalUser, const FWideString& LobbyId,
                                       const FLobbyRequestResult& Result)
{
    const TAV_EResult Code = LobbyAnswerCode(Result);
    const FWideString UserText = LobbyPuidText(LocalUser);
    const TSharedPointer<FLobbyDetails> Held = FindLobby(LocalUser, LobbyId);
    // Without the record there is no schedule to correct, so only the log line and the usage
    // remain.
    if (!Held)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Lobby missing: Recover as owner interrupted and unhandled. UserId: %s LobbyId: %s", *UserText,
                *LobbyId);
        return RecordUsageForResult(RecoverApi, Code);
    }
    FLobbyDetails& Record = *Held;
    const FLobbyInfoResponse* Info = InfoOf(Result);
    if (Code == TAV_Success && Info)
    {
        RecordAttemptSuccess(Record);
        // The recovery request carried the record's state, so this answer also ends the row of
        // cut-off sends.
        Record.StateSendDrops = 0;
        TAV_LOG(LogTAVLobby, Log, u"Lobby recovered. UserId: %s LobbyId: %s", *UserText, *LobbyId);
        if (Record.IsPresenceEnabled())
            PublishRemoveAllMembers(LocalUser);
        // For a local owner this takes owner, lock and members from the answer but leaves settings
        // and attributes as they were sent.
        ApplyLobbyModel(Info->Model, Record, ELobbyApplyMode::Recover);
        Record.SetLobbyState(FLobbyDetails::StateConnected);
        Record.PublishPresence(Platform, LocalUser);
        if (Record.IsPresenceEnabled())
            Record.PublishAllMemberStates(Platform, LocalUser);
        RecordUsage(RecoverApi, EUsageOutcome::Success);
        // The recreated lobby carries the record's state, so updates that waited for the restore are done.
        Record.FirePendingCompletions(TAV_Success);
    }
    else if (Code == TAV_Lobby_LobbyAlreadyExists)
    {
        // The lobby is alive after all, so this counts as a success. The answer's model is not
        // applied, and the record keeps its members and settings.
        RecordAttemptSuccess(Record);
        TAV_LOG(LogTAVLobby, Log, u"Lobby already exists during recovery. UserId: %s LobbyId: %s", *UserText, *LobbyId);
        Record.SetLobbyState(FLobbyDetails::StateConnected);
        RecordUsage(RecoverApi, EUsageOutcome::Success);
        // The service kept its own copy: updates that waited for the restore still have to reach it.
        if (Record.PendingCompletions.Num() > 0)
            SendRestoreUpdate(LocalUser, Record);
    }
    else
    {
        const TAV_EResult Failure = Code == TAV_Success ? TAV_UnexpectedError : Code;
        // Passing false leaves the restore counter alone; only the schedule's counters rise.
        RecordAttemptFailure(Record, false);
        TAV_LOG(LogTAVLobby, Warning, u"Unable to recover lobby. UserId: %s LobbyId: %s Result: %s", *UserText,
                *LobbyId, *ResultCodeToWideString(Failure));
        RecordUsageForResult(RecoverApi, Failure);
        if (Failure == TAV_Lobby_InvalidLock)
        {
            // With the lock cleared, the call below takes the rejoin path and does not send the
            // refused lock in another recovery.
            Record.SetOwner(LocalUser, TOptionalValue<FWideString>());
            RecoverLobby(LocalUser, Record);
        }
        else if (Failure != TAV_Canceled)
        {
            RemoveLobbyAndNotify(LocalUser, LobbyId, ELobbyConnectionCloseReason::RecoverFailure_BadResponse);
        }
        else
        {
            // The recreated state itself may be what the service closes the socket on.
            CountStateSendDrop(LocalUser, Record, ELobbyConnectionCloseReason::RecoverFailure_BadResponse);
        }
    }
    // Looked up again because the branches above may have removed the lobby or, through the
    // completions, let callers change it. The voice room is connected only for a record that is
    // held, connected and not already in its room.
    const TSharedPointer<FLobbyDetails> Still = FindLobby(LocalUser, LobbyId);
    if (Still && Still->GetLobbyState() == FLobbyDetails::StateConnected && Still->RTCRoom &&
        !Still->RTCRoom->IsConnected())
        Still->RTCRoom->Connect();
}
} // namespace Vell::Tarnwick
