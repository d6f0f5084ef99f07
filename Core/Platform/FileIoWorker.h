/// \file The library's long-lived file I/O worker: one thread and one queue for the disk work the game thread must
/// not wait for (a cache file's sync and move, a scratch file's open).
#pragma once

#include "Core/Containers/SharedPointer.h"

#include <atomic>
#include <cstdint>

// One piece of disk work. Run runs once, on the worker (or on the submitting thread without threads); the submitter
// polls IsDone and reads its results after that. Any thread may drop the last reference.
class FFileIoJob
{
public:
    virtual ~FFileIoJob() = default;
    virtual void Run() = 0;
    bool IsDone() const { return bDone.load(std::memory_order_acquire); }

private:
    friend class FFileIoWorker;
    std::atomic<bool> bDone{false};
};

// Jobs run one at a time in the order they were submitted, so their completions keep that order. The thread is
// made on the first submission, with that submission's affinity mask, and lives until Shutdown, which first runs
// every job already queued (a promotion in the queue still makes its file whole). Submit may be called from any
// thread; without threads, or when the thread cannot be made, the job runs inside Submit.
class FFileIoWorker
{
public:
    static void Submit(const TSharedPointer<FFileIoJob>& Job, uint64_t AffinityMask);
    // Library shutdown and process exit; a later Submit starts a new thread.
    static void Shutdown();
    // Worker threads made so far in this process.
    static uint32_t GetThreadsStarted();
    // Runs Job on the calling thread and marks it done.
    static void RunHere(FFileIoJob& Job);
};
