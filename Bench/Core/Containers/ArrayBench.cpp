/// \file TArray against std::vector: adding and iterating int32 and FWideString elements; prints the ratios.
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int32 IntCount = 10000;
constexpr int32 TextCount = 1000;

const FWideString& SampleText()
{
    static const FWideString Text(u"a product user id of some length");
    return Text;
}

template <typename T> void Push(TArray<T>& Array, const T& Value)
{
    Array.Add(Value);
}
template <typename T> void Push(std::vector<T>& Vector, const T& Value)
{
    Vector.push_back(Value);
}

int32 Weigh(int32 Value)
{
    return Value;
}
int32 Weigh(const FWideString& Text)
{
    return Text.Len();
}

template <typename T> T MakeValue(int32 Index)
{
    if constexpr (std::is_same_v<T, FWideString>)
        return SampleText();
    else
        return Index;
}

template <typename Container, int32 Count> void Add(benchmark::State& State)
{
    using T = typename Container::value_type;
    const T Value = MakeValue<T>(7);
    for (auto _ : State)
    {
        Container Elements;
        for (int32 Index = 0; Index < Count; ++Index)
            Push(Elements, Value);
        benchmark::DoNotOptimize(&*Elements.begin());
    }
}

template <typename Container, int32 Count> void Iterate(benchmark::State& State)
{
    using T = typename Container::value_type;
    Container Elements;
    for (int32 Index = 0; Index < Count; ++Index)
        Push(Elements, MakeValue<T>(Index));
    for (auto _ : State)
    {
        int64 Total = 0;
        for (const T& Element : Elements)
            Total += Weigh(Element);
        benchmark::DoNotOptimize(Total);
    }
}

// Console output plus the CPU time of each run, so the pairs can be compared at the end.
class FRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& Result : Runs)
            if (Result.run_type == Run::RT_Iteration)
                Times[Result.benchmark_name()] = Result.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(Runs);
    }
    std::map<std::string, double> Times;
};
} // namespace

template <typename T> struct TArrayOf : TArray<T>
{
    using value_type = T;
};

int main(int ArgCount, char** Args)
{
    struct FPair
    {
        const char* Ours;
        benchmark::internal::Function* OursFunction;
        const char* Baseline;
        benchmark::internal::Function* BaselineFunction;
    };
    const FPair Pairs[] = {
        {"TArray.AddInt32", &Add<TArrayOf<int32>, IntCount>, "std::vector.AddInt32",
         &Add<std::vector<int32>, IntCount>},
        {"TArray.IterateInt32", &Iterate<TArrayOf<int32>, IntCount>, "std::vector.IterateInt32",
         &Iterate<std::vector<int32>, IntCount>},
        {"TArray.AddWideString", &Add<TArrayOf<FWideString>, TextCount>, "std::vector.AddWideString",
         &Add<std::vector<FWideString>, TextCount>},
        {"TArray.IterateWideString", &Iterate<TArrayOf<FWideString>, TextCount>, "std::vector.IterateWideString",
         &Iterate<std::vector<FWideString>, TextCount>},
    };
    for (const FPair& Pair : Pairs)
    {
        benchmark::RegisterBenchmark(Pair.Ours, Pair.OursFunction);
        benchmark::RegisterBenchmark(Pair.Baseline, Pair.BaselineFunction);
    }
    benchmark::Initialize(&ArgCount, Args);
    FRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    for (const FPair& Pair : Pairs)
    {
        const auto Ours = Reporter.Times.find(Pair.Ours);
        const auto Baseline = Reporter.Times.find(Pair.Baseline);
        if (Ours != Reporter.Times.end() && Baseline != Reporter.Times.end() && Baseline->second > 0)
            std::printf("ratio %-26s / %-30s = %.2fx (target <= 1.10x)\n", Pair.Ours, Pair.Baseline,
                        Ours->second / Baseline->second);
    }
    benchmark::Shutdown();
    return 0;
}
