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

void Tav_FriendsCount(benchmark::State& State)
{
    FReadFixture& F = Reads();
    const TAV_Friends_GetFriendsCountOptions Options{1, F.Tav.Local.Handle};
    for (auto _ : State)
        benchmark::DoNotOptimize(TAV_Friends_GetFriendsCount(F.Tav.Handle(), &Options));
    TavBench::Require(State, TAV_Friends_GetFriendsCount(F.Tav.Handle(), &Options) == GFriends,
                      "the count is not every friend's");
}

void Ref_FriendsCount(benchmark::State& State)
{
    FReadFixture& F = Reads();
    const TAV_VellAccountId Local = F.Tav.Local.Handle;
    for (auto _ : State)
        benchmark::DoNotOptimize(F.Std.Count(Local));
    TavBench::Require(State, F.Std.Count(Local) == GFriends, "the count is not every friend's");
}

void Tav_FriendAtIndex(benchmark::State& State)
{
    FReadFixture& F = Reads();
    TAV_Friends_GetFriendAtIndexOptions Options{1, F.Tav.Local.Handle, 0};
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(TAV_Friends_GetFriendAtIndex(F.Tav.Handle(), &Options));
        Options.Index = (Options.Index + 7) % GFriends;
    }
    bool bSame = true;
    for (int32_t Index = 0; Index < GFriends; Index += 97)
    {
        Options.Index = Index;
        bSame &= TAV_Friends_GetFriendAtIndex(F.Tav.Handle(), &Options) == F.Std.At(F.Tav.Local.Handle, Index);
    }
    TavBench::Require(State, bSame, "a friend at an index is not the baseline's");
}

void Ref_FriendAtIndex(benchmark::State& State)
{
    FReadFixture& F = Reads();
    const TAV_VellAccountId Local = F.Tav.Local.Handle;
    int32_t Index = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(F.Std.At(Local, Index));
        Index = (Index + 7) % GFriends;
    }
    // Every index holds a friend, the one the library's list holds there.
    bool bSame = true;
    TAV_Friends_GetFriendAtIndexOptions Options{1, Local, 0};
    for (Options.Index = 0; Options.Index < GFriends; Options.Index += 97)
        bSame &= F.Std.At(Local, Options.Index) != nullptr &&
                 F.Std.At(Local, Options.Index) == TAV_Friends_GetFriendAtIndex(F.Tav.Handle(), &Options);
    TavBench::Require(State, bSame, "the baseline's friend at an index is not the library's");
}

void Tav_FriendStatus(benchmark::State& State)
{
    FReadFixture& F = Reads();
    TAV_Friends_GetStatusOptions Options{1, F.Tav.Local.Handle, nullptr};
    size_t Next = 0;
    for (auto _ : State)
    {
        Options.TargetUserId = F.Ids[Next];
        benchmark::DoNotOptimize(TAV_Friends_GetStatus(F.Tav.Handle(), &Options));
        Next = (Next * 31 + 7) % F.Ids.size();
    }
    bool bSame = true;
    for (size_t Index = 0; Index < F.Ids.size(); Index += 97)
    {
        Options.TargetUserId = F.Ids[Index];
        bSame &= TAV_Friends_GetStatus(F.Tav.Handle(), &Options) == F.Std.Status(F.Tav.Local.Handle, F.Ids[Index]);
    }
    TavBench::Require(State, bSame, "a friend's status is not the baseline's");
}

void Ref_FriendStatus(benchmark::State& State)
{
    FReadFixture& F = Reads();
    const TAV_VellAccountId Local = F.Tav.Local.Handle;
    size_t Next = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(F.Std.Status(Local, F.Ids[Next]));
        Next = (Next * 31 + 7) % F.Ids.size();
    }
    bool bSame = true;
    TAV_Friends_GetStatusOptions Options{1, Local, nullptr};
    for (size_t Index = 0; Index < F.Ids.size(); Index += 97)
    {
        Options.TargetUserId = F.Ids[Index];
        bSame &= F.Std.Status(Local, F.Ids[Index]) == TAV_Friends_GetStatus(F.Tav.Handle(), &Options);
    }
    TavBench::Require(State, bSame, "the baseline's status is not the library's");
}

// Each run starts from 5,500 relations; the summary keeps 5,000 and the 500 others go.
void Tav_MergeSummary(benchmark::State& State)
{
    FFriendsFixture F;
    const FFriendsSummaryModel Before = MakeSummary(0, GSummary + GLeftovers);
    const FFriendsSummaryModel Summary = MakeSummary(GLeftovers, GSummary);
    for (auto _ : State)
    {
        State.PauseTiming();
        F.Client->MergeSummary(F.Local, Before);
        State.ResumeTiming();
        F.Client->MergeSummary(F.Local, Summary);
        benchmark::DoNotOptimize(F.Client->GetFriendsCountPrivate(F.Local));
    }
    TavBench::Require(State, F.Client->GetFriendsCountPrivate(F.Local) == GSummary,
                      "the merge did not keep the summary");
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
    for (auto _ : State)
    {
        State.PauseTiming();
        Merge.Merge(Before);
        State.ResumeTiming();
        Merge.Merge(Summary);
        benchmark::DoNotOptimize(Merge.Relations.size());
    }
    TavBench::Require(State, Merge.Relations.size() == size_t(GSummary) && Merge.Order.size() == size_t(GSummary),
                      "the merge did not keep the summary");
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
    return TavBench::RunWithRatios(
        Argc, Argv, {{"FriendsCount", 2.0}, {"FriendAtIndex", 2.0}, {"FriendStatus", 2.0}, {"MergeSummary", 3.0}});
}
