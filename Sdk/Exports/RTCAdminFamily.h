/// \file The operations behind the RTCAdmin handle, as its wrappers call them.
#pragma once

#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Rtc/Admin/RTCAdminClient.h"
#include "tav_rtcadmin.h"

namespace TavExports
{
// The RTCAdmin handle is a live handle of the component; its operations go straight to the component's.
using RTCAdminObject = Vell::Tarnwick::FRTCAdminClient;
inline Vell::Tarnwick::FRTCAdminClient& RTCAdminInterface(RTCAdminObject& Object)
{
    return Object;
}
} // namespace TavExports
