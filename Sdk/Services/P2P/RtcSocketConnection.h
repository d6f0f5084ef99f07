/// \file FRtcSocketConnection: one socket's session between a local and a remote user. It holds the session's ids,
/// the two route ids that tag its packets, the agreed protocol version, the packets waiting for the connection
/// (each charged payload + 24 to the outgoing budget) and the once-only report of its end. Game thread only.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/P2P/P2PPacketQueueStats.h"
#include "Sdk/Services/P2P/P2PText.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
class FRtcPeer;

// The payload bytes one peer moved, shared by its socket connections.
struct FRtcPeerTrafficStats
{
    int64 BytesSent = 0;
    int64 BytesReceived = 0;
};

// The local route ids a peer hands out (0 to 31): the ids in use and a ring of ids given back, oldest first.
class FRtcRouteIdPool
{
public:
    static constexpr int32 Capacity = 32;

    // A given-back id first, else the next never-used one; none when all 32 are in use.
    TOptionalValue<uint8> Take();
    // Removes every occurrence of Id from the in-use list; when one was there and the ring has room, Id is free again.
    void GiveBack(uint8 Id);
    int32 NumInUse() const { return InUse.Num(); }
    int32 NumFree() const { return FreeCount; }

    TArray<uint8> InUse;

private:
    uint8 NextId = 0;
    uint8 Free[Capacity] = {};
    int32 FreeHead = 0;
    int32 FreeCount = 0;
};

class FRtcSocketConnection : public TSharedSelf<FRtcSocketConnection>
{
public:
    static constexpr int32 MinProtocolVersion = 3;
    static constexpr int32 MaxProtocolVersion = 4;

    // Takes the peer's ids, budget, traffic totals and platform, and the local user's acceptance time limit.
    FRtcSocketConnection(const TSharedPointer<FRtcPeer>& InPeer, const TAV_P2P_SocketId& InSocketId,
                         const FP2PSessionGuid& InSessionGuid);
    // Gives the route ids back to a living peer, returns the queued packets' charge and, when the end was never
    // reported, reports it with reason 0.
    ~FRtcSocketConnection();
    FRtcSocketConnection(const FRtcSocketConnection&) = delete;
    FRtcSocketConnection& operator=(const FRtcSocketConnection&) = delete;

    // The common version of 3..4 and the remote range (a bound the remote did not send is passed as 3); unset when
    // there is none.
    TOptionalValue<int32> NegotiateProtocolVersion(int32 RemoteMin, int32 RemoteMax);
    // Accepting locally / remotely: the route id and its flag, and the activity time.
    void SetLocalRouteId(uint8 RouteId);
    void SetRemoteRouteId(uint8 RouteId);
    // TAV_LimitExceeded (and nothing charged) when the outgoing budget has no room for payload + 24.
    TAV_EResult QueueOutgoingPacket(int32 Reliability, uint8 Channel, TArray<uint8>&& Payload);
    void FlushOutgoingPackets();
    // The ConnectionEnd event, once.
    void ReportConnectionEnd(uint32 Reason);

    bool IsAcceptedLocally() const { return (RouteIdFlags & LocalRouteFlag) != 0 && LocalRouteId.IsSet(); }
    bool IsAcceptedRemotely() const { return (RouteIdFlags & RemoteRouteFlag) != 0 && RemoteRouteId.IsSet(); }
    bool IsFullyAccepted() const { return IsAcceptedLocally() && IsAcceptedRemotely(); }

    struct FDelayedPacket
    {
        FDelayedPacket* Next = nullptr;
        int32 Reliability = 0;
        uint8 Channel = 0;
        TArray<uint8> Payload;
    };
    // The head packet waiting, or null. The peer sends it, then pops it with PopDelayedPacket, which returns its
    // charge.
    FDelayedPacket* PeekDelayedPacket() const { return DelayedHead.Next; }
    void PopDelayedPacket();
    bool HasDelayedPackets() const { return DelayedHead.Next != nullptr; }

    TWeakPointer<FRtcPeer> Peer;
    FProductUserId LocalUserId;
    FProductUserId RemoteUserId;
    TAV_P2P_SocketId SocketId;
    FP2PSessionGuid SessionGuid;
    TSharedPointer<FP2PQueueBudget> QueueBudget;
    TOptionalValue<double> LastActivitySeconds;
    uint8 RouteIdFlags = 0;
    TOptionalValue<uint8> LocalRouteId;
    TOptionalValue<uint8> RemoteRouteId;
    int32 ConnectionTimeoutSeconds = 45;
    TOptionalValue<int32> ProtocolVersion;
    TSharedPointer<FRtcPeerTrafficStats> Stats;
    bool bEndReported = false;
    bool bEstablishedNotified = false;
    double CreatedSeconds = 0.0;
    int64 BytesSent = 0;
    int64 BytesReceived = 0;
    int64 BytesDropped = 0;

    static constexpr uint8 LocalRouteFlag = 1;
    static constexpr uint8 RemoteRouteFlag = 2;

private:
    void FreeDelayedPacket(FDelayedPacket* Node);

    // A dummy head; Tail is the last node (the head itself when empty).
    FDelayedPacket DelayedHead;
    FDelayedPacket* DelayedTail = &DelayedHead;
    TWeakPointer<FVaveRazidPlatform> Platform;
};
} // namespace Vell::Tarnwick
