/// \file Process-wide threading answers: whether threads may run, post-fork threading and the current thread id.
#pragma once

#include <cstdint>

// Answers derived from the command line are computed once, on first use after the command line is stored,
// and kept for the life of the process. All functions are safe on any thread.
class FPlatformThreading
{
public:
    // True before the command line is stored (nothing is remembered then); afterwards whether "-nothreading" is absent.
    static bool IsMultithreadingAllowed();
    // Whether the command line holds the switch PostForkThreading. Needs the command line to be stored.
    static bool IsPostForkThreadingEnabled();
    // The operating-system id of the calling thread; the one id the whole library uses for threads.
    static uint32_t GetCurrentThreadId();
};
