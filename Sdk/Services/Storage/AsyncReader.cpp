/// \file The read-ahead ring of FAsyncReader: the fill loop, the worker's waits and the consumer's copy.
#include "Sdk/Services/Storage/AsyncReader.h"

#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformThreading.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace Vell::Tarnwick
{
FAsyncReader::FAsyncReader(FArchive& InSource, int32 InRingSize, uint64 AffinityMask)
    : Source(InSource), RingSize(InRingSize > 1 ? InRingSize : 2)
{
    SetIsLoading(true);
    Ring = static_cast<uint8*>(GetSdkAllocator().Allocate(size_t(RingSize), 16));
    if (!Ring)
        SdkOutOfMemory(size_t(RingSize));
    Remaining = std::max<int64>(Source.GetTotalSize(), 0);
    RemainingShown.store(Remaining, std::memory_order_relaxed);
    if (FPlatformThreading::IsMultithreadingAllowed())
    {
        ThreadName = FWideString(u"FAsyncReader_") + FPathTool::BaseName(Source.ArchiveDisplayName());
        const uint64 Mask = AffinityMask == 0 ? FPlatformThread::AllProcessors : AffinityMask;
        Thread = FPlatformThread::Create(this, *ThreadName, 0, EThreadPriority::Background, Mask);
    }
}

FAsyncReader::~FAsyncReader()
{
    Stop();
    // Deleting the thread stops the runnable and waits for its fill to end.
    delete Thread;
    Thread = nullptr;
    GetSdkAllocator().Free(Ring);
    Ring = nullptr;
}

int32 FAsyncReader::UsedBytes() const
{
    const int32 Read = ReadIndex.load(std::memory_order_acquire);
    const int32 Write = WriteIndex.load(std::memory_order_acquire);
    return Write >= Read ? Write - Read : Write - Read + RingSize;
}

bool FAsyncReader::CanFill() const
{
    return !bStop.load(std::memory_order_acquire) && !bFailed.load(std::memory_order_acquire) && Remaining > 0 &&
           UsedBytes() < RingSize - 1;
}

void FAsyncReader::Fill()
{
    while (CanFill())
    {
        const int32 Write = WriteIndex.load(std::memory_order_relaxed);
        const int32 Free = RingSize - 1 - UsedBytes();
        // The first fill asks for everything that fits at once (a body that fits the ring is read, and proven,
        // whole); later fills publish half rings, so the consumer drains one half while the worker fills the
        // other. Quarter rings made a 64 MiB read some 10% slower: twice the system reads and cipher calls.
        const int32 Piece = bFilledOnce ? std::max(RingSize / 2, 1) : Free;
        bFilledOnce = true;
        const int32 Count = int32(std::min<int64>(Remaining, std::min(Free, Piece)));
        const int32 ToEnd = RingSize - Write;
        int32 NewWrite;
        if (ToEnd >= Count)
        {
            Source.SerializeBytes(Ring + Write, Count);
            NewWrite = Write + Count == RingSize ? 0 : Write + Count;
        }
        else
        {
            Source.SerializeBytes(Ring + Write, ToEnd);
            if (!Source.IsError())
                Source.SerializeBytes(Ring, Count - ToEnd);
            NewWrite = Count - ToEnd;
        }
        if (Source.IsError())
        {
            bFailed.store(true, std::memory_order_release);
            return;
        }
        Remaining -= Count;
        RemainingShown.store(Remaining, std::memory_order_release);
        WriteIndex.exchange(NewWrite, std::memory_order_acq_rel);
    }
}

uint32_t FAsyncReader::Run()
{
    while (!bStop.load(std::memory_order_acquire))
    {
        Fill();
        // A consumer draining the ring makes room again within microseconds: yielding a moment first spares the
        // sleep and the wake-up on every piece.
        const double Until = FPlatformClock::Seconds() + RefillWaitSeconds;
        while (!bStop.load(std::memory_order_acquire) && !bFailed.load(std::memory_order_acquire) && Remaining > 0 &&
               !CanFill() && FPlatformClock::Seconds() < Until)
            sched_yield();
        std::unique_lock Guard(WakeMutex);
        WakeSignal.wait(Guard, [this] { return bStop.load(std::memory_order_acquire) || CanFill(); });
    }
    return 0;
}

void FAsyncReader::Stop()
{
    {
        std::lock_guard Guard(WakeMutex);
        bStop.store(true, std::memory_order_release);
    }
    WakeSignal.notify_all();
}

int64 FAsyncReader::GetBufferedByteCount() const
{
    if (Thread)
        return UsedBytes();
    // Without a worker the ring fills inside the read, so everything the source still has counts too.
    return UsedBytes() + RemainingShown.load(std::memory_order_acquire);
}

void FAsyncReader::SerializeBytes(void* Data, int64_t Length)
{
    if (!Data || Length <= 0)
        return;
    std::lock_guard Guard(Lock);
    if (!Thread)
        Fill();
    if (UsedBytes() < Length)
        return;
    const int32 Read = ReadIndex.load(std::memory_order_relaxed);
    const int32 Count = int32(Length);
    const int32 First = std::min(Count, RingSize - Read);
    std::memcpy(Data, Ring + Read, size_t(First));
    if (First < Count)
        std::memcpy(static_cast<uint8*>(Data) + First, Ring, size_t(Count - First));
    {
        // Published under the wake lock, so a worker about to sleep on a full ring sees the room.
        std::lock_guard Wake(WakeMutex);
        ReadIndex.exchange(int32((int64(Read) + Count) % RingSize), std::memory_order_acq_rel);
    }
    WakeSignal.notify_one();
}
} // namespace Vell::Tarnwick
