/// \file The Friends client's block list: its getters and listeners, the silent load, and the one-entry changes of
/// push messages.
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Friends/FriendTasks.h"

namespace Vell::Tarnwick
{
namespace
{
// The getters' Auth step: false after the Error line and the invalid-usage record.
bool CheckBlockListReader(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                          const char16_t* ApiName, const char16_t* OptionsName)
{
    const TAV_EResult Code = CheckLocalUserAuth(Platform.Pin(), LocalUser);
    if (Code == TAV_Success)
        return true;
    TAV_LOG(LogTAVFriends, Error, u"Invalid parameter %s.LocalUserId reason: is not a valid account ID, Result: %s",
            OptionsName, *ResultCodeToWideString(Code));
    RecordUsageOutcome(Platform, FFriendClient::UsageComponentName, ApiName, EUsageOutcome::InvalidUsage);
    return false;
}
} // namespace

int32 FFriendClient::GetBlockedUsersCount(const TAV_Friends_GetBlockedUsersCountOptions* Options) const
{
    const char16_t* ApiName = u"TAV_Friends_GetBlockedUsersCount";
    const FVellAccountId LocalUser{Options->LocalUserId};
    if (!TUsageCall<>(Platform, UsageComponentName, ApiName)
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVFriends, EUsageOutcome::NotRecorded) ||
        !CheckBlockListReader(Platform, LocalUser, ApiName, u"TAV_Friends_GetBlockedUsersCountOptions"))
        return 0;
    const FFriendsUserData* Record = FindUserData(LocalUser);
    if (!Record)
    {
        TAV_LOG(LogTAVFriends, Warning, u"Cannot get blocked users count. User data not found.");
        return 0;
    }
    return Record->BlockedUsers.Num();
}

FVellAccountId FFriendClient::GetBlockedUserAtIndex(const TAV_Friends_GetBlockedUserAtIndexOptions* Options) const
{
    const char16_t* ApiName = u"TAV_Friends_GetBlockedUserAtIndex";
    const FVellAccountId LocalUser{Options->LocalUserId};
    if (!TUsageCall<>(Platform, UsageComponentName, ApiName)
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVFriends, EUsageOutcome::NotRecorded) ||
        !CheckBlockListReader(Platform, LocalUser, ApiName, u"TAV_Friends_GetBlockedUserAtIndexOptions"))
        return FVellAccountId::GetInvalid();
    const FFriendsUserData* Record = FindUserData(LocalUser);
    if (!Record)
    {
        TAV_LOG(LogTAVFriends, Warning, u"Cannot get blocked user at index. Data for the local user not found.");
        return FVellAccountId::GetInvalid();
    }
    if (Options->Index < 0 || Options->Index >= Record->BlockedUsers.Num())
    {
        TAV_LOG(LogTAVFriends, Warning, u"Cannot get blocked user at index. Index is invalid.");
        return FVellAccountId::GetInvalid();
    }
    return Record->BlockedUsers[Options->Index];
}

uint64 FFriendClient::AddNotifyBlockedUsersUpdate(const TAV_Friends_AddNotifyBlockedUsersUpdateOptions* Options,
                                                  void* ClientData,
                                                  TGameFunction<TAV_Friends_OnBlockedUsersUpdateCallback> Notification)
{
    if (!TUsageCall<>(Platform, UsageComponentName, u"TAV_Friends_AddNotifyBlockedUsersUpdate")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVFriends, EUsageOutcome::NotRecorded))
        return 0;
    const uint64 Id = DrawNotificationId();
    BlockedUsersUpdateListeners.Add(
        Id,
        [ClientData, Notification](FVellAccountId Local, FVellAccountId Target, int32 bBlocked)
        {
            const TAV_Friends_OnBlockedUsersUpdateInfo Info{ClientData, Local.Handle, Target.Handle, bBlocked};
            Notification(&Info);
        });
    return Id;
}

void FFriendClient::RemoveNotifyBlockedUsersUpdate(uint64 NotificationId)
{
    if (NotificationId == 0)
    {
        TAV_LOG(LogTAVFriends, Warning,
                u"Attempted to remove a listener for blocked users updates with an invalid notification id.");
        return;
    }
    uint64 Id = NotificationId;
    if (!BlockedUsersUpdateListeners.RemoveByHandle(Id))
    {
        TAV_LOG(LogTAVFriends, Warning,
                u"Attempted to remove a listener for blocked users updates that was not bound. NotificationId=[%llu]",
                static_cast<unsigned long long>(NotificationId));
        return;
    }
    TAV_LOG(LogTAVFriends, Verbose, u"Successfully removed a listener for blocked users updates.");
}

void FFriendClient::QueryBlockListPrivate(FVellAccountId LocalUser, FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TAV_EResult Code = CheckLocalUserAuth(Pinned, LocalUser);
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (Code != TAV_Success || !Manager)
    {
        if (Completion.IsBound())
            Completion(Code != TAV_Success ? Code : TAV_UnexpectedError);
        return;
    }
    const TWeakPointer<FFriendClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FQueryBlockListTask>(
        [Manager](const TSharedPointer<FQueryBlockListTask>& Task) { Manager->AddUserAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), LocalUser,
        [Weak, LocalUser, Completion = std::move(Completion)](const TWebResult<TArray<FWideString>>* Result)
        {
            const TSharedPointer<FFriendClient> Self = Weak.Pin();
            if (!Self)
                return;
            if (Result->IsValue())
            {
                FFriendsUserData& Record = Self->FindOrAddUserData(LocalUser);
                Record.BlockedUsers.Reset();
                for (const FWideString& Text : Result->GetValue())
                {
                    // An empty id gives the invalid id (after the registry's warning) and blocks nobody.
                    const FVellAccountId Blocked = FVellAccountId::FromString(Text);
                    if (Blocked.IsValid())
                        Record.BlockedUsers.Add(Blocked);
                }
            }
            if (Completion.IsBound())
                Completion(Result->IsValue() ? TAV_Success : Result->GetResultCode());
        });
}

TOptionalValue<bool> FFriendClient::IsBlockedPrivate(FVellAccountId LocalUser, FVellAccountId TargetUser) const
{
    if (!LocalUser.IsValid() || !TargetUser.IsValid())
    {
        TAV_LOG(LogTAVFriends, Error, u"Specified local user id or target user id is invalid");
        return {};
    }
    const FFriendsUserData* Record = FindUserData(LocalUser);
    if (!Record)
    {
        TAV_LOG(LogTAVFriends, Error, u"Specified local user id not found (%s)", *LocalUser.ToRedactedString());
        return {};
    }
    return Record->BlockedUsers.Contains(TargetUser);
}

void FFriendClient::AddBlockListEntry(FVellAccountId LocalUser, FVellAccountId TargetUser)
{
    TAV_LOG(LogTAVFriends, Log, u"AddBlockListEntry. LocalUserId: %s, TargetUserId: %s", *LocalUser.ToRedactedString(),
            *TargetUser.ToRedactedString());
    FFriendsUserData& Record = FindOrAddUserData(LocalUser);
    if (!Record.BlockedUsers.Contains(TargetUser))
        Record.BlockedUsers.Add(TargetUser);
    NotifyBlockedUsersUpdate(LocalUser, TargetUser, 1);
}

void FFriendClient::RemoveBlockListEntry(FVellAccountId LocalUser, FVellAccountId TargetUser)
{
    TAV_LOG(LogTAVFriends, Log, u"RemoveBlockListEntry. LocalUserId: %s, TargetUserId: %s",
            *LocalUser.ToRedactedString(), *TargetUser.ToRedactedString());
    FFriendsUserData& Record = FindOrAddUserData(LocalUser);
    for (int32 Index = Record.BlockedUsers.Num() - 1; Index >= 0; --Index)
    {
        if (Record.BlockedUsers[Index] == TargetUser)
            Record.BlockedUsers.SwapRemoveAt(Index, 1, false);
    }
    NotifyBlockedUsersUpdate(LocalUser, TargetUser, 0);
}

void FFriendClient::NotifyBlockedUsersUpdate(FVellAccountId LocalUser, FVellAccountId TargetUser, int32 bBlocked) const
{
    BlockedUsersUpdateListeners.BroadcastSnapshot(LocalUser, TargetUser, bBlocked);
}
} // namespace Vell::Tarnwick
