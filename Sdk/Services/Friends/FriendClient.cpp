/// \file The Friends client's component calls, the friends query and its merge, the relation getters and listeners,
/// and the one place where relations change.
#include "Sdk/Services/Friends/FriendClient.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Friends/FriendTasks.h"
#include "Sdk/Services/Friends/FriendsStateUpdate.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"

namespace Vell::Tarnwick
{
namespace
{
// The getters' version check with the accepted version decided inline: they are called per friend per frame.
inline bool IsVersionOne(const TWeakPointer<FVaveRazidPlatform>& Platform, const char16_t* ApiName, int32 Version)
{
    return Version == 1 || TUsageCall<>(Platform, FFriendClient::UsageComponentName, ApiName)
                               .CheckVersion(Version, 1, 1, LogTAVFriends, EUsageOutcome::NotRecorded);
}
} // namespace

FFriendClient::FFriendClient() : FHttpCompomentCommon(u"Friend")
{
    AddService(u"Friend", u"FriendVellId");
}

bool FFriendClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FFriendClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    return true;
}

void FFriendClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FFriendClient::Shutdown");
}

void FFriendClient::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FFriendClient::Tick");
}

// ---- Friends query ------------------------------------------------------------------------------------------------

void FFriendClient::QueryFriends(const TAV_Friends_QueryFriendsOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Friends_OnQueryFriendsCallback> Callback)
{
    using FCall = TComponentCall<TAV_Friends_QueryFriendsCallbackInfo>;
    // Wrong options, failed Auth checks and refused admissions answer inside the call.
    FCall Call(Platform, UsageComponentName, u"TAV_Friends_QueryFriends", ClientData, Callback, FCall::EAnswer::AtOnce);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVFriends))
        return;
    const FVellAccountId LocalUser{Options->LocalUserId};
    Call.Info.LocalUserId = LocalUser.Handle;
    if (!Call.CheckAccountLogin(LocalUser) || !Call.Admit(*this, u"QueryFriends"))
        return;
    QueryFriendsPrivate(LocalUser,
                        [ClientData, Callback, LocalUser](TAV_EResult Code)
                        {
                            const TAV_Friends_QueryFriendsCallbackInfo Answer{Code, ClientData, LocalUser.Handle};
                            Callback(&Answer);
                        });
}

void FFriendClient::QueryFriendsPrivate(FVellAccountId LocalUser, FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    const TWeakPointer<FFriendClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FQueryFriendsTask>(
        [Manager](const TSharedPointer<FQueryFriendsTask>& Task) { Manager->AddUserAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), LocalUser,
        [Weak, LocalUser, Completion = std::move(Completion)](const TWebResult<FFriendsSummaryModel>* Result)
        {
            const TSharedPointer<FFriendClient> Self = Weak.Pin();
            if (!Self)
                return;
            TAV_EResult Code = TAV_Success;
            if (Result->IsValue())
            {
                RecordUsageOutcome(Self->Platform, UsageComponentName, u"TAV_Friends_QueryFriends",
                                   EUsageOutcome::Success);
                Self->MergeSummary(LocalUser, Result->GetValue());
            }
            else
            {
                Code = Result->GetResultCode();
                RecordUsageResult(Self->Platform, UsageComponentName, u"TAV_Friends_QueryFriends", Code);
            }
            if (Completion.IsBound())
                Completion(Code);
        });
}

void FFriendClient::MergeSummary(FVellAccountId LocalUser, const FFriendsSummaryModel& Summary)
{
    THashMap<TAV_VellAccountId, bool> Leftovers;
    bool bNotify = false;
    {
        FFriendsUserData& Record = FindOrAddUserData(LocalUser);
        Leftovers.Reserve(Record.Friends.Num());
        for (const auto& Pair : Record.Friends)
            Leftovers.Add(Pair.Key, true);
        Record.BlockedUsers.Reset();
        if (Summary.BlockList.IsSet())
        {
            Record.BlockedUsers.Reserve(Summary.BlockList.GetValue().Num());
            for (const FWideString& Text : Summary.BlockList.GetValue())
            {
                // An empty id gives the invalid id (after the registry's warning) and blocks nobody.
                const FVellAccountId Blocked = FVellAccountId::FromString(Text);
                if (Blocked.IsValid())
                    Record.BlockedUsers.Add(Blocked);
            }
        }
        bNotify = Record.bFriendsQueried;
        Record.Friends.Reserve(Record.Friends.Num() + Summary.Friends.Num());
    }
    // From here on no record or entry is held across a relation change: its listeners are the game's code and may
    // change relations themselves. An empty id makes no relation.
    for (const FFriendModel& Friend : Summary.Friends)
    {
        const FVellAccountId Target = FVellAccountId::FromString(Friend.AccountId);
        if (!Target.IsValid())
            continue;
        if (FFriendEntry* Entry = SetFriendRelation(LocalUser, Target, TAV_FR_Friends, bNotify))
            Entry->Nickname = Friend.Nickname;
        Leftovers.Remove(Target.Handle);
    }
    const auto MergeInvites =
        [&](const TOptionalValue<TArray<FFriendRequestModel>>& Invites, TAV_EFriendRelation Relation)
    {
        if (!Invites.IsSet())
            return;
        for (const FFriendRequestModel& Invite : Invites.GetValue())
        {
            const FVellAccountId Target = FVellAccountId::FromString(Invite.AccountId);
            if (!Target.IsValid())
                continue;
            SetFriendRelation(LocalUser, Target, Relation, bNotify);
            Leftovers.Remove(Target.Handle);
        }
    };
    MergeInvites(Summary.Outgoing, TAV_FR_OutgoingInvite);
    MergeInvites(Summary.Incoming, TAV_FR_IncomingInvite);
    for (const auto& Pair : Leftovers)
        SetFriendRelation(LocalUser, FVellAccountId{Pair.Key}, TAV_FR_None, bNotify);
    FindOrAddUserData(LocalUser).bFriendsQueried = true;
}

// ---- Relations ----------------------------------------------------------------------------------------------------

FFriendEntry* FFriendClient::SetFriendRelation(FVellAccountId LocalUser, FVellAccountId TargetUser,
                                               TAV_EFriendRelation NewRelation, bool bNotify)
{
    TAV_EFriendRelation Previous = TAV_FR_None;
    if (NewRelation != TAV_FR_None)
    {
        FFriendsUserData& Record = FindOrAddUserData(LocalUser);
        if (FFriendEntry* Entry = Record.Friends.Find(TargetUser.Handle))
        {
            Previous = Entry->Relation;
            Entry->Relation = NewRelation;
        }
        else
        {
            Record.FriendOrder.Add(TargetUser);
            Record.Friends.Add(TargetUser.Handle, FFriendEntry{NewRelation, {}});
        }
    }
    else
    {
        FFriendsUserData* Record = Users.Find(LocalUser.Handle);
        if (!Record)
            return nullptr;
        if (const FFriendEntry* Entry = Record->Friends.Find(TargetUser.Handle))
        {
            Previous = Entry->Relation;
            Record->Friends.Remove(TargetUser.Handle);
            Record->FriendOrder.RemoveSingle(TargetUser);
        }
        FNotificationRegistry::BroadcastFromWeakOwner<FFriendsStateUpdateRequest>(
            Platform, LocalUser, TargetUser, TOptionalValue<int32>(), static_cast<const FFriendsStateRecord*>(nullptr));
    }
    if (NewRelation != Previous)
    {
        if (NewRelation != TAV_FR_None)
        {
            if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            {
                const TWeakPointer<FFriendClient> Weak = GetWeakSelf();
                Pinned->EnqueueCallback(
                    [Weak, LocalUser, TargetUser]()
                    {
                        if (const TSharedPointer<FFriendClient> Self = Weak.Pin())
                            Self->RefreshFriendInfo(LocalUser, TargetUser);
                    });
            }
        }
        if (bNotify)
            FriendsUpdateListeners.BroadcastSnapshot(LocalUser, TargetUser, Previous, NewRelation);
    }
    // Looked up again: the listeners may have changed the records.
    FFriendsUserData* Record = NewRelation != TAV_FR_None ? Users.Find(LocalUser.Handle) : nullptr;
    return Record ? Record->Friends.Find(TargetUser.Handle) : nullptr;
}

void FFriendClient::RefreshFriendInfo(FVellAccountId LocalUser, FVellAccountId TargetUser)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const TSharedPointer<FAuthClient> Auth = Pinned->GetComponent<FAuthClient>();
    const FVellAccountId Asking = Auth ? Auth->GetFirstLoggedInAccount() : FVellAccountId::GetInvalid();
    if (!Asking.IsValid())
        return;
    const TSharedPointer<FUserInfoClient> UserInfo = Pinned->GetComponent<FUserInfoClient>();
    if (!UserInfo)
        return;
    const TWeakPointer<FFriendClient> Weak = GetWeakSelf();
    UserInfo->GetOrQueryUserInfo(Asking, TargetUser,
                                 [Weak, LocalUser, TargetUser](TAV_EResult Code, const FUserInfoRecord* Record)
                                 {
                                     const TSharedPointer<FFriendClient> Self = Weak.Pin();
                                     if (!Self || Code != TAV_Success || !Record)
                                         return;
                                     const FFriendsUserData* Data = Self->Users.Find(LocalUser.Handle);
                                     const FFriendEntry* Entry = Data ? Data->Friends.Find(TargetUser.Handle) : nullptr;
                                     if (Entry)
                                     {
                                         FFriendsStateRecord State;
                                         State.SanitizedDisplayName = Record->DisplayNameSanitized;
                                         FNotificationRegistry::BroadcastFromWeakOwner<FFriendsStateUpdateRequest>(
                                             Self->Platform, LocalUser, TargetUser,
                                             TOptionalValue<int32>(int32(Entry->Relation)),
                                             static_cast<const FFriendsStateRecord*>(&State));
                                     }
                                 });
}

int32 FFriendClient::GetFriendsCount(const TAV_Friends_GetFriendsCountOptions* Options) const
{
    if (!IsVersionOne(Platform, u"TAV_Friends_GetFriendsCount", Options->ApiVersion))
        return 0;
    return GetFriendsCountPrivate(FVellAccountId{Options->LocalUserId});
}

FVellAccountId FFriendClient::GetFriendAtIndex(const TAV_Friends_GetFriendAtIndexOptions* Options) const
{
    if (!IsVersionOne(Platform, u"TAV_Friends_GetFriendAtIndex", Options->ApiVersion))
        return FVellAccountId::GetInvalid();
    const FFriendsUserData* Record = FindUserData(FVellAccountId{Options->LocalUserId});
    if (!Record || Options->Index < 0 || Options->Index >= Record->FriendOrder.Num())
        return FVellAccountId::GetInvalid();
    return Record->FriendOrder[Options->Index];
}

TAV_EFriendRelation FFriendClient::GetStatus(const TAV_Friends_GetStatusOptions* Options) const
{
    if (!IsVersionOne(Platform, u"TAV_Friends_GetStatus", Options->ApiVersion))
        return TAV_FR_None;
    return GetStatusPrivate(FVellAccountId{Options->LocalUserId}, FVellAccountId{Options->TargetUserId});
}

int32 FFriendClient::GetFriendsCountPrivate(FVellAccountId LocalUser) const
{
    const FFriendsUserData* Record = FindUserData(LocalUser);
    return Record ? Record->Friends.Num() : 0;
}

TAV_EFriendRelation FFriendClient::GetStatusPrivate(FVellAccountId LocalUser, FVellAccountId TargetUser) const
{
    const FFriendsUserData* Record = FindUserData(LocalUser);
    const FFriendEntry* Entry = Record ? Record->Friends.Find(TargetUser.Handle) : nullptr;
    return Entry ? Entry->Relation : TAV_FR_None;
}

const FWideString* FFriendClient::FindNickname(FVellAccountId LocalUser, FVellAccountId TargetUser) const
{
    const FFriendsUserData* Record = FindUserData(LocalUser);
    const FFriendEntry* Entry = Record ? Record->Friends.Find(TargetUser.Handle) : nullptr;
    if (!Entry || !Entry->Nickname.IsSet() || Entry->Nickname.GetValue().IsEmpty())
        return nullptr;
    return &Entry->Nickname.GetValue();
}

bool FFriendClient::HasQueriedFriends(FVellAccountId LocalUser) const
{
    const FFriendsUserData* Record = FindUserData(LocalUser);
    return Record && Record->bFriendsQueried;
}

uint64 FFriendClient::AddNotifyFriendsUpdate(const TAV_Friends_AddNotifyFriendsUpdateOptions* Options, void* ClientData,
                                             TGameFunction<TAV_Friends_OnFriendsUpdateCallback> Notification)
{
    if (!TUsageCall<>(Platform, UsageComponentName, u"TAV_Friends_AddNotifyFriendsUpdate")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVFriends, EUsageOutcome::NotRecorded))
        return 0;
    const uint64 Id = DrawNotificationId();
    FriendsUpdateListeners.Add(
        Id,
        [ClientData, Notification](FVellAccountId Local, FVellAccountId Target, TAV_EFriendRelation Previous,
                                   TAV_EFriendRelation Current)
        {
            const TAV_Friends_OnFriendsUpdateInfo Info{ClientData, Local.Handle, Target.Handle, Previous, Current};
            Notification(&Info);
        });
    return Id;
}

void FFriendClient::RemoveNotifyFriendsUpdate(uint64 NotificationId)
{
    if (NotificationId == 0)
    {
        TAV_LOG(LogTAVFriends, Warning, u"Attempted to remove a handler with an invalid notification id.");
        return;
    }
    uint64 Id = NotificationId;
    if (!FriendsUpdateListeners.RemoveByHandle(Id))
    {
        TAV_LOG(LogTAVFriends, Warning,
                u"Attempted to close a listener for friends updates that was not bound. NotificationId=[%llu]",
                static_cast<unsigned long long>(NotificationId));
        return;
    }
    TAV_LOG(LogTAVFriends, Log, u"Successfully closed a listener.");
}
} // namespace Vell::Tarnwick
