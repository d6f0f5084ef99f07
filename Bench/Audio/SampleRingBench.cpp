/// \file The lock-free sample ring against std::mutex with std::deque<float>, moving samples from one thread to
/// another in chunks of 480 (10 ms at 48 kHz); prints the ratio.
#include "Audio/SignalProcessing/SampleRing.h"
#include "Bench/Support/BenchSupport.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
constexpr int32 Chunk = 480;
constexpr int32 Chunks = 2000;

// The baseline's fairness rests on its lock: each call counts itself, and what it did under the lock, so that the
// check sees every call held it.
class FLockedDeque
{
public:
    int32 Push(const float* Source, int32 Count)
    {
        ++PushCalls;
        TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
        const int32 Taken = std::min<int32>(Count, Limit - int32(Samples.size()));
        Samples.insert(Samples.end(), Source, Source + Taken);
        return Taken;
    }
    int32 Pop(float* Destination, int32 Count)
    {
        ++PopCalls;
        TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
        const int32 Taken = std::min<int32>(Count, int32(Samples.size()));
        std::copy(Samples.begin(), Samples.begin() + Taken, Destination);
        Samples.erase(Samples.begin(), Samples.begin() + Taken);
        return Taken;
    }
    // Whether every call held the lock (read once both threads are done).
    bool EveryCallLocked() const { return Held == PushCalls + PopCalls; }

private:
    static constexpr int32 Limit = 8 * Chunk;
    std::mutex Lock;
    std::deque<float> Samples;
    // Each thread counts its own calls; the holds are counted under the lock.
    int64_t PushCalls = 0;
    int64_t PopCalls = 0;
    int64_t Held = 0;
};

template <typename RingType> void Move(benchmark::State& State, RingType& Ring)
{
    std::vector<float> Source(Chunk, 0.25f), Destination(Chunk);
    // The samples read that are the ones written, counted as the consumer reads them.
    int64_t Moved = 0;
    for (auto _ : State)
    {
        std::thread Producer(
            [&]
            {
                for (int32 Index = 0; Index < Chunks; ++Index)
                {
                    int32 Done = 0;
                    while (Done < Chunk)
                    {
                        const int32 Written = Ring.Push(Source.data() + Done, Chunk - Done);
                        if (Written == 0)
                            std::this_thread::yield();
                        Done += Written;
                    }
                }
            });
        int64_t Received = 0;
        while (Received < int64_t(Chunk) * Chunks)
        {
            const int32 Read = Ring.Pop(Destination.data(), Chunk);
            if (Read == 0)
                std::this_thread::yield();
            Received += Read;
            Moved += std::count(Destination.begin(), Destination.begin() + Read, 0.25f);
        }
        Producer.join();
        benchmark::DoNotOptimize(Destination.data());
    }
    TavBench::RequireEvery(State, Moved, int64_t(Chunk) * Chunks, "the samples read are not the ones written");
    State.SetItemsProcessed(State.iterations() * int64_t(Chunk) * Chunks);
}

void TavRing(benchmark::State& State)
{
    FSampleRingBuffer Ring(8 * Chunk);
    Move(State, Ring);
}

void RefRing(benchmark::State& State)
{
    FLockedDeque Ring;
    Move(State, Ring);
    TavBench::Require(State, Ring.EveryCallLocked(), "a call on the deque did not hold its lock");
}
} // namespace

BENCHMARK(TavRing)->Name("Tav_SampleRing")->UseRealTime();
BENCHMARK(RefRing)->Name("Ref_SampleRing")->UseRealTime();

int main(int Argc, char** Argv)
{
    // Where the scheduler puts the two threads moves both sides' times two-fold between runs (0.08-0.39 pinned, more
    // repetitions alike), so no target can tell a ring twice as slow; this one catches a far slower ring.
    return TavBench::RunWithRatios(Argc, Argv, {{"SampleRing", 0.5}});
}
