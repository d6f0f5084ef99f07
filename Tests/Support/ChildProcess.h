/// \file Running a piece of a test in a forked child process, for process-wide state that is made once; ending a
/// child that was asked to end.
#pragma once

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace TavTest
{
// Forks, runs Body in the child and ends the child with its result (without running exit handlers, so the child
// leaves the parent's files and the sanitizers' exit checks alone). Returns the child's exit code, or -1 when it
// did not exit normally. Call it from a single-threaded test process.
template <typename BodyType> int RunInChildProcess(BodyType&& Body)
{
    const pid_t Child = fork();
    if (Child < 0)
        return -1;
    if (Child == 0)
        _exit(Body());
    int Status = 0;
    if (waitpid(Child, &Status, 0) != Child)
        return -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Gives a child that was asked to end GraceMs to do so, then kills it; reaped either way.
inline void ReapChildProcess(pid_t Pid, int GraceMs)
{
    int Status = 0;
    for (int Waited = 0; Waited < GraceMs && waitpid(Pid, &Status, WNOHANG) == 0; Waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(Pid, &Status, WNOHANG) == 0)
    {
        kill(Pid, SIGKILL);
        waitpid(Pid, &Status, 0);
    }
}
} // namespace TavTest
