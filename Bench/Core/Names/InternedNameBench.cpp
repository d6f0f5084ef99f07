/// Name lookup with 1, 4 and 8 threads against an Abseil map under one reader/writer lock.
#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include <absl/container/flat_hash_map.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Core/Names/InternedName.h"

namespace
{
constexpr int NumKeys = 4096;

const std::vector<std::string>& Keys()
{
    static const std::vector<std::string> Texts = []
    {
        std::vector<std::string> Out;
        char Buffer[64];
        for (int Index = 0; Index < NumKeys; ++Index)
        {
            std::snprintf(Buffer, sizeof(Buffer), "Bench.Category.Key%05d", Index);
            Out.emplace_back(Buffer);
        }
        return Out;
    }();
    return Texts;
}

// Baseline: one map of texts to ids (from 1) behind one reader/writer lock. Its fairness rests on the lock: Held, the
// calling thread's own count, counts the times a call held it.
struct FLockedMap
{
    std::shared_mutex Lock;
    absl::flat_hash_map<std::string, uint32_t> Map;

    // A hit takes only the shared lock, as the pool's finds do; a miss adds under the exclusive lock.
    uint32_t FindOrAdd(const std::string& Key, int64_t& Held)
    {
        if (const uint32_t Found = Find(Key, Held))
            return Found;
        TavBench::TCountedGuard<std::unique_lock<std::shared_mutex>> Guard(Lock, Held);
        return Map.try_emplace(Key, uint32_t(Map.size() + 1)).first->second;
    }
    uint32_t Find(const std::string& Key, int64_t& Held)
    {
        TavBench::TCountedGuard<std::shared_lock<std::shared_mutex>> Guard(Lock, Held);
        auto It = Map.find(Key);
        return It == Map.end() ? 0 : It->second;
    }
};

FLockedMap& Baseline()
{
    static FLockedMap Map;
    static std::once_flag Once;
    std::call_once(Once,
                   []
                   {
                       int64_t Held = 0;
                       for (const std::string& Key : Keys())
                           Map.FindOrAdd(Key, Held);
                   });
    return Map;
}

void WarmPool()
{
    static std::once_flag Once;
    std::call_once(Once,
                   []
                   {
                       for (const std::string& Key : Keys())
                           FInternedName::FromAnsiView(Key.data(), int32_t(Key.size()), EFindName::Add);
                   });
}

// Each key's own name and id, looked up once before the timed loops: every timed call must give its key's.
const std::vector<FInternedName>& OwnNames()
{
    static const std::vector<FInternedName> Names = []
    {
        WarmPool();
        std::vector<FInternedName> Out;
        for (const std::string& Key : Keys())
            Out.push_back(FInternedName::FromAnsiView(Key.data(), int32_t(Key.size()), EFindName::Find));
        return Out;
    }();
    return Names;
}
const std::vector<uint32_t>& OwnIds()
{
    static const std::vector<uint32_t> Ids = []
    {
        int64_t Held = 0;
        std::vector<uint32_t> Out;
        for (const std::string& Key : Keys())
            Out.push_back(Baseline().Find(Key, Held));
        return Out;
    }();
    return Ids;
}

// The work done: every key is in the pool (or the map) under its own text.
bool PoolHoldsEveryKey()
{
    for (const std::string& Key : Keys())
    {
        if (FInternedName::FromAnsiView(Key.data(), int32_t(Key.size()), EFindName::Find).IsNone())
            return false;
    }
    return true;
}
bool MapHoldsEveryKey()
{
    int64_t Held = 0;
    for (const std::string& Key : Keys())
    {
        if (Baseline().Find(Key, Held) == 0)
            return false;
    }
    return true;
}

// Every key is in the pool and the map before the timed loops: each timed call must find its name or id.
void BM_NameFindOrAdd(benchmark::State& State)
{
    const std::vector<FInternedName>& Own = OwnNames();
    const std::vector<std::string>& Texts = Keys();
    size_t Index = size_t(State.thread_index()) * 97;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const size_t At = Index++ % NumKeys;
        const std::string& Key = Texts[At];
        const FInternedName Name = FInternedName::FromAnsiView(Key.data(), int32_t(Key.size()), EFindName::Add);
        benchmark::DoNotOptimize(Name);
        Found += !Name.IsNone() && Name == Own[At];
    }
    TavBench::RequireEvery(State, Found, 1, "a key did not give its own name");
    TavBench::Require(State, PoolHoldsEveryKey(), "a key is missing from the pool");
    State.SetItemsProcessed(State.iterations());
}

void BM_NameFind(benchmark::State& State)
{
    const std::vector<FInternedName>& Own = OwnNames();
    const std::vector<std::string>& Texts = Keys();
    size_t Index = size_t(State.thread_index()) * 97;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const size_t At = Index++ % NumKeys;
        const std::string& Key = Texts[At];
        const FInternedName Name = FInternedName::FromAnsiView(Key.data(), int32_t(Key.size()), EFindName::Find);
        benchmark::DoNotOptimize(Name);
        Found += !Name.IsNone() && Name == Own[At];
    }
    TavBench::RequireEvery(State, Found, 1, "a key did not find its own name in the pool");
    State.SetItemsProcessed(State.iterations());
}

void BM_LockedAbseilFindOrAdd(benchmark::State& State)
{
    FLockedMap& Map = Baseline();
    const std::vector<uint32_t>& Own = OwnIds();
    const std::vector<std::string>& Texts = Keys();
    size_t Index = size_t(State.thread_index()) * 97;
    int64_t Found = 0;
    int64_t Held = 0;
    for (auto _ : State)
    {
        const size_t At = Index++ % NumKeys;
        const uint32_t Id = Map.FindOrAdd(Texts[At], Held);
        benchmark::DoNotOptimize(Id);
        Found += Id != 0 && Id == Own[At];
    }
    TavBench::RequireEvery(State, Found, 1, "a key did not give its own id");
    // Every key was there already: each call held only the shared lock, once.
    TavBench::RequireHeld(State, Held, 1, "a call did not hold the map's lock");
    TavBench::Require(State, MapHoldsEveryKey(), "a key is missing from the map");
    State.SetItemsProcessed(State.iterations());
}

void BM_LockedAbseilFind(benchmark::State& State)
{
    FLockedMap& Map = Baseline();
    const std::vector<uint32_t>& Own = OwnIds();
    const std::vector<std::string>& Texts = Keys();
    size_t Index = size_t(State.thread_index()) * 97;
    int64_t Found = 0;
    int64_t Held = 0;
    for (auto _ : State)
    {
        const size_t At = Index++ % NumKeys;
        const uint32_t Id = Map.Find(Texts[At], Held);
        benchmark::DoNotOptimize(Id);
        Found += Id != 0 && Id == Own[At];
    }
    TavBench::RequireEvery(State, Found, 1, "a key did not find its own id in the map");
    TavBench::RequireHeld(State, Held, 1, "a call did not hold the map's lock");
    State.SetItemsProcessed(State.iterations());
}
} // namespace

BENCHMARK(BM_NameFindOrAdd)->Name("Tav_FindOrAdd")->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_LockedAbseilFindOrAdd)->Name("Ref_FindOrAdd")->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_NameFind)->Name("Tav_Find")->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_LockedAbseilFind)->Name("Ref_Find")->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    // None for the finds and the threaded finds-or-adds: their ratios ran over two- to three-fold ranges (0.39 to
    // 2.82) over those runs, so a two-fold slowdown could not be told from the machine's load.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"FindOrAdd/real_time/threads:1", 2.9},
                                    {"FindOrAdd/real_time/threads:4", 0},
                                    {"FindOrAdd/real_time/threads:8", 0},
                                    {"Find", 0}});
}
