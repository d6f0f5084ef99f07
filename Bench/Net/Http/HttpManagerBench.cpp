/// \file The HTTP manager's tick and the retry manager's update over 1,000 idle tracked requests against a
/// std::vector walk making the same calls; the worker's queue against a mutex and std::deque with 4 producers.
#include "Bench/Support/BenchSupport.h"
#include "Net/Http/HttpQueue.h"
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
    for (auto _ : State)
        Manager.Tick(0.016f);
}

void Ref_ManagerTick(benchmark::State& State)
{
    std::mutex Lock;
    std::vector<std::shared_ptr<FHttpRequestPtr>> Tracked;
    for (int32 Index = 0; Index < Idle; ++Index)
        Tracked.push_back(std::make_shared<FHttpRequestPtr>(SdkNewObject<FNullHttpRequest>()));
    for (auto _ : State)
    {
        std::lock_guard Guard(Lock);
        for (size_t Index = 0; Index < Tracked.size(); ++Index)
        {
            const std::shared_ptr<FHttpRequestPtr> Entry = Tracked[Index];
            (*Entry)->Tick(0.016f);
        }
    }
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
    for (auto _ : State)
        benchmark::DoNotOptimize(Manager.Update());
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
    }
}

constexpr int32 PerProducer = 10000;

void Tav_WorkerQueue(benchmark::State& State)
{
    for (auto _ : State)
    {
        THttpQueue<void*> Queue;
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
            Taken += Queue.Dequeue(Item) ? 1 : 0;
        for (std::thread& Each : Producers)
            Each.join();
    }
    State.SetItemsProcessed(State.iterations() * 4 * PerProducer);
}

void Ref_WorkerQueue(benchmark::State& State)
{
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
                        std::lock_guard Guard(Lock);
                        Queue.push_back(reinterpret_cast<void*>(intptr_t(Index + 1)));
                    }
                });
        int32 Taken = 0;
        while (Taken < 4 * PerProducer)
        {
            std::lock_guard Guard(Lock);
            if (!Queue.empty())
            {
                Queue.pop_front();
                ++Taken;
            }
        }
        for (std::thread& Each : Producers)
            Each.join();
    }
    State.SetItemsProcessed(State.iterations() * 4 * PerProducer);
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
    return TavBench::RunWithRatios(Argc, Argv, {});
}
