/// \file The thread registry: adding, removing and naming threads, and its one-time creation and teardown.
#include "Core/Platform/ThreadRegistry.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Platform/PlatformThreading.h"

#include "Core/Platform/PlatformThread.h"

#include <new>

std::atomic<uint32_t> GameThreadId{0};
std::atomic<bool> GameThreadIdSet{false};

bool IsOnGameThread()
{
    return !GameThreadIdSet.load(std::memory_order_acquire) ||
           FPlatformThreading::GetCurrentThreadId() == GameThreadId.load(std::memory_order_relaxed);
}

namespace
{
constexpr int32 InitialRoom = 256;

std::atomic<FThreadRegistry*> Instance{nullptr};
std::atomic<bool> TornDown{false};
std::once_flag CreateOnce;

// Made on first use: nothing may allocate before initialisation installs the game's allocator.
const FWideString& GameThreadName()
{
    static const TNeverDestroyed<FWideString> Name(u"GameThread");
    return Name.Get();
}

const FWideString NoName;
} // namespace

FThreadRegistry::FThreadRegistry()
{
    Threads.Reserve(InitialRoom);
}

FThreadRegistry* FThreadRegistry::Get()
{
    if (TornDown.load(std::memory_order_acquire))
        return nullptr;
    std::call_once(CreateOnce, [] { Instance.store(new FThreadRegistry(), std::memory_order_release); });
    return Instance.load(std::memory_order_acquire);
}

void FThreadRegistry::TearDown()
{
    Get();
    TornDown.store(true, std::memory_order_release);
    delete Instance.exchange(nullptr, std::memory_order_acq_rel);
}

int32 FThreadRegistry::FindIndexLocked(uint32_t Id) const
{
    for (int32 Index = 0; Index < Threads.Num(); ++Index)
    {
        if (Threads[Index].Id == Id)
            return Index;
    }
    return IndexNone;
}

void FThreadRegistry::AddThread(uint32_t Id, FPlatformThread* Thread)
{
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        if (FindIndexLocked(Id) != IndexNone)
            return;
        Threads.Add(FEntry{Id, Thread});
    }
    OnThreadAdded.Broadcast(Id, Thread);
}

void FThreadRegistry::RemoveThread(FPlatformThread* Thread)
{
    uint32_t RemovedId = 0;
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        const int32 Index =
            Threads.IndexOfByPredicate([Thread](const FEntry& Entry) { return Entry.Thread == Thread; });
        if (Index == IndexNone)
            return;
        RemovedId = Threads[Index].Id;
        Threads.RemoveAtSwap(Index, 1, false);
    }
    OnThreadRemoved.Broadcast(RemovedId, Thread);
}

const FWideString& FThreadRegistry::GetThreadName(uint32_t Id)
{
    if (GameThreadIdSet.load(std::memory_order_acquire) && Id == GameThreadId.load(std::memory_order_relaxed))
        return GameThreadName();
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    const int32 Index = FindIndexLocked(Id);
    return Index == IndexNone ? NoName : Threads[Index].Thread->GetName();
}

int32 FThreadRegistry::Num()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return Threads.Num();
}
