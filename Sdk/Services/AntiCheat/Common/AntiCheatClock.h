/// \file The anti-cheat code's nanosecond clock: CLOCK_MONOTONIC, or a clock a test sets by hand.
#pragma once

#include "Core/Base/CoreTypes.h"

namespace Vell::Tarnwick
{
// A monotonic nanosecond clock handed to the channel and the message protection, so that their 3-, 10- and
// 60-second rules can be tested without waiting. Now may be called from any thread.
class FAntiCheatClock
{
public:
    virtual ~FAntiCheatClock() = default;
    virtual int64 NowNanoseconds() const = 0;

    // CLOCK_MONOTONIC; lives for the process.
    static const FAntiCheatClock& Monotonic();
};

// The clock of the anti-cheat components: the platform's monotonic seconds (FPlatformClockSeam), in nanoseconds.
// Defined with the server component; lives for the process.
const FAntiCheatClock& PlatformAntiCheatClock();

inline constexpr int64 AntiCheatNanosecondsPerMillisecond = 1000000;
inline constexpr int64 AntiCheatNanosecondsPerSecond = 1000000000;
} // namespace Vell::Tarnwick
