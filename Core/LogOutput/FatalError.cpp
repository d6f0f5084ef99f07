/// \file The error history, the fatal record, the error device's critical-error handling and text blocks.
#include "Core/LogOutput/FatalError.h"

#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/OsCommandLine.h"
#include "Core/Platform/PlatformHooks.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Text/WideCStr.h"
#include "Core/Text/WidePrintf.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// In units, terminator included. RecordFatalError copies at most 4094 message units, then puts the
// line feed at index 4094 and the terminator at 4095, which fills a buffer of this size exactly.
constexpr int32 RecordUnits = 4096;
constexpr int32 MaxMessageUnits = 4094;
// One less than the piece buffer in LogBlockSegment, which needs the last unit for its terminator.
constexpr int32 MaxBlockLineUnits = 1023;

// Read and written under FatalRecordLock, and kept terminated, because AppendErrorHistory finds
// its end by length.
char16_t ErrorHistory[ErrorHistoryUnits];
std::atomic<bool> CriticalErrorRaised{false};
// Counts calls of HandleError and is never lowered, so one call per process does the dump.
std::atomic<int32> HandleErrorEntries{0};
std::atomic<WindowsErrorOutputDevice*> ErrorDevice{nullptr};

std::mutex& FatalRecordLock()
{
    // Built on the first call, so code running during static initialisation can lock it too. It is
    // not recursive: a function holding it must not call another one here that takes it.
    static std::mutex Lock;
    return Lock;
}

// Out needs room for MaxUnits + 1 units, since the terminator comes on top. The unit at index
// MaxUnits is read before the limit stops the loop, so Text must be terminated by then or be that
// long. Null gives an empty string; the result excludes the terminator.
int32 CopyBounded(char16_t* Out, const char16_t* Text, int32 MaxUnits)
{
    int32 Count = 0;
    for (; Text != nullptr && Text[Count] != 0 && Count < MaxUnits; ++Count)
        Out[Count] = Text[Count];
    Out[Count] = 0;
    return Count;
}

// The system's text for an error number, cut at its first line break; 0 stands for the current errno.
void FormatSystemErrorMessage(char16_t* Out, int32 Units, int Code)
{
    char Narrow[256];
    // This form of strerror_r returns the text and may leave Narrow untouched, so the returned
    // pointer is what must be read.
    const char* Text = strerror_r(Code != 0 ? Code : errno, Narrow, sizeof(Narrow));
    int32 Count = 0;
    // Each byte becomes one unit. The cast through unsigned char keeps a byte such as 0xE9 at
    // 0x00E9 instead of sign-extending it to 0xFFE9.
    for (; Text != nullptr && Text[Count] != 0 && Text[Count] != '\r' && Text[Count] != '\n' && Count < Units - 1;
         ++Count)
        Out[Count] = char16_t(static_cast<unsigned char>(Text[Count]));
    Out[Count] = 0;
}

// Stands where the platform's forced exit request goes: it sets the flag and flushes the log, nothing more.
void RequestForcedExit()
{
    FPlatformMisc::RequestExitWithStatus(true, IsCriticalErrorRaised() ? 3 : 0);
    FLogRedirector::Get().Flush();
}

void LogBlockLine(FLogChannel& Category, EVerbosity Verbosity, const char16_t* Format, ...)
{
    if (!Category.IsEnabled(Verbosity))
        return;
    va_list Args;
    va_start(Args, Format);
    FLogDispatch::LogV(nullptr, 0, &Category.Name, static_cast<uint8>(Verbosity), Format, Args);
    va_end(Args);
}

void LogBlockSegment(FLogChannel& Category, EVerbosity Verbosity, const char16_t* Start, const char16_t* End)
{
    // The body runs at least once, so an empty segment still logs a blank line. A segment of 2500
    // units is logged as pieces of 1023, 1023 and 454.
    do
    {
        char16_t Piece[MaxBlockLineUnits + 1];
        const int32 Count = End - Start < MaxBlockLineUnits ? int32(End - Start) : MaxBlockLineUnits;
        std::memcpy(Piece, Start, sizeof(char16_t) * size_t(Count));
        Piece[Count] = 0;
        const bool bAddress = Count >= 2 && Piece[0] == u'0' && (Piece[1] == u'x' || Piece[1] == u'X');
        // The piece is passed as an argument and never as the format, so percent signs in it are
        // logged as they are.
        LogBlockLine(Category, Verbosity, u"%s%s", bAddress ? u"[Callstack] " : u"", Piece);
        Start += Count;
    } while (Start < End);
}
} // namespace

void RecordFatalError(const char16_t* Kind, const char* File, int32 Line, const char16_t* Message)
{
    char16_t Working[RecordUnits];
    int32 Count = CopyBounded(Working, Message, MaxMessageUnits);
    Working[Count++] = u'\n';
    Working[Count] = 0;

    char16_t WideFile[256];
    int32 FileUnits = 0;
    for (; File != nullptr && File[FileUnits] != 0 && FileUnits < 255; ++FileUnits)
        WideFile[FileUnits] = char16_t(static_cast<unsigned char>(File[FileUnits]));
    WideFile[FileUnits] = 0;

    // This platform has no debugger output channel; the record below is the trace.
    std::lock_guard Guard(FatalRecordLock());
    char16_t Record[RecordUnits];
    const FWideFormatResult Result =
        FWidePrintf::Format(Record, RecordUnits, u"%s [File:%s] [Line: %i] \n%s\n", Kind, WideFile, Line, Working);
    if (Result.Status != EWideFormatStatus::Ok)
    {
        FWidePrintf::Format(Record, RecordUnits, u"%s [File:%s] [Line: %i] \n%s\n<< callstack too long >>", Kind,
                            WideFile, Line, Message != nullptr ? Message : u"");
        // Ends the record whatever the second formatting left in the buffer, because CopyBounded
        // below relies on a terminator.
        Record[RecordUnits - 1] = 0;
    }
    // Overwrites the history from its start, so a new record replaces the previous one along with
    // anything appended to it.
    int32 Length = CopyBounded(ErrorHistory, Record, ErrorHistoryUnits - 1);
    // The blank line separates the record from text that AppendErrorHistory adds later; near the
    // end of the buffer just the part that fits is written.
    for (const char16_t* Tail = u"\r\n\r\n"; *Tail != 0 && Length < ErrorHistoryUnits - 1; ++Tail)
        ErrorHistory[Length++] = *Tail;
    ErrorHistory[Length] = 0;
}

// Records the error and returns; ending the process is left to the caller. If the format is
// malformed, its raw text becomes the message.
void LowLevelFatalError(const char* File, int32 Line, const char16_t* Format, ...)
{
    char16_t Text[RecordUnits];
    va_list Args;
    va_start(Args, Format);
    if (FWidePrintf::FormatV(Text, RecordUnits, Format, Args).Status == EWideFormatStatus::BadFormat)
        CopyBounded(Text, Format, RecordUnits - 1);
    va_end(Args);
    RecordFatalError(u"LowLevelFatalError", File, Line, Text);
}

// Text beyond the space left is dropped, and null leaves the history as it was.
void AppendErrorHistory(const char16_t* Text)
{
    std::lock_guard Guard(FatalRecordLock());
    int32 Length = int32(FWideCStr::Strnlen(ErrorHistory, ErrorHistoryUnits - 1));
    for (; Text != nullptr && *Text != 0 && Length < ErrorHistoryUnits - 1; ++Text)
        ErrorHistory[Length++] = *Text;
    ErrorHistory[Length] = 0;
}

// Out must hold ErrorHistoryUnits units.
void CopyErrorHistory(char16_t* Out)
{
    std::lock_guard Guard(FatalRecordLock());
    CopyBounded(Out, ErrorHistory, ErrorHistoryUnits - 1);
}

bool CommandLineHasSwitch(const char16_t* Name)
{
    // Before the process command line is set up, the operating system's one answers, so early
    // errors can query switches as well.
    const char16_t* CommandLine =
        FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : FOsCommandLine::Get();
    return FTokenParse::HasSwitch(CommandLine, Name);
}

void LogTextBlock(FLogChannel& Category, const char* /*File*/, int32 /*Line*/, const char16_t* Heading,
                  const char16_t* Text, EVerbosity Verbosity)
{
    // Source positions matter on the Fatal path only, which a text block never takes.
    const bool bFramed = CommandLineHasSwitch(u"CrashForOrvane") && CommandLineHasSwitch(u"stdout");
    if (bFramed)
        LogBlockLine(Category, Verbosity, u"begin: stack for Orvane");
    LogBlockLine(Category, Verbosity, u"%s", Heading);
    LogBlockLine(Category, Verbosity, u"");
    const char16_t* At = Text != nullptr ? Text : u"";
    for (;;)
    {
        const char16_t* Start = At;
        while (*At != 0 && *At != u'\r' && *At != u'\n')
            ++At;
        LogBlockSegment(Category, Verbosity, Start, At);
        if (*At == 0)
            break;
        // CR LF counts as one break, a lone CR or LF as one each. "a\r\nb\n" logs "a", "b" and a
        // blank line, because the empty rest after the last break is a segment too.
        At += (At[0] == u'\r' && At[1] == u'\n') ? 2 : 1;
    }
    if (bFramed)
        LogBlockLine(Category, Verbosity, u"end: stack for Orvane");
}

void FDebug::DumpStackTrace(EVerbosity Verbosity)
{
    LogTextBlock(LogOutputDevice, "AssertionMacros", 535, u"=== FDebug::DumpStackTrace(): ===", u"", Verbosity);
    FLogRedirector::Get().Flush();
}

void WindowsErrorOutputDevice::Write(const char16_t* Text, uint8 /*Verbosity*/, FInternedName /*Category*/)
{
    // Taken before anything else, as the calls below may change errno.
    const int LastError = errno;
    // The exchange lets exactly one caller see false, even when threads fail together. Later
    // callers, and those arriving after HandleError has set the flag itself, take the other
    // branch.
    if (!CriticalErrorRaised.exchange(true, std::memory_order_relaxed))
    {
        char16_t Message[1024];
        FormatSystemErrorMessage(Message, 1024, LastError);
        if (LastError != 0)
            TAV_LOG(LogWindows, Error, u"Windows GetLastError: %s (%i)", Message, LastError);
        else
            TAV_LOG(LogWindows, Log, u"Windows GetLastError: %s (%i)", Message, 0);
    }
    else
    {
        TAV_LOG(LogWindows, Error, u"Error reentered: %s", Text);
    }
    // The dump comes before the exit request. A repeated call returns from it early but still
    // requests the exit.
    HandleError();
    TAV_LOG(LogWindows, Log, u"FPlatformMisc::RequestExit(%i)", 1);
    RequestForcedExit();
}

void WindowsErrorOutputDevice::HandleError()
{
    if (HandleErrorEntries.fetch_add(1, std::memory_order_acq_rel) != 0)
    {
        TAV_LOG(LogWindows, Error, u"HandleError re-entered.");
        return;
    }
    // Needed when HandleError is called directly and not through Write, so that the exit status
    // and the hooks see the error.
    CriticalErrorRaised.store(true, std::memory_order_relaxed);
    // Runs once per process, so one static copy serves; the copy keeps later records from racing the dump.
    static char16_t History[ErrorHistoryUnits];
    // The lock is released again before logging starts, so code reached from the logging can still
    // append to the history.
    CopyErrorHistory(History);
    LogTextBlock(LogWindows, "WindowsErrorOutputDevice", 110, u"=== Critical error: ===", History, EVerbosity::Error);
    FLogRedirector::Get().EmergencyFlush();
    // Without -CrashForOrvane the platform's crash-automation hook would run here; this platform has none.
}

WindowsErrorOutputDevice* GetErrorDevice()
{
    // Null until InstallErrorDevice has run. The acquire pairs with its release store, so a
    // non-null pointer leads to a fully constructed device.
    return ErrorDevice.load(std::memory_order_acquire);
}

void InstallErrorDevice()
{
    // Never destroyed: threads may still report errors while the process exits.
    alignas(WindowsErrorOutputDevice) static unsigned char Storage[sizeof(WindowsErrorOutputDevice)];
    // Constructed once even if several threads install at the same time; further calls store the
    // same pointer again.
    static WindowsErrorOutputDevice* const Device = ::new (Storage) WindowsErrorOutputDevice();
    ErrorDevice.store(Device, std::memory_order_release);
}

bool IsCriticalErrorRaised()
{
    // Relaxed is enough because the flag publishes no other data; the history has its own lock.
    return CriticalErrorRaised.load(std::memory_order_relaxed);
}

namespace
{
// A plain function, because the hook table below takes function addresses and cannot hold a member
// call on the redirector.
void FlushRedirector()
{
    FLogRedirector::Get().Flush();
}

// The platform layer reaches the error history and the log flush through these hooks.
[[maybe_unused]] const bool GErrorLogHooksInstalled =
    (SetErrorLogHooks(FErrorLogHooks{&AppendErrorHistory, &IsCriticalErrorRaised, &FlushRedirector}), true);
} // namespace
