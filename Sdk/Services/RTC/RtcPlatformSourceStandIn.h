/// \file The RTC component's answer to which platform a room participant is seen on, until the RTC rooms build it.
#pragma once

#include "Core/Containers/WebResult.h"
#include "Sdk/Platform/AccountIds.h"

class FVaveRazidPlatform;

class FRtcPlatformSourceStandIn
{
public:
    // The online platform type the target is seen on by the local user; TAV_NotFound while nothing knows.
    static TWebResult<int32> GetTargetPlatformTypePrivate(FVaveRazidPlatform& Platform, FProductUserId LocalUser,
                                                          FProductUserId Target);
};
