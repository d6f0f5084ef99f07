/// \file The Steam provider's friends service: friend lists, single friends and blocked players from the Steam
/// client, a per-account cache of Steam relationships with its change notifications, and the local user's Steam
/// rich presence.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/NotificationList.h"
#include "Sdk/Platform/PlatformListeners.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamClient.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"

namespace Vell::Tarnwick
{
class FIntegratedSteam;
struct FSteamListQuery;

// Steam ids as inner cache keys: low word plus 23 times high word.
struct FSteamIdKeyTraits
{
    static uint32 Hash(uint64 Key) { return uint32(Key) + 23u * uint32(Key >> 32); }
    static bool Equals(uint64 A, uint64 B) { return A == B; }
};

// Every query is answered on a later platform tick, exactly once (not at all once the platform is gone). Steam
// callbacks, queries and notifications run on the game thread only; no locks.
class FIntegratedSteamFriends final : public TIntegratedServiceSlots<IIntegratedFriends>,
                                      public TSharedSelf<FIntegratedSteamFriends>
{
public:
    using FRelationships = THashMap<uint64, FSteamRelationshipInfo, FSteamIdKeyTraits>;

    FWideString GetName() const override { return u"IntegratedSteamFriends"; }
    EIntegratedServiceType GetType() const override { return EIntegratedServiceType::Friends; }

    TAV_EResult Initialize(const TSharedPointer<IIntegratedPlatform>& InProvider) override;
    // Clears what the service wrote to Steam, then drops its callbacks and its presence subscription.
    void PreShutdown() override;
    // Drops the callbacks and the subscription too: a failed provider start skips PreShutdown.
    void Shutdown() override;
    void HandleLoginStatusChanged(FVellAccountId Account, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged_Platform(const TSharedPointer<FLocalPlatformUser>& User, int32 Previous,
                                           int32 Current) override;

    void QueryFriends(FVellAccountId LocalUser, TCallable<void(const FFriendsResult&)>&& Completion) override;
    void QueryFriend(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target,
                     TCallable<void(const FFriendResult&)>&& Completion) override;
    // Blocked, ignored and ignored-friend entries; the service calls it itself on account login.
    void QueryBlockList(FVellAccountId LocalUser, TCallable<void(const FFriendsResult&)>&& Completion);
    uint64 AddFriendInfoUpdatedListener(FFriendInfoListener&& Listener) override;
    void RemoveFriendInfoUpdatedListener(uint64& Id) override;
    // Every failure answers blocked.
    void QueryPlayerIsBlocked(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target,
                              TOptionalValue<int32> Unused, TCallable<void(TAV_EResult, bool)>&& Completion) override;
    // True without the friends interface or when the Steam user itself shows offline.
    bool IsLocalUserOffline() const override;
    // QueryFriends for the first local user logged in on Steam and on its account; its answer goes nowhere.
    void RefreshFriendsOfFirstLocalUser();

    // The cached relationships of an account; null when it has none.
    const FRelationships* FindRelationships(FVellAccountId Account) const
    {
        return RelationshipCache.Find(Account.Handle);
    }

private:
    SteamAbi::FInterface* GetCachedSteamFriends() const;
    bool IsLoggedInToSteam(FVellAccountId Account) const;
    TSharedPointer<FLocalPlatformUser> FindFirstSteamUser() const;
    FWideString LocalProductId() const;
    void SetRichPresence(const char* Key, const char* Value) const;
    void WriteStatus(const TOptionalValue<FWideString>& Text) const;
    void DropRegistrations();

    // Query is one of the two static descriptions.
    void EnqueueListQuery(const FSteamListQuery& Query, FVellAccountId LocalUser,
                          TCallable<void(const FFriendsResult&)>&& Completion);
    void RunListQuery(const FSteamListQuery& Query, FVellAccountId Local,
                      TCallable<void(const FFriendsResult&)>& Completion);
    void RunQueryFriend(FVellAccountId Local, const FIntegratedPlatformAccountId& Target,
                        TCallable<void(const FFriendResult&)>& Completion);
    void RunQueryPlayerIsBlocked(FVellAccountId Local, const FIntegratedPlatformAccountId& Target,
                                 TCallable<void(TAV_EResult, bool)>& Completion);
    void UpdateRelationshipsFromFriendInfos(FVellAccountId Local, const TArray<FFriendInfo>& Infos);
    void UpdateRelationshipsFromSteamIds(FVellAccountId Local, const TArray<uint64>& Ids);
    enum class ERelationshipNotice : uint8
    {
        Updated,
        Removed,
        BlockedChanged,
    };
    struct FRelationshipNotice
    {
        TAV_BITWISE_RELOCATABLE;
        ERelationshipNotice Kind;
        uint64 SteamId;
        FFriendInfo Record;
        bool bBlocked;
    };
    // Built: the entry's record when the caller built it this tick, else null. What changed goes to Notices.
    void UpdateFriendRelationship(FRelationships& Cache, uint64 SteamId,
                                  const TOptionalValue<FSteamRelationshipInfo>& NewRel, const FWideString& ProductId,
                                  bool bLocalUserOffline, const FFriendInfo& Built,
                                  TArray<FRelationshipNotice>& Notices);
    void BroadcastNotices(FVellAccountId Local, const TArray<FRelationshipNotice>& Notices) const;
    void OnPersonaStateChange(const void* Payload);
    void OnFriendRichPresenceUpdate(const void* Payload);
    void OnPresenceChanged(FVellAccountId Local, FVellAccountId Target);
    template <typename Body> void Enqueue(Body&& Run);

    THashMap<TAV_VellAccountId, FRelationships> RelationshipCache;
    FSteamCallback PersonaChange;
    FSteamCallback RichPresenceUpdate;
    FNameKey PresenceSubscription;
    TPlatformListenerList<void(FVellAccountId, const FFriendInfo&)> Listeners;
    mutable SteamAbi::FInterface* CachedFriends = nullptr;
    TWeakPointer<FIntegratedSteam> SteamProvider;
};
} // namespace Vell::Tarnwick
