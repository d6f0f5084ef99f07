/// \file FPeerConnection: the offer/answer state machine on the signalling thread; the transport does the rest on
/// the network thread.
#include "LibRtc/WebRtc/PeerConnection.h"

#include "LibRtc/WebRtc/Dcep.h"
#include "LibRtc/WebRtc/IceServerUrl.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"
#include "LibRtc/WebRtc/PeerTransport.h"

#include <openssl/rand.h>

#include <algorithm>

namespace Vell::WebRtc
{
namespace
{
constexpr uint16_t SctpPort = 5000;

FRtcError Error(ERtcErrorType Type, const char* Message) { return FRtcError(Type, Message); }
} // namespace

FPeerConnection::FPeerConnection(std::shared_ptr<FRtcFactoryCore> InCore, FPeerConnectionObserver* InObserver,
                                 const FRtcConfiguration& InConfiguration)
    : Core(std::move(InCore)), Observer(InObserver), Configuration(InConfiguration)
{
    RAND_bytes(reinterpret_cast<unsigned char*>(&SessionId), sizeof(SessionId));
    SessionId &= 0x7fffffffffffffffull;
}

FPeerConnection::~FPeerConnection()
{
    Close();
}

bool FPeerConnection::Initialize(const FPortAllocatorSettings& PortAllocator,
                                 std::shared_ptr<FNetworkManager> NetworkManager)
{
    // Keys are made on the worker.
    std::shared_ptr<FRtcCertificate> Certificate = Configuration.Certificate;
    if (!Certificate &&
        (!Core->Worker.BlockingCall([&Certificate] { Certificate = FRtcCertificate::Generate(); }) || !Certificate))
        return false;
    Configuration.Certificate = Certificate;
    LocalFingerprint = Certificate->GetFingerprint();
    Transport = MakeRtcShared<FPeerTransport>(Core, weak_from_this(), Configuration, Certificate, PortAllocator,
                                              std::move(NetworkManager));
    bool bOpened = false;
    std::shared_ptr<FPeerTransport> Made = Transport;
    if (!Core->Network.BlockingCall([&] { bOpened = Made->Open(LocalUfrag, LocalPwd); }) || !bOpened)
    {
        Core->Network.BlockingCall([Made] { Made->FinishShutdown(); });
        Transport.reset();
        return false;
    }
    ResolveServers();
    std::lock_guard<std::mutex> Guard(Core->ConnectionsLock);
    Core->Transports.push_back(Transport);
    return true;
}

void FPeerConnection::ResolveServers()
{
    // Names resolve on the worker; the transport gathers once the first answer is in.
    if (!Transport)
        return;
    Transport->ExpectServers();
    std::weak_ptr<FPeerTransport> Weak = Transport;
    std::shared_ptr<FRtcFactoryCore> Threads = Core;
    Core->Worker.PostTask([Weak, Threads, Settings = Configuration]() mutable {
        FTransportServers Servers = ResolveTransportServers(Settings);
        Threads->Network.PostTask([Weak, Servers = std::move(Servers)]() mutable {
            if (std::shared_ptr<FPeerTransport> Target = Weak.lock())
                Target->ApplyServers(std::move(Servers));
        });
    });
}

void FPeerConnection::PostToObserver(TCallable<void(FPeerConnectionObserver&)> Call)
{
    std::weak_ptr<FPeerConnection> Weak = weak_from_this();
    Core->Signaling.PostTask([Weak, Call = std::move(Call)]() mutable {
        std::shared_ptr<FPeerConnection> Self = Weak.lock();
        if (Self && !Self->bClosed && Self->Observer != nullptr)
            Call(*Self->Observer);
    });
}

void FPeerConnection::Complete(FOperationDone Done, FRtcError Result)
{
    if (!Done)
        return;
    Core->Signaling.PostTask([Done = std::move(Done), Result = std::move(Result)]() mutable { Done(Result); });
}

TRtcErrorOr<std::shared_ptr<FDataChannel>> FPeerConnection::CreateDataChannelOrError(std::string_view Label,
                                                                                      const FDataChannelInit* Init)
{
    if (bClosed)
        return Error(ERtcErrorType::InvalidState, "The connection is closed.");
    FDataChannelInit Settings = Init != nullptr ? *Init : FDataChannelInit();
    if (Label.size() > MaxDcepTextBytes || Settings.Protocol.size() > MaxDcepTextBytes)
        return Error(ERtcErrorType::InvalidParameter, "Label or protocol too long.");
    if (Settings.MaxRetransmits >= 0 && Settings.MaxPacketLifeTime >= 0)
        return Error(ERtcErrorType::InvalidParameter, "Both maxRetransmits and maxPacketLifeTime were given.");
    if (Settings.bNegotiated && Settings.Id < 0)
        return Error(ERtcErrorType::InvalidParameter, "A negotiated channel needs an id.");
    if (Settings.Id >= 1024 || Settings.Id < -1)
        return Error(ERtcErrorType::InvalidRange, "The id is out of range.");
    if (Settings.Id >= 0)
        for (const std::shared_ptr<FDataChannel>& Channel : Channels)
            if (Channel->GetId() == Settings.Id && Channel->GetState() != EDataState::Closed)
                return Error(ERtcErrorType::ResourceExhausted, "The id is in use.");
    if (!Settings.bNegotiated)
        Settings.Id = -1;
    auto Channel = MakeRtcShared<FDataChannel>(Core, Transport, FRtcString(Label), Settings, false);
    Channels.push_back(Channel);
    // Forget channels that have closed.
    Channels.erase(std::remove_if(Channels.begin(), Channels.end(),
                                  [](const std::shared_ptr<FDataChannel>& Each) {
                                      return Each->GetState() == EDataState::Closed;
                                  }),
                   Channels.end());
    std::shared_ptr<FPeerTransport> Target = Transport;
    Core->Network.PostTask([Target, Channel] { Target->AddChannel(Channel); });
    if (!LocalDescription && !RemoteDescription)
        PostToObserver([](FPeerConnectionObserver& Target) { Target.OnRenegotiationNeeded(); });
    return Channel;
}

std::shared_ptr<FSessionDescription> FPeerConnection::BuildLocal(ESdpType Type) const
{
    auto Description = MakeRtcShared<FSessionDescription>(Type);
    Description->SessionId = SessionId;
    Description->SessionVersion = 2;
    FSdpMediaSection Data;
    Data.Kind = "application";
    Data.Protocol = "UDP/DTLS/SCTP";
    Data.Formats = "webrtc-datachannel";
    Data.bDataChannel = true;
    // One character, not a literal: g++ 12 misreads a one-letter literal assignment here as an overlapping copy.
    Data.Mid.assign(1, '0');
    Data.IceUfrag = LocalUfrag;
    Data.IcePwd = LocalPwd;
    Data.bIceTrickle = true;
    Data.FingerprintAlgorithm = "sha-256";
    Data.Fingerprint = LocalFingerprint;
    Data.Setup = EDtlsSetup::ActPass;
    Data.SctpPort = SctpPort;
    Data.MaxMessageSize = FSctpTransport::LocalMaxMessageSize;
    Data.bHasMaxMessageSize = true;
    if (Type == ESdpType::Offer)
    {
        if (LocalDescription && LocalDescription->GetDataSection())
            Data.Mid = LocalDescription->GetDataSection()->Mid;
        Description->BundleMids.push_back(Data.Mid);
        Description->Sections.push_back(std::move(Data));
        return Description;
    }
    // An answer mirrors the offer's sections: ours for its data section, every other one rejected.
    const FSdpMediaSection* RemoteData = RemoteDescription->GetDataSection();
    Data.Setup = RemoteData->Setup == EDtlsSetup::Active ? EDtlsSetup::Passive : EDtlsSetup::Active;
    for (const FSdpMediaSection& Section : RemoteDescription->Sections)
    {
        if (&Section == RemoteData)
        {
            Data.Mid = Section.Mid;
            Description->BundleMids.push_back(Data.Mid);
            Description->Sections.push_back(Data);
            continue;
        }
        FSdpMediaSection Rejected;
        Rejected.Kind = Section.Kind;
        Rejected.Protocol = Section.Protocol;
        Rejected.Formats = Section.Formats;
        Rejected.Mid = Section.Mid;
        Rejected.Port = 0;
        Description->Sections.push_back(std::move(Rejected));
    }
    return Description;
}

void FPeerConnection::CreateOffer(FCreateDescriptionDone Done)
{
    TRtcErrorOr<std::shared_ptr<FSessionDescription>> Result = Error(ERtcErrorType::InvalidState, "Closed.");
    if (!bClosed && SignalingState != ESignalingState::Stable && SignalingState != ESignalingState::HaveLocalOffer)
        Result = Error(ERtcErrorType::InvalidState, "An offer cannot be made in this signalling state.");
    else if (!bClosed)
    {
        if (bIceRestartPending && Transport)
        {
            bIceRestartPending = false;
            std::shared_ptr<FPeerTransport> Target = Transport;
            bool bRestarted = false;
            FRtcString Ufrag, Pwd;
            Core->Network.BlockingCall([&] { bRestarted = Target->RestartIce(Ufrag, Pwd); });
            if (bRestarted)
            {
                LocalUfrag = std::move(Ufrag);
                LocalPwd = std::move(Pwd);
            }
        }
        Result = BuildLocal(ESdpType::Offer);
    }
    Core->Signaling.PostTask([Done = std::move(Done), Result = std::move(Result)]() mutable {
        if (Done)
            Done(std::move(Result));
    });
}

void FPeerConnection::CreateAnswer(FCreateDescriptionDone Done)
{
    TRtcErrorOr<std::shared_ptr<FSessionDescription>> Result = Error(ERtcErrorType::InvalidState, "Closed.");
    if (!bClosed && (SignalingState != ESignalingState::HaveRemoteOffer || !RemoteDescription))
        Result = Error(ERtcErrorType::InvalidState, "An answer needs a remote offer.");
    else if (!bClosed)
        Result = BuildLocal(ESdpType::Answer);
    Core->Signaling.PostTask([Done = std::move(Done), Result = std::move(Result)]() mutable {
        if (Done)
            Done(std::move(Result));
    });
}

void FPeerConnection::SetSignaling(ESignalingState NewState)
{
    if (SignalingState == NewState)
        return;
    SignalingState = NewState;
    PostToObserver([NewState](FPeerConnectionObserver& Target) { Target.OnSignalingChange(NewState); });
}

void FPeerConnection::SetLocalDescription(std::unique_ptr<FSessionDescription> Description, FOperationDone Done)
{
    if (bClosed)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "The connection is closed."));
    if (!Description)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidParameter, "No description."));
    const FSdpMediaSection* Data = Description->GetDataSection();
    if (Data == nullptr || Data->IceUfrag != LocalUfrag || Data->IcePwd != LocalPwd ||
        Data->Fingerprint != LocalFingerprint)
        return Complete(std::move(Done),
                        Error(ERtcErrorType::InvalidModification, "The description is not one this connection made."));
    const ESdpType Type = Description->GetType();
    if (Type == ESdpType::Offer)
    {
        if (SignalingState != ESignalingState::Stable && SignalingState != ESignalingState::HaveLocalOffer)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "Wrong state for a local offer."));
        bIsOfferer = true;
        LocalDescription = std::shared_ptr<FSessionDescription>(Description.release());
        SetSignaling(ESignalingState::HaveLocalOffer);
    }
    else if (Type == ESdpType::Answer || Type == ESdpType::PrAnswer)
    {
        if (SignalingState != ESignalingState::HaveRemoteOffer && SignalingState != ESignalingState::HaveLocalPrAnswer)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "Wrong state for a local answer."));
        bIsOfferer = false;
        LocalDescription = std::shared_ptr<FSessionDescription>(Description.release());
        SetSignaling(Type == ESdpType::Answer ? ESignalingState::Stable : ESignalingState::HaveLocalPrAnswer);
    }
    else
        return Complete(std::move(Done), Error(ERtcErrorType::UnsupportedOperation, "Rollback is not supported."));
    // The completion is queued first: candidates the transport signals from here on reach the observer after it,
    // so the application sends them after this description.
    Complete(std::move(Done), FRtcError::Ok());
    std::shared_ptr<FPeerTransport> Target = Transport;
    const bool bControlling = bIsOfferer;
    Core->Network.PostTask([Target, bControlling] {
        Target->SetControlling(bControlling);
        Target->StartGathering();
    });
    StartTransportIfReady();
}

FRtcError FPeerConnection::CheckRemote(const FSessionDescription& Description) const
{
    const FSdpMediaSection* Data = Description.GetDataSection();
    if (Data == nullptr)
        return Error(ERtcErrorType::InvalidParameter, "The description has no data section.");
    if (Data->IceUfrag.empty() || Data->IcePwd.empty())
        return Error(ERtcErrorType::InvalidParameter, "The data section has no ICE credentials.");
    // Without a fingerprint we could not check who is at the other end: refuse rather than connect blind.
    if (Data->FingerprintAlgorithm != "sha-256" || Data->Fingerprint.size() != 95)
        return Error(ERtcErrorType::InvalidParameter, "The description has no supported fingerprint.");
    if (Description.GetType() != ESdpType::Offer && Data->Setup == EDtlsSetup::ActPass)
        return Error(ERtcErrorType::InvalidParameter, "An answer must choose a DTLS role.");
    if (Description.GetType() != ESdpType::Offer && LocalDescription && LocalDescription->GetDataSection() &&
        LocalDescription->GetDataSection()->Mid != Data->Mid)
        return Error(ERtcErrorType::InvalidParameter, "The answer's data section does not match the offer.");
    return FRtcError::Ok();
}

void FPeerConnection::SetRemoteDescription(std::unique_ptr<FSessionDescription> Description, FOperationDone Done)
{
    if (bClosed)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "The connection is closed."));
    if (!Description)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidParameter, "No description."));
    FRtcError Checked = CheckRemote(*Description);
    if (!Checked.IsOk())
        return Complete(std::move(Done), std::move(Checked));
    const ESdpType Type = Description->GetType();
    if (Type == ESdpType::Offer)
    {
        if (SignalingState != ESignalingState::Stable && SignalingState != ESignalingState::HaveRemoteOffer)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "Wrong state for a remote offer."));
        bIsOfferer = false;
        SetSignaling(ESignalingState::HaveRemoteOffer);
    }
    else if (Type == ESdpType::Answer || Type == ESdpType::PrAnswer)
    {
        if (SignalingState != ESignalingState::HaveLocalOffer && SignalingState != ESignalingState::HaveRemotePrAnswer)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "Wrong state for a remote answer."));
        SetSignaling(Type == ESdpType::Answer ? ESignalingState::Stable : ESignalingState::HaveRemotePrAnswer);
    }
    else
        return Complete(std::move(Done), Error(ERtcErrorType::UnsupportedOperation, "Rollback is not supported."));
    const bool bFirst = !RemoteDescription;
    if (!bFirst)
    {
        // A later description may change ICE credentials only (an ICE restart): DTLS and SCTP go on.
        const FSdpMediaSection* Old = RemoteDescription->GetDataSection();
        const FSdpMediaSection* New = Description->GetDataSection();
        if (Old->Fingerprint != New->Fingerprint || Old->SctpPort != New->SctpPort || Old->Mid != New->Mid)
            return Complete(std::move(Done), Error(ERtcErrorType::InvalidModification,
                                                   "Only the ICE credentials may change in a later description."));
        if (Old->IceUfrag != New->IceUfrag || Old->IcePwd != New->IcePwd)
        {
            std::shared_ptr<FPeerTransport> Target = Transport;
            TRtcVector<FIceCandidateFields> Candidates(New->Candidates.begin(), New->Candidates.end());
            if (Type == ESdpType::Offer)
            {
                // The peer restarted: so do we, before our answer is written.
                FRtcString Ufrag, Pwd;
                bool bRestarted = false;
                Core->Network.BlockingCall([&] { bRestarted = Target->RestartIce(Ufrag, Pwd); });
                if (bRestarted)
                {
                    LocalUfrag = std::move(Ufrag);
                    LocalPwd = std::move(Pwd);
                }
            }
            Core->Network.PostTask([Target, Ufrag = New->IceUfrag, Pwd = New->IcePwd,
                                    Candidates = std::move(Candidates)] {
                Target->SetRemoteCredentials(Ufrag, Pwd, Candidates);
            });
        }
    }
    RemoteDescription = std::shared_ptr<FSessionDescription>(Description.release());
    if (bFirst)
    {
        const FSdpMediaSection* Data = RemoteDescription->GetDataSection();
        FTransportRemote Remote;
        Remote.Ufrag = Data->IceUfrag;
        Remote.Pwd = Data->IcePwd;
        Remote.Fingerprint = Data->Fingerprint;
        Remote.SctpPort = Data->SctpPort;
        Remote.MaxMessageSize = Data->bHasMaxMessageSize ? Data->MaxMessageSize : 65536;
        for (const FIceCandidateFields& Candidate : Data->Candidates)
            Remote.Candidates.push_back(Candidate);
        std::shared_ptr<FPeerTransport> Target = Transport;
        Core->Network.PostTask([Target, Remote = std::move(Remote)]() mutable { Target->SetRemote(std::move(Remote)); });
    }
    StartTransportIfReady();
    Complete(std::move(Done), FRtcError::Ok());
}

void FPeerConnection::StartTransportIfReady()
{
    if (bTransportStarted || !LocalDescription || !RemoteDescription || SignalingState != ESignalingState::Stable)
        return;
    bTransportStarted = true;
    // The answerer is the DTLS client when it answered "active".
    const FSdpMediaSection* LocalData = LocalDescription->GetDataSection();
    const FSdpMediaSection* RemoteData = RemoteDescription->GetDataSection();
    const bool bClient = bIsOfferer ? RemoteData->Setup == EDtlsSetup::Passive : LocalData->Setup == EDtlsSetup::Active;
    std::shared_ptr<FPeerTransport> Target = Transport;
    Core->Network.PostTask([Target, bClient] { Target->StartDtlsRole(bClient); });
}

void FPeerConnection::AddIceCandidate(std::unique_ptr<FIceCandidate> Candidate, FOperationDone Done)
{
    if (bClosed)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "The connection is closed."));
    if (!Candidate)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidParameter, "No candidate."));
    if (!RemoteDescription)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidState, "The remote description was null."));
    const FSdpMediaSection* Data = RemoteDescription->GetDataSection();
    const bool bMidMatches = !Candidate->GetSdpMid().empty() ? Candidate->GetSdpMid() == Data->Mid
                                                             : Candidate->GetSdpMLineIndex() ==
                                                                   int32_t(Data - RemoteDescription->Sections.data());
    if (!bMidMatches)
        return Complete(std::move(Done), Error(ERtcErrorType::InvalidParameter, "No media section for the candidate."));
    std::shared_ptr<FPeerTransport> Target = Transport;
    FIceCandidateFields Fields = Candidate->GetFields();
    Core->Network.PostTask([Target, Fields = std::move(Fields)] { Target->AddRemoteCandidate(Fields); });
    Complete(std::move(Done), FRtcError::Ok());
}

FRtcError FPeerConnection::SetConfiguration(const FRtcConfiguration& InConfiguration)
{
    if (bClosed)
        return Error(ERtcErrorType::InvalidState, "The connection is closed.");
    if (InConfiguration.Certificate && InConfiguration.Certificate != Configuration.Certificate)
        return Error(ERtcErrorType::InvalidModification, "The certificate cannot change.");
    FRtcError Servers = ValidateIceServers(InConfiguration.IceServers);
    if (!Servers.IsOk())
        return Servers;
    std::shared_ptr<FRtcCertificate> Certificate = Configuration.Certificate;
    Configuration = InConfiguration;
    Configuration.Certificate = std::move(Certificate);
    std::shared_ptr<FPeerTransport> Target = Transport;
    const EIceTransportPolicy Policy = Configuration.IceTransportPolicy;
    Core->Network.PostTask([Target, Policy] { Target->SetPolicy(Policy); });
    ResolveServers();
    return FRtcError::Ok();
}

void FPeerConnection::RestartIce()
{
    if (bClosed || bIceRestartPending)
        return;
    bIceRestartPending = true;
    PostToObserver([](FPeerConnectionObserver& Target) { Target.OnRenegotiationNeeded(); });
}

FRtcConnectionCounters FPeerConnection::GetCounters() const
{
    FRtcConnectionCounters Counters;
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.BlockingCall([&] { Counters = Target->GetCounters(); });
    return Counters;
}

void FPeerConnection::SetDatagramFilterForTesting(const FDatagramFilter& Filter)
{
    std::shared_ptr<FPeerTransport> Target = Transport;
    if (Target)
        Core->Network.PostTask([Target, Filter] { Target->SetFilter(Filter); });
}

void FPeerConnection::EnableSrtp()
{
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.PostTask([Target] { Target->EnableSrtp(); });
}

void FPeerConnection::AddRtpSink(uint32_t Ssrc, std::weak_ptr<FRtpPacketSink> Sink)
{
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.PostTask([Target, Ssrc, Sink = std::move(Sink)]() mutable { Target->AddRtpSink(Ssrc, std::move(Sink)); });
}

void FPeerConnection::RemoveRtpSink(uint32_t Ssrc)
{
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.PostTask([Target, Ssrc] { Target->RemoveRtpSink(Ssrc); });
}

void FPeerConnection::SendRtp(FRtcBytes Packet, bool bRtcp)
{
    if (std::shared_ptr<FPeerTransport> Target = Transport)
        Core->Network.PostTask(
            [Target, Packet = std::move(Packet), bRtcp] { Target->SendRtp(Packet.data(), Packet.size(), bRtcp); });
}

void FPeerConnection::Close()
{
    if (bClosed)
        return;
    bClosed = true;
    SignalingState = ESignalingState::Closed;
    IceState = EIceConnectionState::Closed;
    for (const std::shared_ptr<FDataChannel>& Channel : Channels)
        Channel->CloseNow();
    Channels.clear();
    if (std::shared_ptr<FPeerTransport> Target = std::move(Transport))
        Core->Network.PostTask([Target] { Target->Shutdown(); });
}

void FPeerConnection::OnTransportIceState(EIceConnectionState NewState)
{
    if (bClosed || IceState == NewState)
        return;
    IceState = NewState;
    if (Observer != nullptr)
        Observer->OnIceConnectionChange(NewState);
}

void FPeerConnection::OnTransportGathering(EIceGatheringState NewState)
{
    if (!bClosed && Observer != nullptr)
        Observer->OnIceGatheringChange(NewState);
}

void FPeerConnection::OnTransportCandidate(FIceCandidateFields Fields)
{
    if (bClosed || Observer == nullptr || !LocalDescription)
        return;
    const FSdpMediaSection* Data = LocalDescription->GetDataSection();
    const int32_t Index = int32_t(Data - LocalDescription->Sections.data());
    FIceCandidate Candidate(Data->Mid, Index, std::move(Fields));
    Observer->OnIceCandidate(Candidate);
}

void FPeerConnection::OnTransportCandidateError(FIceCandidateErrorEvent Event)
{
    if (!bClosed && Observer != nullptr)
        Observer->OnIceCandidateError(Event);
}

void FPeerConnection::OnTransportPairChanged(FCandidatePairChangeEvent Event)
{
    if (!bClosed && Observer != nullptr)
        Observer->OnIceSelectedCandidatePairChanged(Event);
}

void FPeerConnection::OnTransportRemoteChannel(std::shared_ptr<FDataChannel> Channel)
{
    if (bClosed)
    {
        Channel->Close();
        return;
    }
    Channels.push_back(Channel);
    // A channel the observer did not keep a reference to is wanted by no one: it is closed.
    const long Before = Channel.use_count();
    if (Observer != nullptr)
        Observer->OnDataChannel(Channel);
    if (Channel.use_count() <= Before)
        Channel->Close();
}
} // namespace Vell::WebRtc
