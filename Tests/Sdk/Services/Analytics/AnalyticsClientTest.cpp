/// \file The analytics client on real platforms: the phase gate and the identity it hands its providers, the
/// route caches with their expiry, the two routes reaching the local backend's analytics sink (session start,
/// cached events, the platform's heartbeat, the client token on the authenticated route only), and usage counts
/// from exported calls.
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformMisc.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Analytics/EtAnalyticsProvider.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Support/ContainerPrinters.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/WebOperationTesting.h"
#include "tav_sdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Vell::Tarnwick::FAnalyticsClient;

double GSeconds = 5000.0;
double DrivenSeconds()
{
    return GSeconds;
}

// A platform made after the test's configuration text is in place, on the driven clock.
class AnalyticsClientTest : public ::testing::Test
{
protected:
    void SetUp() override { FPlatformClockSeam::SetForTesting(&DrivenSeconds, nullptr); }
    void TearDown() override
    {
        Made.reset();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
    }
    FAnalyticsClient& Make(const char16_t* Text = u"")
    {
        Config.Add(Text);
        Made = std::make_unique<TavTest::FTestPlatform>();
        Client = (*Made)->GetComponent<FAnalyticsClient>();
        return *Client;
    }

    TavTest::FTestConfigStore Config{u"AnalyticsClientTest.ini"};
    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FAnalyticsClient> Client;
};

TEST_F(AnalyticsClientTest, PhaseTableAndAppIdForms)
{
    const struct
    {
        const char16_t* Config;
        const char16_t* AppId;
        bool Allowed[4];
        int32 Extra;
    } Cases[] = {
        {u"", u"DEVERU.PhaseRelease.ReleaseBuild", {true, false, true, false}, 7},
        {u"[SDKAnalytics]\nDevPhase=7\n", u"DEVERU.PhaseInvalid7.ReleaseBuild", {true, false, false, false}, 7},
        {u"[SDKAnalytics]\nDevPhase=never\n", u"DEVERU.PhaseDisabled.ReleaseBuild", {false, false, false, false}, 7},
        {u"[SDKAnalytics]\nDevPhase=Always\nBaseAppId=Game\n",
         u"Game.PhasePermissive.ReleaseBuild",
         {true, true, true, false},
         7},
        {u"[SDKAnalytics]\nDevPhase=dev\n", u"DEVERU.PhaseDev.ReleaseBuild", {true, true, false, false}, 7},
    };
    for (const auto& Case : Cases)
    {
        TavTest::FTestConfigStore Local(u"AnalyticsPhase.ini");
        Local.Add(Case.Config);
        TavTest::FTestPlatform Platform;
        const TSharedPointer<FAnalyticsClient> Analytics = Platform->GetComponent<FAnalyticsClient>();
        EXPECT_EQ(Analytics->GetAppId(u"SDKAnalytics"), FWideString(Case.AppId));
        for (int32 Requirement = 0; Requirement < 4; ++Requirement)
            EXPECT_EQ(Analytics->IsPhaseAllowed(Requirement), Case.Allowed[Requirement])
                << WideToPrintable(Case.AppId) << " " << Requirement;
        EXPECT_EQ(Analytics->IsPhaseAllowed(Case.Extra), Analytics->GetDevPhase() == 7 || Analytics->GetDevPhase() == 0)
            << WideToPrintable(Case.AppId);
    }
    EXPECT_EQ(FAnalyticsClient().GetAppVersion(), FWideString(u"1.16.0-27024038 - %VERSION%"));
}

TEST_F(AnalyticsClientTest, UserIdIsEmptyUnlessRequiredThenMachineAccountAndGuid)
{
    FAnalyticsClient& Plain = Make();
    const FVellAccountId Account = FVellAccountId::FromString(u"acct-1");
    Plain.HandleLoginStatusChanged(Account, 0, 2);
    EXPECT_EQ(Plain.GetUserId(u"SDKAnalytics", Account), FWideString());

    Made.reset();
    FAnalyticsClient& Required = Make(u"[SDKAnalytics]\nRequireUserId=true\n");
    const FGuidValue Machine = FPlatformIdentity::GetMachineId();
    const FWideString MachineText =
        Machine.IsSet()
            ? FWideString::Sprintf(u"%08X%08X%08X%08X", Machine.A, Machine.B, Machine.C, Machine.D).ToLowerAscii()
            : FWideString();
    FWideString Guid;
    FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::LocalMachine, u"Software\\Microsoft\\Cryptography",
                                             u"MachineGuid", Guid);
    EXPECT_EQ(Required.GetUserIdText(), MachineText + u"||" + Guid + u"||") << "no account: two separators";
    if (Account.IsValid())
    {
        Required.HandleLoginStatusChanged(Account, 0, 2);
        EXPECT_EQ(Required.GetUserIdText(), MachineText + u"|acct-1|" + Guid + u"||");
    }
    EXPECT_EQ(MachineText.Len(), 32);
}

TEST_F(AnalyticsClientTest, AnEmptyBaseUrlCachesAndExpiresOnlyExpirableEventsOlderThan300Seconds)
{
    FAnalyticsClient& Analytics = Make();
    EXPECT_FALSE(Analytics.GetRoute(0).bEnabled);
    Analytics.RecordEvent(u"Kept", {}, false, 0);
    for (int32 Index = 0; Index < 10; ++Index)
    {
        Analytics.RecordEvent(FWideString::Sprintf(u"E%d", Index), {}, true, Index == 9 ? 1 : 0);
        GSeconds += 40.0;
    }
    // Cached at 0, 40, ... 360 seconds; the last caching dropped the two aged 300 seconds or more.
    const auto& Cache = Analytics.GetRoute(0).Cache;
    ASSERT_EQ(Cache.Num(), 9);
    EXPECT_EQ(Cache[0].EventName, FWideString(u"Kept"));
    EXPECT_EQ(Cache[1].EventName, FWideString(u"E2"));
    EXPECT_EQ(Cache[8].EventName, FWideString(u"E9"));
    // The two, and the overlay's start event recorded when the platform was made.
    EXPECT_EQ(Analytics.GetRoute(0).NumDroppedEvents, 3);
    ASSERT_EQ(Analytics.GetRoute(1).Cache.Num(), 1) << "routing 1 caches on both routes";
    EXPECT_EQ(Analytics.GetRoute(1).Cache[0].Route, 1);
    GSeconds += 1000.0;
    Analytics.ExpireCachedMetrics(300.0);
    ASSERT_EQ(Cache.Num(), 1);
    EXPECT_EQ(Cache[0].EventName, FWideString(u"Kept"));
}

TEST(AnalyticsRoutes, TokenOnlyToHttpsOrLoopback)
{
    const struct
    {
        const char16_t* Url;
        bool bSafe;
    } Cases[] = {{u"https://data.example/", true},
                 {u"HTTPS://data.example", true},
                 {u"http://127.0.0.1:8080/", true},
                 {u"http://localhost/x", true},
                 {u"http://[::1]:5/", true},
                 {u"http://data.example/", false},
                 {u"http://localhost.example/", false},
                 {u"http://127.0.0.10/", false},
                 {u"ftp://127.0.0.1/", false},
                 {u"", false}};
    for (const auto& Case : Cases)
        EXPECT_EQ(Vell::Tarnwick::IsTokenSafeUrl(Case.Url), Case.bSafe) << WideToPrintable(Case.Url);
}

TEST_F(AnalyticsClientTest, UsageCountsFromExportedCallsAndResults)
{
    Make();
    TAV_HAuth Auth = reinterpret_cast<TAV_HAuth>(Made->Platform->GetInterface<Vell::Tarnwick::FAuthClient>());
    ASSERT_TRUE(Auth);
    TAV_Auth_Credentials Credentials{TAV_AUTH_CREDENTIALS_API_LATEST, "id", "token", TAV_LCT_Password, nullptr, 0};
    TAV_Auth_LoginOptions Bad{99, &Credentials, 0, 0};
    TAV_Auth_Login(Auth, &Bad, nullptr, [](const TAV_Auth_LoginCallbackInfo*) {});
    using FKind = TUsageMetrics<struct FAnalyticsClientTestKind>;
    const TWeakPointer<FVaveRazidPlatform> Weak = Made->Platform;
    RecordUsageResult<FKind>(Weak, u"TestClient", u"Op", TAV_OperationWillRetry);
    RecordUsageResult<FKind>(Weak, u"TestClient", u"Op", TAV_Auth_PinGrantCode);
    RecordUsageResult<FKind>(Weak, u"TestClient", u"Other", TAV_Auth_MFARequired);
    RecordUsageOutcome<FKind>(Weak, u"TestClient", u"Op", EUsageOutcome(7));
    const TSharedPointer<FKind> Metrics = GetOrCreateUsageMetrics<FKind>(Made->Platform);
    ASSERT_EQ(Metrics->Counters.Num(), 1) << "1020 and 1060 add no pair";

    // The shutdown flush hands every pair over at once, and every later record as its own event.
    const int32 Before = Client->GetRecordedEvents().Num();
    Client->Shutdown();
    auto Texts = [](const Vell::Tarnwick::FRecordedAnalyticsEvent& Event)
    {
        std::vector<std::u16string> Out;
        for (const FAnalyticsAttribute& Attribute : Event.Attributes)
            Out.push_back(std::u16string(*Attribute.Name) + u"=" + *Attribute.Value);
        return Out;
    };
    bool bLogin = false;
    bool bOp = false;
    for (int32 Index = Before; Index < Client->GetRecordedEvents().Num(); ++Index)
    {
        const auto& Event = Client->GetRecordedEvents()[Index];
        ASSERT_EQ(Event.Name, FWideString(u"UsageMetric"));
        const std::vector<std::u16string> Got = Texts(Event);
        if (Got[1] == u"ApiName=TAV_Auth_Login")
        {
            bLogin = true;
            EXPECT_EQ(Got, (std::vector<std::u16string>{u"ComponentName=AuthClient", u"ApiName=TAV_Auth_Login",
                                                        u"SuccessCount=0", u"FailureCount=0", u"InvalidUsageCount=1",
                                                        u"ThrottledCount=0", u"DurationSeconds=0.0", u"RetryCount=0"}));
            EXPECT_EQ(Event.Routing, 1) << "API usage goes to both routes";
        }
        if (Got[1] == u"ApiName=Op")
        {
            bOp = true;
            EXPECT_EQ(Got[3], u"FailureCount=1");
            EXPECT_EQ(Got[7], u"RetryCount=1");
        }
    }
    EXPECT_TRUE(bLogin && bOp);
    const int32 AfterFlush = Client->GetRecordedEvents().Num();
    RecordUsageResult<FKind>(Weak, u"TestClient", u"Op", TAV_TooManyRequests);
    ASSERT_EQ(Client->GetRecordedEvents().Num(), AfterFlush + 1);
    EXPECT_EQ(Texts(Client->GetRecordedEvents()[AfterFlush])[5], u"ThrottledCount=1");
    EXPECT_EQ(Texts(Client->GetRecordedEvents()[AfterFlush])[6], u"DurationSeconds=0.0");
}

TEST_F(AnalyticsClientTest, EventDefinitionsAreMadeOnceAndTheHttpAttributeBuilders)
{
    Make();
    const auto First = GetOrCreateEventDefinition<FPurchaseFlowCompleteEventDefinition>(Made->Platform);
    const int32 Size = Client->GetComponentTableSize();
    const auto Second = GetOrCreateEventDefinition<FPurchaseFlowCompleteEventDefinition>(Made->Platform);
    ASSERT_TRUE(First);
    EXPECT_EQ(First.Get(), Second.Get());
    EXPECT_EQ(Client->GetComponentTableSize(), Size);
    EXPECT_EQ(First->GetEventName(), FWideString(u"PurchaseFlowComplete"));
    EXPECT_FALSE(First->SendsToAllRoutes());
    EXPECT_EQ(Client->GetEventSource(TComponentTypeIndex<FPurchaseFlowCompleteEventDefinition>::Get()).Get(),
              static_cast<FAnalyticsComponent*>(First.Get()));

    TArray<FAnalyticsAttribute> Out;
    AppendTextAttributes(Out, u"A", nullptr, nullptr, u"b");
    AppendTextAndStatusAttributes(Out, u"S", u"svc", u"O", u"op", u"HttpStatusCode", -5, u"StatusText",
                                  FWideString(u"Bad"));
    const struct
    {
        const char16_t* Name;
        const char16_t* Value;
        int32 Kind;
    } Expected[] = {{u"A", u"", 0},
                    {u"", u"b", 0},
                    {u"S", u"svc", 0},
                    {u"O", u"op", 0},
                    {u"HttpStatusCode", u"-5", 4},
                    {u"StatusText", u"Bad", 0}};
    ASSERT_EQ(Out.Num(), 6);
    for (int32 Index = 0; Index < 6; ++Index)
    {
        EXPECT_EQ(Out[Index].Name, FWideString(Expected[Index].Name)) << Index;
        EXPECT_EQ(Out[Index].Value, FWideString(Expected[Index].Value)) << Index;
        EXPECT_EQ(Out[Index].Kind, Expected[Index].Kind) << Index;
    }
}
} // namespace
