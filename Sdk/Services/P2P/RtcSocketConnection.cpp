/// \file The socket connection record: route ids, protocol version, delayed sends and the end report.
#include "Sdk/Services/P2P/RtcSocketConnection.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/P2P/P2PAnalytics.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"
#include "Sdk/Services/P2P/RtcPeer.h"
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace Vell::Tarnwick
{
// ---- Route ids ---------------------------------------------------------------------------------------------------

TOptionalValue<uint8> FRtcRouteIdPool::Take()
{
    uint8 Id = 0;
    if (FreeCount > 0)
    {
        Id = Free[FreeHead];
        FreeHead = (FreeHead + 1) % Capacity;
        --FreeCount;
    }
    else if (NextId < Capacity)
    {
        Id = NextId++;
    }
    else
    {
        return TOptionalValue<uint8>();
    }
    InUse.Add(Id);
    return Id;
}

void FRtcRouteIdPool::GiveBack(uint8 Id)
{
    const int32 Removed = InUse.RemoveAll([Id](uint8 Used) { return Used == Id; });
    if (Removed > 0 && FreeCount < Capacity)
    {
        Free[(FreeHead + FreeCount) % Capacity] = Id;
        ++FreeCount;
    }
}

// ---- The socket connection ---------------------------------------------------------------------------------------

FRtcSocketConnection::FRtcSocketConnection(const TSharedPointer<FRtcPeer>& InPeer, const TAV_P2P_SocketId& InSocketId,
                                           const FP2PSessionGuid& InSessionGuid)
    : Peer(InPeer), SocketId(InSocketId), SessionGuid(InSessionGuid), CreatedSeconds(FPlatformClockSeam::Seconds())
{
    if (InPeer)
    {
        LocalUserId = InPeer->LocalUserId;
        RemoteUserId = InPeer->RemoteUserId;
        QueueBudget = InPeer->OutgoingBudget;
        Stats = InPeer->TrafficStats;
        Platform = InPeer->Platform;
        if (const TSharedPointer<FP2PClient> Client = InPeer->Client.Pin())
        {
            if (const TSharedPointer<FP2PLocalPlayerState> State = Client->GetOrCreateLocalPlayerState(LocalUserId))
                ConnectionTimeoutSeconds = State->ConnectionAcceptanceTimeoutSeconds;
        }
    }
}

FRtcSocketConnection::~FRtcSocketConnection()
{
    // Destroyed without a close (its peer or user went away): the session still ends once.
    ReportConnectionEnd(P2PCloseUnknown);
    if (const TSharedPointer<FRtcPeer> Owner = Peer.Pin())
    {
        if ((RouteIdFlags & LocalRouteFlag) != 0 && LocalRouteId.IsSet())
        {
            Owner->RoutePool.GiveBack(LocalRouteId.GetValue());
            LocalRouteId.Reset();
        }
        if ((RouteIdFlags & RemoteRouteFlag) != 0 && RemoteRouteId.IsSet())
        {
            // Only this session's mapping: a route id is never mapped to two sessions, but a stale one may have
            // been taken over.
            const FP2PSessionGuid* Mapped = Owner->RouteSessions.Find(int32(RemoteRouteId.GetValue()));
            if (Mapped && *Mapped == SessionGuid)
                Owner->RouteSessions.Remove(int32(RemoteRouteId.GetValue()));
            RemoteRouteId.Reset();
        }
    }
    FlushOutgoingPackets();
    Stats.Reset();
    QueueBudget.Reset();
    Peer.Reset();
}

TOptionalValue<int32> FRtcSocketConnection::NegotiateProtocolVersion(int32 RemoteMin, int32 RemoteMax)
{
    if (RemoteMin <= MaxProtocolVersion && RemoteMax >= MinProtocolVersion)
        ProtocolVersion = std::min(RemoteMax, MaxProtocolVersion);
    else
        ProtocolVersion.Reset();
    return ProtocolVersion;
}

void FRtcSocketConnection::SetLocalRouteId(uint8 RouteId)
{
    RouteIdFlags |= LocalRouteFlag;
    LocalRouteId = RouteId;
    LastActivitySeconds = FPlatformClockSeam::Seconds();
}

void FRtcSocketConnection::SetRemoteRouteId(uint8 RouteId)
{
    RouteIdFlags |= RemoteRouteFlag;
    RemoteRouteId = RouteId;
    LastActivitySeconds = FPlatformClockSeam::Seconds();
}

TAV_EResult FRtcSocketConnection::QueueOutgoingPacket(int32 Reliability, uint8 Channel, TArray<uint8>&& Payload)
{
    const uint64 Charge = uint64(Payload.Num()) + FP2PQueueBudget::SocketQueueOverhead;
    if (!QueueBudget || !QueueBudget->TryAddOutgoing(Charge, false))
    {
        if (QueueBudget)
        {
            std::lock_guard<std::recursive_mutex> Guard(QueueBudget->Lock);
            TAV_LOG(LogTAVP2P, Warning,
                    u"Unable to queue outgoing packet, queue is full! QueueSize=[%llu/%llu] NewPacketSize=[%u]",
                    static_cast<unsigned long long>(QueueBudget->GetOutgoingCurrentSize()),
                    static_cast<unsigned long long>(QueueBudget->GetOutgoingMaxSize()), uint32(Charge));
        }
        return TAV_LimitExceeded;
    }
    void* Block = GetSdkAllocator().Allocate(sizeof(FDelayedPacket), 0);
    if (!Block)
    {
        QueueBudget->RemoveOutgoing(Charge);
        return TAV_LimitExceeded;
    }
    FDelayedPacket* Node = ::new (Block) FDelayedPacket();
    Node->Reliability = Reliability;
    Node->Channel = Channel;
    Node->Payload = std::move(Payload);
    FDelayedPacket* OldTail = DelayedTail;
    DelayedTail = Node;
    std::atomic_thread_fence(std::memory_order_release);
    OldTail->Next = Node;
    return TAV_Success;
}

void FRtcSocketConnection::PopDelayedPacket()
{
    FDelayedPacket* Node = DelayedHead.Next;
    if (!Node)
        return;
    DelayedHead.Next = Node->Next;
    if (DelayedTail == Node)
        DelayedTail = &DelayedHead;
    FreeDelayedPacket(Node);
}

void FRtcSocketConnection::FlushOutgoingPackets()
{
    while (DelayedHead.Next)
        PopDelayedPacket();
}

void FRtcSocketConnection::FreeDelayedPacket(FDelayedPacket* Node)
{
    if (QueueBudget)
        QueueBudget->RemoveOutgoing(uint64(Node->Payload.Num()) + FP2PQueueBudget::SocketQueueOverhead);
    Node->~FDelayedPacket();
    GetSdkAllocator().Free(Node);
}

void FRtcSocketConnection::ReportConnectionEnd(uint32 Reason)
{
    if (bEndReported)
        return;
    bEndReported = true;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordP2PConnectionEnd(Pinned, SessionGuid, Reason, CreatedSeconds, BytesSent, BytesReceived);
}
} // namespace Vell::Tarnwick
