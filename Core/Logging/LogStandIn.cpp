/// \file Stand-in log output: formats a line, writes it to stderr and the capture hook.
#include "Core/Logging/LogStandIn.h"

#include "Core/Misc/WideFormat.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{
// Formats log lines on the caller's stack and sends each to the capture hook, if one is set, and
// then to stderr. Logf itself does not test the verbosity limit; the macro asks IsEnabled first. A
// fatal line also joins the mutex-guarded error history before the process aborts.
constexpr int ErrorHistoryUnits = 16384;
constexpr int LineUnits = 8192;

std::atomic<uint8_t> MaxVerbosity{static_cast<uint8_t>(ELogVerbosity::Log)};
std::atomic<TavLogStandIn::FCaptureHook> CaptureHook{nullptr};

std::mutex& HistoryLock()
{
    static std::mutex Lock;
    return Lock;
}

char16_t ErrorHistory[ErrorHistoryUnits];

// Formats into Line; a line too long keeps its terminated prefix, a format the formatter refuses stands as it is.
void FormatLine(char16_t (&Line)[LineUnits], const char16_t* Format, va_list Args)
{
    if (FWidePrintf::FormatV(Line, LineUnits, Format, Args).Status != EWideFormatStatus::BadFormat)
        return;
    int Count = 0;
    // A null Format ends the loop at once and gives an empty line.
    for (; Format && Format[Count] && Count < LineUnits - 1; ++Count)
        Line[Count] = Format[Count];
    Line[Count] = 0;
}

void Emit(const char* Category, ELogVerbosity Verbosity, const char16_t* Text)
{
    // One load serves both the test and the call, so a hook cleared in between cannot become a
    // null call; it may still receive this line.
    if (auto Hook = CaptureHook.load(std::memory_order_acquire))
        Hook(Category, Verbosity, Text);
    char Narrow[LineUnits];
    int Count = 0;
    // Works unit by unit, so a surrogate pair comes out as two question marks.
    for (; Text[Count] && Count < LineUnits - 1; ++Count)
        Narrow[Count] = Text[Count] < 128 ? static_cast<char>(Text[Count]) : '?';
    Narrow[Count] = 0;
    std::fprintf(stderr, "%s: %s\n", Category, Narrow);
}
}

namespace TavLogStandIn
{
bool IsEnabled(ELogVerbosity Verbosity)
{
    // Higher values mean more detail: at the default Log (5), Warning (3) passes and Verbose (6)
    // does not.
    return static_cast<uint8_t>(Verbosity) <= MaxVerbosity.load(std::memory_order_relaxed);
}

void SetMaxVerbosity(ELogVerbosity Verbosity)
{
    MaxVerbosity.store(static_cast<uint8_t>(Verbosity), std::memory_order_relaxed);
}

void SetCaptureHook(FCaptureHook Hook)
{
    CaptureHook.store(Hook, std::memory_order_release);
}

void Logf(const char* Category, ELogVerbosity Verbosity, const char16_t* Format, ...)
{
    char16_t Line[LineUnits];
    va_list Args;
    va_start(Args, Format);
    FormatLine(Line, Format, Args);
    va_end(Args);
    Emit(Category, Verbosity, Line);
}

void Fatalf(const char* Category, const char16_t* Format, ...)
{
    char16_t Line[LineUnits];
    va_list Args;
    va_start(Args, Format);
    FormatLine(Line, Format, Args);
    va_end(Args);
    // Filled before Emit, so a capture hook that reads the history already finds this message.
    AppendErrorHistory(u"Fatal error: ");
    AppendErrorHistory(Line);
    Emit(Category, ELogVerbosity::Fatal, Line);
    std::fflush(stderr);
    std::abort();
}

void AppendErrorHistory(const char16_t* Text)
{
    std::lock_guard<std::mutex> Guard(HistoryLock());
    int Length = 0;
    while (ErrorHistory[Length])
        ++Length;
    // Stops at 16383 units to keep the last one for the terminator; null text adds nothing.
    for (; Text && *Text && Length < ErrorHistoryUnits - 1; ++Text)
        ErrorHistory[Length++] = *Text;
    ErrorHistory[Length] = 0;
}

const char16_t* GetErrorHistory()
{
    return ErrorHistory;
}
}
