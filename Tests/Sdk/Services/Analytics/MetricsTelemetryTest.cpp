/// \file The Metrics interface through its exports (every wrong form of its options, player sessions reported to
/// the local backend's metrics sink with their backend session ids, the 120-second heartbeat on driven ticks) and
/// the telemetry component's sessions, heartbeat catch-up and uploads to the telemetry sink.
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Analytics/MetricsClient.h"
#include "Sdk/Services/Analytics/TelemetryClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/WebOperationTesting.h"
#include "tav_sdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Vell::Tarnwick::FMetricsClient;
using Vell::Tarnwick::FTelemetryClient;

// The one way these tests log a product user in: Connect's login state, then the platform's relay.
void SeedProductUserLogin(FVaveRazidPlatform& Platform, FProductUserId User, bool bLoggedIn)
{
    // The login state is stored before the status change is relayed, so a listener that asks
    // Connect during the relay already finds the new state. Logging out relays the same two status
    // values in the opposite order. A failed ASSERT leaves only this helper, not the calling test.
    const auto Connect = Platform.GetComponent<FConnectComponent>();
    ASSERT_TRUE(Connect);
    if (bLoggedIn)
    {
        Connect->SetLoginStateForTesting(User,
                                         TOptionalValue<FConnectLoginState>(FConnectLoginState{u"pu-token", 1e9}));
        Platform.RelayConnectLoginStatusChanged(User, 0, 2);
    }
    else
    {
        Connect->SetLoginStateForTesting(User, TOptionalValue<FConnectLoginState>());
        Platform.RelayConnectLoginStatusChanged(User, 2, 0);
    }
}

TAV_HMetrics MetricsHandle(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    // The C handle is the client's own address under another type, so it is usable only while the
    // platform keeps that client.
    return reinterpret_cast<TAV_HMetrics>(Platform->GetInterface<Vell::Tarnwick::FMetricsClient>());
}

TAV_Metrics_BeginPlayerSessionOptions Begin(const char* External, int32 Version = 1)
{
    // Value initialization zeroes what is not set below. The id is stored as a bare pointer, so
    // the caller's text has to outlive the call that uses these options.
    TAV_Metrics_BeginPlayerSessionOptions Options{};
    Options.ApiVersion = Version;
    Options.AccountIdType = TAV_MAIT_External;
    Options.AccountId.External = External;
    Options.DisplayName = "Player One";
    Options.ControllerType = TAV_UCT_GamepadControl;
    return Options;
}

TAV_Metrics_EndPlayerSessionOptions End(const char* External, int32 Version = 1)
{
    TAV_Metrics_EndPlayerSessionOptions Options{};
    Options.ApiVersion = Version;
    Options.AccountIdType = TAV_MAIT_External;
    Options.AccountId.External = External;
    return Options;
}

TAV_EResult BeginCall(TAV_HMetrics Handle, TAV_Metrics_BeginPlayerSessionOptions Options)
{
    // Taking the options by value gives a temporary such as Begin("ext-1") an address that the C
    // function can be handed.
    return TAV_Metrics_BeginPlayerSession(Handle, &Options);
}

TAV_EResult EndCall(TAV_HMetrics Handle, TAV_Metrics_EndPlayerSessionOptions Options)
{
    return TAV_Metrics_EndPlayerSession(Handle, &Options);
}

TEST(MetricsInterface, EveryWrongFormOfTheOptionsHasItsResultAndCountsInvalidUsage)
{
    TavTest::FTestConfigStore Config(u"MetricsInterface.ini");
    const TavTest::FTestPlatform Made;
    const TAV_HMetrics Handle = MetricsHandle(Made.Platform);
    ASSERT_TRUE(Handle);
    EXPECT_EQ(TAV_Metrics_BeginPlayerSession(nullptr, nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_Metrics_EndPlayerSession(Handle, nullptr), TAV_InvalidParameters);

    TAV_Metrics_BeginPlayerSessionOptions Unregistered = Begin(nullptr);
    Unregistered.AccountIdType = TAV_MAIT_Vell;
    Unregistered.AccountId.Vell = reinterpret_cast<TAV_VellAccountId>(uintptr_t(0x1234));
    TAV_Metrics_BeginPlayerSessionOptions OtherKind = Begin("x");
    OtherKind.AccountIdType = 5;
    // The rows run in order against one handle, and the last two depend on it: "Player-A" opens
    // the session that makes "player-a" a duplicate, because ids match without regard to ASCII
    // case.
    const struct
    {
        TAV_Metrics_BeginPlayerSessionOptions Options;
        TAV_EResult Result;
    } Begins[] = {
        {Begin("p", 2), TAV_IncompatibleVersion},     {Begin(""), TAV_InvalidParameters},
        {Begin(nullptr), TAV_InvalidParameters},      {Unregistered, TAV_InvalidParameters},
        {OtherKind, TAV_InvalidParameters},           {Begin("Player-A"), TAV_Success},
        {Begin("player-a"), TAV_DuplicateNotAllowed},
    };
    // The id is printed only for kind 1. The row with the 0x1234 handle holds no string, and
    // streaming it as one would read a bad address.
    for (const auto& Case : Begins)
        EXPECT_EQ(TAV_Metrics_BeginPlayerSession(Handle, &Case.Options), Case.Result)
            << (Case.Options.AccountId.External && Case.Options.AccountIdType == 1 ? Case.Options.AccountId.External
                                                                                   : "-");
    EXPECT_EQ(EndCall(Handle, End("Player-A", 2)), TAV_IncompatibleVersion);
    EXPECT_EQ(EndCall(Handle, End("")), TAV_InvalidParameters);
    EXPECT_EQ(EndCall(Handle, End("nobody")), TAV_NotFound);
    EXPECT_EQ(EndCall(Handle, End("PLAYER-A")), TAV_Success) << "keys ignore ASCII case";
    EXPECT_EQ(EndCall(Handle, End("Player-A")), TAV_NotFound);

    // This returns the object that the calls above already counted into. No tick has run, so its
    // counters are still held and can be read directly.
    const auto Metrics = GetOrCreateUsageMetrics<FMetricsUsageMetrics>(Made.Platform);
    uint32 Begun[5] = {};
    uint32 Ended[5] = {};
    for (const auto& Pair : Metrics->Counters)
    {
        EXPECT_EQ(Pair.Key.First, FWideString(u"MetricsClient"));
        // A name other than the begin call lands in Ended. Values are assigned and not added,
        // which relies on each function having a single counter entry.
        uint32* Into = Pair.Key.Second == FWideString(u"TAV_Metrics_BeginPlayerSession") ? Begun : Ended;
        for (int32 Index = 0; Index < 5; ++Index)
            Into[Index] = Pair.Value.Counts[Index];
    }
    EXPECT_EQ(Begun[0], 1u);
    // Index 0 holds successes and index 2 invalid usage. The six are the six failing rows of the
    // table; the call with a null handle has no client to count it.
    EXPECT_EQ(Begun[2], 6u);
    EXPECT_EQ(Ended[0], 1u);
    // Four wrong ends: the wrong version, the empty id, "nobody" and the second "Player-A". The
    // call with null options leaves no count, or this would be five.
    EXPECT_EQ(Ended[2], 4u);
}

// ---- Against the local backend's sinks ---------------------------------------------------------------------

double GSeconds = 9000.0;
// The clock seam is given a plain function, so the time lives in a global that the test moves
// forward by hand.
double DrivenSeconds()
{
    return GSeconds;
}

// Runs a platform against the local backend and reads back what its sinks received. SetUp empties
// the backend and allows its address, Start makes the platform, and Sent and Wait then hand out
// each body once through a read position per service. A test has to call Start before anything
// that ticks.
class MetricsTelemetryBackendTest : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
    }
    // Options older than version 5 also make the telemetry component.
    void Start(int32 OptionsVersion)
    {
        // Maps the two services to paths on the backend, so that their uploads end up in the sinks
        // that Sent reads.
        Platform = MakeShared<TavTest::FBackendPlatform>(
            std::map<std::string, std::string>{{"Metrics", "/metrics"}, {"Telemetry", "/telemetry"}});
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.ApiVersion = OptionsVersion;
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // Puts the configuration client into its loaded state directly, without waiting for a
        // download.
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        // The results are dropped on purpose: this moves both read positions past anything already
        // in the sinks, so a test sees only what follows.
        Sent("Metrics");
        Sent("Telemetry");
    }
    void TearDown() override
    {
        // Platform is null when a test stops before Start has made it.
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        // Reset only after the platform is gone, which may read the clock until its end. Left in
        // place, the driven clock would leak into later tests of this process.
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    // The sink's bodies (parsed) for Service since the last call.
    std::vector<FJsonVariant> Sent(const std::string& Service)
    {
        std::vector<FJsonVariant> Out;
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/sinks/" + Service, ""));
        // A reference, so the loop below advances the position of the right service. With a
        // position of 2 and three entries in the log, only the entry at index 2 is returned and
        // the position becomes 3. A log that is not an array returns nothing and moves nothing.
        size_t& Seen = Service == "Metrics" ? SeenMetrics : SeenTelemetry;
        if (const FJsonElementArray* Entries = Log.GetArray())
        {
            for (int32 Index = int32(Seen); Index < Entries->Num(); ++Index)
            {
                FWideString Body;
                (*Entries)[Index].GetMember(u"body").TryGetString(Body);
                Out.push_back(TavTest::ParseJsonText(*Body));
                Seen = size_t(Index) + 1;
            }
        }
        return Out;
    }
    bool TickUntil(const std::function<bool()>& Done, double Seconds = 15.0)
    {
        // Ticks the platform until Done holds or the real time is up. Done is asked only after
        // every tenth tick, because it may fetch a log from the backend, and once more at the
        // deadline. A Done that returns false just runs the platform for the given time.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        for (int32 Step = 0; std::chrono::steady_clock::now() < Deadline; ++Step)
        {
            Platform->Tick();
            if (Step % 10 == 9 && Done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Done();
    }
    // Event names of every body sent to Service, waiting until Count bodies arrived.
    std::vector<std::vector<std::string>> Wait(const std::string& Service, size_t Count)
    {
        // Sent returns a body only once, so the bodies have to be gathered here across the polls.
        // On a timeout the function still returns what did arrive, and the caller's comparison
        // then shows the difference.
        std::vector<FJsonVariant> Bodies;
        TickUntil(
            [&]
            {
                for (FJsonVariant& Body : Sent(Service))
                    Bodies.push_back(std::move(Body));
                return Bodies.size() >= Count;
            });
        std::vector<std::vector<std::string>> Out;
        for (const FJsonVariant& Body : Bodies)
        {
            std::vector<std::string> Names;
            if (const FJsonElementArray* Events = Body.GetMember(u"Events").GetArray())
            {
                for (const FJsonVariant& Event : *Events)
                {
                    std::string Name = TavTest::WebMember(Event, u"EventName");
                    // Only the presence of these members is noted, not their values, which may
                    // differ from run to run. An event with all three reads "GameHeartbeat
                    // accountId backendSessionId source".
                    for (const char16_t* Key : {u"accountId", u"backendSessionId", u"source"})
                    {
                        if (!TavTest::WebMember(Event, Key).empty())
                            Name += std::string(" ") + TavTest::Narrow(Key);
                    }
                    Names.push_back(Name);
                }
            }
            Out.push_back(Names);
        }
        return Out;
    }
    using FNames = std::vector<std::vector<std::string>>;

    TavTest::FTestConfigStore Config{u"MetricsTelemetryBackendTest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    size_t SeenMetrics = 0;
    size_t SeenTelemetry = 0;
};

TEST_F(MetricsTelemetryBackendTest, PlayerSessionsGetBackendIdsAndTheHeartbeatCarriesThemOnlyWhileOnline)
{
    Start(TAV_PLATFORM_OPTIONS_API_LATEST);
    EXPECT_FALSE(Platform->GetComponent<FTelemetryClient>()) << "not for current options";
    const TSharedPointer<FMetricsClient> Metrics = Platform->GetComponent<FMetricsClient>();
    Metrics->UpdateConfiguration();
    Metrics->UpdateConfiguration();
    EXPECT_EQ(Wait("Metrics", 1), (FNames{{"GameStartup source"}})) << "one start-up event only";

    const TAV_HMetrics Handle = MetricsHandle(Platform);
    ASSERT_EQ(BeginCall(Handle, Begin("ext-1")), TAV_Success);
    EXPECT_EQ(Wait("Metrics", 1), (FNames{{"GameCreatePlayerSession accountId"}}));
    // The backend session id arrives with the answer to the begin call, some ticks after the event
    // was sent. A heartbeat before that would lack backendSessionId and fail the next check.
    ASSERT_TRUE(TickUntil([&] { return !Metrics->FindPlayerSession(u"ext-1")->GetBackendSessionId().IsEmpty(); }));

    // 119 and 1 seconds add up to the 120-second interval, and the two ticks together must yield a
    // single heartbeat.
    Metrics->Tick(119.0f);
    Metrics->Tick(1.0f);
    EXPECT_EQ(Wait("Metrics", 1), (FNames{{"GameHeartbeat accountId backendSessionId source"}}));
    // The last heartbeat still carries both ids of the session, so it has to be built before the
    // session is forgotten.
    ASSERT_EQ(EndCall(Handle, End("ext-1")), TAV_Success);
    EXPECT_EQ(Wait("Metrics", 1), (FNames{{"GameHeartbeat accountId backendSessionId source"}})) << "a last one";

    Metrics->Tick(120.0f);
    EXPECT_EQ(Wait("Metrics", 1), (FNames{{"GameHeartbeat source"}})) << "no session: one event without a player";
    Platform->SetNetworkStatus(TAV_NS_Offline);
    // A whole interval passes offline. It must be dropped and not saved up for the return to the
    // network.
    Metrics->Tick(120.0f);
    Platform->SetNetworkStatus(TAV_NS_Online);
    // Proving that nothing is sent needs time to pass, so the platform runs for a full second
    // before the sink is read.
    TickUntil([] { return false; }, 1.0);
    EXPECT_EQ(Sent("Metrics").size(), 0u) << "nothing offline, nothing made up";
}

TEST_F(MetricsTelemetryBackendTest, TelemetrySessionsHeartbeatOncePerCatchUpAndEndWithTheirLastPayload)
{
    // The schedule starts from the driven clock at construction.
    FPlatformClockSeam::SetForTesting(&DrivenSeconds, nullptr);
    Start(4);
    const TSharedPointer<FTelemetryClient> Telemetry = Platform->GetComponent<FTelemetryClient>();
    ASSERT_TRUE(Telemetry) << "made for these platform options";
    Config.Add(u"[TelemetryClient]\nHeartbeatIntervalSec=0.05\n");
    Telemetry->UpdateConfiguration();
    // Intervals below 0.1 seconds are raised to 0.1; the "many" that follows, which is no number,
    // ends at the same value.
    EXPECT_DOUBLE_EQ(Telemetry->GetHeartbeatIntervalSec(), 0.1);
    Config.Add(u"[TelemetryClient]\nHeartbeatIntervalSec=many\n");
    Telemetry->UpdateConfiguration();
    EXPECT_DOUBLE_EQ(Telemetry->GetHeartbeatIntervalSec(), 0.1);
    // The earlier entries are removed first, so that 60 is the only value left for the key.
    Config.DefaultFile().RemoveSection(u"TelemetryClient");
    Config.Add(u"[TelemetryClient]\nHeartbeatIntervalSec=60\n");
    Telemetry->UpdateConfiguration();
    ASSERT_DOUBLE_EQ(Telemetry->GetHeartbeatIntervalSec(), 60.0);

    const FProductUserId User = FProductUserId::FromString(u"pu-telemetry");
    SeedProductUserLogin(*Platform, User, true);
    ASSERT_EQ(Telemetry->GetSessionCount(), 1);
    // A repeated login of the same user must not open a second session: the payload checked next
    // holds one BeginSession.
    SeedProductUserLogin(*Platform, User, true);

    // 61 seconds pass the 60-second interval, so the heartbeat is due by the first tick and
    // travels in the same body as BeginSession.
    GSeconds += 61.0;
    EXPECT_EQ(Wait("Telemetry", 1), (FNames{{"BeginSession source", "Usage.Heartbeat source"}}));

    Platform->SetNetworkStatus(TAV_NS_Offline);
    GSeconds += 300.0;
    // The ticks run while the platform is offline and already 300 seconds late, so the schedule
    // gets the chance to pile up missed heartbeats.
    TickUntil([] { return false; }, 0.3);
    Platform->SetNetworkStatus(TAV_NS_Online);
    EXPECT_EQ(Wait("Telemetry", 1), (FNames{{"Usage.Heartbeat source"}}))
        << "one heartbeat after five missed intervals";
    // The last heartbeat must lie within one interval of the present, between 9301 and 9361 on the
    // driven clock. Had the schedule moved on by only one interval per heartbeat, it would still
    // be far behind and four more would follow.
    EXPECT_GT(Telemetry->GetLastHeartbeatTime() + 60.0, GSeconds);
    EXPECT_LE(Telemetry->GetLastHeartbeatTime(), GSeconds);

    SeedProductUserLogin(*Platform, User, false);
    // The session leaves the count at once, while its EndSession event still has to be uploaded by
    // the ticks below.
    EXPECT_EQ(Telemetry->GetSessionCount(), 0);
    EXPECT_EQ(Wait("Telemetry", 1), (FNames{{"EndSession source"}}));
}
} // namespace
