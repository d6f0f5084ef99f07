/// \file The file I/O worker's two lanes, their threads, the per-file order between them and the shutdown.
#include "Core/Platform/FileIoWorker.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/PlatformThreading.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace FileIoWorkerDetail
{
class FWorker
{
public:
    ~FWorker() { End(); }

    void Submit(const TSharedPointer<FFileIoJob>& Job, uint64_t AffinityMask);
    // Runs what is queued and joins the threads.
    void End();
    uint32_t GetThreadsStarted() const { return ThreadsStarted.load(std::memory_order_relaxed); }
    FFileIoLaneStats GetStats(EFileIoLane Lane);

private:
    // One lane's thread: its stop only wakes it; the loop still empties the lane's queue before it returns.
    class FLane final : public FThreadRunnable
    {
    public:
        FLane(FWorker& InOwner, int InIndex) : Owner(InOwner), Index(InIndex) {}
        uint32_t Run() override { return Owner.RunLane(Index); }
        void Stop() override { Owner.Wake.notify_all(); }

    private:
        FWorker& Owner;
        int Index;
    };

    struct FQueued
    {
        TAV_BITWISE_RELOCATABLE;
        TSharedPointer<FFileIoJob> Job;
        uint64_t Sequence = 0;
    };

    static int LaneIndex(EFileIoLane Lane) { return Lane == EFileIoLane::Short ? 0 : 1; }
    uint32_t RunLane(int Index);
    // The lane's first job may start: no job for the same file submitted before it is still queued or running in
    // the other lane. Under Mutex.
    bool CanStart(int Index) const;
    // Runs one queued job and counts its wait and its run.
    void RunQueued(FFileIoJob& Job, int Index);
    bool StartThreads(uint64_t AffinityMask);

    // Held while the threads are made or ended.
    std::mutex StartMutex;
    // Guards everything below but the counters.
    std::mutex Mutex;
    std::condition_variable Wake;
    TArray<FQueued> Queues[2];
    // The job each lane runs now, with its sequence; a null job when idle.
    FQueued Running[2];
    FLane Lanes[2] = {FLane(*this, 0), FLane(*this, 1)};
    FPlatformThread* Threads[2] = {nullptr, nullptr};
    uint64_t NextSequence = 0;
    bool bStopping = false;
    std::atomic<uint32_t> ThreadsStarted{0};
    std::mutex StatsMutex;
    FFileIoLaneStats Stats[2];
};
} // namespace FileIoWorkerDetail

namespace
{
using FileIoWorkerDetail::FWorker;

double MillisecondsBetween(std::chrono::steady_clock::time_point From, std::chrono::steady_clock::time_point To)
{
    return std::chrono::duration<double, std::milli>(To - From).count();
}

FWorker& GetWorker()
{
    // Never destroyed at process exit, where the library's exit-time shutdown still uses it; destroyed when the
    // library is unloaded, its destructor joining threads the shutdown left running.
    static TNeverDestroyed<FWorker> Worker;
    return Worker.Get();
}
} // namespace

namespace FileIoWorkerDetail
{
bool FWorker::StartThreads(uint64_t AffinityMask)
{
    static const char16_t* const Names[2] = {u"FileIoWorkerShort", u"FileIoWorker"};
    FPlatformThread* Made[2] = {nullptr, nullptr};
    for (int Index = 0; Index < 2; ++Index)
    {
        Made[Index] = FPlatformThread::Create(&Lanes[Index], Names[Index], 0, EThreadPriority::Background,
                                              AffinityMask == 0 ? FPlatformThread::AllProcessors : AffinityMask);
        if (Made[Index] && Made[Index]->GetKind() != EThreadKind::Real)
        {
            delete Made[Index];
            Made[Index] = nullptr;
        }
        if (Made[Index])
            ThreadsStarted.fetch_add(1, std::memory_order_relaxed);
    }
    if (Made[0] && Made[1])
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        Threads[0] = Made[0];
        Threads[1] = Made[1];
        return true;
    }
    // Both lanes or none: one lane beside work run inline could not keep a file's jobs in order.
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        bStopping = true;
    }
    Wake.notify_all();
    delete Made[0];
    delete Made[1];
    std::lock_guard<std::mutex> Guard(Mutex);
    bStopping = false;
    return false;
}

void FWorker::Submit(const TSharedPointer<FFileIoJob>& Job, uint64_t AffinityMask)
{
    if (!Job)
        return;
    if (FPlatformThreading::IsMultithreadingAllowed())
    {
        {
            // The threads are made once, outside Mutex (a failed start joins the one made).
            std::lock_guard<std::mutex> Starting(StartMutex);
            bool bStart = false;
            {
                std::lock_guard<std::mutex> Guard(Mutex);
                bStart = !Threads[0] && !bStopping;
            }
            if (bStart)
                StartThreads(AffinityMask);
        }
        std::unique_lock<std::mutex> Guard(Mutex);
        if (Threads[0] && !bStopping)
        {
            Job->QueuedAt = std::chrono::steady_clock::now();
            Queues[LaneIndex(Job->Lane)].Add({Job, NextSequence++});
            Guard.unlock();
            Wake.notify_all();
            return;
        }
    }
    FFileIoWorker::RunHere(*Job);
}

bool FWorker::CanStart(int Index) const
{
    const FQueued& First = Queues[Index][0];
    const int Other = 1 - Index;
    const auto Blocks = [&](const FQueued& Earlier)
    { return Earlier.Job && Earlier.Sequence < First.Sequence && Earlier.Job->Key == First.Job->Key; };
    if (Blocks(Running[Other]))
        return false;
    for (const FQueued& Queued : Queues[Other])
    {
        if (Queued.Sequence > First.Sequence)
            break;
        if (Blocks(Queued))
            return false;
    }
    return true;
}

uint32_t FWorker::RunLane(int Index)
{
    std::unique_lock<std::mutex> Guard(Mutex);
    for (;;)
    {
        Wake.wait(Guard, [&] { return Queues[Index].IsEmpty() ? bStopping : CanStart(Index); });
        if (Queues[Index].IsEmpty())
            return 0;
        Running[Index] = std::move(Queues[Index][0]);
        Queues[Index].RemoveAt(0, 1, false);
        FFileIoJob& Job = *Running[Index].Job;
        Guard.unlock();
        RunQueued(Job, Index);
        Guard.lock();
        // Dropped outside Mutex: the last reference may close a file.
        TSharedPointer<FFileIoJob> Finished = std::move(Running[Index].Job);
        Running[Index].Job.Reset();
        Guard.unlock();
        Wake.notify_all();
        Finished.Reset();
        Guard.lock();
    }
}

void FWorker::End()
{
    std::lock_guard<std::mutex> Starting(StartMutex);
    FPlatformThread* Ending[2] = {nullptr, nullptr};
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        bStopping = true;
        for (int Index = 0; Index < 2; ++Index)
        {
            Ending[Index] = Threads[Index];
            Threads[Index] = nullptr;
        }
    }
    Wake.notify_all();
    // Deleting a thread waits for its loop, which empties its lane first.
    delete Ending[0];
    delete Ending[1];
    std::lock_guard<std::mutex> Guard(Mutex);
    bStopping = false;
}

void FWorker::RunQueued(FFileIoJob& Job, int Index)
{
    const auto Started = std::chrono::steady_clock::now();
    Job.Run();
    const auto Ended = std::chrono::steady_clock::now();
    const double Wait = MillisecondsBetween(Job.QueuedAt, Started);
    const double Ran = MillisecondsBetween(Started, Ended);
    {
        std::lock_guard<std::mutex> Guard(StatsMutex);
        FFileIoLaneStats& Lane = Stats[Index];
        ++Lane.Jobs;
        Lane.WaitTotalMs += Wait;
        Lane.WaitMaxMs = std::max(Lane.WaitMaxMs, Wait);
        Lane.RunTotalMs += Ran;
        Lane.RunMaxMs = std::max(Lane.RunMaxMs, Ran);
    }
    Job.bDone.store(true, std::memory_order_release);
}

FFileIoLaneStats FWorker::GetStats(EFileIoLane Lane)
{
    std::lock_guard<std::mutex> Guard(StatsMutex);
    return Stats[LaneIndex(Lane)];
}
} // namespace FileIoWorkerDetail

void FFileIoWorker::RunHere(FFileIoJob& Job)
{
    Job.Run();
    Job.bDone.store(true, std::memory_order_release);
}

void FFileIoWorker::Submit(const TSharedPointer<FFileIoJob>& Job, uint64_t AffinityMask)
{
    GetWorker().Submit(Job, AffinityMask);
}

void FFileIoWorker::Shutdown()
{
    GetWorker().End();
}

uint32_t FFileIoWorker::GetThreadsStarted()
{
    return GetWorker().GetThreadsStarted();
}

FFileIoLaneStats FFileIoWorker::GetStats(EFileIoLane Lane)
{
    return GetWorker().GetStats(Lane);
}
