/// \file Caseless string-keyed THashMap find and add against std::unordered_map and absl::flat_hash_map.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/HashMap.h"
#include "Core/Memory/SdkAllocator.h"

#include <absl/container/flat_hash_map.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Both baselines use the library's own caseless hash and equality, and take their memory from the library allocator
// as every standard container inside the library must, so the containers are what is compared.
struct FCaselessHash
{
    size_t operator()(const FWideString& Key) const { return THashKeyTraits<FWideString>::Hash(Key); }
};
struct FCaselessEqual
{
    bool operator()(const FWideString& A, const FWideString& B) const
    {
        return THashKeyTraits<FWideString>::Equals(A, B);
    }
};

using FStdPair = std::pair<const FWideString, int32>;
using FStdMap = std::unordered_map<FWideString, int32, FCaselessHash, FCaselessEqual, TSdkStlAllocator<FStdPair>>;
using FAbslMap = absl::flat_hash_map<FWideString, int32, FCaselessHash, FCaselessEqual, TSdkStlAllocator<FStdPair>>;
using FLibraryMap = THashMap<FWideString, int32>;

FWideString MakeKey(int32 Number, bool bUpper)
{
    std::u16string Text = bUpper ? u"X-VELL-HEADER-" : u"x-Vell-Header-";
    for (char Digit : std::to_string(Number * 7919))
        Text.push_back(static_cast<char16_t>(Digit));
    return FWideString(Text.c_str());
}

// Stored keys, and the same keys spelled in another case for the lookups.
struct FKeys
{
    std::vector<FWideString> Stored;
    std::vector<FWideString> Lookups;
};

const FKeys& KeysFor(int32 Count)
{
    static std::map<int32, FKeys> Cache;
    FKeys& Keys = Cache[Count];
    if (Keys.Stored.empty())
    {
        for (int32 Number = 0; Number < Count; ++Number)
        {
            Keys.Stored.push_back(MakeKey(Number, false));
            Keys.Lookups.push_back(MakeKey((Number * 31) % Count, true));
        }
    }
    return Keys;
}

void Insert(FLibraryMap& Map, const FWideString& Key, int32 Value)
{
    Map.Add(Key, Value);
}
template <typename MapType> void Insert(MapType& Map, const FWideString& Key, int32 Value)
{
    Map.insert_or_assign(Key, Value);
}

const int32* Lookup(const FLibraryMap& Map, const FWideString& Key)
{
    return Map.Find(Key);
}
template <typename MapType> const int32* Lookup(const MapType& Map, const FWideString& Key)
{
    const auto It = Map.find(Key);
    return It == Map.end() ? nullptr : &It->second;
}

size_t Size(const FLibraryMap& Map)
{
    return size_t(Map.Num());
}
template <typename MapType> size_t Size(const MapType& Map)
{
    return Map.size();
}

template <typename MapType> void BM_Find(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    const FKeys& Keys = KeysFor(Count);
    MapType Map;
    for (int32 Index = 0; Index < Count; ++Index)
        Insert(Map, Keys.Stored[Index], Index);
    size_t Next = 0;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const int32* Value = Lookup(Map, Keys.Lookups[Next]);
        benchmark::DoNotOptimize(Value);
        // Each key spelled in the other case finds its own value.
        Found += Value != nullptr && *Value == int32((Next * 31) % size_t(Count));
        Next = Next + 1 == Keys.Lookups.size() ? 0 : Next + 1;
    }
    TavBench::RequireEvery(State, Found, 1, "a caseless lookup missed its key");
    State.SetItemsProcessed(State.iterations());
}

template <typename MapType> void BM_Add(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    const FKeys& Keys = KeysFor(Count);
    int64_t Kept = 0;
    for (auto _ : State)
    {
        MapType Map;
        for (int32 Index = 0; Index < Count; ++Index)
            Insert(Map, Keys.Stored[Index], Index);
        benchmark::DoNotOptimize(Map);
        Kept += int64_t(Size(Map));
    }
    TavBench::RequireEvery(State, Kept, Count, "a map does not hold every key added");
    State.SetItemsProcessed(State.iterations() * Count);
}

} // namespace

// The ratios are against std::unordered_map (the target's baseline); Abseil's times stand beside them in the table.
BENCHMARK(BM_Find<FLibraryMap>)->Name("Tav_Find")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Find<FStdMap>)->Name("Ref_Find")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Find<FAbslMap>)->Name("Absl_Find")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Add<FLibraryMap>)->Name("Tav_Add")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Add<FStdMap>)->Name("Ref_Add")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Add<FAbslMap>)->Name("Absl_Add")->Arg(10)->Arg(1000)->Arg(100000);

int main(int Argc, char** Argv)
{
    // At 100,000 keys the maps outgrow the caches and both sides' times move by half between runs (pinned, fifteen
    // repetitions alike: Add 0.42-0.86, Find 0.46-0.71), so there the targets cannot tell a map twice as slow.
    // Adding to a small map reads 1.10-1.15 (1.06 over glibc's heap, which the baseline's keys gain less from); a find
    // 0.83-0.88, at 100,000 keys up to 0.95.
    return TavBench::RunWithRatios(
        Argc, Argv, {{"Find", 1.15}, {"Find/100000", 1.25}, {"Add/10", 1.5}, {"Add/1000", 1.3}, {"Add/100000", 1.15}},
        {{"Absl_Find", "Abseil's map beside the baseline, for scale"},
         {"Absl_Add", "Abseil's map beside the baseline, for scale"}});
}
