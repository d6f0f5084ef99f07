/// \file FPeerConnection and its observer: one WebRTC connection with its data channels and audio and video
/// sections on one bundled transport.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/WebRtc/DataChannel.h"
#include "LibRtc/WebRtc/IceCandidate.h"
#include "LibRtc/WebRtc/RtcError.h"
#include "LibRtc/WebRtc/RtpRouter.h"
#include "LibRtc/WebRtc/RtpStatistics.h"
#include "LibRtc/WebRtc/RtpTransceiver.h"
#include "LibRtc/WebRtc/SessionDescription.h"

namespace LibRtc
{
class FRtcFactoryCore;
class FPeerTransport;
class FNetworkManager;
class FRtcThread;
class FAudioSendStream;
class FAudioReceiveStream;
class FRtcpSession;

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

// One audio section's running streams, for the statistics: what is sent and what is received on it.
struct FRtcMediaStats
{
    FRtcString Mid;
    bool bSending = false;
    FRtcString SendTrackId;
    TRtcVector<FRtcString> SendStreamIds;
    uint32_t SendSsrc = 0;
    FSdpRtpCodec SendCodec;
    FRtpSendSnapshot Send;
    bool bReceiving = false;
    FRtcString ReceiveTrackId;
    TRtcVector<FRtcString> ReceiveStreamIds;
    uint32_t ReceiveSsrc = 0;
    FSdpRtpCodec ReceiveCodec;
    FRtpReceiveSnapshot Receive;
    // The jitter buffer's: samples per channel played out of concealment, and the delay it aims at.
    uint64_t ConcealedSamples = 0;
    int JitterTargetDelayMs = 0;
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
    // A remote section began sending a stream (at the remote description), or stopped.
    virtual void OnAddTrack(std::shared_ptr<FRtpReceiver> Receiver, const TRtcVector<FRtcString>& StreamIds)
    {
        (void)Receiver;
        (void)StreamIds;
    }
    virtual void OnRemoveTrack(std::shared_ptr<FRtpReceiver> Receiver) { (void)Receiver; }
    // The first receiver of a stream id came, or the last one went.
    virtual void OnAddStream(const FRtcString& StreamId) { (void)StreamId; }
    virtual void OnRemoveStream(const FRtcString& StreamId) { (void)StreamId; }
};

// The test seam (not exported): what the network thread does to this connection's datagrams.
struct FDatagramFilter
{
    double DropRateIncoming = 0.0; // share of datagrams dropped, 0..1
    double DropRateOutgoing = 0.0;
    bool bBlackholeIncoming = false;
    bool bBlackholeOutgoing = false;
    uint32_t DelayMs = 0;  // outgoing
    uint32_t JitterMs = 0; // outgoing, a further uniform 0..JitterMs, so datagrams may swap places
};

using FCreateDescriptionDone = TCallable<void(TRtcErrorOr<std::shared_ptr<FSessionDescription>>)>;
using FOperationDone = TCallable<void(FRtcError)>;

// Made by FPeerConnectionFactory. Called on the signalling thread only (the Get* lists on any thread); completions
// arrive there, posted. ICE, DTLS, SCTP and SRTP run on the factory's network thread, over one bundled transport.
// Audio sections carry the factory's codecs (Opus, and those of its codec factories); video sections are
// negotiated and carry no media (no video codec is installed). Against an ICE-lite peer this side controls.
class FPeerConnection : public std::enable_shared_from_this<FPeerConnection>
{
public:
    FPeerConnection(std::shared_ptr<FRtcFactoryCore> InCore, FPeerConnectionObserver* InObserver,
                    const FRtcConfiguration& InConfiguration);
    ~FPeerConnection();

    TRtcErrorOr<std::shared_ptr<FDataChannel>> CreateDataChannelOrError(std::string_view Label,
                                                                        const FDataChannelInit* Init);
    // A local audio track on a new transceiver (a remote section of its kind may take it); sent once negotiated.
    TRtcErrorOr<std::shared_ptr<FRtpSender>> AddTrack(std::shared_ptr<FAudioTrack> Track,
                                                      const TRtcVector<FRtcString>& StreamIds);
    // Any thread.
    TRtcVector<std::shared_ptr<FRtpSender>> GetSenders() const;
    TRtcVector<std::shared_ptr<FRtpReceiver>> GetReceivers() const;
    TRtcVector<std::shared_ptr<FRtpTransceiver>> GetTransceivers() const;
    FRtcThread& GetSignalingThread() const;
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
    // Any thread.
    TRtcVector<FRtcMediaStats> GetMediaStats() const;

    ESignalingState GetSignalingState() const { return SignalingState; }
    EIceConnectionState GetIceConnectionState() const { return IceState; }
    const FRtcConfiguration& GetConfiguration() const { return Configuration; }
    // As applied, with the candidates gathered since (a copy, on the signalling thread); null before.
    std::shared_ptr<const FSessionDescription> GetLocalDescription() const;
    std::shared_ptr<const FSessionDescription> GetRemoteDescription() const { return RemoteDescription; }

#if TAV_TEST_SEAMS
    void SetDatagramFilterForTesting(const FDatagramFilter& Filter);
#endif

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
    // One audio or video section and what runs on it.
    struct FMediaSlot
    {
        std::shared_ptr<FRtpTransceiver> Transceiver;
        // The codecs this side lists for the section (video: the peer's, echoed).
        TRtcVector<FSdpRtpCodec> Codecs;
        std::shared_ptr<FAudioSendStream> Send;
        std::shared_ptr<FAudioReceiveStream> Receive;
        uint32_t ReceiveSsrc = 0;
        FSdpRtpCodec SendCodec;
        FSdpRtpCodec ReceiveCodec;
    };

    std::shared_ptr<FSessionDescription> BuildLocal(ESdpType Type);
    FSdpMediaSection BuildRtpSection(const FMediaSlot& Slot, const FSdpMediaSection* Remote) const;
    void FillTransportLines(FSdpMediaSection& Section, EDtlsSetup Setup) const;
    FRtcError CheckRemoteMedia(const FSessionDescription& Description) const;
    void ApplyRemoteMedia(const FSessionDescription& Description);
    void ApplyLocalMedia(const FSessionDescription& Description);
    void UpdateSendStreams();
    void ReplaceSendStreams();
    void StopMediaStreams();
    // Hands the running streams to the RTCP session.
    void SyncRtcpStreams();
    void StartRtcp();
    FMediaSlot* FindSlot(std::string_view Mid);
    // What Pick gives of each transceiver, the empty ones left out.
    template <typename FPick> auto CollectFromSlots(FPick Pick) const;
    TRtcVector<FSdpRtpCodec> LocalAudioCodecs() const;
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
    // The slots change on the signalling thread; the Get* lists read them from any thread.
    mutable std::mutex MediaLock;
    TRtcVector<FMediaSlot> Media;
    FRtcString Cname;
    bool bSrtpEnabled = false;
    std::shared_ptr<FRtcpSession> Rtcp;
};
} // namespace LibRtc
