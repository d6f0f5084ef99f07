/// \file The stand-in negotiation wrapper: each negotiation completes in the next session tick.
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportStandIn.h"
#include "LibRtc/Transport/RtcpConnection.h"

namespace LibRtc
{
void FRtcpConnectionWrapper::StartNegotiation()
{
    ++NegotiationsStarted;
    if (bNegotiating)
    {
        // Requests made while one is running only raise this flag, so several of them end in a
        // single further run.
        bNegotiationPending = true;
        return;
    }
    if (!Ticker)
        return;
    bNegotiating = true;
    // Held weakly, so a queued tick does not keep a dropped wrapper alive; the pin then fails and
    // nothing runs.
    TWeakPointer<FRtcpConnectionWrapper> WeakWrapper = GetWeakSelf();
    Ticker->AddTickEvent(
        [WeakWrapper]() -> int32
        {
            if (TSharedPointer<FRtcpConnectionWrapper> Wrapper = WeakWrapper.Pin())
                Wrapper->RunNegotiation();
            return 1;
        });
}

void FRtcpConnectionWrapper::RunNegotiation()
{
    // Pinned by the caller: the callables below may release the conference's reference.
    ++Negotiations;
    if (!Connection)
    {
        Connection = MakeShared<FRtcpConnection>();
        if (OnConnectionCreated.IsBound())
        {
            // Moved out and cleared before the call, so it fires once and the callee may bind a
            // new one.
            TCallable<void(const TSharedPointer<FRtcpConnection>&)> Created = std::move(OnConnectionCreated);
            OnConnectionCreated = {};
            Created(Connection);
        }
    }
    // Lowered before the completion call, so a StartNegotiation from inside it schedules a new
    // run.
    bNegotiating = false;
    if (OnNegotiationCompleted.IsBound())
    {
        TCallable<void(bool, const FWideString&, int32)> Completed = std::move(OnNegotiationCompleted);
        OnNegotiationCompleted = {};
        Completed(true, FWideString(), 0);
    }
    if (bNegotiationPending)
    {
        bNegotiationPending = false;
        // The waiting request was counted when it came in and StartNegotiation counts again, so
        // this keeps the total right.
        --NegotiationsStarted;
        StartNegotiation();
    }
}

void FRtcpConnectionWrapper::ClearRtcpConnection(TCallable<void()> Continuation)
{
    Connection.Reset();
    if (Continuation.IsBound())
        Continuation();
}
} // namespace LibRtc
