/// \file The file I/O worker's queue, its thread and its shutdown.
#include "Core/Platform/FileIoWorker.h"

#include "Core/Containers/Array.h"
#include "Core/Platform/PlatformThread.h"
#include "Core/Platform/PlatformThreading.h"

#include <condition_variable>
#include <mutex>

namespace
{
class FWorker final : public FThreadRunnable
{
public:
    ~FWorker() override { End(); }

    void Submit(const TSharedPointer<FFileIoJob>& Job, uint64_t AffinityMask);
    // Runs what is queued and joins the thread.
    void End();
    uint32_t Run() override;
    // The thread's own stop: Run still empties the queue before it returns.
    void Stop() override;
    uint32_t GetThreadsStarted() const { return ThreadsStarted.load(std::memory_order_relaxed); }

private:
    // Guards Queue, bStopping and Thread.
    std::mutex Mutex;
    std::condition_variable Wake;
    TArray<TSharedPointer<FFileIoJob>> Queue;
    FPlatformThread* Thread = nullptr;
    bool bStopping = false;
    std::atomic<uint32_t> ThreadsStarted{0};
};

FWorker& GetWorker()
{
    // Ends with the process: its destructor joins a thread the library's shutdown left running.
    static FWorker Worker;
    return Worker;
}
} // namespace

void FWorker::Submit(const TSharedPointer<FFileIoJob>& Job, uint64_t AffinityMask)
{
    if (!Job)
    {
        return;
    }
    if (FPlatformThreading::IsMultithreadingAllowed())
    {
        std::unique_lock<std::mutex> Guard(Mutex);
        if (!Thread && !bStopping)
        {
            Thread = FPlatformThread::Create(this, u"FileIoWorker", 0, EThreadPriority::Background,
                                             AffinityMask == 0 ? FPlatformThread::AllProcessors : AffinityMask);
            if (Thread && Thread->GetKind() != EThreadKind::Real)
            {
                delete Thread;
                Thread = nullptr;
            }
            if (Thread)
            {
                ThreadsStarted.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (Thread && !bStopping)
        {
            Queue.Add(Job);
            Guard.unlock();
            Wake.notify_one();
            return;
        }
    }
    FFileIoWorker::RunHere(*Job);
}

uint32_t FWorker::Run()
{
    TArray<TSharedPointer<FFileIoJob>> Batch;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> Guard(Mutex);
            Wake.wait(Guard, [this] { return !Queue.IsEmpty() || bStopping; });
            if (Queue.IsEmpty())
            {
                return 0;
            }
            Batch = std::move(Queue);
            Queue.Reset();
        }
        for (TSharedPointer<FFileIoJob>& Job : Batch)
        {
            FFileIoWorker::RunHere(*Job);
            Job.Reset();
        }
        Batch.Reset();
    }
}

void FWorker::Stop()
{
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        bStopping = true;
    }
    Wake.notify_all();
}

void FWorker::End()
{
    FPlatformThread* Ending = nullptr;
    {
        std::lock_guard<std::mutex> Guard(Mutex);
        bStopping = true;
        Ending = Thread;
        Thread = nullptr;
    }
    Wake.notify_all();
    // Deleting the thread waits for its Run, which empties the queue first.
    delete Ending;
    std::lock_guard<std::mutex> Guard(Mutex);
    bStopping = false;
}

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
