// Two players of two SDK platforms join one room at the local backend's media server through the exported RTC
// calls, the conference client's own services underneath: each hears of the other joining and leaving, the leaver's
// room ends with success, and a game server's RTCAdmin kick ends the other's room as kicked; each room's analytics
// events reach the backend's analytics sink. The backend's control route ends or refuses a player's conference.
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Analytics/EtAnalyticsProvider.h"
#include "Support/RTCTwoPlayerFixture.h"
#include "Support/TempDir.h"
#include "Support/WebOperationTesting.h"
#include "tav_rtc.h"
#include "tav_rtcadmin.h"

#include "Tests/Support/MediaAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

using TavTest::GAdmin;
using TavTest::GTokens;
std::vector<TAV_EResult> GKicks;

struct FPlayerRoom : TavTest::FRTCRoomPlayer
{
    std::vector<TAV_EResult> Left;
    std::vector<TAV_EResult> Disconnected;
    // (participant, status)
    std::vector<std::pair<TAV_ProductUserId, int32>> Statuses;
    // The metadata of the joined participants, "key=value" each.
    std::vector<std::string> Metadata;
    // The texts of the room's statistics notifications.
    std::vector<std::string> Statistics;
};

class RTCRoomBackend : public TavTest::FRTCTwoPlayerTest<FPlayerRoom>
{
protected:
    void SetUp() override
    {
        GTokens = {};
        GKicks.clear();
        Backend().Control("POST", "/control/analytics/clear");
        FEtAnalyticsProvider::ResetUploadMarkerForTesting();
        RoomName = Room;
        ExtraConfig = u"AllowedDomains=localhost\n[SDKAnalytics]\nBaseUrl=\"" +
                      std::u16string(*TavTest::WidenBytes(Backend().Url() + "/a/")) + u"\"\n";
        // The game server obtains the players' join tokens and kicks.
        bWithServer = true;
        FRTCTwoPlayerTest::SetUp();
    }
    void TearDown() override
    {
        EndPlatforms();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"AnalyticsET"), false);
        FRTCTwoPlayerTest::TearDown();
    }

    TAV_EResult Kick(TAV_ProductUserId Target)
    {
        const TAV_RTCAdmin_KickOptions Options{TAV_RTCADMIN_KICK_API_LATEST, Room, Target};
        TAV_RTCAdmin_Kick(GAdmin, &Options, nullptr,
                          [](const TAV_RTCAdmin_KickCallbackInfo* Info)
                          {
                              if (Info->ResultCode != TAV_OperationWillRetry)
                                  GKicks.push_back(Info->ResultCode);
                          });
        EXPECT_TRUE(WaitFor([] { return !GKicks.empty(); }));
        return GKicks.empty() ? TAV_TimedOut : GKicks.back();
    }

    void Register(FPlayerRoom& Player)
    {
        const TAV_RTC_AddNotifyParticipantStatusChangedOptions Status{1, Player.User, Room};
        ASSERT_NE(TAV_RTC_AddNotifyParticipantStatusChanged(
                      Player.Rtc, &Status, &Player,
                      [](const TAV_RTC_ParticipantStatusChangedCallbackInfo* Info)
                      {
                          FPlayerRoom* Seen = static_cast<FPlayerRoom*>(Info->ClientData);
                          Seen->Statuses.emplace_back(Info->ParticipantId, Info->ParticipantStatus);
                          for (uint32_t Index = 0; Index < Info->ParticipantMetadataCount; ++Index)
                              Seen->Metadata.push_back(std::string(Info->ParticipantMetadata[Index].Key) + "=" +
                                                       Info->ParticipantMetadata[Index].Value);
                      }),
                  0u);
        const TAV_RTC_AddNotifyDisconnectedOptions Ended{1, Player.User, Room};
        ASSERT_NE(TAV_RTC_AddNotifyDisconnected(
                      Player.Rtc, &Ended, &Player,
                      [](const TAV_RTC_DisconnectedCallbackInfo* Info)
                      { static_cast<FPlayerRoom*>(Info->ClientData)->Disconnected.push_back(Info->ResultCode); }),
                  0u);
        const TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions Statistics{1, Player.User, Room};
        ASSERT_NE(TAV_RTC_AddNotifyRoomStatisticsUpdated(
                      Player.Rtc, &Statistics, &Player,
                      [](const TAV_RTC_RoomStatisticsUpdatedInfo* Info)
                      { static_cast<FPlayerRoom*>(Info->ClientData)->Statistics.push_back(Info->Statistic); }),
                  0u);
    }
    // A statistics report has shown the player's own audio stream.
    static bool SawStream(const FPlayerRoom& Player)
    {
        return std::any_of(Player.Statistics.begin(), Player.Statistics.end(),
                           [](const std::string& Text)
                           { return Text.find("\"type\":\"stream\"") != std::string::npos; });
    }
    // The join's result at Url; Token empty: a ticket of the backend's for the player, at a media server of its own.
    TAV_EResult Join(FPlayerRoom& Player, const std::string& Token = {}, const std::string& Url = {})
    {
        return JoinRoom(Player, Token.empty() ? Ticket(Player) : Token, Url.empty() ? MediaUrl() : Url, 0, true, true);
    }
    static bool Saw(const FPlayerRoom& Player, TAV_ProductUserId Who, int32 Status)
    {
        for (const auto& [Id, Seen] : Player.Statuses)
        {
            if (Id == Who && Seen == Status)
                return true;
        }
        return false;
    }

    // The RTC events both platforms uploaded without a user, as the sink parsed their bytes, grouped by SessionId
    // in arrival order; once at least AtLeast have arrived (fewer after 30 s fail the test).
    std::map<std::string, std::vector<FJsonVariant>> UploadedSessions(size_t AtLeast)
    {
        std::map<std::string, std::vector<FJsonVariant>> Sessions;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;)
        {
            for (FPlayerRoom* Player : {&Alice, &Bob})
            {
                if (Player->Made)
                {
                    if (const TSharedPointer<FAnalyticsClient> Analytics =
                            (*Player->Made)->GetComponent<FAnalyticsClient>())
                        TavTest::FlushAnalyticsProviders(*Analytics);
                }
            }
            WaitFor([] { return false; }, 0.1);
            Sessions.clear();
            size_t Count = 0;
            const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/analytics", ""));
            if (const FJsonElementArray* Uploads = Log.GetArray())
            {
                for (const FJsonVariant& Upload : *Uploads)
                {
                    EXPECT_EQ(TavTest::Narrow(Upload.GetMember(u"problems").ToJsonText()), "[]");
                    if (!TavTest::WebMember(Upload.GetMember(u"headers"), u"Authorization").empty())
                        continue;
                    if (const FJsonElementArray* List = Upload.GetMember(u"document").GetMember(u"Events").GetArray())
                    {
                        for (const FJsonVariant& Event : *List)
                        {
                            if (TavTest::WebMember(Event, u"EventName").rfind("RTC", 0) == 0)
                            {
                                Sessions[TavTest::WebMember(Event, u"SessionId")].push_back(Event);
                                ++Count;
                            }
                        }
                    }
                }
            }
            if (Count >= AtLeast)
                return Sessions;
            if (std::chrono::steady_clock::now() > Deadline)
            {
                ADD_FAILURE() << "only " << Count << " of " << AtLeast << " RTC events were uploaded in 30 s";
                return Sessions;
            }
        }
    }
    static std::vector<std::string> SortedNames(const std::vector<FJsonVariant>& Events)
    {
        std::vector<std::string> Names;
        for (const FJsonVariant& Event : Events)
            Names.push_back(TavTest::WebMember(Event, u"EventName"));
        std::sort(Names.begin(), Names.end());
        return Names;
    }
    static const FJsonVariant* FindEvent(const std::vector<FJsonVariant>& Events, const char* Name)
    {
        for (const FJsonVariant& Event : Events)
        {
            if (TavTest::WebMember(Event, u"EventName") == Name)
                return &Event;
        }
        return nullptr;
    }
    static size_t MemberCount(const FJsonVariant& Event)
    {
        size_t Count = 0;
        Event.ForEachMember([&](const FWideString&, const FJsonVariant&) { return ++Count > 0; });
        return Count;
    }

    static constexpr const char* Room = "room-1";
};

TEST_F(RTCRoomBackend, TwoPlayersMeetInARoomOneLeavesAndTheServerKicksTheOther)
{
    Register(Alice);
    Register(Bob);
    Backend().Control("POST", "/control/media/script",
                      "{\"action\":\"metadata\",\"puid\":\"bob\",\"metadata\":{\"platform\":\"ps4\"}}");
    QueryTokens();
    ASSERT_EQ(Join(Alice, GTokens.ByIndex[0], GTokens.BaseUrl), TAV_Success);
    ASSERT_EQ(Join(Bob, GTokens.ByIndex[1], GTokens.BaseUrl), TAV_Success);
    ASSERT_TRUE(
        WaitFor([&] { return Saw(Alice, Bob.User, TAV_RTCPS_Joined) && Saw(Bob, Alice.User, TAV_RTCPS_Joined); }));
    // The metadata the media server holds for bob reaches alice with bob's join.
    EXPECT_NE(std::find(Alice.Metadata.begin(), Alice.Metadata.end(), "platform=ps4"), Alice.Metadata.end())
        << ::testing::PrintToString(Alice.Metadata);
    // The first periodic report comes more than 5 seconds after the connection.
    ASSERT_TRUE(WaitFor([&] { return SawStream(Alice) && SawStream(Bob); }, 40.0));

    const TAV_RTC_LeaveRoomOptions Leave{1, Bob.User, Room};
    TAV_RTC_LeaveRoom(Bob.Rtc, &Leave, &Bob,
                      [](const TAV_RTC_LeaveRoomCallbackInfo* Info)
                      { static_cast<FPlayerRoom*>(Info->ClientData)->Left.push_back(Info->ResultCode); });
    ASSERT_TRUE(WaitFor([&] { return !Bob.Left.empty(); }));
    EXPECT_EQ(Bob.Left, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Bob.Disconnected, std::vector<TAV_EResult>{TAV_Success});
    ASSERT_TRUE(WaitFor([&] { return Saw(Alice, Bob.User, TAV_RTCPS_Left); }));

    ASSERT_EQ(Kick(Alice.User), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return !Alice.Disconnected.empty(); }));
    EXPECT_EQ(Alice.Disconnected, std::vector<TAV_EResult>{TAV_RTC_UserKicked});

    // One session per player, each connecting, connected and ended; the kick keeps its own result. Each player's four
    // streams, its own audio towards the media server and the three reserved streams the server announced for the
    // others' audio, give one stream event each at the end, after the data metrics.
    const std::map<std::string, std::vector<FJsonVariant>> Sessions = UploadedSessions(16);
    ASSERT_EQ(Sessions.size(), 2u);
    const std::vector<std::string> Expected = {
        "RTCConnectionConnected", "RTCConnectionConnecting", "RTCConnectionDisconnected", "RTCDataMetrics",
        "RTCStreamMetrics",       "RTCStreamMetrics",        "RTCStreamMetrics",          "RTCStreamMetrics"};
    const std::map<std::string, size_t> Counts = {{"RTCConnectionConnecting", 7},
                                                  {"RTCConnectionConnected", 16},
                                                  {"RTCConnectionDisconnected", 15},
                                                  {"RTCDataMetrics", 9},
                                                  {"RTCStreamMetrics", 56}};
    std::vector<std::string> Results;
    std::vector<std::vector<std::string>> Directions;
    for (const auto& [Id, Events] : Sessions)
    {
        EXPECT_EQ(Id.size(), 36u);
        ASSERT_EQ(SortedNames(Events), Expected) << Id;
        // The end's events come in their order, the disconnection last.
        EXPECT_EQ(TavTest::WebMember(Events.back(), u"EventName"), "RTCConnectionDisconnected");
        for (size_t Back = 2; Back <= 5; ++Back)
            EXPECT_EQ(TavTest::WebMember(Events[Events.size() - Back], u"EventName"), "RTCStreamMetrics");
        EXPECT_EQ(TavTest::WebMember(Events[Events.size() - 6], u"EventName"), "RTCDataMetrics");
        std::vector<std::string> Seen;
        for (const FJsonVariant& Event : Events)
        {
            if (TavTest::WebMember(Event, u"EventName") == "RTCStreamMetrics")
            {
                EXPECT_EQ(TavTest::WebMember(Event, u"AudioCodec"), "opus");
                Seen.push_back(TavTest::WebMember(Event, u"Direction"));
                // No audio device feeds the players here: the stream's bytes, and so its bitrate, are 0.
                EXPECT_EQ(TavTest::Narrow(Event.GetMember(u"AudioBitrate").ToJsonText()), "0");
            }
        }
        std::sort(Seen.begin(), Seen.end());
        Directions.push_back(Seen);
        const FJsonVariant& Connecting = *FindEvent(Events, "RTCConnectionConnecting");
        const size_t ProviderOwn = MemberCount(Connecting) - 7;
        for (const FJsonVariant& Event : Events)
        {
            const std::string Name = TavTest::WebMember(Event, u"EventName");
            EXPECT_EQ(MemberCount(Event), Counts.at(Name) + ProviderOwn) << Name;
            EXPECT_EQ(TavTest::WebMember(Event, u"RegionName"), "Unknown") << Name;
            EXPECT_EQ(TavTest::WebMember(Event, u"RoomName"), Room) << Name;
            EXPECT_EQ(TavTest::WebMember(Event, u"ClientBaseUrl"), GTokens.BaseUrl) << Name;
        }
        EXPECT_EQ(Connecting.GetMember(u"Duration").GetKind(), EJsonValueKind::Number);
        EXPECT_EQ(TavTest::Narrow(Connecting.GetMember(u"ReservedStreams").ToJsonText()), "true");
        EXPECT_EQ(TavTest::WebMember(Connecting, u"MaxPoolSize"), "Default");
        const FJsonVariant& Connected = *FindEvent(Events, "RTCConnectionConnected");
        // What the conference client holds of the connection: the media server's own address (the test's) is not
        // the control URL's (loopback), so both are used, the URL's as the peer address and the server's IPv4; it
        // names no IPv6. Only the local address's family is reported. The selected candidate comes from the
        // statistics.
        const std::vector<std::pair<const char16_t*, std::string>> Facts = {{u"SignalingServiceType", "MediaServer"},
                                                                            {u"ResolvedDNSNameAsIceCandidate", "Used"},
                                                                            {u"IPv4AsIceCandidate", "Used"},
                                                                            {u"IPv6AsIceCandidate", "Unset"},
                                                                            {u"SignalingLocalAddressFamily", "IPv4"},
                                                                            {u"IceProtocol", "udp"},
                                                                            {u"IceCandidateType", "host"}};
        for (const auto& [Key, Value] : Facts)
            EXPECT_EQ(TavTest::WebMember(Connected, Key), Value) << TavTest::Narrow(Key);
        const FJsonVariant& Ended = *FindEvent(Events, "RTCConnectionDisconnected");
        Results.push_back(TavTest::WebMember(Ended, u"ResultCode"));
        EXPECT_EQ(TavTest::Narrow(Ended.GetMember(u"AudioInputDeviceAvailable").ToJsonText()), "\"false\"");
        EXPECT_EQ(TavTest::Narrow(Ended.GetMember(u"AsyncAudioAPIUsed").ToJsonText()), "false");
    }
    std::sort(Results.begin(), Results.end());
    EXPECT_EQ(Results, (std::vector<std::string>{"TAV_RTC_UserKicked", "TAV_Success"}));
    for (const std::vector<std::string>& Seen : Directions)
        EXPECT_EQ(Seen, (std::vector<std::string>{"Recv", "Recv", "Recv", "Send"}));
}

// A media server whose control channel is a host named for its region below the media domain: every event of the
// session reports that region, the connecting one too (the URL gives it before the signalling connection does).
TEST_F(RTCRoomBackend, AMediaServerNamedForItsRegionIsReportedFromTheJoinOn)
{
    Config.Add(u"[LibRtc]\nMediaDomain=localhost\n");
    Register(Alice);
    const std::string Named = "wss://signaling-service-sample.use1.localhost:" + std::to_string(Backend().GetPort()) +
                              "/rtc/dep/media/a?region=use1";
    ASSERT_EQ(Join(Alice, {}, Named), TAV_Success);
    // The connected event waits for the conference's first statistics; a leave before them ends the session without
    // one.
    ASSERT_EQ(UploadedSessions(2).size(), 1u);
    const TAV_RTC_LeaveRoomOptions Leave{1, Alice.User, Room};
    TAV_RTC_LeaveRoom(Alice.Rtc, &Leave, &Alice,
                      [](const TAV_RTC_LeaveRoomCallbackInfo* Info)
                      { static_cast<FPlayerRoom*>(Info->ClientData)->Left.push_back(Info->ResultCode); });
    ASSERT_TRUE(WaitFor([&] { return !Alice.Left.empty(); }));
    const std::map<std::string, std::vector<FJsonVariant>> Sessions = UploadedSessions(4);
    ASSERT_EQ(Sessions.size(), 1u);
    const std::vector<FJsonVariant>& Events = Sessions.begin()->second;
    for (const char* Name : {"RTCConnectionConnecting", "RTCConnectionConnected", "RTCConnectionDisconnected"})
        ASSERT_NE(FindEvent(Events, Name), nullptr) << Name;
    for (const FJsonVariant& Event : Events)
        EXPECT_EQ(TavTest::WebMember(Event, u"RegionName"), "us-east-1") << TavTest::WebMember(Event, u"EventName");
}

// The media server's refusals of a join reach the game as its results.
TEST_F(RTCRoomBackend, AJoinRefusedByTheMediaServerEndsWithItsResult)
{
    EXPECT_EQ(Join(Alice, "not-a-ticket-of-the-backend"), TAV_InvalidAuth);
    const struct
    {
        int Status;
        TAV_EResult Expected;
    } Cases[] = {{4, TAV_RTC_TooManyParticipants}, {6, TAV_RTC_UserBanned}};
    for (const auto& Case : Cases)
    {
        Backend().Control("POST", "/control/media/script",
                          "{\"action\":\"join_status\",\"puid\":\"alice\",\"status\":" + std::to_string(Case.Status) +
                              "}");
        EXPECT_EQ(Join(Alice), Case.Expected) << Case.Status;
    }
    // The room is joined afterwards as usual.
    EXPECT_EQ(Join(Alice), TAV_Success);

    // Each refused attempt was recorded as connecting and then failed, and nothing else; the joined one connected.
    const std::map<std::string, std::vector<FJsonVariant>> Sessions = UploadedSessions(3 * 2 + 2);
    ASSERT_EQ(Sessions.size(), 4u);
    std::vector<std::string> Failures;
    size_t Connected = 0;
    for (const auto& [Id, Events] : Sessions)
    {
        if (const FJsonVariant* Error = FindEvent(Events, "RTCConnectionError"))
        {
            EXPECT_EQ(SortedNames(Events), (std::vector<std::string>{"RTCConnectionConnecting", "RTCConnectionError"}));
            Failures.push_back(TavTest::WebMember(*Error, u"ResultCode"));
            // Its own 12 attributes beside the provider's, which the connecting event's 7 leave over.
            const FJsonVariant* Connecting = FindEvent(Events, "RTCConnectionConnecting");
            ASSERT_NE(Connecting, nullptr);
            EXPECT_EQ(MemberCount(*Error) - 12, MemberCount(*Connecting) - 7);
            EXPECT_EQ(TavTest::WebMember(*Error, u"SignalingServiceType"), "MediaServer");
            EXPECT_FALSE(TavTest::WebMember(*Error, u"LeaveReason").empty());
        }
        else
        {
            EXPECT_EQ(SortedNames(Events),
                      (std::vector<std::string>{"RTCConnectionConnected", "RTCConnectionConnecting"}));
            ++Connected;
        }
    }
    EXPECT_EQ(Connected, 1u);
    std::sort(Failures.begin(), Failures.end());
    EXPECT_EQ(Failures,
              (std::vector<std::string>{"TAV_InvalidAuth", "TAV_RTC_TooManyParticipants", "TAV_RTC_UserBanned"}));
}

// The first checks the player sends to the media server's own address, the pair that answers, cannot leave the host:
// the namespace's firewall drops them on the way out, so their sends fail (EPERM, as a host firewall's drop gives;
// ENOBUFS and ENETUNREACH while an interface changes fail them alike). The player checks that pair again at the
// retransmission pace, and the join succeeds once its sends go out.
TEST_F(RTCRoomBackend, AJoinWhoseFirstChecksCannotBeSentStillSucceeds)
{
    if (!TavTest::Nft("--version"))
        GTEST_SKIP() << "no nft (Debian's nftables) to refuse sends with";
    // STUN binding requests (type 1 and the magic cookie after the UDP header) to the media server's address: the
    // quota lets the rule refuse the first three of the player's checks (about 140 bytes each) and no more.
    ASSERT_TRUE(TavTest::NftDropTable("refuse", "output",
                                      "ip daddr " + TavTest::MediaAddress() +
                                          " @th,64,16 1 @th,96,32 0x2112a442 quota until 450 bytes"));
    const TAV_EResult Joined = Join(Alice);
    const long Refused = TavTest::NftDeleteTable("refuse");
    EXPECT_EQ(Refused, 3);
    EXPECT_EQ(Joined, TAV_Success);
}

// A leave while the join is pending, made in the join's own call or while the media server holds the join: the
// join ends as left before the leave succeeds, the conference ends once, and no disconnection is reported.
TEST_F(RTCRoomBackend, ALeaveDuringAPendingJoinEndsTheJoinAsLeftBeforeTheLeaveSucceeds)
{
    Register(Alice);
    static std::vector<std::string> Order;
    const std::string Url = MediaUrl();
    const auto StartJoin = [&](const std::string& Token)
    {
        const TAV_RTC_JoinRoomOptions Options{1, Alice.User, Room, Url.c_str(), Token.c_str(), nullptr, 0, 1, 1};
        TAV_RTC_JoinRoom(Alice.Rtc, &Options, nullptr,
                         [](const TAV_RTC_JoinRoomCallbackInfo* Info)
                         { Order.push_back(std::string("join ") + TAV_EResult_ToString(Info->ResultCode)); });
    };
    const auto Leave = [&]
    {
        const TAV_RTC_LeaveRoomOptions Options{1, Alice.User, Room};
        TAV_RTC_LeaveRoom(Alice.Rtc, &Options, nullptr,
                          [](const TAV_RTC_LeaveRoomCallbackInfo* Info)
                          { Order.push_back(std::string("leave ") + TAV_EResult_ToString(Info->ResultCode)); });
    };
    const std::vector<std::string> Expected = {"join TAV_RTC_RoomWasLeft", "leave TAV_Success"};
    TakeCategoryTexts("LogTAVRTC");

    // Without an integrated platform the room exists once the join call returns: the leave finds it.
    StartJoin(Ticket(Alice));
    Leave();
    ASSERT_TRUE(WaitFor([] { return Order.size() >= 2; }));
    EXPECT_EQ(Order, Expected);

    // The media server holds the join (its "join" dropped) while the control channel is open.
    Order.clear();
    Backend().Control("POST", "/control/media/script", R"({"action":"rule","match":"join","count":1,"do":"drop"})");
    StartJoin(Ticket(Alice));
    // An open socket whose "join" reached the server.
    const auto Joining = [&]
    {
        const FJsonVariant Rooms = TavTest::ParseWebJson(Backend().Control("GET", "/control/media/rooms", ""));
        if (const FJsonElementArray* Sockets = Rooms.GetMember(u"sockets").GetArray())
        {
            for (const FJsonVariant& Socket : *Sockets)
            {
                if (TavTest::Narrow(Socket.GetMember(u"open").ToJsonText()) == "true")
                {
                    if (const FJsonElementArray* Frames = Socket.GetMember(u"frames").GetArray())
                    {
                        for (const FJsonVariant& Frame : *Frames)
                        {
                            if (TavTest::WebMember(Frame, u"text").find("\"type\":\"join\"") != std::string::npos)
                                return true;
                        }
                    }
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(Joining, 10.0));
    WaitFor([] { return false; }, 0.2);
    ASSERT_TRUE(Order.empty());
    Leave();
    ASSERT_TRUE(WaitFor([] { return Order.size() >= 2; }));
    EXPECT_EQ(Order, Expected);
    WaitFor([] { return false; }, 0.3);
    EXPECT_EQ(Order.size(), 2u);
    EXPECT_TRUE(Alice.Disconnected.empty());
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_EQ(std::count_if(Lines.begin(), Lines.end(),
                            [](const std::u16string& Line)
                            { return Line.find(u"RTCRoom Conference End.") != std::u16string::npos; }),
              2);

    // The room is joined afterwards as usual.
    EXPECT_EQ(Join(Alice), TAV_Success);
}

// The backend ending a player's conference: another close code is a lost channel that the conference reconnects,
// the server's failure code ends the room with its result in the notification and in its disconnected event.
TEST_F(RTCRoomBackend, TheBackendEndingAConferenceIsReportedWithItsCloseCodesResult)
{
    Register(Alice);
    ASSERT_EQ(Join(Alice), TAV_Success);
    const auto EndConference = [](int Code)
    {
        Backend().Control("POST", "/control/rtc",
                          "{\"endConference\":{\"puid\":\"alice\",\"code\":" + std::to_string(Code) +
                              ",\"reason\":\"ended by the test\"}}");
    };
    std::vector<std::u16string> Lines;
    const auto Reconnected = [&]
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
            Lines.push_back(std::move(Line));
        return std::any_of(Lines.begin(), Lines.end(),
                           [](const std::u16string& Line)
                           { return Line.find(u"RTCRoom Conference reconnection has been finished.") != Line.npos; });
    };
    EndConference(4000);
    ASSERT_TRUE(WaitFor(Reconnected));
    EXPECT_TRUE(Alice.Disconnected.empty());
    // The lost channel's failure is the reconnection's cause; its success ends it with 0.
    const auto LineOf = [&](std::u16string_view Text)
    {
        const auto It = std::find_if(Lines.begin(), Lines.end(),
                                     [&](const std::u16string& Line) { return Line.find(Text) != Line.npos; });
        return It == Lines.end() ? std::u16string() : *It;
    };
    const std::u16string Started = LineOf(u"RTCRoom Conference reconnection has been started.");
    EXPECT_NE(Started.find(u"Result=[ErrorCode=["), Started.npos) << TavTest::Narrow(FWideString(Started.c_str()));
    EXPECT_EQ(Started.find(u"Result=[ErrorCode=[0]"), Started.npos) << TavTest::Narrow(FWideString(Started.c_str()));
    EXPECT_NE(LineOf(u"RTCRoom Conference reconnection has been finished.").find(u"Result=[ErrorCode=[0]"),
              std::u16string::npos);
    EndConference(1011);
    ASSERT_TRUE(WaitFor([&] { return !Alice.Disconnected.empty(); }));
    EXPECT_EQ(Alice.Disconnected, std::vector<TAV_EResult>{TAV_ServiceFailure});

    // Refused through the same control route after the room began connecting: connecting and the error only.
    Backend().Control("POST", "/control/rtc", "{\"refuseJoin\":{\"puid\":\"alice\",\"status\":6}}");
    EXPECT_EQ(Join(Alice), TAV_RTC_UserBanned);

    const std::map<std::string, std::vector<FJsonVariant>> Sessions = UploadedSessions(4 + 2);
    ASSERT_EQ(Sessions.size(), 2u);
    for (const auto& [Id, Events] : Sessions)
    {
        ASSERT_FALSE(Events.empty());
        EXPECT_EQ(TavTest::WebMember(Events.front(), u"EventName"), "RTCConnectionConnecting") << Id;
        if (const FJsonVariant* Error = FindEvent(Events, "RTCConnectionError"))
        {
            EXPECT_EQ(SortedNames(Events), (std::vector<std::string>{"RTCConnectionConnecting", "RTCConnectionError"}));
            EXPECT_EQ(TavTest::WebMember(*Error, u"ResultCode"), "TAV_RTC_UserBanned");
            continue;
        }
        const std::vector<std::string> Names = SortedNames(Events);
        EXPECT_EQ(std::count(Names.begin(), Names.end(), "RTCConnectionDisconnected"), 1) << Id;
        EXPECT_NE(FindEvent(Events, "RTCConnectionConnected"), nullptr) << Id;
        EXPECT_NE(FindEvent(Events, "RTCDataMetrics"), nullptr) << Id;
        const FJsonVariant& Ended = Events.back();
        ASSERT_EQ(TavTest::WebMember(Ended, u"EventName"), "RTCConnectionDisconnected") << Id;
        EXPECT_EQ(TavTest::WebMember(Ended, u"ResultCode"), "TAV_ServiceFailure");
        EXPECT_EQ(TavTest::WebMember(Ended, u"LeaveReason"), "The server is not available");
    }
}
} // namespace
