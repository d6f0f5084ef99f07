/// \file Tests of the Sessions usage recorder on a real platform's analytics client: the whole result-code table,
/// caseless names, the separate invite-parsing collector and a gone platform.
#include "Sdk/Services/Sessions/SessionsUsage.h"

#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

using namespace Vell::Tarnwick;

namespace
{
template <typename MetricsType>
FUsageCounts CountsOf(const TSharedPointer<MetricsType>& Metrics, const char16_t* Component, const char16_t* Api)
{
    for (const auto& Pair : Metrics->Counters)
    {
        if (Pair.Key.Matches(FWideString(Component), FWideString(Api)))
            return Pair.Value;
    }
    return FUsageCounts();
}

int32 ExpectedOutcome(int32 Code)
{
    switch (Code)
    {
    case 0:
        return 0;
    case 8:
        return 3;
    case 10:
    case 13:
    case 34:
        return 2;
    case 19:
        return 4;
    case 1020:
    case 1060:
        return -1;
    default:
        return 1;
    }
}
} // namespace

TEST(SessionsUsage, EveryResultCodeCountsInItsOutcome)
{
    const TavTest::FTestPlatform Made;
    std::vector<int32> Codes = {-1, 1020, 1060, 1019, 1021, 1059, 1061, 7003, 0x7FFFFFFF};
    for (int32 Code = 0; Code <= 40; ++Code)
        Codes.push_back(Code);
    const TSharedPointer<FSessionsUsageMetrics> Metrics = GetOrCreateSessionsUsageMetrics(Made.Platform);
    for (const int32 Code : Codes)
    {
        const FUsageCounts Before = CountsOf(Metrics, u"SessionsClient", u"TAV_Sessions_UpdateSession");
        RecordSessionsResultUsage(Made.Platform, FWideString(u"SessionsClient"),
                                  FWideString(u"TAV_Sessions_UpdateSession"), static_cast<TAV_EResult>(Code));
        const FUsageCounts After = CountsOf(Metrics, u"SessionsClient", u"TAV_Sessions_UpdateSession");
        for (int32 Outcome = 0; Outcome < 5; ++Outcome)
            EXPECT_EQ(After.Counts[Outcome] - Before.Counts[Outcome], Outcome == ExpectedOutcome(Code) ? 1u : 0u)
                << "code " << Code << " outcome " << Outcome;
    }
    EXPECT_EQ(GetOrCreateSessionsUsageMetrics(Made.Platform).Get(), Metrics.Get()) << "made once per platform";
    EXPECT_TRUE(Metrics->SendsToAllRoutes());
}

TEST(SessionsUsage, OutcomesCaselessNamesAndTheInviteParsingCollector)
{
    const TavTest::FTestPlatform Made;
    RecordSessionsUsage(Made.Platform, FWideString(u"SessionsClient"), FWideString(u"TAV_Sessions_JoinSession"),
                        EUsageOutcome::InvalidUsage);
    RecordSessionsUsage(Made.Platform, FWideString(u"SESSIONSclient"), FWideString(u"TAV_Sessions_JoinSession"),
                        EUsageOutcome::InvalidUsage);
    RecordInviteParsingUsage(Made.Platform, FWideString(u"SessionsClient"), FWideString(u"SessionInviteParsing"),
                             EUsageOutcome::Failure);

    const TSharedPointer<FSessionsUsageMetrics> Api = GetOrCreateSessionsUsageMetrics(Made.Platform);
    const TSharedPointer<FSessionInviteParsingUsageMetrics> Parsing =
        GetOrCreateInviteParsingUsageMetrics(Made.Platform);
    ASSERT_NE(static_cast<FUsageMetrics*>(Api.Get()), static_cast<FUsageMetrics*>(Parsing.Get()));
    const FUsageCounts Join = CountsOf(Api, u"SessionsClient", u"TAV_Sessions_JoinSession");
    EXPECT_EQ(Join.Counts[2], 2u);
    EXPECT_EQ(Join.Counts[0] + Join.Counts[1] + Join.Counts[3] + Join.Counts[4], 0u);
    EXPECT_EQ(Api->Counters.Num(), 1);
    EXPECT_EQ(CountsOf(Parsing, u"SessionsClient", u"SessionInviteParsing").Counts[1], 1u);
    EXPECT_EQ(Parsing->Counters.Num(), 1);
    EXPECT_FALSE(Parsing->SendsToAllRoutes());

    TWeakPointer<FVaveRazidPlatform> Gone;
    {
        const TavTest::FTestPlatform Short;
        Gone = Short.Platform;
    }
    RecordSessionsUsage(Gone, FWideString(u"SessionsClient"), FWideString(u"TAV_Sessions_JoinSession"),
                        EUsageOutcome::Failure);
    RecordInviteParsingUsage(Gone, FWideString(u"SessionsClient"), FWideString(u"SessionInviteParsing"),
                             EUsageOutcome::Failure);
}
