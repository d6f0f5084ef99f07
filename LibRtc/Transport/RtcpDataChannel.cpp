/// \file The conference data channel: TLV framing on send, the buffered-amount cache and its sync, the open state,
/// and the parse of received messages.
#include "LibRtc/Transport/RtcpDataChannel.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Transport/TlvMessage.h"

namespace LibRtc
{
namespace
{
// Frames outgoing chunks as TLV messages, tracks how much the layer still has buffered, and turns
// received messages into callbacks. Create builds the object and Start then registers the
// observer, through which the layer's state, message and buffered-amount events reach the channel.
// PushData checks the ready flag, sizes the message from the cached amount, raises that cache,
// sends, and asks for a sync that replaces the estimate with the layer's real figure. Tasks handed
// to either executor hold weak references, so a queued one does nothing once its object is gone.
// The destructor silences the observer before it touches the layer's channel.
constexpr const char16_t* RtcpDataScope = u"LibRtc::FRtcpDataChannel<struct LibRtc::FOutgoingDirection>";

FWideString RtcpDataMethod(const char16_t* Method)
{
    FWideString Name(RtcpDataScope);
    Name += u"::";
    Name += Method;
    return Name;
}

const char16_t* RtcpDataStateName(EDataState State)
{
    switch (State)
    {
    case EDataState::Connecting:
        return u"connecting";
    case EDataState::Open:
        return u"open";
    case EDataState::Closing:
        return u"closing";
    case EDataState::Closed:
        return u"closed";
    }
    return u"unknown";
}
} // namespace

using FOutgoingRtcpDataChannel = FRtcpDataChannel<FOutgoingDirection>;

// Raised by every send, brought back to the layer's real amount by at most one pending sync at a time.
struct FOutgoingRtcpDataChannel::FBufferedAmountCache : TSharedSelf<FBufferedAmountCache>
{
    FBufferedAmountCache(std::shared_ptr<FDataChannel> InChannel, FRtcpTaskExecutor InRtcSide)
        : Channel(std::move(InChannel)), RtcSide(std::move(InRtcSide))
    {
    }

    // Safe to call after every send: while one sync is pending, further calls return at the
    // exchange, so a burst of pushes costs one task.
    void ScheduleSync()
    {
        if (bSyncScheduled.exchange(1, std::memory_order_acq_rel) != 0)
            return;
        RtcSide(
            [Weak = GetWeakSelf()]
            {
                const TSharedPointer<FBufferedAmountCache> Pinned = Weak.Pin();
                if (!Pinned)
                    return;
                // The flag is cleared before the amount is read. A push that raises the cache
                // after this read can then schedule another sync; clearing it afterwards would let
                // that push find the flag set and leave the cache stale.
                Pinned->bSyncScheduled.store(0, std::memory_order_release);
                const uint64 Real = Pinned->Channel->GetBufferedAmount();
                // The real amount replaces the estimate instead of adjusting it, so errors do not
                // build up. An increment landing between the read and this exchange is lost for a
                // moment, and the sync requested after that push's Send restores it.
                const uint64 Old = Pinned->Cached.exchange(Real, std::memory_order_acq_rel);
                FLogger::LogVeryVerbose(
                    ELogCategory::RTCP,
                    u"Sync data channel caches. Old cached buffered amount: {0}, real buffered amount: {1}", Old, Real);
            });
    }

    std::atomic<uint64> Cached{0};
    // Shared ownership, so a sync that has pinned the cache can still read the amount while the
    // data channel object is being destroyed.
    std::shared_ptr<FDataChannel> Channel;
    FRtcpTaskExecutor RtcSide;
    std::atomic<int32> bSyncScheduled{0};
};

// The layer's observer; forwards while the channel is set, and the channel's destruction waits for a call in
// progress.
class FOutgoingRtcpDataChannel::FObserver final : public FDataChannelObserver
{
public:
    explicit FObserver(FOutgoingRtcpDataChannel* InOwner) : Owner(InOwner) {}

    void Detach()
    {
        // The exclusive lock is granted once no callback holds the shared one; after it, callbacks
        // find a null owner and return.
        std::unique_lock Guard(Lock);
        Owner = nullptr;
    }
    void OnStateChange() override
    {
        std::shared_lock Guard(Lock);
        if (Owner)
            Owner->OnStateChange();
    }
    void OnMessage(const FDataBuffer& Buffer) override
    {
        std::shared_lock Guard(Lock);
        if (Owner)
            Owner->OnMessage(Buffer);
    }
    void OnBufferedAmountChange(uint64_t Previous) override
    {
        std::shared_lock Guard(Lock);
        if (Owner)
            Owner->OnBufferedAmountChange(Previous);
    }

private:
    // Callbacks hold it shared for the whole forwarded call, not just for the null check, which
    // keeps the owner alive until the call returns.
    std::shared_mutex Lock;
    FOutgoingRtcpDataChannel* Owner;
};

TSharedPointer<FOutgoingRtcpDataChannel> FOutgoingRtcpDataChannel::Create(std::shared_ptr<FDataChannel> Channel,
                                                                          FRtcpDataChannelCallbacks Callbacks,
                                                                          FRtcpTaskExecutor RtcSide,
                                                                          FRtcpTaskExecutor Notify)
{
    if (!Channel || !RtcSide || !Notify)
        return {};
    // Start is a separate step because it can reach GetWeakSelf through OnStateChange, and that
    // needs the shared owner that exists only after MakeShared returns.
    TSharedPointer<FOutgoingRtcpDataChannel> Made = MakeShared<FOutgoingRtcpDataChannel>(
        std::move(Channel), std::move(Callbacks), std::move(RtcSide), std::move(Notify));
    if (Made)
        Made->Start();
    return Made;
}

// Members initialise in their declaration order: Channel must precede Cache, which copies it, and
// the cache takes its copy of InRtcSide before RtcSide moves from it. Reordering the fields in the
// class would break this.
FOutgoingRtcpDataChannel::FRtcpDataChannel(std::shared_ptr<FDataChannel> InChannel,
                                           FRtcpDataChannelCallbacks InCallbacks, FRtcpTaskExecutor InRtcSide,
                                           FRtcpTaskExecutor InNotify)
    : Observer(MakeShared<FObserver>(this)), Channel(std::move(InChannel)),
      Cache(MakeShared<FBufferedAmountCache>(Channel, InRtcSide)), Callbacks(std::move(InCallbacks)),
      RtcSide(std::move(InRtcSide)), Notify(std::move(InNotify))
{
}

void FOutgoingRtcpDataChannel::Start()
{
    // Registered before the state is read, so an opening in between is not missed. At worst
    // OnStateChange runs twice, which stores the same flag and repeats the announcement.
    Channel->RegisterObserver(Observer.Get());
    const FWideString Name = RtcpDataMethod(u"FRtcpDataChannel");
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} constr, id: {1}; ordered: {2}; protocol: {3}; reliable: {4}", Name,
                        Channel->GetId(), Channel->IsOrdered() ? u"true" : u"false", FromUtf8(Channel->GetProtocol()),
                        Channel->IsReliable() ? u"true" : u"false");
    FLogger::LogVeryVerbose(ELogCategory::RTCP, u"{0} start state: {1}", Name, RtcpDataStateName(Channel->GetState()));
    // A channel already open announces its room now; otherwise its state change does.
    if (Channel->GetState() == EDataState::Open)
        OnStateChange();
}

FOutgoingRtcpDataChannel::~FRtcpDataChannel()
{
    // Detaching comes first: the state change that Close may raise must not enter a half-destroyed
    // object. The observer itself is released last, after the layer has been told to drop its raw
    // pointer.
    if (Observer)
        Observer->Detach();
    if (Channel)
    {
        Channel->UnregisterObserver();
        Channel->Close();
        Channel.reset();
    }
    Callbacks = FRtcpDataChannelCallbacks();
    RtcSide = FRtcpTaskExecutor();
    Notify = FRtcpTaskExecutor();
    Cache = nullptr;
    Observer = nullptr;
}

uint64 FOutgoingRtcpDataChannel::GetChunkSize() const
{
    // The cache can pass the limit, since pushes raise it before the layer accepts them; the
    // comparison keeps the unsigned subtraction from wrapping. With 500 bytes left below the limit
    // the result is 500, with an empty buffer it is TlvChunkLimit, and at or above the limit it is
    // 0.
    const uint64 Cached = Cache->Cached.load(std::memory_order_acquire);
    const uint64 Room = Cached >= BufferLimit ? 0 : BufferLimit - Cached;
    return std::min<uint64>(Room, TlvChunkLimit);
}

void FOutgoingRtcpDataChannel::CheckReadySendData(uint64 Bytes)
{
    FLogger::LogVeryVerbose(ELogCategory::RTCP, u"{0}: max available chunk size: {1}",
                            RtcpDataMethod(u"CheckReadySendData"), Bytes);
    if (Bytes == 0)
        return;
    Notify(
        [Weak = GetWeakSelf(), Bytes]
        {
            if (const TSharedPointer<FOutgoingRtcpDataChannel> Pinned = Weak.Pin();
                Pinned && Pinned->Callbacks.OnReadySendData)
                Pinned->Callbacks.OnReadySendData(Bytes);
        });
}

EResultCode FOutgoingRtcpDataChannel::PushData(FDataChunkView Payload, const FDataSendOptions& Header, uint64& OutSent)
{
    // Zeroed before any check, so each failing path reports nothing sent.
    OutSent = 0;
    if (!IsReady())
        return EResultCode::BrokenStreaming;
    const EResultCode Result = PushDataImpl(Payload, Header, OutSent);
    // Runs after failures too, and sees the cache with this message already counted, so the sender
    // learns the room that remains.
    CheckReadySendData(GetChunkSize());
    return Result;
}

EResultCode FOutgoingRtcpDataChannel::PushDataImpl(FDataChunkView Payload, const FDataSendOptions& Header,
                                                   uint64& OutSent)
{
    // The framing counts in 16 bits: a longer or negative length is refused whole rather than cut.
    if (Payload.Size < 0 || Payload.Size > 0xFFFF || (Payload.Bytes == nullptr && Payload.Size > 0))
    {
        FLogger::LogError(ELogCategory::RTCP, u"{0}: Invalid chunk size: {1}", RtcpDataMethod(u"PushDataImpl"),
                          Payload.Size);
        return EResultCode::MessageIsTooBig;
    }
    if (Payload.Size == 0)
        return EResultCode::Success;
    FDataBuffer Message;
    // Carried counts payload bytes, which may be fewer than requested when the room is short.
    // Nothing has been counted or sent yet, so the refusals below leave no trace.
    const TOptionalValue<uint16> Carried = WriteTlvMessage(Message.Data, GetChunkSize(), Payload, Header);
    if (!Carried)
    {
        FLogger::LogError(ELogCategory::RTCP, u"{0}: Failed to form TLV message. Original chunk size: {1}",
                          RtcpDataMethod(u"PushDataImpl"), Payload.Size);
        return EResultCode::MessageIsTooBig;
    }
    if (!Header.bAllowPartial && *Carried != Payload.Size)
        return EResultCode::MessageIsTooBig;
    // Taken now because Send receives the message by move.
    const uint64 MessageSize = Message.Data.size();
    Message.bBinary = true;
    // Counted before Send so that other threads sizing their chunks see the room shrink at once.
    // The sync follows Send, so the amount it reads reflects the outcome, and after a refusal it
    // takes this increment back.
    Cache->Cached.fetch_add(MessageSize, std::memory_order_acq_rel);
    const bool bSent = Channel->Send(std::move(Message));
    Cache->ScheduleSync();
    if (bSent)
    {
        FLogger::LogVeryVerbose(ELogCategory::RTCP,
                                u"{0}: TLV message size: {1}, Payload size: {2}, Original chunk size: {3}",
                                RtcpDataMethod(u"PushDataImpl"), MessageSize, *Carried, Payload.Size);
        // Payload bytes without the framing. With partial sending, a caller whose 3000-byte chunk
        // was cut continues from this offset.
        OutSent = *Carried;
        return EResultCode::Success;
    }
    FLogger::LogError(ELogCategory::RTCP,
                      u"{0}: Failed to send TLV message. TLV message size: {1}, Payload size: {2}, Original chunk "
                      u"size: {3}",
                      RtcpDataMethod(u"PushDataImpl"), MessageSize, *Carried, Payload.Size);
    return EResultCode::BufferIsFull;
}

void FOutgoingRtcpDataChannel::OnStateChange()
{
    const EDataState State = Channel->GetState();
    FLogger::LogVerbose(ELogCategory::RTCP, u"{0} On state change: {1}", RtcpDataMethod(u"OnStateChange"),
                        RtcpDataStateName(State));
    if (State == EDataState::Open)
    {
        // Set before the announcement, because a PushData made in answer to it would otherwise be
        // turned away as not ready.
        Ready.store(1, std::memory_order_release);
        CheckReadySendData(GetChunkSize());
    }
    else
    {
        Ready.store(0, std::memory_order_release);
    }
}

void FOutgoingRtcpDataChannel::OnBufferedAmountChange(uint64 Previous)
{
    FLogger::LogVeryVerbose(ELogCategory::RTCP,
                            u"{0} On buffered amount change, previous amount: {1}, real current amount: {2}, cached "
                            u"current amount: {3}",
                            RtcpDataMethod(u"OnBufferedAmountChange"), Previous, Channel->GetBufferedAmount(),
                            Cache->Cached.load(std::memory_order_acquire));
    // Requested ahead of the task below, which goes to the same executor and computes its room
    // from the cache.
    Cache->ScheduleSync();
    RtcSide(
        [Weak = GetWeakSelf(), Previous]
        {
            const TSharedPointer<FOutgoingRtcpDataChannel> Pinned = Weak.Pin();
            if (!Pinned || !Pinned->IsReady() || Previous != BufferLimit)
                return;
            if (const uint64 Bytes = Pinned->GetChunkSize(); Bytes != 0)
                Pinned->CheckReadySendData(Bytes);
        });
}

void FOutgoingRtcpDataChannel::OnMessage(const FDataBuffer& Buffer)
{
    if (!IsReady())
    {
        FLogger::LogVeryVerbose(ELogCategory::RTCP, u"{0}: message is ignored", RtcpDataMethod(u"OnMessage"));
        return;
    }
    FTlvMessageView View;
    if (!ParseTlvMessage(Buffer.Data.data(), Buffer.Data.size(), View))
    {
        FLogger::LogError(ELogCategory::RTCP, u"{0}: failed to parse tlv message", RtcpDataMethod(u"OnMessage"));
        return;
    }
    // An offset, since View.Payload points into the layer's buffer while the holder has storage of
    // its own. A message without payload gets offset 0, and the holder then returns a null
    // pointer.
    const size_t Offset = View.Payload ? static_cast<size_t>(View.Payload - Buffer.Data.data()) : 0;
    const TSharedPointer<FRtcpReceivedDataHolder> Holder =
        MakeShared<FRtcpReceivedDataHolder>(Buffer.Data, Offset, View.PayloadSize);
    if (!Holder || !Callbacks.OnMessage)
        return;
    FRtcpReceivedData Received;
    Received.Text = std::move(View.Text);
    Received.Payload = Holder->GetPayload();
    Received.PayloadSize = Holder->GetPayloadSize();
    // Received.Payload points into the holder, so a receiver that keeps the pointer must keep the
    // holder as well.
    Callbacks.OnMessage(Received, Holder);
}
} // namespace LibRtc
