/// \file The level gate.
#include "Audio/SignalProcessing/LevelGate.h"

#include "Audio/SignalProcessing/BufferOps.h"

namespace
{
// |x| for the running sum. A NaN counts as 0 and magnitudes stop at 1e4, so that one bad sample cannot leave the
// sum NaN or infinite (inf - inf) for good, which would hold the gate open forever.
inline __m128 Magnitude(__m128 Group)
{
    return _mm_min_ps(_mm_max_ps(_mm_and_ps(Group, GAbsoluteValueMask), _mm_setzero_ps()), _mm_set1_ps(1e4f));
}
} // namespace

void FLevelGate::SetDelayGroups(int32 Groups)
{
    DelayGroups = Groups > 0 ? Groups : 1;
    DelayLine.SetNumUninitialized(DelayGroups);
    DelayLine.Zero();
    Index = 0;
    RunningSum = _mm_setzero_ps();
    Level = 0.0f;
    IsOpen = false;
}

__m128 FLevelGate::StepGroup(__m128 Group, float& Value)
{
    float* Slot = DelayLine[Index].Lanes;
    const __m128 Delayed = _mm_load_ps(Slot);
    _mm_store_ps(Slot, Group);
    Index = (Index + 1) % DelayGroups;
    RunningSum = _mm_add_ps(RunningSum, _mm_sub_ps(Magnitude(Group), Magnitude(Delayed)));
    alignas(16) float Lanes[4];
    _mm_store_ps(Lanes, RunningSum);
    Value = (Lanes[0] + Lanes[1] + Lanes[2] + Lanes[3]) / float(4 * DelayGroups);
    return Delayed;
}

int32 FLevelGate::Process(const float* Input, float* Output, int32 Count)
{
    if (DelayGroups == 0)
        SetDelayGroups(1);
    const int32 Whole = Count > 0 ? Count & ~3 : 0;
    if (!IsOpen && CloseThreshold >= Level)
    {
        bool bOpened = false;
        int32 Written = 0;
        float Value = 0.0f;
        for (int32 At = 0; At < Whole; At += 4)
        {
            const __m128 Delayed = StepGroup(_mm_loadu_ps(Input + At), Value);
            if (bOpened)
            {
                _mm_storeu_ps(Output + Written, Delayed);
                Written += 4;
            }
            else if (Value > OpenThreshold)
            {
                bOpened = true;
            }
        }
        Level = Whole > 0 ? Value : 0.0f;
        IsOpen = bOpened;
        return Written;
    }
    IsOpen = false;
    for (int32 At = 0; At < Whole; At += 4)
    {
        float Value = 0.0f;
        const __m128 Delayed = StepGroup(_mm_loadu_ps(Input + At), Value);
        Level = (Level - Value) * Smoothing + Value;
        _mm_storeu_ps(Output + At, Delayed);
    }
    if (CloseThreshold > Level)
    {
        const int32 Faded = Whole < 32 ? Whole : 32;
        ApplyGainRamp(Output + Whole - Faded, Faded, 1.0f, 0.0f);
    }
    return Whole;
}
