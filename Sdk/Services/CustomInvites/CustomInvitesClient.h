/// \file Vell::Tarnwick::FCustomInvitesClient, the component behind the CustomInvites interface: each logged-in
/// product user's current invite and its sending, the invites others sent over the messaging channel, the startup
/// invite of a game started from one, and the request-to-join exchange carried as signals with its expiring store.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Services/CustomInvites/CustomInvitesMessages.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_custominvites.h"

namespace Vell::Tarnwick
{
struct FStompPushMessage;

// The internal notifications the social overlay follows, on the platform's registry.
struct FCustomInviteReceivedInternal
{
    using FSignature = void(const FWideString& InviteId, FProductUserId Sender, FProductUserId Local);
};
struct FCustomInviteRemovedInternal
{
    using FSignature = void(FProductUserId Sender, FProductUserId Local);
};
struct FCustomInviteFinalizedInternal
{
    using FSignature = void(const FWideString& InviteId, TAV_EResult ProcessingResult);
};
struct FCurrentCustomInviteChangedInternal
{
    using FSignature = void(FProductUserId Local);
};
struct FCustomInvitesUserLoggedOutInternal
{
    using FSignature = void(FProductUserId Local);
};
struct FSignalReceivedInternal
{
    using FSignature = void(ESignalIntention Intention, FProductUserId Sender, FProductUserId Local);
};
// Every request that leaves the store, announced while the removal runs.
struct FRequestToJoinRemovedInternal
{
    using FSignature = void(FProductUserId Sender, FProductUserId Local);
};

// The targets of one send and those it reached, in the order their sends succeeded.
struct FCustomInvitesSendResult
{
    TArray<FProductUserId> Targets;
    TArray<FProductUserId> SuccessfulTargetUserIds;
};

/// Game thread only. Completions, handlers and deferred work hold the client weakly and do nothing once it is gone.
class FCustomInvitesClient final : public FHttpCompomentCommon, public TSharedSelf<FCustomInvitesClient>
{
public:
    static constexpr const char16_t* ComponentName = u"CustomInvitesClient";
    using FSendCompletion =
        TCallable<void(TAV_EResult, EApiUsageOutcome, const TSharedPointer<FCustomInvitesSendResult>&)>;
    using FSignalCompletion = TCallable<void(TAV_EResult, EApiUsageOutcome)>;

    FCustomInvitesClient();
    ~FCustomInvitesClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { LoadConfiguration(); }
    FWideString GetName() const override { return ComponentName; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    TAV_EResult SetCustomInvite(const TAV_CustomInvites_SetCustomInviteOptions* Options);
    void SendCustomInvite(const TAV_CustomInvites_SendCustomInviteOptions* Options, void* ClientData,
                          TGameFunction<TAV_CustomInvites_OnSendCustomInviteCallback> Callback);
    uint64 AddNotifyCustomInviteReceived(const TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions* Options,
                                         void* ClientData,
                                         TGameFunction<TAV_CustomInvites_OnCustomInviteReceivedCallback> Callback);
    void RemoveNotifyCustomInviteReceived(uint64 Id);
    uint64 AddNotifyCustomInviteAccepted(const TAV_CustomInvites_AddNotifyCustomInviteAcceptedOptions* Options,
                                         void* ClientData,
                                         TGameFunction<TAV_CustomInvites_OnCustomInviteAcceptedCallback> Callback);
    void RemoveNotifyCustomInviteAccepted(uint64 Id);
    uint64 AddNotifyCustomInviteRejected(const TAV_CustomInvites_AddNotifyCustomInviteRejectedOptions* Options,
                                         void* ClientData,
                                         TGameFunction<TAV_CustomInvites_OnCustomInviteRejectedCallback> Callback);
    void RemoveNotifyCustomInviteRejected(uint64 Id);
    TAV_EResult FinalizeInvite(const TAV_CustomInvites_FinalizeInviteOptions* Options);
    void SendRequestToJoin(const TAV_CustomInvites_SendRequestToJoinOptions* Options, void* ClientData,
                           TGameFunction<TAV_CustomInvites_OnSendRequestToJoinCallback> Callback);
    uint64 AddNotifyRequestToJoinResponseReceived(
        const TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions* Options, void* ClientData,
        TGameFunction<TAV_CustomInvites_OnRequestToJoinResponseReceivedCallback> Callback);
    void RemoveNotifyRequestToJoinResponseReceived(uint64 Id);
    uint64 AddNotifyRequestToJoinReceived(const TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions* Options,
                                          void* ClientData,
                                          TGameFunction<TAV_CustomInvites_OnRequestToJoinReceivedCallback> Callback);
    void RemoveNotifyRequestToJoinReceived(uint64 Id);
    uint64 AddNotifySendCustomNativeInviteRequested(
        const TAV_CustomInvites_AddNotifySendCustomNativeInviteRequestedOptions* Options, void* ClientData,
        TGameFunction<TAV_CustomInvites_OnSendCustomNativeInviteRequestedCallback> Callback);
    void RemoveNotifySendCustomNativeInviteRequested(uint64 Id);
    uint64 AddNotifyRequestToJoinAccepted(const TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions* Options,
                                          void* ClientData,
                                          TGameFunction<TAV_CustomInvites_OnRequestToJoinAcceptedCallback> Callback);
    void RemoveNotifyRequestToJoinAccepted(uint64 Id);
    uint64 AddNotifyRequestToJoinRejected(const TAV_CustomInvites_AddNotifyRequestToJoinRejectedOptions* Options,
                                          void* ClientData,
                                          TGameFunction<TAV_CustomInvites_OnRequestToJoinRejectedCallback> Callback);
    void RemoveNotifyRequestToJoinRejected(uint64 Id);
    void AcceptRequestToJoin(const TAV_CustomInvites_AcceptRequestToJoinOptions* Options, void* ClientData,
                             TGameFunction<TAV_CustomInvites_OnAcceptRequestToJoinCallback> Callback);
    void RejectRequestToJoin(const TAV_CustomInvites_RejectRequestToJoinOptions* Options, void* ClientData,
                             TGameFunction<TAV_CustomInvites_OnRejectRequestToJoinCallback> Callback);

    // ---- Internal operations (the social overlay's; no version, login or usage step) ---------------------------
    void SendCustomInvitePrivate(FProductUserId LocalUser, const TSharedPointer<FCurrentCustomInvite>& Invite,
                                 const TArray<FProductUserId>& Targets, FSendCompletion&& Completion);
    TSharedPointer<FCurrentCustomInvite> GetCurrentInvite(FProductUserId LocalUser) const;
    TSharedPointer<FReceivedCustomInvite> FindReceivedInvite(FProductUserId LocalUser, FProductUserId Sender) const;
    void AcceptReceivedInviteFromOverlay(FProductUserId LocalUser, FProductUserId Sender, const FWideString& InviteId);
    void RejectReceivedInviteFromOverlay(FProductUserId LocalUser, FProductUserId Sender, const FWideString& InviteId);
    void RemoveReceivedInvite(FProductUserId LocalUser, FProductUserId Sender);
    void FinalizeReceivedInvite(FProductUserId LocalUser, const TSharedPointer<FReceivedCustomInvite>& Invite,
                                TAV_EResult ProcessingResult);
    void SendSignal(FProductUserId LocalUser, FProductUserId Target, ESignalIntention Intention,
                    const TOptionalValue<THashMap<FWideString, FWideString>>& AdditionalInfo,
                    FSignalCompletion&& Completion);
    TSharedPointer<FRequestToJoin> FindRequestToJoin(FProductUserId LocalUser, FProductUserId Sender) const;
    void RemoveRequestToJoin(FProductUserId LocalUser, FProductUserId Sender);
    void RemoveAllRequestsToJoin(FProductUserId LocalUser);
    // The target's native account as its type name and id texts.
    void OnSendInviteUiEvent(FProductUserId LocalUser, const FWideString& TargetAccountType,
                             const FWideString& TargetAccountId, const FWideString& InviteId, TAV_UI_EventId EventId);
    void NotifyRequestToJoinAccepted(FProductUserId LocalUser, FProductUserId Target);
    void NotifyRequestToJoinRejected(FProductUserId LocalUser, FProductUserId Target);
    void AddReceivedInvite(FProductUserId LocalUser, const TSharedPointer<FReceivedCustomInvite>& Invite);
    FWideString GetEnvironmentValue(const FWideString& Name) const;
    void SetCurrentInvite(FProductUserId LocalUser, const FWideString& Payload);
    void HandleCustomInviteMessage(const FStompPushMessage& Message);
    void HandleSignalMessage(const FStompPushMessage& Message);

    // ---- Request upkeep ----------------------------------------------------------------------------------------
    // The tick's expiry at Now (tests pass their own time).
    void TickRequestExpiry(FCalendarTime Now);
    // One pass each: every request that goes is announced at once, before the list is compacted; the count gone.
    int32 RemoveRequestsToJoinOfUser(FProductUserId LocalUser);
    int32 RemoveExpiredRequestsToJoin(FCalendarTime Now);

    // Tests read the state.
    int32 GetRequestToJoinTTLSeconds() const { return RequestToJoinTTLSeconds; }
    FCalendarTime GetNextExpiryCheck() const { return NextExpiryCheck; }
    const TArray<TSharedPointer<FRequestToJoin>>& GetRequestsToJoin() const { return RequestToJoinExpiry; }
    // The request store's entry point for received signals and tests; false for an invalid id.
    bool AddRequestToJoin(FProductUserId LocalUser, FProductUserId Sender,
                          const TSharedPointer<FRequestToJoin>& Request);
    const TOptionalValue<FStartupCustomInvite>& GetPendingStartupInvite() const { return PendingStartupInvite; }
    int32 NumMessageHandlers(FProductUserId User) const;
    const THashMap<TAV_ProductUserId, uint64>& GetCustomInviteHandlers() const { return CustomInviteHandlers; }
    const THashMap<TAV_ProductUserId, uint64>& GetSignalHandlers() const { return SignalHandlers; }

private:
    using FInviteListener = TCallable<void(FProductUserId, const FReceivedCustomInvite&)>;
    using FPairListener = TCallable<void(FProductUserId, FProductUserId)>;
    using FResponseListener = TCallable<void(FProductUserId, FProductUserId, int32)>;
    using FNativeInviteListener =
        TCallable<void(FProductUserId, const FWideString&, const FWideString&, const FWideString&, TAV_UI_EventId)>;

    void LoadConfiguration();
    void ReadStartupInvite();
    void BindMessageHandlers(FProductUserId User);
    void UnbindMessageHandlers(FProductUserId User);
    void CheckRemoteUserBlocked(const TSharedPointer<FRequestToJoin>& Request);
    void OnBlockCheckDone(const TSharedPointer<FRequestToJoin>& Request, bool bBlocked);
    void Record(const char16_t* ApiName, EApiUsageOutcome Outcome) const;
    // The shared step of the three request-to-join operations: Intention 0 send, 1 accept, 2 reject.
    template <typename InfoType>
    void RunRequestToJoin(ESignalIntention Intention, const char16_t* ApiName, const char16_t* OptionsName,
                          int32 ApiVersion, FProductUserId LocalUser, FProductUserId Target, void* ClientData,
                          TGameFunction<void (*)(const InfoType*)> Callback);
    // Registers Listener under a fresh id; 0 (after the version line) for another version.
    template <typename CallableType>
    uint64 AddListener(TSortedMap<uint64, CallableType>& Listeners, const char16_t* VersionName,
                       const char16_t* ApiName, int32 ApiVersion, CallableType&& Listener);
    // The invite notifications' record: the sender, the id and payload as UTF-8 for the call.
    template <typename InfoType, typename CallbackType>
    static FInviteListener MakeInviteListener(void* ClientData, CallbackType Callback);
    template <typename InfoType, typename CallbackType>
    static FPairListener MakePairListener(void* ClientData, CallbackType Callback);
    // Removes the requests marked bLeaving, keeping the others' order.
    int32 CompactLeavingRequests();

    TWeakPointer<FVaveRazidPlatform> Platform;
    TSortedMap<uint64, FInviteListener> CustomInviteReceivedListeners;
    TSortedMap<uint64, FInviteListener> CustomInviteAcceptedListeners;
    TSortedMap<uint64, FInviteListener> CustomInviteRejectedListeners;
    TSortedMap<uint64, FResponseListener> RequestToJoinResponseReceivedListeners;
    TSortedMap<uint64, FPairListener> RequestToJoinReceivedListeners;
    TSortedMap<uint64, FNativeInviteListener> SendCustomNativeInviteRequestedListeners;
    TSortedMap<uint64, FPairListener> RequestToJoinAcceptedListeners;
    TSortedMap<uint64, FPairListener> RequestToJoinRejectedListeners;
    THashMap<TAV_ProductUserId, uint64> CustomInviteHandlers;
    THashMap<TAV_ProductUserId, uint64> SignalHandlers;
    TOptionalValue<FStartupCustomInvite> PendingStartupInvite;
    THashMap<TAV_ProductUserId, THashMap<TAV_ProductUserId, TSharedPointer<FReceivedCustomInvite>>> ReceivedInvites;
    THashMap<TAV_ProductUserId, THashMap<TAV_ProductUserId, TWeakPointer<FRequestToJoin>>> RequestsToJoin;
    // The only owner of the stored requests: ascending receipt time except after a refresh.
    TArray<TSharedPointer<FRequestToJoin>> RequestToJoinExpiry;
    THashMap<TAV_ProductUserId, TSharedPointer<FCurrentCustomInvite>> CurrentInvites;
    int32 RequestToJoinTTLSeconds = 1800;
    FCalendarTime NextExpiryCheck;
};
} // namespace Vell::Tarnwick
