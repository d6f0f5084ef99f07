/// \file The log statement TAV_LOG and the central log call behind it.
#pragma once

#include "Core/Logging/LogCategories.h"

#include <atomic>
#include <cstdarg>

// The one routine through which a log statement becomes a line. Any thread, any time (before initialisation and
// after shutdown too); the non-fatal path uses only stack memory for lines below 512 units and leaves all locking
// to the redirector. Lines that cannot be formatted, or whose memory cannot be had, are dropped silently.
struct FLogDispatch
{
    // File and Line are used on the Fatal path only. Verbosity Fatal records the text in the error history
    // instead of handing it to the redirector; every other byte is passed on unchanged.
    static void Logf(const char* File, int32 Line, const FLazyName* Category, uint8 Verbosity, const char16_t* Format,
                     ...);
    static void LogV(const char* File, int32 Line, const FLazyName* Category, uint8 Verbosity, const char16_t* Format,
                     va_list Args);

    // The second half of a Fatal statement: hands the error history to the installed error device.
    [[gnu::cold]] static void ReportFatalToErrorDevice();

    // Formats into a 512-unit stack buffer, or a C-heap block of 1024 units doubled until the text fits, and
    // passes the terminated text to Sink. Nothing is passed when the format is refused or memory runs out.
    using FLineSink = void (*)(void* Context, const char16_t* Text);
    static void FormatLineV(const char16_t* Format, va_list Args, FLineSink Sink, void* Context);
};

// The per-thread context of text printed straight to one device (FLogDevice::Printf): verbosity Log, no category.
struct FLogThreadContext
{
    uint8 Verbosity = static_cast<uint8>(EVerbosity::Log);
    FInternedName Category;

    static FLogThreadContext& Get();
};

// TAV_LOG(Category, Verbosity, u"format", arguments...): Category is a log category object, Verbosity one of the
// EVerbosity names. A disabled statement costs one byte compare and evaluates none of its arguments. A Fatal
// statement is always logged: it records the error and reports it to the error device, which requests an exit;
// the process is never ended, so the code after it must go on safely.
#define TAV_LOG(Category, Verbosity, Format, ...)                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        if constexpr (::EVerbosity::Verbosity == ::EVerbosity::Fatal)                                                  \
        {                                                                                                              \
            ::FLogDispatch::Logf("Unknown", __LINE__, &(Category).Name, static_cast<uint8>(::EVerbosity::Fatal),       \
                                 Format __VA_OPT__(, ) __VA_ARGS__);                                                   \
            ::FLogDispatch::ReportFatalToErrorDevice();                                                                \
        }                                                                                                              \
        else if ((Category).IsEnabled(::EVerbosity::Verbosity)) [[unlikely]]                                           \
        {                                                                                                              \
            ::FLogDispatch::Logf(nullptr, 0, &(Category).Name, static_cast<uint8>(::EVerbosity::Verbosity),            \
                                 Format __VA_OPT__(, ) __VA_ARGS__);                                                   \
        }                                                                                                              \
    } while (0)

// Writes the Error line of an impossible path the first time its site sees it (Said is the site's own flag).
[[gnu::cold]] void ReportImpossiblePath(std::atomic<bool>& Said, const char* File, int32 Line, const char* Function,
                                        const char* Condition);

// TAV_ENSURE(Condition): true while Condition holds. A path that only a broken invariant can take says so and lets
// its caller leave: when Condition fails, the line "Impossible path at <file>:<line> (<function>): <condition>" is
// written in LogTAV at Error, once for each site, and the expression is false. For example
// if (!TAV_ENSURE(Pinned)) return TAV_UnexpectedError;
#define TAV_ENSURE(Condition)                                                                                          \
    (static_cast<bool>(Condition)                                                                                      \
         ? true                                                                                                        \
         : (                                                                                                           \
               [](const char* Function)                                                                                \
               {                                                                                                       \
                   static std::atomic<bool> Said{false};                                                               \
                   ::ReportImpossiblePath(Said, __FILE_NAME__, __LINE__, Function, #Condition);                        \
                   return false;                                                                                       \
               })(__func__))
