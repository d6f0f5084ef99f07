/// \file The result of one room audio channel operation carried to the caller's completion, once. Game thread only:
/// made, shared and released there, which is why the conference client answers the channel on that thread.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "tav_result.h"

namespace Vell::Tarnwick
{
class FRTCAudio;

// Calls the completion when its last reference goes (the answer closures hold it); a step's error replaces the
// stored result, so the last error wins. A channel gone before the answer gives TAV_Canceled: the caller is still
// answered.
class FRTCCompletionState
{
public:
    FRTCCompletionState(TCallable<void(TAV_EResult)>&& InCompletion, TWeakPointer<FRTCAudio> InAlive)
        : Completion(std::move(InCompletion)), Alive(std::move(InAlive))
    {
    }
    ~FRTCCompletionState()
    {
        if (Completion.IsBound())
            Completion(Alive.Pin() ? Result : TAV_Canceled);
    }
    FRTCCompletionState(const FRTCCompletionState&) = delete;
    FRTCCompletionState& operator=(const FRTCCompletionState&) = delete;

    void Store(TAV_EResult Step)
    {
        if (Step != TAV_Success)
            Result = Step;
    }

private:
    TCallable<void(TAV_EResult)> Completion;
    TWeakPointer<FRTCAudio> Alive;
    TAV_EResult Result = TAV_Success;
};
} // namespace Vell::Tarnwick
