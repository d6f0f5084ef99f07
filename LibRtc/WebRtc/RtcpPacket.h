/// \file RTCP (RFC 3550) read without trust and written: SR, RR, SDES, BYE and generic NACK (RFC 4585), in compound
/// or reduced-size (RFC 5506) packets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace LibRtc
{
namespace RtcpType
{
inline constexpr uint8_t SenderReport = 200;
inline constexpr uint8_t ReceiverReport = 201;
inline constexpr uint8_t SourceDescription = 202;
inline constexpr uint8_t Bye = 203;
inline constexpr uint8_t TransportFeedback = 205;
inline constexpr uint8_t NackFormat = 1;
} // namespace RtcpType

struct FRtcpReportBlock
{
    uint32_t Ssrc = 0;
    uint8_t FractionLost = 0;
    // 24-bit signed.
    int32_t CumulativeLost = 0;
    uint32_t HighestSequence = 0;
    uint32_t Jitter = 0;
    uint32_t LastSenderReport = 0;
    uint32_t DelaySinceLastSenderReport = 0;
};

// One packet of a compound: its common header and a view of its body (after the 4-byte header, padding removed).
struct FRtcpHeader
{
    uint8_t Count = 0;
    uint8_t Type = 0;
    const uint8_t* Body = nullptr;
    size_t BodySize = 0;
};

// Walks a compound packet. Every packet must have version 2 and lie inside the datagram; only the last may carry
// padding. A reduced-size datagram (any single packet) reads the same way.
class FRtcpReader
{
public:
    FRtcpReader(const uint8_t* Data, size_t Size) : Data(Data), Size(Size) {}
    // False at the end or on a malformed packet (then bMalformed is set).
    bool Next(FRtcpHeader& Out);
    bool IsMalformed() const { return bMalformed; }

private:
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
    bool bMalformed = false;
};

struct FRtcpSenderReport
{
    uint32_t Ssrc = 0;
    uint64_t NtpTime = 0;
    uint32_t RtpTimestamp = 0;
    uint32_t PacketCount = 0;
    uint32_t OctetCount = 0;
    uint8_t BlockCount = 0;
    FRtcpReportBlock Blocks[31];
};
struct FRtcpReceiverReport
{
    uint32_t Ssrc = 0;
    uint8_t BlockCount = 0;
    FRtcpReportBlock Blocks[31];
};
// The CNAME of each chunk; other items are skipped. Cname points into the packet.
struct FRtcpSdes
{
    uint8_t ChunkCount = 0;
    struct FChunk
    {
        uint32_t Ssrc = 0;
        const char* Cname = nullptr;
        uint8_t CnameSize = 0;
    } Chunks[31];
};
struct FRtcpBye
{
    uint8_t SsrcCount = 0;
    uint32_t Ssrcs[31] = {};
    const char* Reason = nullptr;
    uint8_t ReasonSize = 0;
};
// Lost sequence numbers expanded from the PID and BLP pairs, up to the capacity.
struct FRtcpNack
{
    static constexpr size_t MaxLost = 256;
    uint32_t SenderSsrc = 0;
    uint32_t MediaSsrc = 0;
    uint16_t LostCount = 0;
    uint16_t Lost[MaxLost] = {};
};

// Each is false when the body does not hold what its header says.
bool ReadSenderReport(const FRtcpHeader& Header, FRtcpSenderReport& Out);
bool ReadReceiverReport(const FRtcpHeader& Header, FRtcpReceiverReport& Out);
bool ReadSdes(const FRtcpHeader& Header, FRtcpSdes& Out);
bool ReadBye(const FRtcpHeader& Header, FRtcpBye& Out);
bool ReadNack(const FRtcpHeader& Header, FRtcpNack& Out);

// Appends packets to a caller's buffer; after a write that did not fit, Failed() is true and Size() stays.
class FRtcpWriter
{
public:
    FRtcpWriter(uint8_t* Buffer, size_t Capacity) : Buffer(Buffer), Capacity(Capacity) {}
    void SenderReport(const FRtcpSenderReport& Report);
    void ReceiverReport(const FRtcpReceiverReport& Report);
    void SdesCname(uint32_t Ssrc, const char* Cname, uint8_t CnameSize);
    void Bye(const uint32_t* Ssrcs, uint8_t SsrcCount);
    // Sequence numbers ascending (modulo 2^16); those within 16 after a PID share its BLP.
    void Nack(uint32_t SenderSsrc, uint32_t MediaSsrc, const uint16_t* Lost, size_t LostCount);
    size_t Size() const { return At; }
    bool Failed() const { return bFailed; }

private:
    uint8_t* Reserve(size_t Bytes);
    void Header(uint8_t* At, uint8_t Count, uint8_t Type, size_t Bytes);
    void Blocks(uint8_t* At, const FRtcpReportBlock* Blocks, uint8_t Count);

    uint8_t* Buffer;
    size_t Capacity;
    size_t At = 0;
    bool bFailed = false;
};
} // namespace LibRtc
