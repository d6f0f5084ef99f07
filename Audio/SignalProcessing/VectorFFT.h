/// \file FVectorFFT, the four-lane real FFT (32 to 131072 points) built on a half-size complex transform.
#pragma once

#include "Audio/SignalProcessing/AlignedArray.h"
#include "Audio/SignalProcessing/FFTAlgorithm.h"

#include <memory>

// Forward complex transform of M points (M a power of two, at least 16) on split real and imaginary arrays,
// radix 4 with a radix-2 last stage when log2 M is odd, self-sorting (each stage writes the other buffer).
class FVectorComplexFFT
{
public:
    TAV_SDK_HEAP_OBJECT

    explicit FVectorComplexFFT(int32 SizeLog2);

    int32 GetSize() const { return Size; }
    // Transforms Buffer (M real parts, then M imaginary parts; 16-byte aligned) and returns the buffer holding the
    // result: Buffer itself or the object's own work array.
    float* Transform(float* Buffer);

private:
    [[maybe_unused]] int32 SizeLog2;
    int32 Size;
    int32 DoubleSize;
    // Per radix-4 stage, for its m = n/4 twiddle indices p: cos and sin of the angles 1, 2 and 3 times 2 pi p/n,
    // each as a run of m floats (six runs per stage).
    FAlignedFloatArray StageTwiddles;
    FAlignedFloatArray Work;
};

class FVectorFFT final : public IFFTAlgorithm
{
public:
    explicit FVectorFFT(int32 SizeLog2);

    int32 GetSize() const override { return Size; }
    uint8 GetForwardScaling() const override { return 2; }
    uint8 GetInverseScaling() const override { return 4; }
    // Every array 16-byte aligned.
    void RealToComplex(const float* In, float* Out) override;
    // The imaginary parts of bins 0 and N/2 are not used.
    void ComplexToReal(const float* In, float* Out) override;

private:
    int32 Size;
    [[maybe_unused]] int32 SizeLog2;
    FAlignedFloatArray Work;
    // cos and sin of 2 pi k / N for k = 0 .. N/2 - 1: the twiddles of the split between the half-size complex
    // transform and the real spectrum, both directions.
    FAlignedFloatArray SplitCos;
    FAlignedFloatArray SplitSin;
    std::unique_ptr<FVectorComplexFFT> Complex;
};
