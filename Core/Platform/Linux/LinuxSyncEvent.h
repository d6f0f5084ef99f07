/// \file The real event on Linux: a flag under a mutex with a condition variable on the monotonic clock.
#pragma once

#include "Core/Platform/SyncEvent.h"

#include <condition_variable>
#include <mutex>

// Thread-safe in all operations. Waits measure time on the monotonic clock and tolerate spurious wake-ups.
class FWindowsSyncEvent final : public FSyncEvent
{
public:
    bool Prepare(bool bManualReset) override;
    bool IsManualReset() override { return ManualReset; }
    void Trigger() override;
    void Reset() override;
    bool Wait(uint32_t WaitMs = WaitForever, bool bCallerFlag = false) override;

private:
    std::mutex Lock;
    std::condition_variable Signal;
    bool Triggered = false;
    bool ManualReset = false;
};
