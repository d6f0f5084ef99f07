/// \file The library's long-lived file I/O worker: two lanes, each one thread and one queue, for the disk work the
/// game thread must not wait for (a scratch file's open; a cache file's sync and move, a file's delete).
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

#include <atomic>
#include <chrono>
#include <cstdint>

// A job's lane: an open is short; a sync, move or delete may wait on the disk's journal for a long time, and an open
// of another file must not wait behind it.
enum class EFileIoLane : uint8_t
{
    Short,
    Long,
};

namespace FileIoWorkerDetail
{
class FWorker;
}

// One piece of disk work on the file at Key (a path). Run runs once, on the worker (or on the submitting thread
// without threads); the submitter polls IsDone and reads its results after that. Any thread may drop the last
// reference.
class FFileIoJob
{
public:
    FFileIoJob(EFileIoLane InLane, FWideString InKey) : Lane(InLane), Key(std::move(InKey)) {}
    virtual ~FFileIoJob() = default;
    virtual void Run() = 0;
    bool IsDone() const { return bDone.load(std::memory_order_acquire); }
    EFileIoLane GetLane() const { return Lane; }
    const FWideString& GetKey() const { return Key; }

private:
    friend class FFileIoWorker;
    friend class FileIoWorkerDetail::FWorker;
    std::atomic<bool> bDone{false};
    EFileIoLane Lane;
    FWideString Key;
    std::chrono::steady_clock::time_point QueuedAt;
};

// Jobs of one lane since the process started: how long they waited in the queue and how long they ran.
struct FFileIoLaneStats
{
    uint64_t Jobs = 0;
    double WaitTotalMs = 0;
    double WaitMaxMs = 0;
    double RunTotalMs = 0;
    double RunMaxMs = 0;
};

// Each lane runs its jobs one at a time in the order they were submitted, so the long lane's completions (the
// promotions) keep that order. A job waits for every job on the same Key submitted before it in the other lane, so
// one file's jobs keep their order too. The threads are made on the first submission, with that submission's
// affinity mask, and live until Shutdown, which first runs every job already queued (a promotion in the queue still
// makes its file whole). Submit may be called from any thread; without threads, or when the threads cannot be made,
// the job runs inside Submit.
class FFileIoWorker
{
public:
    static void Submit(const TSharedPointer<FFileIoJob>& Job, uint64_t AffinityMask);
    // Library shutdown and process exit; a later Submit starts a new thread.
    static void Shutdown();
    // Worker threads made so far in this process.
    static uint32_t GetThreadsStarted();
    static FFileIoLaneStats GetStats(EFileIoLane Lane);
    // Runs Job on the calling thread and marks it done.
    static void RunHere(FFileIoJob& Job);
};
