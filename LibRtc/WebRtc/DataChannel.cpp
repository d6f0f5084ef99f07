/// \file FDataChannel: the signalling-thread face of one channel; the stream itself lives in the transport.
#include "LibRtc/WebRtc/DataChannel.h"

#include "LibRtc/WebRtc/PeerConnectionFactory.h"
#include "LibRtc/WebRtc/PeerTransport.h"

namespace LibRtc
{
// Carries calls between the signalling thread, where the observer lives, and the network thread,
// where the transport sends. Outgoing messages are checked, counted in BufferedAmount and posted
// to the network; incoming events enter through the FromTransport methods, which call the observer
// directly. State and BufferedAmount are atomics because both sides and callers on other threads
// read them. The transport is held weakly, so a channel may outlive it.
FDataChannel::FDataChannel(std::shared_ptr<FRtcFactoryCore> InCore, std::weak_ptr<FPeerTransport> InTransport,
                           FRtcString InLabel, const FDataChannelInit& InInit, bool bInRemote)
    : Core(std::move(InCore)), Transport(std::move(InTransport)), Label(std::move(InLabel)), Init(InInit),
      bRemote(bInRemote), Id(InInit.Id)
{
}

void FDataChannel::PostToObserver(TCallable<void(FDataChannelObserver&)> Call)
{
    // Held weakly, so a waiting notification does not keep the channel alive. The observer is
    // looked up when the task runs, so one unregistered meanwhile is not called.
    std::weak_ptr<FDataChannel> Weak = weak_from_this();
    Core->Signaling.PostTask(
        [Weak, Call = std::move(Call)]() mutable
        {
            std::shared_ptr<FDataChannel> Self = Weak.lock();
            if (Self && Self->Observer != nullptr)
                Call(*Self->Observer);
        });
}

bool FDataChannel::Send(const FDataBuffer& Buffer)
{
    if (!CanSend(Buffer.Data.size()))
        return false;
    return PostSend(FRtcBytes(Buffer.Data), Buffer.bBinary);
}

bool FDataChannel::Send(FDataBuffer&& Buffer)
{
    if (!CanSend(Buffer.Data.size()))
        return false;
    return PostSend(std::move(Buffer.Data), Buffer.bBinary);
}

// The size is checked first, which keeps the sum from wrapping. With 16777000 bytes buffered, 200
// more fit under the limit of 16777216 and 300 do not.
bool FDataChannel::CanSend(uint64_t Size) const
{
    return GetState() == EDataState::Open && Size <= MaxMessageSize.load(std::memory_order_acquire) &&
           BufferedAmount.load(std::memory_order_acquire) + Size <= MaxBufferedAmount;
}

bool FDataChannel::PostSend(FRtcBytes Data, bool bBinary)
{
    std::shared_ptr<FPeerTransport> Target = Transport.lock();
    if (!Target)
        return false;
    // Taken before the padding byte below, so an empty message counts as 0 buffered bytes.
    const uint64_t Size = Data.size();
    uint32_t Ppid = bBinary ? PpidBinary : PpidString;
    if (Data.empty())
    {
        // RFC 8831: an empty message travels as one zero byte under its own id.
        Ppid = bBinary ? PpidBinaryEmpty : PpidStringEmpty;
        Data.push_back(0);
    }
    // Counted before posting: the network thread may send the message before PostTask returns, and
    // subtracting first would wrap the unsigned count.
    BufferedAmount.fetch_add(Size, std::memory_order_acq_rel);
    std::shared_ptr<FDataChannel> Self = shared_from_this();
    const bool bPosted = Core->Network.PostTask([Target, Self, Ppid, Data = std::move(Data)]() mutable
                                                { Target->SendOnChannel(Self, Ppid, std::move(Data)); });
    if (!bPosted)
    {
        BufferedAmount.fetch_sub(Size, std::memory_order_acq_rel);
        return false;
    }
    return true;
}

void FDataChannel::Close()
{
    const EDataState Now = GetState();
    if (Now == EDataState::Closing || Now == EDataState::Closed)
        return;
    State.store(int32_t(EDataState::Closing), std::memory_order_release);
    PostToObserver([](FDataChannelObserver& Target) { Target.OnStateChange(); });
    std::shared_ptr<FPeerTransport> Target = Transport.lock();
    std::shared_ptr<FDataChannel> Self = shared_from_this();
    // With no transport or network thread left, nobody would report the end of the closing, so the
    // channel goes to Closed here and the observer gets a second notification.
    if (!Target || !Core->Network.PostTask([Target, Self] { Target->CloseChannel(Self); }))
    {
        State.store(int32_t(EDataState::Closed), std::memory_order_release);
        PostToObserver([](FDataChannelObserver& Observer) { Observer.OnStateChange(); });
    }
}

void FDataChannel::CloseNow()
{
    // The exchange lets one caller see the change, so repeated calls notify the observer once.
    if (State.exchange(int32_t(EDataState::Closed), std::memory_order_acq_rel) != int32_t(EDataState::Closed))
        PostToObserver([](FDataChannelObserver& Target) { Target.OnStateChange(); });
}

void FDataChannel::SetObserver(FDataChannelObserver* InObserver)
{
    if (Core && !Core->Signaling.IsCurrent() &&
        Core->Signaling.BlockingCall([this, InObserver] { Observer = InObserver; }))
        return;
    // On the signalling thread, or it has stopped and no observer call can run any more.
    Observer = InObserver;
}

void FDataChannel::SetStateFromTransport(EDataState NewState)
{
    // Closed is final, and a repeated state is not reported again.
    const EDataState Old = GetState();
    if (Old == NewState || Old == EDataState::Closed)
        return;
    // A channel being closed does not open again.
    if (Old == EDataState::Closing && NewState == EDataState::Open)
        return;
    State.store(int32_t(NewState), std::memory_order_release);
    if (Observer != nullptr)
        Observer->OnStateChange();
}

void FDataChannel::DeliverFromTransport(FDataBuffer Buffer)
{
    // A message that arrives once closing has begun is dropped.
    if (GetState() == EDataState::Open && Observer != nullptr)
        Observer->OnMessage(Buffer);
}

void FDataChannel::OnSentFromTransport(uint64_t Size)
{
    BufferedAmount.fetch_sub(Size, std::memory_order_acq_rel);
    if (Observer != nullptr)
        Observer->OnBufferedAmountChange(Size);
}
} // namespace LibRtc
