/// \file The operations behind the RTCVideo handle, as its wrappers call them.
#pragma once

#include "Sdk/Rtc/Video/RTCVideoClient.h"
#include "tav_rtcvideo.h"

namespace TavExports
{
// The RTCVideo handle is a live handle of the RTC client's video client; its operations go straight to the client's.
using RTCVideoObject = Vell::Tarnwick::FRTCVideoClient;
inline Vell::Tarnwick::FRTCVideoClient& RTCVideoInterface(RTCVideoObject& Object)
{
    return Object;
}
} // namespace TavExports
