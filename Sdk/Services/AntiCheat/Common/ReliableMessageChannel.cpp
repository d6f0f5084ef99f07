/// \file The reliable message channel: handshake, fragmentation, acknowledgement, retransmission and reassembly.
#include "Sdk/Services/AntiCheat/Common/ReliableMessageChannel.h"

#include "Core/Hash/Crc32c.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatWire.h"

#include <algorithm>

namespace Vell::Tarnwick
{
using namespace ReliableChannelWire;
using AntiCheatWire::Load;
using AntiCheatWire::Store;

namespace
{
void WriteHeader(uint8* Packet, uint16 Flags, uint64 Id, uint64 Sequence, int32 PayloadLength)
{
    Store<uint16>(Packet, ReliableChannelWire::Version);
    Store<uint16>(Packet + 2, Flags);
    Store<uint64>(Packet + 4, Id);
    Store<uint64>(Packet + 12, Sequence);
    Store<uint32>(Packet + CrcOffset, 0);
    Store<uint32>(Packet + CrcOffset, MemCrc32C(Packet, size_t(HeaderSize + PayloadLength)));
}

bool CrcMatches(const uint8* Packet, int32 Length)
{
    const uint32 Stated = Load<uint32>(Packet + CrcOffset);
    const uint32 Zero = 0;
    uint32 Crc = MemCrc32C(Packet, CrcOffset);
    Crc = MemCrc32C(&Zero, sizeof Zero, Crc);
    Crc = MemCrc32C(Packet + HeaderSize, size_t(Length - HeaderSize), Crc);
    return Crc == Stated;
}
} // namespace

FReliableMessageChannel::FReliableMessageChannel(bool bInInitiator, int32 PacketBufferSize,
                                                 const FAntiCheatClock& InClock)
    : Clock(InClock), bInitiator(bInInitiator)
{
    PacketBuffer.SetNumZeroed(std::max(PacketBufferSize, HeaderSize));
    Reset();
}

void FReliableMessageChannel::Reset()
{
    ChannelId = 0;
    Nonce = 0;
    NextSequence = 0;
    bConnected = false;
    LastDelivered = 0;
    bAnythingReceived = false;
    bDeliveredAny = false;
    bHasPending = false;
    bPendingSent = false;
    if (bInitiator)
    {
        ChannelId = AntiCheatWire::DrawNonZeroId();
        SetPending(ChannelId, 0, HandshakeRequest | FirstFragment | LastFragment);
    }
    else
    {
        Nonce = AntiCheatWire::DrawNonZeroId();
    }
}

void FReliableMessageChannel::SetPending(uint64 Id, uint64 Sequence, uint16 Flags)
{
    WriteHeader(PendingPacket, Flags, Id, Sequence, 0);
    bHasPending = true;
    // Never sent yet: due at the next pump.
    bPendingSent = false;
    LastHandshakeSend = 0;
}

void FReliableMessageChannel::QueueMessage(const uint8* Bytes, int32 Length)
{
    FOutgoing Record;
    if (Bytes && Length > 0)
        Record.Bytes.Append(Bytes, Length);
    SendQueue.push_back(std::move(Record));
}

void FReliableMessageChannel::QueueAcknowledgement(uint64 Sequence)
{
    FOutgoing Ack;
    Ack.bReadyMade = true;
    Ack.Bytes.SetNumUnconstructed(HeaderSize);
    WriteHeader(Ack.Bytes.GetData(), Acknowledgement | FirstFragment | LastFragment, ChannelId, Sequence, 0);
    SendQueue.push_front(std::move(Ack));
}

void FReliableMessageChannel::QueueDueRetransmissions()
{
    const int64 Now = Clock.NowNanoseconds();
    if (Unacknowledged.empty() || Now <= NextRetransmissionCheck)
        return;
    int64 Earliest = INT64_MAX;
    for (auto& [Sequence, Sent] : Unacknowledged)
    {
        if (Now - Sent.LastSend > RetransmissionNanoseconds)
        {
            if (!Sent.bQueued)
            {
                FOutgoing Again;
                Again.bReadyMade = true;
                Again.bRetransmission = true;
                Again.Sequence = Sequence;
                Again.Bytes = Sent.Packet;
                SendQueue.push_front(std::move(Again));
                Sent.bQueued = true;
            }
            Sent.LastSend = Now;
        }
        Earliest = std::min(Earliest, Sent.LastSend);
    }
    NextRetransmissionCheck = Earliest == INT64_MAX ? 0 : Earliest + RetransmissionNanoseconds;
}

bool FReliableMessageChannel::HasOutput()
{
    if (bConnected)
    {
        QueueDueRetransmissions();
        return !SendQueue.empty();
    }
    return bHasPending && (!bPendingSent || Clock.NowNanoseconds() - LastHandshakeSend > HandshakeResendNanoseconds);
}

FReliableChannelPacket FReliableMessageChannel::ReadOutgoingPacket(int32 SizeLimit)
{
    const int32 Limit = std::min(SizeLimit, PacketBuffer.Num());
    if (!bConnected)
    {
        const int64 Now = Clock.NowNanoseconds();
        if (Limit < HeaderSize || !bHasPending ||
            (bPendingSent && Now - LastHandshakeSend <= HandshakeResendNanoseconds))
            return {};
        std::memcpy(PacketBuffer.GetData(), PendingPacket, HeaderSize);
        LastHandshakeSend = Now;
        bPendingSent = true;
        return {PacketBuffer.GetData(), HeaderSize};
    }

    QueueDueRetransmissions();
    if (SendQueue.empty())
        return {};
    FOutgoing& Front = SendQueue.front();
    if (Front.bReadyMade)
    {
        if (Front.Bytes.Num() > Limit)
            return {};
        const int32 Length = Front.Bytes.Num();
        std::memcpy(PacketBuffer.GetData(), Front.Bytes.GetData(), size_t(Length));
        if (Front.bRetransmission)
        {
            const auto Found = Unacknowledged.find(Front.Sequence);
            if (Found != Unacknowledged.end())
                Found->second.bQueued = false;
        }
        SendQueue.pop_front();
        return {PacketBuffer.GetData(), Length};
    }

    if (Limit < HeaderSize + 1)
        return {};
    // Hold new fragments while the oldest unacknowledged message began a whole reassembly window behind: the
    // receiver refuses fragments further ahead than that.
    if (!Unacknowledged.empty() && NextSequence - Unacknowledged.begin()->second.MessageStart >= MaximumMessageSize)
        return {};
    if (Front.Offset == 0)
        Front.MessageStart = NextSequence;
    const int32 Left = Front.Bytes.Num() - Front.Offset;
    const int32 Chunk = std::min(Limit - HeaderSize, Left);
    uint16 Flags = 0;
    if (Front.Offset == 0)
        Flags |= FirstFragment;
    if (Chunk == Left)
        Flags |= LastFragment;
    uint8* Packet = PacketBuffer.GetData();
    if (Chunk > 0)
        std::memcpy(Packet + HeaderSize, Front.Bytes.GetData() + Front.Offset, size_t(Chunk));
    WriteHeader(Packet, Flags, ChannelId, NextSequence, Chunk);
    const int32 Length = HeaderSize + Chunk;
    const int64 Now = Clock.NowNanoseconds();
    FSentFragment& Sent = Unacknowledged[NextSequence];
    Sent.Packet = TArray<uint8>(Packet, Length);
    Sent.LastSend = Now;
    Sent.MessageStart = Front.MessageStart;
    Sent.bQueued = false;
    if (Unacknowledged.size() == 1 || NextRetransmissionCheck == 0)
        NextRetransmissionCheck = Now + RetransmissionNanoseconds;
    ++NextSequence;
    Front.Offset += Chunk;
    if (Front.Offset >= Front.Bytes.Num())
        SendQueue.pop_front();
    return {Packet, Length};
}

EReliableChannelResult FReliableMessageChannel::ReceivePacket(const uint8* Packet, int32 Length,
                                                              TArray<uint8>& OutMessage)
{
    // An empty input delivers the next complete message already buffered (after a 3), else changes nothing.
    if (!Packet || Length <= 0)
        return Reassemble(OutMessage);
    if (Length < HeaderSize)
        return EReliableChannelResult::Malformed;
    const uint16 PacketVersion = Load<uint16>(Packet);
    const uint16 Flags = Load<uint16>(Packet + 2);
    const uint64 Id = Load<uint64>(Packet + 4);
    const uint64 Sequence = Load<uint64>(Packet + 12);
    if (PacketVersion == 0 || Id == 0 || !CrcMatches(Packet, Length))
        return EReliableChannelResult::Malformed;

    if (bConnected)
    {
        if (Flags & HandshakeMask)
            return EReliableChannelResult::Consumed;
    }
    else if (bInitiator)
    {
        if (Id != ChannelId)
            return EReliableChannelResult::Consumed;
        if (!(Flags & HandshakeReply))
        {
            if (Flags & Established)
            {
                bConnected = true;
                bHasPending = false;
            }
            return EReliableChannelResult::Consumed;
        }
        SetPending(ChannelId, Sequence, HandshakeConfirmation | FirstFragment | LastFragment);
        return EReliableChannelResult::Consumed;
    }
    else if (ChannelId != 0)
    {
        if (Id != ChannelId || (Flags & HandshakeMask))
            return EReliableChannelResult::Consumed;
        bConnected = true;
        bHasPending = false;
    }
    else
    {
        if (Flags & HandshakeRequest)
        {
            SetPending(Id, Nonce, HandshakeReply | FirstFragment | LastFragment);
        }
        else if ((Flags & HandshakeConfirmation) && Sequence == Nonce)
        {
            ChannelId = Id;
            SetPending(Id, 0, Established | Acknowledgement | FirstFragment | LastFragment);
        }
        return EReliableChannelResult::Consumed;
    }

    if (Id != ChannelId)
        return EReliableChannelResult::Rejected;
    if (Flags & Acknowledgement)
        return Unacknowledged.erase(Sequence) != 0 ? EReliableChannelResult::Acknowledged
                                                   : EReliableChannelResult::Rejected;

    // A delivered fragment (or fragment 0 again, already held) is acknowledged again, so the sender stops.
    if (Sequence < NextToDeliver() || (Sequence == 0 && bAnythingReceived))
    {
        QueueAcknowledgement(Sequence);
        return EReliableChannelResult::Rejected;
    }
    if (Sequence - NextToDeliver() >= uint64(MaximumMessageSize))
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheat] Dropped a message fragment %llu ahead of the next one to deliver",
                (unsigned long long)(Sequence - NextToDeliver()));
        return EReliableChannelResult::MessageTooLarge;
    }
    if (!bAnythingReceived && Sequence == 0)
        bAnythingReceived = true;
    if (ReorderBuffer.find(Sequence) == ReorderBuffer.end())
    {
        FReceivedFragment& Fragment = ReorderBuffer[Sequence];
        Fragment.Flags = Flags;
        Fragment.Payload.Append(Packet + HeaderSize, Length - HeaderSize);
    }
    QueueAcknowledgement(Sequence);
    return Reassemble(OutMessage);
}

EReliableChannelResult FReliableMessageChannel::Reassemble(TArray<uint8>& OutMessage)
{
    if (ReorderBuffer.empty())
        return EReliableChannelResult::Consumed;
    auto Start = ReorderBuffer.begin();
    if (!(Start->second.Flags & FirstFragment) || Start->first != NextToDeliver())
        return EReliableChannelResult::Consumed;
    int64 Running = 0;
    uint64 Previous = Start->first;
    for (auto At = Start; At != ReorderBuffer.end(); ++At)
    {
        if (At->first != Previous && At->first != Previous + 1)
            break;
        Previous = At->first;
        if (At->second.Flags & FirstFragment)
        {
            Start = At;
            Running = 0;
        }
        Running += At->second.Payload.Num();
        if (Running > MaximumMessageSize)
        {
            ReorderBuffer.clear();
            return EReliableChannelResult::MessageTooLarge;
        }
        if (At->second.Flags & LastFragment)
        {
            OutMessage.Reset();
            OutMessage.Reserve(int32(Running));
            for (auto Fragment = Start;; ++Fragment)
            {
                OutMessage.Append(Fragment->second.Payload);
                if (Fragment == At)
                    break;
            }
            LastDelivered = At->first;
            bDeliveredAny = true;
            // Everything up to the delivered fragment goes, a message abandoned by a restart included.
            ReorderBuffer.erase(ReorderBuffer.begin(), std::next(At));
            return ReorderBuffer.empty() ? EReliableChannelResult::Delivered
                                         : EReliableChannelResult::DeliveredMorePending;
        }
    }
    return EReliableChannelResult::Consumed;
}
} // namespace Vell::Tarnwick
