/// \file The P2P component's peer registry and the four connection events it raises to the game.
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"
#include "Sdk/Services/P2P/RtcPeer.h"
#include "Sdk/Services/P2P/RtcPeerConnection.h"

namespace Vell::Tarnwick
{
namespace
{
const char16_t* ConnectionEventTypeToString(int32 Type)
{
    switch (Type)
    {
    case 0:
        return u"TAV_CET_NewConnection";
    case 1:
        return u"TAV_CET_Reconnection";
    default:
        return u"";
    }
}

const char16_t* NetworkTypeToString(int32 Type)
{
    switch (Type)
    {
    case 0:
        return u"TAV_NCT_NoConnection";
    case 1:
        return u"TAV_NCT_DirectConnection";
    case 2:
        return u"TAV_NCT_RelayedConnection";
    default:
        return u"";
    }
}

FWideString IdText(FProductUserId User)
{
    FWideString Text;
    FAccountIdRegistry::GetProductUserIdText(User.Handle, Text);
    return Text;
}
} // namespace

const char16_t* ConnectionClosedReasonToString(uint32 Reason)
{
    switch (Reason)
    {
    case 0:
        return u"Unknown";
    case 1:
        return u"ClosedLocally";
    case 2:
        return u"ClosedRemotely";
    case 3:
        return u"TimedOut";
    case 4:
        return u"TooManyConnections";
    case 5:
        return u"InvalidMessage";
    case 7:
        return u"ConnectionFailed";
    case 8:
        return u"ConnectionClosed";
    case 9:
        return u"NegotiationError";
    case 10:
        return u"UnexpectedError";
    default:
        return u"";
    }
}

TSharedPointer<FRtcPeer> FP2PClient::FindPeer(FProductUserId LocalUserId, FProductUserId RemoteUserId)
{
    const TSharedPointer<FP2PLocalPlayerState> Local = GetOrCreateLocalPlayerState(LocalUserId);
    const TSharedPointer<FRtcPeer>* Found = Local ? Local->Peers.Find(RemoteUserId.Handle) : nullptr;
    return Found ? *Found : TSharedPointer<FRtcPeer>();
}

TSharedPointer<FRtcPeer> FP2PClient::FindOrAddPeer(FProductUserId LocalUserId, FProductUserId RemoteUserId)
{
    if (bIsShuttingDown)
    {
        TAV_LOG(LogTAVP2P, Warning, u"Unable to add peer, shutting down. LocalUserId=[%s]",
                *LocalUserId.ToRedactedString());
        return TSharedPointer<FRtcPeer>();
    }
    if (TSharedPointer<FRtcPeer> Found = FindPeer(LocalUserId, RemoteUserId))
        return Found;
    const TSharedPointer<FP2PLocalPlayerState> Local = GetOrCreateLocalPlayerState(LocalUserId);
    TSharedPointer<FRtcPeer> Made = MakeShared<FRtcPeer>(PinSelf(), Platform, LocalUserId, RemoteUserId);
    if (!Local || !Made)
        return TSharedPointer<FRtcPeer>();
    Made->MakeConnection();
    Local->Peers.Add(RemoteUserId.Handle, Made);
    TAV_LOG(LogTAVP2P, Log, u"Added new peer. LocalUserId=[%s] RemoteUserId=[%s]", *LocalUserId.ToRedactedString(),
            *RemoteUserId.ToRedactedString());
    return Made;
}
bool FP2PClient::RemovePeer(FProductUserId LocalUserId, TSharedPointer<FRtcPeer>&& Peer)
{
    // The caller's reference goes in every case.
    const TSharedPointer<FRtcPeer> Taken = std::move(Peer);
    const TSharedPointer<FP2PLocalPlayerState>* State = LocalPlayerStates.Find(LocalUserId.Handle);
    if (!State || !*State)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Attempted to remove peer which was not found in the active peers. LocaUserId=[%s]",
                *IdText(LocalUserId));
        return false;
    }
    const FProductUserId RemoteUserId = Taken ? Taken->RemoteUserId : FProductUserId();
    if (Taken && (*State)->Peers.Remove(RemoteUserId.Handle))
    {
        TAV_LOG(LogTAVP2P, Log, u"Removed peer. LocalUserId=[%s] RemoteUserId=[%s]", *IdText(LocalUserId),
                *IdText(RemoteUserId));
        return true;
    }
    TAV_LOG(LogTAVP2P, Warning,
            u"Attempted to remove peer which was not found in the active peers. LocalUserId=[%s] RemoteUserId=[%s]",
            *IdText(LocalUserId), *IdText(RemoteUserId));
    return false;
}

bool FP2PClient::HasConnectionRequestListener(FProductUserId LocalUserId, const TAV_P2P_SocketId& SocketId) const
{
    const TSharedPointer<FP2PLocalPlayerState>* State = LocalPlayerStates.Find(LocalUserId.Handle);
    if (!State || !*State)
        return false;
    const FP2PConnectionListeners& Listeners = (*State)->Listeners[int32(EP2PListenerKind::Request)];
    return !Listeners.AllSockets.IsEmpty() || Listeners.Sockets.Find(SocketId) != nullptr;
}

bool FP2PClient::RaiseConnectionEvent(FP2PLocalPlayerState& State, EP2PListenerKind Kind,
                                      const FP2PConnectionEvent& Event)
{
    FP2PConnectionListeners& Listeners = State.ListenersOf(Kind);
    bool bHeard = false;
    // Copies: a listener may add or remove listeners, even the socket's entry.
    if (const FP2PListenerList* Found = Listeners.Sockets.Find(*Event.SocketId))
    {
        const FP2PListenerList Socket = *Found;
        bHeard |= !Socket.IsEmpty();
        Socket.BroadcastSnapshot(Event);
    }
    if (bIsShuttingDown)
        return bHeard;
    const FP2PListenerList All = Listeners.AllSockets;
    bHeard |= !All.IsEmpty();
    All.BroadcastSnapshot(Event);
    return bHeard;
}

void FP2PClient::NotifyConnectionRequest(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                         const TAV_P2P_SocketId& SocketId)
{
    const TSharedPointer<FP2PLocalPlayerState>* State = LocalPlayerStates.Find(LocalUserId.Handle);
    bool bHeard = false;
    if (State && *State)
    {
        const TSharedPointer<FP2PLocalPlayerState> Held = *State;
        const TAV_P2P_SocketId Socket = SocketId;
        bHeard = RaiseConnectionEvent(*Held, EP2PListenerKind::Request, FP2PConnectionEvent{RemoteUserId, &Socket});
    }
    if (!bHeard)
    {
        TAV_LOG(LogTAVP2P, Log,
                u"Received connection request for unknown socket. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s]",
                *IdText(LocalUserId), *IdText(RemoteUserId), *SocketIdToString(SocketId));
    }
}

void FP2PClient::NotifyConnectionEstablished(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                             const TAV_P2P_SocketId& SocketId, int32 ConnectionType, int32 NetworkType)
{
    TAV_LOG(LogTAVP2P, Log,
            u"Connection established. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s] ConnectionType=[%s] "
            u"NetworkType=[%s]",
            *IdText(LocalUserId), *IdText(RemoteUserId), *SocketIdToString(SocketId),
            ConnectionEventTypeToString(ConnectionType), NetworkTypeToString(NetworkType));
    const TSharedPointer<FP2PLocalPlayerState>* State = LocalPlayerStates.Find(LocalUserId.Handle);
    if (!State || !*State)
        return;
    const TSharedPointer<FP2PLocalPlayerState> Held = *State;
    const TAV_P2P_SocketId Socket = SocketId;
    Held->MovePendingPacketsToChannels(Socket);
    RaiseConnectionEvent(*Held, EP2PListenerKind::Established,
                         FP2PConnectionEvent{RemoteUserId, &Socket, ConnectionType, NetworkType});
}

void FP2PClient::NotifyConnectionInterrupted(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                             const TAV_P2P_SocketId& SocketId)
{
    TAV_LOG(LogTAVP2P, Log, u"Connection interrupted. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s]",
            *IdText(LocalUserId), *IdText(RemoteUserId), *SocketIdToString(SocketId));
    const TSharedPointer<FP2PLocalPlayerState>* State = LocalPlayerStates.Find(LocalUserId.Handle);
    if (!State || !*State)
        return;
    const TSharedPointer<FP2PLocalPlayerState> Held = *State;
    const TAV_P2P_SocketId Socket = SocketId;
    RaiseConnectionEvent(*Held, EP2PListenerKind::Interrupted, FP2PConnectionEvent{RemoteUserId, &Socket});
}

void FP2PClient::NotifyConnectionClosed(FProductUserId LocalUserId, FProductUserId RemoteUserId,
                                        const TAV_P2P_SocketId& SocketId, uint32 Reason)
{
    TAV_LOG(LogTAVP2P, Log, u"Connection closed. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s] Reason=[%s]",
            *IdText(LocalUserId), *IdText(RemoteUserId), *SocketIdToString(SocketId),
            ConnectionClosedReasonToString(Reason));
    const TSharedPointer<FP2PLocalPlayerState>* State = LocalPlayerStates.Find(LocalUserId.Handle);
    if (!State || !*State)
        return;
    const TSharedPointer<FP2PLocalPlayerState> Held = *State;
    const TAV_P2P_SocketId Socket = SocketId;
    Held->RemoveQueuedPackets(RemoteUserId, Socket, true);
    RaiseConnectionEvent(*Held, EP2PListenerKind::Closed,
                         FP2PConnectionEvent{RemoteUserId, &Socket, 0, 0, int32(Reason)});
}
} // namespace Vell::Tarnwick
