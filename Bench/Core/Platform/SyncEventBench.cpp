/// \file Two-thread ping-pong over FSyncEvent against std::binary_semaphore, and a pooled event's whole life.
#include "Core/Platform/SyncEvent.h"

#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include <memory>
#include <semaphore>
#include <thread>

namespace
{
constexpr int Rounds = 1000;

void SyncEventPingPong(benchmark::State& State)
{
    std::unique_ptr<FSyncEvent> Ping(FSyncEvent::Create(false));
    std::unique_ptr<FSyncEvent> Pong(FSyncEvent::Create(false));
    for (auto _ : State)
    {
        std::thread Partner(
            [&]
            {
                for (int Round = 0; Round < Rounds; ++Round)
                {
                    Ping->Wait();
                    Pong->Trigger();
                }
            });
        for (int Round = 0; Round < Rounds; ++Round)
        {
            Ping->Trigger();
            Pong->Wait();
        }
        Partner.join();
    }
}

// Baseline: the standard library's binary semaphore doing the same hand-over.
void SemaphorePingPong(benchmark::State& State)
{
    std::binary_semaphore Ping(0);
    std::binary_semaphore Pong(0);
    for (auto _ : State)
    {
        std::thread Partner(
            [&]
            {
                for (int Round = 0; Round < Rounds; ++Round)
                {
                    Ping.acquire();
                    Pong.release();
                }
            });
        for (int Round = 0; Round < Rounds; ++Round)
        {
            Ping.release();
            Pong.acquire();
        }
        Partner.join();
    }
}

void PooledEventLife(benchmark::State& State)
{
    bool bSignalled = true;
    for (auto _ : State)
    {
        FPooledSyncEvent* Event = FSyncEventPool::GetEvent(true);
        Event->Trigger();
        bSignalled &= Event->Wait(0);
        FSyncEventPool::ReturnEvent(Event);
    }
    TavBench::Require(State, bSignalled, "a triggered event did not report itself signalled");
}
} // namespace

BENCHMARK(SemaphorePingPong)->Name("Ref_PingPong")->UseRealTime();
BENCHMARK(SyncEventPingPong)->Name("Tav_PingPong")->UseRealTime();
BENCHMARK(PooledEventLife)->Name("Tav_PooledEventGetTriggerWaitReturn");

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {});
}
