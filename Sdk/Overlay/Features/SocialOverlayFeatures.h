/// \file The six features of the social overlay, in the order the host makes them.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Sdk/Overlay/Model/OverlayIntentMessage.h"
#include "Sdk/Overlay/Model/SocialOverlayDocuments.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Overlay/Social/SocialOverlayFeatureCommon.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Services/Friends/FriendsStateUpdate.h"
#include "Sdk/Services/Friends/SocialOverlayRequests.h"

namespace Vell::Tarnwick
{
class IIntegratedPlatform;
class FIntegratedSteamFriendInfo;
// Registers a feature's handler of RecordType's intent, bound weakly: once the feature is gone the intent completes
// with TAV_UnexpectedError.
template <typename FeatureType, typename RecordType>
FNameKey AddFeatureIntentHandler(FNotificationRegistry& Hub, const TWeakPointer<FSocialOverlayFeatureCommon>& Weak,
                                 FSocialOverlayIntent (FeatureType::*Member)(FVellAccountId, const RecordType&))
{
    return AddIntentHandler<RecordType>(Hub,
                                        [Weak, Member](FVellAccountId LocalUser, const RecordType& Record)
                                        {
                                            if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
                                                return (static_cast<FeatureType*>(Self.Get())->*Member)(LocalUser,
                                                                                                        Record);
                                            FSocialOverlayIntent Intent = MakeSocialOverlayIntent<RecordType>();
                                            Intent.Complete(TAV_UnexpectedError);
                                            return Intent;
                                        });
}

// A callable that runs Step (taking FeatureType&) on the feature while it lives; the event handlers' binding.
template <typename FeatureType> auto MakeFeatureStepRunner(const TWeakPointer<FSocialOverlayFeatureCommon>& Weak)
{
    return [Weak](auto&& Step)
    {
        if (const TSharedPointer<FSocialOverlayFeatureCommon> Self = Weak.Pin())
            Step(*static_cast<FeatureType*>(Self.Get()));
    };
}

// Carries out the game's platform requests (friend invites, block, report) on the page.
class FPlatformRequestsFeature : public FSocialOverlayFeatureCommon
{
public:
    void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
              const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock Clock) override;
    // Every request still pending is answered TAV_Canceled on a later tick, so that no game call is left open.
    void Shutdown() override;
    void StartForUser(FVellAccountId PrimaryUser, FVellAccountId LocalUser) override;
    void OnLocalUserRemoved(FVellAccountId LocalUser) override;
    // A request only the page can carry out ends when the user's page cannot load: those waiting when a load fails,
    // and those made while the last load failed and no other runs, end TAV_UI_SocialOverlayLoadError (later tick).
    void OnPageLoadStarted(FVellAccountId LocalUser) override;
    void OnPageLoadFailed(FVellAccountId LocalUser, int32 Result) override;
    EOverlayFeature::Type GetFeatureBit() const override { return EOverlayFeature::PlatformRequests; }

    void HandlePlatformRequest(FVellAccountId LocalUser, FVellAccountId Target, int32 Action,
                               const Vell::Tarnwick::FPlatformRequestCompletion& Completion);
    FSocialOverlayIntent HandleRequestResultIntent(FVellAccountId LocalUser, const FRequestResultIntent& Answer);
    int32 NumPendingRequests(FVellAccountId LocalUser) const;

protected:
    const char16_t* DisabledMessage() const override
    {
        return u"Social Overlay: `application management` feature disabled by overlay.";
    }
    const char16_t* FeatureListMessage() const override
    {
        return u"Social Overlay: `application management` could not determine feature list state.";
    }

private:
    struct FPendingRequest
    {
        TAV_BITWISE_RELOCATABLE;
        FWideString RequestId;
        uint8 Action = 0;
        FVellAccountId Target;
        Vell::Tarnwick::FPlatformRequestCompletion Completion;
    };
    void OnTargetDisplayName(FVellAccountId LocalUser, FVellAccountId Target, uint8 Action,
                             const Vell::Tarnwick::FPlatformRequestCompletion& Completion, TAV_EResult Result,
                             const FWideString& Name);
    // Takes the request out and posts its completion with Result; TAV_NotFound when it is not pending.
    TAV_EResult CompletePendingRequest(FVellAccountId LocalUser, const FWideString& RequestId, TAV_EResult Result);
    void PostCompletions(TArray<FPendingRequest>&& Requests, TAV_EResult Result);
    // Ends the user's request RequestId as one the page cannot show (LoadResult: the failed load's), with its line.
    void FailUnshownRequest(FVellAccountId LocalUser, const FWideString& RequestId, int32 LoadResult);

    THashMap<FVellAccountId, TArray<FPendingRequest>> PendingRequests;
    // Users whose last page load failed, with its result, while no other load runs.
    THashMap<FVellAccountId, int32> FailedPages;
};

// Keeps the friends (and for new friends a first presence) of each local user's documents from the Friends client,
// and opens the integrated platform's profile of a user for the page.
class FFriendsFeature : public FSocialOverlayFeatureCommon
{
public:
    void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
              const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock Clock) override;
    void Shutdown() override { ShutdownCommon(); }
    void StartForUser(FVellAccountId PrimaryUser, FVellAccountId LocalUser) override;
    EOverlayFeature::Type GetFeatureBit() const override { return EOverlayFeature::Friends; }

    void HandleFriendsStateUpdateRequest(FVellAccountId LocalUser, FVellAccountId Friend, TOptionalValue<int32> Status,
                                         const Vell::Tarnwick::FFriendsStateRecord* Record);
    FSocialOverlayIntent HandleNativeProfileIntent(FVellAccountId LocalUser, const FNativeProfileIntent& Intent);
    void OnIntegratedPlatformUserResolved(FVellAccountId LocalUser,
                                          const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Provider);
    void OnIntegratedFriendRemoved(FVellAccountId LocalUser, const FIntegratedPlatformAccountId& Target);
    // One platform friend's status and, unless blocked, presence into the user's documents; the presence feature's
    // friend-info listeners call it too.
    static void
    HandleIntegratedFriendStatus(const TWeakPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                                 const TSharedPointer<const Vell::Tarnwick::FIntegratedSteamFriendInfo>& Info);

protected:
    const char16_t* DisabledMessage() const override
    {
        return u"Social Overlay: 'friends' feature disabled by overlay.";
    }
    const char16_t* FeatureListMessage() const override
    {
        return u"Social Overlay: `friends` could not determine feature list state.";
    }
};

// Keeps each local user's presences from the Presence client's cache, with whether the user can join each friend
// or is already with them, and hands the page's "join-game" to the game.
class FPresenceFeature : public FSocialOverlayFeatureCommon
{
public:
    void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
              const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock Clock) override;
    // Drops every friend-info listener first.
    void Shutdown() override;
    void StartForUser(FVellAccountId PrimaryUser, FVellAccountId LocalUser) override;
    void OnLocalUserRemoved(FVellAccountId LocalUser) override;
    EOverlayFeature::Type GetFeatureBit() const override { return EOverlayFeature::Presence; }

    void HandlePresenceStateUpdateRequest(FVellAccountId LocalUser, FVellAccountId Target);
    FSocialOverlayIntent HandleJoinGameIntent(FVellAccountId LocalUser, const FJoinGameIntent& Intent);
    // One friend-info listener per local user and platform type, feeding the friends feature's platform friends.
    void SubscribeIntegratedFriends(FVellAccountId LocalUser,
                                    const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Provider);
    int32 NumIntegratedFriendSubscriptions(FVellAccountId LocalUser) const
    {
        const THashMap<FInternedName, uint64>* Listeners = IntegratedFriendSubscriptions.Find(LocalUser);
        return Listeners ? Listeners->Num() : 0;
    }

protected:
    const char16_t* DisabledMessage() const override
    {
        return u"Social Overlay: 'presence' feature disabled by overlay.";
    }
    const char16_t* FeatureListMessage() const override
    {
        return u"Social Overlay: `presence` could not determine feature list state.";
    }

private:
    THashMap<FVellAccountId, THashMap<FInternedName, uint64>> IntegratedFriendSubscriptions;
};

struct FSendGameInviteContext;

// What the local user is playing and what the page can do with other players in it: "game-info", the received
// invites and requests to join, and (sub-feature "game.lobbies") the active lobby and its members; the page's nine
// game intents. Notification handlers hold only the platform, so the documents stay current while it lives.
class FGameFeature : public FSocialOverlayFeatureCommon
{
public:
    void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
              const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock Clock) override;
    void Shutdown() override;
    void StartForUser(FVellAccountId PrimaryUser, FVellAccountId LocalUser) override;
    EOverlayFeature::Type GetFeatureBit() const override { return EOverlayFeature::Game; }

    const TWeakPointer<FVaveRazidPlatform>& GetPlatform() const { return Platform; }
    // The registrations each group holds now: "game", "game.lobbies", "game.requesttojoin".
    int32 NumGameRegistrations() const { return Registrations.Num(); }
    int32 NumLobbyRegistrations() const { return LobbyRegistrations.Num(); }
    int32 NumRequestToJoinRegistrations() const { return RequestToJoinRegistrations.Num(); }

    FSocialOverlayIntent HandleAcceptGameInviteIntent(FVellAccountId LocalUser, const FAcceptGameInviteIntent& Intent);
    FSocialOverlayIntent HandleDismissGameInviteIntent(FVellAccountId LocalUser,
                                                       const FDismissGameInviteIntent& Intent);
    FSocialOverlayIntent HandleSendGameInviteIntent(FVellAccountId LocalUser, const FSendGameInviteIntent& Intent);
    FSocialOverlayIntent HandleRemoveFromLobbyIntent(FVellAccountId LocalUser, const FRemoveFromLobbyIntent& Intent);
    FSocialOverlayIntent HandlePromoteLobbyMemberIntent(FVellAccountId LocalUser,
                                                        const FPromoteLobbyMemberIntent& Intent);
    FSocialOverlayIntent HandleLeaveLobbyIntent(FVellAccountId LocalUser, const FLeaveLobbyIntent& Intent);
    FSocialOverlayIntent HandleSendRequestToJoinIntent(FVellAccountId LocalUser,
                                                       const FSendRequestToJoinIntent& Intent);
    FSocialOverlayIntent HandleAcceptRequestToJoinIntent(FVellAccountId LocalUser,
                                                         const FAcceptRequestToJoinIntent& Intent);
    FSocialOverlayIntent HandleRejectRequestToJoinIntent(FVellAccountId LocalUser,
                                                         const FRejectRequestToJoinIntent& Intent);

    // The invite's routes, in order: the service route, then the native one (when taken); the intent ends when the
    // last route reported.
    void DispatchGameInvite(const TSharedPointer<FSendGameInviteContext>& Context);
    // One route reported: the first success stays; the last report ends the intent and drops "outgoing-game-invite".
    virtual void CompleteSendGameInvite(const TSharedPointer<FSendGameInviteContext>& Context, TAV_EResult Result,
                                        const TOptionalValue<FWideString>& Message);

protected:
    const char16_t* DisabledMessage() const override { return u"Social Overlay: 'game' feature disabled by overlay."; }
    const char16_t* FeatureListMessage() const override
    {
        return u"Social Overlay: `game` could not determine feature list state.";
    }

private:
    void InitSubFeature(int32 Bit, void (FGameFeature::*Enable)(), void (FGameFeature::*Disable)());
    void InitLobbies();
    void ShutdownLobbies();
    void InitRequestToJoin();
    void ShutdownRequestToJoin();
    void SendServiceInvite(const TSharedPointer<FSendGameInviteContext>& Context, TAV_EResult FailureResult);
    void SendNativeInvite(const TSharedPointer<FSendGameInviteContext>& Context, bool bServiceRouteStarted);

    TArray<FNameKey> LobbyRegistrations;
    TArray<FNameKey> RequestToJoinRegistrations;
};

class FLeaderboardsClient;
class FProductUserIdWaiter;
struct FAchievementDefinition;
struct FPlayerAchievement;

/// A feature that starts Pending and, on the tick after its first waiter, waits for Connect's client token: a token
/// without the feature's grants shuts it down; a failed token, or later a missing product user id, shuts it down until
/// the page's list is applied again (ShouldReload). Its waiters hear the state it reaches, shutdown included.
class FSocialOverlayCheckedFeature : public FSocialOverlayFeatureCommon
{
public:
    int32 ShouldReload(uint32 Candidate) override;
    bool WhenReady(FVellAccountId LocalUser, FReadyCallback&& Callback) override;
    // Leaves the product-user waits: dropping one answers it, and the answer finds the feature disabled.
    void Shutdown() override;
    void Tick(double DeltaSeconds) override;

protected:
    // BeginInit for a feature that starts Pending; the registry when it is to register its handlers, else null.
    TSharedPointer<FNotificationRegistry>
    BeginCheckedInit(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                     const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList);
    // The client token is in effect: the feature checks the token's grants, then Activate or Shutdown.
    virtual void OnClientTokenReady(FVellAccountId LocalUser) = 0;
    // "Achievements", "Leaderboards": the feature as its disabled lines name it.
    virtual const char16_t* LogTitle() const = 0;
    virtual const char16_t* UnableToReadyMessage() const = 0;
    // Ready, the waiters answered with it; false when the feature was ready already.
    bool Activate();
    // The product user id of the user, on a tick the feature gives; without one the feature shuts down for missing
    // authorization.
    void WaitForProductUser(FVellAccountId LocalUser, TCallable<void(FProductUserId)>&& Then);
    void KeepWaiter(TSharedPointer<Vell::Tarnwick::FProductUserIdWaiter> Waiter);
    void DisableForMissingAuthorization();

    FSocialOverlayWaiterQueue Waiters;
    // The user whose page asked first while Pending.
    FVellAccountId ReadyUser;

private:
    void RunReadyCheck();
    void OnClientAuthStatus(TAV_EResult Result);
    void RemoveClientAuthListeners();

    TArray<TSharedPointer<Vell::Tarnwick::FProductUserIdWaiter>> ProductUserWaits;
    TArray<uint64> ClientAuthListeners;
    bool bDisabledForMissingAuthorization = false;
};

// Each local user's achievements from the Achievements client: ready once the client token grants the feature, then
// the player's achievements and the definitions are fetched (one definitions query at a time for the whole feature)
// and written; kept current from the client's reports, the locale, the page's "refresh-achievements" and expiry.
class FAchievementsFeature final : public FSocialOverlayCheckedFeature
{
public:
    enum class ERefreshState : uint8
    {
        None = 0,
        QueryingPlayerData = 1,
        PlayerDataReady = 2,
        Complete = 3,
    };
    static constexpr uint8 ForceDefinitions = 1;
    static constexpr uint8 ForcePlayerData = 2;

    EOverlayFeature::Type GetFeatureBit() const override { return EOverlayFeature::Achievements; }
    void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
              const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock Clock) override;
    void UpdateConfiguration(const FWideString& SectionName) override;
    void OnOverlayShown(FVellAccountId LocalUser) override;
    void Shutdown() override;
    void StartForUser(FVellAccountId PrimaryUser, FVellAccountId LocalUser) override;

    FSocialOverlayIntent HandleRefreshAchievementsIntent(FVellAccountId LocalUser,
                                                         const FRefreshAchievementsIntent& Ask);
    void OnPlayerAchievementsUpdated(FProductUserId User);
    void OnDefinitionsUpdated(FVellAccountId LocalUser, int32 Count);
    void OnAchievementsUnlocked(FProductUserId User, const TArray<FWideString>& Ids);
    void OnLocaleChanged();

    ERefreshState GetRefreshState(FVellAccountId LocalUser) const;
    bool IsDefinitionsQueryInFlight() const { return bDefinitionsInFlight; }
    float GetExpirationSeconds() const { return ExpirationSeconds; }

    // The entry's parts as the player record, its stats and the definition give them.
    static void ApplyPlayerAchievement(FOverlayAchievement& Entry, const Vell::Tarnwick::FPlayerAchievement& Record);
    static void ApplyStatInfo(FOverlayAchievement& Entry, const Vell::Tarnwick::FPlayerAchievement& Record);
    static void ApplyDefinition(FOverlayAchievement& Entry, const Vell::Tarnwick::FAchievementDefinition& Definition);
    // Upsert: texts and status replaced, the optional fields only when the update carries them.
    static void UpsertAchievement(FSocialOverlayUserContext& Context, const FWideString& Id,
                                  const FOverlayAchievement& Update);

protected:
    void OnClientTokenReady(FVellAccountId LocalUser) override;
    const char16_t* LogTitle() const override { return u"Achievements"; }
    const char16_t* DisabledMessage() const override
    {
        return u"Social Overlay: 'achievements' feature disabled by overlay.";
    }
    const char16_t* FeatureListMessage() const override
    {
        return u"Social Overlay: `achievements` could not determine feature list state.";
    }
    const char16_t* UnableToReadyMessage() const override
    {
        return u"Social Overlay: 'achievements' unable to ready .";
    }

private:
    using FIntentContext = TOptionalValue<FSocialOverlayIntent>;
    void RefreshAchievements(FVellAccountId LocalUser, FProductUserId User, uint8 Flags, FIntentContext Intent);
    void RefreshPlayerData(FVellAccountId LocalUser, FProductUserId User, uint8 Flags, FIntentContext Intent);
    void RefreshDefinitions(FVellAccountId LocalUser, FProductUserId User, uint8 Flags, FIntentContext Intent);
    void OnAchievementsDataReady(FVellAccountId LocalUser, FProductUserId User, TAV_EResult Result, uint8 Flags,
                                 FIntentContext Intent);
    void FinishIntent(FVellAccountId LocalUser, FIntentContext& Intent, TAV_EResult Result);
    void SetRefreshState(FVellAccountId LocalUser, ERefreshState Value);
    void SetAchievementEntry(FVellAccountId LocalUser, const FWideString& Id, const FOverlayAchievement& Entry);

    bool bDefinitionsInFlight = false;
    mutable std::recursive_mutex RefreshLock;
    THashMap<FVellAccountId, ERefreshState> RefreshStates;
    FSocialOverlayClock Clock = nullptr;
    float ExpirationSeconds = 590.0f;
    THashMap<FVellAccountId, float> NextRefreshTimes;
};

// The product's leaderboards and the one the page views (its world ranking, or the scores of users the page names)
// from the Leaderboards client, written for every local user. Off in the default feature set; ready once the client
// token grants leaderboards and stats.
class FLeaderboardsFeature final : public FSocialOverlayCheckedFeature
{
public:
    EOverlayFeature::Type GetFeatureBit() const override { return EOverlayFeature::Leaderboards; }
    void Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
              const TSharedPointer<FSocialOverlayFeatureList>& InFeatureList, FSocialOverlayClock Clock) override;
    void StartForUser(FVellAccountId PrimaryUser, FVellAccountId LocalUser) override;

    FSocialOverlayIntent HandleViewWorldLeaderboard(FVellAccountId LocalUser, const FViewWorldLeaderboardIntent& Ask);
    FSocialOverlayIntent HandleViewFriendsLeaderboards(FVellAccountId LocalUser,
                                                       const FViewFriendsLeaderboardIntent& Ask);
    void OnDefinitionsUpdated();
    void OnRanksUpdated(const FWideString& LeaderboardId, const TOptionalValue<FCalendarTime>& Start,
                        const TOptionalValue<FCalendarTime>& End);
    void OnUserScoresUpdated(const FWideString& LeaderboardId, const TOptionalValue<FCalendarTime>& Start,
                             const TOptionalValue<FCalendarTime>& End);

    // Every key before and after is marked changed, then the entries are replaced.
    static void SetLeaderboardsDocument(FSocialOverlayUserContext& Context,
                                        const THashMap<FWideString, FOverlayLeaderboardDefinition>& Entries);
    static void SetRecordsDocument(FSocialOverlayUserContext& Context,
                                   const THashMap<int32, FOverlayLeaderboardRecord>& Records);

protected:
    void OnClientTokenReady(FVellAccountId LocalUser) override;
    const char16_t* LogTitle() const override { return u"Leaderboards"; }
    const char16_t* DisabledMessage() const override
    {
        return u"Social Overlay: 'leaderboards' feature disabled by overlay.";
    }
    const char16_t* FeatureListMessage() const override
    {
        return u"Social Overlay: `leaderboards` could not determine feature list state.";
    }
    const char16_t* UnableToReadyMessage() const override
    {
        return u"Social Overlay: 'leaderboards' feature unable to ready.";
    }

private:
    void RefreshLeaderboards(FVellAccountId ReferenceUser, FVellAccountId LocalUser, bool bForced);
    void OnDefinitionsQueried(FVellAccountId QueryUser, TAV_EResult Result);
    // The current view for every overlay user: the info replaced whole, then the records.
    void WriteView(const FOverlayLeaderboardInfo& Info, const THashMap<int32, FOverlayLeaderboardRecord>& Records);
    void FinishViewIntent(FVellAccountId LocalUser, FSocialOverlayIntent& Intent, TAV_EResult Result,
                          const char16_t* Message = nullptr);
    // A view's next step once the local product user is known and the token still grants leaderboards.
    using FViewStep = TCallable<void(FLeaderboardsFeature&, Vell::Tarnwick::FLeaderboardsClient&, FVellAccountId,
                                     FProductUserId, FSocialOverlayIntent&)>;
    void StartView(FVellAccountId LocalUser, const FSocialOverlayIntent& Intent, FViewStep&& Step);
    // A view query's completion: the final result completes the intent.
    TCallable<void(TAV_EResult)> MakeViewCompletion(FVellAccountId LocalUser, const FSocialOverlayIntent& Intent);
    TArray<FVellAccountId> OverlayUsers() const;

    TArray<FVellAccountId> RememberedUsers;
    // Each new view; a late display name of an older view is dropped.
    uint64 ViewSerial = 0;
};
} // namespace Vell::Tarnwick
