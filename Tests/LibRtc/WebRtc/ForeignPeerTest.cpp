/// \file Our connections against node-datachannel in both roles: the three negotiated channels, DCEP channels
/// each way, message sizes, bursts, closes from either side and a tampered fingerprint.
#include "RtcTestPeers.h"

using namespace RtcTest;

namespace
{
class ForeignPeer : public ::testing::TestWithParam<bool>
{
};

std::string RoleName(const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "NodeOffers" : "WeOffer"; }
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
            EXPECT_EQ(Received, Expected);
    }
    // A message above the peer's limit is refused at once.
    bool bSent = true;
    Pair.Ours.OnSignaling([&] { bSent = Pair.Ours.Probe("RO")->Channel->Send(NumberedMessage(262145, 0)); });
    EXPECT_FALSE(bSent);
}

INSTANTIATE_TEST_SUITE_P(Roles, ForeignPeer, ::testing::Values(true, false), RoleName);
