/// \file The caching switch's scan over command lines of every shape, and the bearer value.
#include "Sdk/Platform/AnalyticsSwitchAndBearer.h"

#include "Support/TestText.h"

#include <gtest/gtest.h>

TEST(AnalyticsCachingSwitch, FoundOnlyAsAWholeSwitchOutsideQuotes)
{
    const struct
    {
        const char16_t* CommandLine;
        bool bExpected;
    } Cases[] = {
        {u"-ANALYTICSDISABLECACHING", true},
        {u"game -ANALYTICSDISABLECACHING", true},
        {u"game\t-ANALYTICSDISABLECACHING", true},
        {u"game /ANALYTICSDISABLECACHING", true},
        {u"game -AnalyticsDisableCaching -windowed", true},
        {u"game -analyticsdisablecaching\u3000next", true},
        {u"game -ANALYTICSDISABLECACHING=1", false},
        {u"game -ANALYTICSDISABLECACHINGX", false},
        {u"game -ANALYTICSDISABLECACHING2", false},
        {u"game ANALYTICSDISABLECACHING", false},
        {u"ANALYTICSDISABLECACHING", false},
        {u"game --ANALYTICSDISABLECACHING", false},
        {u"game x-ANALYTICSDISABLECACHING", false},
        {u"game \"-ANALYTICSDISABLECACHING\"", false},
        {u"game \"quoted part\" -ANALYTICSDISABLECACHING", true},
        {u"game -ANALYTICSDISABLECACHIN", false},
        {u"game -\u0100NALYTICSDISABLECACHING", false},
        {u"", false},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(HasAnalyticsCachingSwitch(Case.CommandLine), Case.bExpected) << TavTest::Narrow(Case.CommandLine);
    EXPECT_FALSE(HasAnalyticsCachingSwitch(nullptr));
}

TEST(BearerAuthorization, SchemeBlankAndToken)
{
    EXPECT_EQ(BuildBearerAuthorization(u"abc.def"), FWideString(u"Bearer abc.def"));
    EXPECT_EQ(BuildBearerAuthorization(FWideString()), FWideString(u"Bearer "));
}
