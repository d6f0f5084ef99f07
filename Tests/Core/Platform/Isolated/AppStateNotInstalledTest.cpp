/// \file Installed states and threading when the command line says the program is not installed.
#include "Core/Platform/AppState.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformMisc.h"

#include <gtest/gtest.h>

// With -NotInstalled, both the program and the engine count as not installed, and the user
// directories fall back to the project and engine directories. The expectations run in one process
// because the answers are kept after the first question.
TEST(AppStateNotInstalled, NothingIsInstalledWithoutAMarkerAndNoPerfThreadsMeansOneThread)
{
    FProcessCommandLine::Set(u"game -NotInstalled -noperfthreads -corelimit=0");
    EXPECT_FALSE(FAppState::IsInstalled());
    EXPECT_FALSE(FAppState::IsEngineInstalled()) << "no InstalledBuild.txt under the root and no InstalledEngine";
    EXPECT_FALSE(FAppState::ShouldUseThreadingForPerformance());
    EXPECT_FALSE(FPathTool::ShouldSaveToUserDir());
    EXPECT_EQ(FPathTool::EngineUserDir(), FPathTool::EngineDir());
    EXPECT_EQ(FPathTool::ProjectUserDir(), FPathTool::ProjectDir());
    int32 Groups, Nodes, Cores, Logical;
    FWindowsPlatformMisc::QueryProcessorTopology(Groups, Nodes, Cores, Logical);
    // The limit of 0 leaves the full count, whereas a limit of 1 would be applied.
    EXPECT_EQ(FWindowsPlatformMisc::GetLogicalProcessorCount(), Logical) << "a limit below 1 is ignored";

    // Remembered: later switches change nothing.
    FProcessCommandLine::Set(u"game");
    // A plain "game" command line would give true here in a process that had not asked before.
    EXPECT_FALSE(FAppState::IsInstalled());
    EXPECT_FALSE(FAppState::ShouldUseThreadingForPerformance());
}
