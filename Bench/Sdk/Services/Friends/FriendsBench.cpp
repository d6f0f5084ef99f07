/// \file The Friends client's reads through the exported functions over a 1,000-friend cache (count, at-index,
/// status) against a std::unordered_map of users holding a std::vector order and a std::unordered_map of relations,
/// and the merge of a 5,000-relation summary that leaves 500 relations over, against the same merge over those
/// standard containers (ids interned through the same registry).
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/WebApi/Friend/FriendWebApi.h"
#include "tav_friends.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr int32 GFriends = 1000;
constexpr int32 GSummary = 5000;
constexpr int32 GLeftovers = 500;

std::u16string IdText(int32 Number)
{
    std::u16string Text = u"friend-";
    for (const char Digit : std::to_string(Number))
        Text.push_back(char16_t(Digit));
    return Text;
}

// A summary of Count friends numbered from First.
FFriendsSummaryModel MakeSummary(int32 First, int32 Count)
{
    FFriendsSummaryModel Summary;
    Summary.Friends.Reserve(Count);
    for (int32 Number = First; Number < First + Count; ++Number)
    {
        FFriendModel Friend;
        Friend.AccountId = FWideString(IdText(Number).c_str());
        Summary.Friends.Add(std::move(Friend));
    }
    return Summary;
}

// The client behind a handle, as the platform's slot holds it.
struct FFriendsFixture
{
    FFriendsFixture()
    {
        if (!FAccountIdRegistry::IsReady())
            FAccountIdRegistry::Create();
        Client = MakeShared<FFriendClient>();
        Slot.Set(Client);
        Local = FVellAccountId::FromString(u"local-user");
    }
    TAV_HFriends Handle() { return static_cast<TAV_HFriends>(Slot.GetGameHandle<FFriendClient>()); }

    TSharedPointer<FFriendClient> Client;
    FComponentSlot Slot;
    FVellAccountId Local;
};

// The same cache over standard containers.
struct FStdFriends
{
    struct FUser
    {
        std::vector<TAV_VellAccountId> Order;
        std::unordered_map<TAV_VellAccountId, TAV_EFriendRelation> Relations;
    };
    std::unordered_map<TAV_VellAccountId, FUser> Users;

    int32_t Count(TAV_VellAccountId Local) const
    {
        const auto Found = Users.find(Local);
        return Found == Users.end() ? 0 : int32_t(Found->second.Relations.size());
    }
    TAV_VellAccountId At(TAV_VellAccountId Local, int32_t Index) const
    {
        const auto Found = Users.find(Local);
        if (Found == Users.end() || Index < 0 || Index >= int32_t(Found->second.Order.size()))
            return nullptr;
        return Found->second.Order[Index];
    }
    TAV_EFriendRelation Status(TAV_VellAccountId Local, TAV_VellAccountId Target) const
    {
        const auto Found = Users.find(Local);
        if (Found == Users.end())
            return TAV_FR_None;
        const auto Entry = Found->second.Relations.find(Target);
        return Entry == Found->second.Relations.end() ? TAV_FR_None : Entry->second;
    }
};

struct FReadFixture
{
    FReadFixture()
    {
        Tav.Client->MergeSummary(Tav.Local, MakeSummary(0, GFriends));
        FStdFriends::FUser& User = Std.Users[Tav.Local.Handle];
        for (int32 Number = 0; Number < GFriends; ++Number)
        {
            const TAV_VellAccountId Id = FVellAccountId::FromString(FWideString(IdText(Number).c_str())).Handle;
            Ids.push_back(Id);
            User.Order.push_back(Id);
            User.Relations.emplace(Id, TAV_FR_Friends);
        }
    }
    FFriendsFixture Tav;
    FStdFriends Std;
    std::vector<TAV_VellAccountId> Ids;
};

FReadFixture& Reads()
{
    static FReadFixture Fixture;
    return Fixture;
}

// Each timed read is compared with what the cache holds, the same on both sides: every friend counted, the friend
// at an index the one the fixture put there, every status a friendship.
void Tav_FriendsCount(benchmark::State& State)
{
    FReadFixture& F = Reads();
    const TAV_Friends_GetFriendsCountOptions Options{1, F.Tav.Local.Handle};
    int64_t Counted = 0;
    for (auto _ : State)
    {
        const int32_t Count = TAV_Friends_GetFriendsCount(F.Tav.Handle(), &Options);
        benchmark::DoNotOptimize(Count);
        Counted += Count;
    }
    TavBench::RequireEvery(State, Counted, GFriends, "a count is not every friend's");
}

void Ref_FriendsCount(benchmark::State& State)
{
    FReadFixture& F = Reads();
    const TAV_VellAccountId Local = F.Tav.Local.Handle;
    int64_t Counted = 0;
    for (auto _ : State)
    {
        const int32_t Count = F.Std.Count(Local);
        benchmark::DoNotOptimize(Count);
        Counted += Count;
    }
    TavBench::RequireEvery(State, Counted, GFriends, "a count is not every friend's");
}

void Tav_FriendAtIndex(benchmark::State& State)
{
    FReadFixture& F = Reads();
    TAV_Friends_GetFriendAtIndexOptions Options{1, F.Tav.Local.Handle, 0};
    int64_t Right = 0;
    for (auto _ : State)
    {
        const TAV_VellAccountId Friend = TAV_Friends_GetFriendAtIndex(F.Tav.Handle(), &Options);
        benchmark::DoNotOptimize(Friend);
        Right += Friend == F.Ids[size_t(Options.Index)];
        Options.Index = (Options.Index + 7) % GFriends;
    }
    TavBench::RequireEvery(State, Right, 1, "a friend at an index is not the one put there");
}

void Ref_FriendAtIndex(benchmark::State& State)
{
    FReadFixture& F = Reads();
    const TAV_VellAccountId Local = F.Tav.Local.Handle;
    int32_t Index = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        const TAV_VellAccountId Friend = F.Std.At(Local, Index);
        benchmark::DoNotOptimize(Friend);
        Right += Friend == F.Ids[size_t(Index)];
        Index = (Index + 7) % GFriends;
    }
    TavBench::RequireEvery(State, Right, 1, "a friend at an index is not the one put there");
}

void Tav_FriendStatus(benchmark::State& State)
{
    FReadFixture& F = Reads();
    TAV_Friends_GetStatusOptions Options{1, F.Tav.Local.Handle, nullptr};
    size_t Next = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        Options.TargetUserId = F.Ids[Next];
        const TAV_EFriendRelation Status = TAV_Friends_GetStatus(F.Tav.Handle(), &Options);
        benchmark::DoNotOptimize(Status);
        Right += Status == TAV_FR_Friends;
        Next = (Next * 31 + 7) % F.Ids.size();
    }
    TavBench::RequireEvery(State, Right, 1, "a friend's status is not a friendship");
}

void Ref_FriendStatus(benchmark::State& State)
{
    FReadFixture& F = Reads();
    const TAV_VellAccountId Local = F.Tav.Local.Handle;
    size_t Next = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        const TAV_EFriendRelation Status = F.Std.Status(Local, F.Ids[Next]);
        benchmark::DoNotOptimize(Status);
        Right += Status == TAV_FR_Friends;
        Next = (Next * 31 + 7) % F.Ids.size();
    }
    TavBench::RequireEvery(State, Right, 1, "a friend's status is not a friendship");
}

// Each run starts from 5,500 relations; the summary keeps 5,000 and the 500 others go.
void Tav_MergeSummary(benchmark::State& State)
{
    FFriendsFixture F;
    const FFriendsSummaryModel Before = MakeSummary(0, GSummary + GLeftovers);
    const FFriendsSummaryModel Summary = MakeSummary(GLeftovers, GSummary);
    int64_t Kept = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        F.Client->MergeSummary(F.Local, Before);
        State.ResumeTiming();
        F.Client->MergeSummary(F.Local, Summary);
        const int32 Count = F.Client->GetFriendsCountPrivate(F.Local);
        benchmark::DoNotOptimize(Count);
        Kept += Count;
    }
    TavBench::RequireEvery(State, Kept, GSummary, "a merge did not keep the summary");
    State.SetItemsProcessed(State.iterations() * GSummary);
}

// The same merge over standard containers: the id texts interned through the same registry, then kept in a
// std::unordered_map and a std::vector order.
struct FStdMerge
{
    std::vector<TAV_VellAccountId> Order;
    std::unordered_map<TAV_VellAccountId, TAV_EFriendRelation> Relations;

    void Merge(const FFriendsSummaryModel& Summary)
    {
        std::unordered_set<TAV_VellAccountId> Leftovers;
        Leftovers.reserve(Relations.size());
        for (const auto& [Id, Relation] : Relations)
            Leftovers.insert(Id);
        for (const FFriendModel& Friend : Summary.Friends)
        {
            const TAV_VellAccountId Id = FVellAccountId::FromString(Friend.AccountId).Handle;
            const auto [At, bAdded] = Relations.try_emplace(Id, TAV_FR_Friends);
            if (bAdded)
                Order.push_back(Id);
            else
                At->second = TAV_FR_Friends;
            Leftovers.erase(Id);
        }
        for (const TAV_VellAccountId Id : Leftovers)
        {
            Relations.erase(Id);
            Order.erase(std::find(Order.begin(), Order.end(), Id));
        }
    }
};

void Ref_MergeSummary(benchmark::State& State)
{
    FFriendsFixture Registry;
    const FFriendsSummaryModel Before = MakeSummary(0, GSummary + GLeftovers);
    const FFriendsSummaryModel Summary = MakeSummary(GLeftovers, GSummary);
    FStdMerge Merge;
    int64_t Kept = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        Merge.Merge(Before);
        State.ResumeTiming();
        Merge.Merge(Summary);
        benchmark::DoNotOptimize(Merge.Relations.size());
        Kept += Merge.Order.size() == Merge.Relations.size() ? int64_t(Merge.Relations.size()) : 0;
    }
    TavBench::RequireEvery(State, Kept, GSummary, "a merge did not keep the summary");
    State.SetItemsProcessed(State.iterations() * GSummary);
}
} // namespace

BENCHMARK(Tav_FriendsCount);
BENCHMARK(Ref_FriendsCount);
BENCHMARK(Tav_FriendAtIndex);
BENCHMARK(Ref_FriendAtIndex);
BENCHMARK(Tav_FriendStatus);
BENCHMARK(Ref_FriendStatus);
BENCHMARK(Tav_MergeSummary);
BENCHMARK(Ref_MergeSummary);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each.
    return TavBench::RunWithRatios(
        Argc, Argv, {{"FriendsCount", 2.0}, {"FriendAtIndex", 2.2}, {"FriendStatus", 2.0}, {"MergeSummary", 3.0}});
}
