// Steam joins of a real lobby on the local backend: the presence lobby's connect string in the "connect" key and in
// a Steam game invite, and a friend's join request reaching the other player's join-accepted notification.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteamMatchmaking.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"
#include "Sdk/Services/Lobby/Isolated/LobbyTestPlayers.h"
#include "Support/SteamRuntimeTest.h"

#include <cstring>
#include <optional>

using namespace LobbyTest;

namespace
{
constexpr uint64 GLobbySteamBase = 76561197960265728ull;
constexpr uint64 GLobbyOwnSteamId = GLobbySteamBase + 4000;
constexpr uint64 GLobbyFriendSteamId = GLobbySteamBase + 4001;

std::vector<TAV_ProductUserId> GAcceptedBy;

class SteamLobbyJoin : public FLobbyPlayersTest
{
protected:
    void SetUp() override
    {
        FLobbyPlayersTest::SetUp();
        ASSERT_TRUE(Steam.Handle);
        Steam.Reset();
        // Shown online: invites are not sent while Steam's friends and chat is offline.
        Steam.SetFriend(GLobbyOwnSteamId, 0, 1, "Me");
        RunCallbacks = reinterpret_cast<void (*)()>(dlsym(Steam.Handle, "SteamAPI_RunCallbacks"));
        ASSERT_TRUE(RunCallbacks);
        GAcceptedBy.clear();
    }
    // Steam on the player's platform, its logged-on Steam user standing for the player's product user, logged in on
    // Connect (the identity's own resolution has tests of its own).
    TSharedPointer<FIntegratedSteamMatchmaking> SteamFor(FPlayer& Player)
    {
        EXPECT_TRUE(TavTest::ApplySteamOnTestRuntime(*Player.Platform, 0, GLobbyOwnSteamId, 1, 45));
        const TSharedPointer<IIntegratedPlatform> Provider =
            Player.Platform->GetIntegratedPlatform(GetSteamPlatformType());
        if (!Provider)
            return {};
        const TSharedPointer<FLocalPlatformUser> User =
            Provider->GetIdentityService()->FindLocalUser(SteamAccountIdOf(GLobbyOwnSteamId));
        EXPECT_TRUE(User && Pump([&] { return User->GetPlatformLoginStatus() == 2; }));
        if (!User)
            return {};
        User->SetProductUserId(Player.User);
        Provider->HandleConnectLoginStatusChanged(Player.User, 0, 2);
        return StaticCastSharedPointer<FIntegratedSteamMatchmaking>(Provider->GetMatchmakingService());
    }
    std::string CreatePresenceLobby(const FPlayer& Player, const char* LobbyId)
    {
        TAV_Lobby_CreateLobbyOptions Options{};
        Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
        Options.LocalUserId = Player.User.Handle;
        Options.MaxMembers = 4;
        Options.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
        Options.bPresenceEnabled = 1;
        Options.bInvitesAllowed = 1;
        Options.BucketId = "mode:ffa";
        Options.LobbyId = LobbyId;
        TAV_Lobby_CreateLobby(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        const FCompletion Done = Next();
        EXPECT_EQ(Done.Result, TAV_Success);
        return Done.LobbyId;
    }
    bool SteamLogHas(const std::string& Text) const { return Steam.Log().find(Text) != std::string::npos; }

    TavTest::FSteamRuntimeControl& Steam = TavTest::ProcessSteamRuntime();
    void (*RunCallbacks)() = nullptr;
};
} // namespace

TEST_F(SteamLobbyJoin, ThePresenceLobbyIsInConnectAndInSteamInvites)
{
    // Made before Steam came: the Steam permission service knows this test's product user by no account.
    const std::string LobbyId = CreatePresenceLobby(A, "steam-presence-lobby");
    const TSharedPointer<FIntegratedSteamMatchmaking> Matchmaking = SteamFor(A);
    ASSERT_TRUE(Matchmaking);
    const std::string Connect = "-TAVInvite=01L" + LobbyId;
    // The lobby's next update tells presence of it again.
    StartUpdate(A, LobbyId.c_str(), "level", 3, false);
    EXPECT_EQ(Next().Result, TAV_Success);
    EXPECT_TRUE(Pump([&] { return SteamLogHas("SetRichPresence connect=\"" + Connect + "\""); }, 5.0));

    std::optional<TAV_EResult> Code;
    Matchmaking->SendInvite(A.User, SteamAccountIdOf(GLobbyFriendSteamId), EIntegratedGameType::Lobby,
                            [&Code](TAV_EResult Result) { Code = Result; });
    EXPECT_FALSE(Code);
    ASSERT_TRUE(Pump([&] { return Code.has_value(); }));
    EXPECT_EQ(*Code, TAV_Success);
    EXPECT_TRUE(SteamLogHas("InviteUserToGame " + std::to_string(GLobbyFriendSteamId) + " " + Connect));
}

TEST_F(SteamLobbyJoin, AFriendsJoinRequestReachesTheGamesJoinAccepted)
{
    const std::string LobbyId = CreatePresenceLobby(A, "steam-joined-lobby");
    ASSERT_TRUE(SteamFor(B));
    const TAV_Lobby_AddNotifyJoinLobbyAcceptedOptions Listen{1};
    ASSERT_NE(TAV_Lobby_AddNotifyJoinLobbyAccepted(B.Lobby(), &Listen, nullptr,
                                                   [](const TAV_Lobby_JoinLobbyAcceptedCallbackInfo* Info)
                                                   { GAcceptedBy.push_back(Info->LocalUserId); }),
              0u);
    uint8 Payload[8 + SteamAbi::JoinRequestedConnectBytes] = {};
    std::memcpy(Payload, &GLobbyFriendSteamId, 8);
    const std::string Connect = "+connect -TAVInvite=01L" + LobbyId;
    std::memcpy(Payload + 8, Connect.data(), Connect.size());
    Steam.QueueCallback(SteamAbi::CallbackJoinRequested, Payload, int32(sizeof(Payload)));
    // The game pumps Steam's callbacks itself when it attached the runtime.
    RunCallbacks();
    EXPECT_TRUE(GAcceptedBy.empty()) << "on a later tick";
    ASSERT_TRUE(Pump([] { return !GAcceptedBy.empty(); }));
    EXPECT_EQ(GAcceptedBy, (std::vector<TAV_ProductUserId>{B.User.Handle}));
}
