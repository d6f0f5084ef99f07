/// \file 100,000 FUsageMetrics::RecordApiCall over a component's typical (component, API) pairs against an
/// absl::flat_hash_map from a pair of std::u16string to five counters; both make their two name strings per call.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <array>
#include <string>
#include <utility>

namespace
{
constexpr int32 GCalls = 100000;

const char16_t* const GApis[] = {
    u"TAV_Achievements_QueryDefinitions",
    u"TAV_Achievements_QueryPlayerAchievements",
    u"TAV_Achievements_UnlockAchievements",
    u"TAV_Achievements_CopyAchievementDefinitionV2ByIndex",
    u"TAV_Achievements_GetAchievementDefinitionCount",
    u"TAV_Achievements_AddNotifyAchievementsUnlockedV2",
    u"TAV_Achievements_RemoveNotifyAchievementsUnlocked",
    u"TAV_Achievements_CopyPlayerAchievementByIndex",
};
constexpr int32 GApiCount = int32(sizeof(GApis) / sizeof(GApis[0]));

// Each timed run must leave every API's counters, counting every call once: both sides sum them after each run.
void Tav_RecordApiCall(benchmark::State& State)
{
    int64_t Counted = 0;
    for (auto _ : State)
    {
        const TSharedPointer<FUsageMetrics> Metrics = MakeShared<FUsageMetrics>();
        for (int32 Call = 0; Call < GCalls; ++Call)
            Metrics->RecordApiCall(FWideString(u"AchievementsClient"), FWideString(GApis[Call % GApiCount]), Call % 5);
        benchmark::DoNotOptimize(Metrics->Counters.Num());
        int64_t Sum = 0;
        for (const auto& Pair : Metrics->Counters)
        {
            for (const uint32 Count : Pair.Value.Counts)
                Sum += Count;
        }
        Counted += Metrics->Counters.Num() == GApiCount ? Sum : 0;
    }
    TavBench::RequireEvery(State, Counted, GCalls, "a run did not keep every API's counters of every call");
    State.SetItemsProcessed(State.iterations() * GCalls);
}

void Ref_RecordApiCall(benchmark::State& State)
{
    using FKey = std::pair<std::u16string, std::u16string>;
    int64_t Counted = 0;
    for (auto _ : State)
    {
        absl::flat_hash_map<FKey, std::array<uint32, 5>> Counters;
        for (int32 Call = 0; Call < GCalls; ++Call)
        {
            FKey Key(std::u16string(u"AchievementsClient"), std::u16string(GApis[Call % GApiCount]));
            ++Counters.try_emplace(std::move(Key), std::array<uint32, 5>{}).first->second[Call % 5];
        }
        benchmark::DoNotOptimize(Counters.size());
        int64_t Sum = 0;
        for (const auto& [Key, Counts] : Counters)
        {
            for (const uint32 Count : Counts)
                Sum += Count;
        }
        Counted += Counters.size() == size_t(GApiCount) ? Sum : 0;
    }
    TavBench::RequireEvery(State, Counted, GCalls, "a run did not keep every API's counters of every call");
    State.SetItemsProcessed(State.iterations() * GCalls);
}
} // namespace

BENCHMARK(Tav_RecordApiCall);
BENCHMARK(Ref_RecordApiCall);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"RecordApiCall", 2.0}});
}
