/// \file STAND-IN remote peer and socket connection: the least of FRtcPeer and FRtcSocketConnection that signalling
/// and the packet queues need until the real peers land. The peer records every signalling message and leave it
/// is handed, and passes each to an optional hook. Game thread only.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Delegate.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/P2P/P2PPacketQueueStats.h"
#include "Sdk/Services/P2P/P2PText.h"

namespace Vell::Tarnwick
{
// One socket's session with the remote user: acceptance on both sides, the established mark, byte counts and the
// packets waiting to be sent (each charged payload + 24 to the outgoing budget).
class FRtcSocketConnection
{
public:
    FRtcSocketConnection(const TAV_P2P_SocketId& InSocketId, const FP2PSessionGuid& InSessionGuid,
                         TSharedPointer<FP2PPacketQueueStats> InStats)
        : SocketId(InSocketId), SessionGuid(InSessionGuid), Stats(std::move(InStats))
    {
    }
    ~FRtcSocketConnection() { ClearQueuedPackets(); }

    bool IsFullyAccepted() const
    {
        return bAcceptedLocally && LocalRouteId.IsSet() && bAcceptedRemotely && RemoteRouteId.IsSet();
    }
    // TAV_LimitExceeded when the outgoing budget refuses the charge.
    TAV_EResult QueuePacket(int32 Reliability, uint8 Channel, const uint8* Data, uint32 Size);
    void ClearQueuedPackets();

    TAV_P2P_SocketId SocketId;
    FP2PSessionGuid SessionGuid;
    bool bAcceptedLocally = false;
    bool bAcceptedRemotely = false;
    TOptionalValue<uint8> LocalRouteId;
    TOptionalValue<uint8> RemoteRouteId;
    bool bEstablishedNotified = false;
    int64 BytesSent = 0;
    int64 BytesReceived = 0;
    int64 BytesDropped = 0;

    struct FQueuedPacket
    {
        TAV_BITWISE_RELOCATABLE;
        int32 Reliability = 0;
        uint8 Channel = 0;
        TArray<uint8> Payload;
    };
    TArray<FQueuedPacket> QueuedPackets;

private:
    TSharedPointer<FP2PPacketQueueStats> Stats;
};

// What the stand-in peer was handed by signalling.
struct FRtcPeerSignal
{
    TAV_BITWISE_RELOCATABLE;
    int32 Type = 0;
    FP2PSessionGuid SessionGuid;
    FWideString Payload;
};

struct FRtcPeerLeave
{
    FP2PSessionGuid SessionGuid;
    bool bSendLeaveMessage = false;
    uint32 Reason = 0;
};

class FRtcPeer : public TSharedSelf<FRtcPeer>
{
public:
    using FSignalHook = TSingleDelegate<void(const FRtcPeerSignal&)>;

    FRtcPeer(FProductUserId InLocalUserId, FProductUserId InRemoteUserId)
        : LocalUserId(InLocalUserId), RemoteUserId(InRemoteUserId)
    {
    }

    void HandleConnectionRequest(const FP2PSessionGuid& Guid, const FWideString& Payload) { Record(0, Guid, Payload); }
    void HandleConnectionAccept(const FP2PSessionGuid& Guid, const FWideString& Payload) { Record(2, Guid, Payload); }
    void HandleConnectionOffer(const FP2PSessionGuid& Guid, const FWideString& Payload) { Record(3, Guid, Payload); }
    void HandleConnectionAnswer(const FP2PSessionGuid& Guid, const FWideString& Payload) { Record(4, Guid, Payload); }
    void HandleConnectionCandidate(const FP2PSessionGuid& Guid, const FWideString& Payload)
    {
        Record(5, Guid, Payload);
    }
    void HandleConnectionRenegotiate(const FP2PSessionGuid& Guid, const FWideString& Payload)
    {
        Record(6, Guid, Payload);
    }
    void LeaveSession(const FP2PSessionGuid& Guid, bool bSendLeaveMessage, uint32 Reason)
    {
        Leaves.Add(FRtcPeerLeave{Guid, bSendLeaveMessage, Reason});
    }
    void OnConnectionClosed(uint32 Reason) { ClosedReasons.Add(Reason); }
    // The peer's connection object reports itself connected.
    bool IsConnected() const { return bConnected; }

    // The socket connection of a socket id through SocketSessions and SessionConnections; null when either is missing.
    TSharedPointer<FRtcSocketConnection> FindSocketConnection(const TAV_P2P_SocketId& SocketId) const
    {
        const FP2PSessionGuid* Guid = SocketSessions.Find(SocketId);
        const TSharedPointer<FRtcSocketConnection>* Found = Guid ? SessionConnections.Find(*Guid) : nullptr;
        return Found ? *Found : TSharedPointer<FRtcSocketConnection>();
    }

    FProductUserId LocalUserId;
    FProductUserId RemoteUserId;
    THashMap<FP2PSessionGuid, TSharedPointer<FRtcSocketConnection>, FSessionGuidHashTraits> SessionConnections;
    THashMap<int32, FP2PSessionGuid> RouteSessions;
    THashMap<TAV_P2P_SocketId, FP2PSessionGuid, FSocketIdHashTraits> SocketSessions;
    bool bConnected = false;

    TArray<FRtcPeerSignal> Signals;
    TArray<FRtcPeerLeave> Leaves;
    TArray<uint32> ClosedReasons;
    FSignalHook SignalHook;

private:
    void Record(int32 Type, const FP2PSessionGuid& Guid, const FWideString& Payload)
    {
        const FRtcPeerSignal Signal{Type, Guid, Payload};
        Signals.Add(Signal);
        SignalHook.InvokeIfAlive(Signal);
    }
};
} // namespace Vell::Tarnwick
