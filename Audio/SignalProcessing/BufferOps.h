/// \file Gain ramps, mixing, average level and channel matrices over float sample buffers, four samples at a time.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <xmmintrin.h>

// Keeps every bit of a lane but its sign: the absolute value of four floats in one AND.
extern const __m128 GAbsoluteValueMask;

// Counts are multiples of 4 (the ramp steps once per group of four samples; a difference of at most 1e-8 is no
// change). A remainder of fewer than four samples takes the gain the next group would have. No allocation.

// In place: groups scaled from StartGain, stepping (End - Start) / (Count / 4) per group; with no change, a gain of 0
// or NaN clears the buffer.
void ApplyGainRamp(float* Buffer, int32 Count, float StartGain, float EndGain);
// Destination += Source times the same gains; with no change and a gain of 0 or NaN nothing is added.
void MixInWithGainRamp(const float* Source, float* Destination, int32 Count, float StartGain, float EndGain);
// Mean of |x| over Count samples; 0 for no samples.
float AverageAbsoluteValue(const float* Buffer, int32 Count);

// Interleaved frames in, interleaved frames out (overwritten): output j of a frame is the sum over input channels k
// of Input[k] * Gains[k * OutputChannels + j]. Any alignment.
void ChannelMatrix1x2(const float* Input, float* Output, int32 FrameCount, const float* Gains);
void ChannelMatrix2x2(const float* Input, float* Output, int32 FrameCount, const float* Gains);
void ChannelMatrix1x4(const float* Input, float* Output, int32 FrameCount, const float* Gains);
void ChannelMatrix2x4(const float* Input, float* Output, int32 FrameCount, const float* Gains);
void ChannelMatrix1x6(const float* Input, float* Output, int32 FrameCount, const float* Gains);
void ChannelMatrix2x6(const float* Input, float* Output, int32 FrameCount, const float* Gains);
void ChannelMatrix1x8(const float* Input, float* Output, int32 FrameCount, const float* Gains);
void ChannelMatrix2x8(const float* Input, float* Output, int32 FrameCount, const float* Gains);
void ChannelMatrixNxM(int32 InputChannels, int32 OutputChannels, const float* Input, float* Output, int32 FrameCount,
                      const float* Gains);
