/// \file Memory writer throughput (strings, words and byte runs) against appending to a std::vector of bytes.
#include <cstring>
#include <vector>

#include "Bench/Support/BenchSupport.h"
#include "Core/Serialization/MemoryArchive.h"

namespace
{
// One record: a 32-bit word, a 64-byte run and a short ASCII string with its count.
constexpr int32_t RecordsPerRun = 1024;

std::vector<uint8_t> BaselineRecords();

void WriteRecords(TArray<uint8_t>& Bytes)
{
    const std::vector<unsigned char>& Run = TavBench::RandomBytes<unsigned char, 64>();
    static FWideString Text = u"player-name-0001";
    FMemoryWriter Writer(Bytes);
    for (int32_t Index = 0; Index < RecordsPerRun; ++Index)
    {
        uint32_t Word = uint32_t(Index);
        Writer.SerializeUInt32(Word);
        Writer.SerializeBytes(const_cast<unsigned char*>(Run.data()), int64_t(Run.size()));
        Writer.SerializeWideString(Text);
    }
}

// Each record: its word, its run, the text's count and the text with its 0 byte; what every timed call must write.
constexpr int64_t RunBytes = int64_t(RecordsPerRun) * (4 + 64 + 4 + 17);

void Tav_WriteRecords(benchmark::State& State)
{
    int64_t Written = 0;
    for (auto _ : State)
    {
        TArray<uint8_t> Bytes;
        WriteRecords(Bytes);
        benchmark::DoNotOptimize(Bytes.GetData());
        Written += Bytes.Num();
    }
    TavBench::RequireEvery(State, Written, RunBytes, "a run did not write every record's bytes");
    // The same bytes as the baseline's: each word, run, count and text with its 0 byte.
    TArray<uint8_t> Bytes;
    WriteRecords(Bytes);
    const std::vector<uint8_t> Want = BaselineRecords();
    TavBench::Require(State,
                      size_t(Bytes.Num()) == Want.size() && std::memcmp(Bytes.GetData(), Want.data(), Want.size()) == 0,
                      "the written bytes differ from the baseline's");
    State.SetItemsProcessed(int64_t(State.iterations()) * RecordsPerRun);
}

void Ref_WriteRecords(benchmark::State& State)
{
    int64_t Written = 0;
    for (auto _ : State)
    {
        std::vector<uint8_t> Bytes = BaselineRecords();
        benchmark::DoNotOptimize(Bytes.data());
        Written += int64_t(Bytes.size());
    }
    TavBench::RequireEvery(State, Written, RunBytes, "a run did not write every record's bytes");
    State.SetItemsProcessed(int64_t(State.iterations()) * RecordsPerRun);
}

std::vector<uint8_t> BaselineRecords()
{
    const std::vector<unsigned char>& Run = TavBench::RandomBytes<unsigned char, 64>();
    const char Narrow[] = "player-name-0001";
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
        return Bytes;
    }
}
} // namespace

BENCHMARK(Tav_WriteRecords);
BENCHMARK(Ref_WriteRecords);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"WriteRecords", 1.3}});
}
