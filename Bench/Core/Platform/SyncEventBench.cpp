/// \file Two-thread ping-pong over FSyncEvent against std::binary_semaphore, and a pooled event's whole life against a
/// mutex-guarded free list of binary semaphores. Every round and every event is checked to have been handed over.
#include "Core/Platform/SyncEvent.h"

#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace
{
constexpr int Rounds = 1000;

void SyncEventPingPong(benchmark::State& State)
{
    std::unique_ptr<FSyncEvent> Ping(FSyncEvent::Create(false));
    std::unique_ptr<FSyncEvent> Pong(FSyncEvent::Create(false));
    int64_t Answered = 0;
    for (auto _ : State)
    {
        std::thread Partner(
            [&]
            {
                for (int Round = 0; Round < Rounds; ++Round)
                {
                    Ping->Wait();
                    ++Answered;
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
    TavBench::RequireEvery(State, Answered, Rounds, "a round was not handed over");
}

// Baseline: the standard library's binary semaphore doing the same hand-over.
void SemaphorePingPong(benchmark::State& State)
{
    std::binary_semaphore Ping(0);
    std::binary_semaphore Pong(0);
    int64_t Answered = 0;
    for (auto _ : State)
    {
        std::thread Partner(
            [&]
            {
                for (int Round = 0; Round < Rounds; ++Round)
                {
                    Ping.acquire();
                    ++Answered;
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
    TavBench::RequireEvery(State, Answered, Rounds, "a round was not handed over");
}

void PooledEventLife(benchmark::State& State)
{
    int64_t Signalled = 0;
    for (auto _ : State)
    {
        FPooledSyncEvent* Event = FSyncEventPool::GetEvent(true);
        Event->Trigger();
        Signalled += Event->Wait(0);
        FSyncEventPool::ReturnEvent(Event);
    }
    TavBench::RequireEvery(State, Signalled, 1, "a triggered event did not report itself signalled");
}

// The same life over a pool of the standard library's semaphores: one taken from a mutex-guarded free list (made
// when it is empty), released, tried, and put back. The free list's lock counts the times it was held.
void PooledSemaphoreLife(benchmark::State& State)
{
    static std::mutex Lock;
    static std::vector<std::unique_ptr<std::binary_semaphore>> Free;
    int64_t Signalled = 0;
    int64_t Held = 0;
    for (auto _ : State)
    {
        std::unique_ptr<std::binary_semaphore> Event;
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
            if (!Free.empty())
            {
                Event = std::move(Free.back());
                Free.pop_back();
            }
        }
        if (!Event)
            Event = std::make_unique<std::binary_semaphore>(0);
        Event->release();
        Signalled += Event->try_acquire();
        TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
        Free.push_back(std::move(Event));
    }
    TavBench::RequireEvery(State, Signalled, 1, "a released semaphore could not be taken");
    TavBench::RequireHeld(State, Held, 2, "a take or a put back did not hold the free list's lock");
}
} // namespace

BENCHMARK(SemaphorePingPong)->Name("Ref_PingPong")->UseRealTime();
BENCHMARK(SyncEventPingPong)->Name("Tav_PingPong")->UseRealTime();
BENCHMARK(PooledSemaphoreLife)->Name("Ref_PooledEventGetTriggerWaitReturn");
BENCHMARK(PooledEventLife)->Name("Tav_PooledEventGetTriggerWaitReturn");

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    // None for the ping-pong: two threads' wake-ups, whose ratio ran from 2.1 to 6.3 over those runs, so a two-fold
    // slowdown could not be told from the scheduler's.
    return TavBench::RunWithRatios(Argc, Argv, {{"PooledEventGetTriggerWaitReturn", 0.43}, {"PingPong", 0}});
}
