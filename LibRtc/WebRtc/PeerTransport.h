/// \file FPeerTransport: a connection's network-thread half: ICE on libnice, DTLS, SCTP and the channels' streams.
#pragma once

#include "LibRtc/WebRtc/DataChannel.h"
#include "LibRtc/WebRtc/DtlsTransport.h"
#include "LibRtc/WebRtc/IceCandidate.h"
#include "LibRtc/WebRtc/PeerConnection.h"
#include "LibRtc/WebRtc/SctpTransport.h"

#include <chrono>
#include <random>

typedef struct _NiceAgent NiceAgent;

namespace Vell::WebRtc
{
// What the signalling half learned from both descriptions.
struct FTransportRemote
{
    FRtcString Ufrag;
    FRtcString Pwd;
    FRtcString Fingerprint;
    uint16_t SctpPort = 5000;
    uint32_t MaxMessageSize = 65536;
    TRtcVector<FIceCandidateFields> Candidates;
};

// Every member function runs on the factory's network thread (made there or handed there by a posted task).
// Events go to the owner on the signalling thread, posted. The last reference is dropped on the network thread,
// or after Shutdown and FinishShutdown ran there.
class FPeerTransport final : public IDtlsSink, public ISctpSink, public std::enable_shared_from_this<FPeerTransport>
{
public:
    FPeerTransport(std::shared_ptr<FRtcFactoryCore> InCore, std::weak_ptr<FPeerConnection> InOwner,
                   const FRtcConfiguration& InConfiguration, std::shared_ptr<FRtcCertificate> InCertificate);
    ~FPeerTransport() override;

    bool Open(FRtcString& OutUfrag, FRtcString& OutPwd);
    void SetControlling(bool bControlling);
    void StartGathering();
    void SetRemote(FTransportRemote Remote);
    // The DTLS role is known once both descriptions are set.
    void StartDtlsRole(bool bClient);
    void AddRemoteCandidate(const FIceCandidateFields& Fields);
    void AddChannel(std::shared_ptr<FDataChannel> Channel);
    void SendOnChannel(std::shared_ptr<FDataChannel> Channel, uint32_t Ppid, FRtcBytes Data);
    void CloseChannel(std::shared_ptr<FDataChannel> Channel);
    void SetFilter(const FDatagramFilter& InFilter) { Filter = InFilter; }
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
    void OnSctpClosed() override;

    // libnice's callbacks.
    void OnNiceCandidate(void* Candidate);
    void OnNiceGatheringDone();
    void OnNiceState(unsigned State);
    void OnNiceReceive(const uint8_t* Data, size_t Size);

private:
    struct FOutgoing
    {
        FRtcBytes Data;
        uint32_t Ppid;
    };
    struct FStream
    {
        std::shared_ptr<FDataChannel> Channel;
        FSctpSendOptions Options;
        TRtcDeque<FOutgoing> Queue;
        bool bOpen = false;
        bool bAwaitingAck = false;
        bool bCloseRequested = false;
        bool bResetSent = false;
    };

    void SetIceState(EIceConnectionState NewState);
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
    void PostChannelState(const std::shared_ptr<FDataChannel>& Channel, EDataState State);
    int32_t ChooseStreamId() const;
    uint32_t SendLimit() const;

    std::shared_ptr<FRtcFactoryCore> Core;
    std::weak_ptr<FPeerConnection> Owner;
    FRtcConfiguration Configuration;
    std::shared_ptr<FRtcCertificate> Certificate;
    NiceAgent* Agent = nullptr;
    unsigned StreamId = 0;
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
    std::chrono::steady_clock::time_point DisconnectedSince;
    bool bLivenessArmed = false;
    TRtcMap<uint16_t, FStream> Streams;
    TRtcVector<std::shared_ptr<FDataChannel>> Unassigned;
    int32_t RemoteOpenedCount = 0;
    FDatagramFilter Filter;
    std::minstd_rand Random{12345};
};
} // namespace Vell::WebRtc
