/// \file The radix-2 real FFT.
#include "Audio/SignalProcessing/Radix2FFT.h"

#include <cmath>
#include <utility>

#include <emmintrin.h>

namespace Radix2
{
uint32 ReverseBits(uint32 Value, int32 Bits)
{
    Value = ((Value >> 1) & 0x55555555u) | ((Value & 0x55555555u) << 1);
    Value = ((Value >> 2) & 0x33333333u) | ((Value & 0x33333333u) << 2);
    Value = ((Value >> 4) & 0x0F0F0F0Fu) | ((Value & 0x0F0F0F0Fu) << 4);
    Value = ((Value >> 8) & 0x00FF00FFu) | ((Value & 0x00FF00FFu) << 8);
    Value = (Value >> 16) | (Value << 16);
    return Bits > 0 ? Value >> (32 - Bits) : 0;
}

namespace
{
int32 Log2Of(int32 N)
{
    int32 Bits = 0;
    while ((1 << Bits) < N)
        ++Bits;
    return Bits;
}
} // namespace

void BitReversePermute(float* Re, float* Im, int32 N)
{
    const int32 Bits = Log2Of(N);
    for (int32 Index = 0; Index < N; ++Index)
    {
        const int32 Reversed = int32(ReverseBits(uint32(Index), Bits));
        if (Index < Reversed)
        {
            std::swap(Re[Index], Re[Reversed]);
            std::swap(Im[Index], Im[Reversed]);
        }
    }
}

void ButterflyPasses(float* Re, float* Im, int32 N)
{
    constexpr float Pi = 3.14159265358979323846f;
    for (int32 Span = 2; Span <= N; Span <<= 1)
    {
        const int32 Half = Span / 2;
        const float C = std::cos(Pi / float(Half));
        const float S = std::sin(Pi / float(Half));
        float WRe = 1.0f;
        float WIm = 0.0f;
        for (int32 K = 0; K < Half; ++K)
        {
            for (int32 U = K; U < N; U += Span)
            {
                const int32 V = U + Half;
                const float TRe = WRe * Re[V] - WIm * Im[V];
                const float TIm = WRe * Im[V] + WIm * Re[V];
                Re[V] = Re[U] - TRe;
                Im[V] = Im[U] - TIm;
                Re[U] += TRe;
                Im[U] += TIm;
            }
            // w *= (c - i s)
            const float NextRe = WRe * C + WIm * S;
            WIm = WIm * C - WRe * S;
            WRe = NextRe;
        }
    }
}

void Forward(float* Re, float* Im, int32 N)
{
    BitReversePermute(Re, Im, N);
    ButterflyPasses(Re, Im, N);
}

void Inverse(float* Re, float* Im, int32 N)
{
    for (int32 Index = 0; Index < N; ++Index)
        Im[Index] = -Im[Index];
    Forward(Re, Im, N);
    const float Scale = 1.0f / float(N);
    for (int32 Index = 0; Index < N; ++Index)
    {
        Re[Index] *= Scale;
        Im[Index] *= -Scale;
    }
}
} // namespace Radix2

FRadix2FFT::FRadix2FFT(int32 InSizeLog2) : Size(1 << InSizeLog2), SizeLog2(InSizeLog2), BinCount(Size / 2 + 1)
{
    RealWork.SetNumUninitialized(Size);
    ImagWork.SetNumUninitialized(Size);
}

void FRadix2FFT::RealToComplex(const float* In, float* Out)
{
    float* Re = RealWork.GetData();
    float* Im = ImagWork.GetData();
    for (int32 Index = 0; Index < Size; ++Index)
    {
        Re[Radix2::ReverseBits(uint32(Index), SizeLog2)] = In[Index];
        Im[Index] = 0.0f;
    }
    Radix2::ButterflyPasses(Re, Im, Size);
    for (int32 Bin = 0; Bin < BinCount; ++Bin)
    {
        Out[2 * Bin] = Re[Bin];
        Out[2 * Bin + 1] = Im[Bin];
    }
    Out[1] = 0.0f;
    Out[Size + 1] = 0.0f;
}

void FRadix2FFT::ComplexToReal(const float* In, float* Out)
{
    float* Re = RealWork.GetData();
    float* Im = ImagWork.GetData();
    const int32 Half = Size / 2;
    for (int32 Bin = 0; Bin < BinCount; ++Bin)
    {
        Re[Bin] = In[2 * Bin];
        Im[Bin] = In[2 * Bin + 1];
    }
    for (int32 J = 1; J < Half; ++J)
    {
        Re[Half + J] = Re[Half - J];
        Im[Half + J] = -Im[Half - J];
    }
    Radix2::BitReversePermute(Re, Im, Size);
    for (int32 Index = 0; Index < Size; ++Index)
        Im[Index] = -Im[Index];
    Radix2::ButterflyPasses(Re, Im, Size);
    const __m128 Scale = _mm_set1_ps(1.0f / float(Size));
    for (int32 Index = 0; Index < Size; Index += 4)
        _mm_storeu_ps(Out + Index, _mm_mul_ps(_mm_load_ps(Re + Index), Scale));
}
