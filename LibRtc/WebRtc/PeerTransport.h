/// \file FPeerTransport: a connection's network-thread half: ICE on libnice, DTLS, SCTP and the channels' streams.
#pragma once

#include "LibRtc/WebRtc/DataChannel.h"
#include "LibRtc/WebRtc/DtlsTransport.h"
#include "LibRtc/WebRtc/IceCandidate.h"
#include "LibRtc/WebRtc/IceServerUrl.h"
#include "LibRtc/WebRtc/NetworkManager.h"
#include "LibRtc/WebRtc/PeerConnection.h"
#include "LibRtc/WebRtc/RtcThread.h"
#include "LibRtc/WebRtc/SctpTransport.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

typedef struct _NiceAgent NiceAgent;
typedef struct _GSource GSource;

namespace LibRtc
{
// What the signalling half learned from both descriptions.
struct FTransportRemote
{
    FRtcString Ufrag;
    FRtcString Pwd;
    FRtcString Fingerprint;
    uint16_t SctpPort = 5000;
    uint32_t MaxMessageSize = 65536;
    // False when the bundle has no data section: no association is started.
    bool bSctp = true;
    // The peer runs no checks of its own and never learns the local credentials (a media server).
    bool bIceLite = false;
    // The description's; the transport adds those that come later, of the same credentials.
    TRtcVector<FIceCandidateFields> Candidates;
};

// A configuration's servers with their hosts resolved, and what could not be used.
struct FTransportTurn
{
    FRtcString Url;
    FRtcString Address;
    uint16_t Port = 0;
    EIceServerTransport Transport = EIceServerTransport::Udp;
    FRtcString Username;
    FRtcString Password;
};
struct FTransportServers
{
    FRtcString StunUrl;
    FRtcString StunAddress;
    uint16_t StunPort = 0;
    TRtcVector<FTransportTurn> Turn;
    TRtcVector<FIceCandidateErrorEvent> Errors;
};
// Agents still releasing their TURN allocations (their network thread must run until none is left).
int32_t GetPendingAgentCloses();

// Worker thread (names go through the resolver). The configuration's servers must have been validated.
FTransportServers ResolveTransportServers(const FRtcConfiguration& Configuration);

// Every member function runs on the factory's network thread (made there or handed there by a posted task).
// Events go to the owner on the signalling thread, posted. The last reference is dropped on the network thread,
// or after Shutdown and FinishShutdown ran there.
class FPeerTransport final : public IDtlsSink, public ISctpSink, public std::enable_shared_from_this<FPeerTransport>
{
public:
    FPeerTransport(std::shared_ptr<FRtcFactoryCore> InCore, std::weak_ptr<FPeerConnection> InOwner,
                   const FRtcConfiguration& InConfiguration, std::shared_ptr<FRtcCertificate> InCertificate,
                   const FPortAllocatorSettings& InPorts, std::shared_ptr<FNetworkManager> InNetworks);
    ~FPeerTransport() override;

    bool Open(FRtcString& OutUfrag, FRtcString& OutPwd);
    void SetControlling(bool bControlling);
    // Gathering waits for the first servers. Later ones change the policy at once; TURN servers added later are
    // gathered on at the next ICE restart. Any thread: one call before each configuration's servers are resolved,
    // so that a restart waits for servers still being resolved.
    void ExpectServers() { ServersInFlight.fetch_add(1); }
    void ApplyServers(FTransportServers InServers);
    void SetPolicy(EIceTransportPolicy InPolicy);
    // Each local description: the first gathers; one after an ICE restart signals the candidates again, as the
    // policy now allows them, and gathers on TURN servers libnice does not have yet.
    void StartGathering();
    // New local credentials; the selected pair goes on carrying traffic meanwhile. The new generation's candidates
    // go out once the next local description is set (the peer must have the new credentials first).
    bool RestartIce(FRtcString& OutUfrag, FRtcString& OutPwd);
    // The remote side's new credentials (its ICE restart): remote candidates start anew.
    void SetRemoteCredentials(const FRtcString& Ufrag, const FRtcString& Pwd,
                              const TRtcVector<FIceCandidateFields>& Candidates);
    FRtcConnectionCounters GetCounters() const;
    void SetRemote(FTransportRemote Remote);
    // The DTLS role is known once both descriptions are set.
    void StartDtlsRole(bool bClient);
    void AddRemoteCandidate(const FIceCandidateFields& Fields);
    void AddChannel(std::shared_ptr<FDataChannel> Channel);
    void SendOnChannel(std::shared_ptr<FDataChannel> Channel, uint32_t Ppid, FRtcBytes Data);
    void CloseChannel(std::shared_ptr<FDataChannel> Channel);
    void SetFilter(const FDatagramFilter& InFilter) { Filter = InFilter; }
    // Before the DTLS role is known: the handshake offers SRTP and its keys start the RTP router.
    void EnableSrtp() { bSrtp = true; }
    void AddRtpSink(uint32_t Ssrc, std::weak_ptr<FRtpPacketSink> Sink) { Rtp.AddSink(Ssrc, std::move(Sink)); }
    void RemoveRtpSink(uint32_t Ssrc) { Rtp.RemoveSink(Ssrc); }
    void SetRtcpSink(std::weak_ptr<FRtpPacketSink> Sink) { Rtp.SetRtcpSink(std::move(Sink)); }
    void SendRtp(const uint8_t* Packet, size_t Size, bool bRtcp);
    // Closes every channel, aborts SCTP and posts FinishShutdown (close_notify, ICE released) behind SCTP's last
    // packets.
    void Shutdown();
    void FinishShutdown();

    // Sinks.
    void SendDtlsDatagram(const uint8_t* Data, size_t Size) override;
    void OnDtlsConnected() override;
    void OnDtlsData(const uint8_t* Data, size_t Size) override;
    void OnDtlsClosed() override;
    void OnDtlsFailed(const char* Reason) override;
    void ScheduleDtlsTimer(uint32_t DelayMs) override;
    void SendSctpPacket(const uint8_t* Data, size_t Size) override;
    void OnSctpUp() override;
    void OnSctpMessage(uint16_t Stream, uint32_t Ppid, FRtcBytes Message) override;
    void OnSctpStreamsReset(const TRtcVector<uint16_t>& Streams) override;
    void OnSctpReadyToSend() override;
    void OnSctpClosed(bool bGaveUp) override;

    // libnice's callbacks.
    void OnNiceCandidate(void* Candidate);
    void OnNiceGatheringDone();
    void OnNiceState(unsigned State);
    // Source: the GLib source being dispatched, when there is one.
    void OnNiceReceive(const uint8_t* Data, size_t Size, GSource* Source);
    void OnNiceSelectedPair(void* Local, void* Remote);

private:
    struct FOutgoing
    {
        FRtcBytes Data;
        uint32_t Ppid;
    };
    struct FStream
    {
        std::shared_ptr<FDataChannel> Channel;
        uint64_t MessagesSent = 0;
        uint64_t BytesSent = 0;
        uint64_t MessagesReceived = 0;
        uint64_t BytesReceived = 0;
        FSctpSendOptions Options;
        TRtcDeque<FOutgoing> Queue;
        bool bOpen = false;
        bool bAwaitingAck = false;
        bool bCloseRequested = false;
        bool bResetSent = false;
    };

    void SetIceState(EIceConnectionState NewState);
    // Every pair checked anew after DelayMs unless one has answered by then (one not through a relay, when a direct
    // one may work), RechecksLeft times.
    void CheckPairsAgainAfter(uint32_t DelayMs, uint32_t RechecksLeft);
    // The selected pair goes through a relay though both sides have an address of their own to check.
    bool IsRelayedWhileDirectMayWork() const;
    // libnice pairs it with every local candidate; kept, it is paired again when the pairs are checked anew.
    void PairRemoteCandidate(const FIceCandidateFields& Fields);
    void KeepRemoteCandidate(const FIceCandidateFields& Fields);
    void SignalLocalCandidate(const void* Candidate);
    void SignalLocalCandidatesAgain();
    void RetryDeferredGathering();
    void GatherNewRelays();
    void FailRelayOnlyWithoutRelay();
    // Gathering found no local socket to bind: one Warning, then the connection fails.
    void FailWithoutLocalSocket();
    void DiagnoseRelays();
    void RememberSecrets();
    void ForgetSecrets();
    void StartDtlsIfReady();
    void OpenStream(std::shared_ptr<FDataChannel> Channel);
    void Flush(uint16_t Stream, FStream& Entry);
    void FinishStream(uint16_t Stream);
    void CloseAllChannels();
    void HandleDcep(uint16_t Stream, const FRtcBytes& Message);
    void SendRaw(const uint8_t* Data, size_t Size);
    void CheckLiveness();
    bool DropByFilter(double Rate);
    template <typename FunctionType> void PostToOwner(FunctionType&& Function);
    void PostSignaling(FRtcTask Task);
    void FlushSignaling();
    void PostChannelState(const std::shared_ptr<FDataChannel>& Channel, EDataState State);
    int32_t ChooseStreamId() const;
    uint32_t SendLimit() const;

    std::shared_ptr<FRtcFactoryCore> Core;
    std::weak_ptr<FPeerConnection> Owner;
    // Signalling-thread work made on the network thread, handed over in one task per loop pass so that a burst
    // of messages or sent notices costs the signalling thread one wake-up; order is kept. Held while a batch
    // is posted so that two flushes never swap their order.
    std::recursive_mutex SignalingLock;
    TRtcVector<FRtcTask> SignalingBatch;
    FRtcConfiguration Configuration;
    std::shared_ptr<FRtcCertificate> Certificate;
    FPortAllocatorSettings Ports;
    std::shared_ptr<FNetworkManager> Networks;
    FTransportServers Servers;
    EIceTransportPolicy Policy = EIceTransportPolicy::All;
    NiceAgent* Agent = nullptr;
    unsigned StreamId = 0;
    bool bServersReady = false;
    bool bGatherRequested = false;
    bool bGatheringDone = false;
    bool bGatherDeferred = false;
    bool bControlling = false;
    bool bSrtp = false;
    FRtpRouter Rtp;
    // Datagrams dropped both ways while the network thread's socket server refused networking.
    uint64_t DroppedOffline = 0;
    // An ICE restart's candidates wait for its local description; its new relays, for servers still resolving.
    bool bRestartPending = false;
    bool bRelaysAwaitServers = false;
    std::atomic<int32_t> ServersInFlight{0};
    // The TURN servers (with their credentials) libnice was given.
    TRtcVector<FTransportTurn> GivenTurn;
    uint32_t RelayCandidates = 0;
    // A local candidate not relayed (host or reflexive) was gathered.
    bool bLocalDirect = false;
    uint32_t Signalled[4] = {};
    uint64_t BytesSent = 0;
    uint64_t BytesReceived = 0;
    uint64_t PacketsSent = 0;
    uint64_t PacketsReceived = 0;
    bool bHasSelected = false;
    FIceCandidateFields SelectedLocal;
    FIceCandidateFields SelectedRemote;
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
    bool bEverReceived = false;
    bool bDtlsFailed = false;
    bool bDtlsClosed = false;
    bool bGathering = false;
    bool bRemoteSet = false;
    bool bRoleKnown = false;
    bool bDtlsClient = false;
    bool bIceConnected = false;
    bool bIceReady = false;
    bool bShut = false;
    bool bFinished = false;
    FTransportRemote Remote;
    std::unique_ptr<FDtlsTransport> Dtls;
    std::shared_ptr<FSctpTransport> Sctp;
    EIceConnectionState IceState = EIceConnectionState::New;
    std::chrono::steady_clock::time_point LastReceive;
    // The last socket source a packet came from that was let stay in the poll while dispatched.
    const GSource* StayingSource = nullptr;
    bool bLivenessArmed = false;
    TRtcMap<uint16_t, FStream> Streams;
    TRtcVector<std::shared_ptr<FDataChannel>> Unassigned;
    int32_t RemoteOpenedCount = 0;
    FDatagramFilter Filter;
    std::minstd_rand Random{12345};
};
} // namespace LibRtc
