/// \file Memory writer throughput (strings, words and byte runs) against appending to a std::vector of bytes.
#include <cstring>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Core/Serialization/MemoryArchive.h"

namespace
{
// One record: a 32-bit word, a 64-byte run and a short ASCII string with its count.
constexpr int32_t RecordsPerRun = 1024;

void Tav_WriteRecords(benchmark::State& State)
{
    const std::vector<unsigned char>& Run = TavBench::RandomBytes<unsigned char, 64>();
    FWideString Text = u"player-name-0001";
    for (auto _ : State)
    {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        for (int32_t Index = 0; Index < RecordsPerRun; ++Index)
        {
            uint32_t Word = uint32_t(Index);
            Writer.SerializeUInt32(Word);
            Writer.SerializeBytes(const_cast<unsigned char*>(Run.data()), int64_t(Run.size()));
            Writer.SerializeWideString(Text);
        }
        benchmark::DoNotOptimize(Bytes.GetData());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * RecordsPerRun);
}

void Ref_WriteRecords(benchmark::State& State)
{
    const std::vector<unsigned char>& Run = TavBench::RandomBytes<unsigned char, 64>();
    const char Narrow[] = "player-name-0001";
    for (auto _ : State)
    {
        std::vector<uint8_t> Bytes;
        for (int32_t Index = 0; Index < RecordsPerRun; ++Index)
        {
            const uint32_t Word = uint32_t(Index);
            const auto* WordBytes = reinterpret_cast<const uint8_t*>(&Word);
            Bytes.insert(Bytes.end(), WordBytes, WordBytes + 4);
            Bytes.insert(Bytes.end(), Run.begin(), Run.end());
            const int32_t Count = int32_t(sizeof(Narrow));
            const auto* CountBytes = reinterpret_cast<const uint8_t*>(&Count);
            Bytes.insert(Bytes.end(), CountBytes, CountBytes + 4);
            Bytes.insert(Bytes.end(), Narrow, Narrow + sizeof(Narrow));
        }
        benchmark::DoNotOptimize(Bytes.data());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * RecordsPerRun);
}
} // namespace

BENCHMARK(Tav_WriteRecords);
BENCHMARK(Ref_WriteRecords);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"WriteRecords", 1.3}});
}
