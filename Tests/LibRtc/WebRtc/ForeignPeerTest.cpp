/// \file Our connections against node-datachannel in both roles: the three negotiated channels, DCEP channels
/// each way (ours also opened once the link is up), message sizes, bursts, closes from either side and a tampered
/// fingerprint.
#include "RtcTestPeers.h"

using namespace RtcTest;

namespace
{
class ForeignPeer : public ::testing::TestWithParam<bool>
{
};

std::string RoleName(const ::testing::TestParamInfo<bool>& Info)
{
    return Info.param ? "NodeOffers" : "WeOffer";
}
} // namespace

TEST_P(ForeignPeer, NegotiatedChannelsCarryEverySizeBothWays)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    ASSERT_TRUE(Pair.Negotiate(GetParam()));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
    EXPECT_TRUE(Pair.Ours.WaitForIce(EIceConnectionState::Connected, 5000));
    // Connected comes before Completed, never after.
    const auto History = Pair.Ours.IceHistory();
    auto Connected = std::find(History.begin(), History.end(), EIceConnectionState::Connected);
    auto Completed = std::find(History.begin(), History.end(), EIceConnectionState::Completed);
    EXPECT_TRUE(Completed == History.end() || Connected < Completed);

    const size_t Sizes[] = {2, 1202, 262144};
    for (const char* Label : {"RO", "RU", "UU"})
    {
        auto Probe = Pair.Ours.Probe(Label);
        ASSERT_TRUE(Probe);
        if (std::string(Label) == "UU")
        {
            // Unreliable: a single large message is still whole when it comes; sizes are checked on reliable ones.
            continue;
        }
        uint32_t Seq = 0;
        for (size_t Size : Sizes)
        {
            bool bSent = false;
            Pair.Ours.OnSignaling([&] { bSent = Probe->Channel->Send(NumberedMessage(Size, Seq++)); });
            EXPECT_TRUE(bSent) << Label << " " << Size;
            rapidjson::Document Event;
            ASSERT_TRUE(Pair.Node.WaitForEvent("message", Label, 10000, &Event)) << Label << " " << Size;
            EXPECT_EQ(Number(Event, "size"), (long long)Size);
            Pair.Node.Send(FJson().Set("op", "send").Set("label", Label).Set("size", (long long)Size));
        }
        ASSERT_TRUE(Probe->WaitForCount(3, 10000)) << Label;
        const auto Received = Probe->TakeSizes();
        std::vector<size_t> Expected(std::begin(Sizes), std::end(Sizes));
        std::vector<size_t> Sorted = Received;
        std::sort(Sorted.begin(), Sorted.end());
        EXPECT_EQ(Sorted, Expected) << Label;
        if (std::string(Label) == "RO")
        {
            EXPECT_EQ(Received, Expected);
        }
    }
    // A message above the peer's limit is refused at once.
    bool bSent = true;
    Pair.Ours.OnSignaling([&] { bSent = Pair.Ours.Probe("RO")->Channel->Send(NumberedMessage(262145, 0)); });
    EXPECT_FALSE(bSent);
}

INSTANTIATE_TEST_SUITE_P(Roles, ForeignPeer, ::testing::Values(true, false), RoleName);

TEST_P(ForeignPeer, BurstsOfAThousandEachWay)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    ASSERT_TRUE(Pair.Negotiate(GetParam()));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
    constexpr int Count = 1000;
    for (const char* Label : {"RO", "RU", "UU"})
    {
        Pair.Node.Send(FJson().Set("op", "quiet").Set("label", Label));
        auto Probe = Pair.Ours.Probe(Label);
        int Accepted = 0;
        Pair.Ours.OnSignaling(
            [&]
            {
                for (int Index = 0; Index < Count; ++Index)
                    Accepted += Probe->Channel->Send(NumberedMessage(1200, uint32_t(Index))) ? 1 : 0;
            });
        EXPECT_EQ(Accepted, Count);
        Pair.Node.Send(FJson().Set("op", "burst").Set("label", Label).Set("count", Count).Set("size", 1200));
    }
    // Ours received: all in order on RO, all on RU, some on UU (it may drop, loopback rarely does).
    auto RO = Pair.Ours.Probe("RO");
    auto RU = Pair.Ours.Probe("RU");
    auto UU = Pair.Ours.Probe("UU");
    ASSERT_TRUE(RO->WaitForCount(Count, 20000));
    ASSERT_TRUE(RU->WaitForCount(Count, 20000));
    std::vector<uint32_t> Seqs = RO->TakeSeqs();
    for (int Index = 0; Index < Count; ++Index)
        ASSERT_EQ(Seqs[size_t(Index)], uint32_t(Index));
    Seqs = RU->TakeSeqs();
    std::sort(Seqs.begin(), Seqs.end());
    EXPECT_EQ(std::unique(Seqs.begin(), Seqs.end()) - Seqs.begin(), Count);
    UU->WaitForCount(Count, 2000);
    EXPECT_GT(UU->Count(), 0u);
    EXPECT_LE(UU->Count(), size_t(Count));
    // The peer received the same.
    for (const char* Label : {"RO", "RU", "UU"})
    {
        rapidjson::Document Stats;
        const auto Deadline = FClock::now() + std::chrono::seconds(20);
        long long Received = 0;
        bool bOrdered = false;
        while (FClock::now() < Deadline)
        {
            Pair.Node.Send(FJson().Set("op", "stats").Set("label", Label));
            ASSERT_TRUE(Pair.Node.WaitForEvent("stats", Label, 5000, &Stats));
            Received = Number(Stats, "count");
            bOrdered = Stats["ordered"].GetBool();
            if (Received >= Count || (std::string(Label) == "UU" && Received > 0))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (std::string(Label) == "UU")
            EXPECT_GT(Received, 0) << Label;
        else
            EXPECT_EQ(Received, Count) << Label;
        if (std::string(Label) == "RO")
        {
            EXPECT_TRUE(bOrdered);
        }
    }
    // Everything handed to SCTP: nothing left buffered.
    const auto Deadline = FClock::now() + std::chrono::seconds(5);
    while (RO->Channel->GetBufferedAmount() != 0 && FClock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(RO->Channel->GetBufferedAmount(), 0u);
    EXPECT_GT(RO->BufferedEvents.load(), 0);
}

TEST_P(ForeignPeer, DcepChannelsOpenEachWayAndCloseFromEitherSide)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    // One DCEP channel of ours before negotiation, one of the peer's after the link is up.
    FDataChannelInit Init;
    Init.bOrdered = false;
    Init.MaxRetransmits = 3;
    Init.Protocol = "tav";
    auto Ours = Pair.Ours.AddChannel("ours", Init);
    ASSERT_TRUE(Ours);
    ASSERT_TRUE(Pair.Negotiate(GetParam()));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
    rapidjson::Document Event;
    ASSERT_TRUE(Pair.Node.WaitForEvent("datachannel", "ours", 10000, &Event));
    EXPECT_EQ(Field(Event, "protocol"), "tav");
    ASSERT_TRUE(Ours->WaitForState(EDataState::Open, 10000));
    // Stream parity by DTLS role: our channel's id differs in parity from the peer's.
    const int OurId = Ours->Channel->GetId();
    EXPECT_EQ(Number(Event, "id"), OurId);

    Pair.Node.Send(FJson().Set("op", "channel").Set("label", "theirs"));
    auto Theirs = Pair.Ours.WaitForRemoteChannel("theirs", 10000);
    ASSERT_TRUE(Theirs);
    ASSERT_TRUE(Pair.Node.WaitForEvent("open", "theirs", 10000));
    ASSERT_TRUE(Theirs->WaitForState(EDataState::Open, 10000));
    EXPECT_NE(Theirs->Channel->GetId() % 2, OurId % 2);
    EXPECT_TRUE(Theirs->Channel->IsRemote());

    // Messages both ways on both.
    for (auto& [Label, Probe] : {std::pair<std::string, std::shared_ptr<FChannelProbe>>{"ours", Ours},
                                 std::pair<std::string, std::shared_ptr<FChannelProbe>>{"theirs", Theirs}})
    {
        Pair.Ours.OnSignaling([&, Probe = Probe] { Probe->Channel->Send(NumberedMessage(100, 7)); });
        ASSERT_TRUE(Pair.Node.WaitForEvent("message", Label, 10000)) << Label;
        Pair.Node.Send(FJson().Set("op", "send").Set("label", Label).Set("size", 50));
        ASSERT_TRUE(Probe->WaitForCount(1, 10000)) << Label;
    }

    // We close ours; the peer closes theirs: both sides see each one closed.
    Pair.Ours.OnSignaling([&] { Ours->Channel->Close(); });
    EXPECT_TRUE(Ours->WaitForState(EDataState::Closed, 10000));
    EXPECT_TRUE(Pair.Node.WaitForEvent("closed", "ours", 10000));
    Pair.Node.Send(FJson().Set("op", "close").Set("label", "theirs"));
    EXPECT_TRUE(Theirs->WaitForState(EDataState::Closed, 10000));
    bool bSent = true;
    Pair.Ours.OnSignaling([&] { bSent = Theirs->Channel->Send(NumberedMessage(10, 0)); });
    EXPECT_FALSE(bSent);
    // A channel the peer opens that no one here keeps is closed.
    Pair.Ours.bKeepRemoteChannels = false;
    Pair.Node.Send(FJson().Set("op", "channel").Set("label", "unkept"));
    EXPECT_TRUE(Pair.Node.WaitForEvent("closed", "unkept", 10000));
    // The negotiated ones are untouched.
    Pair.Ours.OnSignaling([&] { Pair.Ours.Probe("RO")->Channel->Send(NumberedMessage(10, 1)); });
    EXPECT_TRUE(Pair.Node.WaitForEvent("message", "RO", 10000));
}

TEST_P(ForeignPeer, DcepChannelsOpenedAfterTheLinkIsUpOpenAtOnce)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    ASSERT_TRUE(Pair.Negotiate(GetParam()));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
    // The peer's own channel shows its parity.
    Pair.Node.Send(FJson().Set("op", "channel").Set("label", "theirs"));
    auto Theirs = Pair.Ours.WaitForRemoteChannel("theirs", 10000);
    ASSERT_TRUE(Theirs);
    ASSERT_TRUE(Theirs->WaitForState(EDataState::Open, 10000));

    // Two of ours, opened in band once SCTP is up: each takes a free stream of our DTLS role's parity (the
    // client, which answered "active" when the peer offered, takes even ones).
    std::vector<int> Ids;
    for (const char* Label : {"late", "later"})
    {
        FDataChannelInit Init;
        Init.bOrdered = std::string(Label) == "late";
        Init.Protocol = "tav";
        auto Late = Pair.Ours.AddChannel(Label, Init);
        ASSERT_TRUE(Late);
        rapidjson::Document Event;
        ASSERT_TRUE(Pair.Node.WaitForEvent("datachannel", Label, 10000, &Event)) << Label;
        EXPECT_EQ(Field(Event, "protocol"), "tav");
        ASSERT_TRUE(Late->WaitForState(EDataState::Open, 10000)) << Label;
        const int Id = Late->Channel->GetId();
        EXPECT_EQ(Number(Event, "id"), Id) << Label;
        EXPECT_EQ(Id % 2, GetParam() ? 0 : 1) << Label;
        EXPECT_NE(Id % 2, Theirs->Channel->GetId() % 2) << Label;
        Ids.push_back(Id);

        Pair.Ours.OnSignaling([&] { Late->Channel->Send(NumberedMessage(100, 7)); });
        ASSERT_TRUE(Pair.Node.WaitForEvent("message", Label, 10000)) << Label;
        Pair.Node.Send(FJson().Set("op", "send").Set("label", Label).Set("size", 50));
        ASSERT_TRUE(Late->WaitForCount(1, 10000)) << Label;
    }
    EXPECT_NE(Ids[0], Ids[1]);
    for (int Id : Ids)
    {
        for (int Negotiated : {1, 2, 3})
            EXPECT_NE(Id, Negotiated);
    }
}

TEST_P(ForeignPeer, ConnectionClosedByThePeerClosesEveryChannel)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    ASSERT_TRUE(Pair.Negotiate(GetParam()));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
    Pair.Node.Send(FJson().Set("op", "closePeer"));
    for (const char* Label : {"RO", "RU", "UU"})
        EXPECT_TRUE(Pair.Ours.Probe(Label)->WaitForState(EDataState::Closed, 10000)) << Label;
}

TEST_P(ForeignPeer, ConnectionClosedByUsClosesThePeersChannels)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    ASSERT_TRUE(Pair.Negotiate(GetParam()));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
    auto RO = Pair.Ours.Probe("RO");
    Pair.Ours.Close();
    EXPECT_EQ(RO->Channel->GetState(), EDataState::Closed);
    for (const char* Label : {"RO", "RU", "UU"})
        EXPECT_TRUE(Pair.Node.WaitForEvent("closed", Label, 10000)) << Label;
}

TEST_P(ForeignPeer, TamperedFingerprintFailsOnBothSides)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    // One hex digit of the offerer's fingerprint changed on its way to the answerer.
    ASSERT_TRUE(Pair.Negotiate(GetParam(),
                               [](std::string& Sdp)
                               {
                                   const size_t At = Sdp.find("a=fingerprint:sha-256 ") + 22;
                                   Sdp[At] = Sdp[At] == 'A' ? 'B' : 'A';
                               }));
    EXPECT_TRUE(Pair.Ours.WaitForIce(EIceConnectionState::Failed, 15000));
    EXPECT_TRUE(Pair.Node.WaitFor(
        [](const rapidjson::Value& Event) {
            return Field(Event, "ev") == "state" &&
                   (Field(Event, "state") == "failed" || Field(Event, "state") == "closed");
        },
        15000));
    const auto History = Pair.Ours.IceHistory();
    EXPECT_EQ(std::count(History.begin(), History.end(), EIceConnectionState::Connected), 0);
    // The channels never opened; the failed transport closed them.
    EXPECT_FALSE(Pair.Ours.Probe("RO")->WaitForState(EDataState::Open, 0));
    EXPECT_TRUE(Pair.Ours.Probe("RO")->WaitForState(EDataState::Closed, 5000));
}

TEST(ForeignPeerLimits, RemoteOpenedChannelsStopAtSixtyFour)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    ASSERT_TRUE(Pair.Negotiate(true));
    ASSERT_TRUE(Pair.WaitOpen({"RO"}));
    for (int Index = 0; Index <= 64; ++Index)
        Pair.Node.Send(FJson().Set("op", "channel").Set("label", "c" + std::to_string(Index)));
    for (int Index = 0; Index < 64; ++Index)
        ASSERT_TRUE(Pair.Ours.WaitForRemoteChannel("c" + std::to_string(Index), 10000)) << Index;
    // The 65th is refused: its stream is reset, so the peer sees it closed, and it never reaches us.
    EXPECT_TRUE(Pair.Node.WaitForEvent("closed", "c64", 10000));
    EXPECT_FALSE(Pair.Ours.WaitForRemoteChannel("c64", 200));
}
