/// \file The real platform thread on Linux (POSIX threads).
#pragma once

#include "Core/Platform/PlatformThread.h"

#include <mutex>
#include <pthread.h>

struct FThreadExitSignal;

// An operating-system thread running a runnable. Start returns once the runnable's Init has run on the new thread.
// The thread may be waited for any number of times and is joined once; a non-waiting Terminate detaches it, and the
// destructor still waits for a detached thread that runs, since that thread uses this object to the end.
// Suspending has no safe POSIX form: SetSuspended only records the request (and logs once per process).
class FWindowsPlatformThread final : public FPlatformThread
{
public:
    FWindowsPlatformThread() = default;
    ~FWindowsPlatformThread() override;

    bool Start(FThreadRunnable* InRunnable, const char16_t* InName, uint32_t StackSize, EThreadPriority InPriority,
               uint64_t InAffinityMask, bool bReserved) override;
    void SetPriority(EThreadPriority NewPriority) override;
    void SetSuspended(bool bSuspend) override;
    bool Terminate(bool bWait = false) override;
    void WaitForExit() override;

    // True once the thread has ended; ExitCode is then what it returned (1 after a failed Init or a crash).
    bool GetExitCode(uint32_t& ExitCode) const;
    bool HasOsHandle() const { return bHasOsHandle; }
    bool IsSuspendRequested() const { return bSuspendRequested; }

    // The stack size given to the operating system: 0 keeps its default, else at least PTHREAD_STACK_MIN and a
    // whole number of pages.
    static size_t StackSizeForOs(uint32_t StackSize);

private:
    static void* ThreadEntry(void* Argument);
    uint32_t GuardedRun();
    uint32_t RunBody();
    void HandleCrash();
    void SignalStarted();
    void CloseOsHandle();

    pthread_t OsHandle{};
    bool bHasOsHandle = false;
    bool bJoined = false;
    bool bStartSignalled = false;
    bool bSuspendRequested = false;
    std::mutex JoinLock;
    FThreadExitSignal* ExitSignal = nullptr;
};

namespace TavLinuxThread
{
// Applies a Windows priority level to a thread: only levels below normal change anything (as a higher nice
// value); raising needs privileges that users do not have, and a refusal is ignored.
void ApplyPriorityLevel(uint32_t ThreadId, int32_t WindowsLevel);
} // namespace TavLinuxThread
