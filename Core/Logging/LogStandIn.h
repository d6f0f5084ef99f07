/// \file The one log entry point of the core until the logging subsystem replaces it.
#pragma once

#include <cstdint>

// Verbosity values as the log categories use them (0 NoLogging .. 7 VeryVerbose).
enum class ELogVerbosity : uint8_t
{
    NoLogging = 0,
    Fatal = 1,
    Error = 2,
    Warning = 3,
    Display = 4,
    Log = 5,
    Verbose = 6,
    VeryVerbose = 7,
};

// Callers go through TAV_LOG only, so the logging subsystem can take the macro over without touching them.
// Lines at or below the stand-in's verbosity (Log by default) are formatted with the library's wide formatter and
// written to stderr and to the capture hook. Fatal lines also go to the error history and end the process.
// Thread-safe; the capture hook is called on the logging thread.
namespace TavLogStandIn
{
using FCaptureHook = void (*)(const char* Category, ELogVerbosity Verbosity, const char16_t* Text);

bool IsEnabled(ELogVerbosity Verbosity);
void SetMaxVerbosity(ELogVerbosity Verbosity);
// Tests hook here to see lines; null removes the hook.
void SetCaptureHook(FCaptureHook Hook);
[[gnu::cold]] void Logf(const char* Category, ELogVerbosity Verbosity, const char16_t* Format, ...);
[[noreturn, gnu::cold]] void Fatalf(const char* Category, const char16_t* Format, ...);

// The process-wide error history (16384 units, always terminated); appends past the end are cut.
void AppendErrorHistory(const char16_t* Text);
const char16_t* GetErrorHistory();
}

#define TAV_LOG(Category, Verbosity, Format, ...)                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        if constexpr (ELogVerbosity::Verbosity == ELogVerbosity::Fatal)                                                \
            ::TavLogStandIn::Fatalf(#Category, Format __VA_OPT__(, ) __VA_ARGS__);                                      \
        else if (::TavLogStandIn::IsEnabled(ELogVerbosity::Verbosity))                                                 \
            ::TavLogStandIn::Logf(#Category, ELogVerbosity::Verbosity, Format __VA_OPT__(, ) __VA_ARGS__);              \
    } while (0)
