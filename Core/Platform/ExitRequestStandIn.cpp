/// \file The exit stand-in's calls, now served by the platform miscellany's exit request.
#include "Core/Platform/ExitRequestStandIn.h"

#include "Core/Platform/PlatformMisc.h"

namespace TavExitStandIn
{
void RequestExit(bool bForce)
{
    FPlatformMisc::RequestExit(bForce);
}

bool IsExitRequested()
{
    return FPlatformMisc::IsExitRequested();
}
} // namespace TavExitStandIn
