/// \file Lobby invites: the per-user invite store and the processing every received invite passes through (pushed,
/// from the launcher's environment, or listed by the service), the query of a user's pending invites, and sending
/// and rejecting invites over the lobby connection.
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyCall.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"

namespace Vell::Tarnwick
{
namespace
{
// Keeps received invites in a map from local user to invite id to a list of entries, and moves
// them in and out as the service answers. Every stored invite takes the same path: a retrieve task
// fetches its lobby, StoreInvite files the entry, and an added message is posted. A query lists
// the user's invites, drops stored ones that are no longer listed, then sends each usable record
// down that path and answers when the last one is done. The query's progress lives in
// PendingInviteRetrieval and InviteRetrievalDone, which are set and cleared together. Asynchronous
// callbacks hold the client weakly and leave its state alone once it is gone.
constexpr const char16_t* SendApi = u"TAV_Lobby_SendInvite";
constexpr const char16_t* RejectApi = u"TAV_Lobby_RejectInvite";
constexpr const char16_t* QueryApi = u"TAV_Lobby_QueryInvites";
constexpr const char16_t* CountApi = u"TAV_Lobby_GetInviteCount";
constexpr const char16_t* IdByIndexApi = u"TAV_Lobby_GetInviteIdByIndex";
constexpr const char16_t* CopyByInviteApi = u"TAV_Lobby_CopyLobbyDetailsHandleByInviteId";
constexpr const char16_t* ProcessApi = u"TAV_Lobby_ProcessLobbyInvite";
constexpr const char16_t* RetrieveApi = u"TAV_Lobby_RetrieveInvites";
constexpr int32 InviteIdWarnLength = 64;

// The null test must come first, because the second test reads the first character.
bool IsEmptyText(const char* Text)
{
    return Text == nullptr || *Text == '\0';
}

// Removes every entry equal to Text when case is ignored, so "ab1" takes out both "AB1" and "Ab1".
// The walk runs backwards because RemoveAt shifts the later items down; going forwards, the item
// after a removed one would be skipped.
void RemoveAllStringsCaseless(TArray<FWideString>& Items, const FWideString& Text)
{
    for (int32 Index = Items.Num() - 1; Index >= 0; --Index)
    {
        if (Items[Index].EqualsIgnoreCase(Text))
            Items.RemoveAt(Index);
    }
}

} // namespace

// ---- The store ------------------------------------------------------------------------------------------------------

int32 FLobbyClient::PostInviteAdded(const FLobbyInviteEntry& Entry) const
{
    return int32(FNotificationRegistry::BroadcastFromWeakOwner<FLobbyInviteAddedMessageType>(
        Platform, Entry, Entry.SenderId, Entry.LocalUserId));
}

int32 FLobbyClient::PostInviteRemoved(FProductUserId Sender, FProductUserId LocalUser) const
{
    return int32(
        FNotificationRegistry::BroadcastFromWeakOwner<FLobbyInviteRemovedMessageType>(Platform, Sender, LocalUser));
}

// Searches all of the user's groups, since they are keyed by invite id and not by sender. The
// first match is enough because StoreInvite replaces a sender's earlier invite instead of adding a
// second one. The pointer leads into the store, so it must not be used after the store changes.
const FLobbyInviteEntry* FLobbyClient::FindInviteFromSender(FProductUserId LocalUser, FProductUserId Sender) const
{
    const FInviteGroups* Groups = InvitesByLocalUser.Find(LocalUser.Handle);
    if (!Groups)
        return nullptr;
    for (const auto& Group : *Groups)
    {
        for (const FLobbyInviteEntry& Entry : Group.Value)
        {
            if (Entry.SenderId == Sender)
                return &Entry;
        }
    }
    return nullptr;
}

// An unknown user or id gives an empty array, not an error. The pointers lead into the store and
// hold only until it next changes; a caller that goes on to send requests or post messages should
// copy the entry first, as RejectInvite does.
TArray<const FLobbyInviteEntry*> FLobbyClient::FindInvitesForUser(FProductUserId LocalUser,
                                                                  const FWideString& InviteId) const
{
    TArray<const FLobbyInviteEntry*> Found;
    if (const FInviteGroups* Groups = InvitesByLocalUser.Find(LocalUser.Handle))
    {
        if (const TArray<FLobbyInviteEntry>* Group = Groups->Find(InviteId))
        {
            for (const FLobbyInviteEntry& Entry : *Group)
                Found.Add(&Entry);
        }
    }
    return Found;
}

// The map is keyed by user first, so this makes one lookup per local user. If two local users each
// hold an entry under the same id, both are returned. As with FindInvitesForUser, the pointers
// hold only until the store changes.
TArray<const FLobbyInviteEntry*> FLobbyClient::FindInvitesById(const FWideString& InviteId) const
{
    TArray<const FLobbyInviteEntry*> Found;
    for (const auto& User : InvitesByLocalUser)
    {
        if (const TArray<FLobbyInviteEntry>* Group = User.Value.Find(InviteId))
        {
            for (const FLobbyInviteEntry& Entry : *Group)
                Found.Add(&Entry);
        }
    }
    return Found;
}

// Files the entry under its user and invite id, and first removes the group that holds an earlier
// invite from the same sender. If a sender's invite "A" is followed by "B", group "A" goes and "B"
// is added; if "A" arrives again, its group is rebuilt, so the entry is not doubled.
// bNotifyReplaced decides whether removed messages are posted for what was replaced. The result
// points into the store and is good only until the next change.
const FLobbyInviteEntry* FLobbyClient::StoreInvite(const FLobbyInviteEntry& Entry, bool bNotifyReplaced)
{
    if (const FLobbyInviteEntry* Older = FindInviteFromSender(Entry.LocalUserId, Entry.SenderId))
    {
        // Both lookups here are dereferenced unchecked: Older was just found under this user, and
        // an entry sits in the group named by its own InviteId. Code that changes a stored entry's
        // InviteId without moving it to the matching group would break this.
        FInviteGroups& Groups = *InvitesByLocalUser.Find(Entry.LocalUserId.Handle);
        // The id has to be copied, because Older points into the group that the next two steps
        // move out and remove.
        const FWideString OlderId = Older->InviteId;
        // The entries are moved out so that they outlive their group. The removed messages can
        // then be posted from them after the store has let go of the group.
        TArray<FLobbyInviteEntry> Replaced = std::move(*Groups.Find(OlderId));
        Groups.Remove(OlderId);
        if (bNotifyReplaced)
        {
            for (const FLobbyInviteEntry& Gone : Replaced)
                PostInviteRemoved(Gone.SenderId, Gone.LocalUserId);
        }
    }
    // The group is looked up only after the removed messages have gone out, since a handler may
    // change the store and a reference taken earlier could dangle. FindOrInsert also covers the
    // user's first invite and a group that was just removed.
    TArray<FLobbyInviteEntry>& Group =
        InvitesByLocalUser.FindOrInsert(Entry.LocalUserId.Handle).FindOrInsert(Entry.InviteId);
    Group.Add(Entry);
    return &Group.Last();
}

// Drops all of the user's invites to one lobby, whoever sent them and whatever their ids. With
// three senders inviting to the same lobby, all three entries go and three removed messages
// follow. Entries without lobby details cannot be matched and stay.
void FLobbyClient::RemoveInvitesForLobby(FProductUserId LocalUser, const FWideString& LobbyId)
{
    FInviteGroups* Groups = InvitesByLocalUser.Find(LocalUser.Handle);
    if (!Groups)
        return;
    TArray<FProductUserId> Senders;
    // The ids of emptied groups are collected and removed after the loop, because taking keys out
    // of the map while iterating over it would upset the iteration.
    TArray<FWideString> Emptied;
    for (auto& Group : *Groups)
    {
        TArray<FLobbyInviteEntry>& Entries = Group.Value;
        // Runs backwards so that RemoveAt does not shift entries still to be visited. The sender
        // is saved first, as the message needs it after the entry is gone.
        for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
        {
            if (Entries[Index].Lobby && Entries[Index].Lobby->GetLobbyId().EqualsIgnoreCase(LobbyId))
            {
                Senders.Add(Entries[Index].SenderId);
                Entries.RemoveAt(Index);
            }
        }
        if (Entries.Num() == 0)
            Emptied.Add(Group.Key);
    }
    for (const FWideString& Id : Emptied)
        Groups->Remove(Id);
    // The overlay hears of it once the store is consistent again.
    for (const FProductUserId Sender : Senders)
        PostInviteRemoved(Sender, LocalUser);
}

// Removes the user's groups whose id is not in KeepIds; an empty set would remove them all. With
// stored ids A, B and C and KeepIds holding A and C, only B goes, with one removed message for
// each entry in it. Ids and senders are gathered first, so the map is not changed during its own
// iteration and the messages go out after the removals.
void FLobbyClient::PruneInvites(FProductUserId LocalUser, const THashSet<FWideString>& KeepIds)
{
    FInviteGroups* Groups = InvitesByLocalUser.Find(LocalUser.Handle);
    if (!Groups)
        return;
    TArray<FWideString> Gone;
    TArray<FProductUserId> Senders;
    for (const auto& Group : *Groups)
    {
        if (!KeepIds.Contains(Group.Key))
        {
            Gone.Add(Group.Key);
            for (const FLobbyInviteEntry& Entry : Group.Value)
                Senders.Add(Entry.SenderId);
        }
    }
    for (const FWideString& Id : Gone)
        Groups->Remove(Id);
    for (const FProductUserId Sender : Senders)
        PostInviteRemoved(Sender, LocalUser);
}

// ---- Processing -----------------------------------------------------------------------------------------------------

void FLobbyClient::ProcessLobbyInvite(const FInviteRecord& Invite, FInviteProcessed&& Completion, bool bNotifyReplaced)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // An unusable record is refused without asking the service. The refusal is queued on the
    // platform, so the completion does not run inside this call, and it is dropped if the client
    // is gone by then.
    if (!IsUsableInviteRecord(Invite))
    {
        Pinned->EnqueueCallback(
            [Weak = GetWeakSelf(), Id = Invite.InviteId, Done = std::move(Completion)]() mutable
            {
                if (Weak.Pin())
                    Done(Id, TAV_InvalidParameters, nullptr);
            });
        return;
    }
    // The record is captured by value because the task finishes after this call has returned, when
    // the caller's reference may no longer be valid.
    auto Task = MakeShared<FLobbyRetrieveInviteTask>(
        Platform, Invite.RecipientId, Invite.InviteId,
        FLobbyRetrieveInviteTask::FCompletion(
            [Weak = GetWeakSelf(), Invite, bNotifyReplaced,
             Done = std::move(Completion)](const FLobbyRetrieveInviteTask::FResult* Result) mutable
            {
                const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                if (!Self)
                    return;
                const TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                // A failure stores nothing and passes a null entry to the completion.
                // TAV_OperationWillRetry also arrives here: it is not logged, but it is handed on,
                // so a completion must be ready for it and not treat it as the end.
                // FinishInviteStep does this by ignoring that code.
                if (!Result->IsValue())
                {
                    if (Code != TAV_OperationWillRetry)
                        TAV_LOG(LogTAVLobby, Log, u"Failed to retrieve invite details from invite id. Error=%s",
                                *ResultCodeToWideString(Code));
                    Self->RecordUsageForResult(ProcessApi, Code);
                    return Done(Invite.InviteId, Code, nullptr);
                }
                Self->RecordUsage(ProcessApi, EUsageOutcome::Success);
                FLobbyInviteEntry Entry;
                Entry.InviteId = Invite.InviteId;
                Entry.Lobby =
                    MakeSnapshotLobbyDetails(Self->Platform, Invite.RecipientId, Result->GetValue(), Self->Clock);
                Entry.LocalUserId = Invite.RecipientId;
                Entry.SenderId = Invite.SenderId;
                Entry.FromDisplayName = Invite.SenderDisplayName;
                // A copy: an overlay handler may change the store while it runs.
                const FLobbyInviteEntry Stored = *Self->StoreInvite(Entry, bNotifyReplaced);
                // The message goes out after the entry is stored, so a handler that looks the
                // invite up finds it. The completion runs last and gets a pointer to the local
                // copy, which is valid only during that call.
                Self->PostInviteAdded(Stored);
                Done(Invite.InviteId, TAV_Success, &Stored);
            }));
    if (FTaskManager* Manager = Pinned->GetTaskManager())
        Manager->AddConnectAuthTask(Task);
}

// ---- Retrieval ------------------------------------------------------------------------------------------------------

void FLobbyClient::RetrieveInvites(FProductUserId LocalUser, TCallable<void(TAV_EResult)>&& Completion)
{
    // Only the query export asks, through an interface handle, and those handles die before their platform.
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Pinned))
        return Completion(TAV_Canceled);
    // One retrieval runs at a time for the whole client, not per user: while a query for one user
    // is running, a query for another is also answered with TAV_AlreadyPending. The answer is
    // queued and leaves the running query's completion untouched.
    if (PendingInviteRetrieval.IsSet())
    {
        Pinned->EnqueueCallback(
            [Weak = GetWeakSelf(), Done = std::move(Completion)]() mutable
            {
                if (Weak.Pin())
                    Done(TAV_AlreadyPending);
            });
        return;
    }
    // The optional has three states: unset means no query is running, set but empty means the list
    // is being fetched, and set with ids means those invites are still being processed.
    PendingInviteRetrieval = TArray<FWideString>();
    InviteRetrievalDone = std::move(Completion);
    auto Task = MakeShared<FLobbyRetrieveAllInvitesTask>(
        Platform, LocalUser,
        FLobbyRetrieveAllInvitesTask::FCompletion(
            [Weak = GetWeakSelf(), LocalUser](const FLobbyRetrieveAllInvitesTask::FResult* Result)
            {
                const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                if (!Self)
                    return;
                // Ends the query. The state is cleared and the completion moved out before it is
                // called, so the callback can start a new query at once without being told that
                // one is pending.
                auto Finish = [&Self](TAV_EResult Code)
                {
                    Self->PendingInviteRetrieval.Reset();
                    TCallable<void(TAV_EResult)> Then = std::move(Self->InviteRetrievalDone);
                    Self->InviteRetrievalDone = nullptr;
                    if (Then)
                        Then(Code);
                };
                const TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                if (!Result->IsValue())
                {
                    Self->RecordUsageForResult(RetrieveApi, Code);
                    // A retry is reported but does not end the query. The pending state and the
                    // completion stay in place for the final answer, which is why Finish is not
                    // used here.
                    if (Code == TAV_OperationWillRetry)
                    {
                        if (Self->InviteRetrievalDone)
                            Self->InviteRetrievalDone(Code);
                        return;
                    }
                    TAV_LOG(LogTAVLobby, Log, u"Failed to retrieve invite details for user %s. Error=%s",
                            *LocalUser.ToRedactedString(), *ResultCodeToWideString(Code));
                    return Finish(Code);
                }
                const TArray<FInviteRecord>& Records = Result->GetValue();
                if (Records.Num() == 0)
                    return Finish(TAV_Success);
                THashSet<FWideString> Listed;
                Listed.Reserve(Records.Num());
                for (const FInviteRecord& Record : Records)
                    Listed.Add(Record.InviteId);
                Self->PruneInvites(LocalUser, Listed);
                // One id listed twice is processed once, so that the query completes exactly once.
                THashSet<FWideString> Started;
                // The pointers lead into the task's result, so they are used only within this
                // callback. ProcessLobbyInvite takes its own copy of the record.
                TArray<const FInviteRecord*> Usable;
                for (const FInviteRecord& Record : Records)
                {
                    if (IsUsableInviteRecord(Record) && !Started.Contains(Record.InviteId))
                    {
                        Started.Add(Record.InviteId);
                        Usable.Add(&Record);
                    }
                }
                // The service listed invites but none could be used. No processing step would ever
                // finish the query, so it has to be ended here.
                if (Usable.Num() == 0)
                    return Finish(TAV_UnrecognizedResponse);
                // All ids are entered before the first invite is processed. If each were added
                // just before its own start, an invite that finished early could empty the list
                // and end the query while others had not begun.
                for (const FInviteRecord* Record : Usable)
                    Self->PendingInviteRetrieval.GetValue().Add(Record->InviteId);
                // Replaced invites are not announced as removed here, as the last argument is
                // false: the listing mostly brings back invites that are already stored, and each
                // is announced as added again.
                for (const FInviteRecord* Record : Usable)
                    Self->ProcessLobbyInvite(
                        *Record,
                        FInviteProcessed(
                            [Weak](const FWideString& Id, TAV_EResult Outcome, const FLobbyInviteEntry*)
                            {
                                if (const TSharedPointer<FLobbyClient> Owner = Weak.Pin())
                                    Owner->FinishInviteStep(Id, Outcome);
                            }),
                        false);
            }));
    if (FTaskManager* Manager = Pinned->GetTaskManager())
        Manager->AddConnectAuthTask(Task);
}

// Ticks one invite off the running query and completes it when none are left. With A and B
// pending, A failing leaves B; once B finishes, the query answers TAV_Success. A step that will be
// retried keeps its id in the list, and a step that arrives when no query is running is ignored.
void FLobbyClient::FinishInviteStep(const FWideString& InviteId, TAV_EResult Result)
{
    if (Result == TAV_OperationWillRetry || !PendingInviteRetrieval.IsSet())
        return;
    RemoveAllStringsCaseless(PendingInviteRetrieval.GetValue(), InviteId);
    // A processing failure does not fail the query.
    if (PendingInviteRetrieval.GetValue().Num() == 0)
    {
        // As in Finish, the state is cleared before the callback runs, so that the callback may
        // start another query.
        PendingInviteRetrieval.Reset();
        TCallable<void(TAV_EResult)> Then = std::move(InviteRetrievalDone);
        InviteRetrievalDone = nullptr;
        if (Then)
            Then(TAV_Success);
    }
}

// ---- Exported operations --------------------------------------------------------------------------------------------

void FLobbyClient::QueryInvites(const TAV_Lobby_QueryInvitesOptions* Options, void* ClientData,
                                TGameFunction<TAV_Lobby_OnQueryInvitesCallback> Callback)
{
    TComponentCall<TAV_Lobby_QueryInvitesCallbackInfo, FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, QueryApi,
                                                                                ClientData, Callback);
    Call.Info.LocalUserId = Options->LocalUserId;
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby) ||
        !CheckLobbyUserLoggedIn(Call, u"TAV_Lobby_QueryInvitesOptions", LocalUser) ||
        !Call.Admit(*this, u"QueryInvites"))
        return;
    RetrieveInvites(LocalUser, TCallable<void(TAV_EResult)>(
                                   [Weak = GetWeakSelf(), Call](TAV_EResult Result)
                                   {
                                       // Usage is recorded only while the client exists, but the
                                       // answer is posted either way. The callback can run more
                                       // than once, as TAV_OperationWillRetry is passed on before
                                       // the final result.
                                       if (Weak.Pin())
                                           Call.RecordResult(Result);
                                       Call.Post(Result);
                                   }));
}

uint32 FLobbyClient::GetInviteCount(const TAV_Lobby_GetInviteCountOptions* Options)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, CountApi);
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby) ||
        !CheckLobbyUserLoggedIn(Call, u"TAV_Lobby_GetInviteCountOptions", LocalUser))
        return 0;
    // Entries are counted, not ids: two groups holding two entries and one entry give 3.
    // GetInviteIdByIndex walks the same groups in the same way, so its valid indices run from 0 to
    // this count minus 1.
    uint32 Count = 0;
    if (const FInviteGroups* Groups = InvitesByLocalUser.Find(LocalUser.Handle))
    {
        for (const auto& Group : *Groups)
            Count += uint32(Group.Value.Num());
    }
    return Count;
}

TAV_EResult FLobbyClient::GetInviteIdByIndex(const TAV_Lobby_GetInviteIdByIndexOptions* Options, char* OutBuffer,
                                             int32* InOutBufferLength)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, IdByIndexApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckLobbyUserLogin(Platform.Pin(), u"TAV_Lobby_GetInviteIdByIndexOptions", LocalUser);
        !Call.Check(Code))
        return Code;
    uint32 Position = 0;
    if (const FInviteGroups* Groups = InvitesByLocalUser.Find(LocalUser.Handle))
    {
        for (const auto& Group : *Groups)
        {
            for (const FLobbyInviteEntry& Entry : Group.Value)
            {
                // Position counts entries across group borders. With groups of two entries and one
                // entry, index 2 reaches the single entry of the second group, and index 3 falls
                // through to TAV_NotFound. An index keeps its meaning only while the store is
                // unchanged.
                if (Position++ == Options->Index)
                    return CopyUtf8ToOutBuffer(Entry.InviteId, OutBuffer, InOutBufferLength, InviteIdWarnLength);
            }
        }
    }
    return TAV_NotFound;
}

TAV_EResult
FLobbyClient::CopyLobbyDetailsHandleByInviteId(const TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions* Options,
                                               TAV_HLobbyDetails* OutHandle)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, CopyByInviteApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->InviteId))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions.InviteId reason: cannot be null "
                u"or empty");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    // The search covers every local user's invites, since no user is checked in this call. When
    // several entries match, the last one found is used, and one without lobby details counts as
    // not found.
    const TArray<const FLobbyInviteEntry*> Found = FindInvitesById(WideFromUtf8(Options->InviteId));
    if (Found.Num() == 0 || !Found.Last()->Lobby)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    *OutHandle = MakeLobbyDetailsHandle(Found.Last()->Lobby);
    return TAV_Success;
}

void FLobbyClient::SendInvite(const TAV_Lobby_SendInviteOptions* Options, void* ClientData,
                              TGameFunction<TAV_Lobby_OnSendInviteCallback> Callback)
{
    FLobbyIdCall Call(Platform, LobbyUsageComponent, SendApi, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return;
    if (IsEmptyText(Options->LobbyId))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_SendInviteOptions.LobbyId reason: cannot be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FWideString LobbyId = WideFromUtf8(Options->LobbyId);
    // Set before the remaining checks so that their refusals also name the lobby. The refusal for
    // an empty id above has none to give.
    SetAnswerLobbyId(Call, LobbyId);
    const FProductUserId Target{Options->TargetUserId};
    if (!Target.IsValid())
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_SendInviteOptions.TargetUserId reason: is not a valid Product User ID");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!CheckLobbyUserLoggedIn(Call, u"TAV_Lobby_SendInviteOptions", LocalUser))
        return;
    SendInviteToTarget(
        LocalUser, Target, LobbyId,
        FSendInviteCompletion(
            [Weak = GetWeakSelf(), Call](const FWideString& Id, TAV_EResult Result, EUsageOutcome Outcome)
            {
                if (Weak.Pin())
                {
                    Call.Record(Outcome);
                    PostLobbyIdAnswer(Call, Result, Id);
                }
            }));
}

// Checks the invite against the local record of the lobby before anything is sent. Each early
// refusal calls the completion directly, inside this call; otherwise it runs when the service
// gives its final answer. The user must hold a record of the lobby, the target must not be a
// member yet, and the lobby must allow invites.
void FLobbyClient::SendInviteToTarget(FProductUserId LocalUser, FProductUserId Target, const FWideString& LobbyId,
                                      FSendInviteCompletion&& Completion)
{
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, LobbyId);
    if (!Record)
        return Completion(LobbyId, TAV_NotFound, EUsageOutcome::InvalidUsage);
    if (Record->IsMember(Target))
        return Completion(LobbyId, TAV_InvalidParameters, EUsageOutcome::InvalidUsage);
    if (!Record->GetSettings().bAllowInvites)
        return Completion(LobbyId, TAV_AccessDenied, EUsageOutcome::InvalidUsage);
    // Only one invite from a given user to a given target may be in flight, whichever lobby it is
    // for. This comes before the rate limit check, so a repeated call is turned away without
    // reaching that check.
    const THashSet<TAV_ProductUserId>* Pending = PendingInviteSendsByLocalUser.Find(LocalUser.Handle);
    if (Pending && Pending->Contains(Target.Handle))
        return Completion(LobbyId, TAV_AlreadyPending, EUsageOutcome::Failure);
    if (!FSdkComponent::CheckRateLimit(Platform, u"SendLobbyInvite", 1))
        return Completion(LobbyId, TAV_TooManyRequests, EUsageOutcome::Throttled);
    // Marks the send as in flight before the request goes out. The mark is taken away only by a
    // final answer, so a new early exit between here and the request would leave this target
    // answering TAV_AlreadyPending.
    PendingInviteSendsByLocalUser.FindOrInsert(LocalUser.Handle).Add(Target.Handle);
    const FLobbyRequestPtr Request =
        LobbyRequests::CreateInvite(MakeLobbyRequestId(), Record->GetLobbyId(), Record->Lock, Target);
    SendLobbyRequest(
        LocalUser, Request,
        [Weak = GetWeakSelf(), LocalUser, Target,
         Completion = std::move(Completion)](const FLobbyRequestPtr& Sent, const FLobbyRequestResult& Result) mutable
        {
            const TSharedPointer<FLobbyClient> Self = Weak.Pin();
            if (!Self)
                return;
            const TAV_EResult Code = LobbyAnswerCode(Result);
            // A retry is not a final answer: the in-flight mark stays and the completion is not
            // called yet.
            if (Code == TAV_OperationWillRetry)
                return;
            if (THashSet<TAV_ProductUserId>* Targets = Self->PendingInviteSendsByLocalUser.Find(LocalUser.Handle))
            {
                Targets->Remove(Target.Handle);
                // Empty sets are dropped so that the map holds only users with a send in flight.
                if (Targets->Num() == 0)
                    Self->PendingInviteSendsByLocalUser.Remove(LocalUser.Handle);
            }
            // The id in the answer is read from the request that was sent. Without a request, or
            // with one of another type, the answer carries an empty id.
            const auto* Request = Sent ? dynamic_cast<const FLobbyTargetRequest*>(Sent.Get()) : nullptr;
            const FWideString Id = Request ? Request->LobbyId : FWideString();
            Completion(Id, Code, Code == TAV_Success ? EUsageOutcome::Success : EUsageOutcome::Failure);
        });
}

void FLobbyClient::RejectInvite(const TAV_Lobby_RejectInviteOptions* Options, void* ClientData,
                                TGameFunction<TAV_Lobby_OnRejectInviteCallback> Callback)
{
    // The answer names the invite: {result, client data, invite id or null when empty}.
    TComponentCall<TAV_Lobby_RejectInviteCallbackInfo, FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent,
                                                                                RejectApi, ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return;
    if (IsEmptyText(Options->InviteId))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_RejectInviteOptions.InviteId reason: cannot be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FWideString InviteId = WideFromUtf8(Options->InviteId);
    // Filled in before the login and store checks, so that their refusals name the invite too.
    Call.Info.InviteId = Call.Store.TextOrNull(InviteId);
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!CheckLobbyUserLoggedIn(Call, u"TAV_Lobby_RejectInviteOptions", LocalUser))
        return;
    // Only the caller's own store: another local user's invite is not this user's to decline.
    const TArray<const FLobbyInviteEntry*> Found = FindInvitesForUser(LocalUser, InviteId);
    if (Found.Num() == 0)
        return Call.Refuse(TAV_NotFound);
    if (!Call.Admit(*this, u"RejectLobbyInvite"))
        return;
    // Copied because RejectInviteEntry still reads the entry after sending its request, and a
    // pointer into the store would dangle if the store changed in the meantime.
    const FLobbyInviteEntry Entry = *Found.Last();
    RejectInviteEntry(Entry, TCallable<void(TAV_EResult)>(
                                 [Weak = GetWeakSelf(), Call](TAV_EResult Result)
                                 {
                                     if (!Weak.Pin())
                                         return;
                                     Call.FinishWithResult(Result);
                                 }));
}

void FLobbyClient::RejectInviteEntry(const FLobbyInviteEntry& Entry, TCallable<void(TAV_EResult)>&& Completion)
{
    // The service is asked by lobby and user, not by invite id, so the lobby id is taken from the
    // entry's details and is empty when there are none.
    const FWideString LobbyId = Entry.Lobby ? Entry.Lobby->GetLobbyId() : FWideString();
    const FProductUserId LocalUser = Entry.LocalUserId;
    SendLobbyRequest(LocalUser, LobbyRequests::DeleteInvite(MakeLobbyRequestId(), LobbyId, {}, LocalUser),
                     [Weak = GetWeakSelf(), LocalUser, LobbyId, Completion = std::move(Completion)](
                         const FLobbyRequestPtr&, const FLobbyRequestResult& Result) mutable
                     {
                         const TSharedPointer<FLobbyClient> Self = Weak.Pin();
                         if (!Self)
                             return;
                         const TAV_EResult Code = LobbyAnswerCode(Result);
                         if (Code == TAV_OperationWillRetry)
                             return;
                         // The store is updated before the completion runs, so a game that reads
                         // its invites from the callback no longer finds those for this lobby.
                         // Removal goes by lobby, so invites to it from other senders leave the
                         // store as well.
                         Self->RemoveInvitesForLobby(LocalUser, LobbyId);
                         Completion(Code);
                     });
    // Sent as soon as the request has been handed over, without waiting for the service's answer.
    NotifyLobbyInviteRejected(LocalUser, Entry.SenderId, LobbyId, Entry.InviteId);
}
} // namespace Vell::Tarnwick
