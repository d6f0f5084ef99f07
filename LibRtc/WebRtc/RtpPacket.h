/// \file FRtpPacket: RFC 3550 RTP headers with RFC 8285 extensions, read without trust and written; RFC 7983 demux.
#pragma once

#include <cstddef>
#include <cstdint>

namespace LibRtc
{
// What the first bytes of a datagram on the shared port say it carries (RFC 7983, with RFC 5761 for RTCP).
enum class EPacketKind : uint8_t
{
    Unknown,
    Stun,
    Dtls,
    Rtp,
    Rtcp,
};
EPacketKind ClassifyPacket(const uint8_t* Data, size_t Size);

enum class ERtpParseError : uint8_t
{
    None,
    Truncated,
    BadVersion,
    BadPadding,
    BadExtension,
};
const char* RtpParseErrorName(ERtpParseError Error);

// One header extension element; Data points into the packet or the caller's buffer.
struct FRtpExtension
{
    uint8_t Id = 0;
    uint8_t Size = 0;
    const uint8_t* Data = nullptr;
};

// A parsed packet: fields copied out and views into the caller's bytes, which must outlive it. Nothing allocates.
class FRtpPacket
{
public:
    static constexpr size_t FixedHeaderBytes = 12;
    static constexpr uint16_t OneByteProfile = 0xbede;
    // Two-byte profiles are 0x100X, the low 4 bits being application bits.
    static constexpr uint16_t TwoByteProfileMask = 0xfff0;
    static constexpr uint16_t TwoByteProfile = 0x1000;
    static constexpr size_t MaxExtensions = 16;

    // Reads a packet; on an error the packet holds nothing usable. Never reads outside [Data, Data + Size).
    ERtpParseError Parse(const uint8_t* Data, size_t Size);

    bool bMarker = false;
    uint8_t PayloadType = 0;
    uint16_t SequenceNumber = 0;
    uint32_t Timestamp = 0;
    uint32_t Ssrc = 0;
    uint8_t CsrcCount = 0;
    uint32_t Csrcs[15] = {};
    // 0 without an extension block; for a profile other than RFC 8285's the elements are not read.
    uint16_t ExtensionProfile = 0;
    uint8_t ExtensionCount = 0;
    FRtpExtension Extensions[MaxExtensions];
    const uint8_t* Payload = nullptr;
    size_t PayloadSize = 0;
    uint8_t PaddingSize = 0;
    size_t HeaderSize = 0;

    // The first element with this id; null when absent.
    const FRtpExtension* FindExtension(uint8_t Id) const;

private:
    ERtpParseError ParseExtensionElements(const uint8_t* Block, size_t BlockSize);
};

// What a written packet carries; extensions are written one-byte when every id is 1 to 14 and every size 1 to 16,
// two-byte otherwise.
struct FRtpHeaderFields
{
    bool bMarker = false;
    uint8_t PayloadType = 0;
    uint16_t SequenceNumber = 0;
    uint32_t Timestamp = 0;
    uint32_t Ssrc = 0;
    const uint32_t* Csrcs = nullptr;
    uint8_t CsrcCount = 0;
    const FRtpExtension* Extensions = nullptr;
    uint8_t ExtensionCount = 0;
};

// Writes header and payload into Out; returns the bytes written, 0 when Capacity is too small or a field is out of
// range (more than 15 CSRCs, a payload type above 127, an extension id of 0).
size_t WriteRtpPacket(const FRtpHeaderFields& Fields, const uint8_t* Payload, size_t PayloadSize, uint8_t* Out,
                      size_t Capacity);
} // namespace LibRtc
