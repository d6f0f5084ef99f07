/// \file FWebRtcFacade: the process-wide WebRTC operations of library start and shutdown, the WebRTC thread
/// registry; FWebRTCLogSink, the shared sink of WebRTC's log output and its fatal hook; FWebRTCFieldTrials; and the
/// thread-affinity task of WebRTC threads.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"
#include "LibRtc/WebRtc/RtcThread.h"

#include <cstdint>

namespace LibRtc
{
// Start and shutdown call it on the game thread; the registry's notifications and the event tracer are called
// from WebRTC's own threads.
class FWebRtcFacade
{
public:
    // What WebRTC's event tracer calls: the enabled-flag lookup of a category, and the handler of one trace event
    // (phase character, the category's flag pointer, the event name; the remaining WebRTC arguments are ignored).
    using FGetCategoryEnabled = LibRtc::FGetCategoryEnabled;
    using FAddTraceEvent = LibRtc::FAddTraceEvent;

    // The layer's SSL part.
    static bool InitializeSsl();
    static void CleanupSsl();

    // The layer's view of the calling thread (the game thread).
    static bool WrapCurrentThread();
    static void UnwrapCurrentThread();

    // The WebRTC thread registry: Install destroys one still installed, then makes it and installs it as the
    // layer's thread observer, so that every WebRTC thread gets a thread-registry entry "|WebRTC|  " + its name.
    // Remove detaches it, logs "The WebRTC thread is still alive. ThreadId=[%u] ThreadName=[%s]" at Error for
    // every WebRTC thread still registered and frees the records.
    static void InstallThreadObserver();
    static void RemoveThreadObserver();
    static bool IsThreadObserverInstalled();

    // The field trials' teardown (FWebRTCFieldTrials::Teardown).
    static void ReleaseFieldTrials();

    // Destroys the conference library's process-wide objects (their services through DestroyServices) once no
    // conference platform is alive: runs the clean-up the RTC client installs at library load, which checks that.
    // Without one installed it only counts.
    using FConferenceTearDownHook = void (*)();
    static void TearDownConference();
    // Null removes it.
    static void SetConferenceTearDownHook(FConferenceTearDownHook Hook);

    // Installs (or, with nulls, removes) the event tracer's two hooks in the layer.
    static void SetupEventTracer(FGetCategoryEnabled GetCategoryEnabled, FAddTraceEvent AddTraceEvent);

    // ---- Tests ---------------------------------------------------------------------------------------------------
    enum class EFailure : uint8
    {
        None,
        InitializeSsl,
        WrapCurrentThread,
    };
    struct FState
    {
        bool bSslInitialized = false;
        int32 SslInitializeCount = 0;
        int32 SslCleanupCount = 0;
        bool bThreadWrapped = false;
        uint32 WrappedThreadId = 0;
        bool bObserverInstalled = false;
        // Records in the registry now.
        int32 ObservedThreads = 0;
        int32 FieldTrialReleaseCount = 0;
        int32 ConferenceTearDownCount = 0;
        bool bTracerInstalled = false;
    };
#if TAV_TEST_SEAMS
    // The next call of that operation fails (once).
    static void FailNextForTesting(EFailure Failure);
    static FState GetStateForTesting();
    // Delivers one trace event through the installed hooks the way the layer's threads do; false when none is
    // installed.
    static bool EmitTraceEventForTesting(char Phase, const char* CategoryName, const char* Name);
#endif
};

// The one sink of WebRTC's log output, shared by its holders. Made with minimum severity none (4), so by default
// WebRTC sends it nothing and prints nothing: only the fatal hook acts. Messages it does get go to LogWebRTC
// (verbose VeryVerbose, info Verbose, warning Warning, error Error). Any thread.
class FWebRTCLogSink final : public FRtcLogSink
{
public:
    FWebRTCLogSink();
    ~FWebRTCLogSink() override;
    void OnLogMessage(std::string_view Text, ERtcSeverity Severity) override;

    ERtcSeverity SavedDebugSeverity;
    ERtcSeverity StreamSeverity = ERtcSeverity::None;
};

// One holder's reference to the sink. Acquire releases a reference still held, then takes the live sink or makes
// one; Release drops it (a second Release does nothing); the last release destroys the sink, restoring WebRTC's
// debug output and removing the fatal hook. Both run under one process-wide lock.
struct FWebRTCLogSinkHolder
{
    TSharedPointer<FWebRTCLogSink> Sink;
    bool bHeld = false;

    void Acquire();
    void Release();
#if TAV_TEST_SEAMS
    // Tests: the live sink, if any.
    static TSharedPointer<FWebRTCLogSink> GetLiveSinkForTesting();
#endif
};

// The process's WebRTC field trials, sorted by name (ASCII case ignored), handed to WebRTC as "Name/Group/...".
// Every string handed over is kept until teardown, since WebRTC keeps the pointer. Callers use it from one thread
// at a time.
class FWebRTCFieldTrials
{
public:
    static FWebRTCFieldTrials& Get();
    // An empty group removes the trial; the same group again hands nothing new; a name equal but for case is
    // replaced.
    void Set(const FWideString& Name, const FWideString& Group);
    // The first trial of exactly this name.
    void Remove(const FWideString& Name);
    // Hands WebRTC none, frees every string and forgets the singleton.
    static void Teardown();

    const char* GetCurrent() const { return Current; }
    int32 GetStringCount() const { return Strings.Num(); }

    struct FTrial
    {
        TAV_BITWISE_RELOCATABLE;
        FWideString Name;
        FWideString Group;
    };
    ~FWebRTCFieldTrials();

private:
    void RebuildAndApply();

    TArray<FTrial> Trials;
    TArray<TArray<char>> Strings;
    const char* Current = nullptr;
};

// A task for a WebRTC thread that sets the affinity of the thread running it to Mask; ~0 leaves it alone.
FRtcTask MakeThreadAffinityTask(uint64 Mask);

} // namespace LibRtc
