/// \file Vell::Tarnwick::FPresenceClient, the component behind the Presence and PresenceModification interfaces.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Services/Presence/PresenceRecord.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_presence.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
struct FPresenceCallback
{
    TAV_BITWISE_RELOCATABLE;
    void* ClientData = nullptr;
    TAV_Presence_SetPresenceCompleteCallback Callback = nullptr;
};

// One local user's presence state, from the first need until the component shuts down.
struct FPresenceUserState
{
    TAV_BITWISE_RELOCATABLE;
    // Others' presence as received; under the user's own id the presence most recently decided.
    THashMap<TAV_VellAccountId, FPresenceRecord> Cache;
    FPresenceRecord Pending;
    TArray<FPresenceCallback> PendingCallbacks;
    bool bHasPending = false;
    double SecondsSinceUpdate = 0.0;
    bool bAutoUpdateForced = false;
    bool bRefreshRequested = false;
};

// A (local user, target user) pair whose presence changed.
struct FPresencePair
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId Local;
    FVellAccountId Target;
    bool operator==(const FPresencePair& Other) const
    {
        return Local.Handle == Other.Local.Handle && Target.Handle == Other.Target.Handle;
    }
};

/// Game thread only.
class FPresenceClient final : public FHttpCompomentCommon, public TSharedSelf<FPresenceClient>
{
public:
    FPresenceClient();
    ~FPresenceClient() override = default;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    // Withdraws every online user's presence; the requests finish during the platform's shutdown wait.
    void PreShutdown() override;
    void Shutdown() override {}
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    // 0: the user's cache goes and its waiting calls are canceled.
    void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override { LoadPresenceConfig(); }
    FWideString GetName() const override { return u"PresenceClient"; }

    // ---- Exported operations -------------------------------------------------------------------------------------
    // Every call makes a new, empty modification for the logged-in user.
    TAV_EResult CreatePresenceModification(const TAV_Presence_CreatePresenceModificationOptions* Options,
                                           TAV_HPresenceModification* OutHandle);
    void SetPresence(const TAV_Presence_SetPresenceOptions* Options, void* ClientData,
                     TAV_Presence_SetPresenceCompleteCallback Callback);
    uint64 AddNotifyOnPresenceChanged(const TAV_Presence_AddNotifyOnPresenceChangedOptions* Options, void* ClientData,
                                      TAV_Presence_OnPresenceChangedCallback Notification);
    void RemoveNotifyOnPresenceChanged(uint64 NotificationId);

    // ---- Internal operations -------------------------------------------------------------------------------------
    // The user's pending record, made from the own record or a fresh Online one with the platform's texts.
    FPresenceRecord& GetOrCreatePendingPresence(FVellAccountId LocalUser);
    // The own record as last decided, or null.
    const FPresenceRecord* GetOwnPresencePrivate(FVellAccountId LocalUser) const;
    // The target's record as received for the local user, or null (also for an invalid id).
    const FPresenceRecord* FindCachedPresence(FVellAccountId LocalUser, FVellAccountId TargetUser) const;
    using FResultCompletion = TCallable<void(TAV_EResult)>;
    // Withdraws the user's presence from the service; TAV_NoConnection on a later tick without a push connection.
    // The user's state and cache stay as they are.
    void SetOfflinePrivate(FVellAccountId LocalUser, FResultCompletion&& Completion);
    // Before a logout: SetOfflinePrivate when enabled (the first result only), else TAV_Success at once.
    void SetOfflineOnLogoutPrivate(FVellAccountId LocalUser, FResultCompletion&& Completion);
    // Every user is sent again on the next tick with a connection, changed or not.
    void ForcePresenceRefresh();

private:
    struct FChangedListener
    {
        TAV_BITWISE_RELOCATABLE;
        uint64 Id;
        void* ClientData;
        TAV_Presence_OnPresenceChangedCallback Notification;
    };
    void LoadPresenceConfig();
    void DispatchUser(FVellAccountId LocalUser, FPresenceUserState& State, float DeltaSeconds,
                      TArray<FPresenceCallback>& Finished);
    void CompleteRequest(FVellAccountId LocalUser, const TArray<FPresenceCallback>& Callbacks, TAV_EResult Code);
    void AddChangedPair(FVellAccountId Local, FVellAccountId Target);

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_VellAccountId, FPresenceUserState> Users;
    TArray<FChangedListener> PresenceChangedListeners;
    TArray<FPresencePair> ChangedPairs;
    bool bSetOfflineOnLogoutEnabled = true;
    bool bSetOfflineOnShutdownEnabled = true;
    double PresenceAutoUpdateInSeconds = 60.0;
};
} // namespace Vell::Tarnwick
