/// \file Event creation, the flag-only event and the event pools.
#include "Core/Platform/SyncEvent.h"

#include "Core/Platform/PlatformThreading.h"

#include <new>

FSyncEvent* FSyncEvent::Create(bool bManualReset)
{
    FSyncEvent* Event = nullptr;
    if (FPlatformThreading::IsMultithreadingAllowed() || FPlatformThreading::IsPostForkThreadingEnabled())
        Event = MakeOsSyncEvent();
    else
        Event = new (std::nothrow) FSingleThreadEvent();
    if (Event && !Event->Prepare(bManualReset))
    {
        delete Event;
        Event = nullptr;
    }
    return Event;
}

bool FSingleThreadEvent::Prepare(bool bManualReset)
{
    ManualReset = bManualReset;
    return true;
}

bool FSingleThreadEvent::Wait(uint32_t, bool)
{
    Triggered = ManualReset;
    return true;
}

FSyncEventPool& FSyncEventPool::GetAutoResetPool()
{
    static FSyncEventPool Pool;
    return Pool;
}

FSyncEventPool& FSyncEventPool::GetManualResetPool()
{
    static FSyncEventPool Pool;
    return Pool;
}

FPooledSyncEvent* FSyncEventPool::GetEvent(bool bManualReset)
{
    (void)(bManualReset ? GetManualResetPool() : GetAutoResetPool());
    FSyncEvent* Inner = FSyncEvent::Create(bManualReset);
    if (!Inner)
        return nullptr;
    FPooledSyncEvent* Pooled = new (std::nothrow) FPooledSyncEvent(Inner);
    if (!Pooled)
        delete Inner;
    return Pooled;
}

void FSyncEventPool::ReturnEvent(FPooledSyncEvent* Event)
{
    if (!Event)
        return;
    (void)(Event->IsManualReset() ? GetManualResetPool() : GetAutoResetPool());
    FSyncEvent* Inner = Event->Inner;
    delete Event;
    Inner->Reset();
    delete Inner;
}
