/// \file The caching switch asked before the command line is stored: false without reading it, and false for the
/// rest of the process.
#include "Core/Platform/CommandLine.h"
#include "Sdk/Platform/AnalyticsSwitchAndBearer.h"

#include <gtest/gtest.h>

TEST(CachingSwitchBeforeCommandLine, AnswersFalseForGood)
{
    ASSERT_FALSE(FProcessCommandLine::IsInitialised());
    EXPECT_FALSE(IsAnalyticsCachingDisabled());
    FProcessCommandLine::Set(u"game -ANALYTICSDISABLECACHING");
    EXPECT_FALSE(IsAnalyticsCachingDisabled()) << "answered once per process";
}
