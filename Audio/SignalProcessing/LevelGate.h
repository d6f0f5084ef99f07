/// \file FLevelGate: holds quiet microphone audio back and lets it through, with a look-back of the delay line,
/// once its mean absolute level rises above a threshold.
#pragma once

#include "Audio/SignalProcessing/AlignedArray.h"
#include "Core/Base/CoreTypes.h"

#include <xmmintrin.h>

// Runs on the thread that processes the owner's input; the owner serialises setting changes with processing.
// Audio leaves the gate 4L samples late.
class FLevelGate
{
public:
    // A group of four samples.
    struct alignas(16) FGroup
    {
        float Lanes[4];
    };

    // Delay of 4 * Groups samples (at least one group); clears the line, the running sum and the level.
    void SetDelayGroups(int32 Groups);
    int32 GetDelayGroups() const { return DelayGroups; }

    // Count a multiple of 4 (a remainder is ignored); Output may equal Input. Samples written to Output: 0 while
    // closed, Count while open, fewer on the call that opens the gate.
    int32 Process(const float* Input, float* Output, int32 Count);

    float Smoothing = 0.0f;
    float OpenThreshold = 0.0f;
    float CloseThreshold = 0.0f;
    float Level = 0.0f;
    bool IsOpen = false;

private:
    // Pushes one group through the delay line: the delayed group out, the windowed level in Value.
    __m128 StepGroup(__m128 Group, float& Value);

    TAlignedArray<FGroup> DelayLine;
    int32 DelayGroups = 0;
    int32 Index = 0;
    __m128 RunningSum = _mm_setzero_ps();
};
