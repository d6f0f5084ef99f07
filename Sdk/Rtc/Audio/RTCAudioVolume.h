/// \file The one volume law of every RTC audio path: 0..100 with 50 unity, on 16-bit frames and, ramped, on float ones.
#pragma once

#include "Core/Base/CoreTypes.h"

namespace Vell::Tarnwick
{
// Volume x 0.02, limited to 0..2; below 0 and NaN give 0.
float AudioVolumeGain(float Volume);

// Scales Count samples in place: each product truncated toward zero, then clamped to -32768..32767. Unity (within
// 1e-8) leaves them untouched. Any thread; the SIMD path gives the same samples as ApplyAudioVolumeScalar.
void ApplyAudioVolume(int16* Samples, int32 Count, float Volume);
void ApplyAudioVolumeScalar(int16* Samples, int32 Count, float Volume);

// Scales Count float samples in place, ramping in blocks of four from PreviousGain to the volume's gain when they
// differ; a last block shorter than four keeps that block's factor. Volume 0 silences at once. PreviousGain is left
// at the new gain. Called by one stream's audio thread for its own PreviousGain.
void ApplyAudioVolumeSmoothed(float* Samples, int32 Count, float Volume, float& PreviousGain);

// What ApplyAudioVolumeSmoothed does to a buffer at Volume after PreviousGain, for a caller that scales while it
// converts: Ramp changes nothing; otherwise PreviousGain is left as that call leaves it, and every sample is set to
// +0 (Silence), kept (Keep) or multiplied by Factor (Scale).
enum class ESteadyAudioVolume : uint8
{
    Ramp,
    Silence,
    Keep,
    Scale
};
ESteadyAudioVolume TakeSteadyAudioVolume(float Volume, float& PreviousGain, float& Factor);
} // namespace Vell::Tarnwick
