/// The process-wide tickers: built once on first use, null for good after the shutdown teardown.
#include "Core/Misc/Ticker.h"

#include <gtest/gtest.h>

namespace
{
TEST(TickerTeardown, SecondaryRidesOnCoreUntilTeardownThenBothAreNull)
{
    FSecondaryTicker* Secondary = FSecondaryTicker::Get();
    FDelegateTicker* Core = FDelegateTicker::GetCoreTicker();
    ASSERT_NE(Secondary, nullptr);
    EXPECT_EQ(FSecondaryTicker::Get(), Secondary);
    // The secondary ticker is one registration of the core ticker.
    EXPECT_EQ(Core->GetNumRegistrations(), 1);

    int Fired = 0;
    Secondary->AddTimedCallable(u"Probe", 0.0f, [&](float) { return ++Fired, true; });
    Core->Tick(0.1f);
    EXPECT_EQ(Fired, 1);

    FDelegateTicker::TeardownTickers();
    EXPECT_EQ(FDelegateTicker::GetCoreTicker(), nullptr);
    EXPECT_EQ(FSecondaryTicker::Get(), nullptr);
    FDelegateTicker::TeardownTickers();
    EXPECT_EQ(FDelegateTicker::GetCoreTicker(), nullptr);
}
} // namespace
