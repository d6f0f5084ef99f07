/// \file LibRtc's own task hand-off between the game thread and the conference client's threads.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"

namespace LibRtc
{
// Each invoke mode posts through the executor its owner gives (the game thread in the session tick, the client's
// WebRTC threads); a mode without one drops the task unrun. The RTC async dispatcher lives above this layer, so
// the stream pools below it take their threads from this one.
class FRtcpTaskDispatcher
{
public:
    enum class EInvokeMode : int32
    {
        GameThread = 0,
        Signaling = 1,
        Network = 2,
        Worker = 3,
    };
    using FExecutor = TCallable<void(TCallable<void()>)>;

    virtual ~FRtcpTaskDispatcher() = default;
    virtual void Invoke(const char16_t* TaskName, EInvokeMode Mode, TCallable<void()> Task)
    {
        (void)TaskName;
        const FExecutor& Executor = Executors[static_cast<int32>(Mode) & 3];
        if (Executor)
            Executor(std::move(Task));
    }

    FExecutor Executors[4];
};
} // namespace LibRtc
