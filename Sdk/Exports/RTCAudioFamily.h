/// \file The operations behind the RTCAudio handle, as its wrappers call them.
#pragma once

#include "Sdk/Rtc/Audio/RTCAudioClient.h"
#include "tav_rtcaudio.h"

namespace TavExports
{
// The RTCAudio handle is a live handle of the RTC client's audio client; its operations go straight to the client's.
using RTCAudioObject = Vell::Tarnwick::FRTCAudioClient;
inline Vell::Tarnwick::FRTCAudioClient& RTCAudioInterface(RTCAudioObject& Object)
{
    return Object;
}
} // namespace TavExports
