/// \file Loss and outage through the datagram filter, against node-datachannel: reliable traffic keeps moving while
/// an unreliable burst loses 30 %, and comes back within seconds of a 10 s blackhole; a channel made unreliable
/// without a limit of its own sends each message once.
#include "RtcTestPeers.h"

#include <cstdio>

using namespace RtcTest;

namespace
{
void SetFilter(FForeignPair& Pair, const FDatagramFilter& Filter)
{
    Pair.Ours.OnSignaling([&] { Pair.Ours.Connection->SetDatagramFilterForTesting(Filter); });
}
} // namespace

TEST(RtcLoss, PingOnReliableChannelIsAnsweredDuringALossyUnreliableBurst)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    ASSERT_TRUE(Pair.Negotiate(true));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
    Pair.Node.Send(FJson().Set("op", "echo").Set("label", "RO"));
    Pair.Node.Send(FJson().Set("op", "quiet").Set("label", "UU"));
    Pair.Node.Send(FJson().Set("op", "quiet").Set("label", "RO"));
    auto RO = Pair.Ours.Probe("RO");
    auto UU = Pair.Ours.Probe("UU");
    FDatagramFilter Lossy;
    // The burst's datagrams: 30 % of what we send is lost.
    Lossy.DropRateOutgoing = 0.3;
    double Slowest = 0;
    for (int Run = 0; Run < 50; ++Run)
    {
        SetFilter(Pair, Lossy);
        Pair.Ours.OnSignaling(
            [&]
            {
                for (int Index = 0; Index < 1000; ++Index)
                    UU->Channel->Send(NumberedMessage(1200, uint32_t(Index)));
            });
        const size_t Before = RO->Count();
        const auto Start = FClock::now();
        bool bSent = false;
        Pair.Ours.OnSignaling([&] { bSent = RO->Channel->Send(NumberedMessage(8, uint32_t(Run))); });
        ASSERT_TRUE(bSent);
        // The ping's own datagrams lose 30 % too, and the burst's time-outs have backed the retransmission timer
        // off to its 3 s cap: two losses of the ping in a row (a few runs in a hundred under load) take past 6 s.
        // The wait allows for four in a row.
        EXPECT_TRUE(RO->WaitForCount(Before + 1, 15000)) << "run " << Run;
        Slowest = std::max(Slowest, std::chrono::duration<double>(FClock::now() - Start).count());
        SetFilter(Pair, FDatagramFilter());
    }
    RecordProperty("SlowestPingSeconds", std::to_string(Slowest));
    EXPECT_EQ(RO->Count(), 50u);
    EIceConnectionState State = EIceConnectionState::New;
    Pair.Ours.OnSignaling([&] { State = Pair.Ours.Connection->GetIceConnectionState(); });
    EXPECT_NE(State, EIceConnectionState::Failed);
}

TEST(RtcLoss, ReliableMessageGetsThroughSoonAfterATenSecondBlackhole)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    ASSERT_TRUE(Pair.Negotiate(false));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "RU", "UU"}));
    FDatagramFilter Blackhole;
    Blackhole.bBlackholeIncoming = true;
    Blackhole.bBlackholeOutgoing = true;
    SetFilter(Pair, Blackhole);
    auto RO = Pair.Ours.Probe("RO");
    Pair.Ours.OnSignaling([&] { RO->Channel->Send(NumberedMessage(100, 42)); });
    // Nothing gets through; the link is reported disconnected after 5 s of silence, not failed.
    EXPECT_TRUE(Pair.Ours.WaitForIce(EIceConnectionState::Disconnected, 8000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(Pair.Node.CountEvents("message", "RO"), 0u);
    SetFilter(Pair, FDatagramFilter());
    const auto Back = FClock::now();
    rapidjson::Document Event;
    ASSERT_TRUE(Pair.Node.WaitForEvent("message", "RO", 5000, &Event));
    EXPECT_EQ(Number(Event, "seq"), 42);
    EXPECT_LT(FClock::now() - Back, std::chrono::seconds(5));
    // Traffic returned: connected again (once the peer's answer is in, which may follow its receipt), never failed.
    const auto Deadline = FClock::now() + std::chrono::seconds(5);
    while (Pair.Ours.IceHistory().back() != EIceConnectionState::Connected && FClock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto History = Pair.Ours.IceHistory();
    EXPECT_EQ(History.back(), EIceConnectionState::Connected);
    EXPECT_EQ(std::count(History.begin(), History.end(), EIceConnectionState::Failed), 0);
}

TEST(RtcLoss, AnUnreliableChannelWithoutALimitLosesMessagesRatherThanResendingThem)
{
    FForeignPair Pair;
    ASSERT_TRUE(Pair.Start());
    Pair.AddNegotiatedChannels();
    FDataChannelInit Once = Negotiated(4);
    Once.bReliable = false;
    Pair.Ours.AddChannel("ON", Once);
    Pair.Node.Send(
        FJson().Set("op", "channel").Set("label", "ON").Set("negotiated", true).Set("id", 4).Set("unordered", false));
    ASSERT_TRUE(Pair.Negotiate(true));
    ASSERT_TRUE(Pair.WaitOpen({"RO", "ON"}));
    auto ON = Pair.Ours.Probe("ON");
    auto RO = Pair.Ours.Probe("RO");
    EXPECT_FALSE(ON->Channel->IsReliable());
    EXPECT_TRUE(ON->Channel->IsOrdered());
    EXPECT_EQ(ON->Channel->GetMaxRetransmits(), -1);

    FDatagramFilter Lossy;
    Lossy.DropRateOutgoing = 0.3;
    SetFilter(Pair, Lossy);
    constexpr int Count = 300;
    Pair.Ours.OnSignaling(
        [&]
        {
            for (int Index = 0; Index < Count; ++Index)
                ON->Channel->Send(NumberedMessage(1200, uint32_t(Index)));
        });
    // The burst leaves as the congestion window opens, after the calls above return. The channel is ordered, so a
    // later message on it is first sent after every message of the burst: once one of them is in, the whole burst
    // has met the lossy filter. Markers go one at a time until one gets through the loss.
    const auto IsMarker = [&](const rapidjson::Value& Event)
    { return Field(Event, "ev") == "message" && Field(Event, "label") == "ON" && Number(Event, "seq") >= Count; };
    bool bBurstOut = false;
    for (int Marker = Count; Marker < Count + 60 && !bBurstOut; ++Marker)
    {
        Pair.Ours.OnSignaling([&] { ON->Channel->Send(NumberedMessage(1200, uint32_t(Marker))); });
        bBurstOut = Pair.Node.WaitFor(IsMarker, 1000);
    }
    ASSERT_TRUE(bBurstOut) << "no message after the burst arrived";
    SetFilter(Pair, FDatagramFilter());
    // A reliable message after the burst: once it is in, what the burst lost is given up, not still being resent.
    Pair.Ours.OnSignaling([&] { RO->Channel->Send(NumberedMessage(8, 1)); });
    ASSERT_TRUE(Pair.Node.WaitForEvent("message", "RO", 15000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const size_t Arrived = Pair.Node.CountEvents(
        "message", "ON", [&](const rapidjson::Value& Event) { return Number(Event, "seq") < Count; });
    std::printf("%zu of the burst's %d messages arrived\n", Arrived, Count);
    EXPECT_LT(Arrived, size_t(Count));
    EXPECT_GT(Arrived, size_t(Count) / 3);
}
