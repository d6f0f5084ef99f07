/// \file Both real FFTs against FFTW's single-precision real transforms (r2c / c2r, FFTW_MEASURE, the same
/// interleaved N/2 + 1 bin layout) at 256, 1024 and 4096 points; prints the ratios. FFTW's inverse destroys its input,
/// which the library's keeps: each of its timed calls is handed the bins afresh, a copy of N/2 + 1 bins (cheaper here
/// than a plan made with FFTW_PRESERVE_INPUT), so that every call transforms the same bins. Every timed call's output
/// is checked on both sides: the forward's bin 1 against the DFT's sum, the inverse's sample 1 against the input (at
/// each side's scale).
#include "Audio/SignalProcessing/SignalProcessingModule.h"
#include "Bench/Support/BenchSupport.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
float* AlignedFloats(size_t Count)
{
    float* Block = static_cast<float*>(std::aligned_alloc(16, ((Count * sizeof(float) + 15) / 16) * 16));
    for (size_t Index = 0; Index < Count; ++Index)
        Block[Index] = float((Index * 7919) % 1000) / 1000.0f - 0.5f;
    return Block;
}

// The work done: the forward bins are FFTW's, and the inverse gives back the input at one scale.
bool MatchesFftw(IFFTAlgorithm& Fft, int32 N)
{
    float* Input = AlignedFloats(N);
    float* Bins = AlignedFloats(N + 2);
    float* Back = AlignedFloats(N);
    Fft.RealToComplex(Input, Bins);
    std::vector<float> Want(size_t(N) + 2);
    float* Time = static_cast<float*>(fftwf_malloc(sizeof(float) * N));
    fftwf_complex* Out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (N / 2 + 1)));
    fftwf_plan Plan = fftwf_plan_dft_r2c_1d(N, Time, Out, FFTW_ESTIMATE);
    std::copy(Input, Input + N, Time);
    fftwf_execute(Plan);
    std::memcpy(Want.data(), Out, Want.size() * sizeof(float));
    fftwf_destroy_plan(Plan);
    fftwf_free(Time);
    fftwf_free(Out);
    double Largest = 0.0, Error = 0.0;
    for (size_t Index = 0; Index < Want.size(); ++Index)
    {
        Largest = std::max(Largest, double(std::fabs(Want[Index])));
        Error = std::max(Error, double(std::fabs(Want[Index] - Bins[Index])));
    }
    Fft.ComplexToReal(Bins, Back);
    double Dot = 0.0, Norm = 0.0;
    for (int32 Index = 0; Index < N; ++Index)
    {
        Dot += double(Back[Index]) * Input[Index];
        Norm += double(Input[Index]) * Input[Index];
    }
    const double Scale = Dot / Norm;
    double BackError = 0.0;
    for (int32 Index = 0; Index < N; ++Index)
        BackError = std::max(BackError, std::fabs(Back[Index] - Scale * Input[Index]) / std::fabs(Scale));
    std::free(Input);
    std::free(Bins);
    std::free(Back);
    return Error <= 1e-4 * Largest && BackError <= 1e-4 && Scale > 0.0;
}

// The input both sides transform.
float InputAt(int32 Index)
{
    return float((Index * 7919) % 1000) / 1000.0f - 0.5f;
}

// Bin 1 of the input's DFT, from the sum itself: what every forward call must give.
struct FBinOne
{
    explicit FBinOne(int32 N)
    {
        for (int32 Index = 0; Index < N; ++Index)
        {
            const double Angle = -2.0 * 3.14159265358979323846 * double(Index) / double(N);
            Real += InputAt(Index) * std::cos(Angle);
            Imaginary += InputAt(Index) * std::sin(Angle);
        }
    }
    bool Is(float GotReal, float GotImaginary) const
    {
        return std::fabs(GotReal - Real) <= 1e-2 && std::fabs(GotImaginary - Imaginary) <= 1e-2;
    }
    double Real = 0.0;
    double Imaginary = 0.0;
};

// Whether an inverse call gave back the input's sample 1 at the side's Scale.
bool IsInputBack(const float* Time, double Scale)
{
    return std::fabs(Time[1] / Scale - InputAt(1)) <= 1e-4;
}

void Library(benchmark::State& State, const char16_t* Factory, bool bInverse)
{
    FModuleRegistry::Get().LoadModule(u"SignalProcessing");
    const int32 N = int32(State.range(0));
    FFFTAlgorithmPtr Fft = CreateFFTAlgorithm(FFFTSettings{std::countr_zero(uint32(N)), true, false},
                                              FInternedName::FromWideCString(Factory));
    if (!TavBench::Require(State, Fft != nullptr, "no FFT") ||
        !TavBench::Require(State, MatchesFftw(*Fft, N), "the transform differs from FFTW's"))
        return;
    float* Time = AlignedFloats(N);
    float* Bins = AlignedFloats(N + 2);
    Fft->RealToComplex(Time, Bins);
    // The library's inverse scale, read off one call before the loop (MatchesFftw has checked it is one scale).
    std::vector<float> Back(static_cast<size_t>(N));
    Fft->ComplexToReal(Bins, Back.data());
    const double Scale = double(Back[1]) / InputAt(1);
    const FBinOne Want(N);
    int64_t Right = 0;
    for (auto _ : State)
    {
        if (bInverse)
            Fft->ComplexToReal(Bins, Time);
        else
            Fft->RealToComplex(Time, Bins);
        benchmark::DoNotOptimize(Bins);
        benchmark::DoNotOptimize(Time);
        benchmark::ClobberMemory();
        Right += bInverse ? IsInputBack(Time, Scale) : Want.Is(Bins[2], Bins[3]);
    }
    TavBench::RequireEvery(State, Right, 1,
                           bInverse ? "an inverse did not give back the input" : "a forward bin is not the DFT's");
    std::free(Time);
    std::free(Bins);
}

void Fftw(benchmark::State& State, bool bInverse)
{
    const int32 N = int32(State.range(0));
    float* Time = static_cast<float*>(fftwf_malloc(sizeof(float) * N));
    fftwf_complex* Bins = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (N / 2 + 1)));
    fftwf_plan Plan = bInverse ? fftwf_plan_dft_c2r_1d(N, Bins, Time, FFTW_MEASURE)
                               : fftwf_plan_dft_r2c_1d(N, Time, Bins, FFTW_MEASURE);
    for (int32 Index = 0; Index < N; ++Index)
        Time[Index] = InputAt(Index);
    fftwf_plan Forward = fftwf_plan_dft_r2c_1d(N, Time, Bins, FFTW_ESTIMATE);
    fftwf_execute(Forward);
    const FBinOne Want(N);
    int64_t Right = 0;
    std::vector<fftwf_complex> Kept(size_t(N / 2 + 1));
    std::memcpy(Kept.data(), Bins, Kept.size() * sizeof(fftwf_complex));
    for (auto _ : State)
    {
        if (bInverse)
            std::memcpy(Bins, Kept.data(), Kept.size() * sizeof(fftwf_complex));
        fftwf_execute(Plan);
        benchmark::DoNotOptimize(Bins);
        benchmark::DoNotOptimize(Time);
        benchmark::ClobberMemory();
        // FFTW's inverse is unnormalised: it gives back the input times N.
        Right += bInverse ? IsInputBack(Time, double(N)) : Want.Is(Bins[1][0], Bins[1][1]);
    }
    TavBench::RequireEvery(State, Right, 1,
                           bInverse ? "an inverse did not give back the input" : "a forward bin is not the DFT's");
    fftwf_destroy_plan(Forward);
    fftwf_destroy_plan(Plan);
    fftwf_free(Time);
    fftwf_free(Bins);
}

void TavVectorForward(benchmark::State& State)
{
    Library(State, u"FVectorFFTFactory", false);
}
void TavVectorInverse(benchmark::State& State)
{
    Library(State, u"FVectorFFTFactory", true);
}
void TavRadixForward(benchmark::State& State)
{
    Library(State, u"OriginalFFT_Deprecated", false);
}
void TavRadixInverse(benchmark::State& State)
{
    Library(State, u"OriginalFFT_Deprecated", true);
}
void RefForward(benchmark::State& State)
{
    Fftw(State, false);
}
void RefInverse(benchmark::State& State)
{
    Fftw(State, true);
}
} // namespace

BENCHMARK(TavVectorForward)->Name("Tav_VectorForward")->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(RefForward)->Name("Ref_VectorForward")->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(TavVectorInverse)->Name("Tav_VectorInverse")->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(RefInverse)->Name("Ref_VectorInverse")->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(TavRadixForward)->Name("Tav_RadixForward")->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(RefForward)->Name("Ref_RadixForward")->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(TavRadixInverse)->Name("Tav_RadixInverse")->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(RefInverse)->Name("Ref_RadixInverse")->Arg(256)->Arg(1024)->Arg(4096);

int main(int Argc, char** Argv)
{
    // The vector FFT's target is 2x FFTW. The radix-2 transform's sits between the largest ratio of several full runs
    // on a loaded machine and twice the smallest: a library side twice as slow misses it.
    return TavBench::RunWithRatios(
        Argc, Argv, {{"VectorForward", 2.0}, {"VectorInverse", 2.0}, {"RadixForward", 21.0}, {"RadixInverse", 21.0}});
}
