/// \file Conference connections against aiortc, a foreign WebRTC stack (Tests/Peers/aiortc_peer.py): tones both
/// ways with aiortc offering and answering, a renegotiation that adds a second remote stream, and a tampered
/// fingerprint that fails on both sides.
#include "LibRtc/Transport/RtcpConnection.h"
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Core/SessionTicker.h"
#include "RtcpConnectionTesting.h"
#include "ToneMeasure.h"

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
        Connection->SetLocalAnswer(Answer);
        if (!TavTest::TickUntilConn(*Ticker, *Record, "local-set"))
            return false;
        Aiortc.Send(RtcTest::FJson().Set("op", "setAnswer").Set(
            "sdp", bWaitForCandidates ? TavTest::GatheredLocalSdp(*Connection) : ToUtf8(Answer)));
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
        const std::vector<int16> Played =
            TavTest::PlayConnTone(Connection->GetRtcpChannel<FRtcpAudio>().Get(), Incoming.Get(), 660, 200);
        Client->InvokeOnThread(EThreadContext::Signaling, [Incoming]() mutable { Incoming.Reset(); });
        return TavTest::StrongestToneHz(Played, Played.size() / 2 - 48000, Near - 40, Near + 40, 1);
    }

    FWideString AddedAudioStream()
    {
        for (const std::string& Entry : Record->Take())
            if (Entry.rfind("audio-added:", 0) == 0)
                return FromUtf8(Entry.substr(12));
        return {};
    }

    RtcTest::FNodePeer Aiortc;
    std::shared_ptr<FConnRecord> Record;
    TSharedPointer<FRtcpConnection> Connection;
};

TEST_F(AiortcInterop, AiortcOffersTonesCrossAndASecondStreamIsAdded)
{
    Aiortc.Send(RtcTest::FJson().Set("op", "create").Set("tone", 440LL));
    Aiortc.Send(RtcTest::FJson().Set("op", "offer"));
    const std::string Offer = AiortcSdp("offer");
    ASSERT_FALSE(Offer.empty());
    ASSERT_TRUE(AnswerAiortcOffer(Offer, true));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *Record, "ice-connected"));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *Record, "remote-set"));
    const FWideString First = AddedAudioStream();
    ASSERT_FALSE(First.IsEmpty());
    EXPECT_NEAR(ExchangeTones(First, 440), 440, 2);
    const std::vector<long long> Heard = AiortcHeard();
    ASSERT_EQ(Heard.size(), 1u);
    EXPECT_NEAR(Heard[0], 660, 2);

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
    EXPECT_TRUE(Aiortc.WaitFor([](const rapidjson::Value& Event)
                               { return RtcTest::Field(Event, "ev") == "connectionState" &&
                                        RtcTest::Field(Event, "state") == "failed"; },
                               20000));
}
} // namespace
} // namespace LibRtc
