/// \file The network-thread half of a connection: libnice's agent, the RFC 7983 split, DTLS, SCTP, the channel
/// streams with DCEP, the liveness timer and the test seam's datagram filter.
#include "LibRtc/WebRtc/PeerTransport.h"

#include "Core/Logging/LogMacros.h"
#include "LibRtc/WebRtc/Dcep.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"

#include <nice/agent.h>

namespace Vell::WebRtc
{
namespace
{
constexpr int32_t MaxRemoteOpenedChannels = 64;
constexpr uint16_t MaxStreams = 1024;
constexpr auto SilenceBeforeDisconnected = std::chrono::seconds(5);
constexpr auto DisconnectedBeforeFailed = std::chrono::seconds(30);

void NiceCandidateThunk(NiceAgent*, NiceCandidate* Candidate, gpointer Self)
{
    static_cast<FPeerTransport*>(Self)->OnNiceCandidate(Candidate);
}

void NiceGatheringDoneThunk(NiceAgent*, guint, gpointer Self)
{
    static_cast<FPeerTransport*>(Self)->OnNiceGatheringDone();
}

void NiceStateThunk(NiceAgent*, guint, guint, guint State, gpointer Self)
{
    static_cast<FPeerTransport*>(Self)->OnNiceState(State);
}

void NiceReceiveThunk(NiceAgent*, guint, guint, guint Length, gchar* Buffer, gpointer Self)
{
    static_cast<FPeerTransport*>(Self)->OnNiceReceive(reinterpret_cast<const uint8_t*>(Buffer), Length);
}

FSctpSendOptions OptionsOf(const FDataChannel& Channel)
{
    FSctpSendOptions Options;
    Options.bUnordered = !Channel.IsOrdered();
    Options.MaxRetransmits = Channel.GetMaxRetransmits();
    Options.MaxPacketLifeTime = Channel.GetMaxPacketLifeTime();
    return Options;
}
} // namespace

FPeerTransport::FPeerTransport(std::shared_ptr<FRtcFactoryCore> InCore, std::weak_ptr<FPeerConnection> InOwner,
                               const FRtcConfiguration& InConfiguration,
                               std::shared_ptr<FRtcCertificate> InCertificate)
    : Core(std::move(InCore)), Owner(std::move(InOwner)), Configuration(InConfiguration),
      Certificate(std::move(InCertificate))
{
    Random.seed(uint32_t(reinterpret_cast<uintptr_t>(this)));
}

FPeerTransport::~FPeerTransport()
{
    // Normally finished on the network thread; a transport that never ran there has no agent.
    if (Agent != nullptr)
        FinishShutdown();
}

template <typename FunctionType> void FPeerTransport::PostToOwner(FunctionType&& Function)
{
    Core->Signaling.PostTask([Weak = Owner, Function = std::forward<FunctionType>(Function)]() mutable {
        if (std::shared_ptr<FPeerConnection> Connection = Weak.lock())
            Function(*Connection);
    });
}

void FPeerTransport::PostChannelState(const std::shared_ptr<FDataChannel>& Channel, EDataState State)
{
    Core->Signaling.PostTask([Channel, State] { Channel->SetStateFromTransport(State); });
}

bool FPeerTransport::Open(FRtcString& OutUfrag, FRtcString& OutPwd)
{
    Agent = nice_agent_new_full(Core->Network.GetMainContext(), NICE_COMPATIBILITY_RFC5245,
                                NICE_AGENT_OPTION_ICE_TRICKLE);
    if (Agent == nullptr)
        return false;
    g_object_set(G_OBJECT(Agent), "ice-tcp", FALSE, "upnp", FALSE, nullptr);
    for (const FRtcString& Text : Core->AllowedAddresses)
    {
        NiceAddress Address;
        nice_address_init(&Address);
        if (nice_address_set_from_string(&Address, Text.c_str()))
            nice_agent_add_local_address(Agent, &Address);
    }
    StreamId = nice_agent_add_stream(Agent, 1);
    if (StreamId == 0)
        return false;
    nice_agent_set_stream_name(Agent, StreamId, "application");
    if (Configuration.MinPort != 0 && Configuration.MaxPort >= Configuration.MinPort)
        nice_agent_set_port_range(Agent, StreamId, 1, Configuration.MinPort, Configuration.MaxPort);
    g_signal_connect(G_OBJECT(Agent), "new-candidate-full", G_CALLBACK(NiceCandidateThunk), this);
    g_signal_connect(G_OBJECT(Agent), "candidate-gathering-done", G_CALLBACK(NiceGatheringDoneThunk), this);
    g_signal_connect(G_OBJECT(Agent), "component-state-changed", G_CALLBACK(NiceStateThunk), this);
    nice_agent_attach_recv(Agent, StreamId, 1, Core->Network.GetMainContext(), NiceReceiveThunk, this);
    gchar* Ufrag = nullptr;
    gchar* Pwd = nullptr;
    if (!nice_agent_get_local_credentials(Agent, StreamId, &Ufrag, &Pwd))
        return false;
    OutUfrag = Ufrag;
    OutPwd = Pwd;
    g_free(Ufrag);
    g_free(Pwd);
    return true;
}

void FPeerTransport::SetControlling(bool bControlling)
{
    if (Agent != nullptr && !bShut)
        g_object_set(G_OBJECT(Agent), "controlling-mode", bControlling ? TRUE : FALSE, nullptr);
}

void FPeerTransport::StartGathering()
{
    if (Agent == nullptr || bShut || bGathering)
        return;
    bGathering = true;
    PostToOwner([](FPeerConnection& Connection) { Connection.OnTransportGathering(EIceGatheringState::Gathering); });
    if (!nice_agent_gather_candidates(Agent, StreamId))
        PostToOwner([](FPeerConnection& Connection) { Connection.OnTransportGathering(EIceGatheringState::Complete); });
}

void FPeerTransport::SetRemote(FTransportRemote InRemote)
{
    if (Agent == nullptr || bShut || bRemoteSet)
        return;
    Remote = std::move(InRemote);
    bRemoteSet = true;
    nice_agent_set_remote_credentials(Agent, StreamId, Remote.Ufrag.c_str(), Remote.Pwd.c_str());
    for (const FIceCandidateFields& Fields : Remote.Candidates)
        AddRemoteCandidate(Fields);
    Dtls = std::make_unique<FDtlsTransport>(*this, Certificate);
}

void FPeerTransport::StartDtlsRole(bool bClient)
{
    if (bShut || bRoleKnown)
        return;
    bRoleKnown = true;
    bDtlsClient = bClient;
    if (!bDtlsClient && Dtls)
        Dtls->Start(false, Remote.Fingerprint);
    StartDtlsIfReady();
}

void FPeerTransport::StartDtlsIfReady()
{
    if (bShut || !bRoleKnown || !bIceConnected || !Dtls || !bDtlsClient)
        return;
    if (!Dtls->IsConnected())
        Dtls->Start(true, Remote.Fingerprint);
}

void FPeerTransport::AddRemoteCandidate(const FIceCandidateFields& Fields)
{
    if (Agent == nullptr || bShut || Fields.bMdnsName || Fields.Component != 1)
        return;
    NiceCandidateType Type = NICE_CANDIDATE_TYPE_HOST;
    switch (Fields.Type)
    {
    case EIceCandidateType::Host: Type = NICE_CANDIDATE_TYPE_HOST; break;
    case EIceCandidateType::ServerReflexive: Type = NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE; break;
    case EIceCandidateType::PeerReflexive: Type = NICE_CANDIDATE_TYPE_PEER_REFLEXIVE; break;
    case EIceCandidateType::Relay: Type = NICE_CANDIDATE_TYPE_RELAYED; break;
    }
    NiceCandidate* Candidate = nice_candidate_new(Type);
    Candidate->transport = NICE_CANDIDATE_TRANSPORT_UDP;
    Candidate->stream_id = StreamId;
    Candidate->component_id = 1;
    Candidate->priority = Fields.Priority;
    g_strlcpy(Candidate->foundation, Fields.Foundation.c_str(), NICE_CANDIDATE_MAX_FOUNDATION);
    // Names are not resolved here: only address literals become candidates.
    if (nice_address_set_from_string(&Candidate->addr, Fields.Address.c_str()))
    {
        nice_address_set_port(&Candidate->addr, Fields.Port);
        GSList* List = g_slist_append(nullptr, Candidate);
        nice_agent_set_remote_candidates(Agent, StreamId, 1, List);
        g_slist_free(List);
    }
    nice_candidate_free(Candidate);
}

void FPeerTransport::OnNiceCandidate(void* Opaque)
{
    auto* Candidate = static_cast<NiceCandidate*>(Opaque);
    if (bShut || Candidate == nullptr || Candidate->transport != NICE_CANDIDATE_TRANSPORT_UDP)
        return;
    FIceCandidateFields Fields;
    Fields.Foundation = Candidate->foundation;
    Fields.Component = Candidate->component_id;
    Fields.Priority = Candidate->priority;
    char Text[NICE_ADDRESS_STRING_LEN] = {};
    nice_address_to_string(&Candidate->addr, Text);
    Fields.Address = Text;
    Fields.Port = uint16_t(nice_address_get_port(&Candidate->addr));
    switch (Candidate->type)
    {
    case NICE_CANDIDATE_TYPE_HOST: Fields.Type = EIceCandidateType::Host; break;
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: Fields.Type = EIceCandidateType::ServerReflexive; break;
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: Fields.Type = EIceCandidateType::PeerReflexive; break;
    case NICE_CANDIDATE_TYPE_RELAYED: Fields.Type = EIceCandidateType::Relay; break;
    }
    if (Fields.Type != EIceCandidateType::Host)
    {
        char Base[NICE_ADDRESS_STRING_LEN] = {};
        nice_address_to_string(&Candidate->base_addr, Base);
        Fields.RelatedAddress = Base;
        Fields.RelatedPort = uint16_t(nice_address_get_port(&Candidate->base_addr));
        Fields.bHasRelated = true;
    }
    PostToOwner([Fields = std::move(Fields)](FPeerConnection& Connection) mutable {
        Connection.OnTransportCandidate(std::move(Fields));
    });
}

void FPeerTransport::OnNiceGatheringDone()
{
    if (!bShut)
        PostToOwner([](FPeerConnection& Connection) { Connection.OnTransportGathering(EIceGatheringState::Complete); });
}

void FPeerTransport::SetIceState(EIceConnectionState NewState)
{
    if (IceState == NewState || IceState == EIceConnectionState::Closed)
        return;
    // Failed is final for this transport.
    if (IceState == EIceConnectionState::Failed)
        return;
    IceState = NewState;
    PostToOwner([NewState](FPeerConnection& Connection) { Connection.OnTransportIceState(NewState); });
}

void FPeerTransport::OnNiceState(unsigned State)
{
    if (bShut)
        return;
    switch (State)
    {
    case NICE_COMPONENT_STATE_CONNECTING:
        if (IceState == EIceConnectionState::New)
            SetIceState(EIceConnectionState::Checking);
        break;
    case NICE_COMPONENT_STATE_CONNECTED:
    case NICE_COMPONENT_STATE_READY:
        if (IceState == EIceConnectionState::New)
            SetIceState(EIceConnectionState::Checking);
        bIceConnected = true;
        bIceReady = State == NICE_COMPONENT_STATE_READY;
        LastReceive = std::chrono::steady_clock::now();
        StartDtlsIfReady();
        if (bIceReady && Dtls && Dtls->IsConnected() && IceState == EIceConnectionState::Connected)
            SetIceState(EIceConnectionState::Completed);
        break;
    case NICE_COMPONENT_STATE_FAILED:
        SetIceState(EIceConnectionState::Failed);
        CloseAllChannels();
        break;
    default: break;
    }
}

bool FPeerTransport::DropByFilter(double Rate)
{
    if (Rate <= 0.0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(Random) < Rate;
}

void FPeerTransport::OnNiceReceive(const uint8_t* Data, size_t Size)
{
    if (bShut || Size == 0 || Filter.bBlackholeIncoming || DropByFilter(Filter.DropRateIncoming))
        return;
    LastReceive = std::chrono::steady_clock::now();
    if (IceState == EIceConnectionState::Disconnected)
        SetIceState(EIceConnectionState::Connected);
    // RFC 7983: libnice keeps STUN (0..3) for itself; 20..63 is DTLS; anything else has no place here.
    if (Data[0] >= 20 && Data[0] <= 63 && Dtls)
    {
        // The server learns the client's hello before its own checks may have finished.
        Dtls->HandleDatagram(Data, Size);
    }
}

void FPeerTransport::SendRaw(const uint8_t* Data, size_t Size)
{
    if (Agent != nullptr && !bFinished)
        nice_agent_send(Agent, StreamId, 1, guint(Size), reinterpret_cast<const gchar*>(Data));
}

void FPeerTransport::SendDtlsDatagram(const uint8_t* Data, size_t Size)
{
    if (Filter.bBlackholeOutgoing || DropByFilter(Filter.DropRateOutgoing))
        return;
    if (Filter.DelayMs == 0)
        return SendRaw(Data, Size);
    FRtcBytes Copy(Data, Data + Size);
    std::weak_ptr<FPeerTransport> Weak = weak_from_this();
    Core->Network.PostDelayedTask(Filter.DelayMs, [Weak, Copy = std::move(Copy)] {
        if (std::shared_ptr<FPeerTransport> Self = Weak.lock())
            Self->SendRaw(Copy.data(), Copy.size());
    });
}

void FPeerTransport::ScheduleDtlsTimer(uint32_t DelayMs)
{
    std::weak_ptr<FPeerTransport> Weak = weak_from_this();
    Core->Network.PostDelayedTask(DelayMs, [Weak] {
        std::shared_ptr<FPeerTransport> Self = Weak.lock();
        if (Self && !Self->bShut && Self->Dtls)
            Self->Dtls->OnTimer();
    });
}

void FPeerTransport::OnDtlsConnected()
{
    if (bShut)
        return;
    SetIceState(EIceConnectionState::Connected);
    if (bIceReady)
        SetIceState(EIceConnectionState::Completed);
    LastReceive = std::chrono::steady_clock::now();
    if (!bLivenessArmed)
    {
        bLivenessArmed = true;
        CheckLiveness();
    }
    Sctp = MakeRtcShared<FSctpTransport>(*this, Core->Network);
    if (!Sctp->Start(5000, Remote.SctpPort))
    {
        TAV_LOG(LogLibRTCWebRTC, Warning, u"FPeerTransport: SCTP could not start");
        CloseAllChannels();
    }
}

void FPeerTransport::CheckLiveness()
{
    if (bShut)
        return;
    const auto Now = std::chrono::steady_clock::now();
    if ((IceState == EIceConnectionState::Connected || IceState == EIceConnectionState::Completed) &&
        Now - LastReceive > SilenceBeforeDisconnected)
    {
        DisconnectedSince = Now;
        SetIceState(EIceConnectionState::Disconnected);
    }
    else if (IceState == EIceConnectionState::Disconnected && Now - DisconnectedSince > DisconnectedBeforeFailed)
    {
        SetIceState(EIceConnectionState::Failed);
        CloseAllChannels();
    }
    std::weak_ptr<FPeerTransport> Weak = weak_from_this();
    Core->Network.PostDelayedTask(1000, [Weak] {
        if (std::shared_ptr<FPeerTransport> Self = Weak.lock())
            Self->CheckLiveness();
    });
}

void FPeerTransport::OnDtlsData(const uint8_t* Data, size_t Size)
{
    if (Sctp && !bShut)
        Sctp->HandlePacket(Data, Size);
}

void FPeerTransport::OnDtlsClosed()
{
    // The peer's close_notify closes every channel at once.
    CloseAllChannels();
    if (Sctp)
        Sctp->Close();
}

void FPeerTransport::OnDtlsFailed(const char* Reason)
{
    TAV_LOG(LogLibRTCWebRTC, Warning, u"FPeerTransport: DTLS failed (%S)", Reason);
    SetIceState(EIceConnectionState::Failed);
    CloseAllChannels();
    if (Sctp)
        Sctp->Close();
}

void FPeerTransport::SendSctpPacket(const uint8_t* Data, size_t Size)
{
    if (Dtls && !bFinished)
        Dtls->Send(Data, Size);
}

uint32_t FPeerTransport::SendLimit() const
{
    // 0 means "any size"; we still keep to what our send buffer is sized for.
    if (Remote.MaxMessageSize == 0 || Remote.MaxMessageSize > FSctpTransport::LocalMaxMessageSize)
        return FSctpTransport::LocalMaxMessageSize;
    return Remote.MaxMessageSize;
}

int32_t FPeerTransport::ChooseStreamId() const
{
    // RFC 8832: the DTLS client takes even stream ids, the server odd ones.
    for (uint16_t Id = bDtlsClient ? 0 : 1; Id < MaxStreams; Id += 2)
        if (Streams.find(Id) == Streams.end())
            return Id;
    return -1;
}

void FPeerTransport::AddChannel(std::shared_ptr<FDataChannel> Channel)
{
    if (bShut)
    {
        PostChannelState(Channel, EDataState::Closed);
        return;
    }
    if (Channel->GetId() < 0 || !(Sctp && Sctp->IsUp()))
    {
        if (Channel->GetId() >= 0 && Streams.find(uint16_t(Channel->GetId())) == Streams.end())
        {
            FStream& Entry = Streams[uint16_t(Channel->GetId())];
            Entry.Channel = Channel;
            Entry.Options = OptionsOf(*Channel);
            return;
        }
        Unassigned.push_back(std::move(Channel));
        return;
    }
    OpenStream(std::move(Channel));
}

void FPeerTransport::OpenStream(std::shared_ptr<FDataChannel> Channel)
{
    int32_t Id = Channel->GetId();
    if (Id < 0)
        Id = ChooseStreamId();
    if (Id < 0 || (Streams.count(uint16_t(Id)) && Streams[uint16_t(Id)].Channel != Channel))
    {
        PostChannelState(Channel, EDataState::Closed);
        return;
    }
    FStream& Entry = Streams[uint16_t(Id)];
    Entry.Channel = Channel;
    Entry.Options = OptionsOf(*Channel);
    Channel->SetIdFromTransport(Id);
    Channel->SetMaxMessageSize(SendLimit());
    if (Channel->IsNegotiated())
    {
        Entry.bOpen = true;
        PostChannelState(Channel, EDataState::Open);
        return;
    }
    FDcepOpen Open;
    Open.bOrdered = Channel->IsOrdered();
    Open.MaxRetransmits = Channel->GetMaxRetransmits();
    Open.MaxPacketLifeTime = Channel->GetMaxPacketLifeTime();
    Open.Label = Channel->GetLabel();
    Open.Protocol = Channel->GetProtocol();
    const FRtcBytes Message = WriteDcepOpen(Open);
    Entry.bAwaitingAck = true;
    // The opener may send at once (RFC 8832); messages wait in the stream's queue behind the OPEN.
    if (Sctp->Send(uint16_t(Id), PpidDcep, Message.data(), Message.size(), FSctpSendOptions()) != 1)
        Entry.Queue.push_front(FOutgoing{Message, PpidDcep});
}

void FPeerTransport::OnSctpUp()
{
    if (bShut)
        return;
    TRtcVector<std::shared_ptr<FDataChannel>> Pending;
    Pending.swap(Unassigned);
    // Negotiated ones first: their ids are fixed, the rest take free ones.
    for (auto& Entry : Streams)
    {
        if (!Entry.second.bOpen && Entry.second.Channel->IsNegotiated())
        {
            Entry.second.bOpen = true;
            Entry.second.Channel->SetMaxMessageSize(SendLimit());
            PostChannelState(Entry.second.Channel, EDataState::Open);
        }
    }
    TRtcVector<std::shared_ptr<FDataChannel>> Explicit;
    for (auto& Entry : Streams)
        if (!Entry.second.bOpen && !Entry.second.bAwaitingAck)
            Explicit.push_back(Entry.second.Channel);
    for (auto& Channel : Explicit)
        OpenStream(Channel);
    for (auto& Channel : Pending)
        OpenStream(Channel);
}

void FPeerTransport::SendOnChannel(std::shared_ptr<FDataChannel> Channel, uint32_t Ppid, FRtcBytes Data)
{
    const uint64_t Size = Data.size();
    const int32_t Id = Channel->GetId();
    auto Found = Id >= 0 ? Streams.find(uint16_t(Id)) : Streams.end();
    if (bShut || Found == Streams.end() || Found->second.Channel != Channel || Found->second.bCloseRequested)
    {
        Core->Signaling.PostTask([Channel, Size] { Channel->OnSentFromTransport(Size); });
        return;
    }
    Found->second.Queue.push_back(FOutgoing{std::move(Data), Ppid});
    Flush(Found->first, Found->second);
}

void FPeerTransport::Flush(uint16_t Stream, FStream& Entry)
{
    while (!Entry.Queue.empty() && Sctp)
    {
        FOutgoing& Next = Entry.Queue.front();
        const bool bControl = Next.Ppid == PpidDcep;
        const int Result = Sctp->Send(Stream, Next.Ppid, Next.Data.data(), Next.Data.size(),
                                      bControl ? FSctpSendOptions() : Entry.Options);
        if (Result == 0)
            return;
        if (!bControl)
        {
            // Empty messages travel as one byte; the application counted none.
            const uint64_t Size =
                Next.Ppid == PpidStringEmpty || Next.Ppid == PpidBinaryEmpty ? 0 : uint64_t(Next.Data.size());
            std::shared_ptr<FDataChannel> Channel = Entry.Channel;
            Core->Signaling.PostTask([Channel, Size] { Channel->OnSentFromTransport(Size); });
        }
        Entry.Queue.pop_front();
    }
    if (Entry.Queue.empty() && Entry.bCloseRequested && !Entry.bResetSent && Sctp)
    {
        Entry.bResetSent = true;
        Sctp->ResetStreams(TRtcVector<uint16_t>{Stream});
    }
}

void FPeerTransport::OnSctpReadyToSend()
{
    for (auto& Entry : Streams)
        if (!Entry.second.Queue.empty())
            Flush(Entry.first, Entry.second);
}

void FPeerTransport::OnSctpMessage(uint16_t Stream, uint32_t Ppid, FRtcBytes Message)
{
    if (bShut)
        return;
    if (Ppid == PpidDcep)
        return HandleDcep(Stream, Message);
    auto Found = Streams.find(Stream);
    if (Found == Streams.end() || Found->second.bResetSent)
        return;
    FStream& Entry = Found->second;
    if (Entry.bAwaitingAck)
    {
        // Data from the peer acknowledges the open as well (RFC 8832).
        Entry.bAwaitingAck = false;
        Entry.bOpen = true;
        PostChannelState(Entry.Channel, EDataState::Open);
    }
    FDataBuffer Buffer;
    switch (Ppid)
    {
    case PpidString: Buffer.bBinary = false; break;
    case PpidBinary: break;
    case PpidStringEmpty: Buffer.bBinary = false; Message.clear(); break;
    case PpidBinaryEmpty: Message.clear(); break;
    default: return;
    }
    Buffer.Data = std::move(Message);
    std::shared_ptr<FDataChannel> Channel = Entry.Channel;
    Core->Signaling.PostTask([Channel, Buffer = std::move(Buffer)]() mutable {
        Channel->DeliverFromTransport(std::move(Buffer));
    });
}

void FPeerTransport::HandleDcep(uint16_t Stream, const FRtcBytes& Message)
{
    auto Found = Streams.find(Stream);
    if (IsDcepAck(Message.data(), Message.size()))
    {
        if (Found != Streams.end() && Found->second.bAwaitingAck)
        {
            Found->second.bAwaitingAck = false;
            Found->second.bOpen = true;
            PostChannelState(Found->second.Channel, EDataState::Open);
        }
        return;
    }
    FDcepOpen Open;
    if (!ParseDcepOpen(Message.data(), Message.size(), Open))
    {
        TAV_LOG(LogLibRTCWebRTC, Warning, u"FPeerTransport: ignored a malformed DCEP message on stream %u",
                unsigned(Stream));
        return;
    }
    // The peer opens on its own parity only, on a free stream.
    const bool bPeerParity = (Stream % 2 == 0) != bDtlsClient;
    if (!bPeerParity || Found != Streams.end() || Stream >= MaxStreams)
    {
        TAV_LOG(LogLibRTCWebRTC, Warning, u"FPeerTransport: refused a DCEP open on stream %u", unsigned(Stream));
        return;
    }
    if (RemoteOpenedCount >= MaxRemoteOpenedChannels)
    {
        TAV_LOG(LogLibRTCWebRTC, Warning, u"FPeerTransport: refused a channel past %d remote-opened channels",
                MaxRemoteOpenedChannels);
        Sctp->ResetStreams(TRtcVector<uint16_t>{Stream});
        return;
    }
    FDataChannelInit Init;
    Init.bOrdered = Open.bOrdered;
    Init.MaxRetransmits = Open.MaxRetransmits;
    Init.MaxPacketLifeTime = Open.MaxPacketLifeTime;
    Init.Protocol = Open.Protocol;
    Init.Id = Stream;
    auto Channel = MakeRtcShared<FDataChannel>(Core, weak_from_this(), Open.Label, Init, true);
    Channel->SetMaxMessageSize(SendLimit());
    FStream& Entry = Streams[Stream];
    Entry.Channel = Channel;
    Entry.Options = OptionsOf(*Channel);
    Entry.bOpen = true;
    ++RemoteOpenedCount;
    const uint8_t Ack = DcepAck;
    if (Sctp->Send(Stream, PpidDcep, &Ack, 1, FSctpSendOptions()) != 1)
        Entry.Queue.push_front(FOutgoing{FRtcBytes{Ack}, PpidDcep});
    PostToOwner([Channel](FPeerConnection& Connection) { Connection.OnTransportRemoteChannel(Channel); });
    PostChannelState(Channel, EDataState::Open);
}

void FPeerTransport::CloseChannel(std::shared_ptr<FDataChannel> Channel)
{
    for (auto It = Unassigned.begin(); It != Unassigned.end(); ++It)
        if (*It == Channel)
        {
            Unassigned.erase(It);
            PostChannelState(Channel, EDataState::Closed);
            return;
        }
    const int32_t Id = Channel->GetId();
    auto Found = Id >= 0 ? Streams.find(uint16_t(Id)) : Streams.end();
    if (Found == Streams.end() || Found->second.Channel != Channel)
        return PostChannelState(Channel, EDataState::Closed);
    if (!(Sctp && Sctp->IsUp()))
        return FinishStream(Found->first);
    Found->second.bCloseRequested = true;
    Flush(Found->first, Found->second);
}

void FPeerTransport::OnSctpStreamsReset(const TRtcVector<uint16_t>& Reset)
{
    for (uint16_t Stream : Reset)
    {
        auto Found = Streams.find(Stream);
        if (Found == Streams.end())
            continue;
        // The peer closed its side: close ours too, then the channel is closed.
        if (!Found->second.bResetSent && Sctp)
        {
            Found->second.bResetSent = true;
            Sctp->ResetStreams(TRtcVector<uint16_t>{Stream});
        }
        FinishStream(Stream);
    }
}

void FPeerTransport::FinishStream(uint16_t Stream)
{
    auto Found = Streams.find(Stream);
    if (Found == Streams.end())
        return;
    std::shared_ptr<FDataChannel> Channel = Found->second.Channel;
    uint64_t Unsent = 0;
    for (const FOutgoing& Item : Found->second.Queue)
        if (Item.Ppid == PpidString || Item.Ppid == PpidBinary)
            Unsent += Item.Data.size();
    if (Channel->IsRemote())
        --RemoteOpenedCount;
    Streams.erase(Found);
    Core->Signaling.PostTask([Channel, Unsent] {
        if (Unsent != 0)
            Channel->OnSentFromTransport(Unsent);
        Channel->SetStateFromTransport(EDataState::Closed);
    });
}

void FPeerTransport::CloseAllChannels()
{
    TRtcVector<uint16_t> Ids;
    for (auto& Entry : Streams)
        Ids.push_back(Entry.first);
    for (uint16_t Id : Ids)
        FinishStream(Id);
    for (auto& Channel : Unassigned)
        PostChannelState(Channel, EDataState::Closed);
    Unassigned.clear();
}

void FPeerTransport::OnSctpClosed()
{
    // An ABORT or a lost association closes every channel at once.
    CloseAllChannels();
}

void FPeerTransport::Shutdown()
{
    if (bShut)
        return;
    CloseAllChannels();
    bShut = true;
    IceState = EIceConnectionState::Closed;
    if (Sctp)
        Sctp->Close();
    // Behind SCTP's ABORT, which usrsctp handed over as a posted packet.
    std::shared_ptr<FPeerTransport> Self = shared_from_this();
    if (!Core->Network.PostTask([Self] { Self->FinishShutdown(); }))
        FinishShutdown();
}

void FPeerTransport::FinishShutdown()
{
    if (bFinished)
        return;
    if (Dtls)
        Dtls->Close();
    bFinished = true;
    bShut = true;
    if (Agent != nullptr)
    {
        g_signal_handlers_disconnect_by_data(G_OBJECT(Agent), this);
        nice_agent_attach_recv(Agent, StreamId, 1, Core->Network.GetMainContext(), nullptr, nullptr);
        nice_agent_remove_stream(Agent, StreamId);
        g_object_unref(Agent);
        Agent = nullptr;
    }
    Sctp.reset();
    Dtls.reset();
}
} // namespace Vell::WebRtc
