/// \file The volume law over one 10 ms stereo frame at 48 kHz (960 samples) at volumes 25, 50 and 100, against a
/// naive std::transform loop of the same law over the same frame.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Rtc/Audio/RTCAudioVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr size_t Samples = 960;

std::vector<int16> Frame()
{
    const std::vector<uint16_t>& Bytes = TavBench::RandomBytes<uint16_t, Samples>();
    return std::vector<int16>(Bytes.begin(), Bytes.end());
}

// Whether a frame's first and last samples are the law's, to a unit of rounding: each timed call's, on both sides.
bool HasEnds(const std::vector<int16>& Work, const std::vector<int16>& Want)
{
    return std::abs(int32(Work.front()) - int32(Want.front())) <= 1 &&
           std::abs(int32(Work.back()) - int32(Want.back())) <= 1;
}

std::vector<int16> NaiveLaw(std::vector<int16> Work, float Volume)
{
    const float Gain = std::clamp(Volume * 0.02f, 0.0f, 2.0f);
    std::transform(Work.begin(), Work.end(), Work.begin(),
                   [Gain](int16 Sample) { return int16(std::clamp(int32(float(Sample) * Gain), -32768, 32767)); });
    return Work;
}

void TavVolume(benchmark::State& State)
{
    const float Volume = float(State.range(0));
    const std::vector<int16> Source = Frame();
    const std::vector<int16> Want = NaiveLaw(Source, Volume);
    std::vector<int16> Work = Source;
    int64_t Applied = 0;
    for (auto _ : State)
    {
        std::copy(Source.begin(), Source.end(), Work.begin());
        ApplyAudioVolume(Work.data(), int32(Work.size()), Volume);
        benchmark::DoNotOptimize(Work.data());
        benchmark::ClobberMemory();
        Applied += HasEnds(Work, Want);
    }
    TavBench::RequireEvery(State, Applied, 1, "a frame's samples differ from the volume law's");
    // The baseline's law, to a unit of rounding.
    bool bSame = true;
    for (size_t Index = 0; Index < Samples; ++Index)
        bSame &= std::abs(int32(Work[Index]) - int32(Want[Index])) <= 1;
    TavBench::Require(State, bSame, "the samples differ from the volume law's");
}

void RefVolume(benchmark::State& State)
{
    const float Volume = float(State.range(0));
    const std::vector<int16> Source = Frame();
    const std::vector<int16> Want = NaiveLaw(Source, Volume);
    std::vector<int16> Work = Source;
    int64_t Applied = 0;
    for (auto _ : State)
    {
        std::copy(Source.begin(), Source.end(), Work.begin());
        const float Gain = std::clamp(Volume * 0.02f, 0.0f, 2.0f);
        std::transform(Work.begin(), Work.end(), Work.begin(),
                       [Gain](int16 Sample) { return int16(std::clamp(int32(float(Sample) * Gain), -32768, 32767)); });
        benchmark::DoNotOptimize(Work.data());
        benchmark::ClobberMemory();
        Applied += HasEnds(Work, Want);
    }
    TavBench::RequireEvery(State, Applied, 1, "a frame's samples differ from the volume law's");
    TavBench::Require(State, Work == Want, "the samples differ from the volume law's");
}
} // namespace

BENCHMARK(TavVolume)->Name("Tav_ApplyAudioVolume")->Arg(25)->Arg(50)->Arg(100);
BENCHMARK(RefVolume)->Name("Ref_ApplyAudioVolume")->Arg(25)->Arg(50)->Arg(100);

int main(int Argc, char** Argv)
{
    // Set from pinned runs: some 1.3 times the largest ratio measured and under twice the smallest, so a library side
    // twice as slow misses each (at 50 the gain is one: the library leaves the samples as they are).
    return TavBench::RunWithRatios(Argc, Argv, {{"ApplyAudioVolume", 0.42}, {"ApplyAudioVolume/50", 0.07}});
}
