/// \file FRtcpDataChannel: a conference connection's data channel. Each pushed chunk goes out as one TLV message
/// of at most 1174 bytes; a cached buffered amount keeps the sender below the layer's 16 MiB send buffer without
/// reading it across threads, and the owner hears on the game thread how many bytes it may send next.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Core/RtcpDataChannelBase.h"
#include "LibRtc/WebRtc/DataChannel.h"

#include <atomic>
#include <shared_mutex>

namespace LibRtc
{
// Runs a task: on the signalling thread (at once when already there), or posted to the game thread.
using FRtcpTaskExecutor = TCallable<void(TCallable<void()>)>;

// Keeps one received message alive; the payload view stays valid while it lives.
class FRtcpReceivedDataHolder
{
public:
    FRtcpReceivedDataHolder(FRtcBytes InBytes, size_t InOffset, size_t InSize)
        : Bytes(std::move(InBytes)), Offset(InOffset), Size(InSize)
    {
    }
    const uint8* GetPayload() const { return Size == 0 ? nullptr : Bytes.data() + Offset; }
    size_t GetPayloadSize() const { return Size; }

private:
    FRtcBytes Bytes;
    size_t Offset;
    size_t Size;
};

struct FRtcpReceivedData
{
    FWideString Text;
    const uint8* Payload = nullptr;
    size_t PayloadSize = 0;
};

struct FRtcpDataChannelCallbacks
{
    // Game thread.
    TCallable<void(uint64 Bytes)> OnReadySendData;
    // Signalling thread.
    TCallable<void(const FRtcpReceivedData&, const TSharedPointer<FRtcpReceivedDataHolder>&)> OnMessage;
};

template <typename Direction> class FRtcpDataChannel;

template <>
class FRtcpDataChannel<FOutgoingDirection> final : public FRtcpDataChannelBase,
                                                   public TSharedSelf<FRtcpDataChannel<FOutgoingDirection>>
{
public:
    static constexpr uint64 BufferLimit = FDataChannel::MaxBufferedAmount;

    // Empty without a channel or either executor.
    static TSharedPointer<FRtcpDataChannel> Create(std::shared_ptr<FDataChannel> Channel,
                                                   FRtcpDataChannelCallbacks Callbacks, FRtcpTaskExecutor RtcSide,
                                                   FRtcpTaskExecutor Notify);
    ~FRtcpDataChannel() override;
    FRtcpDataChannel(const FRtcpDataChannel&) = delete;
    FRtcpDataChannel& operator=(const FRtcpDataChannel&) = delete;

    // Any thread. 7004 while not open; 9002 for a length outside 0..65535, a header leaving no room for payload,
    // or a payload that does not fit without partial sending; 9001 when the layer refuses the message.
    EResultCode PushData(FDataChunkView Payload, const FDataSendOptions& Header, uint64& OutSent) override;

    bool IsReady() const { return Ready.load(std::memory_order_acquire) != 0; }
    // The room below the buffer limit by the cache, capped at the chunk limit.
    uint64 GetChunkSize() const;

    struct FBufferedAmountCache;
    class FObserver;

    // Public for MakeShared; use Create.
    FRtcpDataChannel(std::shared_ptr<FDataChannel> InChannel, FRtcpDataChannelCallbacks InCallbacks,
                     FRtcpTaskExecutor InRtcSide, FRtcpTaskExecutor InNotify);

private:
    void Start();
    EResultCode PushDataImpl(FDataChunkView Payload, const FDataSendOptions& Header, uint64& OutSent);
    void CheckReadySendData(uint64 Bytes);
    void OnStateChange();
    void OnMessage(const FDataBuffer& Buffer);
    void OnBufferedAmountChange(uint64 Previous);

    TSharedPointer<FObserver> Observer;
    std::shared_ptr<FDataChannel> Channel;
    TSharedPointer<FBufferedAmountCache> Cache;
    FRtcpDataChannelCallbacks Callbacks;
    std::atomic<int32> Ready{0};
    FRtcpTaskExecutor RtcSide;
    FRtcpTaskExecutor Notify;
};
} // namespace LibRtc
