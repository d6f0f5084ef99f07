/// \file The remote peer: socket connections, the invitation and acceptance exchange, sends, leaves and time-outs.
#include "Sdk/Services/P2P/RtcPeer.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Text/Guid.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/P2P/P2PAnalytics.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/P2PLocalPlayerState.h"
#include "Sdk/Services/P2P/P2PSignalMessages.h"
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include <algorithm>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
// Runs the relationship with one remote user: opening sockets, trading invitations and
// acceptances, checking negotiation messages, sending packets and closing. SessionConnections maps
// a session GUID to its record, SocketSessions a socket id to its GUID and RouteSessions a
// received route id to its GUID, so a session that changes its GUID must be changed in all three.
// The sockets share one Connection, which carries the GUID of one session at a time and starts
// once both sides have accepted. LeaveSession is the main way out, while Tick drops sessions that
// time out. Notifications may change the maps, so loops that notify walk a copy.
constexpr const char16_t* Redacted = u"<Redacted>";

// The full id text, needed to order two users in IsConnectionOwner. Log lines use ToRedactedString
// instead, and this text should not reach them.
FWideString IdText(FProductUserId User)
{
    FWideString Text;
    FAccountIdRegistry::GetProductUserIdText(User.Handle, Text);
    return Text;
}

char16_t FoldAscii(char16_t Unit)
{
    return Unit >= u'A' && Unit <= u'Z' ? char16_t(Unit + 32) : Unit;
}

// Copies the four words of a fresh GUID in order. The side that opens a socket first names the
// session with it, and the remote side takes the same value over from the invitation.
FP2PSessionGuid NewSessionGuid()
{
    const FGuidValue Value = FGuidValue::NewGuid();
    FP2PSessionGuid Guid;
    Guid.Words[0] = Value.A;
    Guid.Words[1] = Value.B;
    Guid.Words[2] = Value.C;
    Guid.Words[3] = Value.D;
    return Guid;
}

// The received range as the negotiation takes it: an absent bound counts as 3.
int32 Bound(const TOptionalValue<uint32>& Value)
{
    // The clamp keeps a large unsigned bound from turning negative in the cast: 4000000000 becomes
    // 2147483647.
    return Value.IsSet() ? int32(std::min<uint32>(Value.GetValue(), 0x7fffffff)) : 3;
}

// The negotiation messages' texts: offer, answer, candidate, renegotiation.
struct FNegotiationTexts
{
    // Malformed and Invalid take the payload alone, while Unknown and NotAccepted take the session
    // GUID and then the payload. CheckNegotiationMessage passes its arguments in that order, so a
    // changed text must keep its placeholders.
    const char16_t* Malformed;
    const char16_t* Invalid;
    const char16_t* Unknown;
    const char16_t* NotAccepted;
};
// Indexed by the Kind argument of CheckNegotiationMessage, so the rows must stay in the order
// offer 0, answer 1, candidate 2, renegotiation 3.
const FNegotiationTexts NegotiationTexts[4] = {
    {u"Received malformed connection session description offer. Payload=[%s]",
     u"Received invalid connection session description offer. Payload=[%s]",
     u"Received connection session description offer for unknown session id. SessionGuid=[%s] Payload=[%s]",
     u"Received connection session description offer for session not accepted. SessionGuid=[%s] Payload=[%s]"},
    {u"Received malformed connection session description answer. Payload=[%s]",
     u"Received invalid connection session description answer. Payload=[%s]",
     u"Received connection session description answer for unknown session id. SessionGuid=[%s] Payload=[%s]",
     u"Received connection session description answer for session not accepted. SessionGuid=[%s] Payload=[%s]"},
    {u"Received malformed connection candidate address. Payload=[%s]",
     u"Received invalid connection candidate address. Payload=[%s]",
     u"Received connection candidate address for unknown session id. SessionGuid=[%s] Payload=[%s]",
     u"Received connection candidate address for session not accepted. SessionGuid=[%s] Payload=[%s]"},
    {u"Received malformed connection renegotiation request. Payload=[%s]",
     u"Received invalid connection renegotiation request. Payload=[%s]",
     u"Received connection renegotiation request for unknown session id. SessionGuid=[%s] Payload=[%s]",
     u"Received connection renegotiation request for session not accepted. SessionGuid=[%s] Payload=[%s]"},
};
} // namespace

// ---- Life ----------------------------------------------------------------------------------------------------------

FRtcPeer::FRtcPeer(FProductUserId InLocalUserId, FProductUserId InRemoteUserId)
    : LocalUserId(InLocalUserId), RemoteUserId(InRemoteUserId)
{
}

// The packet-queue counters come from the client while a strong pointer is at hand, since the peer
// itself keeps the client weakly. A null client gives the budget an empty pointer.
FRtcPeer::FRtcPeer(const TSharedPointer<FP2PClient>& InClient, TWeakPointer<FVaveRazidPlatform> InPlatform,
                   FProductUserId InLocalUserId, FProductUserId InRemoteUserId)
    : Client(InClient), Platform(std::move(InPlatform)), LocalUserId(InLocalUserId), RemoteUserId(InRemoteUserId),
      OutgoingBudget(InClient ? InClient->GetPacketQueueStats() : TSharedPointer<FP2PPacketQueueStats>())
{
}

FRtcPeer::~FRtcPeer()
{
    // The peer is entered in the usage figures when it goes away; the set holds its handle, so a
    // user met again later is not a new entry.
    if (const TSharedPointer<FP2PClient> Owner = Client.Pin())
        Owner->GetUsageCollector().UniquePeers.Add(RemoteUserId.Handle);
    // Closes the connection and leaves the remaining sessions while the maps and the connection
    // still exist, so locally accepted sockets still send their leave message and report their
    // end.
    OnConnectionClosed(P2PCloseUnknown);
    SessionConnections.Empty();
    Connection.Reset();
}

// Decides which of two users leads the negotiation and wins when both invite at once: the one
// whose id text is greater without regard to ASCII case. Both sides run the same test with the
// arguments swapped, so for different texts exactly one gets true and no message is needed to
// agree. With "00ab" and "00A9" the first difference is b against 9, so the first user owns the
// connection.
bool FRtcPeer::IsConnectionOwner(FProductUserId Local, FProductUserId Remote)
{
    const FWideString A = IdText(Local);
    const FWideString B = IdText(Remote);
    const int32 Count = std::min(A.Len(), B.Len());
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const char16_t X = FoldAscii((*A)[Index]);
        const char16_t Y = FoldAscii((*B)[Index]);
        if (X != Y)
            return X > Y;
    }
    // One text is a prefix of the other, so the longer one wins. Equal texts give false in both
    // directions.
    return A.Len() > B.Len();
}

void FRtcPeer::MakeConnection()
{
    // A user talking to itself gets a loopback connection, which needs no owner; any other pair
    // gets a real one that is told which side it is.
    if (LocalUserId == RemoteUserId)
        Connection = MakeShared<FRtcLoopbackConnection>(PinSelf());
    else
        Connection = MakeShared<FRtcPeerConnection>(PinSelf(), IsConnectionOwner(LocalUserId, RemoteUserId));
}

bool FRtcPeer::IsConnected() const
{
    return Connection && Connection->IsConnected();
}

// ---- Signalling out ------------------------------------------------------------------------------------------------

bool FRtcPeer::SendSignalMessage(const FP2PSessionGuid& SessionGuid, int32 Type, FWideString&& Payload)
{
    // A sender set here takes the place of the client and is not given the session GUID. Without
    // one, a client that is gone counts as a failed send, which the callers handle like any other.
    if (SignalSender)
        return SignalSender(Type, Payload);
    const TSharedPointer<FP2PClient> Pinned = Client.Pin();
    return Pinned && Pinned->SendSignalMessage(LocalUserId, RemoteUserId, SessionGuid, Type, std::move(Payload));
}

bool FRtcPeer::SendInvitation(const FP2PSessionGuid& Guid, const FRtcSocketConnection& Socket)
{
    FP2PInvitationPayload Invitation;
    Invitation.Version = 1;
    Invitation.MinApiVersion = uint32(FRtcSocketConnection::MinProtocolVersion);
    Invitation.MaxApiVersion = uint32(FRtcSocketConnection::MaxProtocolVersion);
    Invitation.SocketName = SocketIdToString(Socket.SocketId);
    // An unset route goes out as 0, which the remote side would take for a real route id.
    // OpenSocketConnection therefore puts the id on the record before it calls this.
    Invitation.RouteId = Socket.LocalRouteId.IsSet() ? int32(Socket.LocalRouteId.GetValue()) : 0;
    return SendSignalMessage(Guid, int32(ESignalMessageType::RequestConnection), WriteInvitationPayload(Invitation));
}

bool FRtcPeer::SendAcceptance(const FP2PSessionGuid& Guid, const FRtcSocketConnection& Socket)
{
    // The acceptance carries no socket name: the receiver finds its record by the session GUID
    // alone, so Guid must be the one both sides hold.
    FP2PAcceptancePayload Acceptance;
    Acceptance.Version = 1;
    Acceptance.MinApiVersion = uint32(FRtcSocketConnection::MinProtocolVersion);
    Acceptance.MaxApiVersion = uint32(FRtcSocketConnection::MaxProtocolVersion);
    Acceptance.RouteId = Socket.LocalRouteId.IsSet() ? int32(Socket.LocalRouteId.GetValue()) : 0;
    return SendSignalMessage(Guid, int32(ESignalMessageType::AcceptConnection), WriteAcceptancePayload(Acceptance));
}

// ---- Socket connections --------------------------------------------------------------------------------------------

TSharedPointer<FRtcSocketConnection> FRtcPeer::AddSocketConnection(const TAV_P2P_SocketId& SocketId,
                                                                   const FP2PSessionGuid& Guid)
{
    // Enters the new record in the two maps that find it by GUID and by socket id. The route map
    // gets its entry later, once the route id that packets will carry is known.
    TSharedPointer<FRtcSocketConnection> Socket = MakeShared<FRtcSocketConnection>(PinSelf(), SocketId, Guid);
    SessionConnections.Add(Guid, Socket);
    SocketSessions.Add(SocketId, Guid);
    return Socket;
}

void FRtcPeer::StartSocketConnection(FRtcSocketConnection& Socket)
{
    // Does nothing when the connection is already running for another socket: the new socket
    // shares it. The GUID and the version are set before the start, so the negotiation begins
    // under the right session; a version not yet negotiated is passed as 0.
    if (Connection && Connection->IsClosed())
    {
        Connection->SetSessionGuid(Socket.SessionGuid);
        Connection->SetRemoteApiVersion(Socket.ProtocolVersion.IsSet() ? uint32(Socket.ProtocolVersion.GetValue()) : 0);
        Connection->StartConnection();
    }
}

TSharedPointer<FRtcSocketConnection> FRtcPeer::OpenSocketConnection(const TAV_P2P_SocketId& SocketId)
{
    TSharedPointer<FRtcSocketConnection> Socket = FindSocketConnection(SocketId);
    // Opening a socket that this side has already accepted changes nothing and sends nothing, so
    // repeated calls return the same record.
    if (Socket && Socket->IsAcceptedLocally())
        return Socket;
    // A record found but not yet accepted here comes from a remote invitation. It keeps its GUID,
    // so the answer names the session the remote side knows.
    if (!Socket)
        Socket = AddSocketConnection(SocketId, NewSessionGuid());
    const FP2PSessionGuid Guid = Socket->SessionGuid;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        RecordP2PConnectionStarted(Pinned, SocketId, Guid);

    // A route id already on the record is used again; taking a second one from the pool would
    // leave the first without a user.
    TOptionalValue<uint8> RouteId = Socket->LocalRouteId;
    if (!RouteId.IsSet())
        RouteId = RoutePool.Take();
    if (!RouteId.IsSet())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Unable to create connection, there are no unused channels. LocalUserId=[%s] RemoteUserId=[%s] "
                u"SocketId=[%s]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId));
        // This side has not accepted yet, so LeaveSession removes the record without a leave
        // message or a closed notification; the caller learns of it from the empty pointer.
        LeaveSession(Guid, false, P2PCloseTooManyConnections);
        return TSharedPointer<FRtcSocketConnection>();
    }
    // With itself the peer plays both sides: one route id serves as local and remote, the route is
    // mapped at once and the connection starts without any signalling.
    if (LocalUserId == RemoteUserId)
    {
        Socket->SetLocalRouteId(RouteId.GetValue());
        Socket->SetRemoteRouteId(RouteId.GetValue());
        RouteSessions.Add(int32(RouteId.GetValue()), Guid);
        if (Connection)
        {
            Connection->SetSessionGuid(Guid);
            Connection->StartConnection();
        }
        return Socket;
    }
    // Held for the send: the route id must be on the record the message names.
    Socket->LocalRouteId = RouteId;
    // When the remote invitation has already been taken in, opening the socket means accepting it;
    // otherwise this side invites and waits for the answer.
    const bool bAcceptance = Socket->IsAcceptedRemotely();
    const bool bSent = bAcceptance ? SendAcceptance(Guid, *Socket) : SendInvitation(Guid, *Socket);
    if (!bSent)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Unable to create new connection, unable to send signaling message. LocalUserId=[%s] "
                u"RemoteUserId=[%s] SocketId=[%s]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId));
        // The id was never handed to the record's flags: give it back here.
        if ((Socket->RouteIdFlags & FRtcSocketConnection::LocalRouteFlag) == 0)
        {
            RoutePool.GiveBack(RouteId.GetValue());
            Socket->LocalRouteId.Reset();
        }
        LeaveSession(Guid, false, P2PCloseNegotiationError);
        return TSharedPointer<FRtcSocketConnection>();
    }
    // The route id is confirmed on the record only after the message went out, so a failed send
    // does not leave a socket that looks accepted.
    Socket->SetLocalRouteId(RouteId.GetValue());
    // After an acceptance both sides have agreed and negotiation can begin. After an invitation
    // the start waits for HandleConnectionAccept.
    if (bAcceptance)
        StartSocketConnection(*Socket);
    return Socket;
}

// ---- Invitations and acceptances -----------------------------------------------------------------------------------

void FRtcPeer::HandleConnectionRequest(const FP2PSessionGuid& Guid, const FWideString& Payload)
{
    FP2PInvitationPayload Invitation;
    if (!ReadP2PPayloadText(Payload, Invitation))
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received malformed connection invitation. LocalUserId=[%s] RemoteUserId=[%s] Payload=[%s]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), Redacted);
        return;
    }
    if (!IsValidInvitation(Invitation))
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received invalid connection invitation. LocalUserId=[%s] RemoteUserId=[%s] Payload=[%s]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), Redacted);
        return;
    }
    // The name from the message becomes a socket id here, and all later lookups use this form, in
    // which case differences no longer matter.
    const TAV_P2P_SocketId SocketId = MakeSocketId(Invitation.SocketName);
    const uint8 ReceivedRoute = uint8(Invitation.RouteId);
    const int32 RemoteMin = Bound(Invitation.MinApiVersion);
    const int32 RemoteMax = Bound(Invitation.MaxApiVersion);
    // Two paths below can end without a common version, one for a known socket and one for a new
    // one, and both log the same text.
    const auto LogNoVersion = [&]
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Connection request failed, we do not support the P2P API Versions presented by the remote user. "
                u"LocalUserId=[%s] RemoteUserId=[%s] LocallySupportedApiVersions=[%u-%u] "
                u"RemoteSupportedApiVersions=[%u-%u]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), 3u, 4u, uint32(RemoteMin),
                uint32(RemoteMax));
    };
    // Safe form: a route id already carrying another session of this peer would misdirect that session's packets.
    if (const FP2PSessionGuid* Mapped = RouteSessions.Find(int32(ReceivedRoute)); Mapped && !(*Mapped == Guid))
    {
        // The same socket may come back under a new GUID with its old route, so that case goes on.
        // If route 7 carries "chat", an invitation for "voice" on route 7 is dropped, while one
        // for "CHAT" passes, because socket ids are compared without case.
        const TSharedPointer<FRtcSocketConnection>* Other = SessionConnections.Find(*Mapped);
        const bool bSameSocket = Other && *Other && SocketIdEquals((*Other)->SocketId, SocketId);
        if (!bSameSocket)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Received invalid connection invitation. LocalUserId=[%s] RemoteUserId=[%s] Payload=[%s]",
                    *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), Redacted);
            return;
        }
    }

    TSharedPointer<FRtcSocketConnection> Socket;
    bool bRestartAfterAcceptance = false;
    if (const FP2PSessionGuid* Known = SocketSessions.Find(SocketId))
    {
        // Copied by value, because the entry that Known points to may be removed just below.
        const FP2PSessionGuid Existing = *Known;
        const TSharedPointer<FRtcSocketConnection>* Found = SessionConnections.Find(Existing);
        Socket = Found ? *Found : TSharedPointer<FRtcSocketConnection>();
        // A socket id that leads to no record is a leftover. Removing it lets the invitation be
        // handled as one for a new socket.
        if (!Socket)
            SocketSessions.Remove(SocketId);
    }
    if (Socket)
    {
        const FP2PSessionGuid Existing = Socket->SessionGuid;
        const TOptionalValue<int32> Version = Socket->NegotiateProtocolVersion(RemoteMin, RemoteMax);
        if (!Version.IsSet())
        {
            LogNoVersion();
            // Without a common version the known session cannot go on either, so it is taken down,
            // and no leave message is sent.
            LeaveSession(Existing, false, P2PCloseNegotiationError);
            return;
        }
        // The remote side names another session for a socket known here, as happens when both
        // sides invite at the same moment. If this side has accepted, the owner's GUID wins: the
        // owner keeps its session and the other side swaps, so both end with the same one. If it
        // has not accepted, the older invitation gives way to the new one.
        if (!(Guid == Existing))
        {
            TAV_LOG(LogTAVP2P, Log,
                    u"Received invitation for new Session ID for Socket ID we already know about. LocalUserId=[%s] "
                    u"RemoteUserId=[%s] SocketId=[%s] ExistingSessionGuid=[%s] NewSessionGuid=[%s]",
                    *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId),
                    *SessionGuidToString(Existing), *SessionGuidToString(Guid));
            const bool bOwner = IsConnectionOwner(LocalUserId, RemoteUserId);
            if (Socket->IsAcceptedLocally() && bOwner)
            {
                // A remote side that had accepted and now invites afresh has lost the old session,
                // so the owner invites it again under the GUID it keeps. If it had not accepted
                // yet, the owner's own invitation has already gone out and the incoming one is
                // just ignored.
                if (Socket->IsAcceptedRemotely())
                {
                    TAV_LOG(LogTAVP2P, Log,
                            u"Sending connection invitation for an existing Session ID, ignoring incoming invitation "
                            u"and resending existing session. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s] "
                            u"OurSessionGuid=[%s] TheirSessionGuid=[%s]",
                            *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(),
                            *SocketIdToString(SocketId), *SessionGuidToString(Existing), *SessionGuidToString(Guid));
                    // A failed resend is only logged; the existing session stays as it was.
                    if (!SendInvitation(Existing, *Socket))
                    {
                        TAV_LOG(LogTAVP2P, Warning,
                                u"Failed to send signal message during connection invitation. LocalUserId=[%s] "
                                u"RemoteUserId=[%s] SocketId=[%s]",
                                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(),
                                *SocketIdToString(SocketId));
                    }
                }
                return;
            }
            if (Socket->IsAcceptedLocally())
            {
                TAV_LOG(
                    LogTAVP2P, Log,
                    u"Swapping to new Session ID. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s] NewSessionGuid=[%s]",
                    *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId),
                    *SessionGuidToString(Guid));
                // Moves the record from the old GUID to the new one. Socket holds it while it is
                // out of the map, and the GUID in the record must change along with the key,
                // because Tick and LeaveSession look sessions up by it.
                SessionConnections.Remove(Existing);
                Socket->SessionGuid = Guid;
                SessionConnections.Add(Guid, Socket);
                SocketSessions.Add(SocketId, Guid);
                if (Socket->RemoteRouteId.IsSet())
                {
                    // The route entry is changed in place, since the old GUID no longer leads to a
                    // record.
                    if (FP2PSessionGuid* Mapped = RouteSessions.Find(int32(Socket->RemoteRouteId.GetValue())))
                        *Mapped = Guid;
                }
                // Only a connection already running under the old session follows it and restarts its signalling:
                // naming the session on an idle one would start it before the acceptance, and its restart would
                // then cross the owner's first offer.
                const bool bFollows = Connection && Connection->GetSessionGuid() == Existing;
                // Taken before the GUID changes: an idle connection needs no restart, because the
                // acceptance below starts it.
                const bool bRunning = bFollows && !Connection->IsClosed();
                if (bFollows)
                    Connection->SetSessionGuid(Guid);
                if (Connection)
                    Connection->SetRemoteApiVersion(uint32(Version.GetValue()));
                // The restart is put off until the acceptance has been sent. With a negotiated
                // version of 3 the connection carries on under the new GUID without one.
                bRestartAfterAcceptance = bRunning && Version.GetValue() > 3;
            }
            else
            {
                TAV_LOG(LogTAVP2P, Log,
                        u"Removing existing invitation for new Session ID. LocalUserId=[%s] RemoteUserId=[%s] "
                        u"SocketId=[%s] NewSessionGuid=[%s]",
                        *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId),
                        *SessionGuidToString(Guid));
                // Nobody here accepted the old invitation, so it goes without a leave message and
                // without a closed notification.
                LeaveSession(Existing, false, P2PCloseClosedRemotely);
                // The new invitation gets a registered record of its own under its SessionGuid.
                Socket = AddSocketConnection(SocketId, Guid);
                // The fresh record has no version yet. The same bounds have just succeeded on the
                // old record, so the result is not checked again.
                Socket->NegotiateProtocolVersion(RemoteMin, RemoteMax);
                // A connection that is running for other sockets keeps its version; one that is
                // closed takes the version of this invitation for its next start.
                if (Connection && Connection->IsClosed())
                    Connection->SetRemoteApiVersion(uint32(Version.GetValue()));
            }
        }
    }
    else
    {
        // Counts records with no route flag on either side, which are the invitations no one here
        // has been told of or has accepted. Once there are MaxUnseenInvitations of them, another
        // unknown socket gets no record unless something listens for it, which bounds what a peer
        // can pile up by inviting under ever new names.
        int32 Unseen = 0;
        for (const auto& Entry : SessionConnections)
            Unseen += Entry.Value && Entry.Value->RouteIdFlags == 0 ? 1 : 0;
        const TSharedPointer<FP2PClient> Listening = Client.Pin();
        if (Unseen >= MaxUnseenInvitations &&
            !(Listening && Listening->HasConnectionRequestListener(LocalUserId, SocketId)))
        {
            TAV_LOG(LogTAVP2P, Log,
                    u"Received connection invitation request for unknown socket. LocalUserId=[%s] RemoteUserId=[%s] "
                    u"SocketId=[%s]",
                    *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId));
            return;
        }
        Socket = AddSocketConnection(SocketId, Guid);
        const TOptionalValue<int32> Version = Socket->NegotiateProtocolVersion(RemoteMin, RemoteMax);
        if (!Version.IsSet())
        {
            LogNoVersion();
            // The record had to exist for the negotiation, so on failure it is taken out of the
            // maps again.
            LeaveSession(Guid, false, P2PCloseNegotiationError);
            return;
        }
        if (Connection)
            Connection->SetRemoteApiVersion(uint32(Version.GetValue()));
    }

    const TSharedPointer<FP2PClient> Owner = Client.Pin();
    const bool bListener = Owner && Owner->HasConnectionRequestListener(LocalUserId, SocketId);
    // With no listener the record stays, without route flags, until Tick times it out. Its remote
    // route is not noted either, so opening the socket meanwhile sends an invitation under the
    // same GUID instead of an acceptance.
    if (!Socket->IsAcceptedLocally() && !bListener)
    {
        TAV_LOG(LogTAVP2P, Log,
                u"Received connection invitation request for unknown socket. LocalUserId=[%s] RemoteUserId=[%s] "
                u"SocketId=[%s]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId));
        return;
    }
    // The remote side may come back with another route id. Its old entry goes first, or packets on
    // that route would still lead to this session.
    if (Socket->RemoteRouteId.IsSet() && Socket->RemoteRouteId.GetValue() != ReceivedRoute)
        RouteSessions.Remove(int32(Socket->RemoteRouteId.GetValue()));
    RouteSessions.Add(int32(ReceivedRoute), Guid);
    Socket->SetRemoteRouteId(ReceivedRoute);
    // The remote route is now on the record, so when a listener answers by opening the socket,
    // OpenSocketConnection sends the acceptance. Until then nothing goes back to the remote side.
    if (!Socket->IsAcceptedLocally())
    {
        if (Owner)
            Owner->NotifyConnectionRequest(LocalUserId, RemoteUserId, SocketId);
        return;
    }
    // This side had already accepted, so it answers at once. The acceptance goes out before the
    // connection starts, because the remote side drops offers for a session it does not yet hold
    // as accepted by both.
    if (SendAcceptance(Guid, *Socket))
    {
        StartSocketConnection(*Socket);
        // The flag is set only when Connection was found running above, so the pointer needs no
        // test here.
        if (bRestartAfterAcceptance)
            Connection->RestartConnection();
    }
    else
    {
        // The remote side still counts on this session, so unlike the failures above this one
        // tries to tell it with a leave message.
        LeaveSession(Guid, true, P2PCloseNegotiationError);
    }
}

void FRtcPeer::HandleConnectionAccept(const FP2PSessionGuid& Guid, const FWideString& Payload)
{
    FP2PAcceptancePayload Acceptance;
    if (!ReadP2PPayloadText(Payload, Acceptance))
    {
        TAV_LOG(LogTAVP2P, Warning, u"Received malformed connection accept notification. Payload=[%s]", Redacted);
        return;
    }
    if (!IsValidAcceptance(Acceptance))
    {
        TAV_LOG(LogTAVP2P, Warning, u"Received invalid connection accept notification. Payload=[%s]", Redacted);
        return;
    }
    // An acceptance answers an invitation sent from here, so its GUID must already be known; no
    // record is made for one that is not.
    const TSharedPointer<FRtcSocketConnection>* Found = SessionConnections.Find(Guid);
    if (!Found || !*Found)
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received connection accept notification for unknown session id. SessionGuid=[%s] Payload=[%s]",
                *SessionGuidToString(Guid), Redacted);
        return;
    }
    const TSharedPointer<FRtcSocketConnection> Socket = *Found;
    // A session this side has not accepted cannot be completed by the remote side alone; the
    // record is left unchanged.
    if (!Socket->IsAcceptedLocally())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Received connection accept notification for session not accepted. SessionGuid=[%s] Payload=[%s]",
                *SessionGuidToString(Guid), Redacted);
        return;
    }
    // A repeated acceptance changes nothing: the route and version from the first one stay, and
    // the connection is not started again.
    if (Socket->IsAcceptedRemotely())
    {
        TAV_LOG(LogTAVP2P, Verbose,
                u"Received connection accept notification for session already accepted. SessionGuid=[%s] Payload=[%s]",
                *SessionGuidToString(Guid), Redacted);
        return;
    }
    const uint8 ReceivedRoute = uint8(Acceptance.RouteId);
    // Stricter than for invitations: a route that leads to another session is refused even for the
    // same socket, since an acceptance does not bring a new GUID. The record keeps waiting and can
    // still time out.
    if (const FP2PSessionGuid* Mapped = RouteSessions.Find(int32(ReceivedRoute)); Mapped && !(*Mapped == Guid))
    {
        TAV_LOG(LogTAVP2P, Warning, u"Received invalid connection accept notification. Payload=[%s]", Redacted);
        return;
    }
    const int32 RemoteMin = Bound(Acceptance.MinApiVersion);
    const int32 RemoteMax = Bound(Acceptance.MaxApiVersion);
    const TOptionalValue<int32> Version = Socket->NegotiateProtocolVersion(RemoteMin, RemoteMax);
    if (!Version.IsSet())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Connection accept notification request failed, we do not support the P2P API Versions presented by "
                u"the remote user. LocalUserId=[%s] RemoteUserId=[%s] LocallySupportedApiVersions=[%u-%u] "
                u"RemoteSupportedApiVersions=[%u-%u]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), 3u, 4u, uint32(RemoteMin),
                uint32(RemoteMax));
        // The remote side has accepted and believes the session is open, so it is sent a leave
        // message.
        LeaveSession(Guid, true, P2PCloseNegotiationError);
        return;
    }
    // The route must be mapped and on the record before the start, so that the first packets to
    // arrive can be matched to this session.
    RouteSessions.Add(int32(ReceivedRoute), Guid);
    Socket->SetRemoteRouteId(ReceivedRoute);
    StartSocketConnection(*Socket);
}

// ---- Negotiation messages ------------------------------------------------------------------------------------------

bool FRtcPeer::CheckNegotiationMessage(const FP2PSessionGuid& Guid, const FWideString& Payload, int32 Kind,
                                       bool bHasData, FWideString& OutData)
{
    // Shared gate for the four negotiation messages. It reads the payload form that belongs to
    // Kind, then requires version 1, data where the kind carries it, a known session and
    // acceptance by both sides. The order decides which text is logged, and the first failed test
    // drops the message without touching the session.
    const FNegotiationTexts& Texts = NegotiationTexts[Kind];
    uint32 Version = 0;
    bool bRead = false;
    // Candidates keep their text in a field of their own, so they need another payload type than
    // offers and answers.
    if (Kind == 2)
    {
        FP2PCandidateAddressesPayload Read;
        bRead = ReadP2PPayloadText(Payload, Read);
        Version = Read.Version;
        OutData = std::move(Read.Candidate);
    }
    else if (bHasData)
    {
        FP2PDataPayload Read;
        bRead = ReadP2PPayloadText(Payload, Read);
        Version = Read.Version;
        OutData = std::move(Read.Data);
    }
    else
    {
        FP2PVersionPayload Read;
        bRead = ReadP2PPayloadText(Payload, Read);
        Version = Read.Version;
    }
    if (!bRead)
    {
        TAV_LOG(LogTAVP2P, Warning, Texts.Malformed, Redacted);
        return false;
    }
    // OutData may already be filled when a test fails, so callers use it only after a true result.
    if (Version != 1 || (bHasData && OutData.IsEmpty()))
    {
        TAV_LOG(LogTAVP2P, Warning, Texts.Invalid, Redacted);
        return false;
    }
    const TSharedPointer<FRtcSocketConnection>* Found = SessionConnections.Find(Guid);
    if (!Found || !*Found)
    {
        TAV_LOG(LogTAVP2P, Warning, Texts.Unknown, *SessionGuidToString(Guid), Redacted);
        return false;
    }
    // Acceptance by one side is not enough: before both have accepted, the connection may not have
    // been started for this session.
    if (!(*Found)->IsFullyAccepted())
    {
        TAV_LOG(LogTAVP2P, Warning, Texts.NotAccepted, *SessionGuidToString(Guid), Redacted);
        return false;
    }
    // The one failure that is not logged. A true result tells the callers that Connection can be
    // used without another test.
    return Connection.IsValid();
}

void FRtcPeer::HandleConnectionOffer(const FP2PSessionGuid& Guid, const FWideString& Payload)
{
    FWideString Data;
    if (CheckNegotiationMessage(Guid, Payload, 0, true, Data))
        Connection->IncomingOffer(Data);
}

void FRtcPeer::HandleConnectionAnswer(const FP2PSessionGuid& Guid, const FWideString& Payload)
{
    FWideString Data;
    if (CheckNegotiationMessage(Guid, Payload, 1, true, Data))
        Connection->IncomingAnswer(Data);
}

void FRtcPeer::HandleConnectionCandidate(const FP2PSessionGuid& Guid, const FWideString& Payload)
{
    FWideString Data;
    if (CheckNegotiationMessage(Guid, Payload, 2, true, Data))
        Connection->IncomingCandidate(Data);
}

void FRtcPeer::HandleConnectionRenegotiate(const FP2PSessionGuid& Guid, const FWideString& Payload)
{
    FWideString Data;
    // A renegotiation request carries nothing but its version, so the data test is off and Data
    // stays empty.
    if (CheckNegotiationMessage(Guid, Payload, 3, false, Data))
        Connection->IncomingRenegotiationRequest();
}

// ---- Packets -------------------------------------------------------------------------------------------------------

void FRtcPeer::CountSent(FRtcSocketConnection& Socket, int64 Bytes)
{
    // Adds to the socket, to the traffic figures if there are any and to the client's usage
    // figures. Callers pass the payload size, and only after a send succeeded, so a packet that
    // waits in the queue is counted once, when it leaves.
    Socket.BytesSent += Bytes;
    if (TrafficStats)
        TrafficStats->BytesSent += Bytes;
    if (const TSharedPointer<FP2PClient> Owner = Client.Pin())
        Owner->GetUsageCollector().BytesSent += Bytes;
}

TAV_EResult FRtcPeer::SendDirect(FRtcSocketConnection& Socket, uint32 Reliability, uint8 Channel,
                                 const TArray<uint8>& Payload, bool bForce)
{
    // Local acceptance is tested first because the send below reads LocalRouteId, which such a
    // socket has. The two failures return different codes; SendPacket treats both alike and queues
    // the packet.
    if (!Socket.IsAcceptedLocally())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Failed to SendPacket, provided connection isn't accepted. LocalUserId=[%s] RemoteUserId=[%s] "
                u"SocketId=[%s]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(Socket.SocketId));
        return TAV_UnexpectedError;
    }
    if (!IsConnected())
    {
        TAV_LOG(LogTAVP2P, Warning,
                u"Failed to SendPacket, provided connection isn't connected. LocalUserId=[%s] RemoteUserId=[%s] "
                u"SocketId=[%s]",
                *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(Socket.SocketId));
        return TAV_NoConnection;
    }
    // The local route id travels with the packet: it is the one the remote side learned from the
    // invitation or acceptance, and by it the remote side finds the session. Bytes are not counted
    // here.
    return Connection->SendData(Reliability, Socket.LocalRouteId.GetValue(), Channel, Payload, bForce);
}

TAV_EResult FRtcPeer::SendPacket(const TAV_P2P_SocketId& SocketId, uint8 Channel, const TArray<uint8>& Payload,
                                 bool bQueueUntilConnected, uint32 Reliability, bool bOpenPermitted)
{
    TSharedPointer<FRtcSocketConnection> Socket = FindSocketConnection(SocketId);
    if (!Socket || !Socket->IsAcceptedLocally())
    {
        if (!bOpenPermitted)
        {
            TAV_LOG(LogTAVP2P, Warning,
                    u"Unable to send packet, there is no open connection by the provided SocketId. LocalUserId=[%s] "
                    u"RemoteUserId=[%s] SocketId=[%s]",
                    *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SocketIdToString(SocketId));
            return TAV_NoConnection;
        }
        // Read before the attempt, because OpenSocketConnection returns the same empty pointer for
        // a full pool and for a failed signal. With no route left the caller gets
        // TAV_LimitExceeded, otherwise TAV_NoConnection.
        const bool bRoutesLeft = RoutePool.NumInUse() < FRtcRouteIdPool::Capacity;
        Socket = OpenSocketConnection(SocketId);
        if (!Socket)
            return bRoutesLeft ? TAV_NoConnection : TAV_LimitExceeded;
    }
    if (Socket->IsFullyAccepted() && IsConnected())
    {
        // While older packets wait, a new one must join the queue behind them; sent directly, it
        // would overtake them.
        if (!Socket->HasDelayedPackets())
        {
            const TAV_EResult Result = SendDirect(*Socket, Reliability, Channel, Payload, false);
            if (Result == TAV_Success)
            {
                CountSent(*Socket, int64(Payload.Num()));
                return Result;
            }
            // The limit is reported to the caller and the packet is neither sent nor queued. Other
            // failures fall through to the queue, and Tick tries again.
            if (Result == TAV_LimitExceeded)
                return Result;
        }
        TArray<uint8> Copy = Payload;
        return Socket->QueueOutgoingPacket(int32(Reliability), Channel, std::move(Copy));
    }
    // A caller that does not want to wait loses the packet but still gets success. The socket may
    // have been opened just above, so later packets can get through.
    if (!bQueueUntilConnected)
        return TAV_Success;
    TArray<uint8> Copy = Payload;
    return Socket->QueueOutgoingPacket(int32(Reliability), Channel, std::move(Copy));
}

// Puts a loopback packet into the local user's own incoming queue. False means that the session,
// the client or the player state is missing; a packet that the queue itself refuses still gives
// true.
bool FRtcPeer::DeliverToSelf(const FP2PSessionGuid& SessionGuid, uint8 Channel, const TArray<uint8>& Payload)
{
    const TSharedPointer<FRtcSocketConnection>* Found = SessionConnections.Find(SessionGuid);
    if (!Found || !*Found)
        return false;
    const TSharedPointer<FP2PClient> Owner = Client.Pin();
    const TSharedPointer<FP2PLocalPlayerState> State =
        Owner ? Owner->GetOrCreateLocalPlayerState(LocalUserId) : TSharedPointer<FP2PLocalPlayerState>();
    if (!State)
        return false;
    FP2PIncomingPacket Packet;
    Packet.RemoteUserId = RemoteUserId;
    Packet.SocketId = (*Found)->SocketId;
    Packet.Channel = Channel;
    Packet.Payload = Payload;
    Packet.ReceivedTime = FPlatformClockSeam::Seconds();
    // Received bytes are counted only for packets the queue took.
    if (State->QueueIncomingPacket(*Found, true, std::move(Packet)))
    {
        (*Found)->BytesReceived += int64(Payload.Num());
        if (TrafficStats)
            TrafficStats->BytesReceived += int64(Payload.Num());
    }
    return true;
}

// ---- Leaving, closing, events --------------------------------------------------------------------------------------

void FRtcPeer::LeaveSession(const FP2PSessionGuid& SessionGuid, bool bSendLeave, uint32 Reason)
{
    const TSharedPointer<FRtcSocketConnection>* Found = SessionConnections.Find(SessionGuid);
    // A session already left ends here, so a second call for the same GUID, for instance from a
    // listener, does no work twice.
    if (!Found || !*Found)
    {
        TAV_LOG(
            LogTAVP2P, Verbose,
            u"Attempted to leave session that we do not belong to. LocalUserId=[%s] RemoteUserId=[%s] SessionGuid=[%s]",
            *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(), *SessionGuidToString(SessionGuid));
        return;
    }
    // Held until the end: listeners may remove more of this peer.
    const TSharedPointer<FRtcSocketConnection> Socket = *Found;
    const TSharedPointer<FRtcPeer> Self = PinSelf();
    // Read before the record is taken down, because the closed notification at the end depends on
    // it.
    const bool bWasAcceptedLocally = Socket->IsAcceptedLocally();
    // Sent before anything is removed. The remote side hears nothing if this side never accepted,
    // if the caller asked for silence or if the peer is the local user itself.
    if (bWasAcceptedLocally && bSendLeave && !(LocalUserId == RemoteUserId))
        SendSignalMessage(SessionGuid, int32(ESignalMessageType::LeaveConnection), WriteVersionPayload(1));
    // Out of the map before anything is reported, so code that runs from here on no longer finds
    // the session.
    SessionConnections.Remove(SessionGuid);
    Socket->ReportConnectionEnd(Reason);
    // The socket id may already lead to a newer session, whose entry must stay.
    if (const FP2PSessionGuid* Mapped = SocketSessions.Find(Socket->SocketId); Mapped && *Mapped == SessionGuid)
        SocketSessions.Remove(Socket->SocketId);

    // The shared connection bears the GUID of the session being left, so it needs another name or
    // has to close. With sessions A and B accepted and the connection named after A, leaving A
    // renames it to B and traffic goes on; leaving B then closes it. Sessions not accepted by both
    // sides do not keep it open.
    if (Connection && !Connection->IsClosed() && Connection->GetSessionGuid() == SessionGuid)
    {
        TSharedPointer<FRtcSocketConnection> Next;
        for (const auto& Entry : SessionConnections)
        {
            if (Entry.Value && Entry.Value->IsFullyAccepted())
            {
                Next = Entry.Value;
                break;
            }
        }
        if (Next)
        {
            TAV_LOG(LogTAVP2P, Log,
                    u"Using new Session ID for connection with peer. RemoteUserId=[%s] OldSessionGuid=[%s] "
                    u"NewSessionGuid=[%s]",
                    *RemoteUserId.ToRedactedString(), *SessionGuidToStringOrUnset(SessionGuid),
                    *SessionGuidToStringOrUnset(Next->SessionGuid));
            Connection->SetSessionGuid(Next->SessionGuid);
        }
        else
        {
            TAV_LOG(LogTAVP2P, Log,
                    u"Closing connection with peer, as there are no longer any accepted connections. RemoteUserId=[%s]",
                    *RemoteUserId.ToRedactedString());
            Connection->Close(Reason, false);
            // The zero GUID stands for no session, so a later session cannot be mistaken for the
            // one just left.
            Connection->SetSessionGuid(FP2PSessionGuid());
        }
    }
    // Comes last, when the maps and the connection are settled, so a listener that opens the
    // socket again starts from a finished state. An invitation never accepted here ends without
    // this notification.
    if (bWasAcceptedLocally)
    {
        if (const TSharedPointer<FP2PClient> Owner = Client.Pin())
            Owner->NotifyConnectionClosed(LocalUserId, RemoteUserId, Socket->SocketId, Reason);
    }
}

void FRtcPeer::OnConnectionClosed(uint32 Reason)
{
    if (EventTap)
        EventTap(FEvent{FEvent::EKind::Closed, 0, 0, Reason});
    // Closed before the sessions are left; otherwise LeaveSession would pass the connection from
    // one remaining session to the next.
    if (Connection && !Connection->IsClosed())
        Connection->Close(Reason, false);
    // The GUIDs are copied because LeaveSession removes entries from the map being read. One that
    // a listener has removed in the meantime is skipped by the lookup in LeaveSession.
    TArray<FP2PSessionGuid> Sessions;
    for (const auto& Entry : SessionConnections)
        Sessions.Add(Entry.Key);
    for (const FP2PSessionGuid& Guid : Sessions)
        LeaveSession(Guid, true, Reason);
}

void FRtcPeer::OnConnectionEstablished(int32 ConnectionType, int32 NetworkType)
{
    if (EventTap)
        EventTap(FEvent{FEvent::EKind::Established, ConnectionType, NetworkType, 0});
    // Listeners may drop the last outside pointer to this peer; this one keeps it alive until the
    // loop is done.
    const TSharedPointer<FRtcPeer> Self = PinSelf();
    TArray<TAV_P2P_SocketId> Sockets;
    for (const auto& Entry : SocketSessions)
        Sockets.Add(Entry.Key);
    for (const TAV_P2P_SocketId& SocketId : Sockets)
    {
        // Looked up again for each id, since a listener called for an earlier socket may have
        // closed this one. Sockets still waiting for an acceptance are passed over.
        const TSharedPointer<FRtcSocketConnection> Socket = FindSocketConnection(SocketId);
        if (!Socket || !Socket->IsFullyAccepted())
            continue;
        // Set before the client is told, so a listener already finds the new state on the record.
        Socket->bEstablishedNotified = true;
        if (const TSharedPointer<FP2PClient> Owner = Client.Pin())
            Owner->NotifyConnectionEstablished(LocalUserId, RemoteUserId, SocketId, ConnectionType, NetworkType);
    }
}

void FRtcPeer::OnConnectionInterrupted()
{
    if (EventTap)
        EventTap(FEvent{FEvent::EKind::Interrupted, 0, 0, 0});
    const TSharedPointer<FRtcPeer> Self = PinSelf();
    TArray<TAV_P2P_SocketId> Sockets;
    for (const auto& Entry : SocketSessions)
        Sockets.Add(Entry.Key);
    for (const TAV_P2P_SocketId& SocketId : Sockets)
    {
        const TSharedPointer<FRtcSocketConnection> Socket = FindSocketConnection(SocketId);
        if (!Socket || !Socket->IsFullyAccepted())
            continue;
        // Undoes the mark made by OnConnectionEstablished. The session itself stays in the maps,
        // so a connection that recovers can announce the socket again.
        Socket->bEstablishedNotified = false;
        if (const TSharedPointer<FP2PClient> Owner = Client.Pin())
            Owner->NotifyConnectionInterrupted(LocalUserId, RemoteUserId, SocketId);
    }
}

void FRtcPeer::Tick(TArray<TAV_P2P_SocketId>& OutTimedOut)
{
    FPlatformScope Scope("Vell::Tarnwick::FRtcPeer::Tick");
    const TSharedPointer<FRtcPeer> Self = PinSelf();
    // The connection goes first, so the time-outs and the queue below work with its state of this
    // tick.
    if (Connection)
        Connection->Tick();
    const double Now = FPlatformClockSeam::Seconds();
    // Records are held by strong pointers in a copy, because the loop removes entries and sending
    // may lead to further changes.
    TArray<TSharedPointer<FRtcSocketConnection>> Sockets;
    for (const auto& Entry : SessionConnections)
        Sockets.Add(Entry.Value);
    for (const TSharedPointer<FRtcSocketConnection>& Socket : Sockets)
    {
        // A record that left the map after the copy was made gets no more time-outs or sends.
        if (!Socket || !SessionConnections.Find(Socket->SessionGuid))
            continue;
        // The age is counted from creation: made at 100 seconds with a time-out of 30, the record
        // goes at the first tick from 130 on. A time-out of 0 keeps it indefinitely.
        if (Socket->RouteIdFlags == 0)
        {
            // An invitation nobody listened for: dropped without a word once its time is up.
            if (Socket->ConnectionTimeoutSeconds != 0 &&
                Now - Socket->CreatedSeconds >= double(Socket->ConnectionTimeoutSeconds))
            {
                Socket->ReportConnectionEnd(P2PCloseTimedOut);
                if (const FP2PSessionGuid* Mapped = SocketSessions.Find(Socket->SocketId);
                    Mapped && *Mapped == Socket->SessionGuid)
                    SocketSessions.Remove(Socket->SocketId);
                SessionConnections.Remove(Socket->SessionGuid);
            }
            continue;
        }
        if (!Socket->IsFullyAccepted())
        {
            // One side has accepted and the other has not answered. The time runs from the last
            // activity, so activity puts the end off, and a record with no activity noted does not
            // time out here.
            if (Socket->ConnectionTimeoutSeconds != 0 && Socket->LastActivitySeconds.IsSet() &&
                Now - Socket->LastActivitySeconds.GetValue() >= double(Socket->ConnectionTimeoutSeconds))
            {
                Socket->ReportConnectionEnd(P2PCloseTimedOut);
                TAV_LOG(LogTAVP2P, Warning,
                        u"Removing connection that has timed out. LocalUserId=[%s] RemoteUserId=[%s] SocketId=[%s] "
                        u"SessionGuid=[%s]",
                        *LocalUserId.ToRedactedString(), *RemoteUserId.ToRedactedString(),
                        *SocketIdToString(Socket->SocketId), *SessionGuidToString(Socket->SessionGuid));
                // The caller gets the socket id and can report it; no leave message and no closed
                // notification are sent from here.
                OutTimedOut.Add(Socket->SocketId);
                if (const FP2PSessionGuid* Mapped = SocketSessions.Find(Socket->SocketId);
                    Mapped && *Mapped == Socket->SessionGuid)
                    SocketSessions.Remove(Socket->SocketId);
                SessionConnections.Remove(Socket->SessionGuid);
            }
            // Sockets accepted by both sides get past this point, so their waiting packets are
            // sent and no time-out applies to them here.
            continue;
        }
        // Sends waiting packets oldest first. The connection is tested again before each one,
        // because a send may have ended it.
        while (IsConnected() && Socket->HasDelayedPackets())
        {
            FRtcSocketConnection::FDelayedPacket* Head = Socket->PeekDelayedPacket();
            // The head is popped only after a successful send, so a packet that fails keeps its
            // place and is tried again at the next tick.
            if (SendDirect(*Socket, uint32(Head->Reliability), Head->Channel, Head->Payload, true) != TAV_Success)
                break;
            CountSent(*Socket, int64(Head->Payload.Num()));
            Socket->PopDelayedPacket();
        }
    }
}
} // namespace Vell::Tarnwick
