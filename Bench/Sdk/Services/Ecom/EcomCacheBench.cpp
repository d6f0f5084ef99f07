/// \file The commerce entitlement cache under churn (10,000 cached, pages of 100 making room and stored) against the
/// same eviction over an absl::flat_hash_map with a std::deque order list, and the caseless id lookup at 200 and
/// 20,000 entries against an absl::flat_hash_map of std::u16string keys with a caseless hash.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/ContainerHashes.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Services/Ecom/EcomSettings.h"
#include "Sdk/Services/Ecom/EcomUserData.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

// The cap, the page size and the time are shared by both sides, so each evicts and stores the same
// amount.
constexpr int32 GCap = 10000;
constexpr int32 GPage = 100;
// Used both as the fetch time of every entry and as the current time of every eviction, so all
// entries have an age of zero throughout the run.
constexpr int64 GNow = 640000000000000000;

// The number makes the id unique, while the names repeat after 50: number 10049 gives
// "entitlement-10049" and "Name-49". A full cache of 10,000 therefore has 200 ids under each name.
FCachedEntitlement MakeEntry(int64 Number)
{
    FCachedEntitlement Entry;
    Entry.Model.Id = FWideString::Sprintf(u"entitlement-%lld", Number);
    Entry.Model.EntitlementName = FWideString::Sprintf(u"Name-%lld", Number % 50);
    Entry.FetchedAt = GNow;
    return Entry;
}

void Tav_MakeRoomAndStore(benchmark::State& State)
{
    // This has to be set before room is made, and it stays set in the shared settings afterwards.
    // The reference side uses GCap directly.
    GetEcomSettings().CachedDataMaxCount.store(GCap);
    FEcomUserData Data;
    // Keeps counting through the fill and the loop, so no id is stored twice and each store is a
    // new entry.
    int64 Next = 0;
    for (; Next < GCap; ++Next)
        Data.StoreEntitlement(MakeEntry(Next));
    int64_t Kept = 0;
    for (auto _ : State)
    {
        // Making room for a page of 100 in a full cache has to leave 9,900 entries; the 100 stores
        // that follow bring it back to 10,000, the state the next iteration starts from.
        MakeRoomForEntitlements(Data, 0, GPage, GNow);
        for (int32 Index = 0; Index < GPage; ++Index)
            Data.StoreEntitlement(MakeEntry(Next++));
        benchmark::DoNotOptimize(Data.Entitlements.Num());
        // Room was made: the cache stays at its cap, the newest page in it.
        Kept += Data.Entitlements.Num() == GCap &&
                Data.Entitlements.Contains(FWideString::Sprintf(u"entitlement-%lld", Next - 1));
    }
    TavBench::RequireEvery(State, Kept, 1, "the cache did not keep to its cap with the newest page");
    State.SetItemsProcessed(State.iterations() * GPage);
}

// Hashes both key types without regard to case. Keys that FCaselessEqual calls equal have to hash
// alike, or the map would look for them in the wrong place.
struct FCaselessHash
{
    size_t operator()(const FWideString& Key) const { return THashKeyTraits<FWideString>::Hash(Key); }
    size_t operator()(const std::u16string& Key) const
    {
        // An empty key gets a fixed 0 without a call to the hash function.
        return Key.empty() ? 0 : CaselessWideCrc32(int32(Key.size()), Key.data());
    }
};
struct FCaselessEqual
{
    bool operator()(const FWideString& A, const FWideString& B) const
    {
        return THashKeyTraits<FWideString>::Equals(A, B);
    }
    bool operator()(const std::u16string& A, const std::u16string& B) const
    {
        // The lengths given here count the terminating zero, which is why c_str and the +1 go
        // together; the hash above takes the length without it. For "entitlement-7" that is 14
        // here and 13 there.
        return CaselessWideEquals(int32(A.size()) + 1, A.c_str(), int32(B.size()) + 1, B.c_str());
    }
};

// The same steps over standard containers: the expired scan, then the oldest popped from a deque.
struct FDequeCache
{
    template <typename K, typename V>
    using TMap = absl::flat_hash_map<K, V, FCaselessHash, FCaselessEqual, TSdkStlAllocator<std::pair<const K, V>>>;
    TMap<FWideString, FCachedEntitlement> Entries;
    std::deque<FWideString, TSdkStlAllocator<FWideString>> Order;
    TMap<FWideString, std::vector<FWideString, TSdkStlAllocator<FWideString>>> Names;

    void Store(FCachedEntitlement&& Entry)
    {
        // The id is copied, and the name read, before the entry is moved into the map, because the
        // move may empty both.
        const FWideString Id = Entry.Model.Id;
        auto& Ids = Names[Entry.Model.EntitlementName];
        Ids.push_back(Id);
        Entries.insert_or_assign(Id, std::move(Entry));
        Order.push_back(Id);
    }
    void Remove(const FWideString& Id)
    {
        // An unknown id is ignored. MakeRoom depends on this, as Order can still hold ids that
        // were already removed as expired.
        const auto Found = Entries.find(Id);
        if (Found == Entries.end())
            return;
        // Entries.erase comes last because the name needed here is read from the entry itself.
        auto Ids = Names.find(Found->second.Model.EntitlementName);
        if (Ids != Names.end())
        {
            // A linear search through the ids of one name, some 200 of them in a full cache. When
            // the oldest entry is evicted, its id is at the front of the list, so the search ends
            // at once.
            const auto At = std::find_if(Ids->second.begin(), Ids->second.end(),
                                         [&Id](const FWideString& Each) { return Each.EqualsIgnoreCase(Id); });
            if (At != Ids->second.end())
                Ids->second.erase(At);
            // A name without ids is dropped, so Names holds only names in use. Ids must not be
            // touched after the erase.
            if (Ids->second.empty())
                Names.erase(Ids);
        }
        Entries.erase(Found);
    }
    void MakeRoom(int32 PageCount)
    {
        // The size to shrink to: 10,000 - 100 = 9,900. The lower bound of 0 covers a page larger
        // than the cap.
        const int64 Target = std::max<int64>(0, GCap - PageCount);
        if (int64(Entries.size()) <= Target)
            return;
        const int64 Ttl = GetEcomTtlTicks();
        // Expired ids are collected first and removed afterwards, because Remove erases from
        // Entries, which must not happen while the loop walks over it.
        std::vector<FWideString, TSdkStlAllocator<FWideString>> Expired;
        for (const auto& [Id, Entry] : Entries)
        {
            if (!IsEcomEntryFresh(Entry.FetchedAt, GNow, Ttl))
                Expired.push_back(Id);
        }
        for (const FWideString& Id : Expired)
            Remove(Id);
        // Drops the oldest until the target is met, 100 of them in a full cache. An id already
        // gone leaves the size as it was, so the loop just moves on to the next, and it ends if
        // Order runs out.
        while (int64(Entries.size()) > Target && !Order.empty())
        {
            // Remove takes a reference to the front element, so the pop has to come after it.
            Remove(Order.front());
            Order.pop_front();
        }
    }
};

// Runs the same fill, eviction, page of stores and final check as Tav_MakeRoomAndStore, on
// FDequeCache.
void Ref_MakeRoomAndStore(benchmark::State& State)
{
    FDequeCache Cache;
    int64 Next = 0;
    for (; Next < GCap; ++Next)
        Cache.Store(MakeEntry(Next));
    int64_t Kept = 0;
    for (auto _ : State)
    {
        Cache.MakeRoom(GPage);
        for (int32 Index = 0; Index < GPage; ++Index)
            Cache.Store(MakeEntry(Next++));
        benchmark::DoNotOptimize(Cache.Entries.size());
        Kept += Cache.Entries.size() == size_t(GCap) &&
                Cache.Entries.contains(FWideString::Sprintf(u"entitlement-%lld", Next - 1));
    }
    TavBench::RequireEvery(State, Kept, 1, "the cache did not keep to its cap with the newest page");
    State.SetItemsProcessed(State.iterations() * GPage);
}

// Stored ids in lower case, looked up in upper case, as the game's ids may come back.
std::vector<std::u16string> Ids(int32 Count, bool bUpper)
{
    // Both lists are made from the same numbers, so position N in the upper-case list names the
    // same id as position N in the lower-case one. The benchmarks store N as the value and can
    // therefore check each hit.
    std::vector<std::u16string> Out;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        std::u16string Id = bUpper ? u"ENTITLEMENT-" : u"entitlement-";
        // Multiplying by 7919 spreads the numbers: index 3 gives 23757. The largest, 19,999 * 7919
        // = 158,372,081, still fits an int32.
        for (const char Digit : std::to_string(Index * 7919))
            Id.push_back(char16_t(Digit));
        Out.push_back(Id);
    }
    return Out;
}

// Fills the map with the lower-case ids and times lookups of the upper-case ones, so each hit
// depends on hashing and comparing without regard to case.
void Tav_FindById(benchmark::State& State)
{
    const int32 Count = int32(State.range(0));
    const std::vector<std::u16string> Stored = Ids(Count, false);
    const std::vector<std::u16string> Lookups = Ids(Count, true);
    // The lookup keys are converted before the loop, so that making the strings is not timed.
    std::vector<FWideString> Keys;
    for (const std::u16string& Each : Lookups)
        Keys.emplace_back(Each.c_str());
    THashMap<FWideString, int32> Map;
    for (int32 Index = 0; Index < Count; ++Index)
        Map.Add(FWideString(Stored[Index].c_str()), Index);
    size_t Next = 0;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const int32* Value = Map.Find(Keys[Next]);
        benchmark::DoNotOptimize(Value);
        // Finding some entry is not enough; the stored index has to be that of the id asked for.
        Found += Value != nullptr && *Value == int32(Next);
        // Jumps about instead of walking in order: with 200 keys it goes 0, 7, 24, 151.
        // Ref_FindById uses the same formula and so asks for the same ids in the same order.
        Next = (Next * 31 + 7) % Keys.size();
    }
    TavBench::RequireEvery(State, Found, 1, "an id in the other case was not found");
}

void Ref_FindById(benchmark::State& State)
{
    const int32 Count = int32(State.range(0));
    const std::vector<std::u16string> Stored = Ids(Count, false);
    const std::vector<std::u16string> Lookups = Ids(Count, true);
    // The caseless hash and equality have to be given together, as the defaults would tell upper
    // from lower case and miss every lookup.
    absl::flat_hash_map<std::u16string, int32, FCaselessHash, FCaselessEqual> Map;
    for (int32 Index = 0; Index < Count; ++Index)
        Map.emplace(Stored[Index], Index);
    size_t Next = 0;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const auto At = Map.find(Lookups[Next]);
        // Turns the iterator into a pointer or null, so that the check reads the same as on the
        // other side.
        const int32* Value = At == Map.end() ? nullptr : &At->second;
        benchmark::DoNotOptimize(Value);
        Found += Value != nullptr && *Value == int32(Next);
        Next = (Next * 31 + 7) % Lookups.size();
    }
    TavBench::RequireEvery(State, Found, 1, "an id in the other case was not found");
}
} // namespace

BENCHMARK(Tav_MakeRoomAndStore);
BENCHMARK(Ref_MakeRoomAndStore);
// The two sizes are judged apart: main names a limit for FindById/200 and another for
// FindById/20000, so a changed size here needs a changed name there.
BENCHMARK(Tav_FindById)->Arg(200)->Arg(20000);
BENCHMARK(Ref_FindById)->Arg(200)->Arg(20000);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"MakeRoomAndStore", 1.2}, {"FindById/200", 1.2}, {"FindById/20000", 1.5}});
}
