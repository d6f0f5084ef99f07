/// \file The bench framework's checks, on rows of its own: each faulty row below must make the program exit 1 with a
/// line naming it, beside a sound baseline that passes. Run bare, the program runs itself once per case of its table
/// (filtered to that case's pair of rows) and exits 1 when a case ends otherwise.
#include "Bench/Support/BenchSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{
enum class EFault
{
    None,
    SetupCheckOnly,
    EveryCallFails,
    OneCallChecked,
};

// The timed work: the length of a text, which every call must give.
const std::string GText = "the timed call's text";

size_t Measure(bool bFails)
{
    return bFails ? 0 : GText.size();
}

template <EFault Fault> void Row(benchmark::State& State)
{
    TavBench::Require(State, !GText.empty(), "the fixture was not made");
    int64_t Tally = 0;
    for (auto _ : State)
    {
        const size_t Length = Measure(Fault == EFault::EveryCallFails);
        benchmark::DoNotOptimize(Length);
        Tally += int64_t(Length);
    }
    if (Fault == EFault::OneCallChecked)
        Tally = int64_t(Measure(false));
    if (Fault != EFault::SetupCheckOnly)
        TavBench::RequireEvery(State, Tally, int64_t(GText.size()), "a timed call did not measure the whole text");
}

constexpr int RowIterations = 4;

BENCHMARK(Row<EFault::None>)->Name("Tav_Sound")->Iterations(RowIterations);
BENCHMARK(Row<EFault::None>)->Name("Ref_Sound")->Iterations(RowIterations);
BENCHMARK(Row<EFault::SetupCheckOnly>)->Name("Tav_SetupCheckOnly")->Iterations(RowIterations);
BENCHMARK(Row<EFault::None>)->Name("Ref_SetupCheckOnly")->Iterations(RowIterations);
BENCHMARK(Row<EFault::None>)->Name("Tav_BaselineSetupCheckOnly")->Iterations(RowIterations);
BENCHMARK(Row<EFault::SetupCheckOnly>)->Name("Ref_BaselineSetupCheckOnly")->Iterations(RowIterations);
BENCHMARK(Row<EFault::EveryCallFails>)->Name("Tav_EveryCallFails")->Iterations(RowIterations);
BENCHMARK(Row<EFault::None>)->Name("Ref_EveryCallFails")->Iterations(RowIterations);
BENCHMARK(Row<EFault::None>)->Name("Tav_OneCallChecked")->Iterations(RowIterations);
BENCHMARK(Row<EFault::OneCallChecked>)->Name("Ref_OneCallChecked")->Iterations(RowIterations);

struct FCase
{
    const char* Pair;
    int Status;
    // The one FAILED line the run must print, or none.
    const char* Failed;
};
const FCase GCases[] = {
    {"Sound", 0, nullptr},
    {"SetupCheckOnly", 1, "FAILED Tav_SetupCheckOnly/iterations:4: made no check of what its timed calls did"},
    {"BaselineSetupCheckOnly", 1,
     "FAILED Ref_BaselineSetupCheckOnly/iterations:4: made no check of what its timed calls did"},
    {"EveryCallFails", 1,
     "FAILED Tav_EveryCallFails/iterations:4: a timed call did not measure the whole text (0 of 84 over 4 timed "
     "iterations)"},
    {"OneCallChecked", 1,
     "FAILED Ref_OneCallChecked/iterations:4: a timed call did not measure the whole text (21 of 84 over 4 timed "
     "iterations)"},
};
} // namespace

int main(int Argc, char** Argv)
{
    if (Argc > 1)
        return TavBench::RunWithRatios(Argc, Argv, {});
    int Wrong = 0;
    for (const FCase& Case : GCases)
    {
        const std::string Command = std::string("TAV_BENCH_SHORT=1 /proc/") + std::to_string(getpid()) +
                                    "/exe '--benchmark_filter=^(Tav|Ref)_" + Case.Pair + "/' 2>&1";
        FILE* Child = popen(Command.c_str(), "r");
        std::string Output;
        char Chunk[4096];
        for (size_t Read; Child != nullptr && (Read = std::fread(Chunk, 1, sizeof(Chunk), Child)) > 0;)
            Output.append(Chunk, Read);
        const int Waited = Child != nullptr ? pclose(Child) : -1;
        const int Status = WIFEXITED(Waited) ? WEXITSTATUS(Waited) : -1;
        // Exactly the case's FAILED line, or none.
        const size_t First = Output.find("FAILED");
        const bool bOneLine = Case.Failed != nullptr ? First != std::string::npos && First == Output.rfind("FAILED") &&
                                                           Output.find(Case.Failed) == First
                                                     : First == std::string::npos;
        const bool bRight = Status == Case.Status && bOneLine;
        std::printf("%-24s exit %d (want %d)%s\n", Case.Pair, Status, Case.Status, bRight ? "" : "  WRONG");
        if (!bRight)
        {
            std::printf("  want: %s\n%s\n", Case.Failed != nullptr ? Case.Failed : "no FAILED line", Output.c_str());
            ++Wrong;
        }
    }
    std::fflush(stdout);
    return Wrong == 0 ? 0 : 1;
}
