/// \file The presence component's answer to which platform a player is seen on, until the presence issue builds
/// it: nothing is known, except what a test tells it.
#pragma once

#include "Core/Containers/WebResult.h"
#include "Sdk/Platform/AccountIds.h"

class FVaveRazidPlatform;

class FPresencePlatformSourceStandIn
{
public:
    // The platform type of the target's presence as the local user sees it; TAV_NotFound while none is known.
    static TWebResult<int32> GetTargetPlatformTypePrivate(FVaveRazidPlatform& Platform, FVellAccountId LocalUser,
                                                          FVellAccountId Target);
    // Tests: the target is online on PlatformType for every local user (0 forgets it). Game thread only.
    static void SetTargetPlatformTypeForTesting(FVellAccountId Target, int32 PlatformType);
};
