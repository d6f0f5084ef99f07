/// \file Two players through the exported P2P functions over paths narrower than the loopback they share, in a
/// network namespace of their own (nftables rules touch nothing outside it): a path of the smallest IPv6 size (1280
/// bytes, or 1260 for IPv4: the same UDP payload) that drops what is larger and lets no "too big" answer back
/// carries every full-size packet of each API version, whole, once and in order where ordered, host to host and
/// relay to relay; a path that takes the small checks but no data packet at all ends the connection with the closed
/// notification on both sides once SCTP has given up on the reliable packets' retransmissions.
/// Its own process: the account-id registry is process-wide.
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/P2PText.h"

#include "Support/P2PShapedPathFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using FClock = std::chrono::steady_clock;

// How the players meet: host to host over IPv4 or IPv6, or relay to relay through coturn (over IPv4).
enum class EPath
{
    Direct,
    DirectIpv6,
    Relayed,
};

std::string PathName(const ::testing::TestParamInfo<EPath>& Info)
{
    return Info.param == EPath::Relayed ? "Relayed" : Info.param == EPath::DirectIpv6 ? "DirectIpv6" : "Direct";
}

// An IPv6 address of the namespace's own: 2001:2::/48 is the IPv6 benchmarking range, never routed.
const std::string Ipv6Address = "2001:2::1";

// One kind of packet: the API version it is sent with and the reliability (version 1 takes the default, unreliable).
struct FKind
{
    int32 ApiVersion;
    int32 Reliability;
};

uint32 FullSize(int32 ApiVersion)
{
    return ApiVersion == 1 ? 1200u : 1170u;
}

// A full-size packet of its kind; the first bytes tell the kind and the index, the rest follow from them.
std::vector<uint8> FullPacket(const FKind& Kind, uint32 Index)
{
    std::vector<uint8> Data(FullSize(Kind.ApiVersion));
    for (size_t At = 0; At < Data.size(); ++At)
        Data[At] = uint8(Index * 7 + At * 13);
    Data[0] = uint8(Kind.ApiVersion * 16 + Kind.Reliability);
    std::memcpy(&Data[1], &Index, sizeof(Index));
    return Data;
}

// Datagrams the namespace's UDP sockets dropped for a full receive buffer (the host's own loss, not the path's).
long UdpReceiveBufferErrors()
{
    FILE* Snmp = std::fopen("/proc/net/snmp", "r");
    if (!Snmp)
        return 0;
    std::vector<std::string> Lines;
    char Line[1024];
    while (std::fgets(Line, sizeof(Line), Snmp))
    {
        if (std::strncmp(Line, "Udp:", 4) == 0)
            Lines.push_back(Line);
    }
    std::fclose(Snmp);
    if (Lines.size() < 2)
        return 0;
    // A line of names, then one of values.
    std::istringstream Names(Lines[0]);
    std::istringstream Values(Lines[1]);
    std::string Name;
    std::string Value;
    while (Names >> Name && Values >> Value)
    {
        if (Name == "RcvbufErrors")
            return std::atol(Value.c_str());
    }
    return 0;
}

// UDP datagrams above the path's size are lost on the way, as a link of that MTU drops them (taken on the way in,
// so that the send itself succeeds), and so are the "too big" answers that would tell the sender.
bool MakePath(uint32 Ipv4Bytes, uint32 Ipv6Bytes)
{
    const std::string Rule = "add rule inet path in ";
    return TavTest::Nft("add table inet path") &&
           TavTest::Nft("add chain inet path in '{ type filter hook input priority 0; }'") &&
           TavTest::Nft(Rule + "meta nfproto ipv4 meta l4proto udp meta length '>' " + std::to_string(Ipv4Bytes) +
                        " counter drop") &&
           TavTest::Nft(Rule + "meta nfproto ipv6 meta l4proto udp meta length '>' " + std::to_string(Ipv6Bytes) +
                        " counter drop") &&
           TavTest::Nft(Rule + "icmp type destination-unreachable icmp code frag-needed drop") &&
           TavTest::Nft(Rule + "icmpv6 type packet-too-big drop");
}

class P2PPathSizeTest : public TavTest::FP2PShapedPathTest, public ::testing::WithParamInterface<EPath>
{
protected:
    void SetUp() override
    {
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        // Before the players start: their networks are listed when their P2P is made.
        if (GetParam() == EPath::DirectIpv6 &&
            std::system(("ip -6 addr add " + Ipv6Address + "/128 dev lo nodad").c_str()) != 0)
            GTEST_SKIP() << "no IPv6 address can be added to the namespace's loopback";
        FP2PShapedPathTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (GetParam() == EPath::Relayed)
        {
            FetchRelayCredentials(Turn.GetSecret());
            for (FPlayer* Player : {&One, &Two})
            {
                const TAV_P2P_SetRelayControlOptions Relays{TAV_P2P_SETRELAYCONTROL_API_LATEST, TAV_RC_ForceRelays};
                ASSERT_EQ(TAV_P2P_SetRelayControl(P2P(*Player), &Relays), TAV_Success);
            }
        }
        Listen(One);
        Listen(Two);
    }
    void TearDown() override
    {
        TavTest::NftDeleteTable("path");
        FP2PShapedPathTest::TearDown();
        if (GetParam() == EPath::DirectIpv6)
            (void)!std::system(("ip -6 addr del " + Ipv6Address + "/128 dev lo").c_str());
    }

    bool AnyClosed() const { return !HeardOne.Closed.empty() || !HeardTwo.Closed.empty(); }

    TAV_EResult SendFull(const FKind& Kind, uint32 Index) const
    {
        const std::vector<uint8> Data = FullPacket(Kind, Index);
        TAV_P2P_SendPacketOptions Options{};
        Options.ApiVersion = Kind.ApiVersion;
        Options.LocalUserId = One.ProductUser.Handle;
        Options.RemoteUserId = Two.ProductUser.Handle;
        Options.SocketId = &Socket;
        Options.Channel = 1;
        Options.DataLengthBytes = uint32(Data.size());
        Options.Data = Data.data();
        Options.bQueueUntilConnected = TAV_TRUE;
        Options.Reliability = TAV_EPacketReliability(Kind.Reliability);
        return TAV_P2P_SendPacket(P2P(One), &Options);
    }

    // The indices of the full-size packets that reached player two, by kind (its first byte), in arrival order; a
    // packet that is not one whole is counted apart.
    void ReceiveFull(std::map<uint8, std::vector<uint32>>& Got, size_t& Broken) const
    {
        TavTest::ForEachReceivedP2PPacket(P2P(Two), Two.ProductUser.Handle,
                                          [&](TAV_ProductUserId, const uint8* Data, uint32 Length)
                                          {
                                              uint32 Index = 0;
                                              if (Length >= 5)
                                                  std::memcpy(&Index, &Data[1], sizeof(Index));
                                              if (Length < 5 || FullPacket(FKind{Data[0] / 16, Data[0] % 16}, Index) !=
                                                                    std::vector<uint8>(Data, Data + Length))
                                                  ++Broken;
                                              else
                                                  Got[Data[0]].push_back(Index);
                                          });
    }

    // Opens the connection with one small packet and waits until both are established and it arrived.
    void Connect()
    {
        ASSERT_EQ(TavTest::SendP2PByte(P2P(One), One.ProductUser.Handle, Two.ProductUser.Handle, Socket, 0),
                  TAV_Success);
        std::map<TAV_ProductUserId, std::vector<uint8>> Small;
        ASSERT_TRUE(TickUntil(
            [&]
            {
                TavTest::ReceiveP2PBytes(P2P(Two), Two.ProductUser.Handle, Small);
                return (!HeardOne.Established.empty() && !HeardTwo.Established.empty() && !Small.empty()) ||
                       AnyClosed();
            },
            60.0));
        ASSERT_FALSE(AnyClosed());
    }

    const TAV_P2P_SocketId Socket = MakeSocketId(u"Game");
};

class P2PPathWithoutDataTest : public P2PPathSizeTest
{
};
} // namespace

// The rules drop what the path cannot carry; every full-size packet of every kind arrives whole, once, in order on
// the ordered channel, without the connection being interrupted.
TEST_P(P2PPathSizeTest, EveryFullSizePacketOfEachVersionCrossesThePathOfTheSmallestMtu)
{
    ASSERT_TRUE(MakePath(1260, 1280));
    if (GetParam() == EPath::DirectIpv6)
    {
        // Over IPv6 only: the IPv4 host pair is closed, and the IPv6 datagrams are counted.
        ASSERT_TRUE(
            TavTest::Nft("add rule inet path in ip daddr " + TavTest::MediaAddress() + " meta l4proto udp drop"));
        ASSERT_TRUE(TavTest::Nft("add rule inet path in ip6 daddr " + Ipv6Address + " meta l4proto udp counter"));
    }
    Connect();
    if (HasFatalFailure())
        return;
    constexpr uint32 Count = 20;
    const FKind Kinds[] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}};
    std::map<uint8, std::vector<uint32>> Got;
    size_t Broken = 0;
    auto Delivered = [&](bool bReliable)
    {
        size_t Total = 0;
        for (const FKind& Kind : Kinds)
        {
            if ((Kind.Reliability != TAV_PR_UnreliableUnordered) == bReliable)
                Total += Got[uint8(Kind.ApiVersion * 16 + Kind.Reliability)].size();
        }
        return Total;
    };
    constexpr size_t Unreliable = 3 * Count;
    constexpr size_t Reliable = Count * std::size(Kinds) - Unreliable;
    const long OverflowsBefore = UdpReceiveBufferErrors();
    auto Overflows = [&] { return size_t(UdpReceiveBufferErrors() - OverflowsBefore); };
    // One of each kind every 20 ms, as a game sends them: a burst of them all at once would overflow a socket's
    // receive buffer now and then, which unreliable packets do not survive.
    uint32 Sent = 0;
    auto NextSend = FClock::now();
    TickUntil(
        [&]
        {
            if (Sent < Count && FClock::now() >= NextSend)
            {
                for (const FKind& Kind : Kinds)
                    EXPECT_EQ(SendFull(Kind, Sent), TAV_Success);
                ++Sent;
                NextSend += std::chrono::milliseconds(20);
            }
            ReceiveFull(Got, Broken);
            // Unreliable packets missing once the reliable ones are in are lost to a receive buffer, if at all.
            return AnyClosed() || Broken > 0 ||
                   (Delivered(true) >= Reliable && Delivered(false) + std::min(Overflows(), Unreliable) >= Unreliable);
        },
        60.0);
    std::string Figures;
    for (const FKind& Kind : Kinds)
    {
        std::vector<uint32>& Indices = Got[uint8(Kind.ApiVersion * 16 + Kind.Reliability)];
        Figures += " v" + std::to_string(Kind.ApiVersion) + "/" + std::to_string(Kind.Reliability) + " " +
                   std::to_string(Indices.size()) + "/" + std::to_string(Count);
        if (Kind.Reliability != TAV_PR_ReliableOrdered)
            std::sort(Indices.begin(), Indices.end());
        std::vector<uint32> Expected(Count);
        for (uint32 Index = 0; Index < Count; ++Index)
            Expected[Index] = Index;
        if (Kind.Reliability == TAV_PR_UnreliableUnordered)
        {
            EXPECT_EQ(std::set<uint32>(Indices.begin(), Indices.end()).size(), Indices.size()) << "once each";
            EXPECT_LE(Count - Indices.size(), Overflows()) << "version " << Kind.ApiVersion << ", unreliable";
        }
        else
        {
            EXPECT_EQ(Indices, Expected) << "version " << Kind.ApiVersion << ", reliability " << Kind.Reliability;
        }
    }
    std::string Rules;
    TavTest::Nft("list table inet path", &Rules);
    std::printf("%s: delivered%s, %zu broken, %zu receive buffer overflows\n%s", PathName({GetParam(), 0}).c_str(),
                Figures.c_str(), Broken, Overflows(), Rules.c_str());
    EXPECT_EQ(Broken, 0u);
    EXPECT_EQ(HeardOne.Interrupted + HeardTwo.Interrupted, 0u);
    EXPECT_FALSE(AnyClosed());
    if (GetParam() == EPath::DirectIpv6)
    {
        const size_t At = Rules.find("ip6 daddr " + Ipv6Address + " meta l4proto udp counter packets ");
        ASSERT_NE(At, std::string::npos) << Rules;
        EXPECT_GT(std::atol(Rules.c_str() + Rules.find("packets ", At) + 8), 0) << "the players met over IPv6";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, P2PPathSizeTest, ::testing::Values(EPath::Direct, EPath::DirectIpv6, EPath::Relayed),
                         PathName);

// Once established, the path takes consent checks, heartbeats and acknowledgements but no data packet. The game
// sends full-size reliable packets, ordered and unordered, ten a second: the sender's connection fails and closes
// once SCTP has given up on its unanswered retransmissions (about 18 s between players this close; the wait allows
// twice that), and the other player is told it was closed remotely.
TEST_P(P2PPathWithoutDataTest, AReliableStreamThatMakesNoProgressEndsTheConnection)
{
    Connect();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(MakePath(300, 300));
    const FKind Kinds[] = {{2, TAV_PR_ReliableOrdered}, {3, TAV_PR_ReliableUnordered}};
    const auto Started = FClock::now();
    auto NextSend = Started;
    uint32 Index = 0;
    const bool bClosed = TickUntil(
        [&]
        {
            if (FClock::now() >= NextSend)
            {
                SendFull(Kinds[Index % 2], Index);
                ++Index;
                NextSend += std::chrono::milliseconds(100);
            }
            return !HeardOne.Closed.empty() && !HeardTwo.Closed.empty();
        },
        40.0);
    std::printf("%s: %u sent; closed after %.1f s: %d and %d\n", PathName({GetParam(), 0}).c_str(), Index,
                std::chrono::duration<double>(FClock::now() - Started).count(),
                HeardOne.Closed.empty() ? -1 : int(HeardOne.Closed[0]),
                HeardTwo.Closed.empty() ? -1 : int(HeardTwo.Closed[0]));
    ASSERT_TRUE(bClosed) << "interrupted " << HeardOne.Interrupted << " and " << HeardTwo.Interrupted;
    EXPECT_EQ(HeardOne.Closed, std::vector<TAV_EConnectionClosedReason>{TAV_CCR_ConnectionClosed});
    EXPECT_EQ(HeardTwo.Closed, std::vector<TAV_EConnectionClosedReason>{TAV_CCR_ClosedRemotely});
}

INSTANTIATE_TEST_SUITE_P(Paths, P2PPathWithoutDataTest, ::testing::Values(EPath::Direct, EPath::Relayed), PathName);
