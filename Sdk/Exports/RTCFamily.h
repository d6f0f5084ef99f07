/// \file The operations behind the RTC handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "tav_rtc.h"

namespace TavExports
{
// The RTC handle is a live handle of the RTC component; its operations go straight to the component's.
using RTCObject = Vell::Tarnwick::FRTCClient;
inline Vell::Tarnwick::FRTCClient& RTCInterface(RTCObject& Object)
{
    return Object;
}
} // namespace TavExports
