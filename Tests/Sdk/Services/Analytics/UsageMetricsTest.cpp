/// \file Tests of the usage metrics and named events on a real platform: recording and its gates, the flush into
/// "UsageMetric" events, the record rate, the shutdown hand-over, the shared base holder and the anti-cheat events.
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"

#include "Support/ContainerPrinters.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Vell::Tarnwick::FAnalyticsClient;
using Vell::Tarnwick::FRecordedAnalyticsEvent;

// "Name=Value" per attribute in order, with "#" before a numeric value.
std::vector<std::u16string> Texts(const FRecordedAnalyticsEvent& Event)
{
    // The "#" lets a comparison tell the number 30 from the text "30", which would look the same
    // by value alone.
    std::vector<std::u16string> Out;
    for (const FAnalyticsAttribute& Attribute : Event.Attributes)
        Out.push_back(std::u16string(*Attribute.Name) + u"=" +
                      (Attribute.Kind == FAnalyticsAttribute::KindNumber ? u"#" : u"") + *Attribute.Value);
    return Out;
}

std::vector<std::u16string> Usage(const char16_t* Component, const char16_t* Api, int Success, int Failure, int Invalid,
                                  int Throttled, const char16_t* Duration, int Retry)
{
    // Builds the eight attributes of one "UsageMetric" event in the order they are sent.
    // RetryCount comes after the duration, although it belongs with the counts. The duration is
    // passed as text so that its exact formatting is checked too.
    auto N = [](int Value) { return u"#" + std::u16string(*FWideString::Sprintf(u"%d", Value)); };
    return {std::u16string(u"ComponentName=") + Component,
            std::u16string(u"ApiName=") + Api,
            u"SuccessCount=" + N(Success),
            u"FailureCount=" + N(Failure),
            u"InvalidUsageCount=" + N(Invalid),
            u"ThrottledCount=" + N(Throttled),
            std::u16string(u"DurationSeconds=#") + Duration,
            u"RetryCount=" + N(Retry)};
}

// Makes its platform on the first call of P() or Platform(), so a test can add configuration
// before that. Client is set by the same call and is null until then, so TakeEvents and Exists
// need an earlier use of P().
class UsageMetricsTest : public ::testing::Test
{
protected:
    // A platform made after the configuration text is in place.
    TavTest::FTestPlatform& Platform()
    {
        if (!Made)
        {
            Made = std::make_unique<TavTest::FTestPlatform>();
            Client = Made->Platform->GetComponent<FAnalyticsClient>();
        }
        return *Made;
    }
    const TSharedPointer<FVaveRazidPlatform>& P() { return Platform().Platform; }
    // The events recorded since the last call.
    std::vector<FRecordedAnalyticsEvent> TakeEvents()
    {
        // Copies the events after the last read position, so they stay valid when the client
        // records more. The client's own list is never shortened here.
        std::vector<FRecordedAnalyticsEvent> Out;
        const TArray<FRecordedAnalyticsEvent>& All = Client->GetRecordedEvents();
        for (int32 Index = Seen; Index < All.Num(); ++Index)
            Out.push_back(All[Index]);
        Seen = All.Num();
        return Out;
    }
    // Only looks the component up. GetOrCreateUsageMetrics would make it and could not show that
    // it was missing.
    template <typename T> bool Exists() { return Client->FindComponent(TComponentTypeIndex<T>::Get()).IsValid(); }

    TavTest::FTestConfigStore Config{u"UsageMetricsTest.ini"};
    // Members are destroyed in reverse order: the platform goes after Client and before Config, so
    // the test's configuration is still in place while the platform shuts down.
    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FAnalyticsClient> Client;
    int32 Seen = 0;
};
} // namespace

TEST_F(UsageMetricsTest, ResultCodesCountByOutcomeAndUnfinishedLoginsCountNothing)
{
    using FKind = TUsageMetrics<struct FOutcomeKind>;
    // A call that only waits on a second factor creates nothing.
    RecordApiResultUsage<FKind>(P(), u"AuthClient", u"TAV_Auth_Login", TAV_Auth_MFARequired);
    RecordApiResultUsage<FKind>(P(), u"AuthClient", u"TAV_Auth_Login", TAV_Auth_PinGrantCode);
    EXPECT_FALSE(Exists<FKind>());

    // Nine of the eleven codes count: one success, three failures, three invalid uses, one
    // throttled and one retry. The two login codes add nothing, so the codes -1 and 5000 are
    // counted and not dropped.
    const TAV_EResult Results[] = {TAV_Success,
                                   TAV_TooManyRequests,
                                   TAV_OperationWillRetry,
                                   TAV_Auth_PinGrantCode,
                                   TAV_InvalidParameters,
                                   TAV_IncompatibleVersion,
                                   TAV_Invalid_ProductUserID,
                                   TAV_NotFound,
                                   -1,
                                   5000,
                                   TAV_Auth_MFARequired};
    for (TAV_EResult Result : Results)
        RecordApiResultUsage<FKind>(P(), u"AuthClient", u"TAV_Auth_Login", Result);
    // A value outside the five counted outcomes, NotRecorded among them, counts as a failure.
    for (EUsageOutcome Outcome :
         {EUsageOutcome::Success, EUsageOutcome::Failure, EUsageOutcome::InvalidUsage, EUsageOutcome::Throttled,
          EUsageOutcome::WillRetry, EUsageOutcome(7), EUsageOutcome::NotRecorded})
        RecordApiUsage<FKind>(P(), u"AuthClient", u"TAV_Auth_Logout", Outcome);
    EXPECT_TRUE(TakeEvents().empty());

    // Sends the held counts without waiting for the record rate. No tick has run, hence the
    // duration of 0.0 in both events.
    GetOrCreateUsageMetrics<FKind>(P())->FlushNow();
    const std::vector<FRecordedAnalyticsEvent> Events = TakeEvents();
    ASSERT_EQ(Events.size(), 2u);
    for (const FRecordedAnalyticsEvent& Event : Events)
    {
        EXPECT_EQ(Event.Name, FWideString(u"UsageMetric"));
        EXPECT_TRUE(Event.bRecordFlag);
        EXPECT_EQ(Event.Routing, 1);
    }
    // Storage order follows first use.
    EXPECT_EQ(Texts(Events[0]), Usage(u"AuthClient", u"TAV_Auth_Login", 1, 3, 3, 1, u"0.0", 1));
    // The three failures are Failure itself, the value 7 and NotRecorded. NotRecorded is thus left
    // out only when it comes from a result code; passed in directly, it counts.
    EXPECT_EQ(Texts(Events[1]), Usage(u"AuthClient", u"TAV_Auth_Logout", 1, 3, 1, 1, u"0.0", 1));
}

TEST_F(UsageMetricsTest, OneObjectPerKindAndPlatformSharingOneBaseHolder)
{
    using FFirst = TUsageMetrics<struct FFirstKind>;
    using FSecond = TUsageMetrics<struct FSecondKind>;
    // The tag struct makes each TUsageMetrics a type of its own with its own component index, so
    // the tests do not share counters. The first recorded call creates the object.
    RecordApiUsage<FFirst>(P(), u"StatsClient", u"TAV_Stats_IngestStat", EUsageOutcome::Success);
    const TSharedPointer<FFirst> First = GetOrCreateUsageMetrics<FFirst>(P());
    ASSERT_TRUE(First);
    // The names differ only in case, so this adds to the existing entry: one counter with a count
    // of 2, under the spelling that came first.
    RecordApiUsage<FFirst>(P(), u"STATSCLIENT", u"tav_stats_ingeststat", EUsageOutcome::Success);
    EXPECT_EQ(GetOrCreateUsageMetrics<FFirst>(P()).Get(), First.Get());
    ASSERT_EQ(First->Counters.Num(), 1);
    EXPECT_EQ(First->Counters.begin()->Value.Counts[0], 2u);
    EXPECT_EQ(First->Counters.begin()->Key.First, FWideString(u"StatsClient")) << "first spelling";

    EXPECT_FALSE(Exists<FSecond>());
    const TSharedPointer<FSecond> Second = GetOrCreateUsageMetrics<FSecond>(P());
    ASSERT_TRUE(Second);
    // The two types are unrelated as templates, so both pointers are brought to their common base
    // before they are compared.
    EXPECT_NE(static_cast<FUsageMetrics*>(Second.Get()), static_cast<FUsageMetrics*>(First.Get()));
    // One base holder per platform, registered under one index and shared by every event object.
    const TSharedPointer<FDefaultAnalyticsComponent> Base = GetOrCreateBaseService(P());
    ASSERT_TRUE(Base);
    EXPECT_EQ(First->CommonAttributes.Get(), Base.Get());
    EXPECT_EQ(Second->CommonAttributes.Get(), Base.Get());
    // The client hands out components by their base type; the cast makes both sides the same
    // pointer type.
    EXPECT_EQ(Client->FindComponent(TComponentTypeIndex<FDefaultAnalyticsComponent>::Get()).Get(),
              static_cast<FAnalyticsComponent*>(Base.Get()));

    // A second platform has its own object and its own base holder under the same indexes.
    const TavTest::FTestPlatform Other;
    const TSharedPointer<FFirst> OtherFirst = GetOrCreateUsageMetrics<FFirst>(Other.Platform);
    ASSERT_TRUE(OtherFirst);
    EXPECT_NE(OtherFirst.Get(), First.Get());
    // The counts recorded for the first platform must not show up here, although the component
    // index is the same.
    EXPECT_EQ(OtherFirst->Counters.Num(), 0);
    EXPECT_NE(OtherFirst->CommonAttributes.Get(), Base.Get());
    EXPECT_EQ(OtherFirst->CommonAttributes.Get(), GetOrCreateBaseService(Other.Platform).Get());
}

TEST_F(UsageMetricsTest, BaseHolderAttributesGoIntoEveryEvent)
{
    using FKind = TUsageMetrics<struct FHolderKind>;
    GetOrCreateBaseService(P())->Attributes.Add(FAnalyticsAttribute(u"Platform", FWideString(u"Linux")));
    RecordApiUsage<FKind>(P(), u"ModsClient", u"TAV_Mods_InstallMod", EUsageOutcome::Success);
    const TSharedPointer<FKind> Metrics = GetOrCreateUsageMetrics<FKind>(P());
    // Eight attributes of the event itself and one from the shared holder, which goes to the end
    // of the list.
    EXPECT_EQ(Metrics->GetAttributeCount(), 9);
    Metrics->FlushNow();
    const std::vector<FRecordedAnalyticsEvent> Events = TakeEvents();
    ASSERT_EQ(Events.size(), 1u);
    ASSERT_EQ(Events[0].Attributes.Num(), 9);
    EXPECT_EQ(Texts(Events[0]).back(), u"Platform=Linux");
}

TEST_F(UsageMetricsTest, EventsAfterTheRecordRateOnePerPairWithOneDuration)
{
    using FKind = TUsageMetrics<struct FRateKind>;
    using FInternal = TUsageMetrics<struct FInternalKind, false>;
    // Both kinds record before the first tick, so their clocks start together and all events below
    // report the same duration.
    RecordApiUsage<FKind>(P(), u"AchievementsClient", u"TAV_Achievements_QueryDefinitions", EUsageOutcome::Success);
    RecordApiUsage<FKind>(P(), u"AchievementsClient", u"TAV_Achievements_UnlockAchievements", EUsageOutcome::Throttled);
    RecordApiUsage<FInternal>(P(), u"SDKConfigClient", u"SDKConfig_ParseConfig", EUsageOutcome::Failure);
    // 30 and 29.5 make 59.5 seconds, just short of the default rate of 60. The next second brings
    // 60.5, which sends, and the event reports the time that really passed and not the rate.
    Client->Tick(30.0f);
    Client->Tick(29.5f);
    EXPECT_TRUE(TakeEvents().empty());
    Client->Tick(1.0f);
    const std::vector<FRecordedAnalyticsEvent> Events = TakeEvents();
    // Two events for the two functions of FKind and one for FInternal. Each component and function
    // pair gets an event of its own.
    ASSERT_EQ(Events.size(), 3u);
    EXPECT_EQ(Texts(Events[0]),
              Usage(u"AchievementsClient", u"TAV_Achievements_QueryDefinitions", 1, 0, 0, 0, u"60.5", 0));
    EXPECT_EQ(Texts(Events[1]),
              Usage(u"AchievementsClient", u"TAV_Achievements_UnlockAchievements", 0, 0, 0, 1, u"60.5", 0));
    EXPECT_EQ(Texts(Events[2]), Usage(u"SDKConfigClient", u"SDKConfig_ParseConfig", 0, 1, 0, 0, u"60.5", 0));
    EXPECT_EQ(Events[1].Routing, 1);
    EXPECT_EQ(Events[2].Routing, 0) << "internal operations go to the first route only";

    // An empty object neither sends nor runs its clock.
    Client->Tick(120.0f);
    EXPECT_TRUE(TakeEvents().empty());
    RecordApiUsage<FKind>(P(), u"AchievementsClient", u"TAV_Achievements_QueryDefinitions", EUsageOutcome::Success);
    // Had the 120 idle seconds counted, this tick would send. The clock starts again at 0 with the
    // new count, so 59 is too early and exactly 60 is enough.
    Client->Tick(59.0f);
    EXPECT_TRUE(TakeEvents().empty());
    Client->Tick(1.0f);
    EXPECT_EQ(TakeEvents().size(), 1u);
}

TEST_F(UsageMetricsTest, RecordRateComesFromTheUsageMetricSection)
{
    // The section name is matched without regard to case. The text has to be added before the
    // first P(), which makes the platform that reads it.
    Config.Add(u"[sdkanalytics.usagemetric]\nRecordRate=5\n");
    using FKind = TUsageMetrics<struct FConfiguredKind>;
    RecordApiUsage<FKind>(P(), u"LobbyClient", u"TAV_Lobby_CreateLobby", EUsageOutcome::Success);
    EXPECT_FLOAT_EQ(GetOrCreateUsageMetrics<FKind>(P())->RecordRate, 5.0f);
    // 4.9 seconds stay under the configured 5; with 0.2 more the clock stands at 5.1, which is
    // also the reported duration.
    Client->Tick(4.9f);
    EXPECT_TRUE(TakeEvents().empty());
    Client->Tick(0.2f);
    const std::vector<FRecordedAnalyticsEvent> Events = TakeEvents();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Texts(Events[0]), Usage(u"LobbyClient", u"TAV_Lobby_CreateLobby", 1, 0, 0, 0, u"5.1", 0));
}

TEST_F(UsageMetricsTest, ObjectsMadeBeforeTheClientStartsAreConfiguredByItsInit)
{
    Config.Add(u"[SDKAnalytics.UsageMetric]\nRecordRate=2.5\n");
    // A client made by hand, since a platform's own client would already be initialized.
    const TSharedPointer<FAnalyticsClient> Fresh = MakeShared<FAnalyticsClient>();
    const TSharedPointer<FUsageMetrics> Early = MakeShared<FUsageMetrics>();
    Fresh->AddComponent(0, Early);
    // Without Init the object still has its default rate of 60; adding it to a client that has not
    // started does not configure it.
    EXPECT_FLOAT_EQ(Early->RecordRate, 60.0f);
    // Init configures the components already added, and works without a platform.
    Fresh->Init(TSharedPointer<FVaveRazidPlatform>());
    EXPECT_FLOAT_EQ(Early->RecordRate, 2.5f);
    const TSharedPointer<FUsageMetrics> Late = MakeShared<FUsageMetrics>();
    // Once the client has started, AddComponent configures the new object itself, so both orders
    // end with the same rate.
    Fresh->AddComponent(1, Late);
    EXPECT_FLOAT_EQ(Late->RecordRate, 2.5f);
}

TEST_F(UsageMetricsTest, AfterFlushNowEveryCallIsItsOwnEvent)
{
    using FKind = TUsageMetrics<struct FFlushKind>;
    RecordApiUsage<FKind>(P(), u"PresenceClient", u"TAV_Presence_SetPresence", EUsageOutcome::Success);
    Client->Tick(12.0f);
    const TSharedPointer<FKind> Metrics = GetOrCreateUsageMetrics<FKind>(P());
    // Sends the held count with the 12 seconds gathered so far. From here on the object no longer
    // collects: each recorded call becomes an event at once.
    Metrics->FlushNow();
    std::vector<FRecordedAnalyticsEvent> Events = TakeEvents();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Texts(Events[0]), Usage(u"PresenceClient", u"TAV_Presence_SetPresence", 1, 0, 0, 0, u"12.0", 0));
    // Nothing is held during these 3 seconds, so they must not appear in the durations below.
    Client->Tick(3.0f);
    RecordApiUsage<FKind>(P(), u"PresenceClient", u"TAV_Presence_SetPresence", EUsageOutcome::WillRetry);
    RecordApiUsage<FKind>(P(), u"PresenceClient", u"TAV_Presence_SetPresence", EUsageOutcome::WillRetry);
    Events = TakeEvents();
    // Two calls give two events with a retry count of 1 each, and not one event with a count of 2.
    // No tick or flush is needed in between.
    ASSERT_EQ(Events.size(), 2u);
    // The clock stands still while nothing is held.
    EXPECT_EQ(Texts(Events[1]), Usage(u"PresenceClient", u"TAV_Presence_SetPresence", 0, 0, 0, 0, u"0.0", 1));
}

TEST_F(UsageMetricsTest, CountsStillHeldAtShutdownAreHandedOver)
{
    using FKind = TUsageMetrics<struct FShutdownKind>;
    RecordApiUsage<FKind>(P(), u"SessionsClient", u"TAV_Sessions_JoinSession", EUsageOutcome::Success);
    Made->Platform->Tick();
    const TSharedPointer<FAnalyticsClient> Kept = Client;
    // Far less than the record rate has passed, so only the shutdown can send this count.
    Made->Platform->Shutdown();
    // The fixture's own reference keeps the client readable after its platform has shut down.
    const std::vector<FRecordedAnalyticsEvent> Events = TakeEvents();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Texts(Events[0])[1], u"ApiName=TAV_Sessions_JoinSession");
}

TEST_F(UsageMetricsTest, DisabledDevPhaseCountsNothingAndLeavesTheNames)
{
    // Three spellings of phase 3: its two names, in any case, and the number itself.
    for (const char16_t* Phase : {u"Disabled", u"never", u"3"})
    {
        TavTest::FTestConfigStore Local(u"UsageMetricsDevPhase.ini");
        Local.Add((std::u16string(u"[SDKAnalytics]\nDevPhase=") + Phase + u"\n").c_str());
        const TavTest::FTestPlatform Disabled;
        using FKind = TUsageMetrics<struct FDisabledKind>;
        FWideString Component(u"FriendClient");
        FWideString Api(u"TAV_Friends_QueryFriends");
        // The names are passed as movable in all three calls on purpose. A function that does not
        // count must not take them, so the same strings can go into the next call and are still
        // whole at the end.
        RecordApiUsage<FKind>(Disabled.Platform, std::move(Component), std::move(Api), EUsageOutcome::Success);
        RecordApiResultUsage<FKind>(Disabled.Platform, std::move(Component), std::move(Api), TAV_Success);
        RecordApiUsageIfAlive<FKind>(Disabled.Platform, std::move(Component), std::move(Api), EUsageOutcome::Success);
        EXPECT_EQ(Component, FWideString(u"FriendClient")) << WideToPrintable(Phase);
        EXPECT_EQ(Api, FWideString(u"TAV_Friends_QueryFriends"));
        const TSharedPointer<FAnalyticsClient> Analytics = Disabled->GetComponent<FAnalyticsClient>();
        // With recording disabled not even the component is made, so a disabled platform carries
        // no object for this kind.
        EXPECT_FALSE(Analytics->FindComponent(TComponentTypeIndex<FKind>::Get())) << WideToPrintable(Phase);
        // The named events pass the same gate as the counted calls.
        SendAntiCheatServerKickEvent(Disabled.Platform, 3);
        EXPECT_EQ(Analytics->GetRecordedEvents().Num(), 0);
    }
}

TEST_F(UsageMetricsTest, CountedNamesAreTakenAndAGonePlatformLeavesThemAlone)
{
    using FKind = TUsageMetrics<struct FAliveKind>;
    FWideString Component(u"TelemetryClient");
    FWideString Api(u"AddUser");
    TWeakPointer<FVaveRazidPlatform> Weak;
    {
        const TavTest::FTestPlatform Gone;
        // A weak pointer does not keep the platform alive, so it expires with the block and stands
        // for a caller that finishes late.
        Weak = Gone.Platform;
        RecordApiUsageIfAlive<FKind>(Weak, std::move(Component), std::move(Api), EUsageOutcome::Success);
        // A counted call moves the names out of the caller's strings, which leaves them empty.
        EXPECT_TRUE(Component.IsEmpty());
        EXPECT_TRUE(Api.IsEmpty());
        EXPECT_EQ(GetOrCreateUsageMetrics<FKind>(Gone.Platform)->Counters.Num(), 1);
    }
    FWideString Again(u"TelemetryClient");
    FWideString AgainApi(u"RemoveUser");
    // The platform is gone: the call does nothing and leaves both names as they were.
    RecordApiUsageIfAlive<FKind>(Weak, std::move(Again), std::move(AgainApi), EUsageOutcome::Failure);
    EXPECT_EQ(Again, FWideString(u"TelemetryClient"));
    EXPECT_EQ(AgainApi, FWideString(u"RemoveUser"));
    // An empty platform pointer is accepted and treated like an expired one.
    RecordApiUsage<FKind>(TSharedPointer<FVaveRazidPlatform>(), std::move(Again), std::move(AgainApi),
                          EUsageOutcome::Failure);
    EXPECT_EQ(Again, FWideString(u"TelemetryClient"));
}

TEST(DevPhase, TextsAndTheRecordingRule)
{
    // Names match without regard to case but have to match whole: "Dev " with its blank falls back
    // to 2. Numbers are read from the start of the text, past blanks, so "3x" gives 3 and " -0 "
    // gives 0. What is neither gives 2, the phase of "Release". The range is not checked, hence 7
    // and -1.
    const struct
    {
        const char16_t* Text;
        int32 Phase;
    } Texts[] = {{u"Permissive", 0}, {u"ALWAYS", 0}, {u"dev", 1},  {u"Development", 1},  {u"Release", 2},
                 {u"Disabled", 3},   {u"NEVER", 3},  {u"7", 7},    {u"-1", -1},          {u"3x", 3},
                 {u"", 2},           {u"+", 2},      {u"Dev ", 2}, {u"Rel\u00e9ase", 2}, {u" -0 ", 0},
                 {u"0x", 2},         {u"x7", 2}};
    for (const auto& Case : Texts)
        EXPECT_EQ(Vell::Tarnwick::ParseDevPhase(Case.Text), Case.Phase) << WideToPrintable(Case.Text);

    // Without a configured phase 2 applies. Asking for 3 is never enabled, and a configured 3
    // enables nothing. Otherwise a phase is enabled when either side is 0 or both are equal: "Dev"
    // allows 1 and 0 but not 2.
    const struct
    {
        const char16_t* Configured;
        int32 Asked;
        bool bEnabled;
    } Rules[] = {{nullptr, 0, true},   {nullptr, 2, true},       {nullptr, 1, false}, {nullptr, 3, false},
                 {u"Never", 0, false}, {u"Always", 1, true},     {u"Dev", 1, true},   {u"Dev", 2, false},
                 {u"Dev", 0, true},    {u"Permissive", 3, false}};
    for (const auto& Rule : Rules)
    {
        TavTest::FTestConfigStore Config(u"DevPhaseTest.ini");
        if (Rule.Configured)
            Config.Add((std::u16string(u"[SDKAnalytics]\nDevPhase=") + Rule.Configured + u"\n").c_str());
        // A client on its own is enough here, since the rule depends only on the configured phase
        // and the one asked for.
        Vell::Tarnwick::FAnalyticsClient Client;
        // Before Init the configured phase counts as 0.
        EXPECT_EQ(Client.IsDevPhaseEnabled(Rule.Asked), Rule.Asked != 3);
        Client.Init(TSharedPointer<FVaveRazidPlatform>());
        EXPECT_EQ(Client.IsDevPhaseEnabled(Rule.Asked), Rule.bEnabled)
            << (Rule.Configured ? WideToPrintable(Rule.Configured) : "none") << " " << Rule.Asked;
    }
}

TEST_F(UsageMetricsTest, AntiCheatEventsCarryTheirOwnAttributes)
{
    SendAntiCheatServerActiveSessionEvent(P(), 12);
    // The two times are optional: without a value their attributes are left out altogether, so
    // this event has two attributes and the next one four.
    SendAntiCheatServerAuthEvent(P(), 30, true, TOptionalValue<double>(), TOptionalValue<double>());
    SendAntiCheatServerAuthEvent(P(), -1, false, TOptionalValue<double>(1.5), TOptionalValue<double>(0.25));
    SendAntiCheatServerKickEvent(P(), 4);
    SendAntiCheatClientPeerAuthenticationEvent(P(), 60.0, 2.125);
    SendAntiCheatClientKickEvent(P(), 2, u"kick-7");
    // No tick or flush comes first: named events are recorded by the call itself.
    const std::vector<FRecordedAnalyticsEvent> Events = TakeEvents();
    const struct
    {
        const char16_t* Name;
        std::vector<std::u16string> Attributes;
    } Expected[] = {
        {u"AntiCheatServer.ActiveSession", {u"PlayerCount=#12"}},
        {u"AntiCheatServer.Auth", {u"RegisterTimeout=#30", u"AuthSuccess=true"}},
        {u"AntiCheatServer.Auth",
         {u"RegisterTimeout=#-1", u"AuthSuccess=false", u"Auth1Time=#1.5", u"Auth2Time=#0.25"}},
        {u"AntiCheatServer.Kick", {u"KickReason=#4"}},
        {u"AntiCheatClientP2P.PeerAuthentication",
         {u"RemoteAuthenticationTimeout=#60.0", u"RemoteAuthenticationTime=#2.125"}},
        {u"AntiCheatClientP2P.Kick", {u"KickReason=#2", u"KickId=kick-7"}},
    };
    // Has to stop the test on a difference, because the loop uses the same index into both lists.
    ASSERT_EQ(Events.size(), std::size(Expected));
    for (size_t Index = 0; Index < Events.size(); ++Index)
    {
        EXPECT_EQ(Events[Index].Name, FWideString(Expected[Index].Name)) << Index;
        EXPECT_EQ(Texts(Events[Index]), Expected[Index].Attributes) << Index;
        EXPECT_EQ(Events[Index].Routing, 1) << Index;
    }
    // Each named event is one object of the platform, made on first use, and never ticked.
    const TSharedPointer<FAntiCheatServerAuthEvent> Auth = GetComponent<FAntiCheatServerAuthEvent>(P());
    EXPECT_FALSE(Auth->WantsTick());
    // Four is the full set with both times present; the first of the two events above was sent
    // with only two.
    EXPECT_EQ(Auth->GetAttributeCount(), 4);
}

namespace
{
// An event type of another subsystem, made the same way.
class FPurchaseFlowCompleteEvent final : public FAnalyticsEventComponent
{
public:
    FPurchaseFlowCompleteEvent() : FAnalyticsEventComponent(u"PurchaseFlowComplete", 4) {}
};
} // namespace

TEST_F(UsageMetricsTest, EventTypesOfOnePlatformShareTheBaseMadeByTheFirst)
{
    const TavTest::FTestPlatform Fresh;
    const TSharedPointer<FAnalyticsClient> Analytics = Fresh->GetComponent<FAnalyticsClient>();
    const int32 BaseIndex = TComponentTypeIndex<FDefaultAnalyticsComponent>::Get();
    // The shared base must not exist on a new platform, or the test could not show who makes it.
    EXPECT_FALSE(Analytics->FindComponent(BaseIndex));
    // Without a template argument this makes the default kind. It brings the shared base into
    // being as a side effect.
    const TSharedPointer<FUsageMetrics> Usage = GetOrCreateUsageMetrics(Fresh.Platform);
    ASSERT_TRUE(Usage);
    const TSharedPointer<FAnalyticsComponent> Base = Analytics->FindComponent(BaseIndex);
    ASSERT_TRUE(Base);
    // The purchase event is made through the general GetComponent and not through a function of
    // the usage metrics, so sharing the base has to work for an event type they know nothing
    // about.
    const TSharedPointer<FPurchaseFlowCompleteEvent> Purchase =
        GetComponent<FPurchaseFlowCompleteEvent>(Fresh.Platform);
    ASSERT_TRUE(Purchase);
    EXPECT_EQ(Analytics->FindComponent(BaseIndex).Get(), Base.Get()) << "registered once";
    EXPECT_EQ(static_cast<FAnalyticsComponent*>(Usage->CommonAttributes.Get()), Base.Get());
    EXPECT_EQ(static_cast<FAnalyticsComponent*>(Purchase->CommonAttributes.Get()), Base.Get());
    // The event holds its platform through a weak pointer, so it has to be pinned for the
    // comparison and does not keep the platform alive.
    EXPECT_EQ(Purchase->Owner.Pin().Get(), Fresh.Platform.Get());
    // The base is neither ticked nor configured.
    EXPECT_FALSE(Base->WantsTick());
    EXPECT_FALSE(Base->WantsConfigure());
}
