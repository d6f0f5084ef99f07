/// \file The server clock offset and the state-free PosixShim module.
#include "Core/Platform/ServerClockOffset.h"
#include "Core/Platform/ModuleRegistry.h"

#include <gtest/gtest.h>

TEST(ServerClockOffset, ZeroUntilMeasuredThenReplacedByEachMeasurement)
{
    EXPECT_EQ(FServerClockOffset::Get(), 0);
    EXPECT_EQ(FServerClockOffset::Measure(1'700'000'090, 1'700'000'000), 90);
    EXPECT_EQ(FServerClockOffset::Get(), 90);
    EXPECT_EQ(FServerClockOffset::Measure(1'700'000'000, 1'700'000'090), -90);
    EXPECT_EQ(FServerClockOffset::Get(), -90);
    FServerClockOffset::Measure(0, 0);
}

TEST(ServerClockOffset, MeasuredFromTheDateHeaderOfAResponse)
{
    // Sun, 06 Nov 1994 08:49:37 GMT is Unix time 784111777.
    EXPECT_TRUE(FServerClockOffset::MeasureFromHttpDate(FWideString(u"Sun, 06 Nov 1994 08:49:37 GMT"), 784111687));
    EXPECT_EQ(FServerClockOffset::Get(), 90);
    EXPECT_FALSE(FServerClockOffset::MeasureFromHttpDate(FWideString(u"yesterday"), 0));
    EXPECT_EQ(FServerClockOffset::Get(), 90) << "a header that is no date keeps the offset";
    EXPECT_TRUE(FServerClockOffset::MeasureFromHttpDate(FWideString(u"Sun, 06 Nov 1994 08:49:37 GMT"), 784111867));
    EXPECT_EQ(FServerClockOffset::Get(), -90);
    FServerClockOffset::Measure(0, 0);
}

TEST(PosixShimModule, LoadsByNameAndDoesNothing)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    Registry.ProcessPendingRegistrations();
    FModuleInterface* Module = Registry.LoadModule(u"PosixShim");
    ASSERT_NE(Module, nullptr);
    EXPECT_TRUE(Registry.IsModuleLoaded(u"posixshim"));
    EXPECT_TRUE(Registry.UnloadModule(FInternedName::FromWideCString(u"PosixShim"), false));
}
