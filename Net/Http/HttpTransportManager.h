/// \file FHttpTransportManager, the HTTP manager: tracked requests, the worker hand-over, game-thread tasks, request
/// ids and the flush at shutdown; and the process-wide HTTP request lock.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/NodeQueue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRequestInterface.h"

#include <mutex>
#include <shared_mutex>

class FHttpThreadedRequest;
class FHttpWorker;

// The request lock: guards the tracked list. Re-entrant, because completions run under it and may start requests.
std::recursive_mutex& GetHttpRequestLock();

// 32 upper-case hexadecimal digits of a new GUID's four words in memory order.
FWideString MakeGuidRequestId();

// Owned by the HTTP module, ticked by the core ticker on the game thread. Tick, Flush, TrackRequest and
// UntrackRequest run on the game thread; PostToGameThread, NewRequestId, QueueCancellation and IsTrackedRequest may
// run on any thread. The worker never takes the request lock: requests cross only through the worker's queues.
class FHttpTransportManager : public FTickingObject
{
public:
    TAV_SDK_HEAP_OBJECT

    FHttpTransportManager();
    ~FHttpTransportManager() override;

    // Runs posted tasks (also those posted meanwhile), ticks every tracked request with the count re-read at each
    // step, then finishes the worker's completed requests in order. Always true.
    bool Tick(float DeltaSeconds) override;
    // The tick entry used by Flush.
    virtual bool FlushTick(float DeltaSeconds) { return Tick(DeltaSeconds); }
    virtual bool TransportFlag() const { return false; }
    virtual void ReloadSettings() {}
    virtual FHttpWorker* CreateWorker();

    // The module stores the worker it asked for; the manager owns it from then on.
    void SetWorker(FHttpWorker* InWorker) { Worker = InWorker; }
    FHttpWorker* GetWorker() const { return Worker; }

    // Tracks the request, then hands it to the worker.
    void TrackRequest(const TSharedPointer<FHttpThreadedRequest>& Request);
    // Tracks a request that is not handed to the worker (the null request).
    void AddTrackedRequest(const FHttpRequestPtr& Request);
    bool IsTrackedRequest(const FHttpRequestInterface* Request);
    // Removes every entry of the request, keeping the order of the others; the caller holds the request lock.
    int32 UntrackRequest(const FHttpRequestInterface* Request);
    int32 NumTrackedRequests();
    void QueueCancellation(FHttpThreadedRequest* Request);

    // Any thread: runs on the next Tick. False when no node could be allocated.
    bool PostToGameThread(TCallable<void()>&& Task);

    // Any thread; the factory must be safe to call concurrently.
    FWideString NewRequestId();
    void SetRequestIdFactory(TCallable<FWideString()>&& Factory);

    // Waits for, cancels or abandons tracked requests by the settings of section "HTTP" (see the module).
    void Flush(bool bShutdown);

    // DUMPREQ: one Display line per tracked request.
    void DumpRequests();

protected:
    void RunGameThreadTasks();

    TArray<FHttpRequestPtr> TrackedRequests;
    FHttpWorker* Worker = nullptr;
    std::shared_mutex FactoryLock;
    TCallable<FWideString()> RequestIdFactory;
    TNodeQueue<TCallable<void()>> GameThreadTasks;
};
