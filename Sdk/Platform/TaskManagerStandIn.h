/// \file Stand-in for the task manager until the tasks issue lands: only its callback queue.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Base/CoreTypes.h"
#include "Core/Memory/SdkHeapObject.h"

#include <mutex>

class FVaveRazidPlatform;

// Runs one platform's posted callables on the game thread. Owned by the platform. EnqueueCallback may be called from
// any thread; everything else runs on the game thread.
class FTaskManager
{
public:
    TAV_SDK_HEAP_OBJECT

    // Registers the manager's network-status listener with the platform (the platform's shutdown removes it).
    FTaskManager(TWeakPointer<FVaveRazidPlatform> InPlatform, uint8 InEnabledKinds, uint32 TickBudgetMilliseconds);
    ~FTaskManager();

    // Runs the callables posted before this call began, in posting order; those they post wait for the next tick.
    void Tick(float DeltaSeconds);
    bool HasPendingWork() const;
    void EnqueueCallback(TCallable<void()>&& Callable);

    uint64 NetworkListenerHandle = 0;
    int32 NetworkStatus = 2;
    uint8 EnabledKinds = 0;
    double TickBudget = 0.0;

private:
    TWeakPointer<FVaveRazidPlatform> Platform;
    mutable std::mutex Lock;
    TArray<TCallable<void()>> Queue;
};
