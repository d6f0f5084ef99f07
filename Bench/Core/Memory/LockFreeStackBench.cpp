/// Lock-free stack push/pop pairs against a std::mutex around a std::vector, on 1, 4 and 8 threads.
#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include <mutex>
#include <vector>

#include "Core/Memory/LockFree.h"

namespace
{
TLockFreeStack GStack;

struct FLockedVector
{
    std::mutex Lock;
    std::vector<void*> Items;
};
FLockedVector GLocked;

void BM_LockFreePushPop(benchmark::State& State)
{
    int Item = 0;
    int64_t Found = 0;
    for (auto _ : State)
    {
        GStack.PushPointer(&Item);
        void* Popped = GStack.PopPointer();
        Found += Popped != nullptr;
        benchmark::DoNotOptimize(Popped);
    }
    // Each thread pushes before it pops, so no pop finds the stack empty.
    TavBench::RequireEvery(State, Found, 1, "a pop found nothing after a push");
    State.SetItemsProcessed(State.iterations() * 2);
}

void BM_MutexVectorPushPop(benchmark::State& State)
{
    int Item = 0;
    int64_t Found = 0;
    // The baseline's fairness rests on its lock: each thread counts the times it held it.
    int64_t Held = 0;
    for (auto _ : State)
    {
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(GLocked.Lock, Held);
            GLocked.Items.push_back(&Item);
        }
        void* Popped = nullptr;
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(GLocked.Lock, Held);
            if (!GLocked.Items.empty())
            {
                Popped = GLocked.Items.back();
                GLocked.Items.pop_back();
            }
        }
        Found += Popped != nullptr;
        benchmark::DoNotOptimize(Popped);
    }
    TavBench::RequireEvery(State, Found, 1, "a pop found nothing after a push");
    TavBench::RequireHeld(State, Held, 2, "a push or pop did not hold the vector's lock");
    State.SetItemsProcessed(State.iterations() * 2);
}
} // namespace

BENCHMARK(BM_LockFreePushPop)->Name("Tav_PushPop")->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_MutexVectorPushPop)->Name("Ref_PushPop")->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    // None for four threads: their ratio ran from 0.63 to 1.04 over those runs, so a two-fold slowdown could not be
    // told from the machine's load.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"PushPop/real_time/threads:1", 1.0},
                                    {"PushPop/real_time/threads:4", 0},
                                    {"PushPop/real_time/threads:8", 1.1}});
}
