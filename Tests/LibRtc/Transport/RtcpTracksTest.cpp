/// \file The media side of a conference connection: remote tracks reported to the game thread (padding skipped,
/// removed tracks by the id after the first hyphen), receivers found by stream, incoming audio channels on them,
/// the video send layers by resolution, and a tone between two connections through their channels, with the
/// statistics their RTCP gives.
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "RtcpConnectionTesting.h"
#include "StatsCallTesting.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace LibRtc
{
namespace
{
using LibRtc::EMediaType;
using LibRtc::FRtcString;
using LibRtc::FRtpReceiver;
using LibRtc::TRtcVector;
using TavTest::FConnRecord;

// Drives connections made by the client fixture and checks what their media side reports. Track
// events go into a record that fills only when the ticker runs, so tests tick before reading it.
// The call tests connect an offerer and an answerer, play a tone from the answerer's outgoing
// channel into the offerer's incoming one, then poll statistics from both ends. Connections are
// created and released through helpers for the signaling thread, and an incoming channel is
// dropped before its connection is released.
class RtcpConnectionTracks : public TavTest::FConnClientTest
{
};

std::shared_ptr<FRtpReceiver> TracksReceiver(EMediaType Type, const char* Id, TRtcVector<FRtcString> Streams)
{
    // Streams is taken by value and moved on, so the caller's list remains intact for the second
    // argument of OnAddTrack.
    return std::make_shared<FRtpReceiver>(Type, FRtcString(Id), std::move(Streams), nullptr, 0u);
}

TEST_F(RtcpConnectionTracks, RemoteTracksReachTheGameThread)
{
    const auto Record = std::make_shared<FConnRecord>();
    TSharedPointer<FRtcpConnection> Connection =
        TavTest::CreateConnOnSignaling(*Client, Ticker, FRtcpConnectionConfig(), Record);
    ASSERT_TRUE(Connection);
    // Three of the six are reported. "PadDing" is skipped whatever its case, while "paddings"
    // shows that the whole name must match. A track without streams and a data track give nothing,
    // and of the streams v and w the first is named.
    const struct
    {
        EMediaType Type;
        const char* Id;
        TRtcVector<FRtcString> Streams;
    } Added[] = {
        {EMediaType::Audio, "audio-c3Q", {"c3Q"}},
        {EMediaType::Video, "video-padding", {"PadDing"}},
        {EMediaType::Video, "video-paddings", {"paddings"}},
        {EMediaType::Audio, "audio-x", {}},
        {EMediaType::Data, "data-d", {"d"}},
        {EMediaType::Video, "video-v", {"v", "w"}},
    };
    for (const auto& Case : Added)
        Connection->OnAddTrack(TracksReceiver(Case.Type, Case.Id, Case.Streams), Case.Streams);
    // The id is what follows the first hyphen, so "a-b-c" gives "b-c". An id without a hyphen and
    // a data track report nothing.
    const struct
    {
        EMediaType Type;
        const char* Id;
    } Removed[] = {{EMediaType::Audio, "audio-42"},
                   {EMediaType::Video, "a-b-c"},
                   {EMediaType::Audio, "nohyphen"},
                   {EMediaType::Data, "data-1"}};
    for (const auto& Case : Removed)
        Connection->OnRemoveTrack(TracksReceiver(Case.Type, Case.Id, {}));
    // Nothing may arrive before the tick: the calls above only queue their events, and the tick
    // delivers them in the order they were made, additions before removals.
    EXPECT_TRUE(Record->Take().empty());
    Ticker->Tick(0.01f);
    EXPECT_EQ(Record->Take(), (std::vector<std::string>{"audio-added:c3Q", "video-added:paddings", "video-added:v",
                                                        "audio-removed:42", "video-removed:b-c"}));
    EXPECT_TRUE(Record->bAllInTick.load());
    // Without a receiver there is no channel, and the callable goes unused.
    bool bCalled = false;
    EXPECT_FALSE((Connection->CreateRtcpChannel<FRtcpAudio, FIncomingDirection>(
        u"unknown", [&bCalled](const FAudioFrame&) { bCalled = true; })));
    EXPECT_FALSE(Connection->IsStreamPresented<FRtcpVideo>(u"unknown"));
    // A connection with the default configuration has no outgoing video channel, so null is the
    // expected answer here.
    EXPECT_FALSE((Connection->CreateRtcpChannel<FRtcpVideo, FOutgoingDirection>()));
    EXPECT_FALSE(bCalled);
    TavTest::ReleaseConnOnSignaling(*Client, Connection);
}

TEST(RtcpVideoSendLayers, LayersByResolution)
{
    const struct
    {
        uint32 Width, Height;
        bool bKeepAll;
        size_t Count;
        std::vector<double> Scales; // 0: inactive
    } Cases[] = {
        {640, 480, false, 3, {2, 1, 0}}, {641, 480, false, 3, {4, 2, 1}}, {320, 240, true, 3, {4, 2, 1}},
        {320, 240, false, 1, {1}},       {1280, 720, false, 2, {2, 1}},
    };
    for (const auto& Case : Cases)
    {
        // Encodings run from the smallest layer to the largest. The last active one is sent at
        // full size and each one below it at half the next: 4, 2, 1. With three layers at 640x480
        // the top one is switched off and the rest become 2 and 1. One more pixel of width, or
        // bKeepAll, keeps all three. One or two layers all stay active.
        LibRtc::FRtpParameters Parameters;
        Parameters.Encodings.resize(Case.Count);
        ConfigureRtcpVideoSendLayers(Parameters, Case.Width, Case.Height, Case.bKeepAll);
        for (size_t Index = 0; Index < Case.Count; ++Index)
        {
            const auto& Encoding = Parameters.Encodings[Index];
            EXPECT_EQ(Encoding.bActive, Case.Scales[Index] != 0) << Case.Width << " " << Index;
            // The scale of an inactive layer is not checked, so no rule about its value is set
            // here.
            if (Encoding.bActive)
                EXPECT_EQ(Encoding.ScaleResolutionDownBy.GetValueOr(0), Case.Scales[Index])
                    << Case.Width << " " << Index;
        }
    }
}

TEST_F(RtcpConnectionTracks, ToneCrossesBetweenTwoConnections)
{
    FRtcpConnectionConfig Config;
    const auto OffererRecord = std::make_shared<FConnRecord>();
    const auto AnswererRecord = std::make_shared<FConnRecord>();
    TSharedPointer<FRtcpConnection> Offerer = TavTest::CreateConnOnSignaling(*Client, Ticker, Config, OffererRecord);
    TSharedPointer<FRtcpConnection> Answerer = TavTest::CreateConnOnSignaling(*Client, Ticker, Config, AnswererRecord);
    ASSERT_TRUE(Offerer && Answerer);
    // The answer's SSRC is rewritten before it is applied: the sender goes out on the one written.
    const auto RewriteSsrc = [](std::string Answer)
    {
        // Takes the text from "a=ssrc:" up to the next space, for example "a=ssrc:1234" out of
        // "a=ssrc:1234 cname:x", and replaces it wherever it occurs. All lines of the source must
        // change together, or the answer would describe two sources.
        const size_t At = Answer.find("a=ssrc:");
        const size_t End = Answer.find(' ', At);
        const std::string Old = Answer.substr(At, End - At);
        for (size_t Next = Answer.find(Old); Next != std::string::npos; Next = Answer.find(Old, Next))
            Answer.replace(Next, Old.size(), "a=ssrc:424242");
        return Answer;
    };
    ASSERT_TRUE(TavTest::ConnectConnPair(*Ticker, *Offerer, *OffererRecord, *Answerer, *AnswererRecord, RewriteSsrc));
    EXPECT_EQ(Answerer->GetPeerConnection()->GetSenders()[0]->ssrc(), 424242u);
    // Each hears the other's "local" stream.
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *AnswererRecord, "audio-added:local"));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *OffererRecord, "audio-added:local"));
    // The stream was announced as "local", so finding it as "LOCAL" shows that the lookup ignores
    // case.
    EXPECT_TRUE(Answerer->IsStreamPresented<FRtcpAudio>(u"LOCAL"));
    EXPECT_FALSE(Answerer->IsStreamPresented<FRtcpVideo>(u"local"));

    // Atomic because frames may be delivered on another thread than the one that reads the count.
    std::atomic<int> RemoteFrames{0};
    TSharedPointer<FIncomingRtcpAudioChannel> Incoming = Offerer->CreateRtcpChannel<FRtcpAudio, FIncomingDirection>(
        u"local", [&RemoteFrames](const FAudioFrame&) { RemoteFrames.fetch_add(1); });
    ASSERT_TRUE(Incoming);
    const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing = Answerer->GetRtcpChannel<FRtcpAudio>();
    ASSERT_TRUE(Outgoing);
    // The tone enters the answerer's outgoing channel and is measured at the offerer's incoming
    // one, so a result of 440 covers the whole path between the connections.
    EXPECT_EQ(TavTest::HeardToneHz([&] { return TavTest::PlayConnTone(Outgoing.Get(), Incoming.Get(), 440, 200); }, 440,
                                   400, 480, 2, 0),
              440);
    EXPECT_GT(RemoteFrames.load(), 50);

    // Reports cross each second: the sender's round trip comes from the receiver's answer to its report.
    TSharedPointer<IRtcpStatsReport> Report;
    // The round trip stays 0 until a report has been sent and answered, so statistics are
    // requested up to 50 times with 100 ms between them. The loop can also end without success,
    // which the check for a value above 0 catches.
    for (int Spent = 0; Spent < 5000; Spent += 100)
    {
        Report = TavTest::RequestConnStats(*Client, *Answerer);
        if (Report && Report->GetDataChannelStats().RoundTripTime > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(Report);
    const double RoundTrip = Report->GetDataChannelStats().RoundTripTime;
    EXPECT_GT(RoundTrip, 0.0);
    EXPECT_LT(RoundTrip, 0.05);
    const FRtcpStreamStatsMap Streams = Report->GetStreamStats();
    const FRtcpStreamStats* Local = Streams.Find(FWideString(u"local"));
    ASSERT_NE(Local, nullptr);
    // Our stream and the one heard share the id "local": the outgoing match wins.
    EXPECT_EQ(Local->Direction, 1u);
    // The stream heard under the same id is not counted along with the outgoing one.
    EXPECT_EQ(Local->RtpStreamCount, 1u);
    EXPECT_EQ(std::u16string(*Local->Audio.Codec), u"audio/opus");
    EXPECT_GT(Local->Audio.Packets, 50u);
    EXPECT_DOUBLE_EQ(Local->RoundTripTime, RoundTrip);
    // What the offerer measured of the tone, and what the answerer heard it report, on a loopback without loss.
    const std::vector<rapidjson::Document> Reported = TavTest::StatsObjectsOf(Report, "remote-inbound-rtp");
    ASSERT_EQ(Reported.size(), 1u);
    EXPECT_EQ(Reported[0]["packetsLost"].GetInt(), 0);
    // The view and the raw object must carry the same measurement, not two separate ones.
    EXPECT_DOUBLE_EQ(Reported[0]["roundTripTime"].GetDouble(), RoundTrip);
    const TSharedPointer<IRtcpStatsReport> Heard = TavTest::RequestConnStats(*Client, *Offerer);
    ASSERT_TRUE(Heard);
    const std::vector<rapidjson::Document> Inbound = TavTest::StatsObjectsOf(Heard, "inbound-rtp");
    // Only the answerer's tone was played to the offerer, which holds a single incoming stream.
    ASSERT_EQ(Inbound.size(), 1u);
    EXPECT_GT(Inbound[0]["packetsReceived"].GetUint(), 50u);
    EXPECT_EQ(Inbound[0]["packetsLost"].GetInt(), 0);
    EXPECT_LT(Inbound[0]["jitter"].GetDouble(), 0.02);
    // The incoming channel is let go on the signaling thread, before the connection it was made
    // from is released.
    Client->InvokeOnThread(EThreadContext::Signaling, [&Incoming] { Incoming.Reset(); });
    TavTest::ReleaseConnOnSignaling(*Client, Offerer);
    TavTest::ReleaseConnOnSignaling(*Client, Answerer);
}

TEST_F(RtcpConnectionTracks, LossOnTheWayIsCountedByTheReceiverAndReportedToTheSender)
{
    const auto OffererRecord = std::make_shared<FConnRecord>();
    const auto AnswererRecord = std::make_shared<FConnRecord>();
    TSharedPointer<FRtcpConnection> Offerer =
        TavTest::CreateConnOnSignaling(*Client, Ticker, FRtcpConnectionConfig(), OffererRecord);
    TSharedPointer<FRtcpConnection> Answerer =
        TavTest::CreateConnOnSignaling(*Client, Ticker, FRtcpConnectionConfig(), AnswererRecord);
    ASSERT_TRUE(Offerer && Answerer);
    ASSERT_TRUE(TavTest::ConnectConnPair(*Ticker, *Offerer, *OffererRecord, *Answerer, *AnswererRecord));
    ASSERT_TRUE(TavTest::TickUntilConn(*Ticker, *OffererRecord, "audio-added:local"));
    // A fifth of the answerer's datagrams, its reports among them, never leave.
    LibRtc::FDatagramFilter Filter;
    Filter.DropRateOutgoing = 0.2;
    // The filter is set only after the pair is connected and the track has arrived, so the loss
    // affects the media and cannot make the connection setup fail.
    Answerer->GetPeerConnection()->SetDatagramFilterForTesting(Filter);
    TSharedPointer<FIncomingRtcpAudioChannel> Incoming =
        Offerer->CreateRtcpChannel<FRtcpAudio, FIncomingDirection>(u"local", [](const FAudioFrame&) {});
    ASSERT_TRUE(Incoming);
    TavTest::PlayConnTone(Answerer->GetRtcpChannel<FRtcpAudio>().Get(), Incoming.Get(), 440, 300);

    const TSharedPointer<IRtcpStatsReport> Heard = TavTest::RequestConnStats(*Client, *Offerer);
    ASSERT_TRUE(Heard);
    const std::vector<rapidjson::Document> Inbound = TavTest::StatsObjectsOf(Heard, "inbound-rtp");
    ASSERT_EQ(Inbound.size(), 1u);
    const double Received = Inbound[0]["packetsReceived"].GetDouble();
    const double Lost = Inbound[0]["packetsLost"].GetDouble();
    // Stops the test if too little arrived. With few packets the random loss would scatter too far
    // for the ratio below, and with none at all the ratio could not be formed.
    ASSERT_GT(Received, 50);
    // The drop is random, so the share is accepted between 0.1 and 0.3. For example, 60 lost and
    // 240 received give 60 / 300 = 0.2.
    EXPECT_NEAR(Lost / (Lost + Received), 0.2, 0.1);
    // The sender learns of it from the receiver's reports that got through.
    std::vector<rapidjson::Document> Reported;
    // Ends at the first answer holding a remote-inbound-rtp object, or after about 5 seconds of
    // waiting.
    for (int Spent = 0; Spent < 5000 && Reported.empty(); Spent += 100)
    {
        Reported = TavTest::StatsObjectsOf(TavTest::RequestConnStats(*Client, *Answerer), "remote-inbound-rtp");
        if (Reported.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(Reported.size(), 1u);
    EXPECT_GT(Reported[0]["packetsLost"].GetInt(), 0);
    // The sender knows the loss only as of the last report it received, which may be older than
    // the receiver's own count. Its figure may therefore be lower, but not higher.
    EXPECT_LE(Reported[0]["packetsLost"].GetDouble(), Lost);
    Client->InvokeOnThread(EThreadContext::Signaling, [&Incoming] { Incoming.Reset(); });
    TavTest::ReleaseConnOnSignaling(*Client, Offerer);
    TavTest::ReleaseConnOnSignaling(*Client, Answerer);
}
} // namespace
} // namespace LibRtc
