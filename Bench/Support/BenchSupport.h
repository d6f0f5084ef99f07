/// \file Benchmark support: fixed random input, the short run, the checks of each row's work, and a main that prints,
/// beside Google Benchmark's table, the time ratio of each library benchmark ("Tav_<Name>/<args>") to its baseline
/// ("Ref_<Name>/<args>") and fails when a check or a target fails.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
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

// The short run (TAV_BENCH_SHORT set, and not "0"): every row runs once, at short sizes, its work checked on both
// sides; its figures are printed but not judged (the test command runs each bench so, built at -O0 under ASan).
// Read when rows are registered, so that the registrations can size themselves by it.
inline bool IsShort()
{
    static const bool bShort = []
    {
        const char* Given = std::getenv("TAV_BENCH_SHORT");
        return Given != nullptr && *Given != 0 && std::string(Given) != "0";
    }();
    return bShort;
}

// A size or count: Full normally, Short in the short run.
template <typename T> T Sized(T Full, T Short)
{
    return IsShort() ? Short : Full;
}

// A row's fixed iteration count and minimum time, both reduced to one iteration in the short run.
inline int64_t Iterations(int64_t Full)
{
    return IsShort() ? 1 : Full;
}
inline double MinTime(double Full)
{
    return IsShort() ? 1e-9 : Full;
}

// The checks of the work made so far, of every thread: a bench with a main of its own that made none could not have
// failed.
inline std::atomic<int64_t>& ChecksMade()
{
    static std::atomic<int64_t> Count{0};
    return Count;
}
// The checks made so far of what rows' timed calls did (RequireEvery), of every thread: a row that made none could
// not have failed, whatever its setup checked.
inline std::atomic<int64_t>& TimedChecksMade()
{
    static std::atomic<int64_t> Count{0};
    return Count;
}

// Stops the run with an error when the work was not done (What says which): its figure would measure nothing, and
// RunWithRatios then fails the program. For what a row needs before its timed loop (a connection, a fixture) or an
// extra look at one output; it is not the row's check of its timed calls, which is RequireEvery's.
inline bool Require(benchmark::State& State, bool bDone, const std::string& What)
{
    ChecksMade().fetch_add(1, std::memory_order_relaxed);
    if (!bDone && !State.error_occurred())
        State.SkipWithError(What.c_str());
    return bDone;
}

// The check of a row's timed calls, made after its timed loop: Tally is what the loop's calls gave, summed over every
// one of them (1 for each call that did its work, or what each produced: characters, bytes, packets), and Each what
// one iteration must give, the same value on the library's side and the baseline's. Tally must be Each times the
// iterations run: a loop that did less, or whose calls failed, fails its row, and so does a check made before the
// loop (no iteration has run). Each is 0 only where every call must leave nothing (no line written, nothing sent).
// Every row makes at least one.
inline bool RequireEvery(benchmark::State& State, int64_t Tally, int64_t Each, const std::string& What)
{
    TimedChecksMade().fetch_add(1, std::memory_order_relaxed);
    const int64_t Iterations = int64_t(State.iterations());
    const bool bDone = Iterations > 0 && Each >= 0 && Tally == Iterations * Each;
    if (!bDone && !State.error_occurred())
    {
        const std::string Why = Iterations == 0
                                    ? What + " (checked before any timed call)"
                                    : What + " (" + std::to_string(Tally) + " of " + std::to_string(Iterations * Each) +
                                          " over " + std::to_string(Iterations) + " timed iterations)";
        State.SkipWithError(Why.c_str());
    }
    return bDone;
}

// Holds a baseline's lock as Guard does (std::lock_guard, std::shared_lock ...) and adds one to Held, the row's own
// count (one per thread), each time it held it: a baseline whose fairness rests on a lock shows that it took it.
template <typename TGuard> struct TCountedGuard : TGuard
{
    template <typename TMutex> TCountedGuard(TMutex& Mutex, int64_t& Held) : TGuard(Mutex) { ++Held; }
};

// After the timed loop: whether the baseline held its lock Each times an iteration (Held from TCountedGuard). It checks
// how the baseline did its work, so that it pays what the library's side does, not what the work gave: beside the
// row's RequireEvery, not in its place.
inline bool RequireHeld(benchmark::State& State, int64_t Held, int64_t Each, const std::string& What)
{
    const int64_t Iterations = int64_t(State.iterations());
    return Require(State, Iterations > 0 && Held == Iterations * Each,
                   What + " (held " + std::to_string(Held) + " times, not " + std::to_string(Iterations * Each) + ")");
}

// A bench with a main of its own, rows of no Google Benchmark: each check of its work (a false one prints What and
// fails the program), and each figure against its target (a miss fails the program but in the short run).
struct FOwnRun
{
    int64_t Failed = 0;
    int64_t Missed = 0;
};
inline FOwnRun& OwnRun()
{
    static FOwnRun Run;
    return Run;
}
inline bool Check(bool bDone, const std::string& What)
{
    ChecksMade().fetch_add(1, std::memory_order_relaxed);
    if (!bDone)
    {
        std::printf("FAILED: %s\n", What.c_str());
        std::fflush(stdout);
        ++OwnRun().Failed;
    }
    return bDone;
}
// Whether Value is within Most (lower is better), or with bAtLeast at least Most (higher is better); prints the
// judgement.
inline bool Judge(const std::string& What, double Value, double Most, bool bAtLeast = false)
{
    const bool bMet = bAtLeast ? Value >= Most : Value <= Most;
    std::printf("%-56s %10.3f  target %s %.3f%s\n", What.c_str(), Value, bAtLeast ? ">=" : "<=", Most,
                bMet        ? ""
                : IsShort() ? "  (not judged in the short run)"
                            : "  MISSED");
    if (!bMet && !IsShort())
        ++OwnRun().Missed;
    return bMet;
}
// The exit status of a bench with a main of its own: 1 when a check failed, none was made or a target was missed.
inline int OwnExitStatus()
{
    if (ChecksMade().load() == 0)
        std::printf("FAILED: the bench made no check of its work\n");
    else if (OwnRun().Failed > 0 || OwnRun().Missed > 0)
        std::printf("FAILED: %lld checks failed, %lld targets missed\n", static_cast<long long>(OwnRun().Failed),
                    static_cast<long long>(OwnRun().Missed));
    std::fflush(stdout);
    return ChecksMade().load() > 0 && OwnRun().Failed == 0 && OwnRun().Missed == 0 ? 0 : 1;
}
// What a bench returns when what it runs against is missing here: the test command counts it skipped, not passed.
inline int Skipped(const std::string& Why)
{
    std::printf("SKIPPED: %s\n", Why.c_str());
    std::fflush(stdout);
    return 77;
}
// The integer after the command line's Name ("--platforms 50"), else Default: for benches with a main of their own.
inline int IntArgument(int Argc, char** Argv, const char* Name, int Default)
{
    for (int Index = 1; Index + 1 < Argc; ++Index)
    {
        if (std::string(Argv[Index]) == Name)
            return std::atoi(Argv[Index + 1]);
    }
    return Default;
}

class FRatioReporter : public benchmark::ConsoleReporter
{
public:
    bool ReportContext(const Context& Run) override
    {
        const bool bShown = ConsoleReporter::ReportContext(Run);
        // Debian's Google Benchmark is built without NDEBUG, and says so above every table.
        GetErrorStream()
            << "Note: \"Library was built as DEBUG\" is said of the system's Google Benchmark package, not "
#ifdef NDEBUG
               "this bench, which is an optimised build.\n";
#else
               "this bench (which is not an optimised build either: a test tree's).\n";
#endif
        return bShown;
    }
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        // The checks of timed calls since the last report belong to these runs: one row's repetitions are reported
        // together, their aggregates in a second report when the repetitions are shown too.
        const int64_t Checks = TimedChecksMade().load() - ChecksReported;
        ChecksReported += Checks;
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
            // A complexity fit is figures of the rows before it, which made their own checks.
            if (!Each.report_big_o && !Each.report_rms)
                ChecksOf[Name] += Checks;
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
    // The checks of its timed calls each row made.
    std::map<std::string, int64_t> ChecksOf;

private:
    int64_t ChecksReported = 0;
};

// A row's family: its name up to the first '/' ("Tav_Find/64" -> "Tav_Find").
inline std::string RowFamily(const std::string& Name)
{
    return Name.substr(0, Name.find('/'));
}

// Targets: the highest acceptable ratio per name or per name and arguments (library time / baseline time); 0
// prints without a target. Unpaired: the rows (by family, "Tav_LogDisabled", "Absl_Find", or by name,
// "Tav_TickWaiting/0") that have no baseline of their own, each with the reason. Fails (1) when a run stopped with an
// error or made no check of its timed calls (RequireEvery), when a row is neither paired nor named in Unpaired, and,
// but in the short run, when a ratio misses its target. Times, when given, receives each row's time (for targets of
// another form).
inline int RunWithRatios(int Argc, char** Argv, const std::map<std::string, double>& Targets,
                         const std::map<std::string, std::string>& Unpaired = {},
                         std::map<std::string, double>* Times = nullptr)
{
    // Five repetitions unless the command line says otherwise; one iteration of each row in the short run.
    std::vector<char*> Args(Argv, Argv + Argc);
    bool bRepetitionsGiven = false;
    bool bFiltered = false;
    for (char* Arg : Args)
    {
        bRepetitionsGiven |= std::string(Arg).rfind("--benchmark_repetitions", 0) == 0;
        bFiltered |= std::string(Arg).rfind("--benchmark_filter", 0) == 0;
    }
    static char Repetitions[] = "--benchmark_repetitions=5";
    static char AggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    static char OneRepetition[] = "--benchmark_repetitions=1";
    static char OneIteration[] = "--benchmark_min_time=0";
    if (IsShort())
    {
        Args.push_back(OneRepetition);
        Args.push_back(OneIteration);
    }
    else if (!bRepetitionsGiven)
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
    if (Times != nullptr)
        *Times = Reporter.Times;
    std::map<std::string, std::string> Failures = Reporter.Failures;
    for (const auto& [Name, Checks] : Reporter.ChecksOf)
    {
        if (Checks == 0 && !Failures.count(Name))
            Failures[Name] = "made no check of what its timed calls did";
    }
    std::printf("\n%-40s %8s %8s\n", "library / baseline", "ratio", "target");
    for (const auto& [Name, Time] : Reporter.Times)
    {
        const std::string Family = RowFamily(Name);
        const bool bLibrary = Name.rfind("Tav_", 0) == 0;
        const bool bBaseline = Name.rfind("Ref_", 0) == 0;
        const std::string Other = (bLibrary ? "Ref_" : "Tav_") + Name.substr(4);
        // A side that failed its check is reported as such; its other side is still paired.
        if (!(bLibrary || bBaseline) || !(Reporter.Times.count(Other) || Failures.count(Other)))
        {
            // A filtered run may leave out a row's other side.
            if (!Unpaired.count(Family) && !Unpaired.count(Name) && !bFiltered && !Failures.count(Name))
                Failures[Name] = "has no baseline, and the bench says not why";
            continue;
        }
        if (!bLibrary || !Reporter.Times.count(Other) || Reporter.Times.at(Other) <= 0)
            continue;
        // A target for one size ("Name/Args") takes precedence over the family's.
        auto Target = Targets.find(Name.substr(4));
        if (Target == Targets.end())
            Target = Targets.find(Family.substr(4));
        const double Ratio = Time / Reporter.Times.at(Other);
        if (Target != Targets.end() && Target->second > 0)
        {
            const bool bMissed = Ratio > Target->second;
            std::printf("%-40s %8.2f %7.2fx%s\n", Name.c_str() + 4, Ratio, Target->second,
                        !bMissed    ? ""
                        : IsShort() ? "  (not judged in the short run)"
                                    : "  MISSED");
            if (bMissed && !IsShort())
                Failures[Name] = "missed its target";
        }
        else
        {
            std::printf("%-40s %8.2f %8s\n", Name.c_str() + 4, Ratio, "-");
        }
    }
    // A target that names no row (misspelt, or its row renamed) checks nothing. Filtered runs leave rows out, and the
    // short run's sizes are not the full run's.
    const auto NamesARow = [&](const std::string& Key)
    {
        const auto Named = [&](const std::string& Name)
        { return Name.rfind("Tav_", 0) == 0 && (Name.substr(4) == Key || RowFamily(Name).substr(4) == Key); };
        for (const auto& Each : Reporter.Times)
        {
            if (Named(Each.first))
                return true;
        }
        for (const auto& Each : Failures)
        {
            if (Named(Each.first))
                return true;
        }
        return false;
    };
    for (const auto& Each : Targets)
    {
        if (!bFiltered && !IsShort() && !NamesARow(Each.first))
            Failures["target " + Each.first] = "names no row";
    }
    for (const auto& [Family, Why] : Unpaired)
        std::printf("%-40s no baseline: %s\n", Family.c_str(), Why.c_str());
    for (const auto& [Name, Message] : Failures)
        std::printf("FAILED %s: %s\n", Name.c_str(), Message.c_str());
    if (Reporter.Times.empty() && Failures.empty())
    {
        std::printf("FAILED: no row ran\n");
        return 1;
    }
    std::fflush(stdout);
    return Failures.empty() ? 0 : 1;
}
} // namespace TavBench
