/// \file STAND-IN remote peer: the least of FRtcPeer that signalling,
/// the packet queues and the connection object need until the real peers land. The peer records every signalling
/// message and leave it is handed, passes each to an optional hook and to its connection object, and records the
/// connection's established, interrupted and closed calls. Game thread only.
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
#include "Sdk/Services/P2P/RtcSocketConnection.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
class FP2PClient;
class FRtcPeerConnectionInterface;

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

// A call the connection object made on its peer.
struct FRtcPeerConnectionEvent
{
    TAV_BITWISE_RELOCATABLE;
    enum class EKind : uint8
    {
        Established,
        Interrupted,
        Closed,
    } Kind = EKind::Closed;
    int32 ConnectionType = 0;
    int32 NetworkType = 0;
    uint32 Reason = 0;
};

class FRtcPeer : public TSharedSelf<FRtcPeer>
{
public:
    using FSignalHook = TSingleDelegate<void(const FRtcPeerSignal&)>;
    using FEvent = FRtcPeerConnectionEvent;
    // Takes the message type and its payload text; whether it went out.
    using FSignalSender = TCallable<bool(int32, const FWideString&)>;

    FRtcPeer(FProductUserId InLocalUserId, FProductUserId InRemoteUserId)
        : LocalUserId(InLocalUserId), RemoteUserId(InRemoteUserId)
    {
    }
    // With the component the connection object talks through.
    FRtcPeer(const TSharedPointer<FP2PClient>& InClient, TWeakPointer<FVaveRazidPlatform> InPlatform,
             FProductUserId InLocalUserId, FProductUserId InRemoteUserId);
    ~FRtcPeer();

    void HandleConnectionRequest(const FP2PSessionGuid& Guid, const FWideString& Payload) { Record(0, Guid, Payload); }
    void HandleConnectionAccept(const FP2PSessionGuid& Guid, const FWideString& Payload) { Record(2, Guid, Payload); }
    // The negotiation messages also reach the connection object's Incoming operations.
    void HandleConnectionOffer(const FP2PSessionGuid& Guid, const FWideString& Payload);
    void HandleConnectionAnswer(const FP2PSessionGuid& Guid, const FWideString& Payload);
    void HandleConnectionCandidate(const FP2PSessionGuid& Guid, const FWideString& Payload);
    void HandleConnectionRenegotiate(const FP2PSessionGuid& Guid, const FWideString& Payload);

    // The local side owns the connection (makes the offers) when its id text is the greater, ASCII case folded.
    static bool IsConnectionOwner(FProductUserId LocalUserId, FProductUserId RemoteUserId);
    // Makes the connection object: the loopback one for the user itself.
    void MakeConnection();
    void OnConnectionEstablished(int32 ConnectionType, int32 NetworkType);
    void OnConnectionInterrupted();
    // Sends through SignalSender when one is bound, else through the component; false when it did not go out.
    bool SendSignalMessage(const FP2PSessionGuid& SessionGuid, int32 Type, FWideString&& Payload);
    // The loopback delivery: false when the session has no socket here.
    bool DeliverToSelf(const FP2PSessionGuid& SessionGuid, uint8 Channel, const TArray<uint8>& Payload);
    void LeaveSession(const FP2PSessionGuid& Guid, bool bSendLeaveMessage, uint32 Reason)
    {
        Leaves.Add(FRtcPeerLeave{Guid, bSendLeaveMessage, Reason});
    }
    void OnConnectionClosed(uint32 Reason)
    {
        ClosedReasons.Add(Reason);
        Events.Add(FEvent{FEvent::EKind::Closed, 0, 0, Reason});
    }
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

    TWeakPointer<FP2PClient> Client;
    TWeakPointer<FVaveRazidPlatform> Platform;
    TSharedPointer<FP2PPacketQueueStats> OutgoingBudget;
    TSharedPointer<FRtcPeerTrafficStats> TrafficStats = MakeShared<FRtcPeerTrafficStats>();
    FRtcRouteIdPool RoutePool;
    TSharedPointer<FRtcPeerConnectionInterface> Connection;
    TArray<FEvent> Events;
    FSignalSender SignalSender;
    TArray<TArray<uint8>> DeliveredToSelf;

private:
    void Record(int32 Type, const FP2PSessionGuid& Guid, const FWideString& Payload)
    {
        const FRtcPeerSignal Signal{Type, Guid, Payload};
        Signals.Add(Signal);
        SignalHook.InvokeIfAlive(Signal);
    }
};
} // namespace Vell::Tarnwick
