/// \file The thread the real-time communication layers accept as the game thread, and the context whose making binds
/// it.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <atomic>

namespace Vell::Tarnwick
{
// The bound thread's id; 0 when none is bound (0 never names a thread). Atomic: the RTC layers read it from their own
// threads while the game thread binds or clears it.
extern std::atomic<uint32> GRTCGameThreadId;

// Whether the calling thread is the bound one; false while nothing is bound.
bool IsRTCGameThread();

// Made with MakeShared: making one binds the calling thread when no thread is bound; the last reference going clears
// the binding when it goes on the bound thread.
class FLibRtcGameThreadContext
{
public:
    FLibRtcGameThreadContext();
    ~FLibRtcGameThreadContext();
    FLibRtcGameThreadContext(const FLibRtcGameThreadContext&) = delete;
    FLibRtcGameThreadContext& operator=(const FLibRtcGameThreadContext&) = delete;
};
} // namespace Vell::Tarnwick
