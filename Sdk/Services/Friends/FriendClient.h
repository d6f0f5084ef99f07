/// \file Vell::Tarnwick::FFriendClient, the component behind the Friends interface: per local user the friend
/// relations (friends, sent and received invites) in creation order with their nicknames and the block list, filled
/// by friends queries, kept current by push messages, and friend invites handed to the social overlay.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_friends.h"

class FVaveRazidPlatform;
struct FFriendsSummaryModel;

namespace Vell::Tarnwick
{
struct FUserInfoRecord;
struct FVellConnectInboundMessage;

// What a local user keeps of one target: never TAV_FR_None while it exists.
struct FFriendEntry
{
    TAV_BITWISE_RELOCATABLE;
    TAV_EFriendRelation Relation = TAV_FR_None;
    // Set only from friend records, never from invites.
    TOptionalValue<FWideString> Nickname;
};

// The push message types the client handles, in handler order.
inline constexpr int32 FriendsMessageTypeCount = 7;

// One local user's state, from the first need until the user logs out.
struct FFriendsUserData
{
    TAV_BITWISE_RELOCATABLE;
    // Until the first successful query ends, query changes notify nobody.
    bool bFriendsQueried = false;
    THashMap<TAV_VellAccountId, FFriendEntry> Friends;
    // Every key of Friends once, in creation order.
    TArray<FVellAccountId> FriendOrder;
    TArray<FVellAccountId> BlockedUsers;
    uint64 MessageHandlers[FriendsMessageTypeCount] = {};
    bool bHandlersRegistered = false;
};

// Notification-registry types the client raises besides FFriendsStateUpdateRequest. BlockedUserChanged: a push message
// blocked (1) or unblocked (0) the target.
struct FBlockedUserChanged
{
    using FSignature = void(FVellAccountId, FVellAccountId, int32);
};

/// Game thread only. Completions, deferred work and push handlers hold it weakly.
class FFriendClient final : public FHttpCompomentCommon, public TSharedSelf<FFriendClient>
{
public:
    // The component's name in usage metrics (its own name, "FriendClient", names it to the rate limiter).
    static constexpr const char16_t* UsageComponentName = u"FriendsClient";
    using FResultCompletion = TCallable<void(TAV_EResult)>;

    FFriendClient();
    ~FFriendClient() override = default;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    // 2: the user's record and push handlers, then a silent block-list load; 0: both go.
    void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"FriendClient"; }

    // ---- Exported operations -------------------------------------------------------------------------------------
    void QueryFriends(const TAV_Friends_QueryFriendsOptions* Options, void* ClientData,
                      TGameFunction<TAV_Friends_OnQueryFriendsCallback> Callback);
    void SendInvite(const TAV_Friends_SendInviteOptions* Options, void* ClientData,
                    TGameFunction<TAV_Friends_OnSendInviteCallback> Callback);
    void AcceptInvite(const TAV_Friends_AcceptInviteOptions* Options, void* ClientData,
                      TGameFunction<TAV_Friends_OnAcceptInviteCallback> Callback);
    void RejectInvite(const TAV_Friends_RejectInviteOptions* Options, void* ClientData,
                      TGameFunction<TAV_Friends_OnRejectInviteCallback> Callback);
    int32 GetFriendsCount(const TAV_Friends_GetFriendsCountOptions* Options) const;
    FVellAccountId GetFriendAtIndex(const TAV_Friends_GetFriendAtIndexOptions* Options) const;
    TAV_EFriendRelation GetStatus(const TAV_Friends_GetStatusOptions* Options) const;
    uint64 AddNotifyFriendsUpdate(const TAV_Friends_AddNotifyFriendsUpdateOptions* Options, void* ClientData,
                                  TGameFunction<TAV_Friends_OnFriendsUpdateCallback> Notification);
    void RemoveNotifyFriendsUpdate(uint64 NotificationId);
    int32 GetBlockedUsersCount(const TAV_Friends_GetBlockedUsersCountOptions* Options) const;
    FVellAccountId GetBlockedUserAtIndex(const TAV_Friends_GetBlockedUserAtIndexOptions* Options) const;
    uint64 AddNotifyBlockedUsersUpdate(const TAV_Friends_AddNotifyBlockedUsersUpdateOptions* Options, void* ClientData,
                                       TGameFunction<TAV_Friends_OnBlockedUsersUpdateCallback> Notification);
    void RemoveNotifyBlockedUsersUpdate(uint64 NotificationId);

    // ---- Internal operations for other components (no version, Auth, rate-limit or usage step) --------------
    int32 GetFriendsCountPrivate(FVellAccountId LocalUser) const;
    // The completion hears TAV_OperationWillRetry while the request is retried, then the final code.
    void QueryFriendsPrivate(FVellAccountId LocalUser, FResultCompletion&& Completion);
    TAV_EFriendRelation GetStatusPrivate(FVellAccountId LocalUser, FVellAccountId TargetUser) const;
    // The nickname the local user gave the target, when it has at least one character.
    const FWideString* FindNickname(FVellAccountId LocalUser, FVellAccountId TargetUser) const;
    void QueryBlockListPrivate(FVellAccountId LocalUser, FResultCompletion&& Completion);
    // Unset (after an Error line) for an unregistered id or a local user without data.
    TOptionalValue<bool> IsBlockedPrivate(FVellAccountId LocalUser, FVellAccountId TargetUser) const;
    bool HasQueriedFriends(FVellAccountId LocalUser) const;

    // ---- Push-message entry points -------------------------------------------------------------------------------
    void AddBlockListEntry(FVellAccountId LocalUser, FVellAccountId TargetUser);
    void RemoveBlockListEntry(FVellAccountId LocalUser, FVellAccountId TargetUser);

    // Null while the user has none. The last user found is remembered: games read one user's friends per frame.
    const FFriendsUserData* FindUserData(FVellAccountId LocalUser) const
    {
        if (LocalUser.Handle != LastFoundUser || !LastFoundUser)
        {
            const FFriendsUserData* Found = Users.Find(LocalUser.Handle);
            if (!Found)
                return nullptr;
            LastFoundUser = LocalUser.Handle;
            LastFoundData = Found;
        }
        return LastFoundData;
    }
    const TWeakPointer<FVaveRazidPlatform>& GetPlatform() const { return Platform; }

    // The merge of a successful query into the user's record (public for the benchmark).
    void MergeSummary(FVellAccountId LocalUser, const FFriendsSummaryModel& Summary);

private:
    using FFriendsUpdateListener =
        TCallable<void(FVellAccountId, FVellAccountId, TAV_EFriendRelation, TAV_EFriendRelation)>;
    using FBlockedUsersUpdateListener = TCallable<void(FVellAccountId, FVellAccountId, int32)>;

    // An add may move every record, so the remembered one is forgotten.
    FFriendsUserData& FindOrAddUserData(FVellAccountId LocalUser)
    {
        LastFoundUser = nullptr;
        return Users.FindOrInsert(LocalUser.Handle);
    }
    void RemoveUserData(FVellAccountId LocalUser)
    {
        LastFoundUser = nullptr;
        Users.Remove(LocalUser.Handle);
    }
    // The only place relations change; the target's entry afterwards, or null. The entry is found again after the
    // listeners ran, and is valid until the next change.
    FFriendEntry* SetFriendRelation(FVellAccountId LocalUser, FVellAccountId TargetUser,
                                    TAV_EFriendRelation NewRelation, bool bNotify);
    void RefreshFriendInfo(FVellAccountId LocalUser, FVellAccountId TargetUser);
    void NotifyBlockedUsersUpdate(FVellAccountId LocalUser, FVellAccountId TargetUser, int32 bBlocked) const;
    void RegisterMessageHandlers(FVellAccountId LocalUser, FFriendsUserData& UserData);
    void RemoveMessageHandlers(FFriendsUserData& UserData);
    // Applies one push message of the type at TypeIndex of the handler table.
    void HandleMessage(int32 TypeIndex, const FVellConnectInboundMessage& Message);

    template <typename OptionsType, typename InfoType>
    void RunInvite(int32 Kind, const char16_t* ApiName, const OptionsType* Options, void* ClientData,
                   TGameFunction<void (*)(const InfoType*)> Callback);

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_VellAccountId, FFriendsUserData> Users;
    mutable TAV_VellAccountId LastFoundUser = nullptr;
    mutable const FFriendsUserData* LastFoundData = nullptr;
    TSortedMap<uint64, FFriendsUpdateListener> FriendsUpdateListeners;
    TSortedMap<uint64, FBlockedUsersUpdateListener> BlockedUsersUpdateListeners;
};
} // namespace Vell::Tarnwick
