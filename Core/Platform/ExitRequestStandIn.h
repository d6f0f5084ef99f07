/// \file The process-wide exit request until the platform miscellany takes it over.
#pragma once

// RequestExit never ends the process: it only raises the flag that runnable threads and modules wind down on.
// Safe on any thread.
namespace TavExitStandIn
{
void RequestExit(bool bForce);
bool IsExitRequested();
} // namespace TavExitStandIn
