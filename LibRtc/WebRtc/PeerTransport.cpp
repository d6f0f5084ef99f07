/// \file The network-thread half of a connection: libnice's agent, the RFC 7983 split, DTLS, SCTP, the channel
/// streams with DCEP, the liveness timer and the test seam's datagram filter.
#include "LibRtc/WebRtc/PeerTransport.h"

#include "LibRtc/WebRtc/Dcep.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"
#include "LibRtc/WebRtc/TurnCheck.h"

#include <algorithm>
#include <dlfcn.h>
#include <nice/agent.h>
#include <sys/socket.h>

namespace LibRtc
{
namespace
{
// libnice registers its object types with GLib, which is never unloaded: a libnice unloaded with the library and
// loaded again could register none and would make no agent. It stays loaded, as GLib's own libraries do.
bool KeepLibniceLoaded()
{
    Dl_info Info;
    return dladdr(reinterpret_cast<void*>(&nice_agent_new_full), &Info) != 0 && Info.dli_fname != nullptr &&
           dlopen(Info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}
[[maybe_unused]] const bool GLibniceKept = KeepLibniceLoaded();

constexpr int32_t MaxRemoteOpenedChannels = 64;
constexpr uint16_t MaxStreams = 1024;
constexpr auto SilenceBeforeDisconnected = std::chrono::seconds(5);
// A STUN transaction's first retransmission timeout (RFC 5389 7.2.1).
constexpr uint32_t FirstCheckAgainMs = 500;
// Towards a full ICE peer the pairs are checked anew four times (the last 7.5 s after the first checks): a peer
// that never answers still fails, about 25 s after the checks began.
constexpr uint32_t FullIceRechecks = 4;
// Remote candidates kept to check again with; more are still paired, not kept.
constexpr size_t MaxKeptRemoteCandidates = 64;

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
    static_cast<FPeerTransport*>(Self)->OnNiceReceive(reinterpret_cast<const uint8_t*>(Buffer), Length,
                                                      g_main_current_source());
}

void NiceSelectedPairThunk(NiceAgent*, guint, guint, NiceCandidate* Local, NiceCandidate* Remote, gpointer Self)
{
    static_cast<FPeerTransport*>(Self)->OnNiceSelectedPair(Local, Remote);
}

FIceCandidateFields FieldsOf(const NiceCandidate& Candidate)
{
    FIceCandidateFields Fields;
    Fields.Foundation = Candidate.foundation;
    Fields.Component = Candidate.component_id;
    Fields.Priority = Candidate.priority;
    char Text[NICE_ADDRESS_STRING_LEN] = {};
    nice_address_to_string(&Candidate.addr, Text);
    Fields.Address = Text;
    Fields.Port = uint16_t(nice_address_get_port(&Candidate.addr));
    switch (Candidate.type)
    {
    case NICE_CANDIDATE_TYPE_HOST:
        Fields.Type = EIceCandidateType::Host;
        break;
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
        Fields.Type = EIceCandidateType::ServerReflexive;
        break;
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
        Fields.Type = EIceCandidateType::PeerReflexive;
        break;
    case NICE_CANDIDATE_TYPE_RELAYED:
        Fields.Type = EIceCandidateType::Relay;
        break;
    }
    // Remote candidates carry no base.
    if (Fields.Type != EIceCandidateType::Host && nice_address_is_valid(&Candidate.base_addr))
    {
        char Base[NICE_ADDRESS_STRING_LEN] = {};
        nice_address_to_string(&Candidate.base_addr, Base);
        Fields.RelatedAddress = Base;
        Fields.RelatedPort = uint16_t(nice_address_get_port(&Candidate.base_addr));
        Fields.bHasRelated = true;
        Fields.bHasRelatedPort = true;
    }
    return Fields;
}

bool ReadLocalCredentials(NiceAgent* Agent, unsigned StreamId, FRtcString& OutUfrag, FRtcString& OutPwd)
{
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

std::atomic<int32_t> PendingAgentCloses{0};

void NiceDiscardThunk(NiceAgent*, guint, guint, guint, gchar*, gpointer) {}

void AgentClosed(GObject* Agent, GAsyncResult*, gpointer)
{
    g_object_unref(Agent);
    PendingAgentCloses.fetch_sub(1);
}

NiceRelayType RelayTypeOf(EIceServerTransport Transport)
{
    switch (Transport)
    {
    case EIceServerTransport::Tcp:
        return NICE_RELAY_TYPE_TURN_TCP;
    case EIceServerTransport::Tls:
        return NICE_RELAY_TYPE_TURN_TLS;
    default:
        return NICE_RELAY_TYPE_TURN_UDP;
    }
}

FSctpSendOptions OptionsOf(const FDataChannel& Channel)
{
    FSctpSendOptions Options;
    Options.bUnordered = !Channel.IsOrdered();
    Options.MaxRetransmits = Channel.GetSendMaxRetransmits();
    Options.MaxPacketLifeTime = Channel.GetMaxPacketLifeTime();
    return Options;
}
} // namespace

FPeerTransport::FPeerTransport(std::shared_ptr<FRtcFactoryCore> InCore, std::weak_ptr<FPeerConnection> InOwner,
                               const FRtcConfiguration& InConfiguration, std::shared_ptr<FRtcCertificate> InCertificate,
                               const FPortAllocatorSettings& InPorts, std::shared_ptr<FNetworkManager> InNetworks)
    : Core(std::move(InCore)), Owner(std::move(InOwner)), Configuration(InConfiguration),
      Certificate(std::move(InCertificate)), Ports(InPorts), Networks(std::move(InNetworks)),
      Policy(InConfiguration.IceTransportPolicy)
{
    Random.seed(uint32_t(reinterpret_cast<uintptr_t>(this)));
}

FPeerTransport::~FPeerTransport()
{
    // Normally finished on the network thread; a transport that never ran there has no agent.
    if (Agent != nullptr)
        FinishShutdown();
    FlushSignaling();
}

void FPeerTransport::PostSignaling(FRtcTask Task)
{
    bool bFirst;
    {
        std::lock_guard<std::recursive_mutex> Guard(SignalingLock);
        bFirst = SignalingBatch.empty();
        SignalingBatch.push_back(std::move(Task));
    }
    if (!Core->Network.IsCurrent())
        return FlushSignaling();
    // Runs after the work of this pass (a post from the thread itself waits for the next pass).
    if (bFirst && !Core->Network.PostTask(
                      [Weak = weak_from_this()]
                      {
                          if (std::shared_ptr<FPeerTransport> Self = Weak.lock())
                              Self->FlushSignaling();
                      }))
        FlushSignaling();
}

void FPeerTransport::FlushSignaling()
{
    std::lock_guard<std::recursive_mutex> Guard(SignalingLock);
    if (SignalingBatch.empty())
        return;
    TRtcVector<FRtcTask> Batch;
    Batch.swap(SignalingBatch);
    Core->Signaling.PostTask(
        [Batch = std::move(Batch)]() mutable
        {
            for (FRtcTask& Task : Batch)
                Task();
        });
}

template <typename FunctionType> void FPeerTransport::PostToOwner(FunctionType&& Function)
{
    PostSignaling(
        [Weak = Owner, Function = std::forward<FunctionType>(Function)]() mutable
        {
            if (std::shared_ptr<FPeerConnection> Connection = Weak.lock())
                Function(*Connection);
        });
}

void FPeerTransport::PostChannelState(const std::shared_ptr<FDataChannel>& Channel, EDataState State)
{
    PostSignaling([Channel, State] { Channel->SetStateFromTransport(State); });
}

bool FPeerTransport::Open(FRtcString& OutUfrag, FRtcString& OutPwd)
{
    // Checks keep asking the chosen pair, binding requests every 4 to 6 s that the peer answers: a path nothing
    // else crosses (a player alone in a room, everyone muted) stays up while they are answered, and fails once
    // they are not. RFC 7675 keeps a path while any check of the last 30 s was answered; libnice's consent
    // freshness (0.1.21) gives it up 10 s after the last answer, so two answers lost in a row (one check in 25 at a
    // fifth of the packets lost) failed the connection. Its keepalive checks are the same requests and give the
    // path up 50 s after the last answer: every path the RFC keeps stays.
    Agent = nice_agent_new_full(Core->Network.GetMainContext(), NICE_COMPATIBILITY_RFC5245,
                                NiceAgentOption(NICE_AGENT_OPTION_ICE_TRICKLE));
    if (Agent == nullptr)
        return false;
    g_object_set(G_OBJECT(Agent), "keepalive-conncheck", TRUE, nullptr);
    // libnice gives a component up 5 s after its checks go quiet, even one whose checks were answered and that only
    // waits for the peer to nominate: an answer slow to reach the offerer (a loaded signalling path) failed the
    // connection. 15 s is how long WebRTC leaves a pair unanswered before it counts it dead.
    g_object_set(G_OBJECT(Agent), "ice-tcp", FALSE, "upnp", FALSE, "idle-timeout", guint(15000), nullptr);
    SetPolicy(Policy);
    // Host candidates only on the network manager's interfaces; none listed leaves libnice none to gather on.
    bool bAnyAddress = false;
    if (Networks)
    {
        for (const FRtcNetwork& Network : Networks->GetNetworks())
        {
            NiceAddress Address;
            nice_address_init(&Address);
            if (nice_address_set_from_string(&Address, Network.Address.c_str()))
                bAnyAddress = nice_agent_add_local_address(Agent, &Address) || bAnyAddress;
        }
    }
    if (!bAnyAddress)
        RtcLogf(ERtcSeverity::Warning, "FPeerTransport: the network manager lists no usable interface");
    StreamId = nice_agent_add_stream(Agent, 1);
    if (StreamId == 0)
        return false;
    nice_agent_set_stream_name(Agent, StreamId, "application");
    // A minimum of 0 (or a maximum below it) leaves the ports ephemeral.
    if (Ports.MinPort != 0 && Ports.MaxPort >= Ports.MinPort)
        nice_agent_set_port_range(Agent, StreamId, 1, Ports.MinPort, Ports.MaxPort);
    g_signal_connect(G_OBJECT(Agent), "new-candidate-full", G_CALLBACK(NiceCandidateThunk), this);
    g_signal_connect(G_OBJECT(Agent), "candidate-gathering-done", G_CALLBACK(NiceGatheringDoneThunk), this);
    g_signal_connect(G_OBJECT(Agent), "component-state-changed", G_CALLBACK(NiceStateThunk), this);
    g_signal_connect(G_OBJECT(Agent), "new-selected-pair-full", G_CALLBACK(NiceSelectedPairThunk), this);
    nice_agent_attach_recv(Agent, StreamId, 1, Core->Network.GetMainContext(), NiceReceiveThunk, this);
    return ReadLocalCredentials(Agent, StreamId, OutUfrag, OutPwd);
}

void FPeerTransport::SetControlling(bool bInControlling)
{
    bControlling = bInControlling;
    if (Agent != nullptr && !bShut)
        g_object_set(G_OBJECT(Agent), "controlling-mode", bControlling ? TRUE : FALSE, nullptr);
}

void FPeerTransport::SetPolicy(EIceTransportPolicy InPolicy)
{
    Policy = InPolicy;
    // libnice pairs only relayed local candidates then; which candidates are signalled is filtered here.
    if (Agent != nullptr && !bShut)
        g_object_set(G_OBJECT(Agent), "force-relay", Policy == EIceTransportPolicy::Relay ? TRUE : FALSE, nullptr);
}

void FPeerTransport::ApplyServers(FTransportServers InServers)
{
    const bool bLastInFlight = ServersInFlight.fetch_sub(1) == 1;
    if (Agent == nullptr || bShut)
        return;
    for (FIceCandidateErrorEvent& Error : InServers.Errors)
        PostToOwner([Error = std::move(Error)](FPeerConnection& Connection) mutable
                    { Connection.OnTransportCandidateError(std::move(Error)); });
    InServers.Errors.clear();
    ForgetSecrets();
    Servers = std::move(InServers);
    RememberSecrets();
    if (bGathering)
    {
        // libnice gathers a stream once: new TURN servers wait for an ICE restart (one may be waiting for them).
        if (bRelaysAwaitServers && bLastInFlight)
            GatherNewRelays();
        return;
    }
    // A later configuration before gathering replaces the earlier servers.
    nice_agent_forget_relays(Agent, StreamId, 1);
    GivenTurn.clear();
    if (!Servers.StunAddress.empty())
        g_object_set(G_OBJECT(Agent), "stun-server", Servers.StunAddress.c_str(), "stun-server-port",
                     guint(Servers.StunPort), nullptr);
    for (const FTransportTurn& Turn : Servers.Turn)
    {
        if (nice_agent_set_relay_info(Agent, StreamId, 1, Turn.Address.c_str(), Turn.Port, Turn.Username.c_str(),
                                      Turn.Password.c_str(), RelayTypeOf(Turn.Transport)))
            GivenTurn.push_back(Turn);
        else
            RtcLogf(ERtcSeverity::Warning, "FPeerTransport: libnice refused the TURN server %s", Turn.Url.c_str());
    }
    bServersReady = true;
    if (bGatherRequested)
        StartGathering();
}

void FPeerTransport::RememberSecrets()
{
    for (const FTransportTurn& Turn : Servers.Turn)
    {
        AddLogSecret(Turn.Username);
        AddLogSecret(Turn.Password);
    }
}

void FPeerTransport::ForgetSecrets()
{
    for (const FTransportTurn& Turn : Servers.Turn)
    {
        RemoveLogSecret(Turn.Username);
        RemoveLogSecret(Turn.Password);
    }
}

void FPeerTransport::StartGathering()
{
    bGatherRequested = true;
    if (Agent == nullptr || bShut || !bServersReady)
        return;
    if (!Core->Network.AllowsNetworking())
    {
        // No sockets while networking is off: gather once it is back.
        if (!bGatherDeferred)
        {
            bGatherDeferred = true;
            RetryDeferredGathering();
        }
        return;
    }
    if (bGathering)
    {
        if (!bRestartPending)
            return;
        bRestartPending = false;
        SignalLocalCandidatesAgain();
        if (ServersInFlight.load() > 0)
            bRelaysAwaitServers = true;
        else
            GatherNewRelays();
        return;
    }
    // A restart before the first gathering needs nothing more: every candidate is new.
    bRestartPending = false;
    bGathering = true;
    PostToOwner([](FPeerConnection& Connection) { Connection.OnTransportGathering(EIceGatheringState::Gathering); });
    if (!nice_agent_gather_candidates(Agent, StreamId))
    {
        PostToOwner([](FPeerConnection& Connection) { Connection.OnTransportGathering(EIceGatheringState::Complete); });
        FailWithoutLocalSocket();
    }
}

void FPeerTransport::FailWithoutLocalSocket()
{
    // libnice gathers nothing when no local socket could be bound (every port of the range taken): the connection
    // can never be made, so it fails now, with one line, instead of checking forever in silence.
    if (Ports.MinPort != 0)
        RtcLogf(ERtcSeverity::Warning,
                "FPeerTransport: no port of the range %u-%u could be bound, so the connection fails; free a port of "
                "the range or widen it (TAV_P2P_SetPortRange)",
                unsigned(Ports.MinPort), unsigned(Ports.MaxPort));
    else
        RtcLogf(ERtcSeverity::Warning, "FPeerTransport: no local socket could be bound, so the connection fails");
    if (IceState == EIceConnectionState::New)
        SetIceState(EIceConnectionState::Checking);
    SetIceState(EIceConnectionState::Failed);
    CloseAllChannels();
}

void FPeerTransport::RetryDeferredGathering()
{
    std::weak_ptr<FPeerTransport> Weak = weak_from_this();
    Core->Network.PostDelayedTask(250,
                                  [Weak]
                                  {
                                      std::shared_ptr<FPeerTransport> Self = Weak.lock();
                                      if (!Self || Self->bShut || !Self->bGatherDeferred)
                                          return;
                                      if (!Self->Core->Network.AllowsNetworking())
                                          return Self->RetryDeferredGathering();
                                      Self->bGatherDeferred = false;
                                      Self->StartGathering();
                                  });
}

void FPeerTransport::SignalLocalCandidatesAgain()
{
    // The peer starts its checks anew: it needs our candidates again, as the policy now allows them.
    GSList* Locals = nice_agent_get_local_candidates(Agent, StreamId, 1);
    for (GSList* Item = Locals; Item != nullptr; Item = Item->next)
    {
        const auto* Candidate = static_cast<const NiceCandidate*>(Item->data);
        if (Candidate->transport == NICE_CANDIDATE_TRANSPORT_UDP)
            SignalLocalCandidate(Candidate);
    }
    g_slist_free_full(Locals, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
}

void FPeerTransport::GatherNewRelays()
{
    bRelaysAwaitServers = false;
    // A relay given to libnice after gathering starts allocating from the host candidates at once; its relayed
    // candidate arrives as any other and gathering completes again.
    bool bAdded = false;
    for (const FTransportTurn& Turn : Servers.Turn)
    {
        const bool bGiven = std::any_of(GivenTurn.begin(), GivenTurn.end(),
                                        [&](const FTransportTurn& Each)
                                        {
                                            return Each.Address == Turn.Address && Each.Port == Turn.Port &&
                                                   Each.Transport == Turn.Transport && Each.Username == Turn.Username &&
                                                   Each.Password == Turn.Password;
                                        });
        if (bGiven)
            continue;
        if (!nice_agent_set_relay_info(Agent, StreamId, 1, Turn.Address.c_str(), Turn.Port, Turn.Username.c_str(),
                                       Turn.Password.c_str(), RelayTypeOf(Turn.Transport)))
        {
            RtcLogf(ERtcSeverity::Warning, "FPeerTransport: libnice refused the TURN server %s", Turn.Url.c_str());
            continue;
        }
        GivenTurn.push_back(Turn);
        bAdded = true;
    }
    if (bAdded)
    {
        bGatheringDone = false;
        PostToOwner([](FPeerConnection& Connection)
                    { Connection.OnTransportGathering(EIceGatheringState::Gathering); });
        return;
    }
    FailRelayOnlyWithoutRelay();
}

void FPeerTransport::FailRelayOnlyWithoutRelay()
{
    // Relay-only without a relay candidate has nothing to pair: say so rather than check forever.
    if (Policy != EIceTransportPolicy::Relay || RelayCandidates != 0)
        return;
    if (IceState == EIceConnectionState::New)
        SetIceState(EIceConnectionState::Checking);
    SetIceState(EIceConnectionState::Failed);
    CloseAllChannels();
}

void FPeerTransport::SetRemote(FTransportRemote InRemote)
{
    if (Agent == nullptr || bShut || bRemoteSet)
        return;
    // Candidates that came before the description are kept with its own.
    TRtcVector<FIceCandidateFields> Early = std::move(Remote.Candidates);
    Remote = std::move(InRemote);
    bRemoteSet = true;
    nice_agent_set_remote_credentials(Agent, StreamId, Remote.Ufrag.c_str(), Remote.Pwd.c_str());
    for (const FIceCandidateFields& Fields : Remote.Candidates)
        PairRemoteCandidate(Fields);
    for (const FIceCandidateFields& Fields : Early)
        KeepRemoteCandidate(Fields);
    Dtls = std::make_unique<FDtlsTransport>(*this, Certificate);
    CheckPairsAgainAfter(FirstCheckAgainMs, Remote.bIceLite ? UINT32_MAX : FullIceRechecks);
}

void FPeerTransport::CheckPairsAgainAfter(uint32_t DelayMs, uint32_t RechecksLeft)
{
    // libnice gives a pair up for good when its check cannot be sent (a host firewall's drop gives EPERM, ENOBUFS
    // and ENETUNREACH while an interface changes do alike) and has no way to check one pair again: a media server's
    // one pair refused once cost the join, and a player's only pair refused once (one check in twenty at a
    // twentieth of the sends refused) failed the connection 15 s later. Until a pair answers, a restart of the
    // stream checks every pair anew, at the retransmission pace (0.5 s after the checks began, the wait doubling
    // each time). Both sides' credentials stay: a full ICE peer goes on checking with ours.
    // Nor does a relayed pair's answer end it while a direct pair may work: a direct check refused once would have
    // been sent again had it been lost, and nominated in the relayed pair's place. Without that the connection
    // stays on the relay, slower, and ends with it (a relay path gone quiet left it interrupted, then closed).
    // Once connected only the controlled side checks again (against an ICE-lite peer, which checks nothing, we do):
    // its direct check reaches the controlling side as a triggered check, which nominates the direct pair. A restart
    // there too would drop that triggered check, and the next relayed check to arrive would be nominated instead,
    // the direct pair pruned unchecked.
    std::weak_ptr<FPeerTransport> Weak = weak_from_this();
    Core->Network.PostDelayedTask(
        DelayMs,
        [Weak, DelayMs, RechecksLeft]
        {
            std::shared_ptr<FPeerTransport> Self = Weak.lock();
            if (!Self || Self->bShut || Self->IceState == EIceConnectionState::Failed ||
                (Self->bIceConnected &&
                 (!Self->IsRelayedWhileDirectMayWork() || (Self->bControlling && !Self->Remote.bIceLite))))
                return;
            FRtcString Ufrag, Pwd;
            if (!ReadLocalCredentials(Self->Agent, Self->StreamId, Ufrag, Pwd) ||
                !nice_agent_restart_stream(Self->Agent, Self->StreamId))
                return;
            nice_agent_set_local_credentials(Self->Agent, Self->StreamId, Ufrag.c_str(), Pwd.c_str());
            RtcLogf(ERtcSeverity::Verbose, "FPeerTransport: no pair has answered; every pair is checked again");
            nice_agent_set_remote_credentials(Self->Agent, Self->StreamId, Self->Remote.Ufrag.c_str(),
                                              Self->Remote.Pwd.c_str());
            for (const FIceCandidateFields& Fields : Self->Remote.Candidates)
                Self->PairRemoteCandidate(Fields);
            // Once connected, as many more as a full ICE peer gets in all.
            const uint32_t Left = Self->bIceConnected ? std::min(RechecksLeft, FullIceRechecks) : RechecksLeft;
            if (Left > 1)
                Self->CheckPairsAgainAfter(DelayMs * 2, Left - 1);
        });
}

bool FPeerTransport::IsRelayedWhileDirectMayWork() const
{
    if (!bHasSelected || !bLocalDirect || Policy == EIceTransportPolicy::Relay)
        return false;
    bool bRemoteDirect = false;
    bool bRemoteRelayed = SelectedRemote.Type == EIceCandidateType::Relay;
    for (const FIceCandidateFields& Fields : Remote.Candidates)
    {
        if (Fields.Type != EIceCandidateType::Relay)
            bRemoteDirect = true;
        // A relayed address first learned from its check.
        else if (Fields.Address == SelectedRemote.Address && Fields.Port == SelectedRemote.Port)
            bRemoteRelayed = true;
    }
    return bRemoteDirect && (bRemoteRelayed || SelectedLocal.Type == EIceCandidateType::Relay);
}

void FPeerTransport::StartDtlsRole(bool bClient)
{
    if (bShut || bRoleKnown)
        return;
    bRoleKnown = true;
    bDtlsClient = bClient;
    if (!bDtlsClient && Dtls)
        Dtls->Start(false, Remote.Fingerprint, bSrtp);
    StartDtlsIfReady();
}

void FPeerTransport::StartDtlsIfReady()
{
    if (bShut || !bRoleKnown || !bIceConnected || !Dtls || !bDtlsClient)
        return;
    if (!Dtls->IsConnected())
        Dtls->Start(true, Remote.Fingerprint, bSrtp);
}

void FPeerTransport::AddRemoteCandidate(const FIceCandidateFields& Fields)
{
    PairRemoteCandidate(Fields);
    KeepRemoteCandidate(Fields);
}

void FPeerTransport::KeepRemoteCandidate(const FIceCandidateFields& Fields)
{
    if (Remote.Candidates.size() < MaxKeptRemoteCandidates)
        Remote.Candidates.push_back(Fields);
}

void FPeerTransport::PairRemoteCandidate(const FIceCandidateFields& Fields)
{
    if (Agent == nullptr || bShut || Fields.bMdnsName || Fields.Component != 1)
        return;
    NiceCandidateType Type = NICE_CANDIDATE_TYPE_HOST;
    switch (Fields.Type)
    {
    case EIceCandidateType::Host:
        Type = NICE_CANDIDATE_TYPE_HOST;
        break;
    case EIceCandidateType::ServerReflexive:
        Type = NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
        break;
    case EIceCandidateType::PeerReflexive:
        Type = NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
        break;
    case EIceCandidateType::Relay:
        Type = NICE_CANDIDATE_TYPE_RELAYED;
        break;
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

int32_t GetPendingAgentCloses()
{
    return PendingAgentCloses.load();
}

FTransportServers ResolveTransportServers(const FRtcConfiguration& Configuration)
{
    FTransportServers Servers;
    for (const FRtcIceServer& Server : Configuration.IceServers)
    {
        for (const FRtcString& Text : Server.Urls)
        {
            FIceServerUrl Url;
            FRtcString Why;
            if (!ParseIceServerUrl(Text, Url, Why))
                continue;
            if (Url.Scheme == EIceServerScheme::Stuns)
            {
                RtcLogf(ERtcSeverity::Info, "FPeerTransport: skipped %s (no STUN over TLS here)", Text.c_str());
                continue;
            }
            const bool bStun = Url.Scheme == EIceServerScheme::Stun;
            // libnice takes one STUN server per agent: the first one.
            if (bStun && !Servers.StunAddress.empty())
                continue;
            FRtcString Address;
            if (!ResolveHostAddress(Url.Host, Address))
            {
                FIceCandidateErrorEvent Error;
                Error.Address = "0.0.0.0";
                Error.Url = Text;
                Error.ErrorCode = 701;
                Error.ErrorText = "The server's host name could not be resolved.";
                Servers.Errors.push_back(std::move(Error));
                continue;
            }
            if (bStun)
            {
                Servers.StunUrl = Text;
                Servers.StunAddress = std::move(Address);
                Servers.StunPort = Url.Port;
                continue;
            }
            FTransportTurn Turn;
            Turn.Url = Text;
            Turn.Address = std::move(Address);
            Turn.Port = Url.Port;
            Turn.Transport = Url.Transport;
            Turn.Username = Server.Username;
            Turn.Password = Server.Password;
            Servers.Turn.push_back(std::move(Turn));
        }
    }
    return Servers;
}

void FPeerTransport::OnNiceCandidate(void* Opaque)
{
    auto* Candidate = static_cast<NiceCandidate*>(Opaque);
    if (bShut || Candidate == nullptr || Candidate->transport != NICE_CANDIDATE_TRANSPORT_UDP)
        return;
    if (Candidate->type == NICE_CANDIDATE_TYPE_RELAYED)
        ++RelayCandidates;
    else
        bLocalDirect = true;
    SignalLocalCandidate(Candidate);
}

void FPeerTransport::SignalLocalCandidate(const void* Opaque)
{
    const auto* Candidate = static_cast<const NiceCandidate*>(Opaque);
    // Relay: no host or reflexive address of this machine leaves it. NoHost: no host address.
    if (Policy == EIceTransportPolicy::Relay && Candidate->type != NICE_CANDIDATE_TYPE_RELAYED)
        return;
    if (Policy == EIceTransportPolicy::NoHost && Candidate->type == NICE_CANDIDATE_TYPE_HOST)
        return;
    if (Policy == EIceTransportPolicy::None)
        return;
    FIceCandidateFields Fields = FieldsOf(*Candidate);
    ++Signalled[size_t(Fields.Type)];
    PostToOwner([Fields = std::move(Fields)](FPeerConnection& Connection) mutable
                { Connection.OnTransportCandidate(std::move(Fields)); });
}

void FPeerTransport::OnNiceGatheringDone()
{
    if (bShut || bGatheringDone)
        return;
    bGatheringDone = true;
    // libnice does not say why an allocation failed: ask the servers ourselves, off this thread.
    if (RelayCandidates == 0 && !Servers.Turn.empty())
        DiagnoseRelays();
    FailRelayOnlyWithoutRelay();
    PostToOwner([](FPeerConnection& Connection) { Connection.OnTransportGathering(EIceGatheringState::Complete); });
}

void FPeerTransport::DiagnoseRelays()
{
    TRtcVector<FTransportTurn> Turn = Servers.Turn;
    std::weak_ptr<FPeerConnection> Weak = Owner;
    std::shared_ptr<FRtcFactoryCore> Threads = Core;
    Core->Worker.PostTask(
        [Turn = std::move(Turn), Weak, Threads]
        {
            for (const FTransportTurn& Server : Turn)
            {
                if (Server.Transport != EIceServerTransport::Udp)
                    continue;
                FIceCandidateErrorEvent Event;
                Event.Url = Server.Url;
                if (!CheckTurnAllocation(Server.Address, Server.Port, Server.Username, Server.Password, Event))
                    Threads->Signaling.PostTask(
                        [Weak, Event = std::move(Event)]() mutable
                        {
                            if (std::shared_ptr<FPeerConnection> Connection = Weak.lock())
                                Connection->OnTransportCandidateError(std::move(Event));
                        });
            }
        });
}

void FPeerTransport::OnNiceSelectedPair(void* OpaqueLocal, void* OpaqueRemote)
{
    auto* Local = static_cast<NiceCandidate*>(OpaqueLocal);
    auto* Remote = static_cast<NiceCandidate*>(OpaqueRemote);
    if (bShut || Local == nullptr || Remote == nullptr)
        return;
    // A burst of SCTP packets overruns the system's default socket buffers on a fast link, and every drop costs
    // a retransmission; the system caps the size at its own maximum.
    if (GSocket* Socket = nice_agent_get_selected_socket(Agent, StreamId, 1))
    {
        const int Size = 1 << 20;
        setsockopt(g_socket_get_fd(Socket), SOL_SOCKET, SO_RCVBUF, &Size, sizeof(Size));
        setsockopt(g_socket_get_fd(Socket), SOL_SOCKET, SO_SNDBUF, &Size, sizeof(Size));
        g_object_unref(Socket);
    }
    FCandidatePairChangeEvent Event;
    Event.Local = FieldsOf(*Local);
    Event.Remote = FieldsOf(*Remote);
    if (bEverReceived)
        Event.LastDataReceivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(LastReceive - Started).count();
    Event.Reason = bHasSelected ? "ICE selected another pair" : "ICE selected its first pair";
    bHasSelected = true;
    SelectedLocal = Event.Local;
    SelectedRemote = Event.Remote;
    PostToOwner([Event = std::move(Event)](FPeerConnection& Connection) mutable
                { Connection.OnTransportPairChanged(std::move(Event)); });
}

bool FPeerTransport::RestartIce(FRtcString& OutUfrag, FRtcString& OutPwd)
{
    if (Agent == nullptr || bShut || !nice_agent_restart_stream(Agent, StreamId) ||
        !ReadLocalCredentials(Agent, StreamId, OutUfrag, OutPwd))
        return false;
    bRestartPending = true;
    return true;
}

void FPeerTransport::SetRemoteCredentials(const FRtcString& Ufrag, const FRtcString& Pwd,
                                          const TRtcVector<FIceCandidateFields>& Candidates)
{
    if (Agent == nullptr || bShut)
        return;
    Remote.Ufrag = Ufrag;
    Remote.Pwd = Pwd;
    nice_agent_set_remote_credentials(Agent, StreamId, Ufrag.c_str(), Pwd.c_str());
    // A new generation: the earlier one's candidates are gone.
    Remote.Candidates.clear();
    for (const FIceCandidateFields& Fields : Candidates)
        AddRemoteCandidate(Fields);
}

FRtcConnectionCounters FPeerTransport::GetCounters() const
{
    FRtcConnectionCounters Counters;
    Counters.bHasSelectedPair = bHasSelected;
    Counters.SelectedLocal = SelectedLocal;
    Counters.SelectedRemote = SelectedRemote;
    Counters.BytesSent = BytesSent;
    Counters.BytesReceived = BytesReceived;
    Counters.PacketsSent = PacketsSent;
    Counters.PacketsReceived = PacketsReceived;
    Counters.DroppedOffline = DroppedOffline;
    Counters.Rtp = Rtp.GetCounters();
    for (size_t Index = 0; Index < 4; ++Index)
        Counters.LocalCandidatesSignalled[Index] = Signalled[Index];
    for (const auto& Entry : Streams)
    {
        FRtcChannelCounters Channel;
        Channel.Label = Entry.second.Channel->GetLabel();
        Channel.Id = Entry.first;
        Channel.MessagesSent = Entry.second.MessagesSent;
        Channel.BytesSent = Entry.second.BytesSent;
        Channel.MessagesReceived = Entry.second.MessagesReceived;
        Channel.BytesReceived = Entry.second.BytesReceived;
        Counters.Channels.push_back(std::move(Channel));
    }
    if (Sctp)
    {
        Counters.SctpRtoMs = Sctp->GetCurrentRtoMs();
        Counters.SctpRetransmissions = GetSctpRetransmissions();
    }
    Counters.DtlsState = bDtlsFailed           ? EDtlsTransportState::Failed
                         : bDtlsClosed         ? EDtlsTransportState::Closed
                         : !Dtls               ? EDtlsTransportState::New
                         : Dtls->IsConnected() ? EDtlsTransportState::Connected
                                               : EDtlsTransportState::Connecting;
    return Counters;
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
    default:
        break;
    }
}

bool FPeerTransport::DropByFilter(double Rate)
{
    if (Rate <= 0.0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(Random) < Rate;
}

void FPeerTransport::OnNiceReceive(const uint8_t* Data, size_t Size, GSource* Source)
{
    // GLib takes a dispatched source's socket out of the poll and puts it back afterwards, and each change wakes
    // the loop: two wake-ups and a second pass over every source per packet. Nothing iterates the network
    // thread's context from inside a callback, so the socket's source may stay in the poll while dispatched.
    if (Source != nullptr && Source != StayingSource)
    {
        g_source_set_can_recurse(Source, TRUE);
        StayingSource = Source;
    }
    if (bShut || Size == 0 || Filter.bBlackholeIncoming || DropByFilter(Filter.DropRateIncoming))
        return;
    if (!Core->Network.AllowsNetworking())
    {
        ++DroppedOffline;
        return;
    }
    LastReceive = std::chrono::steady_clock::now();
    bEverReceived = true;
    ++PacketsReceived;
    BytesReceived += Size;
    if (IceState == EIceConnectionState::Disconnected)
        SetIceState(EIceConnectionState::Connected);
    // RFC 7983: libnice keeps STUN (0..3) for itself; 20..63 is DTLS, 128..191 RTP and RTCP (RFC 5761 tells them
    // apart); anything else has no place here.
    const EPacketKind Kind = ClassifyPacket(Data, Size);
    if (Kind == EPacketKind::Dtls && Dtls)
    {
        // The server learns the client's hello before its own checks may have finished.
        Dtls->HandleDatagram(Data, Size);
    }
    else if ((Kind == EPacketKind::Rtp || Kind == EPacketKind::Rtcp) && bSrtp)
    {
        Rtp.HandleIncoming(Data, Size, Kind == EPacketKind::Rtcp,
                           std::chrono::duration_cast<std::chrono::milliseconds>(LastReceive - Started).count());
    }
}

void FPeerTransport::SendRaw(const uint8_t* Data, size_t Size)
{
    if (!Core->Network.AllowsNetworking())
    {
        ++DroppedOffline;
        return;
    }
    if (Agent != nullptr && !bFinished &&
        nice_agent_send(Agent, StreamId, 1, guint(Size), reinterpret_cast<const gchar*>(Data)) > 0)
    {
        ++PacketsSent;
        BytesSent += Size;
    }
}

void FPeerTransport::SendRtp(const uint8_t* Packet, size_t Size, bool bRtcp)
{
    if (bShut)
        return;
    uint8_t Protected[FRtpRouter::MaxDatagram + FSrtpSession::MaxTrailerBytes];
    const size_t ProtectedSize = Rtp.Protect(Packet, Size, bRtcp, Protected, sizeof(Protected));
    if (ProtectedSize > 0)
        SendDtlsDatagram(Protected, ProtectedSize);
}

void FPeerTransport::SendDtlsDatagram(const uint8_t* Data, size_t Size)
{
    if (Filter.bBlackholeOutgoing || DropByFilter(Filter.DropRateOutgoing))
        return;
    uint32_t DelayMs = Filter.DelayMs;
    if (Filter.JitterMs > 0)
        DelayMs += std::uniform_int_distribution<uint32_t>(0, Filter.JitterMs)(Random);
    if (DelayMs == 0)
        return SendRaw(Data, Size);
    FRtcBytes Copy(Data, Data + Size);
    std::weak_ptr<FPeerTransport> Weak = weak_from_this();
    Core->Network.PostDelayedTask(DelayMs,
                                  [Weak, Copy = std::move(Copy)]
                                  {
                                      if (std::shared_ptr<FPeerTransport> Self = Weak.lock())
                                          Self->SendRaw(Copy.data(), Copy.size());
                                  });
}

void FPeerTransport::ScheduleDtlsTimer(uint32_t DelayMs)
{
    std::weak_ptr<FPeerTransport> Weak = weak_from_this();
    Core->Network.PostDelayedTask(DelayMs,
                                  [Weak]
                                  {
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
    if (bSrtp)
    {
        FDtlsSrtpKeys Keys;
        if (!Dtls->ExportSrtpKeys(Keys) || !Rtp.Start(Keys))
            RtcLogf(ERtcSeverity::Warning, "FPeerTransport: no SRTP keys from the handshake; media is dropped");
        Keys.Wipe();
    }
    if (!Remote.bSctp)
        return;
    Sctp = MakeRtcShared<FSctpTransport>(*this, Core->Network);
    if (!Sctp->Start(5000, Remote.SctpPort))
    {
        RtcLogf(ERtcSeverity::Warning, "FPeerTransport: SCTP could not start");
        CloseAllChannels();
    }
}

void FPeerTransport::CheckLiveness()
{
    if (bShut)
        return;
    const auto Now = std::chrono::steady_clock::now();
    // Silence is only reported: the path fails when libnice's checks go unanswered (50 s, Open says why).
    if ((IceState == EIceConnectionState::Connected || IceState == EIceConnectionState::Completed) &&
        Now - LastReceive > SilenceBeforeDisconnected)
        SetIceState(EIceConnectionState::Disconnected);
    std::weak_ptr<FPeerTransport> Weak = weak_from_this();
    Core->Network.PostDelayedTask(1000,
                                  [Weak]
                                  {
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
    bDtlsClosed = true;
    // The peer's close_notify closes every channel at once.
    CloseAllChannels();
    if (Sctp)
        Sctp->Close();
}

void FPeerTransport::OnDtlsFailed(const char* Reason)
{
    RtcLogf(ERtcSeverity::Warning, "FPeerTransport: DTLS failed (%s)", Reason);
    bDtlsFailed = true;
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
    {
        if (Streams.find(Id) == Streams.end())
            return Id;
    }
    return -1;
}

void FPeerTransport::AddChannel(std::shared_ptr<FDataChannel> Channel)
{
    if (bShut)
    {
        PostChannelState(Channel, EDataState::Closed);
        return;
    }
    // Once SCTP is up the DTLS role is known, so a channel without an id takes a stream of its parity at once.
    if (Sctp && Sctp->IsUp())
        return OpenStream(std::move(Channel));
    if (Channel->GetId() >= 0 && Streams.find(uint16_t(Channel->GetId())) == Streams.end())
    {
        FStream& Entry = Streams[uint16_t(Channel->GetId())];
        Entry.Channel = Channel;
        Entry.Options = OptionsOf(*Channel);
        return;
    }
    Unassigned.push_back(std::move(Channel));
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
    Open.MaxRetransmits = Channel->GetSendMaxRetransmits();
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
    {
        if (!Entry.second.bOpen && !Entry.second.bAwaitingAck)
            Explicit.push_back(Entry.second.Channel);
    }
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
        PostSignaling([Channel, Size] { Channel->OnSentFromTransport(Size); });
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
            ++Entry.MessagesSent;
            Entry.BytesSent += Size;
            std::shared_ptr<FDataChannel> Channel = Entry.Channel;
            PostSignaling([Channel, Size] { Channel->OnSentFromTransport(Size); });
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
    {
        if (!Entry.second.Queue.empty())
            Flush(Entry.first, Entry.second);
    }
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
    case PpidString:
        Buffer.bBinary = false;
        break;
    case PpidBinary:
        break;
    case PpidStringEmpty:
        Buffer.bBinary = false;
        Message.clear();
        break;
    case PpidBinaryEmpty:
        Message.clear();
        break;
    default:
        return;
    }
    Buffer.Data = std::move(Message);
    ++Entry.MessagesReceived;
    Entry.BytesReceived += Buffer.Data.size();
    std::shared_ptr<FDataChannel> Channel = Entry.Channel;
    PostSignaling([Channel, Buffer = std::move(Buffer)]() mutable
                  { Channel->DeliverFromTransport(std::move(Buffer)); });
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
        RtcLogf(ERtcSeverity::Warning, "FPeerTransport: ignored a malformed DCEP message on stream %u",
                unsigned(Stream));
        return;
    }
    // The peer opens on its own parity only, on a free stream.
    const bool bPeerParity = (Stream % 2 == 0) != bDtlsClient;
    if (!bPeerParity || Found != Streams.end() || Stream >= MaxStreams)
    {
        RtcLogf(ERtcSeverity::Warning, "FPeerTransport: refused a DCEP open on stream %u", unsigned(Stream));
        return;
    }
    if (RemoteOpenedCount >= MaxRemoteOpenedChannels)
    {
        RtcLogf(ERtcSeverity::Warning, "FPeerTransport: refused a channel past %d remote-opened channels",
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
    {
        if (*It == Channel)
        {
            Unassigned.erase(It);
            PostChannelState(Channel, EDataState::Closed);
            return;
        }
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
    {
        if (Item.Ppid == PpidString || Item.Ppid == PpidBinary)
            Unsent += Item.Data.size();
    }
    if (Channel->IsRemote())
        --RemoteOpenedCount;
    Streams.erase(Found);
    PostSignaling(
        [Channel, Unsent]
        {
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

void FPeerTransport::OnSctpClosed(bool bGaveUp)
{
    // An ABORT or a lost association closes every channel at once.
    CloseAllChannels();
    // Without media the association is all the connection carries, and none is made again: lost to unanswered
    // retransmissions (a path that takes the small checks but no data, or nothing at all for that long), the
    // connection fails instead of staying up with nothing crossing it. A peer's ABORT is its close, told by its
    // owner.
    if (bGaveUp && !bSrtp && !bShut)
    {
        RtcLogf(ERtcSeverity::Warning, "FPeerTransport: SCTP's retransmissions went unanswered; the connection failed");
        SetIceState(EIceConnectionState::Failed);
    }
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
        if (!GivenTurn.empty())
        {
            // Reception must go on for the servers' answers (a null receiver pauses it); nothing reaches us.
            nice_agent_attach_recv(Agent, StreamId, 1, Core->Network.GetMainContext(), NiceDiscardThunk, nullptr);
            // Release the allocations on the servers; the agent goes once they answered (or timed out).
            PendingAgentCloses.fetch_add(1);
            nice_agent_close_async(Agent, AgentClosed, nullptr);
        }
        else
        {
            nice_agent_attach_recv(Agent, StreamId, 1, Core->Network.GetMainContext(), nullptr, nullptr);
            nice_agent_remove_stream(Agent, StreamId);
            g_object_unref(Agent);
        }
        Agent = nullptr;
    }
    Sctp.reset();
    Dtls.reset();
    ForgetSecrets();
    Servers.Turn.clear();
    GivenTurn.clear();
}
} // namespace LibRtc
