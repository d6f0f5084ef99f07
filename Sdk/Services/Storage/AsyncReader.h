/// \file FAsyncReader: an archive that reads its source ahead of the consumer into a fixed ring, on a thread of its
/// own.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Serialization/Archive.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Vell::Tarnwick
{
// The worker is the only reader of the source and the only writer of the write index; the consumer is the only
// writer of the read index. Bytes are in the ring before the index that covers them is published. The first fill
// asks the source for all that fits; later ones go in half rings. The worker yields for a moment when the ring is
// full, then sleeps on a condition variable while it stays full or the source is done, and wakes when the consumer
// reads or Stop is called. A source that falls into error publishes nothing more and the reader reports HasFailed.
// Without threads the consumer's reads fill the ring first, on its own thread. The source is not owned and must
// outlive the reader. Consumers may call from any thread (one lock serialises them).
class FAsyncReader final : public FArchive, public FThreadRunnable
{
public:
    TAV_SDK_HEAP_OBJECT

    // How long the worker yields for room before it sleeps.
    static constexpr double RefillWaitSeconds = 0.0005;

    // AffinityMask 0 or ~0 means none. The worker is named "FAsyncReader_" and the source's base file name.
    FAsyncReader(FArchive& InSource, int32 InRingSize, uint64 AffinityMask);
    ~FAsyncReader() override;

    // Copies Length bytes when that many are buffered, else nothing.
    void SerializeBytes(void* Data, int64_t Length) override;
    // How much the next read may ask for: what the ring holds, or without a worker also what the source still has.
    int64 GetBufferedByteCount() const;
    bool HasFailed() const { return bFailed.load(std::memory_order_acquire); }
    bool HasThread() const { return Thread != nullptr; }
    const FWideString& GetThreadName() const { return ThreadName; }

    bool Init() override { return true; }
    uint32_t Run() override;
    void Stop() override;
    void Exit() override {}

private:
    void Fill();
    int32 UsedBytes() const;
    bool CanFill() const;

    FArchive& Source;
    uint8* Ring = nullptr;
    int32 RingSize = 0;
    std::atomic<int32> ReadIndex{0};
    std::atomic<int32> WriteIndex{0};
    // Touched by the filling side only.
    int64 Remaining = 0;
    bool bFilledOnce = false;
    std::atomic<int64> RemainingShown{0};
    std::atomic<bool> bStop{false};
    std::atomic<bool> bFailed{false};
    FPlatformThread* Thread = nullptr;
    FWideString ThreadName;
    std::recursive_mutex Lock;
    std::mutex WakeMutex;
    std::condition_variable WakeSignal;
};
} // namespace Vell::Tarnwick
