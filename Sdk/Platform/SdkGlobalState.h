/// \file FSdkGlobalState: the process-wide state of the library's start and shutdown.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"

#include <atomic>

// One record per process (Get builds it on first use, thread-safe). TAV_Initialize and the library shutdown write
// it on the game thread; after initialisation any thread reads it without a lock (the threads that use the masks
// read them when they are created). It is never destroyed: the unload handler may shut the library down after
// static destructors have run, and the shutdown empties its texts.
struct FSdkGlobalState
{
    static constexpr uint64 NoAffinityRestriction = ~uint64(0);

    // 0 never initialised, 1 initialised, 2 shut down; never back to 0.
    std::atomic<int32> InitState{0};
    // 0 C, 1 CSharp.
    int32 CallingLanguage = 0;
    FWideString CommandLine;
    FWideString ProductName;
    FWideString ProductVersion;
    uint64 NetworkWorkerMask = NoAffinityRestriction;
    uint64 FileIoMask = NoAffinityRestriction;
    uint64 WebSocketIoMask = NoAffinityRestriction;
    uint64 PeerToPeerIoMask = NoAffinityRestriction;
    uint64 HttpRequestIoMask = NoAffinityRestriction;
    uint64 ConferenceIoMask = NoAffinityRestriction;

    // What the HTTP and WebSockets modules take over when they first load: the affinity of the HTTP manager thread
    // and of the WebSocket service thread (set only while the module was not loaded yet), and the correlation-id
    // generator of every HTTP request.
    bool bHttpManagerAffinitySet = false;
    uint64 HttpManagerAffinity = NoAffinityRestriction;
    bool bWebSocketServiceAffinitySet = false;
    uint64 WebSocketServiceAffinity = NoAffinityRestriction;
    TCallable<FWideString()> CorrelationIdGenerator;

    // The log stage shared with the SDK log device: 0 before initialisation, 1 once the device is installed, 2 once
    // the configuration is loaded and the log settings applied, 3 after shutdown.
    int32 LogStage = 0;

    static FSdkGlobalState& Get();
};
