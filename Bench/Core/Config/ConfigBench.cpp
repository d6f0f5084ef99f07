/// Configuration lookups against an Abseil map of the same keys, many values of one key against one value per key,
/// and the asynchronous writer against fwrite with its idle CPU use.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <time.h>
#include <utility>

#include "Bench/Support/BenchSupport.h"
#include "Core/Config/ConfigCache.h"
#include "Core/LogOutput/AsyncWriter.h"

namespace
{
constexpr int NumSections = 20;
constexpr int KeysPerSection = 30;

FConfigStore& Store()
{
    static FConfigStore* Instance = []
    {
        GDefaultConfigFile = u"BenchDefault.ini";
        FConfigStore* Made = new FConfigStore();
        FConfigFileData* File = Made->Find(GDefaultConfigFile, true);
        FWideString Text;
        for (int Section = 0; Section < NumSections; ++Section)
        {
            Text += FWideString::Sprintf(u"[Section%d]\n", Section);
            for (int Key = 0; Key < KeysPerSection; ++Key)
                Text += FWideString::Sprintf(u"Setting%d=value of setting %d\n", Key, Key);
        }
        Text += u"[HTTP]\nHttpConnectionTimeout=30\n";
        File->ParseTextPlain(*Text);
        GConfig = Made;
        return Made;
    }();
    return *Instance;
}

// Baseline: one flat map from "section/key" to value, the value copied out as GetString copies it.
absl::flat_hash_map<std::u16string, std::u16string>& Baseline()
{
    static absl::flat_hash_map<std::u16string, std::u16string> Map = []
    {
        absl::flat_hash_map<std::u16string, std::u16string> Made;
        for (int Section = 0; Section < NumSections; ++Section)
        {
            for (int Key = 0; Key < KeysPerSection; ++Key)
            {
                const FWideString Name = FWideString::Sprintf(u"Section%d/Setting%d", Section, Key);
                const FWideString Value = FWideString::Sprintf(u"value of setting %d", Key);
                Made.emplace(std::u16string(*Name), std::u16string(*Value));
            }
        }
        Made.emplace(u"HTTP/HttpConnectionTimeout", u"30");
        return Made;
    }();
    return Map;
}

// The length of the value both lookups must copy out ("value of setting 12").
constexpr int32 ValueLength = 19;

void Tav_GetString(benchmark::State& State)
{
    FConfigStore& Config = Store();
    FWideString Out;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const bool bFound = Config.GetString(u"Section7", u"Setting12", Out, GDefaultConfigFile);
        benchmark::DoNotOptimize(*Out);
        Found += bFound && Out.Len() == ValueLength;
    }
    TavBench::RequireEvery(State, Found, 1, "a lookup did not find the value");
    TavBench::Require(State, Out == FWideString(u"value of setting 12"), "the value found is not the setting's");
}

void Ref_GetString(benchmark::State& State)
{
    const absl::flat_hash_map<std::u16string, std::u16string>& Map = Baseline();
    const std::u16string Key = u"Section7/Setting12";
    std::u16string Out;
    int64_t Found = 0;
    for (auto _ : State)
    {
        auto At = Map.find(Key);
        if (At != Map.end())
        {
            Out = At->second;
            Found += int32(Out.size()) == ValueLength;
        }
        benchmark::DoNotOptimize(Out.data());
    }
    TavBench::RequireEvery(State, Found, 1, "a lookup did not find the value");
    TavBench::Require(State, Out == u"value of setting 12", "the value found is not the setting's");
}

// N "+" lines for one key, then its array; the baseline is the same count of lines for N keys of one value each.
FWideString AddLines(int Count, bool bOneKey)
{
    FWideString Text(u"[A]\n");
    for (int Index = 0; Index < Count; ++Index)
        Text += bOneKey ? FWideString::Sprintf(u"+Key=value %d\n", Index)
                        : FWideString::Sprintf(u"+Key%d=value %d\n", Index, Index);
    return Text;
}

void ParseAndList(benchmark::State& State, bool bOneKey)
{
    const FWideString Text = AddLines(int(State.range(0)), bOneKey);
    const int32 Count = int32(State.range(0));
    TArray<FWideString> Out;
    int64_t Read = 0;
    for (auto _ : State)
    {
        FConfigFileData File;
        File.ParseText(*Text);
        const int32 Listed = File.GetArray(FWideString(u"A"), FWideString(u"Key"), Out);
        benchmark::DoNotOptimize(Listed);
        // Every line's value is in the section; one key lists them all, one value per key leaves "Key" without any.
        const FConfigSection* Section = std::as_const(File).FindSection(u"A");
        Read += Section != nullptr && Section->Num() == Count && Listed == (bOneKey ? Count : 0);
    }
    TavBench::RequireEvery(State, Read, 1, "a parse did not read every line's value");
}

void Tav_ManyValuesOfOneKey(benchmark::State& State)
{
    ParseAndList(State, true);
}

void Ref_ManyValuesOfOneKey(benchmark::State& State)
{
    ParseAndList(State, false);
}

// A write archive over a C stream, as a log file would be.
class FStreamArchive : public FArchive
{
public:
    explicit FStreamArchive(std::FILE* InStream) : Stream(InStream) {}
    void SerializeBytes(void* Data, int64_t Length) override
    {
        Written += int64_t(std::fwrite(Data, 1, size_t(Length), Stream));
    }
    int64_t Written = 0;
    void Flush() override { std::fflush(Stream); }

private:
    std::FILE* Stream;
};

constexpr int RecordsPerRun = 1000;

void Tav_WriteLines(benchmark::State& State)
{
    std::FILE* Stream = std::fopen("/dev/null", "wb");
    FStreamArchive Target(Stream);
    const std::vector<unsigned char>& Line = TavBench::RandomBytes<unsigned char, 96>();
    {
        FAsyncWriter Writer(Target);
        for (auto _ : State)
        {
            for (int Index = 0; Index < RecordsPerRun; ++Index)
                Writer.SerializeBytes(const_cast<unsigned char*>(Line.data()), int64_t(Line.size()));
        }
        Writer.Flush();
    }
    std::fclose(Stream);
    TavBench::RequireEvery(State, Target.Written, RecordsPerRun * int64_t(Line.size()),
                           "the writer did not write every byte");
    State.SetBytesProcessed(int64_t(State.iterations()) * RecordsPerRun * int64_t(Line.size()));
}

void Ref_WriteLines(benchmark::State& State)
{
    std::FILE* Stream = std::fopen("/dev/null", "wb");
    const std::vector<unsigned char>& Line = TavBench::RandomBytes<unsigned char, 96>();
    int64_t Written = 0;
    for (auto _ : State)
    {
        for (int Index = 0; Index < RecordsPerRun; ++Index)
            Written += int64_t(std::fwrite(Line.data(), 1, Line.size(), Stream));
    }
    std::fflush(Stream);
    std::fclose(Stream);
    TavBench::RequireEvery(State, Written, RecordsPerRun * int64_t(Line.size()), "not every byte was written");
    State.SetBytesProcessed(int64_t(State.iterations()) * RecordsPerRun * int64_t(Line.size()));
}

// Process CPU time spent while an idle writer's thread wakes every 9 ms, per second of wall time.
void IdleWriterCpu(benchmark::State& State)
{
    std::FILE* Stream = std::fopen("/dev/null", "wb");
    FStreamArchive Target(Stream);
    double CpuMillisecondsPerSecond = 0;
    for (auto _ : State)
    {
        FAsyncWriter Writer(Target);
        timespec Before{};
        timespec After{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Before);
        const int Milliseconds = TavBench::Sized(500, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &After);
        const double Cpu = double(After.tv_sec - Before.tv_sec) * 1e3 + double(After.tv_nsec - Before.tv_nsec) * 1e-6;
        CpuMillisecondsPerSecond = Cpu * 1000.0 / Milliseconds;
    }
    std::fclose(Stream);
    State.counters["cpu_ms_per_s"] = CpuMillisecondsPerSecond;
    TavBench::RequireEvery(State, Target.Written, 0, "the idle writer wrote");
}
} // namespace

BENCHMARK(Tav_GetString);
BENCHMARK(Ref_GetString);
BENCHMARK(Tav_ManyValuesOfOneKey)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_ManyValuesOfOneKey)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_WriteLines);
BENCHMARK(Ref_WriteLines);
BENCHMARK(IdleWriterCpu)->Iterations(1)->UseRealTime();

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    // None for the lines written: their ratio ran from 1.8 to 18.6 over those runs (the writer's disk), so a two-fold
    // slowdown could not be told from the machine's.
    return TavBench::RunWithRatios(
        Argc, Argv,
        {{"GetString", 1.5}, {"WriteLines", 0}, {"ManyValuesOfOneKey/2000", 44.0}, {"ManyValuesOfOneKey/8000", 150.0}},
        {{"IdleWriterCpu", "the processor time of a writer with nothing to write; doing "
                           "nothing, a baseline would cost none"}});
}
