/// \file Two players through the exported P2P functions over paths a firewall shapes, in a network namespace of
/// their own (nftables rules touch nothing outside it): with every direct path between them blocked and only the
/// TURN relay's own traffic open, the default relay setting connects them through the relay, also when the owner's
/// candidates reach the other player with its acceptance; with their first direct checks refused they meet through
/// the relay and end on the direct path; with a twentieth of their sends refused at random, their relay at hand,
/// they connect forty times, each time directly, and every reliable packet arrives.
/// Its own process: the account-id registry is process-wide.
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/P2PText.h"
#include "Sdk/Services/P2P/RtcPeer.h"

#include "Support/P2PShapedPathFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;

class P2PHardPathsTest : public TavTest::FP2PShapedPathTest
{
protected:
    void TearDown() override
    {
        TavTest::NftDeleteTable("paths");
        TavTest::NftDeleteTable("loss");
        FP2PShapedPathTest::TearDown();
    }

    // The player last heard its connection established on the direct path.
    static bool EndsDirect(const TavTest::FP2PHeard& Heard)
    {
        return !Heard.Established.empty() && Heard.Established.back() == TAV_NCT_DirectConnection;
    }
    // Ticks until both players have heard what Reached looks for, or either hears a close; whether both did first.
    bool BothBeforeAClose(const std::function<bool(const TavTest::FP2PHeard&)>& Reached)
    {
        TickUntil(
            [&] {
                return (Reached(HeardOne) && Reached(HeardTwo)) || !HeardOne.Closed.empty() || !HeardTwo.Closed.empty();
            },
            60.0);
        return Reached(HeardOne) && Reached(HeardTwo) && HeardOne.Closed.empty() && HeardTwo.Closed.empty();
    }

    TAV_EResult Send(const FPlayer& From, const FPlayer& To, uint8 Byte) const
    {
        return TavTest::SendP2PByte(P2P(From), From.ProductUser.Handle, To.ProductUser.Handle, Socket, Byte);
    }

    // The bytes of every packet waiting for the player (all from the other one).
    std::vector<uint8> ReceiveAll(const FPlayer& At) const
    {
        std::map<TAV_ProductUserId, std::vector<uint8>> BySender;
        TavTest::ReceiveP2PBytes(P2P(At), At.ProductUser.Handle, BySender);
        return BySender.empty() ? std::vector<uint8>() : BySender.begin()->second;
    }

    void OpenOnlyTheRelay();
    void ExpectConnectedThroughTheRelay(const FPlayer& Opener);

    const TAV_P2P_SocketId Socket = MakeSocketId(u"Game");
};

// Player ports, one range each, so that the rules can tell the paths apart.
constexpr uint16 OnePorts = 50100;
constexpr uint16 TwoPorts = 50200;
constexpr uint16 MorePorts = 9;

std::string Range(uint16 First, uint16 Last)
{
    return std::to_string(First) + "-" + std::to_string(Last);
}
} // namespace

// Direct UDP between the players is blocked both ways, host to host, host to relay and relay to host: the players'
// own sends on those paths are refused (as a host firewall's drop gives), the relay's to the players are lost on
// their way in. (Refused, coturn would send nothing more from that relay socket, the relay-to-relay checks
// included.) Only the relay's own traffic is open, and the relay-to-relay path is counted. With the default relay
// setting both players gather a host and a relay candidate and check every pair.
void P2PHardPathsTest::OpenOnlyTheRelay()
{
    FetchRelayCredentials(Turn.GetSecret());
    for (FPlayer* Player : {&One, &Two})
    {
        const TAV_P2P_SetPortRangeOptions Ports{TAV_P2P_SETPORTRANGE_API_LATEST, Player == &One ? OnePorts : TwoPorts,
                                                MorePorts};
        ASSERT_EQ(TAV_P2P_SetPortRange(P2P(*Player), &Ports), TAV_Success);
        TAV_ERelayControl Relays = TAV_RC_NoRelays;
        const TAV_P2P_GetRelayControlOptions Get{TAV_P2P_GETRELAYCONTROL_API_LATEST};
        ASSERT_EQ(TAV_P2P_GetRelayControl(P2P(*Player), &Get, &Relays), TAV_Success);
        ASSERT_EQ(Relays, TAV_RC_AllowRelays) << "the default";
    }
    const std::string Hosts =
        "{ " + Range(OnePorts, OnePorts + MorePorts) + ", " + Range(TwoPorts, TwoPorts + MorePorts) + " }";
    const std::string Relays = Range(Turn.RelayMin, Turn.RelayMax);
    const std::string Rule = "add rule inet paths ";
    ASSERT_TRUE(TavTest::Nft("add table inet paths"));
    ASSERT_TRUE(TavTest::Nft("add chain inet paths out '{ type filter hook output priority 0; }'"));
    ASSERT_TRUE(TavTest::Nft("add chain inet paths in '{ type filter hook input priority 0; }'"));
    ASSERT_TRUE(TavTest::Nft(Rule + "out udp sport " + Relays + " udp dport " + Relays + " counter accept"));
    ASSERT_TRUE(TavTest::Nft(Rule + "out udp sport " + Hosts + " udp dport " + Hosts + " counter drop"));
    ASSERT_TRUE(TavTest::Nft(Rule + "out udp sport " + Hosts + " udp dport " + Relays + " counter drop"));
    ASSERT_TRUE(TavTest::Nft(Rule + "in udp sport " + Relays + " udp dport " + Hosts + " counter drop"));
    Listen(One);
    Listen(Two);
}

// Both players are established through the relay, and packets cross it both ways after the one the opener sent
// first (a 1).
void P2PHardPathsTest::ExpectConnectedThroughTheRelay(const FPlayer& Opener)
{
    const FPlayer& Other = &Opener == &One ? Two : One;
    const bool bSettled = BothBeforeAClose([](const TavTest::FP2PHeard& Heard) { return !Heard.Established.empty(); });
    std::string Rules;
    TavTest::Nft("list table inet paths", &Rules);
    ASSERT_TRUE(bSettled) << "closed: " << HeardOne.Closed.size() << " and " << HeardTwo.Closed.size() << "\n" << Rules;
    EXPECT_EQ(HeardOne.Established.back(), TAV_NCT_RelayedConnection);
    EXPECT_EQ(HeardTwo.Established.back(), TAV_NCT_RelayedConnection);
    ASSERT_EQ(Send(Other, Opener, 2), TAV_Success);
    ASSERT_EQ(Send(Opener, Other, 3), TAV_Success);
    std::vector<uint8> AtOpener;
    std::vector<uint8> AtOther;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            const std::vector<uint8> NewOpener = ReceiveAll(Opener);
            const std::vector<uint8> NewOther = ReceiveAll(Other);
            AtOpener.insert(AtOpener.end(), NewOpener.begin(), NewOpener.end());
            AtOther.insert(AtOther.end(), NewOther.begin(), NewOther.end());
            return AtOpener.size() >= 1 && AtOther.size() >= 2;
        },
        30.0));
    EXPECT_EQ(AtOpener, std::vector<uint8>{2});
    EXPECT_EQ(AtOther, (std::vector<uint8>{1, 3}));
    EXPECT_TRUE(HeardOne.Closed.empty());
    EXPECT_TRUE(HeardTwo.Closed.empty());
}

// Every direct path is tried and dropped; the packets go relay to relay.
TEST_F(P2PHardPathsTest, PlayersWhoReachEachOtherOnlyThroughTheRelayConnectThroughIt)
{
    OpenOnlyTheRelay();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Send(One, Two, 1), TAV_Success);
    ExpectConnectedThroughTheRelay(One);
    std::string Rules;
    TavTest::Nft("list table inet paths", &Rules);
    std::vector<long> Counted;
    for (size_t At = Rules.find("counter packets "); At != std::string::npos;
         At = Rules.find("counter packets ", At + 1))
        Counted.push_back(std::atol(Rules.c_str() + At + 16));
    ASSERT_EQ(Counted.size(), 4u) << Rules;
    for (const long Packets : Counted)
        EXPECT_GT(Packets, 0) << Rules;
}

// The owner of the connection accepts, offers and signals its candidates before the other player, who asked, has
// heard the acceptance; its messages then reach the other player in one burst, the candidates while the other's
// connection is still being made. The other player reaches the owner only at the owner's relay candidate, and its
// own relay lets the owner's checks in only once it has sent there: that candidate must be kept and used.
TEST_F(P2PHardPathsTest, OnlyThroughTheRelayTheOwnersCandidatesArrivingWithItsAcceptanceAreUsed)
{
    OpenOnlyTheRelay();
    ASSERT_FALSE(HasFatalFailure());
    const FPlayer& Opener = FRtcPeer::IsConnectionOwner(One.ProductUser, Two.ProductUser) ? Two : One;
    const FPlayer& Owner = &Opener == &One ? Two : One;
    for (const char* Type : {"accept_connection", "connection_offer", "connection_candidate_addresses"})
        Backend().Control("POST", "/control/p2p/relay",
                          std::string("{\"type\":\"com.vaverazid.p2p.") + Type + "\",\"action\":\"hold\"}");
    ASSERT_EQ(Send(Opener, Owner, 1), TAV_Success);
    ASSERT_TRUE(TickUntil(
        [&]
        {
            const std::string Log = Backend().Control("GET", "/control/p2p/relay-log", "");
            return Log.find("typ relay") != std::string::npos;
        },
        30.0))
        << "the owner signalled its relay candidate";
    Backend().Control("POST", "/control/p2p/relay", "{\"action\":\"release\"}");
    // No tick while the burst comes in, so that one tick takes all of it: the acceptance starts the connection,
    // its candidates find it being made. (Not a wait for an outcome: the test holds however long it takes.)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ExpectConnectedThroughTheRelay(Opener);
}

// The first direct packet each way is refused (as a host firewall's drop, or a full socket buffer, gives), and only
// that one: the players meet through the relay first, and move to the direct path once it is checked again, as
// they do after a check lost on the way.
TEST_F(P2PHardPathsTest, PlayersWhoseFirstDirectChecksAreRefusedEndDirect)
{
    FetchRelayCredentials(Turn.GetSecret());
    for (FPlayer* Player : {&One, &Two})
    {
        const TAV_P2P_SetPortRangeOptions Ports{TAV_P2P_SETPORTRANGE_API_LATEST, Player == &One ? OnePorts : TwoPorts,
                                                MorePorts};
        ASSERT_EQ(TAV_P2P_SetPortRange(P2P(*Player), &Ports), TAV_Success);
    }
    // A check is 100 to 200 bytes on the wire: a quota of 200 takes the first one of each direction.
    const std::string OneRange = Range(OnePorts, OnePorts + MorePorts);
    const std::string TwoRange = Range(TwoPorts, TwoPorts + MorePorts);
    ASSERT_TRUE(TavTest::Nft("add table inet paths"));
    ASSERT_TRUE(TavTest::Nft("add chain inet paths out '{ type filter hook output priority 0; }'"));
    for (const auto& [From, To] : {std::pair(OneRange, TwoRange), std::pair(TwoRange, OneRange)})
        ASSERT_TRUE(TavTest::Nft("add rule inet paths out udp sport " + From + " udp dport " + To +
                                 " quota until 200 bytes counter drop"));
    Listen(One);
    Listen(Two);
    ASSERT_EQ(Send(One, Two, 1), TAV_Success);
    const bool bDirect = BothBeforeAClose(EndsDirect);
    std::string Rules;
    TavTest::Nft("list table inet paths", &Rules);
    ASSERT_TRUE(bDirect) << "established " << HeardOne.Established.size() << " and " << HeardTwo.Established.size()
                         << " times, last " << (HeardOne.Established.empty() ? -1 : int(HeardOne.Established.back()))
                         << " and " << (HeardTwo.Established.empty() ? -1 : int(HeardTwo.Established.back())) << "\n"
                         << Rules;
    EXPECT_NE(Rules.find("counter packets 1 "), std::string::npos) << "a check was refused\n" << Rules;
    std::vector<uint8> AtTwo;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            const std::vector<uint8> New = ReceiveAll(Two);
            AtTwo.insert(AtTwo.end(), New.begin(), New.end());
            return !AtTwo.empty();
        },
        30.0));
    EXPECT_EQ(AtTwo, std::vector<uint8>{1});
}

// A twentieth of the players' sends is refused at random (as a host firewall's drop gives) while they connect forty
// times, one after another, with their relay at hand, twenty reliable packets queued for each connection: every
// connection is established, ends on the direct path (a refused check is one more to send again, not the end of
// its pair), and every packet arrives, once and in order.
TEST_F(P2PHardPathsTest, FortyConnectionsWithATwentiethOfTheirSendsRefusedAllConnectAndDeliverEveryPacket)
{
    FetchRelayCredentials(Turn.GetSecret());
    ASSERT_TRUE(TavTest::NftDropTable(
        "loss", "output", "ip saddr " + TavTest::MediaAddress() + " meta l4proto udp numgen random mod 100 '<' 5"));
    Listen(One);
    Listen(Two);
    constexpr int Connections = 40;
    constexpr uint8 Packets = 20;
    std::vector<uint8> Expected;
    for (uint8 Byte = 0; Byte < Packets; ++Byte)
        Expected.push_back(Byte);
    std::string Failures;
    for (int Round = 0; Round < Connections; ++Round)
    {
        const size_t Established = HeardTwo.Established.size();
        const size_t EstablishedOne = HeardOne.Established.size();
        const size_t Closed = HeardOne.Closed.size() + HeardTwo.Closed.size();
        for (const uint8 Byte : Expected)
            ASSERT_EQ(Send(One, Two, Byte), TAV_Success);
        std::vector<uint8> Got;
        TickUntil(
            [&]
            {
                const std::vector<uint8> New = ReceiveAll(Two);
                Got.insert(Got.end(), New.begin(), New.end());
                return Got.size() >= Expected.size() || HeardOne.Closed.size() + HeardTwo.Closed.size() > Closed;
            },
            60.0);
        const bool bClosed = HeardOne.Closed.size() + HeardTwo.Closed.size() > Closed;
        // A pair may first answer through the relay; the direct one takes over once it has been checked again.
        const auto BothDirect = [&]
        { return HeardOne.Established.size() > EstablishedOne && EndsDirect(HeardOne) && EndsDirect(HeardTwo); };
        if (Got != Expected || HeardTwo.Established.size() == Established)
            Failures +=
                " round " + std::to_string(Round) + ": " + std::to_string(Got.size()) + " packets, closed " +
                (bClosed ? std::to_string(HeardOne.Closed.empty() ? HeardTwo.Closed.back() : HeardOne.Closed.back())
                         : std::string("-")) +
                ";";
        else if (!TickUntil(BothDirect, 30.0))
            Failures += " round " + std::to_string(Round) + ": relayed;";
        // Both close; the next round starts once both peers are gone.
        for (FPlayer* Player : {&One, &Two})
        {
            const FPlayer& Other = Player == &One ? Two : One;
            const TAV_P2P_CloseConnectionOptions Close{TAV_P2P_CLOSECONNECTION_API_LATEST, Player->ProductUser.Handle,
                                                       Other.ProductUser.Handle, &Socket};
            TAV_P2P_CloseConnection(P2P(*Player), &Close);
        }
        ASSERT_TRUE(TickUntil(
            [&]
            {
                return !One.Component<FP2PClient>()->FindPeer(One.ProductUser, Two.ProductUser) &&
                       !Two.Component<FP2PClient>()->FindPeer(Two.ProductUser, One.ProductUser);
            },
            60.0));
    }
    const long Refused = TavTest::NftDeleteTable("loss");
    std::printf("%ld sends refused;%s\n", Refused, Failures.empty() ? " every connection made" : Failures.c_str());
    EXPECT_TRUE(Failures.empty()) << Failures;
    EXPECT_GT(Refused, 0);
}
