/// \file FHttpWorker, the runnable of the thread "HttpManagerThread" that runs thread-backed requests.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/NodeQueue.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Platform/PlatformThread.h"

#include <atomic>

class FHttpThreadedRequest;

// Owns the requests in flight on the transport between the manager's hand-over and their return. The queue pushes
// (new requests, cancellations) are the cross-thread entry points, lock-free; everything else runs on the worker
// thread, or on the owner's thread when the worker is ticked in place (no threads allowed). The pointers it holds
// are raw: the HTTP manager's tracked references keep every request alive until the game thread finished it.
// Frame times are copied from the module's settings at construction.
class FHttpWorker : public FThreadRunnable, public FSingleThreadTicker
{
public:
    TAV_SDK_HEAP_OBJECT

    FHttpWorker();
    ~FHttpWorker() override;

    bool Init() override;
    uint32_t Run() override;
    void Stop() override;
    void Exit() override {}
    FSingleThreadTicker* GetSingleThreadTicker() override { return this; }

    // Curl worker hooks: one call per pass, start and finish of a request on the worker.
    virtual void OnWorkerPass(float DeltaSeconds);
    virtual bool StartRequestOnWorker(FHttpThreadedRequest* Request);
    virtual void FinishRequestOnWorker(FHttpThreadedRequest* Request);

    // The in-place tick: one pass when the worker has no thread of its own.
    void Tick() override;

    // Creates the thread with the given affinity mask; logs and stays without a thread on failure.
    void Start(uint64_t AffinityMask);
    // Stops and joins the thread, if any, and destroys it.
    void StopThread();

    // One pass with the caller's scratch lists (each emptied first).
    void Process(TArray<FHttpThreadedRequest*>& Cancelled, TArray<FHttpThreadedRequest*>& Added,
                 TArray<FHttpThreadedRequest*>& Finished);
    void Process();

    // Any thread.
    bool PushNewRequest(FHttpThreadedRequest* Request) { return NewRequests.Enqueue(Request); }
    bool PushCancellation(FHttpThreadedRequest* Request) { return Cancellations.Enqueue(Request); }
    // Game thread (the only consumer).
    bool PopCompleted(FHttpThreadedRequest*& Out) { return CompletedRequests.Dequeue(Out); }

    bool IsTickedInPlace() const { return bTickedInPlace; }
    // True once a thread (or its single-thread substitute) was made and until it is stopped.
    bool IsRunning() const { return !bNotRunning; }
    int32 NumRunningRequests() const { return RunningRequests.Num(); }

    double GetActiveFrameSeconds() const { return ActiveFrameSeconds; }
    double GetIdleFrameSeconds() const { return IdleFrameSeconds; }

protected:
    std::atomic<int32> StopFlag{0};
    double ActiveFrameSeconds;
    double ActiveMinimumSleepSeconds;
    double IdleFrameSeconds;
    double IdleMinimumSleepSeconds;
    double LastPassTime = 0.0;
    TNodeQueue<FHttpThreadedRequest*> NewRequests;
    TNodeQueue<FHttpThreadedRequest*> Cancellations;
    TArray<FHttpThreadedRequest*> RunningRequests;
    TNodeQueue<FHttpThreadedRequest*> CompletedRequests;
    FPlatformThread* Thread = nullptr;
    bool bTickedInPlace = false;
    bool bNotRunning = true;
};
