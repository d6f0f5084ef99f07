/// \file Vell::Tarnwick::FPresenceClient, the component behind the Presence and PresenceModification interfaces.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Presence/PresenceFeatureTypes.h"
#include "Sdk/Services/Presence/PresenceRecord.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_presence.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
struct FVellConnectInboundMessage;

struct FPresenceCallback
{
    TAV_BITWISE_RELOCATABLE;
    void* ClientData = nullptr;
    TGameFunction<TAV_Presence_SetPresenceCompleteCallback> Callback = nullptr;
};

// One local user's presence state, from the first need until the component shuts down.
struct FPresenceUserState
{
    TAV_BITWISE_RELOCATABLE;
    // Others' presence as received; under the user's own id the presence most recently decided.
    THashMap<TAV_VellAccountId, FPresenceRecord> Cache;
    // Push handlers of the user's connection; 0 when none.
    uint64 ConnectedHandler = 0;
    uint64 UpdateHandler = 0;
    FPresenceRecord Pending;
    TArray<FPresenceCallback> PendingCallbacks;
    bool bHasPending = false;
    // When the push connection last reported "connected".
    TOptionalValue<double> ConnectedTime;
    double SecondsSinceUpdate = 0.0;
    bool bAutoUpdateForced = false;
    bool bRefreshRequested = false;
    // Per received user, the number of the newest update; a sanitizer answer for an older one is dropped.
    THashMap<TAV_VellAccountId, uint64> ReceivedSequence;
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

struct FPresenceQueryCompletion
{
    TAV_BITWISE_RELOCATABLE;
    void* ClientData = nullptr;
    TGameFunction<TAV_Presence_OnQueryPresenceCompleteCallback> Callback = nullptr;
};

// The queries of one (local user, target user) pair, waiting for the target's presence.
struct FPresenceQueryWaiter
{
    TAV_BITWISE_RELOCATABLE;
    FPresencePair Pair;
    double StartTime = 0.0;
    TArray<FPresenceQueryCompletion> Completions;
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
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    // 2 with the presence permission: the push handlers are bound. 0: the cache, the handlers and the connected time
    // go and the waiting calls are canceled.
    void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override { LoadPresenceConfig(); }
    FWideString GetName() const override { return u"PresenceClient"; }

    // ---- Exported operations -------------------------------------------------------------------------------------
    // Every call makes a new, empty modification for the logged-in user.
    TAV_EResult CreatePresenceModification(const TAV_Presence_CreatePresenceModificationOptions* Options,
                                           TAV_HPresenceModification* OutHandle);
    void SetPresence(const TAV_Presence_SetPresenceOptions* Options, void* ClientData,
                     TGameFunction<TAV_Presence_SetPresenceCompleteCallback> Callback);
    uint64 AddNotifyOnPresenceChanged(const TAV_Presence_AddNotifyOnPresenceChangedOptions* Options, void* ClientData,
                                      TGameFunction<TAV_Presence_OnPresenceChangedCallback> Notification);
    void RemoveNotifyOnPresenceChanged(uint64 NotificationId);
    void QueryPresence(const TAV_Presence_QueryPresenceOptions* Options, void* ClientData,
                       TGameFunction<TAV_Presence_OnQueryPresenceCompleteCallback> Callback);
    bool HasPresence(const TAV_Presence_HasPresenceOptions* Options) const;
    TAV_EResult CopyPresence(const TAV_Presence_CopyPresenceOptions* Options, TAV_Presence_Info** OutInfo) const;
    TAV_EResult GetJoinInfo(const TAV_Presence_GetJoinInfoOptions* Options, char* OutBuffer,
                            int32* InOutBufferLength) const;
    uint64 AddNotifyJoinGameAccepted(const TAV_Presence_AddNotifyJoinGameAcceptedOptions* Options, void* ClientData,
                                     TGameFunction<TAV_Presence_OnJoinGameAcceptedCallback> Notification);
    void RemoveNotifyJoinGameAccepted(uint64 NotificationId);

    // ---- Internal operations -------------------------------------------------------------------------------------
    // The user's pending record, made from the own record or a fresh Online one with the platform's texts.
    FPresenceRecord& GetOrCreatePendingPresence(FVellAccountId LocalUser);
    // The target's cached record, valid until the cache changes; null when there is none.
    const FPresenceRecord* GetCachedPresencePrivate(FVellAccountId LocalUser, FVellAccountId Target) const;
    // A copy of the pending record, else of the own record as last decided; false when there is neither.
    bool GetOwnPresencePrivate(FVellAccountId LocalUser, TOptionalValue<FPresenceRecord>& Out) const;
    // The target's "TAV_JoinInfo" record; TAV_NotFound when there is none.
    TWebResult<FWideString> GetJoinInfoPrivate(FVellAccountId LocalUser, FVellAccountId Target) const;
    // The social overlay's join: every listener hears it, in the order they were added.
    void TriggerJoinGameAccepted(FVellAccountId LocalUser, FVellAccountId Target, const FWideString& JoinInfo,
                                 uint64 UiEventId);
    // The platform the target is online on as the local user sees it; TAV_NotFound when unknown or offline.
    TWebResult<int32> GetTargetPlatformTypePrivate(FVellAccountId LocalUser, FVellAccountId Target) const;
    using FResultCompletion = TCallable<void(TAV_EResult)>;
    // Withdraws the user's presence from the service; TAV_NoConnection on a later tick without a push connection.
    // The user's state and cache stay as they are.
    void SetOfflinePrivate(FVellAccountId LocalUser, FResultCompletion&& Completion);
    // Before a logout: SetOfflinePrivate when enabled (the first result only), else TAV_Success at once.
    void SetOfflineOnLogoutPrivate(FVellAccountId LocalUser, FResultCompletion&& Completion);
    // Every user is sent again on the next tick with a connection, changed or not.
    void ForcePresenceRefresh();

    // ---- Received presence ----------------------------------------------------------------------------------------
    void HandleConnectedMessage(const FVellConnectInboundMessage& Message);
    void HandlePresenceMessage(const FVellConnectInboundMessage& Message);
    // A session's or lobby's presence of the product user becomes part of the pending record.
    void HandleUpdateSessionMessage(const FPresenceFeatureTypes::FUpdateSessionMessageType& Message);
    void HandleUpdateLobbyMessage(const FPresenceFeatureTypes::FUpdateLobbyMessageType& Message);
    // The one way received presence enters the cache; the pair is notified on the next tick.
    void StoreReceivedPresence(FVellAccountId LocalUser, FVellAccountId Target, FPresenceRecord&& Record);

private:
    struct FChangedListener
    {
        TAV_BITWISE_RELOCATABLE;
        uint64 Id;
        void* ClientData;
        TGameFunction<TAV_Presence_OnPresenceChangedCallback> Notification;
    };
    struct FFinishedCalls
    {
        TAV_BITWISE_RELOCATABLE;
        FVellAccountId LocalUser;
        TArray<FPresenceCallback> Callbacks;
    };
    struct FJoinAcceptedListener
    {
        TAV_BITWISE_RELOCATABLE;
        uint64 Id;
        void* ClientData;
        TGameFunction<TAV_Presence_OnJoinGameAcceptedCallback> Notification;
        int32 ApiVersion;
    };
    void LoadPresenceConfig();
    void DispatchUser(FVellAccountId LocalUser, FPresenceUserState& State, float DeltaSeconds,
                      TArray<FPresenceCallback>& Finished);
    void CompleteRequest(FVellAccountId LocalUser, const TArray<FPresenceCallback>& Callbacks, TAV_EResult Code,
                         bool bJoinStateChanged);
    static void AddPair(TArray<FPresencePair>& Pairs, FVellAccountId Local, FVellAccountId Target);
    void AddChangedPair(FVellAccountId Local, FVellAccountId Target) { AddPair(ChangedPairs, Local, Target); }
    void RegisterPushHandlers(FVellAccountId LocalUser, FPresenceUserState& State);
    void RemovePushHandlers(FPresenceUserState& State);
    void UpdateGamePresence(FProductUserId ProductUser, const char16_t* FailureLine,
                            FPlatformPresenceDocument FPresenceRecord::*Part, const TOptionalValue<FWideString>& Id,
                            const TOptionalValue<int32>& Joinable, const TOptionalValue<bool>& bInvitesAllowed);
    void QueryTargetPresence(FVellAccountId Local, FVellAccountId Target, const FPresenceQueryCompletion& Completion);
    void AddPresenceQueryWaiter(FVellAccountId Local, FVellAccountId Target,
                                const FPresenceQueryCompletion& Completion);
    void ServeQueryWaiters();
    void AnswerQuery(FVellAccountId Local, FVellAccountId Target, const FPresenceQueryCompletion& Completion,
                     TAV_EResult Code);
    void BroadcastChanged(const FPresencePair& Pair) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_VellAccountId, FPresenceUserState> Users;
    TArray<FChangedListener> PresenceChangedListeners;
    FNameKey SessionUpdateHandle;
    FNameKey LobbyUpdateHandle;
    TArray<FPresenceQueryWaiter> QueryWaiters;
    // Pairs in the order they first changed, each once.
    TArray<FPresencePair> ChangedPairs;
    // Pairs only other components are told about.
    TArray<FPresencePair> JoinStateChangedPairs;
    double PresenceQueryTimeoutSeconds = 60.0;
    double VellConnectNotificationWaitTime = 5.0;
    bool bSetOfflineOnLogoutEnabled = true;
    bool bSetOfflineOnShutdownEnabled = true;
    TArray<FJoinAcceptedListener> JoinGameAcceptedListeners;
    double PresenceAutoUpdateInSeconds = 60.0;
    uint64 ApplicationStatusHandle = 0;
    uint64 NetworkStatusHandle = 0;
};
} // namespace Vell::Tarnwick
