/// \file The media server's offer and the rewrite of the local answer.
#include "LibRtc/MediaService/ServerOffer.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/ResultCodes.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace LibRtc
{
namespace
{
struct FVideoCodecRow
{
    const char16_t* ServerName;
    const char16_t* RtpmapName;
    uint8 PayloadType;
    const char16_t* Parameters;
    uint8 RtxPayloadType;
    const char16_t* RtxParameters;
};

// In the order the server's names are compared.
constexpr FVideoCodecRow VideoCodecRows[] = {
    {u"H264", u"H264/90000", H264PayloadType, u"", H264RtxPayloadType, u"apt=102"},
    {u"VP9", u"VP9/90000", Vp9PayloadType, u"profile-id=0", Vp9RtxPayloadType, u"apt=103"},
    {u"VP9_PROFILE_2", u"VP9/90000", Vp9Profile2PayloadType, u"profile-id=2", Vp9Profile2RtxPayloadType, u"apt=106"},
    {u"VP8", u"VP8/90000", Vp8PayloadType, u"", Vp8RtxPayloadType, u"apt=101"},
};

FSdpCodec MakeOfferCodec(const FWideString& Name, uint8 PayloadType, const char16_t* Parameters, bool bDtx,
                         uint32 PacketTime)
{
    FSdpCodec Codec;
    Codec.Name = Name;
    Codec.PayloadType = PayloadType;
    Codec.Parameters = FWideString(Parameters);
    Codec.bUseDtx = bDtx;
    Codec.PacketTimeMs = PacketTime;
    return Codec;
}

bool IsAsciiAlnum(char16_t Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'0' && Unit <= u'9');
}

bool IsHexDigit(char16_t Unit)
{
    return (Unit >= u'0' && Unit <= u'9') || (Unit >= u'a' && Unit <= u'f') || (Unit >= u'A' && Unit <= u'F');
}

// ice-char: ALPHA / DIGIT / "+" / "/".
bool IsIceText(const FWideString& Text)
{
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = (*Text)[Index];
        if (!IsAsciiAlnum(Unit) && Unit != u'+' && Unit != u'/')
            return false;
    }
    return true;
}

bool IsBase64Text(const FWideString& Text)
{
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = (*Text)[Index];
        if (!IsAsciiAlnum(Unit) && Unit != u'+' && Unit != u'/' && Unit != u'=')
            return false;
    }
    return true;
}

// "<algorithm> XX:XX:...": an algorithm token, one blank, one or more hex pairs joined by colons.
bool IsFingerprintText(const FWideString& Text)
{
    const char16_t* Units = *Text;
    const int32 Len = Text.Len();
    int32 Index = 0;
    while (Index < Len && (IsAsciiAlnum(Units[Index]) || Units[Index] == u'-'))
        ++Index;
    if (Index == 0 || Index >= Len || Units[Index] != u' ')
        return false;
    ++Index;
    for (;;)
    {
        if (Index + 2 > Len || !IsHexDigit(Units[Index]) || !IsHexDigit(Units[Index + 1]))
            return false;
        Index += 2;
        if (Index == Len)
            return true;
        if (Units[Index++] != u':')
            return false;
    }
}

bool HasSupportedFormat(const TArray<FWideString>& Formats, const FWideString& Name)
{
    for (const FWideString& Format : Formats)
    {
        if (Format.EqualsIgnoreCase(Name))
            return true;
    }
    return false;
}

void AddLocalSsrcLines(TArray<FWideString>& Lines, uint32 Ssrc, const char16_t* MsidPattern)
{
    Lines.Add(FormatSdpText(MsidPattern, Ssrc));
    Lines.Add(FormatSdpText(u"a=ssrc:{0} cname:local", Ssrc));
}

void AddVideoFidLines(TArray<FWideString>& Lines, uint32 Ssrc, uint32 RtxSsrc)
{
    Lines.Add(FormatSdpText(u"a=ssrc-group:FID {0} {1}", Ssrc, RtxSsrc));
}

void AddLocalVideoLines(TArray<FWideString>& Lines, const FMediaOptions& Options)
{
    static constexpr const char16_t* VideoMsid = u"a=ssrc:{0} msid:local video";
    const bool bSimulcast =
        Options.bUseSimulcast && Options.VideoCodecs.Num() > 0 && Options.VideoCodecs[0] == FWideString(u"VP8");
    if (bSimulcast)
    {
        FWideString Group(u"a=ssrc-group:SIM");
        for (uint32 Ssrc : Options.SimulcastSsrcs)
            Group += FormatSdpText(u" {0}", Ssrc);
        Lines.Add(std::move(Group));
        for (int32 Index = 0; Index < Options.SimulcastSsrcs.Num(); ++Index)
        {
            const uint32 Ssrc = Options.SimulcastSsrcs[Index];
            AddLocalSsrcLines(Lines, Ssrc, VideoMsid);
            // A layer without an RTX partner in the server's list is sent without retransmission.
            if (Options.bUseRtx && Index < Options.SimulcastRtxSsrcs.Num())
            {
                AddVideoFidLines(Lines, Ssrc, Options.SimulcastRtxSsrcs[Index]);
                AddLocalSsrcLines(Lines, Options.SimulcastRtxSsrcs[Index], VideoMsid);
            }
        }
    }
    else if (Options.bUseRtx)
    {
        AddVideoFidLines(Lines, Options.VideoSsrc, Options.VideoRtxSsrc);
        AddLocalSsrcLines(Lines, Options.VideoSsrc, VideoMsid);
        AddLocalSsrcLines(Lines, Options.VideoRtxSsrc, VideoMsid);
    }
    else
    {
        AddLocalSsrcLines(Lines, Options.VideoSsrc, VideoMsid);
    }
}
} // namespace

bool IsIpAddressLiteral(const FWideString& Text)
{
    const std::string Utf8 = ToUtf8(Text);
    if (Utf8.empty() || Utf8.size() > 64 || Utf8.find('\0') != std::string::npos)
        return false;
    in6_addr Address6;
    in_addr Address4;
    return inet_pton(AF_INET, Utf8.c_str(), &Address4) == 1 || inet_pton(AF_INET6, Utf8.c_str(), &Address6) == 1;
}

uint32 MakeHostCandidatePriority(bool bUdp, int32 Index)
{
    const uint32 TypePreference = bUdp ? 126u : 80u;
    const uint32 LocalPreference = 32768u - static_cast<uint32>(Index);
    return (TypePreference << 24) + (LocalPreference << 8) + 255u;
}

bool CheckServerOfferTexts(const FMediaServerDescription& Description, FWideString& OutReason)
{
    if (!IsIceText(Description.IceUfrag))
    {
        OutReason = FWideString(u"ICE user fragment");
    }
    else if (!IsIceText(Description.IcePwd))
    {
        OutReason = FWideString(u"ICE password");
    }
    else if (!IsFingerprintText(Description.Fingerprint))
    {
        OutReason = FWideString(u"DTLS fingerprint");
    }
    else
    {
        for (const FSdpCandidate& Candidate : Description.Candidates)
        {
            if (!IsIpAddressLiteral(Candidate.Address))
            {
                OutReason = FWideString(u"host address");
                return false;
            }
        }
        for (const FSdpMediaGroup& Group : Description.MediaGroups)
        {
            for (const FSdpStream& Stream : Group.Streams)
            {
                if (!IsBase64Text(Stream.Name))
                {
                    OutReason = FWideString(u"stream id");
                    return false;
                }
            }
        }
        return true;
    }
    return false;
}

FServerOfferResult CreateServerOffer(const FMediaOptions& Options, const TArray<FParticipantStreamEntry>& Participants,
                                     const FAudioStreamIdTranslator& AudioTranslator,
                                     const FVideoStreamIdTranslator& VideoTranslator,
                                     const TArray<FWideString>& SupportedVideoFormats,
                                     TArray<FMediaServerSdpSection>& OfferedMediaSections)
{
    FServerOfferResult Result;
    FMediaServerDescription Description;
    Description.IceUfrag = Options.IceUfrag;
    Description.IcePwd = Options.IcePwd;
    Description.Fingerprint = Options.Fingerprint;
    Description.bSimulcast = Options.bUseSimulcast;
    Description.bVideoRtx = Options.bUseRtx;
    Description.bVideo = Options.bVideo;
    Description.VideoSendWidth = Options.VideoSendWidth;
    Description.VideoSendHeight = Options.VideoSendHeight;
    Description.bKeepAllLayers = Options.bKeepAllLayers;
    if (Options.bUseSimulcast)
    {
        Description.SimulcastSsrcs = Options.SimulcastSsrcs;
        Description.SimulcastRtxSsrcs = Options.SimulcastRtxSsrcs;
    }

    FSdpMediaGroup& Audio = Description.MediaGroups[Description.MediaGroups.Add(FSdpMediaGroup())];
    Audio.Kind = FWideString(u"audio");
    const FWideString AudioName =
        Options.CustomCodecSampleRate.IsSet()
            ? FormatSdpText(u"custom/{0}/{1}", *Options.CustomCodecSampleRate, Options.CustomCodecChannels)
            : FWideString(u"opus/48000/2");
    Audio.Codecs.Add(MakeOfferCodec(AudioName, OpusPayloadType, u"", Options.bUseDtx, Options.PacketTimeMs));
    for (const FStreamSsrcEntry& Stream : AudioTranslator.MakeStreamList(Participants))
        Audio.Streams.Add(FSdpStream{Stream.StreamId, Stream.Ssrc, Stream.SecondSsrc});

    if (Options.bVideo)
    {
        FSdpMediaGroup Video;
        Video.Kind = FWideString(u"video");
        for (const FWideString& Name : Options.VideoCodecs)
        {
            const FVideoCodecRow* Row = nullptr;
            if (HasSupportedFormat(SupportedVideoFormats, Name))
            {
                for (const FVideoCodecRow& Each : VideoCodecRows)
                {
                    if (Name.EqualsIgnoreCase(Each.ServerName))
                    {
                        Row = &Each;
                        break;
                    }
                }
            }
            if (Row == nullptr)
            {
                FLogger::LogWarning(ELogCategory::MediaService, u"Unsupported video codec: {0}", Name);
                continue;
            }
            Video.Codecs.Add(MakeOfferCodec(FWideString(Row->RtpmapName), Row->PayloadType, Row->Parameters, false, 0));
            if (Options.bUseRtx)
                Video.Codecs.Add(
                    MakeOfferCodec(FWideString(u"rtx/90000"), Row->RtxPayloadType, Row->RtxParameters, false, 0));
        }
        if (Video.Codecs.Num() == 0)
        {
            Result.ResultCode = static_cast<int32>(EResultCode::NoSupportedVideoCodecs);
            Result.Message = FWideString(u"Failed to create offer. No supported video codecs");
            return Result;
        }
        for (const FParticipantStreamEntry& Entry : Participants)
        {
            if (Entry.bIsLocalUser || (Options.bSubscribeFeature && !Entry.bReceiveVideo) || !Entry.Participant)
                continue;
            Video.Streams.Add(FSdpStream{VideoTranslator.ParticipantIdToStreamId(Entry.Participant->Id),
                                         Entry.VideoSsrc, Entry.RtxSsrc});
        }
        Description.MediaGroups.Add(std::move(Video));
    }

    if (Options.bDataChannel)
    {
        FSdpMediaGroup Data;
        Data.Kind = FWideString(u"application");
        Description.MediaGroups.Add(std::move(Data));
    }

    const int32 HostCount = Options.HostAddresses.Num() < 3 ? Options.HostAddresses.Num() : 3;
    for (int32 Index = 0; Index < HostCount; ++Index)
    {
        const FWideString& Address = Options.HostAddresses[Index];
        Description.Candidates.Add(
            FSdpCandidate{FWideString(u"UDP"), MakeHostCandidatePriority(true, Index), Address, Options.UdpPort});
        Description.Candidates.Add(FSdpCandidate{FWideString(u"ssltcp"), MakeHostCandidatePriority(false, Index),
                                                 Address, Options.SsltcpPort});
    }
    const auto CopyBitrate = [](const TOptionalValue<int32>& From, TOptionalValue<uint32>& To)
    {
        if (From.IsSet() && *From >= 0)
            To = static_cast<uint32>(*From);
    };
    CopyBitrate(Options.StartBitrate, Description.StartBitrate);
    CopyBitrate(Options.MinBitrate, Description.MinBitrate);
    CopyBitrate(Options.MaxBitrate, Description.MaxBitrate);

    FWideString Reason;
    if (!CheckServerOfferTexts(Description, Reason))
    {
        FLogger::LogWarning(ELogCategory::MediaService, u"Failed to create offer. Invalid server {0}", Reason);
        Result.ResultCode = static_cast<int32>(EResultCode::SdpError);
        Result.Message = FormatSdpText(u"Failed to create offer. Invalid server {0}", Reason);
        return Result;
    }
    Result.Sdp = BuildMediaServerSdp(Description, OfferedMediaSections);
    return Result;
}

TArray<FWideString> RewriteLocalAnswer(const FWideString& Answer, const FMediaOptions& Options)
{
    TArray<FWideString> Lines;
    bool bAudioSeen = false;
    bool bVideoSeen = false;
    for (FWideString& Line : SplitSdpLines(Answer))
    {
        if (SdpStartsWithIgnoreCase(Line, u"a=ssrc:") || SdpStartsWithIgnoreCase(Line, u"a=ssrc-group:"))
            continue;
        const bool bAudio = SdpStartsWithIgnoreCase(Line, u"m=audio");
        const bool bVideo = !bAudio && SdpStartsWithIgnoreCase(Line, u"m=video");
        Lines.Add(std::move(Line));
        if (bAudio && !bAudioSeen)
        {
            bAudioSeen = true;
            AddLocalSsrcLines(Lines, Options.AudioSsrc, u"a=ssrc:{0} msid:local audio");
        }
        else if (bVideo && !bVideoSeen)
        {
            bVideoSeen = true;
            AddLocalVideoLines(Lines, Options);
        }
    }
    return Lines;
}
} // namespace LibRtc
