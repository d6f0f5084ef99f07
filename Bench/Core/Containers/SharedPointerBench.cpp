/// \file Shared-pointer copy and weak-to-shared pin against std::shared_ptr copy and std::weak_ptr::lock.
#include "Core/Containers/SharedPointer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
struct FPayload
{
    int64 Value = 1;
};

// One object per process, so the threaded runs contend on one controller as components and tasks do.
TSharedPointer<FPayload>& SharedOwner()
{
    static TSharedPointer<FPayload> Owner = MakeShared<FPayload>();
    return Owner;
}
std::shared_ptr<FPayload>& StdOwner()
{
    static std::shared_ptr<FPayload> Owner = std::make_shared<FPayload>();
    return Owner;
}

void BM_TSharedPointerCopy(benchmark::State& State)
{
    const TSharedPointer<FPayload> Owner = SharedOwner();
    for (auto _ : State)
    {
        TSharedPointer<FPayload> Copy = Owner;
        benchmark::DoNotOptimize(Copy);
    }
}

void BM_StdSharedPtrCopy(benchmark::State& State)
{
    const std::shared_ptr<FPayload> Owner = StdOwner();
    for (auto _ : State)
    {
        std::shared_ptr<FPayload> Copy = Owner;
        benchmark::DoNotOptimize(Copy);
    }
}

void BM_TWeakPointerPin(benchmark::State& State)
{
    const TWeakPointer<FPayload> Weak = SharedOwner();
    for (auto _ : State)
    {
        TSharedPointer<FPayload> Pinned = Weak.Pin();
        benchmark::DoNotOptimize(Pinned);
    }
}

void BM_StdWeakPtrLock(benchmark::State& State)
{
    const std::weak_ptr<FPayload> Weak = StdOwner();
    for (auto _ : State)
    {
        std::shared_ptr<FPayload> Pinned = Weak.lock();
        benchmark::DoNotOptimize(Pinned);
    }
}

void BM_TSharedPointerCopySingleThreaded(benchmark::State& State)
{
    const TSharedPointer<FPayload, ESharedPointerMode::SingleThreaded> Owner =
        MakeShared<FPayload, ESharedPointerMode::SingleThreaded>();
    for (auto _ : State)
    {
        TSharedPointer<FPayload, ESharedPointerMode::SingleThreaded> Copy = Owner;
        benchmark::DoNotOptimize(Copy);
    }
}

BENCHMARK(BM_TSharedPointerCopy)->ThreadRange(1, 4);
BENCHMARK(BM_StdSharedPtrCopy)->ThreadRange(1, 4);
BENCHMARK(BM_TWeakPointerPin)->ThreadRange(1, 4);
BENCHMARK(BM_StdWeakPtrLock)->ThreadRange(1, 4);
BENCHMARK(BM_TSharedPointerCopySingleThreaded);

// Prints each library benchmark's time over its std baseline after the usual table.
class FRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& Each : Runs)
        {
            Times[Each.benchmark_name()] = Each.GetAdjustedCPUTime();
        }
    }

    void PrintRatios() const
    {
        const std::pair<const char*, const char*> Pairs[] = {
            {"BM_TSharedPointerCopy", "BM_StdSharedPtrCopy"},
            {"BM_TWeakPointerPin", "BM_StdWeakPtrLock"},
        };
        std::printf("\nratio (library / std, CPU time; below 1 is faster):\n");
        for (const auto& [Ours, Theirs] : Pairs)
        {
            for (const auto& [Name, Time] : Times)
            {
                if (Name.rfind(Ours, 0) != 0)
                {
                    continue;
                }
                const std::string Suffix = Name.substr(std::string(Ours).size());
                const auto Baseline = Times.find(Theirs + Suffix);
                if (Baseline != Times.end() && Baseline->second > 0)
                {
                    std::printf("  %-40s %.2f\n", Name.c_str(), Time / Baseline->second);
                }
            }
        }
    }

private:
    std::map<std::string, double> Times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    Reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
