/// \file FPeerConnection and its observer: one data-only WebRTC connection.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/WebRtc/DataChannel.h"
#include "LibRtc/WebRtc/IceCandidate.h"
#include "LibRtc/WebRtc/RtcError.h"
#include "LibRtc/WebRtc/RtpRouter.h"
#include "LibRtc/WebRtc/SessionDescription.h"

namespace Vell::WebRtc
{
class FRtcFactoryCore;
class FPeerTransport;
class FNetworkManager;

// The selected pair moved: both candidates, when data last arrived on the old pair (ms since the connection's
// start, -1 when none), why, and how long the link is expected to be unusable (ms; 0 here).
struct FCandidatePairChangeEvent
{
    FIceCandidateFields Local;
    FIceCandidateFields Remote;
    int64_t LastDataReceivedMs = -1;
    FRtcString Reason;
    int64_t EstimatedDisconnectedTimeMs = 0;
};

// A STUN or TURN server failed a request (RFC 5389 codes; 701 when the server could not be reached or resolved).
struct FIceCandidateErrorEvent
{
    // Our local address the request went from ("0.0.0.0" when none was bound yet), and its port.
    FRtcString Address;
    int32_t Port = 0;
    FRtcString Url;
    int32_t ErrorCode = 0;
    FRtcString ErrorText;
};

enum class EDtlsTransportState : int32_t
{
    New = 0,
    Connecting = 1,
    Connected = 2,
    Closed = 3,
    Failed = 4,
};

struct FRtcChannelCounters
{
    FRtcString Label;
    int32_t Id = -1;
    uint64_t MessagesSent = 0;
    uint64_t BytesSent = 0;
    uint64_t MessagesReceived = 0;
    uint64_t BytesReceived = 0;
};

// A snapshot of one connection's counters, for tests and benchmarks (no W3C statistics). Never holds credentials.
struct FRtcConnectionCounters
{
    bool bHasSelectedPair = false;
    FIceCandidateFields SelectedLocal;
    FIceCandidateFields SelectedRemote;
    // Datagrams on the ICE component, STUN excluded.
    uint64_t BytesSent = 0;
    uint64_t BytesReceived = 0;
    uint64_t PacketsSent = 0;
    uint64_t PacketsReceived = 0;
    // Datagrams dropped either way while networking was off.
    uint64_t DroppedOffline = 0;
    FRtpCounters Rtp;
    TRtcVector<FRtcChannelCounters> Channels;
    // usrsctp keeps retransmissions process-wide only: DATA chunks retransmitted by every association.
    uint32_t SctpRetransmissions = 0;
    uint32_t SctpRtoMs = 0;
    EDtlsTransportState DtlsState = EDtlsTransportState::New;
    // Signalled local candidates by type (host, srflx, prflx, relay).
    uint32_t LocalCandidatesSignalled[4] = {};
};

// Every call arrives on the signalling thread, posted: never inside the call that caused it. None arrives after
// the connection's Close.
class FPeerConnectionObserver
{
public:
    virtual ~FPeerConnectionObserver() = default;
    virtual void OnSignalingChange(ESignalingState NewState) { (void)NewState; }
    virtual void OnDataChannel(std::shared_ptr<FDataChannel> Channel) { (void)Channel; }
    virtual void OnRenegotiationNeeded() {}
    // The standardised ICE connection state: Connected only once DTLS has checked the peer's fingerprint.
    virtual void OnIceConnectionChange(EIceConnectionState NewState) { (void)NewState; }
    virtual void OnIceGatheringChange(EIceGatheringState NewState) { (void)NewState; }
    virtual void OnIceCandidate(const FIceCandidate& Candidate) { (void)Candidate; }
    virtual void OnIceCandidateError(const FIceCandidateErrorEvent& Event) { (void)Event; }
    virtual void OnIceSelectedCandidatePairChanged(const FCandidatePairChangeEvent& Event) { (void)Event; }
};

// The test seam (not exported): what the network thread does to this connection's datagrams.
struct FDatagramFilter
{
    double DropRateIncoming = 0.0; // share of datagrams dropped, 0..1
    double DropRateOutgoing = 0.0;
    bool bBlackholeIncoming = false;
    bool bBlackholeOutgoing = false;
    uint32_t DelayMs = 0; // outgoing
    uint32_t JitterMs = 0; // outgoing, a further uniform 0..JitterMs, so datagrams may swap places
};

using FCreateDescriptionDone = TCallable<void(TRtcErrorOr<std::shared_ptr<FSessionDescription>>)>;
using FOperationDone = TCallable<void(FRtcError)>;

// Made by FPeerConnectionFactory. Called on the signalling thread only; completions arrive there, posted. ICE,
// DTLS and SCTP run on the factory's network thread. Descriptions are data only: one application section.
class FPeerConnection : public std::enable_shared_from_this<FPeerConnection>
{
public:
    FPeerConnection(std::shared_ptr<FRtcFactoryCore> InCore, FPeerConnectionObserver* InObserver,
                    const FRtcConfiguration& InConfiguration);
    ~FPeerConnection();

    TRtcErrorOr<std::shared_ptr<FDataChannel>> CreateDataChannelOrError(std::string_view Label,
                                                                         const FDataChannelInit* Init);
    void CreateOffer(FCreateDescriptionDone Done);
    void CreateAnswer(FCreateDescriptionDone Done);
    // The description is taken; the connection keeps its own copy.
    void SetLocalDescription(std::unique_ptr<FSessionDescription> Description, FOperationDone Done);
    void SetRemoteDescription(std::unique_ptr<FSessionDescription> Description, FOperationDone Done);
    void AddIceCandidate(std::unique_ptr<FIceCandidate> Candidate, FOperationDone Done);
    // The policy changes at once; TURN servers (or credentials) given once gathering began are gathered on at the
    // next ICE restart, which also signals again the candidates the policy now allows. A different certificate is
    // INVALID_MODIFICATION, a malformed server INVALID_PARAMETER.
    FRtcError SetConfiguration(const FRtcConfiguration& InConfiguration);
    // The next offer carries new ICE credentials (OnRenegotiationNeeded is posted); the old pair carries traffic
    // until the new exchange selects one, and DTLS and SCTP go on across it.
    void RestartIce();
    void Close();
    // Blocks on the network thread for a moment.
    FRtcConnectionCounters GetCounters() const;

    ESignalingState GetSignalingState() const { return SignalingState; }
    EIceConnectionState GetIceConnectionState() const { return IceState; }
    const FRtcConfiguration& GetConfiguration() const { return Configuration; }

    void SetDatagramFilterForTesting(const FDatagramFilter& Filter);

    // The media sections' hooks: DTLS negotiates SRTP (set before the DTLS role is known), received RTP reaches
    // the sink of its SSRC, and plain RTP or RTCP handed to SendRtp leaves protected. Any thread.
    void EnableSrtp();
    void AddRtpSink(uint32_t Ssrc, std::weak_ptr<FRtpPacketSink> Sink);
    void RemoveRtpSink(uint32_t Ssrc);
    void SendRtp(FRtcBytes Packet, bool bRtcp);

    // ---- The transport's side (posted to the signalling thread) ---------------------------------------------
    void OnTransportIceState(EIceConnectionState NewState);
    void OnTransportGathering(EIceGatheringState NewState);
    void OnTransportCandidate(FIceCandidateFields Fields);
    void OnTransportRemoteChannel(std::shared_ptr<FDataChannel> Channel);
    void OnTransportCandidateError(FIceCandidateErrorEvent Event);
    void OnTransportPairChanged(FCandidatePairChangeEvent Event);
    // Starts the call on the signalling thread with the observer, unless the connection closed meanwhile.
    void PostToObserver(TCallable<void(FPeerConnectionObserver&)> Call);
    bool Initialize(const FPortAllocatorSettings& PortAllocator, std::shared_ptr<FNetworkManager> NetworkManager);

private:
    std::shared_ptr<FSessionDescription> BuildLocal(ESdpType Type) const;
    FRtcError CheckRemote(const FSessionDescription& Description) const;
    void SetSignaling(ESignalingState NewState);
    void Complete(FOperationDone Done, FRtcError Error);
    void StartTransportIfReady();
    void ResolveServers();

    std::shared_ptr<FRtcFactoryCore> Core;
    FPeerConnectionObserver* Observer;
    FRtcConfiguration Configuration;
    std::shared_ptr<FPeerTransport> Transport;
    FRtcString LocalUfrag;
    FRtcString LocalPwd;
    FRtcString LocalFingerprint;
    std::shared_ptr<FSessionDescription> LocalDescription;
    std::shared_ptr<FSessionDescription> RemoteDescription;
    ESignalingState SignalingState = ESignalingState::Stable;
    EIceConnectionState IceState = EIceConnectionState::New;
    bool bClosed = false;
    bool bTransportStarted = false;
    bool bIsOfferer = false;
    // An ICE restart waits for the next offer; the remote side's new credentials for the next description.
    bool bIceRestartPending = false;
    uint64_t SessionId = 0;
    TRtcVector<std::shared_ptr<FDataChannel>> Channels;
};
} // namespace Vell::WebRtc
