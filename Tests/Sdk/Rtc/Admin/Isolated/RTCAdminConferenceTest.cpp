/// \file A game server's RTCAdmin kick and hard mute, through the exports, reaching conference clients that joined
/// the local backend's media server with the join tokens and client base URL the server obtained for them: the
/// hard-muted one is told (also when the mute came before its join) and the media server holds it muted; the kicked
/// one's conference fails, the other sees it leave, and its token opens the room no more. Its own process: the
/// platforms make the RTC components, which bind the game thread once.
#include "Sdk/Rtc/Admin/RTCAdminClient.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Support/BackendServiceTest.h"
#include "Support/TestText.h"
#include "Tests/LibRtc/Isolated/MediaServerEnvironment.h"
#include "Tests/Sdk/Rtc/Admin/RTCAdminTokens.h"
#include "Tests/Support/MediaAddress.h"
#include "tav_rtcadmin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

using TavTest::GAdmin;
using TavTest::GTokens;
using TavTest::OnTokens;

std::vector<TAV_EResult> GResults;
void OnKick(const TAV_RTCAdmin_KickCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
        GResults.push_back(Info->ResultCode);
}
void OnMute(const TAV_RTCAdmin_SetParticipantHardMuteCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
        GResults.push_back(Info->ResultCode);
}

// One conference client's conference and what it raised, in order.
struct FParty
{
    TSharedPointer<LibRtc::FConference> Conference;
    std::vector<std::string> Events;
    std::vector<int32> JoinResults;
};

class RTCAdminConferenceTest : public TavTest::FBackendServiceTest
{
protected:
    RTCAdminConferenceTest() : FBackendServiceTest(u"RTCAdminConferenceTest.ini") {}
    void AdjustOptions(TAV_Platform_Options& Options) override { Options.RTCOptions = TavTest::ValidRTCOptions(); }
    void SetUp() override
    {
        GTokens = {};
        GResults.clear();
        StartPlatform({{"RTC", ""}, {"TAVAuth", ""}}, std::nullopt, "4e90c001");
        Backend().Control("POST", "/control/media/clear");
        Server = MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"RTC", ""}, {"TAVAuth", ""}},
                                                       std::nullopt);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.IsServer = TAV_TRUE;
        AdjustOptions(Options);
        ASSERT_TRUE(Server->Init(u"Sample Game", u"1.0", 0, &Options));
        Server->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        GAdmin = reinterpret_cast<TAV_HRTCAdmin>(Server->GetInterface<FRTCAdminClient>());

        // The conference clients: a media-service client over the engine WebSocket on a session of its own, with
        // the WebRTC client the platforms' RTC components started (one per process), its media on the test's own
        // address.
        ASSERT_TRUE(LibRtc::GetPlatform()->IsInitialized());
        Ticks = LibRtc::GetPlatform()->GetTickService();
        Rtc = LibRtc::GetPlatform()->GetRtcpClient();
        ASSERT_TRUE(Ticks && Rtc);
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        ASSERT_EQ(Ticks->InitSession(SessionId), 0);
        bSession = true;
        Ticker = Ticks->GetTicker(SessionId);
        Client = MakeShared<LibRtc::FMediaServiceClient>(Ticks, nullptr, Rtc);
        BindEvents();
    }
    void TearDown() override
    {
        if (Client)
        {
            for (const std::unique_ptr<FParty>& Party : Parties)
                Client->LeaveConference(Party->Conference, {});
        }
        // The connections are released on the signalling thread; the completions come in the ticks after.
        WaitFor([] { return false; }, 0.05);
        Parties.clear();
        Client.Reset();
        Rtc.Reset();
        if (bSession)
            Ticks->ShutdownSession(SessionId);
        Ticker.Reset();
        Ticks.Reset();
        if (Server)
        {
            Server->Shutdown();
            Server.Reset();
        }
        FBackendServiceTest::TearDown();
    }

    FParty* Find(LibRtc::FConferenceRef Conference)
    {
        for (const std::unique_ptr<FParty>& Party : Parties)
        {
            if (Party->Conference.Get() == Conference.Get())
                return Party.get();
        }
        return nullptr;
    }
    void Note(LibRtc::FConferenceRef Conference, const std::string& Text)
    {
        if (FParty* Party = Find(Conference))
            Party->Events.push_back(Text);
    }
    void BindEvents()
    {
        TCallable<void(LibRtc::FConferenceRef, int32, const FWideString&)> Failed =
            [this](LibRtc::FConferenceRef Conference, int32 Code, const FWideString&)
        { Note(Conference, "failed " + std::to_string(Code)); };
        Client->BindConferenceFailedEvent(Failed);
        TCallable<void(LibRtc::FConferenceRef)> Muted = [this](LibRtc::FConferenceRef Conference)
        { Note(Conference, "muted remotely"); };
        Client->BindLocalAudioMutedRemotelyEvent(Muted);
        TCallable<void(LibRtc::FConferenceRef)> Unmuted = [this](LibRtc::FConferenceRef Conference)
        { Note(Conference, "unmuted remotely"); };
        Client->BindLocalAudioUnmutedRemotelyEvent(Unmuted);
        // As the notification bridge's receivers do: the conference's set follows the events.
        TCallable<void(LibRtc::FConferenceRef, LibRtc::FParticipantRef)> Joined =
            [this](LibRtc::FConferenceRef Conference, LibRtc::FParticipantRef Participant)
        {
            Conference->Participants.Add(Participant);
            Note(Conference, "joined " + Narrow(Participant->Id));
        };
        Client->BindParticipantJoinedEvent(Joined);
        TCallable<void(LibRtc::FConferenceRef, LibRtc::FParticipantRef)> Left =
            [this](LibRtc::FConferenceRef Conference, LibRtc::FParticipantRef Participant)
        {
            Conference->Participants.Remove(Participant->Id);
            Note(Conference, "left " + Narrow(Participant->Id));
        };
        Client->BindParticipantLeftEvent(Left);
    }

    // Both platforms' ticks and the conference clients' traffic, until Done or 20 seconds.
    bool WaitFor(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        for (;;)
        {
            Made->Tick();
            if (Server)
                Server->Tick();
            FDelegateTicker::GetCoreTicker()->Tick(0.005f);
            if (Ticker)
                Ticker->Tick(0.0f);
            if (Done())
                return true;
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool Saw(FParty& Party, const std::string& Event)
    {
        return WaitFor([&]
                       { return std::find(Party.Events.begin(), Party.Events.end(), Event) != Party.Events.end(); });
    }

    // The server's join tokens for the targets, in their order, with the client base URL.
    void QueryTokens(const char* Room, const std::vector<FProductUserId>& Targets)
    {
        GTokens = {};
        std::vector<TAV_ProductUserId> Handles;
        for (const FProductUserId& Target : Targets)
            Handles.push_back(Target.Handle);
        const TAV_RTCAdmin_QueryJoinRoomTokenOptions Options{
            TAV_RTCADMIN_QUERYJOINROOMTOKEN_API_LATEST, nullptr, Room, Handles.data(), uint32(Handles.size()), nullptr};
        TAV_RTCAdmin_QueryJoinRoomToken(GAdmin, &Options, nullptr, &OnTokens);
        ASSERT_TRUE(WaitFor([] { return GTokens.bDone; }));
        ASSERT_EQ(GTokens.Code, TAV_Success);
        ASSERT_EQ(GTokens.ByIndex.size(), Targets.size());
    }
    TAV_EResult Await(const std::function<void()>& Call)
    {
        const size_t Before = GResults.size();
        Call();
        EXPECT_TRUE(WaitFor([&] { return GResults.size() > Before; }));
        return GResults.size() > Before ? GResults.back() : TAV_UnexpectedError;
    }
    TAV_EResult Kick(const char* Room, const FProductUserId& Target)
    {
        const TAV_RTCAdmin_KickOptions Options{TAV_RTCADMIN_KICK_API_LATEST, Room, Target.Handle};
        return Await([&] { TAV_RTCAdmin_Kick(GAdmin, &Options, nullptr, &OnKick); });
    }
    TAV_EResult HardMute(const char* Room, const FProductUserId& Target, bool bMute)
    {
        const TAV_RTCAdmin_SetParticipantHardMuteOptions Options{TAV_RTCADMIN_SETPARTICIPANTHARDMUTE_API_LATEST, Room,
                                                                 Target.Handle, bMute ? 1 : 0};
        return Await([&] { TAV_RTCAdmin_SetParticipantHardMute(GAdmin, &Options, nullptr, &OnMute); });
    }

    // A conference of Puid on the media server at the client base URL, joined with Token; the join's result.
    int32 Join(FParty*& Party, const std::string& Puid, const std::string& Token)
    {
        LibRtc::FConferenceOptions Options;
        Options.MediaServerUrl = Wide(GTokens.BaseUrl);
        // The room name is the join's ticket.
        Options.RoomName = Wide(Token);
        auto Entry = std::make_unique<FParty>();
        Entry->Conference = MakeShared<LibRtc::FConference>(
            LibRtc::FConferenceContext{SessionId, ++ConferenceNumber}, Wide(Puid), 0, Options, LibRtc::FAudioSettings(),
            LibRtc::FConferenceCallbacks(), MakeShared<LibRtc::FMessageIdSource>());
        Parties.push_back(std::move(Entry));
        Party = Parties.back().get();
        FParty* Target = Party;
        Client->JoinConference(Party->Conference, [Target](LibRtc::FConferenceRef, int32 Result, const FWideString&)
                               { Target->JoinResults.push_back(Result); });
        EXPECT_TRUE(WaitFor([&] { return !Target->JoinResults.empty(); })) << "join of " << Puid;
        return Party->JoinResults.empty() ? -1 : Party->JoinResults.front();
    }

    // One participant of the room routes' report ("hardMuted", "connected"), or of the media server's room.
    static FJsonVariant RoomEntry(const std::string& Room, const std::string& Puid)
    {
        const FJsonVariant Rooms = TavTest::ParseWebJson(Backend().Control("GET", "/control/rtc-rooms", ""));
        if (const FJsonElementArray* All = Rooms.GetMember(Wide("deployment-1/" + Room)).GetArray())
        {
            for (const FJsonVariant& Entry : *All)
            {
                if (Narrow(*Entry.GetMember(u"puid").GetString()) == Puid)
                    return Entry;
            }
        }
        return FJsonVariant();
    }
    static FJsonVariant MediaEntry(const std::string& Room, const std::string& Puid)
    {
        return TavTest::ParseWebJson(Backend().Control("GET", "/control/media/rooms", ""))
            .GetMember(u"rooms")
            .GetMember(Wide(Room))
            .GetMember(Wide(Puid));
    }
    static bool Flag(const FJsonVariant& Entry, const char16_t* Name)
    {
        bool bValue = false;
        EXPECT_TRUE(Entry.GetMember(Name).TryGetBool(bValue)) << Narrow(FWideString(Name));
        return bValue;
    }

    static constexpr uint64 SessionId = 11;
    uint64 ConferenceNumber = 0;
    bool bSession = false;
    TSharedPointer<TavTest::FBackendPlatform> Server;
    TSharedPointer<LibRtc::FTickService> Ticks;
    TSharedPointer<LibRtc::FSessionTicker> Ticker;
    TSharedPointer<LibRtc::FRtcpClient> Rtc;
    TSharedPointer<LibRtc::FMediaServiceClient> Client;
    std::vector<std::unique_ptr<FParty>> Parties;
};

TEST_F(RTCAdminConferenceTest, AServersHardMuteAndKickReachTheConferenceClientsInTheRoom)
{
    const FProductUserId Other = FProductUserId::FromString(u"4e90c002");
    QueryTokens("arena", {User, Other});
    EXPECT_EQ(GTokens.BaseUrl, "wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/rtc/deployment-1/media/a");

    // Muted before its join, the second one is muted from its join on.
    ASSERT_EQ(HardMute("arena", Other, true), TAV_Success);
    FParty* First = nullptr;
    FParty* Second = nullptr;
    ASSERT_EQ(Join(First, "4e90c001", GTokens.ByIndex[0]), 0);
    ASSERT_EQ(Join(Second, "4e90c002", GTokens.ByIndex[1]), 0);
    ASSERT_TRUE(Saw(*Second, "muted remotely"));
    ASSERT_TRUE(Saw(*First, "joined 4e90c002"));
    EXPECT_TRUE(Flag(MediaEntry("arena", "4e90c002"), u"hardMuted"));
    EXPECT_FALSE(Flag(MediaEntry("arena", "4e90c001"), u"hardMuted"));
    EXPECT_TRUE(Flag(RoomEntry("arena", "4e90c001"), u"connected"));
    EXPECT_TRUE(Flag(RoomEntry("arena", "4e90c002"), u"connected"));

    // Lifted and set again while it is in the room: told each time, held at the media server.
    ASSERT_EQ(HardMute("arena", Other, false), TAV_Success);
    ASSERT_TRUE(Saw(*Second, "unmuted remotely"));
    EXPECT_FALSE(Flag(MediaEntry("arena", "4e90c002"), u"hardMuted"));
    ASSERT_EQ(HardMute("arena", User, true), TAV_Success);
    ASSERT_TRUE(Saw(*First, "muted remotely"));
    EXPECT_TRUE(Flag(MediaEntry("arena", "4e90c001"), u"hardMuted"));
    EXPECT_TRUE(Flag(RoomEntry("arena", "4e90c001"), u"hardMuted"));
    EXPECT_EQ(std::count(Second->Events.begin(), Second->Events.end(), "muted remotely"), 1) << "only its own";

    // The kicked one's conference ends, the other sees it leave, the room routes and the media server drop it.
    ASSERT_EQ(Kick("arena", Other), TAV_Success);
    ASSERT_TRUE(Saw(*Second, "failed 4009"));
    ASSERT_TRUE(Saw(*First, "left 4e90c002"));
    EXPECT_TRUE(MediaEntry("arena", "4e90c002").IsNull());
    EXPECT_TRUE(RoomEntry("arena", "4e90c002").IsNull());
    EXPECT_TRUE(Flag(RoomEntry("arena", "4e90c001"), u"connected"));

    // Its token no longer opens the room; a token asked for after the kick does.
    const std::string Old = GTokens.ByIndex[1];
    FParty* Again = nullptr;
    EXPECT_EQ(Join(Again, "4e90c002", Old), 4015);
    QueryTokens("arena", {Other});
    EXPECT_EQ(Join(Again, "4e90c002", GTokens.ByIndex[0]), 0);
}
} // namespace
