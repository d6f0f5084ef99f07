/// \file The completion state of RTC async work.
#include "Sdk/Rtc/Async/RTCAsyncFuture.h"

namespace Vell::Tarnwick
{
void FRTCAsyncCompletionState::SetContinuation(TCallable<void()> Given)
{
    if (!IsDone())
    {
        std::unique_lock<std::mutex> Guard(Lock);
        if (!IsDone())
        {
            std::swap(Continuation, Given);
            Guard.unlock();
            // The one stored before goes unrun, outside the lock.
            return;
        }
    }
    if (Given)
        Given();
}

void FRTCAsyncCompletionState::MarkDone()
{
    TCallable<void()> Taken;
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        Taken = std::move(Continuation);
        Done.store(1, std::memory_order_release);
    }
    Completed.notify_all();
    if (Taken)
        Taken();
}

void FRTCAsyncCompletionState::Wait()
{
    if (IsDone())
        return;
    std::unique_lock<std::mutex> Guard(Lock);
    Completed.wait(Guard, [this] { return IsDone(); });
}
} // namespace Vell::Tarnwick
