/// \file Session invites: sending and rejecting them, the retrieval of a user's pending invites with the details of
/// each, and the per-user invite cache the game reads by index and by invite id.
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Sessions/SessionDetails.h"
#include "Sdk/Services/Sessions/SessionTasks.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* SendApi = u"TAV_Sessions_SendInvite";
constexpr const char16_t* RejectApi = u"TAV_Sessions_RejectInvite";
constexpr const char16_t* QueryApi = u"TAV_Sessions_QueryInvites";
constexpr const char16_t* CountApi = u"TAV_Sessions_GetInviteCount";
constexpr const char16_t* IdByIndexApi = u"TAV_Sessions_GetInviteIdByIndex";
constexpr const char16_t* CopyByInviteApi = u"TAV_Sessions_CopySessionHandleByInviteId";
constexpr const char16_t* RetrieveApi = u"TAV_Sessions_RetrieveInvites";
constexpr const char16_t* ProcessApi = u"TAV_Sessions_ProcessSessionInvite";
constexpr int32 InviteIdWarnLength = 64;

bool IsEmptyText(const char* Text)
{
    return Text == nullptr || *Text == '\0';
}

} // namespace

// ---- The cache --------------------------------------------------------------------------------------------------

const FSessionInviteRecord* FSessionsClient::FindInvite(FProductUserId LocalUser, const FWideString& InviteId) const
{
    const THashMap<FWideString, FSessionInviteRecord>* Map = Invites.Find(LocalUser.Handle);
    return Map ? Map->Find(InviteId) : nullptr;
}

const FSessionInviteRecord* FSessionsClient::FindInviteFromUser(FProductUserId LocalUser, FProductUserId Sender) const
{
    const THashMap<FWideString, FSessionInviteRecord>* Map = Invites.Find(LocalUser.Handle);
    if (!Map || !Sender.IsValid())
        return nullptr;
    for (const auto& Pair : *Map)
    {
        if (Pair.Value.SenderId == Sender)
            return &Pair.Value;
    }
    return nullptr;
}

const FSessionInviteRecord* FSessionsClient::FindInviteById(const FWideString& InviteId) const
{
    for (const auto& Pair : Invites)
    {
        if (const FSessionInviteRecord* Found = Pair.Value.Find(InviteId))
            return Found;
    }
    return nullptr;
}

void FSessionsClient::AddInvite(FSessionInviteRecord&& Invite)
{
    // One invite per sender: a newer one replaces it.
    if (THashMap<FWideString, FSessionInviteRecord>* Map = Invites.Find(Invite.LocalUserId.Handle))
    {
        FWideString FromSameSender;
        for (const auto& Pair : *Map)
        {
            if (Pair.Value.SenderId == Invite.SenderId)
                FromSameSender = Pair.Key;
        }
        if (!FromSameSender.IsEmpty())
            RemoveInvite(Invite.LocalUserId, FromSameSender);
    }
    THashMap<FWideString, FSessionInviteRecord>& Map = Invites.FindOrInsert(Invite.LocalUserId.Handle);
    const FWideString Id = Invite.InviteId;
    Map.Add(Id, std::move(Invite));
}

bool FSessionsClient::RemoveInvite(FProductUserId LocalUser, const FWideString& InviteId)
{
    THashMap<FWideString, FSessionInviteRecord>* Map = Invites.Find(LocalUser.Handle);
    if (!Map)
        return false;
    const FSessionInviteRecord* Found = Map->Find(InviteId);
    if (!Found)
        return false;
    const FProductUserId Sender = Found->SenderId;
    Map->Remove(InviteId);
    BroadcastInviteDropped(Platform, Sender, LocalUser);
    return true;
}

namespace
{
// The user's map without the holes removals left, in the same order: the order GetInviteIdByIndex counts in.
void CompactInvites(THashMap<FWideString, FSessionInviteRecord>& Map)
{
    THashMap<FWideString, FSessionInviteRecord> Compacted;
    Compacted.Append(std::move(Map));
    Map = std::move(Compacted);
}
} // namespace

void FSessionsClient::PruneInvites(FProductUserId LocalUser, const THashSet<FWideString>& Keep)
{
    THashMap<FWideString, FSessionInviteRecord>* Map = Invites.Find(LocalUser.Handle);
    if (!Map)
        return;
    TArray<FWideString> Gone;
    for (const auto& Pair : *Map)
    {
        if (!Keep.Contains(Pair.Key))
            Gone.Add(Pair.Key);
    }
    if (Gone.Num() == 0)
        return;
    for (const FWideString& Id : Gone)
        RemoveInvite(LocalUser, Id);
    // An overlay handler may have changed the cache.
    if ((Map = Invites.Find(LocalUser.Handle)) != nullptr)
        CompactInvites(*Map);
}

void FSessionsClient::DropInvitesForSession(FProductUserId LocalUser, const FWideString& SessionId)
{
    THashMap<FWideString, FSessionInviteRecord>* Map = Invites.Find(LocalUser.Handle);
    if (!Map)
        return;
    TArray<FWideString> Gone;
    for (const auto& Pair : *Map)
    {
        if (Pair.Value.Details && Pair.Value.Details->GetSessionId().EqualsIgnoreCase(SessionId))
            Gone.Add(Pair.Key);
    }
    if (Gone.Num() == 0)
        return;
    for (const FWideString& Id : Gone)
        RemoveInvite(LocalUser, Id);
    if ((Map = Invites.Find(LocalUser.Handle)) != nullptr)
        CompactInvites(*Map);
}

int32 BroadcastInviteNotification(const TWeakPointer<FVaveRazidPlatform>& Platform, const FSessionInviteRecord& Invite)
{
    return static_cast<int32>(FNotificationRegistry::BroadcastFromWeakOwner<FSessionInviteCachedMessageType>(
        Platform, Invite, Invite.SenderId, Invite.LocalUserId));
}

int32 BroadcastInviteDropped(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId Sender,
                             FProductUserId LocalUser)
{
    return static_cast<int32>(
        FNotificationRegistry::BroadcastFromWeakOwner<FSessionInviteDroppedMessageType>(Platform, Sender, LocalUser));
}

// ---- One invite's details ---------------------------------------------------------------------------------------

void FSessionsClient::ProcessSessionInvite(const FInviteRecord& Invite, FInviteCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (!IsUsableInviteRecord(Invite))
    {
        Pinned->EnqueueCallback([Invite, Done = std::move(Completion)]() mutable
                                { Done(TAV_InvalidParameters, Invite); });
        return;
    }
    auto Task = MakeSessionRetrieveInviteTask(
        Platform, Invite.RecipientId, Invite.InviteId,
        FSessionRetrieveInviteTask::FCompletion(
            [Weak = GetWeakSelf(), Invite,
             Done = std::move(Completion)](const FSessionRetrieveInviteTask::FResult* Result) mutable
            {
                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                if (!Self)
                    return;
                const TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                if (Code == TAV_OperationWillRetry)
                    return Done(Code, Invite);
                Self->RecordResult(ProcessApi, Code);
                if (!Result->IsValue())
                {
                    TAV_LOG(LogTAVSessions, Log, u"Failed to retrieve invite details from invite id. Error=%s",
                            *ResultCodeToWideString(Code));
                    return Done(Code, Invite);
                }
                FSessionInviteRecord Cached;
                Cached.InviteId = Invite.InviteId;
                Cached.Details = MakeShared<FSessionDetails>();
                ApplyBackendSessionToDetails(Result->GetValue(), *Cached.Details);
                Cached.SenderId = Invite.SenderId;
                Cached.LocalUserId = Invite.RecipientId;
                Cached.Extra = Invite.SenderDisplayName;
                Self->AddInvite(std::move(Cached));
                if (const FSessionInviteRecord* Stored = Self->FindInvite(Invite.RecipientId, Invite.InviteId))
                    BroadcastInviteNotification(Self->Platform, *Stored);
                Done(TAV_Success, Invite);
            }));
    LaunchUserSessionTask(*Pinned, Invite.RecipientId, Task);
}

// ---- Retrieval --------------------------------------------------------------------------------------------------

void FSessionsClient::RetrieveInvites(FProductUserId LocalUser, TCallable<void(TAV_EResult)>&& Done)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (bRetrievingInvites)
    {
        Pinned->EnqueueCallback([Done = std::move(Done)]() mutable { Done(TAV_AlreadyPending); });
        return;
    }
    bRetrievingInvites = true;
    PendingInviteIds.Empty();
    RetrievalDone = std::move(Done);
    auto Task = MakeSessionRetrieveAllInvitesTask(
        Platform, LocalUser,
        FSessionRetrieveAllInvitesTask::FCompletion(
            [Weak = GetWeakSelf(), LocalUser](const FSessionRetrieveAllInvitesTask::FResult* Result)
            {
                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                if (!Self)
                    return;
                auto Finish = [&Self](TAV_EResult Code)
                {
                    Self->bRetrievingInvites = false;
                    TCallable<void(TAV_EResult)> Then = std::move(Self->RetrievalDone);
                    Self->RetrievalDone = nullptr;
                    if (Then)
                        Then(Code);
                };
                const TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                if (!Result->IsValue())
                {
                    Self->RecordResult(RetrieveApi, Code);
                    if (Code == TAV_OperationWillRetry)
                    {
                        if (Self->RetrievalDone)
                            Self->RetrievalDone(Code);
                        return;
                    }
                    TAV_LOG(LogTAVSessions, Log, u"Failed to retrieve invite details for user %s. Error=%s",
                            *LocalUser.ToRedactedString(), *ResultCodeToWideString(Code));
                    return Finish(Code);
                }
                const TArray<FInviteRecord>& Records = Result->GetValue();
                if (Records.Num() == 0)
                    return Finish(TAV_Success);
                THashSet<FWideString> Listed;
                for (const FInviteRecord& Record : Records)
                    Listed.Add(Record.InviteId);
                Self->PruneInvites(LocalUser, Listed);
                for (const FInviteRecord& Record : Records)
                {
                    if (!IsUsableInviteRecord(Record))
                        continue;
                    Self->PendingInviteIds.Add(Record.InviteId);
                    Self->ProcessSessionInvite(
                        Record, FInviteCompletion(
                                    [Weak = Self->GetWeakSelf()](TAV_EResult Outcome, const FInviteRecord& Done)
                                    {
                                        if (const TSharedPointer<FSessionsClient> Owner = Weak.Pin())
                                            Owner->InviteDetailsDone(Done.InviteId, Outcome);
                                    }));
                }
                if (Self->PendingInviteIds.Num() == 0)
                    Finish(TAV_UnrecognizedResponse);
            }));
    LaunchUserSessionTask(*Pinned, LocalUser, Task);
}

void FSessionsClient::InviteDetailsDone(const FWideString& InviteId, TAV_EResult Result)
{
    if (Result == TAV_OperationWillRetry)
        return;
    for (int32 Index = 0; Index < PendingInviteIds.Num(); ++Index)
    {
        if (PendingInviteIds[Index] == InviteId)
        {
            PendingInviteIds.RemoveAt(Index);
            break;
        }
    }
    // A detail lookup that failed does not fail the query.
    if (PendingInviteIds.Num() == 0 && bRetrievingInvites)
    {
        bRetrievingInvites = false;
        TCallable<void(TAV_EResult)> Then = std::move(RetrievalDone);
        RetrievalDone = nullptr;
        if (Then)
            Then(TAV_Success);
    }
}

// ---- Exported operations ----------------------------------------------------------------------------------------

void FSessionsClient::SendInvite(const TAV_Sessions_SendInviteOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Sessions_OnSendInviteCallback> Callback)
{
    const TSessionsCall<TAV_Sessions_SendInviteCallbackInfo> Call(Platform, SessionsUsageComponent, SendApi, ClientData,
                                                                  Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return;
    if (IsEmptyText(Options->SessionName))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_SendInviteOptions.SessionName reason: cannot be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (Options->LocalUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_SendInviteOptions.LocalUserId reason: cannot be null");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (Options->TargetUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_SendInviteOptions.TargetUserId reason: cannot be null");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    const FProductUserId Target{Options->TargetUserId};
    if (!Call.Check(CheckConnectUserLoggedIn(Platform.Pin(), LocalUser)))
        return;
    const TSharedPointer<FActiveSession> Session = FindNamedSession(WideFromUtf8(Options->SessionName));
    if (!Session)
        return Call.Refuse(TAV_NotFound);
    if (!Session->GetSettings().bInvitesAllowed)
        return Call.Refuse(TAV_AccessDenied);
    // The target is a path segment: only an id the registry holds goes on the wire.
    if (!Target.IsValid())
        return Call.Refuse(TAV_InvalidParameters);
    if (!Call.Admit(*this, FWideString(u"SendInvite")))
        return;
    SendInvitePrivate(LocalUser, Target, Session,
                      [Weak = GetWeakSelf(), Call](TAV_EResult Result)
                      {
                          if (!Weak.Pin())
                              return;
                          if (Result != TAV_OperationWillRetry)
                              Call.RecordResult(Result);
                          Call.Post(Result);
                      });
}

void FSessionsClient::SendInvitePrivate(FProductUserId LocalUser, FProductUserId Target,
                                        const TSharedPointer<FActiveSession>& Session,
                                        TCallable<void(TAV_EResult)>&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    if (!Session)
        return Completion(TAV_Sessions_InvalidSession);
    TOptionalValue<FWideString> Lock;
    if (Session->HasSessionLock())
        Lock = Session->GetSessionLock();
    auto Task = MakeSessionSendInviteTask(Platform, Session->GetSessionId(), std::move(Lock), LocalUser, Target,
                                          CodeCompletion<FSessionSendInviteTask>(std::move(Completion)));
    LaunchUserSessionTask(*Pinned, LocalUser, Task);
}

void FSessionsClient::RejectInvite(const TAV_Sessions_RejectInviteOptions* Options, void* ClientData,
                                   TGameFunction<TAV_Sessions_OnRejectInviteCallback> Callback)
{
    const TSessionsCall<TAV_Sessions_RejectInviteCallbackInfo> Call(Platform, SessionsUsageComponent, RejectApi,
                                                                    ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return;
    if (Options->LocalUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_RejectInviteOptions.LocalUserId reason: cannot be null");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (IsEmptyText(Options->InviteId))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_RejectInviteOptions.InviteId reason: cannot be null or empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!Call.Check(CheckConnectUserLoggedIn(Platform.Pin(), LocalUser)))
        return;
    const FWideString InviteId = WideFromUtf8(Options->InviteId);
    const FSessionInviteRecord* Invite = FindInvite(LocalUser, InviteId);
    if (!Invite)
        return Call.Refuse(TAV_NotFound);
    if (!Call.Admit(*this, FWideString(u"RejectInvite")))
        return;
    RejectInvitePrivate(LocalUser, InviteId,
                        [Weak = GetWeakSelf(), Call](TAV_EResult Result)
                        {
                            if (!Weak.Pin())
                                return;
                            if (Result != TAV_OperationWillRetry)
                                Call.RecordResult(Result);
                            Call.Post(Result);
                        });
}

void FSessionsClient::RejectInvitePrivate(FProductUserId LocalUser, const FWideString& InviteId,
                                          TCallable<void(TAV_EResult)>&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FSessionInviteRecord* Invite = FindInvite(LocalUser, InviteId);
    if (!Pinned)
        return;
    if (!Invite)
        return Completion(TAV_NotFound);
    auto Task = MakeSessionRejectInviteTask(
        Platform, LocalUser, Invite->Details ? Invite->Details->GetSessionId() : FWideString(),
        CodeCompletion<FSessionRejectInviteTask>(
            [Weak = GetWeakSelf(), LocalUser, InviteId, Completion = std::move(Completion)](TAV_EResult Result)
            {
                const TSharedPointer<FSessionsClient> Self = Weak.Pin();
                if (!Self)
                    return;
                if (Result == TAV_Success)
                {
                    if (const FSessionInviteRecord* Still = Self->FindInvite(LocalUser, InviteId))
                    {
                        const FProductUserId Sender = Still->SenderId;
                        const FWideString Id = Still->InviteId;
                        const FWideString SessionId = Still->Details ? Still->Details->GetSessionId() : FWideString();
                        Self->RemoveInvite(LocalUser, InviteId);
                        Self->OnInviteRejected(LocalUser, Sender, SessionId, Id);
                    }
                }
                Completion(Result);
            }));
    LaunchUserSessionTask(*Pinned, LocalUser, Task);
}

void FSessionsClient::QueryInvites(const TAV_Sessions_QueryInvitesOptions* Options, void* ClientData,
                                   TGameFunction<TAV_Sessions_OnQueryInvitesCallback> Callback)
{
    const TAV_ProductUserId User = Options->LocalUserId;
    TSessionsCall<TAV_Sessions_QueryInvitesCallbackInfo> Call(Platform, SessionsUsageComponent, QueryApi, ClientData,
                                                              Callback);
    Call.Info.LocalUserId = User;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return;
    if (User == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_QueryInvitesOptions.LocalUserId reason: cannot be null");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FProductUserId LocalUser{User};
    // Any refusal of the user reads as a bad parameter here.
    if (CheckConnectUserLoggedIn(Platform.Pin(), LocalUser) != TAV_Success)
        return Call.Refuse(TAV_InvalidParameters);
    if (!Call.Admit(*this, FWideString(u"QueryInvites")))
        return;
    RetrieveInvites(LocalUser,
                    TCallable<void(TAV_EResult)>([Call](TAV_EResult Result) { Call.FinishWithResult(Result); }));
}

uint32 FSessionsClient::GetInviteCount(const TAV_Sessions_GetInviteCountOptions* Options)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, CountApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return 0;
    if (Options->LocalUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_GetInviteCountOptions.LocalUserId reason: cannot be null");
        Call.Record(EUsageOutcome::InvalidUsage);
        return 0;
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (CheckConnectUserLoggedIn(Platform.Pin(), LocalUser) != TAV_Success)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return 0;
    }
    const THashMap<FWideString, FSessionInviteRecord>* Map = Invites.Find(LocalUser.Handle);
    return Map ? uint32(Map->Num()) : 0u;
}

TAV_EResult FSessionsClient::GetInviteIdByIndex(const TAV_Sessions_GetInviteIdByIndexOptions* Options, char* OutBuffer,
                                                int32* InOutBufferLength)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, IdByIndexApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (Options->LocalUserId == nullptr)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_GetInviteIdByIndexOptions.LocalUserId reason: cannot be null");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code = CheckConnectUserLoggedIn(Platform.Pin(), LocalUser); Code != TAV_Success)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    }
    const THashMap<FWideString, FSessionInviteRecord>* Map = Invites.Find(LocalUser.Handle);
    if (!Map)
        return TAV_NotFound;
    uint32 Position = 0;
    for (const auto& Pair : *Map)
    {
        if (Position++ == Options->Index)
            return CopyUtf8ToOutBuffer(Pair.Value.InviteId, OutBuffer, InOutBufferLength, InviteIdWarnLength);
    }
    return TAV_NotFound;
}

TAV_EResult FSessionsClient::CopySessionHandleByInviteId(const TAV_Sessions_CopySessionHandleByInviteIdOptions* Options,
                                                         TAV_HSessionDetails* OutHandle)
{
    const FSessionsUsageCall Call(Platform, SessionsUsageComponent, CopyByInviteApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->InviteId))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_Sessions_CopySessionHandleByInviteIdOptions.InviteId "
                u"reason: cannot be null or empty");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const FSessionInviteRecord* Invite = FindInviteById(WideFromUtf8(Options->InviteId));
    if (!Invite || !Invite->Details)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    *OutHandle = MakeSessionDetailsHandle(*Invite->Details);
    return TAV_Success;
}
} // namespace Vell::Tarnwick
