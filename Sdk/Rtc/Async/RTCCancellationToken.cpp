/// \file The RTC cancellation tokens.
#include "Sdk/Rtc/Async/RTCCancellationToken.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"

namespace Vell::Tarnwick
{
// Cancellation is a one-way flag raised by Cancel and read through IsCanceled; a token that is not
// cancelable skips both the flag and the owner check, so it reads as live even after its owner is
// gone.
void FRTCCancellationToken::Cancel()
{
    if (bCancelable)
        Canceled.exchange(1, std::memory_order_acq_rel);
}

bool FRTCCancellationToken::IsCanceled() const
{
    return bCancelable && EvaluateCanceled();
}

bool FRTCOwnedCancellationToken::EvaluateCanceled() const
{
    if (!IsOwnerAlive())
        return true;
    if (Canceled.load(std::memory_order_acquire) == 0)
        return false;
    TAV_LOG(LogTAVRTC, Verbose, u"RTCAsync AsyncTask was canceled. CancellationTokenName=[%s]", Name);
    return true;
}
} // namespace Vell::Tarnwick
