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
    TArray<TCallable<void()>> Due;
    {
        std::lock_guard Guard(Lock);
        Due = std::move(Queue);
        Queue.Reset();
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
    std::lock_guard Guard(Lock);
    return Queue.Num() != 0;
}

void FTaskManager::EnqueueCallback(TCallable<void()>&& Callable)
{
    std::lock_guard Guard(Lock);
    Queue.Add(std::move(Callable));
}
