/// \file A game invite sent from the social page in the real browser, end to end: two friends against the local
/// backend, each with its social page in the real-browser host; player1's page sends "game-invite" once it sees
/// player1 in a lobby, player2 receives the lobby invite and player2's page lists it. Skipped without chromium.
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/OverlayHost/BrowserManager.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Support/TwoPlayerFixture.h"
#include "Tests/Support/MemoryRegistry.h"
#include "Tests/Support/Overlay/RealBrowserSigning.h"
#include "tav_lobby.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;

namespace
{
// Sets the registry and configuration up before the two-player base builds on them, so both
// players' pages run in the signed real-browser host and talk to the same local backend.
class RealBrowserGameInviteTest : public TavTest::FTwoPlayerTest
{
protected:
    // One for the whole suite: SetUpTestSuite fills it once and each SetUp reads only its folder.
    static inline TavTest::FRealBrowserSigning Signing;

    static void SetUpTestSuite()
    {
        FTwoPlayerTest::SetUpTestSuite();
        if (!TavTest::FoundChromium().empty())
            Signing.Prepare();
    }
    void SetUp() override
    {
        // The skip ends SetUp here and the test body does not run, but gtest still calls TearDown.
        if (TavTest::FoundChromium().empty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); the real-browser tests "
                            "are skipped";
        FRegistryStore::SetBackendForTesting(&Registry);
        // The folder of the host, not the library itself; RealBrowserTest opens its host from the
        // same "/chromium" folder. The copy to UTF-16 below goes char by char, which is right for
        // ASCII paths only.
        const std::string Path = Signing.Dir + "/chromium";
        Registry.Put(ERegistryRoot::CurrentUser, u"SOFTWARE\\Vell Games\\TAV", u"OverlayPath", ERegistryType::String,
                     TavTest::Utf16Bytes(std::u16string(Path.begin(), Path.end())));
        // From here to the base SetUp the base's own settings are filled in; they have to be
        // complete before that call.
        bWithProductUsers = true;
        Services["Lobby"] = "";
        Services["Friend"] = "/friend";
        ExtraConfig += "[LobbyClient]\nLobbySocketURL=\"WSS://127.0.0.1:" + std::to_string(Backend().GetPort()) +
                       "/lobby/ws/`DeploymentId\"\n[UIClient]\nFriendsURL=\"" + Backend().Url() +
                       "/social\"\n[UIClient.SocialURLQueryParamNames]\nExchangeCode=code\nUserId=accountId\n";
        FTwoPlayerTest::SetUp();
    }
    void TearDown() override
    {
        FTwoPlayerTest::TearDown();
        // Registry is a member of this fixture, so the process-wide pointer to it is cleared
        // before the fixture is destroyed, and only after the base has finished with it.
        FRegistryStore::SetBackendForTesting(nullptr);
    }
    // The social pages' log lines (either player's page).
    static std::string PageLog()
    {
        // Stays a non-array when the answer does not parse; the loop then does not run and the log
        // is empty.
        FJsonVariant Reports;
        const std::string Text = Backend().Control("GET", "/control/overlay/pages", "");
        FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Reports);
        std::string Lines;
        for (int32 Index = 0; Reports.IsArray() && Index < Reports.GetArray()->Num(); ++Index)
        {
            // Reports without a "log" text are passed over. The newline after each line lets a
            // search end in "\n": a search for "from Ann\n" does not match "from Anna".
            if (const FWideString* Line = (*Reports.GetArray())[Index].GetMember(u"log").GetString())
                Lines += Narrow(*Line) + "\n";
        }
        return Lines;
    }

    TavTest::FMemoryBackend Registry;
};

TEST_F(RealBrowserGameInviteTest, AGameInviteGoesFromOnePageToTheOther)
{
    Control("/control/friends",
            "{\"action\":\"invite\",\"a\":\"" + One.IdText() + "\",\"b\":\"" + Two.IdText() + "\"}");
    Control("/control/friends",
            "{\"action\":\"accept\",\"a\":\"" + One.IdText() + "\",\"b\":\"" + Two.IdText() + "\"}");
    // The friendship was made on the backend; this waits until player1's own client knows of it
    // too.
    ASSERT_TRUE(TickUntil(
        [&] { return One.Component<FFriendClient>()->GetStatusPrivate(One.Account, Two.Account) == TAV_FR_Friends; }));
    // Player1's page sends the invite as soon as it sees player1 in a lobby.
    Control("/control/overlay/social/intent", "{\"accountId\":\"" + One.IdText() +
                                                  "\",\"when\":\"lobby\",\"intent\":{\"feature\":\"game\","
                                                  "\"name\":\"game-invite\",\"payload\":{\"id\":\"" +
                                                  Two.IdText() + "\"}}}");
    TAV_Lobby_CreateLobbyOptions Options{};
    Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
    Options.LocalUserId = One.ProductUser.Handle;
    Options.MaxMembers = 4;
    Options.PermissionLevel = TAV_LPL_INVITEONLY;
    Options.bInvitesAllowed = 1;
    Options.bPresenceEnabled = 1;
    Options.BucketId = "mode:overlay";
    struct FMade
    {
        int Calls = 0;
        // Starts as a failure, so only the callback can turn it into TAV_Success.
        TAV_EResult Result = TAV_UnexpectedError;
    } Made;
    TAV_Lobby_CreateLobby(One.Handle<TAV_HLobby, FLobbyClient>(), &Options, &Made,
                          [](const TAV_Lobby_CreateLobbyCallbackInfo* Info)
                          {
                              auto* Out = static_cast<FMade*>(Info->ClientData);
                              // A result that is not final leaves Calls at 0, and the wait below
                              // goes on.
                              if (TAV_EResult_IsOperationComplete(Info->ResultCode))
                                  *Out = {Out->Calls + 1, Info->ResultCode};
                          });
    ASSERT_TRUE(TickUntil([&] { return Made.Calls > 0; }));
    ASSERT_EQ(Made.Result, TAV_Success);

    // This wait covers player1's page noticing the lobby and sending as well as the delivery,
    // hence the longer bound. PageLog is fetched for the message only on failure.
    ASSERT_TRUE(TickUntil(
        [&]
        { return Two.Component<FLobbyClient>()->FindInviteFromSender(Two.ProductUser, One.ProductUser) != nullptr; },
        90))
        << PageLog();
    ASSERT_TRUE(TickUntil(
        [&]
        { return PageLog().find("social overlay: pending game invite from " + One.Name + "\n") != std::string::npos; },
        20))
        << PageLog();
    // PageLog mixes both players' lines; this text is the sender's half, the one above the
    // receiver's.
    EXPECT_NE(PageLog().find("social overlay: sent game-invite\n"), std::string::npos);
}
} // namespace
