/// \file What needs process-wide state of its own: UI event ids come from one counter for the whole process, and
/// a logged-in account and known targets need the process's account-id registry.
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Services/Friends/SocialOverlayRequests.h"
#include "Support/Overlay/UIClientFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vell::Tarnwick;

TEST(UIClientRegistry, TheFirstEventIdsOfAProcessAreOneAndTwo)
{
    const auto First = MakeShared<Vell::Tarnwick::FUIClient>();
    const auto Second = MakeShared<Vell::Tarnwick::FUIClient>();
    EXPECT_EQ(First->CreateUiEvent(u"a"), 1u);
    EXPECT_EQ(Second->CreateUiEvent(u"b"), 2u);
    EXPECT_EQ(First->CreateUiEvent(u"c"), 3u);
    EXPECT_FALSE(Second->GetUiEventPayload(1).IsSet());
}

namespace
{
struct FRequestOutcome
{
    int Calls = 0;
    TAV_EResult Code = TAV_Success;
};
template <typename InfoType> void RecordRequestOutcome(const InfoType* Info)
{
    auto& Out = *static_cast<FRequestOutcome*>(Info->ClientData);
    ++Out.Calls;
    Out.Code = Info->ResultCode;
}
} // namespace

TEST(UIClientRegistry, BlockAndReportReachThePlatformRequestHandlerOnceEnabled)
{
    ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    const auto Host = MakeShared<TavTest::FRecordingOverlayHost>();
    Vell::Tarnwick::FUIClient::SetSocialOverlayFactoryForTesting(
        [Host]() { return TSharedPointer<FSocialOverlayJavascript>(Host); });
    TavTest::FTestPlatform Made;
    Vell::Tarnwick::FUIClient::SetSocialOverlayFactoryForTesting({});
    const FVellAccountId User = FVellAccountId::FromString(u"ui-registry-user");
    const FVellAccountId Target = FVellAccountId::FromString(u"ui-registry-target");
    TavTest::LogInAccountForUITests(*Made.Platform, User);
    const TAV_HUI Handle = reinterpret_cast<TAV_HUI>(Made->GetInterface<Vell::Tarnwick::FUIClient>());
    FRequestOutcome Outcome;
    TAV_UI_ShowBlockPlayerOptions Block{1, User.Handle, Target.Handle};
    TAV_UI_ShowReportPlayerOptions Report{1, User.Handle, Target.Handle};

    // The page has turned platform requests off; then on, but nothing handles them yet.
    Host->GetFeatures().ApplyFeatureList(0, 0);
    TAV_UI_ShowBlockPlayer(Handle, &Block, &Outcome, RecordRequestOutcome<TAV_UI_ShowBlockPlayerCallbackInfo>);
    Made->Tick();
    EXPECT_EQ(Outcome.Code, TAV_NotConfigured);
    Host->GetFeatures().ApplyFeatureList(0, 1u << FSocialOverlayJavascript::PlatformRequestFeatureBit);
    TAV_UI_ShowBlockPlayer(Handle, &Block, &Outcome, RecordRequestOutcome<TAV_UI_ShowBlockPlayerCallbackInfo>);
    Made->Tick();
    EXPECT_EQ(Outcome.Code, TAV_NotConfigured);

    std::vector<int32> Actions;
    FNameKey Key = Made->GetSharedLookupObject()->AddHandler<Vell::Tarnwick::FPlatformRequest>(
        [&Actions](FVellAccountId, FVellAccountId, int32 Action,
                   const Vell::Tarnwick::FPlatformRequestCompletion& Completion)
        {
            Actions.push_back(Action);
            Completion(Action == 5 ? TAV_NotFound : TAV_Success);
        });
    TAV_UI_ShowBlockPlayer(Handle, &Block, &Outcome, RecordRequestOutcome<TAV_UI_ShowBlockPlayerCallbackInfo>);
    EXPECT_EQ(Outcome.Calls, 2);
    Made->Tick();
    EXPECT_EQ(Outcome.Calls, 3);
    EXPECT_EQ(Outcome.Code, TAV_Success);
    TAV_UI_ShowReportPlayer(Handle, &Report, &Outcome, RecordRequestOutcome<TAV_UI_ShowReportPlayerCallbackInfo>);
    Made->Tick();
    EXPECT_EQ(Outcome.Code, TAV_NotFound);
    EXPECT_EQ(Actions, (std::vector<int32>{4, 5}));

    // A handler answering twice reaches the game once.
    Made->GetSharedLookupObject()->Remove(Key);
    Key = Made->GetSharedLookupObject()->AddHandler<Vell::Tarnwick::FPlatformRequest>(
        [](FVellAccountId, FVellAccountId, int32, const Vell::Tarnwick::FPlatformRequestCompletion& Completion)
        {
            Completion(TAV_Success);
            Completion(TAV_NotFound);
        });
    TAV_UI_ShowBlockPlayer(Handle, &Block, &Outcome, RecordRequestOutcome<TAV_UI_ShowBlockPlayerCallbackInfo>);
    Made->Tick();
    EXPECT_EQ(Outcome.Calls, 5);
    EXPECT_EQ(Outcome.Code, TAV_Success);
    Made->GetSharedLookupObject()->Remove(Key);
}

namespace
{
using TavTest::FRecordingOverlayHost;
using TavTest::FUIResult;
using TavTest::RecordUIResult;
class UIClientLoggedIn : public TavTest::FUIClientFixture
{
protected:
    void SetUp() override
    {
        TavTest::FUIClientFixture::SetUp();
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
};
} // namespace

TEST_F(UIClientLoggedIn, ShowAndHideReachTheHostAndCompleteOnALaterTick)
{
    MakePlatform(MakeShared<FRecordingOverlayHost>());
    FUIResult Result;
    TAV_UI_ShowFriendsOptions Show{TAV_UI_SHOWFRIENDS_API_LATEST, User.Handle};
    // Offline: showing is refused, hiding still reaches the host.
    Made->Platform->SetNetworkStatus(TAV_NS_Offline);
    TAV_UI_ShowFriends(Handle, &Show, &Result, RecordUIResult<TAV_UI_ShowFriendsCallbackInfo>);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Code, TAV_NetworkDisconnected);
    // Hiding looks at neither status.
    TAV_UI_HideFriendsOptions Hide{TAV_UI_HIDEFRIENDS_API_LATEST, User.Handle};
    TAV_UI_HideFriends(Handle, &Hide, &Result, RecordUIResult<TAV_UI_HideFriendsCallbackInfo>);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Code, TAV_Success);
    EXPECT_EQ(Host->Calls.back(), "Hide");
    EXPECT_EQ(UsageCount(u"TAV_UI_HideFriends", 0), 1u);

    // The host's answer reaches the game on a later tick.
    Made->Platform->SetNetworkStatus(TAV_NS_Online);
    Host->ShowAnswer = TAV_NotFound;
    TAV_UI_ShowFriends(Handle, &Show, &Result, RecordUIResult<TAV_UI_ShowFriendsCallbackInfo>);
    EXPECT_EQ(Result.Calls, 2);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Calls, 3);
    EXPECT_EQ(Result.Code, TAV_NotFound);
    EXPECT_EQ(UsageCount(u"TAV_UI_ShowFriends", 1), 2u);

    // The visibility of a user the host has no context for.
    TAV_UI_GetFriendsVisibleOptions Visible{1, User.Handle};
    EXPECT_FALSE(TAV_UI_GetFriendsVisible(Handle, &Visible));
    EXPECT_TRUE(LogHas(u"Invalid parameter TAV_UI_GetFriendsVisibleOptions.LocalUserId reason: GetVisibility failed: "
                       u"TAV_NotFound"));
}

TEST_F(UIClientLoggedIn, WithoutAHostShowingIsNotConfigured)
{
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.Flags = 2;
    MakePlatform(nullptr, Options);
    FUIResult Result;
    TAV_UI_ShowFriendsOptions Show{1, User.Handle};
    TAV_UI_ShowFriends(Handle, &Show, &Result, RecordUIResult<TAV_UI_ShowFriendsCallbackInfo>);
    EXPECT_EQ(Result.Calls, 0);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Code, TAV_NotConfigured);
    EXPECT_EQ(UsageCount(u"TAV_UI_ShowFriends", 2), 1u);
}

TEST_F(UIClientLoggedIn, BlockAndReportRefuseAnUnknownTargetApart)
{
    MakePlatform(MakeShared<FRecordingOverlayHost>());
    FUIResult Result;
    const TAV_VellAccountId Unknown = reinterpret_cast<TAV_VellAccountId>(uintptr_t(0x5150));
    TAV_UI_ShowBlockPlayerOptions Block{1, User.Handle, Unknown};
    TAV_UI_ShowReportPlayerOptions Report{1, User.Handle, Unknown};
    TAV_UI_ShowBlockPlayer(Handle, &Block, &Result, RecordUIResult<TAV_UI_ShowBlockPlayerCallbackInfo>);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Code, TAV_InvalidParameters);
    TAV_UI_ShowReportPlayer(Handle, &Report, &Result, RecordUIResult<TAV_UI_ShowReportPlayerCallbackInfo>);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Code, TAV_InvalidUser);
    EXPECT_EQ(UsageCount(u"TAV_UI_ShowReportPlayer", 2), 1u);
    EXPECT_TRUE(LogHas(u"TAV_UI_ShowBlockPlayer: TargetUserId is invalid"));
}

TEST_F(UIClientLoggedIn, AShowAnsweredAfterTheClientIsGoneStillReachesTheGameOnce)
{
    MakePlatform(nullptr);
    // A client of the test's own on the same platform, whose host keeps the show's completion.
    const auto Holding = MakeShared<FRecordingOverlayHost>();
    Holding->bHoldShow = true;
    Vell::Tarnwick::FUIClient::SetSocialOverlayFactoryForTesting(
        [Holding]() { return TSharedPointer<FSocialOverlayJavascript>(Holding); });
    auto Own = MakeShared<Vell::Tarnwick::FUIClient>();
    Own->Init(Made->Platform);
    Vell::Tarnwick::FUIClient::SetSocialOverlayFactoryForTesting({});
    FUIResult Result;
    const TAV_UI_ShowFriendsOptions Show{1, User.Handle};
    Own->ShowFriends(&Show, &Result, TGameFunction(RecordUIResult<TAV_UI_ShowFriendsCallbackInfo>));
    ASSERT_TRUE(Holding->HeldShow.IsBound());
    Own->Shutdown();
    Own.Reset();
    Holding->HeldShow(TAV_Success);
    EXPECT_EQ(Result.Calls, 0);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Calls, 1);
    EXPECT_EQ(Result.Code, TAV_Canceled);
}

TEST_F(UIClientLoggedIn, ANativeProfileWithoutAnIntegratedAccountIsNotFound)
{
    MakePlatform(nullptr);
    FUIResult Result;
    const FVellAccountId Target = FVellAccountId::FromString(u"ui-profile-target");
    TAV_UI_ShowNativeProfileOptions Profile{1, User.Handle, reinterpret_cast<TAV_VellAccountId>(uintptr_t(0x5150))};
    TAV_UI_ShowNativeProfile(Handle, &Profile, &Result, RecordUIResult<TAV_UI_ShowNativeProfileCallbackInfo>);
    Made->Platform->Tick();
    EXPECT_EQ(Result.Code, TAV_InvalidUser);
    Profile.TargetUserId = Target.Handle;
    TAV_UI_ShowNativeProfile(Handle, &Profile, &Result, RecordUIResult<TAV_UI_ShowNativeProfileCallbackInfo>);
    EXPECT_EQ(Result.Calls, 1);
    for (int Tick = 0; Tick < 500 && Result.Calls < 2; ++Tick)
        Made->Platform->Tick();
    EXPECT_EQ(Result.Calls, 2);
    EXPECT_EQ(Result.Code, TAV_NotFound);
    EXPECT_EQ(UsageCount(u"TAV_UI_ShowNativeProfile", 1), 1u);
}
