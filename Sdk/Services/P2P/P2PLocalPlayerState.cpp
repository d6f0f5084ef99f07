/// \file The local player state's packet path (asynchronous hand-off, channel and pending queues, selection,
/// removal) and its signalling records.
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"

#include <limits>
#include <new>

namespace Vell::Tarnwick
{
namespace
{
// The size a queued packet counts for against the shared incoming limit: a 100-byte payload is
// charged 100 + 80 = 180. It depends on the payload still being in the packet, so callers work it
// out before moving the packet away, or from the object that received the payload.
uint64 IncomingCharge(const FP2PIncomingPacket& Packet)
{
    return uint64(Packet.Payload.Num()) + FP2PPacketQueueStats::IncomingOverhead;
}
} // namespace

// ---- Signalling records ------------------------------------------------------------------------------------------

FSignalSessionRecord& FSignalRemoteState::GetOrAddSession(const FP2PSessionGuid& Guid, double Now)
{
    // An existing record comes back as it is, with LastActivityTime untouched; only a newly made
    // one is stamped with Now. The caller has to refresh the time for the idle ordering below to
    // mean anything.
    if (FSignalSessionRecord* Found = Sessions.Find(Guid))
        return *Found;
    if (Sessions.Num() >= MaxSessionRecords)
    {
        // A remote user cannot make this side keep records without end: the longest idle goes.
        const FP2PSessionGuid* Oldest = nullptr;
        double OldestTime = 0.0;
        for (const auto& Pair : Sessions)
        {
            // The first pair is taken whatever its time, so the initial OldestTime is never
            // compared. On equal times the pair met first stays chosen.
            if (!Oldest || Pair.Value.LastActivityTime < OldestTime)
            {
                Oldest = &Pair.Key;
                OldestTime = Pair.Value.LastActivityTime;
            }
        }
        // Copied out, because Oldest points at the key inside the entry that Remove destroys.
        const FP2PSessionGuid Victim = *Oldest;
        Sessions.Remove(Victim);
    }
    FSignalSessionRecord& Made = Sessions.FindOrInsert(Guid);
    Made.LastActivityTime = Now;
    return Made;
}

// Walks the whole list on each call; a matching message adds 1 and any other adds 0.
int32 FSignalRemoteState::CountUnacknowledged(const FP2PSessionGuid& Guid) const
{
    int32 Count = 0;
    for (const FPendingSignalMessage& Pending : Unacknowledged)
        Count += Pending.SessionGuid == Guid;
    return Count;
}

// ---- FP2PPacketFifo ----------------------------------------------------------------------------------------------

FP2PPacketFifo::~FP2PPacketFifo()
{
    // Frees nodes without touching any byte count, since the list has no access to Stats. An owner
    // that charged its packets must drain the list through FreeIncomingNode first, or the charges
    // stay behind.
    while (Head)
        FreeNode(Unlink(Head));
}

FP2PPacketFifo::FNode* FP2PPacketFifo::NewNode(FP2PIncomingPacket&& Packet)
{
    // The packet is moved only after the allocation succeeded, so on null the caller still holds
    // it intact.
    void* Block = GetSdkAllocator().Allocate(sizeof(FNode), 0);
    if (!Block)
        return nullptr;
    FNode* Node = ::new (Block) FNode();
    Node->Packet = std::move(Packet);
    return Node;
}

void FP2PPacketFifo::FreeNode(FNode* Node)
{
    if (Node)
    {
        // The node was built by placement new in allocator memory, so the destructor is run by
        // hand before the block is returned; it releases the packet's payload.
        Node->~FNode();
        GetSdkAllocator().Free(Node);
    }
}

// The node must not be in a list at this point: both its links are overwritten, which would cut
// another list apart.
void FP2PPacketFifo::Append(FNode* Node)
{
    Node->Previous = Tail;
    Node->Next = nullptr;
    (Tail ? Tail->Next : Head) = Node;
    Tail = Node;
    ++Count;
}

// The node must belong to this list, which is not checked; a foreign node would spoil Head, Tail
// and Count. Its links are cleared, so a loop over the list has to read Next beforehand. Ownership
// passes to the caller, who frees the node or appends it elsewhere.
FP2PPacketFifo::FNode* FP2PPacketFifo::Unlink(FNode* Node)
{
    (Node->Previous ? Node->Previous->Next : Head) = Node->Next;
    (Node->Next ? Node->Next->Previous : Tail) = Node->Previous;
    Node->Previous = Node->Next = nullptr;
    --Count;
    return Node;
}

void FP2PPacketFifo::TakeAll(FP2PPacketFifo& Other)
{
    // Nodes are relinked rather than copied, so their packets stay at the same address and their
    // charges need no change. Other must be a different list: on itself, a non-empty list would
    // never run out.
    while (Other.Head)
        Append(Other.Unlink(Other.Head));
}

// ---- FP2PLocalPlayerState ----------------------------------------------------------------------------------------

FP2PLocalPlayerState::FP2PLocalPlayerState(FProductUserId InLocalUserId, TSharedPointer<FP2PPacketQueueStats> InStats)
    : LocalUserId(InLocalUserId), Stats(std::move(InStats))
{
    // -1 marks a channel that is not in the heap; 0 would claim it sits at the root. The slots run
    // from 0 to 255, so together with -1 they need the wider int16.
    for (int16& Slot : HeapSlots)
        Slot = -1;
}

FP2PLocalPlayerState::~FP2PLocalPlayerState()
{
    // Set before anything is closed or drained, so a QueueAsyncPacket call that starts later drops
    // its packet instead of charging for it.
    bShuttingDown.store(true, std::memory_order_release);
    for (auto& Pair : Peers)
    {
        if (Pair.Value)
            Pair.Value->OnConnectionClosed(0);
    }
    FP2PAsyncPacket Packet;
    // Stats is shared and may outlive this state, so whatever is still queued has to be given back
    // here, each packet at the rate of the queue it is in: payload + 40 in the hand-off, payload +
    // 80 in the lists.
    while (AsyncQueue.Dequeue(Packet))
        Stats->RemoveIncoming(uint64(Packet.Payload.Num()) + FP2PPacketQueueStats::AsyncOverhead);
    for (auto& Pair : PendingQueues)
    {
        while (FP2PPacketFifo::FNode* Node = Pair.Value->GetHead())
            FreeIncomingNode(Pair.Value->Unlink(Node));
    }
    PendingQueues.Empty();
    for (FP2PPacketFifo& Queue : ChannelQueues)
    {
        // Unlinks directly, leaving the heap stale, which is fine only because nothing selects a
        // packet after this.
        while (FP2PPacketFifo::FNode* Node = Queue.GetHead())
            FreeIncomingNode(Queue.Unlink(Node));
    }
}

void FP2PLocalPlayerState::FreeIncomingNode(FP2PPacketFifo::FNode* Node)
{
    // The charge is read from the payload, so it must come off before the node is freed.
    Stats->RemoveIncoming(IncomingCharge(Node->Packet));
    FP2PPacketFifo::FreeNode(Node);
}

// Both channels must hold a packet, as the heads are dereferenced unchecked. The channel number
// breaks ties, so two different channels never compare as equal and the choice of the next packet
// is fully determined.
bool FP2PLocalPlayerState::IsEarlier(uint8 A, uint8 B) const
{
    const double TimeA = ChannelQueues[A].GetHead()->Packet.ReceivedTime;
    const double TimeB = ChannelQueues[B].GetHead()->Packet.ReceivedTime;
    return TimeA < TimeB || (TimeA == TimeB && A < B);
}

// Writes both directions of the mapping together. ChannelHeap and HeapSlots must agree for every
// slot below HeapCount, or OnChannelHeadChanged would repair the wrong entry.
void FP2PLocalPlayerState::HeapSet(int32 Slot, uint8 Channel)
{
    ChannelHeap[Slot] = Channel;
    HeapSlots[Channel] = int16(Slot);
}

// Carries the channel upwards, shifting later parents down, and writes it once at the end. With
// channels 3 (head at 2.0) and 5 (4.0) in slots 0 and 1, channel 7 (1.0) entering at slot 2 has
// parent (2 - 1) / 2 = 0; channel 3 moves to slot 2 and 7 becomes the root.
void FP2PLocalPlayerState::HeapSiftUp(int32 Slot)
{
    const uint8 Channel = ChannelHeap[Slot];
    while (Slot > 0)
    {
        const int32 Parent = (Slot - 1) / 2;
        if (!IsEarlier(Channel, ChannelHeap[Parent]))
            break;
        HeapSet(Slot, ChannelHeap[Parent]);
        Slot = Parent;
    }
    HeapSet(Slot, Channel);
}

void FP2PLocalPlayerState::HeapSiftDown(int32 Slot)
{
    const uint8 Channel = ChannelHeap[Slot];
    while (true)
    {
        int32 Child = Slot * 2 + 1;
        if (Child >= HeapCount)
            break;
        // The earlier of the two children is the one lifted, so it can stand above its sibling.
        // The bound check covers a last parent with a single child: with HeapCount 2, slot 0
        // compares only slot 1.
        if (Child + 1 < HeapCount && IsEarlier(ChannelHeap[Child + 1], ChannelHeap[Child]))
            ++Child;
        if (!IsEarlier(ChannelHeap[Child], Channel))
            break;
        HeapSet(Slot, ChannelHeap[Child]);
        Slot = Child;
    }
    HeapSet(Slot, Channel);
}

// Restores the heap after a channel's first packet changed, covering three cases: the channel
// became empty, it just got its first packet, or it has a different head. It must run after the
// list was changed, because it reads the new head.
void FP2PLocalPlayerState::OnChannelHeadChanged(uint8 Channel)
{
    const int32 Slot = HeapSlots[Channel];
    if (ChannelQueues[Channel].IsEmpty())
    {
        if (Slot < 0)
            return;
        // The empty channel leaves the heap before any comparison, since IsEarlier would
        // dereference its null head.
        HeapSlots[Channel] = -1;
        --HeapCount;
        // The last entry fills the gap, unless the gap was the last slot itself. From 7, 5, 3 with
        // channel 7 emptied, HeapCount falls to 2 and channel 3 moves to slot 0, where it stays if
        // its head is earlier than that of 5.
        if (Slot < HeapCount)
        {
            const uint8 Moved = ChannelHeap[HeapCount];
            HeapSet(Slot, Moved);
            HeapSiftUp(Slot);
            // The moved channel comes from another branch and may belong higher or lower. Its slot
            // is looked up again because the sift up may have changed it.
            HeapSiftDown(HeapSlots[Moved]);
        }
        return;
    }
    if (Slot < 0)
    {
        HeapSet(HeapCount, Channel);
        ++HeapCount;
        HeapSiftUp(HeapCount - 1);
        return;
    }
    // The new head may be earlier or later than the old one, so both directions are tried; at most
    // one of them moves the channel.
    HeapSiftUp(Slot);
    HeapSiftDown(HeapSlots[Channel]);
}

void FP2PLocalPlayerState::AppendToChannel(FP2PPacketFifo::FNode* Node)
{
    const uint8 Channel = Node->Packet.Channel;
    FP2PPacketFifo& Queue = ChannelQueues[Channel];
    const bool bWasEmpty = Queue.IsEmpty();
    Queue.Append(Node);
    // Appending behind an existing head leaves the heap key as it was, so only the first packet of
    // a channel needs the heap.
    if (bWasEmpty)
        OnChannelHeadChanged(Channel);
}

// Every removal from a channel outside the destructor goes through here, which keeps the heap in
// step. The node keeps its charge; the caller has to refund and free it.
FP2PPacketFifo::FNode* FP2PLocalPlayerState::UnlinkFromChannel(uint8 Channel, FP2PPacketFifo::FNode* Node)
{
    FP2PPacketFifo& Queue = ChannelQueues[Channel];
    const bool bWasHead = Queue.GetHead() == Node;
    Queue.Unlink(Node);
    if (bWasHead)
        OnChannelHeadChanged(Channel);
    return Node;
}

int32 FP2PLocalPlayerState::NumChannelQueues() const
{
    int32 Count = 0;
    for (const FP2PPacketFifo& Queue : ChannelQueues)
        Count += !Queue.IsEmpty();
    return Count;
}

void FP2PLocalPlayerState::QueueAsyncPacket(FP2PAsyncPacket&& Packet)
{
    if (bShuttingDown.load(std::memory_order_acquire) || bQueueFull.load(std::memory_order_acquire) != 0)
        return;
    // Worked out before the move below, which empties the payload, because a failed enqueue must
    // refund exactly this amount.
    const uint64 Charge = uint64(Packet.Payload.Num()) + FP2PPacketQueueStats::AsyncOverhead;
    const bool bReliable = Packet.Reliability != TAV_PR_UnreliableUnordered;
    // Charged before the push: once enqueued, the packet may be dequeued and refunded by the game
    // thread at once, and a refund must not come ahead of its charge.
    if (!Stats->TryAddIncoming(Charge, bReliable))
    {
        if (bReliable)
        {
            // Only the forced ceiling refuses a reliable packet: the sender floods.
            std::lock_guard<std::mutex> Guard(FloodLock);
            bool bKnown = false;
            // A flooding sender is refused once per packet, so the list is searched first to hold
            // each user only once.
            for (const FProductUserId& Sender : FloodingSenders)
                bKnown |= Sender == Packet.RemoteUserId;
            if (!bKnown)
                FloodingSenders.Add(Packet.RemoteUserId);
        }
        return;
    }
    if (!AsyncQueue.Enqueue(std::move(Packet)))
        Stats->RemoveIncoming(Charge);
}

TArray<FProductUserId> FP2PLocalPlayerState::TakeFloodingSenders()
{
    std::lock_guard<std::mutex> Guard(FloodLock);
    // Taken and emptied under one lock, so a sender added meanwhile appears either in this result
    // or in the next.
    TArray<FProductUserId> Taken = std::move(FloodingSenders);
    FloodingSenders.Empty();
    return Taken;
}

uint32 FP2PLocalPlayerState::ProcessAsyncPackets(uint32 MaxCount, TOptionalValue<double> Deadline)
{
    FPlatformScope Scope("Vell::Tarnwick::FP2PLocalPlayerState::ProcessAsyncPackets");
    uint32 Taken = 0;
    bool bStop = false;
    FP2PAsyncPacket Packet;
    // The limit is tested before Dequeue, so a packet beyond MaxCount stays queued instead of
    // being taken out and lost.
    while (!bStop && Taken < MaxCount && AsyncQueue.Dequeue(Packet))
    {
        ++Taken;
        const uint64 PayloadSize = uint64(Packet.Payload.Num());
        // Refunded ahead of every check, so the early exits below owe nothing. It also frees the
        // packet's own hand-off charge before the room test: 100 bytes give back 140 and then ask
        // for 180.
        Stats->RemoveIncoming(PayloadSize + FP2PPacketQueueStats::AsyncOverhead);
        // Decided before the lookups so that a packet discarded below still ends the run. With a
        // deadline of 10.0 and packets received at 9.5, 10.0 and 10.2, the first two are taken and
        // the third stays.
        bStop = Deadline.IsSet() && Packet.ReceivedTime >= Deadline.GetValue();
        const FWideString Local = LocalUserId.ToRedactedString();
        const FWideString Remote = Packet.RemoteUserId.ToRedactedString();
        const TSharedPointer<FRtcPeer>* Peer = Peers.Find(Packet.RemoteUserId.Handle);
        if (!Peer || !*Peer)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Received packet with unknown peer. LocalUserId=[%s] RemoteUserId=[%s] RemoteSessionRouteId=[%d] "
                    u"Channel=[%d]",
                    *Local, *Remote, int32(Packet.RemoteSessionRouteId), int32(Packet.Channel));
            continue;
        }
        // The packet names its session only by a small route number; the peer maps that to the
        // session's guid, and the guid to the connection that supplies the socket id.
        const FP2PSessionGuid* Guid = (*Peer)->RouteSessions.Find(int32(Packet.RemoteSessionRouteId));
        if (!Guid)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Received packet with unknown remote socket mapping. LocalUserId=[%s] RemoteUserId=[%s] "
                    u"RemoteSessionRouteId=[%d] Channel=[%d]",
                    *Local, *Remote, int32(Packet.RemoteSessionRouteId), int32(Packet.Channel));
            continue;
        }
        const TSharedPointer<FRtcSocketConnection>* Connection = (*Peer)->SessionConnections.Find(*Guid);
        if (!Connection || !*Connection)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Received packet for session with no session info. LocalUserId=[%s] RemoteUserId=[%s] "
                    u"RemoteSessionRouteId=[%d] Channel=[%d]",
                    *Local, *Remote, int32(Packet.RemoteSessionRouteId), int32(Packet.Channel));
            continue;
        }
        FRtcSocketConnection& Socket = **Connection;
        if (!Socket.IsFullyAccepted())
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Received packet from connection no longer accepted. LocalUserId=[%s] RemoteUserId=[%s] "
                    u"SocketId=[%s] Channel=[%d]",
                    *Local, *Remote, *SocketIdToString(Socket.SocketId), int32(Packet.Channel));
            Socket.BytesDropped += int64(PayloadSize);
            BytesDropped += int64(PayloadSize);
            continue;
        }
        FP2PIncomingPacket Incoming;
        Incoming.RemoteUserId = Packet.RemoteUserId;
        Incoming.SocketId = Socket.SocketId;
        Incoming.Channel = Packet.Channel;
        Incoming.Payload = std::move(Packet.Payload);
        Incoming.ReceivedTime = Packet.ReceivedTime;
        // The payload has been moved by now, so the counters on both branches use the size saved
        // at the top.
        if (QueueIncomingPacket(*Connection, (*Peer)->IsConnected(), std::move(Incoming)))
        {
            bQueueFull.store(0, std::memory_order_release);
            Socket.BytesReceived += int64(PayloadSize);
            BytesReceived += int64(PayloadSize);
        }
        else
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Dropped received packet, the packet queue is full! LocalUserId=[%s] RemoteUserId=[%s] "
                    u"SocketId=[%s] Channel=[%d]",
                    *Local, *Remote, *SocketIdToString(Socket.SocketId), int32(Packet.Channel));
            // From here QueueAsyncPacket turns arrivals away at the door, until room is made or a
            // later packet in this loop, perhaps a smaller one, still fits and clears the mark.
            bQueueFull.store(1, std::memory_order_release);
            Socket.BytesDropped += int64(PayloadSize);
            BytesDropped += int64(PayloadSize);
        }
    }
    return Taken;
}

// A true result reserves nothing; it only says there was room at that moment. QueueIncomingPacket
// makes the actual charge afterwards.
bool FP2PLocalPlayerState::CanQueueIncomingPacket(const FP2PIncomingPacket& Packet)
{
    const uint64 Charge = IncomingCharge(Packet);
    if (Stats->HasIncomingRoom(Charge))
        return true;
    FP2PQueueFullInfo Info;
    {
        std::lock_guard<std::recursive_mutex> Guard(Stats->Lock);
        Info.IncomingMaxSizeBytes = Stats->GetIncomingMaxSize();
        Info.IncomingSizeBytes = Stats->GetIncomingCurrentSize();
    }
    Info.LocalUserId = LocalUserId;
    Info.Channel = Packet.Channel;
    Info.PacketChargeBytes = Charge;
    // The handlers run without the lock held: the WebRTC threads charging packets never wait on the game.
    const TArray<FP2PPacketQueueStats::FHandler> Handlers = Stats->CopyQueueFullHandlers();
    for (const FP2PPacketQueueStats::FHandler& Handler : Handlers)
        Handler.InvokeIfAlive(Info);
    std::lock_guard<std::recursive_mutex> Guard(Stats->Lock);
    // Tested again because a handler may have drained packets or raised the limit. Holding the
    // lock keeps the sizes in the warning consistent with the test.
    if (Stats->HasIncomingRoom(Charge))
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"Incoming packet queue was full but sufficient room was made in NotifyIncomingPacketQueueFull call");
        return true;
    }
    TAV_LOG(LogTAVP2P, Warning,
            u"Unable to queue incoming packet, queue is full! QueueSize=[%llu/%llu] NewPacketSize=[%u]",
            static_cast<unsigned long long>(Stats->GetIncomingCurrentSize()),
            static_cast<unsigned long long>(Stats->GetIncomingMaxSize()), uint32(Charge));
    return false;
}

bool FP2PLocalPlayerState::QueueIncomingPacket(const TSharedPointer<FRtcSocketConnection>& Connection,
                                               bool bPeerConnected, FP2PIncomingPacket&& Packet)
{
    if (!CanQueueIncomingPacket(Packet))
        return false;
    // Both values are saved here because the packet is moved into the node next.
    const uint64 Charge = IncomingCharge(Packet);
    const TAV_P2P_SocketId SocketId = Packet.SocketId;
    FP2PPacketFifo::FNode* Node = FP2PPacketFifo::NewNode(std::move(Packet));
    if (!Node)
        return false;
    // Other threads may have used up the room since the test, so the charge is forced and fails
    // only at the higher forced ceiling. The node has not been charged then, hence plain FreeNode
    // without a refund.
    if (!Stats->TryAddIncoming(Charge, true))
    {
        FP2PPacketFifo::FreeNode(Node);
        return false;
    }
    // Until the connection is reported as established or the peer is connected, packets wait by
    // socket, where SelectNextPacket does not see them. They are charged the same in either place.
    if ((Connection && Connection->bEstablishedNotified) || bPeerConnected)
    {
        AppendToChannel(Node);
    }
    else
    {
        TSharedPointer<FP2PPacketFifo>& Pending = PendingQueues.FindOrInsert(SocketId);
        if (!Pending)
            Pending = MakeShared<FP2PPacketFifo>();
        Pending->Append(Node);
    }
    return true;
}

void FP2PLocalPlayerState::MovePendingPacketsToChannels(const TAV_P2P_SocketId& SocketId)
{
    TSharedPointer<FP2PPacketFifo>* Pending = PendingQueues.Find(SocketId);
    if (!Pending)
        return;
    // This reference keeps the list alive after its map entry is removed, which also invalidates
    // Pending.
    const TSharedPointer<FP2PPacketFifo> Taken = *Pending;
    PendingQueues.Remove(SocketId);
    while (FP2PPacketFifo::FNode* Node = Taken ? Taken->GetHead() : nullptr)
    {
        // Unlinked before the append, which would overwrite the links. Arrival order is kept
        // within each channel, and the charge travels with the node.
        Taken->Unlink(Node);
        AppendToChannel(Node);
    }
}

const FP2PIncomingPacket* FP2PLocalPlayerState::SelectNextPacket(const TOptionalValue<uint8>& Channel) const
{
    // A given channel is never substituted: if it is empty the result is null, even while others
    // hold packets. The returned pointer refers into the queue and lasts only until that node is
    // freed.
    if (Channel.IsSet())
    {
        const FP2PPacketFifo& Queue = ChannelQueues[Channel.GetValue()];
        return Queue.GetHead() ? &Queue.GetHead()->Packet : nullptr;
    }
    // The earliest head; on equal times the lower channel.
    return HeapCount > 0 ? &ChannelQueues[ChannelHeap[0]].GetHead()->Packet : nullptr;
}

TOptionalValue<FP2PIncomingPacket> FP2PLocalPlayerState::PopNextPacket(TOptionalValue<uint8>& Channel)
{
    const FP2PIncomingPacket* Selected = SelectNextPacket(Channel);
    Channel.Reset();
    if (!Selected)
        return TOptionalValue<FP2PIncomingPacket>();
    // Copied because Selected points into the node that is about to be unlinked and freed.
    const uint8 SelectedChannel = Selected->Channel;
    FP2PPacketFifo::FNode* Node = UnlinkFromChannel(SelectedChannel, ChannelQueues[SelectedChannel].GetHead());
    TOptionalValue<FP2PIncomingPacket> Out(std::move(Node->Packet));
    // Measured on Out, since the node's own payload was moved away and no longer gives the charged
    // size.
    Stats->RemoveIncoming(IncomingCharge(Out.GetValue()));
    FP2PPacketFifo::FreeNode(Node);
    OnIncomingRoomMade();
    return Out;
}

void FP2PLocalPlayerState::RemoveQueuedPackets(FProductUserId RemoteUserId, const TAV_P2P_SocketId& SocketId,
                                               bool bClosing)
{
    TAV_LOG(LogTAVP2P, Verbose,
            bClosing
                ? u"Removing queued packets to/from remote user due connection closing. RemoteUserId=[%s] SocketId=[%s]"
                : u"Removing queued packets to/from remote user as requested. RemoteUserId=[%s] SocketId=[%s]",
            *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId));
    // Pulls in packets still in the hand-off, so those of this user are sorted into the queues and
    // removed below. The current time as deadline ends the run even if packets keep arriving.
    ProcessAsyncPackets(std::numeric_limits<uint32>::max(), FPlatformClockSeam::Seconds());
    const auto Matches = [&](const FP2PIncomingPacket& Packet)
    { return Packet.RemoteUserId == RemoteUserId && SocketIdEquals(Packet.SocketId, SocketId); };
    // The counter is wider than a channel number, as a uint8 would wrap from 255 to 0 and never
    // end the loop.
    for (int32 Channel = 0; Channel < 256; ++Channel)
    {
        for (FP2PPacketFifo::FNode* Node = ChannelQueues[Channel].GetHead(); Node;)
        {
            // Read first, because the node may be unlinked and freed in this step.
            FP2PPacketFifo::FNode* Next = Node->Next;
            if (Matches(Node->Packet))
                FreeIncomingNode(UnlinkFromChannel(uint8(Channel), Node));
            Node = Next;
        }
    }
    if (TSharedPointer<FP2PPacketFifo>* Pending = PendingQueues.Find(SocketId))
    {
        FP2PPacketFifo& Queue = **Pending;
        for (FP2PPacketFifo::FNode* Node = Queue.GetHead(); Node;)
        {
            FP2PPacketFifo::FNode* Next = Node->Next;
            // The queue is already chosen by socket, so only the user is compared. Other users'
            // packets for the same socket stay.
            if (Node->Packet.RemoteUserId == RemoteUserId)
                FreeIncomingNode(Queue.Unlink(Node));
            Node = Next;
        }
        // Dropping the empty list keeps NumPendingQueues a count of sockets with waiting packets.
        // Queue refers into the removed entry and must not be used after this.
        if (Queue.IsEmpty())
            PendingQueues.Remove(SocketId);
    }
    // Comes after the removals because the ProcessAsyncPackets call above may itself have marked
    // the queue full.
    OnIncomingRoomMade();
    ClearOutgoingPackets(RemoteUserId, SocketId);
}

void FP2PLocalPlayerState::ClearOutgoingPackets(FProductUserId RemoteUserId, const TAV_P2P_SocketId& SocketId)
{
    const TSharedPointer<FRtcPeer>* Peer = Peers.Find(RemoteUserId.Handle);
    if (!Peer || !*Peer)
        return;
    const FP2PSessionGuid* Guid = (*Peer)->SocketSessions.Find(SocketId);
    // The lookup goes from socket to session guid to connection. A missing step means there is
    // nothing to flush, and the call returns quietly.
    const TSharedPointer<FRtcSocketConnection>* Connection = Guid ? (*Peer)->SessionConnections.Find(*Guid) : nullptr;
    if (!Connection || !*Connection)
        return;
    TAV_LOG(LogTAVP2P, Log, u"Clearing outgoing packets for session. SocketId=[%s] Session=[%s]",
            *SocketIdToString(SocketId), *SessionGuidToString(*Guid));
    (*Connection)->FlushOutgoingPackets();
}

TSharedPointer<FSignalRemoteState> FP2PLocalPlayerState::GetOrAddSignalState(FProductUserId RemoteUserId)
{
    TSharedPointer<FSignalRemoteState>& State = SignalStates.FindOrInsert(RemoteUserId.Handle);
    // A new map entry starts as a null pointer and is filled here, so later calls for the same
    // user share one state.
    if (!State)
        State = MakeShared<FSignalRemoteState>();
    return State;
}

} // namespace Vell::Tarnwick
