/// \file The RTC game-thread id.
#include "LibRtc/Core/RtcGameThreadId.h"

#include "Core/Platform/PlatformThreading.h"

namespace LibRtc
{
std::atomic<uint32> GRTCGameThreadId{0};

bool IsRTCGameThread()
{
    const uint32 Bound = GRTCGameThreadId.load(std::memory_order_acquire);
    return Bound != 0 && Bound == FPlatformThreading::GetCurrentThreadId();
}
} // namespace LibRtc
