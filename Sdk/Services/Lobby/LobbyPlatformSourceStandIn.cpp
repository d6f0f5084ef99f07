/// \file The stand-in answer: nothing is known yet.
#include "Sdk/Services/Lobby/LobbyPlatformSourceStandIn.h"

TWebResult<int32> FLobbyPlatformSourceStandIn::GetTargetPlatformTypePrivate(FVaveRazidPlatform& Platform,
                                                                            FProductUserId LocalUser,
                                                                            FProductUserId Target)
{
    (void)Platform;
    (void)LocalUser;
    (void)Target;
    return TWebResult<int32>::FromResultCode(TAV_NotFound);
}
