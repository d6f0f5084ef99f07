/// \file The adaptive spectrum filter and its parts.
#include "Audio/SignalProcessing/AdaptiveSpectrumFilter.h"

#include "Audio/SignalProcessing/Radix2FFT.h"

#include <cmath>
#include <cstring>

namespace
{
// Doubles from 2 until Count is reached, so 7 gives 8 and a Count of 2 or less gives 2. The bound
// of 2^30 stops the doubling before int32 overflows; a larger Count gets 2^30.
int32 PowerOfTwoAtLeast(int64 Count)
{
    int32 N = 2;
    while (N < Count && N < (1 << 30))
        N *= 2;
    return N;
}

// Padded always ends with exactly N elements, zero after the samples. Samples is not read when
// Count is 0 or less, and no more than N samples are copied.
void CopyPadded(FAlignedFloatArray& Padded, const float* Samples, int32 Count, int32 N)
{
    Padded.SetNumUninitialized(N);
    Padded.Zero();
    if (Count > 0)
        std::memcpy(Padded.GetData(), Samples, size_t(Count < N ? Count : N) * sizeof(float));
}
} // namespace

void FComplexSpectrum::Resize(int32 Bins)
{
    Re.SetNumUninitialized(Bins);
    Im.SetNumUninitialized(Bins);
    Re.Zero();
    Im.Zero();
}

void FCrossSpectrum::Compute(const float* X, int32 XCount, const float* Y, int32 YCount, FComplexSpectrum& Out)
{
    // Two blocks of 4 have 4 + 4 - 1 = 7 lags, so N is 8 and no lag wraps onto another. The sum is
    // made in int64 so that large counts cannot overflow.
    const int32 N = PowerOfTwoAtLeast(int64(XCount) + YCount - 1);
    CopyPadded(PaddedX, X, XCount, N);
    CopyPadded(PaddedY, Y, YCount, N);
    A.Resize(N);
    B.Resize(N);
    // Only the real parts are filled; the imaginary parts must be zero for a real signal, and
    // Resize has just made them so.
    std::memcpy(A.Re.GetData(), PaddedX.GetData(), size_t(N) * sizeof(float));
    std::memcpy(B.Re.GetData(), PaddedY.GetData(), size_t(N) * sizeof(float));
    Radix2::Forward(A.Re.GetData(), A.Im.GetData(), N);
    Radix2::Forward(B.Re.GetData(), B.Im.GetData(), N);
    Out.Resize(N);
    for (int32 Bin = 0; Bin < N; ++Bin)
    {
        const float AR = A.Re[Bin], AI = A.Im[Bin], BR = B.Re[Bin], BI = B.Im[Bin];
        // With A = 1 + 2i and B = 3 + 4i this gives 3 + 8 = 11 and 6 - 4 = 2, which is A times 3 -
        // 4i.
        Out.Re[Bin] = AR * BR + AI * BI;
        Out.Im[Bin] = AI * BR - AR * BI;
    }
}

// The spectrum needs at least 2 * BlockSize - 1 bins, or the filtered piece would wrap around and
// its tail would not fit.
void FBlockSpectrumFilter::SetFilter(const FComplexSpectrum& Spectrum, int32 InBlockSize)
{
    Filter.Re = Spectrum.Re;
    Filter.Im = Spectrum.Im;
    Work.Resize(Filter.Num());
    BlockSize = InBlockSize;
    Tail.SetNumUninitialized(BlockSize);
    Tail.Zero();
    Padded.SetNumZeroed(Filter.Num());
}

void FBlockSpectrumFilter::Process(float* Samples, int32 Count)
{
    if (BlockSize <= 0 || Count <= 0)
        return;
    int32 Offset = 0;
    for (; Offset + BlockSize <= Count; Offset += BlockSize)
        ProcessPiece(Samples + Offset, BlockSize);
    if (Offset < Count)
        ProcessPiece(Samples + Offset, Count - Offset);
}

void FBlockSpectrumFilter::ProcessPiece(float* Samples, int32 Count)
{
    const int32 N = Filter.Num();
    float* Pad = Padded.GetData();
    Padded.Zero();
    std::memcpy(Pad, Samples, size_t(Count) * sizeof(float));
    float* WR = Work.Re.GetData();
    float* WI = Work.Im.GetData();
    std::memcpy(WR, Pad, size_t(N) * sizeof(float));
    Work.Im.Zero();
    Radix2::Forward(WR, WI, N);
    for (int32 Bin = 0; Bin < N; ++Bin)
    {
        // The new real part waits in R because the next line still needs the old WR[Bin].
        const float R = WR[Bin] * Filter.Re[Bin] - WI[Bin] * Filter.Im[Bin];
        WI[Bin] = WR[Bin] * Filter.Im[Bin] + WI[Bin] * Filter.Re[Bin];
        WR[Bin] = R;
    }
    Radix2::Inverse(WR, WI, N);
    std::memcpy(Samples, WR, size_t(Count) * sizeof(float));
    // The tail holds BlockSize - 1 samples of overlap; the piece may be shorter than it.
    const int32 TailCount = BlockSize - 1;
    for (int32 Index = 0; Index < TailCount && Index < Count; ++Index)
        Samples[Index] += Tail[Index];
    for (int32 Index = 0; Index < TailCount; ++Index)
        Tail[Index] = Count + Index < N ? WR[Count + Index] : 0.0f;
}

FAdaptiveSpectrumFilter::FAdaptiveSpectrumFilter(float InStepFactor, int32 InBlockSize)
    : BlockSize(InBlockSize > 0 ? InBlockSize : 1), StepFactor(InStepFactor)
{
    // A block of B samples through a filter of B samples gives 2B - 1 samples, hence the bin
    // count. Current starts as all ones, which leaves the signal's spectrum as it is.
    const int32 N = PowerOfTwoAtLeast(2 * int64(BlockSize) - 1);
    Delta.Resize(N);
    Current.Resize(N);
    for (int32 Bin = 0; Bin < N; ++Bin)
        Current.Re[Bin] = 1.0f;
    BlockFilter.SetFilter(Current, BlockSize);
    ReferenceBlock.SetNumZeroed(BlockSize);
}

// Moves Current by one Delta while planned steps remain, then filters the block in place. With no
// steps left the filter is not set again, so its overlap tail carries over.
void FAdaptiveSpectrumFilter::Step(float* Block)
{
    if (StepsLeft > 0)
    {
        for (int32 Bin = 0; Bin < Current.Num(); ++Bin)
        {
            Current.Re[Bin] += Delta.Re[Bin];
            Current.Im[Bin] += Delta.Im[Bin];
        }
        --StepsLeft;
        BlockFilter.SetFilter(Current, BlockSize);
    }
    BlockFilter.Process(Block, BlockSize);
}

void FAdaptiveSpectrumFilter::Process(float* Samples, int32 Count)
{
    if (Samples == nullptr)
        return;
    // The constructor keeps BlockSize at 1 or more, so the division is defined; a negative Count
    // gives no blocks.
    const int32 Blocks = Count / BlockSize;
    for (int32 BlockIndex = 0; BlockIndex < Blocks; ++BlockIndex)
    {
        float* Block = Samples + BlockIndex * BlockSize;
        if (UpdateCounter != 0)
        {
            Step(Block);
            --UpdateCounter;
            continue;
        }
        ReferenceBlock.Zero();
        if (Reference.MixNewest(ReferenceBlock.GetData(), BlockSize) > 0)
        {
            // Must come before Step, which overwrites Block with the filtered samples. The new
            // plan is made after Step, from the Current it leaves, and so first acts on the next
            // block.
            Cross.Compute(ReferenceBlock.GetData(), BlockSize, Block, BlockSize, Target);
            Step(Block);
            // A step factor that is not above 0 plans no steps.
            const float Steps = StepFactor > 0.0f ? std::ceil(1.0f / StepFactor) : 0.0f;
            // The cast is made only for values that fit int32. A factor of 0.25 plans 4 steps; one
            // of 1e-10 would ask for 1e10 and gets MaxInt32.
            StepsLeft = Steps < 2147483520.0f ? int32(Steps) : MaxInt32;
            for (int32 Bin = 0; Bin < Current.Num() && Bin < Target.Num(); ++Bin)
            {
                // With a factor of 0.25, Current 1 and Target 2, Delta is 0.25 and the four
                // planned steps end at 2.
                Delta.Re[Bin] = (Target.Re[Bin] - Current.Re[Bin]) * StepFactor;
                Delta.Im[Bin] = (Target.Im[Bin] - Current.Im[Bin]) * StepFactor;
            }
        }
        else
        {
            // Without reference audio the old plan goes on until its steps run out, and Target
            // keeps its last value.
            Step(Block);
        }
        UpdateCounter = UpdatePeriod - 1;
    }
}
