/// \file The HTTP worker's loop, its passes and its thread.
#include "Net/Http/HttpWorker.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformThreading.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpThreadedRequest.h"

#include <chrono>
#include <thread>

namespace
{
// Runs HTTP requests in repeated passes, on a thread of its own or inside the owner's tick. A pass
// drains the cancellation and new-request queues, advances what is in flight, starts what arrived,
// and moves what ended to the completed queue for the game thread. The running list has no lock,
// so passes must never overlap. Run sets the pace, using the active frame times while requests are
// in flight and the idle ones otherwise, and reads the stop flag after each sleep.
void SleepSeconds(double Seconds)
{
    const int32 Milliseconds = int32(float(Seconds) * 1000.0f);
    // 0.0167 s gives 16 ms; 0.0005 s truncates to 0 and yields instead of sleeping.
    if (Milliseconds <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// Keeps a request from entering the completed queue twice in one pass.
void AddOnce(TArray<FHttpThreadedRequest*>& List, FHttpThreadedRequest* Request)
{
    if (!List.Contains(Request))
        List.Add(Request);
}
} // namespace

FHttpWorker::FHttpWorker()
{
    const FHttpSettings& Settings = FHttpService::GetSettings();
    ActiveFrameSeconds = Settings.HttpThreadActiveFrameTimeInSeconds.load(std::memory_order_relaxed);
    ActiveMinimumSleepSeconds = Settings.HttpThreadActiveMinimumSleepTimeInSeconds.load(std::memory_order_relaxed);
    IdleFrameSeconds = Settings.HttpThreadIdleFrameTimeInSeconds.load(std::memory_order_relaxed);
    IdleMinimumSleepSeconds = Settings.HttpThreadIdleMinimumSleepTimeInSeconds.load(std::memory_order_relaxed);
    TAV_LOG(LogHttp, Log,
            u"HTTP thread active frame time %.1f ms. Minimum active sleep time is %.1f ms. HTTP thread idle frame time "
            u"%.1f ms. Minimum idle sleep time is %.1f ms.",
            ActiveFrameSeconds * 1000.0, ActiveMinimumSleepSeconds * 1000.0, IdleFrameSeconds * 1000.0,
            IdleMinimumSleepSeconds * 1000.0);
}

FHttpWorker::~FHttpWorker()
{
    StopThread();
}

bool FHttpWorker::Init()
{
    // Without this the first pass would measure its delta from 0.0, the member's initial value.
    LastPassTime = FPlatformClock::Seconds();
    StopFlag.store(0, std::memory_order_release);
    return true;
}

uint32_t FHttpWorker::Run()
{
    // A stop can arrive between Init and the first pass; then no request is touched.
    if (StopFlag.load(std::memory_order_acquire) != 0)
        return 0;
    TArray<FHttpThreadedRequest*> Cancelled;
    TArray<FHttpThreadedRequest*> Added;
    TArray<FHttpThreadedRequest*> Finished;
    while (!bTickedInPlace)
    {
        const double FrameStart = FPlatformClock::Seconds();
        double PassEnd;
        for (;;)
        {
            const double PassStart = FPlatformClock::Seconds();
            Process(Cancelled, Added, Finished);
            const bool bBusy = !RunningRequests.IsEmpty();
            PassEnd = FPlatformClock::Seconds();
            if (!bBusy)
                break;
            // With a 10 ms frame and a 2 ms minimum, a 3 ms pass sleeps 7 ms and a 9 ms pass
            // sleeps 2 ms.
            const double Wait = ActiveFrameSeconds - (PassEnd - PassStart);
            SleepSeconds(Wait > ActiveMinimumSleepSeconds ? Wait : ActiveMinimumSleepSeconds);
            if (StopFlag.load(std::memory_order_acquire) != 0)
                return 0;
        }
        // Measured from FrameStart, so a busy stretch counts against the idle frame: after 200 ms
        // of work in a 33 ms frame, just the minimum sleep remains.
        const double Wait = IdleFrameSeconds - (PassEnd - FrameStart);
        SleepSeconds(Wait > IdleMinimumSleepSeconds ? Wait : IdleMinimumSleepSeconds);
        if (StopFlag.load(std::memory_order_acquire) != 0)
            break;
    }
    return 0;
}

// Raises the flag without waiting; Run sees it after its current pass and sleep, so stopping can
// take that long.
void FHttpWorker::Stop()
{
    StopFlag.exchange(1, std::memory_order_acq_rel);
}

void FHttpWorker::OnWorkerPass(float) {}

bool FHttpWorker::StartRequestOnWorker(FHttpThreadedRequest* Request)
{
    return Request->BeginOnWorker();
}

void FHttpWorker::FinishRequestOnWorker(FHttpThreadedRequest*) {}

void FHttpWorker::Tick()
{
    if (bTickedInPlace)
        Process();
}

void FHttpWorker::Process()
{
    TArray<FHttpThreadedRequest*> Cancelled;
    TArray<FHttpThreadedRequest*> Added;
    TArray<FHttpThreadedRequest*> Finished;
    Process(Cancelled, Added, Finished);
}

void FHttpWorker::Start(uint64_t AffinityMask)
{
    // Set before the thread exists, because Run reads it as its loop condition.
    bTickedInPlace = !FPlatformThreading::IsMultithreadingAllowed();
    Thread = FPlatformThread::Create(this, u"HttpManagerThread", 131072, EThreadPriority::Standard, AffinityMask);
    if (Thread)
        bNotRunning = false;
    else
        TAV_LOG(LogHttp, Error, u"HTTP thread creation failed!");
}

void FHttpWorker::StopThread()
{
    if (Thread)
    {
        Thread->Terminate(true);
        delete Thread;
        Thread = nullptr;
    }
    bTickedInPlace = true;
    bNotRunning = true;
}

void FHttpWorker::Process(TArray<FHttpThreadedRequest*>& Cancelled, TArray<FHttpThreadedRequest*>& Added,
                          TArray<FHttpThreadedRequest*>& Finished)
{
    Cancelled.Reset();
    Added.Reset();
    Finished.Reset();
    FHttpThreadedRequest* Request = nullptr;
    while (Cancellations.Dequeue(Request))
        Cancelled.Add(Request);
    while (NewRequests.Dequeue(Request))
        Added.Add(Request);

    for (FHttpThreadedRequest* Each : Cancelled)
    {
        // A repeated cancellation finds the request already gone from the list and adds nothing.
        if (RunningRequests.Remove(Each) > 0)
            AddOnce(Finished, Each);
    }

    const double Now = FPlatformClock::Seconds();
    const float Delta = float(Now - LastPassTime);
    LastPassTime = Now;

    for (FHttpThreadedRequest* Each : RunningRequests)
        Each->AdvanceOnWorker(Delta);

    for (FHttpThreadedRequest* Each : Added)
    {
        if (StartRequestOnWorker(Each))
        {
            RunningRequests.Add(Each);
            // Zero, since Delta covers time before this request was started.
            Each->AdvanceOnWorker(0.0f);
        }
        else
        {
            AddOnce(Finished, Each);
        }
    }

    OnWorkerPass(Delta);

    for (int32 Index = 0; Index < RunningRequests.Num();)
    {
        FHttpThreadedRequest* Each = RunningRequests[Index];
        if (Each->IsWorkerPhaseDone())
        {
            AddOnce(Finished, Each);
            // The last element takes this slot, so Index stays put to examine it next.
            RunningRequests.RemoveAtSwap(Index, 1, false);
        }
        else
        {
            ++Index;
        }
    }

    for (FHttpThreadedRequest* Each : Finished)
    {
        // Must come before the hand-over: once the request is enqueued, the game thread may finish
        // and release it, so the worker must not touch it again.
        FinishRequestOnWorker(Each);
        CompletedRequests.Enqueue(Each);
    }
    Finished.Reset();
}
