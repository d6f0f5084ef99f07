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

// Each timed call's hash is compared with the published function's, taken once from Abseil's copy.
void Tav_CityHash64(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    const uint64_t Want = absl::hash_internal::CityHash64(Buffer().data(), Length);
    int64_t Right = 0;
    for (auto _ : State)
    {
        const uint64_t Hash = CityHash64(Buffer().data(), Length);
        benchmark::DoNotOptimize(Hash);
        Right += Hash == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "a hash differs from Abseil's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Length));
}

void Ref_CityHash64(benchmark::State& State)
{
    const size_t Length = size_t(State.range(0));
    const uint64_t Want = absl::hash_internal::CityHash64(Buffer().data(), Length);
    int64_t Right = 0;
    for (auto _ : State)
    {
        const uint64_t Hash = absl::hash_internal::CityHash64(Buffer().data(), Length);
        benchmark::DoNotOptimize(Hash);
        Right += Hash == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "a hash differs from the published function's");
    TavBench::Require(State, Want == CityHash64(Buffer().data(), Length), "Abseil's hash differs from the library's");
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
