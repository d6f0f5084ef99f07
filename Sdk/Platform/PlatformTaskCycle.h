/// \file FPlatformTaskCycle: what the platform object asks of its task manager (Sdk/Platform/Tasks), an interface of
/// its own so that the platform object names the manager's class only to hand it to the components.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"

class FTaskManager;
class FVaveRazidPlatform;

// Deleted through this interface by the platform that made it. Game thread, except EnqueueCallback (any thread).
class FPlatformTaskCycle
{
public:
    virtual ~FPlatformTaskCycle() = default;
    // The manager itself, for the components that file tasks.
    virtual FTaskManager* GetManager() = 0;
    virtual void Tick(float DeltaSeconds) = 0;
    // Any task in any list, or any callable queued or being queued.
    virtual bool HasPendingWork() const = 0;
    virtual void EnqueueCallback(TCallable<void()>&& Callable) = 0;
    // The network-status listener the manager registered with the platform; 0 when none (removing it clears it).
    virtual uint64& GetNetworkListenerHandle() = 0;
};

// The platform's task manager, defined with it in Sdk/Platform/Tasks; null when it cannot be made. A budget of 0 ms
// means none.
FPlatformTaskCycle* MakePlatformTaskCycle(TWeakPointer<FVaveRazidPlatform> Platform, uint8 EnabledKinds,
                                          uint32 TickBudgetMilliseconds);
