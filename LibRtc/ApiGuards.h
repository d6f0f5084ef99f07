/// \file The checks the RTC layers run, in this order, before they reach a conference service; each returns 0 or
/// its code with one Error line. Any thread.
#pragma once

#include "Core/Base/CoreTypes.h"

namespace LibRtc
{
int32 ShutdownInProgressChecker();
int32 InitializeChecker();
int32 InGameThreadChecker();
// Logs a non-zero session validation result; the caller returns the code itself.
void SessionChecker(int32 Code);
} // namespace LibRtc
