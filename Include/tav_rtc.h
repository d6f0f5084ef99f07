/* tav_rtc.h: the real-time communication options of a platform. */
#ifndef TAV_RTC_H
#define TAV_RTC_H

#include "tav_common.h"
#include "tav_platform.h"
#include "tav_result.h"

/* What happens to joined rooms while the application is in the background. Other values are kept as given. */
typedef enum TAV_ERTCBackgroundMode
{
    /* Joined rooms are left; the only mode of TAV_Platform_RTCOptions version 1. */
    TAV_RTCBM_LeaveRooms = 0,
    /* Joined rooms stay joined. */
    TAV_RTCBM_KeepRoomsAlive = 1
} TAV_ERTCBackgroundMode;

#define TAV_WINDOWS_RTCOPTIONS_API_LATEST 1

/* The Windows part of the RTC options; on Linux the path is checked and handed to the audio engine, never loaded. */
typedef struct TAV_Windows_RTCOptions
{
    int32_t ApiVersion;
    /* Absolute path (UTF-8) of the XAudio 2.9 library: "/" first, or a drive letter and ":". Not null or empty. */
    const char* XAudio29DllPath;
} TAV_Windows_RTCOptions;

#define TAV_PLATFORM_RTCOPTIONS_API_LATEST 2

/* Given with the platform options (version 11 on) to turn on the RTC and RTCAdmin interfaces; its name is declared
 * in tav_platform.h. */
struct TAV_Platform_RTCOptions
{
    /* 1 or 2. */
    int32_t ApiVersion;
    /* Must not be null. */
    const TAV_Windows_RTCOptions* PlatformSpecificOptions;
    /* A TAV_ERTCBackgroundMode, read from version 2 (any other value is kept); version 1 always leaves rooms. */
    int32_t BackgroundMode;
};

#endif /* TAV_RTC_H */
