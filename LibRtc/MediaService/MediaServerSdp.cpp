/// \file The media server's session description: section list, line synthesis, and SDP text helpers.
#include "LibRtc/MediaService/MediaServerSdp.h"

#include "LibRtc/Core/Logging.h"

#include <string>

namespace LibRtc
{
namespace
{
// Wider than the CR LF that SDP itself uses: it also covers vertical tab, form feed, NUL and the
// Unicode line and paragraph separators, since a reader of the text might end a line at any of
// them.
bool IsSdpLineBreak(char16_t Unit)
{
    return Unit == u'\r' || Unit == u'\n' || Unit == u'\v' || Unit == u'\f' || Unit == u'\0' || Unit == 0x85 ||
           Unit == 0x2028 || Unit == 0x2029;
}

// A field's text up to its first line break: a server text never starts an SDP line of its own.
FWideString SdpFieldText(const FWideString& Text)
{
    // Keeps only what precedes the first break: "abc\r\na=x" gives "abc", and a text that starts
    // with a break gives an empty one. The tail is dropped, not escaped.
    const char16_t* Units = *Text;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        if (IsSdpLineBreak(Units[Index]))
            return FWideString(Index, Units);
    }
    return Text;
}

// Without arguments the pattern is stored as it stands and never formatted, so braces in it would
// stay; with arguments {0}, {1} and so on are filled in.
template <typename... ArgTypes>
void AddSdpLine(TArray<FWideString>& Lines, const char16_t* Pattern, const ArgTypes&... Args)
{
    if constexpr (sizeof...(ArgTypes) == 0)
        Lines.Add(FWideString(Pattern));
    else
        Lines.Add(FormatSdpText(Pattern, Args...));
}

bool IsSdpKind(const FWideString& Kind, const char16_t* Literal)
{
    return Kind.EqualsIgnoreCase(Literal);
}

bool IsRtxCodecName(const FWideString& Name)
{
    // A prefix test, because the name also carries the clock rate: the rtpmap line prints it
    // straight after the payload type, as in "rtx/90000".
    return SdpStartsWithIgnoreCase(Name, u"rtx");
}

// The zero address and port 9 are placeholders; the reachable addresses come from the candidate
// lines. The mid must be the one listed in the BUNDLE line, as it ties the section to the shared
// transport.
void WriteSdpTransportLines(TArray<FWideString>& Lines, const FMediaServerSdpSection& Section)
{
    AddSdpLine(Lines, u"c=IN IP4 0.0.0.0");
    AddSdpLine(Lines, u"a=rtcp:9 IN IP4 0.0.0.0");
    AddSdpLine(Lines, u"a=mid:{0}", Section.Mid);
    AddSdpLine(Lines, u"a=rtcp-mux");
    AddSdpLine(Lines, u"a=bundle-only");
    AddSdpLine(Lines, u"a=rtcp-rsize");
}

void WriteSdpCandidateLines(TArray<FWideString>& Lines, const FMediaServerDescription& Description)
{
    // Component 1 is enough because RTCP is multiplexed onto the RTP port. Without candidates no
    // line is written.
    for (const FSdpCandidate& Candidate : Description.Candidates)
        AddSdpLine(Lines, u"a=candidate:0 1 {0} {1} {2} {3} typ host", Candidate.Transport, Candidate.Priority,
                   Candidate.Address, Candidate.Port);
}

// The m-line, transport lines, the two header extensions and the candidates of an audio or video section.
void WriteSdpRtpSectionHead(TArray<FWideString>& Lines, const FMediaServerDescription& Description,
                            const FMediaServerSdpSection& Section, const char16_t* MediaLine,
                            const FWideString& PayloadTypes, const char16_t* FirstExtension, const char16_t* FirstUri,
                            const char16_t* SecondExtension)
{
    // PayloadTypes brings its own leading blank, which is why the patterns end in "SAVPF{0}" with
    // no space before the brace.
    AddSdpLine(Lines, MediaLine, PayloadTypes);
    WriteSdpTransportLines(Lines, Section);
    AddSdpLine(Lines, FirstExtension, FirstUri);
    AddSdpLine(Lines, SecondExtension);
    WriteSdpCandidateLines(Lines, Description);
}

// The payload types of a codec group, each after a blank.
FWideString MakePayloadTypeText(const FSdpMediaGroup* Group)
{
    // Payload types 96 and 97 give " 96 97"; a null group gives an empty text.
    FWideString Text;
    if (Group != nullptr)
    {
        for (const FSdpCodec& Codec : Group->Codecs)
            Text += FormatSdpText(u" {0}", Codec.PayloadType);
    }
    return Text;
}

// Looks through groups of every kind, as an SSRC alone identifies a stream here.
bool HasStreamWithSsrc(const TArray<FSdpMediaGroup>& Groups, uint32 Ssrc)
{
    for (const FSdpMediaGroup& Group : Groups)
    {
        for (const FSdpStream& Stream : Group.Streams)
        {
            if (Stream.Ssrc == Ssrc)
                return true;
        }
    }
    return false;
}

bool HasSectionWithSsrc(const TArray<FMediaServerSdpSection>& Sections, uint32 Ssrc)
{
    for (const FMediaServerSdpSection& Section : Sections)
    {
        // The IsSet test must come first: local, padding and vacated sections have no stream to
        // look into.
        if (Section.Stream.IsSet() && Section.Stream->Ssrc == Ssrc)
            return true;
    }
    return false;
}

void WriteSdpLocalLines(TArray<FWideString>& Lines, const char16_t* MsidLine)
{
    // The description speaks for the server, so the section that carries the client's own media is
    // receive-only here.
    AddSdpLine(Lines, u"a=recvonly");
    AddSdpLine(Lines, MsidLine);
}

void WriteSdpRemoteStreamLines(TArray<FWideString>& Lines, const FSdpSectionStream& Stream, const char16_t* MsidPattern)
{
    AddSdpLine(Lines, u"a=sendonly");
    // The name is passed twice, as stream id and as part of the track id: with the audio pattern,
    // "u1" gives "a=msid:u1 audio-u1".
    AddSdpLine(Lines, MsidPattern, Stream.StreamName, Stream.StreamName);
    AddSdpLine(Lines, u"a=ssrc:{0} cname:{1}", Stream.Ssrc, Stream.StreamName);
}

FMediaServerSdpSection MakeSdpSection(const char16_t* Kind, uint32 Mid, bool bLocal, bool bPadding)
{
    FMediaServerSdpSection Section;
    Section.Kind = FWideString(Kind);
    Section.Mid = Mid;
    Section.bLocal = bLocal;
    Section.bPadding = bPadding;
    return Section;
}
} // namespace

void FMediaServerDescription::UpdateMediaSections(TArray<FMediaServerSdpSection>& Sections) const
{
    // Sections outlives the call: the caller passes the same list each time, and entries are
    // filled, emptied or appended but never removed or reordered, because SDP identifies media
    // lines by position across renegotiations.
    bool bAudioGroup = false;
    bool bApplicationGroup = false;
    for (const FSdpMediaGroup& Group : MediaGroups)
    {
        bAudioGroup = bAudioGroup || IsSdpKind(Group.Kind, u"audio");
        bApplicationGroup = bApplicationGroup || IsSdpKind(Group.Kind, u"application");
    }

    uint32 NextMid = 0;
    if (Sections.Num() == 0)
    {
        // Only an empty list gets the fixed sections. With audio, video and data the mids are 0
        // for audio, 1 for local video, 2 for padding and 3 for data; without video, data gets 1.
        if (bAudioGroup)
            Sections.Add(MakeSdpSection(u"audio", NextMid++, true, false));
        if (bVideo)
        {
            Sections.Add(MakeSdpSection(u"video", NextMid++, true, false));
            Sections.Add(MakeSdpSection(u"video", NextMid++, false, true));
        }
        // The group kind is "application", as on an SDP media line, but the section is named
        // "data", the name BuildMediaServerSdp looks for.
        if (bApplicationGroup)
            Sections.Add(MakeSdpSection(u"data", NextMid++, true, false));
    }
    else
    {
        // Mids grow in list order, so the last section holds the highest one and the next number
        // is free.
        NextMid = Sections[Sections.Num() - 1].Mid + 1;
    }

    for (FMediaServerSdpSection& Section : Sections)
    {
        // A stream that has left the groups vacates its section, which keeps its mid and is
        // written as inactive. This has to run before the placing loop so that the vacated section
        // can be taken again in the same call.
        if (!Section.bLocal && !Section.bPadding && Section.Stream.IsSet() &&
            !HasStreamWithSsrc(MediaGroups, Section.Stream->Ssrc))
            Section.Stream.Reset();
    }

    for (const FSdpMediaGroup& Group : MediaGroups)
    {
        for (const FSdpStream& Stream : Group.Streams)
        {
            // A stream that already has a section stays there, with the name and RTX number stored
            // when it was placed. This also keeps an SSRC that occurs twice from getting two
            // sections.
            if (HasSectionWithSsrc(Sections, Stream.Ssrc))
                continue;
            FSdpSectionStream Placed{Stream.Name, Stream.Ssrc, Stream.RtxSsrc};
            FMediaServerSdpSection* Free = nullptr;
            for (FMediaServerSdpSection& Section : Sections)
            {
                // The kind has to match because a media line cannot change its kind. If the video
                // at mid 4 left and another arrives, the newcomer takes mid 4 and the list does
                // not grow.
                if (!Section.bLocal && !Section.bPadding && !Section.Stream.IsSet() &&
                    Section.Kind.EqualsIgnoreCase(Group.Kind))
                {
                    Free = &Section;
                    break;
                }
            }
            if (Free != nullptr)
            {
                // Free points into Sections, so it is used before anything is added; growing the
                // array could move its elements.
                Free->Stream = std::move(Placed);
            }
            else
            {
                FMediaServerSdpSection Section;
                Section.Kind = Group.Kind;
                Section.Mid = NextMid++;
                Section.Stream = std::move(Placed);
                Sections.Add(std::move(Section));
            }
        }
    }
}

void WriteSdpAudioSection(TArray<FWideString>& Lines, const FMediaServerDescription& Description,
                          const FMediaServerSdpSection& Section, const FWideString& PayloadTypes,
                          const FSdpMediaGroup* CodecGroup)
{
    WriteSdpRtpSectionHead(Lines, Description, Section, u"m=audio 9 UDP/TLS/RTP/SAVPF{0}", PayloadTypes,
                           u"a=extmap:1 {0}", MediaServerAbsSendTimeUri,
                           u"a=extmap:5 urn:ietf:params:rtp-hdrext:ssrc-audio-level");
    // A null group means that no audio group has codecs; the section is still written, without
    // codec lines, so that its position and mid are kept.
    if (CodecGroup != nullptr)
    {
        for (const FSdpCodec& Codec : CodecGroup->Codecs)
        {
            AddSdpLine(Lines, u"a=rtpmap:{0} {1}", Codec.PayloadType, Codec.Name);
            AddSdpLine(Lines, u"a=fmtp:{0} minptime=10;useinbandfec=1;usedtx={1}", Codec.PayloadType,
                       Codec.bUseDtx ? u"1" : u"0");
            AddSdpLine(Lines, u"a=rtcp-fb:{0} transport-cc", Codec.PayloadType);
        }
    }
    // A section has a single ptime line while packet times are stored per codec, so the first
    // codec decides; with no codec it is 20.
    const uint32 PacketTime =
        CodecGroup != nullptr && CodecGroup->Codecs.Num() > 0 ? CodecGroup->Codecs[0].PacketTimeMs : 20u;
    AddSdpLine(Lines, u"a=ptime:{0}", PacketTime);
    // The local test comes first, then the stream; a section with neither was vacated and is
    // marked inactive.
    if (Section.bLocal)
        WriteSdpLocalLines(Lines, u"a=msid:local audio-local");
    else if (Section.Stream.IsSet())
        WriteSdpRemoteStreamLines(Lines, *Section.Stream, u"a=msid:{0} audio-{1}");
    else
        AddSdpLine(Lines, u"a=inactive");
}

void WriteSdpVideoSection(TArray<FWideString>& Lines, const FMediaServerDescription& Description,
                          const FMediaServerSdpSection& Section, const FWideString& PayloadTypes,
                          const FSdpMediaGroup* CodecGroup)
{
    WriteSdpRtpSectionHead(Lines, Description, Section, u"m=video 9 UDP/TLS/RTP/SAVPF{0}", PayloadTypes,
                           u"a=extmap:2 {0}", TransportWideCcUri, u"a=extmap:4 urn:3gpp:video-orientation");
    if (CodecGroup != nullptr)
    {
        for (const FSdpCodec& Codec : CodecGroup->Codecs)
        {
            const uint8 Pt = Codec.PayloadType;
            AddSdpLine(Lines, u"a=rtpmap:{0} {1}", Pt, Codec.Name);
            // A retransmission codec gets only its rtpmap and parameters; bitrate hints and
            // feedback belong to the codec whose packets it repeats.
            if (!IsRtxCodecName(Codec.Name))
            {
                // Each limit is independent and gets its own fmtp line, so an unset one leaves no
                // trace and the receiver keeps its own default.
                if (Description.StartBitrate.IsSet())
                    AddSdpLine(Lines, u"a=fmtp:{0} x-google-start-bitrate={1}", Pt, *Description.StartBitrate);
                if (Description.MinBitrate.IsSet())
                    AddSdpLine(Lines, u"a=fmtp:{0} x-google-min-bitrate={1}", Pt, *Description.MinBitrate);
                if (Description.MaxBitrate.IsSet())
                    AddSdpLine(Lines, u"a=fmtp:{0} x-google-max-bitrate={1}", Pt, *Description.MaxBitrate);
                AddSdpLine(Lines, u"a=rtcp-fb:{0} nack", Pt);
                AddSdpLine(Lines, u"a=rtcp-fb:{0} nack pli", Pt);
                AddSdpLine(Lines, u"a=rtcp-fb:{0} ccm fir", Pt);
                AddSdpLine(Lines, u"a=rtcp-fb:{0} goog-remb", Pt);
                AddSdpLine(Lines, u"a=rtcp-fb:{0} transport-cc", Pt);
            }
            // Written for RTX codecs too: this is the place for the "apt=" parameter that links
            // one to the codec it repairs.
            if (!Codec.Parameters.IsEmpty())
                AddSdpLine(Lines, u"a=fmtp:{0} {1}", Pt, Codec.Parameters);
        }
    }
    if (Section.bLocal)
    {
        WriteSdpLocalLines(Lines, u"a=msid:local video-local");
    }
    else if (Section.bPadding)
    {
        // The padding section announces a fixed stream of its own, with the largest 32-bit number
        // as SSRC. Its Stream member stays unset, and UpdateMediaSections neither empties it nor
        // gives it to a participant.
        AddSdpLine(Lines, u"a=sendonly");
        AddSdpLine(Lines, u"a=msid:padding video-padding");
        AddSdpLine(Lines, u"a=ssrc:4294967295 cname:padding");
    }
    else if (Section.Stream.IsSet())
    {
        const FSdpSectionStream& Stream = *Section.Stream;
        WriteSdpRemoteStreamLines(Lines, Stream, u"a=msid:{0} video-{1}");
        if (Description.bVideoRtx)
        {
            // The order carries meaning: the media SSRC first, then its retransmission SSRC, as in
            // "FID 100 101". The second also needs its own ssrc line with the same cname to count
            // as the same source.
            AddSdpLine(Lines, u"a=ssrc-group:FID {0} {1}", Stream.Ssrc, Stream.RtxSsrc);
            AddSdpLine(Lines, u"a=ssrc:{0} cname:{1}", Stream.RtxSsrc, Stream.StreamName);
        }
    }
    else
    {
        AddSdpLine(Lines, u"a=inactive");
    }
}

void WriteSdpDataSection(TArray<FWideString>& Lines, const FMediaServerDescription& Description,
                         const FMediaServerSdpSection& Section)
{
    // Data runs over SCTP, so this section has no payload types, RTCP lines or direction. The
    // message limit of 262144 bytes is 256 KiB.
    AddSdpLine(Lines, u"m=application 9 UDP/DTLS/SCTP webrtc-datachannel");
    AddSdpLine(Lines, u"c=IN IP4 0.0.0.0");
    AddSdpLine(Lines, u"a=bundle-only");
    AddSdpLine(Lines, u"a=setup:actpass");
    AddSdpLine(Lines, u"a=mid:{0}", Section.Mid);
    AddSdpLine(Lines, u"a=sctp-port:5000");
    AddSdpLine(Lines, u"a=max-message-size:262144");
    WriteSdpCandidateLines(Lines, Description);
}

FWideString BuildMediaServerSdp(const FMediaServerDescription& Description, TArray<FMediaServerSdpSection>& Sections)
{
    // Has to come first, since both the BUNDLE line and the section loop below read the list that
    // it brings up to date.
    Description.UpdateMediaSections(Sections);

    TArray<FWideString> Lines;
    // SDP fixes the order of the v, o, s and t lines, and session-wide attributes must precede the
    // first media line.
    AddSdpLine(Lines, u"v=0");
    AddSdpLine(Lines, u"o=- 4497464085605897243 2 IN IP4 127.0.0.1");
    AddSdpLine(Lines, u"s=-");
    AddSdpLine(Lines, u"t=0 0");
    // The server only answers connectivity checks, which leaves the client to start them and pick
    // the pair.
    AddSdpLine(Lines, u"a=ice-lite");
    AddSdpLine(Lines, u"a=msid-semantic:WMS *");
    // Names every section in list order, inactive ones included, so that all share one transport:
    // mids 0 to 3 give "a=group:BUNDLE 0 1 2 3".
    FWideString Bundle(u"a=group:BUNDLE");
    for (const FMediaServerSdpSection& Section : Sections)
        Bundle += FormatSdpText(u" {0}", Section.Mid);
    Lines.Add(std::move(Bundle));
    AddSdpLine(Lines, u"{0}{1}", u"a=ice-ufrag:", Description.IceUfrag);
    // The pointer refers to a temporary string that lives until the end of this statement; that
    // suffices because the line stores the formatted text, not the pointer.
    AddSdpLine(Lines, u"{0}{1}", *MakeIcePwdPrefix(), Description.IcePwd);
    AddSdpLine(Lines, u"{0}{1}", *MakeFingerprintPrefix(), Description.Fingerprint);
    AddSdpLine(Lines, u"a=setup:actpass");

    const FSdpMediaGroup* AudioGroup = nullptr;
    const FSdpMediaGroup* VideoGroup = nullptr;
    for (const FSdpMediaGroup& Group : Description.MediaGroups)
    {
        // A group may carry streams and no codecs, so the first group of each kind that has codecs
        // is taken: an empty audio group followed by a filled one yields the second.
        if (Group.Codecs.Num() == 0)
            continue;
        if (AudioGroup == nullptr && IsSdpKind(Group.Kind, u"audio"))
            AudioGroup = &Group;
        else if (VideoGroup == nullptr && IsSdpKind(Group.Kind, u"video"))
            VideoGroup = &Group;
    }
    // Built once and shared, so all sections of a kind declare the same payload types, which
    // bundled sections need in order to agree on what a number means.
    const FWideString AudioPayloadTypes = MakePayloadTypeText(AudioGroup);
    const FWideString VideoPayloadTypes = MakePayloadTypeText(VideoGroup);

    for (const FMediaServerSdpSection& Section : Sections)
    {
        if (IsSdpKind(Section.Kind, u"audio"))
            WriteSdpAudioSection(Lines, Description, Section, AudioPayloadTypes, AudioGroup);
        else if (IsSdpKind(Section.Kind, u"video"))
            WriteSdpVideoSection(Lines, Description, Section, VideoPayloadTypes, VideoGroup);
        else if (IsSdpKind(Section.Kind, u"data"))
            WriteSdpDataSection(Lines, Description, Section);
    }
    return JoinSdpLines(Lines);
}

FWideString JoinSdpLines(const TArray<FWideString>& Lines)
{
    FWideString Text;
    for (const FWideString& Line : Lines)
    {
        Text += Line;
        // The last line is ended as well, as SDP requires.
        Text += u"\r\n";
    }
    return Text;
}

TArray<FWideString> SplitSdpLines(const FWideString& Text)
{
    TArray<FWideString> Lines;
    // Splits at the CR LF pair that JoinSdpLines writes; a lone LF does not end a line.
    Text.SplitToArray(Lines, u"\r\n", true);
    return Lines;
}

FMediaServerDescription ParseSdpText(const FWideString& Text)
{
    static constexpr char16_t UfragPrefix[] = u"a=ice-ufrag:";
    static constexpr char16_t PwdPrefix[] = u"a=ice-pwd:";
    static constexpr char16_t FingerprintPrefix[] = u"a=fingerprint:";
    static constexpr char16_t MediaPrefix[] = u"m=";
    auto Rest = [](const FWideString& Line, int32 PrefixLen)
    { return FWideString(Line.Len() - PrefixLen, *Line + PrefixLen); };
    // Takes off the terminating zero that belongs to the array: u"m=" has three elements and gives
    // 2.
    constexpr auto Len = [](const auto& Literal) { return static_cast<int32>(std::size(Literal) - 1); };

    // Fills in only the ICE credentials, the fingerprint and the kinds of the media lines; codecs
    // and streams are not read. A value that appears more than once, say in several sections, ends
    // up as its last occurrence.
    FMediaServerDescription Description;
    for (const FWideString& Line : SplitSdpLines(Text))
    {
        if (SdpStartsWithIgnoreCase(Line, UfragPrefix))
        {
            Description.IceUfrag = Rest(Line, Len(UfragPrefix));
        }
        else if (SdpStartsWithIgnoreCase(Line, PwdPrefix))
        {
            Description.IcePwd = Rest(Line, Len(PwdPrefix));
        }
        else if (SdpStartsWithIgnoreCase(Line, FingerprintPrefix))
        {
            Description.Fingerprint = Rest(Line, Len(FingerprintPrefix));
        }
        else if (SdpStartsWithIgnoreCase(Line, MediaPrefix))
        {
            TArray<FWideString> Words;
            Rest(Line, Len(MediaPrefix)).SplitToArray(Words, u" ", true);
            // "m=audio 9 UDP/TLS/RTP/SAVPF 96" gives the kind "audio". A line with fewer than two
            // words adds no group, which also keeps Words[0] within bounds.
            if (Words.Num() >= 2)
            {
                FSdpMediaGroup Group;
                Group.Kind = std::move(Words[0]);
                Description.MediaGroups.Add(std::move(Group));
            }
        }
    }
    return Description;
}

bool SdpStartsWithIgnoreCase(const FWideString& Text, const char16_t* Prefix)
{
    const int32 PrefixLen = static_cast<int32>(std::char_traits<char16_t>::length(Prefix));
    // The length is tested first so that the comparison never reads past the end of a shorter
    // text.
    return Text.Len() >= PrefixLen && FWideString::EqualsIgnoreCase(*Text, PrefixLen, Prefix, PrefixLen);
}

FFormatArgValue SdpArg(const FWideString& Value)
{
    // The overload decides whether a text is cut: an FWideString stops at its first line break,
    // while a plain pointer passes whole. Hand server texts over as FWideString, never as a
    // dereferenced pointer.
    return FFormatArgValue::FromString(SdpFieldText(Value));
}
FFormatArgValue SdpArg(const char16_t* Value)
{
    return FFormatArgValue::FromText(Value);
}
FFormatArgValue SdpArg(uint32 Value)
{
    return FFormatArgValue::FromUInt(Value);
}
FFormatArgValue SdpArg(uint16 Value)
{
    return FFormatArgValue::FromUInt(Value);
}
FFormatArgValue SdpArg(uint8 Value)
{
    // Goes through the unsigned conversion so that a payload type held in one byte is printed as
    // digits, 96 as "96", not as a character.
    return FFormatArgValue::FromUInt(Value);
}

// ParseSdpText has its own copy of this prefix and of the fingerprint one; change both places
// together, or written text will no longer be read back.
FWideString MakeIcePwdPrefix()
{
    return FWideString(u"a=ice-pwd:");
}
FWideString MakeFingerprintPrefix()
{
    return FWideString(u"a=fingerprint:");
}
} // namespace LibRtc
