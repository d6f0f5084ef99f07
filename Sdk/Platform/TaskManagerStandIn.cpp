/// \file The task manager stand-in's callback queue.
#include "Sdk/Platform/TaskManagerStandIn.h"

#include "Sdk/Platform/VaveRazidPlatform.h"

#include <limits>

FTaskManager::FTaskManager(TWeakPointer<FVaveRazidPlatform> InPlatform, uint8 InEnabledKinds,
                           uint32 TickBudgetMilliseconds)
    : EnabledKinds(InEnabledKinds),
      TickBudget(TickBudgetMilliseconds == 0 ? std::numeric_limits<double>::max() : TickBudgetMilliseconds * 0.001),
      Platform(std::move(InPlatform))
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        NetworkStatus = Pinned->GetNetworkStatus();
        NetworkListenerHandle =
            Pinned->AddNetworkStatusListener([this](int32, int32 NewStatus) { NetworkStatus = NewStatus; });
    }
}

FTaskManager::~FTaskManager() = default;

void FTaskManager::Tick(float)
{
    if (Queued.load(std::memory_order_acquire) == 0)
    {
        return;
    }
    TArray<TCallable<void()>> Due;
    {
        std::lock_guard Guard(Lock);
        Due = std::move(Queue);
        Queue.Reset();
        Queued.store(0, std::memory_order_relaxed);
    }
    for (TCallable<void()>& Callable : Due)
    {
        if (Callable.IsBound())
        {
            Callable();
        }
    }
}

bool FTaskManager::HasPendingWork() const
{
    return Queued.load(std::memory_order_acquire) != 0;
}

void FTaskManager::EnqueueCallback(TCallable<void()>&& Callable)
{
    std::lock_guard Guard(Lock);
    Queue.Add(std::move(Callable));
    Queued.store(Queue.Num(), std::memory_order_release);
}
