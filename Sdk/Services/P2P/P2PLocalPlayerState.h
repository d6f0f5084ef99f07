/// \file FP2PLocalPlayerState, the P2P component's record of one local product user: its remote peers, its
/// signalling state per remote user (sessions, unacknowledged messages and the send ring), the lock-free hand-off of
/// packets arriving on WebRTC threads, and the per-channel and per-socket queues the game reads.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/NodeQueue.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/Services/P2P/P2PPacketQueueStats.h"
#include "Sdk/Services/P2P/P2PText.h"
#include "Sdk/Services/P2P/RtcPeer.h"

#include <atomic>
#include <mutex>

namespace Vell::Tarnwick
{
class FP2PClient;

// ---- Signalling state --------------------------------------------------------------------------------------------

struct FSignalSessionRecord
{
    int64 HighestReceivedId = -1;
    double LastActivityTime = 0.0;
    int64 LastSentId = -1;
    double AckDueTime = 0.0;
    bool bAckPending = false;
};

struct FPendingSignalMessage
{
    TAV_BITWISE_RELOCATABLE;
    double LastSendTime = 0.0;
    int32 SendCount = 0;
    FP2PSessionGuid SessionGuid;
    int64 MessageId = 0;
    FStompPushMessage Message;
};

// A single-producer single-consumer ring of Slots slots holding at most Slots - 1 entries.
template <typename T, int32 Slots> class TSignalRing
{
public:
    bool IsEmpty() const { return Read.load(std::memory_order_acquire) == Write.load(std::memory_order_acquire); }
    int32 Num() const
    {
        return (Write.load(std::memory_order_acquire) - Read.load(std::memory_order_acquire) + Slots) % Slots;
    }
    bool Push(T&& Item)
    {
        const int32 At = Write.load(std::memory_order_relaxed);
        const int32 Next = (At + 1) % Slots;
        if (Next == Read.load(std::memory_order_acquire))
            return false;
        Items[At] = std::move(Item);
        Write.store(Next, std::memory_order_release);
        return true;
    }
    // The oldest entry; only while not empty.
    T& Peek() { return Items[Read.load(std::memory_order_relaxed)]; }
    void Pop(T& Out)
    {
        const int32 At = Read.load(std::memory_order_relaxed);
        Out = std::move(Items[At]);
        Items[At] = T();
        Read.store((At + 1) % Slots, std::memory_order_release);
    }

private:
    T Items[Slots];
    std::atomic<int32> Read{0};
    std::atomic<int32> Write{0};
};

// One remote user's signalling with one local user.
struct FSignalRemoteState
{
    static constexpr int32 MaxSessionRecords = 256;

    THashMap<FP2PSessionGuid, FSignalSessionRecord, FSessionGuidHashTraits> Sessions;
    TArray<FPendingSignalMessage> Unacknowledged;
    TSignalRing<FPendingSignalMessage, 64> SendQueue;
    bool bAckAllowed = false;

    // Finds or makes the record; making the 257th drops the one idle longest first.
    FSignalSessionRecord& GetOrAddSession(const FP2PSessionGuid& Guid, double Now);
    int32 CountUnacknowledged(const FP2PSessionGuid& Guid) const;
};

// ---- Packets -----------------------------------------------------------------------------------------------------

// A data-channel message as the WebRTC thread parsed it.
struct FP2PAsyncPacket
{
    FProductUserId RemoteUserId;
    uint8 RemoteSessionRouteId = 0;
    uint8 Channel = 0;
    TAV_EPacketReliability Reliability = TAV_PR_UnreliableUnordered;
    TArray<uint8> Payload;
    double ReceivedTime = 0.0;
};
using FP2PReceivedPacket = FP2PAsyncPacket;

struct FP2PIncomingPacket
{
    FProductUserId RemoteUserId;
    TAV_P2P_SocketId SocketId{};
    uint8 Channel = 0;
    TArray<uint8> Payload;
    double ReceivedTime = 0.0;
};

// A doubly linked first-in first-out list of incoming packets, each charged payload + 80 to Stats by its owner.
class FP2PPacketFifo
{
public:
    struct FNode
    {
        FNode* Previous = nullptr;
        FNode* Next = nullptr;
        FP2PIncomingPacket Packet;
    };

    FP2PPacketFifo() = default;
    FP2PPacketFifo(const FP2PPacketFifo&) = delete;
    FP2PPacketFifo& operator=(const FP2PPacketFifo&) = delete;
    ~FP2PPacketFifo();

    // The node; null when none can be had.
    static FNode* NewNode(FP2PIncomingPacket&& Packet);
    static void FreeNode(FNode* Node);

    void Append(FNode* Node);
    FNode* Unlink(FNode* Node);
    FNode* GetHead() const { return Head; }
    int32 Num() const { return Count; }
    bool IsEmpty() const { return Count == 0; }
    // Moves every node of Other to the tail, in order.
    void TakeAll(FP2PPacketFifo& Other);

private:
    FNode* Head = nullptr;
    FNode* Tail = nullptr;
    int32 Count = 0;
};

// ---- Connection listeners ----------------------------------------------------------------------------------------

// The four kinds of connection event the game listens for.
enum class EP2PListenerKind : uint8
{
    Request,
    Established,
    Interrupted,
    Closed,
};

// One connection event as its listeners are told of it; each listener adds its own client data and local user.
struct FP2PConnectionEvent
{
    FProductUserId RemoteUserId;
    const TAV_P2P_SocketId* SocketId = nullptr;
    int32 ConnectionType = 0;
    int32 NetworkType = 0;
    int32 Reason = 0;
};

using FP2PListenerList = TSortedMap<uint64, TCallable<void(const FP2PConnectionEvent&)>>;

// The listeners of one kind: per socket (an entry only while its list is non-empty) and for all sockets.
struct FP2PConnectionListeners
{
    THashMap<TAV_P2P_SocketId, FP2PListenerList, FSocketIdHashTraits> Sockets;
    FP2PListenerList AllSockets;
};

// ---- The state ---------------------------------------------------------------------------------------------------

// Game thread, except QueueAsyncPacket, which the WebRTC threads call through a weak pointer.
class FP2PLocalPlayerState : public TSharedSelf<FP2PLocalPlayerState>
{
public:
    FP2PLocalPlayerState(FProductUserId InLocalUserId, TSharedPointer<FP2PPacketQueueStats> InStats);
    ~FP2PLocalPlayerState();

    // WebRTC thread: charges payload + 40 (forced for reliable packets) and pushes; drops silently when the state is
    // shutting down, the queue is marked full or the charge is refused.
    void QueueAsyncPacket(FP2PAsyncPacket&& Packet);
    void ReceivePacketAsync(FP2PReceivedPacket&& Packet) { QueueAsyncPacket(std::move(Packet)); }
    // Moves at most MaxCount packets (uint32 max: no limit) to the queues; stops after the first packet received at
    // or after Deadline when one is given. The number taken.
    uint32 ProcessAsyncPackets(uint32 MaxCount, TOptionalValue<double> Deadline = TOptionalValue<double>());
    bool QueueIncomingPacket(const TSharedPointer<FRtcSocketConnection>& Connection, bool bPeerConnected,
                             FP2PIncomingPacket&& Packet);
    // The room test, asking the game's queue-full handlers for room when there is none.
    bool CanQueueIncomingPacket(const FP2PIncomingPacket& Packet);
    void MovePendingPacketsToChannels(const TAV_P2P_SocketId& SocketId);
    // The packet ReceivePacket would return: the given channel's head, or the earliest head of all channels.
    const FP2PIncomingPacket* SelectNextPacket(const TOptionalValue<uint8>& Channel) const;
    TOptionalValue<FP2PIncomingPacket> PopNextPacket(TOptionalValue<uint8>& Channel);
    void RemoveQueuedPackets(FProductUserId RemoteUserId, const TAV_P2P_SocketId& SocketId, bool bClosing);
    void ClearOutgoingPackets(FProductUserId RemoteUserId, const TAV_P2P_SocketId& SocketId);
    TSharedPointer<FSignalRemoteState> GetOrAddSignalState(FProductUserId RemoteUserId);
    // Incoming room was made (a receive, a clear, a close or a larger limit): arrivals are admitted again.
    void OnIncomingRoomMade() { bQueueFull.store(0, std::memory_order_release); }
    // Remote users whose reliable packets passed four times the incoming limit; taken by the peers, which close them.
    TArray<FProductUserId> TakeFloodingSenders();

    bool IsQueueFull() const { return bQueueFull.load(std::memory_order_acquire) != 0; }
    int32 NumPendingQueues() const { return PendingQueues.Num(); }
    int32 NumChannelQueues() const;

    TWeakPointer<FP2PClient> Client;
    FProductUserId LocalUserId;
    THashMap<TAV_ProductUserId, TSharedPointer<FRtcPeer>> Peers;
    THashMap<TAV_ProductUserId, TSharedPointer<FSignalRemoteState>> SignalStates;
    TSharedPointer<FP2PPacketQueueStats> Stats;
    THashMap<TAV_P2P_SocketId, TSharedPointer<FP2PPacketFifo>, FSocketIdHashTraits> PendingQueues;
    int32 ConnectionAcceptanceTimeoutSeconds = 45;
    int32 ConnectionEstablishedTimeoutSeconds = 45;
    int32 ConnectionInterruptedTimeoutSeconds = 30;
    int32 ConnectionSignalingRestartTimeoutSeconds = 30;
    // Indexed by EP2PListenerKind.
    FP2PConnectionListeners Listeners[4];
    FP2PConnectionListeners& ListenersOf(EP2PListenerKind Kind) { return Listeners[int32(Kind)]; }
    // The messaging subscription's handle, 0 when none.
    uint64 MessagingHandle = 0;
    // Received and dropped payload bytes of packets whose connection was known.
    int64 BytesReceived = 0;
    int64 BytesDropped = 0;

private:
    void DropAsyncPacket(FP2PAsyncPacket& Packet);
    void FreeIncomingNode(FP2PPacketFifo::FNode* Node);

    void AppendToChannel(FP2PPacketFifo::FNode* Node);
    FP2PPacketFifo::FNode* UnlinkFromChannel(uint8 Channel, FP2PPacketFifo::FNode* Node);

    // The channels holding packets as a binary min-heap by (head's received time, channel number), so the next
    // packet is found at the top whatever the number of busy channels.
    bool IsEarlier(uint8 A, uint8 B) const;
    void HeapSet(int32 Slot, uint8 Channel);
    void HeapSiftUp(int32 Slot);
    void HeapSiftDown(int32 Slot);
    void OnChannelHeadChanged(uint8 Channel);

    // Inline, one per channel number.
    FP2PPacketFifo ChannelQueues[256];
    uint8 ChannelHeap[256] = {};
    int16 HeapSlots[256];
    int32 HeapCount = 0;
    TNodeQueue<FP2PAsyncPacket> AsyncQueue;
    std::atomic<uint8> bQueueFull{0};
    std::atomic<bool> bShuttingDown{false};
    std::mutex FloodLock;
    TArray<FProductUserId> FloodingSenders;
};
} // namespace Vell::Tarnwick
