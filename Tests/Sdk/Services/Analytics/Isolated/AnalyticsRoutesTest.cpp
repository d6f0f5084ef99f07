/// \file The analytics client's two routes against the local backend's analytics sink: session start, cached
/// events with the dropped count, the platform's heartbeat, the client token on the authenticated route only, the
/// token route kept disabled for a base URL without TLS, and an environment change replacing both providers. A
/// process of its own: the providers' uploads and the module loads are process-wide.
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Analytics/EtAnalyticsProvider.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
using Vell::Tarnwick::FAnalyticsClient;

double GSeconds = 5000.0;
double DrivenSeconds()
{
    return GSeconds;
}

// ---- Against the local backend's analytics sink -------------------------------------------------------------

class AnalyticsClientBackendTest : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Backend().Control("POST", "/control/analytics/clear");
        FEtAnalyticsProvider::ResetUploadMarkerForTesting();
    }
    void TearDown() override
    {
        Made.reset();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"AnalyticsET"), false);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    std::u16string BaseUrl() const { return std::u16string(*TavTest::WidenBytes(Backend().Url() + "/a/")); }
    void Make(const std::u16string& Extra = u"")
    {
        Config.Add(
            (u"[HTTP]\nAllowedDomains=127.0.0.1\n[SDKAnalytics]\nBaseUrl=\"" + BaseUrl() + u"\"\n" + Extra).c_str());
        Made = std::make_unique<TavTest::FTestPlatform>();
        ASSERT_TRUE(Made->Platform);
        Client = (*Made)->GetComponent<FAnalyticsClient>();
    }
    // Every event of every upload: (authorization header, event object).
    std::vector<std::pair<std::string, FJsonVariant>> Events() const
    {
        std::vector<std::pair<std::string, FJsonVariant>> Out;
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/analytics", ""));
        if (const FJsonElementArray* Uploads = Log.GetArray())
        {
            for (const FJsonVariant& Upload : *Uploads)
            {
                const std::string Authorization = TavTest::WebMember(Upload.GetMember(u"headers"), u"Authorization");
                if (const FJsonElementArray* List = Upload.GetMember(u"document").GetMember(u"Events").GetArray())
                {
                    for (const FJsonVariant& Event : *List)
                        Out.emplace_back(Authorization, Event);
                }
            }
        }
        return Out;
    }
    size_t Count(const char* Name, bool bAuthorized) const
    {
        size_t Found = 0;
        for (const auto& [Authorization, Event] : Events())
            Found += TavTest::WebMember(Event, u"EventName") == Name && Authorization.empty() != bAuthorized;
        return Found;
    }
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        return TavTest::TickPlatformUntil(*Made->Platform, Done, Seconds);
    }

    // Hands every cached payload to the backend while the providers live (their requests go with them).
    void FlushProviders() { TavTest::FlushAnalyticsProviders(*Client); }

    TavTest::FTestConfigStore Config{u"AnalyticsClientBackendTest.ini"};
    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FAnalyticsClient> Client;
};

TEST_F(AnalyticsClientBackendTest, BothRoutesUploadAndOnlyTheAuthenticatedOneCarriesTheClientToken)
{
    Make();
    ASSERT_TRUE(Client->GetRoute(0).Provider) << "route 0 starts with its base URL";
    EXPECT_FALSE(Client->GetRoute(1).Provider) << "no client token before the first tick";
    // The token arrives through the task manager on the first ticks.
    ASSERT_TRUE(TickUntil([&] { return Client->GetRoute(1).Provider.IsValid(); }, 5.0))
        << "state " << int(Client->GetState()) << " header " << Client->GetClientAuthHeader().IsSet() << " enabled "
        << Client->GetRoute(1).bEnabled << " paused " << Client->IsPaused();
    EXPECT_EQ(Client->GetClientAuthHeader().GetValue(), FWideString(u"Bearer client-token-for-tests"));

    Client->RecordEvent(u"Both", {FAnalyticsAttribute(u"K", FWideString(u"v"))}, true, 1);
    Client->RecordEvent(u"OnlyAuthenticated", {}, true, 2);
    (*Made)->RecordHttpRetryMetric(u"svc", u"op");
    FlushProviders();
    ASSERT_TRUE(TickUntil([&] { return Count("OnlyAuthenticated", true) == 1 && Count("Both", false) == 1; }));
    EXPECT_EQ(Count("SessionStart", false), 1u);
    EXPECT_EQ(Count("SessionStart", true), 1u);
    EXPECT_EQ(Count("Both", true), 1u);
    EXPECT_EQ(Count("OnlyAuthenticated", false), 0u);
    EXPECT_EQ(Count("DEVERU.HTTP.Retry", false), 1u);
    EXPECT_EQ(Count("DEVERU.HTTP.Retry", true), 0u);
    for (const auto& [Authorization, Event] : Events())
    {
        EXPECT_EQ(Authorization.empty() ? "" : Authorization,
                  Authorization.empty() ? "" : "Bearer client-token-for-tests");
        // The session attributes ride on every later event of the session.
        EXPECT_EQ(TavTest::WebMember(Event, u"SDKVer"), "1.16.0-27024038") << TavTest::WebMember(Event, u"EventName");
        EXPECT_EQ(TavTest::WebMember(Event, u"ProductName"), "Sample Game");
    }
}

TEST_F(AnalyticsClientBackendTest, AnHttpBaseUrlKeepsTheTokenRouteDisabled)
{
    Make(u"AltBaseUrl=\"http://data.example/\"\n");
    TickUntil([] { return false; }, 0.5);
    EXPECT_TRUE(Client->GetClientAuthHeader().IsSet());
    EXPECT_TRUE(Client->GetRoute(0).bEnabled);
    EXPECT_FALSE(Client->GetRoute(1).bEnabled) << "an alternative server without TLS";
    EXPECT_FALSE(Client->GetRoute(1).Provider);
    Client->RecordEvent(u"Waits", {}, true, 2);
    EXPECT_EQ(Client->GetRoute(1).Cache.Num(), 1);
}

TEST_F(AnalyticsClientBackendTest, CachedEventsFlushIntoTheFirstSessionWithTheDroppedCount)
{
    FPlatformClockSeam::SetForTesting(&DrivenSeconds, nullptr);
    Config.Add(u"[SDKAnalytics]\nBaseUrl=\n");
    Made = std::make_unique<TavTest::FTestPlatform>();
    Client = (*Made)->GetComponent<FAnalyticsClient>();
    for (int32 Index = 0; Index < 10; ++Index)
    {
        Client->RecordEvent(FWideString::Sprintf(u"Cached%d", Index), {}, true, 0);
        GSeconds += 40.0;
    }
    ASSERT_FALSE(Client->GetRoute(0).Provider);
    Config.Add((u"[HTTP]\nAllowedDomains=127.0.0.1\n[SDKAnalytics]\nBaseUrl=\"" + BaseUrl() + u"\"\n").c_str());
    Client->ReloadConfig();
    ASSERT_TRUE(Client->GetRoute(0).Provider);
    EXPECT_EQ(Client->GetRoute(0).Cache.Num(), 0);
    EXPECT_EQ(Client->GetRoute(0).NumDroppedEvents, 0) << "reset by the session start";
    FlushProviders();
    ASSERT_TRUE(TickUntil([&] { return Count("Cached9", false) == 1; }));
    EXPECT_EQ(Count("Cached1", false), 0u);
    EXPECT_EQ(Count("Cached2", false), 1u);
    for (const auto& [Authorization, Event] : Events())
    {
        if (TavTest::WebMember(Event, u"EventName") == "SessionStart")
        {
            double Dropped = -1;
            Event.GetMember(u"NumDroppedEvents").TryGetDouble(Dropped);
            // Cached0, Cached1 and the overlay's start event recorded when the platform was made.
            EXPECT_EQ(Dropped, 3.0);
        }
    }
}

TEST_F(AnalyticsClientBackendTest, TheSixtySecondHeartbeatReachesTheBackendWithItsComponentsJson)
{
    FPlatformClockSeam::SetForTesting(&DrivenSeconds, nullptr);
    Make();
    for (int32 Tick = 0; Tick < 61; ++Tick)
    {
        GSeconds += 1.0;
        (*Made)->Tick();
    }
    FlushProviders();
    ASSERT_TRUE(TickUntil([&] { return Count("DEVERU.Heartbeat", false) == 1; }));
    for (const auto& [Authorization, Event] : Events())
    {
        if (TavTest::WebMember(Event, u"EventName") == "DEVERU.Heartbeat")
        {
            const FJsonVariant Components = Event.GetMember(u"Components");
            double Ticks = 0;
            Components.GetMember(u"Platform").GetMember(u"NumTicks").TryGetDouble(Ticks);
            EXPECT_GE(Ticks, 59.0);
            double Users = -1;
            Components.GetMember(u"Auth").GetMember(u"CurrentLoggedInUsers").TryGetDouble(Users);
            EXPECT_EQ(Users, 0.0);
        }
    }
}

// A recorded event waits in the provider's payload for the minute's schedule and then leaves while the platform runs.
TEST_F(AnalyticsClientBackendTest, RecordedEventsLeaveOnTheMinuteScheduleWithoutARelease)
{
    FPlatformClockSeam::SetForTesting(&DrivenSeconds, nullptr);
    Make();
    Client->RecordEvent(u"OnSchedule", {}, true, 0);
    const auto TickFor = [&](int32 Seconds)
    {
        for (int32 Tick = 0; Tick < Seconds; ++Tick)
        {
            GSeconds += 1.0;
            (*Made)->Tick();
        }
    };
    TickFor(30);
    TickUntil([] { return false; }, 0.5);
    EXPECT_EQ(Count("OnSchedule", false), 0u) << "before the schedule's first point";
    TickFor(31);
    EXPECT_TRUE(TickUntil([&] { return Count("OnSchedule", false) == 1; }));
}

// A change of the platform's environment hands what each provider holds to the backend, then replaces both providers,
// each starting a new session that reports the new environment.
TEST_F(AnalyticsClientBackendTest, AnEnvironmentChangeFlushesAndReplacesBothProviders)
{
    Make();
    ASSERT_TRUE(TickUntil([&] { return Client->GetRoute(1).Provider.IsValid(); }, 5.0));
    const auto Before0 = Client->GetRoute(0).Provider;
    const auto Before1 = Client->GetRoute(1).Provider;
    Client->RecordEvent(u"BeforeChange", {}, true, 1);
    (*Made)->SetEnvironmentForTesting(u"gamedev");
    Client->ReloadConfig();
    ASSERT_TRUE(Client->GetRoute(0).Provider);
    ASSERT_TRUE(Client->GetRoute(1).Provider);
    EXPECT_NE(Client->GetRoute(0).Provider.Get(), Before0.Get());
    EXPECT_NE(Client->GetRoute(1).Provider.Get(), Before1.Get());
    EXPECT_EQ(Client->GetRoute(0).Provider->GetConfig().AppEnvironment, FWideString(u"GameDev"));
    // The old providers are gone with nothing of theirs left behind.
    ASSERT_TRUE(TickUntil([&] { return Count("SessionEnd", false) == 1 && Count("SessionEnd", true) == 1; }));
    EXPECT_EQ(Count("BeforeChange", false), 1u);
    EXPECT_EQ(Count("BeforeChange", true), 1u);

    FlushProviders();
    ASSERT_TRUE(TickUntil([&] { return Count("SessionStart", false) == 2 && Count("SessionStart", true) == 2; }));
    const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/analytics", ""));
    size_t GameDev = 0;
    for (const FJsonVariant& Upload : *Log.GetArray())
        GameDev += TavTest::WebMember(Upload, u"raw_query").find("AppEnvironment=GameDev") != std::string::npos;
    EXPECT_GE(GameDev, 2u) << "one first upload of each new session";
}

// What the client holds at shutdown, the providers' "SessionEnd" included, reaches the backend: the providers are
// dropped only once their final uploads are done.
TEST_F(AnalyticsClientBackendTest, ShutdownDeliversTheFinalUploadsOfBothRoutes)
{
    Make();
    ASSERT_TRUE(TickUntil([&] { return Client->GetRoute(1).Provider.IsValid(); }, 5.0));
    Client->RecordEvent(u"AtExit", {}, true, 1);
    Client.Reset();
    Made.reset();
    EXPECT_EQ(Count("AtExit", false), 1u);
    EXPECT_EQ(Count("AtExit", true), 1u);
    EXPECT_EQ(Count("SessionEnd", false), 1u);
    EXPECT_EQ(Count("SessionEnd", true), 1u);
}
} // namespace
