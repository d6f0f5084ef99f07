/// \file CRC-32C of 512-byte anti-cheat packets: the library's choice (SSE4.2 where present) against the
/// slicing-by-8 table form it falls back to.
#include "Bench/Support/BenchSupport.h"
#include "Core/Hash/Crc32c.h"

namespace
{
const uint8_t* Packet()
{
    return TavBench::RandomBytes<uint8_t, 512>().data();
}

// Each timed call's CRC is compared with the table form's, taken once.
void Tav_Crc32C(benchmark::State& State)
{
    const uint32_t Want = MemCrc32CTable(Packet(), 512);
    int64_t Right = 0;
    for (auto _ : State)
    {
        const uint32_t Crc = MemCrc32C(Packet(), 512);
        benchmark::DoNotOptimize(Crc);
        Right += Crc == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "a CRC differs from the table form's");
    State.SetBytesProcessed(int64_t(State.iterations()) * 512);
}

void Ref_Crc32C(benchmark::State& State)
{
    const uint32_t Want = MemCrc32CTable(Packet(), 512);
    int64_t Right = 0;
    for (auto _ : State)
    {
        const uint32_t Crc = MemCrc32CTable(Packet(), 512);
        benchmark::DoNotOptimize(Crc);
        Right += Crc == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "a CRC differs from the expected one");
    // The published check value of the CRC-32C ("123456789"), which the table form must give too.
    const uint8_t Check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    TavBench::Require(State, Want == MemCrc32C(Packet(), 512) && ~MemCrc32CTable(Check, 9, ~0u) == 0xE3069283u,
                      "the table form's CRC is wrong");
    State.SetBytesProcessed(int64_t(State.iterations()) * 512);
}
} // namespace

BENCHMARK(Tav_Crc32C);
BENCHMARK(Ref_Crc32C);

int main(int Argc, char** Argv)
{
    // The instruction does 8 bytes a step against the table's 8 lookups: it must be clearly faster (0.11-0.12 pinned;
    // twice that misses).
    return TavBench::RunWithRatios(Argc, Argv, {{"Crc32C", 0.18}});
}
