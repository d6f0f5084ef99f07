/// \file The overlay features' ways to a user's state documents, against a platform whose UI client holds a host of
/// user contexts: the lookup that never creates, the access that does, the active-lobby update and their refusals.
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Overlay/Model/SocialOverlayStatePush.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Support/Overlay/UIClientFixture.h"

#include <gtest/gtest.h>

using namespace Vell::Tarnwick;

namespace
{
class SocialOverlayDocumentAccessTest : public TavTest::FUIClientFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }

    // The product user logged in with the fixture's account.
    FProductUserId LinkProductUser()
    {
        const FProductUserId Puid = FProductUserId::FromString(u"0002aa6e9d1c4b8f9a1b2c3d4e5f6a7b");
        Made->Platform->GetComponent<Vell::Tarnwick::FConnectClient>()->SetLinkedAccountForTesting(Puid, User);
        return Puid;
    }
};
} // namespace

TEST_F(SocialOverlayDocumentAccessTest, LookupUpdateAndRefusalsThroughTheHost)
{
    MakePlatform(MakeShared<TavTest::FRecordingOverlayHost>());
    const TWeakPointer<FVaveRazidPlatform> Platform = Made->Platform;
    const FProductUserId Puid = LinkProductUser();
    // The lookup never makes a context.
    EXPECT_EQ(FindUserDocuments(Platform, Puid), nullptr);
    EXPECT_EQ(Host->Contexts.Num(), 0);

    TAV_EResult Seen = TAV_UnexpectedError;
    const FOverlayActiveLobbyUpdate Update{FWideString(u"lobby-7"), 4, EOverlayLobbyStatus::Joined};
    PostActiveLobbyUpdate(Platform, Puid, Update, [&](TAV_EResult Result) { Seen = Result; });
    EXPECT_EQ(Seen, TAV_Success);
    ASSERT_NE(Host->Contexts.Find(User), nullptr);
    EXPECT_TRUE(Host->Contexts.Find(User)->Changes.ActiveLobby);
    // Used at once, never kept.
    const FSocialOverlayUserDocuments* Found = FindUserDocuments(Platform, Puid);
    ASSERT_NE(Found, nullptr);
    ASSERT_TRUE(Found->ActiveLobby.IsSet());
    EXPECT_EQ(Found->ActiveLobby.GetValue().Capacity, 4);
    EXPECT_EQ(Host->Contexts.GetPrimaryOverlayUser(), User);

    // A product user nobody logged in with: TAV_InvalidAuth, a warning, nothing written.
    Seen = TAV_Success;
    PostActiveLobbyUpdate(Platform, FProductUserId::FromString(u"0002ffffffffffffffffffffffffffff"), Update,
                          [&](TAV_EResult Result) { Seen = Result; });
    EXPECT_EQ(Seen, TAV_InvalidAuth);
    EXPECT_TRUE(LogHas(u"is not logged in"));
    EXPECT_EQ(Host->Contexts.Num(), 1);
}

TEST_F(SocialOverlayDocumentAccessTest, WithoutAHostTheCallableGetsAThrowAwayRecord)
{
    MakePlatform(nullptr);
    const TWeakPointer<FVaveRazidPlatform> Platform = Made->Platform;
    const FProductUserId Puid = LinkProductUser();
    TAV_EResult Seen = TAV_Success;
    AccessUserDocuments(Platform, Puid,
                        [&](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            Seen = Result;
                            Context.Documents.GameInfo = FOverlayGameInfo();
                        });
    EXPECT_EQ(Seen, TAV_NotConfigured);
    EXPECT_EQ(FindUserDocuments(Platform, Puid), nullptr);
}

TEST_F(SocialOverlayDocumentAccessTest, PushTextsAndTheAuthTokenReachNoLogLine)
{
    const uint8 Previous = LogTAVUI.GetVerbosity();
    LogTAVUI.SetVerbosity(EVerbosity::VeryVerbose);
    MakePlatform(MakeShared<TavTest::FRecordingOverlayHost>());
    const FProductUserId Puid = LinkProductUser();
    FWideString Text;
    AccessUserDocuments(Made->Platform, Puid,
                        [&](TAV_EResult Result, FSocialOverlayUserContext& Context)
                        {
                            ASSERT_EQ(Result, TAV_Success);
                            FOverlayAccountInfo Account;
                            Account.AuthToken = FWideString(u"secret-token-5b1e");
                            Context.Documents.AccountInfo = Account;
                            Context.Changes.AccountInfo = true;
                            FSocialOverlayUserDocuments Delivered;
                            FStatePushRequest Request;
                            Request.bInitialization = true;
                            Request.EnabledFeatures = 0x3FF;
                            Text = BuildStatePush(Context, Delivered, Request).JsonText;
                        });
    LogTAVUI.SetVerbosity(Previous);
    EXPECT_NE(std::u16string_view(Text.GetText(), size_t(Text.Len())).find(u"secret-token-5b1e"),
              std::u16string_view::npos);
    FLogRedirector::Get().FlushQueuedLines();
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        EXPECT_EQ(Line.Text.find(u"secret-token-5b1e"), std::u16string::npos) << Line.Category;
}
