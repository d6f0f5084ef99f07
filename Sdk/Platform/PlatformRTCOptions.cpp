#include "Sdk/Platform/PlatformRTCOptions.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/SdkComponent.h"

#include <cwctype>

namespace
{
const char16_t* BackgroundModeName(int32 Mode)
{
    switch (Mode)
    {
    case TAV_RTCBM_LeaveRooms:
        return u"LeaveRooms";
    case TAV_RTCBM_KeepRoomsAlive:
        return u"KeepRoomsAlive";
    default:
        return u"Unknown";
    }
}

// "/" first (a UNC path has become "//" by now), or a drive letter and ":".
bool IsAbsoluteAudioLibraryPath(const FWideString& Path)
{
    if (Path.IsEmpty())
        return false;
    if (Path[0] == u'/')
        return true;
    return Path.Len() >= 2 && Path[1] == u':' && std::iswalpha(static_cast<wint_t>(Path[0])) != 0;
}
} // namespace

TOptionalValue<FPlatformRTCOptions> ReadPlatformRTCOptions(const TAV_Platform_RTCOptions* Options)
{
    if (!Options)
        return {};
    if (CheckApiVersion(u"TAV_Platform_RTCOptions", Options->ApiVersion, 1, 2, LogTAVRTC) != TAV_Success)
        return {};
    int32 Mode = TAV_RTCBM_LeaveRooms;
    if (Options->ApiVersion == 1)
    {
        TAV_LOG(LogTAVRTC, Log,
                u"Each component will force to use a default background mode for that api version. ApiVersion=[%d] "
                u"BackgroundMode=[%s]",
                Options->ApiVersion, BackgroundModeName(TAV_RTCBM_LeaveRooms));
    }
    else
        Mode = Options->BackgroundMode;
    TAV_LOG(LogTAVRTC, Verbose, u"A background mode has been assigned. BackgroundMode=[%s]", BackgroundModeName(Mode));
    const TAV_Windows_RTCOptions* Windows = Options->PlatformSpecificOptions;
    if (!Windows)
    {
        TAV_LOG(LogTAV, Error,
                u"Invalid parameter TAV_Platform_RTCOptions.PlatformSpecificOptions reason: cannot be null");
        return {};
    }
    if (CheckApiVersion(u"TAV_Windows_RTCOptions", Windows->ApiVersion, 1, 1, LogTAV) != TAV_Success)
        return {};
    if (!Windows->XAudio29DllPath || Windows->XAudio29DllPath[0] == '\0')
    {
        TAV_LOG(LogTAV, Error,
                u"Invalid parameter TAV_Windows_RTCOptions.XAudio29DllPath reason: cannot be null or empty");
        return {};
    }
    FWideString Path = WideFromUtf8(Windows->XAudio29DllPath);
    Path.ReplaceAllInPlace(u"\\", u"/");
    if (!IsAbsoluteAudioLibraryPath(Path))
    {
        TAV_LOG(LogTAV, Error,
                u"Invalid parameter TAV_Windows_RTCOptions.XAudio29DllPath reason: must be an absolute path");
        return {};
    }
    return FPlatformRTCOptions{Mode, std::move(Path)};
}
