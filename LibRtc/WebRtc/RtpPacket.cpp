/// \file RTP packet reading and writing, and the first-byte demultiplexing of the shared port.
#include "LibRtc/WebRtc/RtpPacket.h"

#include "LibRtc/WebRtc/NetworkBytes.h"

#include <cstring>

namespace LibRtc
{
// Sorts datagrams by their leading bytes, and reads and writes RTP packets. ClassifyPacket looks
// at no more than two bytes, so its answer says nothing about whether the rest is well formed;
// FRtpPacket::Parse does the full check. Parse copies the header fields but leaves payload and
// extension data as pointers into the datagram, which must outlive the packet. WriteRtpPacket
// works the other way, choosing the extension form from the elements it is given and returning the
// total size, or 0 if it refuses.
EPacketKind ClassifyPacket(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return EPacketKind::Unknown;
    const uint8_t First = Data[0];
    if (First <= 3)
        return EPacketKind::Stun;
    if (First >= 20 && First <= 63)
        return EPacketKind::Dtls;
    if (First >= 128 && First <= 191)
    {
        if (Size < 2)
            return EPacketKind::Unknown;
        // RTCP packet types 192 to 223 sit where an RTP marker bit and payload types 64 to 95 would.
        const uint8_t Second = Data[1];
        return Second >= 192 && Second <= 223 ? EPacketKind::Rtcp : EPacketKind::Rtp;
    }
    return EPacketKind::Unknown;
}

const char* RtpParseErrorName(ERtpParseError Error)
{
    switch (Error)
    {
    case ERtpParseError::None:
        return "none";
    case ERtpParseError::Truncated:
        return "truncated";
    case ERtpParseError::BadVersion:
        return "bad version";
    case ERtpParseError::BadPadding:
        return "bad padding";
    case ERtpParseError::BadExtension:
        return "bad extension";
    }
    return "unknown";
}

// The object is reset first and the result built in a local copy, so a failed parse leaves an
// empty packet rather than a half-filled one.
ERtpParseError FRtpPacket::Parse(const uint8_t* Data, size_t Size)
{
    *this = FRtpPacket();
    if (Size < FixedHeaderBytes)
        return ERtpParseError::Truncated;
    if ((Data[0] >> 6) != 2)
        return ERtpParseError::BadVersion;
    const bool bPadding = (Data[0] & 0x20) != 0;
    const bool bExtension = (Data[0] & 0x10) != 0;
    const uint8_t Count = Data[0] & 0x0f;
    // Each CSRC adds 4 bytes: a count of 2 puts Offset at 12 + 8 = 20.
    size_t Offset = FixedHeaderBytes + size_t(Count) * 4;
    if (Offset > Size)
        return ERtpParseError::Truncated;
    uint16_t Profile = 0;
    const uint8_t* Block = nullptr;
    size_t BlockSize = 0;
    if (bExtension)
    {
        if (Offset + 4 > Size)
            return ERtpParseError::Truncated;
        Profile = ReadNet16(Data + Offset);
        // The extension length is in 32-bit words and leaves out its own 4-byte header; 0 is a
        // valid, empty block.
        BlockSize = size_t(ReadNet16(Data + Offset + 2)) * 4;
        Offset += 4;
        if (BlockSize > Size - Offset)
            return ERtpParseError::BadExtension;
        Block = Data + Offset;
        Offset += BlockSize;
    }
    size_t Padding = 0;
    if (bPadding)
    {
        // The padding count is in the datagram's last byte. This must come after Offset has passed
        // the extension block, because the limit is what remains behind the full header.
        Padding = Data[Size - 1];
        // The count includes itself, so 0 is malformed, and it may not reach into the header.
        if (Padding == 0 || Padding > Size - Offset)
            return ERtpParseError::BadPadding;
    }
    FRtpPacket Packet;
    Packet.bMarker = (Data[1] & 0x80) != 0;
    Packet.PayloadType = Data[1] & 0x7f;
    Packet.SequenceNumber = ReadNet16(Data + 2);
    Packet.Timestamp = ReadNet32(Data + 4);
    Packet.Ssrc = ReadNet32(Data + 8);
    Packet.CsrcCount = Count;
    for (uint8_t I = 0; I < Count; ++I)
        Packet.Csrcs[I] = ReadNet32(Data + FixedHeaderBytes + size_t(I) * 4);
    // Must be set before ParseExtensionElements, which picks the element format from it.
    Packet.ExtensionProfile = bExtension ? Profile : 0;
    if (bExtension)
    {
        const ERtpParseError Error = Packet.ParseExtensionElements(Block, BlockSize);
        if (Error != ERtpParseError::None)
            return Error;
    }
    Packet.HeaderSize = Offset;
    Packet.PaddingSize = uint8_t(Padding);
    Packet.Payload = Data + Offset;
    Packet.PayloadSize = Size - Offset - Padding;
    *this = Packet;
    return ERtpParseError::None;
}

// Records each element as a view into Block. A profile of neither known form is not an error: the
// packet stays valid with no elements listed.
ERtpParseError FRtpPacket::ParseExtensionElements(const uint8_t* Block, size_t BlockSize)
{
    const bool bOneByte = ExtensionProfile == OneByteProfile;
    const bool bTwoByte = (ExtensionProfile & TwoByteProfileMask) == TwoByteProfile;
    if (!bOneByte && !bTwoByte)
        return ERtpParseError::None;
    size_t At = 0;
    while (At < BlockSize)
    {
        const uint8_t Lead = Block[At];
        // A zero byte between elements is padding and takes no length byte.
        if (Lead == 0)
        {
            ++At;
            continue;
        }
        uint8_t Id = 0;
        size_t Length = 0;
        if (bOneByte)
        {
            Id = Lead >> 4;
            // Id 15 ends the block: what follows is not read.
            if (Id == 15)
                break;
            // The low four bits hold the length less one: 0x32 is id 3 with 3 bytes of data. The
            // two-byte form stores the length as it is, so there 0 is possible.
            Length = size_t(Lead & 0x0f) + 1;
            At += 1;
        }
        else
        {
            if (At + 2 > BlockSize)
                return ERtpParseError::BadExtension;
            Id = Lead;
            Length = Block[At + 1];
            At += 2;
        }
        if (Length > BlockSize - At)
            return ERtpParseError::BadExtension;
        // One element too many rejects the whole packet, since Parse passes the error on.
        if (ExtensionCount == MaxExtensions)
            return ERtpParseError::BadExtension;
        Extensions[ExtensionCount++] = FRtpExtension{Id, uint8_t(Length), Block + At};
        At += Length;
    }
    return ERtpParseError::None;
}

// If an id occurs twice, the first element wins. The pointer refers to this packet's own table, so
// another Parse changes what it shows.
const FRtpExtension* FRtpPacket::FindExtension(uint8_t Id) const
{
    for (uint8_t I = 0; I < ExtensionCount; ++I)
    {
        if (Extensions[I].Id == Id)
            return &Extensions[I];
    }
    return nullptr;
}

size_t WriteRtpPacket(const FRtpHeaderFields& Fields, const uint8_t* Payload, size_t PayloadSize, uint8_t* Out,
                      size_t Capacity)
{
    // The CSRC count has 4 bits and the payload type 7; larger values would spill into the
    // neighbouring flag bits.
    if (Fields.CsrcCount > 15 || Fields.PayloadType > 127)
        return 0;
    bool bOneByte = true;
    size_t ElementBytes = 0;
    for (uint8_t I = 0; I < Fields.ExtensionCount; ++I)
    {
        const FRtpExtension& Element = Fields.Extensions[I];
        // Id 0 cannot be written because a reader takes a leading zero byte for padding.
        if (Element.Id == 0)
            return 0;
        // The one-byte form holds ids 1 to 14 and sizes 1 to 16. A single element outside that
        // range switches the whole block to the two-byte form, as the profile applies to all of
        // them.
        if (Element.Id > 14 || Element.Size == 0 || Element.Size > 16)
            bOneByte = false;
        ElementBytes += Element.Size;
    }
    ElementBytes += size_t(Fields.ExtensionCount) * (bOneByte ? 1 : 2);
    // Rounds up to whole words: elements of 1 and 2 bytes in the one-byte form need 3 + 2 = 5
    // bytes, so the block takes 8 and the header 12 + 4 + 8 = 24.
    const size_t BlockBytes = (ElementBytes + 3) / 4 * 4;
    if (BlockBytes / 4 > 0xffff)
        return 0;
    const size_t HeaderBytes =
        FRtpPacket::FixedHeaderBytes + size_t(Fields.CsrcCount) * 4 + (Fields.ExtensionCount ? 4 + BlockBytes : 0);
    // All refusals happen before the first byte is written, so Out is untouched when 0 is
    // returned. Comparing with the remaining capacity avoids overflow in a sum.
    if (HeaderBytes > Capacity || PayloadSize > Capacity - HeaderBytes)
        return 0;
    Out[0] = uint8_t(0x80 | (Fields.ExtensionCount ? 0x10 : 0) | Fields.CsrcCount);
    Out[1] = uint8_t((Fields.bMarker ? 0x80 : 0) | Fields.PayloadType);
    WriteNet16(Out + 2, Fields.SequenceNumber);
    WriteNet32(Out + 4, Fields.Timestamp);
    WriteNet32(Out + 8, Fields.Ssrc);
    size_t At = FRtpPacket::FixedHeaderBytes;
    for (uint8_t I = 0; I < Fields.CsrcCount; ++I, At += 4)
        WriteNet32(Out + At, Fields.Csrcs[I]);
    if (Fields.ExtensionCount)
    {
        WriteNet16(Out + At, bOneByte ? FRtpPacket::OneByteProfile : FRtpPacket::TwoByteProfile);
        WriteNet16(Out + At + 2, uint16_t(BlockBytes / 4));
        At += 4;
        const size_t BlockEnd = At + BlockBytes;
        for (uint8_t I = 0; I < Fields.ExtensionCount; ++I)
        {
            const FRtpExtension& Element = Fields.Extensions[I];
            if (bOneByte)
            {
                Out[At++] = uint8_t((Element.Id << 4) | (Element.Size - 1));
            }
            else
            {
                Out[At++] = Element.Id;
                Out[At++] = Element.Size;
            }
            if (Element.Size)
                std::memcpy(Out + At, Element.Data, Element.Size);
            At += Element.Size;
        }
        // Fills the rest of the last word with zeros, which ParseExtensionElements skips as
        // padding.
        std::memset(Out + At, 0, BlockEnd - At);
        At = BlockEnd;
    }
    if (PayloadSize)
        std::memcpy(Out + At, Payload, PayloadSize);
    return At + PayloadSize;
}
} // namespace LibRtc
