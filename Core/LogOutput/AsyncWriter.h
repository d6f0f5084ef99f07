/// \file FAsyncWriter: a write archive that hands its bytes to a slower archive on a thread of its own.
#pragma once

#include "Core/Platform/PlatformThread.h"
#include "Core/Serialization/Archive.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// Bytes written go into a ring (128 KiB at first) and return at once; the writer's thread moves them into the
// wrapped archive and flushes that archive every flush interval (0.2 s, or "LOGFLUSHINTERVAL=" on the command
// line). The idle thread wakes every 9 ms, and at once when bytes are queued, so it works on them while the producer
// goes on. Flush returns once every byte so far has reached the wrapped archive and it has been flushed. With
// "-nothreading" the same work runs on the caller's thread inside each call.
// Producers may call from any thread (one lock serialises them); the writer's thread takes no lock. The wrapped
// archive is not owned and must outlive the writer; its errors stay its own error state. Should the thread end
// while bytes wait, the caller writes them itself and a warning says so: nothing is dropped.
class FAsyncWriter : public FArchive, public FThreadRunnable
{
public:
    TAV_SDK_HEAP_OBJECT

    static constexpr int32 InitialRingBytes = 131072;
    // A drain of at least this many bytes that a producer waited for is a bulk writer's: the thread waits up to
    // RefillWaitSeconds for more.
    static constexpr int64_t BulkDrainBytes = 32768;
    static constexpr double RefillWaitSeconds = 0.0005;

    explicit FAsyncWriter(FArchive& InWrapped);
    ~FAsyncWriter() override;

    void SerializeBytes(void* Data, int64_t Length) override;
    void Flush() override;

    bool Init() override;
    uint32_t Run() override;
    void Stop() override;

    // The process-wide flush interval in seconds, as the last writer made read it.
    static float GetFlushInterval();
    int32 GetRingSize() const { return RingSize; }
    // Whether SerializeBytes of Length bytes would wait for the writer's thread to make room (an empty ring takes
    // any write at once); when it would, the thread is woken to make it. False without a thread. For the one
    // producer that writes later instead of waiting.
    bool WouldWait(int64_t Length);
    bool HasThread() const { return Thread != nullptr; }

private:
    // The bytes it moved.
    int64_t DrainStep();
    // After a bulk drain that a producer waited for, the producer is most likely refilling the ring: the thread stays
    // awake a moment instead of paying a sleep and a wake-up (tens of microseconds) on every block.
    void AwaitRefill();
    void RequestDrainAndWait();
    void FlushWrapped();
    void WakeThread();

    FPlatformThread* Thread = nullptr;
    std::atomic<int32> StopRequests{0};
    std::atomic<uint8> Finished{0};
    FArchive& Wrapped;
    uint8_t* Ring = nullptr;
    int32 RingSize = 0;
    // Bytes handed to the wrapped archive and bytes queued since the ring was made or grown: their difference is what
    // the ring holds (all of it may be in use), each total modulo RingSize its place.
    std::atomic<int64_t> ReadTotal{0};
    std::atomic<int64_t> WriteTotal{0};
    std::recursive_mutex Lock;
    std::atomic<int32> WriteRequests{0};
    std::atomic<int32> FlushRequests{0};
    std::atomic<bool> bDrainAwaited{false};
    double LastFlush = 0.0;
    bool bReportedEndedThread = false;
    // The idle thread sleeps up to 9 ms; queued bytes and a producer that must wait for a drain wake it at once.
    std::mutex WakeMutex;
    std::condition_variable WakeSignal;
    bool bWakeRequested = false;
};
