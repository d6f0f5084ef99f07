/// \file FDataChannel, FDataChannelInit and the channel observer.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/WebRtc/RtcConfiguration.h"

#include <atomic>

namespace LibRtc
{
class FPeerTransport;
class FRtcFactoryCore;

struct FDataChannelInit
{
    bool bOrdered = true;
    int32_t MaxRetransmits = -1;    // -1: unset
    int32_t MaxPacketLifeTime = -1; // milliseconds; -1: unset
    // False with neither limit set: each message is sent once and never retransmitted.
    bool bReliable = true;
    bool bNegotiated = false;
    int32_t Id = -1; // required when negotiated; otherwise chosen by DTLS role
    FRtcString Protocol;
};

struct FDataBuffer
{
    FRtcBytes Data;
    bool bBinary = true;
};

// Called on the signalling thread, always posted (never inside the call that caused it).
class FDataChannelObserver
{
public:
    virtual ~FDataChannelObserver() = default;
    virtual void OnStateChange() = 0;
    virtual void OnMessage(const FDataBuffer& Buffer) = 0;
    virtual void OnBufferedAmountChange(uint64_t SentDataSize) { (void)SentDataSize; }
};

// Called on the signalling thread (state and buffered amount may be read from any thread). The connection keeps
// each channel until it is closed; a channel the remote side opened that no one keeps after OnDataChannel is
// closed. Send copies the message; it returns false when the channel is not open, the message is larger than
// the peer accepts, or more than 16 MiB would be buffered.
class FDataChannel : public std::enable_shared_from_this<FDataChannel>
{
public:
    static constexpr uint64_t MaxBufferedAmount = 16 * 1024 * 1024;

    FDataChannel(std::shared_ptr<FRtcFactoryCore> InCore, std::weak_ptr<FPeerTransport> InTransport, FRtcString InLabel,
                 const FDataChannelInit& InInit, bool bInRemote);

    // Safe from any thread: the observer is swapped on the signalling thread, so once this returns no call to
    // the previous observer is still running.
    void RegisterObserver(FDataChannelObserver* InObserver) { SetObserver(InObserver); }
    void UnregisterObserver() { SetObserver(nullptr); }

    const FRtcString& GetLabel() const { return Label; }
    const FRtcString& GetProtocol() const { return Init.Protocol; }
    bool IsOrdered() const { return Init.bOrdered; }
    bool IsNegotiated() const { return Init.bNegotiated; }
    int32_t GetMaxRetransmits() const { return Init.MaxRetransmits; }
    int32_t GetMaxPacketLifeTime() const { return Init.MaxPacketLifeTime; }
    bool IsReliable() const { return Init.bReliable && Init.MaxRetransmits < 0 && Init.MaxPacketLifeTime < 0; }
    // The retransmission limit messages are sent with: an unreliable channel without a limit of its own has 0.
    int32_t GetSendMaxRetransmits() const
    {
        return !Init.bReliable && Init.MaxRetransmits < 0 && Init.MaxPacketLifeTime < 0 ? 0 : Init.MaxRetransmits;
    }
    int32_t GetId() const { return Id.load(std::memory_order_acquire); }
    EDataState GetState() const { return EDataState(State.load(std::memory_order_acquire)); }
    uint64_t GetBufferedAmount() const { return BufferedAmount.load(std::memory_order_acquire); }
    bool IsRemote() const { return bRemote; }

    bool Send(const FDataBuffer& Buffer);
    // Takes the bytes rather than copying them; on false they are gone.
    bool Send(FDataBuffer&& Buffer);
    void Close();
    // The connection's Close: closed at once, the observer told later.
    void CloseNow();

    // ---- The transport's side (network thread posts; these run on the signalling thread) -------------------
    void SetIdFromTransport(int32_t InId) { Id.store(InId, std::memory_order_release); }
    void SetMaxMessageSize(uint32_t Size) { MaxMessageSize.store(Size, std::memory_order_release); }
    // Moves the state and posts the observer's state change.
    void SetStateFromTransport(EDataState NewState);
    void DeliverFromTransport(FDataBuffer Buffer);
    void OnSentFromTransport(uint64_t Size);

private:
    bool CanSend(uint64_t Size) const;
    bool PostSend(FRtcBytes Data, bool bBinary);
    void SetObserver(FDataChannelObserver* InObserver);
    void PostToObserver(TCallable<void(FDataChannelObserver&)> Call);

    std::shared_ptr<FRtcFactoryCore> Core;
    std::weak_ptr<FPeerTransport> Transport;
    FRtcString Label;
    FDataChannelInit Init;
    bool bRemote;
    FDataChannelObserver* Observer = nullptr;
    std::atomic<int32_t> Id;
    std::atomic<int32_t> State{int32_t(EDataState::Connecting)};
    std::atomic<uint64_t> BufferedAmount{0};
    std::atomic<uint32_t> MaxMessageSize{65536};
};
} // namespace LibRtc
