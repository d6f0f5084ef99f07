/// \file The three lobby lookup tasks against the local backend's lobby store: a lobby by id (its deployment
/// compared without case, another deployment refused, an unknown lobby through the error table), the lobby of an
/// invite, and a user's invites without the ones that name no sender.
#include "Sdk/Services/Lobby/LobbyLookupTasks.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace Vell::Tarnwick;

namespace
{
// Posts lobby documents and invites to the local test backend through its control paths, then
// files one lookup task at a time and checks what its completion received. The fixture builds a
// fresh platform per test, puts its config client and login into a ready state by hand, and takes
// both down again. Run joins the two halves: it files a task with the platform's task manager and
// ticks the platform until a final code arrives. The tests compare the whole list of codes, so a
// lookup that reported a retry before it succeeded fails as well.
const char16_t* const LocalText = u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// Builds the lobby as the service stores it, with the id and deployment as the parts that vary. It
// lists one player, who is also the owner, and sets totalPlayers to 1, which the member count in
// the first test relies on. Both arguments go into the JSON unescaped, so they must hold no quotes
// or backslashes.
std::string LobbyDocument(const std::string& Id, const std::string& Deployment)
{
    return "{\"publicData\":{\"deployment\":\"" + Deployment + "\",\"id\":\"" + Id +
           "\",\"bucket\":\"b\",\"settings\":{\"maxPublicPlayers\":4,\"allowInvites\":true,\"shouldAdvertise\":true,"
           "\"allowReadById\":true,\"allowJoinViaPresence\":true,\"allowJoinInProgress\":false,"
           "\"allowConferenceRoom\":false,\"allowMigration\":false,\"rejoinAfterKick\":\"open\"},\"totalPlayers\":1,"
           "\"openPublicPlayers\":3,\"publicPlayers\":[\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"],\"started\":false,"
           "\"attributes\":{\"MODE_s\":\"ffa\"},\"owner\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"},\"name\":"
           "\"lobbyinfo\"}";
}

class LobbyLookupTasks : public TavTest::FProcessLogTest
{
protected:
    // The registry has to exist before SetUp turns LocalText into an account id.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // The backend is shared by the whole process, so records of an earlier test are cleared
        // before this one posts its own.
        Backend().Clear();
        // The backend is local, so its address is put on the list of allowed domains before the
        // platform exists. Whatever Init creates then already sees the setting.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        Platform = MakeShared<TavTest::FBackendPlatform>();
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // The state is set directly, so the tests do not depend on a config download first.
        if (const auto Client = Platform->GetComponent<FSDKConfigClient>())
            Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Local = FProductUserId::FromString(FWideString(LocalText));
        // Run files its tasks as connect-auth tasks for this user, so the user gets a login state
        // here without a login request.
        Platform->GetComponent<FConnectComponent>()->SetLoginStateForTesting(
            Local, FConnectLoginState{u"product-user-token", 1e12});
    }
    void TearDown() override
    {
        // Shutdown comes before the last reference is dropped, and the HTTP module is unloaded
        // after that, when the fixture no longer holds a platform that could use it.
        Platform->Shutdown();
        Platform.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    // Files the task and ticks the platform until its completion ran with a final result; the results it got.
    template <typename TaskType, typename... ArgTypes>
    std::vector<int32> Run(typename TaskType::FResult& Out, ArgTypes&&... Arguments)
    {
        // Collects the code of each completion call in order, retries included.
        std::vector<int32> Codes;
        const TSharedPointer<TaskType> Task =
            MakeShared<TaskType>(Platform, Local, std::forward<ArgTypes>(Arguments)...,
                                 typename TaskType::FCompletion(
                                     [&](const typename TaskType::FResult* Result)
                                     {
                                         // The completion can run more than once. Each call adds a
                                         // code and overwrites Out, so the caller is left with the
                                         // last result.
                                         Codes.push_back(Result->GetResultCode());
                                         Out = *Result;
                                     }));
        Platform->GetTaskManager()->AddConnectAuthTask(Task);
        // A task that does not finish ends the loop after 20 seconds. The returned list is then
        // empty or ends in TAV_OperationWillRetry, which makes the caller's comparison fail
        // instead of hanging the run.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((Codes.empty() || Codes.back() == TAV_OperationWillRetry) && std::chrono::steady_clock::now() < Deadline)
        {
            Platform->Tick();
            // The short sleep leaves time for the backend and the network between ticks.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Codes;
    }

    // Declared before Platform and therefore destroyed after it, so the settings outlast the
    // platform that was made under them.
    TavTest::FTestConfigStore Config{u"LobbyLookupTasks.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    FProductUserId Local;
};
} // namespace

TEST_F(LobbyLookupTasks, LobbyByIdChecksTheDeployment)
{
    // One document whose deployment differs from the platform's only in case, one of another deployment that the
    // service wrongly answers with.
    Backend().Control("POST", "/control/lobbies?deployment=deployment-1", LobbyDocument("lobby-1", "Deployment-1"));
    // The query files the document under deployment-1 while its own text says elsewhere. The
    // lookup finds it, and the mismatch is left for the task to detect.
    Backend().Control("POST", "/control/lobbies?deployment=deployment-1", LobbyDocument("lobby-2", "elsewhere"));

    FFindLobbyByIdTask::FResult Result;
    EXPECT_EQ(Run<FFindLobbyByIdTask>(Result, FWideString(u"lobby-1")), std::vector<int32>{TAV_Success})
        << Backend().Requests();
    ASSERT_TRUE(Result.IsValue());
    const TSharedPointer<FLobbyDetails> Record = MakeSnapshotLobbyDetails(Platform, Local, Result.GetValue());
    EXPECT_EQ(Record->GetLobbyId(), FWideString(u"lobby-1"));
    // A snapshot takes its count from the document's totalPlayers, which is 1 here.
    EXPECT_EQ(Record->CountMembers(), 1u);

    // Result is reused, but from here on just the codes are compared.
    EXPECT_EQ(Run<FFindLobbyByIdTask>(Result, FWideString(u"lobby-2")), std::vector<int32>{TAV_Invalid_Deployment});
    EXPECT_EQ(Run<FFindLobbyByIdTask>(Result, FWideString(u"nobody")), std::vector<int32>{TAV_NotFound});
}

TEST_F(LobbyLookupTasks, InviteLookupsGiveThePublicLobbyAndTheSentInvites)
{
    Backend().Control("POST", "/control/lobbies", LobbyDocument("lobby-1", "deployment-1"));
    // Shared tail of the three invites. The recipient is the same account as LocalText, so all
    // three belong to the local user.
    const std::string To = "\"toAccountId\":\"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"partition\":\"deployment-1\"";
    Backend().Control("POST", "/control/lobby-invites",
                      "{\"sessionId\":\"lobby-1\",\"fromAccountId\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\"inviteId\":"
                      "\"inv-1\"," +
                          To + "}");
    // This invite has no fromAccountId and must be missing from the list read below.
    Backend().Control("POST", "/control/lobby-invites",
                      "{\"sessionId\":\"lobby-1\",\"inviteId\":\"inv-2\"," + To + "}");
    Backend().Control("POST", "/control/lobby-invites",
                      "{\"sessionId\":\"lobby-1\",\"fromAccountId\":\"0002cccccccccccccccccccccccccccc\",\"inviteId\":"
                      "\"inv-3\"," +
                          To + "}");

    FLobbyRetrieveInviteTask::FResult Lobby;
    EXPECT_EQ(Run<FLobbyRetrieveInviteTask>(Lobby, FWideString(u"inv-1")), std::vector<int32>{TAV_Success})
        << Backend().Requests();
    ASSERT_TRUE(Lobby.IsValue());
    EXPECT_EQ(Lobby.GetValue().PublicData.Id, FWideString(u"lobby-1"));
    // The posted document lists one player, yet the lobby reached through an invite comes back
    // with an empty list.
    EXPECT_EQ(Lobby.GetValue().PublicData.PublicPlayers.Num(), 0);
    EXPECT_EQ(Run<FLobbyRetrieveInviteTask>(Lobby, FWideString(u"inv-9")), std::vector<int32>{TAV_NotFound});

    FLobbyRetrieveAllInvitesTask::FResult Invites;
    EXPECT_EQ(Run<FLobbyRetrieveAllInvitesTask>(Invites), std::vector<int32>{TAV_Success});
    ASSERT_TRUE(Invites.IsValue());
    // Three invites were posted and inv-2 is left out. The rest keep their posting order, so inv-3
    // moves up to index 1.
    ASSERT_EQ(Invites.GetValue().Num(), 2);
    EXPECT_EQ(Invites.GetValue()[0].InviteId, FWideString(u"inv-1"));
    EXPECT_EQ(Invites.GetValue()[1].InviteId, FWideString(u"inv-3"));
    EXPECT_EQ(Invites.GetValue()[1].RecipientId, Local);
    // The posted invites carry no sender name, which must read as unset and not as an empty text.
    EXPECT_FALSE(Invites.GetValue()[0].SenderDisplayName.IsSet());
}
