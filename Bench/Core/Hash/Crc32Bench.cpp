/// \file MemCrc32 against zlib's crc32 over buffers from a cache line to a megabyte.
#include <zlib.h>

#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Core/Hash/Crc.h"

namespace
{
const std::vector<unsigned char>& Buffer()
{
    return TavBench::RandomBytes<unsigned char, (1 << 20)>();
}

// Each timed call's CRC is compared with zlib's, taken once.
void Tav_Crc32(benchmark::State& State)
{
    const int32_t Length = int32_t(State.range(0));
    const uint32_t Want = uint32_t(crc32(0, Buffer().data() + 1, unsigned(Length)));
    int64_t Right = 0;
    for (auto _ : State)
    {
        const uint32_t Crc = MemCrc32(Buffer().data() + 1, Length); // +1: the unaligned head runs too
        benchmark::DoNotOptimize(Crc);
        Right += Crc == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "a CRC differs from zlib's");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}

void Ref_Crc32(benchmark::State& State)
{
    const unsigned Length = unsigned(State.range(0));
    const uint32_t Want = uint32_t(crc32(0, Buffer().data() + 1, Length));
    int64_t Right = 0;
    for (auto _ : State)
    {
        const uLong Crc = crc32(0, Buffer().data() + 1, Length);
        benchmark::DoNotOptimize(Crc);
        Right += Crc == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "a CRC differs from the expected one");
    TavBench::Require(State, Want == MemCrc32(Buffer().data() + 1, int32_t(Length)),
                      "zlib's CRC differs from the library's");
    State.SetBytesProcessed(int64_t(State.iterations()) * Length);
}
} // namespace

BENCHMARK(Tav_Crc32)->Arg(64)->Arg(1024)->Arg(65536)->Arg((1 << 20) - 1);
BENCHMARK(Ref_Crc32)->Arg(64)->Arg(1024)->Arg(65536)->Arg((1 << 20) - 1);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"Crc32", 0.6}, {"Crc32/64", 0.4}, {"Crc32/1024", 0.4}});
}
