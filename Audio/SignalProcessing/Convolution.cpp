/// \file The uniform-partition convolution and its factory.
#include "Audio/SignalProcessing/Convolution.h"

#include "Audio/SignalProcessing/SignalProcessingModule.h"
#include "Core/Logging/LogMacros.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

namespace
{
// Acc += A * B over Floats / 2 interleaved complex bins, two bins per step.
void ComplexMultiplyAdd(const float* A, const float* B, float* Acc, int32 Floats)
{
    // _mm_set_ps takes the highest lane first, so lanes 0 to 3 hold -1, 1, -1, 1: minus for the
    // real parts, plus for the imaginary ones.
    const __m128 Signs = _mm_set_ps(1.0f, -1.0f, 1.0f, -1.0f);
    int32 Index = 0;
    for (; Index + 4 <= Floats; Index += 4)
    {
        const __m128 VA = _mm_loadu_ps(A + Index);
        const __m128 VB = _mm_loadu_ps(B + Index);
        // Real and Imag repeat each bin's part of A in both of its lanes, and Swapped exchanges
        // the parts of B. For 1 + 2i times 3 + 4i the first product is 3, 4 and the second 8, 6;
        // with the signs they add up to -5, 10.
        const __m128 Real = _mm_shuffle_ps(VA, VA, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 Imag = _mm_shuffle_ps(VA, VA, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 Swapped = _mm_shuffle_ps(VB, VB, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 Product = _mm_add_ps(_mm_mul_ps(Real, VB), _mm_mul_ps(_mm_mul_ps(Imag, Swapped), Signs));
        _mm_storeu_ps(Acc + Index, _mm_add_ps(_mm_loadu_ps(Acc + Index), Product));
    }
    // A spectrum of an FFT of size 8 has 10 floats, or 5 bins: two steps above take 4 bins and
    // this loop takes the last.
    for (; Index < Floats; Index += 2)
    {
        const float AR = A[Index], AI = A[Index + 1], BR = B[Index], BI = B[Index + 1];
        Acc[Index] += AR * BR - AI * BI;
        Acc[Index + 1] += AR * BI + AI * BR;
    }
}
} // namespace

FInternedName FUniformPartitionConvolutionFactory::GetName() const
{
    // Built on the first call and shared by later ones.
    static const FInternedName Name = FInternedName::FromWideCString(u"UniformPartitionConvolutionFactory");
    return Name;
}

// Accepts only block sizes that are powers of two, counts above 0, and a block size for which some
// FFT factory is found.
bool FUniformPartitionConvolutionFactory::SupportsSettings(const FConvolutionSettings& Settings) const
{
    if (Settings.BlockSize <= 0 || !std::has_single_bit(uint32(Settings.BlockSize)))
        return false;
    FFFTSettings Fft;
    // The FFT spans two blocks. For a power of two the trailing zero bits are its logarithm, so
    // 256 gives 8 + 1 = 9 and an FFT of 512.
    Fft.SizeLog2 = std::countr_zero(uint32(Settings.BlockSize)) + 1;
    Fft.bAlignedArrays = true;
    Fft.bAllowHardwareAcceleration = Settings.bAllowHardwareAcceleration;
    if (FindFFTFactories(Fft, GetAnyAlgorithmFactoryName().Resolve()).Num() == 0)
        return false;
    return Settings.MaxImpulseResponseLength > 0 && Settings.ImpulseResponseCount > 0 && Settings.OutputCount > 0 &&
           Settings.InputCount > 0;
}

// Returns null, with an error logged, when no FFT can be made or a count is not above 0. The size
// is taken from the trailing zero bits of BlockSize, so the settings should have passed
// SupportsSettings first.
FConvolutionAlgorithmPtr FUniformPartitionConvolutionFactory::CreateAlgorithm(const FConvolutionSettings& Settings)
{
    FFFTSettings Fft;
    Fft.SizeLog2 = Settings.BlockSize == 0 ? 0 : std::countr_zero(uint32(Settings.BlockSize)) + 1;
    Fft.bAlignedArrays = true;
    Fft.bAllowHardwareAcceleration = Settings.bAllowHardwareAcceleration;
    FFFTAlgorithmPtr Algorithm = CreateFFTAlgorithm(Fft, GetAnyAlgorithmFactoryName().Resolve());
    if (!Algorithm)
    {
        TAV_LOG(LogSignalProcessing, Error,
                u"Failed to create uniform partition convolution algorithm due to failed FFT creation");
        return nullptr;
    }
    // No partition ring can be built without them (it would turn modulo 0).
    if (Settings.MaxImpulseResponseLength <= 0 || Settings.InputCount <= 0 || Settings.OutputCount <= 0 ||
        Settings.ImpulseResponseCount <= 0)
    {
        TAV_LOG(LogSignalProcessing, Error,
                u"Failed to create uniform partition convolution algorithm: InputCount=[%d] OutputCount=[%d] "
                u"ImpulseResponseCount=[%d] MaxImpulseResponseLength=[%d] must all be above 0",
                Settings.InputCount, Settings.OutputCount, Settings.ImpulseResponseCount,
                Settings.MaxImpulseResponseLength);
        return nullptr;
    }
    // Ownership moves to a shared pointer only after the checks; on the early return above,
    // Algorithm still holds the FFT.
    TSharedPointer<IFFTAlgorithm> Shared(Algorithm.release());
    return FConvolutionAlgorithmPtr(new FUniformPartitionConvolution(Settings, std::move(Shared)));
}

// Members are initialised in the order of their declaration, so Fft has to be declared after
// BlockSize and SpectrumLength, which still read InFft before it is moved from. An FFT of 512
// gives blocks of 256 and 257 complex bins, or 514 floats. A maximum length of 1000 then needs
// (1000 + 255) / 256 = 4 partitions; int64 keeps that sum from overflowing.
FUniformPartitionConvolution::FUniformPartitionConvolution(const FConvolutionSettings& Settings,
                                                           TSharedPointer<IFFTAlgorithm> InFft)
    : InputCount(Settings.InputCount), OutputCount(Settings.OutputCount),
      ImpulseResponseCount(Settings.ImpulseResponseCount), MaxImpulseResponseLength(Settings.MaxImpulseResponseLength),
      BlockSize(InFft->GetSize() / 2), SpectrumLength(InFft->GetSize() + 2),
      PartitionCount(int32((int64(MaxImpulseResponseLength) + BlockSize - 1) / BlockSize)), Fft(std::move(InFft))
{
    const int32 N = 2 * BlockSize;
    Scratch.SetNumZeroed(SpectrumLength);
    PaddedPartition.SetNumZeroed(N);
    Inputs.AddDefaulted(InputCount);
    for (int32 Index = 0; Index < InputCount; ++Index)
    {
        Inputs[Index].Window.SetNumZeroed(N);
        Inputs[Index].Spectrum.SetNumZeroed(SpectrumLength);
    }
    Outputs.AddDefaulted(OutputCount);
    for (int32 Index = 0; Index < OutputCount; ++Index)
    {
        Outputs[Index].TimeBuffer.SetNumZeroed(N);
        // One accumulator per partition: a block's sound through partition p is due p blocks
        // later, so the ring must reach that far ahead.
        Outputs[Index].Accumulators.AddDefaulted(PartitionCount);
        for (int32 Part = 0; Part < PartitionCount; ++Part)
            Outputs[Index].Accumulators[Part].SetNumZeroed(SpectrumLength);
    }
    ImpulseResponses.AddDefaulted(ImpulseResponseCount);
    for (int32 Index = 0; Index < ImpulseResponseCount; ++Index)
    {
        ImpulseResponses[Index].Partitions.AddDefaulted(PartitionCount);
        for (int32 Part = 0; Part < PartitionCount; ++Part)
            ImpulseResponses[Index].Partitions[Part].SetNumZeroed(SpectrumLength);
    }
    // Outputs start without routes and give silence until SetRouteGain adds one.
    for (int32 Index = 0; Index < OutputCount; ++Index)
        OutputHasNoRoute.Add(true);
}

// Takes one block per input and gives one per output, in three passes: transform the inputs, add
// each route's products into the accumulator rings, then turn each output's current accumulator
// back into samples. All inputs are read before any output is written, so output buffers may be
// the input buffers.
void FUniformPartitionConvolution::ProcessBlock(const float* const* InSamples, float* const* OutSamples)
{
    const size_t BlockBytes = size_t(BlockSize) * sizeof(float);
    for (int32 Index = 0; Index < InputCount; ++Index)
    {
        FInputState& Input = Inputs[Index];
        float* Window = Input.Window.GetData();
        // The window holds the previous block, then the new one. The new block moves to the front
        // only after the transform, ready to be the previous block of the next call.
        std::memcpy(Window + BlockSize, InSamples[Index], BlockBytes);
        Fft->RealToComplex(Window, Input.Spectrum.GetData());
        std::memcpy(Window, InSamples[Index], BlockBytes);
    }
    for (const auto& Route : Routes)
    {
        const FImpulseResponseState& Response = ImpulseResponses[Route.Key.ImpulseResponse];
        // A route whose impulse response is empty adds nothing, but its output still counts as
        // routed.
        if (Response.ActivePartitions == 0)
            continue;
        const float Gain = Route.Value;
        const float* Spectrum = Inputs[Route.Key.Input].Spectrum.GetData();
        float* Scaled = Scratch.GetData();
        // The gain is applied once to the input spectrum instead of once for every partition.
        // Scratch is overwritten for each route.
        for (int32 Index = 0; Index < SpectrumLength; ++Index)
            Scaled[Index] = Gain * Spectrum[Index];
        FOutputState& Output = Outputs[Route.Key.Output];
        for (int32 Part = 0; Part < Response.ActivePartitions; ++Part)
        {
            // Partition p goes to the slot played p blocks from now. With 4 partitions and the
            // ring at 3, partitions 0, 1 and 2 go to slots 3, 0 and 1.
            float* Accumulator = Output.Accumulators[(Output.RingPosition + Part) % PartitionCount].GetData();
            ComplexMultiplyAdd(Scaled, Response.Partitions[Part].GetData(), Accumulator, SpectrumLength);
        }
    }
    for (int32 Index = 0; Index < OutputCount; ++Index)
    {
        FOutputState& Output = Outputs[Index];
        // This slot is now complete: earlier blocks added their later partitions to it, and this
        // block has just added partition 0.
        FAlignedFloatArray& Accumulator = Output.Accumulators[Output.RingPosition];
        if (OutputHasNoRoute[Index])
        {
            // Saves the inverse transform. Whatever earlier blocks left in this slot is dropped by
            // the clearing below.
            std::memset(OutSamples[Index], 0, BlockBytes);
        }
        else
        {
            Fft->ComplexToReal(Accumulator.GetData(), Output.TimeBuffer.GetData());
            // Only the second half is kept. The product is a circular convolution over two blocks,
            // and its wrapped samples fall in the first half.
            std::memcpy(OutSamples[Index], Output.TimeBuffer.GetData() + BlockSize, BlockBytes);
        }
        // After the ring advances, this slot is the farthest ahead and will collect the last
        // partition of the next block, so it must start from zero.
        Accumulator.Zero();
        Output.RingPosition = (Output.RingPosition + 1) % PartitionCount;
    }
}

// Forgets past audio but keeps impulse responses and routes. The ring positions can stay, since
// with every accumulator zero all slots are alike.
void FUniformPartitionConvolution::ResetHistory()
{
    for (int32 Index = 0; Index < InputCount; ++Index)
    {
        Inputs[Index].Window.Zero();
        Inputs[Index].Spectrum.Zero();
    }
    for (int32 Index = 0; Index < OutputCount; ++Index)
    {
        for (int32 Part = 0; Part < PartitionCount; ++Part)
            Outputs[Index].Accumulators[Part].Zero();
        Outputs[Index].TimeBuffer.Zero();
    }
}

int32 FUniformPartitionConvolution::GetImpulseResponseLength(int32 Index) const
{
    // Gives the length as stored, after any truncation, and 0 for an index out of range.
    return Index >= 0 && Index < ImpulseResponseCount ? ImpulseResponses[Index].Length : 0;
}

// Splits the samples into blocks and stores the spectrum of each for ProcessBlock. Null samples or
// a Count of 0 or less leave the response empty.
void FUniformPartitionConvolution::SetImpulseResponse(int32 Index, const float* Samples, int32 Count)
{
    if (Index < 0 || Index >= ImpulseResponseCount)
        return;
    // The maximum length rounded up to whole partitions: 1000 with blocks of 256 allows 1024
    // samples.
    const int32 Capacity = PartitionCount * BlockSize;
    if (Count > Capacity)
    {
        TAV_LOG(LogSignalProcessing, Warning,
                u"Truncating impulse response of %d samples to maximum length of %d samples", Count, Capacity);
        Count = Capacity;
    }
    if (Count < 0 || Samples == nullptr)
        Count = 0;
    FImpulseResponseState& Response = ImpulseResponses[Index];
    Response.Length = Count;
    // Clears all partitions, not just those about to be filled, so nothing of a longer earlier
    // response remains.
    for (int32 Part = 0; Part < PartitionCount; ++Part)
        Response.Partitions[Part].Zero();
    // Rounds up: 600 samples in blocks of 256 use 3 partitions, which take 256, 256 and 88
    // samples.
    Response.ActivePartitions = (Count + BlockSize - 1) / BlockSize;
    float* Padded = PaddedPartition.GetData();
    for (int32 Part = 0; Part < Response.ActivePartitions; ++Part)
    {
        const int32 Begin = Part * BlockSize;
        const int32 Taken = std::min(Count, Begin + BlockSize) - Begin;
        // The second half must be zero so that wrapping stays within the half ProcessBlock
        // discards. Clearing on each pass also zeroes the rest of a short last partition.
        PaddedPartition.Zero();
        std::memcpy(Padded, Samples + Begin, size_t(Taken) * sizeof(float));
        Fft->RealToComplex(Padded, Response.Partitions[Part].GetData());
    }
}

bool FUniformPartitionConvolution::IsOutputRouted(int32 Output) const
{
    for (const auto& Route : Routes)
    {
        if (Route.Key.Output == Output)
            return true;
    }
    return false;
}

// Routes holds only gains that are neither 0 nor NaN, so ProcessBlock spends no time on silent
// routes. Negative gains are kept, and indices out of range are ignored.
void FUniformPartitionConvolution::SetRouteGain(int32 Input, int32 ImpulseResponse, int32 Output, float Gain)
{
    if (Input < 0 || Input >= InputCount || ImpulseResponse < 0 || ImpulseResponse >= ImpulseResponseCount ||
        Output < 0 || Output >= OutputCount)
        return;
    const FRouteKey Key{Input, ImpulseResponse, Output};
    if (Gain != 0.0f && !std::isnan(Gain))
    {
        Routes.Add(Key, Gain);
        OutputHasNoRoute[Output] = false;
        return;
    }
    Routes.Remove(Key);
    // Another input or impulse response may still feed this output, so the flag comes from a
    // search of the remaining routes, made after the removal.
    OutputHasNoRoute[Output] = !IsOutputRouted(Output);
}

float FUniformPartitionConvolution::GetRouteGain(int32 Input, int32 ImpulseResponse, int32 Output) const
{
    // Indices out of range also give 0, because SetRouteGain never stores a route for them.
    const float* Gain = Routes.Find(FRouteKey{Input, ImpulseResponse, Output});
    return Gain ? *Gain : 0.0f;
}
