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

class RtcPeerConnectionRelayTest : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        bWithProductUsers = true;
        ExtraConfig += "[P2PClient]\nNetworkAddressAllowList=127.0.0.1\nIceServers=turn:127.0.0.1:9\n";
        FTwoPlayerTest::SetUp();
        if (HasFatalFailure())
            return;
        for (FPlayer* Player : {&One, &Two})
        {
            TavTest::PrepareP2PPlayer(*Player);
            if (HasFatalFailure())
                return;
        }
    }
    void TearDown() override
    {
        // The connections let go of their WebRTC connections before the components stop their threads.
        for (FPlayer* Player : {&One, &Two})
            if (const TSharedPointer<FRtcPeer> Peer = PeerOf(*Player, Player == &One ? Two : One))
                Peer->Connection.Reset();
        FTwoPlayerTest::TearDown();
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
    static FP2PSessionGuid Guid()
    {
        FP2PSessionGuid Made;
        Made.Words[0] = 0x72;
        Made.Words[2] = 0x71;
        return Made;
    }
};
} // namespace

TEST_F(RtcPeerConnectionRelayTest, PlayersConnectThroughSignallingAndCarryPackets)
{
    const TAV_P2P_SocketId Socket = MakeSocketId(u"Game");
    for (FPlayer* Player : {&One, &Two})
    {
        const FPlayer& Remote = Player == &One ? Two : One;
        const TSharedPointer<FRtcPeer> Peer = PeerOf(*Player, Remote);
        ASSERT_TRUE(Peer);
        Peer->MakeConnection();
        const auto Connection = MakeShared<FRtcSocketConnection>(Peer, Socket, Guid());
        Connection->SetLocalRouteId(1);
        Connection->SetRemoteRouteId(1);
        Peer->SessionConnections.Add(Guid(), Connection);
        Peer->SocketSessions.Add(Socket, Guid());
        Peer->RouteSessions.Add(1, Guid());
        ConnectionOf(*Player, Remote).SetRemoteApiVersion(4);
    }
    for (FPlayer* Player : {&One, &Two})
        ConnectionOf(*Player, Player == &One ? Two : One).SetSessionGuid(Guid());
    ASSERT_TRUE(TickConnectionsUntil([&] { return ConnectionOf(One, Two).IsConnected() && ConnectionOf(Two, One).IsConnected(); }))
        << Narrow(ConnectionOf(One, Two).Describe()) << "\n" << Narrow(ConnectionOf(Two, One).Describe());
    for (FPlayer* Player : {&One, &Two})
    {
        const TSharedPointer<FRtcPeer> Peer = PeerOf(*Player, Player == &One ? Two : One);
        ASSERT_EQ(Peer->Events.Num(), 1);
        EXPECT_EQ(Peer->Events[0].ConnectionType, P2PConnectionEventNew);
        EXPECT_EQ(Peer->Events[0].NetworkType, P2PNetworkDirect);
        std::set<int32> Kinds;
        for (const FRtcPeerSignal& Signal : Peer->Signals)
            Kinds.insert(Signal.Type);
        // The owner receives the answer, the other side the offer; both receive candidates.
        EXPECT_TRUE(Kinds.count(3) + Kinds.count(4) == 1) << Player->Name;
        EXPECT_TRUE(Kinds.count(5) == 1) << Player->Name;
    }

    // One packet on each channel from One to Two, through the received path into Two's queues.
    for (uint32 Reliability = 0; Reliability < 3; ++Reliability)
    {
        TArray<uint8> Payload;
        Payload.Add(uint8(Reliability));
        Payload.Add(0x5A);
        EXPECT_EQ(ConnectionOf(One, Two).SendData(Reliability, 1, 7, Payload, false), TAV_Success);
    }
    const TSharedPointer<FP2PLocalPlayerState> State =
        Two.Component<FP2PClient>()->GetOrCreateLocalPlayerState(Two.ProductUser);
    std::set<int32> Kinds;
    ASSERT_TRUE(TickConnectionsUntil(
        [&]
        {
            State->ProcessAsyncPackets(~uint32(0));
            for (;;)
            {
                TOptionalValue<uint8> Any;
                TOptionalValue<FP2PIncomingPacket> Packet = State->PopNextPacket(Any);
                if (!Packet.IsSet())
                    break;
                EXPECT_EQ(Packet.GetValue().Channel, 7);
                EXPECT_EQ(Packet.GetValue().RemoteUserId, One.ProductUser);
                Kinds.insert(Packet.GetValue().Payload[0]);
            }
            return Kinds.size() == 3;
        }));
}
