/// \file Unloading the library: a game process that dlopens it, initialises it and dlcloses it leaves nothing
/// behind under LeakSanitizer and gets back every block it lent; unloading an initialised library shuts it down.
/// With a platform, three load cycles each give every block back, also when the game never released its platform
/// (the library releases it, with one Warning).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{
struct FChildRun
{
    int ExitCode = -1;
    std::string Output;
};

FChildRun RunUnloadChild(const char* Mode)
{
    const std::string Command = std::string("ASAN_OPTIONS=detect_leaks=1:exitcode=23 ") + TAV_UNLOAD_CHILD_PATH + " " +
                                TAV_SHARED_LIBRARY_PATH + " " + Mode + " 2>&1";
    FChildRun Run;
    std::FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr)
        return Run;
    char Buffer[4096];
    size_t Read = 0;
    while ((Read = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
        Run.Output.append(Buffer, Read);
    const int Status = pclose(Pipe);
    Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Run;
}
} // namespace

TEST(LibraryUnload, AfterShutdownLeavesNoLeakAndUnmapsTheLibrary)
{
    const FChildRun Run = RunUnloadChild("shutdown");
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
    EXPECT_EQ(Run.Output, "game memory in use\nshut down\nunloaded\ngame blocks still held: 0\n");
}

TEST(LibraryUnload, WhileInitialisedShutsDownAndLeavesNoLeak)
{
    const FChildRun Run = RunUnloadChild("no-shutdown");
    EXPECT_EQ(Run.ExitCode, 0) << Run.Output;
    EXPECT_EQ(Run.Output, "game memory in use\nunloaded\ngame blocks still held: 0\n");
}

TEST(LibraryUnload, CyclesWithAPlatformGiveEveryBlockBack)
{
    struct FCase
    {
        const char* Mode;
        int Warnings;
    };
    const FCase Cases[] = {{"platform", 0}, {"platform-unreleased", 1}, {"platform-unreleased-no-shutdown", 1}};
    for (const FCase& Case : Cases)
    {
        const FChildRun Run = RunUnloadChild(Case.Mode);
        EXPECT_EQ(Run.ExitCode, 0) << Case.Mode << "\n" << Run.Output;
        EXPECT_EQ(Run.Output, "cycle 1: game blocks still held: 0\ncycle 2: game blocks still held: 0\n"
                              "cycle 3: game blocks still held: 0\nwarnings about the platform: " +
                                  std::to_string(Case.Warnings * 3) + "\n")
            << Case.Mode;
    }
}
