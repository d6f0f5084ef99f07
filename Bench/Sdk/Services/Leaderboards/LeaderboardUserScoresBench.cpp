/// \file FLeaderboardsClient::StoreUserScores of one bulk stats answer of 10,000 players' one stat (ids interned,
/// scores appended to the stat's list, the list sorted for Sum), against the same walk of the answer into a
/// std::vector of the same records sorted by std::stable_sort.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"

#include <algorithm>
#include <random>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr int32 GPlayers = 10000;

const FBulkPlayerStatsMap& Answer()
{
    static const FBulkPlayerStatsMap Made = []
    {
        if (!FAccountIdRegistry::IsReady())
            FAccountIdRegistry::Create();
        FBulkPlayerStatsMap Out;
        std::mt19937 Random(7);
        for (int32 Index = 0; Index < GPlayers; ++Index)
        {
            FPlayerStatModel Stat;
            Stat.StatName = u"score";
            Stat.StartDate = FCalendarTime::FromUnixSeconds(1700000000);
            Stat.EndDate = FCalendarTime::FromUnixSeconds(1700000000 + int64(Random() % 100000));
            // Few distinct values: many equal keys, as real scores have.
            Stat.Value = int32(Random() % 5000);
            TArray<FPlayerStatModel> Stats;
            Stats.Add(std::move(Stat));
            Out.Add(FWideString::Sprintf(u"%032x", unsigned(Index) * 2654435761u), std::move(Stats));
        }
        return Out;
    }();
    return Made;
}

FLeaderboardUserScoresRequest Request()
{
    FLeaderboardUserScoresRequest Made;
    Made.StatNames.Add(FWideString(u"score"));
    Made.Aggregations.Add(uint8(TAV_LA_Sum));
    return Made;
}

void Tav_StoreAndSortUserScores(benchmark::State& State)
{
    const FBulkPlayerStatsMap& Players = Answer();
    const FLeaderboardUserScoresRequest One = Request();
    const TSharedPointer<FLeaderboardsClient> Client = MakeShared<FLeaderboardsClient>();
    int64_t Stored = 0;
    for (auto _ : State)
    {
        Client->StoreUserScores(Players, One, true);
        const auto* Scores = Client->FindUserScores(FWideString(u"score"));
        benchmark::DoNotOptimize(Scores->GetData());
        // Each store kept every player's score, the highest first and the lowest last.
        Stored += Scores->Num() == GPlayers && (*Scores)[0].Score >= Scores->Last().Score ? GPlayers : 0;
    }
    TavBench::RequireEvery(State, Stored, GPlayers, "a store did not keep every score in order");
    // Every player's score is kept, highest first.
    const auto* Kept = Client->FindUserScores(FWideString(u"score"));
    bool bSorted = Kept != nullptr && Kept->Num() == GPlayers;
    for (int32 Index = 1; bSorted && Index < Kept->Num(); ++Index)
        bSorted = (*Kept)[Index - 1].Score >= (*Kept)[Index].Score;
    TavBench::Require(State, bSorted, "the scores are not all kept in order");
    State.SetItemsProcessed(int64_t(State.iterations()) * GPlayers);
}

void Ref_StoreAndSortUserScores(benchmark::State& State)
{
    const FBulkPlayerStatsMap& Players = Answer();
    int64_t Stored = 0;
    for (auto _ : State)
    {
        std::vector<FLeaderboardUserScore> Scores;
        for (const auto& Player : Players)
        {
            const FProductUserId User{FAccountIdRegistry::FindOrInsertProductUserId(Player.Key)};
            for (const FPlayerStatModel& Stat : Player.Value)
                Scores.push_back(FLeaderboardUserScore{User, Stat.Value, Stat.EndDate.ToUnixSeconds()});
        }
        std::stable_sort(Scores.begin(), Scores.end(),
                         [](const FLeaderboardUserScore& A, const FLeaderboardUserScore& B)
                         { return A.Score > B.Score; });
        benchmark::DoNotOptimize(Scores.data());
        Stored += Scores.size() == size_t(GPlayers) && Scores.front().Score >= Scores.back().Score ? GPlayers : 0;
    }
    TavBench::RequireEvery(State, Stored, GPlayers, "a store did not keep every score in order");
    State.SetItemsProcessed(int64_t(State.iterations()) * GPlayers);
}
} // namespace

BENCHMARK(Tav_StoreAndSortUserScores)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ref_StoreAndSortUserScores)->Unit(benchmark::kMicrosecond);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"StoreAndSortUserScores", 1.5}});
}
