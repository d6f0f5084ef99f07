/// \file The browser manager over a platform's overlay component and the headless host: binding and registration,
/// page calls and their single replies, origins, statuses of a manager's browsers, and closing.
#include "Sdk/OverlayHost/BrowserManager.h"

#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Overlay/SignedHeadlessHosts.h"
#include "Tests/Support/TestPlatform.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

using Vell::Tarnwick::FOverlayComponent;

namespace
{
class BrowserManagerTest : public TavTest::FProcessLogTest
{
protected:
    static inline TavTest::FSignedHeadlessHosts ManagerHosts;
    static void SetUpTestSuite() { ManagerHosts.Create(); }
    static void TearDownTestSuite() { ManagerHosts.Remove(); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        FRegistryStore::SetBackendForTesting(&Registry);
        ManagerHosts.PointAt(Registry, "good");
        Platform = std::make_unique<TavTest::FTestPlatform>();
        ASSERT_TRUE(Platform->Platform);
        Overlay = FBrowserManager::GetOverlay(Platform->Platform);
        ASSERT_TRUE(Overlay);
        ASSERT_EQ(Overlay->GetModuleState(), 1);
        Host = dlopen(ManagerHosts.LibraryIn("good").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(Host, nullptr);
        Control<TAVHeadless_Reset_Fn>("TAVHeadless_Reset")();
        Manager = MakeShared<FBrowserManager>();
        ASSERT_EQ(Manager->RegisterBindings(Platform->Platform, Overlay), TAV_Success) << "nothing to register yet";
    }
    void TearDown() override
    {
        Manager.Reset();
        Overlay.Reset();
        Platform.reset();
        if (Host)
            dlclose(Host);
        FRegistryStore::SetBackendForTesting(nullptr);
        FProcessLogTest::TearDown();
    }

    template <typename FnType> FnType Control(const char* Name) const
    {
        return reinterpret_cast<FnType>(dlsym(Host, Name));
    }
    void Tick()
    {
        Control<TAVHeadless_WaitIdle_Fn>("TAVHeadless_WaitIdle")();
        Platform->Platform->Tick();
    }
    // Binds "game" with the functions given and registers it.
    void BindGame(FJsBridgeObject&& Object)
    {
        ASSERT_EQ(Manager->BindObject(FWideString(u"game"), std::move(Object)), TAV_Success);
        ASSERT_EQ(Manager->RegisterBindings(Platform->Platform, Overlay), TAV_Success);
    }
    // Loads Url; the browser id once loaded (0 when it failed).
    uint64 Open(const char16_t* Url = u"https://page.test/index.html", std::vector<int32>* Statuses = nullptr)
    {
        uint64 Id = 0;
        Manager->LoadURL(
            FWideString(Url), {}, {}, {},
            [Statuses](const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser, int32 Status)
            {
                if (Statuses)
                    Statuses->push_back(int32(Browser->BrowserId.GetValue()) * 100 + Status);
            },
            [&Id](const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser, int32* Result)
            {
                if (*Result == 0)
                    Id = Browser->BrowserId.GetValue();
            });
        Tick();
        return Id;
    }
    int64 Inject(uint64 Browser, const char* Function, const char* Origin = nullptr, const char* Object = "game")
    {
        return Control<TAVHeadless_InjectCall_Fn>("TAVHeadless_InjectCall")(Browser, Object, Function, "[1]", Origin);
    }
    // "none", or "ok:<values>" / "failed:<values>" with the number of replies when more than one came.
    std::string ReplyOf(int64 Callback)
    {
        char Buffer[256] = {};
        int32 Success = 0;
        if (Control<TAVHeadless_GetReply_Fn>("TAVHeadless_GetReply")(Callback, &Success, Buffer, sizeof(Buffer)) < 0)
            return "none";
        const int32 Count = Control<TAVHeadless_GetReplyCount_Fn>("TAVHeadless_GetReplyCount")(Callback);
        return std::string(Success ? "ok:" : "failed:") + Buffer + (Count > 1 ? " x" + std::to_string(Count) : "");
    }
    int32 OverlayLines(const char16_t* Part)
    {
        int32 Count = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
            Count += Line.find(Part) != std::u16string::npos ? 1 : 0;
        return Count;
    }

    TavTest::FMemoryBackend Registry;
    std::unique_ptr<TavTest::FTestPlatform> Platform;
    TSharedPointer<FOverlayComponent> Overlay;
    TSharedPointer<FBrowserManager> Manager;
    void* Host = nullptr;
};

FJsBridgeFunction AnswerWith(FJsBridgeResult Answer, int32* Runs = nullptr)
{
    return [Answer, Runs](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*,
                          const FJsBridgeCall&)
    {
        if (Runs)
            ++*Runs;
        Out = Answer;
    };
}
} // namespace

TEST_F(BrowserManagerTest, BindingAndRegistration)
{
    // Once the manager knows its platform, an object is registered as it is bound.
    FJsBridgeObject Social;
    Social.Add(u"a", AnswerWith(FJsBridgeResult(TVariantIndex<1>())));
    EXPECT_EQ(Manager->BindObject(FWideString(u"social"), std::move(Social)), TAV_Success);
    FJsBridgeObject Again;
    Again.Add(u"b", AnswerWith(FJsBridgeResult(TVariantIndex<1>())));
    EXPECT_EQ(Manager->BindObject(FWideString(u"Social"), std::move(Again)), TAV_AlreadyConfigured);
    const uint64 Browser = Open();
    const int64 Call = Inject(Browser, "a", nullptr, "social");
    ASSERT_GT(Call, 0);
    EXPECT_EQ(Inject(Browser, "b", nullptr, "Social"), -1) << "the second binding never reached the host";
    Tick();
    EXPECT_EQ(ReplyOf(Call), "ok:[]");
    // A manager that does not know its platform binds without registering, until RegisterBindings.
    const TSharedPointer<FBrowserManager> Fresh = MakeShared<FBrowserManager>();
    FJsBridgeObject Later;
    Later.Add(u"c", AnswerWith(FJsBridgeResult(TVariantIndex<1>())));
    EXPECT_EQ(Fresh->BindObject(FWideString(u"later"), std::move(Later)), TAV_Success);
    EXPECT_EQ(Inject(Browser, "c", nullptr, "later"), -1);
    EXPECT_EQ(Fresh->RegisterBindings(Platform->Platform, Overlay), TAV_Success);
    EXPECT_EQ(Fresh->RegisterBindings(Platform->Platform, Overlay), TAV_Success) << "registered once";
    const int64 Foreign = Inject(Browser, "c", nullptr, "later");
    ASSERT_GT(Foreign, 0);
    Tick();
    EXPECT_EQ(ReplyOf(Foreign), "failed:[]") << "not a browser of that manager";
    // An object without functions is refused by the component.
    EXPECT_EQ(Manager->BindObject(FWideString(u"empty"), FJsBridgeObject()), TAV_NotConfigured);

    // A manager of a platform whose overlay has no host registers nothing and fails its loads at once.
    Registry.Values.clear();
    TavTest::FTestPlatform Bare;
    const TSharedPointer<FBrowserManager> Other = MakeShared<FBrowserManager>();
    FJsBridgeObject Game;
    Game.Add(u"a", AnswerWith(FJsBridgeResult(TVariantIndex<1>())));
    EXPECT_EQ(Other->BindObject(FWideString(u"game"), std::move(Game)), TAV_Success);
    EXPECT_EQ(Other->RegisterBindings(Bare.Platform, FBrowserManager::GetOverlay(Bare.Platform)), TAV_NotConfigured);
    // Without any overlay component (no platform registered): result 1 inside the call, with an empty instance.
    const TSharedPointer<FBrowserManager> Alone = MakeShared<FBrowserManager>();
    int32 Loaded = -1;
    bool bEmpty = false;
    Alone->LoadURL(FWideString(u"https://page.test/"), {}, {}, {}, {},
                   [&](const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser, int32* Result)
                   {
                       Loaded = *Result;
                       bEmpty = !Browser->BrowserId.IsSet() && Browser->ListenerId == 0;
                   });
    EXPECT_EQ(Loaded, 1);
    EXPECT_TRUE(bEmpty);
}

TEST_F(BrowserManagerTest, EachCallGetsOneReplyAndThePageOnlySuccessOrFailure)
{
    int64 Pending = 0;
    FJsBridgeObject Game;
    Game.Add(u"values", AnswerWith(FJsBridgeResult(TVariantIndex<1>(),
                                                   TArray<FJsBridgeOwnedValue>{FJsBridgeOwnedValue(int32(7))})));
    Game.Add(u"quiet", AnswerWith(FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_Success))));
    Game.Add(u"refuse", AnswerWith(FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_InvalidParameters))));
    Game.Add(u"later",
             [&Pending](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*,
                        const FJsBridgeCall& Call)
             {
                 Pending = Call.CallbackId;
                 Out = FJsBridgeResult(TVariantIndex<2>());
             });
    BindGame(std::move(Game));
    const uint64 Browser = Open();
    ASSERT_NE(Browser, 0u);
    OverlayLines(u"");

    const int64 Values = Inject(Browser, "VALUES");
    const int64 Quiet = Inject(Browser, "quiet");
    const int64 Refused = Inject(Browser, "refuse");
    const int64 Unknown = Inject(Browser, "missing");
    const int64 Later = Inject(Browser, "later");
    const int64 NoBrowser = Inject(Browser + 50, "values");
    Tick();
    EXPECT_EQ(ReplyOf(Values), "ok:[7]");
    EXPECT_EQ(ReplyOf(Quiet), "failed:[]");
    EXPECT_EQ(ReplyOf(Refused), "failed:[]");
    EXPECT_EQ(ReplyOf(Unknown), "failed:[]");
    EXPECT_EQ(ReplyOf(NoBrowser), "failed:[]");
    EXPECT_EQ(ReplyOf(Later), "none");
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVOverlay");
    const std::vector<std::u16string> Expected = {
        u"Error(TAV_InvalidParameters) processing javascript bridge call: <Redacted>.<Redacted>",
        u"Error(TAV_NotFound) processing javascript bridge call: <Redacted>.<Redacted>",
        u"Error(TAV_NotFound) processing javascript bridge call: <Redacted>.<Redacted>"};
    EXPECT_EQ(Lines, Expected) << "Error 0 logs nothing";

    // The later answer: an Async one sends nothing, Values then exactly one reply.
    ASSERT_EQ(Pending, Later);
    EXPECT_FALSE(Manager->InvokeJavascriptCallback(Later, FJsBridgeResult(TVariantIndex<2>())));
    EXPECT_EQ(ReplyOf(Later), "none");
    EXPECT_EQ(
        OverlayLines(u"FBrowserManager::InvokeJavascriptCallback called with an Async result.  This has no effect."),
        1);
    EXPECT_TRUE(Manager->InvokeJavascriptCallback(
        Later, FJsBridgeResult(TVariantIndex<1>(), TArray<FJsBridgeOwnedValue>{FJsBridgeOwnedValue(u"done")})));
    EXPECT_EQ(ReplyOf(Later), "ok:[\"done\"]");
    EXPECT_TRUE(Manager->InvokeJavascriptCallback(99, FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_Canceled))));
    EXPECT_EQ(OverlayLines(u"Sending error(TAV_Canceled) to callback 99."), 1);
    EXPECT_EQ(ReplyOf(99), "failed:[]");
}

TEST_F(BrowserManagerTest, ABridgeServesOnlyTheOriginItsBrowserLoaded)
{
    int32 Runs = 0;
    FJsBridgeObject Game;
    Game.Add(u"receipt", AnswerWith(FJsBridgeResult(TVariantIndex<1>()), &Runs));
    BindGame(std::move(Game));
    const uint64 Browser = Open(u"HTTPS://Page.Test:443/checkout?x=1");
    OverlayLines(u"");
    const int64 Own = Inject(Browser, "receipt");
    const int64 Upper = Inject(Browser, "receipt", "https://PAGE.test");
    const int64 Elsewhere = Inject(Browser, "receipt", "https://evil.test");
    const int64 OtherPort = Inject(Browser, "receipt", "https://page.test:8443");
    Tick();
    EXPECT_EQ(ReplyOf(Own), "ok:[]");
    EXPECT_EQ(ReplyOf(Upper), "ok:[]");
    EXPECT_EQ(ReplyOf(Elsewhere), "failed:[]");
    EXPECT_EQ(ReplyOf(OtherPort), "failed:[]");
    EXPECT_EQ(Runs, 2) << "refused before the function runs";
    EXPECT_EQ(OverlayLines(u"Error(TAV_AccessDenied) processing javascript bridge call: <Redacted>.<Redacted>"), 2);

    // A host that does not tell the origin is served, with one Warning per browser.
    const uint64 Second = Open();
    for (const uint64 Id : {Browser, Browser, Second})
        Inject(Id, "receipt", "");
    Tick();
    EXPECT_EQ(Runs, 5);
    EXPECT_EQ(OverlayLines(u"cannot be checked"), 2);
}

TEST_F(BrowserManagerTest, ACallBeforeItsBrowsersLoadIsProcessedFails)
{
    const TSharedPointer<int32> Runs = MakeShared<int32>(0);
    FJsBridgeObject Game;
    Game.Add(u"act", AnswerWith(FJsBridgeResult(TVariantIndex<1>()), Runs.Get()));
    BindGame(std::move(Game));
    const uint64 First = Open();
    ASSERT_NE(First, 0u);
    // The next browser's load completion waits in the host while its page already calls.
    Control<TAVHeadless_HoldLoads_Fn>("TAVHeadless_HoldLoads")(1);
    uint64 Loaded = 0;
    Manager->LoadURL(FWideString(u"https://page.test/second"), {}, {}, {}, {},
                     [&Loaded](const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser, int32*)
                     { Loaded = Browser->BrowserId.GetValue(); });
    const uint64 Next = Control<TAVHeadless_GetLastBrowserId_Fn>("TAVHeadless_GetLastBrowserId")();
    const int64 Early = Inject(Next, "act");
    Tick();
    EXPECT_EQ(ReplyOf(Early), "failed:[]");
    EXPECT_EQ(*Runs, 0) << "no function runs, in no other browser's context";
    Control<TAVHeadless_HoldLoads_Fn>("TAVHeadless_HoldLoads")(0);
    Tick();
    ASSERT_EQ(Loaded, Next);
    const int64 After = Inject(Next, "act");
    Tick();
    EXPECT_EQ(ReplyOf(After), "ok:[]");
    EXPECT_EQ(*Runs, 1);
}

TEST_F(BrowserManagerTest, EveryStatusFunctionHearsEveryBrowserUntilItCloses)
{
    std::vector<int32> FirstHeard;
    std::vector<int32> SecondHeard;
    const uint64 First = Open(u"https://page.test/1", &FirstHeard);
    const uint64 Second = Open(u"https://page.test/2", &SecondHeard);
    ASSERT_TRUE(First && Second);
    // Another manager's browser is not heard.
    const TSharedPointer<FBrowserManager> Other = MakeShared<FBrowserManager>();
    ASSERT_EQ(Other->RegisterBindings(Platform->Platform, Overlay), TAV_Success);
    std::vector<int32> OtherHeard;
    uint64 Foreign = 0;
    Other->LoadURL(
        FWideString(u"https://page.test/3"), {}, {}, {},
        [&OtherHeard](const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*, int32 Status)
        { OtherHeard.push_back(Status); },
        [&Foreign](const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser, int32*)
        { Foreign = Browser->BrowserId.GetValue(); });
    Tick();
    auto Emit = Control<TAVHeadless_EmitStatus_Fn>("TAVHeadless_EmitStatus");
    Emit(First, 1);
    Emit(Second, 0);
    Emit(Foreign, 1);
    Tick();
    const int32 A = int32(First) * 100, B = int32(Second) * 100;
    EXPECT_EQ(FirstHeard, (std::vector<int32>{A + 1, B + 0}));
    EXPECT_EQ(SecondHeard, (std::vector<int32>{A + 1, B + 0}));
    EXPECT_EQ(OtherHeard, (std::vector<int32>{1}));

    // Close(false): out of the map at once, the host told on the next tick.
    FBrowserInstance* Instance = Manager->FindBrowser(First);
    ASSERT_NE(Instance, nullptr);
    Instance->Close(Platform->Platform, false);
    EXPECT_EQ(Manager->FindBrowser(First), nullptr);
    auto HostHas = [this](uint64 Id)
    { return Control<TAVHeadless_GetScriptCount_Fn>("TAVHeadless_GetScriptCount")(Id) >= 0; };
    EXPECT_TRUE(HostHas(First));
    Tick();
    EXPECT_FALSE(HostHas(First));
    // The closed browser's listener is gone; the other listener still hears the browser that stays.
    FirstHeard.clear();
    SecondHeard.clear();
    Emit(First, 1);
    Emit(Second, 1);
    Tick();
    EXPECT_TRUE(FirstHeard.empty());
    EXPECT_EQ(SecondHeard, (std::vector<int32>{B + 1}));

    // Close(true) on a kept pointer, then again: the second finds no ids.
    FBrowserInstance* Kept = Manager->FindBrowser(Second);
    ASSERT_NE(Kept, nullptr);
    const TSharedPointer<FBrowserInstance> Hold = MakeShared<FBrowserInstance>(*Kept);
    Kept->Close(Platform->Platform, true);
    EXPECT_FALSE(HostHas(Second));
    EXPECT_EQ(Manager->FindBrowser(Second), nullptr);
    Hold->Close(Platform->Platform, true);
    Hold->Close(Platform->Platform, true);
    EXPECT_FALSE(Hold->BrowserId.IsSet());
    EXPECT_EQ(Hold->ListenerId, 0u);
}

TEST_F(BrowserManagerTest, AFailedLoadHandsATemporaryInstanceWhoseCloseRemovesTheListener)
{
    Control<TAVHeadless_SetLoadResult_Fn>("TAVHeadless_SetLoadResult")(2, 0);
    std::vector<int32> Heard;
    int32 Code = 0;
    Manager->LoadURL(
        FWideString(u"https://page.test/"), {}, {}, {},
        [&Heard](const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*, int32 Status)
        { Heard.push_back(Status); },
        [&](const TSharedPointer<FVaveRazidPlatform>& Pinned, FBrowserInstance* Browser, int32* Result)
        {
            Code = *Result;
            EXPECT_FALSE(Browser->BrowserId.IsSet());
            EXPECT_NE(Browser->ListenerId, 0u);
            Browser->Close(Pinned, true);
            EXPECT_EQ(Browser->ListenerId, 0u);
        });
    Tick();
    EXPECT_EQ(Code, 2);
    EXPECT_EQ(Manager->CopyBrowserContexts().Num(), 0);
}

// What may carry a token or an exchange code: https anywhere, plain http only to this machine's loopback names.
TEST(SecureOrLoopbackPage, HttpsAnywhereAndPlainHttpOnlyToThisMachine)
{
    const struct
    {
        const char16_t* Url;
        bool bAllowed;
    } Cases[] = {
        {u"https://store.test/purchase", true},
        {u"HTTPS://Store.Test:8443/purchase?x=1", true},
        {u"http://localhost/purchase", true},
        {u"http://127.0.0.1:8089/purchase", true},
        {u"http://[::1]:8089/purchase", true},
        {u"http://someone@127.0.0.1/purchase", true},
        {u"http://10.0.0.7/purchase", false},
        {u"http://198.18.0.1:8089/purchase", false},
        {u"http://localhost.store.test/purchase", false},
        {u"http://127.0.0.1.store.test/purchase", false},
        {u"http://127.0.0.1@store.test/purchase", false},
        {u"file:///tmp/purchase.html", false},
        {u"store.test/purchase", false},
        {u"", false},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(IsSecureOrLoopbackPage(FWideString(Case.Url)), Case.bAllowed)
            << TavTest::Narrow(FWideString(Case.Url));
}
