// The lobby invite a launcher hands a game in the environment: read when the Lobby component starts, kept until the
// addressed user logs in, then resolved against the local backend's invite routes and told to the game as an
// accepted invite; every unreadable form ends with one Warning and nothing for the game.
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Text/Base64.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::Narrow;

namespace
{
constexpr const char* Sender = "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* Recipient = "0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::string Base64Of(const std::string& Text)
{
    return Narrow(
        FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8_t*>(Text.data()), int32_t(Text.size()), false));
}

std::string Document(const std::string& Type, const std::string& InviteId)
{
    return std::string("{\"from\":\"") + Sender + "\",\"to\":\"" + Recipient +
           "\",\"deploymentId\":\"deployment-1\",\"payload\":{\"inviteId\":\"" + InviteId + "\"},\"type\":\"" + Type +
           "\"}";
}

void SetStartupInvite(const std::string& Payload, bool bAll = true)
{
    setenv("TAV_INVITEID", "launcher-invite", 1);
    setenv("TAV_INVITEFROM", "0123456789abcdef0123456789abcdef", 1);
    setenv("TAV_VELLUSERID", "fedcba9876543210fedcba9876543210", 1);
    if (bAll)
        setenv("TAV_PAYLOAD", Payload.c_str(), 1);
}

void ClearStartupInvite()
{
    for (const char* Name : {"TAV_INVITEID", "TAV_INVITEFROM", "TAV_VELLUSERID", "TAV_PAYLOAD"})
        unsetenv(Name);
}

struct FAccepted
{
    std::vector<std::string> InviteIds;
    std::vector<std::string> LobbyIds;
    std::vector<TAV_ProductUserId> Locals;
};
void OnAccepted(const TAV_Lobby_LobbyInviteAcceptedCallbackInfo* Info)
{
    auto* Seen = static_cast<FAccepted*>(Info->ClientData);
    Seen->InviteIds.emplace_back(Info->InviteId);
    Seen->LobbyIds.emplace_back(Info->LobbyId);
    Seen->Locals.push_back(Info->LocalUserId);
}

class LobbyStartupInvite : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
    }
    void TearDown() override
    {
        ClearStartupInvite();
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    TSharedPointer<FLobbyClient> Launch()
    {
        Platform = MakeShared<TavTest::FBackendPlatform>();
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        TakeCategoryTexts("LogTAVLobby");
        EXPECT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        ClearStartupInvite();
        if (const auto Sdk = Platform->GetComponent<FSDKConfigClient>())
            Sdk->SetStateForTesting(ESDKConfigState::ProductLoaded);
        return Platform->GetComponent<FLobbyClient>();
    }
    bool Has(const char16_t* Text)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }

    TavTest::FTestConfigStore Config{u"LobbyStartupInviteTest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
};
} // namespace

TEST_F(LobbyStartupInvite, UnreadableOrForeignInvitesEndWithOneWarningOrNone)
{
    struct FCase
    {
        std::string Payload;
        bool bAllSet;
        const char16_t* Line;
    };
    const FCase Cases[] = {
        {Base64Of(Document("lobbyinvite", "x")), false, nullptr},
        {Base64Of(Document("LobbyInvite", "x")), true, nullptr},
        {Base64Of(Document("lobbyinvite", "")), true, u"Invite payload incomplete"},
        {"%%%", true, u"Failed to decode the startup invite payload"},
        // URL-safe Base64 ("-" and "_") is not the launcher's alphabet.
        {"-_-_", true, u"Failed to decode the startup invite payload"},
        {Base64Of("not json"), true, u"Failed to process the startup invite payload"},
        {Base64Of("{\"type\":\"lobbyinvite\"}"), true, u"Failed to process the startup invite payload"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Payload);
        SetStartupInvite(Case.Payload, Case.bAllSet);
        const TSharedPointer<FLobbyClient> Client = Launch();
        EXPECT_FALSE(Client->GetPendingStartupInvite().IsSet());
        const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVLobby");
        bool bSeen = false, bAnyInviteLine = false;
        for (const std::u16string& Line : Lines)
        {
            bSeen = bSeen || (Case.Line && Line.find(Case.Line) != std::u16string::npos);
            bAnyInviteLine = bAnyInviteLine || Line.find(u"nvite") != std::u16string::npos;
        }
        if (Case.Line)
            EXPECT_TRUE(bSeen);
        else
            EXPECT_FALSE(bAnyInviteLine);
        Platform->Shutdown();
        Platform.Reset();
    }
}

TEST_F(LobbyStartupInvite, TheAddressedUsersLoginResolvesTheInviteAndTellsTheGame)
{
    Backend().Control("POST", "/control/lobbies",
                      "{\"name\":\"lobbyinfo\",\"publicData\":{\"deployment\":\"deployment-1\",\"id\":\"launch-lobby\","
                      "\"bucket\":\"b\",\"totalPlayers\":1,\"openPublicPlayers\":3,\"publicPlayers\":[],"
                      "\"started\":false,\"attributes\":{},\"owner\":\"" +
                          std::string(Sender) +
                          "\",\"settings\":{\"maxPublicPlayers\":4,\"allowInvites\":true,\"shouldAdvertise\":true,"
                          "\"allowReadById\":true,\"allowJoinViaPresence\":true,\"allowJoinInProgress\":false,"
                          "\"allowConferenceRoom\":false,\"allowMigration\":false,\"rejoinAfterKick\":\"open\"}}}");
    Backend().Control("POST", "/control/lobby-invites",
                      std::string("{\"sessionId\":\"launch-lobby\",\"fromAccountId\":\"") + Sender +
                          "\",\"toAccountId\":\"" + Recipient +
                          "\",\"inviteId\":\"startup-1\",\"partition\":\"deployment-1\"}");
    SetStartupInvite(Base64Of(Document("lobbyinvite", "startup-1")));
    const TSharedPointer<FLobbyClient> Client = Launch();
    ASSERT_TRUE(Client->GetPendingStartupInvite().IsSet());
    FAccepted Seen;
    const TAV_Lobby_AddNotifyLobbyInviteAcceptedOptions Notify{1};
    const TAV_HLobby Lobby = reinterpret_cast<TAV_HLobby>(Platform->GetInterface<FLobbyClient>());
    const TAV_NotificationId Id = TAV_Lobby_AddNotifyLobbyInviteAccepted(Lobby, &Notify, &Seen, &OnAccepted);

    const FProductUserId Other = FProductUserId::FromString(TavTest::Wide(Sender));
    const FProductUserId Invited = FProductUserId::FromString(TavTest::Wide(Recipient));
    const auto Connect = Platform->GetComponent<FConnectComponent>();
    for (const FProductUserId User : {Other, Invited})
        Connect->SetLoginStateForTesting(User, FConnectLoginState{u"token", 1e12});
    // Another user's login leaves it pending.
    Client->HandleConnectLoginStatusChanged(Other, 0, 2);
    for (int32 Tick = 0; Tick < 20; ++Tick)
        Platform->Tick();
    EXPECT_TRUE(Client->GetPendingStartupInvite().IsSet());
    Client->HandleConnectLoginStatusChanged(Invited, 0, 2);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Seen.InviteIds.empty() && std::chrono::steady_clock::now() < Deadline)
        Platform->Tick();
    ASSERT_EQ(Seen.InviteIds, std::vector<std::string>{"startup-1"});
    EXPECT_EQ(Seen.LobbyIds, std::vector<std::string>{"launch-lobby"});
    EXPECT_EQ(Seen.Locals[0], Invited.Handle);
    EXPECT_FALSE(Client->GetPendingStartupInvite().IsSet());
    const TAV_Lobby_GetInviteCountOptions Count{1, Invited.Handle};
    EXPECT_EQ(TAV_Lobby_GetInviteCount(Lobby, &Count), 1u);

    // Logging out drops the user's invites; the handler id stays for the next login to replace.
    EXPECT_TRUE(Client->GetInviteHandlerIds().Contains(Invited.Handle));
    Client->HandleConnectLoginStatusChanged(Invited, 2, 0);
    Connect->SetLoginStateForTesting(Invited, FConnectLoginState{u"token", 1e12});
    EXPECT_EQ(TAV_Lobby_GetInviteCount(Lobby, &Count), 0u);
    EXPECT_TRUE(Client->GetInviteHandlerIds().Contains(Invited.Handle));
    TAV_Lobby_RemoveNotifyLobbyInviteAccepted(Lobby, Id);
}
