/// \file FP2PClient: life cycle, network start and stop, configuration, ICE servers, relay credentials, logins
/// and the heartbeat.
#include "Sdk/Services/P2P/P2PClient.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Text/WideCStr.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/Tasks/CallbackPosting.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/P2P/P2PRtcText.h"
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include <cmath>
#include <limits>

namespace Vell::Tarnwick
{
using namespace LibRtc;

namespace
{
std::atomic<uint8> GFailingStartStep{0};

constexpr const char16_t* Section = u"P2PClient";
constexpr int64 TicksPerSecond = 10000000;
// The built-in servers: hosts that never resolve, so nothing off the machine is asked unless configuration names it.
constexpr const char16_t* DefaultRelayStunUrl = u"stun:relay.vaverazid.invalid:3478";
constexpr const char16_t* DefaultPublicStunUrl = u"stun:stun.vaverazid.invalid:19302";
constexpr const char16_t* DefaultTurnUrl = u"turn:relay.vaverazid.invalid:3478";

bool StartsWithCaseless(const FWideString& Text, const char16_t* Prefix)
{
    const FWideString Wanted(Prefix);
    return Text.Len() >= Wanted.Len() && FWideString(Wanted.Len(), *Text).EqualsIgnoreCase(Wanted);
}

int64 UtcTicksNow()
{
    return FPlatformClockSeam::UtcNow().TickCount;
}

bool ReadInt(const char16_t* Key, int32& Out, const char16_t* FromSection = Section)
{
    return GConfig != nullptr && GConfig->GetInt(FromSection, Key, Out);
}

bool ReadDouble(const char16_t* Key, double& Out)
{
    return GConfig != nullptr && GConfig->GetDouble(Section, Key, Out);
}

bool ReadBool(const char16_t* FromSection, const char16_t* Key, bool& Out)
{
    return GConfig != nullptr && GConfig->GetBool(FromSection, Key, Out, GDefaultConfigFile);
}

// Unsigned decimal; a value that does not begin with a digit keeps Out as it was.
bool ReadUnsigned64(const char16_t* Key, uint64& Out)
{
    FWideString Text;
    if (GConfig == nullptr || !GConfig->GetString(Section, Key, Text, GDefaultConfigFile))
        return false;
    const char16_t* Start = *Text;
    while (*Start == u' ' || *Start == u'\t')
        ++Start;
    if (*Start < u'0' || *Start > u'9')
    {
        TAV_LOG(LogTAVP2P, Warning, u"UpdateConfiguration %s is not an unsigned number, keeping %llu", Key,
                static_cast<unsigned long long>(Out));
        return false;
    }
    Out = FWideCStr::Strtoui64(Start, nullptr, 10);
    return true;
}
} // namespace

FP2PProcessSettings& FP2PProcessSettings::Get()
{
    static FP2PProcessSettings Settings;
    return Settings;
}

// ---- FRtcCertificateGenerator --------------------------------------------------------------------------------------

FRtcCertificateGenerator::FRtcCertificateGenerator(FPeerConnectionFactory& Factory,
                                                   std::shared_ptr<FRtcThread> InSignalingThread,
                                                   std::shared_ptr<FRtcThread> InWorkerThread, int32 InMaxLifetimeMs)
    : FCertificateGenerator(Factory), SignalingThread(std::move(InSignalingThread)),
      WorkerThread(std::move(InWorkerThread)), MaxLifetimeMs(InMaxLifetimeMs)
{
}

uint64_t FRtcCertificateGenerator::ChooseLifetime(TOptionalValue<uint64_t> ExpiresMs) const
{
    const uint64_t Longest = uint64_t(MaxLifetimeMs > 0 ? MaxLifetimeMs : 0);
    return ExpiresMs.IsSet() && *ExpiresMs < Longest ? *ExpiresMs : Longest;
}

void FRtcCertificateGenerator::GenerateCertificateAsync(const FRtcKeyParams& Params, TOptionalValue<uint64_t> ExpiresMs,
                                                        FCertificateCallback Callback)
{
    FCertificateGenerator::GenerateCertificateAsync(Params, ChooseLifetime(ExpiresMs), std::move(Callback));
}

// ---- Life cycle ---------------------------------------------------------------------------------------------------

FP2PClient::FP2PClient()
    : UsageCollector(MakeShared<FP2PUsageCollector>()), PacketQueueStats(MakeShared<FP2PPacketQueueStats>())
{
}

TSharedPointer<FStompMessaging> FP2PClient::GetMessaging() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned ? Pinned->GetComponent<FStompMessaging>() : TSharedPointer<FStompMessaging>();
}

FP2PClient::~FP2PClient()
{
    if (NetworkThread || WorkerThread || SignalingThread || PeerConnectionFactory)
        ShutdownP2PNetwork();
    LogSink.Release();
}

#if TAV_TEST_SEAMS
void FP2PClient::FailStartStepForTesting(EStartStep Step)
{
    GFailingStartStep.store(uint8(Step));
}
#endif

bool FP2PClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::Init");
    Platform = InPlatform;
    LogSink.Acquire();
    if (!InPlatform)
        return false;
    NetworkStatus = InPlatform->GetNetworkStatus();
    NetworkStatusListener = InPlatform->AddNetworkStatusListener(
        [Weak = GetWeakSelf()](int32 Previous, int32 Current)
        {
            if (const TSharedPointer<FP2PClient> Self = Weak.Pin())
                Self->OnNetworkStatusChanged(Previous, Current);
        });
    if (NetworkStatus != TAV_NS_Online || InitializeP2PNetwork())
    {
        if (FDelegateTicker* Ticker = GetCoreTicker())
            HeartbeatTickerHandle = Ticker->AddTimedCallable(u"P2PHeartbeat", 60.0f,
                                                             [Weak = GetWeakSelf()](float)
                                                             {
                                                                 if (const TSharedPointer<FP2PClient> Self = Weak.Pin())
                                                                     Self->ReportHeartbeat();
                                                                 return true;
                                                             });
        return true;
    }
    return false;
}

void FP2PClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::Shutdown");
    ShutdownP2PNetwork();
    bIsShutDown = true;
    bIsShuttingDown = true;
    LogSink.Release();
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Pinned->RemoveNetworkStatusListener(NetworkStatusListener);
    if (HeartbeatTickerHandle != 0)
    {
        if (FDelegateTicker* Ticker = GetCoreTicker())
            Ticker->RemoveTimedDelegate(HeartbeatTickerHandle);
        HeartbeatTickerHandle = 0;
    }
    Platform.Reset();
}

void FP2PClient::OnNetworkStatusChanged(int32 Previous, int32 Current)
{
    (void)Previous;
    NetworkStatus = Current;
    if (Current == TAV_NS_Online)
    {
        if (!InitializeP2PNetwork())
            ShutdownP2PNetwork();
        return;
    }
    ShutdownP2PNetwork();
}

bool FP2PClient::FailStart(const char16_t* Message)
{
    TAV_LOG(LogTAVP2P, Verbose, u"%s", Message);
    return false;
}

std::shared_ptr<FRtcThread> FP2PClient::MakeThread(const char* Name, FRtcThread::EKind Kind, EStartStep Step,
                                                   const char16_t* InvalidMessage)
{
    std::shared_ptr<FRtcThread> Thread = MakeRtcShared<FRtcThread>(Name, Kind);
    if (!Thread)
    {
        FailStart(InvalidMessage);
        return nullptr;
    }
    uint8 Expected = uint8(Step);
    if (GFailingStartStep.compare_exchange_strong(Expected, uint8(EStartStep::None)))
    {
        // A thread told to quit refuses to start, as a thread the system cannot make does.
        Thread->Quit();
    }
    return Thread;
}

bool FP2PClient::InitializeP2PNetwork()
{
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::InitializeP2PNetwork");
    if (bIsNetworkInitialized)
        return true;
    if (bIsShuttingDown)
        return FailStart(u"InitializeP2PNetwork failed, already shutting down");
    NetworkThread = MakeThread("TAVP2PNetwork", FRtcThread::EKind::Network, EStartStep::NetworkThread,
                               u"InitializeP2PNetwork failed, RTC network thread is invalid");
    if (!NetworkThread)
        return false;
    if (!NetworkThread->Start())
        return FailStart(u"InitializeP2PNetwork failed, cannot start RTC network thread");
    WorkerThread = MakeThread("TAVP2PWorker", FRtcThread::EKind::Plain, EStartStep::WorkerThread,
                              u"InitializeP2PNetwork failed, RTC worker thread is invalid");
    if (!WorkerThread)
        return false;
    if (!WorkerThread->Start())
        return FailStart(u"InitializeP2PNetwork failed, cannot start RTC worker thread");
    SignalingThread = MakeThread("TAVP2PSignaling", FRtcThread::EKind::Plain, EStartStep::SignalingThread,
                                 u"InitializeP2PNetwork failed, RTC Signaling thread is invalid");
    if (!SignalingThread)
        return false;
    if (!SignalingThread->Start())
        return FailStart(u"InitializeP2PNetwork failed, cannot start RTC signaling thread");

    ReadConfiguredNetworkAllowList();
    NetworkManager = MakeRtcShared<FNetworkManager>(NetworkAddressAllowList);

    uint8 Expected = uint8(EStartStep::Factory);
    const bool bFactoryRefused = GFailingStartStep.compare_exchange_strong(Expected, uint8(EStartStep::None));
    if (!bFactoryRefused && NetworkManager)
        PeerConnectionFactory = MakeRtcShared<FPeerConnectionFactory>(
            FPeerConnectionFactoryThreads{NetworkThread, WorkerThread, SignalingThread, NetworkManager});
    if (!PeerConnectionFactory || !PeerConnectionFactory->Start())
        return FailStart(u"InitializeP2PNetwork failed, peer connection factory is invalid");

    if (FPlatformThreading::IsMultithreadingAllowed())
    {
        const FSdkGlobalState& Global = FSdkGlobalState::Get();
        NetworkThread->PostTask(MakeThreadAffinityTask(Global.NetworkWorkerMask));
        WorkerThread->PostTask(MakeThreadAffinityTask(Global.PeerToPeerIoMask));
        SignalingThread->PostTask(MakeThreadAffinityTask(Global.PeerToPeerIoMask));
    }

    UpdateConfiguration();
    TAV_LOG(LogTAVP2P, Verbose, u"InitializeP2PNetwork - Initialized");
    bIsNetworkInitialized = true;
    return true;
}

void FP2PClient::ShutdownP2PNetwork()
{
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::ShutdownP2PNetwork");
    bIsShuttingDown = true;
    bIsNetworkInitialized = false;
    // The users' messaging subscriptions outlive their states, so a later state of the same user takes its handle
    // back instead of subscribing twice.
    for (const auto& Pair : LocalPlayerStates)
    {
        if (Pair.Value && Pair.Value->MessagingHandle != 0)
            DetachedMessagingHandles.Add(Pair.Key, Pair.Value->MessagingHandle);
    }
    LocalPlayerStates.Empty();
    // Waited for, so that the queries waiting on it hear of the cancel before the network thread drops its tasks.
    if (NatDetection)
        NatDetection->Cancel(true);
    // The factory goes first: it closes its connections on the network thread before the threads stop.
    PeerConnectionFactory.reset();
    for (std::shared_ptr<FRtcThread>* Thread : {&SignalingThread, &WorkerThread, &NetworkThread})
    {
        if (*Thread)
        {
            (*Thread)->Quit();
            (*Thread)->Stop();
            Thread->reset();
        }
    }
    NetworkManager.reset();
    bIsShuttingDown = bIsShutDown;
}

void FP2PClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::Tick");
    if (NetworkStatus == TAV_NS_Online && !bIsNetworkInitialized)
    {
        if (!InitializeP2PNetwork())
        {
            ShutdownP2PNetwork();
            return;
        }
    }
    if (!Platform.Pin())
        return;
    struct FTimedOut
    {
        FProductUserId Local;
        FProductUserId Remote;
        TAV_P2P_SocketId SocketId;
    };
    TArray<FTimedOut> TimedOut;
    TArray<TSharedPointer<FP2PLocalPlayerState>> States;
    LocalPlayerStates.CopyValuesTo(States);
    for (const TSharedPointer<FP2PLocalPlayerState>& State : States)
    {
        if (!State)
            continue;
        TickSignalling(*State);
        // A sender whose reliable packets flooded the incoming queue loses its connection.
        for (const FProductUserId& Flooder : State->TakeFloodingSenders())
        {
            const TSharedPointer<FRtcPeer>* Found = State->Peers.Find(Flooder.Handle);
            if (const TSharedPointer<FRtcPeer> Peer = Found ? *Found : TSharedPointer<FRtcPeer>())
                Peer->OnConnectionClosed(P2PCloseInvalidMessage);
        }
        // Copies: a peer's tick may raise events whose listeners add or remove peers.
        TArray<TSharedPointer<FRtcPeer>> Peers;
        State->Peers.CopyValuesTo(Peers);
        for (const TSharedPointer<FRtcPeer>& Peer : Peers)
        {
            if (!Peer)
                continue;
            TArray<TAV_P2P_SocketId> Dropped;
            Peer->Tick(Dropped);
            for (const TAV_P2P_SocketId& SocketId : Dropped)
                TimedOut.Add(FTimedOut{State->LocalUserId, Peer->RemoteUserId, SocketId});
            const TSharedPointer<FRtcPeer>* Current = State->Peers.Find(Peer->RemoteUserId.Handle);
            if (Peer->SessionConnections.Num() == 0 && Current && *Current == Peer)
            {
                TAV_LOG(LogTAVP2P, Log, u"Removed peer with no connections. LocalUserId=[%s] RemoteUserId=[%s]",
                        *State->LocalUserId.ToRedactedString(), *Peer->RemoteUserId.ToRedactedString());
                State->Peers.Remove(Peer->RemoteUserId.Handle);
            }
        }
        // The tick's batch: a negative setting reads as unsigned, no limit.
        State->ProcessAsyncPackets(uint32(AsyncPacketBatchSize));
    }
    for (const FTimedOut& Entry : TimedOut)
    {
        NotifyConnectionClosed(Entry.Local, Entry.Remote, Entry.SocketId, P2PCloseTimedOut);
        if (bIsShuttingDown)
            return;
    }
    // Relay credentials: none yet, or fewer than 120 seconds left.
    if (!bTurnRequestInFlight && DefaultLocalUser.IsSet())
    {
        if (!TurnCredentials.IsSet() || TurnCredentials.GetValue().ExpiryTicks <= UtcTicksNow() + 120 * TicksPerSecond)
            RequestTurnCredentials(DefaultLocalUser.GetValue());
    }
}

TAV_EResult FP2PClient::SetConnectionTimeouts(const void* Options)
{
    (void)Options;
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::SetConnectionTimeouts");
    return TAV_NotImplemented;
}

TAV_EResult FP2PClient::GetConnectionTimeouts(const void* Options, void* OutTimeouts)
{
    (void)Options;
    (void)OutTimeouts;
    FPlatformScope Scope("Vell::Tarnwick::FP2PClient::GetConnectionTimeouts");
    return TAV_NotImplemented;
}

// ---- Local users ---------------------------------------------------------------------------------------------------

TSharedPointer<FP2PLocalPlayerState> FP2PClient::GetOrCreateLocalPlayerState(FProductUserId LocalUser)
{
    if (const TSharedPointer<FP2PLocalPlayerState>* Found = LocalPlayerStates.Find(LocalUser.Handle))
        return *Found;
    TSharedPointer<FP2PLocalPlayerState> Made = MakeShared<FP2PLocalPlayerState>(LocalUser, PacketQueueStats);
    if (!Made)
        return Made;
    Made->Client = GetWeakSelf();
    const FP2PProcessSettings& Settings = FP2PProcessSettings::Get();
    Made->ConnectionAcceptanceTimeoutSeconds = Settings.ConnectionAcceptanceTimeoutSeconds;
    Made->ConnectionEstablishedTimeoutSeconds = Settings.ConnectionEstablishedTimeoutSeconds;
    Made->ConnectionInterruptedTimeoutSeconds = Settings.ConnectionInterruptedTimeoutSeconds;
    Made->ConnectionSignalingRestartTimeoutSeconds = Settings.ConnectionSignalingRestartTimeoutSeconds;
    if (const uint64* Handle = DetachedMessagingHandles.Find(LocalUser.Handle))
    {
        Made->MessagingHandle = *Handle;
        DetachedMessagingHandles.Remove(LocalUser.Handle);
    }
    LocalPlayerStates.Add(LocalUser.Handle, Made);
    return Made;
}

void FP2PClient::HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current)
{
    OnLocalUserLoginStatusChanged(LocalUser, Previous, Current);
}

void FP2PClient::OnLocalUserLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current)
{
    (void)Previous;
    if (Current == 2)
    {
        const TSharedPointer<FStompMessaging> Channel = GetMessaging();
        const TSharedPointer<FP2PLocalPlayerState> State = GetOrCreateLocalPlayerState(LocalUser);
        if (Channel && State && State->MessagingHandle == 0)
            Channel->AddMessageHandler(LocalUser, MessageTypePattern,
                                       FStompMessaging::FHandler::CreateLambda(
                                           [Weak = GetWeakSelf()](const FStompPushMessage& Message)
                                           {
                                               if (const TSharedPointer<FP2PClient> Self = Weak.Pin())
                                                   Self->HandleSignalMessage(Message);
                                           }),
                                       State->MessagingHandle);
        if (!DefaultLocalUser.IsSet())
        {
            DefaultLocalUser = LocalUser;
            if (!bTurnRequestInFlight && !TurnCredentials.IsSet())
                RequestTurnCredentials(LocalUser);
        }
        return;
    }
    if (Current != 0)
        return;
    uint64 Handle = 0;
    if (const TSharedPointer<FP2PLocalPlayerState>* Found = LocalPlayerStates.Find(LocalUser.Handle))
    {
        Handle = (*Found)->MessagingHandle;
        LocalPlayerStates.Remove(LocalUser.Handle);
    }
    else if (const uint64* Detached = DetachedMessagingHandles.Find(LocalUser.Handle))
    {
        Handle = *Detached;
    }
    DetachedMessagingHandles.Remove(LocalUser.Handle);
    const TSharedPointer<FStompMessaging> Channel = GetMessaging();
    if (Handle != 0 && Channel)
        Channel->RemoveMessageHandler(Handle);
    if (DefaultLocalUser.IsSet() && DefaultLocalUser.GetValue().Handle == LocalUser.Handle)
    {
        DefaultLocalUser.Reset();
        for (const auto& Pair : LocalPlayerStates)
        {
            DefaultLocalUser = FProductUserId{Pair.Key};
            break;
        }
    }
}

// ---- Configuration -------------------------------------------------------------------------------------------------

void FP2PClient::ReadConfiguredNetworkAllowList()
{
    NetworkAddressAllowList.clear();
    TArray<FWideString> Addresses;
    if (GConfig != nullptr)
        GConfig->GetArray(Section, u"NetworkAddressAllowList", Addresses, GDefaultConfigFile);
    for (const FWideString& Address : Addresses)
    {
        if (!Address.IsEmpty())
            NetworkAddressAllowList.push_back(RtcTextFromWide(Address));
    }
}

void FP2PClient::UpdateConfiguration()
{
    ChooseIceServers();
    if (!bPortRangeSetByApi)
        ApplyPortRangeConfiguration();
    double Decimal = 0.0;
    int32 Integer = 0;
    SignalResendWaitSeconds = ReadDouble(u"SignalResendWaitTimeSeconds", Decimal) ? Decimal : 5.0;
    SignalResendMaximumAttempts = ReadInt(u"SignalResendMaximumAttempts", Integer) ? Integer : 8;
    SignalAckBatchSeconds = ReadDouble(u"SignalMessageAcknowledgementBatchTime", Decimal) ? Decimal : 0.08;

    FP2PProcessSettings& Shared = FP2PProcessSettings::Get();
    Shared.SignalMaxUnacknowledgedMessages = ReadInt(u"SignalMaxUnacknowledgedMessages", Integer) ? Integer : 16;
    ReadInt(u"ConnectionAcceptanceTimeoutSeconds", Shared.ConnectionAcceptanceTimeoutSeconds);
    ReadInt(u"ConnectionEstablishedTimeoutSeconds", Shared.ConnectionEstablishedTimeoutSeconds);
    ReadInt(u"ConnectionInterruptedTimeoutSeconds", Shared.ConnectionInterruptedTimeoutSeconds);
    if (ReadInt(u"ConnectionSignalingRestartTimeoutSeconds", Integer) &&
        Integer != Shared.ConnectionSignalingRestartTimeoutSeconds)
    {
        Shared.ConnectionSignalingRestartTimeoutSeconds = Integer;
        TAV_LOG(LogTAVP2P, VeryVerbose, u"UpdateConfiguration ConnectionSignalingRestartTimeoutSeconds value is now %d",
                Integer);
    }

    bool bReliable = false;
    bool bOrdered = false;
    ReadBool(u"VellP2P", u"bIsDataReliable", bReliable);
    ReadBool(u"VellP2P", u"bIsDataOrdered", bOrdered);
    DefaultReliability = !bReliable ? 0 : (bOrdered ? 2 : 1);

    RtcCertificateMaxLifetimeMs = 10800000;
    if (ReadInt(u"RtcCertificateMaxLifetimeMilliseconds", Integer) && Integer >= 0)
        RtcCertificateMaxLifetimeMs = Integer;

    if (!bPacketQueueSizeSetByApi)
    {
        uint64 Incoming = FP2PPacketQueueStats::DefaultMaxSizeBytes;
        uint64 Outgoing = FP2PPacketQueueStats::DefaultMaxSizeBytes;
        ReadUnsigned64(u"IncomingPacketQueueMaxSizeBytes", Incoming);
        ReadUnsigned64(u"OutgoingPacketQueueMaxSizeBytes", Outgoing);
        PacketQueueStats->SetMaxSizes(Incoming, Outgoing);
    }

    if (ReadInt(u"AsyncPacketBatchSizeTick", Integer))
    {
        AsyncPacketBatchSize = ReceiveBatchSize = NextPacketSizeBatchSize = Integer;
    }
    else
    {
        AsyncPacketBatchSize = 50;
        ReceiveBatchSize = 10;
        NextPacketSizeBatchSize = 10;
    }
    bool bChecks = false;
    bEnableAPIFunctionCallThreadChecks = ReadBool(Section, u"bEnableAPIFunctionCallThreadChecks", bChecks) && bChecks;
    ReadConfiguredNetworkAllowList();
    // Peers take the new configuration here once remote peers exist; there are none yet.
}

void FP2PClient::ChooseIceServers()
{
    TArray<FWideString> Configured;
    if (GConfig != nullptr)
        GConfig->GetArray(Section, u"IceServers", Configured, GDefaultConfigFile);
    TArray<FWideString> StunCandidates;
    TArray<FWideString> TurnCandidates;
    for (const FWideString& Url : Configured)
    {
        if (StartsWithCaseless(Url, u"stun:") || StartsWithCaseless(Url, u"stuns:"))
            StunCandidates.Add(Url);
        else if (StartsWithCaseless(Url, u"turn:") || StartsWithCaseless(Url, u"turns:"))
            TurnCandidates.Add(Url);
    }
    if (StunCandidates.Num() < 2)
    {
        StunCandidates.Add(DefaultRelayStunUrl);
        StunCandidates.Add(DefaultPublicStunUrl);
    }
    if (TurnCandidates.Num() == 0)
        TurnCandidates.Add(DefaultTurnUrl);
    StunServers.Empty();
    while (StunServers.Num() < 2 && StunCandidates.Num() > 0)
    {
        const int32 Index = int32(FLibraryRandom::Next() % uint32(StunCandidates.Num()));
        StunServers.Add(StunCandidates[Index]);
        StunCandidates.RemoveAt(Index);
    }
    TurnServer = TurnCandidates[int32(FLibraryRandom::Next() % uint32(TurnCandidates.Num()))];
}

void FP2PClient::ApplyPortRangeConfiguration()
{
    ReadInt(u"P2PMinPort", P2PMinPort);
    ReadInt(u"P2PMaxPort", P2PMaxPort);
    if (P2PMinPort == 0)
    {
        P2PMaxPort = 0;
        TAV_LOG(LogTAVP2P, Verbose, u"Using Ephemeral Port Range for P2P traffic");
        return;
    }
    if (P2PMinPort > 65535)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Invalid P2P MinPort value of %d, setting to %u", P2PMinPort, 65535u);
        P2PMinPort = 65535;
    }
    else if (P2PMinPort < 0)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Invalid P2P MinPort value of %d, setting to %d", P2PMinPort, 0);
        P2PMinPort = 0;
    }
    if (P2PMaxPort < P2PMinPort)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Invalid P2P MaxPort value of %d, setting to %d", P2PMaxPort, P2PMinPort);
        P2PMaxPort = P2PMinPort;
    }
    else if (P2PMaxPort > 65535)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Invalid P2P MaxPort value of %d, setting to %u", P2PMaxPort, 65535u);
        P2PMaxPort = 65535;
    }
    TAV_LOG(LogTAVP2P, Verbose, u"Using Port Range %d-%d for P2P traffic", P2PMinPort, P2PMaxPort);
}

void FP2PClient::SetPortRangeFromApi(int32 Min, int32 Max)
{
    bPortRangeSetByApi = true;
    P2PMinPort = Min;
    P2PMaxPort = Max;
}

void FP2PClient::SetPacketQueueSizeFromApi(uint64 Incoming, uint64 Outgoing)
{
    bPacketQueueSizeSetByApi = true;
    PacketQueueStats->SetMaxSizes(Incoming, Outgoing);
    // A larger limit is room made: arrivals are admitted again.
    for (const auto& Pair : LocalPlayerStates)
    {
        if (Pair.Value)
            Pair.Value->OnIncomingRoomMade();
    }
}

std::shared_ptr<FRtcCertificateGenerator> FP2PClient::CreateRtcCertificateGenerator()
{
    if (RtcCertificateMaxLifetimeMs <= 0)
        return nullptr;
    if (!SignalingThread)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Failed to create RtcCertificateGenerator as we have no Rtc Signaling thread, Rtc may have already "
                u"shutdown.");
        return nullptr;
    }
    if (!WorkerThread)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Failed to create RtcCertificateGenerator as we have no Rtc Worker thread, Rtc may have already "
                u"shutdown.");
        return nullptr;
    }
    if (!PeerConnectionFactory)
        return nullptr;
    return MakeRtcShared<FRtcCertificateGenerator>(*PeerConnectionFactory, SignalingThread, WorkerThread,
                                                   RtcCertificateMaxLifetimeMs);
}

// ---- Relay credentials ---------------------------------------------------------------------------------------------

void FP2PClient::RequestTurnCredentials(FProductUserId LocalUser)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    TAV_LOG(LogTAVP2P, Log, u"Requesting new TURN relay credentials for %s.", *LocalUser.ToRedactedString());
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (Manager == nullptr)
        return;
    const TSharedPointer<FP2PHttpTaskGetTurnCredentials> Task =
        QueueTurnCredentialsTask(*Manager, Pinned, LocalUser,
                                 [Weak = GetWeakSelf()](const TWebResult<FTurnCredentialsModel>* Result)
                                 {
                                     if (Result->GetResultCode() == TAV_OperationWillRetry)
                                         return;
                                     if (const TSharedPointer<FP2PClient> Self = Weak.Pin())
                                         Self->OnTurnCredentials(*Result);
                                 });
    bTurnRequestInFlight = Task.IsValid();
}

void FP2PClient::OnTurnCredentials(const TWebResult<FTurnCredentialsModel>& Result)
{
    if (Result.GetResultCode() == TAV_OperationWillRetry)
        return;
    bTurnRequestInFlight = false;
    const int64 Now = UtcTicksNow();
    FP2PTurnCredentials Made;
    Made.ExpiryTicks = Now + 180 * TicksPerSecond;
    if (Result.IsValue())
    {
        const FTurnCredentialsModel& Answer = Result.GetValue();
        if (Answer.Ttl > 0)
        {
            // Milliseconds to ticks, rounded, kept short of overflowing the expiry.
            const double Ticks = std::floor(double(Answer.Ttl) * 10000.0 + 0.5);
            const double Room = double(std::numeric_limits<int64>::max() - Now);
            Made.Username = Answer.Username;
            Made.Password = Answer.Password;
            Made.ExpiryTicks = Now + (Ticks < Room ? int64(Ticks) : int64(Room));
        }
        else
        {
            TAV_LOG(LogTAVP2P, Warning, u"TURN relay credentials arrived without a lifetime; asking again later.");
        }
    }
    TurnCredentials = std::move(Made);
    (void)BuildRtcConfiguration();
    TAV_LOG(LogTAVP2P, Verbose, u"Applying updated RTC Configuration");
}

bool FP2PClient::HasValidTurnCredentials() const
{
    if (!TurnCredentials.IsSet())
        return false;
    const FP2PTurnCredentials& Held = TurnCredentials.GetValue();
    return !Held.Username.IsEmpty() && !Held.Password.IsEmpty() && UtcTicksNow() < Held.ExpiryTicks;
}

FRtcConfiguration FP2PClient::BuildRtcConfiguration() const
{
    FRtcConfiguration Configuration;
    Configuration.IceTransportPolicy =
        RelayControl == TAV_RC_ForceRelays ? EIceTransportPolicy::Relay : EIceTransportPolicy::All;
    if (RelayControl != TAV_RC_NoRelays && HasValidTurnCredentials())
    {
        FRtcIceServer Server;
        Server.Urls.push_back(RtcTextFromWide(TurnServer));
        Server.Username = RtcTextFromWide(TurnCredentials.GetValue().Username);
        Server.Password = RtcTextFromWide(TurnCredentials.GetValue().Password);
        Configuration.IceServers.push_back(std::move(Server));
    }
    else if (RelayControl != TAV_RC_ForceRelays)
    {
        // The relay host as a plain STUN server: "turn:" becomes "stun:" and "turns:" "stuns:", without the TURN
        // transport parameter a STUN URL has no use for.
        FRtcString Url = RtcTextFromWide(TurnServer);
        if (Url.size() >= 4 && (Url[0] | 0x20) == 't' && (Url[1] | 0x20) == 'u' && (Url[2] | 0x20) == 'r' &&
            (Url[3] | 0x20) == 'n')
            Url.replace(0, 4, "stun");
        const size_t Query = Url.find('?');
        if (Query != FRtcString::npos)
            Url.resize(Query);
        FRtcIceServer Server;
        Server.Urls.push_back(std::move(Url));
        Configuration.IceServers.push_back(std::move(Server));
    }
    return Configuration;
}

// ---- NAT type ------------------------------------------------------------------------------------------------------

void FP2PClient::QueryNatType(FNatDetectionCompletion&& Completion)
{
    PendingNatQueries.Add(std::move(Completion));
    if (NatDetection)
        return;
    NatDetection = StartNatTypeDetection(
        NetworkThread, WorkerThread, NetworkAddressAllowList, StunServers,
        FNatDetectionCompletion(
            [WeakPlatform = Platform, WeakSelf = GetWeakSelf()](TAV_EResult Result, TOptionalValue<int32> Type)
            {
                const TSharedPointer<FVaveRazidPlatform> Pinned = WeakPlatform.Pin();
                if (!Pinned)
                    return;
                Pinned->EnqueueCallback(TCallable<void()>(
                    [WeakSelf, Result, Type]()
                    {
                        if (const TSharedPointer<FP2PClient> Self = WeakSelf.Pin())
                            Self->OnNatTypeDetectionResult(Result, Type);
                    }));
            }));
}

void FP2PClient::OnNatTypeDetectionResult(TAV_EResult Result, TOptionalValue<int32> Type)
{
    const bool bChanged =
        Type.IsSet() != CachedNatType.IsSet() || (Type.IsSet() && Type.GetValue() != CachedNatType.GetValue());
    if (bChanged)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
            RecordP2PNatResult(Pinned, int32(Result), Type);
    }
    CachedNatType = Type;
    TArray<FNatDetectionCompletion> Taken = std::move(PendingNatQueries);
    PendingNatQueries.Empty();
    if (NatDetection)
    {
        NatDetection->Cancel(true);
        NatDetection.Reset();
    }
    for (FNatDetectionCompletion& Completion : Taken)
    {
        if (bIsShuttingDown)
        {
            // Destroyed without being called, and so are the rest.
            break;
        }
        if (Completion.IsBound())
            Completion(Result, Type);
    }
}

// ---- Heartbeat -----------------------------------------------------------------------------------------------------

bool FP2PClient::ReportHeartbeat()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    THashSet<TAV_ProductUserId> Peers = UsageCollector->UniquePeers;
    FSocketIdSet Sockets = UsageCollector->UniqueSockets;
    // Live peers join the sets once remote peers exist.
    if (Pinned && Peers.Num() > 0)
        RecordP2PHeartbeat(Pinned, uint32(Peers.Num()), uint32(Sockets.Num()), UsageCollector->BytesSent,
                           UsageCollector->BytesReceived);
    UsageCollector->Reset();
    return true;
}
} // namespace Vell::Tarnwick
