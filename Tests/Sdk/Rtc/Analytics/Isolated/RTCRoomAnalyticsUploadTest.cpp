/// \file The room analytics context on a platform with RTC options, uploading through the real analytics client to
/// the local backend's analytics sink: the events of a failed join and of three sessions read back from the exact
/// uploaded bytes, the routes each kind takes, the asynchronous-audio flag through the RTC client's delegate, and a
/// region recognised from a media-server URL. A process of its own: the conference client, the delegate and the
/// providers' uploads are process-wide.
#include "Sdk/Rtc/Analytics/RTCRoomAnalytics.h"

#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/RegionCode.h"
#include "LibRtc/WebRtc/RtcStats.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Platform/RTCPlatform.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Analytics/EtAnalyticsProvider.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using LibRtc::FRtcStats;
using LibRtc::FRtcString;
using LibRtc::TRtcVector;

// Two streams of the media-server role's kind: the local microphone sent, one participant's audio received.
LibRtc::FRtcpStatsReport MediaServerStatistics(uint64 SentBytes, uint64 ReceivedBytes)
{
    LibRtc::FRtcStatsReport Built;
    Built.AddStats(FRtcStats("C", "codec", 0).Set("mimeType", "audio/opus"));
    Built.AddStats(
        FRtcStats("S1", "stream", 0).Set("streamIdentifier", "bG9jYWw=").Set("trackIds", TRtcVector<FRtcString>{"T1"}));
    Built.AddStats(FRtcStats("S2", "stream", 0)
                       .Set("streamIdentifier", "cGxheWVyMg==")
                       .Set("trackIds", TRtcVector<FRtcString>{"T2"}));
    Built.AddStats(FRtcStats("T1", "track", 0).Set("kind", "audio"));
    Built.AddStats(FRtcStats("T2", "track", 0).Set("kind", "audio").Set("concealedSamples", uint64_t(480)));
    Built.AddStats(FRtcStats("O", "outbound-rtp", 0)
                       .Set("trackId", "T1")
                       .Set("mediaType", "audio")
                       .Set("codecId", "C")
                       .Set("bytesSent", SentBytes));
    Built.AddStats(FRtcStats("I", "inbound-rtp", 0)
                       .Set("trackId", "T2")
                       .Set("mediaType", "audio")
                       .Set("codecId", "C")
                       .Set("bytesReceived", ReceivedBytes)
                       .Set("packetsReceived", uint32_t(90))
                       .Set("packetsLost", int32_t(10)));
    // Both reports of the session carry the same 3 and 4, and the event is expected to say 3 sent,
    // not 6: the counts are running totals and are not added up across reports.
    Built.AddStats(
        FRtcStats("D", "data-channel", 0).Set("messagesSent", uint32_t(3)).Set("messagesReceived", uint32_t(4)));
    return LibRtc::FRtcpStatsReport(Built.Copy());
}

// Tells a number from a string that holds digits, which a comparison of the text alone could miss.
EJsonValueKind KindOf(const FJsonVariant& Event, const char16_t* Key)
{
    return Event.GetMember(Key).GetKind();
}
// Gives the member as JSON text, so the string "false" comes back with its quotes and the boolean
// false without them.
std::string JsonOf(const FJsonVariant& Event, const char16_t* Key)
{
    return TavTest::Narrow(Event.GetMember(Key).ToJsonText());
}
size_t MemberCount(const FJsonVariant& Event)
{
    size_t Count = 0;
    // The callback counts and returns true in one expression, which keeps the walk going to the
    // next member.
    Event.ForEachMember([&](const FWideString&, const FJsonVariant&) { return ++Count > 0; });
    return Count;
}

TAV_Platform_Options RTCPlatformOptions()
{
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.RTCOptions = TavTest::ValidRTCOptions();
    return Options;
}

// Fixture for reading uploads back. SetUp empties the sink, Make builds the platform pointed at
// it, and RtcEvents fetches what has arrived. Make is a separate call, so the test decides when
// the platform starts.
class RTCRoomAnalyticsUploadTest : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // The sink belongs to a backend shared through a static getter, so uploads left from
        // earlier would be counted among this test's events.
        Backend().Control("POST", "/control/analytics/clear");
        FEtAnalyticsProvider::ResetUploadMarkerForTesting();
    }
    void TearDown() override
    {
        Made.reset();
        // The analytics provider module is unloaded before the HTTP module that its uploads go
        // through.
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"AnalyticsET"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    void Make()
    {
        const std::u16string BaseUrl(*TavTest::WidenBytes(Backend().Url() + "/a/"));
        // Added before the platform is made, so that the settings are there when its components
        // start. The address is taken from the running backend, and its host has to be among the
        // allowed domains.
        Config.Add((u"[HTTP]\nAllowedDomains=127.0.0.1\n[SDKAnalytics]\nBaseUrl=\"" + BaseUrl + u"\"\n").c_str());
        Made = std::make_unique<TavTest::FTestPlatform>(RTCPlatformOptions());
        ASSERT_TRUE(Made->Platform);
        Client = (*Made)->GetComponent<FAnalyticsClient>();
        const TSharedPointer<FRTCClient> Rtc = (*Made)->GetComponent<FRTCClient>();
        ASSERT_TRUE(Client && Rtc);
        Owner = Rtc->GetRtcPlatform();
        ASSERT_TRUE(Owner);
        // The test expects eight events on this route, so nothing may be recorded until its
        // provider exists.
        ASSERT_TRUE(TickUntil([&] { return Client->GetRoute(1).Provider.IsValid(); })) << "the authenticated route";
    }
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 30.0)
    {
        return TavTest::TickPlatformUntil(*Made->Platform, Done, Seconds);
    }
    void FlushProviders() { TavTest::FlushAnalyticsProviders(*Client); }

    struct FUploaded
    {
        // Set from the upload's Authorization header and repeated for each event in that upload;
        // it tells the authenticated route from the anonymous one.
        bool bAuthorized;
        FJsonVariant Event;
    };
    // The RTC events of every upload, as the sink parsed the exact bytes, and those bytes themselves.
    std::vector<FUploaded> RtcEvents(std::string* Bodies = nullptr) const
    {
        // Every call fetches the whole log again, so the result is a running total in upload
        // order, not just what is new. A log that is not an array gives an empty list.
        std::vector<FUploaded> Out;
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/analytics", ""));
        if (const FJsonElementArray* Uploads = Log.GetArray())
        {
            for (const FJsonVariant& Upload : *Uploads)
            {
                // The sink must have found nothing wrong with the upload. As this runs on every
                // poll, one bad upload can be reported several times.
                EXPECT_EQ(TavTest::Narrow(Upload.GetMember(u"problems").ToJsonText()), "[]");
                // Appended for each upload, including those without RTC events, so the caller
                // should pass an empty string and read only once.
                if (Bodies)
                    *Bodies += HexToBytes(TavTest::WebMember(Upload, u"body_hex"));
                const bool bAuthorized = !TavTest::WebMember(Upload.GetMember(u"headers"), u"Authorization").empty();
                if (const FJsonElementArray* List = Upload.GetMember(u"document").GetMember(u"Events").GetArray())
                {
                    for (const FJsonVariant& Event : *List)
                    {
                        // A starts-with test: rfind from position 0 can match only at the very
                        // beginning. Other analytics events are dropped here so that they don't
                        // disturb the counts.
                        if (TavTest::WebMember(Event, u"EventName").rfind("RTC", 0) == 0)
                            Out.push_back({bAuthorized, Event});
                    }
                }
            }
        }
        return Out;
    }
    static std::string HexToBytes(const std::string& Hex)
    {
        std::string Out;
        // Takes two digits at a time: "7b22" gives 0x7b and 0x22, the bytes of {". The bound At +
        // 1 leaves out a single digit at the end, and an empty string gives no bytes.
        for (size_t At = 0; At + 1 < Hex.size(); At += 2)
            Out.push_back(char(std::stoi(Hex.substr(At, 2), nullptr, 16)));
        return Out;
    }

    // Declared ahead of the platform, so it is constructed first and destroyed last.
    TavTest::FTestConfigStore Config{u"RTCRoomAnalyticsUploadTest.ini"};
    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FAnalyticsClient> Client;
    // Held for the whole test because a room analytics context keeps only a weak reference to its
    // owner.
    TSharedPointer<FRTCPlatform> Owner;
};

TEST_F(RTCRoomAnalyticsUploadTest, TheSixEventKindsReachTheSinkAsTheirBytesSay)
{
    Make();
    ASSERT_NE(GetAsyncAudioApiDelegate(), nullptr) << "the RTC client keeps the delegate";
    // An asynchronous audio call before the room's context exists is not its concern.
    MarkAsyncAudioApiUsed();
    const TSharedPointer<FRTCRoomAnalytics> Context = MakeShared<FRTCRoomAnalytics>(Owner);

    // A join refused after "connecting" was recorded.
    Context->OnJoinStarted(FWideString(u"https://127.0.0.1/rtc"), FWideString(u"Refused"), true,
                           TOptionalValue<int32>());
    // Ends without OnConferenceConnected, so this attempt yields a connecting event and an error
    // event, with no metrics and no disconnected event.
    Context->OnConnectionEnded(false, TAV_RTC_UserKicked, FWideString(), 3009, FRTCConnectionReport());

    // A session left normally. A loopback media server names no region.
    Context->SetRegionName(TOptionalValue<FWideString>());
    Context->OnJoinStarted(FWideString(u"https://127.0.0.1/rtc"), FWideString(u"Left"), false, 4);
    Context->OnConferenceConnected(nullptr, FRTCConnectionReport());
    // Two reports give the session a stretch of active audio. The rate uses the last report's
    // total, so the sent stream counts 5000 * 8 = 40000 bits over that time, not the 4000-byte
    // difference.
    Context->OnStatistics(MediaServerStatistics(1000, 2000));
    Context->OnStatistics(MediaServerStatistics(5000, 7000));
    Context->OnConnectionEnded(true, TAV_RTC_RoomWasLeft, FWideString(u"Left"), 0, FRTCConnectionReport());

    // Used again: this context hears it. Then a kicked session whose region came from a recognised URL.
    MarkAsyncAudioApiUsed();
    // The host's "cac1" label is taken as the region code and expanded to "ca-central-1", which
    // the kicked session's event is checked for at the end. Only a signaling-service host has this
    // code here; std::get throws if the URL was recognised as another kind.
    const TOptionalValue<LibRtc::FMediaServerUrl> Url = LibRtc::RecognizeMediaServerUrl(
        FWideString(u"wss://signaling-service-abc.cac1.media.example.com/room"), FWideString(u"media.example.com"));
    ASSERT_TRUE(Url);
    Context->SetRegionName(LibRtc::ExpandRegionCode(std::get<LibRtc::FSignalingServiceHost>(Url->Host).RegionCode));
    Context->OnJoinStarted(FWideString(u"https://127.0.0.1/rtc"), FWideString(u"Kicked"), true, 4);
    Context->OnConferenceConnected(nullptr, FRTCConnectionReport());
    // No statistics were given in this session, so it has a data event but no stream events: four
    // events against the six of the session before.
    Context->OnConnectionEnded(true, TAV_RTC_UserKicked, FWideString(u"Kicked"), 0, FRTCConnectionReport());

    // Anonymous: 2 + 6 + 4 events; the authenticated route carries the 2 + 3 + 3 connection events only.
    FlushProviders();
    // Flushes again on each poll, since events may still be waiting when the first flush runs. The
    // condition accepts more than 20 events so that surplus ones end the wait at once and fail the
    // exact checks below.
    ASSERT_TRUE(TickUntil(
        [&]
        {
            FlushProviders();
            return RtcEvents().size() >= 12 + 8;
        }));
    // Filled by this one read after the wait, so each upload's bytes are in it once.
    std::string Bodies;
    const std::vector<FUploaded> All = RtcEvents(&Bodies);
    std::vector<FJsonVariant> Anonymous;
    size_t Authorized = 0;
    for (const FUploaded& Each : All)
    {
        if (!Each.bAuthorized)
        {
            Anonymous.push_back(Each.Event);
        }
        else
        {
            ++Authorized;
            // Data and stream metrics must stay off the authenticated route; that is the whole
            // difference between its 8 events and the 12 anonymous ones.
            EXPECT_EQ(TavTest::WebMember(Each.Event, u"EventName").rfind("RTCConnection", 0), 0u);
        }
    }
    EXPECT_EQ(Authorized, 8u);
    const auto Name = [](const FJsonVariant& Event) { return TavTest::WebMember(Event, u"EventName"); };
    std::vector<std::string> Names;
    for (const FJsonVariant& Event : Anonymous)
        Names.push_back(Name(Event));
    // Fatal on a mismatch because the checks below use fixed positions: 0 and 1 are the refused
    // join, 2 to 7 the session left normally, 8 to 11 the kicked one.
    ASSERT_EQ(Names,
              (std::vector<std::string>{"RTCConnectionConnecting", "RTCConnectionError", "RTCConnectionConnecting",
                                        "RTCConnectionConnected", "RTCDataMetrics", "RTCStreamMetrics",
                                        "RTCStreamMetrics", "RTCConnectionDisconnected", "RTCConnectionConnecting",
                                        "RTCConnectionConnected", "RTCDataMetrics", "RTCConnectionDisconnected"}));

    // Each event object carries its payload and what the provider adds ("EventName", the date offset, ...):
    // counted by the payload's own members.
    const std::map<std::string, size_t> Counts = {{"RTCConnectionConnecting", 7}, {"RTCConnectionConnected", 16},
                                                  {"RTCConnectionError", 12},     {"RTCConnectionDisconnected", 15},
                                                  {"RTCDataMetrics", 9},          {"RTCStreamMetrics", 56}};
    // What the provider adds is measured on the first event and must be the same for all. If it
    // added 3 members, a connecting event would have 10 and a stream event 59. A new payload field
    // means changing its count in the table, and for the connecting event also the 7 here.
    const size_t ProviderOwn = MemberCount(Anonymous[0]) - 7;
    EXPECT_GE(ProviderOwn, 1u) << "the event name at least";
    for (const FJsonVariant& Event : Anonymous)
        EXPECT_EQ(MemberCount(Event), Counts.at(Name(Event)) + ProviderOwn) << Name(Event);

    // Sessions: one id per attempt, three attempts.
    const std::string First = TavTest::WebMember(Anonymous[0], u"SessionId");
    const std::string Second = TavTest::WebMember(Anonymous[2], u"SessionId");
    EXPECT_EQ(TavTest::WebMember(Anonymous[1], u"SessionId"), First);
    // Positions 3 to 7 are the rest of the second attempt, so its metrics carry the same id as its
    // connection events.
    for (size_t Index = 3; Index < 8; ++Index)
        EXPECT_EQ(TavTest::WebMember(Anonymous[Index], u"SessionId"), Second);
    EXPECT_NE(First, Second);
    EXPECT_EQ(Second.size(), 36u);

    // The value forms as the sink parsed them.
    EXPECT_EQ(JsonOf(Anonymous[0], u"ReservedStreams"), "true");
    // The refused join passed no pool size, which is written as the word "Default"; the next one
    // passed 4 and gets its digits.
    EXPECT_EQ(KindOf(Anonymous[0], u"MaxPoolSize"), EJsonValueKind::String);
    EXPECT_EQ(TavTest::WebMember(Anonymous[0], u"MaxPoolSize"), "Default");
    EXPECT_EQ(TavTest::WebMember(Anonymous[2], u"MaxPoolSize"), "4");
    // The call passed TAV_RTC_UserKicked together with 3009, yet the reason reads
    // "ServerUnreachable": for a failed join it does not simply repeat the result code.
    EXPECT_EQ(TavTest::WebMember(Anonymous[1], u"LeaveReason"), "ServerUnreachable");
    EXPECT_EQ(TavTest::WebMember(Anonymous[1], u"SignalingServiceType"), "MediaServer");
    // This session's region was set to an empty optional, which is written as "Unknown".
    EXPECT_EQ(TavTest::WebMember(Anonymous[3], u"RegionName"), "Unknown");
    EXPECT_EQ(TavTest::WebMember(Anonymous[3], u"IPv6AsIceCandidate"), "Empty");
    EXPECT_EQ(JsonOf(Anonymous[4], u"MessagesSent"), "3");
    // Checks only what both streams share, so it does not matter whether the sent or the received
    // one comes first. The rates depend on the run's timing, hence only their kind is checked.
    for (size_t Index : {5u, 6u})
    {
        EXPECT_EQ(TavTest::WebMember(Anonymous[Index], u"AudioCodec"), "opus");
        EXPECT_EQ(KindOf(Anonymous[Index], u"AudioBitrate"), EJsonValueKind::Number);
        EXPECT_EQ(KindOf(Anonymous[Index], u"AudioPacketLoss"), EJsonValueKind::Number);
    }
    const FJsonVariant& Left = Anonymous[7];
    // Leaving the room normally was passed as TAV_RTC_RoomWasLeft but is reported as success,
    // while the kick below keeps its own code.
    EXPECT_EQ(TavTest::WebMember(Left, u"ResultCode"), "TAV_Success");
    EXPECT_EQ(JsonOf(Left, u"AudioInputDeviceAvailable"), "\"false\"");
    // Neither call to MarkAsyncAudioApiUsed may show here: the first came before the context
    // existed, the second after this session had ended.
    EXPECT_EQ(JsonOf(Left, u"AsyncAudioAPIUsed"), "false");
    const FJsonVariant& Kicked = Anonymous[11];
    EXPECT_EQ(TavTest::WebMember(Kicked, u"ResultCode"), "TAV_RTC_UserKicked");
    EXPECT_EQ(JsonOf(Kicked, u"AsyncAudioAPIUsed"), "true");
    EXPECT_EQ(TavTest::WebMember(Kicked, u"RegionName"), "ca-central-1");

    // The bytes themselves: the availability quoted, the flags bare.
    EXPECT_NE(Bodies.find("\"AudioInputDeviceAvailable\":\"false\""), std::string::npos);
    EXPECT_NE(Bodies.find("\"AsyncAudioAPIUsed\":true"), std::string::npos);
    // Comes from the session left normally, the only one whose join passed false for this flag.
    EXPECT_NE(Bodies.find("\"ReservedStreams\":false"), std::string::npos);
    EXPECT_NE(Bodies.find("\"Duration\":0.0,"), std::string::npos);
}
} // namespace
