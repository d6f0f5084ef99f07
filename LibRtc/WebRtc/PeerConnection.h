/// \file FPeerConnection and its observer: one data-only WebRTC connection.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/WebRtc/DataChannel.h"
#include "LibRtc/WebRtc/IceCandidate.h"
#include "LibRtc/WebRtc/RtcError.h"
#include "LibRtc/WebRtc/SessionDescription.h"

namespace Vell::WebRtc
{
class FRtcFactoryCore;
class FPeerTransport;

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
};

// The test seam (not exported): what the network thread does to this connection's datagrams.
struct FDatagramFilter
{
    double DropRateIncoming = 0.0; // share of datagrams dropped, 0..1
    double DropRateOutgoing = 0.0;
    bool bBlackholeIncoming = false;
    bool bBlackholeOutgoing = false;
    uint32_t DelayMs = 0; // outgoing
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
    FRtcError SetConfiguration(const FRtcConfiguration& InConfiguration);
    void Close();

    ESignalingState GetSignalingState() const { return SignalingState; }
    EIceConnectionState GetIceConnectionState() const { return IceState; }
    const FRtcConfiguration& GetConfiguration() const { return Configuration; }

    void SetDatagramFilterForTesting(const FDatagramFilter& Filter);

    // ---- The transport's side (posted to the signalling thread) ---------------------------------------------
    void OnTransportIceState(EIceConnectionState NewState);
    void OnTransportGathering(EIceGatheringState NewState);
    void OnTransportCandidate(FIceCandidateFields Fields);
    void OnTransportRemoteChannel(std::shared_ptr<FDataChannel> Channel);
    // Starts the call on the signalling thread with the observer, unless the connection closed meanwhile.
    void PostToObserver(TCallable<void(FPeerConnectionObserver&)> Call);
    bool Initialize();

private:
    std::shared_ptr<FSessionDescription> BuildLocal(ESdpType Type) const;
    FRtcError CheckRemote(const FSessionDescription& Description) const;
    void SetSignaling(ESignalingState NewState);
    void Complete(FOperationDone Done, FRtcError Error);
    void StartTransportIfReady();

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
    uint64_t SessionId = 0;
    TRtcVector<std::shared_ptr<FDataChannel>> Channels;
};
} // namespace Vell::WebRtc
