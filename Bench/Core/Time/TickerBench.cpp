/// One ticker tick with 1, 100 and 10,000 registrations due every tick, against the same timed entries kept in a
/// std::vector of std::function run the same way (each due entry called and queued again); the time per entry should
/// stay flat. Both sides check that every registration ran on every tick.
#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include "Core/Time/Ticker.h"

#include <functional>
#include <vector>

namespace
{
// The work done: every registration ran on every tick.
void Finish(benchmark::State& State, int64_t Calls, int Entries)
{
    benchmark::DoNotOptimize(Calls);
    TavBench::RequireEvery(State, Calls, Entries, "not every registration ran every tick");
    State.SetItemsProcessed(State.iterations() * Entries);
    State.SetComplexityN(Entries);
}

void Tav_TickerTick(benchmark::State& State)
{
    FDelegateTicker Ticker;
    const int Entries = int(State.range(0));
    int64_t Calls = 0;
    for (int Index = 0; Index < Entries; ++Index)
        Ticker.AddTimedDelegate(FTickerDelegate::CreateLambda(
                                    [&Calls](float)
                                    {
                                        ++Calls;
                                        return true;
                                    }),
                                0.0f);
    for (auto _ : State)
        Ticker.Tick(0.016f);
    Finish(State, Calls, Entries);
}

// The ticker's own rule over standard containers: entries taken from the end of the pending list, each due one
// called with the delta and queued again when it returns true, then the two lists swapped.
struct FRefEntry
{
    double FireTime;
    float Delay;
    std::function<bool(float)> Delegate;
};

struct FRefTicker
{
    double CurrentTime = 0;
    std::vector<FRefEntry> Pending;
    std::vector<FRefEntry> Ticked;

    void Tick(float Delta)
    {
        if (Pending.empty())
            return;
        CurrentTime += Delta;
        while (!Pending.empty())
        {
            FRefEntry Entry = std::move(Pending.back());
            Pending.pop_back();
            if (Entry.FireTime > CurrentTime)
            {
                Ticked.push_back(std::move(Entry));
            }
            else if (Entry.Delegate(Delta))
            {
                Entry.FireTime = CurrentTime + Entry.Delay;
                Ticked.push_back(std::move(Entry));
            }
        }
        std::swap(Pending, Ticked);
    }
};

void Ref_TickerTick(benchmark::State& State)
{
    FRefTicker Ticker;
    const int Entries = int(State.range(0));
    int64_t Calls = 0;
    for (int Index = 0; Index < Entries; ++Index)
        Ticker.Pending.push_back({0.0, 0.0f,
                                  [&Calls](float)
                                  {
                                      ++Calls;
                                      return true;
                                  }});
    for (auto _ : State)
        Ticker.Tick(0.016f);
    Finish(State, Calls, Entries);
}
} // namespace

BENCHMARK(Tav_TickerTick)->Arg(1)->Arg(100)->Arg(10000)->Complexity(benchmark::oN);
BENCHMARK(Ref_TickerTick)->Arg(1)->Arg(100)->Arg(10000)->Complexity(benchmark::oN);

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"TickerTick/1", 2.9}, {"TickerTick/100", 2.5}, {"TickerTick/10000", 2.5}});
}
