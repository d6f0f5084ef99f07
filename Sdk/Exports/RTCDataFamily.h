/// \file The operations behind the RTCData handle, as its wrappers call them.
#pragma once

#include "Sdk/Rtc/Data/RTCDataClient.h"
#include "tav_rtcdata.h"

namespace TavExports
{
// The RTCData handle is a live handle of the RTC client's data interface; its operations go straight to it.
using RTCDataObject = Vell::Tarnwick::FRTCDataClient;
inline Vell::Tarnwick::FRTCDataClient& RTCDataInterface(RTCDataObject& Object)
{
    return Object;
}
} // namespace TavExports
