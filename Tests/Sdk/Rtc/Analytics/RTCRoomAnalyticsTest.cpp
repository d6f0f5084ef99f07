/// \file The room analytics context on a real platform's analytics client: the events of a failed join and of a
/// session, the stream figures computed from the conference client's statistics records, the texts of the
/// connection facts, and the paths on which nothing is recorded or computed.
#include "Sdk/Rtc/Analytics/RTCRoomAnalytics.h"

#include "Core/Logging/LogCategories.h"
#include "LibRtc/Core/RegionCode.h"
#include "LibRtc/WebRtc/RtcStats.h"
#include "RTCAnalyticsTesting.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"
#include "Support/LogCapture.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

double GSeconds = 1000.0;
double DrivenSeconds()
{
    return GSeconds;
}

using FOwner = TavTest::FRtcOwnerForTests;

std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text);
}

std::u16string Written(const FRecordedAnalyticsEvent& Event, const char16_t* Name)
{
    return TavTest::WrittenAttribute(Event, Name);
}

LibRtc::FRtcpStreamStats AudioStream(uint32 Direction, uint64 Bytes, uint32 Concurrent = 1)
{
    LibRtc::FRtcpStreamStats Stream;
    Stream.Direction = Direction;
    Stream.RoundTripTime = 0.02;
    Stream.HasAudio = true;
    Stream.Audio.Codec = u"audio/opus";
    Stream.Audio.Bytes = Bytes;
    Stream.RtpStreamCount = Concurrent;
    return Stream;
}

class RTCRoomAnalyticsTest : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        FPlatformClockSeam::SetForTesting(&DrivenSeconds, nullptr);
        GSeconds = 1000.0;
    }
    void TearDown() override
    {
        Context.Reset();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FRTCRoomAnalytics::SetGuidSourceForTesting(nullptr);
        FProcessLogTest::TearDown();
    }
    void Make()
    {
        Made = std::make_unique<TavTest::FTestPlatform>();
        ASSERT_TRUE(Made->Platform);
        Analytics = (*Made)->GetComponent<FAnalyticsClient>();
        ASSERT_TRUE(Analytics);
        Owner = MakeShared<FOwner>(Made->Platform);
        Context = MakeShared<FRTCRoomAnalytics>(StaticCastSharedPointer<FRTCPlatform>(Owner));
    }
    // The RTC events recorded so far, in order.
    std::vector<FRecordedAnalyticsEvent> Events() const
    {
        std::vector<FRecordedAnalyticsEvent> Out;
        for (const FRecordedAnalyticsEvent& Event : Analytics->GetRecordedEvents())
        {
            if (Str(Event.Name).rfind(u"RTC", 0) == 0)
                Out.push_back(Event);
        }
        return Out;
    }
    std::vector<std::u16string> Names() const
    {
        std::vector<std::u16string> Out;
        for (const FRecordedAnalyticsEvent& Event : Events())
            Out.push_back(Str(Event.Name));
        return Out;
    }
    // Reports one statistics sample and returns the stream events it raised.
    std::vector<FRecordedAnalyticsEvent> Sample(const LibRtc::FRtcpStreamStatsMap& Streams)
    {
        const size_t Before = Events().size();
        Context->UpdateStreamStatistics(Streams);
        const std::vector<FRecordedAnalyticsEvent> All = Events();
        return std::vector<FRecordedAnalyticsEvent>(All.begin() + Before, All.end());
    }

    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FAnalyticsClient> Analytics;
    TSharedPointer<FOwner> Owner;
    TSharedPointer<FRTCRoomAnalytics> Context;
};

FGuidValue CountingBytes()
{
    uint8 Bytes[16];
    for (uint8 Index = 0; Index < 16; ++Index)
        Bytes[Index] = Index;
    return FGuidValue::FromBytes(Bytes);
}

TEST(RTCRoomAnalyticsTexts, SessionIdCandidatePoliciesAndTheRecordedUrl)
{
    EXPECT_EQ(Str(FormatSessionId(CountingBytes())), u"03020100-0706-0504-0B0A-09080F0E0D0C");

    const std::pair<TOptionalValue<int32>, const char16_t*> Policies[] = {{TOptionalValue<int32>(), u"Empty"},
                                                                          {0, u"Used"},
                                                                          {1, u"Ignored"},
                                                                          {2, u"Unset"},
                                                                          {3, u"Skipped"},
                                                                          {7, u"Unknown"},
                                                                          {-1, u"Unknown"}};
    for (const auto& [Policy, Text] : Policies)
        EXPECT_EQ(std::u16string(CandidatePolicyText(Policy)), Text);

    const std::pair<const char16_t*, const char16_t*> Urls[] = {
        {u"https://rtc.example.com:8443/base/path", u"https://rtc.example.com:8443/base/path"},
        {u"https://user:secret@rtc.example.com/p?token=1#frag", u"https://rtc.example.com/p"},
        {u"wss://a@b@host:1/x", u"wss://host:1/x"},
        {u"https://host/path/with@sign", u"https://host/path/with@sign"},
        {u"https://host?key=secret", u"https://host"},
        {u"no-scheme/path?q", u"no-scheme/path"},
        {u"", u""}};
    for (const auto& [Url, Kept] : Urls)
        EXPECT_EQ(Str(StripUrlCredentials(FWideString(Url))), Kept) << std::u16string(Url).size();
}

TEST_F(RTCRoomAnalyticsTest, AFailedJoinGivesConnectingThenErrorOnly)
{
    Make();
    FRTCRoomAnalytics::SetGuidSourceForTesting(&CountingBytes);
    Context->SetRegionName(FWideString(u"eu-west-2"));
    Context->OnJoinStarted(FWideString(u"https://user:pw@media.example.com/rtc?sig=1"), FWideString(u"Lobby-1"), true,
                           TOptionalValue<int32>());
    GSeconds += 2.5;
    Context->OnConnectionEnded(false, TAV_RTC_UserKicked, FWideString(), 3009, FRTCConnectionReport());

    const std::vector<FRecordedAnalyticsEvent> Got = Events();
    ASSERT_EQ(Names(), (std::vector<std::u16string>{u"RTCConnectionConnecting", u"RTCConnectionError"}));
    const FRecordedAnalyticsEvent& Connecting = Got[0];
    const FRecordedAnalyticsEvent& Error = Got[1];
    EXPECT_EQ(Connecting.Attributes.Num(), 7);
    EXPECT_EQ(Error.Attributes.Num(), 12);
    EXPECT_EQ(Connecting.Routing, 1);
    EXPECT_EQ(Error.Routing, 1);
    EXPECT_EQ(Written(Connecting, u"Duration"), u"0.0");
    EXPECT_EQ(Written(Connecting, u"ClientBaseUrl"), u"\"https://media.example.com/rtc\"");
    EXPECT_EQ(Written(Connecting, u"RegionName"), u"\"eu-west-2\"");
    EXPECT_EQ(Written(Connecting, u"RoomName"), u"\"Lobby-1\"");
    EXPECT_EQ(Written(Connecting, u"SessionId"), u"\"03020100-0706-0504-0B0A-09080F0E0D0C\"");
    EXPECT_EQ(Written(Connecting, u"ReservedStreams"), u"true");
    EXPECT_EQ(Written(Connecting, u"MaxPoolSize"), u"\"Default\"");
    EXPECT_EQ(Written(Error, u"Duration"), u"2.5");
    EXPECT_EQ(Written(Error, u"SessionId"), Written(Connecting, u"SessionId"));
    EXPECT_EQ(Written(Error, u"ResultCode"), u"\"TAV_RTC_UserKicked\"");
    // No reason from the room: the conference's own result name.
    EXPECT_EQ(Written(Error, u"LeaveReason"), u"\"ServerUnreachable\"");
    // Without connection information.
    EXPECT_EQ(Written(Error, u"SignalingServiceType"), u"\"MediaServer\"");
    for (const char16_t* Policy : {u"ResolvedDNSNameAsIceCandidate", u"IPv4AsIceCandidate", u"IPv6AsIceCandidate"})
        EXPECT_EQ(Written(Error, Policy), u"\"Empty\"");
    EXPECT_EQ(Written(Error, u"SignalingLocalAddressFamily"), u"\"\"");
    // The attempt is over.
    EXPECT_TRUE(Context->GetSessionId().IsEmpty());
    EXPECT_TRUE(Context->GetRegionName().IsEmpty());
}

TEST_F(RTCRoomAnalyticsTest, ASessionEndsWithDataStreamsAndDisconnectedUnderOneSessionId)
{
    Make();
    const TSharedPointer<FRTCAudioInputMetrics> Input = MakeShared<FRTCAudioInputMetrics>();
    Input->DeviceAvailable.store(1);
    // Changes into 4, 2 and 3 count; a repeated state counts nothing.
    for (const int32 State : {4, 4, 2, 2, 3, 1, 4, 2, 3, 0, 3})
        Input->CountRecorderState(State);
    Context->SetInputMetrics(Input);
    Context->OnJoinStarted(FWideString(u"https://media.example.com"), FWideString(u"Room"), false, 4);
    GSeconds += 0.75;
    FRTCConnectionReport Report;
    Report.bMediaServer = false;
    Report.IPv4Policy = 0;
    Report.IPv6Policy = 3;
    Report.SignalingLocalAddressFamily = u"IPv4";
    const FRTCSelectedCandidate Candidate =
        FRTCSelectedCandidate::FromCandidateInfo({u"ethernet", u"udp", u"", u"host"});
    Context->OnConferenceConnected(&Candidate, Report);

    // A real statistics report: one sending audio stream and the data channel's figures.
    LibRtc::FRtcStatsReport Built;
    Built.AddStats(LibRtc::FRtcStats("C", "codec", 0).Set("mimeType", "audio/opus"));
    Built.AddStats(LibRtc::FRtcStats("S", "stream", 0)
                       .Set("streamIdentifier", "bWlj")
                       .Set("trackIds", LibRtc::TRtcVector<LibRtc::FRtcString>{"T"}));
    Built.AddStats(LibRtc::FRtcStats("T", "track", 0).Set("kind", "audio").Set("audioLevel", 0.25));
    Built.AddStats(LibRtc::FRtcStats("O", "outbound-rtp", 0)
                       .Set("trackId", "T")
                       .Set("mediaType", "audio")
                       .Set("codecId", "C")
                       .Set("bytesSent", uint64_t(10000)));
    Built.AddStats(LibRtc::FRtcStats("D", "data-channel", 0)
                       .Set("messagesSent", uint32_t(5))
                       .Set("messagesReceived", uint32_t(6)));
    const LibRtc::FRtcpStatsReport Stats(Built.Copy());
    Context->OnStatistics(Stats);
    Context->OnTransferStarted();
    Context->OnTransferEnded(0);
    Context->OnTransferStarted();
    Context->OnTransferEnded(3009);
    GSeconds += 4.0;
    Context->OnStatistics(Stats);
    Context->OnConnectionEnded(true, TAV_RTC_RoomWasLeft, FWideString(u"Left"), 0, FRTCConnectionReport());

    const std::vector<FRecordedAnalyticsEvent> Got = Events();
    ASSERT_EQ(Names(),
              (std::vector<std::u16string>{u"RTCConnectionConnecting", u"RTCConnectionConnected", u"RTCDataMetrics",
                                           u"RTCStreamMetrics", u"RTCConnectionDisconnected"}));
    const int32 Counts[] = {7, 16, 9, 56, 15};
    const uint8 Routes[] = {1, 1, 0, 0, 1};
    for (size_t Index = 0; Index < Got.size(); ++Index)
    {
        EXPECT_EQ(Got[Index].Attributes.Num(), Counts[Index]) << Index;
        EXPECT_EQ(Got[Index].Routing, Routes[Index]) << Index;
        EXPECT_EQ(Written(Got[Index], u"SessionId"), Written(Got[0], u"SessionId"));
        EXPECT_EQ(Written(Got[Index], u"SessionId").size(), 38u);
    }
    EXPECT_EQ(Written(Got[0], u"MaxPoolSize"), u"\"4\"");
    EXPECT_EQ(Written(Got[0], u"ReservedStreams"), u"false");

    const FRecordedAnalyticsEvent& Connected = Got[1];
    EXPECT_EQ(Written(Connected, u"ConnectionTime"), u"0.75");
    EXPECT_EQ(Written(Connected, u"IceNetworkType"), u"\"ethernet\"");
    EXPECT_EQ(Written(Connected, u"IceCandidateType"), u"\"host\"");
    EXPECT_EQ(Written(Connected, u"IceAddressType"), u"\"\"");
    EXPECT_EQ(Written(Connected, u"ResolvedDNSNameAsIceCandidate"), u"\"Empty\"");
    EXPECT_EQ(Written(Connected, u"IPv4AsIceCandidate"), u"\"Used\"");
    EXPECT_EQ(Written(Connected, u"IPv6AsIceCandidate"), u"\"Skipped\"");
    EXPECT_EQ(Written(Connected, u"SignalingServiceType"), u"\"SignalingServer\"");
    EXPECT_EQ(Written(Connected, u"SignalingLocalAddressFamily"), u"\"IPv4\"");

    EXPECT_EQ(Written(Got[2], u"Mode"), u"\"reliable\"");
    EXPECT_EQ(Written(Got[2], u"MessagesSent"), u"5");
    EXPECT_EQ(Written(Got[2], u"MessagesReceived"), u"6");

    const FRecordedAnalyticsEvent& Stream = Got[3];
    EXPECT_EQ(Written(Stream, u"Direction"), u"\"Send\"");
    EXPECT_EQ(Written(Stream, u"AudioCodec"), u"\"opus\"");
    EXPECT_EQ(Written(Stream, u"AudioLevel"), u"0.25");
    EXPECT_EQ(Written(Stream, u"AudioActiveDuration"), u"4.0");
    EXPECT_EQ(Written(Stream, u"AudioBitrate"), u"20000");
    EXPECT_EQ(Written(Stream, u"VideoCodec"), u"\"\"");
    EXPECT_EQ(Written(Stream, u"VideoBitrate"), u"0");
    EXPECT_EQ(Written(Stream, u"VideoActiveDuration"), u"0.0");
    EXPECT_EQ(Written(Stream, u"StreamDuration"), u"4.0");
    EXPECT_EQ(Written(Stream, u"ConcurrentStreamsMax"), u"1");

    const FRecordedAnalyticsEvent& Disconnected = Got[4];
    EXPECT_EQ(Written(Disconnected, u"Duration"), u"4.75");
    EXPECT_EQ(Written(Disconnected, u"ResultCode"), u"\"TAV_Success\"");
    EXPECT_EQ(Written(Disconnected, u"TransfersStarted"), u"2");
    EXPECT_EQ(Written(Disconnected, u"TransfersFinished"), u"1");
    EXPECT_EQ(Written(Disconnected, u"TransfersFailed"), u"1");
    EXPECT_EQ(Written(Disconnected, u"AudioInputDeviceAvailable"), u"\"true\"");
    EXPECT_EQ(Written(Disconnected, u"AudioInputFailures"), u"2");
    EXPECT_EQ(Written(Disconnected, u"AudioInputSilences"), u"2");
    EXPECT_EQ(Written(Disconnected, u"AudioInputDisconnections"), u"3");
    EXPECT_EQ(Written(Disconnected, u"LeaveReason"), u"\"Left\"");
    EXPECT_EQ(Written(Disconnected, u"AsyncAudioAPIUsed"), u"false");

    // Reset cleared the shared input record and the stream table for the next attempt.
    EXPECT_EQ(Input->DeviceAvailable.load(), 0);
    EXPECT_EQ(Input->Failures + Input->Silences + Input->Disconnections + Input->LastState, 0);
    EXPECT_EQ(Context->GetStreams().Num(), 0);

    // A second join is a new attempt with a session id of its own; a shutdown also reads as success.
    Context->OnJoinStarted(FWideString(u"https://media.example.com"), FWideString(u"Room"), false, 4);
    Context->OnConferenceConnected(nullptr, FRTCConnectionReport());
    Context->OnConnectionEnded(true, TAV_RTC_ShutdownInvoked, FWideString(u"Shutdown"), 0, FRTCConnectionReport());
    const std::vector<FRecordedAnalyticsEvent> Again = Events();
    ASSERT_EQ(Again.size(), 9u);
    EXPECT_NE(Written(Again[5], u"SessionId"), Written(Got[0], u"SessionId"));
    EXPECT_EQ(Written(Again[6], u"IceNetworkType"), u"\"\"");
    EXPECT_EQ(Written(Again[8], u"ResultCode"), u"\"TAV_Success\"");
    EXPECT_EQ(Written(Again[8], u"AudioInputDeviceAvailable"), u"\"false\"");
}

TEST_F(RTCRoomAnalyticsTest, StreamFiguresFromTheStatisticsRecords)
{
    Make();
    Context->OnJoinStarted(FWideString(u"https://media.example.com"), FWideString(u"Room"), true, 2);

    // Audio active 2 s, paused 3 s, active 1 s again: only the active periods count; the stream's own age all.
    LibRtc::FRtcpStreamStatsMap Streams;
    Streams.Add(FWideString(u"a"), AudioStream(2, 3000, 1));
    ASSERT_TRUE(Sample(Streams).empty());
    GSeconds += 2.0;
    LibRtc::FRtcpStreamStats Paused = AudioStream(2, 3000, 3);
    Paused.HasAudio = false;
    Streams.Add(FWideString(u"a"), Paused);
    ASSERT_TRUE(Sample(Streams).empty());
    GSeconds += 3.0;
    Streams.Add(FWideString(u"a"), AudioStream(2, 3000, 2));
    ASSERT_TRUE(Sample(Streams).empty());
    GSeconds += 1.0;
    // Gone from the report: its event now, and it is dropped.
    std::vector<FRecordedAnalyticsEvent> Ended = Sample(LibRtc::FRtcpStreamStatsMap());
    ASSERT_EQ(Ended.size(), 1u);
    EXPECT_EQ(Written(Ended[0], u"Direction"), u"\"Recv\"");
    EXPECT_EQ(Written(Ended[0], u"AudioActiveDuration"), u"3.0");
    EXPECT_EQ(Written(Ended[0], u"AudioBitrate"), u"8000");
    EXPECT_EQ(Written(Ended[0], u"StreamDuration"), u"6.0");
    EXPECT_EQ(Written(Ended[0], u"ConcurrentStreamsMax"), u"3");
    EXPECT_EQ(Context->GetStreams().Num(), 0);

    // Back again: fresh figures, a second event of its own.
    Streams.Empty();
    Streams.Add(FWideString(u"a"), AudioStream(2, 100));
    Sample(Streams);
    GSeconds += 1.0;
    Ended = Sample(LibRtc::FRtcpStreamStatsMap());
    ASSERT_EQ(Ended.size(), 1u);
    EXPECT_EQ(Written(Ended[0], u"StreamDuration"), u"1.0");
    EXPECT_EQ(Written(Ended[0], u"AudioBitrate"), u"800");

    struct FCase
    {
        const char* What;
        LibRtc::FRtcpStreamStats Stream;
        double ActiveSeconds;
        std::vector<std::pair<const char16_t*, const char16_t*>> Expected;
    };
    LibRtc::FRtcpStreamStats NoMedia;
    LibRtc::FRtcpStreamStats Video;
    Video.Direction = 2;
    Video.HasVideo = true;
    Video.Video.Codec = u"video/VP8";
    Video.Video.Bytes = 1000;
    Video.Video.FramesReceived = 11;
    Video.Video.FramesReceived2 = 30;
    Video.Video.FramesDecoded = 25;
    Video.Video.FrameWidth = 640;
    LibRtc::FRtcpStreamStats UnknownVideo = Video;
    UnknownVideo.Direction = 0;
    UnknownVideo.Video.Codec = u"H264";
    LibRtc::FRtcpStreamStats Odd = AudioStream(1, 1000);
    Odd.RoundTripTime = std::numeric_limits<double>::quiet_NaN();
    Odd.Audio.PacketLoss = std::numeric_limits<double>::infinity();
    Odd.Audio.JitterBufferDelay = 1e16;
    Odd.Audio.AudioLevel = -999999986991104.0;
    Odd.Audio.TotalAudioEnergy = -1e15 * 1.5;
    const FCase Cases[] = {
        {"no media ever",
         NoMedia,
         1.0,
         {{u"Direction", u"\"Unknown\""},
          {u"AudioBitrate", u"0"},
          {u"AudioActiveDuration", u"0.0"},
          {u"VideoFramerateDecoded", u"0"},
          {u"AudioCodec", u"\"\""}}},
        {"active for no time", AudioStream(1, 1000), 0.0, {{u"AudioBitrate", u"0"}}},
        {"above the ceiling", AudioStream(1, 100000000), 1.0, {{u"AudioBitrate", u"50000000"}}},
        {"a negative count", AudioStream(1, uint64(-8)), 1.0, {{u"AudioBitrate", u"0"}}},
        {"receiving video",
         Video,
         2.0,
         {{u"VideoCodec", u"\"VP8\""},
          {u"VideoBitrate", u"4000"},
          {u"VideoFramerateDecoded", u"12"},
          {u"VideoFramesTransmitted", u"30"},
          {u"VideoFramesReceived", u"30"},
          {u"VideoWidth", u"640"},
          {u"VideoActiveDuration", u"2.0"}}},
        {"video of no direction", UnknownVideo, 1.0, {{u"VideoCodec", u"\"H264\""}, {u"VideoFramesTransmitted", u"0"}}},
        {"values beyond the number form",
         Odd,
         1.0,
         {{u"RoundTripTime", u"null"},
          {u"AudioPacketLoss", u"null"},
          {u"AudioJitterBufferDelay", u"1.000000000e+16"},
          {u"AudioLevel", u"-999999986991104.0"},
          {u"AudioTotalAudioEnergy", u"-1.500000000e+15"}}},
    };
    for (const FCase& Case : Cases)
    {
        Streams.Empty();
        Streams.Add(FWideString(u"s"), Case.Stream);
        Sample(Streams);
        GSeconds += Case.ActiveSeconds;
        Ended = Sample(LibRtc::FRtcpStreamStatsMap());
        ASSERT_EQ(Ended.size(), 1u) << Case.What;
        EXPECT_EQ(Ended[0].Attributes.Num(), 56) << Case.What;
        for (const auto& [Name, Value] : Case.Expected)
            EXPECT_EQ(Written(Ended[0], Name), Value) << Case.What;
    }
}

TEST_F(RTCRoomAnalyticsTest, RegionNamesAreNeverLogged)
{
    Make();
    LogTAVRTC.SetVerbosity(EVerbosity::VeryVerbose);
    Context->SetRegionName(LibRtc::ExpandRegionCode(FWideString(u"euW2")));
    EXPECT_EQ(Str(Context->GetRegionName()), u"eu-west-2");
    Context->SetRegionName(TOptionalValue<FWideString>());
    EXPECT_EQ(Str(Context->GetRegionName()), u"Unknown");
    // The join and its signalling connection both report a missing region: one Warning a connection.
    Context->SetRegionName(TOptionalValue<FWideString>());
    EXPECT_EQ(Str(Context->GetRegionName()), u"Unknown");
    Context->Reset();
    Context->SetRegionName(TOptionalValue<FWideString>());
    LogTAVRTC.SetVerbosity(EVerbosity::Log);
    EXPECT_EQ(TakeCategoryTexts("LogTAVRTC"),
              (std::vector<std::u16string>{u"RTCAnalytics. Detected RegionName. RegionName=[<Redacted>]",
                                           u"RTCAnalytics. Cannot extract RegionName",
                                           u"RTCAnalytics. Cannot extract RegionName"}));
}

TEST_F(RTCRoomAnalyticsTest, NothingIsComputedWhenTheClientRefusesTheEvent)
{
    // The RTC category refused by the development phase, then one event name disabled.
    const std::pair<const char16_t*, std::vector<std::u16string>> Rows[] = {
        {u"[SDKAnalytics]\nDevPhase=Dev\n", {}},
        {u"[SDKAnalytics]\nDisabledEvents=RTCConnectionConnecting\n", {u"RTCConnectionError"}},
    };
    for (const auto& [Config, Recorded] : Rows)
    {
        TavTest::FTestConfigStore Store(u"RTCRoomAnalyticsTest.ini");
        Store.Add(Config);
        Make();
        const int32 Before = FRTCRoomAnalytics::GetPayloadsWrittenForTesting();
        Context->OnJoinStarted(FWideString(u"u"), FWideString(u"r"), true, TOptionalValue<int32>());
        Context->OnConnectionEnded(false, TAV_RTC_UserKicked, FWideString(u"Kicked"), 0, FRTCConnectionReport());
        EXPECT_EQ(Names(), Recorded);
        EXPECT_EQ(FRTCRoomAnalytics::GetPayloadsWrittenForTesting() - Before, int32(Recorded.size()));
        Context.Reset();
        Made.reset();
    }
}

TEST_F(RTCRoomAnalyticsTest, WithoutAPlatformOrAnAnalyticsClientNothingIsRecordedOrLogged)
{
    // A platform that was never initialised has no analytics client; an owner that is gone reaches nothing.
    const TSharedPointer<FVaveRazidPlatform> Bare = MakeShared<FVaveRazidPlatform>();
    const TSharedPointer<FOwner> Holder = MakeShared<FOwner>(Bare);
    const TSharedPointer<FRTCRoomAnalytics> WithoutClient =
        MakeShared<FRTCRoomAnalytics>(StaticCastSharedPointer<FRTCPlatform>(Holder));
    TSharedPointer<FOwner> Gone = MakeShared<FOwner>(Bare);
    const TSharedPointer<FRTCRoomAnalytics> Orphan =
        MakeShared<FRTCRoomAnalytics>(StaticCastSharedPointer<FRTCPlatform>(Gone));
    Gone.Reset();
    TakeCategoryTexts("LogTAVRTC");
    const int32 Before = FRTCRoomAnalytics::GetPayloadsWrittenForTesting();
    for (FRTCRoomAnalytics* Each : {WithoutClient.Get(), Orphan.Get()})
    {
        Each->OnJoinStarted(FWideString(u"u"), FWideString(u"r"), true, 1);
        Each->OnConferenceConnected(nullptr, FRTCConnectionReport());
        LibRtc::FRtcpStreamStatsMap Streams;
        Streams.Add(FWideString(u"s"), AudioStream(1, 10));
        Each->UpdateStreamStatistics(Streams);
        Each->OnConnectionEnded(true, TAV_RTC_RoomWasLeft, FWideString(), 0, FRTCConnectionReport());
    }
    EXPECT_EQ(FRTCRoomAnalytics::GetPayloadsWrittenForTesting(), Before);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVRTC").empty());
}
} // namespace
