/// \file Re-starting the running test binary as a child process with extra arguments and environment.
#pragma once

#include <string>
#include <vector>

namespace TavTest
{
// The arguments this process was started with (argv), read from /proc/self/cmdline.
std::vector<std::string> OwnArguments();
// True when one of this process's arguments equals Argument.
bool HasOwnArgument(const std::string& Argument);
// Starts this test binary again with Arguments after the program name and Environment ("NAME=value") added to the
// current environment; its output goes where this process's goes. Returns the child's id, or -1.
int StartSelf(const std::vector<std::string>& Arguments, const std::vector<std::string>& Environment = {});
// Waits for a child started by StartSelf: its exit status, or -1 when it did not exit normally.
int WaitForExit(int ProcessId);
// Runs one test of this binary in a fresh process (StartSelf with --gtest_filter) and returns its exit status.
int RunOwnTest(const std::string& FullTestName, const std::vector<std::string>& Arguments = {},
               const std::vector<std::string>& Environment = {});
} // namespace TavTest
