/// \file The default answers: installed program and engine, a core limit above the count, unattended runs.
#include "Core/Platform/AppState.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformProcess.h"

#include <gtest/gtest.h>

TEST(AppStateDefault, InstalledByDefaultSoUserFilesGoToTheUserDirectory)
{
    FProcessCommandLine::Set(u"game -corelimit=100000 -unattended -AutomatedPerfTesting=1");
    int32 Groups, Nodes, Cores, Logical;
    FWindowsPlatformMisc::QueryProcessorTopology(Groups, Nodes, Cores, Logical);
    EXPECT_EQ(FWindowsPlatformMisc::GetLogicalProcessorCount(), Logical) << "a limit above the count changes nothing";
    EXPECT_TRUE(FAppState::IsInstalled());
    EXPECT_TRUE(FAppState::IsEngineInstalled());
    EXPECT_EQ(FAppState::ShouldUseThreadingForPerformance(), Logical > 1);
    EXPECT_TRUE(FPathTool::ShouldSaveToUserDir());
    EXPECT_EQ(FPathTool::ProjectUserDir(), FPlatformProcess::GetUserDirectory() + u"DEVERU/");
    EXPECT_TRUE(IsUnattendedRun());
    // Without the KillAllPopUpBlockingWindows switch nothing is launched.
    FWindowsPlatformMisc::MaybeKillPopUpBlockingWindows();
}
