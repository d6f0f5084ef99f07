/// \file The lock-free sample ring against std::mutex with std::deque<float>, moving samples from one thread to
/// another in chunks of 480 (10 ms at 48 kHz); prints the ratio.
#include "Audio/SignalProcessing/SampleRing.h"
#include "Bench/Support/BenchSupport.h"

#include <deque>
#include <mutex>
#include <thread>

namespace
{
constexpr int32 Chunk = 480;
constexpr int32 Chunks = 2000;

class FLockedDeque
{
public:
    int32 Push(const float* Source, int32 Count)
    {
        std::lock_guard Guard(Lock);
        const int32 Taken = std::min<int32>(Count, Limit - int32(Samples.size()));
        Samples.insert(Samples.end(), Source, Source + Taken);
        return Taken;
    }
    int32 Pop(float* Destination, int32 Count)
    {
        std::lock_guard Guard(Lock);
        const int32 Taken = std::min<int32>(Count, int32(Samples.size()));
        std::copy(Samples.begin(), Samples.begin() + Taken, Destination);
        Samples.erase(Samples.begin(), Samples.begin() + Taken);
        return Taken;
    }

private:
    static constexpr int32 Limit = 8 * Chunk;
    std::mutex Lock;
    std::deque<float> Samples;
};

template <typename RingType> void Move(benchmark::State& State, RingType& Ring)
{
    std::vector<float> Source(Chunk, 0.25f), Destination(Chunk);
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
        }
        Producer.join();
        benchmark::DoNotOptimize(Destination.data());
    }
    TavBench::Require(State, Destination.front() == 0.25f && Destination.back() == 0.25f,
                      "the samples read are not the ones written");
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
}
} // namespace

BENCHMARK(TavRing)->Name("Tav_SampleRing")->UseRealTime();
BENCHMARK(RefRing)->Name("Ref_SampleRing")->UseRealTime();

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"SampleRing", 1.0}});
}
