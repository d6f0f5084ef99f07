/// \file The connection a remote peer keeps with one remote user: FRtcPeerConnectionInterface, FRtcPeerConnection
/// (its states, time limits, ICE events, packet sends and the offer, answer, candidate and restart exchange) and
/// FRtcLoopbackConnection for a user connected to itself.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Services/P2P/P2PText.h"
#include "Sdk/Services/P2P/RtcPeerConnectionAsyncProxy.h"

namespace Vell::Tarnwick
{
class FRtcPeerConnectionInterface;

enum class ERtcPeerConnectionState : uint8
{
    Disconnected = 0,
    Initializing = 1,
    Initialized = 2,
    Signaling = 3,
    Connecting = 4,
    Connected = 5,
    ConnectionLost = 6,
    Disconnecting = 7,
};
// The log name; empty for other values.
const char16_t* RtcPeerConnectionStateToString(uint8 State);
// "Stable" ... "Closed"; "Unknown" for other values.
const char16_t* SignalingStateToString(int32 State);

// Why a connection closed (the values of the connection-closed event).
enum : uint32
{
    P2PCloseUnknown = 0,
    P2PCloseClosedLocally = 1,
    P2PCloseClosedRemotely = 2,
    P2PCloseTimedOut = 3,
    P2PCloseTooManyConnections = 4,
    P2PCloseInvalidMessage = 5,
    P2PCloseConnectionFailed = 7,
    P2PCloseConnectionClosed = 8,
    P2PCloseNegotiationError = 9,
    P2PCloseUnexpectedError = 10,
};
// "Unknown" ... "UnexpectedError"; empty for 6 and values outside the list.
const char16_t* ConnectionClosedReasonToString(uint32 Reason);
// The established event's connection type and network type.
enum : int32
{
    P2PConnectionEventNew = 0,
    P2PConnectionEventReconnection = 1,
    P2PNetworkNoConnection = 0,
    P2PNetworkDirect = 1,
    P2PNetworkRelayed = 2,
};
// The signalling messages the connection sends.
using EP2PSignalMessage = ESignalMessageType;

// One connection object per remote peer. Every operation runs on the game thread.
class FRtcPeerConnectionInterface
{
public:
    virtual ~FRtcPeerConnectionInterface() = default;
    virtual bool IsClosed() const = 0;
    virtual FP2PSessionGuid GetSessionGuid() const = 0;
    virtual void Close(uint32 Reason, bool bNotifyPeer) = 0;
    virtual void SetSessionGuid(const FP2PSessionGuid& Guid) = 0;
    virtual void Tick() = 0;
    virtual void UpdateConfiguration(const LibRtc::FRtcConfiguration& Configuration) = 0;
    virtual bool IsConnected() const = 0;
    virtual TAV_EResult SendData(uint32 Reliability, uint8 RouteId, uint8 Channel, const TArray<uint8>& Packet,
                                 bool bForce) = 0;
    virtual void SetRemoteApiVersion(uint32 Version) = 0;
    virtual bool StartConnection() = 0;
    virtual bool RestartConnection() = 0;
    virtual bool IncomingOffer(const FWideString& Offer) = 0;
    virtual bool IncomingAnswer(const FWideString& Answer) = 0;
    virtual bool IncomingCandidate(const FWideString& Candidate) = 0;
    virtual bool IncomingRenegotiationRequest() = 0;
};

// The connection with another user over one WebRTC peer connection, driven through its proxy.
class FRtcPeerConnection final : public FRtcPeerConnectionInterface, public TSharedSelf<FRtcPeerConnection>
{
public:
    // How long the destructor waits for the proxy to let go of the WebRTC connection.
    static constexpr double ReleaseWaitSeconds = 5.0;

    explicit FRtcPeerConnection(const TSharedPointer<FRtcPeer>& Peer, bool bInIsConnectionOwner);
    ~FRtcPeerConnection() override;

    bool IsClosed() const override;
    FP2PSessionGuid GetSessionGuid() const override { return SessionGuid; }
    void Close(uint32 Reason, bool bNotifyPeer) override;
    void SetSessionGuid(const FP2PSessionGuid& Guid) override;
    void Tick() override;
    void UpdateConfiguration(const LibRtc::FRtcConfiguration& Configuration) override;
    bool IsConnected() const override { return State == ERtcPeerConnectionState::Connected; }
    TAV_EResult SendData(uint32 Reliability, uint8 RouteId, uint8 Channel, const TArray<uint8>& Packet,
                         bool bForce) override;
    void SetRemoteApiVersion(uint32 Version) override { RemoteApiVersion = Version; }
    bool StartConnection() override;
    bool RestartConnection() override;
    bool IncomingOffer(const FWideString& Offer) override;
    bool IncomingAnswer(const FWideString& Answer) override;
    bool IncomingCandidate(const FWideString& Candidate) override;
    bool IncomingRenegotiationRequest() override;

    // The proxy's events.
    void OnIceConnectionChange(int32 NewState);
    void OnIceCandidate(FIceCandidateData&& Candidate);
    void OnSelectedCandidatePairChange(const LibRtc::FCandidatePairChangeEvent& Event);
    void OnRenegotiationNeeded();

    // "LocalUserId=[%s] RemoteUserId=[%s] SessionGuid=[%s] State=[%s] SignalingState=[%s] ConnectionState=[%s]".
    FWideString Describe() const;

    ERtcPeerConnectionState GetState() const { return State; }
    int32 GetSignalingState() const { return Status.SignalingState; }
    int32 GetIceConnectionState() const { return Status.IceConnectionState; }
    int32 GetNetworkType() const { return Status.NetworkType; }
    bool IsConnectionOwner() const { return bIsConnectionOwner; }
    uint8 GetSignalingRestartStatus() const { return Status.SignalingRestartStatus; }
    const TSharedPointer<FRtcPeerConnectionAsyncProxy>& GetProxy() const { return Proxy; }
    // The three time limits, for tests that shorten them.
    int32 ConnectionEstablishedTimeoutSeconds = 45;
    int32 ConnectionInterruptedTimeoutSeconds = 30;
    int32 ConnectionSignalingRestartTimeoutSeconds = 30;

private:
    struct FStatus
    {
        uint8 SignalingRestartStatus = 0;
        bool bSentRestartRequest = false;
        bool bPeerRequestedRestart = false;
        TOptionalValue<double> SignalingRestartStartTime;
        TOptionalValue<double> ConnectionLostTime;
        int32 NetworkType = P2PNetworkNoConnection;
        int32 SignalingState = 5;
        int32 IceConnectionState = 0;
        TOptionalValue<uint8> LastConnectionEvent;
        bool bSignalingCompleteReported = false;
        TOptionalValue<double> AttemptStartTime;
        TOptionalValue<FWideString> RelayIPAddress;
        bool bConnectingCompleteReported = false;
        int32 LocalIceCandidateCount = 0;
        int32 RemoteIceCandidateCount = 0;
        TOptionalValue<double> IceCheckingStartTime;
    };

    bool SetState(ERtcPeerConnectionState NewState, TOptionalValue<ERtcPeerConnectionState> Expected = {});
    bool QueueStart(const char16_t* Reason);
    bool IsServerConfigurationReady() const;
    void CreatePeerConnection();
    void DestroyPeerConnection(uint32 Reason, bool bFromDestructor);
    void ResetStatus() { Status = FStatus(); }
    void ConnectedStep(int32 PreviousIceState);
    void ReportSignalingComplete();
    void ReportConnectingComplete();
    bool SendSignal(EP2PSignalMessage Type, FWideString&& Payload);
    TSharedPointer<FRtcPeer> PinPeer() const { return Peer.Pin(); }
    bool IsRestartSupported() const { return RemoteApiVersion.IsSet() && RemoteApiVersion.GetValue() >= 4; }

    // The exchange.
    bool RestartCheck(const char16_t* Operation, const char16_t* Suffix = nullptr);
    void CreateOfferStep();
    void ApplyPeerOffer(FSessionDescriptionData&& Offer);
    void OnCreateSessionDescription(int32 Type, FDescriptionResult&& Result);
    void OnCreateLocalDescription(bool bOffer, FDescriptionResult&& Result);
    void SetLocalDescriptionStep(std::unique_ptr<LibRtc::FSessionDescription> Description,
                                 EP2PSignalMessage MessageType, FWideString JsonText);
    void SetRemoteDescriptionStep(std::unique_ptr<LibRtc::FSessionDescription> Description);
    void SignalingCompletion();
    void OnRestartSignaling(TAV_EResult Result);
    // The offer or answer text read for IncomingOffer or IncomingAnswer; false after its Warning and the close.
    bool ParseIncomingDescription(const FWideString& Text, const char16_t* Formatted, const char16_t* Invalid,
                                  const char16_t* Key, FSessionDescriptionData& Out);

    TWeakPointer<FVaveRazidPlatform> Platform;
    TWeakPointer<FP2PClient> Client;
    TWeakPointer<FRtcPeer> Peer;
    FProductUserId LocalUserId;
    FProductUserId RemoteUserId;
    bool bIsConnectionOwner;
    TSharedPointer<FP2PPacketQueueStats> OutgoingBudget;
    FP2PSessionGuid SessionGuid;
    TOptionalValue<uint32> RemoteApiVersion;
    ERtcPeerConnectionState State = ERtcPeerConnectionState::Disconnected;
    // Outer: a start is queued; inner: the peer's offer held for it.
    TOptionalValue<TOptionalValue<FSessionDescriptionData>> PendingStart;
    // The peer's candidates that came while our PeerConnection was being made, in order.
    TArray<FIceCandidateData> PendingCandidates;
    FStatus Status;
    TSharedPointer<FRtcPeerConnectionAsyncProxy> Proxy;
};

// The connection of a user with itself: nothing goes over the network.
class FRtcLoopbackConnection final : public FRtcPeerConnectionInterface
{
public:
    FRtcLoopbackConnection(const TSharedPointer<FRtcPeer>& InPeer);

    bool IsClosed() const override { return !bIsConnectionActive; }
    FP2PSessionGuid GetSessionGuid() const override { return SessionGuid; }
    void Close(uint32 Reason, bool bNotifyPeer) override;
    void SetSessionGuid(const FP2PSessionGuid& Guid) override { SessionGuid = Guid; }
    void Tick() override {}
    void UpdateConfiguration(const LibRtc::FRtcConfiguration&) override {}
    bool IsConnected() const override { return bIsConnectionActive; }
    TAV_EResult SendData(uint32 Reliability, uint8 RouteId, uint8 Channel, const TArray<uint8>& Packet,
                         bool bForce) override;
    void SetRemoteApiVersion(uint32) override {}
    bool StartConnection() override;
    bool RestartConnection() override { return IsClosed() ? StartConnection() : true; }
    bool IncomingOffer(const FWideString&) override { return true; }
    bool IncomingAnswer(const FWideString&) override { return true; }
    bool IncomingCandidate(const FWideString&) override { return true; }
    bool IncomingRenegotiationRequest() override { return true; }

    // "LocalUserId=[%s] SessionGuid=[%s] IsConnectionActive=[%s]".
    FWideString Describe() const;

private:
    TWeakPointer<FP2PClient> Client;
    TWeakPointer<FRtcPeer> Peer;
    FProductUserId LocalUserId;
    FP2PSessionGuid SessionGuid;
    bool bIsConnectionActive = false;
};
} // namespace Vell::Tarnwick
