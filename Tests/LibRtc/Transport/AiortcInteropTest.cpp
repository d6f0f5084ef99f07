/// \file Conference connections against aiortc, a foreign WebRTC stack (Tests/Peers/aiortc_peer.py): tones both
/// ways with aiortc offering and answering, a renegotiation that adds a second remote stream, a tampered
/// fingerprint that fails on both sides, and statistics (round trip, loss, jitter) that agree with aiortc's own.
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "RtcpConnectionTesting.h"
#include "StatsCallTesting.h"
#include "ToneMeasure.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using TavTest::FConnRecord;

class AiortcInterop : public TavTest::FConnClientTest
{
protected:
    void SetUp() override
    {
        TavTest::FConnClientTest::SetUp();
        ASSERT_TRUE(Aiortc.Start(nullptr, "/usr/bin/python3", "aiortc_peer.py")) << "python3-aiortc is missing";
        Record = std::make_shared<FConnRecord>();
        Connection = TavTest::CreateConnOnSignaling(*Client, Ticker, FRtcpConnectionConfig(), Record);
        ASSERT_TRUE(Connection);
    }
    void TearDown() override
    {
        Aiortc.Stop();
        if (Connection)
            TavTest::ReleaseConnOnSignaling(*Client, Connection);
        TavTest::FConnClientTest::TearDown();
    }

    std::string AiortcSdp(const char* Event)
    {
        rapidjson::Document Answer;
        if (!Aiortc.WaitFor([Event](const rapidjson::Value& Each)
                            { return RtcTest::Field(Each, "ev") == Event || RtcTest::Field(Each, "ev") == "error"; },
                            15000, &Answer))
            return {};
        EXPECT_EQ(RtcTest::Field(Answer, "ev"), Event) << RtcTest::Field(Answer, "message");
        return RtcTest::Field(Answer, "sdp");
    }

    // aiortc's offer answered by the connection, as the connection wrapper does against the media server.
    bool AnswerAiortcOffer(const std::string& Offer, bool bWaitForCandidates)
    {
        Record->ForgetSeen();
        Connection->SetRemoteOffer(FromUtf8(Offer));
        if (!TavTest::TickUntilConn(*Ticker, *Record, "answer"))
            return false;
        const FWideString Answer = Record->TakeAnswer();
        LastAnswer = ToUtf8(Answer);
        Connection->SetLocalAnswer(Answer);
        if (!TavTest::TickUntilConn(*Ticker, *Record, "local-set"))
            return false;
        Aiortc.Send(RtcTest::FJson()
                        .Set("op", "setAnswer")
                        .Set("sdp", bWaitForCandidates ? TavTest::GatheredLocalSdp(*Connection) : ToUtf8(Answer)));
        rapidjson::Document Result;
        const bool bAnswered = Aiortc.WaitFor(
            [](const rapidjson::Value& Event)
            { return RtcTest::Field(Event, "ev") == "answerSet" || RtcTest::Field(Event, "ev") == "error"; },
            10000, &Result);
        EXPECT_EQ(RtcTest::Field(Result, "ev"), "answerSet") << RtcTest::Field(Result, "message");
        return bAnswered && RtcTest::Field(Result, "ev") == "answerSet";
    }

    // What aiortc heard on each of its tracks.
    std::vector<long long> AiortcHeard()
    {
        Aiortc.Send(RtcTest::FJson().Set("op", "hear"));
        rapidjson::Document Heard;
        std::vector<long long> Tones;
        if (!Aiortc.WaitForEvent("heard", "", 5000, &Heard) || !Heard["tracks"].IsArray())
            return Tones;
        for (const rapidjson::Value& Track : Heard["tracks"].GetArray())
            Tones.push_back(RtcTest::Number(Track, "hz"));
        return Tones;
    }

    // Two seconds of our 660 Hz out and the remote stream's mix in; the strongest tone heard near the given one.
    int ExchangeTones(const FWideString& StreamId, int Near)
    {
        TSharedPointer<FIncomingRtcpAudioChannel> Incoming =
            Connection->CreateRtcpChannel<FRtcpAudio, FIncomingDirection>(StreamId, [](const FAudioFrame&) {});
        EXPECT_TRUE(Incoming);
        const int Heard = TavTest::HeardToneHz(
            [&]
            { return TavTest::PlayConnTone(Connection->GetRtcpChannel<FRtcpAudio>().Get(), Incoming.Get(), 660, 200); },
            Near, Near - 40, Near + 40, 1);
        Client->InvokeOnThread(EThreadContext::Signaling, [Incoming]() mutable { Incoming.Reset(); });
        return Heard;
    }

    FWideString AddedAudioStream()
    {
        for (const std::string& Entry : Record->Take())
        {
            if (Entry.rfind("audio-added:", 0) == 0)
                return FromUtf8(Entry.substr(12));
        }
        return {};
    }

    // aiortc sends a 440 Hz tone and offers; we answer and connect. The stream aiortc sends, empty on a failure.
    FWideString ConnectToAiortcsOffer(std::string& OutOffer)
    {
        Aiortc.Send(RtcTest::FJson().Set("op", "create").Set("tone", 440LL));
        Aiortc.Send(RtcTest::FJson().Set("op", "offer"));
        OutOffer = AiortcSdp("offer");
        if (OutOffer.empty() || !AnswerAiortcOffer(OutOffer, true) ||
            !TavTest::TickUntilConn(*Ticker, *Record, "ice-connected") ||
            !TavTest::TickUntilConn(*Ticker, *Record, "remote-set"))
            return {};
        return AddedAudioStream();
    }

    // aiortc's statistics objects of one type.
    std::vector<rapidjson::Document> AiortcStats(const char* Type)
    {
        Aiortc.Send(RtcTest::FJson().Set("op", "stats"));
        rapidjson::Document Stats;
        std::vector<rapidjson::Document> Found;
        if (!Aiortc.WaitForEvent("stats", "", 5000, &Stats) || !Stats["stats"].IsArray())
            return Found;
        for (const rapidjson::Value& Object : Stats["stats"].GetArray())
        {
            if (RtcTest::Field(Object, "type") == Type)
            {
                Found.emplace_back();
                Found.back().CopyFrom(Object, Found.back().GetAllocator());
            }
        }
        return Found;
    }

    RtcTest::FNodePeer Aiortc;
    std::string LastAnswer;
    std::shared_ptr<FConnRecord> Record;
    TSharedPointer<FRtcpConnection> Connection;
};

TEST_F(AiortcInterop, AiortcOffersTonesCrossAndASecondStreamIsAdded)
{
    std::string Offer;
    const FWideString First = ConnectToAiortcsOffer(Offer);
    ASSERT_FALSE(First.IsEmpty());
    EXPECT_NEAR(ExchangeTones(First, 440), 440, 2);
    const std::vector<long long> Heard = AiortcHeard();
    ASSERT_EQ(Heard.size(), 1u);
    EXPECT_NEAR(Heard[0], 660, 2);
    // Of aiortc's audio header extensions, the answer takes the audio level, under aiortc's id, and not the mid.
    EXPECT_NE(Offer.find(" urn:ietf:params:rtp-hdrext:sdes:mid"), std::string::npos);
    const size_t Level = Offer.find(" urn:ietf:params:rtp-hdrext:ssrc-audio-level");
    ASSERT_NE(Level, std::string::npos);
    const std::string LevelLine =
        Offer.substr(Offer.rfind("a=extmap:", Level), Level - Offer.rfind("a=extmap:", Level));
    EXPECT_NE(LastAnswer.find(LevelLine + " urn:ietf:params:rtp-hdrext:ssrc-audio-level"), std::string::npos)
        << LastAnswer;
    EXPECT_EQ(LastAnswer.find("sdes:mid"), std::string::npos);

    // aiortc offers again with a second track: a second remote stream is reported and heard.
    Aiortc.Send(RtcTest::FJson().Set("op", "addTone").Set("tone", 880LL));
    ASSERT_TRUE(Aiortc.WaitForEvent("toneAdded", "", 5000));
    Aiortc.Send(RtcTest::FJson().Set("op", "offer"));
    const std::string Second = AiortcSdp("offer");
    ASSERT_FALSE(Second.empty());
    ASSERT_TRUE(AnswerAiortcOffer(Second, false));
    FWideString Added;
    for (int Spent = 0; Spent < 5000 && Added.IsEmpty(); Spent += 10)
    {
        Ticker->Tick(0.01f);
        Added = AddedAudioStream();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(Added.IsEmpty());
    EXPECT_NE(Added, First);
    EXPECT_NEAR(ExchangeTones(Added, 880), 880, 2);
    EXPECT_FALSE(Record->Has("sdp-error"));
}

TEST_F(AiortcInterop, WeOfferAndAiortcAnswers)
{
    Aiortc.Send(RtcTest::FJson().Set("op", "create").Set("tone", 440LL));
    ASSERT_TRUE(Aiortc.WaitForEvent("created", "", 5000));
    Connection->CreateLocalOffer();
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *Record, "local-set"));
    Aiortc.Send(RtcTest::FJson().Set("op", "answer").Set("sdp", TavTest::GatheredLocalSdp(*Connection)));
    const std::string Answer = AiortcSdp("answer");
    ASSERT_FALSE(Answer.empty());
    Connection->SetRemoteAnswer(FromUtf8(Answer));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *Record, "remote-set"));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *Record, "ice-connected"));
    const FWideString Stream = AddedAudioStream();
    ASSERT_FALSE(Stream.IsEmpty());
    EXPECT_NEAR(ExchangeTones(Stream, 440), 440, 2);
    const std::vector<long long> Heard = AiortcHeard();
    ASSERT_EQ(Heard.size(), 1u);
    EXPECT_NEAR(Heard[0], 660, 2);
}

TEST_F(AiortcInterop, StatisticsAgreeWithAiortcs)
{
    std::string Offer;
    const FWideString Stream = ConnectToAiortcsOffer(Offer);
    ASSERT_FALSE(Stream.IsEmpty());
    EXPECT_NEAR(ExchangeTones(Stream, 440), 440, 2);

    // Each side has a round trip once the other has answered one of its reports (aiortc's come each 0.5-1.5 s).
    TSharedPointer<IRtcpStatsReport> Report;
    double Theirs = -1;
    for (int Spent = 0; Spent < 10000; Spent += 200)
    {
        Report = TavTest::RequestConnStats(*Client, *Connection);
        const std::vector<rapidjson::Document> Remote = AiortcStats("remote-inbound-rtp");
        Theirs =
            Remote.size() == 1 && Remote[0].HasMember("roundTripTime") ? Remote[0]["roundTripTime"].GetDouble() : -1;
        if (Report && Report->GetDataChannelStats().RoundTripTime > 0 && Theirs > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(Report);
    const double Ours = Report->GetDataChannelStats().RoundTripTime;
    EXPECT_GT(Ours, 0.0);
    EXPECT_GT(Theirs, 0.0);
    // Two different round trips, each measured when its report came back: on a loaded machine they differ by the
    // scheduling delay, so only the scale is compared (a unit slip in the report's fixed-point delay is far off).
    EXPECT_NEAR(Ours, Theirs, 0.1);

    // What we heard of aiortc: on a loopback, nothing lost.
    const FRtcpStreamStatsMap Streams = Report->GetStreamStats();
    const FRtcpStreamStats* Heard = nullptr;
    for (const auto& Entry : Streams)
    {
        if (Entry.Value.Direction == 2)
            Heard = &Entry.Value;
    }
    ASSERT_NE(Heard, nullptr);
    EXPECT_TRUE(Heard->HasAudio);
    EXPECT_GT(Heard->Audio.Packets, 50u);
    EXPECT_LT(Heard->Audio.PacketLoss, 0.02);
    // What aiortc heard of us and what it says we reported of it: no loss, jitter of a few milliseconds at most.
    const std::vector<rapidjson::Document> Inbound = AiortcStats("inbound-rtp");
    ASSERT_EQ(Inbound.size(), 1u);
    EXPECT_GT(RtcTest::Number(Inbound[0], "packetsReceived"), 50);
    EXPECT_LE(RtcTest::Number(Inbound[0], "packetsLost"), 1);
    // aiortc gives its jitter in timestamp units: 20 ms is 960.
    EXPECT_LT(Inbound[0]["jitter"].GetDouble(), 960);
    const std::vector<rapidjson::Document> Outbound = AiortcStats("remote-outbound-rtp");
    EXPECT_EQ(Outbound.size(), 1u);
    for (const rapidjson::Document& Object : TavTest::StatsObjectsOf(Report, "inbound-rtp"))
    {
        EXPECT_GE(Object["jitter"].GetDouble(), 0.0);
        EXPECT_LT(Object["jitter"].GetDouble(), 0.02);
    }
}

TEST_F(AiortcInterop, TamperedFingerprintFailsOnBothSides)
{
    Aiortc.Send(RtcTest::FJson().Set("op", "create").Set("tone", 440LL));
    Aiortc.Send(RtcTest::FJson().Set("op", "offer"));
    std::string Offer = AiortcSdp("offer");
    const size_t At = Offer.find("a=fingerprint:sha-256 ");
    ASSERT_NE(At, std::string::npos);
    char& Digit = Offer[At + 22];
    Digit = Digit == '0' ? '1' : '0';
    ASSERT_TRUE(AnswerAiortcOffer(Offer, true));
    EXPECT_TRUE(TavTest::TickUntilConn(*Ticker, *Record, "ice-failed:1011", 20000));
    EXPECT_FALSE(Record->Has("ice-connected"));
    EXPECT_TRUE(Aiortc.WaitFor(
        [](const rapidjson::Value& Event)
        { return RtcTest::Field(Event, "ev") == "connectionState" && RtcTest::Field(Event, "state") == "failed"; },
        20000));
}
} // namespace
} // namespace LibRtc
