/// \file TCallable against std::function: construct, invoke and move, for inline and heap function objects.
#include "Core/Containers/Callable.h"

#include <benchmark/benchmark.h>

#include <array>
#include <functional>

namespace
{
struct FSmall
{
    int* Sink;
    int operator()(int Value) const { return *Sink += Value; }
};

struct FLarge
{
    int* Sink;
    std::array<int, 12> Extra{};
    int operator()(int Value) const { return *Sink += Value + Extra[3]; }
};

template <typename HolderType, typename FunctorType> void Construct(benchmark::State& State)
{
    int Sink = 0;
    for (auto _ : State)
    {
        HolderType Holder{FunctorType{&Sink}};
        benchmark::DoNotOptimize(Holder);
    }
}

template <typename HolderType, typename FunctorType> void Invoke(benchmark::State& State)
{
    int Sink = 0;
    HolderType Holder{FunctorType{&Sink}};
    benchmark::DoNotOptimize(Holder);
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Holder(1));
    }
}

template <typename HolderType, typename FunctorType> void Move(benchmark::State& State)
{
    int Sink = 0;
    HolderType First{FunctorType{&Sink}};
    HolderType Second;
    for (auto _ : State)
    {
        Second = std::move(First);
        First = std::move(Second);
        benchmark::DoNotOptimize(First);
    }
}

using FTav = TCallable<int(int)>;
using FStd = std::function<int(int)>;
} // namespace

BENCHMARK(Construct<FStd, FSmall>)->Name("Construct/Small/std::function");
BENCHMARK(Construct<FTav, FSmall>)->Name("Construct/Small/TCallable");
BENCHMARK(Construct<FStd, FLarge>)->Name("Construct/Large/std::function");
BENCHMARK(Construct<FTav, FLarge>)->Name("Construct/Large/TCallable");
BENCHMARK(Invoke<FStd, FSmall>)->Name("Invoke/Small/std::function");
BENCHMARK(Invoke<FTav, FSmall>)->Name("Invoke/Small/TCallable");
BENCHMARK(Invoke<FStd, FLarge>)->Name("Invoke/Large/std::function");
BENCHMARK(Invoke<FTav, FLarge>)->Name("Invoke/Large/TCallable");
BENCHMARK(Move<FStd, FSmall>)->Name("Move/Small/std::function");
BENCHMARK(Move<FTav, FSmall>)->Name("Move/Small/TCallable");
BENCHMARK(Move<FStd, FLarge>)->Name("Move/Large/std::function");
BENCHMARK(Move<FTav, FLarge>)->Name("Move/Large/TCallable");
