/// \file Multicast firing against a loop over std::vector<std::function>, with 1, 10 and 100 listeners.
#include "Core/Containers/MultiDelegate.h"

#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include <functional>
#include <vector>

namespace
{
void Tav(benchmark::State& State)
{
    TMultiDelegate<void(int)> Event;
    int64_t Sink = 0;
    for (int64_t Index = 0; Index < State.range(0); ++Index)
        Event.AddLambda([&Sink](int Value) { Sink += Value; });
    for (auto _ : State)
    {
        Event.Broadcast(1);
        benchmark::DoNotOptimize(Sink);
    }
    TavBench::RequireEvery(State, Sink, State.range(0), "not every listener ran");
}

void StdVector(benchmark::State& State)
{
    std::vector<std::function<void(int)>> Event;
    int64_t Sink = 0;
    for (int64_t Index = 0; Index < State.range(0); ++Index)
        Event.emplace_back([&Sink](int Value) { Sink += Value; });
    for (auto _ : State)
    {
        for (const auto& Listener : Event)
            Listener(1);
        benchmark::DoNotOptimize(Sink);
    }
    TavBench::RequireEvery(State, Sink, State.range(0), "not every listener ran");
}
} // namespace

BENCHMARK(StdVector)->Name("Ref_Broadcast")->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(Tav)->Name("Tav_Broadcast")->Arg(1)->Arg(10)->Arg(100);

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv, {{"Broadcast/1", 1.5}, {"Broadcast/10", 0.95}, {"Broadcast/100", 0.81}});
}
