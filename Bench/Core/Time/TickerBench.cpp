/// One ticker tick with 1, 100 and 10,000 registrations due every tick; the time per entry should stay flat.
#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include "Core/Time/Ticker.h"

namespace
{
void BM_TickerTick(benchmark::State& State)
{
    FDelegateTicker Ticker;
    const int Entries = int(State.range(0));
    int64_t Calls = 0;
    for (int Index = 0; Index < Entries; ++Index)
    {
        Ticker.AddTimedDelegate(FTickerDelegate::CreateLambda(
                                    [&Calls](float)
                                    {
                                        ++Calls;
                                        return true;
                                    }),
                                0.0f);
    }
    for (auto _ : State)
    {
        Ticker.Tick(0.016f);
    }
    benchmark::DoNotOptimize(Calls);
    TavBench::Require(State, int64_t(Calls) == int64_t(State.iterations()) * Entries,
                      "not every registration ran every tick");
    State.SetItemsProcessed(State.iterations() * Entries);
    State.SetComplexityN(Entries);
}
} // namespace

BENCHMARK(BM_TickerTick)->Arg(1)->Arg(100)->Arg(10000)->Complexity(benchmark::oN);

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {});
}
