/// \file A write archive that records what reaches it (bytes, the size of each call, flushes), for writer tests.
#pragma once

#include "Core/Serialization/Archive.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace TavTest
{
class FRecordingArchive : public FArchive
{
public:
    FWideString ArchiveDisplayName() const override { return FWideString(u"Saved/Logs/Session.log"); }
    void SerializeBytes(void* Data, int64_t Length) override
    {
        std::lock_guard Guard(Mutex);
        const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
        Received.insert(Received.end(), Bytes, Bytes + Length);
        CallSizes.push_back(Length);
    }
    // A slow flush: a writer whose Flush returned early would see the count still unchanged.
    void Flush() override
    {
        if (FlushDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(FlushDelayMs));
        std::lock_guard Guard(Mutex);
        FlushedBytes = Received.size();
        Flushes.fetch_add(1);
    }
    std::vector<uint8_t> Bytes()
    {
        std::lock_guard Guard(Mutex);
        return Received;
    }
    std::vector<int64_t> Calls()
    {
        std::lock_guard Guard(Mutex);
        return CallSizes;
    }
    size_t BytesAtLastFlush()
    {
        std::lock_guard Guard(Mutex);
        return FlushedBytes;
    }

    int FlushDelayMs = 0;
    std::atomic<int> Flushes{0};

private:
    std::mutex Mutex;
    std::vector<uint8_t> Received;
    std::vector<int64_t> CallSizes;
    size_t FlushedBytes = 0;
};

inline std::vector<uint8_t> Pattern(size_t Count, uint32_t Seed)
{
    std::vector<uint8_t> Out(Count);
    for (size_t Index = 0; Index < Count; ++Index)
    {
        Seed = Seed * 1664525u + 1013904223u;
        Out[Index] = uint8_t(Seed >> 24);
    }
    return Out;
}
} // namespace TavTest
