/// \file TCallable against std::function: construct, invoke and move, for inline and heap function objects.
#include "Core/Containers/Callable.h"

#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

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
    int64_t Made = 0;
    for (auto _ : State)
    {
        HolderType Holder{FunctorType{&Sink}};
        benchmark::DoNotOptimize(Holder);
        Made += bool(Holder);
    }
    TavBench::RequireEvery(State, Made, 1, "a holder was left empty");
    // A holder made the same way calls its object.
    HolderType Last{FunctorType{&Sink}};
    TavBench::Require(State, Last(1) == 1 && Sink == 1, "the constructed function object does not call");
}

template <typename HolderType, typename FunctorType> void Invoke(benchmark::State& State)
{
    int Sink = 0;
    HolderType Holder{FunctorType{&Sink}};
    benchmark::DoNotOptimize(Holder);
    for (auto _ : State)
        benchmark::DoNotOptimize(Holder(1));
    TavBench::RequireEvery(State, Sink, 1, "not every call reached the function object");
}

template <typename HolderType, typename FunctorType> void Move(benchmark::State& State)
{
    int Sink = 0;
    HolderType First{FunctorType{&Sink}};
    HolderType Second;
    int64_t Back = 0;
    for (auto _ : State)
    {
        Second = std::move(First);
        First = std::move(Second);
        benchmark::DoNotOptimize(First);
        Back += bool(First);
    }
    TavBench::RequireEvery(State, Back, 1, "a move lost the function object");
    // The object came back intact after every move.
    TavBench::Require(State, First(1) == 1 && Sink == 1, "the moved function object no longer calls");
}

using FTav = TCallable<int(int)>;
using FStd = std::function<int(int)>;
} // namespace

BENCHMARK(Construct<FStd, FSmall>)->Name("Ref_ConstructSmall");
BENCHMARK(Construct<FTav, FSmall>)->Name("Tav_ConstructSmall");
BENCHMARK(Construct<FStd, FLarge>)->Name("Ref_ConstructLarge");
BENCHMARK(Construct<FTav, FLarge>)->Name("Tav_ConstructLarge");
BENCHMARK(Invoke<FStd, FSmall>)->Name("Ref_InvokeSmall");
BENCHMARK(Invoke<FTav, FSmall>)->Name("Tav_InvokeSmall");
BENCHMARK(Invoke<FStd, FLarge>)->Name("Ref_InvokeLarge");
BENCHMARK(Invoke<FTav, FLarge>)->Name("Tav_InvokeLarge");
BENCHMARK(Move<FStd, FSmall>)->Name("Ref_MoveSmall");
BENCHMARK(Move<FTav, FSmall>)->Name("Tav_MoveSmall");
BENCHMARK(Move<FStd, FLarge>)->Name("Ref_MoveLarge");
BENCHMARK(Move<FTav, FLarge>)->Name("Tav_MoveLarge");

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"ConstructSmall", 1.4},
                                    {"ConstructLarge", 1.5},
                                    {"InvokeSmall", 1.4},
                                    {"InvokeLarge", 1.4},
                                    {"MoveSmall", 0.1},
                                    {"MoveLarge", 0.1}});
}
