/// \file FSessionDescription: a data-only session description, its writer and a defensive parser.
#pragma once

#include "Core/Memory/SdkHeapObject.h"
#include "LibRtc/WebRtc/IceCandidate.h"

#include <memory>

namespace Vell::WebRtc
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

// One m= section. Only a data section (application over DTLS/SCTP, new or legacy form) is used; any other is kept
// so that an answer can reject it with the same mid.
struct FSdpMediaSection
{
    FRtcString Kind;      // "application", "audio", ...
    FRtcString Protocol;  // "UDP/DTLS/SCTP", "DTLS/SCTP", ...
    FRtcString Formats;   // the rest of the m= line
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

    ESdpType Type;
    uint64_t SessionId = 0;
    uint64_t SessionVersion = 2;
    TRtcVector<FRtcString> BundleMids;
    TRtcVector<FSdpMediaSection> Sections;
};

// Parses SDP text; null with OutError filled on failure. Any thread.
std::unique_ptr<FSessionDescription> CreateSessionDescription(ESdpType Type, std::string_view Sdp,
                                                              FSdpParseError* OutError);
} // namespace Vell::WebRtc
