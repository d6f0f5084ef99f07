/// \file The reader of the game's real-time communication options.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Sdk/Platform/PlatformConfig.h"

extern "C"
{
#include "tav_rtc.h"
}

// Checks the game's record and its Windows part; an invalid one gives nothing after its Error line. Any thread.
TOptionalValue<FPlatformRTCOptions> ReadPlatformRTCOptions(const TAV_Platform_RTCOptions* Options);
