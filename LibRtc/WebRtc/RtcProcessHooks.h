/// \file The WebRTC layer's process-wide hooks: SSL set-up, the calling thread's wrapping, the thread observer, log
/// sinks and the debug output, the fatal hook, the field-trial string and the task tracer.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

#include <cstdarg>

namespace LibRtc
{
// OpenSSL 3 initialises itself; these only make sure its SSL part is loaded. Any thread.
bool InitializeSsl();
bool CleanupSsl();

// Marks the calling thread as one the layer knows (a game thread calling in). Wrapping twice is harmless.
bool WrapCurrentThread();
void UnwrapCurrentThread();
bool IsCurrentThreadWrapped();

// One process-wide observer of the layer's threads. Each call runs on the thread concerned: started as its first
// act, stopping as its last. Message-loop threads are every FRtcThread; platform threads are the layer's plain ones
// ("TAVRtcSctpTimer"). The thread value is the thread object's address, the same in both calls.
class FRtcThreadObserver
{
public:
    virtual ~FRtcThreadObserver() = default;
    virtual void OnPlatformThreadStarted(const void* Thread, const char* Name) = 0;
    virtual void OnMessageLoopThreadStarted(const void* Thread, const char* Name) = 0;
    virtual void OnPlatformThreadStopping(const void* Thread) = 0;
    virtual void OnMessageLoopThreadStopping(const void* Thread) = 0;
};
// Null removes it; once this returns no call into the old observer is running or will start.
void SetThreadObserver(FRtcThreadObserver* Observer);
FRtcThreadObserver* GetThreadObserver();

enum class ERtcSeverity : int32_t
{
    Verbose = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
    None = 4,
};

// Receives every message at or above the severity it was added with, on the thread that logs. Text has no line end.
class FRtcLogSink
{
public:
    virtual ~FRtcLogSink() = default;
    virtual void OnLogMessage(std::string_view Text, ERtcSeverity Severity) = 0;
};
// Adding a sink again changes its severity. Once RemoveLogSink returns, the sink is not called any more.
void AddLogSink(FRtcLogSink* Sink, ERtcSeverity MinSeverity);
void RemoveLogSink(FRtcLogSink* Sink);
// The layer's own copy to stderr (default None: nothing).
ERtcSeverity GetDebugOutputSeverity();
void SetDebugOutputSeverity(ERtcSeverity Severity);
// Whether any sink or the debug output takes this severity (cheap; callers skip formatting otherwise).
bool IsRtcLogWanted(ERtcSeverity Severity);
void RtcLogText(ERtcSeverity Severity, std::string_view Text);
// printf forms ("%s", "%d", ...): narrow, the C library's meanings.
void RtcLogf(ERtcSeverity Severity, const char* Format, ...) __attribute__((format(printf, 2, 3)));

// Called with the text of a failed check of the layer before the process is stopped.
using FRtcFatalHook = void (*)(const char* Message);
void SetFatalHook(FRtcFatalHook Hook);
[[noreturn]] void RtcFatal(const char* Message);
#define TAV_RTC_CHECK(Condition)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(Condition))                                                                                              \
            ::LibRtc::RtcFatal("Check failed: " #Condition " (" __FILE__ ")");                                         \
    } while (false)

// The field-trial text is kept by pointer, not copied: the caller keeps it alive until it hands another (or null).
void InitFieldTrialsFromString(const char* Trials);
const char* GetFieldTrialsString();

// The task tracer, in WebRTC's form: each task a layer thread runs is bracketed by a 'B' and an 'E' event named
// after its thread, category "webrtc", while the category's flag is non-zero. Nulls remove it.
using FGetCategoryEnabled = const unsigned char* (*)(const char* CategoryName);
using FAddTraceEvent = void (*)(char Phase, const unsigned char* CategoryEnabled, const char* Name,
                                unsigned long long Id, int NumArgs, const char** ArgNames,
                                const unsigned char* ArgTypes, const unsigned long long* ArgValues,
                                unsigned char Flags);
void SetupEventTracer(FGetCategoryEnabled GetCategoryEnabled, FAddTraceEvent AddTraceEvent);

// ---- The layer's side ------------------------------------------------------------------------------------------
// Texts no log line may carry (TURN user names and passwords, which libnice's own debug lines name): each is
// replaced by "****" before a sink or the debug output sees the line. Counted: add and remove in pairs.
void AddLogSecret(std::string_view Secret);
void RemoveLogSecret(std::string_view Secret);
void NotifyThreadStarted(bool bMessageLoop, const void* Thread, const char* Name);
void NotifyThreadStopping(bool bMessageLoop, const void* Thread);
// A trace scope around one task: Begin gives the flag to hand End (null when not traced).
const unsigned char* TraceTaskBegin(const char* Name);
void TraceTaskEnd(const unsigned char* Enabled, const char* Name);
// usrsctp's debug printer.
void UsrsctpDebugPrintf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
} // namespace LibRtc
