/// \file The media server's session description, written by the client: the server is ICE-lite and sends none of
/// its own. The description model, the connection's m-section list (mids never reused, sections never removed),
/// the line synthesis, and joining, splitting and reading SDP text.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Text/PatternFormat.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
struct FSdpStream
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    uint32 Ssrc = 0;
    uint32 RtxSsrc = 0;
};

struct FSdpCodec
{
    TAV_BITWISE_RELOCATABLE;
    // As in an rtpmap line; a name starting with "rtx" (any case) is a retransmission codec.
    FWideString Name;
    uint8 PayloadType = 0;
    FWideString Parameters;
    bool bUseDtx = false;
    uint32 PacketTimeMs = 0;
};

struct FSdpMediaGroup
{
    TAV_BITWISE_RELOCATABLE;
    // "audio", "video" or "application", any case.
    FWideString Kind;
    TArray<FSdpStream> Streams;
    TArray<FSdpCodec> Codecs;
};

struct FSdpCandidate
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Transport;
    uint32 Priority = 0;
    FWideString Address;
    uint16 Port = 0;
};

struct FSdpSectionStream
{
    TAV_BITWISE_RELOCATABLE;
    FWideString StreamName;
    uint32 Ssrc = 0;
    uint32 RtxSsrc = 0;
};

// One m-section; a remote section without a stream is free for the next stream of its kind.
struct FMediaServerSdpSection
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Kind;
    uint32 Mid = 0;
    bool bLocal = false;
    bool bPadding = false;
    TOptionalValue<FSdpSectionStream> Stream;
};

// What the negotiation knows of the server, and the streams it will send.
struct FMediaServerDescription
{
    TAV_BITWISE_RELOCATABLE;
    FWideString IceUfrag;
    FWideString IcePwd;
    // Written after "a=fingerprint:" as it is ("sha-256 AB:CD:...").
    FWideString Fingerprint;
    bool bSimulcast = false;
    bool bVideoRtx = false;
    bool bVideo = false;
    int32 VideoSendWidth = 0;
    int32 VideoSendHeight = 0;
    bool bKeepAllLayers = false;
    TArray<uint32> SimulcastSsrcs;
    TArray<uint32> SimulcastRtxSsrcs;
    TArray<FSdpMediaGroup> MediaGroups;
    TArray<FSdpCandidate> Candidates;
    TOptionalValue<uint32> StartBitrate;
    TOptionalValue<uint32> MinBitrate;
    TOptionalValue<uint32> MaxBitrate;

    // Gives new streams a free section of their kind or a new one; retired streams leave their section free.
    void UpdateMediaSections(TArray<FMediaServerSdpSection>& Sections) const;
};

// The whole offer text, every line ending in CR LF. Updates the connection's section list first. Never fails.
// A field text is cut at its first line break, so no field can start a line of its own.
FWideString BuildMediaServerSdp(const FMediaServerDescription& Description, TArray<FMediaServerSdpSection>& Sections);

void WriteSdpAudioSection(TArray<FWideString>& Lines, const FMediaServerDescription& Description,
                          const FMediaServerSdpSection& Section, const FWideString& PayloadTypes,
                          const FSdpMediaGroup* CodecGroup);
void WriteSdpVideoSection(TArray<FWideString>& Lines, const FMediaServerDescription& Description,
                          const FMediaServerSdpSection& Section, const FWideString& PayloadTypes,
                          const FSdpMediaGroup* CodecGroup);
void WriteSdpDataSection(TArray<FWideString>& Lines, const FMediaServerDescription& Description,
                         const FMediaServerSdpSection& Section);

// Each line followed by CR LF.
FWideString JoinSdpLines(const TArray<FWideString>& Lines);
// Split at CR LF, empty pieces dropped.
TArray<FWideString> SplitSdpLines(const FWideString& Text);
// The ICE credentials, the fingerprint (the last of each wins) and one media group per m-line with a kind.
FMediaServerDescription ParseSdpText(const FWideString& Text);

FWideString MakeIcePwdPrefix();
FWideString MakeFingerprintPrefix();

// Whether the text starts with the prefix, ignoring case.
bool SdpStartsWithIgnoreCase(const FWideString& Text, const char16_t* Prefix);

// The arguments of an SDP line; a text is cut at its first line break, so no field can start a line of its own.
FFormatArgValue SdpArg(const FWideString& Value);
FFormatArgValue SdpArg(const char16_t* Value);
FFormatArgValue SdpArg(uint32 Value);
FFormatArgValue SdpArg(uint16 Value);
FFormatArgValue SdpArg(uint8 Value);

// The pattern with its "{0}" placeholders filled; the pattern as it is without a formatter.
template <typename... ArgTypes> FWideString FormatSdpText(const char16_t* Pattern, const ArgTypes&... Args)
{
    TArray<FFormatArgValue> Values;
    (Values.Add(SdpArg(Args)), ...);
    const FStringFormatter* Formatter = FStringFormatter::Get();
    return Formatter != nullptr ? Formatter->FormatOrderedOrPattern(Pattern, Values) : FWideString(Pattern);
}

// The header extensions as the receiving stack knows them.
inline constexpr const char16_t* MediaServerAbsSendTimeUri =
    u"http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time";
inline constexpr const char16_t* TransportWideCcUri =
    u"http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
} // namespace LibRtc
