/// \file One tick's work on account-id queries: 10,000 registrations over 1,000 distinct targets of one local user
/// deduplicated (waiting lists, pending set, in-flight set) and cut into 20 batches of 50, against std containers
/// doing the same deduplication and split.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// Against the 1,000 targets, each target is asked for ten times, so nine registrations in ten are
// duplicates.
constexpr int32 GRegistrations = 10000;
constexpr int32 GTargets = 1000;

// The local user and the targets, interned once; registration i asks for target i % 1000.
struct FIds
{
    FVellAccountId Local;
    std::vector<FVellAccountId> Targets;
    FIds()
    {
        // Kept ahead of the FromString calls, which intern their text.
        FAccountIdRegistry::Create();
        Local = FVellAccountId::FromString(FWideString(u"local-user"));
        for (int32 Index = 0; Index < GTargets; ++Index)
            Targets.push_back(FVellAccountId::FromString(FWideString::Sprintf(u"target-%d", Index)));
    }
};
const FIds& Ids()
{
    // Built on the first call and shared after that, so both benchmarks use the same handles. Each
    // calls Ids() before its loop, which keeps interning out of the timing.
    static const FIds Made;
    return Made;
}

void Tav_RegisterAndCut(benchmark::State& State)
{
    const FIds& Made = Ids();
    int32 Completed = 0;
    int64_t Cut = 0;
    for (auto _ : State)
    {
        // A new queue each iteration, so no target from the previous one is carried over.
        // Completed is declared outside the loop because the callbacks hold a reference to it.
        FUserInfoRequestAggregator Queue;
        for (int32 Index = 0; Index < GRegistrations; ++Index)
            Queue.Enqueue(FUserInfoRequestKey{Made.Local, Made.Targets[Index % GTargets]},
                          [&Completed](TAV_EResult, FVellAccountId) { ++Completed; });
        auto ByUser = TakeTargetsByLocalUser(Queue);
        for (auto& Pair : ByUser)
        {
            // 1,000 distinct targets give 1,000 / 50 = 20 batches. If the duplicates got through,
            // 10,000 / 50 would give 200 and the check after the loop would fail.
            auto Batches = CutIntoBatches(Pair.Value, Pair.Value.Num(), 50);
            benchmark::DoNotOptimize(Batches.Num());
            Cut += Batches.Num();
        }
    }
    // The 1,000 distinct targets in batches of 50, each run.
    TavBench::RequireEvery(State, Cut, GTargets / 50, "the targets were not deduplicated into their batches");
}

// The standard library has no hash for a pair. Multiplying by 31 makes the order of the two
// pointers count; with one local user the first term is constant, so the target alone spreads the
// keys.
struct FKeyHash
{
    size_t operator()(const std::pair<const void*, const void*>& Key) const
    {
        return std::hash<const void*>()(Key.first) * 31 + std::hash<const void*>()(Key.second);
    }
};

void Ref_RegisterAndCut(benchmark::State& State)
{
    const FIds& Made = Ids();
    int32 Completed = 0;
    using FKey = std::pair<const void*, const void*>;
    int64_t Cut = 0;
    for (auto _ : State)
    {
        // Registrations are first collected in order and merged into the maps in a second pass.
        std::vector<std::pair<FKey, std::function<void(TAV_EResult, FVellAccountId)>>> Deferred;
        for (int32 Index = 0; Index < GRegistrations; ++Index)
            Deferred.emplace_back(FKey{Made.Local.Handle, Made.Targets[Index % GTargets].Handle},
                                  [&Completed](TAV_EResult, FVellAccountId) { ++Completed; });
        std::unordered_map<FKey, std::vector<std::function<void(TAV_EResult, FVellAccountId)>>, FKeyHash> Waiting;
        std::unordered_set<FKey, FKeyHash> Pending;
        std::unordered_set<FKey, FKeyHash> InFlight;
        for (auto& Add : Deferred)
        {
            // Every callback is kept, ten per target, while Pending absorbs the repeated keys.
            Waiting[Add.first].push_back(std::move(Add.second));
            if (!InFlight.count(Add.first))
                Pending.insert(Add.first);
        }
        std::unordered_map<const void*, std::vector<const void*>> ByUser;
        for (const FKey& Key : Pending)
        {
            // A key goes in flight as it joins its user's list. The insert touches InFlight, not
            // Pending, so the loop's iterators stay valid.
            InFlight.insert(Key);
            ByUser[Key.first].push_back(Key.second);
        }
        for (auto& Pair : ByUser)
        {
            std::vector<std::vector<const void*>> Batches;
            // The min stops the last batch at the end of the list: here it runs from 950 to 1,000,
            // and with 1,020 targets it would run from 1,000 to 1,020.
            for (size_t Start = 0; Start < Pair.second.size(); Start += 50)
                Batches.emplace_back(Pair.second.begin() + Start,
                                     Pair.second.begin() + std::min(Start + 50, Pair.second.size()));
            benchmark::DoNotOptimize(Batches.size());
            Cut += int64_t(Batches.size());
        }
    }
    TavBench::RequireEvery(State, Cut, GTargets / 50, "the targets were not deduplicated into their batches");
}
} // namespace

BENCHMARK(Tav_RegisterAndCut);
BENCHMARK(Ref_RegisterAndCut);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"RegisterAndCut", 2.0}});
}
