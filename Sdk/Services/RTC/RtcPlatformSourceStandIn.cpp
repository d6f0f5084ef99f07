/// \file The stand-in answer: nothing is known yet.
#include "Sdk/Services/RTC/RtcPlatformSourceStandIn.h"

TWebResult<int32> FRtcPlatformSourceStandIn::GetTargetPlatformTypePrivate(FVaveRazidPlatform& Platform,
                                                                          FProductUserId LocalUser,
                                                                          FProductUserId Target)
{
    (void)Platform;
    (void)LocalUser;
    (void)Target;
    return TWebResult<int32>::FromResultCode(TAV_NotFound);
}
