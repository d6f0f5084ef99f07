/// \file The thread the real-time communication layers accept as the game thread, and the context whose making binds
/// it.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "LibRtc/Core/RtcGameThreadId.h"

namespace Vell::Tarnwick
{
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
