/// \file The server clock offset and the state-free PosixShim module.
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/ServerClockOffset.h"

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

TEST(PosixShimModule, LoadsByNameAndDoesNothing)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    Registry.ProcessPendingRegistrations();
    FModuleInterface* Module = Registry.LoadModule(u"PosixShim");
    ASSERT_NE(Module, nullptr);
    EXPECT_TRUE(Registry.IsModuleLoaded(u"posixshim"));
    EXPECT_TRUE(Registry.UnloadModule(FInternedName::FromWideCString(u"PosixShim"), false));
}
