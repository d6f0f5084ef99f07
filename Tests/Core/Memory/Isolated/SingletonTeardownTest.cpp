/// Process-wide singletons: built once on first use, null for good after the shutdown teardown.
#include <gtest/gtest.h>

#include "Core/Commands/FeatureRegistry.h"
#include "Core/Text/PatternFormat.h"
#include "Core/Time/Ticker.h"

namespace
{
TEST(SingletonTeardown, SecondaryTickerRidesOnCoreUntilTeardownThenBothAreNull)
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

    // A ticking object that outlives the tickers (a static destroyed at exit) must not touch them.
    struct FLateObject : FTickingObject
    {
        using FTickingObject::FTickingObject;
        bool Tick(float) override { return true; }
    };
    auto* Late = new FLateObject(Secondary);
    auto* LateOnCore = new FLateObject(Core);

    FDelegateTicker::TeardownTickers();
    delete Late;
    delete LateOnCore;
    EXPECT_EQ(FDelegateTicker::GetCoreTicker(), nullptr);
    EXPECT_EQ(FSecondaryTicker::Get(), nullptr);
    FDelegateTicker::TeardownTickers();
    EXPECT_EQ(FDelegateTicker::GetCoreTicker(), nullptr);
}

TEST(SingletonTeardown, FormatterAndRegistryYieldNullAfterTeardown)
{
    ASSERT_NE(FStringFormatter::Get(), nullptr);
    FFeatureRegistry* Registry = FFeatureRegistry::Get();
    ASSERT_NE(Registry, nullptr);
    int Impl = 0;
    Registry->Register(FInternedName::FromAnsiCString("Feature"), &Impl);
    FStringFormatter::Teardown();
    FFeatureRegistry::Teardown();
    EXPECT_EQ(FStringFormatter::Get(), nullptr);
    EXPECT_EQ(FFeatureRegistry::Get(), nullptr);
}
} // namespace
