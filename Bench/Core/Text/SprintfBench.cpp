/// \file FWideString::Sprintf on typical log lines against the baseline of glibc snprintf plus widening into an
/// exact-size FWideString, with the library allocations of each call and the time ratio of the two.
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"

#include "Bench/Support/BenchAllocator.h"

#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Installed before anything allocates, so every library block is counted.
const bool GInstalled = TavBench::InstallCountingAllocator();

const char16_t* const WideNames[] = {u"1.16.0-27024038", u"2026-12-16T21:40:00.000Z", u"CSharp"};
const char* const NarrowNames[] = {"1.16.0-27024038", "2026-12-16T21:40:00.000Z", "CSharp"};
void* const Socket = reinterpret_cast<void*>(0x7f3a12345670ull);

// The baseline: narrow snprintf, then each byte widened and copied into an exact-size string.
FWideString NarrowThenWiden(const char* Format, ...) __attribute__((format(printf, 1, 2)));
FWideString NarrowThenWiden(const char* Format, ...)
{
    char Narrow[512];
    va_list Args;
    va_start(Args, Format);
    const int Length = std::vsnprintf(Narrow, sizeof(Narrow), Format, Args);
    va_end(Args);
    char16_t Wide[512];
    const int Count = Length < 511 ? Length : 511;
    for (int Index = 0; Index < Count; ++Index)
        Wide[Index] = char16_t(static_cast<unsigned char>(Narrow[Index]));
    return FWideString(Count, Wide);
}

// The lines repeat after this many iterations, so that what each must give is known before the timed loop.
constexpr int64_t Cycle = 1024;

FWideString LineWide(int Which, int64_t Iteration)
{
    switch (Which)
    {
    case 0:
        return FWideString::Sprintf(u"Received Stomp Websocket Data. Length=[%I64u] BytesRemaining=[%I64u]",
                                    uint64_t(Iteration % Cycle) * 37, uint64_t(4096));
    case 1:
        return FWideString::Sprintf(u"[Boot] DEVERU Version %s booting at %s using %s", WideNames[0], WideNames[1],
                                    WideNames[2]);
    case 2:
        return FWideString::Sprintf(u"Created lobby socket. LocalUserId=[%s] WebSocket=[%p]",
                                    u"0002a6b7c8d9e0f1a2b3c4d5e6f7a8b9", Socket);
    default:
        return FWideString::Sprintf(u"Request %s finished with status %d in %.3f s (%d retries)", u"QueryFriends", 200,
                                    0.125 + double(Iteration & 7), int(Iteration & 3));
    }
}

FWideString LineNarrow(int Which, int64_t Iteration)
{
    switch (Which)
    {
    case 0:
        return NarrowThenWiden("Received Stomp Websocket Data. Length=[%llu] BytesRemaining=[%llu]",
                               (unsigned long long)(Iteration % Cycle * 37), 4096ull);
    case 1:
        return NarrowThenWiden("[Boot] DEVERU Version %s booting at %s using %s", NarrowNames[0], NarrowNames[1],
                               NarrowNames[2]);
    case 2:
        return NarrowThenWiden("Created lobby socket. LocalUserId=[%s] WebSocket=[%p]",
                               "0002a6b7c8d9e0f1a2b3c4d5e6f7a8b9", Socket);
    default:
        return NarrowThenWiden("Request %s finished with status %d in %.3f s (%d retries)", "QueryFriends", 200,
                               0.125 + double(Iteration & 7), int(Iteration & 3));
    }
}

// Whether both sides write the same lines over a whole cycle; "%p" has the wide formatter's own form, so that line is
// only checked for its text.
bool SameLines(int Which)
{
    for (int64_t Iteration = 0; Iteration < Cycle; ++Iteration)
    {
        const bool bSame =
            Which == 2
                ? std::u16string(*LineWide(2, Iteration)).rfind(u"Created lobby socket. LocalUserId=[0002a6b7", 0) == 0
                : LineWide(Which, Iteration) == LineNarrow(Which, Iteration);
        if (!bSame)
            return false;
    }
    return true;
}

template <FWideString (*Line)(int, int64_t)> void RunLines(benchmark::State& State)
{
    const int Which = int(State.range(0));
    if (!TavBench::Require(State, SameLines(Which), "the line differs from snprintf's"))
        return;
    // Each timed call's length against its line's, checked above to be the other side's.
    std::vector<int32> Lengths;
    for (int64_t Iteration = 0; Iteration < Cycle; ++Iteration)
        Lengths.push_back(Line(Which, Iteration).Len());
    int64_t Iteration = 0;
    int64_t Right = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
    {
        FWideString Text = Line(Which, Iteration);
        benchmark::DoNotOptimize(Text);
        Right += Text.Len() == Lengths[size_t(Iteration++ % Cycle)];
    }
    State.counters["allocs_per_call"] =
        double(TavBench::Allocations.load() - Before) / double(Iteration ? Iteration : 1);
    TavBench::RequireEvery(State, Right, 1, "a line is not the whole of its text");
}

void BM_Sprintf(benchmark::State& State)
{
    RunLines<LineWide>(State);
}

void BM_SnprintfWiden(benchmark::State& State)
{
    RunLines<LineNarrow>(State);
}

// Both sides over the same lines in one measurement; ratio = Sprintf time / baseline time (target: below 2).
void BM_SprintfRatio(benchmark::State& State)
{
    using FClock = std::chrono::steady_clock;
    double SprintfSeconds = 0.0;
    double BaselineSeconds = 0.0;
    // The units both halves of an iteration must write.
    int64_t Want = 0;
    for (int64_t Index = 0; Index < 2000; ++Index)
        Want += LineWide(int(Index & 3), Index).Len() + LineNarrow(int(Index & 3), Index).Len();
    int64_t Units = 0;
    for (auto _ : State)
    {
        const auto Start = FClock::now();
        for (int64_t Index = 0; Index < 2000; ++Index)
        {
            FWideString Text = LineWide(int(Index & 3), Index);
            benchmark::DoNotOptimize(Text);
            Units += Text.Len();
        }
        const auto Middle = FClock::now();
        for (int64_t Index = 0; Index < 2000; ++Index)
        {
            FWideString Text = LineNarrow(int(Index & 3), Index);
            benchmark::DoNotOptimize(Text);
            Units += Text.Len();
        }
        const auto End = FClock::now();
        SprintfSeconds += std::chrono::duration<double>(Middle - Start).count();
        BaselineSeconds += std::chrono::duration<double>(End - Middle).count();
    }
    State.counters["ratio"] = BaselineSeconds > 0 ? SprintfSeconds / BaselineSeconds : 0.0;
    TavBench::RequireEvery(State, Units, Want, "a line is not the whole of its text");
    TavBench::Require(State, LineWide(0, 5) == LineNarrow(0, 5) && LineWide(3, 5) == LineNarrow(3, 5),
                      "the lines differ from snprintf's");
}
} // namespace

BENCHMARK(BM_Sprintf)->Name("Tav_Sprintf")->DenseRange(0, 3);
BENCHMARK(BM_SnprintfWiden)->Name("Ref_Sprintf")->DenseRange(0, 3);
BENCHMARK(BM_SprintfRatio);

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"Sprintf/0", 1.1}, {"Sprintf/1", 1.2}, {"Sprintf/2", 1.3}, {"Sprintf/3", 1.5}},
                                   {{"BM_SprintfRatio", "both sides of the pairs above over all four lines in one "
                                                        "measurement, their ratio as its counter"}});
}
