/// \file FReliableMessageChannel: the acknowledged, fragmenting message channel between two anti-cheat endpoints.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatClock.h"

#include <deque>
#include <functional>
#include <map>

namespace Vell::Tarnwick
{
// Packet header (little-endian): version u16 (2), flags u16, channel id u64, sequence u64, CRC-32C u32 over the
// whole packet with this field as 0; data packets carry 1 or more payload bytes after it.
namespace ReliableChannelWire
{
inline constexpr int32 HeaderSize = 24;
inline constexpr uint16 Version = 2;
inline constexpr uint16 FirstFragment = 0x01;
inline constexpr uint16 LastFragment = 0x02;
inline constexpr uint16 Acknowledgement = 0x04;
inline constexpr uint16 HandshakeRequest = 0x08;
inline constexpr uint16 HandshakeReply = 0x10;
inline constexpr uint16 HandshakeConfirmation = 0x20;
inline constexpr uint16 Established = 0x40;
inline constexpr uint16 HandshakeMask = 0x78;
inline constexpr int32 CrcOffset = 20;
} // namespace ReliableChannelWire

// ReceivePacket's results.
enum class EReliableChannelResult : int32
{
    Consumed = 0,
    Acknowledged = 1,
    Delivered = 2,
    DeliveredMorePending = 3,
    Malformed = 4,
    MessageTooLarge = 5,
    Rejected = 6,
};

// A packet handed out by ReadOutgoingPacket: valid until the next call on the channel. Length 0: nothing to send.
struct FReliableChannelPacket
{
    const uint8* Data = nullptr;
    int32 Length = 0;
};

// An ordered, acknowledged message stream between exactly two endpoints over an unreliable transport: a three-way
// handshake agrees on a channel id, messages are cut into numbered fragments, every data fragment is acknowledged
// and re-sent every 10 s until it is, and the receiver reassembles in order. The channel has no time-out of its
// own: its owner detects silence and destroys it. Not locked: one thread (the owner's game thread) uses it.
// Bounds: a fragment more than 36,864 sequence numbers ahead of the next one to deliver is refused (result 5,
// Warning), and the sender holds new fragments back while its oldest unacknowledged message began that far behind,
// so neither end's tables grow at the other's will.
class FReliableMessageChannel
{
public:
    TAV_SDK_HEAP_OBJECT

    static constexpr int64 HandshakeResendNanoseconds = 3000 * AntiCheatNanosecondsPerMillisecond;
    static constexpr int64 RetransmissionNanoseconds = 10000 * AntiCheatNanosecondsPerMillisecond;
    static constexpr int32 MaximumMessageSize = 0x9000;

    // PacketBufferSize caps every outgoing packet (256 for peer channels, 512 for client connections). The clock
    // must outlive the channel.
    FReliableMessageChannel(bool bInInitiator, int32 PacketBufferSize,
                            const FAntiCheatClock& InClock = FAntiCheatClock::Monotonic());

    // Forgets the handshake and the stream position (queued messages and tables stay); an initiator draws a new
    // channel id and prepares its request, a responder draws a new nonce.
    void Reset();

    // Appends a whole message to the send queue.
    void QueueMessage(const uint8* Bytes, int32 Length);

    // The next packet, at most SizeLimit bytes (and never more than the packet buffer), or Length 0.
    FReliableChannelPacket ReadOutgoingPacket(int32 SizeLimit);

    // Consumes one incoming packet; a completed message replaces OutMessage (results 2 and 3). After a 3, an empty
    // input (null or length 0) takes the next complete message already buffered; with none it returns 0.
    EReliableChannelResult ReceivePacket(const uint8* Packet, int32 Length, TArray<uint8>& OutMessage);

    // Connected: whether anything is queued (due retransmissions queued first). Not connected: whether a handshake
    // packet is due.
    bool HasOutput();

    bool IsConnected() const { return bConnected; }
    uint64 GetChannelId() const { return ChannelId; }
    int32 GetUnacknowledgedCount() const { return int32(Unacknowledged.size()); }
    int32 GetBufferedFragmentCount() const { return int32(ReorderBuffer.size()); }

private:
    template <typename T> using TStdAllocator = TSdkStlAllocator<T>;
    struct FSentFragment
    {
        TArray<uint8> Packet;
        int64 LastSend = 0;
        uint64 MessageStart = 0; // first sequence of the message the fragment belongs to
        bool bQueued = false;    // a retransmission of it waits in the send queue
    };
    struct FReceivedFragment
    {
        uint16 Flags = 0;
        TArray<uint8> Payload;
    };
    struct FOutgoing
    {
        TArray<uint8> Bytes;
        bool bReadyMade = false; // an acknowledgement or retransmission, sent unchanged
        bool bRetransmission = false;
        uint64 Sequence = 0;     // of a retransmission
        int32 Offset = 0;        // of a message: the bytes already sent
        uint64 MessageStart = 0; // of a message: sequence of its first fragment once sent
    };

    void SetPending(uint64 Id, uint64 Sequence, uint16 Flags);
    void QueueAcknowledgement(uint64 Sequence);
    void QueueDueRetransmissions();
    EReliableChannelResult Reassemble(TArray<uint8>& OutMessage);
    uint64 NextToDeliver() const { return bDeliveredAny ? LastDelivered + 1 : 0; }

    const FAntiCheatClock& Clock;
    const bool bInitiator;
    uint64 ChannelId = 0;
    uint64 Nonce = 0;
    TArray<uint8> PacketBuffer;
    uint64 NextSequence = 0;
    bool bHasPending = false;
    bool bPendingSent = false;
    uint8 PendingPacket[ReliableChannelWire::HeaderSize] = {};
    int64 LastHandshakeSend = 0;
    bool bConnected = false;
    std::map<uint64, FSentFragment, std::less<uint64>, TStdAllocator<std::pair<const uint64, FSentFragment>>>
        Unacknowledged;
    // The earliest time a retransmission can be due: the table is scanned only then.
    int64 NextRetransmissionCheck = 0;
    std::map<uint64, FReceivedFragment, std::less<uint64>, TStdAllocator<std::pair<const uint64, FReceivedFragment>>>
        ReorderBuffer;
    uint64 LastDelivered = 0;
    bool bAnythingReceived = false;
    bool bDeliveredAny = false;
    std::deque<FOutgoing, TStdAllocator<FOutgoing>> SendQueue;
};
} // namespace Vell::Tarnwick
