/// \file The lobby client's answer to which platform a member is seen on, until the lobby client issue builds it.
#pragma once

#include "Core/Containers/WebResult.h"
#include "Sdk/Platform/AccountIds.h"

class FVaveRazidPlatform;

class FLobbyPlatformSourceStandIn
{
public:
    // The online platform type the target is seen on by the local user; TAV_NotFound while nothing knows.
    static TWebResult<int32> GetTargetPlatformTypePrivate(FVaveRazidPlatform& Platform, FProductUserId LocalUser,
                                                          FProductUserId Target);
};
