/// \file The never-destroyed objects stay through the process's exit: a thread still running then (a library thread
/// of a process that never initialised the library, or one the exit's shutdown left) goes on using them to the very
/// end. This program runs itself again as such a process, which exits with a thread reading the folder cache, an
/// object whose text lives on the heap: destroyed by the exit, the read would be a use of freed memory, which the
/// sanitizer reports while the process ends (its exit status may already be set, so the report is what is read).
#include "Core/Platform/PlatformProcess.h"
#include "Support/ServerProcesses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

TEST(NeverDestroyedAtExit, AThreadStillRunningReadsThemToTheEnd)
{
    if (std::getenv("TAV_EXIT_WITH_A_READER") != nullptr)
    {
        static std::atomic<bool> bReading{false};
        std::thread(
            []
            {
                for (;;)
                {
                    if (FPlatformProcess::GetTempDirectory().IsEmpty())
                        std::abort();
                    bReading = true;
                }
            })
            .detach();
        while (!bReading.load())
            std::this_thread::yield();
        return;
    }
    int ExitCode = -1;
    const std::string Output = TavTest::CommandOutput("TAV_EXIT_WITH_A_READER=1 /proc/" + std::to_string(getpid()) +
                                                          "/exe --gtest_filter='NeverDestroyedAtExit.*' 2>&1",
                                                      &ExitCode);
    EXPECT_EQ(ExitCode, 0) << Output;
    EXPECT_NE(Output.find("[  PASSED  ] 1 test."), std::string::npos) << Output;
    EXPECT_EQ(Output.find("Sanitizer"), std::string::npos) << Output;
}
