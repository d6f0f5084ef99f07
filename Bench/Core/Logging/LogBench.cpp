/// \file The log statement: disabled, enabled to a null device, and four threads at once with the tick draining,
/// against the baseline of snprintf into a mutex-guarded vector of lines; with library allocations per line. The
/// disabled statement is against a level test that skips the baseline's formatting, and must write nothing.
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"

namespace
{
const bool Installed = TavBench::InstallCountingAllocator();
// The benchmark's main thread is the redirector's master thread, as the game thread is in the library.
const bool MasterIsMainThread = (FLogRedirector::Get(), true);

FLogChannel LogBench(u"LogBench", EVerbosity::Log, EVerbosity::VeryVerbose);

// Takes every line and does nothing with it; buffered, and drainable from any thread like the SDK log device.
class FNullDevice final : public FLogDevice
{
public:
    using FLogDevice::Write;
    void Write(const char16_t*, uint8, FInternedName) override { Lines.fetch_add(1, std::memory_order_relaxed); }
    bool CanFlushFromAnyThread() const override { return true; }
    std::atomic<int64_t> Lines{0};
};

FNullDevice NullDevice;

struct FBaselineSink
{
    std::mutex Lock;
    std::vector<std::string> Lines;
    int64_t Written = 0;
};

FBaselineSink Baseline;

// Whether the line was kept. The baseline's fairness rests on its lock: Held, the calling thread's own count, counts
// the times the line held it.
bool BaselineLog(int64_t& Held, const char* Format, ...) __attribute__((format(printf, 2, 3)));
bool BaselineLog(int64_t& Held, const char* Format, ...)
{
    char Buffer[512];
    va_list Args;
    va_start(Args, Format);
    const int Length = std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
    va_end(Args);
    TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Baseline.Lock, Held);
    ++Baseline.Written;
    if (Baseline.Lines.size() >= 4096)
        Baseline.Lines.clear();
    Baseline.Lines.emplace_back(Buffer, size_t(Length < 511 ? Length : 511));
    return Length > 0;
}

void SetAllocationCounter(benchmark::State& State, int64_t Before)
{
    // Allocations are process-wide; so are the lines of all threads.
    const double Lines = double(State.iterations()) * double(State.threads());
    State.counters["allocs_per_line"] = double(TavBench::Allocations.load() - Before) / (Lines > 0 ? Lines : 1.0);
}

void Tav_LogDisabled(benchmark::State& State)
{
    FLogRedirector::Get().AddDevice(&NullDevice);
    const int64_t LinesBefore = NullDevice.Lines.load();
    int64_t Iteration = 0;
    for (auto _ : State)
    {
        TAV_LOG(LogBench, Verbose, u"Request %s finished with status %d in %.3f s", u"QueryFriends", 200,
                double(++Iteration));
        benchmark::ClobberMemory();
    }
    FLogRedirector::Get().FlushQueuedLines();
    FLogRedirector::Get().RemoveDevice(&NullDevice);
    TavBench::RequireEvery(State, NullDevice.Lines.load() - LinesBefore, 0, "a disabled line was written");
    State.counters["target_ns"] = 2;
}

// The least a disabled statement can cost: a level read and a test that skips the formatting.
std::atomic<int> BaselineLevel{int(EVerbosity::Log)};

void Ref_LogDisabled(benchmark::State& State)
{
    const int64_t WrittenBefore = Baseline.Written;
    int64_t Iteration = 0;
    int64_t Held = 0;
    for (auto _ : State)
    {
        if (BaselineLevel.load(std::memory_order_relaxed) >= int(EVerbosity::Verbose))
            BaselineLog(Held, "Request %s finished with status %d in %.3f s", "QueryFriends", 200, double(++Iteration));
        benchmark::ClobberMemory();
    }
    TavBench::RequireEvery(State, Baseline.Written - WrittenBefore, 0, "a disabled line was written");
}

void Tav_LogEnabled(benchmark::State& State)
{
    FLogRedirector::Get().AddDevice(&NullDevice);
    const int64_t LinesBefore = NullDevice.Lines.load();
    int64_t Iteration = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
    {
        TAV_LOG(LogBench, Log, u"Request %s finished with status %d in %.3f s (%d retries)", u"QueryFriends", 200,
                0.125 + double(Iteration & 7), int(Iteration & 3));
        ++Iteration;
    }
    SetAllocationCounter(State, Before);
    FLogRedirector::Get().FlushQueuedLines();
    TavBench::RequireEvery(State, NullDevice.Lines.load() - LinesBefore, 1, "not every line reached the device");
    FLogRedirector::Get().RemoveDevice(&NullDevice);
}

void RunBaseline(benchmark::State& State)
{
    int64_t Iteration = 0;
    int64_t Kept = 0;
    int64_t Held = 0;
    for (auto _ : State)
    {
        Kept += BaselineLog(Held, "Request %s finished with status %d in %.3f s (%d retries)", "QueryFriends", 200,
                            0.125 + double(Iteration & 7), int(Iteration & 3));
        ++Iteration;
    }
    TavBench::RequireEvery(State, Kept, 1, "a line was not kept");
    TavBench::RequireHeld(State, Held, 1, "a line did not hold the sink's lock");
}

// Lines from every thread but the master wait in the queue; each thread also runs the tick's drain now and then,
// often enough that the queued texts fit the line pool.
void Tav_LogThreads(benchmark::State& State)
{
    static int64_t LinesBefore = 0;
    static int64_t DroppedBefore = 0;
    if (State.thread_index() == 0)
    {
        FLogRedirector::Get().AddDevice(&NullDevice);
        LinesBefore = NullDevice.Lines.load();
        DroppedBefore = int64_t(FLogRedirector::Get().GetNumDroppedLines());
    }
    int64_t Iteration = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
    {
        TAV_LOG(LogBench, Log, u"Request %s finished with status %d in %.3f s (%d retries)", u"QueryFriends", 200,
                0.125 + double(Iteration & 7), int(Iteration & 3));
        if ((++Iteration & 15) == 0)
            FLogRedirector::Get().FlushQueuedLines();
    }
    if (State.thread_index() == 0)
    {
        SetAllocationCounter(State, Before);
        State.counters["dropped"] = double(FLogRedirector::Get().GetNumDroppedLines());
        // Every line of every thread (all done with their timed loops here) reached the device or was counted as
        // dropped.
        FLogRedirector::Get().FlushQueuedLines();
        TavBench::RequireEvery(State,
                               NullDevice.Lines.load() - LinesBefore +
                                   int64_t(FLogRedirector::Get().GetNumDroppedLines()) - DroppedBefore,
                               State.threads(), "lines were lost without being counted as dropped");
    }
}

void Ref_LogEnabled(benchmark::State& State)
{
    RunBaseline(State);
}

void Ref_LogThreads(benchmark::State& State)
{
    RunBaseline(State);
}
} // namespace

BENCHMARK(Tav_LogDisabled);
BENCHMARK(Ref_LogDisabled);
BENCHMARK(Tav_LogEnabled);
BENCHMARK(Ref_LogEnabled);
BENCHMARK(Tav_LogThreads)->Threads(4)->UseRealTime();
BENCHMARK(Ref_LogThreads)->Threads(4)->UseRealTime();

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    // None for the disabled log call: under a nanosecond against one relaxed load, its ratio ran from 1.00 to 1.97
    // between builds, so a two-fold slowdown could not be told from where the code landed.
    return TavBench::RunWithRatios(Argc, Argv, {{"LogEnabled", 2.0}, {"LogThreads", 1.4}, {"LogDisabled", 0}});
}
