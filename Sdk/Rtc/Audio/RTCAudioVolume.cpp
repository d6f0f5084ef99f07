/// \file The RTC volume law, scalar and SSE2 (whose saturating pack is the clamp).
#include "Sdk/Rtc/Audio/RTCAudioVolume.h"

#include "Sdk/Platform/PlatformScope.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vell::Tarnwick
{
namespace
{
// A volume is turned into a gain that scales 16-bit samples by one constant factor, or float
// samples by a factor that ramps when the gain changes. The vector and scalar integer loops both
// truncate and then saturate, which keeps their results equal. The float path asks
// TakeSteadyAudioVolume which case applies and ramps only when told to. The gain remembered
// between calls belongs to the caller, so no state is kept here.
constexpr float UnityTolerance = 1e-8f;

int16 ScaleSample(int16 Sample, float Gain)
{
    // |product| <= 65536, so the truncation to int32 is exact and defined.
    const int32 Truncated = int32(float(Sample) * Gain);
    return int16(std::clamp(Truncated, -32768, 32767));
}

void ScaleScalar(int16* Samples, int32 Count, float Gain)
{
    for (int32 Index = 0; Index < Count; ++Index)
        Samples[Index] = ScaleSample(Samples[Index], Gain);
}

#if defined(__SSE2__)
__m128i ScaleFour(__m128i Widened, __m128 Gain)
{
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(Widened), Gain));
}

// Sign-extends the low (high) four 16-bit lanes to 32 bits.
__m128i WidenLow(__m128i Value)
{
    // Unpacking the value with itself puts each lane in the upper 16 bits, and the arithmetic
    // shift brings it down with its sign.
    return _mm_srai_epi32(_mm_unpacklo_epi16(Value, Value), 16);
}
__m128i WidenHigh(__m128i Value)
{
    return _mm_srai_epi32(_mm_unpackhi_epi16(Value, Value), 16);
}

// Takes blocks of eight, then at most one block of four, and leaves up to three samples to the
// scalar loop: 15 samples go as 8, 4 and 3.
void ScaleSse2(int16* Samples, int32 Count, float Gain)
{
    const __m128 Wide = _mm_set1_ps(Gain);
    int32 Index = 0;
    for (; Index + 8 <= Count; Index += 8)
    {
        __m128i* const At = reinterpret_cast<__m128i*>(Samples + Index);
        const __m128i Value = _mm_loadu_si128(At);
        _mm_storeu_si128(At, _mm_packs_epi32(ScaleFour(WidenLow(Value), Wide), ScaleFour(WidenHigh(Value), Wide)));
    }
    if (Index + 4 <= Count)
    {
        __m128i* const At = reinterpret_cast<__m128i*>(Samples + Index);
        // Loads just 8 bytes, so nothing past the four remaining samples is read.
        const __m128i Scaled = ScaleFour(WidenLow(_mm_loadl_epi64(At)), Wide);
        _mm_storel_epi64(At, _mm_packs_epi32(Scaled, Scaled));
        Index += 4;
    }
    ScaleScalar(Samples + Index, Count - Index, Gain);
}
#endif
} // namespace

float AudioVolumeGain(float Volume)
{
    const float Gain = Volume * 0.02f;
    // The negated test is also true for NaN, which compares false with everything.
    if (!(Gain > 0.0f))
        return 0.0f;
    return std::min(Gain, 2.0f);
}

void ApplyAudioVolumeScalar(int16* Samples, int32 Count, float Volume)
{
    const float Gain = AudioVolumeGain(Volume);
    if (std::fabs(Gain - 1.0f) <= UnityTolerance || Count <= 0 || !Samples)
        return;
    ScaleScalar(Samples, Count, Gain);
}

void ApplyAudioVolume(int16* Samples, int32 Count, float Volume)
{
    const FPlatformScope Scope("Vell::Tarnwick::ApplyAudioVolume");
    const float Gain = AudioVolumeGain(Volume);
    if (std::fabs(Gain - 1.0f) <= UnityTolerance || Count <= 0 || !Samples)
        return;
#if defined(__SSE2__)
    ScaleSse2(Samples, Count, Gain);
#else
    ScaleScalar(Samples, Count, Gain);
#endif
}

ESteadyAudioVolume TakeSteadyAudioVolume(float Volume, float& PreviousGain, float& Factor)
{
    // This tests the volume, not the gain: a negative volume also has gain 0, but it ramps down
    // from a non-zero PreviousGain instead of cutting off.
    if (std::fabs(Volume) <= UnityTolerance)
    {
        PreviousGain = 0.0f;
        return ESteadyAudioVolume::Silence;
    }
    const float Gain = AudioVolumeGain(Volume);
    // Unity is checked before the ramp, so a change to volume 50 takes effect at once whatever
    // PreviousGain was.
    if (std::fabs(Gain - 1.0f) <= UnityTolerance)
    {
        PreviousGain = Gain;
        return ESteadyAudioVolume::Keep;
    }
    // PreviousGain stays as it is here because the caller's ramp starts from it.
    if (std::fabs(Gain - PreviousGain) > UnityTolerance)
        return ESteadyAudioVolume::Ramp;
    PreviousGain = Gain;
    Factor = Gain;
    return ESteadyAudioVolume::Scale;
}

void ApplyAudioVolumeSmoothed(float* Samples, int32 Count, float Volume, float& PreviousGain)
{
    if (Count < 0 || (!Samples && Count > 0))
        return;
    float Factor = 0.0f;
    switch (TakeSteadyAudioVolume(Volume, PreviousGain, Factor))
    {
    case ESteadyAudioVolume::Silence:
        std::fill_n(Samples, Count, 0.0f);
        return;
    case ESteadyAudioVolume::Keep:
        return;
    case ESteadyAudioVolume::Scale:
        // The steady gain of every frame but the first after a change: one product per sample, without the ramp's
        // chain of additions that no two blocks can overlap.
        for (int32 Index = 0; Index < Count; ++Index)
            Samples[Index] *= Factor;
        return;
    case ESteadyAudioVolume::Ramp:
        break;
    }
    const float Gain = AudioVolumeGain(Volume);
    const int32 Blocks = Count / 4;
    // The first block still uses the old gain: 16 samples going from 1 to 2 are scaled by 1, 1.25,
    // 1.5 and 1.75, and two extra samples would get 2. With fewer than four samples the step is 0
    // and all of them keep the old gain.
    const float Step = Blocks > 0 ? (Gain - PreviousGain) / float(Blocks) : 0.0f;
    Factor = PreviousGain;
    for (int32 Start = 0; Start < Count; Start += 4)
    {
        const int32 End = std::min(Start + 4, Count);
        for (int32 Index = Start; Index < End; ++Index)
            Samples[Index] *= Factor;
        Factor += Step;
    }
    // Stores the exact target, not the summed Factor, so rounding in the additions cannot start
    // another ramp on the next call.
    PreviousGain = Gain;
}
} // namespace Vell::Tarnwick
