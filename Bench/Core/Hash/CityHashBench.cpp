/// \file CityHash64 against Abseil's copy of the published function, over key-sized and longer inputs.
#include <absl/hash/internal/city.h>

#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Core/Hash/CityHash.h"

namespace
{
const std::vector<char>& Buffer()
{
    return TavBench::RandomBytes<char, (1 << 16)>();
}

void Tav_CityHash64(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    for (auto _ : State)
        benchmark::DoNotOptimize(CityHash64(Buffer().data(), Length));
    TavBench::Require(State,
                      CityHash64(Buffer().data(), Length) == absl::hash_internal::CityHash64(Buffer().data(), Length),
                      "the hash differs from Abseil's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}

void Ref_CityHash64(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    uint64_t Hash = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(Hash = absl::hash_internal::CityHash64(Buffer().data(), Length));
    TavBench::Require(State, Hash == CityHash64(Buffer().data(), Length), "Abseil's hash differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}
} // namespace

// Short names (interned-name keys as UTF-16), each length branch, and long blocks.
BENCHMARK(Tav_CityHash64)->Arg(8)->Arg(24)->Arg(48)->Arg(128)->Arg(4096);
BENCHMARK(Ref_CityHash64)->Arg(8)->Arg(24)->Arg(48)->Arg(128)->Arg(4096);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"CityHash64", 1.1}});
}
