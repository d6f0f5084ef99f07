/// \file The overlay component in a platform against the headless host, whose callbacks come from its own thread:
/// start-up outcomes, pages, page calls and replies, scripts, host logs and analytics, display state and input.
#include "Sdk/OverlayHost/OverlayComponent.h"

#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Overlay/SignedHeadlessHosts.h"
#include "Tests/Support/TestConfigStore.h"
#include "Tests/Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

using Vell::Tarnwick::FOverlayComponent;

namespace
{
std::string OverlayComponentNarrow(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out += Text[Index] < 128 ? char(Text[Index]) : '?';
    return Out;
}

// The control API of the headless host loaded from one folder (the same instance the component loaded).
struct FHeadlessControl
{
    void* Handle = nullptr;
    template <typename FnType> FnType Get(const char* Name) const
    {
        return reinterpret_cast<FnType>(dlsym(Handle, Name));
    }
    void WaitIdle() const { Get<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")(); }
    std::string Reply(int64 CallbackId, int32* Success = nullptr) const
    {
        char Buffer[512] = {};
        int32 Ok = 0;
        const int32 Length =
            Get<TAVHeadless_GetReply_Fn>("TAVHeadless_GetReply")(CallbackId, &Ok, Buffer, sizeof(Buffer));
        if (Success)
            *Success = Ok;
        return Length < 0 ? std::string("<none>") : std::string(Buffer);
    }
};

class OverlayComponentTest : public TavTest::FProcessLogTest
{
protected:
    static inline TavTest::FSignedHeadlessHosts Hosts;
    static void SetUpTestSuite()
    {
        Hosts.Create();
        Vell::Tarnwick::FAnalyticsClient::SetKeepRecordedEventsByDefaultForTesting(true);
    }
    static void TearDownTestSuite()
    {
        Vell::Tarnwick::FAnalyticsClient::SetKeepRecordedEventsByDefaultForTesting(false);
        Hosts.Remove();
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        FRegistryStore::SetBackendForTesting(&Registry);
    }
    void TearDown() override
    {
        Stop();
        FRegistryStore::SetBackendForTesting(nullptr);
        FProcessLogTest::TearDown();
    }

    void Stop()
    {
        Overlay.Reset();
        Platform.reset();
        if (Control.Handle)
            dlclose(Control.Handle);
        Control.Handle = nullptr;
    }
    // A platform whose overlay loads the host of Folder (none: no OverlayPath).
    void Start(const char* Folder, uint64 Flags = 0)
    {
        Registry.Values.clear();
        if (Folder)
            Hosts.PointAt(Registry, Folder);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.Flags = Flags;
        Platform = std::make_unique<TavTest::FTestPlatform>(Options);
        ASSERT_TRUE(Platform->Platform);
        Overlay = Platform->Platform->GetComponent<FOverlayComponent>();
        ASSERT_TRUE(Overlay);
        if (Folder && Overlay->GetModuleState() == 1)
        {
            Control.Handle = dlopen(Hosts.LibraryIn(Folder).c_str(), RTLD_NOW | RTLD_NOLOAD);
            ASSERT_NE(Control.Handle, nullptr);
            Control.Get<TAVHeadless_Reset_Fn>("TAVHeadless_Reset")();
        }
    }
    // One platform tick after the host ran everything posted so far.
    void Tick()
    {
        if (Control.Handle)
            Control.WaitIdle();
        Platform->Platform->Tick();
    }
    uint64 LoadPage(const FOverlayDisplaySettings& Display = {0, false, false, true, true, {}})
    {
        uint64 Browser = 0;
        Overlay->LoadURL(FWideString(u"https://page.test/"), {}, {}, Display,
                         [&Browser](const FOverlayLoadResult& Result)
                         {
                             if (Result.GetIndex() == 0)
                                 Browser = Result.Get<0>();
                         });
        Tick();
        return Browser;
    }
    std::string InitResult() const
    {
        const auto Analytics = Platform->Platform->GetComponent<Vell::Tarnwick::FAnalyticsClient>();
        for (const auto& Event : Analytics->GetRecordedEvents())
        {
            if (Event.Name == FWideString(u"SDKOverlayComponent.Init") && Event.Attributes.Num() == 1 &&
                Event.Attributes[0].Name == FWideString(u"Result"))
                return OverlayComponentNarrow(Event.Attributes[0].Value);
        }
        return "<no event>";
    }

    TavTest::FMemoryBackend Registry;
    std::unique_ptr<TavTest::FTestPlatform> Platform;
    TSharedPointer<FOverlayComponent> Overlay;
    FHeadlessControl Control;
};
} // namespace

TEST_F(OverlayComponentTest, StartOutcomesReachStateAndAnalytics)
{
    Start("good", 2);
    EXPECT_EQ(Overlay->GetModuleState(), 4);
    EXPECT_EQ(InitResult(), "DISABLED_BY_GAME");
    Stop();

    Start(nullptr);
    EXPECT_EQ(Overlay->GetModuleState(), 6);
    EXPECT_EQ(InitResult(), "PATH_NOT_CONFIGURED");
    // Without a module every operation answers at once.
    int32 Code = 0;
    Overlay->LoadURL(FWideString(u"https://x/"), {}, {}, {},
                     [&Code](const FOverlayLoadResult& R) { Code = R.Get<1>(); });
    EXPECT_EQ(Code, 1);
    FWideString Error;
    Overlay->EvaluateJS(1, FWideString(u"1"), [&Error](const FOverlayEvaluateResult& R) { Error = R.Get<1>(); });
    EXPECT_EQ(Error, FWideString(u"Overlay module is not ready"));
    EXPECT_EQ(Overlay->RegisterJSBindings(FWideString(u"o"), {FWideString(u"f")}, [](auto&, auto&) {}), 1);
    EXPECT_EQ(Overlay->AddNotifyBrowserStatus([](const uint64*, const int32*) {}), 0u);
    EXPECT_EQ(Overlay->ReportInputState(nullptr), 14);
    EXPECT_EQ(Overlay->PrePresent(nullptr), 14);
    Stop();

    Start("rogue");
    EXPECT_EQ(Overlay->GetModuleState(), 7);
    EXPECT_EQ(InitResult(), "TRUST_FAILED_WINERREQ_800B0109");
    Stop();

    Start("good");
    EXPECT_EQ(Overlay->GetModuleState(), 1);
    EXPECT_EQ(InitResult(), "Success");
}

TEST_F(OverlayComponentTest, PagesCompleteOnALaterTickWithTheBootstrapScript)
{
    Start("good");
    uint64 Browser = 0;
    bool bDone = false;
    TArray<FOverlayCookie> Cookies;
    Cookies.Add(FOverlayCookie{FWideString(u"session"), FWideString(u"v"), FCalendarTime::FromUnixSeconds(1700000000)});
    Overlay->LoadURL(FWideString(u"https://page.test/"), Cookies, {FWideString(u"var a = 1;")},
                     {0, false, false, true, false, {}},
                     [&](const FOverlayLoadResult& Result)
                     {
                         bDone = true;
                         Browser = Result.GetIndex() == 0 ? Result.Get<0>() : 0;
                     });
    EXPECT_FALSE(bDone);
    Tick();
    ASSERT_TRUE(bDone);
    ASSERT_NE(Browser, 0u);
    auto ScriptCount = Control.Get<TAVHeadless_GetScriptCount_Fn>("TAVHeadless_GetScriptCount");
    auto GetScript = Control.Get<TAVHeadless_GetScript_Fn>("TAVHeadless_GetScript");
    ASSERT_EQ(ScriptCount(Browser), 2);
    char Buffer[1024] = {};
    GetScript(Browser, 0, Buffer, sizeof(Buffer));
    EXPECT_STREQ(Buffer, "var a = 1;");
    GetScript(Browser, 1, Buffer, sizeof(Buffer));
    const std::string Bootstrap = Buffer;
    EXPECT_NE(Bootstrap.find("sdkVersion: '1.16.0-27024038',"), std::string::npos);
    EXPECT_NE(Bootstrap.find("productId: 'product-1',"), std::string::npos);
    EXPECT_NE(Bootstrap.find("integratedPlatforms: []"), std::string::npos);
    Control.Get<TAVHeadless_GetCookie_Fn>("TAVHeadless_GetCookie")(Browser, 0, Buffer, sizeof(Buffer));
    EXPECT_STREQ(Buffer, "session=v;1700000000");
    EXPECT_TRUE(Overlay->GetVisibility().bAnyVisible);
    EXPECT_FALSE(Overlay->GetVisibility().bAnyExclusiveInput);

    // A failing load carries the host's code.
    Control.Get<TAVHeadless_SetLoadResult_Fn>("TAVHeadless_SetLoadResult")(9, 5);
    int32 Code = 0;
    Overlay->LoadURL(FWideString(u"https://page.test/"), {}, {}, {},
                     [&Code](const FOverlayLoadResult& R) { Code = R.GetIndex() == 1 ? R.Get<1>() : -1; });
    Tick();
    EXPECT_EQ(Code, 9);
}

TEST_F(OverlayComponentTest, BootstrapTemplateAndItsValues)
{
    FOverlayBootstrapValues Values;
    EXPECT_EQ(BuildOverlayBootstrapScript(Values).Len(), 546 + 4 - 2 - 95);
    Values.ProductName = FWideString(u"It's `productId </script>");
    Values.ProductId = FWideString(u"P");
    Values.IntegratedPlatforms = {FWideString(u"A"), FWideString(u"B")};
    const std::string Script = OverlayComponentNarrow(BuildOverlayBootstrapScript(Values));
    EXPECT_NE(Script.find("integratedPlatforms: ['A','B']"), std::string::npos) << Script;
    EXPECT_NE(Script.find("productName: 'It\\'s `productId <\\/script>',"), std::string::npos) << Script;
    EXPECT_EQ(Script.rfind("\t\t"), Script.size() - 2);
    EXPECT_EQ(OverlayComponentNarrow(EscapeOverlayScriptString(FWideString(u"a\nb\u2028\\"))), "a\\u000ab\\u2028\\\\");
}

TEST_F(OverlayComponentTest, PageCallsArriveInOrderAndRepliesReachTheHost)
{
    Start("good");
    const uint64 Browser = LoadPage();
    std::vector<std::string> Seen;
    ASSERT_EQ(Overlay->RegisterJSBindings(
                  FWideString(u"game"), {FWideString(u"act")},
                  [&](const TSharedPointer<FVaveRazidPlatform>& Pinned, const FOverlayJsCall& Call)
                  {
                      EXPECT_TRUE(Pinned);
                      FWideString Text;
                      int32 Number = 0;
                      ReadJsBridgeString(Call.Args.Num() > 0 ? Call.Args[0] : nullptr, Text);
                      ReadJsBridgeInt32(Call.Args.Num() > 1 ? Call.Args[1] : nullptr, Number);
                      Seen.push_back(std::to_string(Call.CallbackId) + ":" + OverlayComponentNarrow(Call.FunctionName) +
                                     ":" + OverlayComponentNarrow(Text) + ":" + std::to_string(Number) + ":" +
                                     OverlayComponentNarrow(Call.Origin));
                  }),
              0);
    EXPECT_EQ(Overlay->RegisterJSBindings(FWideString(), {FWideString(u"act")}, [](auto&, auto&) {}), 2);
    EXPECT_EQ(Overlay->RegisterJSBindings(FWideString(u"x"), {FWideString()}, [](auto&, auto&) {}), 2);
    auto Inject = Control.Get<TAVHeadless_InjectCall_Fn>("TAVHeadless_InjectCall");
    const int64 First = Inject(Browser, "game", "act", "[\"one\", 1]", "https://page.test");
    const int64 Second = Inject(Browser, "game", "act", "[\"two\", 2.0000000001, {\"a\":[null]}]", "");
    EXPECT_EQ(Inject(Browser, "unbound", "act", "[]", nullptr), -1);
    Tick();
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0], std::to_string(First) + ":act:one:1:https://page.test");
    EXPECT_EQ(Seen[1], std::to_string(Second) + ":act:two:2:");

    TArray<FJsBridgeOwnedValue> Reply;
    Reply.Add(FJsBridgeOwnedValue(u"ok \"quoted\""));
    Reply.Add(FJsBridgeOwnedValue(int32(7)));
    Overlay->InvokeJavascriptCallback(First, true, Reply);
    int32 Success = 0;
    EXPECT_EQ(Control.Reply(First, &Success), "[\"ok \\\"quoted\\\"\",7]");
    EXPECT_EQ(Success, 1);
    EXPECT_EQ(Control.Reply(Second), "<none>");

    // After shutdown the host holds no handler of the component: no callback can arrive.
    Overlay->Shutdown();
    EXPECT_EQ(Control.Get<TAVHeadless_HasHandlers_Fn>("TAVHeadless_HasHandlers")(), 0);
    EXPECT_EQ(Inject(Browser, "game", "act", "[]", nullptr), -1);
    Tick();
    EXPECT_EQ(Seen.size(), 2u);
}

TEST_F(OverlayComponentTest, ScriptsCompleteWithTheHostsAnswer)
{
    Start("good");
    const uint64 Browser = LoadPage();
    std::string Answer;
    Overlay->EvaluateJS(Browser, FWideString(u"document.title"),
                        [&Answer](const FOverlayEvaluateResult& Result)
                        {
                            Answer = Result.GetIndex() == 0
                                         ? OverlayComponentNarrow(WriteJsBridgeJsonText(Result.Get<0>()))
                                         : "error " + OverlayComponentNarrow(Result.Get<1>());
                        });
    Overlay->EvaluateJS(Browser, FWideString(u"fail()"),
                        [&Answer](const FOverlayEvaluateResult& Result) {
                            Answer +=
                                Result.GetIndex() == 1 ? "|error " + OverlayComponentNarrow(Result.Get<1>()) : "|value";
                        });
    ASSERT_EQ(Control.Get<TAVHeadless_GetEvaluationCount_Fn>("TAVHeadless_GetEvaluationCount")(), 2);
    char Script[64] = {};
    Control.Get<TAVHeadless_GetEvaluatedScript_Fn>("TAVHeadless_GetEvaluatedScript")(0, Script, sizeof(Script));
    EXPECT_STREQ(Script, "document.title");
    auto AnswerEvaluation = Control.Get<TAVHeadless_AnswerEvaluation_Fn>("TAVHeadless_AnswerEvaluation");
    AnswerEvaluation(0, 1, "{\"title\":\"T\",\"n\":[1,true]}");
    AnswerEvaluation(1, 0, "ReferenceError");
    EXPECT_TRUE(Answer.empty());
    Tick();
    EXPECT_EQ(Answer, "{\"title\":\"T\",\"n\":[1,true]}|error ReferenceError");

    Stop();
    Start("noeval");
    bool bCompleted = false;
    Overlay->EvaluateJS(1, FWideString(u"1"), [&bCompleted](const FOverlayEvaluateResult&) { bCompleted = true; });
    Tick();
    Tick();
    EXPECT_FALSE(bCompleted);
}

TEST_F(OverlayComponentTest, HostLogsAndAnalyticsAreFilteredAndEscaped)
{
    Start("good");
    EXPECT_EQ(Control.Get<TAVHeadless_GetLogLevel_Fn>("TAVHeadless_GetLogLevel")(), 3);
    auto FireLog = Control.Get<TAVHeadless_FireLog_Fn>("TAVHeadless_FireLog");
    FireLog(0x82, "high bit");
    FireLog(5, "level five");
    FireLog(2, "warned\nforged line");
    FireLog(1, "%s%n");
    Control.Get<TAVHeadless_FireAnalytics_Fn>("TAVHeadless_FireAnalytics")(
        "Overlay.Opened", "{\"where\":\"menu\",\"count\":3,\"ok\":true,\"skip\":[1]}");
    Tick();
    std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVOverlay");
    std::u16string All;
    for (const std::u16string& Line : Lines)
        All += Line + u"|";
    EXPECT_EQ(All.find(u"high bit"), std::u16string::npos);
    EXPECT_EQ(All.find(u"level five"), std::u16string::npos);
    EXPECT_NE(All.find(u"warned\\x0aforged line"), std::u16string::npos);
    EXPECT_NE(All.find(u"%s%n"), std::u16string::npos);

    const auto Analytics = Platform->Platform->GetComponent<Vell::Tarnwick::FAnalyticsClient>();
    if (Analytics->IsEventEnabled(FWideString(u"Overlay.Opened")))
    {
        bool bFound = false;
        for (const auto& Event : Analytics->GetRecordedEvents())
        {
            if (Event.Name == FWideString(u"Overlay.Opened"))
            {
                bFound = true;
                ASSERT_EQ(Event.Attributes.Num(), 3);
                EXPECT_EQ(Event.Attributes[0].Kind, FAnalyticsAttribute::KindText);
                EXPECT_EQ(Event.Attributes[1].Value, FWideString(u"3"));
                EXPECT_EQ(Event.Attributes[2].Value, FWideString(u"true"));
            }
        }
        EXPECT_TRUE(bFound);
    }
}

TEST_F(OverlayComponentTest, DisplayAggregateFollowsBrowsersAndStatuses)
{
    Start("good");
    std::vector<FOverlayVisibility> Heard;
    uint64 HeardId =
        Overlay->AddNotifyDisplaySettingsUpdated([&Heard](const FOverlayVisibility* V) { Heard.push_back(*V); });
    Tick();
    ASSERT_EQ(Heard.size(), 1u) << "a new listener hears the current aggregate";
    EXPECT_FALSE(Heard[0].bAnyVisible);

    const uint64 Plain = LoadPage({0, false, false, true, false, {}});
    const uint64 Exclusive = LoadPage({0, false, false, true, true, {}});
    Tick();
    EXPECT_TRUE(Overlay->GetVisibility().bAnyVisible && Overlay->GetVisibility().bAnyExclusiveInput);
    Heard.clear();
    Control.Get<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus")(Exclusive, 3);
    Control.Get<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus")(987654, 4); // unknown browser
    Tick();
    Tick();
    ASSERT_EQ(Heard.size(), 1u);
    EXPECT_TRUE(Heard[0].bAnyVisible);
    EXPECT_FALSE(Heard[0].bAnyExclusiveInput);

    // A host that reports version 2 leaves Visible and ExclusiveInput on, with no hit box.
    Control.Get<TAVHeadless_SetDisplayVersion_Fn>("TAVHeadless_SetDisplayVersion")(2);
    FOverlayDisplaySettings Read;
    ASSERT_TRUE(Overlay->GetDisplaySettings(Plain, Read));
    EXPECT_TRUE(Read.Visible && Read.ExclusiveInput);
    EXPECT_FALSE(Read.HitBox.bPresent);
    Control.Get<TAVHeadless_SetDisplayVersion_Fn>("TAVHeadless_SetDisplayVersion")(4);
    ASSERT_TRUE(Overlay->GetDisplaySettings(Plain, Read));
    EXPECT_TRUE(Read.Visible);
    EXPECT_FALSE(Read.ExclusiveInput);

    // A load whose settings cannot be read counts as visible with exclusive input.
    Control.Get<TAVHeadless_FailDisplaySettings_Fn>("TAVHeadless_FailDisplaySettings")(1, 1);
    TakeCategoryTexts("LogTAVOverlay");
    LoadPage({0, false, false, false, false, {}});
    bool bLogged = false;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
        bLogged |= Line.find(u"Unable to GetDisplaySettings after successful LoadURL.") != std::u16string::npos;
    EXPECT_TRUE(bLogged);
    EXPECT_TRUE(Overlay->GetVisibility().bAnyExclusiveInput);
    EXPECT_FALSE(Overlay->SetDisplaySettings(Plain, {}));
    Overlay->RemoveNotifyDisplaySettingsUpdated(&HeardId);
    EXPECT_EQ(HeardId, 0u);
}

TEST_F(OverlayComponentTest, InputReportsKeysAndButtons)
{
    Start("good");
    struct FInput
    {
        int32 ApiVersion;
        int32 Fields[5];
    };
    const FInput Bad{3, {}};
    EXPECT_EQ(Overlay->ReportInputState(&Bad), 13);
    std::vector<uint32> Buttons;
    Overlay->AddNotifyButtonState([&Buttons](const FOverlayButtonState* S) { Buttons.push_back(S->ButtonFlags); });
    const FInput First{1, {0x21, 0, 0, 0, 0}};
    EXPECT_EQ(Overlay->ReportInputState(&First), 0);
    EXPECT_EQ(Buttons, std::vector<uint32>{0x21});
    LoadPage({0, false, false, true, true, {}});
    EXPECT_EQ(Overlay->ReportInputState(&First), 16);

    // A listener added after a report hears that report on the next tick.
    std::vector<uint32> Late;
    Overlay->AddNotifyButtonState([&Late](const FOverlayButtonState* S) { Late.push_back(S->ButtonFlags); });
    EXPECT_TRUE(Late.empty());
    Tick();
    EXPECT_EQ(Late, std::vector<uint32>{0x21});

    std::vector<std::pair<int32, bool>> Keys;
    const int64 Listener = Overlay->RegisterKeyListener(0x51, [&Keys](const int32* Combination, const bool* bPressed)
                                                        { Keys.emplace_back(*Combination, *bPressed); });
    ASSERT_GT(Listener, 0);
    Control.Get<TAVHeadless_FireKey_Fn>("TAVHeadless_FireKey")(Listener, 1, 0x51);
    Tick();
    ASSERT_EQ(Keys.size(), 1u);
    EXPECT_EQ(Keys[0], std::make_pair(int32(0x51), true));
    Overlay->UnregisterKeyListener(Listener);
    Control.Get<TAVHeadless_FireKey_Fn>("TAVHeadless_FireKey")(Listener, 0, 0x51);
    Tick();
    EXPECT_EQ(Keys.size(), 1u);

    Stop();
    Start("nokeys");
    EXPECT_EQ(Overlay->RegisterKeyListener(0x51, [](const int32*, const bool*) {}), -1);
    Overlay->UnregisterKeyListener(-1);
}

TEST_F(OverlayComponentTest, DesktopCrossplayStatusFollowsTheOverlaysState)
{
    const struct
    {
        const char* Folder;
        uint64 Flags;
        int32 Status;
    } Cases[] = {
        {"good", 0, TAV_DCS_OK},
        {nullptr, 0, TAV_DCS_OverlayNotInstalled},
        {"good", 2, TAV_DCS_OverlayDisabled},
        {"unsigned", 0, TAV_DCS_OverlayTrustCheckFailed},
        {"noclose", 0, TAV_DCS_OverlayLoadFailed},
    };
    setenv("TAV_SESSION_STARTUPINFO", "1,SUCCESS,0", 1);
    for (const auto& Case : Cases)
    {
        Start(Case.Folder, Case.Flags);
        // The desktop service is installed and configured, so the overlay decides.
        const std::string Service = Hosts.LibraryIn("good");
        Registry.Put(ERegistryRoot::CurrentUser, u"SOFTWARE\\Vell Games\\TAV\\MainService", u"Path",
                     ERegistryType::String, TavTest::Utf16Bytes(std::u16string(Service.begin(), Service.end())));
        Registry.Put(ERegistryRoot::CurrentUser, u"SOFTWARE\\Vell Games\\TAV\\MainService", u"Port",
                     ERegistryType::Dword, {0x50, 0xC3, 0, 0});
        const TAV_Platform_GetDesktopCrossplayStatusOptions Options{1};
        TAV_Platform_DesktopCrossplayStatusInfo Info{};
        EXPECT_EQ(Platform->Platform->GetDesktopCrossplayStatus(&Options, &Info), TAV_Success);
        EXPECT_EQ(Info.Status, Case.Status) << (Case.Folder ? Case.Folder : "none") << " flags " << Case.Flags;
        Stop();
    }
    unsetenv("TAV_SESSION_STARTUPINFO");
}

TEST_F(OverlayComponentTest, DisabledInConfigurationKeepsTheNextPlatformsOverlayOff)
{
    {
        TavTest::FTestConfigStore Config{u"OverlayComponentTest.ini"};
        Config.Add(u"[Overlay/Win64]\nbEnabled=False\n");
        Start("good");
        EXPECT_EQ(Overlay->GetModuleState(), 1);
        Overlay->UpdateConfiguration();
        Stop();
        Start("good");
        EXPECT_EQ(Overlay->GetModuleState(), 5);
        EXPECT_EQ(InitResult(), "DISABLED_BY_SDK_CONFIG");
        // Without a module a temporary one clears the marker again.
        Config.Add(u"[Overlay/Win64]\nbEnabled=True\n");
        Overlay->UpdateConfiguration();
        Stop();
    }
    Start("good");
    EXPECT_EQ(Overlay->GetModuleState(), 1);
}
