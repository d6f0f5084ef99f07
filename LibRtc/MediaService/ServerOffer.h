/// \file The media server's offer from the conference's media options, and the rewrite of the local answer so that
/// the client sends on the SSRCs the server assigned. Game thread, for the connection wrapper's negotiation.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/MediaService/MediaOptions.h"
#include "LibRtc/MediaService/MediaServerSdp.h"
#include "LibRtc/Transport/ParticipantStreamEntry.h"
#include "LibRtc/Transport/StreamIdTranslator.h"

namespace LibRtc
{
// The offer text, or a result code and message.
struct FServerOfferResult
{
    FWideString Sdp;
    int32 ResultCode = 0;
    FWideString Message;

    bool IsSuccess() const { return ResultCode == 0; }
};

// Fixed payload types; the same in every offer.
inline constexpr uint8 OpusPayloadType = 100;
inline constexpr uint8 Vp8PayloadType = 101;
inline constexpr uint8 H264PayloadType = 102;
inline constexpr uint8 Vp9PayloadType = 103;
inline constexpr uint8 Vp8RtxPayloadType = 105;
inline constexpr uint8 Vp9Profile2PayloadType = 106;
inline constexpr uint8 Vp9RtxPayloadType = 107;
inline constexpr uint8 Vp9Profile2RtxPayloadType = 108;
inline constexpr uint8 H264RtxPayloadType = 109;

// An IPv4 or IPv6 address in text form; a host name never is (nothing is resolved).
bool IsIpAddressLiteral(const FWideString& Text);

// ICE host-candidate priority, component 1: UDP type preference 126, SSL-TCP 80, local preference 32768 - Index.
uint32 MakeHostCandidatePriority(bool bUdp, int32 Index);

// False, with a reason, when a server text could leave its SDP line or is not of its kind: ICE ufrag and pwd of
// ICE characters, a fingerprint "<algorithm> <hex pairs>", host addresses as IP literals, stream ids in Base64.
bool CheckServerOfferTexts(const FMediaServerDescription& Description, FWideString& OutReason);

// Describes the server (audio, video when on, data when on, host candidates) and synthesizes its offer; updates
// the connection's section list. Fails with 1012 when video is on and no offered codec is supported, and with 1010
// when a server text fails the checks above.
FServerOfferResult CreateServerOffer(const FMediaOptions& Options, const TArray<FParticipantStreamEntry>& Participants,
                                     const FAudioStreamIdTranslator& AudioTranslator,
                                     const FVideoStreamIdTranslator& VideoTranslator,
                                     const TArray<FWideString>& SupportedVideoFormats,
                                     TArray<FMediaServerSdpSection>& OfferedMediaSections);

// The answer's lines without its SSRC lines, with lines for the assigned SSRCs after the first audio and the first
// video m-line. Never fails.
TArray<FWideString> RewriteLocalAnswer(const FWideString& Answer, const FMediaOptions& Options);
} // namespace LibRtc
