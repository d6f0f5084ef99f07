/// \file The process hooks: observer and sinks under reader-writer locks, so that removal waits out running calls;
/// GLib's "libnice" domain is routed to the sinks while any sink or the debug output takes messages.
#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include "Core/Base/NeverDestroyed.h"
#include "LibRtc/WebRtc/SrtpSession.h"

#include <glib.h>
#include <nice/debug.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace LibRtc
{
namespace
{
// Keeps the process-wide state that the layer's threads, logging and tracing share, in one FHooks
// object reached through Hooks(). A log line passes the lock-free severity check, is formatted if
// need be, has its secrets masked, and then goes to the sinks and stderr from RtcLogText. Changes
// to the sinks or to the debug severity end in UpdateLowest, which refreshes the threshold for
// that check and the libnice routing. Observer and sink callbacks run with their lock held shared,
// so they must not call the functions that change the same registration.
struct FSinkEntry
{
    FRtcLogSink* Sink;
    ERtcSeverity MinSeverity;
};

struct FHooks
{
    std::shared_mutex ObserverLock;
    FRtcThreadObserver* Observer = nullptr;
    std::shared_mutex SinkLock;
    TRtcVector<FSinkEntry> Sinks;
    // The lowest severity anyone takes (None: nobody), read without the lock.
    std::atomic<int32_t> Lowest{int32_t(ERtcSeverity::None)};
    // Written under SinkLock but atomic, because GetDebugOutputSeverity reads it without the lock.
    std::atomic<int32_t> DebugSeverity{int32_t(ERtcSeverity::None)};
    // GLib's id for the installed handler, 0 while there is none. Guarded by SinkLock.
    guint NiceHandler = 0;
    std::atomic<FRtcFatalHook> Fatal{nullptr};
    std::atomic<const char*> FieldTrials{nullptr};
    std::mutex SecretLock;
    TRtcVector<FRtcString> Secrets;
    // Mirrors Secrets.size(), so that RtcLogText can skip SecretLock and the text copy while no
    // secret is registered.
    std::atomic<size_t> SecretCount{0};
    std::atomic<FGetCategoryEnabled> GetCategoryEnabled{nullptr};
    std::atomic<FAddTraceEvent> AddTraceEvent{nullptr};
};

FHooks& Hooks()
{
    // Not destroyed at exit: threads may log while the process exits. Its lists' blocks go when the library is
    // unloaded.
    static TNeverDestroyed<FHooks> Made;
    return Made.Get();
}

// One flag per thread, so wrapping one thread leaves the others as they were. It is not a count: a
// single unwrap undoes any number of wraps.
thread_local bool bWrapped = false;

ERtcSeverity FromGlib(GLogLevelFlags Level)
{
    // Level is a bit mask that can carry flags beside the level, so bits are tested, the most
    // severe first: G_LOG_LEVEL_ERROR with G_LOG_FLAG_FATAL still gives Error. What is left, such
    // as debug, becomes Verbose.
    if (Level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
        return ERtcSeverity::Error;
    if (Level & G_LOG_LEVEL_WARNING)
        return ERtcSeverity::Warning;
    if (Level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
        return ERtcSeverity::Info;
    return ERtcSeverity::Verbose;
}

void NiceLogHandler(const gchar*, GLogLevelFlags Level, const gchar* Message, gpointer)
{
    if (Message != nullptr)
        RtcLogText(FromGlib(Level), Message);
}

// Under the sink lock, held for writing.
void UpdateLowest(FHooks& H)
{
    // The minimum over the debug output and the sinks. With the debug output at None (4) and sinks
    // at Warning (2) and Info (1) it is 1: the GLib handler is installed, but libnice's debug
    // lines stay off, as they need 0.
    int32_t Lowest = H.DebugSeverity.load();
    for (const FSinkEntry& Entry : H.Sinks)
        Lowest = std::min(Lowest, int32_t(Entry.MinSeverity));
    H.Lowest.store(Lowest);
    // libnice prints its debug lines only when asked; GLib's handler takes the rest of its domain.
    if (Lowest < int32_t(ERtcSeverity::None) && H.NiceHandler == 0)
    {
        H.NiceHandler =
            g_log_set_handler("libnice", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                              NiceLogHandler, nullptr);
    }
    else if (Lowest == int32_t(ERtcSeverity::None) && H.NiceHandler != 0)
    {
        g_log_remove_handler("libnice", H.NiceHandler);
        H.NiceHandler = 0;
    }
    if (Lowest == int32_t(ERtcSeverity::Verbose))
        nice_debug_enable(FALSE);
    else
        nice_debug_disable(TRUE);
}

const char* SeverityTag(ERtcSeverity Severity)
{
    switch (Severity)
    {
    case ERtcSeverity::Verbose:
        return "(verbose)";
    case ERtcSeverity::Info:
        return "(info)";
    case ERtcSeverity::Warning:
        return "(warning)";
    case ERtcSeverity::Error:
        return "(error)";
    default:
        return "";
    }
}

void LogFormatted(ERtcSeverity Severity, const char* Format, va_list Arguments)
{
    char Buffer[1024];
    // vsnprintf returns the length the whole text needs, not what it stored. For a text of 2000
    // characters the minimum below gives 1023, the part that fits before the terminator.
    const int Written = vsnprintf(Buffer, sizeof(Buffer), Format, Arguments);
    if (Written < 0)
        return;
    size_t Length = std::min(size_t(Written), sizeof(Buffer) - 1);
    // Sinks are promised text without a line end, and C libraries often end theirs with one:
    // "ok\r\n" is passed on as "ok".
    while (Length > 0 && (Buffer[Length - 1] == '\n' || Buffer[Length - 1] == '\r'))
        --Length;
    RtcLogText(Severity, std::string_view(Buffer, Length));
}
} // namespace

bool InitializeSsl()
{
    // OpenSSL returns 1 on success. Repeated calls are harmless, since the set-up is done once.
    return OPENSSL_init_ssl(0, nullptr) == 1;
}

bool CleanupSsl()
{
    // The threads that protect media have ended by now: libsrtp and its crypto library end on this thread.
    StopSrtpLibrary();
    return true;
}

bool WrapCurrentThread()
{
    bWrapped = true;
    return true;
}

void UnwrapCurrentThread()
{
    bWrapped = false;
}

bool IsCurrentThreadWrapped()
{
    return bWrapped;
}

void SetThreadObserver(FRtcThreadObserver* Observer)
{
    // The exclusive lock waits for the notifications that hold it shared. An observer that called
    // this from its own callback would wait for itself.
    std::unique_lock<std::shared_mutex> Guard(Hooks().ObserverLock);
    Hooks().Observer = Observer;
}

FRtcThreadObserver* GetThreadObserver()
{
    std::shared_lock<std::shared_mutex> Guard(Hooks().ObserverLock);
    // The lock covers only the read. The caller must make sure by other means that the observer
    // outlives its use of the pointer.
    return Hooks().Observer;
}

void NotifyThreadStarted(bool bMessageLoop, const void* Thread, const char* Name)
{
    // Held across the callback, not just the pointer read: this is what lets SetThreadObserver
    // promise that the old observer is no longer in use when it returns.
    std::shared_lock<std::shared_mutex> Guard(Hooks().ObserverLock);
    if (FRtcThreadObserver* Observer = Hooks().Observer)
    {
        if (bMessageLoop)
            Observer->OnMessageLoopThreadStarted(Thread, Name != nullptr ? Name : "");
        else
            Observer->OnPlatformThreadStarted(Thread, Name != nullptr ? Name : "");
    }
}

void NotifyThreadStopping(bool bMessageLoop, const void* Thread)
{
    std::shared_lock<std::shared_mutex> Guard(Hooks().ObserverLock);
    if (FRtcThreadObserver* Observer = Hooks().Observer)
    {
        if (bMessageLoop)
            Observer->OnMessageLoopThreadStopping(Thread);
        else
            Observer->OnPlatformThreadStopping(Thread);
    }
}

void AddLogSink(FRtcLogSink* Sink, ERtcSeverity MinSeverity)
{
    if (Sink == nullptr)
        return;
    FHooks& H = Hooks();
    std::unique_lock<std::shared_mutex> Guard(H.SinkLock);
    // A sink is listed at most once. A second entry would deliver each message to it twice.
    auto Found = std::find_if(H.Sinks.begin(), H.Sinks.end(), [Sink](const FSinkEntry& E) { return E.Sink == Sink; });
    if (Found != H.Sinks.end())
        Found->MinSeverity = MinSeverity;
    else
        H.Sinks.push_back(FSinkEntry{Sink, MinSeverity});
    UpdateLowest(H);
}

void RemoveLogSink(FRtcLogSink* Sink)
{
    FHooks& H = Hooks();
    std::unique_lock<std::shared_mutex> Guard(H.SinkLock);
    // An unknown sink leaves the list as it was. The exclusive lock is granted only when no
    // RtcLogText call is delivering, so a sink must not remove itself from within OnLogMessage.
    H.Sinks.erase(
        std::remove_if(H.Sinks.begin(), H.Sinks.end(), [Sink](const FSinkEntry& E) { return E.Sink == Sink; }),
        H.Sinks.end());
    UpdateLowest(H);
}

ERtcSeverity GetDebugOutputSeverity()
{
    return ERtcSeverity(Hooks().DebugSeverity.load());
}

void SetDebugOutputSeverity(ERtcSeverity Severity)
{
    FHooks& H = Hooks();
    std::unique_lock<std::shared_mutex> Guard(H.SinkLock);
    // Out-of-range values are pulled to the nearest end: -1 becomes Verbose (0) and 9 becomes None
    // (4).
    H.DebugSeverity.store(std::clamp(int32_t(Severity), 0, int32_t(ERtcSeverity::None)));
    UpdateLowest(H);
}

bool IsRtcLogWanted(ERtcSeverity Severity)
{
    // None is a threshold, not a message severity, so it is refused. With no listener Lowest is 4
    // and every real severity, 0 to 3, fails. A relaxed read is enough, because RtcLogText
    // compares each sink's own severity again under the lock.
    return Severity < ERtcSeverity::None && int32_t(Severity) >= Hooks().Lowest.load(std::memory_order_relaxed);
}

void AddLogSecret(std::string_view Secret)
{
    FHooks& H = Hooks();
    std::lock_guard<std::mutex> Guard(H.SecretLock);
    // Duplicates are kept on purpose: two users of the same secret each add and remove one copy,
    // and it stays masked until the last copy goes.
    H.Secrets.push_back(ToRtcString(Secret));
    H.SecretCount.store(H.Secrets.size());
}

void RemoveLogSecret(std::string_view Secret)
{
    FHooks& H = Hooks();
    std::lock_guard<std::mutex> Guard(H.SecretLock);
    for (auto It = H.Secrets.begin(); It != H.Secrets.end(); ++It)
    {
        if (*It == Secret)
        {
            H.Secrets.erase(It);
            // Only one copy goes per call. Leaving the loop is also needed because erase
            // invalidates the iterator.
            break;
        }
    }
    H.SecretCount.store(H.Secrets.size());
}

void RtcLogText(ERtcSeverity Severity, std::string_view Text)
{
    if (!IsRtcLogWanted(Severity))
        return;
    FHooks& H = Hooks();
    // Declared at function level because Text may come to view it and is read until the last
    // output.
    FRtcString Redacted;
    if (H.SecretCount.load() != 0)
    {
        Redacted = ToRtcString(Text);
        std::lock_guard<std::mutex> Guard(H.SecretLock);
        for (const FRtcString& Secret : H.Secrets)
        {
            // An empty text is found at every position and would put masks all through the line.
            if (Secret.empty())
                continue;
            // The search resumes behind the four asterisks, so a secret that itself consists of
            // asterisks cannot match its own mask for ever. With "abc" in "u=abc;" the match is at
            // 2, the line becomes "u=****;" and the search goes on at 6.
            for (size_t At = Redacted.find(Secret); At != FRtcString::npos; At = Redacted.find(Secret, At + 4))
                Redacted.replace(At, Secret.size(), "****");
        }
        Text = Redacted;
    }
    // Taken after SecretLock is released, so sinks never run under the secret lock. Held through
    // the calls, so that RemoveLogSink waits for them.
    std::shared_lock<std::shared_mutex> Guard(H.SinkLock);
    for (const FSinkEntry& Entry : H.Sinks)
    {
        if (Severity >= Entry.MinSeverity)
            Entry.Sink->OnLogMessage(Text, Severity);
    }
    if (int32_t(Severity) >= H.DebugSeverity.load())
        fprintf(stderr, "%s %.*s\n", SeverityTag(Severity), int(Text.size()), Text.data());
}

void RtcLogf(ERtcSeverity Severity, const char* Format, ...)
{
    if (!IsRtcLogWanted(Severity))
        return;
    va_list Arguments;
    va_start(Arguments, Format);
    LogFormatted(Severity, Format, Arguments);
    va_end(Arguments);
}

void UsrsctpDebugPrintf(const char* Format, ...)
{
    if (!IsRtcLogWanted(ERtcSeverity::Verbose))
        return;
    va_list Arguments;
    va_start(Arguments, Format);
    LogFormatted(ERtcSeverity::Verbose, Format, Arguments);
    va_end(Arguments);
}

void SetFatalHook(FRtcFatalHook Hook)
{
    Hooks().Fatal.store(Hook);
}

void RtcFatal(const char* Message)
{
    // The hook can record the message but not prevent the stop: when it returns, the text is still
    // printed and the process aborts.
    if (FRtcFatalHook Hook = Hooks().Fatal.load())
        Hook(Message);
    fprintf(stderr, "%s\n", Message);
    abort();
}

void InitFieldTrialsFromString(const char* Trials)
{
    Hooks().FieldTrials.store(Trials);
}

const char* GetFieldTrialsString()
{
    return Hooks().FieldTrials.load();
}

void SetupEventTracer(FGetCategoryEnabled GetCategoryEnabled, FAddTraceEvent AddTraceEvent)
{
    // Both or neither: a half-installed tracer is none.
    const bool bBoth = GetCategoryEnabled != nullptr && AddTraceEvent != nullptr;
    // The event function is stored first and TraceTaskBegin loads it last, so on a first
    // installation a thread that sees the category function sees the event function too.
    Hooks().AddTraceEvent.store(bBoth ? AddTraceEvent : nullptr);
    Hooks().GetCategoryEnabled.store(bBoth ? GetCategoryEnabled : nullptr);
}

const unsigned char* TraceTaskBegin(const char* Name)
{
    FGetCategoryEnabled Get = Hooks().GetCategoryEnabled.load(std::memory_order_acquire);
    FAddTraceEvent Add = Hooks().AddTraceEvent.load(std::memory_order_acquire);
    // The two pointers are loaded separately, so a change of tracer can show one without the
    // other. Such a task goes untraced.
    if (Get == nullptr || Add == nullptr)
        return nullptr;
    const unsigned char* Enabled = Get("webrtc");
    if (Enabled == nullptr || *Enabled == 0)
        return nullptr;
    Add('B', Enabled, Name, 0, 0, nullptr, nullptr, nullptr, 0);
    return Enabled;
}

void TraceTaskEnd(const unsigned char* Enabled, const char* Name)
{
    // Null means that no 'B' event was sent, so no 'E' may follow. The flag's value is not read
    // again: a category switched off during the task still gets its closing event.
    if (Enabled == nullptr)
        return;
    if (FAddTraceEvent Add = Hooks().AddTraceEvent.load(std::memory_order_acquire))
        Add('E', Enabled, Name, 0, 0, nullptr, nullptr, nullptr, 0);
}
} // namespace LibRtc
