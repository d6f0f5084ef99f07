/// \file Two players' peer connections negotiated through signalling and the local backend's messaging relay: the
/// offer, answer and candidates travel as P2P signalling messages between the players' messaging channels, both
/// connections reach Connected, and packets cross on all three channels. Its own process: the account-id registry
/// is process-wide.
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include "Core/Logging/LogCategories.h"
#include "Support/P2PPlayerSupport.h"
#include "Support/TwoPlayerFixture.h"

#include <set>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;

class RtcPeerConnectionRelayTest : public TavTest::FP2PTwoPlayerTest
{
protected:
    void SetUp() override
    {
        ExtraConfig += "[P2PClient]\nNetworkAddressAllowList=127.0.0.1\nIceServers=turn:127.0.0.1:9\n";
        FP2PTwoPlayerTest::SetUp();
    }
    void TearDown() override
    {
        // The connections let go of their WebRTC connections before the components stop their threads.
        for (FPlayer* Player : {&One, &Two})
        {
            if (const TSharedPointer<FRtcPeer> Peer = PeerOf(*Player, Player == &One ? Two : One))
                Peer->OnConnectionClosed(P2PCloseUnknown), Peer->Connection.Reset();
        }
        FP2PTwoPlayerTest::TearDown();
    }
    static TSharedPointer<FRtcPeer> PeerOf(const FPlayer& At, const FPlayer& Remote)
    {
        const TSharedPointer<FP2PClient> P2P = At.Component<FP2PClient>();
        return P2P ? P2P->FindOrAddPeer(At.ProductUser, Remote.ProductUser) : TSharedPointer<FRtcPeer>();
    }
    static FRtcPeerConnection& ConnectionOf(const FPlayer& At, const FPlayer& Remote)
    {
        return *static_cast<FRtcPeerConnection*>(PeerOf(At, Remote)->Connection.Get());
    }
    bool TickConnectionsUntil(const std::function<bool()>& Done, double Seconds = 30.0)
    {
        return TickUntil(
            [&]
            {
                ConnectionOf(One, Two).Tick();
                ConnectionOf(Two, One).Tick();
                return Done();
            },
            Seconds);
    }
    static std::string Describe(const FPlayer& At, const FPlayer& Remote)
    {
        std::string Out = At.Name + (FRtcPeer::IsConnectionOwner(At.ProductUser, Remote.ProductUser) ? " owner:" : ":");
        for (const auto& Entry : PeerOf(At, Remote)->SessionConnections)
            Out += " [" + Narrow(SessionGuidToString(Entry.Key)) + " flags " +
                   std::to_string(Entry.Value->RouteIdFlags) + " established " +
                   std::to_string(Entry.Value->bEstablishedNotified) + "]";
        return Out;
    }
    static FP2PSessionGuid Guid()
    {
        FP2PSessionGuid Made;
        Made.Words[0] = 0x72;
        Made.Words[2] = 0x71;
        return Made;
    }
};
} // namespace

// Both players send first on the same socket: the invitations cross, the owner keeps its session, the other side
// swaps to it and accepts, and the one session carries packets both ways.
TEST_F(RtcPeerConnectionRelayTest, CrossingInvitationsEndInOneSessionThatCarriesPackets)
{
    const TAV_P2P_SocketId Socket = MakeSocketId(u"Game");
    TArray<uint8> Hello;
    Hello.Add(0x48);
    for (FPlayer* Player : {&One, &Two})
    {
        const TSharedPointer<FRtcPeer> Peer = PeerOf(*Player, Player == &One ? Two : One);
        ASSERT_TRUE(Peer);
        ASSERT_TRUE(Peer->Connection);
        EXPECT_EQ(Peer->SendPacket(Socket, 7, Hello, true, 2, true), TAV_Success) << "queued until connected";
    }
    const auto Established = [&](const FPlayer& At, const FPlayer& Remote)
    {
        const TSharedPointer<FRtcSocketConnection> Connection = PeerOf(At, Remote)->FindSocketConnection(Socket);
        return Connection && Connection->IsFullyAccepted() && Connection->bEstablishedNotified &&
               ConnectionOf(At, Remote).IsConnected();
    };
    TArray<TAV_P2P_SocketId> TimedOut;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            PeerOf(One, Two)->Tick(TimedOut);
            PeerOf(Two, One)->Tick(TimedOut);
            return Established(One, Two) && Established(Two, One);
        },
        30.0))
        << Narrow(ConnectionOf(One, Two).Describe()) << "\n"
        << Narrow(ConnectionOf(Two, One).Describe()) << "\n"
        << Describe(One, Two) << "\n"
        << Describe(Two, One);
    EXPECT_EQ(TimedOut.Num(), 0);
    const TSharedPointer<FRtcSocketConnection> AtOne = PeerOf(One, Two)->FindSocketConnection(Socket);
    const TSharedPointer<FRtcSocketConnection> AtTwo = PeerOf(Two, One)->FindSocketConnection(Socket);
    EXPECT_TRUE(AtOne->SessionGuid == AtTwo->SessionGuid) << "one session";
    EXPECT_EQ(PeerOf(One, Two)->SessionConnections.Num(), 1);
    EXPECT_EQ(PeerOf(Two, One)->SessionConnections.Num(), 1);
    EXPECT_EQ(AtOne->ProtocolVersion.GetValue(), 4);
    EXPECT_TRUE(AtOne->LocalRouteId.GetValue() == AtTwo->RemoteRouteId.GetValue());

    // The queued packet went out on the first tick after Connected; then one packet per reliability.
    for (uint32 Reliability = 0; Reliability < 3; ++Reliability)
    {
        TArray<uint8> Payload;
        Payload.Add(uint8(Reliability));
        Payload.Add(0x5A);
        EXPECT_EQ(PeerOf(One, Two)->SendPacket(Socket, 7, Payload, false, Reliability, false), TAV_Success);
    }
    const TSharedPointer<FP2PLocalPlayerState> State =
        Two.Component<FP2PClient>()->GetOrCreateLocalPlayerState(Two.ProductUser);
    std::set<int32> Kinds;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            PeerOf(One, Two)->Tick(TimedOut);
            PeerOf(Two, One)->Tick(TimedOut);
            State->ProcessAsyncPackets(~uint32(0));
            for (;;)
            {
                TOptionalValue<uint8> Any;
                TOptionalValue<FP2PIncomingPacket> Packet = State->PopNextPacket(Any);
                if (!Packet.IsSet())
                    break;
                EXPECT_EQ(Packet.GetValue().Channel, 7);
                EXPECT_EQ(Packet.GetValue().RemoteUserId, One.ProductUser);
                EXPECT_TRUE(SocketIdEquals(Packet.GetValue().SocketId, Socket));
                Kinds.insert(Packet.GetValue().Payload[0]);
            }
            return Kinds.size() == 4;
        },
        30.0));
    EXPECT_EQ(Kinds.count(0x48), 1u) << "the packet queued before the connection";

    // A leave on one side closes the other's socket.
    PeerOf(One, Two)->LeaveSession(AtOne->SessionGuid, true, P2PCloseClosedLocally);
    EXPECT_FALSE(PeerOf(One, Two)->FindSocketConnection(Socket));
    ASSERT_TRUE(TickUntil([&] { return !PeerOf(Two, One)->FindSocketConnection(Socket); }, 30.0));
}
