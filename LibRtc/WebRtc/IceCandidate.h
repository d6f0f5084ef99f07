/// \file FIceCandidate: one ICE candidate line with its media id and index, parsed by the RFC 8839 grammar.
#pragma once

#include "Core/Memory/SdkHeapObject.h"
#include "LibRtc/WebRtc/RtcError.h"

#include <memory>

namespace LibRtc
{
enum class EIceCandidateType : uint8_t
{
    Host,
    ServerReflexive,
    PeerReflexive,
    Relay,
};

// The fields of one "candidate:" attribute. Only UDP candidates parse; an mDNS name (".local") parses but is
// marked, and connections ignore it.
struct FIceCandidateFields
{
    FRtcString Foundation;
    uint32_t Component = 1;
    uint32_t Priority = 0;
    FRtcString Address;
    uint16_t Port = 0;
    EIceCandidateType Type = EIceCandidateType::Host;
    FRtcString RelatedAddress;
    uint16_t RelatedPort = 0;
    bool bHasRelated = false;
    // "rport" may be left out after "raddr"; a line written back keeps to what was read.
    bool bHasRelatedPort = false;
    bool bMdnsName = false;
    // The extension attributes, name and value, in order (generation, ufrag, network-id ...).
    TRtcVector<std::pair<FRtcString, FRtcString>> Extensions;
};

// Lines longer than this are refused before they are read.
inline constexpr size_t MaxCandidateLineBytes = 1024;

// Parses "candidate:..." with or without the leading "a=" (and a trailing CR LF). On failure fills OutError.
bool ParseCandidateLine(std::string_view Line, FIceCandidateFields& OutFields, FSdpParseError* OutError);
// "candidate:<foundation> <component> udp <priority> <address> <port> typ <type> [raddr .. rport ..] <ext>*".
FRtcString WriteCandidateLine(const FIceCandidateFields& Fields);
const char* IceCandidateTypeName(EIceCandidateType Type);

class FIceCandidate
{
public:
    TAV_SDK_HEAP_OBJECT
    FIceCandidate(FRtcString InMid, int32_t InMLineIndex, FIceCandidateFields InFields)
        : Mid(std::move(InMid)), MLineIndex(InMLineIndex), Fields(std::move(InFields))
    {
    }

    const FRtcString& GetSdpMid() const { return Mid; }
    int32_t GetSdpMLineIndex() const { return MLineIndex; }
    const FIceCandidateFields& GetFields() const { return Fields; }
    // The candidate line as signalled ("candidate:...").
    FRtcString ToString() const { return WriteCandidateLine(Fields); }

private:
    FRtcString Mid;
    int32_t MLineIndex;
    FIceCandidateFields Fields;
};

// Null with OutError filled when the line does not parse. Any thread.
std::unique_ptr<FIceCandidate> CreateIceCandidate(std::string_view Mid, int32_t MLineIndex, std::string_view Line,
                                                  FSdpParseError* OutError);
} // namespace LibRtc
