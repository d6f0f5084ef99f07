/// \file Installed engine by switch, the core limit and forced performance threads, in a fresh process.
#include "Core/Platform/AppState.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformMisc.h"

#include <gtest/gtest.h>

TEST(AppStateForced, InstalledEngineSwitchAndUsePerfThreadsWinOverTheirDefaults)
{
    FProcessCommandLine::Set(u"game -NotInstalled -InstalledEngine -corelimit=1 -onethread -useperfthreads");
    EXPECT_FALSE(FAppState::IsInstalled());
    EXPECT_TRUE(FAppState::IsEngineInstalled());
    EXPECT_EQ(FWindowsPlatformMisc::GetLogicalProcessorCount(), 1);
    EXPECT_TRUE(FAppState::ShouldUseThreadingForPerformance()) << "useperfthreads forces threads in every case";
}
