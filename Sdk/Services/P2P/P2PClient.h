/// \file Vell::Tarnwick::FP2PClient, the platform component behind the P2P interface: its WebRTC threads and
/// factory, configuration, ICE servers and relay credentials, local player states, login and network reactions,
/// and the minute's heartbeat.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "LibRtc/WebRtc/CertificateGenerator.h"
#include "LibRtc/WebRtc/NetworkManager.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"
#include "LibRtc/WebRtc/RtcConfiguration.h"
#include "LibRtc/WebRtc/RtcThread.h"
#include "LibRtc/WebRtcFacade.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/P2P/P2PAnalytics.h"
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"
#include "Sdk/Services/P2P/P2PNatDetection.h"
#include "Sdk/Services/P2P/P2PSignalMessages.h"
#include "Sdk/Services/P2P/P2PTurnCredentialsTask.h"
#include "tav_p2p.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Vell::Tarnwick
{
class FP2PClient;

// Relay credentials: user name, password and expiry in UTC ticks of 100 ns.
struct FP2PTurnCredentials
{
    FWideString Username;
    FWideString Password;
    int64 ExpiryTicks = 0;
};

// Five settings every P2P component shares, changed only through configuration. Game thread.
struct FP2PProcessSettings
{
    int32 SignalMaxUnacknowledgedMessages = 16;
    int32 ConnectionAcceptanceTimeoutSeconds = 45;
    int32 ConnectionEstablishedTimeoutSeconds = 45;
    int32 ConnectionInterruptedTimeoutSeconds = 30;
    int32 ConnectionSignalingRestartTimeoutSeconds = 30;

    static FP2PProcessSettings& Get();
};

// A DTLS certificate generator whose certificates live at most MaxLifetimeMs.
class FRtcCertificateGenerator final : public LibRtc::FCertificateGenerator
{
public:
    FRtcCertificateGenerator(LibRtc::FPeerConnectionFactory& Factory,
                             std::shared_ptr<LibRtc::FRtcThread> InSignalingThread,
                             std::shared_ptr<LibRtc::FRtcThread> InWorkerThread, int32 InMaxLifetimeMs);
    void GenerateCertificateAsync(const LibRtc::FRtcKeyParams& Params, TOptionalValue<uint64_t> ExpiresMs,
                                  LibRtc::FCertificateCallback Callback) override;
    // The lifetime asked of the layer: the smaller of the longest and the requested one.
    uint64_t ChooseLifetime(TOptionalValue<uint64_t> ExpiresMs) const;

    std::shared_ptr<LibRtc::FRtcThread> SignalingThread;
    std::shared_ptr<LibRtc::FRtcThread> WorkerThread;
    int32 MaxLifetimeMs;
};

// The component "P2PClient". Made by the platform on the first request for the P2P interface. Everything runs on
// the game thread; the WebRTC threads are reached only by posting to them.
class FP2PClient final : public virtual FSdkComponent, public TSharedSelf<FP2PClient>
{
public:
    static constexpr const char16_t* MessageTypePattern = u"com.vaverazid.p2p.*";

    FP2PClient();
    ~FP2PClient() override;

    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override;
    FWideString GetName() const override { return GetConfigSectionName(); }
    FWideString GetConfigSectionName() const { return u"P2PClient"; }

    // ---- The P2P interface (game thread; each forwards from its TAV_P2P_ export) ---------------------------------
    TAV_EResult SendPacket(const TAV_P2P_SendPacketOptions* Options);
    TAV_EResult GetNextReceivedPacketSize(const TAV_P2P_GetNextReceivedPacketSizeOptions* Options,
                                          uint32* OutNextPacketSizeBytes);
    TAV_EResult ReceivePacket(const TAV_P2P_ReceivePacketOptions* Options, TAV_ProductUserId* OutRemoteUserId,
                              TAV_P2P_SocketId* OutSocketId, uint8* OutChannel, void* OutData,
                              uint32* OutDataLengthBytes);
    TAV_NotificationId
    AddNotifyPeerConnectionRequest(const TAV_P2P_AddNotifyPeerConnectionRequestOptions* Options, void* ClientData,
                                   TGameFunction<TAV_P2P_OnIncomingConnectionRequestCallback> Callback);
    void RemoveNotifyPeerConnectionRequest(TAV_NotificationId Id);
    TAV_NotificationId
    AddNotifyPeerConnectionEstablished(const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions* Options,
                                       void* ClientData,
                                       TGameFunction<TAV_P2P_OnPeerConnectionEstablishedCallback> Callback);
    void RemoveNotifyPeerConnectionEstablished(TAV_NotificationId Id);
    TAV_NotificationId
    AddNotifyPeerConnectionInterrupted(const TAV_P2P_AddNotifyPeerConnectionInterruptedOptions* Options,
                                       void* ClientData,
                                       TGameFunction<TAV_P2P_OnPeerConnectionInterruptedCallback> Callback);
    void RemoveNotifyPeerConnectionInterrupted(TAV_NotificationId Id);
    TAV_NotificationId AddNotifyPeerConnectionClosed(const TAV_P2P_AddNotifyPeerConnectionClosedOptions* Options,
                                                     void* ClientData,
                                                     TGameFunction<TAV_P2P_OnRemoteConnectionClosedCallback> Callback);
    void RemoveNotifyPeerConnectionClosed(TAV_NotificationId Id);
    TAV_EResult AcceptConnection(const TAV_P2P_AcceptConnectionOptions* Options);
    TAV_EResult CloseConnection(const TAV_P2P_CloseConnectionOptions* Options);
    TAV_EResult CloseConnections(const TAV_P2P_CloseConnectionsOptions* Options);
    void QueryNATType(const TAV_P2P_QueryNATTypeOptions* Options, void* ClientData,
                      TGameFunction<TAV_P2P_OnQueryNATTypeCompleteCallback> Callback);
    TAV_EResult GetNATType(const TAV_P2P_GetNATTypeOptions* Options, TAV_ENatType* OutNATType);
    TAV_EResult SetRelayControl(const TAV_P2P_SetRelayControlOptions* Options);
    TAV_EResult GetRelayControl(const TAV_P2P_GetRelayControlOptions* Options, TAV_ERelayControl* OutRelayControl);
    TAV_EResult SetPortRange(const TAV_P2P_SetPortRangeOptions* Options);
    TAV_EResult GetPortRange(const TAV_P2P_GetPortRangeOptions* Options, uint16* OutPort,
                             uint16* OutNumAdditionalPortsToTry);
    TAV_EResult SetPacketQueueSize(const TAV_P2P_SetPacketQueueSizeOptions* Options);
    TAV_EResult GetPacketQueueInfo(const TAV_P2P_GetPacketQueueInfoOptions* Options,
                                   TAV_P2P_PacketQueueInfo* OutPacketQueueInfo);
    TAV_NotificationId
    AddNotifyIncomingPacketQueueFull(const TAV_P2P_AddNotifyIncomingPacketQueueFullOptions* Options, void* ClientData,
                                     TGameFunction<TAV_P2P_OnIncomingPacketQueueFullCallback> Callback);
    void RemoveNotifyIncomingPacketQueueFull(TAV_NotificationId Id);
    TAV_EResult ClearPacketQueue(const TAV_P2P_ClearPacketQueueOptions* Options);

    // The two interface operations without an export: always TAV_NotImplemented.
    TAV_EResult SetConnectionTimeouts(const void* Options);
    TAV_EResult GetConnectionTimeouts(const void* Options, void* OutTimeouts);

    void OnLocalUserLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current);
    void OnNetworkStatusChanged(int32 Previous, int32 Current);
    bool InitializeP2PNetwork();
    void ShutdownP2PNetwork();

    TSharedPointer<FP2PLocalPlayerState> GetOrCreateLocalPlayerState(FProductUserId LocalUser);
    // The platform's product-user messaging channel; null when it has none.
    TSharedPointer<FStompMessaging> GetMessaging() const;
    // None when the lifetime setting is not positive or a thread is gone.
    std::shared_ptr<FRtcCertificateGenerator> CreateRtcCertificateGenerator();

    // ICE servers, relay credentials and the RTC configuration.
    void ChooseIceServers();
    void ApplyPortRangeConfiguration();
    void RequestTurnCredentials(FProductUserId LocalUser);
    void OnTurnCredentials(const TWebResult<FTurnCredentialsModel>& Result);
    LibRtc::FRtcConfiguration BuildRtcConfiguration() const;
    bool HasValidTurnCredentials() const;

    // The minute's report; always true.
    bool ReportHeartbeat();

    // ---- Signalling (game thread) ----------------------------------------------------------------------------------
    // Sends or queues one signalling message of Type (ESignalMessageType) for the session; false when refused or the
    // send ring is full. The payload text is consumed.
    bool SendSignalMessage(FProductUserId LocalUserId, FProductUserId RemoteUserId, const FP2PSessionGuid& SessionGuid,
                           int32 Type, FWideString&& Payload);
    // Sees each message handed to a peer (a leave only once it is valid) before the peer acts on it (tests).
    using FSignalTap = TCallable<void(const FP2PSessionGuid&, int32, const FWideString&)>;
#if TAV_TEST_SEAMS
    void SetSignalTapForTesting(FSignalTap&& Tap)
    {
        SignalTap = std::move(Tap);
    }
#endif
    // The messaging channel's handler for "com.vaverazid.p2p.*": From is the sender as the backend vouches for it.
    void HandleSignalMessage(const FStompPushMessage& Message);
    void HandleSignalMessage_AcknowledgeMessages(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                                 const FP2PSessionGuid& SessionGuid, const FWideString& Payload);
    void HandleSignalMessage_Peer(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                  const FP2PSessionGuid& SessionGuid, int32 Type, const FWideString& Payload);
    // The tick's steps for one local and one remote user.
    void ResendSignalMessages(FP2PLocalPlayerState& Local, FProductUserId RemoteUserId, FSignalRemoteState& Remote);
    void SendQueuedSignalMessages(FP2PLocalPlayerState& Local, FProductUserId RemoteUserId, FSignalRemoteState& Remote);
    void SendSignalAcknowledgements(FP2PLocalPlayerState& Local, FProductUserId RemoteUserId,
                                    FSignalRemoteState& Remote);
    void ExpireSignalSessions(FP2PLocalPlayerState& Local, FProductUserId RemoteUserId, FSignalRemoteState& Remote);
    void TickSignalling(FP2PLocalPlayerState& Local);

    // ---- NAT type (game thread) ------------------------------------------------------------------------------------
    // Queues the completion (called on a later tick with the result and the type, if any) and starts a detection
    // unless one runs.
    void QueryNatType(FNatDetectionCompletion&& Completion);
    void OnNatTypeDetectionResult(TAV_EResult Result, TOptionalValue<int32> Type);
    const TOptionalValue<int32>& GetCachedNatType() const
    {
        return CachedNatType;
    }
    bool IsNatDetectionRunning() const
    {
        return NatDetection.IsValid();
    }
    int32 NumPendingNatQueries() const
    {
        return PendingNatQueries.Num();
    }

    // The peer registry: FindPeer makes the user's state when missing; FindOrAddPeer gives none only while shutting
    // down.
    TSharedPointer<FRtcPeer> FindPeer(FProductUserId LocalUserId, FProductUserId RemoteUserId);
    TSharedPointer<FRtcPeer> FindOrAddPeer(FProductUserId LocalUserId, FProductUserId RemoteUserId);
    // Takes the peer out of the user's map; false (with a Warning) when it was not there.
    bool RemovePeer(FProductUserId LocalUserId, TSharedPointer<FRtcPeer>&& Peer);
    // The connection events: their log lines and queue steps, then the socket's listeners and the all-sockets ones.
    void NotifyConnectionRequest(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                 const TAV_P2P_SocketId& SocketId);
    void NotifyConnectionEstablished(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                     const TAV_P2P_SocketId& SocketId, int32 ConnectionType, int32 NetworkType);
    void NotifyConnectionInterrupted(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                     const TAV_P2P_SocketId& SocketId);
    void NotifyConnectionClosed(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                const TAV_P2P_SocketId& SocketId, uint32 Reason);
    // Calls the socket's listeners of Kind, then (unless shutting down meanwhile) the all-sockets ones; whether any
    // listener was there.
    bool RaiseConnectionEvent(FP2PLocalPlayerState& State, EP2PListenerKind Kind, const FP2PConnectionEvent& Event);
    // Whether the user listens for connection requests on this socket or on all sockets.
    bool HasConnectionRequestListener(FProductUserId LocalUserId, const TAV_P2P_SocketId& SocketId) const;

    // ---- Read access ---------------------------------------------------------------------------------------------
    const std::shared_ptr<LibRtc::FRtcThread>& GetNetworkThread() const
    {
        return NetworkThread;
    }
    const std::shared_ptr<LibRtc::FRtcThread>& GetWorkerThread() const
    {
        return WorkerThread;
    }
    const std::shared_ptr<LibRtc::FRtcThread>& GetSignalingThread() const
    {
        return SignalingThread;
    }
    LibRtc::FPeerConnectionFactory* GetPeerConnectionFactory() const
    {
        return PeerConnectionFactory.get();
    }
    const std::shared_ptr<LibRtc::FNetworkManager>& GetNetworkManager() const
    {
        return NetworkManager;
    }
    const THashMap<TAV_ProductUserId, TSharedPointer<FP2PLocalPlayerState>>& GetLocalPlayerStates() const
    {
        return LocalPlayerStates;
    }
    const TArray<FWideString>& GetStunServers() const
    {
        return StunServers;
    }
    const FWideString& GetTurnServer() const
    {
        return TurnServer;
    }
    const TOptionalValue<FP2PTurnCredentials>& GetTurnCredentials() const
    {
        return TurnCredentials;
    }
    bool IsTurnRequestInFlight() const
    {
        return bTurnRequestInFlight;
    }
    const TOptionalValue<FProductUserId>& GetDefaultLocalUser() const
    {
        return DefaultLocalUser;
    }
    bool IsShuttingDown() const
    {
        return bIsShuttingDown;
    }
    bool IsNetworkInitialized() const
    {
        return bIsNetworkInitialized;
    }
    int32 GetMinPort() const
    {
        return P2PMinPort;
    }
    int32 GetMaxPort() const
    {
        return P2PMaxPort;
    }
    int32 GetRtcCertificateMaxLifetimeMs() const
    {
        return RtcCertificateMaxLifetimeMs;
    }
    double GetSignalResendWaitSeconds() const
    {
        return SignalResendWaitSeconds;
    }
    int32 GetSignalResendMaximumAttempts() const
    {
        return SignalResendMaximumAttempts;
    }
    double GetSignalSessionExpirySeconds() const
    {
        return SignalSessionExpirySeconds;
    }
    double GetSignalAckBatchSeconds() const
    {
        return SignalAckBatchSeconds;
    }
    int32 GetRelayControl() const
    {
        return RelayControl;
    }
    int32 GetDefaultReliability() const
    {
        return DefaultReliability;
    }
    const TSharedPointer<FP2PPacketQueueStats>& GetPacketQueueStats() const
    {
        return PacketQueueStats;
    }
    int32 GetNetworkStatus() const
    {
        return NetworkStatus;
    }
    int32 GetAsyncPacketBatchSize() const
    {
        return AsyncPacketBatchSize;
    }
    int32 GetReceiveBatchSize() const
    {
        return ReceiveBatchSize;
    }
    int32 GetNextPacketSizeBatchSize() const
    {
        return NextPacketSizeBatchSize;
    }
    bool GetEnableAPIFunctionCallThreadChecks() const
    {
        return bEnableAPIFunctionCallThreadChecks;
    }
    FP2PUsageCollector& GetUsageCollector()
    {
        return *UsageCollector;
    }
    const LibRtc::FWebRTCLogSinkHolder& GetLogSinkHolder() const
    {
        return LogSink;
    }
    uint64 GetHeartbeatTickerHandle() const
    {
        return HeartbeatTickerHandle;
    }

    // The settings the P2P interface changes (its settings operations): relay control, the port range (then no
    // longer read from configuration) and the queue sizes (likewise).
    void SetRelayControl(int32 Value)
    {
        RelayControl = Value;
    }
    void SetPortRangeFromApi(int32 Min, int32 Max);
    void SetPacketQueueSizeFromApi(uint64 Incoming, uint64 Outgoing);

    // ---- Tests ---------------------------------------------------------------------------------------------------
    // The start step that fails next (its thread refuses to start, or the factory is not made), once.
    enum class EStartStep : uint8
    {
        None,
        NetworkThread,
        WorkerThread,
        SignalingThread,
        Factory,
    };
#if TAV_TEST_SEAMS
    static void FailStartStepForTesting(EStartStep Step);
#endif

private:
    // The AddNotify and RemoveNotify steps shared by the four connection-event kinds.
    TAV_NotificationId AddConnectionListener(EP2PListenerKind Kind, const char16_t* ApiName, const char* ScopeName,
                                             int32 ApiVersion, FProductUserId LocalUserId,
                                             const TAV_P2P_SocketId* SocketId,
                                             TCallable<void(const FP2PConnectionEvent&)>&& Listener);
    void RemoveConnectionListener(EP2PListenerKind Kind, const char16_t* ApiName, const char* ScopeName,
                                  TAV_NotificationId Id);
    // Leaves the socket's current session of the peer with the leave message and ClosedLocally; whether one was live.
    bool CloseSocketOfPeer(FRtcPeer& Peer, const TAV_P2P_SocketId& SocketId, bool bLogClosed);
    bool FailStart(const char16_t* Message);
    std::shared_ptr<LibRtc::FRtcThread> MakeThread(const char* Name, LibRtc::FRtcThread::EKind Kind, EStartStep Step,
                                                   const char16_t* InvalidMessage);
    void ApplyRtcConfigurationToPeers();
    void ReadConfiguredNetworkAllowList();

    TWeakPointer<FVaveRazidPlatform> Platform;
    // Set only by SetSignalTapForTesting.
    FSignalTap SignalTap;
    LibRtc::FWebRTCLogSinkHolder LogSink;
    std::shared_ptr<LibRtc::FRtcThread> NetworkThread;
    std::shared_ptr<LibRtc::FRtcThread> WorkerThread;
    std::shared_ptr<LibRtc::FRtcThread> SignalingThread;
    std::shared_ptr<LibRtc::FPeerConnectionFactory> PeerConnectionFactory;
    std::shared_ptr<LibRtc::FNetworkManager> NetworkManager;
    THashMap<TAV_ProductUserId, TSharedPointer<FP2PLocalPlayerState>> LocalPlayerStates;
    // Messaging handles of logged-in users whose states a network stop dropped.
    THashMap<TAV_ProductUserId, uint64> DetachedMessagingHandles;
    TArray<FWideString> StunServers;
    FWideString TurnServer;
    TOptionalValue<FP2PTurnCredentials> TurnCredentials;
    bool bTurnRequestInFlight = false;
    TOptionalValue<FProductUserId> DefaultLocalUser;
    bool bIsShuttingDown = false;
    // Set for good by Shutdown: a later network stop leaves bIsShuttingDown set.
    bool bIsShutDown = false;
    bool bIsNetworkInitialized = false;
    int32 P2PMinPort = 7777;
    int32 P2PMaxPort = 7876;
    bool bPortRangeSetByApi = false;
    int32 RtcCertificateMaxLifetimeMs = 0;
    uint64 HeartbeatTickerHandle = 0;
    TSharedPointer<FP2PUsageCollector> UsageCollector;
    double SignalResendWaitSeconds = 5.0;
    int32 SignalResendMaximumAttempts = 8;
    double SignalSessionExpirySeconds = 900.0;
    double SignalAckBatchSeconds = 0.08;
    int32 RelayControl = TAV_RC_AllowRelays;
    int32 DefaultReliability = 0;
    bool bPacketQueueSizeSetByApi = false;
    TSharedPointer<FP2PPacketQueueStats> PacketQueueStats;
    int32 NetworkStatus = 2;
    uint64 NetworkStatusListener = 0;
    int32 AsyncPacketBatchSize = 50;
    int32 ReceiveBatchSize = 10;
    int32 NextPacketSizeBatchSize = 10;
    bool bEnableAPIFunctionCallThreadChecks = false;

    TOptionalValue<int32> CachedNatType;
    TArray<FNatDetectionCompletion> PendingNatQueries;
    TSharedPointer<FNatTypeDetection> NatDetection;

    // Not in the configuration table: the local addresses ICE may gather host candidates on.
    LibRtc::TRtcVector<LibRtc::FRtcString> NetworkAddressAllowList;
};
} // namespace Vell::Tarnwick
