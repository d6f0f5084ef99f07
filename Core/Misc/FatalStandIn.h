/// Stand-in for the fatal-error path until the logging subsystem provides it.
#pragma once

#include <cstdint>

// Logs a fatal line to stderr and raises the process-wide exit request. It never aborts:
// callers return a safe value afterwards. Any thread may call it.
struct FFatalStandIn
{
    static void Raise(const char* Category, const char* Message);
    // True once any fatal error was raised in this process.
    static bool WasRaised();
    // Number of fatal errors raised so far (tests observe it).
    static uint32_t RaisedCount();
};
