/// \file The HTTP manager's tick and the retry manager's update over 1,000 idle tracked requests against a
/// std::vector walk making the same calls; the worker's queue against a mutex and std::deque with 4 producers. Each
/// side checks what it must leave: every request still tracked or waiting, every queued item taken once.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/NodeQueue.h"
#include "Net/Http/HttpRetryManager.h"
#include "Net/Http/HttpTransportManager.h"
#include "Net/Http/NullHttpRequest.h"

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int32 Idle = 1000;

// Idle null requests (never started, so Tick returns at once) in the manager's tracked list.
void Tav_ManagerTick(benchmark::State& State)
{
    FHttpTransportManager Manager;
    std::vector<FHttpRequestPtr> Keep;
    for (int32 Index = 0; Index < Idle; ++Index)
    {
        Keep.push_back(FHttpRequestPtr(SdkNewObject<FNullHttpRequest>()));
        Manager.AddTrackedRequest(Keep.back());
    }
    int64_t Tracked = 0;
    for (auto _ : State)
    {
        Manager.Tick(0.016f);
        Tracked += Manager.NumTrackedRequests();
    }
    TavBench::RequireEvery(State, Tracked, Idle, "a tick dropped an idle request");
}

void Ref_ManagerTick(benchmark::State& State)
{
    std::mutex Lock;
    std::vector<std::shared_ptr<FHttpRequestPtr>> Tracked;
    for (int32 Index = 0; Index < Idle; ++Index)
        Tracked.push_back(std::make_shared<FHttpRequestPtr>(SdkNewObject<FNullHttpRequest>()));
    int64_t Ticked = 0;
    // The baseline's walk holds its lock, as the manager's does: counted each time.
    int64_t Held = 0;
    for (auto _ : State)
    {
        TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
        for (size_t Index = 0; Index < Tracked.size(); ++Index)
        {
            const std::shared_ptr<FHttpRequestPtr> Entry = Tracked[Index];
            (*Entry)->Tick(0.016f);
            ++Ticked;
        }
    }
    TavBench::RequireEvery(State, Ticked, Idle, "an idle request was not ticked");
    TavBench::RequireHeld(State, Held, 1, "a walk did not hold the lock");
}

double BenchClock()
{
    return 1.0;
}

// Entries whose requests are running and still Processing: every update looks at each one.
void Tav_RetryUpdate(benchmark::State& State)
{
    FHttpRetryManager Manager{TOptionalValue<uint32>(5u), TOptionalValue<double>()};
    Manager.SetClockForTesting(&BenchClock);
    std::vector<FHttpRequestPtr> Keep;
    for (int32 Index = 0; Index < Idle; ++Index)
    {
        FHttpRequestPtr Inner(SdkNewObject<FNullHttpRequest>());
        TSharedPointer<FHttpRetryRequest> Request =
            MakeShared<FHttpRetryRequest>(Inner, FHttpRetrySettings(), &Manager);
        Request->State = ERetryState::Running;
        FHttpRetryEntry Entry;
        Entry.Request = Request;
        Manager.AddEntry(std::move(Entry));
    }
    int64_t Updated = 0;
    for (auto _ : State)
    {
        const bool bResult = Manager.Update();
        benchmark::DoNotOptimize(bResult);
        Updated += bResult;
    }
    TavBench::RequireEvery(State, Updated, 1, "an update found an entry still running failed");
    uint32 Entries = 0;
    Manager.Update(&Entries);
    TavBench::Require(State, Entries == uint32(Idle), "an entry still running was dropped");
}

void Ref_RetryUpdate(benchmark::State& State)
{
    std::vector<FHttpRetryEntry> Entries;
    FHttpRetryManager Owner{TOptionalValue<uint32>(5u), TOptionalValue<double>()};
    for (int32 Index = 0; Index < Idle; ++Index)
    {
        FHttpRequestPtr Inner(SdkNewObject<FNullHttpRequest>());
        FHttpRetryEntry Entry;
        Entry.Request = MakeShared<FHttpRetryRequest>(Inner, FHttpRetrySettings(), &Owner);
        Entry.Request->State = ERetryState::Running;
        Entries.push_back(std::move(Entry));
    }
    int64_t Updated = 0;
    for (auto _ : State)
    {
        bool bResult = true;
        const double Now = BenchClock();
        for (FHttpRetryEntry& Entry : Entries)
        {
            const TSharedPointer<FHttpRetryRequest> Request = Entry.Request;
            const FWideString Url = Request->GetURL();
            bResult &= !(Entry.bCancelled || Now < 0) && Request->GetStatus() != EHttpRequestStatus::Failed;
        }
        benchmark::DoNotOptimize(bResult);
        Updated += bResult;
    }
    TavBench::RequireEvery(State, Updated, 1, "an update found an entry still running failed");
}

constexpr int32 PerProducer = 10000;
// Every producer queues 1 .. PerProducer.
constexpr int64_t QueuedSum = 4 * int64_t(PerProducer) * (PerProducer + 1) / 2;

void Tav_WorkerQueue(benchmark::State& State)
{
    int64_t Sum = 0;
    for (auto _ : State)
    {
        TNodeQueue<void*> Queue;
        std::vector<std::thread> Producers;
        for (int32 Producer = 0; Producer < 4; ++Producer)
            Producers.emplace_back(
                [&]
                {
                    for (int32 Index = 0; Index < PerProducer; ++Index)
                        Queue.Enqueue(reinterpret_cast<void*>(intptr_t(Index + 1)));
                });
        int32 Taken = 0;
        void* Item = nullptr;
        while (Taken < 4 * PerProducer)
        {
            if (Queue.Dequeue(Item))
            {
                ++Taken;
                Sum += intptr_t(Item);
            }
        }
        for (std::thread& Each : Producers)
            Each.join();
    }
    TavBench::RequireEvery(State, Sum, QueuedSum, "an item was lost or taken twice");
    State.SetItemsProcessed(State.iterations() * 4 * PerProducer);
}

// The baseline's fairness rests on its lock: the producers count their holds under it (so one count serves the four),
// the consumer its own.
void Ref_WorkerQueue(benchmark::State& State)
{
    int64_t Sum = 0;
    int64_t PushesHeld = 0;
    int64_t TakesHeld = 0;
    for (auto _ : State)
    {
        std::mutex Lock;
        std::deque<void*> Queue;
        std::vector<std::thread> Producers;
        for (int32 Producer = 0; Producer < 4; ++Producer)
            Producers.emplace_back(
                [&]
                {
                    for (int32 Index = 0; Index < PerProducer; ++Index)
                    {
                        TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, PushesHeld);
                        Queue.push_back(reinterpret_cast<void*>(intptr_t(Index + 1)));
                    }
                });
        int32 Taken = 0;
        while (Taken < 4 * PerProducer)
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, TakesHeld);
            if (!Queue.empty())
            {
                Sum += intptr_t(Queue.front());
                Queue.pop_front();
                ++Taken;
            }
        }
        for (std::thread& Each : Producers)
            Each.join();
    }
    TavBench::RequireEvery(State, Sum, QueuedSum, "an item was lost or taken twice");
    TavBench::RequireHeld(State, PushesHeld, 4 * PerProducer, "a push did not hold the queue's lock");
    // The consumer takes the lock at least once for each item it takes, more when it finds the queue empty.
    TavBench::Require(State, TakesHeld >= int64_t(State.iterations()) * 4 * PerProducer,
                      "a take did not hold the queue's lock");
}
} // namespace

BENCHMARK(Tav_ManagerTick);
BENCHMARK(Ref_ManagerTick);
BENCHMARK(Tav_RetryUpdate);
BENCHMARK(Ref_RetryUpdate);
BENCHMARK(Tav_WorkerQueue)->UseRealTime();
BENCHMARK(Ref_WorkerQueue)->UseRealTime();

int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    // None for the worker queue: producer threads against a consumer, whose ratio ran from 0.81 to 1.42 over those
    // runs, so a two-fold slowdown could not be told from the machine's load.
    return TavBench::RunWithRatios(Argc, Argv, {{"ManagerTick", 3.5}, {"RetryUpdate", 1.6}, {"WorkerQueue", 0}});
}
