/// \file FAsyncWriter: the ring, the drain step on the writer's thread and the producers' waits.
#include "Core/LogOutput/AsyncWriter.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Text/WideCStr.h"

#include <chrono>
#include <cstring>
#include <sched.h>

namespace
{
std::atomic<float> GFlushInterval{0.2f};

bool IsAsciiAlphanumeric(char16_t Unit)
{
    return (Unit >= u'0' && Unit <= u'9') || (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z');
}

// "LOGFLUSHINTERVAL=" at the start of the command line or behind a unit that is no ASCII letter or digit.
void ReadFlushIntervalSwitch()
{
    if (!FProcessCommandLine::IsInitialised())
        return;
    static constexpr char16_t Match[] = u"LOGFLUSHINTERVAL=";
    constexpr int32 MatchLength = int32(sizeof(Match) / sizeof(char16_t)) - 1;
    const char16_t* Line = FProcessCommandLine::Get();
    for (const char16_t* At = Line; *At; ++At)
    {
        if (At != Line && IsAsciiAlphanumeric(At[-1]))
            continue;
        if (FWideCStr::CompareNoCaseN(At, Match, MatchLength) == 0)
        {
            GFlushInterval.store(float(FWideCStr::Atof(At + MatchLength)));
            return;
        }
    }
}

} // namespace

float FAsyncWriter::GetFlushInterval()
{
    return GFlushInterval.load();
}

FAsyncWriter::FAsyncWriter(FArchive& InWrapped) : Wrapped(InWrapped)
{
    SetIsSaving(true);
    RingSize = InitialRingBytes;
    Ring = static_cast<uint8_t*>(GetSdkAllocator().Allocate(size_t(RingSize), 0));
    if (!Ring)
        SdkOutOfMemory(size_t(RingSize));
    ReadFlushIntervalSwitch();
    if (FPlatformThreading::IsMultithreadingAllowed())
    {
        const FWideString Base = FPathTool::BaseNameFromTemp(Wrapped.ArchiveDisplayName());
        const FWideString Name = FWideString::Sprintf(u"FAsyncWriter_%s", *Base);
        Thread = FPlatformThread::Create(this, *Name, 0, EThreadPriority::Background, FPlatformThread::AllProcessors);
    }
}

FAsyncWriter::~FAsyncWriter()
{
    {
        std::lock_guard Guard(Lock);
        FlushRequests.fetch_add(1);
        RequestDrainAndWait();
    }
    // Deleting the thread stops the runnable and waits for it to end.
    delete Thread;
    Thread = nullptr;
    GetSdkAllocator().Free(Ring);
    Ring = nullptr;
}

void FAsyncWriter::SerializeBytes(void* Data, int64_t Length)
{
    if (!Data || Length <= 0)
        return;
    std::lock_guard Guard(Lock);
    const int64_t Queued = WriteTotal.load(std::memory_order_relaxed) - ReadTotal.load(std::memory_order_acquire);
    if (RingSize - Queued < Length)
    {
        RequestDrainAndWait();
        if (Length > RingSize)
        {
            // Beyond 2 GiB a ring cannot hold the write; what cannot be queued goes straight through.
            if (Length >= int64_t(0x7FFFFFFF))
            {
                Wrapped.SerializeBytes(Data, Length);
                return;
            }
            const int32 NewSize = int32(Length);
            uint8_t* Grown = static_cast<uint8_t*>(GetSdkAllocator().Reallocate(Ring, size_t(NewSize), 0));
            if (!Grown)
                SdkOutOfMemory(size_t(NewSize));
            Ring = Grown;
            RingSize = NewSize;
            // The ring is empty after the drain: start both counts over.
            ReadTotal.store(0, std::memory_order_release);
            WriteTotal.store(0, std::memory_order_release);
        }
    }
    const int64_t Write = WriteTotal.load(std::memory_order_relaxed);
    const int32 At = int32(Write % RingSize);
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    const int32 Count = int32(Length);
    const int32 FirstPart = Count < RingSize - At ? Count : RingSize - At;
    std::memcpy(Ring + At, Bytes, size_t(FirstPart));
    if (FirstPart < Count)
        std::memcpy(Ring, Bytes + FirstPart, size_t(Count - FirstPart));
    WriteTotal.store(Write + Count, std::memory_order_release);
    WriteRequests.fetch_add(1, std::memory_order_acq_rel);
    if (!Thread)
    {
        DrainStep();
        return;
    }
    // The thread starts on the bytes now, while the producer goes on, instead of at the end of its idle sleep.
    WakeThread();
}

void FAsyncWriter::Flush()
{
    std::lock_guard Guard(Lock);
    FlushRequests.fetch_add(1);
    RequestDrainAndWait();
}

bool FAsyncWriter::WouldWait(int64_t Length)
{
    if (!Thread || Length <= 0)
        return false;
    const int64_t Queued = WriteTotal.load(std::memory_order_acquire) - ReadTotal.load(std::memory_order_acquire);
    if (Queued == 0 || RingSize - Queued >= Length)
        return false;
    // The producer comes back with these bytes on its next turn: the thread waits a moment for them after its drain.
    bDrainAwaited.store(true, std::memory_order_release);
    WakeThread();
    return true;
}

void FAsyncWriter::RequestDrainAndWait()
{
    bDrainAwaited.store(true, std::memory_order_release);
    WriteRequests.fetch_add(1, std::memory_order_acq_rel);
    if (!Thread)
    {
        DrainStep();
        return;
    }
    WakeThread();
    // The wait covers the flush of the wrapped archive too, so a returning Flush means the bytes are flushed.
    while ((WriteRequests.load(std::memory_order_acquire) != 0 || FlushRequests.load(std::memory_order_acquire) != 0) &&
           Finished.load(std::memory_order_acquire) == 0)
        sched_yield();
    if (Finished.load(std::memory_order_acquire) != 0 &&
        (WriteRequests.load(std::memory_order_acquire) != 0 || FlushRequests.load(std::memory_order_acquire) != 0))
    {
        // The thread has returned, so no consumer is left: the caller drains the ring itself.
        if (!bReportedEndedThread)
        {
            bReportedEndedThread = true;
            const int64_t Pending =
                WriteTotal.load(std::memory_order_acquire) - ReadTotal.load(std::memory_order_acquire);
            TAV_LOG(LogSerialization, Warning,
                    u"FAsyncWriter: its thread has ended; %d pending bytes are written on the calling thread",
                    int32(Pending));
        }
        DrainStep();
    }
}

void FAsyncWriter::WakeThread()
{
    {
        std::lock_guard Guard(WakeMutex);
        bWakeRequested = true;
    }
    WakeSignal.notify_one();
}

void FAsyncWriter::FlushWrapped()
{
    Wrapped.Flush();
    LastFlush = FPlatformClock::Seconds();
}

int64_t FAsyncWriter::DrainStep()
{
    int64_t Moved = 0;
    while (WriteRequests.load(std::memory_order_acquire) > 0)
    {
        const int64_t Read = ReadTotal.load(std::memory_order_acquire);
        const int64_t Write = WriteTotal.load(std::memory_order_acquire);
        if (Write > Read)
        {
            const int32 At = int32(Read % RingSize);
            const int64_t Count = Write - Read;
            const int64_t FirstPart = Count < RingSize - At ? Count : RingSize - At;
            Wrapped.SerializeBytes(Ring + At, FirstPart);
            if (FirstPart < Count)
                Wrapped.SerializeBytes(Ring, Count - FirstPart);
            Moved += Count;
        }
        ReadTotal.store(Write, std::memory_order_release);
        const bool bFlushRequested = FlushRequests.load(std::memory_order_acquire) > 0;
        if (!bFlushRequested)
        {
            // A producer may go on from here; with a flush request it waits for the flush below as well.
            WriteRequests.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (Thread && FPlatformClock::Seconds() - LastFlush > double(GFlushInterval.load()))
            FlushWrapped();
        if (bFlushRequested)
        {
            FlushWrapped();
            WriteRequests.fetch_sub(1, std::memory_order_acq_rel);
            FlushRequests.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    return Moved;
}

void FAsyncWriter::AwaitRefill()
{
    const double Until = FPlatformClock::Seconds() + RefillWaitSeconds;
    while (WriteRequests.load(std::memory_order_acquire) == 0 && StopRequests.load(std::memory_order_acquire) == 0 &&
           FPlatformClock::Seconds() < Until)
        sched_yield();
}

bool FAsyncWriter::Init()
{
    Finished.store(0);
    return true;
}

uint32_t FAsyncWriter::Run()
{
    Finished.store(0);
    while (StopRequests.load(std::memory_order_acquire) == 0)
    {
        if (WriteRequests.load(std::memory_order_acquire) > 0)
        {
            // Only a producer that waited for this drain, or was turned away while it ran, is known to come straight
            // back with more.
            if (DrainStep() >= BulkDrainBytes && bDrainAwaited.exchange(false, std::memory_order_acq_rel))
                AwaitRefill();
        }
        else if (FPlatformClock::Seconds() - LastFlush > double(GFlushInterval.load()))
        {
            FlushWrapped();
        }
        else
        {
            std::unique_lock Guard(WakeMutex);
            WakeSignal.wait_for(Guard, std::chrono::milliseconds(9),
                                [this] { return bWakeRequested || StopRequests.load(std::memory_order_acquire) != 0; });
            bWakeRequested = false;
        }
    }
    Finished.store(1, std::memory_order_release);
    return 0;
}

void FAsyncWriter::Stop()
{
    Flush();
    StopRequests.fetch_add(1, std::memory_order_acq_rel);
    WakeThread();
}
