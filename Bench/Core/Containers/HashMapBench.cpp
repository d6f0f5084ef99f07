/// \file Caseless string-keyed THashMap find and add against absl::flat_hash_map and std::unordered_map.
#include "Core/Containers/HashMap.h"
#include "Core/Memory/SdkAllocator.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdio>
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
    {
        Text.push_back(static_cast<char16_t>(Digit));
    }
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

template <typename MapType> void BM_Find(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    const FKeys& Keys = KeysFor(Count);
    MapType Map;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        Insert(Map, Keys.Stored[Index], Index);
    }
    size_t Next = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Lookup(Map, Keys.Lookups[Next]));
        Next = Next + 1 == Keys.Lookups.size() ? 0 : Next + 1;
    }
    State.SetItemsProcessed(State.iterations());
}

template <typename MapType> void BM_Add(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    const FKeys& Keys = KeysFor(Count);
    for (auto _ : State)
    {
        MapType Map;
        for (int32 Index = 0; Index < Count; ++Index)
        {
            Insert(Map, Keys.Stored[Index], Index);
        }
        benchmark::DoNotOptimize(Map);
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

BENCHMARK(BM_Find<FLibraryMap>)->Name("Find/THashMap")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Find<FAbslMap>)->Name("Find/absl_flat_hash_map")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Find<FStdMap>)->Name("Find/std_unordered_map")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Add<FLibraryMap>)->Name("Add/THashMap")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Add<FAbslMap>)->Name("Add/absl_flat_hash_map")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Add<FStdMap>)->Name("Add/std_unordered_map")->Arg(10)->Arg(1000)->Arg(100000);

// Prints, after the usual table, each THashMap time over the baselines' time for the same operation and size.
class FRatioReporter : public benchmark::ConsoleReporter
{
public:
    FRatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& Runs) override
    {
        // CPU time, and with --benchmark_repetitions the fastest repetition: the least disturbed by other load.
        for (const Run& Result : Runs)
        {
            if (Result.run_type != Run::RT_Iteration || Result.error_occurred)
            {
                continue;
            }
            double& Best = Times[Result.run_name.str()];
            const double Time = Result.GetAdjustedCPUTime();
            Best = Best > 0 && Best < Time ? Best : Time;
        }
        ConsoleReporter::ReportRuns(Runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nTHashMap time / baseline time (below 1 is faster):\n");
        for (const char* Operation : {"Find", "Add"})
        {
            for (const char* Size : {"10", "1000", "100000"})
            {
                const std::string Suffix = std::string("/") + Size;
                const double Own = Times[std::string(Operation) + "/THashMap" + Suffix];
                const double Std = Times[std::string(Operation) + "/std_unordered_map" + Suffix];
                const double Absl = Times[std::string(Operation) + "/absl_flat_hash_map" + Suffix];
                if (Own > 0 && Std > 0 && Absl > 0)
                {
                    std::printf("  %-4s %6s keys: vs std::unordered_map %.2f, vs absl::flat_hash_map %.2f\n", Operation,
                                Size, Own / Std, Own / Absl);
                }
            }
        }
    }

private:
    std::map<std::string, double> Times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    return 0;
}
