// The lobby voice room through the exports: two players on voice-capable platforms in lobbies whose voice room the
// local backend's lobby service describes, joined for real at the backend's media server; the owner's hard mute, the
// room's name and state, the connection-changed registrations, credential refreshes and migrations, the member-count
// rule, failed joins and their retries, and the join-completion handler's codes.
#include "Core/Base/LibraryRandom.h"
#include "Core/Logging/LogCategories.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "LobbyTestPlayers.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Services/Lobby/LobbyRTCRoom.h"
#include "Tests/Support/MediaAddress.h"
#include "tav_rtc.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>

using namespace LobbyTest;

namespace
{
struct FMuteResult
{
    int32 Result = -1;
    std::string LobbyId;
    bool bNullLobby = false;
    TAV_ProductUserId Target = nullptr;
};
std::vector<FMuteResult> GMutes;
void OnMute(const TAV_Lobby_HardMuteMemberCallbackInfo* Info)
{
    GMutes.push_back(
        {int32(Info->ResultCode), Info->LobbyId ? Info->LobbyId : "", Info->LobbyId == nullptr, Info->TargetUserId});
}

std::vector<std::string> GRoomChanges;
void OnRoomChange(const TAV_Lobby_RTCRoomConnectionChangedCallbackInfo* Info)
{
    GRoomChanges.push_back(std::string(static_cast<const char*>(Info->ClientData)) + " " + Info->LobbyId + " " +
                           (Info->bIsConnected ? "up" : "down") + " " + std::to_string(int32(Info->DisconnectReason)));
}

uint32 NoJitter()
{
    return 0;
}

class LobbyVoiceRoom : public FLobbyPlayersTest
{
protected:
    void SetUp() override
    {
        bVoice = true;
        FLobbyPlayersTest::SetUp();
        GMutes.clear();
        GRoomChanges.clear();
        Control("POST", "/control/media/clear");
        FLibraryRandom::SetSourceForTesting(&NoJitter);
        // The media server is on the test's own address, which the shipped candidate rule offers.
        ASSERT_TRUE(LibRtc::GetPlatform()->GetRtcpClient());
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    }
    void TearDown() override
    {
        FLibraryRandom::SetSourceForTesting(nullptr);
        FLobbyPlayersTest::TearDown();
    }
    // The next documents of the lobby carry a voice room at the media server, its tokens issued now (or at IssuedAt);
    // Url instead of the media server's.
    static void DescribeRoom(const std::string& LobbyId, int64 IssuedAt = 0, const std::string& Url = "")
    {
        std::string Body = "{\"lobbyId\":\"" + LobbyId + "\",\"roomId\":\"room-" + LobbyId + "\"";
        if (IssuedAt != 0)
            Body += ",\"iat\":" + std::to_string(IssuedAt) + ",\"exp\":" + std::to_string(IssuedAt + 3600);
        if (!Url.empty())
            Body += ",\"clientBaseUrl\":\"" + Url + "\"";
        Control("POST", "/control/lobby-socket/room", Body + "}");
    }
    static FLobbyRTCRoom* RoomOf(const FPlayer& Player, const char16_t* LobbyId)
    {
        const TSharedPointer<FLobbyDetails> Record = Player.Find(LobbyId);
        return Record ? Record->RTCRoom.Get() : nullptr;
    }
    static std::string MediaUrl(const char* Server = "a")
    {
        return "wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/rtc/deployment-1/media/" + Server;
    }
    // A loopback port nobody listens on: a join there is refused.
    static std::string RefusedUrl()
    {
        const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof(Address);
        ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
        ::close(Socket);
        return "wss://127.0.0.1:" + std::to_string(ntohs(Address.sin_port)) + "/rtc/deployment-1/media/a";
    }
    static FLobbyRTCRoomParameters RoomNamed(const char16_t* Name)
    {
        FLobbyRTCRoomParameters Parameters;
        Parameters.RoomName = Name;
        Parameters.ClientBaseUrl = u"wss://127.0.0.1:1/x";
        Parameters.Token = u"t";
        Parameters.bManualAudioInput = Parameters.bManualAudioOutput = true;
        return Parameters;
    }
    static void Media(const std::string& Action) { Control("POST", "/control/media/script", Action); }
    // Whether the media server holds the player in the lobby's room now.
    static bool InMediaRoom(const FPlayer& Player, const std::string& LobbyId)
    {
        const std::string Text = Control("GET", "/control/media/rooms");
        FJsonVariant Document;
        FJsonVariant::ParseWideText(TavTest::Wide(Text), Document);
        const FJsonVariant* Held = Document.FindMember(u"rooms");
        const FJsonVariant* Room = Held ? Held->FindMember(*TavTest::Wide("room-" + LobbyId)) : nullptr;
        return Room && Room->FindMember(*TavTest::Wide(Player.Puid)) != nullptr;
    }
    size_t JoinFailures()
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
        {
            if (Line.find(u"Lobby RTC Room join failed.") != std::u16string::npos)
                Failures.push_back(Line);
            NotJoinedWarnings += Line.find(u"Lobby RTC Room could not be joined") != std::u16string::npos;
        }
        return Failures.size();
    }
    std::vector<std::u16string> Failures;
    int32 NotJoinedWarnings = 0;
    FMuteResult Mute(const FPlayer& Player, const char* LobbyId, TAV_ProductUserId Target, TAV_Bool bHardMute = 1,
                     int32 Version = 1)
    {
        const size_t Before = GMutes.size();
        const TAV_Lobby_HardMuteMemberOptions Options{Version, LobbyId, Player.User.Handle, Target, bHardMute};
        TAV_Lobby_HardMuteMember(Player.Lobby(), &Options, nullptr, &OnMute);
        EXPECT_EQ(GMutes.size(), Before) << "never within the call";
        EXPECT_TRUE(Pump([&] { return GMutes.size() > Before; }));
        return GMutes.size() > Before ? GMutes[Before] : FMuteResult{};
    }
};
} // namespace

TEST_F(LobbyVoiceRoom, TheOwnersHardMuteChecksInOrderAndSendsTheFlag)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    ASSERT_EQ(JoinById(B, "voice-1").Result, TAV_Success);
    Create(A, "plain-1");
    ASSERT_EQ(JoinById(B, "plain-1").Result, TAV_Success);
    const FProductUserId Stranger = FProductUserId::FromString(u"0002cccccccccccccccccccccccccccc");

    FMuteResult Done = Mute(A, "voice-1", B.User.Handle, 1, 2);
    EXPECT_EQ(Done.Result, TAV_IncompatibleVersion);
    EXPECT_TRUE(Done.bNullLobby);
    EXPECT_EQ(Mute(A, "", B.User.Handle).Result, TAV_InvalidParameters);
    EXPECT_EQ(Mute(A, nullptr, B.User.Handle).Result, TAV_InvalidParameters);
    Done = Mute(A, "voice-1", reinterpret_cast<TAV_ProductUserId>(std::uintptr_t(0x51)));
    EXPECT_EQ(Done.Result, TAV_Invalid_ProductUserID);
    EXPECT_EQ(Done.LobbyId, "voice-1");
    EXPECT_EQ(Done.Target, nullptr) << "an id that is not one is handed back as null";
    const FPlayer Nobody{A.Platform, Stranger, "0002cccccccccccccccccccccccccccc"};
    EXPECT_NE(Mute(Nobody, "voice-1", B.User.Handle).Result, TAV_Success) << "the local user's Connect check";
    EXPECT_EQ(Mute(A, "missing", B.User.Handle).Result, TAV_NotFound);
    EXPECT_EQ(Mute(A, "plain-1", B.User.Handle).Result, TAV_Lobby_VoiceNotEnabled);
    EXPECT_EQ(Mute(B, "voice-1", A.User.Handle).Result, TAV_Lobby_NotOwner);
    EXPECT_EQ(Mute(A, "voice-1", Stranger.Handle).Result, TAV_NotFound);
    EXPECT_TRUE(SentFrames("modifymember").empty());

    Done = Mute(A, "voice-1", B.User.Handle, 1);
    EXPECT_EQ(Done.Result, TAV_Success);
    EXPECT_EQ(Done.Target, B.User.Handle);
    EXPECT_NE(SentFrames("modifymember").at(0).find("\"muted\":true"), std::string::npos)
        << SentFrames("modifymember").at(0);
    EXPECT_NE(HeldLobby("voice-1").find("\"muted\": true"), std::string::npos);
    // Any value but 1 unmutes.
    EXPECT_EQ(Mute(A, "voice-1", B.User.Handle, 2).Result, TAV_Success);
    EXPECT_NE(SentFrames("modifymember").at(1).find("\"muted\":false"), std::string::npos);
    EXPECT_NE(HeldLobby("voice-1").find("\"muted\": false"), std::string::npos);

    // One hard mute of a target at a time.
    const TAV_Lobby_HardMuteMemberOptions Options{1, "voice-1", A.User.Handle, B.User.Handle, 1};
    const size_t Before = GMutes.size();
    TAV_Lobby_HardMuteMember(A.Lobby(), &Options, nullptr, &OnMute);
    TAV_Lobby_HardMuteMember(A.Lobby(), &Options, nullptr, &OnMute);
    ASSERT_TRUE(Pump([&] { return GMutes.size() == Before + 2; }));
    EXPECT_EQ(GMutes[Before].Result, TAV_AlreadyPending);
    EXPECT_EQ(GMutes[Before + 1].Result, TAV_Success);
    EXPECT_EQ(A.Find(u"voice-1")->HeartbeatTracker.PendingRequestCount, 0);
}

TEST_F(LobbyVoiceRoom, TheRoomNameFillsTheCallersBufferAsItsLengthAllows)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    Create(A, "plain-1");
    // Voice enabled, but the service described no room.
    Create(A, "quiet-1", true);
    const std::string Name = "room-voice-1";
    const int32 Needed = int32(Name.size()) + 1;
    struct FCase
    {
        int32 Length;
        TAV_EResult Result;
        int32 LengthAfter;
    };
    const FCase Cases[] = {
        {64, TAV_Success, Needed},
        {Needed, TAV_Success, Needed},
        {Needed - 1, TAV_LimitExceeded, Needed},
        {0, TAV_LimitExceeded, Needed},
        // A negative length is too small, never a capacity read as a huge unsigned one.
        {-1, TAV_LimitExceeded, Needed},
        {INT32_MIN, TAV_LimitExceeded, Needed},
    };
    for (const FCase& Case : Cases)
    {
        char Buffer[64];
        std::memset(Buffer, 'x', sizeof(Buffer));
        int32_t Length = Case.Length;
        const TAV_Lobby_GetRTCRoomNameOptions Options{1, "voice-1", A.User.Handle};
        EXPECT_EQ(TAV_Lobby_GetRTCRoomName(A.Lobby(), &Options, Buffer, &Length), Case.Result) << Case.Length;
        EXPECT_EQ(Length, Case.LengthAfter) << Case.Length;
        if (Case.Result == TAV_Success)
            EXPECT_EQ(std::string(Buffer), Name);
        else
            EXPECT_EQ(Buffer[0], 'x') << "nothing copied for " << Case.Length;
    }

    struct FRefusal
    {
        int32 Version;
        const char* LobbyId;
        TAV_ProductUserId User;
        TAV_EResult Result;
        int32 LengthAfter;
    };
    const TAV_ProductUserId Stranger = FProductUserId::FromString(u"0002cccccccccccccccccccccccccccc").Handle;
    const FRefusal Refusals[] = {
        {2, "voice-1", A.User.Handle, TAV_IncompatibleVersion, 64},
        {1, "voice-1", Stranger, TAV_InvalidUser, 0},
        {1, "missing", A.User.Handle, TAV_NotFound, 0},
        {1, "", A.User.Handle, TAV_NotFound, 0},
        {1, "plain-1", A.User.Handle, TAV_Disabled, 0},
        {1, "quiet-1", A.User.Handle, TAV_Disabled, 0},
    };
    for (const FRefusal& Refusal : Refusals)
    {
        char Buffer[64] = {};
        int32_t Length = 64;
        const TAV_Lobby_GetRTCRoomNameOptions Options{Refusal.Version, Refusal.LobbyId, Refusal.User};
        const TAV_EResult Result = TAV_Lobby_GetRTCRoomName(A.Lobby(), &Options, Buffer, &Length);
        if (Refusal.User == Stranger)
            EXPECT_NE(Result, TAV_Success);
        else
            EXPECT_EQ(Result, Refusal.Result) << Refusal.LobbyId;
        EXPECT_EQ(Length, Refusal.LengthAfter) << Refusal.LobbyId;
    }
    int32_t Length = 64;
    const TAV_Lobby_GetRTCRoomNameOptions Options{1, "voice-1", A.User.Handle};
    EXPECT_EQ(TAV_Lobby_GetRTCRoomName(A.Lobby(), &Options, nullptr, &Length), TAV_InvalidParameters);
    char Buffer[4];
    EXPECT_EQ(TAV_Lobby_GetRTCRoomName(A.Lobby(), &Options, Buffer, nullptr), TAV_InvalidParameters);

    // Connected or not, and the calls that cannot say.
    ASSERT_TRUE(Pump([&] { return RoomOf(A, u"voice-1")->IsConnected(); }));
    TAV_Bool bConnected = 0;
    TAV_Lobby_IsRTCRoomConnectedOptions Connected{1, "voice-1", A.User.Handle};
    EXPECT_EQ(TAV_Lobby_IsRTCRoomConnected(A.Lobby(), &Connected, &bConnected), TAV_Success);
    EXPECT_EQ(bConnected, 1);
    RoomOf(A, u"voice-1")->Disconnect(TAV_Success);
    EXPECT_EQ(TAV_Lobby_IsRTCRoomConnected(A.Lobby(), &Connected, &bConnected), TAV_Success);
    EXPECT_EQ(bConnected, 0);
    // Polled every frame, a lobby without a room is reported once, and again only for another lobby.
    TavTest::FLogCaptureDevice Capture(true);
    FLogRedirector::Get().AddDevice(&Capture);
    for (const char* Lobby : {"plain-1", "plain-1", "plain-1", "quiet-1", "quiet-1"})
    {
        bConnected = 1;
        Connected.LobbyId = Lobby;
        EXPECT_EQ(TAV_Lobby_IsRTCRoomConnected(A.Lobby(), &Connected, &bConnected), TAV_Disabled) << Lobby;
        EXPECT_EQ(bConnected, 0);
    }
    FLogRedirector::Get().FlushQueuedLines();
    FLogRedirector::Get().RemoveDevice(&Capture);
    int32 NoRoomLines = 0;
    for (const auto& Line : Capture.TakeLines())
        NoRoomLines += Line.Text.find(u"does not have an RTC Room") != std::u16string::npos;
    EXPECT_EQ(NoRoomLines, 2);
    bConnected = 1;
    Connected.LobbyId = "voice-1";
    Connected.LocalUserId = B.User.Handle;
    EXPECT_NE(TAV_Lobby_IsRTCRoomConnected(A.Lobby(), &Connected, &bConnected), TAV_Success);
    EXPECT_EQ(bConnected, 0);
    bConnected = 1;
    const TAV_Lobby_IsRTCRoomConnectedOptions NotMine{1, "voice-1", B.User.Handle};
    EXPECT_EQ(TAV_Lobby_IsRTCRoomConnected(B.Lobby(), &NotMine, &bConnected), TAV_NotFound);
    EXPECT_EQ(bConnected, 0);
    EXPECT_EQ(TAV_Lobby_IsRTCRoomConnected(B.Lobby(), &NotMine, nullptr), TAV_InvalidParameters);
}

TEST_F(LobbyVoiceRoom, VersionOneWatchesItsOwnLobbyAndVersionTwoEveryLobby)
{
    DescribeRoom("voice-1");
    DescribeRoom("voice-2");
    Create(A, "voice-1", true);
    Create(A, "voice-2", true);
    Create(A, "plain-1");
    ASSERT_TRUE(Pump([&] { return RoomOf(A, u"voice-1")->IsConnected() && RoomOf(A, u"voice-2")->IsConnected(); }));

    static char One[] = "one", Every[] = "every";
    const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions ByLobby{1, "VOICE-1", A.User.Handle};
    const TAV_NotificationId OneId =
        TAV_Lobby_AddNotifyRTCRoomConnectionChanged(A.Lobby(), &ByLobby, One, &OnRoomChange);
    EXPECT_NE(OneId, 0u);
    const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions All{2, nullptr, nullptr};
    const TAV_NotificationId EveryId =
        TAV_Lobby_AddNotifyRTCRoomConnectionChanged(A.Lobby(), &All, Every, &OnRoomChange);
    EXPECT_NE(EveryId, 0u);
    EXPECT_NE(EveryId, OneId);
    // Version 1 needs a lobby of the user with a voice room; versions outside 1 to 2 are refused.
    for (const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions& Refused :
         {TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions{1, "plain-1", A.User.Handle},
          TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions{1, "missing", A.User.Handle},
          TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions{1, "voice-1", B.User.Handle},
          TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions{3, nullptr, nullptr},
          TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions{0, nullptr, nullptr}})
        EXPECT_EQ(TAV_Lobby_AddNotifyRTCRoomConnectionChanged(A.Lobby(), &Refused, One, &OnRoomChange), 0u);

    RoomOf(A, u"voice-1")->Disconnect(TAV_TimedOut);
    RoomOf(A, u"voice-2")->Disconnect(TAV_TimedOut);
    const std::string Reason = std::to_string(int32(TAV_TimedOut));
    EXPECT_EQ(GRoomChanges, (std::vector<std::string>{"one voice-1 down " + Reason, "every voice-1 down " + Reason,
                                                      "every voice-2 down " + Reason}));
    GRoomChanges.clear();
    TAV_Lobby_RemoveNotifyRTCRoomConnectionChanged(A.Lobby(), EveryId);
    RoomOf(A, u"voice-1")->Connect();
    RoomOf(A, u"voice-2")->Connect();
    ASSERT_TRUE(Pump([&] { return RoomOf(A, u"voice-1")->IsConnected() && RoomOf(A, u"voice-2")->IsConnected(); }));
    EXPECT_EQ(GRoomChanges, (std::vector<std::string>{"one voice-1 up 0"}));
    TAV_Lobby_RemoveNotifyRTCRoomConnectionChanged(A.Lobby(), OneId);
}

TEST_F(LobbyVoiceRoom, CredentialsAreRefreshedWhenDueOrAfterAFailureTheRoomMayRecoverFrom)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    FLobbyRTCRoom* Room = RoomOf(A, u"voice-1");
    const TSharedPointer<FLobbyDetails> Record = A.Find(u"voice-1");
    ASSERT_TRUE(Room && Record);
    ASSERT_TRUE(Record->GetRTCRoomInfo().IsSet());
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, 1000.0 + 0.9 * 3600.0);
    ASSERT_TRUE(Pump([&] { return Room->IsConnected() && InMediaRoom(A, "voice-1"); }));

    // Kicked by the media server: the room rests and nobody asks for new credentials.
    Media("{\"action\":\"kick_user\",\"puid\":\"" + A.Puid + "\",\"reason\":\"test\"}");
    ASSERT_TRUE(Pump([&] { return Room->IsIdle() && Room->GetLastDisconnectCode() == TAV_RTC_UserKicked; }));
    EXPECT_FALSE(Room->IsRetryTimerSet());
    Settle();
    EXPECT_TRUE(SentFrames("read").empty());
    // Its token refused: fresh credentials, and the room joins with them.
    Control("POST", "/control/rtc", "{\"refuseJoin\":{\"puid\":\"" + A.Puid + "\",\"status\":3}}");
    Room->Connect();
    ASSERT_TRUE(Pump([&] { return Room->GetLastDisconnectCode() == TAV_InvalidAuth; }));
    ASSERT_TRUE(Pump([&] { return SentFrames("read").size() == 1 && Room->IsConnected(); }));
    EXPECT_EQ(Record->HeartbeatTracker.PendingRequestCount, 0);

    // The refresh time reached: after the heartbeat that fell due with it.
    GLobbyClock = 1000.0 + 0.9 * 3600.0;
    ASSERT_TRUE(
        Pump([&] { return SentFrames("read").size() == 2 && Record->HeartbeatTracker.PendingRequestCount == 0; }));
    EXPECT_EQ(SentFrames("heartbeat").size(), 1u);
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, GLobbyClock + 0.9 * 3600.0);

    // With refreshes turned off the pass never asks, due or not.
    Config.Add(u"[LobbyClient]\nbEnableRTCTokenRefresh=false\n");
    A.Client()->UpdateConfiguration();
    GLobbyClock += 0.9 * 3600.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("heartbeat").size() == 2 && !Record->bHeartbeatInFlight; }));
    Settle();
    EXPECT_EQ(SentFrames("read").size(), 2u);
}

TEST_F(LobbyVoiceRoom, AMigrationHandsTheLobbyTheNewTokenAndUrl)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    FLobbyRTCRoom* Room = RoomOf(A, u"voice-1");
    const TSharedPointer<FLobbyDetails> Record = A.Find(u"voice-1");
    ASSERT_TRUE(Room && Record);
    ASSERT_TRUE(Pump([&] { return Room->IsConnected() && InMediaRoom(A, "voice-1"); }));
    EXPECT_EQ(Narrow(Room->GetClientBaseUrl()), MediaUrl("a"));

    GLobbyClock = 2000.0;
    FJsonVariant Answer;
    FJsonVariant::ParseWideText(TavTest::Wide(Control("POST", "/control/media/ticket",
                                                      "{\"puid\":\"" + A.Puid + "\",\"roomId\":\"room-voice-1\"}")),
                                Answer);
    FWideString Text;
    ASSERT_TRUE(Answer.FindMember(u"ticket") && Answer.FindMember(u"ticket")->TryGetString(Text));
    const std::string Ticket = Narrow(Text);
    ASSERT_FALSE(Ticket.empty());
    Media("{\"action\":\"transfer\",\"puid\":\"" + A.Puid + "\",\"url\":\"" + MediaUrl("b") + "\",\"ticket\":\"" +
          Ticket + "\"}");
    ASSERT_TRUE(Pump([&] { return Narrow(Record->GetRTCRoomInfo().GetValue().Token) == Ticket; }));
    EXPECT_EQ(Narrow(Record->GetRTCRoomInfo().GetValue().ClientBaseUrl), MediaUrl("b"));
    EXPECT_EQ(Record->GetRTCRoomInfo().GetValue().RoomName, u"room-voice-1") << "the rest kept";
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, 2000.0 + 0.9 * 3600.0);
    EXPECT_EQ(Narrow(Room->GetToken()), Ticket);
    EXPECT_EQ(Narrow(Room->GetClientBaseUrl()), MediaUrl("b"));
    // Texts that differ only in letter case are kept as they are.
    std::string Upper = MediaUrl("b");
    for (char& Letter : Upper)
        Letter = char(std::toupper(static_cast<unsigned char>(Letter)));
    Room->UpdateCredentials(TavTest::Wide(Ticket), TavTest::Wide(Upper));
    EXPECT_EQ(Narrow(Room->GetClientBaseUrl()), MediaUrl("b"));
}

namespace
{
class LobbyVoiceRoomThreshold : public LobbyVoiceRoom
{
protected:
    void SetUp() override
    {
        ExtraConfig = u"[LobbyClient]\nMinLobbyMemberCountToJoinRTCRoom=3\n";
        LobbyVoiceRoom::SetUp();
    }
    // A member the service reports joining or leaving, to every open lobby socket.
    void Push(const char* Name, const std::string& Body)
    {
        Control("POST", "/control/lobby-socket/push",
                std::string("{\"message\":{\"name\":\"") + Name + "\",\"payload\":{\"lobbyId\":\"voice-3\"," + Body +
                    "}}}");
    }
};
} // namespace

TEST_F(LobbyVoiceRoomThreshold, TheRoomIsJoinedFromTheThirdMemberAndLeftAtTwo)
{
    DescribeRoom("voice-3");
    Create(A, "voice-3", true);
    ASSERT_EQ(JoinById(B, "voice-3").Result, TAV_Success);
    FLobbyRTCRoom* OfA = RoomOf(A, u"voice-3");
    FLobbyRTCRoom* OfB = RoomOf(B, u"voice-3");
    ASSERT_TRUE(OfA && OfB);
    ASSERT_TRUE(Pump([&] { return A.Find(u"voice-3")->CountMembers() == 2; }));
    Settle();
    EXPECT_TRUE(OfA->IsIdle() && OfB->IsIdle()) << "two members stay out of the room";

    Push("memberjoined", "\"puid\":\"0002cccccccccccccccccccccccccccc\",\"platformId\":0,\"allowCrossplay\":true");
    ASSERT_TRUE(Pump([&] { return OfA->IsConnected() && OfB->IsConnected(); }));
    EXPECT_TRUE(Pump([&] { return InMediaRoom(A, "voice-3") && InMediaRoom(B, "voice-3"); }));
    Push("memberleft", "\"puid\":\"0002cccccccccccccccccccccccccccc\",\"reason\":\"left\"");
    ASSERT_TRUE(Pump([&] { return OfA->IsIdle() && OfB->IsIdle(); }));
    EXPECT_TRUE(Pump([&] { return !InMediaRoom(A, "voice-3") && !InMediaRoom(B, "voice-3"); }));
}

TEST_F(LobbyVoiceRoom, ADroppedSocketKeepsTheRoomAndTheRestoreHandsItTheCredentials)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    FLobbyRTCRoom* Room = RoomOf(A, u"voice-1");
    ASSERT_TRUE(Room);
    ASSERT_TRUE(Pump([&] { return Room->IsConnected(); }));
    const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions All{2, nullptr, nullptr};
    static char Every[] = "every";
    EXPECT_NE(TAV_Lobby_AddNotifyRTCRoomConnectionChanged(A.Lobby(), &All, Every, &OnRoomChange), 0u);
    DropSocket(A);
    ASSERT_TRUE(Pump([&] { return A.Find(u"voice-1")->GetLobbyState() == FLobbyDetails::StateDisconnected; }));
    EXPECT_TRUE(Room->IsConnected()) << "a connection retrying comes back";
    ASSERT_TRUE(Pump([&] { return A.Find(u"voice-1")->GetLobbyState() == FLobbyDetails::StateConnected; }));
    EXPECT_TRUE(Room->IsConnected());
    EXPECT_EQ(Room->GetToken(), A.Find(u"voice-1")->GetRTCRoomInfo().GetValue().Token);
    EXPECT_TRUE(GRoomChanges.empty());
}

// A refused socket is retried after the back-off (2 to the power 1 + 1, times the least jitter 0.5) and joins once the
// lobby hands out a reachable room; a kick ends the room.
TEST_F(LobbyVoiceRoom, ARefusedJoinIsRetriedAfterTheBackOffAndAKickEndsTheRoom)
{
    DescribeRoom("voice-1", 0, RefusedUrl());
    static char Every[] = "every";
    const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions All{2, nullptr, nullptr};
    EXPECT_NE(TAV_Lobby_AddNotifyRTCRoomConnectionChanged(A.Lobby(), &All, Every, &OnRoomChange), 0u);
    Create(A, "voice-1", true);
    FLobbyRTCRoom* Room = RoomOf(A, u"voice-1");
    ASSERT_TRUE(Room);
    ASSERT_TRUE(Pump([&] { return JoinFailures() >= 1 && Room->IsRetryTimerSet(); }));
    EXPECT_NE(Failures[0].find(u"Result=[TAV_NoConnection]"), std::u16string::npos)
        << Narrow(FWideString(Failures[0].c_str()));
    EXPECT_TRUE(Room->IsWaitingToRetry());
    EXPECT_FLOAT_EQ(Room->GetCurrentDelay(), 2.0f);
    EXPECT_EQ(Room->GetAttemptCount(), 1u);
    ASSERT_TRUE(Pump([&] { return JoinFailures() >= 2 && Room->IsRetryTimerSet(); }));
    EXPECT_FLOAT_EQ(Room->GetCurrentDelay(), 4.0f);
    EXPECT_TRUE(GRoomChanges.empty()) << "never connected, never reported";
    EXPECT_EQ(NotJoinedWarnings, 1) << "told once, not at each retry";

    // The lobby's refresh hands over the media server; the next retry joins it.
    DescribeRoom("voice-1");
    A.Client()->RefreshRTCToken(A.User, *A.Find(u"voice-1"));
    ASSERT_TRUE(Pump([&] { return Room->IsConnected() && InMediaRoom(A, "voice-1"); }));
    EXPECT_EQ(GRoomChanges, std::vector<std::string>{"every voice-1 up 0"});

    Media("{\"action\":\"kick_user\",\"puid\":\"" + A.Puid + "\",\"reason\":\"test\"}");
    ASSERT_TRUE(Pump([&] { return Room->IsIdle(); }));
    EXPECT_EQ(Room->GetLastDisconnectCode(), TAV_RTC_UserKicked);
    EXPECT_FALSE(Room->IsRetryTimerSet());
    EXPECT_EQ(GRoomChanges.back(), "every voice-1 down " + std::to_string(int32(TAV_RTC_UserKicked)));
}

// Disconnect during a join only records the code; the leave follows the join.
TEST_F(LobbyVoiceRoom, ADisconnectDuringAJoinLeavesWhenTheJoinCompletes)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    FLobbyRTCRoom* Room = RoomOf(A, u"voice-1");
    ASSERT_TRUE(Room);
    ASSERT_EQ(Room->GetState(), FLobbyRTCRoom::StateJoining);
    EXPECT_TRUE(Room->Disconnect(TAV_Success));
    EXPECT_EQ(Room->GetState(), FLobbyRTCRoom::StateJoining);
    ASSERT_TRUE(Pump([&] { return Room->IsIdle(); }));
    Settle();
    EXPECT_FALSE(InMediaRoom(A, "voice-1"));
    EXPECT_FALSE(Room->IsRetryTimerSet());
}

namespace
{
class LobbyVoiceRoomTwoRetries : public LobbyVoiceRoom
{
protected:
    void SetUp() override
    {
        // No credential refresh after the room ends, which would join it again.
        ExtraConfig = u"[LobbyClient]\nbEnableRTCTokenRefresh=false\n[LobbyClient.RTCJoinRetryConfig]\nMaxRetries=2\n"
                      u"MaxSeconds=1\n";
        LobbyVoiceRoom::SetUp();
    }
};
} // namespace

TEST_F(LobbyVoiceRoomTwoRetries, TheThirdFailureEndsTheRoom)
{
    DescribeRoom("voice-1", 0, RefusedUrl());
    Create(A, "voice-1", true);
    FLobbyRTCRoom* Room = RoomOf(A, u"voice-1");
    ASSERT_TRUE(Room);
    ASSERT_TRUE(Pump([&] { return JoinFailures() >= 3 && Room->IsIdle(); }, 60.0));
    EXPECT_EQ(Room->GetLastDisconnectCode(), TAV_NoConnection);
    EXPECT_EQ(Room->GetAttemptCount(), 3u);
    EXPECT_FALSE(Room->IsRetryTimerSet());
    Settle(200);
    EXPECT_EQ(JoinFailures(), 3u);
}

// Every code the join can end with, on a room that may not connect (so no timer runs): the final ones leave and rest
// idle, the others wait to retry. The room's name is the lobby's while the room lives.
TEST_F(LobbyVoiceRoom, TheJoinCompletionEndsTheRoomOnlyForTheFinalCodes)
{
    ASSERT_EQ(A.Platform->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    struct FCase
    {
        int32 Code;
        bool bEnds;
    };
    const FCase Cases[] = {
        {TAV_RTC_UserKicked, true},
        {TAV_RTC_UserBanned, true},
        {TAV_RTC_ShutdownInvoked, true},
        {TAV_InvalidAuth, true},
        {TAV_ServiceFailure, true},
        {TAV_RTC_TooManyParticipants, true},
        {TAV_RTC_ReconnectionTimegateExpired, true},
        {18000, true},
        {18999, true},
        {TAV_RTC_UserIsInBlocklist, false},
        {TAV_NoConnection, false},
        {TAV_TimedOut, false},
        {TAV_Canceled, false},
        {TAV_ApplicationSuspended, false},
        {TAV_NetworkDisconnected, false},
        {TAV_RTC_RoomAlreadyExists, false},
        {17999, false},
        {19000, false},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<std::string> Changes;
        const auto Room = MakeLobbyRTCRoom(
            A.Platform, A.User, RoomNamed(u"managed-room"),
            [&](bool bConnected, TAV_EResult Reason)
            { Changes.push_back((bConnected ? "up " : "down ") + std::to_string(int32(Reason))); },
            [](const FWideString&, const FWideString&) {}, FLobbyRTCJoinRetryConfig());
        ASSERT_TRUE(Room->Connect());
        ASSERT_TRUE(Room->IsWaitingToRetry()) << "offline: the join is reported canceled";
        EXPECT_FALSE(Room->CanConnect());
        Room->OnJoinCompleted(TAV_EResult(Case.Code));
        Pump([&] { return !Case.bEnds || Room->IsIdle(); }, 10.0);
        EXPECT_EQ(Room->IsIdle(), Case.bEnds) << Case.Code;
        EXPECT_EQ(Room->IsWaitingToRetry(), !Case.bEnds) << Case.Code;
        EXPECT_EQ(Room->GetLastDisconnectCode(), Case.bEnds ? TAV_EResult(Case.Code) : TAV_Success) << Case.Code;
        EXPECT_FALSE(Room->IsRetryTimerSet()) << Case.Code;
        // Only a permission result is reported for a room that was never connected.
        const bool bPermission = Case.Code >= 18000 && Case.Code <= 18999;
        EXPECT_EQ(Changes, bPermission ? std::vector<std::string>{"down " + std::to_string(Case.Code)}
                                       : std::vector<std::string>{})
            << Case.Code;
    }

    // The game's own room calls refuse the lobby's room while the room lives.
    const TAV_HRTC Rtc = reinterpret_cast<TAV_HRTC>(A.Platform->GetInterface<FRTCClient>());
    ASSERT_NE(Rtc, nullptr);
    const TAV_RTC_AddNotifyDisconnectedOptions Watch{1, A.User.Handle, "managed-room"};
    const auto NoCallback = [](const TAV_RTC_DisconnectedCallbackInfo*) {};
    {
        const auto Room = MakeLobbyRTCRoom(
            A.Platform, A.User, RoomNamed(u"managed-room"), [](bool, TAV_EResult) {},
            [](const FWideString&, const FWideString&) {}, FLobbyRTCJoinRetryConfig());
        EXPECT_EQ(TAV_RTC_AddNotifyDisconnected(Rtc, &Watch, nullptr, NoCallback), 0u);
        const TAV_RTC_JoinRoomOptions Join{1, A.User.Handle, "MANAGED-ROOM", "wss://127.0.0.1:1/x", "t", nullptr, 0, 1,
                                           1};
        static TAV_EResult Joined = TAV_Success;
        TAV_RTC_JoinRoom(Rtc, &Join, nullptr,
                         [](const TAV_RTC_JoinRoomCallbackInfo* Info) { Joined = Info->ResultCode; });
        EXPECT_EQ(Joined, TAV_AccessDenied);
    }
    const TAV_NotificationId Id = TAV_RTC_AddNotifyDisconnected(Rtc, &Watch, nullptr, NoCallback);
    EXPECT_NE(Id, 0u) << "the name is the game's again";
    TAV_RTC_RemoveNotifyDisconnected(Rtc, Id);
}

TEST_F(LobbyVoiceRoom, TheMaxExponentReachesMaxSecondsAndBaseOneKeepsEveryDelayAtOneSecond)
{
    struct FCase
    {
        float MaxSeconds;
        float Base;
        float Bias;
        float Exponent;
    };
    for (const FCase& Case : {FCase{32.0f, 2.0f, 1.0f, 5.0f}, FCase{32.0f, 1.0f, 1.0f, 0.0f},
                              FCase{32.0f, 2.0f, -1.0f, 0.0f}, FCase{30.0f, 2.0f, 0.0f, std::log2(30.0f)}})
    {
        FLobbyRTCJoinRetryConfig Config;
        Config.MaxSeconds = Case.MaxSeconds;
        Config.ExponentialBase = Case.Base;
        Config.ExponentialExponentBias = Case.Bias;
        EXPECT_NEAR(LobbyRoomMaxExponent(Config), Case.Exponent, 1e-5f) << Case.Base << " " << Case.Bias;
    }

    // The curve as the timer takes it: at base 1.0 one second before jitter, every attempt.
    ASSERT_EQ(A.Platform->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    FLobbyRTCJoinRetryConfig Flat;
    Flat.ExponentialBase = 1.0f;
    Flat.MaxRetries.Reset();
    const auto Room = MakeLobbyRTCRoom(
        A.Platform, A.User, RoomNamed(u"flat-room"), [](bool, TAV_EResult) {},
        [](const FWideString&, const FWideString&) {}, Flat);
    ASSERT_TRUE(Room->Connect());
    Room->StartRetryTimer();
    EXPECT_FLOAT_EQ(Room->GetCurrentDelay(), 0.5f);
    Room->OnJoinCompleted(TAV_NoConnection);
    EXPECT_FLOAT_EQ(Room->GetCurrentDelay(), 0.5f);
    EXPECT_EQ(Room->GetAttemptCount(), 2u);
}

// Offline the room waits without a timer; back online the lobby client starts it and the room joins again.
TEST_F(LobbyVoiceRoom, AnOfflineRoomWaitsAndJoinsOnceTheNetworkIsBack)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    FLobbyRTCRoom* Room = RoomOf(A, u"voice-1");
    ASSERT_TRUE(Room);
    ASSERT_TRUE(Pump([&] { return Room->IsConnected(); }));
    Room->Disconnect(TAV_Success);
    ASSERT_TRUE(Pump([&] { return Room->IsIdle(); }));
    ASSERT_EQ(A.Platform->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    Room->Connect();
    EXPECT_TRUE(Room->IsWaitingToRetry());
    Settle();
    EXPECT_FALSE(Room->IsRetryTimerSet());
    ASSERT_EQ(A.Platform->SetNetworkStatus(TAV_NS_Online), TAV_Success);
    ASSERT_TRUE(Pump([&] { return Room->IsRetryTimerSet() || Room->IsConnected(); }));
    ASSERT_TRUE(Pump([&] { return Room->IsConnected() && InMediaRoom(A, "voice-1"); }));
}

// A lobby left while its room is still joining: the room is gone before the join completes, and the join is left
// again, so the member does not stay in the conference.
TEST_F(LobbyVoiceRoom, ALobbyLeftWhileItsRoomJoinsLeavesTheConferenceToo)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    ASSERT_EQ(JoinById(B, "voice-1").Result, TAV_Success);
    FLobbyRTCRoom* Room = RoomOf(B, u"voice-1");
    ASSERT_TRUE(Room);
    ASSERT_EQ(Room->GetState(), FLobbyRTCRoom::StateJoining);
    const TAV_Lobby_LeaveLobbyOptions Options{TAV_LOBBY_LEAVELOBBY_API_LATEST, B.User.Handle, "voice-1"};
    TAV_Lobby_LeaveLobby(B.Lobby(), &Options, nullptr, &OnLobbyCall);
    ASSERT_EQ(Next().Result, TAV_Success);
    EXPECT_FALSE(B.Find(u"voice-1"));
    ASSERT_TRUE(Pump([&] { return InMediaRoom(A, "voice-1"); }));
    Settle(200);
    EXPECT_TRUE(Pump([&] { return !InMediaRoom(B, "voice-1"); }));
}
