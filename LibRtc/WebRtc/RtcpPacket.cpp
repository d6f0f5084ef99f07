/// \file RTCP reading and writing.
#include "LibRtc/WebRtc/RtcpPacket.h"

#include "LibRtc/WebRtc/NetworkBytes.h"

#include <cstring>

namespace LibRtc
{
namespace
{
// Turns RTCP datagrams into structs and structs back into datagrams. FRtcpReader::Next walks a
// compound and yields headers whose bodies the Read functions decode; those rely on a count of at
// most 31, the size of the arrays they fill. Text fields point into the datagram, so its buffer
// must outlive the results. On the writing side, each packet method works out its full size,
// claims it through Reserve and then fills in header and body; after one failure the writer
// accepts nothing more.
bool ReadRtcpBlocks(const uint8_t* P, size_t Size, uint8_t Count, FRtcpReportBlock* Out)
{
    // One check covers all the blocks, so the loop needs no bounds test. Bytes after the last
    // block are ignored.
    if (size_t(Count) * 24 > Size)
        return false;
    for (uint8_t I = 0; I < Count; ++I, P += 24)
    {
        FRtcpReportBlock& Block = Out[I];
        Block.Ssrc = ReadNet32(P);
        Block.FractionLost = P[4];
        const uint32_t Lost = (uint32_t(P[5]) << 16) | (uint32_t(P[6]) << 8) | P[7];
        // Sign extension from 24 bits: 0xffffff has bit 23 set and becomes 16777215 - 16777216 =
        // -1, while 5 stays 5.
        Block.CumulativeLost = (Lost & 0x800000) ? int32_t(Lost) - 0x1000000 : int32_t(Lost);
        Block.HighestSequence = ReadNet32(P + 8);
        Block.Jitter = ReadNet32(P + 12);
        Block.LastSenderReport = ReadNet32(P + 16);
        Block.DelaySinceLastSenderReport = ReadNet32(P + 20);
    }
    return true;
}
} // namespace

// Out is filled and At advanced only once every check has passed, so a false return leaves both as
// they were. A malformed packet ends the walk for good: later calls return false at once.
bool FRtcpReader::Next(FRtcpHeader& Out)
{
    if (bMalformed || At >= Size)
        return false;
    const size_t Left = Size - At;
    const uint8_t* P = Data + At;
    if (Left < 4 || (P[0] >> 6) != 2)
    {
        bMalformed = true;
        return false;
    }
    // The length field counts 32-bit words less one: 6 means (6 + 1) * 4 = 28 bytes, and 0 means a
    // bare header. A packet is thus at least 4 bytes long and the walk always moves forward.
    const size_t Bytes = (size_t(ReadNet16(P + 2)) + 1) * 4;
    if (Bytes > Left)
    {
        bMalformed = true;
        return false;
    }
    size_t Padding = 0;
    if (P[0] & 0x20)
    {
        // The packet's last byte gives the number of padding bytes, itself included.
        Padding = P[Bytes - 1];
        // Only the last packet may be padded, and never into its own header.
        if (Bytes != Left || Padding == 0 || Padding > Bytes - 4)
        {
            bMalformed = true;
            return false;
        }
    }
    Out.Count = P[0] & 0x1f;
    Out.Type = P[1];
    Out.Body = P + 4;
    Out.BodySize = Bytes - 4 - Padding;
    At += Bytes;
    return true;
}

// The fixed fields are stored before the blocks are checked, so Out may be partly filled when this
// returns false.
bool ReadSenderReport(const FRtcpHeader& Header, FRtcpSenderReport& Out)
{
    // The 24 bytes are the SSRC, the 64-bit NTP time, the RTP timestamp and the two counters.
    if (Header.Type != RtcpType::SenderReport || Header.BodySize < 24)
        return false;
    const uint8_t* P = Header.Body;
    Out.Ssrc = ReadNet32(P);
    Out.NtpTime = (uint64_t(ReadNet32(P + 4)) << 32) | ReadNet32(P + 8);
    Out.RtpTimestamp = ReadNet32(P + 12);
    Out.PacketCount = ReadNet32(P + 16);
    Out.OctetCount = ReadNet32(P + 20);
    Out.BlockCount = Header.Count;
    return ReadRtcpBlocks(P + 24, Header.BodySize - 24, Header.Count, Out.Blocks);
}

bool ReadReceiverReport(const FRtcpHeader& Header, FRtcpReceiverReport& Out)
{
    if (Header.Type != RtcpType::ReceiverReport || Header.BodySize < 4)
        return false;
    Out.Ssrc = ReadNet32(Header.Body);
    Out.BlockCount = Header.Count;
    return ReadRtcpBlocks(Header.Body + 4, Header.BodySize - 4, Header.Count, Out.Blocks);
}

// Fails as a whole if any chunk the header counts is cut short; Out then holds the chunks read so
// far. A chunk without a CNAME keeps a null Cname, and if the item is repeated the last one wins.
bool ReadSdes(const FRtcpHeader& Header, FRtcpSdes& Out)
{
    if (Header.Type != RtcpType::SourceDescription)
        return false;
    Out.ChunkCount = 0;
    const uint8_t* P = Header.Body;
    const size_t Size = Header.BodySize;
    size_t At = 0;
    for (uint8_t I = 0; I < Header.Count; ++I)
    {
        if (At + 4 > Size)
            return false;
        FRtcpSdes::FChunk& Chunk = Out.Chunks[Out.ChunkCount++];
        Chunk = FRtcpSdes::FChunk();
        Chunk.Ssrc = ReadNet32(P + At);
        At += 4;
        // Items until a zero type; the chunk then pads to a 32-bit boundary.
        for (;;)
        {
            if (At >= Size)
                return false;
            const uint8_t Type = P[At];
            if (Type == 0)
            {
                // Steps over the zero and on to the next multiple of 4: a zero at 9 or at 11 leads
                // to 12, and so does one at 8, which then takes up a whole word.
                At = (At + 4) & ~size_t(3);
                break;
            }
            if (At + 2 > Size || P[At + 1] > Size - At - 2)
                return false;
            const uint8_t Length = P[At + 1];
            if (Type == 1)
            {
                Chunk.Cname = reinterpret_cast<const char*>(P + At + 2);
                Chunk.CnameSize = Length;
            }
            At += 2 + size_t(Length);
        }
        // Rounding up can overshoot a body whose size is not a multiple of 4: with 10 bytes and
        // the zero at 9, At becomes 12.
        if (At > Size)
            return false;
    }
    return true;
}

bool ReadBye(const FRtcpHeader& Header, FRtcpBye& Out)
{
    if (Header.Type != RtcpType::Bye || size_t(Header.Count) * 4 > Header.BodySize)
        return false;
    Out = FRtcpBye();
    Out.SsrcCount = Header.Count;
    for (uint8_t I = 0; I < Header.Count; ++I)
        Out.Ssrcs[I] = ReadNet32(Header.Body + size_t(I) * 4);
    const size_t At = size_t(Header.Count) * 4;
    // The reason is optional: bytes after the SSRCs start with its length. The text has no
    // terminator, so use it only with ReasonSize.
    if (At < Header.BodySize)
    {
        const uint8_t Length = Header.Body[At];
        if (Length > Header.BodySize - At - 1)
            return false;
        Out.Reason = reinterpret_cast<const char*>(Header.Body + At + 1);
        Out.ReasonSize = Length;
    }
    return true;
}

// The body needs 12 bytes for the two SSRCs and at least one PID/BLP pair. Numbers beyond MaxLost
// are dropped and the read still succeeds.
bool ReadNack(const FRtcpHeader& Header, FRtcpNack& Out)
{
    if (Header.Type != RtcpType::TransportFeedback || Header.Count != RtcpType::NackFormat || Header.BodySize < 12 ||
        Header.BodySize % 4 != 0)
        return false;
    Out.SenderSsrc = ReadNet32(Header.Body);
    Out.MediaSsrc = ReadNet32(Header.Body + 4);
    Out.LostCount = 0;
    for (size_t At = 8; At < Header.BodySize; At += 4)
    {
        const uint16_t Pid = ReadNet16(Header.Body + At);
        const uint16_t Blp = ReadNet16(Header.Body + At + 2);
        if (Out.LostCount < FRtcpNack::MaxLost)
            Out.Lost[Out.LostCount++] = Pid;
        for (int Bit = 0; Bit < 16; ++Bit)
        {
            // Bit 0 stands for PID + 1 and bit 15 for PID + 16. The cast wraps, so PID 65535 with
            // bit 0 set gives 0.
            if ((Blp >> Bit) & 1 && Out.LostCount < FRtcpNack::MaxLost)
                Out.Lost[Out.LostCount++] = uint16_t(Pid + Bit + 1);
        }
    }
    return true;
}

uint8_t* FRtcpWriter::Reserve(size_t Bytes)
{
    // At never exceeds Capacity, so the subtraction cannot wrap.
    if (bFailed || Bytes > Capacity - At)
    {
        bFailed = true;
        return nullptr;
    }
    uint8_t* P = Buffer + At;
    At += Bytes;
    return P;
}

// Bytes must be the packet's whole size and a multiple of 4: 28 is stored as 28 / 4 - 1 = 6. The
// mask keeps Count out of the version and padding bits.
void FRtcpWriter::Header(uint8_t* P, uint8_t Count, uint8_t Type, size_t Bytes)
{
    P[0] = uint8_t(0x80 | (Count & 0x1f));
    P[1] = Type;
    WriteNet16(P + 2, uint16_t(Bytes / 4 - 1));
}

void FRtcpWriter::Blocks(uint8_t* P, const FRtcpReportBlock* Source, uint8_t Count)
{
    for (uint8_t I = 0; I < Count; ++I, P += 24)
    {
        const FRtcpReportBlock& Block = Source[I];
        WriteNet32(P, Block.Ssrc);
        // Keeps the low 24 bits, so -1 goes out as 0xffffff; the top byte of the same word carries
        // FractionLost.
        const uint32_t Lost = uint32_t(Block.CumulativeLost) & 0xffffff;
        WriteNet32(P + 4, (uint32_t(Block.FractionLost) << 24) | Lost);
        WriteNet32(P + 8, Block.HighestSequence);
        WriteNet32(P + 12, Block.Jitter);
        WriteNet32(P + 16, Block.LastSenderReport);
        WriteNet32(P + 20, Block.DelaySinceLastSenderReport);
    }
}

void FRtcpWriter::SenderReport(const FRtcpSenderReport& Report)
{
    // The count field has 5 bits and Blocks 31 entries, so a larger BlockCount is cut to 31.
    const uint8_t Count = Report.BlockCount > 31 ? 31 : Report.BlockCount;
    const size_t Bytes = 28 + size_t(Count) * 24;
    uint8_t* P = Reserve(Bytes);
    if (!P)
        return;
    Header(P, Count, RtcpType::SenderReport, Bytes);
    WriteNet32(P + 4, Report.Ssrc);
    WriteNet32(P + 8, uint32_t(Report.NtpTime >> 32));
    WriteNet32(P + 12, uint32_t(Report.NtpTime));
    WriteNet32(P + 16, Report.RtpTimestamp);
    WriteNet32(P + 20, Report.PacketCount);
    WriteNet32(P + 24, Report.OctetCount);
    Blocks(P + 28, Report.Blocks, Count);
}

void FRtcpWriter::ReceiverReport(const FRtcpReceiverReport& Report)
{
    const uint8_t Count = Report.BlockCount > 31 ? 31 : Report.BlockCount;
    const size_t Bytes = 8 + size_t(Count) * 24;
    uint8_t* P = Reserve(Bytes);
    if (!P)
        return;
    Header(P, Count, RtcpType::ReceiverReport, Bytes);
    WriteNet32(P + 4, Report.Ssrc);
    Blocks(P + 8, Report.Blocks, Count);
}

void FRtcpWriter::SdesCname(uint32_t Ssrc, const char* Cname, uint8_t CnameSize)
{
    // SSRC, CNAME item, then at least one zero byte up to the boundary.
    const size_t Bytes = 4 + ((4 + 2 + size_t(CnameSize) + 1 + 3) & ~size_t(3));
    // With a 5-byte name the fields take 15 bytes and Bytes is 16, leaving one zero. With 6 they
    // take 16 and Bytes is 20, because the terminating zero needs another word.
    uint8_t* P = Reserve(Bytes);
    if (!P)
        return;
    // Clearing first supplies the zero type that ends the chunk, and its padding.
    std::memset(P, 0, Bytes);
    Header(P, 1, RtcpType::SourceDescription, Bytes);
    WriteNet32(P + 4, Ssrc);
    P[8] = 1;
    P[9] = CnameSize;
    if (CnameSize)
        std::memcpy(P + 10, Cname, CnameSize);
}

void FRtcpWriter::Bye(const uint32_t* Ssrcs, uint8_t SsrcCount)
{
    const uint8_t Count = SsrcCount > 31 ? 31 : SsrcCount;
    const size_t Bytes = 4 + size_t(Count) * 4;
    uint8_t* P = Reserve(Bytes);
    if (!P)
        return;
    Header(P, Count, RtcpType::Bye, Bytes);
    for (uint8_t I = 0; I < Count; ++I)
        WriteNet32(P + 4 + size_t(I) * 4, Ssrcs[I]);
}

void FRtcpWriter::Nack(uint32_t SenderSsrc, uint32_t MediaSsrc, const uint16_t* Lost, size_t LostCount)
{
    // A first pass counts the pairs, since the size must be known before Reserve. Its grouping
    // test must stay the same as in the writing loop below, or the pairs would not match the
    // reserved space.
    size_t Pairs = 0;
    for (size_t I = 0; I < LostCount;)
    {
        const uint16_t Pid = Lost[I++];
        while (I < LostCount && uint16_t(Lost[I] - Pid) >= 1 && uint16_t(Lost[I] - Pid) <= 16)
            ++I;
        ++Pairs;
    }
    const size_t Bytes = 12 + Pairs * 4;
    // An empty list counts as a failure and blocks later writes too. The other limit is the 16-bit
    // length field.
    if (Pairs == 0 || Bytes / 4 - 1 > 0xffff)
    {
        bFailed = true;
        return;
    }
    uint8_t* P = Reserve(Bytes);
    if (!P)
        return;
    Header(P, RtcpType::NackFormat, RtcpType::TransportFeedback, Bytes);
    WriteNet32(P + 4, SenderSsrc);
    WriteNet32(P + 8, MediaSsrc);
    uint8_t* Pair = P + 12;
    for (size_t I = 0; I < LostCount; Pair += 4)
    {
        const uint16_t Pid = Lost[I++];
        uint16_t Blp = 0;
        // Lost numbers 100, 101, 103, 120 give PID 100 with bits 0 and 2 (BLP 0x0005), then PID
        // 120 with BLP 0. A repeated number has distance 0 and starts a pair of its own.
        while (I < LostCount && uint16_t(Lost[I] - Pid) >= 1 && uint16_t(Lost[I] - Pid) <= 16)
            Blp = uint16_t(Blp | (1u << (uint16_t(Lost[I++] - Pid) - 1)));
        WriteNet16(Pair, Pid);
        WriteNet16(Pair + 2, Blp);
    }
}
} // namespace LibRtc
