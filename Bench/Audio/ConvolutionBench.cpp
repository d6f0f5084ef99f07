/// \file The uniform-partition convolution (one input into two outputs) against direct-form convolution of the
/// same two routes, for blocks of 128 to 1024 samples and responses of 4096 and 48000 samples. Besides the ratios
/// it prints the real-time factor at 48 kHz and the response length from which the partitioned form is faster.
#include "Audio/SignalProcessing/SignalProcessingModule.h"
#include "Bench/Support/BenchSupport.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <xmmintrin.h>

namespace
{
std::vector<float> Noise(size_t Count, uint32 Seed)
{
    std::vector<float> Out(Count);
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<float> Uniform(-1.0f, 1.0f);
    for (float& Value : Out)
        Value = Uniform(Random);
    return Out;
}

FConvolutionAlgorithmPtr MakeConvolution(int32 BlockSize, int32 Length)
{
    FModuleRegistry::Get().LoadModule(u"SignalProcessing");
    void* Found = FModularFeatureRegistry::Get()->GetImplementation(GetConvolutionFactoryFeatureName(), 0);
    auto* Factory = static_cast<IConvolutionAlgorithmFactory*>(static_cast<IModularFeature*>(Found));
    FConvolutionAlgorithmPtr Algorithm =
        Factory->CreateAlgorithm(FConvolutionSettings{false, BlockSize, 1, 2, 2, Length});
    const std::vector<float> A = Noise(Length, 1), B = Noise(Length, 2);
    Algorithm->SetImpulseResponse(0, A.data(), Length);
    Algorithm->SetImpulseResponse(1, B.data(), Length);
    Algorithm->SetRouteGain(0, 0, 0, 1.0f);
    Algorithm->SetRouteGain(0, 1, 1, 0.5f);
    return Algorithm;
}

// Whether a block of output holds sound: each timed call's two outputs are looked at so on both sides, stopping at
// the first sample that is not silent.
bool Sounds(const float* Samples, int32 Count)
{
    return std::any_of(Samples, Samples + Count, [](float Sample) { return Sample != 0.0f; });
}

void Partitioned(benchmark::State& State)
{
    const int32 BlockSize = int32(State.range(0)), Length = int32(State.range(1));
    FConvolutionAlgorithmPtr Algorithm = MakeConvolution(BlockSize, Length);
    float* In = static_cast<float*>(std::aligned_alloc(16, BlockSize * sizeof(float)));
    float* OutA = static_cast<float*>(std::aligned_alloc(16, BlockSize * sizeof(float)));
    float* OutB = static_cast<float*>(std::aligned_alloc(16, BlockSize * sizeof(float)));
    const std::vector<float> Input = Noise(BlockSize, 3);
    std::copy(Input.begin(), Input.end(), In);
    const float* Ins[1] = {In};
    float* Outs[2] = {OutA, OutB};
    int64_t Convolved = 0;
    for (auto _ : State)
    {
        Algorithm->ProcessBlock(Ins, Outs);
        benchmark::ClobberMemory();
        Convolved += Sounds(OutA, BlockSize) && Sounds(OutB, BlockSize);
    }
    TavBench::RequireEvery(State, Convolved, 1, "an output is silent: a block was not convolved");
    // Seconds of 48 kHz audio processed per second of work.
    State.counters["RealTime48k"] =
        benchmark::Counter(double(BlockSize) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    std::free(In);
    std::free(OutA);
    std::free(OutB);
}

// Direct form: for each new sample, a four-lane dot product with each response over a history line.
void Direct(benchmark::State& State)
{
    const int32 BlockSize = int32(State.range(0)), Length = int32(State.range(1));
    const std::vector<float> A = Noise(Length, 1), B = Noise(Length, 2);
    // Reversed responses and a history of Length - 1 + BlockSize samples make each output one contiguous dot product.
    std::vector<float> RevA(A.rbegin(), A.rend()), RevB(B.rbegin(), B.rend());
    std::vector<float> History(size_t(Length) - 1 + BlockSize, 0.0f), OutA(BlockSize), OutB(BlockSize);
    const std::vector<float> Input = Noise(BlockSize, 3);
    int64_t Convolved = 0;
    for (auto _ : State)
    {
        std::copy(History.end() - (Length - 1), History.end(), History.begin());
        std::copy(Input.begin(), Input.end(), History.begin() + (Length - 1));
        for (int32 N = 0; N < BlockSize; ++N)
        {
            const float* X = History.data() + N;
            // Four lanes at a time, as the library's own loops run.
            __m128 LanesA = _mm_setzero_ps(), LanesB = _mm_setzero_ps();
            int32 K = 0;
            for (; K + 4 <= Length; K += 4)
            {
                const __m128 Samples = _mm_loadu_ps(X + K);
                LanesA = _mm_add_ps(LanesA, _mm_mul_ps(_mm_loadu_ps(RevA.data() + K), Samples));
                LanesB = _mm_add_ps(LanesB, _mm_mul_ps(_mm_loadu_ps(RevB.data() + K), Samples));
            }
            alignas(16) float A4[4], B4[4];
            _mm_store_ps(A4, LanesA);
            _mm_store_ps(B4, LanesB);
            float SumA = A4[0] + A4[1] + A4[2] + A4[3], SumB = B4[0] + B4[1] + B4[2] + B4[3];
            for (; K < Length; ++K)
            {
                SumA += RevA[K] * X[K];
                SumB += RevB[K] * X[K];
            }
            OutA[N] = SumA;
            OutB[N] = 0.5f * SumB;
        }
        benchmark::DoNotOptimize(OutA.data());
        benchmark::DoNotOptimize(OutB.data());
        benchmark::ClobberMemory();
        Convolved += Sounds(OutA.data(), BlockSize) && Sounds(OutB.data(), BlockSize);
    }
    TavBench::RequireEvery(State, Convolved, 1, "an output is silent: a block was not convolved");
    State.counters["RealTime48k"] =
        benchmark::Counter(double(BlockSize) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void Sizes(benchmark::internal::Benchmark* Bench)
{
    for (int64_t BlockSize : {128, 256, 512, 1024})
    {
        for (int64_t Length : {16, 32, 64, 256, 1024, 4096, 48000})
            Bench->Args({BlockSize, Length});
    }
}
} // namespace

BENCHMARK(Partitioned)->Name("Tav_Convolution")->Apply(Sizes);
BENCHMARK(Direct)->Name("Ref_Convolution")->Apply(Sizes);

int main(int Argc, char** Argv)
{
    // With 48000-sample responses, blocks of 256 and more: some 1.3 times the largest ratio of pinned runs (0.036,
    // 0.018 and 0.0096) and under twice the smallest, so a convolver twice as slow misses each. The other rows show
    // the crossover, the shortest response length whose ratio is below 1.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"Convolution", 0},
                                    {"Convolution/256/48000", 0.05},
                                    {"Convolution/512/48000", 0.025},
                                    {"Convolution/1024/48000", 0.013}});
}
