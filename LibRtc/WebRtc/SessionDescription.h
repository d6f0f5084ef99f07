/// \file FSessionDescription: a session description (data, audio and video sections), its writer and a defensive
/// parser.
#pragma once

#include "Core/Memory/SdkHeapObject.h"
#include "LibRtc/WebRtc/IceCandidate.h"

#include <memory>

namespace LibRtc
{
// WebRTC's SdpType numbers.
enum class ESdpType : uint8_t
{
    Offer = 0,
    PrAnswer = 1,
    Answer = 2,
    Rollback = 3,
};
const char* SdpTypeName(ESdpType Type);
// "offer", "pranswer", "answer", "rollback" (exact); false otherwise.
bool SdpTypeFromString(std::string_view Text, ESdpType& OutType);

enum class EDtlsSetup : uint8_t
{
    None,
    ActPass,
    Active,
    Passive,
};

enum class ERtpDirection : uint8_t
{
    SendRecv,
    SendOnly,
    RecvOnly,
    Inactive,
};
const char* RtpDirectionName(ERtpDirection Direction);
bool DirectionSends(ERtpDirection Direction);
bool DirectionReceives(ERtpDirection Direction);
ERtpDirection MakeDirection(bool bSend, bool bReceive);

// One payload type of an RTP section, from its rtpmap, fmtp and rtcp-fb lines.
struct FSdpRtpCodec
{
    uint8_t PayloadType = 0;
    FRtcString Name;
    uint32_t ClockRate = 0;
    uint32_t Channels = 1;
    FRtcString Parameters;
    TRtcVector<FRtcString> Feedback;
};

struct FSdpExtension
{
    uint16_t Id = 0;
    FRtcString Uri;
};

struct FSdpSsrc
{
    uint32_t Ssrc = 0;
    FRtcString Cname;
    FRtcString MsidStream;
    FRtcString MsidTrack;
};

struct FSdpSsrcGroup
{
    FRtcString Semantics;
    TRtcVector<uint32_t> Ssrcs;
};

// One m= section: a data section (application over DTLS/SCTP, new or legacy form) or an audio or video section
// over UDP/TLS/RTP/SAVPF; any other is kept so that an answer can reject it with the same mid.
struct FSdpMediaSection
{
    FRtcString Kind;     // "application", "audio", ...
    FRtcString Protocol; // "UDP/DTLS/SCTP", "DTLS/SCTP", ...
    FRtcString Formats;  // the rest of the m= line
    uint16_t Port = 9;
    FRtcString Mid;
    bool bDataChannel = false;
    FRtcString IceUfrag;
    FRtcString IcePwd;
    bool bIceTrickle = false;
    FRtcString FingerprintAlgorithm; // lower case
    FRtcString Fingerprint;          // upper-case hex pairs with colons
    EDtlsSetup Setup = EDtlsSetup::None;
    uint16_t SctpPort = 5000;
    // 0: the peer gave none (65,536 is assumed); otherwise what it accepts.
    uint32_t MaxMessageSize = 0;
    bool bHasMaxMessageSize = false;
    TRtcVector<FIceCandidateFields> Candidates;
    bool bEndOfCandidates = false;

    // Audio and video sections.
    bool bRtp = false;
    ERtpDirection Direction = ERtpDirection::SendRecv;
    bool bRtcpMux = false;
    bool bRtcpRsize = false;
    // Port 0 in a bundle: carried on the bundle's transport, not rejected.
    bool bBundleOnly = false;
    TRtcVector<FSdpRtpCodec> Codecs;
    TRtcVector<FSdpExtension> Extensions;
    FRtcString MsidStream;
    FRtcString MsidTrack;
    TRtcVector<FSdpSsrc> Ssrcs;
    TRtcVector<FSdpSsrcGroup> SsrcGroups;
    uint32_t PacketTimeMs = 0;
    // a=maxptime; 0 when absent or unreadable.
    uint32_t MaxPacketTimeMs = 0;

    bool IsRejected() const { return Port == 0 && !bBundleOnly; }
    const FSdpRtpCodec* FindCodec(std::string_view Name) const;
    // The first SSRC that no group names second (the primary), 0 when none.
    uint32_t PrimarySsrc() const;
};

// The largest description text accepted.
inline constexpr size_t MaxSdpBytes = 64 * 1024;

class FSessionDescription
{
public:
    TAV_SDK_HEAP_OBJECT

    FSessionDescription(ESdpType InType) : Type(InType) {}

    ESdpType GetType() const { return Type; }
    FRtcString ToString() const;

    // The first data section that is not rejected, or null.
    const FSdpMediaSection* GetDataSection() const;
    FSdpMediaSection* GetDataSection();
    // The section whose ICE and DTLS values the bundle's one transport takes: the first data or RTP section that
    // is not rejected, or null.
    const FSdpMediaSection* GetTransportSection() const;
    FSdpMediaSection* GetTransportSection()
    {
        return const_cast<FSdpMediaSection*>(static_cast<const FSessionDescription*>(this)->GetTransportSection());
    }
    bool HasRtpSection() const;
    // Carried on the transport: not rejected, and in the bundle (without one, the transport section only).
    bool IsBundled(const FSdpMediaSection& Section) const;

    ESdpType Type;
    uint64_t SessionId = 0;
    uint64_t SessionVersion = 2;
    TRtcVector<FRtcString> BundleMids;
    TRtcVector<FSdpMediaSection> Sections;
    // The peer is ICE lite: this side controls.
    bool bIceLite = false;
};

// Parses SDP text; null with OutError filled on failure. Any thread.
std::unique_ptr<FSessionDescription> CreateSessionDescription(ESdpType Type, std::string_view Sdp,
                                                              FSdpParseError* OutError);
} // namespace LibRtc
