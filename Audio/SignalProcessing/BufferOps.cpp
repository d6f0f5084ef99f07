/// \file Gain ramps, mixing, average level and channel matrices.
#include "Audio/SignalProcessing/BufferOps.h"

#include <cmath>

// Scales, mixes, measures and re-channels float buffers with SSE, finishing leftover samples one
// at a time. The two ramp functions first sort their gains into a real change, a steady gain or
// silence, then share one loop that hands out a gain per group of four. The fixed-size channel
// matrices are one template under several names, while the general one takes its channel counts at
// run time. Buffers are read and written with unaligned loads and stores, so callers need not
// align them.
const __m128 GAbsoluteValueMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));

namespace
{
bool IsNoChange(float StartGain, float EndGain)
{
    // NaN gains compare false here and so count as no change.
    return !(std::fabs(EndGain - StartGain) > 1e-8f);
}

// NaN counts as silence so that a bad gain does not spread NaN through the audio.
bool IsSilentGain(float Gain)
{
    return Gain == 0.0f || std::isnan(Gain);
}

// Calls Group(offset, gain vector) for each group of four and Tail(offset, gain) for the samples after them.
template <typename GroupType, typename TailType>
void ForEachRampGroup(int32 Count, float StartGain, float EndGain, GroupType&& Group, TailType&& Tail)
{
    const int32 Groups = Count / 4;
    // For 10 samples from 0 to 1 there are 2 groups and a step of 0.5: the groups get 0 and 0.5
    // and the last 2 samples get 1. With 8 samples, EndGain itself is not reached. Fewer than 4
    // samples make no group, so the step is 0 and they all take StartGain.
    const float Step = Groups > 0 ? (EndGain - StartGain) / float(Groups) : 0.0f;
    float Gain = StartGain;
    int32 Index = 0;
    for (; Index + 4 <= Count; Index += 4)
    {
        Group(Index, _mm_set1_ps(Gain));
        Gain += Step;
    }
    for (; Index < Count; ++Index)
        Tail(Index, Gain);
}
} // namespace

void ApplyGainRamp(float* Buffer, int32 Count, float StartGain, float EndGain)
{
    if (Count <= 0)
        return;
    if (!IsNoChange(StartGain, EndGain))
    {
        ForEachRampGroup(
            Count, StartGain, EndGain,
            [Buffer](int32 At, __m128 Gain)
            { _mm_storeu_ps(Buffer + At, _mm_mul_ps(_mm_loadu_ps(Buffer + At), Gain)); },
            [Buffer](int32 At, float Gain) { Buffer[At] *= Gain; });
        return;
    }
    if (IsSilentGain(StartGain))
    {
        // Zeros are written rather than multiplied in, since NaN samples times 0, or any sample
        // times a NaN gain, would stay NaN.
        for (int32 Index = 0; Index < Count; ++Index)
            Buffer[Index] = 0.0f;
        return;
    }
    // StartGain is passed twice so that the step is exactly 0. EndGain may differ by a tiny amount
    // here or be NaN.
    ForEachRampGroup(
        Count, StartGain, StartGain,
        [Buffer](int32 At, __m128 Gain) { _mm_storeu_ps(Buffer + At, _mm_mul_ps(_mm_loadu_ps(Buffer + At), Gain)); },
        [Buffer](int32 At, float Gain) { Buffer[At] *= Gain; });
}

void MixInWithGainRamp(const float* Source, float* Destination, int32 Count, float StartGain, float EndGain)
{
    if (Count <= 0)
        return;
    const bool bNoChange = IsNoChange(StartGain, EndGain);
    // Adding silence changes nothing, so Destination is left untouched, unlike ApplyGainRamp,
    // which has to clear its buffer.
    if (bNoChange && IsSilentGain(StartGain))
        return;
    ForEachRampGroup(
        Count, StartGain, bNoChange ? StartGain : EndGain,
        [Source, Destination](int32 At, __m128 Gain)
        {
            _mm_storeu_ps(Destination + At,
                          _mm_add_ps(_mm_loadu_ps(Destination + At), _mm_mul_ps(_mm_loadu_ps(Source + At), Gain)));
        },
        [Source, Destination](int32 At, float Gain) { Destination[At] += Source[At] * Gain; });
}

float AverageAbsoluteValue(const float* Buffer, int32 Count)
{
    if (Count <= 0)
        return 0.0f;
    __m128 Sum = _mm_setzero_ps();
    int32 Index = 0;
    // Each lane keeps its own sum. For 1, -2, 3, -4, 5 the lanes hold 1, 2, 3 and 4, the loop
    // below adds 5, and 15 / 5 gives 3.
    for (; Index + 4 <= Count; Index += 4)
        Sum = _mm_add_ps(Sum, _mm_and_ps(_mm_loadu_ps(Buffer + Index), GAbsoluteValueMask));
    // _mm_store_ps needs a 16-byte aligned address, hence the alignas.
    alignas(16) float Lanes[4];
    _mm_store_ps(Lanes, Sum);
    float Total = Lanes[0] + Lanes[1] + Lanes[2] + Lanes[3];
    for (; Index < Count; ++Index)
        Total += std::fabs(Buffer[Index]);
    return Total / float(Count);
}

namespace
{
// Fixed channel counts let the compiler keep the gains in registers and vectorise the frame loop.
template <int32 In, int32 Out>
void ChannelMatrix(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    // Writes through Output cannot change this local copy, so the gains need not be read again for
    // each frame.
    float G[In * Out];
    for (int32 Index = 0; Index < In * Out; ++Index)
        G[Index] = Gains[Index];
    for (int32 Frame = 0; Frame < FrameCount; ++Frame)
    {
        const float* Source = Input + Frame * In;
        float* Dest = Output + Frame * Out;
        // The whole frame is mixed before any of it is written. With equal channel counts, Input
        // and Output may therefore be the same buffer.
        float Mixed[Out];
        for (int32 J = 0; J < Out; ++J)
        {
            float Sum = 0.0f;
            // Gains lie in rows, one per input channel. In the 2x2 case, gains 1, 0.5, 0.25, 2 and
            // a frame of 2, 4 give 2 * 1 + 4 * 0.25 = 3 and 2 * 0.5 + 4 * 2 = 9.
            for (int32 K = 0; K < In; ++K)
                Sum += Source[K] * G[K * Out + J];
            Mixed[J] = Sum;
        }
        for (int32 J = 0; J < Out; ++J)
            Dest[J] = Mixed[J];
    }
}
} // namespace

void ChannelMatrix1x2(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    ChannelMatrix<1, 2>(Input, Output, FrameCount, Gains);
}
void ChannelMatrix2x2(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    ChannelMatrix<2, 2>(Input, Output, FrameCount, Gains);
}
void ChannelMatrix1x4(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    ChannelMatrix<1, 4>(Input, Output, FrameCount, Gains);
}
void ChannelMatrix2x4(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    ChannelMatrix<2, 4>(Input, Output, FrameCount, Gains);
}
void ChannelMatrix1x6(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    ChannelMatrix<1, 6>(Input, Output, FrameCount, Gains);
}
void ChannelMatrix2x6(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    ChannelMatrix<2, 6>(Input, Output, FrameCount, Gains);
}
void ChannelMatrix1x8(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    ChannelMatrix<1, 8>(Input, Output, FrameCount, Gains);
}
// Reads 16 gains: the first eight spread input channel 0 over the outputs, the next eight input
// channel 1. The other fixed sizes follow the same layout.
void ChannelMatrix2x8(const float* Input, float* Output, int32 FrameCount, const float* Gains)
{
    ChannelMatrix<2, 8>(Input, Output, FrameCount, Gains);
}

// Each output frame is cleared before the input frame is read, so Input and Output must not
// overlap, even with equal channel counts. With no input channels the output is silence.
void ChannelMatrixNxM(int32 InputChannels, int32 OutputChannels, const float* Input, float* Output, int32 FrameCount,
                      const float* Gains)
{
    for (int32 Frame = 0; Frame < FrameCount; ++Frame)
    {
        const float* Source = Input + Frame * InputChannels;
        float* Dest = Output + Frame * OutputChannels;
        for (int32 J = 0; J < OutputChannels; ++J)
            Dest[J] = 0.0f;
        for (int32 K = 0; K < InputChannels; ++K)
        {
            for (int32 J = 0; J < OutputChannels; ++J)
                Dest[J] += Source[K] * Gains[K * OutputChannels + J];
        }
    }
}
