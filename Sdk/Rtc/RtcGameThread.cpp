/// \file The RTC game-thread binding.
#include "Sdk/Rtc/RtcGameThread.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformThreading.h"

namespace Vell::Tarnwick
{
FLibRtcGameThreadContext::FLibRtcGameThreadContext()
{
    if (LibRtc::GRTCGameThreadId.load(std::memory_order_acquire) == 0)
    {
        TAV_LOG(LogTAVRTC, VeryVerbose, u"RTCPlatform Establish a new game thread id");
        const uint32 Current = FPlatformThreading::GetCurrentThreadId();
        uint32 Expected = 0;
        // Only one thread binds, even when two contexts are made at once.
        if (LibRtc::GRTCGameThreadId.compare_exchange_strong(Expected, Current, std::memory_order_acq_rel))
        {
            TAV_LOG(LogTAVRTC, Verbose, u"RTCPlatform RTC has been bound to a game thread id: '%u'", Current);
            return;
        }
    }
    TAV_LOG(LogTAVRTC, Warning, u"RTCPlatform Skip a new game thread establishing as it is already known");
}

FLibRtcGameThreadContext::~FLibRtcGameThreadContext()
{
    uint32 Current = FPlatformThreading::GetCurrentThreadId();
    // Cleared only on the bound thread; elsewhere the binding stays.
    LibRtc::GRTCGameThreadId.compare_exchange_strong(Current, 0, std::memory_order_acq_rel);
}
} // namespace Vell::Tarnwick
