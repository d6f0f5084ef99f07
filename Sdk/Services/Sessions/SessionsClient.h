/// \file Vell::Tarnwick::FSessionsClient, the platform's Sessions component: the table of named sessions, their
/// heartbeat and recovery by full update, the session invites pushed on the messaging channel and the one the
/// launcher hands over at start, and the create, update, destroy, join, start and end operations with their game
/// callbacks.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/NotificationList.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Lobby/LobbyLookupTasks.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/Services/Lobby/StartupInvite.h"
#include "Sdk/Services/Sessions/ActiveSession.h"
#include "Sdk/Services/Sessions/SessionModification.h"
#include "Sdk/Services/Sessions/SessionSearch.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"
#include "tav_sessions.h"

namespace Vell::Tarnwick
{
struct FStompPushMessage;
// Sent on the platform's notification registry when a local user logs out of Connect.
struct FSessionsUserLoggedOutMessageType
{
    FProductUserId LocalUserId;
};

// One cached session invite: the invited session as the service returned it.
struct FSessionInviteRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString InviteId;
    TSharedPointer<FSessionDetails> Details;
    FProductUserId SenderId;
    FProductUserId LocalUserId;
    TOptionalValue<FWideString> Extra;
};

// To the overlay, on the platform's notification registry: an invite entered the cache (the invite, its sender,
// its local user).
struct FSessionInviteCachedMessageType
{
    using FSignature = void(const FSessionInviteRecord& Invite, const FProductUserId& Sender,
                            const FProductUserId& LocalUser);
};
// To the overlay: a cached invite left the cache (its sender, its local user).
struct FSessionInviteDroppedMessageType
{
    using FSignature = void(FProductUserId Sender, FProductUserId LocalUser);
};
// The number of overlay handlers called; 0 once the platform is gone.
int32 BroadcastInviteNotification(const TWeakPointer<FVaveRazidPlatform>& Platform, const FSessionInviteRecord& Invite);
int32 BroadcastInviteDropped(const TWeakPointer<FVaveRazidPlatform>& Platform, FProductUserId Sender,
                             FProductUserId LocalUser);

/// Game thread only; takes no lock. Every completion holds the component weakly and does nothing once it is gone;
/// every completion of a session's request also checks that the session of its name is still the record it was
/// made for, so a session destroyed and made again under the same name never gets the old one's answers.
class FSessionsClient final : public FHttpCompomentCommon, public TSharedSelf<FSessionsClient>
{
public:
    // (session name, session id, result).
    using FUpdateCompletion = TCallable<void(const FWideString&, const FWideString&, TAV_EResult)>;
    using FInviteCompletion = TCallable<void(TAV_EResult, const FInviteRecord&)>;

    FSessionsClient();
    ~FSessionsClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override;
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadConfiguration(); }
    FWideString GetName() const override { return u"SessionsClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    TAV_EResult CreateSessionModification(const TAV_Sessions_CreateSessionModificationOptions* Options,
                                          TAV_HSessionModification* OutHandle);
    TAV_EResult UpdateSessionModification(const TAV_Sessions_UpdateSessionModificationOptions* Options,
                                          TAV_HSessionModification* OutHandle);
    // The frame of an update (or of the create it turns into); its answers name the session and its id.
    using FUpdateCall = TSessionsCall<TAV_Sessions_UpdateSessionCallbackInfo>;
    void UpdateSession(const TAV_Sessions_UpdateSessionOptions* Options, void* ClientData,
                       TGameFunction<TAV_Sessions_OnUpdateSessionCallback> Callback);
    void DestroySession(const TAV_Sessions_DestroySessionOptions* Options, void* ClientData,
                        TGameFunction<TAV_Sessions_OnDestroySessionCallback> Callback);
    void JoinSession(const TAV_Sessions_JoinSessionOptions* Options, void* ClientData,
                     TGameFunction<TAV_Sessions_OnJoinSessionCallback> Callback);
    void StartSession(const TAV_Sessions_StartSessionOptions* Options, void* ClientData,
                      TGameFunction<TAV_Sessions_OnStartSessionCallback> Callback);
    void EndSession(const TAV_Sessions_EndSessionOptions* Options, void* ClientData,
                    TGameFunction<TAV_Sessions_OnEndSessionCallback> Callback);
    TAV_EResult CopyActiveSessionHandle(const TAV_Sessions_CopyActiveSessionHandleOptions* Options,
                                        TAV_HActiveSession* OutHandle);
    void SendInvite(const TAV_Sessions_SendInviteOptions* Options, void* ClientData,
                    TGameFunction<TAV_Sessions_OnSendInviteCallback> Callback);
    void RejectInvite(const TAV_Sessions_RejectInviteOptions* Options, void* ClientData,
                      TGameFunction<TAV_Sessions_OnRejectInviteCallback> Callback);
    void QueryInvites(const TAV_Sessions_QueryInvitesOptions* Options, void* ClientData,
                      TGameFunction<TAV_Sessions_OnQueryInvitesCallback> Callback);
    uint32 GetInviteCount(const TAV_Sessions_GetInviteCountOptions* Options);
    TAV_EResult GetInviteIdByIndex(const TAV_Sessions_GetInviteIdByIndexOptions* Options, char* OutBuffer,
                                   int32* InOutBufferLength);
    TAV_EResult CopySessionHandleByInviteId(const TAV_Sessions_CopySessionHandleByInviteIdOptions* Options,
                                            TAV_HSessionDetails* OutHandle);
    void RegisterPlayers(const TAV_Sessions_RegisterPlayersOptions* Options, void* ClientData,
                         TGameFunction<TAV_Sessions_OnRegisterPlayersCallback> Callback);
    void UnregisterPlayers(const TAV_Sessions_UnregisterPlayersOptions* Options, void* ClientData,
                           TGameFunction<TAV_Sessions_OnUnregisterPlayersCallback> Callback);
    TAV_EResult CreateSessionSearch(const TAV_Sessions_CreateSessionSearchOptions* Options,
                                    TAV_HSessionSearch* OutHandle);
    TAV_EResult CopySessionHandleForPresence(const TAV_Sessions_CopySessionHandleForPresenceOptions* Options,
                                             TAV_HSessionDetails* OutHandle);
    TAV_EResult IsUserInSession(const TAV_Sessions_IsUserInSessionOptions* Options);
    TAV_EResult DumpSessionState(const TAV_Sessions_DumpSessionStateOptions* Options);

    // ---- Notifications: the game's handlers of each kind, fired over a copy of the list in id order ------------
    uint64 AddNotifySessionInviteReceived(const TAV_Sessions_AddNotifySessionInviteReceivedOptions* Options,
                                          void* ClientData,
                                          TGameFunction<TAV_Sessions_OnSessionInviteReceivedCallback> Callback);
    void RemoveNotifySessionInviteReceived(uint64 Id) { InviteReceivedHandlers.RemoveByHandle(Id); }
    uint64 AddNotifySessionInviteAccepted(const TAV_Sessions_AddNotifySessionInviteAcceptedOptions* Options,
                                          void* ClientData,
                                          TGameFunction<TAV_Sessions_OnSessionInviteAcceptedCallback> Callback);
    void RemoveNotifySessionInviteAccepted(uint64 Id) { InviteAcceptedHandlers.RemoveByHandle(Id); }
    uint64 AddNotifySessionInviteRejected(const TAV_Sessions_AddNotifySessionInviteRejectedOptions* Options,
                                          void* ClientData,
                                          TGameFunction<TAV_Sessions_OnSessionInviteRejectedCallback> Callback);
    void RemoveNotifySessionInviteRejected(uint64 Id) { InviteRejectedHandlers.RemoveByHandle(Id); }
    uint64 AddNotifyJoinSessionAccepted(const TAV_Sessions_AddNotifyJoinSessionAcceptedOptions* Options,
                                        void* ClientData,
                                        TGameFunction<TAV_Sessions_OnJoinSessionAcceptedCallback> Callback);
    void RemoveNotifyJoinSessionAccepted(uint64 Id) { JoinSessionAcceptedHandlers.RemoveByHandle(Id); }
    uint64 AddNotifyLeaveSessionRequested(const TAV_Sessions_AddNotifyLeaveSessionRequestedOptions* Options,
                                          void* ClientData,
                                          TGameFunction<TAV_Sessions_OnLeaveSessionRequestedCallback> Callback);
    void RemoveNotifyLeaveSessionRequested(uint64 Id) { LeaveSessionRequestedHandlers.RemoveByHandle(Id); }
    uint64 AddNotifySendSessionNativeInviteRequested(
        const TAV_Sessions_AddNotifySendSessionNativeInviteRequestedOptions* Options, void* ClientData,
        TGameFunction<TAV_Sessions_OnSendSessionNativeInviteRequestedCallback> Callback);
    void RemoveNotifySendSessionNativeInviteRequested(uint64 Id)
    {
        SendNativeInviteRequestedHandlers.RemoveByHandle(Id);
    }
    TAV_EResult CopySessionHandleByUiEventId(const TAV_Sessions_CopySessionHandleByUiEventIdOptions* Options,
                                             TAV_HSessionDetails* OutHandle);

    // ---- The overlay's entry points: a request no game handler takes is answered to the overlay -----------------
    void OnInviteAcceptedFromOverlay(FProductUserId LocalUser, FProductUserId Sender, const FWideString& SessionId,
                                     const FWideString& InviteId);
    void OnInviteRejected(FProductUserId LocalUser, FProductUserId Sender, const FWideString& SessionId,
                          const FWideString& InviteId);
    void OnJoinSessionAcceptedFromOverlay(FProductUserId LocalUser, const FWideString& SessionId, uint64 UiEventId);
    void OnLeaveSessionRequested(FProductUserId LocalUser, const FWideString& SessionId);
    void OnSendNativeInviteRequested(FProductUserId LocalUser, const FIntegratedPlatformAccountId& Target,
                                     const FWideString& SessionId, uint64 UiEventId);
    // The session a join-accepted UI event refers to, over all local users; null when none.
    TSharedPointer<FSessionDetails> FindDetailsByUiEventId(uint64 UiEventId) const;
    // The UI component finished the event: its session is forgotten for every local user.
    void ForgetUiEvent(uint64 UiEventId);

    // ---- Internal operations -----------------------------------------------------------------------------------
    // Names compare ignoring ASCII case.
    TSharedPointer<FActiveSession> FindNamedSession(const FWideString& Name) const;
    TSharedPointer<FActiveSession> AddNamedSession(const FWideString& Name);
    TSharedPointer<FActiveSession> AddNamedSession(const FWideString& Name, const FSessionDetails& Details);
    bool RemoveNamedSession(const FWideString& Name);
    TSharedPointer<FActiveSession> FindPresenceSession(FProductUserId LocalUser) const;
    // A new idle search on this component's platform; null once the platform is gone.
    TSharedPointer<FSessionSearch> MakeSessionSearch() const;
    TSharedPointer<FSessionModification> MakeSessionModification(const FWideString& Name,
                                                                 TWeakPointer<FActiveSession> Target, int32 Mode);
    bool SessionHasLock(const FActiveSession& Session) const { return Session.HasSessionLock(); }
    // Codes 19, 1020 and 1060 are no final answer; callers ignore them.
    void QueryUserPermission(FProductUserId LocalUser, bool bFlag, TCallable<void(TAV_EResult)>&& Completion);
    // Sends the session's full state (with a lock) or completes at once (without one).
    void SendSessionUpdate(const TSharedPointer<FActiveSession>& Session, FUpdateCompletion&& Completion);
    // Fetches the invited session and caches the invite (one per sender and local user); a record without an
    // invite id or valid users is refused with TAV_InvalidParameters on a later tick.
    void ProcessSessionInvite(const FInviteRecord& Invite, FInviteCompletion&& Completion);
    // Drops the user's cached invites into this session (ASCII case ignored).
    void DropInvitesForSession(FProductUserId LocalUser, const FWideString& SessionId);
    // The user's cached invite of this id (ASCII case ignored), or null.
    const FSessionInviteRecord* FindInvite(FProductUserId LocalUser, const FWideString& InviteId) const;
    // The first cached invite of this id over all local users, or null.
    const FSessionInviteRecord* FindInviteById(const FWideString& InviteId) const;
    // The invite and rejection behind SendInvite and RejectInvite, for the overlay: no version, login, rate or
    // usage step; Completion hears every result (TAV_Sessions_InvalidSession without a session, TAV_NotFound
    // without the cached invite), nothing once the platform is gone.
    void SendInvitePrivate(FProductUserId LocalUser, FProductUserId Target,
                           const TSharedPointer<FActiveSession>& Session, TCallable<void(TAV_EResult)>&& Completion);
    void RejectInvitePrivate(FProductUserId LocalUser, const FWideString& InviteId,
                             TCallable<void(TAV_EResult)>&& Completion);
    // The user's cached invite from Sender (the cache keeps one per sender), or null.
    const FSessionInviteRecord* FindInviteFromUser(FProductUserId LocalUser, FProductUserId Sender) const;

    const TArray<TSharedPointer<FActiveSession>>& GetNamedSessions() const { return NamedSessions; }
    int32 GetHeartbeatIntervalSecs() const { return HeartbeatIntervalSecs; }
    const TOptionalValue<FStartupInvite>& GetPendingStartupInvite() const { return PendingStartupInvite; }
    const THashMap<TAV_ProductUserId, uint64>& GetInviteHandlerIds() const { return InviteHandlerIds; }
#if TAV_TEST_SEAMS
    // The clock of sessions made from now on.
    void SetClockForTesting(FMonotonicClock InClock)
    {
        Clock = std::move(InClock);
    }
#endif

private:
    void ReadConfiguration();
    void ReadStartupInvite();
    void ProcessPendingStartupInvite(FProductUserId LocalUser);
    void HandleInvitePush(FProductUserId HandlerUser, const FStompPushMessage& Message);
    void RecordResult(const char16_t* ApiName, TAV_EResult Result) const;
    // The session of Name when it is still Made.
    TSharedPointer<FActiveSession> FindSameSession(const FWideString& Name, const FActiveSession* Made) const;
    void BroadcastActionResult(const FWideString& SessionId, int32 Action, TAV_EResult Result) const;
    // The create path counts its usage under TAV_Sessions_CreateSession, with a frame of its own.
    void FinishCreate(const TSharedPointer<FActiveSession>& Made, const FUpdateCall& Call, const FWideString& Name,
                      TAV_EResult Code, const FSessionResponseModel* Answer);
    void RunCreate(const TSharedPointer<FSessionModification>& Modification, const FUpdateCall& Call);
    void RunUpdate(const TSharedPointer<FSessionModification>& Modification, const FUpdateCall& Call);
    void ContinueUpdateSession(const TSharedPointer<FSessionModification>& Modification, const FUpdateCall& Call);
    using FJoinCall = TSessionsCall<TAV_Sessions_JoinSessionCallbackInfo>;
    using FDestroyCall = TSessionsCall<TAV_Sessions_DestroySessionCallbackInfo>;
    void ContinueJoin(FProductUserId LocalUser, const FWideString& Name, const FSessionDetails& Details, bool bPresence,
                      const FJoinCall& Call);
    void FinishDestroy(const TSharedPointer<FActiveSession>& Made, const FWideString& Name,
                       const FWideString& SessionId, const FDestroyCall& Call, TAV_EResult Result);
    // Start and end: the same steps over what each differs in (FStartOps, FEndOps).
    struct FStartOps;
    struct FEndOps;
    template <typename Ops>
    void RunStartOrEnd(const typename Ops::FOptions* Options, void* ClientData, typename Ops::FCallback Callback);
    template <typename Ops>
    void FinishStartOrEnd(const TSharedPointer<FActiveSession>& Made, const FWideString& Name,
                          const typename Ops::FCall& Call, TAV_EResult Result);
    // Registration and unregistration: the same steps over what each differs in (FRegisterOps, FUnregisterOps).
    struct FRegisterOps;
    struct FUnregisterOps;
    template <typename Ops>
    void ChangePlayers(const typename Ops::FOptions* Options, void* ClientData, typename Ops::FCallback Callback);
    template <typename Ops>
    void FinishPlayers(const FWideString& Name, int32 Count, const typename Ops::FCall& Call, TAV_EResult Result,
                       FSessionPlayersResult&& Lists);
    void AddInvite(FSessionInviteRecord&& Invite);
    bool RemoveInvite(FProductUserId LocalUser, const FWideString& InviteId);
    // Drops the user's invites whose id is not in Keep.
    void PruneInvites(FProductUserId LocalUser, const THashSet<FWideString>& Keep);
    // The whole list of the user's invites; Done gets the code once every invite's details have been fetched.
    void RetrieveInvites(FProductUserId LocalUser, TCallable<void(TAV_EResult)>&& Done);
    void InviteDetailsDone(const FWideString& InviteId, TAV_EResult Result);
    void RaiseInviteReceived(FProductUserId LocalUser, FProductUserId Sender, const FWideString& InviteId) const;
    void RaiseInviteAccepted(FProductUserId LocalUser, FProductUserId Sender, const FWideString& SessionId,
                             const FWideString& InviteId) const;
    void JoinSessionAcceptedTaskDone(FProductUserId LocalUser, uint64 UiEventId, TAV_EResult Result,
                                     const FSessionModel* Session);
    void BroadcastUiEventResult(uint64 UiEventId, TAV_EResult Result) const;
    void SendHeartbeat(const TSharedPointer<FActiveSession>& Session);
    void HandleHeartbeatResult(const TSharedPointer<FActiveSession>& Made, TAV_EResult Result);

    TWeakPointer<FVaveRazidPlatform> Platform;
    TArray<TSharedPointer<FActiveSession>> NamedSessions;
    THashMap<TAV_ProductUserId, uint64> InviteHandlerIds;
    // The game's handlers of the six kinds, in id order; each fills in its client data and calls the game.
    TSortedMap<uint64, TCallable<void(TAV_Sessions_SessionInviteReceivedCallbackInfo)>> InviteReceivedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Sessions_SessionInviteAcceptedCallbackInfo)>> InviteAcceptedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Sessions_SessionInviteRejectedCallbackInfo)>> InviteRejectedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Sessions_JoinSessionAcceptedCallbackInfo)>> JoinSessionAcceptedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Sessions_LeaveSessionRequestedCallbackInfo)>> LeaveSessionRequestedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Sessions_SendSessionNativeInviteRequestedCallbackInfo)>>
        SendNativeInviteRequestedHandlers;
    // Per local user, the sessions of join-accepted UI events by event id.
    THashMap<TAV_ProductUserId, THashMap<uint64, TSharedPointer<FSessionDetails>>> UiEventSessions;
    TOptionalValue<FStartupInvite> PendingStartupInvite;
    // Per local user, the cached invites by id in slot order (the order GetInviteIdByIndex counts in).
    THashMap<TAV_ProductUserId, THashMap<FWideString, FSessionInviteRecord>> Invites;
    // One retrieval at a time for all users: the ids whose details are still being fetched, and its continuation.
    bool bRetrievingInvites = false;
    TArray<FWideString> PendingInviteIds;
    TCallable<void(TAV_EResult)> RetrievalDone;
    int32 HeartbeatIntervalSecs = 30;
    FMonotonicClock Clock;
};
} // namespace Vell::Tarnwick
