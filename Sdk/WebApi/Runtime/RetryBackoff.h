/// \file FRetryBackoff: exponential pacing of retries with jitter, for operations that are retried from a tick.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Base/LibraryRandom.h"

#include <algorithm>
#include <cmath>

// Game thread only. Step is called whenever the countdown may have run out.
struct FRetryBackoff
{
    uint32 AttemptCount = 0;
    float Countdown = 0.0f;
    float Base = 2.0f;
    float ExponentBias = 1.0f;
    float JitterMin = 0.5f;
    float JitterMax = 1.0f;
    float MaxDelay = 60.0f;
    float MaxExponent = 5.906891f;
    uint32 AttemptLimit = 5;
    bool bLimitEnabled = true;
    // Past the limit: false gives up (Step answers 0); true keeps retrying at the maximum delay, jittered like the
    // others so that clients that failed together do not keep coming back together.
    bool bRetryForeverAtMaxDelay = false;

    // 2 while the countdown runs; else counts an attempt and answers 1 (retry now, next delay set) or 0 (exhausted).
    int32 Step()
    {
        if (Countdown > 0.0f)
            return 2;
        ++AttemptCount;
        if (bLimitEnabled && AttemptCount > AttemptLimit)
        {
            if (!bRetryForeverAtMaxDelay)
                return 0;
            Countdown = MaxDelay * Jitter();
            return 1;
        }
        const float Exponent = std::min(float(AttemptCount) + ExponentBias, MaxExponent);
        Countdown = std::min(std::pow(Base, Exponent), MaxDelay) * Jitter();
        return 1;
    }
    void Reset()
    {
        AttemptCount = 0;
        Countdown = 0.0f;
    }

private:
    float Jitter() const { return JitterMin + (JitterMax - JitterMin) * float(FLibraryRandom::Unit()); }
};
