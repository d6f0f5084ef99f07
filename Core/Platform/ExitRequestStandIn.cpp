/// \file The exit stand-in's calls, now served by the platform miscellany's exit request.
#include "Core/Platform/ExitRequestStandIn.h"

#include "Core/LogOutput/FatalError.h"
#include "Core/Platform/PlatformMisc.h"

namespace TavExitStandIn
{
// Callers of the older entry point write their own "RequestExit" line first, so the request starts one step later.
void RequestExit(bool bForce)
{
    FPlatformMisc::RequestExitWithStatus(bForce, bForce && IsCriticalErrorRaised() ? 3 : 0);
}

bool IsExitRequested()
{
    return FPlatformMisc::IsExitRequested();
}
} // namespace TavExitStandIn
