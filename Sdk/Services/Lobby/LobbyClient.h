/// \file Vell::Tarnwick::FLobbyClient, the platform's Lobby component: per local user the lobby records, the lobby
/// connection and the operations in flight; the [LobbyClient] settings; creating, joining, leaving and destroying
/// lobbies over the connection; and the game callbacks, always posted to a later tick.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Lobby/LobbyConnection.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "tav_lobby.h"

namespace Vell::Tarnwick
{
// What the lobby client tells the social overlay, on the platform's notification registry.
struct FLobbyActiveStateNotification
{
    FProductUserId LocalUserId;
    FWideString LobbyId;
    // 0 joining, 1 active, 2 leaving, 3 removed.
    int32 Kind = 0;
    uint32 MaxMembers = 0;
};
struct FLobbyRemoveAllMembersNotification
{
    FProductUserId LocalUserId;
};
struct FLobbyOperationResultNotification
{
    FWideString LobbyId;
    // 2 join, 3 leave.
    int32 Operation = 0;
    TAV_EResult Result = TAV_Success;
};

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

// The check every parsed lobby-service notification passes before a handler sees it: its required texts non-empty.
TAV_EResult ValidateLobbyMessage(const FLobbyNotification& Message);
// Where "lobbyshutdown" (ASCII case ignored) first occurs in a member-left reason.
TOptionalValue<int32> ContainsLobbyShutdown(const FMemberLeftNotification& Message);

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
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadSettings(); }
    FWideString GetName() const override { return u"LobbyClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void CreateLobby(const TAV_Lobby_CreateLobbyOptions* Options, void* ClientData,
                     TAV_Lobby_OnCreateLobbyCallback Callback);
    void DestroyLobby(const TAV_Lobby_DestroyLobbyOptions* Options, void* ClientData,
                      TAV_Lobby_OnDestroyLobbyCallback Callback);
    void JoinLobby(const TAV_Lobby_JoinLobbyOptions* Options, void* ClientData, TAV_Lobby_OnJoinLobbyCallback Callback);
    void JoinLobbyById(const TAV_Lobby_JoinLobbyByIdOptions* Options, void* ClientData,
                       TAV_Lobby_OnJoinLobbyByIdCallback Callback);
    void LeaveLobby(const TAV_Lobby_LeaveLobbyOptions* Options, void* ClientData,
                    TAV_Lobby_OnLeaveLobbyCallback Callback);

    // ---- Internal operations -----------------------------------------------------------------------------------
    virtual void CreateLobbyInternal(FProductUserId LocalUser, const FCreateLobbyParameters& Parameters,
                                     FLobbyIdCompletion&& Completion);
    virtual void JoinLobbyInternal(const FWideString& LobbyId, FProductUserId LocalUser, bool bPresenceEnabled,
                                   const TAV_Lobby_LocalRTCOptions* LocalRTCOptions, uint32 MaxMembers,
                                   bool bAllowCrossplay, FLobbyIdCompletion&& Completion);

    // The game's callback with {result, client data, lobby id}, on a later tick, unless the client is gone then.
    void PostLobbyIdCallback(void* ClientData, TAV_Lobby_OnCreateLobbyCallback Callback, FWideString&& LobbyId,
                             TAV_EResult Result);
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
    TWebResult<int32> GetTargetPlatformTypePrivate(FProductUserId LocalUser, FProductUserId Target) const;

    // The connections: one per local user, made on first use with the seven notification kinds bound.
    FLobbyConnectionPtr OpenLobbyConnection(FProductUserId LocalUser);
    void CloseLobbyConnection(FProductUserId LocalUser, ELobbyConnectionCloseReason Reason);
    void CloseAllLobbyConnections(ELobbyConnectionCloseReason Reason);
    void SendLobbyRequest(FProductUserId LocalUser, const FLobbyRequestPtr& Request, FLobbyRequestCallback&& Callback);
    void HandleConnectionStatusChanged(FProductUserId LocalUser, ELobbyConnectionStatus New,
                                       ELobbyConnectionStatus Old);
    void HandleLobbyNotification(FProductUserId LocalUser, const FLobbyNotification& Message);

    // Overlay messages on the platform's notification registry.
    void PublishActiveLobbyState(FProductUserId LocalUser, const FWideString& LobbyId, int32 Kind,
                                 uint32 MaxMembers) const;
    void PostLobbyOperationResult(const FWideString& LobbyId, int32 Operation, TAV_EResult Result) const;

    const FLobbyRecordSettings& GetRecordSettings() const { return RecordSettings; }
    bool IsRTCTokenRefreshEnabled() const { return bEnableRTCTokenRefresh; }
    const FLobbyRTCJoinRetryConfig& GetRTCJoinRetryConfig() const { return RTCJoinRetryConfig; }
    bool HasLobbyConnection(FProductUserId LocalUser) const { return LobbyConnections.Contains(LocalUser.Handle); }
    void SetClockForTesting(FMonotonicClock InClock) { Clock = std::move(InClock); }

private:
    void ReadSettings();
    // The record's voice room from its room information, joined when the member count allows.
    void SetUpRTCRoom(FLobbyDetails& Record, FProductUserId LocalUser, const FLobbyJoinRTCOptions& Options);
    // Hands a platform status to every voice room and schedules the rejoin of a waiting room that may join now.
    void ForwardStatusToRooms(bool bApplication, int32 Status);
    void RecordUsage(const char16_t* ApiName, EApiUsageOutcome Outcome) const;
    void RecordUsageForResult(const char16_t* ApiName, TAV_EResult Result) const;
    void HandleCreateResponse(FProductUserId LocalUser, const FCreateLobbyParameters& Parameters,
                              const FLobbyRequestResult& Result, FLobbyIdCompletion& Completion);
    void HandleJoinResponse(FProductUserId LocalUser, const FWideString& LobbyId, bool bPresenceEnabled,
                            uint32 MaxMembers, bool bAllowCrossplay, const FLobbyJoinRTCOptions& RTCOptions,
                            const FLobbyRequestResult& Result, FLobbyIdCompletion& Completion);
    void FinishLeave(void* ClientData, TAV_Lobby_OnLeaveLobbyCallback Callback, FWideString LobbyId,
                     TAV_EResult Result);
    FLobbyExitEventData ExitEventData(FProductUserId LocalUser, const FWideString& LobbyId, TAV_EResult Result) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_ProductUserId, FLobbyMap> LobbiesByLocalUser;
    THashMap<TAV_ProductUserId, int32> InFlightLobbyCountByLocalUser;
    THashMap<TAV_ProductUserId, THashSet<FWideString>> PendingJoinsByLocalUser;
    THashSet<TAV_ProductUserId> PresenceLobbyPendingUsers;
    THashMap<TAV_ProductUserId, FLobbyConnectionPtr> LobbyConnections;
    FLobbyRecordSettings RecordSettings;
    bool bEnableRTCTokenRefresh = true;
    FLobbyRTCJoinRetryConfig RTCJoinRetryConfig;
    uint64 ApplicationStatusListenerId = 0;
    uint64 NetworkStatusListenerId = 0;
    FMonotonicClock Clock;
};
} // namespace Vell::Tarnwick
