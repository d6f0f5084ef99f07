/// \file FRtcPeerConnectionAsyncProxy: posting, the create, destroy, configuration and restart operations, the
/// observer events, the three channels with their queues and drain, and the offer, answer and candidate steps.
#include "Sdk/Services/P2P/RtcPeerConnectionAsyncProxy.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ScopeEvents.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/P2PRtcText.h"

#include <mutex>
#include <new>

namespace Vell::Tarnwick
{
using namespace LibRtc;

namespace
{

// Both tables are indexed by the reliability value, as Channels and Queues are, so the three
// orders must change together. Index 0 gives the first label with id 3, index 2 the last label
// with id 1. The channels are negotiated, which means both peers have to open the same ids, and a
// change here breaks contact with a peer that still uses the old ones.
const char* const ChannelLabels[3] = {"UU", "RU", "RO"};
const int32 ChannelIds[3] = {3, 2, 1};

} // namespace

// The signalling-thread inputs of one creation, gathered on the game thread.
struct FCreateInputs
{
    // CreateDataChannel hands this handler to the observer of each channel, so one creation routes
    // the packets of all three to the same local player state.
    FP2PPacketHandler PacketHandler;
    FRtcConfiguration Configuration;
    // The port range is carried as plain integers and checked in RunCreate, which clamps it before
    // narrowing to 16 bits.
    int32 MinPort = 0;
    int32 MaxPort = 0;
    std::shared_ptr<FRtcCertificateGenerator> CertificateGenerator;
    // Held weakly, so a creation waiting in the queue does not keep the network thread alive.
    // RunCreate locks it and fails the creation when it has gone.
    std::weak_ptr<FRtcThread> NetworkThread;
    // The factory outlives every signalling task: its destructor joins that thread first.
    FPeerConnectionFactory* Factory = nullptr;
    std::shared_ptr<FNetworkManager> NetworkManager;
};

// The numbers are cast to ESdpType in CreateSessionDescription, so they must stay equal to that
// enum's values. Case does not matter: "OFFER" gives 0. Text other than these three, such as
// "rollback", gives an unset value, which the caller turns into -1.
TOptionalValue<int32> ParseSdpType(const FWideString& Type)
{
    if (Type.EqualsIgnoreCase(FWideString(u"offer")))
        return 0;
    if (Type.EqualsIgnoreCase(FWideString(u"pranswer")))
        return 1;
    if (Type.EqualsIgnoreCase(FWideString(u"answer")))
        return 2;
    return {};
}

// Folds the layer's error types into the SDK's result codes, and several types share a code:
// InvalidParameter and SyntaxError both become TAV_InvalidParameters. A type without a case of its
// own, such as the InternalError that CreateDataChannel substitutes for a missing channel, ends as
// TAV_UnexpectedError.
TAV_EResult RtcErrorToResult(ERtcErrorType Type)
{
    switch (Type)
    {
    case ERtcErrorType::None:
        return TAV_Success;
    case ERtcErrorType::UnsupportedOperation:
    case ERtcErrorType::UnsupportedParameter:
        return TAV_NotImplemented;
    case ERtcErrorType::InvalidParameter:
    case ERtcErrorType::SyntaxError:
        return TAV_InvalidParameters;
    case ERtcErrorType::InvalidRange:
    case ERtcErrorType::ResourceExhausted:
        return TAV_LimitExceeded;
    case ERtcErrorType::InvalidState:
        return TAV_InvalidState;
    case ERtcErrorType::InvalidModification:
        return TAV_InvalidRequest;
    case ERtcErrorType::NetworkError:
        return TAV_NoConnection;
    default:
        return TAV_UnexpectedError;
    }
}

// ---- FDataChannelObserver ----------------------------------------------------------------------------------------

FDataChannelObserver::FDataChannelObserver(FRtcPeerConnectionAsyncProxy& InOwner,
                                           std::shared_ptr<FDataChannel> InChannel, FProductUserId InRemoteUserId,
                                           int32 InReliability, FP2PPacketHandler InPacketHandler)
    : Owner(InOwner), Channel(std::move(InChannel)), RemoteUserId(InRemoteUserId), Reliability(InReliability),
      PacketHandler(std::move(InPacketHandler))
{
    // From here the channel calls back into this object through a raw pointer, so the object must
    // keep its address and must unregister before it dies. That is why the proxy holds its
    // observers by unique_ptr.
    Channel->RegisterObserver(this);
}

FDataChannelObserver::~FDataChannelObserver()
{
    if (Channel)
    {
        // The channel is closed while this observer is still registered, then told to forget it,
        // and only then released. Releasing without unregistering would leave a dangling pointer
        // in a channel that the layer still holds.
        Channel->Close();
        Channel->UnregisterObserver();
        Channel.reset();
    }
}

void FDataChannelObserver::OnStateChange()
{
    // ProcessPacketQueue reads this stored state instead of asking the channel for each packet.
    // Packets may have been queued before the channel opened, and reaching Open is what starts
    // their drain.
    State = int32(Channel->GetState());
    if (State == int32(EDataState::Open))
        Owner.OnChannelReady();
}

void FDataChannelObserver::OnBufferedAmountChange(uint64_t SentDataSize)
{
    (void)SentDataSize;
    // Replaces the running estimate that ProcessPacketQueue keeps by adding each packet it sends.
    // Bytes that have left the channel make room, so a queue that stopped for lack of room gets
    // another pass here.
    BufferedAmount = Channel->GetBufferedAmount();
    Owner.OnChannelReady();
}

void FDataChannelObserver::OnMessage(const FDataBuffer& Buffer)
{
    // The buffer is only lent for this call, so DeliverMessage copies the payload into the packet
    // it passes on.
    DeliverMessage(Buffer.Data.data(), Buffer.Data.size(), RemoteUserId, Reliability, PacketHandler);
}

// Takes all it needs as arguments and touches no observer state. The first two bytes are the route
// id and the channel, and the rest is the payload: a 5-byte message gives a 3-byte payload, and a
// 2-byte message an empty one. For a 1-byte message the subtraction wraps to 4294967295, which is
// over the limit, so Data[1] is not read.
bool FDataChannelObserver::DeliverMessage(const uint8* Data, size_t Size, FProductUserId RemoteUserId,
                                          int32 Reliability, const FP2PPacketHandler& Handler)
{
    // Unsigned, so that messages under two bytes fall out with the long ones.
    if (Size > SIZE_MAX / 2 || uint32(Size - P2PPacketHeaderBytes) > P2PMaxReceivedPayloadBytes)
        return false;
    FP2PReceivedPacket Packet;
    Packet.RemoteUserId = RemoteUserId;
    Packet.RemoteSessionRouteId = Data[0];
    Packet.Channel = Data[1];
    Packet.Reliability = Reliability;
    Packet.Payload.Append(Data + P2PPacketHeaderBytes, int32(Size - P2PPacketHeaderBytes));
    // Stamped on arrival, before the handler passes the packet on, so time spent waiting in a
    // later queue does not change it.
    Packet.ReceivedTime = FPlatformClockSeam::Seconds();
    // A missing handler drops the packet but still returns true: the result tells whether the
    // message was well formed, not whether somebody received it.
    if (Handler)
        Handler(std::move(Packet));
    return true;
}

// ---- Construction --------------------------------------------------------------------------------------------------

FRtcPeerConnectionAsyncProxy::FRtcPeerConnectionAsyncProxy(TWeakPointer<FVaveRazidPlatform> InPlatform,
                                                           TWeakPointer<FP2PClient> InClient,
                                                           FProductUserId InLocalUserId, FProductUserId InRemoteUserId,
                                                           TSharedPointer<FP2PPacketQueueStats> InQueueBudget)
    : Platform(std::move(InPlatform)), Client(std::move(InClient)), LocalUserId(InLocalUserId),
      RemoteUserId(InRemoteUserId), LocalUserIdText(InLocalUserId.ToRedactedString()),
      RemoteUserIdText(InRemoteUserId.ToRedactedString()), QueueBudget(std::move(InQueueBudget))
{
    // Each queue starts with one empty node that both ends point to, so neither Head nor Tail is
    // ever null. The sender then touches Tail and the drain touches Head, and the two sides meet
    // only in a node's Next pointer and the count.
    for (FPacketQueue& Queue : Queues)
        Queue.Head = Queue.Tail = FPacketNode::Make(0);
}

FRtcPeerConnectionAsyncProxy::~FRtcPeerConnectionAsyncProxy()
{
    // The teardown has normally emptied the queues and given their charge back; what is left is only freed.
    for (FPacketQueue& Queue : Queues)
    {
        FPacketNode* Node = Queue.Head;
        while (Node != nullptr)
        {
            // Next lies inside the node, so it has to be read before the node is freed. The walk
            // starts at Head itself, which frees the empty node along with the packets behind it.
            FPacketNode* Next = Node->Next.load(std::memory_order_acquire);
            FPacketNode::Free(Node);
            Node = Next;
        }
    }
    QueuedRemoteCandidates.clear();
    LastSignalingState.Reset();
    // The observers hold a reference back to this proxy and the connection holds it as its
    // observer, so both are let go here, while the members they might call into still exist.
    DeleteChannels();
    PeerConnection.reset();
}

// ---- Posting -------------------------------------------------------------------------------------------------------

std::shared_ptr<FRtcThread> FRtcPeerConnectionAsyncProxy::FindSignalingThread() const
{
    // Returns null when the client is gone, when it has no thread or when the thread is quitting.
    // Public operations test this before they set their in-flight flags, because a flag set for a
    // task that cannot run would have nothing to clear it.
    const TSharedPointer<FP2PClient> Pinned = Client.Pin();
    if (!Pinned)
        return nullptr;
    std::shared_ptr<FRtcThread> Thread = Pinned->GetSignalingThread();
    // Only the game thread quits it, so a thread that takes tasks now takes the one posted next.
    return Thread && !Thread->IsQuitting() ? Thread : nullptr;
}

// The task holds the proxy weakly: if the owner lets go before it runs, the task is skipped and
// the completion inside it is not called. With bCountAsPending set, the task has to lead to
// exactly one PostToGameThread call with bEndsPending true, or PendingOperationCount stays raised.
bool FRtcPeerConnectionAsyncProxy::PostToSignalingThread(FSignalingTask&& Task, bool bCountAsPending)
{
    const std::shared_ptr<FRtcThread> Thread = FindSignalingThread();
    if (!Thread)
        return false;
    // Counted before the post, since the signalling thread may run the task and queue its answer
    // before PostTask returns. A refused post takes the count back below.
    if (bCountAsPending)
        ++PendingOperationCount;
    const bool bPosted = Thread->PostTask(
        [Weak = GetWeakSelf(), Task = std::move(Task)]() mutable
        {
            // The pin keeps the proxy alive while the task runs. If the owner releases it
            // meanwhile, this is the last reference and the destructor runs here, on the
            // signalling thread.
            if (const TSharedPointer<FRtcPeerConnectionAsyncProxy> Self = Weak.Pin())
                Task(*Self);
        });
    if (!bPosted && bCountAsPending)
        --PendingOperationCount;
    return bPosted;
}

void FRtcPeerConnectionAsyncProxy::PostToGameThread(TCallable<void(FRtcPeerConnectionAsyncProxy&)>&& Closure,
                                                    bool bEndsPending)
{
    // With the platform gone there is no queue to call back through, so the closure and the
    // completion it carries are dropped.
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), Closure = std::move(Closure), bEndsPending]() mutable
        {
            const TSharedPointer<FRtcPeerConnectionAsyncProxy> Self = Weak.Pin();
            if (!Self)
                return;
            // Lowered before the closure runs, so a completion that looks at the count, or starts
            // another operation, finds this one already finished.
            if (bEndsPending)
                --Self->PendingOperationCount;
            Closure(*Self);
        });
}

// Queues the result instead of calling Done directly, so the caller of a refused operation is not
// re-entered from inside its own call. The refused operation was not counted as pending, hence the
// false. An empty Done is allowed.
void FRtcPeerConnectionAsyncProxy::CompleteWithResult(FResultDone&& Done, TAV_EResult Result)
{
    PostToGameThread(
        [Done = std::move(Done), Result](FRtcPeerConnectionAsyncProxy&) mutable
        {
            if (Done)
                Done(Result);
        },
        false);
}

void FRtcPeerConnectionAsyncProxy::WarnRefusal(const char16_t* Operation, const char16_t* Reason)
{
    TAV_LOG(LogTAVP2P, Warning, u"Failed to %s, %s. LocalUserId=[%s] RemoteUserId=[%s]", Operation, Reason,
            *LocalUserIdText, *RemoteUserIdText);
}

// Shared gate of the offer, answer and description operations; the order of the tests decides
// which refusal is reported. While a creation is in flight bHasPeerConnection is still false, so
// the answer is TAV_NoChange. With a destroy and a restart both in flight, the destroy is the one
// named. Nothing is posted here: callers deliver the code themselves.
TAV_EResult FRtcPeerConnectionAsyncProxy::CheckNegotiation(const char16_t* Operation)
{
    if (!bHasPeerConnection)
    {
        WarnRefusal(Operation, u"we have no PeerConnection");
        return TAV_NoChange;
    }
    if (bDestroyInFlight)
    {
        WarnRefusal(Operation, u"we have a request to destroy our PeerConnection in flight");
        return TAV_TooManyRequests;
    }
    if (bRestartInFlight)
    {
        WarnRefusal(Operation, u"we have a request to restart signaling in flight");
        return TAV_TooManyRequests;
    }
    return TAV_Success;
}

#if TAV_TEST_SEAMS
bool FRtcPeerConnectionAsyncProxy::RunOnSignalingThreadForTesting(FSignalingTask&& Task)
{
    // Not counted as pending, because a test's task posts no closure that would take the count
    // down again.
    return PostToSignalingThread(std::move(Task), false);
}
#endif

// ---- CreatePeerConnection ------------------------------------------------------------------------------------------

void FRtcPeerConnectionAsyncProxy::CreatePeerConnection(FEvents&& InEvents, FResultDone&& Done)
{
    // Tested first because bHasPeerConnection stays false until the creation's answer reaches the
    // game thread; without this flag a second call in that gap would start a second connection.
    if (bCreateInFlight)
    {
        WarnRefusal(u"CreatePeerConnection", u"we have a request to create a PeerConnection already in flight");
        return CompleteWithResult(std::move(Done), TAV_TooManyRequests);
    }
    if (bHasPeerConnection)
    {
        WarnRefusal(u"CreatePeerConnection", u"we already have a PeerConnection");
        return CompleteWithResult(std::move(Done), TAV_InvalidState);
    }
    // Reached when a destroy was requested during a creation that then failed: the creation's
    // answer has cleared its flag and left no connection, but the teardown's answer is still to
    // come. A new creation has to wait for it, as that answer clears bHasPeerConnection.
    if (bDestroyInFlight)
    {
        WarnRefusal(u"CreatePeerConnection", u"we have a request to destroy an existing PeerConnection in flight");
        return CompleteWithResult(std::move(Done), TAV_InvalidState);
    }
    const TSharedPointer<FP2PClient> Pinned = Client.Pin();
    if (!Pinned)
    {
        WarnRefusal(u"CreatePeerConnection", u"our client has gone away");
        return CompleteWithResult(std::move(Done), TAV_UnexpectedError);
    }
    if (Pinned->GetPeerConnectionFactory() == nullptr)
    {
        WarnRefusal(u"CreatePeerConnection", u"we have no PeerConnectionFactory");
        return CompleteWithResult(std::move(Done), TAV_UnexpectedError);
    }
    // The manager must already be running, not merely exist. It is handed to the new connection in
    // RunCreate, which does not test it again.
    if (!Pinned->GetNetworkManager() || !Pinned->GetNetworkManager()->IsStarted())
    {
        WarnRefusal(u"CreatePeerConnection", u"we have no NetworkManager");
        return CompleteWithResult(std::move(Done), TAV_UnexpectedError);
    }

    if (!FindSignalingThread())
    {
        // Nothing would run the task: the operation fails on a later tick instead of waiting for ever.
        WarnRefusal(u"CreatePeerConnection", u"we have no signaling thread");
        return CompleteWithResult(std::move(Done), TAV_UnexpectedError);
    }

    // All that depends on the client is read here on the game thread and moved into the task, so
    // RunCreate has no need to touch the client from the signalling thread.
    FCreateInputs Inputs;
    const TSharedPointer<FP2PLocalPlayerState> State = Pinned->GetOrCreateLocalPlayerState(LocalUserId);
    // The handler outlives this call inside the observers and runs on the receiving side, so it
    // holds the player state weakly. A packet that arrives after that state is gone is dropped.
    Inputs.PacketHandler = [Weak = TWeakPointer<FP2PLocalPlayerState>(State)](FP2PReceivedPacket&& Packet)
    {
        if (const TSharedPointer<FP2PLocalPlayerState> Target = Weak.Pin())
            Target->ReceivePacketAsync(std::move(Packet));
    };
    Inputs.Configuration = Pinned->BuildRtcConfiguration();
    Inputs.MinPort = Pinned->GetMinPort();
    Inputs.MaxPort = Pinned->GetMaxPort();
    Inputs.CertificateGenerator = Pinned->CreateRtcCertificateGenerator();
    Inputs.NetworkThread = Pinned->GetNetworkThread();
    Inputs.Factory = Pinned->GetPeerConnectionFactory();
    Inputs.NetworkManager = Pinned->GetNetworkManager();
    // The client's signalling thread is the same for its whole life, and a drain of an earlier connection may be
    // reading this on that thread: it is written once, before any task of this proxy runs there.
    if (SignalingThread.expired())
        SignalingThread = Pinned->GetSignalingThread();

    // Stored before the task is posted so the callbacks are in place when the creation's answer
    // arrives. They are read on the game thread only, in the closures that ForwardEvent queues,
    // and a failed creation clears them again.
    Events = std::move(InEvents);
    // From here the connection counts as not released. The failure path of RunCreate or the end of
    // the teardown hold sets the flag again, and the owner's destructor relies on one of them
    // doing so.
    bPeerConnectionReleased.exchange(false);
    bCreateInFlight = true;
    PostToSignalingThread(
        [Inputs = std::move(Inputs), Done = std::move(Done)](FRtcPeerConnectionAsyncProxy& Self) mutable
        {
            const TAV_EResult Result = Self.RunCreate(Inputs);
            Self.PostToGameThread(
                [Result, Done = std::move(Done)](FRtcPeerConnectionAsyncProxy& Proxy) mutable
                {
                    // The state is settled before Done runs, so Done may call CreateOffer at once
                    // after a success, or CreatePeerConnection again after a failure. Events that
                    // were delivered before this closure were dropped, since ForwardEvent looks at
                    // bHasPeerConnection.
                    if (Result == TAV_Success)
                        Proxy.bHasPeerConnection = true;
                    else
                        Proxy.Events = FEvents();
                    Proxy.bCreateInFlight = false;
                    if (Done)
                        Done(Result);
                },
                true);
        },
        true);
}

// Builds the connection and its three channels on the signalling thread in one task. Failures
// gather in Result and meet in the cleanup block at the end, so the outcome is a connection with
// all of its channels or nothing at all.
TAV_EResult FRtcPeerConnectionAsyncProxy::RunCreate(FCreateInputs& Inputs)
{
    // A drain flag left over from an earlier connection would keep this one's packets from being drained.
    bDrainScheduled.store(false);
    TAV_EResult Result = TAV_Success;
    // The lock keeps the network thread alive until the connection has been made.
    const std::shared_ptr<FRtcThread> NetworkThread = Inputs.NetworkThread.lock();
    if (!NetworkThread || Inputs.Factory == nullptr)
    {
        TAV_LOG(LogTAVP2P, Warning, u"No required thread to create PeerConnection. LocalUserId=[%s] RemoteUserId=[%s]",
                *LocalUserIdText, *RemoteUserIdText);
        Result = TAV_UnexpectedError;
    }
    else
    {
        FPeerConnectionDependencies Dependencies;
        // A raw pointer: the connection calls this proxy for its whole life, so it must be closed
        // and released before the proxy goes.
        Dependencies.Observer = this;
        Dependencies.NetworkManager = Inputs.NetworkManager;
        // A reversed range, say 5000 to 4000, is logged and the allocator keeps its own default
        // ports; the creation still goes on.
        if (Inputs.MaxPort < Inputs.MinPort)
        {
            TAV_LOG(LogTAVP2P, Warning, u"Failed to set P2P Range to %d-%d", Inputs.MinPort, Inputs.MaxPort);
        }
        else
        {
            // Clamped before the cast because narrowing alone would wrap: 70000 would become port
            // 4464, while the clamp gives 65535. Likewise -1 becomes 0.
            Dependencies.PortAllocator.MinPort = uint16(std::clamp(Inputs.MinPort, 0, 65535));
            Dependencies.PortAllocator.MaxPort = uint16(std::clamp(Inputs.MaxPort, 0, 65535));
        }
        FRtcConfiguration Configuration = std::move(Inputs.Configuration);
        // A certificate already present in the configuration wins, and without a generator the
        // configuration goes on as it is.
        if (Inputs.CertificateGenerator && !Configuration.Certificate)
        {
            // The layer cannot await a generator on this thread, and the create must stay one task (a destroy
            // posted behind it tears down what it made): the capped certificate is made here.
            Configuration.Certificate = FCertificateGenerator::GenerateCertificate(
                FRtcKeyParams(), Inputs.CertificateGenerator->ChooseLifetime({}));
        }
        TRtcErrorOr<std::shared_ptr<FPeerConnection>> Made =
            Inputs.Factory->CreatePeerConnectionOrError(Configuration, std::move(Dependencies));
        if (!Made.IsOk())
        {
            Result = RtcErrorToResult(Made.GetError().GetType());
            TAV_LOG(LogTAVP2P, Warning,
                    u"Failed to Create PeerConnection. LocalUserId=[%s] RemoteUserId=[%s] Result=[%s] Error=[%s]",
                    *LocalUserIdText, *RemoteUserIdText, *ResultCodeToWideString(Result),
                    *WideFromRtcText(Made.GetError().GetMessage()));
        }
        else
        {
            PeerConnection = Made.MoveValue();
        }
        if (!PeerConnection)
        {
            TAV_LOG(LogTAVP2P, Warning, u"Failed to create PeerConnection. LocalUserId=[%s] RemoteUserId=[%s]",
                    *LocalUserIdText, *RemoteUserIdText);
            // Covers a factory that reports success but returns no connection. A code already
            // taken from the factory's error is kept, as it says more.
            if (Result == TAV_Success)
                Result = TAV_UnexpectedError;
        }
        else
        {
            for (int32 Reliability :
                 {P2PReliabilityReliableOrdered, P2PReliabilityReliableUnordered, P2PReliabilityUnreliableUnordered})
            {
                // Made right after the connection, before any offer, so the first offer already
                // covers the data channels. Each slot is filled under its own reliability value.
                Channels[Reliability] = CreateDataChannel(Reliability, Inputs.PacketHandler);
                if (!Channels[Reliability])
                {
                    TAV_LOG(LogTAVP2P, Warning, u"Failed to create %hs DataChannel. LocalUserId=[%s] RemoteUserId=[%s]",
                            ChannelLabels[Reliability], *LocalUserIdText, *RemoteUserIdText);
                    Result = TAV_UnexpectedError;
                    // One missing channel fails the whole creation, since later code expects a
                    // queue's channel to exist. The channels made so far are removed by the
                    // cleanup below.
                    break;
                }
            }
        }
    }
    // Undoes a partial creation in the same order as RunTeardown: connection first, then channels.
    // Marking it released matters because bHasPeerConnection will not become true, so the owner
    // has no reason to ask for a destroy that would set the flag.
    if (Result != TAV_Success)
    {
        if (PeerConnection)
        {
            PeerConnection->Close();
            PeerConnection.reset();
        }
        DeleteChannels();
        bPeerConnectionReleased.exchange(true);
    }
    return Result;
}

// Needs PeerConnection to be set. Returns null after logging, and leaves the cleanup to the
// caller.
std::unique_ptr<FDataChannelObserver> FRtcPeerConnectionAsyncProxy::CreateDataChannel(int32 Reliability,
                                                                                      const FP2PPacketHandler& Handler)
{
    FDataChannelInit Init;
    // ReliableOrdered gives ordered delivery without a retransmit limit (-1), ReliableUnordered
    // gives unordered delivery without a limit, and UnreliableUnordered gives unordered delivery
    // with 0 retransmits, so a lost message is not sent again.
    Init.bOrdered = Reliability == P2PReliabilityReliableOrdered;
    Init.MaxRetransmits = Reliability == P2PReliabilityUnreliableUnordered ? 0 : -1;
    // A negotiated channel is not announced to the other side in-band: each peer creates its own
    // end, and the two are matched by id alone. This is also why OnDataChannel has no use for a
    // channel the remote side opens.
    Init.bNegotiated = true;
    Init.Id = ChannelIds[Reliability];
    TRtcErrorOr<std::shared_ptr<FDataChannel>> Made =
        PeerConnection->CreateDataChannelOrError(ChannelLabels[Reliability], &Init);
    if (!Made.IsOk() || !Made.GetValue())
    {
        // Success with a null channel is treated as an internal error, so the log shows a failure
        // code and not a success. GetError is read only when there is an error.
        const ERtcErrorType Type = Made.IsOk() ? ERtcErrorType::InternalError : Made.GetError().GetType();
        TAV_LOG(LogTAVP2P, Warning,
                u"Failed to create '%hs' DataChannel. LocalUserId=[%s] RemoteUserId=[%s] Result=[%s] Error=[%s]",
                ChannelLabels[Reliability], *LocalUserIdText, *RemoteUserIdText,
                *ResultCodeToWideString(RtcErrorToResult(Type)),
                *WideFromRtcText(Made.IsOk() ? "" : Made.GetError().GetMessage()));
        return nullptr;
    }
    // The observer registers itself with the channel while being built, so messages can arrive as
    // soon as this returns. It keeps a reference to this proxy, which owns it through Channels.
    return std::unique_ptr<FDataChannelObserver>(
        new FDataChannelObserver(*this, Made.MoveValue(), RemoteUserId, Reliability, Handler));
}

#if TAV_TEST_SEAMS
// Takes over a connection that a test made and brings the proxy to the state a successful creation
// leaves. It writes signalling-side and game-side members from one call, so it must not overlap
// with tasks of this proxy. The empty handler means that incoming packets are parsed and then
// dropped.
TAV_EResult FRtcPeerConnectionAsyncProxy::AdoptPeerConnectionForTesting(std::shared_ptr<FPeerConnection> Connection)
{
    if (!Connection || PeerConnection)
        return TAV_InvalidState;
    PeerConnection = std::move(Connection);
    bDrainScheduled.store(false);
    for (int32 Reliability :
         {P2PReliabilityReliableOrdered, P2PReliabilityReliableUnordered, P2PReliabilityUnreliableUnordered})
    {
        Channels[Reliability] = CreateDataChannel(Reliability, FP2PPacketHandler());
        if (!Channels[Reliability])
        {
            DeleteChannels();
            PeerConnection.reset();
            return TAV_UnexpectedError;
        }
    }
    bPeerConnectionReleased.exchange(false);
    bHasPeerConnection = true;
    return TAV_Success;
}
#endif

// Resetting a slot runs the observer's destructor, which closes and unregisters the channel. Empty
// slots are fine, so this works after a partial creation and again in the destructor after a
// teardown.
void FRtcPeerConnectionAsyncProxy::DeleteChannels()
{
    for (int32 Reliability :
         {P2PReliabilityUnreliableUnordered, P2PReliabilityReliableUnordered, P2PReliabilityReliableOrdered})
        Channels[Reliability].reset();
}

// ---- DestroyPeerConnection -----------------------------------------------------------------------------------------

namespace
{
// The teardown's hold on the proxy. A teardown that never runs (its thread stopped first) still marks the
// connection released, so that the owner's destructor does not wait for it.
struct FTeardownHold
{
    TSharedPointer<FRtcPeerConnectionAsyncProxy> Proxy;
    explicit FTeardownHold(TSharedPointer<FRtcPeerConnectionAsyncProxy> InProxy) : Proxy(std::move(InProxy)) {}
    // The source must end up empty: the hold is moved into the lambda and again into the thread's
    // queue, and a leftover reference in one of those temporaries would mark the connection
    // released before the teardown had run.
    FTeardownHold(FTeardownHold&& Other) noexcept : Proxy(std::move(Other.Proxy)) { Other.Proxy.Reset(); }
    FTeardownHold(const FTeardownHold&) = delete;
    // The flag is set in the body, before the Proxy member lets go of its reference. The other way
    // round, the flag could be written to a proxy that no longer exists.
    ~FTeardownHold()
    {
        if (Proxy)
            Proxy->bPeerConnectionReleased.exchange(true);
    }
};
} // namespace

// Also accepted while a creation is still in flight. Tasks run in the order they were posted, so
// the teardown follows RunCreate, and the two answers reach the game thread in the same order:
// bHasPeerConnection becomes true, then false. A destroy therefore need not wait for the
// creation's completion.
void FRtcPeerConnectionAsyncProxy::DestroyPeerConnection(FResultDone&& Done)
{
    if (!bHasPeerConnection && !bCreateInFlight)
    {
        WarnRefusal(u"DestroyPeerConnection", u"we do not have one");
        return CompleteWithResult(std::move(Done), TAV_NoChange);
    }
    if (bDestroyInFlight)
    {
        WarnRefusal(u"DestroyPeerConnection", u"we have a request to destroy an PeerConnection in flight");
        return CompleteWithResult(std::move(Done), TAV_TooManyRequests);
    }
    // The thread is used directly because PostToSignalingThread captures the proxy weakly and
    // would skip the teardown if the owner let go first.
    const std::shared_ptr<FRtcThread> Thread = FindSignalingThread();
    if (!Thread)
    {
        WarnRefusal(u"DestroyPeerConnection", u"we have no signaling thread");
        return CompleteWithResult(std::move(Done), TAV_UnexpectedError);
    }
    // Set before the post: from now on SendData, the negotiation calls and incoming candidates are
    // refused, so the game thread adds nothing to the queues that the teardown empties.
    bDestroyInFlight = true;
    ++PendingOperationCount;
    // The strong hold: once posted, the teardown runs even when the owner lets go of the proxy meanwhile.
    const bool bPosted = Thread->PostTask(
        [Hold = FTeardownHold(PinSelf()), Done = std::move(Done)]() mutable
        {
            FRtcPeerConnectionAsyncProxy& Self = *Hold.Proxy;
            Self.RunTeardown();
            Self.PostToGameThread(
                [Done = std::move(Done)](FRtcPeerConnectionAsyncProxy& Proxy) mutable
                {
                    // Both flags change together and before Done, so Done may start a new creation
                    // straight away. TAV_Success is reported even when the creation ahead of it
                    // failed and there was nothing left to tear down.
                    Proxy.bHasPeerConnection = false;
                    Proxy.bDestroyInFlight = false;
                    if (Done)
                        Done(TAV_Success);
                },
                true);
            // The hold's end sets the released flag and may destroy the proxy, here on this thread.
        });
    if (!bPosted)
    {
        --PendingOperationCount;
        bDestroyInFlight = false;
    }
}

// Returns the signalling-side state to what a fresh creation expects. Each step accepts that there
// is nothing to do, as happens when the teardown follows a failed creation.
void FRtcPeerConnectionAsyncProxy::RunTeardown()
{
    if (PeerConnection)
    {
        // Closed before release, because the reference held here need not be the last one and
        // Close is what stops the connection itself.
        PeerConnection->Close();
        PeerConnection.reset();
    }
    DeleteChannels();
    // Unset means that no exchange has begun. A state left over from this connection would make
    // HasBothDescriptions true too early for the next one, and its candidates would be applied
    // instead of queued.
    LastSignalingState.Reset();
    bRestartRenegotiationPending = false;
    QueuedRemoteCandidates.clear();
    FReleaseCounts Counts;
    // This thread is the one that takes packets out, so it may empty the queues here. The charge
    // for the unsent packets goes back to the budget, as it would have after sending them.
    EmptyQueues(Counts);
    ReleaseCharge(Counts);
}

// ---- Configuration and restart -------------------------------------------------------------------------------------

void FRtcPeerConnectionAsyncProxy::SetPeerConnectionConfiguration(const FRtcConfiguration& Configuration)
{
    // No completion is offered, so a refusal or failure shows up in the log alone, and the task is
    // not counted as pending.
    if (!bHasPeerConnection)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Failed to set new PeerConnection configuration, as we have no PeerConnection. LocalUserId=[%s] "
                u"RemoteUserId=[%s]",
                *LocalUserIdText, *RemoteUserIdText);
        return;
    }
    if (bDestroyInFlight)
    {
        WarnRefusal(u"SetPeerConnectionConfiguration", u"we have a request to destroy our PeerConnection in flight");
        return;
    }
    PostToSignalingThread(
        [Configuration](FRtcPeerConnectionAsyncProxy& Self)
        {
            // The game-thread test above may be out of date by now: a failed creation or a
            // teardown can have come between the post and this task.
            if (!Self.PeerConnection)
            {
                TAV_LOG(LogTAVP2P, Warning,
                        u"Failed to set new PeerConnection configuration, as we longer have a PeerConnection. "
                        u"LocalUserId=[%s] RemoteUserId=[%s]",
                        *Self.LocalUserIdText, *Self.RemoteUserIdText);
                return;
            }
            const FRtcError Error = Self.PeerConnection->SetConfiguration(Configuration);
            if (!Error.IsOk())
            {
                TAV_LOG(
                    LogTAVP2P, Warning,
                    u"Failed to set new PeerConnection configuration. LocalUserId=[%s] RemoteUserId=[%s] Error=[%s]",
                    *Self.LocalUserIdText, *Self.RemoteUserIdText, *WideFromRtcText(Error.GetMessage()));
                return;
            }
            TAV_LOG(LogTAVP2P, Warning,
                    u"Successfully update PeerConnection configuration. LocalUserId=[%s] RemoteUserId=[%s] Error=[%s]",
                    *Self.LocalUserIdText, *Self.RemoteUserIdText, *WideFromRtcText(Error.GetMessage()));
        },
        false);
}

void FRtcPeerConnectionAsyncProxy::RestartSignaling(FResultDone&& Done)
{
    if (!bHasPeerConnection)
    {
        WarnRefusal(u"RestartSignaling", u"we have no PeerConnection");
        return CompleteWithResult(std::move(Done), TAV_NoChange);
    }
    if (bDestroyInFlight)
    {
        WarnRefusal(u"RestartSignaling", u"we have a request to destroy our PeerConnection in flight");
        return CompleteWithResult(std::move(Done), TAV_TooManyRequests);
    }
    // Refused without a warning, unlike the cases above; the caller still gets
    // TAV_TooManyRequests.
    if (bRestartInFlight)
        return CompleteWithResult(std::move(Done), TAV_TooManyRequests);
    if (!FindSignalingThread())
    {
        WarnRefusal(u"RestartSignaling", u"we have no signaling thread");
        return CompleteWithResult(std::move(Done), TAV_UnexpectedError);
    }
    // While this is set, negotiation calls and incoming candidates are refused, and SendData
    // queues its packets without starting a drain.
    bRestartInFlight = true;
    PostToSignalingThread(
        [Done = std::move(Done)](FRtcPeerConnectionAsyncProxy& Self) mutable
        {
            TAV_EResult Result = TAV_NoConnection;
            if (Self.PeerConnection)
            {
                // Set before RestartIce, because that call makes the layer ask for renegotiation
                // and OnRenegotiationNeeded must already know to swallow the request. The mark
                // stays until a description has been set, whether or not that succeeded, or until
                // a teardown.
                Self.bRestartRenegotiationPending = true;
                Self.PeerConnection->RestartIce();
                Result = Self.PeerConnection ? TAV_Success : TAV_NoConnection;
            }
            Self.PostToGameThread(
                [Done = std::move(Done), Result](FRtcPeerConnectionAsyncProxy& Proxy) mutable
                {
                    // Cleared before Done, so Done can go straight on to CreateOffer without being
                    // refused by CheckNegotiation.
                    Proxy.bRestartInFlight = false;
                    if (Done)
                        Done(Result);
                },
                true);
        },
        true);
}

// ---- Observer events -----------------------------------------------------------------------------------------------

void FRtcPeerConnectionAsyncProxy::ForwardEvent(TCallable<void(FRtcPeerConnectionAsyncProxy&)>&& Deliver)
{
    // The connection's callbacks arrive on the signalling thread, while Events belongs to the game
    // thread, so the callback is looked up when the closure runs and not when the event occurs.
    // Events are not operations and leave the pending count alone.
    PostToGameThread(
        [Deliver = std::move(Deliver)](FRtcPeerConnectionAsyncProxy& Self) mutable
        {
            // Events of a connection that is gone, or not yet announced, are dropped.
            if (Self.bHasPeerConnection)
                Deliver(Self);
        },
        false);
}

void FRtcPeerConnectionAsyncProxy::OnSignalingChange(ESignalingState NewState)
{
    // Recorded at once on the signalling thread, because HasBothDescriptions and
    // OnRenegotiationNeeded read it there and cannot wait for the game thread. The forwarded event
    // is a bare notice without the state.
    LastSignalingState = int32(NewState);
    ForwardEvent(
        [](FRtcPeerConnectionAsyncProxy& Self)
        {
            if (Self.Events.SignalingChange)
                Self.Events.SignalingChange();
        });
}

void FRtcPeerConnectionAsyncProxy::OnDataChannel(std::shared_ptr<FDataChannel> Channel)
{
    // All three channels are negotiated; one the remote side opens is let go, so the layer closes it.
    Channel.reset();
}

void FRtcPeerConnectionAsyncProxy::OnRenegotiationNeeded()
{
    // The layer posts this event after the call that caused it: the channels made before the first exchange, and
    // our own ICE restart, ask for the negotiation that is already under way; forwarded, they would restart it.
    if (!LastSignalingState.IsSet() || bRestartRenegotiationPending)
        return;
    ForwardEvent(
        [](FRtcPeerConnectionAsyncProxy& Self)
        {
            if (Self.Events.RenegotiationNeeded)
                Self.Events.RenegotiationNeeded();
        });
}

void FRtcPeerConnectionAsyncProxy::OnIceConnectionChange(EIceConnectionState NewState)
{
    ForwardEvent(
        [State = int32(NewState)](FRtcPeerConnectionAsyncProxy& Self)
        {
            if (Self.Events.IceConnectionChange)
                Self.Events.IceConnectionChange(State);
        });
}

void FRtcPeerConnectionAsyncProxy::OnIceGatheringChange(EIceGatheringState NewState)
{
    ForwardEvent(
        [State = int32(NewState)](FRtcPeerConnectionAsyncProxy& Self)
        {
            if (Self.Events.IceGatheringChange)
                Self.Events.IceGatheringChange(State);
        });
}

void FRtcPeerConnectionAsyncProxy::OnIceCandidate(const FIceCandidate& Candidate)
{
    const FRtcString Line = Candidate.ToString();
    // An empty line means the candidate could not be written as text. The remote side could do
    // nothing with it, so it is logged and skipped, and gathering continues.
    if (Line.empty())
    {
        TAV_LOG(LogTAVP2P, Warning, u"Failed to serialize Local IceCandidate. LocalUserId=[%s] RemoteUserId=[%s]",
                *LocalUserIdText, *RemoteUserIdText);
        return;
    }
    FIceCandidateData Data;
    // The candidate is only lent for this call, so its text is copied before the hop to the game
    // thread.
    Data.Candidate = WideFromRtcText(Line);
    Data.SdpMid = WideFromRtcText(Candidate.GetSdpMid());
    Data.SdpMLineIndex = Candidate.GetSdpMLineIndex();
    ForwardEvent(
        [Data = std::move(Data)](FRtcPeerConnectionAsyncProxy& Self) mutable
        {
            if (Self.Events.IceCandidate)
                Self.Events.IceCandidate(std::move(Data));
        });
}

void FRtcPeerConnectionAsyncProxy::OnIceCandidateError(const FIceCandidateErrorEvent& Event)
{
    (void)Event;
    ForwardEvent(
        [](FRtcPeerConnectionAsyncProxy& Self)
        {
            if (Self.Events.IceCandidateError)
                Self.Events.IceCandidateError();
        });
}

void FRtcPeerConnectionAsyncProxy::OnIceSelectedCandidatePairChanged(const FCandidatePairChangeEvent& Event)
{
    // Captured by value, since the reference ends with this call and the closure runs later.
    ForwardEvent(
        [Event](FRtcPeerConnectionAsyncProxy& Self)
        {
            if (Self.Events.SelectedCandidatePairChange)
                Self.Events.SelectedCandidatePairChange(Event);
        });
}

// ---- Offer, answer and descriptions ----------------------------------------------------------------------------

namespace
{
// Carries a failure without a description, so a receiver of FDescriptionResult has to look at
// Result before using Description.
FDescriptionResult ErrorDescription(TAV_EResult Result)
{
    FDescriptionResult Out;
    Out.Result = Result;
    return Out;
}
} // namespace

// Game-thread half of the operation. A refusal is answered through the game-thread queue and not
// counted; an accepted call is counted as pending, and RunCreateDescription owes the closure that
// ends it.
void FRtcPeerConnectionAsyncProxy::CreateOffer(FDescriptionDone&& Done)
{
    TAV_EResult Refusal = CheckNegotiation(u"CreateOffer");
    if (Refusal == TAV_Success && !FindSignalingThread())
    {
        WarnRefusal(u"CreateOffer", u"we have no signaling thread");
        Refusal = TAV_UnexpectedError;
    }
    if (Refusal != TAV_Success)
        return PostToGameThread([Done = std::move(Done), Refusal](FRtcPeerConnectionAsyncProxy&) mutable
                                { Done(ErrorDescription(Refusal)); },
                                false);
    PostToSignalingThread([Done = std::move(Done)](FRtcPeerConnectionAsyncProxy& Self) mutable
                          { Self.RunCreateDescription(true, std::move(Done)); },
                          true);
}

// Follows the same path as CreateOffer. Whether a remote offer has been set is not tested here; if
// the connection refuses for that reason, its error comes back through Done.
void FRtcPeerConnectionAsyncProxy::CreateAnswer(FDescriptionDone&& Done)
{
    TAV_EResult Refusal = CheckNegotiation(u"CreateAnswer");
    if (Refusal == TAV_Success && !FindSignalingThread())
    {
        WarnRefusal(u"CreateAnswer", u"we have no signaling thread");
        Refusal = TAV_UnexpectedError;
    }
    if (Refusal != TAV_Success)
        return PostToGameThread([Done = std::move(Done), Refusal](FRtcPeerConnectionAsyncProxy&) mutable
                                { Done(ErrorDescription(Refusal)); },
                                false);
    PostToSignalingThread([Done = std::move(Done)](FRtcPeerConnectionAsyncProxy& Self) mutable
                          { Self.RunCreateDescription(false, std::move(Done)); },
                          true);
}

// Signalling-thread half of CreateOffer and CreateAnswer. Both ways out, the early return and the
// observer, post one closure that ends the pending operation, as long as the proxy still exists.
void FRtcPeerConnectionAsyncProxy::RunCreateDescription(bool bOffer, FDescriptionDone&& Done)
{
    if (!PeerConnection)
    {
        PostToGameThread([Done = std::move(Done)](FRtcPeerConnectionAsyncProxy&) mutable
                         { Done(ErrorDescription(TAV_NoConnection)); },
                         true);
        return;
    }
    FCreateDescriptionDone Observer =
        [Weak = GetWeakSelf(), Done = std::move(Done)](TRtcErrorOr<std::shared_ptr<FSessionDescription>> Made) mutable
    {
        // The connection may finish after the owner has let the proxy go. In that case the answer
        // is dropped and Done is not called.
        const TSharedPointer<FRtcPeerConnectionAsyncProxy> Self = Weak.Pin();
        if (!Self)
            return;
        FDescriptionResult Out;
        // The layer shares its description, while the result needs one of its own that can later
        // be moved into SetLocalDescription, so a copy is made. Success without a description
        // counts as TAV_UnexpectedError.
        if (Made.IsOk() && Made.GetValue())
            Out.Description.reset(new FSessionDescription(*Made.GetValue()));
        else
            Out.Result = Made.IsOk() ? TAV_UnexpectedError : RtcErrorToResult(Made.GetError().GetType());
        Self->PostToGameThread([Done = std::move(Done), Out = std::move(Out)](FRtcPeerConnectionAsyncProxy&) mutable
                               { Done(std::move(Out)); },
                               true);
    };
    if (bOffer)
        PeerConnection->CreateOffer(std::move(Observer));
    else
        PeerConnection->CreateAnswer(std::move(Observer));
}

void FRtcPeerConnectionAsyncProxy::CreateSessionDescription(FSessionDescriptionData&& Data,
                                                            FTypedDescriptionDone&& Done)
{
    // Parsed before the checks so that every answer, refusals included, tells Done which type was
    // asked for. Unknown text is reported as -1.
    const int32 Type = ParseSdpType(Data.Type).GetValueOr(-1);
    TAV_EResult Refusal = CheckNegotiation(u"CreateSessionDescription");
    if (Refusal == TAV_Success && !FindSignalingThread())
    {
        WarnRefusal(u"CreateSessionDescription", u"we have no signaling thread");
        Refusal = TAV_UnexpectedError;
    }
    if (Refusal != TAV_Success)
        return PostToGameThread([Done = std::move(Done), Refusal, Type](FRtcPeerConnectionAsyncProxy&) mutable
                                { Done(Type, ErrorDescription(Refusal)); },
                                false);
    PostToSignalingThread(
        [Data = std::move(Data), Done = std::move(Done), Type](FRtcPeerConnectionAsyncProxy& Self) mutable
        {
            FDescriptionResult Out;
            FSdpParseError Error;
            const FRtcString Sdp = RtcTextFromWide(Data.Sdp);
            // An unknown type skips the parser and leaves Description empty, so it takes the same
            // failure path as malformed SDP. For "rollback", Type is -1 and Done receives -1 with
            // TAV_UnexpectedError; the error description in the log is then empty.
            if (Type >= 0)
                Out.Description = LibRtc::CreateSessionDescription(ESdpType(Type), Sdp, &Error);
            if (!Out.Description)
            {
                // The SDP, and so the line that failed, may hold ICE passwords and fingerprints: only the type,
                // the size and why are logged.
                TAV_LOG(LogTAVP2P, Warning,
                        u"Unable to create Session Description from message. LocalUserId=[%s] RemoteUserId=[%s] "
                        u"ErrorLine=[<Redacted>] ErrorDescription=[%s] Data=[%s|<Redacted> %d bytes]",
                        *Self.LocalUserIdText, *Self.RemoteUserIdText, *WideFromRtcText(Error.Description), *Data.Type,
                        int32(Sdp.size()));
                Out.Result = TAV_UnexpectedError;
            }
            Self.PostToGameThread([Done = std::move(Done), Type, Out = std::move(Out)](
                                      FRtcPeerConnectionAsyncProxy&) mutable { Done(Type, std::move(Out)); },
                                  true);
        },
        true);
}

void FRtcPeerConnectionAsyncProxy::SetLocalDescription(std::unique_ptr<FSessionDescription> Description,
                                                       FResultDone&& Done)
{
    SetDescription(true, std::move(Description), std::move(Done));
}

void FRtcPeerConnectionAsyncProxy::SetRemoteDescription(std::unique_ptr<FSessionDescription> Description,
                                                        FResultDone&& Done)
{
    SetDescription(false, std::move(Description), std::move(Done));
}

// Shared by the local and remote setters; bLocal picks the name in the log and, later, the call on
// the connection. Ownership of the description moves along with the task, and on a refusal it is
// destroyed when this returns.
void FRtcPeerConnectionAsyncProxy::SetDescription(bool bLocal, std::unique_ptr<FSessionDescription> Description,
                                                  FResultDone&& Done)
{
    const char16_t* Operation = bLocal ? u"SetLocalDescription" : u"SetRemoteDescription";
    TAV_EResult Refusal = CheckNegotiation(Operation);
    if (Refusal == TAV_Success && !FindSignalingThread())
    {
        WarnRefusal(Operation, u"we have no signaling thread");
        Refusal = TAV_UnexpectedError;
    }
    if (Refusal != TAV_Success)
        return CompleteWithResult(std::move(Done), Refusal);
    PostToSignalingThread([bLocal, Description = std::move(Description),
                           Done = std::move(Done)](FRtcPeerConnectionAsyncProxy& Self) mutable
                          { Self.RunSetDescription(bLocal, std::move(Description), std::move(Done)); },
                          true);
}

// The signalling-thread half. The description is handed over to the connection, so the caller
// cannot use it again, even after a failure.
void FRtcPeerConnectionAsyncProxy::RunSetDescription(bool bLocal, std::unique_ptr<FSessionDescription> Description,
                                                     FResultDone&& Done)
{
    if (!PeerConnection)
    {
        Description.reset();
        PostToGameThread([Done = std::move(Done)](FRtcPeerConnectionAsyncProxy&) mutable { Done(TAV_NoConnection); },
                         true);
        return;
    }
    FOperationDone Observer = [Weak = GetWeakSelf(), Done = std::move(Done)](FRtcError Error) mutable
    {
        const TSharedPointer<FRtcPeerConnectionAsyncProxy> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Result = RtcErrorToResult(Error.GetType());
        // The restart's own negotiation has now moved on, so later requests from the layer are
        // forwarded again. This happens on failure too; otherwise one failed description would
        // silence renegotiation for good.
        Self->bRestartRenegotiationPending = false;
        // Candidates that were waiting go in before the result is posted. On the offering side,
        // setting the local offer leaves them queued, since just one description is in place;
        // setting the remote answer brings the state to Stable and releases them.
        Self->ApplyQueuedIceCandidates();
        Self->PostToGameThread(
            [Done = std::move(Done), Result](FRtcPeerConnectionAsyncProxy&) mutable { Done(Result); }, true);
    };
    if (bLocal)
        PeerConnection->SetLocalDescription(std::move(Description), std::move(Observer));
    else
        PeerConnection->SetRemoteDescription(std::move(Description), std::move(Observer));
}

// ---- Remote candidates ---------------------------------------------------------------------------------------------

void FRtcPeerConnectionAsyncProxy::AddIncomingIceCandidate(FIceCandidateData&& Candidate)
{
    // Candidates come without a completion, so a refused one is logged and lost. The queue in
    // RunAddCandidate helps only candidates that pass these three tests.
    if (!bHasPeerConnection)
        return WarnRefusal(u"AddIncomingIceCandidate", u"we have no PeerConnection");
    if (bDestroyInFlight)
        return WarnRefusal(u"AddIncomingIceCandidate", u"we have a request to destroy our PeerConnection in flight");
    if (bRestartInFlight)
        return WarnRefusal(u"AddIncomingIceCandidate", u"we have a request to restart signaling in flight");
    PostToSignalingThread([Candidate = std::move(Candidate)](FRtcPeerConnectionAsyncProxy& Self) mutable
                          { Self.RunAddCandidate(Candidate); },
                          false);
}

// Derives the answer from the signalling state: Stable after an exchange, or a provisional answer
// from either side, means both descriptions are in place. Stable is also the state a connection
// starts in, but LastSignalingState is unset until the first change is reported, so a new
// connection gives false. HaveLocalOffer and HaveRemoteOffer give false as well, since one side is
// still missing.
bool FRtcPeerConnectionAsyncProxy::HasBothDescriptions() const
{
    return LastSignalingState.IsSet() && (LastSignalingState.GetValue() == int32(ESignalingState::Stable) ||
                                          LastSignalingState.GetValue() == int32(ESignalingState::HaveLocalPrAnswer) ||
                                          LastSignalingState.GetValue() == int32(ESignalingState::HaveRemotePrAnswer));
}

void FRtcPeerConnectionAsyncProxy::RunAddCandidate(FIceCandidateData& Candidate)
{
    // Candidate lines carry addresses: the log shows the mid and index only.
    if (!PeerConnection)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Could not add ICECandidate, as our peer connection has gone away. LocalUserId=[%s] RemoteUserId=[%s] "
                u"Data=[<Redacted>|%s|%d]",
                *LocalUserIdText, *RemoteUserIdText, *Candidate.SdpMid, Candidate.SdpMLineIndex);
        return;
    }
    FSdpParseError Error;
    // Parsed before it can be queued, so malformed text is reported at once and does not take up
    // one of the limited places.
    std::unique_ptr<FIceCandidate> Made = LibRtc::CreateIceCandidate(
        RtcTextFromWide(Candidate.SdpMid), Candidate.SdpMLineIndex, RtcTextFromWide(Candidate.Candidate), &Error);
    if (!Made)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Invalid ICECandidate. LocalUserId=[%s] RemoteUserId=[%s] ErrorLine=[<Redacted>] "
                u"ErrorDescription=[%s] Data=[<Redacted>|%s|%d]",
                *LocalUserIdText, *RemoteUserIdText, *WideFromRtcText(Error.Description), *Candidate.SdpMid,
                Candidate.SdpMLineIndex);
        return;
    }
    if (!HasBothDescriptions())
    {
        // The remote side decides how many candidates it sends, so the wait list is capped. When
        // it is full the new candidate is dropped and the earlier ones keep their places.
        if (QueuedRemoteCandidates.size() >= P2PMaxQueuedRemoteCandidates)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Dropping ICECandidate, %d already wait for both descriptions. LocalUserId=[%s] RemoteUserId=[%s]",
                    int32(P2PMaxQueuedRemoteCandidates), *LocalUserIdText, *RemoteUserIdText);
            return;
        }
        TAV_LOG(LogTAVP2P, Verbose,
                u"Queuing ICECandidate until both local and remote offer have been applied. LocalUserId=[%s] "
                u"RemoteUserId=[%s] Data=[<Redacted>|%s|%d]",
                *LocalUserIdText, *RemoteUserIdText, *Candidate.SdpMid, Candidate.SdpMLineIndex);
        QueuedRemoteCandidates.push_back(std::move(Made));
        return;
    }
    // Those that waited go first, so candidates reach the connection in the order they arrived.
    ApplyQueuedIceCandidates();
    ApplyIceCandidate(std::move(Made));
}

void FRtcPeerConnectionAsyncProxy::ApplyQueuedIceCandidates()
{
    if (!HasBothDescriptions())
        return;
    TRtcVector<std::unique_ptr<FIceCandidate>> Waiting;
    // The list is emptied before any candidate is applied, so a call that comes back into this
    // method during the loop finds nothing to apply twice and cannot change the vector being
    // walked.
    Waiting.swap(QueuedRemoteCandidates);
    for (std::unique_ptr<FIceCandidate>& Candidate : Waiting)
        ApplyIceCandidate(std::move(Candidate));
}

void FRtcPeerConnectionAsyncProxy::ApplyIceCandidate(std::unique_ptr<FIceCandidate> Candidate)
{
    if (!PeerConnection)
        return;
    // The outcome is only logged. Candidates that never waited come through here as well, so the
    // word "Queued" in these messages does not show which way a candidate came.
    PeerConnection->AddIceCandidate(
        std::move(Candidate),
        [Weak = GetWeakSelf()](FRtcError Error)
        {
            const TSharedPointer<FRtcPeerConnectionAsyncProxy> Self = Weak.Pin();
            if (!Self)
                return;
            if (Error.IsOk())
            {
                TAV_LOG(LogTAVP2P, Verbose,
                        u"Queued ICECandidate successfully applied. LocalUserId=[%s] RemoteUserId=[%s]",
                        *Self->LocalUserIdText, *Self->RemoteUserIdText);
            }
            else
            {
                TAV_LOG(LogTAVP2P, Verbose,
                        u"Failed to apply Queued ICECandidate due to error. LocalUserId=[%s] RemoteUserId=[%s] "
                        u"Error=[%s]",
                        *Self->LocalUserIdText, *Self->RemoteUserIdText, *WideFromRtcText(Error.GetMessage()));
            }
        });
}

// ---- Outgoing packets ----------------------------------------------------------------------------------------------

FRtcPeerConnectionAsyncProxy::FPacketNode* FRtcPeerConnectionAsyncProxy::FPacketNode::Make(uint32 Size)
{
    // The node and its packet bytes share one block, with the bytes behind the node, so a packet
    // costs a single allocation. Size 0 is valid and gives the empty node that a queue starts
    // with.
    const size_t Total = sizeof(FPacketNode) + Size;
    void* Block = GetSdkAllocator().Allocate(Total, uint32(alignof(FPacketNode)));
    // Callers use the returned node without a test, so running out of memory is handled here and
    // not reported as null.
    if (Block == nullptr)
        SdkOutOfMemory(Total);
    FPacketNode* Node = new (Block) FPacketNode();
    Node->Size = Size;
    return Node;
}

void FRtcPeerConnectionAsyncProxy::FPacketNode::Free(FPacketNode* Node)
{
    // The node was built by placement new in the SDK allocator's memory, so it is destroyed by
    // hand and the block goes back to that allocator; a plain delete would use the wrong heap.
    Node->~FPacketNode();
    GetSdkAllocator().Free(Node);
}

// Called on the game thread, the single writer of Queue.Tail. The caller has already charged the
// packet to the queue budget; from here this class owes the release, after sending, dropping or
// refusing it. The payload is copied, so the caller's buffer is free again on return.
void FRtcPeerConnectionAsyncProxy::SendData(int32 Reliability, uint8 RouteId, uint8 Channel, const uint8* Payload,
                                            int32 PayloadBytes)
{
    // Must equal what the drain gives back, which is the node's Size plus the overhead. For a
    // 100-byte payload the node's Size is 102, so both sides come to 102 plus
    // P2POutgoingPacketOverhead.
    const uint64 Charge = uint64(PayloadBytes) + P2PPacketHeaderBytes + P2POutgoingPacketOverhead;
    if (!bHasPeerConnection || bDestroyInFlight || Reliability < TAV_PR_UnreliableUnordered ||
        Reliability > TAV_PR_ReliableOrdered || PayloadBytes < 0)
    {
        // Only the two connection states are logged. A reliability outside the range, which would
        // index past Queues, is refused silently.
        if (!bHasPeerConnection)
            WarnRefusal(u"SendData", u"we have no PeerConnection");
        else if (bDestroyInFlight)
            WarnRefusal(u"SendData", u"we have a request to destroy our PeerConnection in flight");
        ReleaseCharge(FReleaseCounts{1, Charge});
        return;
    }
    FPacketNode* Node = FPacketNode::Make(uint32(PayloadBytes) + P2PPacketHeaderBytes);
    uint8* Bytes = Node->Bytes();
    Bytes[0] = RouteId;
    Bytes[1] = Channel;
    // An empty payload is allowed and its pointer is not looked at. The packet then consists of
    // the two header bytes, which DeliverMessage accepts as an empty payload.
    if (PayloadBytes > 0)
        std::memcpy(Bytes + P2PPacketHeaderBytes, Payload, size_t(PayloadBytes));
    FPacketQueue& Queue = Queues[Reliability];
    FPacketNode* Previous = Queue.Tail;
    // Tail moves first and the link follows. In between, the drain sees a null Next and takes the
    // queue as ended there, so it cannot reach a half-linked node. The release store pairs with
    // the acquire load in the drain, which makes the bytes written above visible before the node
    // can be found.
    Queue.Tail = Node;
    std::atomic_thread_fence(std::memory_order_release);
    Previous->Next.store(Node, std::memory_order_release);
    // Raised after the link, so a count seen above zero stands for a packet the drain can really
    // reach.
    Queue.Count.fetch_add(1, std::memory_order_acq_rel);
    // The packet stays queued while the restart is under way. A later send, a channel event or the
    // owner's ProcessOutgoingPacketQueue call starts the drain.
    if (bRestartInFlight)
        return;
    ScheduleDrain();
}

void FRtcPeerConnectionAsyncProxy::ScheduleDrain()
{
    // Most sends find a pass already scheduled: a load costs less than a failed exchange.
    if (bDrainScheduled.load(std::memory_order_acquire))
        return;
    bool bExpected = false;
    // Game thread and signalling thread can both get here; the exchange lets one of them post, so
    // there is a single pass in the queue at a time. That pass also picks up packets added after
    // it was posted.
    if (!bDrainScheduled.compare_exchange_strong(bExpected, true))
        return;
    // Uses the stored thread and not the client, because this also runs on the signalling thread,
    // from OnChannelReady.
    const std::shared_ptr<FRtcThread> Thread = SignalingThread.lock();
    const bool bPosted = Thread && Thread->PostTask(
                                       [Weak = GetWeakSelf()]
                                       {
                                           const TSharedPointer<FRtcPeerConnectionAsyncProxy> Self = Weak.Pin();
                                           if (!Self)
                                               return;
                                           // With a connection, ProcessPendingOutgoingPackets
                                           // takes over the duty of clearing the flag. Without one
                                           // the flag is cleared here, or no later send could
                                           // schedule a pass.
                                           if (Self->PeerConnection)
                                               Self->ProcessPendingOutgoingPackets();
                                           else
                                               Self->bDrainScheduled.store(false);
                                       });
    // Without a thread to run it no pass is coming, so the flag is given back and a later call can
    // try again. The packets stay queued.
    if (!bPosted)
        bDrainScheduled.store(false);
}

void FRtcPeerConnectionAsyncProxy::ProcessOutgoingPacketQueue()
{
    if (!bHasPeerConnection)
        return WarnRefusal(u"ProcessOutgoingPacketQueue", u"we have no PeerConnection");
    if (bDestroyInFlight)
        return WarnRefusal(u"ProcessOutgoingPacketQueue", u"we have a request to destroy our PeerConnection in flight");
    if (bRestartInFlight)
        return WarnRefusal(u"ProcessOutgoingPacketQueue", u"we have a request to restart signaling in flight");
    // The owner's regular call is the fallback for packets that no event woke, such as those
    // queued during a restart or left by a pass that moved nothing.
    if (AnyQueued())
        ScheduleDrain();
}

void FRtcPeerConnectionAsyncProxy::OnChannelReady()
{
    // Called by the observers on the signalling thread when a channel opens or its buffered amount
    // changes. It tests all queues, not just the one whose channel reported.
    if (AnyQueued())
        ScheduleDrain();
}

bool FRtcPeerConnectionAsyncProxy::AnyQueued() const
{
    for (const FPacketQueue& Queue : Queues)
    {
        if (Queue.Count.load(std::memory_order_acquire) > 0)
            return true;
    }
    return false;
}

// One pass on the signalling thread: each queue gets one turn of limited length, with the
// unreliable queue first. The pass is entered with bDrainScheduled true and either hands that flag
// on to the next pass or clears it.
void FRtcPeerConnectionAsyncProxy::ProcessPendingOutgoingPackets()
{
    FReleaseCounts Counts;
    for (int32 Reliability :
         {P2PReliabilityUnreliableUnordered, P2PReliabilityReliableUnordered, P2PReliabilityReliableOrdered})
        ProcessPacketQueue(Reliability, Counts);
    // The budget is updated once for the pass and not once for each packet.
    if (Counts.Packets != 0)
        ReleaseCharge(Counts);
    // A pass that moved nothing waits for a channel's open or buffered-amount event, or the owner's next tick,
    // rather than spinning this thread.
    const std::shared_ptr<FRtcThread> Thread = SignalingThread.lock();
    // More work is posted as a new task and not looped over, so other tasks of this thread get
    // their turn between passes. The flag stays true across the post, which keeps ScheduleDrain
    // from adding a second pass beside this one.
    if (AnyQueued() && Counts.Packets != 0 && Thread &&
        Thread->PostTask(
            [Weak = GetWeakSelf()]
            {
                const TSharedPointer<FRtcPeerConnectionAsyncProxy> Self = Weak.Pin();
                if (!Self)
                    return;
                if (Self->PeerConnection)
                    Self->ProcessPendingOutgoingPackets();
                else
                    Self->bDrainScheduled.store(false);
            }))
        return;
    bDrainScheduled.exchange(false);
}

// Sends from the front of one queue until it is empty, the channel cannot take more, or the batch
// limit is reached. What leaves the queue is added to Counts; the caller releases the charge.
void FRtcPeerConnectionAsyncProxy::ProcessPacketQueue(int32 Reliability, FReleaseCounts& Counts)
{
    FDataChannelObserver* Observer = Channels[Reliability].get();
    // A channel that is missing or not open keeps its packets, so data sent before the channel
    // opens goes out once it does.
    if (Observer == nullptr || Observer->State != int32(EDataState::Open))
        return;
    FPacketQueue& Queue = Queues[Reliability];
    int32 Popped = 0;
    // Head is the node already used up, and the next packet is the one behind it. A null Next
    // means the queue is empty.
    while (FPacketNode* Next = Queue.Head->Next.load(std::memory_order_acquire))
    {
        BeginScopeEvent("Vell::Tarnwick::FRtcPeerConnectionAsyncProxy::ProcessPendingOutgoingPackets::ProcessPacket");
        const uint64 Size = Next->Size;
        enum class EOutcome
        {
            Sent,
            NotSent,
            NoRoom,
            SendFailed,
        } Outcome = EOutcome::NotSent;
        // Tested again for each packet, as the state may have changed since the previous send. If
        // the channel is no longer open the outcome stays NotSent and the packet remains queued.
        if (Observer->State == int32(EDataState::Open))
        {
            // The amounts are unsigned, so a plain subtraction would wrap to a huge room once the
            // channel holds more than the limit. With 10 bytes of room left, a 10-byte packet
            // still goes and an 11-byte one gives NoRoom.
            const uint64 Room = Observer->BufferedAmount >= P2PChannelBufferLimit
                                    ? 0
                                    : P2PChannelBufferLimit - Observer->BufferedAmount;
            if (Size > Room)
            {
                Outcome = EOutcome::NoRoom;
            }
            else
            {
                // Added before the send, so the next packet in this loop sees the room as taken
                // without waiting for the channel to report. A refused send takes it back.
                Observer->BufferedAmount += Size;
                // The channel takes this copy; a refused send leaves the packet in its node.
                FDataBuffer Buffer{FRtcBytes(Next->Bytes(), Next->Bytes() + Size), true};
                if (Observer->Channel->Send(std::move(Buffer)))
                {
                    Outcome = EOutcome::Sent;
                }
                else
                {
                    Observer->BufferedAmount -= Size;
                    Outcome = EOutcome::SendFailed;
                }
            }
        }
        // On the unreliable channel a packet that finds no room is thrown away, as late data is
        // worth less there than newer data. The reliable channels keep theirs and wait for room.
        const bool bDrop = Outcome == EOutcome::NoRoom && Reliability == P2PReliabilityUnreliableUnordered;
        // The packet stays at the front and the turn ends, so packets behind it cannot overtake
        // it. Both scope events must be closed on this way out too.
        if (Outcome != EOutcome::Sent && !bDrop)
        {
            EndScopeEvent("Vell::Tarnwick::FRtcPeerConnectionAsyncProxy::ProcessPendingOutgoingPackets::ProcessPacket");
            break;
        }
        FPacketNode* Old = Queue.Head;
        // The packet's node becomes the new used-up front node and the old front is freed. The
        // node just handled must not be freed here, because the sender may be about to write its
        // Next.
        Queue.Head = Next;
        FPacketNode::Free(Old);
        Queue.Count.fetch_sub(1, std::memory_order_acq_rel);
        // A dropped packet counts like a sent one, since its charge must be released too. It also
        // makes the pass one that moved something, so the caller posts another pass while packets
        // remain.
        ++Counts.Packets;
        Counts.Bytes += Size + P2POutgoingPacketOverhead;
        ++Popped;
        // A drop ends the turn at once, so a full channel costs the unreliable queue one packet
        // for each pass and not its whole backlog.
        bool bEnd = bDrop;
        // Caps one queue's share of a pass, so a long backlog on one channel cannot keep the other
        // two waiting. The rest follows in the next pass.
        if (!bEnd && Popped >= P2PDrainBatchPackets)
        {
            BeginScopeEvent(
                "Vell::Tarnwick::FRtcPeerConnectionAsyncProxy::ProcessPendingOutgoingPackets::ProcessPacketQueue::"
                "MaxBatchHit");
            EndScopeEvent(
                "Vell::Tarnwick::FRtcPeerConnectionAsyncProxy::ProcessPendingOutgoingPackets::ProcessPacketQueue::"
                "MaxBatchHit");
            bEnd = true;
        }
        EndScopeEvent("Vell::Tarnwick::FRtcPeerConnectionAsyncProxy::ProcessPendingOutgoingPackets::ProcessPacket");
        if (bEnd)
            break;
    }
}

// Discards packets without sending them and sums up their charge. It must run on the signalling
// thread, which owns Head. One used-up node remains in each queue, so the queues can be filled
// again by a later connection.
void FRtcPeerConnectionAsyncProxy::EmptyQueues(FReleaseCounts& Counts)
{
    for (FPacketQueue& Queue : Queues)
    {
        while (FPacketNode* Next = Queue.Head->Next.load(std::memory_order_acquire))
        {
            Counts.Packets += 1;
            Counts.Bytes += Next->Size + P2POutgoingPacketOverhead;
            FPacketNode* Old = Queue.Head;
            Queue.Head = Next;
            FPacketNode::Free(Old);
            Queue.Count.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
}

void FRtcPeerConnectionAsyncProxy::ReleaseCharge(const FReleaseCounts& Counts)
{
    // The budget is optional, and an empty count is skipped. Packets and Bytes must be what the
    // caller charged earlier, or the shared total drifts: one 100-byte payload gives back 1 packet
    // and 102 bytes plus the overhead.
    if (QueueBudget && Counts.Packets != 0)
        QueueBudget->RemoveOutgoing(Counts.Packets, Counts.Bytes);
}
} // namespace Vell::Tarnwick
