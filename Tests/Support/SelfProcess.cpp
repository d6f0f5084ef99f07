/// \file Child processes of the running test binary, through posix_spawn of /proc/self/exe.
#include "Tests/Support/SelfProcess.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TavTest
{
std::vector<std::string> OwnArguments()
{
    std::ifstream In("/proc/self/cmdline", std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), {});
    std::vector<std::string> Arguments;
    for (size_t Start = 0; Start < Bytes.size();)
    {
        const size_t End = Bytes.find('\0', Start);
        Arguments.push_back(Bytes.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
        if (End == std::string::npos)
            break;
        Start = End + 1;
    }
    return Arguments;
}

bool HasOwnArgument(const std::string& Argument)
{
    for (const std::string& Own : OwnArguments())
    {
        if (Own == Argument)
            return true;
    }
    return false;
}

int StartSelf(const std::vector<std::string>& Arguments, const std::vector<std::string>& Environment)
{
    char Path[4096];
    const ssize_t Length = readlink("/proc/self/exe", Path, sizeof(Path) - 1);
    if (Length <= 0)
        return -1;
    Path[Length] = 0;
    std::vector<std::string> Argv{Path};
    Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> ArgvPointers;
    for (std::string& Argument : Argv)
        ArgvPointers.push_back(Argument.data());
    ArgvPointers.push_back(nullptr);
    std::vector<std::string> Env(Environment);
    std::vector<char*> EnvPointers;
    for (char** Entry = environ; *Entry; ++Entry)
        EnvPointers.push_back(*Entry);
    for (std::string& Entry : Env)
        EnvPointers.push_back(Entry.data());
    EnvPointers.push_back(nullptr);
    std::fflush(nullptr);
    pid_t Child = -1;
    if (posix_spawn(&Child, Path, nullptr, nullptr, ArgvPointers.data(), EnvPointers.data()) != 0)
        return -1;
    return Child;
}

int WaitForExit(int ProcessId)
{
    if (ProcessId <= 0)
        return -1;
    int Status = 0;
    while (waitpid(ProcessId, &Status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

int RunOwnTest(const std::string& FullTestName, const std::vector<std::string>& Arguments,
               const std::vector<std::string>& Environment)
{
    std::vector<std::string> All{"--gtest_filter=" + FullTestName};
    All.insert(All.end(), Arguments.begin(), Arguments.end());
    return WaitForExit(StartSelf(All, Environment));
}
} // namespace TavTest
