/// \file Benchmark support: fixed random input, and a main that prints, beside Google Benchmark's table, the
/// time ratio of each library benchmark ("Tav_<Name>/<args>") to its baseline ("Ref_<Name>/<args>").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace TavBench
{
// The same pseudo-random bytes on every run, made once per element type and size.
template <typename TByte, size_t Count> const std::vector<TByte>& RandomBytes()
{
    static const std::vector<TByte> Bytes = []
    {
        std::vector<TByte> Out(Count);
        std::mt19937 Random(7);
        for (TByte& Byte : Out)
            Byte = static_cast<TByte>(Random());
        return Out;
    }();
    return Bytes;
}

// Stops the run with an error when the work was not done (What says which): its figure would measure nothing, and
// RunWithRatios then fails the program.
inline bool Require(benchmark::State& State, bool bDone, const std::string& What)
{
    if (!bDone && !State.error_occurred())
        State.SkipWithError(What.c_str());
    return bDone;
}

class FRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        // The median of the repetitions when there are several (a shared machine is noisy), else the run. Runs timed
        // by the clock ("/manual_time", "/real_time": work on other threads or processes) compare clock times.
        for (const Run& Each : Runs)
        {
            const std::string Name = Each.run_name.str();
            if (Each.error_occurred)
            {
                Failures[Name] = Each.error_message;
                continue;
            }
            const bool bClock =
                Name.find("/manual_time") != std::string::npos || Name.find("/real_time") != std::string::npos;
            const double Time = bClock ? Each.GetAdjustedRealTime() : Each.GetAdjustedCPUTime();
            if (Each.run_type == Run::RT_Aggregate && Each.aggregate_name == "median")
                Times[Name] = Time;
            else if (Each.run_type == Run::RT_Iteration && !Times.count(Name))
                Times[Name] = Time;
        }
    }
    std::map<std::string, double> Times;
    // Runs that stopped with an error, such as a bench that found it had not done its work.
    std::map<std::string, std::string> Failures;
};

// Targets: the highest acceptable ratio per name or per name and arguments (library time / baseline time); 0
// prints without a target. Fails (1) when a run stopped with an error: its figure would measure nothing.
inline int RunWithRatios(int Argc, char** Argv, const std::map<std::string, double>& Targets)
{
    // Five repetitions unless the command line says otherwise.
    std::vector<char*> Args(Argv, Argv + Argc);
    bool bRepetitionsGiven = false;
    for (char* Arg : Args)
        bRepetitionsGiven |= std::string(Arg).rfind("--benchmark_repetitions", 0) == 0;
    static char Repetitions[] = "--benchmark_repetitions=5";
    static char AggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    if (!bRepetitionsGiven)
    {
        Args.push_back(Repetitions);
        Args.push_back(AggregatesOnly);
    }
    Argc = int(Args.size());
    Args.push_back(nullptr);
    benchmark::Initialize(&Argc, Args.data());
    FRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    std::printf("\n%-40s %8s %8s\n", "library / baseline", "ratio", "target");
    for (const auto& [Name, Time] : Reporter.Times)
    {
        if (Name.rfind("Tav_", 0) != 0)
            continue;
        const auto Baseline = Reporter.Times.find("Ref_" + Name.substr(4));
        if (Baseline == Reporter.Times.end() || Baseline->second <= 0)
            continue;
        const std::string Family =
            Name.substr(4, Name.find('/') == std::string::npos ? std::string::npos : Name.find('/') - 4);
        // A target for one size ("Name/Args") takes precedence over the family's.
        auto Target = Targets.find(Name.substr(4));
        if (Target == Targets.end())
            Target = Targets.find(Family);
        const double Ratio = Time / Baseline->second;
        if (Target != Targets.end() && Target->second > 0)
            std::printf("%-40s %8.2f %7.2fx%s\n", Name.c_str() + 4, Ratio, Target->second,
                        Ratio <= Target->second ? "" : "  MISSED");
        else
            std::printf("%-40s %8.2f %8s\n", Name.c_str() + 4, Ratio, "-");
    }
    for (const auto& [Name, Message] : Reporter.Failures)
        std::printf("FAILED %s: %s\n", Name.c_str(), Message.c_str());
    return Reporter.Failures.empty() ? 0 : 1;
}
} // namespace TavBench
