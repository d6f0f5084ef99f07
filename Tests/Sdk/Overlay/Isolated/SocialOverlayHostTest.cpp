/// \file The social overlay host over the headless host, with the process's account-id registry for its users:
/// configuration, the page address, loading and retries, browser statuses, display settings, pause, show and hide, the
/// toggle key and button, and the event-hub registrations.
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"

#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Overlay/SocialOverlayHostFixture.h"
#include "Tests/Support/TestConfigStore.h"
#include "Tests/Support/TestPlatform.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
constexpr const char16_t* SocialHostConfig = u"[UIClient]\nFriendsURL=\"https://social.test/app\"\n";

class SocialOverlayHost : public TavTest::FSocialOverlayHostFixture
{
protected:
    // A platform over the named headless host with Text as its configuration; the user is logged in, not added.
    void Make(const char16_t* Text = SocialHostConfig, const char* Which = "good",
              TAV_Platform_Options Options = TavTest::DefaultPlatformOptions())
    {
        // Nothing a test leaves running needs the platform's shutdown wait.
        MakeOver(u"SocialHostTest.ini", {Text, u"[DEVERU]\nShutdownTimeoutSec=0\n"}, Which, Options, u"social-user-1");
    }
    void Tick(float Seconds = 0.0f)
    {
        Control<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")();
        Made->Platform->Tick();
        Control<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")();
        Made->Platform->Tick();
        if (Seconds > 0.0f)
            Host->Tick(Seconds);
    }
    std::string LoadedUrl(int32 Index)
    {
        char Buffer[512] = {};
        const int32 Length = Control<TAVHeadless_GetLoadedUrl_Fn>("TAVHeadless_GetLoadedUrl")(Index, Buffer, 512);
        return Length < 0 ? std::string("<none>") : std::string(Buffer);
    }
    int32 LoadCount()
    {
        int32 Count = 0;
        while (LoadedUrl(Count) != "<none>")
            ++Count;
        return Count;
    }
    void Pause(bool bPaused)
    {
        const TAV_UI_PauseSocialOverlayOptions Options{TAV_UI_PAUSESOCIALOVERLAY_API_LATEST, bPaused ? 1 : 0};
        ASSERT_EQ(Client->PauseSocialOverlay(&Options), TAV_Success);
    }
    // Adds the user and ticks until its page loaded (the achievements feature's token check takes three ticks); the
    // browser id.
    uint64 AddAndLoad()
    {
        Host->AddLocalUser(User);
        Tick();
        Tick();
        const FSocialOverlayUserState* Context = Host->FindUserContext(User);
        return Context && Context->BrowserId.IsSet() ? Context->BrowserId.GetValue() : 0;
    }
    bool LogHas(const std::u16string& Text)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }
};

struct FSocialResults
{
    std::vector<TAV_EResult> Codes;
    FSocialOverlayJavascript::FResultCompletion Record()
    {
        return [this](TAV_EResult Code) { Codes.push_back(Code); };
    }
};

TEST_F(SocialOverlayHost, ConfigurationReadsAddressKeysAndDisabledFeatures)
{
    struct FCase
    {
        const char16_t* Text;
        const char16_t* Url;
        uint32 Key;
        uint32 Disabled;
        const char16_t* Line;
    } Cases[] = {
        {u"[UIClient]\n", u"error://", 0x10044, 0, nullptr},
        {u"[UIClient]\nFriendsURL=\"https://a.test/\"\nFriendsKey=shift\nFriendsKey=f3\n", u"https://a.test/", 0x10044,
         0, nullptr},
        {u"[UIClient]\nFriendsKey=Control\nFriendsKey=Tab\n", u"error://", 0x20003, 0, nullptr},
        {u"[UIClient]\nFriendsKey=Shift\nFriendsKey=F3\nFriendsKey=F4\n", u"error://", 0x10044, 0,
         u"Invalid FriendsKey parsed conflicting key in config [F4]"},
        {u"[UIClient]\nFriendsKey=Shift\nFriendsKey=Nope\n", u"error://", 0x10044, 0,
         u"Invalid FriendsKey parsed unknown key in config [Nope]"},
        {u"[UIClient]\nFriendsKey=F3\n", u"error://", 0x10044, 0, u"Invalid FriendsKey in config [F3]"},
        {u"[UIClient]\nDisabledFeatureName=friends\nDisabledFeatureName=nothing here\nDisabledFeatureName=presence\n",
         u"error://", 0x10044, (1u << 3) | (1u << 9), nullptr},
    };
    Make();
    ASSERT_TRUE(Host);
    int CaseIndex = 0;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(CaseIndex++);
        TavTest::FTestConfigStore Local(u"SocialHostCase.ini");
        Local.Add(Case.Text);
        TakeCategoryTexts("LogTAVUI");
        EXPECT_TRUE(Host->UpdateConfiguration(FWideString(u"UIClient")));
        EXPECT_TRUE(Host->GetFriendsUrl() == Case.Url);
        EXPECT_EQ(Host->GetConfiguredToggleKey(), Case.Key);
        EXPECT_EQ(Host->GetDisabledFeatures(), Case.Disabled);
        if (Case.Line)
            EXPECT_TRUE(LogHas(Case.Line));
    }
    EXPECT_EQ(FSocialOverlayJavascript::DefaultEnabledFeatures() & (1u << 7), 0u) << "leaderboards is off";
    // The setup ran once: the key listener is the configured default's.
    EXPECT_EQ(Host->GetBoundToggleKey(), 0x10044u);
}

TEST_F(SocialOverlayHost, AddressCarriesEncodedParametersAndNoCodeOffHttps)
{
    Make(u"[UIClient]\nFriendsURL=\"https://social.test/app\"\n[UIClient.SocialURLQueryParamNames]\nProductId=pid\n"
         u"DeploymentId=\nSDKVersion=v\nUserId=who am\n",
         "good");
    ASSERT_TRUE(Host);
    ASSERT_NE(AddAndLoad(), 0u);
    EXPECT_EQ(LoadedUrl(0), "https://social.test/app?pid=product-1&v=1.16.0&who%20am=social-user-1");
    EXPECT_TRUE(Host->FindUserContext(User)->UrlInfo.IsSet());
    EXPECT_FALSE(Host->FindUserContext(User)->UrlInfo.GetValue().CodeVerifier.IsSet());
    EXPECT_TRUE(LogHas(u"Social Overlay: Loading: <Redacted>"));

    // No parameter section: the address alone. An exchange code is never asked for over plain http elsewhere.
    Host->RemoveLocalUser(User);
    Unmake();
    Make(
        u"[UIClient]\nFriendsURL=\"http://social.test/app\"\n[UIClient.SocialURLQueryParamNames]\nExchangeCode=code\n");
    ASSERT_NE(AddAndLoad(), 0u);
    EXPECT_EQ(LoadedUrl(0), "http://social.test/app");
    EXPECT_TRUE(LogHas(u"neither https nor loopback http; no exchange code is sent."));
}

TEST_F(SocialOverlayHost, FailedLoadsRetryAfterTheirDelaysAndSuccessResetsTheCount)
{
    Make();
    ASSERT_TRUE(Host);
    Control<TAVHeadless_FailNextLoads_Fn>("TAVHeadless_FailNextLoads")(1, 1);
    Host->AddLocalUser(User);
    Tick();
    Tick();
    const FSocialOverlayUserState* Context = Host->FindUserContext(User);
    ASSERT_TRUE(Context->RetryDelay.IsSet());
    EXPECT_NEAR(Context->RetryDelay.GetValue(), 10.0f, 0.5f);
    EXPECT_TRUE(LogHas(u"Social Overlay: Load not ready. will retry in 10.000000s."));
    Host->Tick(9.5f);
    EXPECT_EQ(LoadCount(), 1);
    Control<TAVHeadless_FailNextLoads_Fn>("TAVHeadless_FailNextLoads")(7, 1);
    Host->Tick(0.5f);
    Tick();
    EXPECT_EQ(LoadCount(), 2);
    Context = Host->FindUserContext(User);
    EXPECT_NEAR(Context->RetryDelay.GetValue(), 20.0f, 0.5f);
    EXPECT_TRUE(LogHas(u"Social Overlay: Load failed (7). will retry in 20.000000s."));
    EXPECT_EQ(Context->RetryCount, 1u);
    Host->Tick(20.0f);
    Tick();
    Context = Host->FindUserContext(User);
    EXPECT_TRUE(Context->BrowserId.IsSet());
    EXPECT_EQ(Context->RetryCount, 0u) << "a page that loads ends the run of failures";

    // Ten failures in a row stop the retries.
    Control<TAVHeadless_FailNextLoads_Fn>("TAVHeadless_FailNextLoads")(7, 100);
    Control<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus")(Context->BrowserId.GetValue(), 3);
    Tick();
    for (int Round = 0; Round < 12; ++Round)
    {
        Host->Tick(20.0f);
        Tick();
    }
    Context = Host->FindUserContext(User);
    EXPECT_EQ(Context->RetryCount, 10u);
    EXPECT_EQ(LoadCount(), 3 + 10);
}

TEST_F(SocialOverlayHost, LogoutDuringLoadAndClosedBrowsers)
{
    Make();
    ASSERT_TRUE(Host);
    Control<TAVHeadless_HoldLoads_Fn>("TAVHeadless_HoldLoads")(1);
    Host->AddLocalUser(User);
    Tick();
    Tick();
    Host->RemoveLocalUser(User);
    EXPECT_EQ(Host->GetRemovedDuringLoad().Num(), 1);
    Control<TAVHeadless_HoldLoads_Fn>("TAVHeadless_HoldLoads")(0);
    Tick();
    EXPECT_TRUE(LogHas(u"Social Overlay: The user was removed during load."));
    EXPECT_EQ(Host->GetRemovedDuringLoad().Num(), 0);
    const uint64 Stale = Control<TAVHeadless_GetLastBrowserId_Fn>("TAVHeadless_GetLastBrowserId")();
    EXPECT_EQ(Control<TAVHeadless_IsOpen_Fn>("TAVHeadless_IsOpen")(Stale), 0);

    // A show waiting for its page hears 8000 when the browser closes with status 2; the page reopens after 10 s.
    const uint64 Browser = AddAndLoad();
    ASSERT_NE(Browser, 0u);
    FSocialResults Show;
    Host->ShowOverlay(User, Show.Record());
    EXPECT_TRUE(Show.Codes.empty());
    Control<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus")(Browser, 2);
    Tick();
    EXPECT_EQ(Show.Codes, std::vector<TAV_EResult>{TAV_EResult(8000)});
    const FSocialOverlayUserState* Context = Host->FindUserContext(User);
    EXPECT_FALSE(Context->BrowserId.IsSet());
    EXPECT_TRUE(LogHas(u"Social Overlay: browser was closed. Reopening..."));
    Host->Tick(10.0f);
    Tick();
    EXPECT_TRUE(Host->FindUserContext(User)->BrowserId.IsSet());
}

TEST_F(SocialOverlayHost, PauseRecordsDisplayRequestsAndShows)
{
    Make();
    ASSERT_TRUE(Host);
    const uint8 Previous = LogTAVUI.GetVerbosity();
    LogTAVUI.SetVerbosity(EVerbosity::Verbose);
    ASSERT_NE(AddAndLoad(), 0u);
    FSocialResults Results;
    Host->ApplyDisplaySettings(User, {}, Results.Record());
    FSocialOverlayDisplayRequest Box;
    Box.HitBox = FSocialOverlayHitBox{10.9, 110.2, 20.5, 220.0};
    Host->ApplyDisplaySettings(User, Box, Results.Record());
    EXPECT_TRUE(LogHas(u"HitBox([(10,20)-(110,220)])"));

    Pause(true);
    FSocialOverlayDisplayRequest Show;
    Show.Visible = true;
    Show.ExclusiveInput = false;
    Host->ApplyDisplaySettings(User, Show, Results.Record());
    FSocialOverlayDisplayRequest Later;
    Later.ExclusiveInput = true;
    Host->ApplyDisplaySettings(User, Later, Results.Record());
    Host->ApplyDisplaySettings(FVellAccountId::FromString(u"social-stranger"), Show, Results.Record());
    FSocialResults Shown;
    Host->ShowOverlay(User, Shown.Record());
    FSocialResults Hidden;
    Host->HideOverlay(User, Hidden.Record());
    EXPECT_EQ(Shown.Codes, std::vector<TAV_EResult>{TAV_AlreadyPending});
    Pause(false);
    EXPECT_TRUE(LogHas(u"Social Overlay: Showing after being paused."));
    bool bVisible = false;
    bool bExclusive = false;
    EXPECT_EQ(Host->GetVisibility(User, bVisible, bExclusive), TAV_Success);
    EXPECT_TRUE(bVisible);
    EXPECT_TRUE(bExclusive) << "the later paused request's field wins";
    EXPECT_EQ(Results.Codes,
              (std::vector<TAV_EResult>{TAV_NoChange, TAV_Success, TAV_NoChange, TAV_NoChange, TAV_NotFound}));
    LogTAVUI.SetVerbosity(Previous);

    // Pausing a visible page hides it and records it; a load while paused is refused without counting.
    Pause(true);
    EXPECT_TRUE(LogHas(u"Social Overlay: Forcibly hidden while pausing."));
    EXPECT_TRUE(Host->FindUserContext(User)->RecordedDisplaySettings.IsSet());
    Pause(false);
}

TEST_F(SocialOverlayHost, ToggleKeyAndButtonAndHotKeys)
{
    Make();
    ASSERT_TRUE(Host);
    EXPECT_EQ(Host->SetToggleFriendsKey(0x10044), TAV_NoChange);
    EXPECT_EQ(Host->SetToggleFriendsKey(0x44), TAV_InvalidParameters);
    EXPECT_EQ(Host->SetToggleFriendsKey(0x20003), TAV_Success);
    EXPECT_EQ(Host->GetBoundToggleKey(), 0x20003u);
    EXPECT_EQ(Host->SetToggleFriendsButton(0), TAV_NoChange);
    EXPECT_EQ(Host->SetToggleFriendsButton(0x100), TAV_InvalidParameters);
    EXPECT_EQ(Host->SetToggleFriendsButton(0x300), TAV_Success);
    EXPECT_EQ(Host->SetToggleFriendsButton(0), TAV_Success) << "the listener goes, the button stays";
    // Keys set before anyone logs in reach no page and warn of nothing; a player's press then is ignored with a word.
    EXPECT_FALSE(LogHas(u"Hot key event ignored"));
    FSocialOverlayHotKeyEvent Early;
    Early.Pressed = true;
    Host->HandleHotKeyEvent(User, Early);
    EXPECT_TRUE(LogHas(u"Hot key event ignored because there are no known users."));

    // A press before the page is ready is kept as a show request.
    ASSERT_NE(AddAndLoad(), 0u);
    FSocialOverlayHotKeyEvent Press;
    Press.Pressed = true;
    Host->HandleHotKeyEvent(User, Press);
    EXPECT_TRUE(Host->FindUserContext(User)->bShowRequested);
    // Once ready, a show on a page that is visible without exclusive input simulates a press and a release.
    Host->SetPageReady(User);
    FSocialOverlayDisplayRequest Visible;
    Visible.Visible = true;
    Visible.ExclusiveInput = false;
    FSocialResults Results;
    Host->ApplyDisplaySettings(User, Visible, Results.Record());
    Host->RequestVisibility(User, true);
    const FOverlayHotKeyInfo& Info = Host->FindUserDocuments(User)->Documents.HotKeyInfo.GetValue();
    ASSERT_TRUE(Info.Pressed.IsSet());
    EXPECT_FALSE(Info.Pressed.GetValue()) << "the release came last";
}

TEST_F(SocialOverlayHost, ShutdownClosesEveryBrowserAtOnce)
{
    Make();
    ASSERT_TRUE(Host);
    const uint64 Browser = AddAndLoad();
    ASSERT_NE(Browser, 0u);
    Host->Shutdown();
    Control<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")();
    EXPECT_EQ(Control<TAVHeadless_IsOpen_Fn>("TAVHeadless_IsOpen")(Browser), 0);
}
} // namespace

namespace
{
TEST_F(SocialOverlayHost, EventHubRegistrationsLiveFromInitToShutdownAndTheLocaleReachesTheUsers)
{
    Make();
    ASSERT_TRUE(Host);
    const FNameKey* Keys = Host->GetEventHubRegistrations();
    for (int32 Index = 0; Index < FSocialOverlayJavascript::EventHubRegistrationCount; ++Index)
    {
        SCOPED_TRACE(Index);
        EXPECT_FALSE(Keys[Index].IsEmpty());
        for (int32 Other = 0; Other < Index; ++Other)
            EXPECT_NE(Keys[Index].TypeId, Keys[Other].TypeId) << "one registration per event";
    }

    // A locale change leaves each user's app-info holding only the locale.
    ASSERT_NE(AddAndLoad(), 0u);
    ASSERT_EQ(Made->Platform->SetOverrideLocaleCode("fr-FR"), TAV_Success);
    const FOverlayApplicationInfo& AppInfo = Host->FindUserDocuments(User)->Documents.ApplicationInfo.GetValue();
    ASSERT_TRUE(AppInfo.Locale.IsSet());
    EXPECT_TRUE(AppInfo.Locale.GetValue() == u"fr-FR");
    EXPECT_FALSE(AppInfo.Visible.IsSet());
    EXPECT_FALSE(AppInfo.DisplayPreference.IsSet());

    // Shutdown removes all seven: a later change reaches nobody.
    const TSharedPointer<FNotificationRegistry> Hub = Made->Platform->GetSharedLookupObject();
    const uint32 Before = Hub->Broadcast<FLocaleChangedEvent>(FWideString(u"de"));
    Host->Shutdown();
    for (int32 Index = 0; Index < FSocialOverlayJavascript::EventHubRegistrationCount; ++Index)
        EXPECT_TRUE(Keys[Index].IsEmpty());
    EXPECT_EQ(Hub->Broadcast<FLocaleChangedEvent>(FWideString(u"de")), Before - 2)
        << "the host's registration and the achievements feature's";
    EXPECT_EQ(Hub->Broadcast<FCustomInviteFinishedNotification>(FWideString(u"k"), TAV_Success), 0u);
}

TEST_F(SocialOverlayHost, AKeyListenerTheHostGaveNoIdIsNotRegistered)
{
    Make();
    ASSERT_TRUE(Host);
    // The host refuses key listeners: every registration answers id 0.
    Control<TAVHeadless_RefuseKeyListeners_Fn>("TAVHeadless_RefuseKeyListeners")(1);
    EXPECT_EQ(Host->SetToggleFriendsKey(0x20003), TAV_UnexpectedError);
    EXPECT_EQ(Host->SetToggleFriendsKey(0x20003), TAV_UnexpectedError) << "never TAV_NoChange: nothing was registered";
    EXPECT_EQ(Host->GetBoundToggleKey(), 0x10044u) << "the key in use changes only with a registration";
    // A host whose setup finds no key listener cannot set the overlay up.
    const TSharedPointer<FSocialOverlayJavascript> Own = MakeShared<FSocialOverlayJavascript>();
    Own->Init(Made->Platform);
    EXPECT_FALSE(Own->UpdateConfiguration(FWideString(u"UIClient")));
    EXPECT_EQ(Own->GetBoundToggleKey(), 0u);
    Own->Shutdown();
    Control<TAVHeadless_RefuseKeyListeners_Fn>("TAVHeadless_RefuseKeyListeners")(0);
    EXPECT_EQ(Host->SetToggleFriendsKey(0x10044), TAV_Success) << "the old key's listener went with the first try";
}
} // namespace

namespace
{
TEST_F(SocialOverlayHost, AccountInfoPlatformFollowsThePlatformNameOverride)
{
    const struct
    {
        const char16_t* Name;
        EOverlayPlatform::Type Code;
    } Cases[] = {{u"mac", EOverlayPlatform::Type(4)},
                 {u"Linux", EOverlayPlatform::Type(6)},
                 {u"xbl", EOverlayPlatform::Type(0)}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(TavTest::Narrow(FWideString(Case.Name)));
        Make(*(FWideString(SocialHostConfig) + u"[DEVERU]\nPlatformNameOverride=" + Case.Name + u"\n"));
        ASSERT_TRUE(Host);
        Host->AddLocalUser(User);
        const FSocialOverlayUserContext* Documents = Host->FindUserDocuments(User);
        ASSERT_TRUE(Documents && Documents->Documents.AccountInfo.IsSet());
        EXPECT_EQ(Documents->Documents.AccountInfo.GetValue().Platform.GetValue(), Case.Code);
        Host->RemoveLocalUser(User);
        Unmake();
    }
}
} // namespace

namespace
{
TEST_F(SocialOverlayHost, ACanceledExchangeCodeFailsThatAttemptAndRetriesLater)
{
    Make(u"[UIClient]\nFriendsURL=\"https://social.test/"
         u"app\"\n[UIClient.SocialURLQueryParamNames]\nExchangeCode=code\n");
    ASSERT_TRUE(Host);
    Host->AddLocalUser(User);
    // The account's login goes before its exchange-code task starts: the task is canceled.
    Made->Platform->GetComponent<Vell::Tarnwick::FAuthClient>()->SetLoggedInAccountForTesting(User, nullptr);
    Tick();
    Tick();
    std::u16string Log;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
        Log += Line + u"\n";
    EXPECT_NE(Log.find(u"GenerateSocialUrlInfo: Failed to get exchange code: TAV_Canceled"), std::u16string::npos);
    EXPECT_NE(Log.find(u"unable to get friends url for user: TAV_Canceled"), std::u16string::npos);
    EXPECT_EQ(LoadCount(), 0);
    const FSocialOverlayUserState* Context = Host->FindUserContext(User);
    ASSERT_NE(Context, nullptr) << "a failed attempt keeps the user";
    EXPECT_TRUE(Context->RetryDelay.IsSet());
}
} // namespace
