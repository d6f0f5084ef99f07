/// \file The central log call: formatting on the stack, long lines on the C heap, the Fatal path's record.
#include "Core/Base/FatalHook.h"
#include "Core/LogOutput/FatalError.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/WidePrintf.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace
{
constexpr int32 StackUnits = 512;
// Lines beyond a mebi-unit are dropped rather than grown further.
constexpr int64 MaxLineUnits = int64(1) << 20;
constexpr int32 FatalUnits = 8192;
constexpr int32 FatalCopyUnits = 4096;

void SendToRedirector(void* Context, const char16_t* Text)
{
    const auto* Line = static_cast<const std::pair<const FLazyName*, uint8>*>(Context);
    FLogRedirector::Get().WriteFromLogCall(Text, Line->second, Line->first);
}

void LogFatalV(const char* File, int32 Line, const char16_t* Format, va_list Args)
{
    static std::mutex FatalFormatLock;
    static char16_t FatalBuffer[FatalUnits];
    char16_t Text[FatalCopyUnits];
    {
        std::lock_guard Guard(FatalFormatLock);
        // A refused format still leaves its own text, so the record is never empty of what the caller meant.
        const FWideFormatResult Result = FWidePrintf::FormatV(FatalBuffer, FatalUnits, Format, Args);
        const char16_t* Source = Result.Status == EWideFormatStatus::BadFormat ? Format : FatalBuffer;
        int32 Count = 0;
        for (; Source != nullptr && Source[Count] != 0 && Count < FatalCopyUnits - 2; ++Count)
            Text[Count] = Source[Count];
        for (int32 Index = Count; Index < FatalCopyUnits; ++Index)
            Text[Index] = 0;
    }
    RecordFatalError(u"Fatal error:", File, Line, Text);
}
} // namespace

void FLogDispatch::FormatLineV(const char16_t* Format, va_list Args, FLineSink Sink, void* Context)
{
    if (Format == nullptr)
        return;
    char16_t Stack[StackUnits];
    va_list Pass;
    va_copy(Pass, Args);
    const FWideFormatResult First = FWidePrintf::FormatV(Stack, StackUnits, Format, Pass);
    va_end(Pass);
    if (First.Status == EWideFormatStatus::Ok)
    {
        Sink(Context, Stack);
        return;
    }
    if (First.Status == EWideFormatStatus::BadFormat)
        return;
    // The formatter tells the length, so the first doubling size that fits is taken at once.
    int64 Units = 1024;
    while (Units <= First.Length)
        Units *= 2;
    if (Units > MaxLineUnits)
        return;
    auto* Heap = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * size_t(Units)));
    if (Heap == nullptr)
        return;
    va_copy(Pass, Args);
    const FWideFormatResult Second = FWidePrintf::FormatV(Heap, int32(Units), Format, Pass);
    va_end(Pass);
    if (Second.Status == EWideFormatStatus::Ok)
        Sink(Context, Heap);
    std::free(Heap);
}

void FLogDispatch::LogV(const char* File, int32 Line, const FLazyName* Category, uint8 Verbosity,
                        const char16_t* Format, va_list Args)
{
    if (Verbosity == static_cast<uint8>(EVerbosity::Fatal))
    {
        LogFatalV(File, Line, Format, Args);
        return;
    }
    std::pair<const FLazyName*, uint8> Context(Category, Verbosity);
    FormatLineV(Format, Args, &SendToRedirector, &Context);
}

void FLogDispatch::Logf(const char* File, int32 Line, const FLazyName* Category, uint8 Verbosity,
                        const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    LogV(File, Line, Category, Verbosity, Format, Args);
    va_end(Args);
}

void FLogDispatch::ReportFatalToErrorDevice()
{
    WindowsErrorOutputDevice* Device = GetErrorDevice();
    if (Device == nullptr)
        return;
    // The history is copied under its lock so a record on another thread cannot tear it; the copy buffer is
    // shared, and re-entry from inside the device only happens after the text has been handed over.
    static std::recursive_mutex ReportLock;
    static char16_t Report[ErrorHistoryUnits];
    std::lock_guard Guard(ReportLock);
    CopyErrorHistory(Report);
    // Printf with "%s" of the history, written directly: a critical error must not hinge on a heap block.
    const FLogThreadContext& Context = FLogThreadContext::Get();
    Device->Write(Report, Context.Verbosity, Context.Category);
}

FLogThreadContext& FLogThreadContext::Get()
{
    thread_local FLogThreadContext Context;
    return Context;
}

void ReportImpossiblePath(std::atomic<bool>& Said, const char* File, int32 Line, const char* Function,
                          const char* Condition)
{
    if (!Said.exchange(true, std::memory_order_relaxed))
    {
        TAV_LOG(LogTAV, Error, u"Impossible path at %hs:%d (%hs): %hs", File, Line, Function, Condition);
    }
}

namespace
{
// The lower layers' reports become log statements of the core category once logging is linked in.
void LogCoreReport(ECoreReport Kind, const char* /*File*/, int32 Line, const char16_t* Text)
{
    if (Kind == ECoreReport::Fatal)
    {
        FLogDispatch::Logf("Unknown", Line, &LogCore.Name, static_cast<uint8>(EVerbosity::Fatal), u"%s", Text);
        FLogDispatch::ReportFatalToErrorDevice();
    }
    else if (LogCore.IsEnabled(EVerbosity::Log))
    {
        FLogDispatch::Logf(nullptr, 0, &LogCore.Name, static_cast<uint8>(EVerbosity::Log), u"%s", Text);
    }
}

// Installed while the library loads; the handler is a plain pointer, so load order does not matter.
[[maybe_unused]] const bool GCoreReportHandlerInstalled = (SetCoreReportHandler(&LogCoreReport), true);
} // namespace
