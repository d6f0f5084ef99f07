/// \file FRtcPeerConnectionAsyncProxy: the one caller of a WebRTC peer connection, its three data channels with
/// their outgoing packet queues, and the offer, answer and candidate operations it runs on the signalling thread.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "LibRtc/WebRtc/PeerConnectionFactory.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"
#include "Sdk/Services/P2P/P2PSignalMessages.h"
#include "tav_result.h"

#include <atomic>
#include <memory>

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
class FP2PClient;
class FRtcPeerConnectionAsyncProxy;
struct FCreateInputs;

using FP2PPacketHandler = TCallable<void(FP2PReceivedPacket&&)>;
// One candidate as signalling carries it, both ways; one received session description.
using FIceCandidateData = FP2PIceCandidate;
using FSessionDescriptionData = FP2PSessionDescriptionText;

// "offer" 0, "pranswer" 1, "answer" 2, ASCII case ignored; anything else none.
TOptionalValue<int32> ParseSdpType(const FWideString& Type);

// A WebRTC error as a result code.
TAV_EResult RtcErrorToResult(LibRtc::ERtcErrorType Type);

// A description made by WebRTC, or the result that kept it from being made.
struct FDescriptionResult
{
    std::unique_ptr<LibRtc::FSessionDescription> Description;
    TAV_EResult Result = TAV_UnexpectedError;

    bool IsOk() const { return Description != nullptr; }
};

// Packet reliability, which is also the index of the channel and of its outgoing queue.
enum : int32
{
    P2PReliabilityUnreliableUnordered = 0,
    P2PReliabilityReliableUnordered = 1,
    P2PReliabilityReliableOrdered = 2,
};

// What each channel's messages carry in front of the payload: route id and channel.
inline constexpr uint32 P2PPacketHeaderBytes = 2;
inline constexpr uint32 P2PMaxReceivedPayloadBytes = 1200;
// A queued outgoing packet's budget charge beyond its message bytes.
inline constexpr uint64 P2POutgoingPacketOverhead = 24;
inline constexpr uint64 P2PChannelBufferLimit = 16 * 1024 * 1024;
inline constexpr int32 P2PDrainBatchPackets = 80;

// The observer of one of the three channels. Signalling thread only; owned by the proxy.
class FDataChannelObserver final : public LibRtc::FDataChannelObserver
{
public:
    TAV_SDK_HEAP_OBJECT
    FDataChannelObserver(FRtcPeerConnectionAsyncProxy& InOwner, std::shared_ptr<LibRtc::FDataChannel> InChannel,
                         FProductUserId InRemoteUserId, int32 InReliability, FP2PPacketHandler InPacketHandler);
    ~FDataChannelObserver() override;

    void OnStateChange() override;
    void OnMessage(const LibRtc::FDataBuffer& Buffer) override;
    void OnBufferedAmountChange(uint64_t SentDataSize) override;

    // The checks and hand-over of one received message; a message too short or too long is dropped silently.
    static bool DeliverMessage(const uint8* Data, size_t Size, FProductUserId RemoteUserId, int32 Reliability,
                               const FP2PPacketHandler& Handler);

    FRtcPeerConnectionAsyncProxy& Owner;
    std::shared_ptr<LibRtc::FDataChannel> Channel;
    FProductUserId RemoteUserId;
    int32 Reliability;
    FP2PPacketHandler PacketHandler;
    uint64 BufferedAmount = 0;
    int32 State = 0;
};

// Owned by one FRtcPeerConnection for its whole life. Every public operation runs on the game thread: it checks
// the in-flight flags there (refusing with a Warning and a result on a later tick), and posts the WebRTC work to
// the P2P signalling thread, whose completions and observer events come back through the platform's callback
// queue. The flags and PendingOperationCount are game-thread values the owner reads directly;
// bPeerConnectionReleased is set on the signalling thread and read atomically. SendData's queues are
// single-producer (game thread) single-consumer (signalling thread) lock-free lists.
class FRtcPeerConnectionAsyncProxy final : public LibRtc::FPeerConnectionObserver,
                                           public TSharedSelf<FRtcPeerConnectionAsyncProxy>
{
public:
    using FResultDone = TCallable<void(TAV_EResult)>;
    using FDescriptionDone = TCallable<void(FDescriptionResult&&)>;
    using FTypedDescriptionDone = TCallable<void(int32, FDescriptionResult&&)>;

    // The owner's handlers; each holds the owner weakly. Bound by CreatePeerConnection, unbound when it fails.
    struct FEvents
    {
        TCallable<void()> SignalingChange;
        TCallable<void()> RenegotiationNeeded;
        TCallable<void(int32)> IceConnectionChange;
        TCallable<void(int32)> IceGatheringChange;
        TCallable<void(FIceCandidateData&&)> IceCandidate;
        TCallable<void()> IceCandidateError;
        TCallable<void(const LibRtc::FCandidatePairChangeEvent&)> SelectedCandidatePairChange;
    };

    FRtcPeerConnectionAsyncProxy(TWeakPointer<FVaveRazidPlatform> InPlatform, TWeakPointer<FP2PClient> InClient,
                                 FProductUserId InLocalUserId, FProductUserId InRemoteUserId,
                                 TSharedPointer<FP2PPacketQueueStats> InQueueBudget);
    ~FRtcPeerConnectionAsyncProxy() override;

    // Events names the owner's handlers for the new connection.
    void CreatePeerConnection(FEvents&& Events, FResultDone&& Done);
    // Done may be empty (the owner's destructor).
    void DestroyPeerConnection(FResultDone&& Done);
    void SetPeerConnectionConfiguration(const LibRtc::FRtcConfiguration& Configuration);
    void RestartSignaling(FResultDone&& Done);
    void CreateOffer(FDescriptionDone&& Done);
    void CreateAnswer(FDescriptionDone&& Done);
    void CreateSessionDescription(FSessionDescriptionData&& Data, FTypedDescriptionDone&& Done);
    void SetLocalDescription(std::unique_ptr<LibRtc::FSessionDescription> Description, FResultDone&& Done);
    void SetRemoteDescription(std::unique_ptr<LibRtc::FSessionDescription> Description, FResultDone&& Done);
    void AddIncomingIceCandidate(FIceCandidateData&& Candidate);
    // The owner charged the budget with payload + 26 already; a refused packet gives the charge back.
    void SendData(int32 Reliability, uint8 RouteId, uint8 Channel, const uint8* Payload, int32 PayloadBytes);
    void ProcessOutgoingPacketQueue();

    // ---- Read by the owner -----------------------------------------------------------------------------------
    int32 PendingOperationCount = 0;
    bool bHasPeerConnection = false;
    bool bCreateInFlight = false;
    bool bDestroyInFlight = false;
    bool bRestartInFlight = false;
    std::atomic<bool> bPeerConnectionReleased{true};

    bool IsReleased() const { return bPeerConnectionReleased.load(std::memory_order_acquire); }
    const FWideString& GetLocalUserIdText() const { return LocalUserIdText; }
    const FWideString& GetRemoteUserIdText() const { return RemoteUserIdText; }

    // ---- Signalling thread -----------------------------------------------------------------------------------
    void OnSignalingChange(LibRtc::ESignalingState NewState) override;
    void OnDataChannel(std::shared_ptr<LibRtc::FDataChannel> Channel) override;
    void OnRenegotiationNeeded() override;
    void OnIceConnectionChange(LibRtc::EIceConnectionState NewState) override;
    void OnIceGatheringChange(LibRtc::EIceGatheringState NewState) override;
    void OnIceCandidate(const LibRtc::FIceCandidate& Candidate) override;
    void OnIceCandidateError(const LibRtc::FIceCandidateErrorEvent& Event) override;
    void OnIceSelectedCandidatePairChanged(const LibRtc::FCandidatePairChangeEvent& Event) override;
    // A channel opened or its buffered amount fell: packets that waited may go now.
    void OnChannelReady();

#if TAV_TEST_SEAMS
    // ---- Tests -------------------------------------------------------------------------------------------------
    // Signalling thread: the WebRTC connection (null when none) and a channel's observer (null when none).
    const std::shared_ptr<LibRtc::FPeerConnection>& GetPeerConnectionForTesting() const
    {
        return PeerConnection;
    }
    FDataChannelObserver* GetChannelForTesting(int32 Reliability) const
    {
        return Channels[Reliability].get();
    }
#endif
    // Packets waiting in one outgoing queue (any thread).
    uint32 GetQueuedPacketCount(int32 Reliability) const
    {
        return Queues[Reliability].Count.load();
    }
#if TAV_TEST_SEAMS
    // Posts Task to the signalling thread with the proxy, uncounted; false when it cannot be posted.
    bool RunOnSignalingThreadForTesting(TCallable<void(FRtcPeerConnectionAsyncProxy&)>&& Task);
    // Runs one drain pass as the drain task would.
    void DrainForTesting()
    {
        ProcessPendingOutgoingPackets();
    }
    // Signalling thread, for benchmarks without a client: takes a connection the caller made on its own factory
    // and makes the three channels on it, as a create would. With no signalling thread of the client's, the drain
    // runs only through DrainForTesting.
    TAV_EResult AdoptPeerConnectionForTesting(std::shared_ptr<LibRtc::FPeerConnection> Connection);
    // Empties the outgoing queues and gives their charge back, as the teardown does.
    void DiscardQueuedForTesting()
    {
        FReleaseCounts Counts;
        EmptyQueues(Counts);
        ReleaseCharge(Counts);
    }
#endif

private:
    // A node of an outgoing queue and, behind it in the same block, the complete message (route id, channel,
    // payload): one allocation per packet on the game thread.
    struct FPacketNode
    {
        std::atomic<FPacketNode*> Next{nullptr};
        uint32 Size = 0;
        uint8* Bytes() { return reinterpret_cast<uint8*>(this + 1); }
        static FPacketNode* Make(uint32 Size);
        static void Free(FPacketNode* Node);
    };
    struct FPacketQueue
    {
        FPacketNode* Head = nullptr; // the consumer's dummy node
        FPacketNode* Tail = nullptr; // the producer's last node
        std::atomic<uint32> Count{0};
    };
    struct FReleaseCounts
    {
        uint64 Packets = 0;
        uint64 Bytes = 0;
    };

    using FSignalingTask = TCallable<void(FRtcPeerConnectionAsyncProxy&)>;
    // The signalling thread when the client and the thread are there and the thread takes tasks; else null.
    std::shared_ptr<LibRtc::FRtcThread> FindSignalingThread() const;
    bool PostToSignalingThread(FSignalingTask&& Task, bool bCountAsPending);
    void PostToGameThread(TCallable<void(FRtcPeerConnectionAsyncProxy&)>&& Closure, bool bEndsPending);
    void CompleteWithResult(FResultDone&& Done, TAV_EResult Result);
    void WarnRefusal(const char16_t* Operation, const char16_t* Reason);
    // The shared refusal order of the negotiation operations; the refusal's result, or Success when accepted.
    TAV_EResult CheckNegotiation(const char16_t* Operation);

    TAV_EResult RunCreate(FCreateInputs& Inputs);
    std::unique_ptr<FDataChannelObserver> CreateDataChannel(int32 Reliability, const FP2PPacketHandler& Handler);
    void DeleteChannels();
    void RunTeardown();
    void RunCreateDescription(bool bOffer, FDescriptionDone&& Done);
    void SetDescription(bool bLocal, std::unique_ptr<LibRtc::FSessionDescription> Description, FResultDone&& Done);
    void RunSetDescription(bool bLocal, std::unique_ptr<LibRtc::FSessionDescription> Description, FResultDone&& Done);
    void RunAddCandidate(FIceCandidateData& Candidate);
    void ApplyQueuedIceCandidates();
    void ApplyIceCandidate(std::unique_ptr<LibRtc::FIceCandidate> Candidate);
    bool HasBothDescriptions() const;
    void ForwardEvent(TCallable<void(FRtcPeerConnectionAsyncProxy&)>&& Deliver);

    void ScheduleDrain();
    void ProcessPendingOutgoingPackets();
    void ProcessPacketQueue(int32 Reliability, FReleaseCounts& Counts);
    bool AnyQueued() const;
    void EmptyQueues(FReleaseCounts& Counts);
    void ReleaseCharge(const FReleaseCounts& Counts);

    TWeakPointer<FVaveRazidPlatform> Platform;
    TWeakPointer<FP2PClient> Client;
    FProductUserId LocalUserId;
    FProductUserId RemoteUserId;
    FWideString LocalUserIdText;
    FWideString RemoteUserIdText;
    TSharedPointer<FP2PPacketQueueStats> QueueBudget;
    FEvents Events;
    std::shared_ptr<LibRtc::FPeerConnection> PeerConnection;
    // By reliability: "UU", "RU", "RO".
    std::unique_ptr<FDataChannelObserver> Channels[3];
    TOptionalValue<int32> LastSignalingState;
    // Our ICE restart asked for the renegotiation it starts; set until the next description is applied.
    bool bRestartRenegotiationPending = false;
    LibRtc::TRtcVector<std::unique_ptr<LibRtc::FIceCandidate>> QueuedRemoteCandidates;
    std::atomic<bool> bDrainScheduled{false};
    // Written by the first CreatePeerConnection before its task is posted, never again; the drain posts itself
    // through it.
    std::weak_ptr<LibRtc::FRtcThread> SignalingThread;
    FPacketQueue Queues[3];
};

// At most this many remote candidates wait for the two descriptions; later ones are dropped.
inline constexpr size_t P2PMaxQueuedRemoteCandidates = 64;
} // namespace Vell::Tarnwick
