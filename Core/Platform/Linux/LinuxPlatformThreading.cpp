/// \file The current thread id on Linux.
#include "Core/Platform/PlatformThreading.h"

#include <pthread.h>
#include <unistd.h>

namespace
{
// gettid() is a system call and a thread's id never changes, so each thread asks once.
thread_local uint32_t CachedThreadId = 0;

// The one thread that survives a fork carries a new id in the child.
void ForgetThreadIdInChild()
{
    CachedThreadId = 0;
}

const int AtForkRegistered = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
} // namespace

uint32_t FPlatformThreading::GetCurrentThreadId()
{
    (void)AtForkRegistered;
    if (CachedThreadId == 0)
        CachedThreadId = static_cast<uint32_t>(gettid());
    return CachedThreadId;
}
