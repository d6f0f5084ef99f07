// The lobby voice room through the exports: two players on voice-capable platforms in lobbies whose voice room the
// local backend's lobby service describes (participant tokens minted with chosen times); the owner's hard mute, the
// room's name and state, the connection-changed registrations, credential refreshes and the member-count rule.
#include "Core/Logging/LogCategories.h"
#include "Sdk/Services/Lobby/LobbyRTCRoomStandIn.h"
#include "LobbyTestPlayers.h"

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
    GMutes.push_back({int32(Info->ResultCode), Info->LobbyId ? Info->LobbyId : "", Info->LobbyId == nullptr,
                      Info->TargetUserId});
}

std::vector<std::string> GRoomChanges;
void OnRoomChange(const TAV_Lobby_RTCRoomConnectionChangedCallbackInfo* Info)
{
    GRoomChanges.push_back(std::string(static_cast<const char*>(Info->ClientData)) + " " + Info->LobbyId + " " +
                           (Info->bIsConnected ? "up" : "down") + " " + std::to_string(int32(Info->DisconnectReason)));
}

double NoJitter()
{
    return 0.0;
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
        FLobbyRTCRoomStandIn::SetJitterSourceForTesting(&NoJitter);
    }
    void TearDown() override
    {
        FLobbyRTCRoomStandIn::SetJitterSourceForTesting(nullptr);
        FLobbyPlayersTest::TearDown();
    }
    // The next documents of the lobby carry a voice room whose tokens have these times.
    static void DescribeRoom(const std::string& LobbyId, int64 IssuedAt = 1000, int64 Expires = 4600)
    {
        Control("POST", "/control/lobby-socket/room",
                "{\"lobbyId\":\"" + LobbyId + "\",\"roomId\":\"room-" + LobbyId + "\",\"iat\":" +
                    std::to_string(IssuedAt) + ",\"exp\":" + std::to_string(Expires) + "}");
    }
    static FLobbyRTCRoomStandIn* RoomOf(const FPlayer& Player, const char16_t* LobbyId)
    {
        const TSharedPointer<FLobbyDetails> Record = Player.Find(LobbyId);
        return Record ? dynamic_cast<FLobbyRTCRoomStandIn*>(Record->RTCRoom.Get()) : nullptr;
    }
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
    RoomOf(A, u"voice-1")->Disconnect(0);
    EXPECT_EQ(TAV_Lobby_IsRTCRoomConnected(A.Lobby(), &Connected, &bConnected), TAV_Success);
    EXPECT_EQ(bConnected, 0);
    for (const char* Lobby : {"plain-1", "quiet-1"})
    {
        bConnected = 1;
        Connected.LobbyId = Lobby;
        EXPECT_EQ(TAV_Lobby_IsRTCRoomConnected(A.Lobby(), &Connected, &bConnected), TAV_Disabled) << Lobby;
        EXPECT_EQ(bConnected, 0);
    }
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
    const TAV_NotificationId OneId = TAV_Lobby_AddNotifyRTCRoomConnectionChanged(A.Lobby(), &ByLobby, One, &OnRoomChange);
    EXPECT_NE(OneId, 0u);
    const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions All{2, nullptr, nullptr};
    const TAV_NotificationId EveryId = TAV_Lobby_AddNotifyRTCRoomConnectionChanged(A.Lobby(), &All, Every, &OnRoomChange);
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
    FLobbyRTCRoomStandIn* Room = RoomOf(A, u"voice-1");
    const TSharedPointer<FLobbyDetails> Record = A.Find(u"voice-1");
    ASSERT_TRUE(Room && Record);
    ASSERT_TRUE(Record->GetRTCRoomInfo().IsSet());
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, 1000.0 + 0.9 * 3600.0);
    ASSERT_TRUE(Pump([&] { return Room->IsConnected(); }));

    // Kicked: the room rests and nobody asks for new credentials.
    Room->Disconnect(0);
    Room->FailNextJoinForTesting(TAV_RTC_UserKicked);
    Room->Connect();
    ASSERT_TRUE(Pump([&] { return Room->IsIdle() && Room->GetLastFailureCode() == TAV_RTC_UserKicked; }));
    Settle();
    EXPECT_TRUE(SentFrames("read").empty());
    // In the blocklist: fresh credentials, and the room joins with them.
    Room->FailNextJoinForTesting(TAV_RTC_UserIsInBlocklist);
    Room->Connect();
    ASSERT_TRUE(Pump([&] { return SentFrames("read").size() == 1 && Room->IsConnected(); }));
    EXPECT_EQ(Record->HeartbeatTracker.PendingRequestCount, 0);

    // The refresh time reached: after the heartbeat that fell due with it.
    GLobbyClock = 1000.0 + 0.9 * 3600.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("read").size() == 2 && Record->HeartbeatTracker.PendingRequestCount == 0; }));
    EXPECT_EQ(SentFrames("heartbeat").size(), 1u);
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, GLobbyClock + 0.9 * 3600.0);

    // A token the room got that lacks "iat" asks for a refresh on the next pass; a good one is taken.
    const FWideString NoIssue = u"eyJhbGciOiJub25lIn0.eyJleHAiOjQ2MDB9.c2ln";
    Room->ReceiveTokenForTesting(NoIssue);
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, 0.0);
    EXPECT_EQ(Record->GetRTCRoomInfo().GetValue().RoomName, u"room-voice-1") << "the rest kept";
    ASSERT_TRUE(Pump([&] { return SentFrames("read").size() == 3 && Record->HeartbeatTracker.PendingRequestCount == 0; }));
    const FWideString Good = u"eyJhbGciOiJub25lIn0.eyJpYXQiOjIwMDAsImV4cCI6NTYwMH0.c2ln";
    Room->ReceiveTokenForTesting(Good);
    EXPECT_EQ(Record->GetRTCRoomInfo().GetValue().Token, Good);
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, GLobbyClock + 0.9 * 3600.0);

    // With refreshes turned off the pass never asks, due or not.
    Config.Add(u"[LobbyClient]\nbEnableRTCTokenRefresh=false\n");
    A.Client()->UpdateConfiguration();
    GLobbyClock += 0.9 * 3600.0;
    ASSERT_TRUE(Pump([&] { return SentFrames("heartbeat").size() == 2 && !Record->bHeartbeatInFlight; }));
    Settle();
    EXPECT_EQ(SentFrames("read").size(), 3u);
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
    FLobbyRTCRoomStandIn* OfA = RoomOf(A, u"voice-3");
    FLobbyRTCRoomStandIn* OfB = RoomOf(B, u"voice-3");
    ASSERT_TRUE(OfA && OfB);
    ASSERT_TRUE(Pump([&] { return A.Find(u"voice-3")->CountMembers() == 2; }));
    Settle();
    EXPECT_TRUE(OfA->IsIdle() && OfB->IsIdle()) << "two members stay out of the room";

    Push("memberjoined", "\"puid\":\"0002cccccccccccccccccccccccccccc\",\"platformId\":0,\"allowCrossplay\":true");
    ASSERT_TRUE(Pump([&] { return OfA->IsConnected() && OfB->IsConnected(); }));
    Push("memberleft", "\"puid\":\"0002cccccccccccccccccccccccccccc\",\"reason\":\"left\"");
    ASSERT_TRUE(Pump([&] { return OfA->IsIdle() && OfB->IsIdle(); }));
}

TEST_F(LobbyVoiceRoom, ADroppedSocketKeepsTheRoomAndTheRestoreHandsItTheCredentials)
{
    DescribeRoom("voice-1");
    Create(A, "voice-1", true);
    FLobbyRTCRoomStandIn* Room = RoomOf(A, u"voice-1");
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
    EXPECT_EQ(Room->Room.Token, A.Find(u"voice-1")->GetRTCRoomInfo().GetValue().Token);
    EXPECT_TRUE(GRoomChanges.empty());
}
