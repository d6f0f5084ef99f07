/// \file FRtcPeer: one remote user as one local user sees it. It owns the connection object that carries all traffic
/// with that user and one socket connection per socket the two use, agrees SessionGuids, route ids and the protocol
/// version with the remote side through signalling, sends packets, leaves sessions, times out unaccepted ones and
/// turns the connection's events into per-socket events. Game thread only.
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

// A call the connection object made on its peer, as the event tap sees it.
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
    using FEvent = FRtcPeerConnectionEvent;
    // Sees each established, interrupted and closed call of the connection object before the peer acts (tests).
    using FEventTap = TCallable<void(const FRtcPeerConnectionEvent&)>;
    // Takes the message type and its payload text; whether it went out. Replaces the component's send (tests).
    using FSignalSender = TCallable<bool(int32, const FWideString&)>;
    // An unaccepted invitation nobody saw goes after this long, and a peer keeps at most this many.
    static constexpr int32 MaxUnseenInvitations = 64;

    // Without a component: no connection object and no signalling (tests of the queues).
    FRtcPeer(FProductUserId InLocalUserId, FProductUserId InRemoteUserId);
    FRtcPeer(const TSharedPointer<FP2PClient>& InClient, TWeakPointer<FVaveRazidPlatform> InPlatform,
             FProductUserId InLocalUserId, FProductUserId InRemoteUserId);
    // Leaves every session (with the leave message where accepted locally) with reason Unknown.
    ~FRtcPeer();

    // The local side owns the connection (makes the offers) when its id text is the greater, ASCII case folded.
    static bool IsConnectionOwner(FProductUserId LocalUserId, FProductUserId RemoteUserId);
    // Makes the connection object: the loopback one for the user itself. Run once the peer is shared.
    void MakeConnection();

    TAV_EResult SendPacket(const TAV_P2P_SocketId& SocketId, uint8 Channel, const TArray<uint8>& Payload,
                           bool bQueueUntilConnected, uint32 Reliability, bool bOpenPermitted);
    TSharedPointer<FRtcSocketConnection> OpenSocketConnection(const TAV_P2P_SocketId& SocketId);
    void LeaveSession(const FP2PSessionGuid& SessionGuid, bool bSendLeave, uint32 Reason);
    void OnConnectionClosed(uint32 Reason);
    // Ticks the connection, removes unaccepted sessions past their time limit (their sockets appended to
    // OutTimedOut) and sends queued packets of connected sessions.
    void Tick(TArray<TAV_P2P_SocketId>& OutTimedOut);
    void OnConnectionEstablished(int32 ConnectionType, int32 NetworkType);
    void OnConnectionInterrupted();

    void HandleConnectionRequest(const FP2PSessionGuid& Guid, const FWideString& Payload);
    void HandleConnectionAccept(const FP2PSessionGuid& Guid, const FWideString& Payload);
    void HandleConnectionOffer(const FP2PSessionGuid& Guid, const FWideString& Payload);
    void HandleConnectionAnswer(const FP2PSessionGuid& Guid, const FWideString& Payload);
    void HandleConnectionCandidate(const FP2PSessionGuid& Guid, const FWideString& Payload);
    void HandleConnectionRenegotiate(const FP2PSessionGuid& Guid, const FWideString& Payload);

    // Sends through SignalSender when one is bound, else through the component; false when it did not go out.
    bool SendSignalMessage(const FP2PSessionGuid& SessionGuid, int32 Type, FWideString&& Payload);
    // The loopback delivery into the local user's queues: false when the session has no socket here.
    bool DeliverToSelf(const FP2PSessionGuid& SessionGuid, uint8 Channel, const TArray<uint8>& Payload);
    bool IsConnected() const;

    // The socket connection of a socket id through SocketSessions and SessionConnections; null when either is missing.
    TSharedPointer<FRtcSocketConnection> FindSocketConnection(const TAV_P2P_SocketId& SocketId) const
    {
        const FP2PSessionGuid* Guid = SocketSessions.Find(SocketId);
        const TSharedPointer<FRtcSocketConnection>* Found = Guid ? SessionConnections.Find(*Guid) : nullptr;
        return Found ? *Found : TSharedPointer<FRtcSocketConnection>();
    }

    TWeakPointer<FP2PClient> Client;
    TWeakPointer<FVaveRazidPlatform> Platform;
    FProductUserId LocalUserId;
    FProductUserId RemoteUserId;
    TSharedPointer<FRtcPeerConnectionInterface> Connection;
    THashMap<FP2PSessionGuid, TSharedPointer<FRtcSocketConnection>, FSessionGuidHashTraits> SessionConnections;
    THashMap<int32, FP2PSessionGuid> RouteSessions;
    THashMap<TAV_P2P_SocketId, FP2PSessionGuid, FSocketIdHashTraits> SocketSessions;
    FRtcRouteIdPool RoutePool;
    TSharedPointer<FP2PPacketQueueStats> OutgoingBudget;
    TSharedPointer<FRtcPeerTrafficStats> TrafficStats = MakeShared<FRtcPeerTrafficStats>();
    FSignalSender SignalSender;
    FEventTap EventTap;

private:
    TSharedPointer<FRtcSocketConnection> AddSocketConnection(const TAV_P2P_SocketId& SocketId,
                                                             const FP2PSessionGuid& Guid);
    void StartSocketConnection(FRtcSocketConnection& Socket);
    TAV_EResult SendDirect(FRtcSocketConnection& Socket, uint32 Reliability, uint8 Channel,
                           const TArray<uint8>& Payload, bool bForce);
    void CountSent(FRtcSocketConnection& Socket, int64 Bytes);
    bool SendInvitation(const FP2PSessionGuid& Guid, const FRtcSocketConnection& Socket);
    bool SendAcceptance(const FP2PSessionGuid& Guid, const FRtcSocketConnection& Socket);
    // Parse, validate and find the fully accepted session of a negotiation message; its data text, or none.
    bool CheckNegotiationMessage(const FP2PSessionGuid& Guid, const FWideString& Payload, int32 Kind, bool bHasData,
                                 FWideString& OutData);
};
} // namespace Vell::Tarnwick
