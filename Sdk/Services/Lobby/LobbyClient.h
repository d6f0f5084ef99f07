/// \file Vell::Tarnwick::FLobbyClient, the platform's Lobby component: per local user the lobby records, the lobby
/// connection and the operations in flight; the [LobbyClient] settings; creating, joining, leaving and destroying
/// lobbies over the connection; and the game callbacks, always posted to a later tick.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Lobby/LobbyCall.h"
#include "Sdk/Services/Lobby/LobbyConnection.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Lobby/LobbyLookupTasks.h"
#include "Sdk/Services/Lobby/LobbyStateMessages.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"
#include "Sdk/Services/Lobby/StartupInvite.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_lobby.h"
#include "tav_lobbysearch.h"

namespace Vell::Tarnwick
{
class FLobbySearch;

// The validated create options.
struct FCreateLobbyParameters
{
    TOptionalValue<FWideString> LobbyIdOverride;
    uint32 MaxMembers = 0;
    int32 PermissionLevel = 0;
    FWideString BucketId;
    bool bPresenceEnabled = false;
    bool bInvitesAllowed = true;
    bool bAllowMigration = true;
    bool bAllowJoinViaPresence = false;
    bool bRejoinAfterKickInviteOnly = false;
    bool bEnableRTCRoom = false;
    uint32 RTCFlags = 0;
    bool bManualAudioInput = false;
    bool bManualAudioOutput = false;
    bool bLocalAudioDeviceInputStartsMuted = false;
    TArray<uint32> AllowedPlatformIds;
    bool bAllowCrossplay = true;
};

// The voice options a join carries to its response.
struct FLobbyJoinRTCOptions
{
    uint32 RTCFlags = 0;
    bool bManualAudioInput = false;
    bool bManualAudioOutput = false;
    bool bLocalAudioDeviceInputStartsMuted = false;
};

// What the lobby client asks of a user's latest completed lobby search: the platform of a lobby owner among its
// results. The lobby search implements it.
class FLobbySearchOwnerPlatforms
{
public:
    virtual ~FLobbySearchOwnerPlatforms() = default;
    virtual TOptionalValue<int32> FindOwnerPlatform(FProductUserId Owner) const = 0;
};

// ---- Invites --------------------------------------------------------------------------------------------------------

// One stored invite: the invited lobby as the service returned it (never null in a stored entry).
struct FLobbyInviteEntry
{
    TAV_BITWISE_RELOCATABLE;
    FWideString InviteId;
    TSharedPointer<FLobbyDetails> Lobby;
    FProductUserId LocalUserId;
    FProductUserId SenderId;
    TOptionalValue<FWideString> FromDisplayName;
};

// To the social overlay, on the platform's notification registry: an invite entered a user's store (the entry,
// its sender, its local user), and one left it (its sender, its local user).
struct FLobbyInviteAddedMessageType
{
    using FSignature = void(const FLobbyInviteEntry& Invite, const FProductUserId& Sender,
                            const FProductUserId& LocalUser);
};
struct FLobbyInviteRemovedMessageType
{
    using FSignature = void(FProductUserId Sender, FProductUserId LocalUser);
};
// Sent when a local user logs out of Connect, after the user's invites were dropped.
struct FLobbyUserLoggedOutMessageType
{
    FProductUserId LocalUserId;
};

struct FStompPushMessage;

// The check every parsed lobby-service notification passes before a handler sees it: its required texts non-empty.
TAV_EResult ValidateLobbyMessage(const FLobbyNotification& Message);
// The code of a request's answer; a value that is not the expected answer is unexpected.
TAV_EResult LobbyAnswerCode(const FLobbyRequestResult& Result);
// Where "lobbyshutdown" (ASCII case ignored) first occurs in a member-left reason.
TOptionalValue<int32> ContainsLobbyShutdown(const FMemberLeftNotification& Message);
// The "options" the owner's record states (as "settings" and "recover" send them); false for a permission level
// outside the three.
bool LobbyRequestSettingsOf(const FLobbyDetails& Record, FProductUserId LocalUser, FLobbyRequestSettings& Out);

/// Game thread only; takes no lock. Every deferred callable holds the client weakly and does nothing once it is gone.
class FLobbyClient final : public FHttpCompomentCommon, public TSharedSelf<FLobbyClient>
{
public:
    using FLobbyIdCompletion = TCallable<void(TAV_EResult, FWideString)>;
    using FLobbyMap = THashMap<FWideString, TSharedPointer<FLobbyDetails>>;

    FLobbyClient();
    ~FLobbyClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override;
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadSettings(); }
    FWideString GetName() const override { return u"LobbyClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void CreateLobby(const TAV_Lobby_CreateLobbyOptions* Options, void* ClientData,
                     TGameFunction<TAV_Lobby_OnCreateLobbyCallback> Callback);
    void DestroyLobby(const TAV_Lobby_DestroyLobbyOptions* Options, void* ClientData,
                      TGameFunction<TAV_Lobby_OnDestroyLobbyCallback> Callback);
    void JoinLobby(const TAV_Lobby_JoinLobbyOptions* Options, void* ClientData,
                   TGameFunction<TAV_Lobby_OnJoinLobbyCallback> Callback);
    void JoinLobbyById(const TAV_Lobby_JoinLobbyByIdOptions* Options, void* ClientData,
                       TGameFunction<TAV_Lobby_OnJoinLobbyByIdCallback> Callback);
    void LeaveLobby(const TAV_Lobby_LeaveLobbyOptions* Options, void* ClientData,
                    TGameFunction<TAV_Lobby_OnLeaveLobbyCallback> Callback);
    TAV_EResult UpdateLobbyModification(const TAV_Lobby_UpdateLobbyModificationOptions* Options,
                                        TAV_HLobbyModification* OutHandle);
    void UpdateLobby(const TAV_Lobby_UpdateLobbyOptions* Options, void* ClientData,
                     TGameFunction<TAV_Lobby_OnUpdateLobbyCallback> Callback);
    void PromoteMember(const TAV_Lobby_PromoteMemberOptions* Options, void* ClientData,
                       TGameFunction<TAV_Lobby_OnPromoteMemberCallback> Callback);
    void KickMember(const TAV_Lobby_KickMemberOptions* Options, void* ClientData,
                    TGameFunction<TAV_Lobby_OnKickMemberCallback> Callback);

    // ---- Searches and details handles (the handle is written on success only) ----------------------------------
    TAV_EResult CreateLobbySearch(const TAV_Lobby_CreateLobbySearchOptions* Options, TAV_HLobbySearch* OutHandle);
    TAV_EResult CopyLobbyDetailsHandle(const TAV_Lobby_CopyLobbyDetailsHandleOptions* Options,
                                       TAV_HLobbyDetails* OutHandle);
    // A new idle search bound to the platform; empty once the platform is gone.
    virtual TSharedPointer<FLobbySearch> MakeLobbySearch() const;
    // The first of the user's lobby records (storage order) created or joined with presence; null when none.
    virtual TSharedPointer<FLobbyDetails> FindPresenceLobby(FProductUserId LocalUser) const;

    // ---- Notifications: the game's handlers of each kind, fired over a copy of the list in id order ------------
    uint64 AddNotifyLobbyUpdateReceived(const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions* Options, void* ClientData,
                                        TGameFunction<TAV_Lobby_OnLobbyUpdateReceivedCallback> Callback);
    void RemoveNotifyLobbyUpdateReceived(uint64 NotificationId)
    {
        LobbyUpdateReceivedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastLobbyUpdateReceived(const FWideString& LobbyId) const;
    bool HasLobbyUpdateReceivedHandlers() const { return !LobbyUpdateReceivedHandlers.IsEmpty(); }
    uint64 AddNotifyLobbyMemberUpdateReceived(const TAV_Lobby_AddNotifyLobbyMemberUpdateReceivedOptions* Options,
                                              void* ClientData,
                                              TGameFunction<TAV_Lobby_OnLobbyMemberUpdateReceivedCallback> Callback);
    void RemoveNotifyLobbyMemberUpdateReceived(uint64 NotificationId)
    {
        LobbyMemberUpdateReceivedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastLobbyMemberUpdateReceived(const FWideString& LobbyId, FProductUserId TargetUser) const;
    bool HasLobbyMemberUpdateReceivedHandlers() const { return !LobbyMemberUpdateReceivedHandlers.IsEmpty(); }
    uint64 AddNotifyLobbyMemberStatusReceived(const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions* Options,
                                              void* ClientData,
                                              TGameFunction<TAV_Lobby_OnLobbyMemberStatusReceivedCallback> Callback);
    void RemoveNotifyLobbyMemberStatusReceived(uint64 NotificationId)
    {
        LobbyMemberStatusReceivedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastLobbyMemberStatusReceived(const FWideString& LobbyId, FProductUserId TargetUser, int32 Status) const;
    bool HasLobbyMemberStatusReceivedHandlers() const { return !LobbyMemberStatusReceivedHandlers.IsEmpty(); }
    uint64 AddNotifyLobbyInviteReceived(const TAV_Lobby_AddNotifyLobbyInviteReceivedOptions* Options, void* ClientData,
                                        TGameFunction<TAV_Lobby_OnLobbyInviteReceivedCallback> Callback);
    void RemoveNotifyLobbyInviteReceived(uint64 NotificationId)
    {
        LobbyInviteReceivedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastLobbyInviteReceived(const FWideString& InviteId, FProductUserId LocalUser,
                                      FProductUserId TargetUser) const;
    bool HasLobbyInviteReceivedHandlers() const { return !LobbyInviteReceivedHandlers.IsEmpty(); }
    uint64 AddNotifyLobbyInviteAccepted(const TAV_Lobby_AddNotifyLobbyInviteAcceptedOptions* Options, void* ClientData,
                                        TGameFunction<TAV_Lobby_OnLobbyInviteAcceptedCallback> Callback);
    void RemoveNotifyLobbyInviteAccepted(uint64 NotificationId)
    {
        LobbyInviteAcceptedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastLobbyInviteAccepted(const FWideString& InviteId, FProductUserId LocalUser, FProductUserId TargetUser,
                                      const FWideString& LobbyId) const;
    bool HasLobbyInviteAcceptedHandlers() const { return !LobbyInviteAcceptedHandlers.IsEmpty(); }
    uint64 AddNotifyLobbyInviteRejected(const TAV_Lobby_AddNotifyLobbyInviteRejectedOptions* Options, void* ClientData,
                                        TGameFunction<TAV_Lobby_OnLobbyInviteRejectedCallback> Callback);
    void RemoveNotifyLobbyInviteRejected(uint64 NotificationId)
    {
        LobbyInviteRejectedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastLobbyInviteRejected(const FWideString& InviteId, FProductUserId LocalUser, FProductUserId TargetUser,
                                      const FWideString& LobbyId) const;
    bool HasLobbyInviteRejectedHandlers() const { return !LobbyInviteRejectedHandlers.IsEmpty(); }
    uint64 AddNotifyJoinLobbyAccepted(const TAV_Lobby_AddNotifyJoinLobbyAcceptedOptions* Options, void* ClientData,
                                      TGameFunction<TAV_Lobby_OnJoinLobbyAcceptedCallback> Callback);
    void RemoveNotifyJoinLobbyAccepted(uint64 NotificationId)
    {
        JoinLobbyAcceptedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastJoinLobbyAccepted(FProductUserId LocalUser, uint64 UiEventId) const;
    bool HasJoinLobbyAcceptedHandlers() const { return !JoinLobbyAcceptedHandlers.IsEmpty(); }
    uint64
    AddNotifySendLobbyNativeInviteRequested(const TAV_Lobby_AddNotifySendLobbyNativeInviteRequestedOptions* Options,
                                            void* ClientData,
                                            TGameFunction<TAV_Lobby_OnSendLobbyNativeInviteRequestedCallback> Callback);
    void RemoveNotifySendLobbyNativeInviteRequested(uint64 NotificationId)
    {
        SendLobbyNativeInviteRequestedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastSendLobbyNativeInviteRequested(uint64 UiEventId, FProductUserId LocalUser,
                                                 const FWideString& NativeAccountType,
                                                 const FWideString& NativeAccountId, const FWideString& LobbyId) const;
    bool HasSendLobbyNativeInviteRequestedHandlers() const { return !SendLobbyNativeInviteRequestedHandlers.IsEmpty(); }
    uint64 AddNotifyLeaveLobbyRequested(const TAV_Lobby_AddNotifyLeaveLobbyRequestedOptions* Options, void* ClientData,
                                        TGameFunction<TAV_Lobby_OnLeaveLobbyRequestedCallback> Callback);
    void RemoveNotifyLeaveLobbyRequested(uint64 NotificationId)
    {
        LeaveLobbyRequestedHandlers.RemoveByHandle(NotificationId);
    }
    void BroadcastLeaveLobbyRequested(FProductUserId LocalUser, const FWideString& LobbyId) const;
    bool HasLeaveLobbyRequestedHandlers() const { return !LeaveLobbyRequestedHandlers.IsEmpty(); }

    // ---- Invites, connect strings, UI events (LobbyInvites.cpp, LobbyInviteMessages.cpp, LobbyUiEvents.cpp) --
    void SendInvite(const TAV_Lobby_SendInviteOptions* Options, void* ClientData,
                    TGameFunction<TAV_Lobby_OnSendInviteCallback> Callback);
    // Only the calling local user's store is searched: one local user cannot decline another's invite.
    void RejectInvite(const TAV_Lobby_RejectInviteOptions* Options, void* ClientData,
                      TGameFunction<TAV_Lobby_OnRejectInviteCallback> Callback);
    void QueryInvites(const TAV_Lobby_QueryInvitesOptions* Options, void* ClientData,
                      TGameFunction<TAV_Lobby_OnQueryInvitesCallback> Callback);
    uint32 GetInviteCount(const TAV_Lobby_GetInviteCountOptions* Options);
    TAV_EResult GetInviteIdByIndex(const TAV_Lobby_GetInviteIdByIndexOptions* Options, char* OutBuffer,
                                   int32* InOutBufferLength);
    TAV_EResult CopyLobbyDetailsHandleByInviteId(const TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions* Options,
                                                 TAV_HLobbyDetails* OutHandle);
    TAV_EResult CopyLobbyDetailsHandleByUiEventId(const TAV_Lobby_CopyLobbyDetailsHandleByUiEventIdOptions* Options,
                                                  TAV_HLobbyDetails* OutHandle);
    TAV_EResult GetConnectString(const TAV_Lobby_GetConnectStringOptions* Options, char* OutBuffer,
                                 int32* InOutBufferLength);
    TAV_EResult ParseConnectString(const TAV_Lobby_ParseConnectStringOptions* Options, char* OutBuffer,
                                   int32* InOutBufferLength);

    // The end of one invite's processing: (invite id, result, the stored entry on success).
    using FInviteProcessed = TCallable<void(const FWideString&, TAV_EResult, const FLobbyInviteEntry*)>;
    // (lobby id, result, usage outcome).
    using FSendInviteCompletion = TCallable<void(const FWideString&, TAV_EResult, EUsageOutcome)>;
    // Fetches the invited lobby and stores the invite; a record without an invite id or valid users completes with
    // TAV_InvalidParameters on a later tick.
    void ProcessLobbyInvite(const FInviteRecord& Invite, FInviteProcessed&& Completion, bool bNotifyReplaced);
    // Keeps only the newest invite of each sender per local user.
    const FLobbyInviteEntry* StoreInvite(const FLobbyInviteEntry& Entry, bool bNotifyReplaced);
    TArray<const FLobbyInviteEntry*> FindInvitesById(const FWideString& InviteId) const;
    TArray<const FLobbyInviteEntry*> FindInvitesForUser(FProductUserId LocalUser, const FWideString& InviteId) const;
    const FLobbyInviteEntry* FindInviteFromSender(FProductUserId LocalUser, FProductUserId Sender) const;
    void RemoveInvitesForLobby(FProductUserId LocalUser, const FWideString& LobbyId);
    void PruneInvites(FProductUserId LocalUser, const THashSet<FWideString>& KeepIds);
    // One retrieval for the whole client; the backend's list is reduced to distinct ids (ASCII case ignored) first.
    void RetrieveInvites(FProductUserId LocalUser, TCallable<void(TAV_EResult)>&& Completion);
    virtual void SendInviteToTarget(FProductUserId LocalUser, FProductUserId Target, const FWideString& LobbyId,
                                    FSendInviteCompletion&& Completion);
    virtual void RejectInviteEntry(const FLobbyInviteEntry& Entry, TCallable<void(TAV_EResult)>&& Completion);
    int32 PostInviteAdded(const FLobbyInviteEntry& Entry) const;
    int32 PostInviteRemoved(FProductUserId Sender, FProductUserId LocalUser) const;

    // The "lobbyinvite" push handler of HandlerUser: a message addressed to any other user is dropped.
    void ParseInvite(FProductUserId HandlerUser, const FStompPushMessage& Message);
    const TOptionalValue<FStartupInvite>& GetPendingStartupInvite() const { return PendingStartupInvite; }
    // The "lobbyinvite" handler id per local user; kept after a logout.
    const THashMap<TAV_ProductUserId, uint64>& GetInviteHandlerIds() const { return LobbyInviteHandlerIds; }

    // Actions reported by the overlay or an integrated platform, turned into the game's notifications.
    void NotifyLobbyInviteAccepted(FProductUserId LocalUser, FProductUserId Target, const FWideString& LobbyId,
                                   const FWideString& InviteId);
    void NotifyLobbyInviteRejected(FProductUserId LocalUser, FProductUserId Target, const FWideString& LobbyId,
                                   const FWideString& InviteId);
    void NotifyJoinLobbyAccepted(FProductUserId LocalUser, const FWideString& LobbyId, uint64 UiEventId);
    void NotifySendLobbyNativeInviteRequested(FProductUserId LocalUser, const FIntegratedPlatformAccountId& Target,
                                              const FWideString& LobbyId, uint64 UiEventId);
    void NotifyLeaveLobbyRequested(FProductUserId LocalUser, const FWideString& LobbyId);
    TSharedPointer<FLobbyDetails> FindUiEventLobby(uint64 UiEventId) const;
    void RemoveUiEventLobby(uint64 UiEventId);

    // ---- Internal operations -----------------------------------------------------------------------------------
    virtual void CreateLobbyInternal(FProductUserId LocalUser, const FCreateLobbyParameters& Parameters,
                                     FLobbyIdCompletion&& Completion);
    virtual void JoinLobbyInternal(const FWideString& LobbyId, FProductUserId LocalUser, bool bPresenceEnabled,
                                   const TAV_Lobby_LocalRTCOptions* LocalRTCOptions, uint32 MaxMembers,
                                   bool bAllowCrossplay, FLobbyIdCompletion&& Completion);
    // The owner's "promotetoowner" or "kick" of a member: one promotion in flight for the whole component, one kick
    // per (local user, target).
    virtual void PromoteMemberInternal(const FWideString& LobbyId, FProductUserId LocalUser, FProductUserId Target,
                                       FLobbyIdCompletion&& Completion);
    virtual void KickMemberInternal(const FWideString& LobbyId, FProductUserId LocalUser, FProductUserId Target,
                                    FLobbyIdCompletion&& Completion);

    // Sending a lobby's changed state: the completion gets (lobby id, change mask, result). A lobby update sends
    // "lobbydata" (mask 4, with Member's attributes when given) and then "settings" (mask 2); the owner's only.
    using FLobbyUpdateCompletion = TCallable<void(const FWideString&, uint32, TAV_EResult)>;
    void SendLobbyUpdate(FProductUserId LocalUser, FLobbyDetails& Record, const TSharedPointer<FLobbyMember>& Member,
                         uint32 Mask, FLobbyUpdateCompletion&& Completion);
    void SendMemberUpdate(FProductUserId LocalUser, FLobbyDetails& Record, const FLobbyMember& Member,
                          FLobbyUpdateCompletion&& Completion);

    // The user's permission to use lobbies; answers on a later tick.
    void QueryLocalUserPermission(FProductUserId LocalUser, int32 Kind, TCallable<void(TAV_EResult)>&& Completion);

    // The lobby-record store.
    TSharedPointer<FLobbyDetails> AddLobby(FProductUserId LocalUser, const FWideString& LobbyId);
    TSharedPointer<FLobbyDetails> FindLobby(FProductUserId LocalUser, const FWideString& LobbyId) const;
    // True in bOutLastLobby when the user now holds no lobby.
    void RemoveLobby(FProductUserId LocalUser, const FWideString& LobbyId, ELobbyConnectionCloseReason Reason,
                     bool& bOutLastLobby);
    void RemoveAllLobbies(FProductUserId LocalUser);
    void RemoveLobbyAndRelease(FProductUserId LocalUser, const FWideString& LobbyId,
                               ELobbyConnectionCloseReason Reason);
    void ReleaseConnectionIfIdle(FProductUserId LocalUser, ELobbyConnectionCloseReason Reason);
    int32 GetLobbyCount(FProductUserId LocalUser) const;
    int32 GetInFlightLobbyCount(FProductUserId LocalUser) const;
    int32 GetPendingJoinCount(FProductUserId LocalUser) const;
    void TrackInFlightLobby(FProductUserId LocalUser, bool bIncrement, bool bPresence);
    bool HasPresenceLobby(FProductUserId LocalUser) const;
    bool IsLobbyOwner(FProductUserId LocalUser, const FLobbyDetails& Record) const;
    TSharedPointer<FLobbyDetails> MakeLobbyDetails(FProductUserId LocalUser) const;
    // The target's platform: as a member of one of the user's lobbies, else as a lobby owner in the user's latest
    // search; TAV_InvalidParameters for bad ids, TAV_NotFound when neither knows.
    TWebResult<int32> GetTargetPlatformTypePrivate(FProductUserId LocalUser, FProductUserId Target) const;
    // Keeps the user's latest completed search, replacing the previous one.
    void RegisterLobbySearch(FProductUserId LocalUser, TSharedPointer<FLobbySearchOwnerPlatforms> Search);

    // The connections: one per local user, made on first use with the seven notification kinds bound.
    FLobbyConnectionPtr OpenLobbyConnection(FProductUserId LocalUser);
    void CloseLobbyConnection(FProductUserId LocalUser, ELobbyConnectionCloseReason Reason);
    void CloseAllLobbyConnections(ELobbyConnectionCloseReason Reason);
    void SendLobbyRequest(FProductUserId LocalUser, const FLobbyRequestPtr& Request, FLobbyRequestCallback&& Callback);
    void HandleConnectionStatusChanged(FProductUserId LocalUser, ELobbyConnectionStatus New,
                                       ELobbyConnectionStatus Old);

    // The seven notification kinds, each reached only by a message that passed ValidateLobbyMessage.
    void HandleLobbyDataChange(FProductUserId LocalUser, const FLobbyDataChangeNotification& Message);
    void HandleLobbySettingsChange(FProductUserId LocalUser, const FLobbySettingsChangeNotification& Message);
    void HandleMemberDataChange(FProductUserId LocalUser, const FMemberDataChangeNotification& Message);
    void HandleMemberJoined(FProductUserId LocalUser, const FMemberJoinedNotification& Message);
    void HandleMemberLeft(FProductUserId LocalUser, const FMemberLeftNotification& Message);
    void HandleProposeOwnership(FProductUserId LocalUser, const FProposeOwnershipNotification& Message);
    void HandleOwnershipChange(FProductUserId LocalUser, const FOwnershipChangeNotification& Message);

    // Presence and overlay messages on the platform's notification registry; each returns the handlers reached.
    // Without values the user's presence lobby is cleared.
    int32 PublishLobbyPresence(FProductUserId LocalUser, const FWideString& LobbyId,
                               TOptionalValue<int32> Joinability = {}, TOptionalValue<bool> bInvitesAllowed = {}) const;
    int32 PublishActiveLobbyState(FProductUserId LocalUser, const FWideString& LobbyId,
                                  FActiveLobbyStateNotification::EState State, uint32 MaxMembers) const;
    // An unset platform means the member was removed.
    int32 PublishMemberState(FProductUserId LocalUser, FProductUserId Member, TOptionalValue<int32> Platform) const;
    int32 PublishRemoveAllMembers(FProductUserId LocalUser) const;
    int32 PostLobbyOperationResult(const FWideString& LobbyId,
                                   FLobbyOperationFinishedNotification::EOperation Operation, TAV_EResult Result) const;

    // The voice rooms: their connection changes reach every registered handler (over a copy of the list, in id
    // order); a room asking for fresh credentials gets them from a "read" of its lobby.
    using FRTCRoomConnectionChanged = TCallable<void(const FWideString& LobbyId, FProductUserId LocalUser,
                                                     bool bConnected, TAV_EResult DisconnectReason)>;
    uint64 AddRTCRoomConnectionChangedHandler(FRTCRoomConnectionChanged&& Handler);
    void RemoveNotifyRTCRoomConnectionChanged(uint64 NotificationId);
    void BroadcastRTCRoomConnectionChanged(const FWideString& LobbyId, FProductUserId LocalUser, bool bConnected,
                                           TAV_EResult DisconnectReason) const;
    void RefreshRTCToken(FProductUserId LocalUser, FLobbyDetails& Record);
    // The participant token and URL a migration handed the voice room: checked and taken when the user holds the
    // lobby and its room information; a token that does not check asks for a refresh on the next pass.
    void ApplyRTCRoomToken(const FWideString& LobbyId, FProductUserId LocalUser, const FWideString& Token,
                           const FWideString& ClientBaseUrl);

    // ---- Voice room exports: every hard-mute result on a later tick ----------------------------------------------
    void HardMuteMember(const TAV_Lobby_HardMuteMemberOptions* Options, void* ClientData,
                        TGameFunction<TAV_Lobby_OnHardMuteMemberCallback> Callback);
    using FHardMuteCompletion = TCallable<void(TAV_EResult, FWideString, FProductUserId)>;
    using FHardMuteCall = TComponentCall<TAV_Lobby_HardMuteMemberCallbackInfo, FLobbyUsageMetrics>;
    virtual void HardMuteMemberInternal(const FWideString& LobbyId, FProductUserId LocalUser, FProductUserId Target,
                                        bool bHardMute, FHardMuteCompletion&& Completion);
    TAV_EResult GetRTCRoomName(const TAV_Lobby_GetRTCRoomNameOptions* Options, char* OutBuffer,
                               int32* InOutBufferLength);
    TAV_EResult IsRTCRoomConnected(const TAV_Lobby_IsRTCRoomConnectedOptions* Options, TAV_Bool* bOutIsConnected);
    uint64 AddNotifyRTCRoomConnectionChanged(const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_Lobby_OnRTCRoomConnectionChangedCallback> Callback);

    // ---- Heartbeats, restore and recovery --------------------------------------------------------------------------
    // Once per tick over every record: a due heartbeat (or recovery), else a voice-credential refresh when due.
    void HeartbeatPass();
    void HandleHeartbeatResult(FProductUserId LocalUser, const FWideString& LobbyId, TAV_EResult Result);
    void HandleConnectionLost(FProductUserId LocalUser);
    void HandleConnectionConnected(FProductUserId LocalUser);
    void HandleConnectionRetrying(FProductUserId LocalUser);
    // Removes the record, releases an idle connection and tells the game the local user is Disconnected.
    void RemoveLobbyAndNotify(FProductUserId LocalUser, const FWideString& LobbyId, ELobbyConnectionCloseReason Reason);
    // The rejoin after a reconnection, then the local state sent back.
    void RestoreLobby(FProductUserId LocalUser, FLobbyDetails& Record);
    void SendRestoreUpdate(FProductUserId LocalUser, FLobbyDetails& Record);
    // The owner recreates a lobby the service lost; anyone else restores.
    void RecoverLobby(FProductUserId LocalUser, FLobbyDetails& Record);
#if TAV_TEST_SEAMS
    FLobbyConnectionPtr GetLobbyConnectionForTesting(FProductUserId LocalUser) const
    {
        const FLobbyConnectionPtr* Found = LobbyConnections.Find(LocalUser.Handle);
        return Found ? *Found : nullptr;
    }
#endif

    const FLobbyRecordSettings& GetRecordSettings() const
    {
        return RecordSettings;
    }
    bool IsRTCTokenRefreshEnabled() const
    {
        return bEnableRTCTokenRefresh;
    }
    const FLobbyRTCJoinRetryConfig& GetRTCJoinRetryConfig() const
    {
        return RTCJoinRetryConfig;
    }
    bool HasLobbyConnection(FProductUserId LocalUser) const
    {
        return LobbyConnections.Contains(LocalUser.Handle);
    }
#if TAV_TEST_SEAMS
    // The user's connection made by the caller (over a socket of its own), bound as a connection made here is.
    void UseLobbyConnectionForTesting(FProductUserId LocalUser, const FLobbyConnectionPtr& Connection)
    {
        BindLobbyConnection(LocalUser, Connection);
    }
    void SetClockForTesting(FMonotonicClock InClock)
    {
        Clock = std::move(InClock);
    }
#endif

private:
    void ReadSettings();
    // The seven notification kinds and the status changes of the user's connection bound to this client.
    void BindLobbyConnection(FProductUserId LocalUser, const FLobbyConnectionPtr& Connection);
    // The record's voice room from its room information, joined when the member count allows.
    void SetUpRTCRoom(FLobbyDetails& Record, FProductUserId LocalUser, const FLobbyJoinRTCOptions& Options);
    // Hands a platform status to every voice room and schedules the rejoin of a waiting room that may join now.
    void ForwardStatusToRooms(bool bApplication, int32 Status);
    void RecordUsage(const char16_t* ApiName, EUsageOutcome Outcome) const;
    void RecordUsageForResult(const char16_t* ApiName, TAV_EResult Result) const;
    void HandleCreateResponse(FProductUserId LocalUser, const FCreateLobbyParameters& Parameters,
                              const FLobbyRequestResult& Result, FLobbyIdCompletion& Completion);
    void HandleJoinResponse(FProductUserId LocalUser, const FWideString& LobbyId, bool bPresenceEnabled,
                            uint32 MaxMembers, bool bAllowCrossplay, const FLobbyJoinRTCOptions& RTCOptions,
                            const FLobbyRequestResult& Result, FLobbyIdCompletion& Completion);
    void FinishLeave(const FLobbyIdCall& Call, const FWideString& LobbyId, TAV_EResult Result);
    // The answer to a destroy (bDestroy) or leave request: the exit event, the lobby out of the store, the answer.
    void FinishExitRequest(bool bDestroy, FProductUserId LocalUser, const FWideString& LobbyId,
                           const FLobbyIdCall& Call, TAV_EResult Code);
    // The end of one TAV_Lobby_UpdateLobby: usage, the owner rule on success, the game's callback.
    void FinishUpdateLobby(FProductUserId LocalUser, const FLobbyIdCall& Call, uint32 MaxMembersBefore,
                           const FWideString& LobbyId, uint32 Mask, TAV_EResult Result);
    // The checks the promote and kick exports share; false after the refusal's callback.
    bool CheckMemberTargetOptions(FLobbyIdCall& Call, const char16_t* OptionsName, int32 ApiVersion,
                                  const char* LobbyId, TAV_ProductUserId LocalUser, TAV_ProductUserId Target);
    // Promote (bKick false) or kick: the record checks, the guard, the send and its answer.
    void SendMemberTargetRequest(bool bKick, const FWideString& LobbyId, FProductUserId LocalUser,
                                 FProductUserId Target, FLobbyIdCompletion&& Completion);
    FLobbyExitEventData ExitEventData(FProductUserId LocalUser, const FWideString& LobbyId, TAV_EResult Result) const;
    void HandleRestoreRejoinAnswer(FProductUserId LocalUser, const FWideString& LobbyId,
                                   const FLobbyRequestResult& Result);
    void HandleRestoreRejoinResult(FProductUserId LocalUser, const FWideString& LobbyId,
                                   const FLobbyRequestResult& Result);
    void HandleRestoreUpdateResult(FProductUserId LocalUser, const FWideString& LobbyId, TAV_EResult Result);
    void FinishRestoreUpdate(FProductUserId LocalUser, const FWideString& LobbyId, TAV_EResult Result);
    void StartRestoreUpdate(FProductUserId LocalUser, FLobbyDetails& Record);
    // The first waiting restore update of the user whose record still waits, when none is in flight.
    void SendNextRestoreUpdate(FProductUserId LocalUser);
    // Counts a drop that cut off the record's state; past the allowance the record is removed for Reason.
    void CountStateSendDrop(FProductUserId LocalUser, FLobbyDetails& Record, ELobbyConnectionCloseReason Reason);
    void HandleRecoverResult(FProductUserId LocalUser, const FWideString& LobbyId, const FLobbyRequestResult& Result);
    void SendHeartbeat(FProductUserId LocalUser, FLobbyDetails& Record);
    bool IsRTCRefreshDue(const FLobbyDetails& Record, double Now) const;

    // ---- Invites and UI events ----
    void ReadStartupInvite();
    void ProcessPendingStartupInvite(FProductUserId LocalUser);
    void FinishInviteStep(const FWideString& InviteId, TAV_EResult Result);
    void AcknowledgeUiEvent(uint64 UiEventId, TAV_EResult Result) const;

    using FInviteGroups = THashMap<FWideString, TArray<FLobbyInviteEntry>>;
    THashMap<TAV_ProductUserId, FInviteGroups> InvitesByLocalUser;
    TOptionalValue<TArray<FWideString>> PendingInviteRetrieval;
    TCallable<void(TAV_EResult)> InviteRetrievalDone;
    THashMap<TAV_ProductUserId, THashSet<TAV_ProductUserId>> PendingInviteSendsByLocalUser;
    THashMap<TAV_ProductUserId, uint64> LobbyInviteHandlerIds;
    TOptionalValue<FStartupInvite> PendingStartupInvite;
    THashMap<TAV_ProductUserId, THashMap<uint64, TSharedPointer<FLobbyDetails>>> UiEventLobbiesByLocalUser;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_ProductUserId, FLobbyMap> LobbiesByLocalUser;
    THashMap<TAV_ProductUserId, int32> InFlightLobbyCountByLocalUser;
    THashMap<TAV_ProductUserId, THashSet<FWideString>> PendingJoinsByLocalUser;
    THashSet<TAV_ProductUserId> PresenceLobbyPendingUsers;
    bool bPromotionInFlight = false;
    THashMap<TAV_ProductUserId, THashSet<TAV_ProductUserId>> PendingKicksByLocalUser;
    THashMap<TAV_ProductUserId, THashSet<TAV_ProductUserId>> PendingHardMutesByLocalUser;
    // The last Warning of the room-status query: games poll it every frame, so a repeat of it is not logged again.
    FWideString LastRoomStatusWarning;
    THashMap<TAV_ProductUserId, FLobbyConnectionPtr> LobbyConnections;
    // Per user, the lobby whose restore update is in flight and those waiting for it: one state on the wire at a
    // time, so that a drop cuts off, and counts against, only the lobby whose state was being sent. A lobby whose
    // state a drop already cut off goes behind the others, once no rejoin of them is still unanswered, so that it
    // cannot cut them off again after every reconnection.
    struct FRestoreUpdateLine
    {
        TAV_BITWISE_RELOCATABLE;
        FWideString InFlight;
        TArray<FWideString> Waiting;
        TArray<FWideString> Behind;
        TArray<FWideString> Rejoining;
    };
    THashMap<TAV_ProductUserId, FRestoreUpdateLine> RestoreUpdateLines;
    FLobbyRecordSettings RecordSettings;
    bool bEnableRTCTokenRefresh = true;
    FLobbyRTCJoinRetryConfig RTCJoinRetryConfig;
    uint64 ApplicationStatusListenerId = 0;
    uint64 NetworkStatusListenerId = 0;
    THashMap<TAV_ProductUserId, TSharedPointer<FLobbySearchOwnerPlatforms>> LastLobbySearchByLocalUser;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_LobbyUpdateReceivedCallbackInfo)>> LobbyUpdateReceivedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo)>>
        LobbyMemberUpdateReceivedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo)>>
        LobbyMemberStatusReceivedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_LobbyInviteReceivedCallbackInfo)>> LobbyInviteReceivedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_LobbyInviteAcceptedCallbackInfo)>> LobbyInviteAcceptedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_LobbyInviteRejectedCallbackInfo)>> LobbyInviteRejectedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_JoinLobbyAcceptedCallbackInfo)>> JoinLobbyAcceptedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_SendLobbyNativeInviteRequestedCallbackInfo)>>
        SendLobbyNativeInviteRequestedHandlers;
    TSortedMap<uint64, TCallable<void(TAV_Lobby_LeaveLobbyRequestedCallbackInfo)>> LeaveLobbyRequestedHandlers;
    TSortedMap<uint64, FRTCRoomConnectionChanged> RTCRoomConnectionChangedHandlers;
    FMonotonicClock Clock;
};
} // namespace Vell::Tarnwick
