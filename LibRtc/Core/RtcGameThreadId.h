/// \file GRTCGameThreadId: the thread the RTC layers accept as the game thread, read by the conference client's
/// guards and the RTC layers above them; bound and cleared by the RTC game-thread context (Sdk/Rtc).
#pragma once

#include "Core/Base/CoreTypes.h"

#include <atomic>

namespace LibRtc
{
// The bound thread's id; 0 when none is bound (0 never names a thread). Atomic: the RTC layers read it from their own
// threads while the game thread binds or clears it.
extern std::atomic<uint32> GRTCGameThreadId;

// Whether the calling thread is the bound one; false while nothing is bound.
bool IsRTCGameThread();
} // namespace LibRtc
