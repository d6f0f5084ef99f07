/// \file The statistics report: the layer's JSON text of each member kind, and the four views over reports of the
/// older statistics model (round-trip time, candidate info, data-channel totals, per-stream statistics).
#include "LibRtc/Transport/RtcpStatsReport.h"
#include "../Core/RtcCoreTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace LibRtc
{
using LibRtc::FRtcStats;
using LibRtc::FRtcStatsReport;
using LibRtc::FRtcString;
using LibRtc::TRtcVector;

namespace
{
// Builds small statistics reports by hand and checks the text and the views made from them.
// Objects refer to each other by string id: a transport names its selected pair, the pair its
// local candidate, a stream its tracks, and an RTP object its track and codec. The views follow
// these ids, so most cases break or double one link and expect a default or a fixed winner.
// Reports are wrapped as copies, and the log lines collected by the fixture show which members
// were skipped.
TRtcVector<FRtcString> StatsTrackIds(std::initializer_list<const char*> Ids)
{
    TRtcVector<FRtcString> Out;
    for (const char* Id : Ids)
        Out.push_back(Id);
    return Out;
}

// A transport whose selected pair has the given round-trip time and local candidate.
void AddSelectedPair(FRtcStatsReport& Report, const char* TransportId, const char* PairId, double RoundTrip,
                     const char* LocalId)
{
    // Gives the two links the views follow, transport to pair and pair to local candidate. The
    // candidate object itself is not added, so a caller that expects candidate info has to add one
    // under LocalId.
    Report.AddStats(FRtcStats(TransportId, "transport", 1).Set("selectedCandidatePairId", PairId));
    Report.AddStats(
        FRtcStats(PairId, "candidate-pair", 1).Set("currentRoundTripTime", RoundTrip).Set("localCandidateId", LocalId));
}

TSharedPointer<IRtcpStatsReport> WrapStatsReport(const FRtcStatsReport& Report)
{
    // The wrapper gets a copy of its own, so callers may pass a local report or even a temporary,
    // as the empty-report test does.
    return MakeShared<FRtcpStatsReport>(Report.Copy());
}

class RtcpStatsReport : public TavTest::FRtcCoreLogTest
{
};
} // namespace

TEST(RtcStatsJson, EachMemberKindAndTheReportArray)
{
    struct FCase
    {
        const char* Name;
        FRtcStats Stats;
        const char* Json;
    };
    // The integers sit where a narrower or signed type, or a detour through double, would change
    // the digits: 4000000000 does not fit int32, and 18446744073709551615 is the largest uint64.
    // NaN has no JSON form and must become null. In the last case m is set to 1, then n, then m to
    // "later": the new value, of another kind, stands in the old first place.
    const FCase Cases[] = {
        {"flag and integers",
         FRtcStats("a", "t", 5)
             .Set("b", true)
             .Set("i", int32_t(-3))
             .Set("u", uint32_t(4000000000u))
             .Set("l", int64_t(-9000000000))
             .Set("q", uint64_t(18446744073709551615ull)),
         R"({"id":"a","type":"t","timestamp":5,"b":true,"i":-3,"u":4000000000,"l":-9000000000,)"
         R"("q":18446744073709551615})"},
        {"doubles in their shortest exact form, non-finite as null",
         FRtcStats("d", "t", 0)
             .Set("x", 0.1)
             .Set("y", 1e-9)
             .Set("z", std::numeric_limits<double>::quiet_NaN())
             .Set("w", 2.0),
         R"({"id":"d","type":"t","timestamp":0,"x":0.1,"y":1e-09,"z":null,"w":2})"},
        {"strings escaped, lists",
         FRtcStats("s\"1", "t", 0)
             .Set("text", "a\\b\n\x01")
             .Set("ids", StatsTrackIds({"x", "y"}))
             .Set("none", StatsTrackIds({})),
         R"({"id":"s\"1","type":"t","timestamp":0,"text":"a\\b\n\u0001","ids":["x","y"],"none":[]})"},
        {"a member set again keeps its place",
         FRtcStats("r", "t", 0).Set("m", int32_t(1)).Set("n", int32_t(2)).Set("m", "later"),
         R"({"id":"r","type":"t","timestamp":0,"m":"later","n":2})"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(std::string(Case.Stats.ToJson().c_str()), Case.Json) << Case.Name;

    FRtcStatsReport Report;
    // A report without objects gives empty text, not "[]", and the view over it relies on the same
    // result further down.
    EXPECT_EQ(Report.ToJson(), "");
    EXPECT_TRUE(Report.AddStats(FRtcStats("b", "x", 0)));
    EXPECT_TRUE(Report.AddStats(FRtcStats("a", "y", 0)));
    // The refused object has type "z", so the text below, which still shows "y" for id a, proves
    // that the first object is kept and not overwritten.
    EXPECT_FALSE(Report.AddStats(FRtcStats("a", "z", 0)));
    // By id, byte for byte; a second object of one id is refused.
    EXPECT_EQ(std::string(Report.ToJson().c_str()),
              R"([{"id":"a","type":"y","timestamp":0},{"id":"b","type":"x","timestamp":0}])");
    const std::shared_ptr<FRtcStatsReport> Copy = Report.Copy();
    EXPECT_EQ(Copy->ToJson(), Report.ToJson());
    // Equal text but different objects: the copy holds its own statistics objects and does not
    // share those of the source.
    EXPECT_NE(Copy->Get("a"), Report.Get("a"));
}

TEST_F(RtcpStatsReport, RoundTripTimeAndCandidateInfoFollowTheFirstTransport)
{
    struct FCase
    {
        const char* Name;
        std::function<void(FRtcStatsReport&)> Build;
        double RoundTrip;
        const char16_t* NetworkType;
        const char16_t* CandidateType;
    };
    // Each case breaks the chain from transport to pair to candidate at another place, or offers
    // two chains. A broken link must end in 0.0 and empty strings, never in a value taken from an
    // object the chain does not reach.
    const FCase Cases[] = {
        {"no transport",
         [](FRtcStatsReport& Report)
         { Report.AddStats(FRtcStats("P", "candidate-pair", 0).Set("currentRoundTripTime", 0.3)); },
         0.0, u"", u""},
        {"the first transport by id wins",
         [](FRtcStatsReport& Report)
         {
             AddSelectedPair(Report, "T1", "P1", 0.05, "L1");
             // T2 is a complete rival with 0.2, so a result of 0.05 can come from T1 alone. L2 is
             // never added, so choosing T2 would also lose the candidate info.
             AddSelectedPair(Report, "T2", "P2", 0.2, "L2");
             Report.AddStats(FRtcStats("L1", "local-candidate", 0)
                                 .Set("networkType", "wifi")
                                 .Set("candidateType", "srflx")
                                 .Set("protocol", "udp"));
         },
         0.05, u"wifi", u"srflx"},
        {"a candidate without networkType is \"unknown\"",
         [](FRtcStatsReport& Report)
         {
             // The candidate exists but lacks one member, which gives "unknown". This differs from
             // the cases where no candidate is reached at all and the network type stays empty.
             AddSelectedPair(Report, "T1", "P1", 0.01, "L1");
             Report.AddStats(FRtcStats("L1", "local-candidate", 0).Set("candidateType", "host"));
         },
         0.01, u"unknown", u"host"},
        {"the transport without a selected pair",
         [](FRtcStatsReport& Report)
         {
             Report.AddStats(FRtcStats("T1", "transport", 0));
             // The pair has a usable time of 0.3, but no transport selects it, so it must not be
             // used as a fallback.
             Report.AddStats(FRtcStats("P1", "candidate-pair", 0).Set("currentRoundTripTime", 0.3));
         },
         0.0, u"", u""},
        {"a pair id that names another type, and an undefined time",
         [](FRtcStatsReport& Report)
         {
             // The id leads to an existing object, so finding it is not enough: its type must be
             // candidate-pair before its 0.3 may count.
             Report.AddStats(FRtcStats("T1", "transport", 0).Set("selectedCandidatePairId", "X"));
             Report.AddStats(FRtcStats("X", "codec", 0).Set("currentRoundTripTime", 0.3));
         },
         0.0, u"", u""},
        {"a round-trip time of another kind is skipped",
         [](FRtcStatsReport& Report)
         {
             Report.AddStats(FRtcStats("T1", "transport", 0).Set("selectedCandidatePairId", "P1"));
             // The time is the text "0.3", not a double. Text is not parsed into a number, so the
             // result stays 0.0.
             Report.AddStats(FRtcStats("P1", "candidate-pair", 0).Set("currentRoundTripTime", "0.3"));
         },
         0.0, u"", u""},
    };
    for (const FCase& Case : Cases)
    {
        FRtcStatsReport Built;
        Case.Build(Built);
        const TSharedPointer<IRtcpStatsReport> Report = WrapStatsReport(Built);
        EXPECT_DOUBLE_EQ(Report->GetDataChannelStats().RoundTripTime, Case.RoundTrip) << Case.Name;
        const FRtcpCandidateInfo Info = Report->GetLocalCandidateInfo();
        EXPECT_EQ(std::u16string(*Info.NetworkType), Case.NetworkType) << Case.Name;
        EXPECT_EQ(std::u16string(*Info.CandidateType), Case.CandidateType) << Case.Name;
    }
}

TEST_F(RtcpStatsReport, DataChannelTotalsSumEveryChannel)
{
    AdmitAllRtcLines();
    FRtcStatsReport Built;
    Built.AddStats(
        FRtcStats("D1", "data-channel", 0).Set("messagesSent", uint32_t(3)).Set("messagesReceived", uint32_t(4)));
    // D2 has no messagesReceived. A missing member adds nothing and logs nothing, unlike the
    // member of the wrong kind in D3, which is why a single line is expected at the end.
    Built.AddStats(FRtcStats("D2", "data-channel", 0).Set("messagesSent", uint64_t(5000000000ull)));
    // Another kind counts nothing, with a line; other types are not data channels.
    Built.AddStats(FRtcStats("D3", "data-channel", 0).Set("messagesReceived", "7"));
    Built.AddStats(FRtcStats("X", "transport", 0).Set("messagesSent", uint32_t(100)));
    // Discards lines logged while the report was built, leaving those caused by reading the
    // totals.
    RtcLines();
    const FRtcpDataChannelStats Totals = WrapStatsReport(Built)->GetDataChannelStats();
    // 3 from a 32-bit member plus 5000000000 from a 64-bit one. Both widths are accepted, and the
    // sum needs 64 bits. The 100 of the transport is not in it.
    EXPECT_EQ(Totals.MessagesSent, 5000000003ull);
    EXPECT_EQ(Totals.MessagesReceived, 4u);
    EXPECT_EQ(RtcLines(),
              (std::vector<std::u16string>{
                  u"LibRTCCore: Statistics member messagesReceived of data-channel has another kind; skipped"}));
}

// One report holds all streams, so a mix-up between them would show too. A stream is matched to
// RTP objects whose trackId is in its trackIds, the track object of that id adds its own members,
// and codecId leads to the mimeType.
TEST_F(RtcpStatsReport, StreamsMatchTheirTracksRtpStatistics)
{
    FRtcStatsReport Built;
    // This pair belongs to no particular stream. Its 0.025 is given to the streams as their
    // round-trip time, even to the idle one without RTP objects.
    AddSelectedPair(Built, "T", "P", 0.025, "L");
    Built.AddStats(FRtcStats("C-opus", "codec", 0).Set("mimeType", "audio/opus"));
    Built.AddStats(FRtcStats("C-vp8", "codec", 0).Set("mimeType", "video/VP8"));
    // Remote audio: inbound only, 10 lost of 100.
    Built.AddStats(
        FRtcStats("S-in", "stream", 0).Set("streamIdentifier", "aW4=").Set("trackIds", StatsTrackIds({"TR-in"})));
    Built.AddStats(FRtcStats("TR-in", "track", 0)
                       .Set("kind", "audio")
                       .Set("audioLevel", 0.5)
                       .Set("concealedSamples", uint64_t(480))
                       .Set("jitterBufferDelay", 1.5));
    Built.AddStats(FRtcStats("R-in", "inbound-rtp", 0)
                       .Set("trackId", "TR-in")
                       .Set("mediaType", "audio")
                       .Set("codecId", "C-opus")
                       .Set("bytesReceived", uint64_t(9000))
                       .Set("packetsReceived", uint32_t(90))
                       .Set("packetsLost", int32_t(10))
                       .Set("jitterBufferFlushes", uint64_t(2))
                       .Set("interruptionCount", int32_t(1)));
    // Local audio with both directions: outgoing wins, no incoming fields.
    Built.AddStats(
        FRtcStats("S-out", "stream", 0).Set("streamIdentifier", "b3V0").Set("trackIds", StatsTrackIds({"TR-out"})));
    Built.AddStats(FRtcStats("TR-out", "track", 0).Set("kind", "audio").Set("echoReturnLoss", 12.0));
    Built.AddStats(FRtcStats("R-out", "outbound-rtp", 0)
                       .Set("trackId", "TR-out")
                       .Set("mediaType", "audio")
                       .Set("codecId", "C-opus")
                       .Set("bytesSent", uint64_t(700))
                       .Set("packetsSent", uint32_t(7)));
    // The losing inbound object carries 5 lost packets and 9 flushes. Both must read as 0 in the
    // result and the stream count must stay 1, which shows that nothing of it is mixed in.
    Built.AddStats(FRtcStats("R-out-in", "inbound-rtp", 0)
                       .Set("trackId", "TR-out")
                       .Set("mediaType", "audio")
                       .Set("packetsLost", int32_t(5))
                       .Set("jitterBufferFlushes", uint64_t(9)));
    // Local video in three layers; the last in report order is kept.
    Built.AddStats(
        FRtcStats("S-vid", "stream", 0).Set("streamIdentifier", "dmlk").Set("trackIds", StatsTrackIds({"TR-vid"})));
    Built.AddStats(FRtcStats("TR-vid", "track", 0)
                       .Set("kind", "video")
                       .Set("frameWidth", uint32_t(640))
                       .Set("framesReceived", uint32_t(30)));
    // The digit in the id sets the bytes: V1 gives 1000, V2 2000 and V3 3000. The result of 3000
    // shows that the last layer replaces the others, since a sum would be 6000, while the stream
    // count still rises to 3.
    for (const char* Layer : {"V1", "V2", "V3"})
        Built.AddStats(FRtcStats(Layer, "outbound-rtp", 0)
                           .Set("trackId", "TR-vid")
                           .Set("mediaType", "video")
                           .Set("codecId", "C-vp8")
                           .Set("bytesSent", uint64_t(Layer[1] - '0') * 1000)
                           .Set("framesPerSecond", 24.0));
    // Remote audio that lost nothing and received nothing.
    Built.AddStats(
        FRtcStats("S-quiet", "stream", 0).Set("streamIdentifier", "cXVpZXQ=").Set("trackIds", StatsTrackIds({"TR-q"})));
    // Nothing received and nothing lost makes the loss ratio 0 / 0, which must come out as 0 and
    // not as NaN. There is also no track object for TR-q, so the match works from the RTP object's
    // trackId alone.
    Built.AddStats(FRtcStats("R-q", "inbound-rtp", 0)
                       .Set("trackId", "TR-q")
                       .Set("mediaType", "audio")
                       .Set("packetsReceived", uint32_t(0))
                       .Set("packetsLost", int32_t(0)));
    // No trackIds: not indexed. A stream whose tracks have no RTP objects: direction 0.
    Built.AddStats(FRtcStats("S-bare", "stream", 0).Set("streamIdentifier", "YmFyZQ=="));
    Built.AddStats(
        FRtcStats("S-idle", "stream", 0).Set("streamIdentifier", "aWRsZQ==").Set("trackIds", StatsTrackIds({"none"})));
    // Base64 ids differing only in case are two streams.
    Built.AddStats(FRtcStats("S-case", "stream", 0).Set("streamIdentifier", "B3V0").Set("trackIds", StatsTrackIds({})));

    const FRtcpStreamStatsMap Streams = WrapStatsReport(Built)->GetStreamStats();
    // The six are the in, out, video, quiet, idle and case streams. S-bare is the seventh stream
    // object and is missing.
    EXPECT_EQ(Streams.Num(), 6);
    EXPECT_EQ(Streams.Find(FWideString(u"YmFyZQ==")), nullptr);

    const FRtcpStreamStats* In = Streams.Find(FWideString(u"aW4="));
    ASSERT_NE(In, nullptr);
    // Direction is 2 for incoming, 1 for outgoing and 0 when no RTP object matched.
    EXPECT_EQ(In->Direction, 2u);
    EXPECT_EQ(In->RtpStreamCount, 1u);
    EXPECT_DOUBLE_EQ(In->RoundTripTime, 0.025);
    EXPECT_TRUE(In->HasAudio);
    EXPECT_FALSE(In->HasVideo);
    EXPECT_EQ(std::u16string(*In->Audio.Codec), u"audio/opus");
    EXPECT_EQ(In->Audio.Bytes, 9000u);
    EXPECT_EQ(In->Audio.Packets, 90u);
    // Lost over lost plus received: 10 / (10 + 90) = 0.1. Dividing by the received packets alone
    // would give about 0.111.
    EXPECT_DOUBLE_EQ(In->Audio.PacketLoss, 0.1);
    EXPECT_DOUBLE_EQ(In->Audio.AudioLevel, 0.5);
    EXPECT_DOUBLE_EQ(In->Audio.JitterBufferDelay, 1.5);
    EXPECT_EQ(In->Audio.ConcealedSamples, 480u);
    EXPECT_EQ(In->Audio.JitterBufferFlushes, 2u);
    EXPECT_EQ(In->Audio.InterruptionCount, 1);

    const FRtcpStreamStats* Out = Streams.Find(FWideString(u"b3V0"));
    ASSERT_NE(Out, nullptr);
    EXPECT_EQ(Out->Direction, 1u);
    EXPECT_EQ(Out->RtpStreamCount, 1u);
    EXPECT_EQ(Out->Audio.Bytes, 700u);
    EXPECT_EQ(Out->Audio.Packets, 7u);
    EXPECT_DOUBLE_EQ(Out->Audio.EchoReturnLoss, 12.0);
    EXPECT_DOUBLE_EQ(Out->Audio.PacketLoss, 0.0);
    EXPECT_EQ(Out->Audio.JitterBufferFlushes, 0u);

    const FRtcpStreamStats* Video = Streams.Find(FWideString(u"dmlk"));
    ASSERT_NE(Video, nullptr);
    EXPECT_EQ(Video->Direction, 1u);
    EXPECT_EQ(Video->RtpStreamCount, 3u);
    EXPECT_TRUE(Video->HasVideo);
    EXPECT_FALSE(Video->HasAudio);
    EXPECT_EQ(Video->Video.Bytes, 3000u);
    EXPECT_EQ(std::u16string(*Video->Video.Codec), u"video/VP8");
    EXPECT_EQ(Video->Video.FrameWidth, 640u);
    EXPECT_EQ(Video->Video.FramesReceived, 30u);
    // The single framesReceived member of the track fills both fields.
    EXPECT_EQ(Video->Video.FramesReceived2, 30u);
    EXPECT_DOUBLE_EQ(Video->Video.FramesPerSecond, 24.0);

    const FRtcpStreamStats* Quiet = Streams.Find(FWideString(u"cXVpZXQ="));
    ASSERT_NE(Quiet, nullptr);
    EXPECT_EQ(Quiet->Direction, 2u);
    EXPECT_DOUBLE_EQ(Quiet->Audio.PacketLoss, 0.0);
    EXPECT_FALSE(std::isnan(Quiet->Audio.PacketLoss));

    const FRtcpStreamStats* Idle = Streams.Find(FWideString(u"aWRsZQ=="));
    ASSERT_NE(Idle, nullptr);
    EXPECT_EQ(Idle->Direction, 0u);
    EXPECT_EQ(Idle->RtpStreamCount, 0u);
    EXPECT_DOUBLE_EQ(Idle->RoundTripTime, 0.025);
    ASSERT_NE(Streams.Find(FWideString(u"B3V0")), nullptr);
    EXPECT_EQ(Streams.Find(FWideString(u"B3V0"))->Direction, 0u);
}

TEST_F(RtcpStatsReport, EmptyReportsAndTheCallbacksCopy)
{
    // A null report and a report without objects must behave alike in every view: empty text, zero
    // totals, no streams and empty candidate info.
    for (const TSharedPointer<IRtcpStatsReport>& Report :
         {TSharedPointer<IRtcpStatsReport>(MakeShared<FRtcpStatsReport>(nullptr)), WrapStatsReport(FRtcStatsReport())})
    {
        EXPECT_TRUE(Report->ToJson().IsEmpty());
        const FRtcpDataChannelStats Totals = Report->GetDataChannelStats();
        EXPECT_EQ(Totals.MessagesSent + Totals.MessagesReceived, 0u);
        EXPECT_EQ(Report->GetStreamStats().Num(), 0);
        EXPECT_TRUE(Report->GetLocalCandidateInfo().NetworkType.IsEmpty());
    }

    AdmitAllRtcLines();
    RtcLines();
    auto Delivered = LibRtc::MakeRtcShared<FRtcStatsReport>(7);
    Delivered->AddStats(FRtcStats("D", "data-channel", 7).Set("messagesSent", uint32_t(2)));
    // Declared outside the block below, so the report handed over is still held after the callback
    // object is gone.
    TSharedPointer<IRtcpStatsReport> Got;
    int32 Calls = 0;
    {
        FRtcpStatsCallback Callback(
            [&](const TSharedPointer<IRtcpStatsReport>& Report)
            {
                Got = Report;
                ++Calls;
            });
        // The completion runs inside this call: the count is checked right after it without any
        // tick in between.
        Callback.OnStatsDelivered(Delivered);
    }
    ASSERT_EQ(Calls, 1);
    // The wrapped copy outlives the delivered report and holds the same objects.
    Delivered.reset();
    EXPECT_EQ(Got->GetDataChannelStats().MessagesSent, 2u);
    EXPECT_EQ(std::u16string(*Got->ToJson()),
              u"[{\"id\":\"D\",\"type\":\"data-channel\",\"timestamp\":7,\"messagesSent\":2}]");
    // With neither a completion nor a report, delivery must do no more than log its line. The four
    // lines expected below are the constructor and delivery lines of both callbacks in order.
    FRtcpStatsCallback Unbound{FRtcpStatsCompletion()};
    Unbound.OnStatsDelivered(nullptr);
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{u"LibRTCCore: WebRTC stats callback ctor",
                                                       u"LibRTCCore: Stats Callback invoked from WebRTC",
                                                       u"LibRTCCore: WebRTC stats callback ctor",
                                                       u"LibRTCCore: Stats Callback invoked from WebRTC"}));
}
} // namespace LibRtc
