/// \file Platform options that create a platform, for tests (header-only, for the shared-library tests too).
#pragma once

#include "tav_platform.h"
#include "tav_rtc.h"

namespace TavTest
{
// Version 13 options that create a platform: every required text set, no key, cache directory or container.
inline TAV_Platform_Options DefaultPlatformOptions()
{
    TAV_Platform_Options Options{};
    Options.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Options.ProductId = "product-1";
    Options.SandboxId = "sandbox-1";
    Options.DeploymentId = "deployment-1";
    Options.ClientCredentials.ClientId = "client";
    Options.ClientCredentials.ClientSecret = "secret";
    return Options;
}

// Valid RTC options (version 2, rooms kept in the background) for a platform that makes the RTC components.
inline const TAV_Platform_RTCOptions* ValidRTCOptions()
{
    static const TAV_Windows_RTCOptions Windows{TAV_WINDOWS_RTCOPTIONS_API_LATEST, "/opt/xaudio/xaudio2_9.dll"};
    static const TAV_Platform_RTCOptions Options{TAV_PLATFORM_RTCOPTIONS_API_LATEST, &Windows,
                                                 TAV_RTCBM_KeepRoomsAlive};
    return &Options;
}
} // namespace TavTest
