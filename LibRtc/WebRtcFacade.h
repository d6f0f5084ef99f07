/// \file FWebRtcFacade: the few process-wide WebRTC operations that library start and shutdown need, and the WebRTC
/// thread observer.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <cstdint>

// The WebRTC stack is not part of this build yet, so the facade keeps the state those operations would change and
// can be told to fail, which lets the library's start and shutdown paths run and be tested; the peer-to-peer work
// puts the real stack behind the same calls. Start and shutdown call it on the game thread; the thread observer
// and the event tracer are called from WebRTC's own threads.
class FWebRtcFacade
{
public:
    // What WebRTC's event tracer calls: the enabled-flag lookup of a category, and the handler of one trace event
    // (phase character, the category's flag pointer, the event name; the remaining WebRTC arguments are ignored).
    using FGetCategoryEnabled = const unsigned char* (*)(const char* CategoryName);
    using FAddTraceEvent = void (*)(char Phase, const unsigned char* CategoryEnabled, const char* Name,
                                    unsigned long long Id, int NumArgs, const char** ArgNames,
                                    const unsigned char* ArgTypes, const unsigned long long* ArgValues,
                                    unsigned char Flags);

    // SSL layer (rtc::InitializeSSL / rtc::CleanupSSL).
    static bool InitializeSsl();
    static void CleanupSsl();

    // The thread manager's view of the calling thread (rtc::ThreadManager::WrapCurrentThread / UnwrapCurrentThread).
    static bool WrapCurrentThread();
    static void UnwrapCurrentThread();

    // The process-wide thread observer: Install removes an installed one first, resets its thread tables and
    // registers it with WebRTC. Remove marks it removed, logs "The WebRTC thread is still alive. ThreadId=[%u]
    // ThreadName=[%s]" at Error for every WebRTC thread still registered and tears it down.
    static void InstallThreadObserver();
    static void RemoveThreadObserver();
    static bool IsThreadObserverInstalled();
    // What WebRTC reports to the observer, on the thread that starts or ends; ignored while none is installed.
    static void OnWebRtcThreadStarted(uint32 ThreadId, const char* ThreadName);
    static void OnWebRtcThreadStopped(uint32 ThreadId);

    // Clears WebRTC's field-trial text and frees its holder, if there is one.
    static void ReleaseFieldTrials();

    // Destroys the conference library's process-wide objects once no conference platform is alive.
    static void TearDownConference();

    // Installs (or, with nulls, removes) the event tracer's two hooks.
    static void SetupEventTracer(FGetCategoryEnabled GetCategoryEnabled, FAddTraceEvent AddTraceEvent);

    // ---- The stand-in's controls, for tests -----------------------------------------------------------------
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
        int32 ObservedThreads = 0;
        int32 FieldTrialReleaseCount = 0;
        int32 ConferenceTearDownCount = 0;
        bool bTracerInstalled = false;
    };
    // The next call of that operation fails (once).
    static void FailNext(EFailure Failure);
    static FState GetState();
    // Delivers one trace event the way WebRTC's media code would; false when no tracer is installed.
    static bool EmitTraceEvent(char Phase, const char* CategoryName, const char* Name);
};
