/// \file The "-ANALYTICSDISABLECACHING" switch, read once per process: with it every tick that finds counts flushes.
#include "Core/Platform/CommandLine.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"

#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

TEST(CachingSwitch, EveryTickWithCountsSendsThem)
{
    // Caseless, and found after a quoted text that only looks like a switch.
    FProcessCommandLine::Set(u"game \"-x\" /analyticsDisableCaching -windowed");
    TavTest::FTestConfigStore Config(u"CachingSwitch.ini");
    const TavTest::FTestPlatform Made;
    const TSharedPointer<Vell::Tarnwick::FAnalyticsClient> Client =
        Made->GetComponent<Vell::Tarnwick::FAnalyticsClient>();
    RecordApiUsage(Made.Platform, u"StatsClient", u"TAV_Stats_IngestStat", EUsageOutcome::Success);
    EXPECT_EQ(Client->GetRecordedEvents().Num(), 0) << "recording alone sends nothing";
    Client->Tick(0.25f);
    ASSERT_EQ(Client->GetRecordedEvents().Num(), 1);
    EXPECT_EQ(Client->GetRecordedEvents()[0].Attributes[6].Value, FWideString(u"0.25"));
    Client->Tick(0.25f);
    EXPECT_EQ(Client->GetRecordedEvents().Num(), 1) << "nothing held, nothing sent";
    RecordApiUsage(Made.Platform, u"StatsClient", u"TAV_Stats_IngestStat", EUsageOutcome::Failure);
    Client->Tick(0.5f);
    ASSERT_EQ(Client->GetRecordedEvents().Num(), 2);
    EXPECT_EQ(Client->GetRecordedEvents()[1].Attributes[6].Value, FWideString(u"0.5"));
}
