/// \file FRadix2FFT, the scalar radix-2 real FFT (4 to 2^29 points), and the radix-2 passes it shares with the
/// adaptive filter's full-length complex transforms.
#pragma once

#include "Audio/SignalProcessing/AlignedArray.h"
#include "Audio/SignalProcessing/FFTAlgorithm.h"

namespace Radix2
{
// Index with the low Bits bits of Value reversed.
uint32 ReverseBits(uint32 Value, int32 Bits);
// Swaps every element with its bit-reversed index, N a power of two.
void BitReversePermute(float* Re, float* Im, int32 N);
// In place, forward sign, unscaled, on bit-reversed input. The twiddles come from one single-precision sine and
// cosine per pass and a running complex product, so they drift slowly with N.
void ButterflyPasses(float* Re, float* Im, int32 N);
// Full-length complex transforms in natural order: forward unscaled; inverse scaled by 1/N.
void Forward(float* Re, float* Im, int32 N);
void Inverse(float* Re, float* Im, int32 N);
} // namespace Radix2

class FRadix2FFT final : public IFFTAlgorithm
{
public:
    explicit FRadix2FFT(int32 SizeLog2);

    int32 GetSize() const override { return Size; }
    uint8 GetForwardScaling() const override { return 2; }
    uint8 GetInverseScaling() const override { return 4; }
    void RealToComplex(const float* In, float* Out) override;
    // The imaginary parts of bins 0 and N/2 are not used.
    void ComplexToReal(const float* In, float* Out) override;

private:
    int32 Size;
    int32 SizeLog2;
    int32 BinCount;
    FAlignedFloatArray RealWork;
    FAlignedFloatArray ImagWork;
};
