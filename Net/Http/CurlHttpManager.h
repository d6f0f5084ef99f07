/// \file The process-wide libcurl state (multi and share handles, the request options) and the HTTP manager and
/// worker that drive libcurl.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Net/Http/HttpTransportManager.h"
#include "Net/Http/HttpWorker.h"

typedef void CURLM;
typedef void CURLSH;
typedef void CURL;
class FCurlHttpRequest;

// Filled by InitCurl on the game thread, partly refreshed by ReloadSettings; read by request constructors and the
// worker-side setup. Plain values.
struct FCurlRequestOptions
{
    bool bVerifyPeer = true;
    bool bDontReuseConnections = false;
    bool bAcceptCompressedContent = true;
    int32 MaxHostConnections = 0;
    FWideString LocalHostAddr;
    int32 BufferSize = 65536;
    bool bAllowSeekFunction = false;
};

extern FCurlRequestOptions CurlRequestOptions;

class FCurlHttpManager : public FHttpTransportManager
{
public:
    TAV_SDK_HEAP_OBJECT

    // Game thread, from the HTTP module's start-up and shut-down.
    static void InitCurl();
    static void ShutdownCurl();
    // Worker thread only (the multi handle); any thread (the share handle, which locks itself).
    static CURLM* GetMultiHandle();
    static CURLSH* GetShareHandle();

    FHttpWorker* CreateWorker() override;
    void ReloadSettings() override;
};

// The worker of the thread "HttpManagerThread": every running request's easy handle is in the one multi handle.
class FCurlHttpWorker : public FHttpWorker
{
public:
    TAV_SDK_HEAP_OBJECT

    void OnWorkerPass(float DeltaSeconds) override;
    bool StartRequestOnWorker(FHttpThreadedRequest* Request) override;
    void FinishRequestOnWorker(FHttpThreadedRequest* Request) override;

private:
    THashMap<CURL*, FCurlHttpRequest*> HandlesToRequests;
};
