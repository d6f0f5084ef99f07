/// \file A nanosecond clock that the anti-cheat tests set by hand.
#pragma once

#include "Sdk/Services/AntiCheat/Common/AntiCheatClock.h"

namespace TavTest
{
class FManualAntiCheatClock : public Vell::Tarnwick::FAntiCheatClock
{
public:
    explicit FManualAntiCheatClock(int64 Start = 0) : Now(Start) {}
    int64 NowNanoseconds() const override { return Now; }
    void AdvanceMs(int64 Milliseconds) { Now += Milliseconds * Vell::Tarnwick::AntiCheatNanosecondsPerMillisecond; }
    int64 Now;
};
} // namespace TavTest
