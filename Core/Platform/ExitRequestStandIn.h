/// \file The older exit-request entry points, kept for their callers; they go to FPlatformMisc.
#pragma once

// RequestExit never ends the process: it only raises the flag that runnable threads and modules wind down on.
// Safe on any thread.
namespace TavExitStandIn
{
void RequestExit(bool bForce);
bool IsExitRequested();
} // namespace TavExitStandIn
