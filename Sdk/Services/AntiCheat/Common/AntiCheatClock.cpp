/// \file The CLOCK_MONOTONIC anti-cheat clock.
#include "Sdk/Services/AntiCheat/Common/AntiCheatClock.h"

#include "Core/Base/NeverDestroyed.h"

#include <time.h>

namespace Vell::Tarnwick
{
namespace
{
class FMonotonicAntiCheatClock final : public FAntiCheatClock
{
public:
    int64 NowNanoseconds() const override
    {
        timespec Now{};
        clock_gettime(CLOCK_MONOTONIC, &Now);
        // Seconds are widened to int64 before multiplying: 2 s and 5 ns give 2000000005.
        return int64(Now.tv_sec) * AntiCheatNanosecondsPerSecond + Now.tv_nsec;
    }
};
} // namespace

const FAntiCheatClock& FAntiCheatClock::Monotonic()
{
    // Built on the first call; the language makes that initialisation thread-safe, so concurrent
    // first callers get the same clock.
    static const TNeverDestroyed<FMonotonicAntiCheatClock> Clock;
    return Clock.Get();
}
} // namespace Vell::Tarnwick
