/// \file The task manager against plain baselines: posting and draining 10,000 callables from 1, 2 and 4 producer
/// threads (against a mutex and std::deque), a tick over 0, 100 and 10,000 waiting tasks (against a std::vector
/// walk making the same checks), and the overshoot of a 1 ms tick budget over 10,000 queued callables.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int32 Callables = 10000;

TAV_Platform_Options Options(uint32 TickBudgetMilliseconds)
{
    TAV_Platform_Options Made{};
    Made.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Made.ProductId = "bench-product";
    Made.SandboxId = "bench-sandbox";
    Made.DeploymentId = "bench-deployment";
    Made.ClientCredentials.ClientId = "client";
    Made.ClientCredentials.ClientSecret = "secret";
    Made.TickBudgetInMilliseconds = TickBudgetMilliseconds;
    return Made;
}

// Producers post Callables in all, split evenly, while the calling thread drains until every one has run.
template <typename PostType, typename DrainType>
void RunProducers(int32 Producers, std::atomic<int32>& Ran, PostType&& Post, DrainType&& Drain)
{
    Ran.store(0, std::memory_order_relaxed);
    std::vector<std::thread> Threads;
    for (int32 Thread = 0; Thread < Producers; ++Thread)
        Threads.emplace_back(
            [&, Count = Callables / Producers]()
            {
                for (int32 Index = 0; Index < Count; ++Index)
                    Post();
            });
    while (Ran.load(std::memory_order_relaxed) < Callables)
        Drain();
    for (std::thread& Thread : Threads)
        Thread.join();
}

void Tav_PostAndDrain(benchmark::State& State)
{
    const TAV_Platform_Options Made = Options(0);
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Made);
    FVaveRazidPlatform* Target = Platform.Get();
    FTaskManager& Manager = *Platform->GetTaskManager();
    std::atomic<int32> Ran{0};
    int64_t AllRan = 0;
    for (auto _ : State)
    {
        RunProducers(
            int32(State.range(0)), Ran,
            [&]() { Target->EnqueueCallback([&Ran]() { Ran.fetch_add(1, std::memory_order_relaxed); }); },
            [&]() { Manager.Tick(0.0f); });
        AllRan += Ran.load();
    }
    TavBench::RequireEvery(State, AllRan, Callables, "a callable ran twice or not at all");
    Platform->Shutdown();
}

void Ref_PostAndDrain(benchmark::State& State)
{
    std::mutex Lock;
    std::deque<std::function<void()>> Queue;
    std::atomic<int32> Ran{0};
    int64_t AllRan = 0;
    // The baseline's fairness rests on its lock: the posts count their holds under it (one count for all
    // producers), the drains theirs.
    int64_t PostsHeld = 0;
    int64_t DrainsHeld = 0;
    for (auto _ : State)
    {
        RunProducers(
            int32(State.range(0)), Ran,
            [&]()
            {
                TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, PostsHeld);
                Queue.emplace_back([&Ran]() { Ran.fetch_add(1, std::memory_order_relaxed); });
            },
            [&]()
            {
                std::deque<std::function<void()>> Due;
                {
                    TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, DrainsHeld);
                    Due.swap(Queue);
                }
                for (std::function<void()>& Work : Due)
                    Work();
            });
        AllRan += Ran.load();
    }
    TavBench::RequireEvery(State, AllRan, Callables, "a callable ran twice or not at all");
    TavBench::RequireHeld(State, PostsHeld, Callables, "a post did not hold the queue's lock");
    TavBench::Require(State, DrainsHeld >= int64_t(State.iterations()), "a drain did not hold the queue's lock");
}

// Waits for the network, which stays offline: every step walks the whole list and starts nothing.
class FBlockedTask final : public FSdkTask
{
public:
    using FSdkTask::FSdkTask;
    TAV_EResult Execute() override { return TAV_Success; }
    void Tick(float) override {}
    void FireCompletion() override {}
    void Cancel() override {}
    TAV_EResult GetResultCode() const override { return TAV_Success; }
    FWideString GetName() const override { return u"FBlockedTask"; }
};

void Tav_TickWaiting(benchmark::State& State)
{
    const TAV_Platform_Options Made = Options(0);
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Made);
    Platform->SetNetworkStatus(TAV_NS_Offline);
    FTaskManager& Manager = *Platform->GetTaskManager();
    for (int64 Index = 0; Index < State.range(0); ++Index)
        Manager.AddTask(MakeShared<FBlockedTask>(TWeakPointer<FVaveRazidPlatform>(Platform)));
    int64_t Kept = 0;
    for (auto _ : State)
    {
        Manager.Tick(0.016f);
        // Every task was looked at and none could start.
        Kept +=
            Manager.GetUnauthenticatedTasks().GetCount() == int32(State.range(0)) && Manager.GetActiveTasks().IsEmpty();
    }
    TavBench::RequireEvery(State, Kept, 1, "a task left the waiting list");
    Platform->Shutdown();
}

void Ref_TickWaiting(benchmark::State& State)
{
    const TAV_Platform_Options Made = Options(0);
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Made);
    std::vector<TSharedPointer<FSdkTask>> Waiting;
    for (int64 Index = 0; Index < State.range(0); ++Index)
        Waiting.push_back(MakeShared<FBlockedTask>(TWeakPointer<FVaveRazidPlatform>(Platform)));
    volatile int32 NetworkStatus = TAV_NS_Offline;
    volatile bool bConfigReady = true;
    int64_t NoneChosen = 0;
    for (auto _ : State)
    {
        FSdkTask* Chosen = nullptr;
        for (const TSharedPointer<FSdkTask>& Task : Waiting)
        {
            if ((!Task->RequiresNetwork() || NetworkStatus == TAV_NS_Online) &&
                (!Task->WaitsForSdkConfig() || bConfigReady))
            {
                Chosen = Task.Get();
                break;
            }
        }
        benchmark::DoNotOptimize(Chosen);
        NoneChosen += Chosen == nullptr;
    }
    TavBench::RequireEvery(State, NoneChosen, 1, "a task was chosen to start");
    Platform->Shutdown();
}

// Ticks a 1 ms budget over 10,000 queued callables of about 1 us each until they have all run; reports how far
// the longest tick went past the budget.
void Tav_BudgetOvershoot(benchmark::State& State)
{
    const TAV_Platform_Options Made = Options(1);
    TSharedPointer<FVaveRazidPlatform> Platform = CreatePlatform(u"Bench", u"1.0", 0, &Made);
    FTaskManager& Manager = *Platform->GetTaskManager();
    double WorstOvershoot = 0.0;
    int64 Ticks = 0;
    int64_t AllRan = 0;
    for (auto _ : State)
    {
        int32 Ran = 0;
        for (int32 Index = 0; Index < Callables; ++Index)
            Platform->EnqueueCallback(
                [&Ran]()
                {
                    const auto Until = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
                    while (std::chrono::steady_clock::now() < Until)
                    {
                    }
                    ++Ran;
                });
        while (Ran < Callables)
        {
            const auto Start = std::chrono::steady_clock::now();
            Manager.Tick(0.0f);
            const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
            WorstOvershoot = std::max(WorstOvershoot, Seconds - 0.001);
            ++Ticks;
        }
        AllRan += Ran;
    }
    TavBench::RequireEvery(State, AllRan, Callables, "a callable ran twice or not at all");
    State.counters["worst_overshoot_ms"] = WorstOvershoot * 1000.0;
    State.counters["ticks_per_10000"] = double(Ticks) / double(State.iterations());
    Platform->Shutdown();
}
} // namespace

BENCHMARK(Tav_PostAndDrain)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_PostAndDrain)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Tav_TickWaiting)->Arg(0)->Arg(100)->Arg(10000);
// No baseline for an empty manager: a loop over nothing is no work to compare with; its row is the absolute cost.
BENCHMARK(Ref_TickWaiting)->Arg(100)->Arg(10000);
BENCHMARK(Tav_BudgetOvershoot)->Iterations(TavBench::Iterations(5))->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    // None for one producer: its ratio ran from 2.6 to 4.7 over those runs, so a two-fold slowdown could not be told
    // from the machine's load.
    return TavBench::RunWithRatios(
        Argc, Argv,
        {{"PostAndDrain/1/real_time", 0},
         {"PostAndDrain/2/real_time", 3.1},
         {"PostAndDrain/4/real_time", 3.0},
         {"TickWaiting", 2.0}},
        {{"Tav_TickWaiting/0", "an empty manager's tick: a loop over nothing is no work to compare with"},
         {"Tav_BudgetOvershoot", "how far a tick goes past its own 1 ms budget, measured against that budget"}});
}
