/// \file The real event on Linux.
#include "Core/Platform/Linux/LinuxSyncEvent.h"

#include <chrono>
#include <new>

FSyncEvent* MakeOsSyncEvent()
{
    return new (std::nothrow) FWindowsSyncEvent();
}

bool FWindowsSyncEvent::Prepare(bool bManualReset)
{
    ManualReset = bManualReset;
    return true;
}

void FWindowsSyncEvent::Trigger()
{
    // Notify under the lock: a woken waiter may destroy the event as soon as it can take the lock.
    std::lock_guard<std::mutex> Guard(Lock);
    Triggered = true;
    if (ManualReset)
        Signal.notify_all();
    else
        Signal.notify_one();
}

void FWindowsSyncEvent::Reset()
{
    std::lock_guard<std::mutex> Guard(Lock);
    Triggered = false;
}

bool FWindowsSyncEvent::Wait(uint32_t WaitMs, bool)
{
    std::unique_lock<std::mutex> Guard(Lock);
    const auto IsTriggered = [this] { return Triggered; };
    if (WaitMs == WaitForever)
        Signal.wait(Guard, IsTriggered);
    else if (!Signal.wait_until(Guard, std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs),
                                IsTriggered))
        return false;
    if (!ManualReset)
        Triggered = false;
    return true;
}
