/// \file The stand-in channel's result mapping: the conference client's codes as the game sees them.
#include "Sdk/Rtc/Audio/RTCAudioChannelStandIn.h"

namespace Vell::Tarnwick
{
TAV_EResult FRTCAudioChannelStandIn::MapConferenceResult(int32 Code) const
{
    switch (Code)
    {
    case 0:
        return TAV_Success;
    case 1:
    case 8:
        return TAV_InvalidState;
    case 4:
        return TAV_EResult(10);
    case 9:
        return TAV_EResult(13006);
    case 2001:
        return TAV_EResult(41);
    case 2002:
        return TAV_EResult(40);
    case 4008:
    case 5001:
    case 7001:
        return TAV_EResult(18);
    case 7002:
        return TAV_EResult(20);
    default:
        return TAV_UnexpectedError;
    }
}
} // namespace Vell::Tarnwick
