/// \file The media server's session description: golden lines, the section list over renegotiations, codec lines,
/// joining and reading text, and field texts that try to start lines of their own.
#include "LibRtc/MediaService/MediaServerSdp.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/WebRtc/SessionDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LibRtc
{
namespace
{
// Cuts the text at each CR LF and returns the lines without it. A remainder without CR LF fails
// the expectation and is dropped, so the loop can't spin on it. A lone CR or LF stays inside its
// line, which lets a test look for stray breaks afterwards. Empty text gives no lines and no
// failure.
std::vector<std::string> SdpLinesOf(const FWideString& Text)
{
    std::vector<std::string> Lines;
    const std::string Utf8 = ToUtf8(Text);
    size_t Start = 0;
    while (Start < Utf8.size())
    {
        const size_t End = Utf8.find("\r\n", Start);
        EXPECT_NE(End, std::string::npos) << "the last line ends without CR LF";
        if (End == std::string::npos)
            break;
        Lines.push_back(Utf8.substr(Start, End - Start));
        // Steps over both characters of the break: for "v=0\r\ns=-\r\n" the ends are 3 and 8 and
        // the starts 0, 5 and 10, and 10 is the size, so the loop stops.
        Start = End + 2;
    }
    return Lines;
}

FSdpCodec MakeSdpTestCodec(const char16_t* Name, uint8 PayloadType, const char16_t* Parameters = u"",
                           uint32 PacketTime = 0)
{
    FSdpCodec Codec;
    Codec.Name = FWideString(Name);
    Codec.PayloadType = PayloadType;
    Codec.Parameters = FWideString(Parameters);
    Codec.PacketTimeMs = PacketTime;
    return Codec;
}

FSdpMediaGroup MakeSdpTestGroup(const char16_t* Kind)
{
    FSdpMediaGroup Group;
    Group.Kind = FWideString(Kind);
    return Group;
}

// The base that most tests alter: one audio group with one codec and no remote streams, so it
// builds a single section. Tests reach the audio group as MediaGroups[0] and the candidate as
// Candidates[0], so both must stay first.
FMediaServerDescription MakeAudioOnlyDescription()
{
    FMediaServerDescription Description;
    Description.IceUfrag = FWideString(u"srvufrag");
    Description.IcePwd = FWideString(u"srvpwd0123456789abcdef");
    Description.Fingerprint = FWideString(u"sha-256 AB:CD");
    FSdpMediaGroup Audio = MakeSdpTestGroup(u"audio");
    // The 20 here is what comes out as "a=ptime:20" in the golden text.
    Audio.Codecs.Add(MakeSdpTestCodec(u"opus/48000/2", 111, u"", 20));
    Description.MediaGroups.Add(std::move(Audio));
    Description.Candidates.Add(FSdpCandidate{FWideString(u"UDP"), 2122318079u, FWideString(u"127.0.0.1"), 5000});
    return Description;
}

// Compares whole lines, case included, so a count of 0 rules out that exact line and not a longer
// one that contains it. Lines are counted over the whole text; for a line written once per
// section, the count is the number of sections that carry it.
size_t CountSdpLine(const std::vector<std::string>& Lines, const std::string& Line)
{
    size_t Count = 0;
    for (const std::string& Each : Lines)
        Count += Each == Line ? 1 : 0;
    return Count;
}
} // namespace

TEST(MediaServerSdp, AudioOnlyGoldenText)
{
    // The section list is passed in and filled by the build. Starting empty means a first
    // negotiation, with mids counted from 0.
    TArray<FMediaServerSdpSection> Sections;
    const std::vector<std::string> Lines = SdpLinesOf(BuildMediaServerSdp(MakeAudioOnlyDescription(), Sections));
    // The full text in order. The ICE, fingerprint and setup lines stand before the first m= line
    // and so belong to the session; the candidate is written inside the section. The client's own
    // audio is "recvonly" because the description speaks for the server, which receives it.
    const std::vector<std::string> Expected = {"v=0",
                                               "o=- 4497464085605897243 2 IN IP4 127.0.0.1",
                                               "s=-",
                                               "t=0 0",
                                               "a=ice-lite",
                                               "a=msid-semantic:WMS *",
                                               "a=group:BUNDLE 0",
                                               "a=ice-ufrag:srvufrag",
                                               "a=ice-pwd:srvpwd0123456789abcdef",
                                               "a=fingerprint:sha-256 AB:CD",
                                               "a=setup:actpass",
                                               "m=audio 9 UDP/TLS/RTP/SAVPF 111",
                                               "c=IN IP4 0.0.0.0",
                                               "a=rtcp:9 IN IP4 0.0.0.0",
                                               "a=mid:0",
                                               "a=rtcp-mux",
                                               "a=bundle-only",
                                               "a=rtcp-rsize",
                                               "a=extmap:1 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time",
                                               "a=extmap:5 urn:ietf:params:rtp-hdrext:ssrc-audio-level",
                                               "a=candidate:0 1 UDP 2122318079 127.0.0.1 5000 typ host",
                                               "a=rtpmap:111 opus/48000/2",
                                               "a=fmtp:111 minptime=10;useinbandfec=1;usedtx=0",
                                               "a=rtcp-fb:111 transport-cc",
                                               "a=ptime:20",
                                               "a=recvonly",
                                               "a=msid:local audio-local"};
    EXPECT_EQ(Lines, Expected);
}

// Checks how mids are dealt out on a first build. With audio: audio 0, video 1, padding 2, data 3.
// Without audio everything moves down by one, and data gets 2.
TEST(MediaServerSdp, InitialMidsAndPaddingSection)
{
    struct FCase
    {
        bool bAudio;
        const char* Bundle;
        const char* DataMid;
    };
    for (const FCase& Case :
         {FCase{true, "a=group:BUNDLE 0 1 2 3", "a=mid:3"}, FCase{false, "a=group:BUNDLE 0 1 2", "a=mid:2"}})
    {
        FMediaServerDescription Description = MakeAudioOnlyDescription();
        if (!Case.bAudio)
            Description.MediaGroups.Reset();
        Description.bVideo = true;
        FSdpMediaGroup Video = MakeSdpTestGroup(u"video");
        Video.Codecs.Add(MakeSdpTestCodec(u"VP8/90000", 101));
        Description.MediaGroups.Add(std::move(Video));
        // The data group has no codecs; its m= line ends in a fixed text instead of payload types.
        Description.MediaGroups.Add(MakeSdpTestGroup(u"application"));
        TArray<FMediaServerSdpSection> Sections;
        const std::vector<std::string> Lines = SdpLinesOf(BuildMediaServerSdp(Description, Sections));
        EXPECT_EQ(CountSdpLine(Lines, Case.Bundle), 1u) << Case.Bundle;
        EXPECT_EQ(CountSdpLine(Lines, "m=application 9 UDP/DTLS/SCTP webrtc-datachannel"), 1u);
        EXPECT_EQ(CountSdpLine(Lines, Case.DataMid), 1u);
        EXPECT_EQ(CountSdpLine(Lines, "a=sctp-port:5000"), 1u);
        EXPECT_EQ(CountSdpLine(Lines, "a=max-message-size:262144"), 1u);
        // The padding section announces an SSRC of its own, the largest 32-bit value, though the
        // description has no stream for it.
        EXPECT_EQ(CountSdpLine(Lines, "a=ssrc:4294967295 cname:padding"), 1u);
        EXPECT_EQ(CountSdpLine(Lines, "a=msid:padding video-padding"), 1u);
        EXPECT_EQ(CountSdpLine(Lines, "a=msid:local video-local"), 1u);
        // Two sections carry the video codecs: the client's own video and the padding one. The
        // header extensions below are counted twice for the same reason.
        EXPECT_EQ(CountSdpLine(Lines, "m=video 9 UDP/TLS/RTP/SAVPF 101"), 2u);
        EXPECT_EQ(CountSdpLine(Lines, "a=extmap:2 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-"
                                      "extensions-01"),
                  2u);
        EXPECT_EQ(CountSdpLine(Lines, "a=extmap:4 urn:3gpp:video-orientation"), 2u);
        // An assertion, because the next line indexes the last element and an empty list would
        // give index -1. A failure here also ends the test before the second case.
        ASSERT_EQ(Sections.Num(), Case.bAudio ? 4 : 3);
        // The section list calls this kind "data", while the group that asked for it is of kind
        // "application".
        EXPECT_TRUE(Sections[Sections.Num() - 1].Kind.EqualsIgnoreCase(u"data"));
    }
}

// One section list goes through three builds. The description holds just the current streams, so
// the list is the sole memory of which mid was given out; with a fresh list, the section of a
// departed stream would vanish from the second text.
TEST(MediaServerSdp, SectionsKeepTheirMidsOverRenegotiation)
{
    FMediaServerDescription Description = MakeAudioOnlyDescription();
    // Token, SSRC, and the SSRC for retransmission, where 0 stands for none.
    Description.MediaGroups[0].Streams.Add(FSdpStream{FWideString(u"u1"), 1234u, 0u});
    TArray<FMediaServerSdpSection> Sections;
    std::vector<std::string> Lines = SdpLinesOf(BuildMediaServerSdp(Description, Sections));
    EXPECT_EQ(CountSdpLine(Lines, "a=group:BUNDLE 0 1"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=mid:1"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=sendonly"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=msid:u1 audio-u1"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=ssrc:1234 cname:u1"), 1u);

    // The stream leaves: its section stays with its mid, inactive.
    Description.MediaGroups[0].Streams.Reset();
    Lines = SdpLinesOf(BuildMediaServerSdp(Description, Sections));
    EXPECT_EQ(CountSdpLine(Lines, "a=group:BUNDLE 0 1"), 1u);
    // One inactive section, the one with mid 1. The own audio section with mid 0 doesn't turn
    // inactive when a remote stream leaves.
    EXPECT_EQ(CountSdpLine(Lines, "a=inactive"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=ssrc:1234 cname:u1"), 0u);

    // A new stream takes the free section; one more gets the next mid.
    Description.MediaGroups[0].Streams.Add(FSdpStream{FWideString(u"u2"), 77u, 0u});
    Description.MediaGroups[0].Streams.Add(FSdpStream{FWideString(u"u3"), 78u, 0u});
    Lines = SdpLinesOf(BuildMediaServerSdp(Description, Sections));
    EXPECT_EQ(CountSdpLine(Lines, "a=group:BUNDLE 0 1 2"), 1u);
    // Two streams arrive but the list grows by one, from 2 to 3, as one of them reuses a section.
    // The assertion protects the indexing that follows.
    ASSERT_EQ(Sections.Num(), 3);
    // Free sections are filled in stream order: u2 comes first and takes over mid 1, then u3 finds
    // none free and gets mid 2.
    EXPECT_EQ(Sections[1].Mid, 1u);
    EXPECT_EQ(Sections[1].Stream->Ssrc, 77u);
    EXPECT_EQ(Sections[2].Mid, 2u);
    EXPECT_EQ(Sections[2].Stream->Ssrc, 78u);
    EXPECT_EQ(CountSdpLine(Lines, "a=inactive"), 0u);
}

// Runs the same description with retransmission on and off. The flag decides whether a stream's
// second SSRC is announced; the RTX codec comes from the group's codec list and is written either
// way.
TEST(MediaServerSdp, VideoCodecAndStreamLines)
{
    for (const bool bRtx : {true, false})
    {
        FMediaServerDescription Description;
        Description.bVideo = true;
        Description.bVideoRtx = bRtx;
        // Yields the start bitrate line for the VP9 codec. No minimum bitrate is set, and the
        // checks below expect no line for it.
        Description.StartBitrate = 300u;
        FSdpMediaGroup Video = MakeSdpTestGroup(u"video");
        Video.Codecs.Add(MakeSdpTestCodec(u"VP9/90000", 103, u"profile-id=0"));
        Video.Codecs.Add(MakeSdpTestCodec(u"RTX/90000", 107, u"apt=103"));
        // 500 is the media SSRC and 501 the retransmission one, which the FID group ties together
        // when the flag is on.
        Video.Streams.Add(FSdpStream{FWideString(u"v1"), 500u, 501u});
        Description.MediaGroups.Add(std::move(Video));
        TArray<FMediaServerSdpSection> Sections;
        const std::vector<std::string> Lines = SdpLinesOf(BuildMediaServerSdp(Description, Sections));
        // Own video 0, padding 1, the remote stream 2.
        EXPECT_EQ(CountSdpLine(Lines, "a=group:BUNDLE 0 1 2"), 1u);
        // Each of the three video sections repeats the full codec list, hence the threes in the
        // checks below.
        EXPECT_EQ(CountSdpLine(Lines, "m=video 9 UDP/TLS/RTP/SAVPF 103 107"), 3u);
        EXPECT_EQ(CountSdpLine(Lines, "a=fmtp:103 x-google-start-bitrate=300"), 3u);
        EXPECT_EQ(CountSdpLine(Lines, "a=fmtp:103 profile-id=0"), 3u);
        EXPECT_EQ(CountSdpLine(Lines, "a=rtcp-fb:103 goog-remb"), 3u);
        // The rtx codec: its rtpmap and parameters only.
        EXPECT_EQ(CountSdpLine(Lines, "a=rtpmap:107 RTX/90000"), 3u);
        EXPECT_EQ(CountSdpLine(Lines, "a=fmtp:107 apt=103"), 3u);
        EXPECT_EQ(CountSdpLine(Lines, "a=fmtp:107 x-google-start-bitrate=300"), 0u);
        EXPECT_EQ(CountSdpLine(Lines, "a=rtcp-fb:107 nack"), 0u);
        EXPECT_EQ(CountSdpLine(Lines, "a=fmtp:103 x-google-min-bitrate=300"), 0u);
        // There is no audio section here, so no packet time may be written.
        EXPECT_EQ(CountSdpLine(Lines, "a=ptime:20"), 0u);
        EXPECT_EQ(CountSdpLine(Lines, "a=msid:v1 video-v1"), 1u);
        EXPECT_EQ(CountSdpLine(Lines, "a=ssrc:500 cname:v1"), 1u);
        // With the flag off, the stream keeps its SSRC 500 line while the group line and the 501
        // line both go.
        EXPECT_EQ(CountSdpLine(Lines, "a=ssrc-group:FID 500 501"), bRtx ? 1u : 0u);
        EXPECT_EQ(CountSdpLine(Lines, "a=ssrc:501 cname:v1"), bRtx ? 1u : 0u);
    }
}

// The first group has no codecs, so the m= line ends right after the profile, without a trailing
// space, and the packet time falls back to 20.
TEST(MediaServerSdp, PacketTimeFromTheFirstNonEmptyAudioGroup)
{
    FMediaServerDescription Description;
    Description.MediaGroups.Add(MakeSdpTestGroup(u"audio"));
    TArray<FMediaServerSdpSection> Sections;
    std::vector<std::string> Lines = SdpLinesOf(BuildMediaServerSdp(Description, Sections));
    EXPECT_EQ(CountSdpLine(Lines, "m=audio 9 UDP/TLS/RTP/SAVPF"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=ptime:20"), 1u);

    // The upper-case kind must still count as audio. As the group before it is empty, this one
    // supplies the codecs.
    FSdpMediaGroup Audio = MakeSdpTestGroup(u"AUDIO");
    Audio.Codecs.Add(MakeSdpTestCodec(u"opus/48000/2", 111, u"", 40));
    // The packet time comes from the group's first codec: 40, not the 10 given here.
    Audio.Codecs.Add(MakeSdpTestCodec(u"custom/16000/1", 63, u"", 10));
    // Set for one codec and seen in its own fmtp line as usedtx=1; the golden text shows 0 for a
    // codec left at the default.
    Audio.Codecs[1].bUseDtx = true;
    Description.MediaGroups.Add(std::move(Audio));
    Lines = SdpLinesOf(BuildMediaServerSdp(Description, Sections));
    EXPECT_EQ(CountSdpLine(Lines, "m=audio 9 UDP/TLS/RTP/SAVPF 111 63"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=ptime:40"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=fmtp:63 minptime=10;useinbandfec=1;usedtx=1"), 1u);
}

// Each altered field carries a line break followed by more text. The builder must cut the value at
// the first break, so "u\r\na=ice-lite" becomes "u". The breaks tried include CR LF, a lone CR, a
// lone LF and U+2028.
TEST(MediaServerSdp, FieldTextsNeverStartALine)
{
    FMediaServerDescription Description = MakeAudioOnlyDescription();
    Description.IceUfrag = FWideString(u"u\r\na=ice-lite");
    Description.IcePwd = FWideString(u"p\na=candidate:evil");
    Description.Fingerprint = FWideString(u"sha-256 AB\u2028m=video 9");
    Description.Candidates[0].Address = FWideString(u"1.2.3.4\rc=IN");
    Description.MediaGroups[0].Codecs[0].Name = FWideString(u"opus/48000/2\r\na=setup:active");
    Description.MediaGroups[0].Streams.Add(FSdpStream{FWideString(u"s\n\u0085x"), 9u, 0u});
    TArray<FMediaServerSdpSection> Sections;
    const FWideString Text = BuildMediaServerSdp(Description, Sections);
    const std::vector<std::string> Lines = SdpLinesOf(Text);
    EXPECT_EQ(CountSdpLine(Lines, "a=ice-ufrag:u"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=ice-pwd:p"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=fingerprint:sha-256 AB"), 1u);
    // The cut value keeps the rest of its line intact, port and type included. It is found twice
    // because both the own audio section and the section of the remote stream list the candidate.
    EXPECT_EQ(CountSdpLine(Lines, "a=candidate:0 1 UDP 2122318079 1.2.3.4 5000 typ host"), 2u);
    EXPECT_EQ(CountSdpLine(Lines, "a=ssrc:9 cname:s"), 1u);
    // Exactly the server's own line; a second one would mean the ufrag's tail had become a line.
    EXPECT_EQ(CountSdpLine(Lines, "a=ice-lite"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=setup:actpass"), 1u);
    EXPECT_EQ(CountSdpLine(Lines, "a=setup:active"), 0u);
    // SdpLinesOf has already split at CR LF, so what remains to be caught is a CR or LF standing
    // alone within a line.
    for (const std::string& Line : Lines)
        EXPECT_EQ(Line.find_first_of("\r\n"), std::string::npos) << Line;
}

TEST(MediaServerSdp, JoinSplitAndRead)
{
    TArray<FWideString> Lines;
    Lines.Add(FWideString(u"v=0"));
    Lines.Add(FWideString(u"s=-"));
    // Joining puts CR LF after the last line too, which is what SdpLinesOf demands of built texts.
    EXPECT_EQ(JoinSdpLines(Lines), FWideString(u"v=0\r\ns=-\r\n"));
    // Empty lines are dropped: the blank one in the middle and the end after the last CR LF add
    // nothing to the count.
    EXPECT_EQ(SplitSdpLines(FWideString(u"v=0\r\n\r\ns=-\r\n")).Num(), 2);
    EXPECT_EQ(MakeIcePwdPrefix(), FWideString(u"a=ice-pwd:"));
    EXPECT_EQ(MakeFingerprintPrefix(), FWideString(u"a=fingerprint:"));

    // Reads credentials from within a media section. The earlier upper-case ufrag line must not be
    // the one that stands, and the value "Ab12" keeps its case.
    const FMediaServerDescription Read = ParseSdpText(FWideString(
        u"v=0\r\nA=ICE-UFRAG:first\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=ice-ufrag:Ab12\r\na=ice-pwd:pw\r\n"
        u"a=fingerprint:sha-256 01:02\r\nm=video\r\nm=application  9 UDP/DTLS/SCTP\r\n"));
    EXPECT_EQ(Read.IceUfrag, FWideString(u"Ab12"));
    EXPECT_EQ(Read.IcePwd, FWideString(u"pw"));
    EXPECT_EQ(Read.Fingerprint, FWideString(u"sha-256 01:02"));
    // Three m= lines give two groups: "m=video" has nothing after its kind and is skipped, while
    // the double space after "application" does no harm.
    ASSERT_EQ(Read.MediaGroups.Num(), 2);
    EXPECT_EQ(Read.MediaGroups[0].Kind, FWideString(u"audio"));
    EXPECT_EQ(Read.MediaGroups[1].Kind, FWideString(u"application"));
    // A last line without CR LF is still read.
    EXPECT_EQ(ParseSdpText(FWideString(u"a=ice-ufrag:x")).IceUfrag, FWideString(u"x"));
}

// Feeds a built offer to the transport layer's own parser, so that writer and reader are checked
// against each other and not just against expected strings.
TEST(MediaServerSdp, WholeOfferParsesInTheTransportLayer)
{
    FMediaServerDescription Description = MakeAudioOnlyDescription();
    // The base's short fingerprint is replaced by one of 32 bytes, the length of a SHA-256 digest.
    Description.Fingerprint = FWideString(u"sha-256 "
                                          u"AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:"
                                          u"AB:CD:EF:01:23:45:67:89");
    Description.bVideo = true;
    FSdpMediaGroup Video = MakeSdpTestGroup(u"video");
    Video.Codecs.Add(MakeSdpTestCodec(u"VP8/90000", 101));
    Description.MediaGroups.Add(std::move(Video));
    Description.MediaGroups.Add(MakeSdpTestGroup(u"application"));
    Description.MediaGroups[0].Streams.Add(FSdpStream{FWideString(u"dTE="), 1234u, 0u});
    TArray<FMediaServerSdpSection> Sections;
    const std::string Text = ToUtf8(BuildMediaServerSdp(Description, Sections));

    LibRtc::FSdpParseError Error;
    const auto Parsed = LibRtc::CreateSessionDescription(LibRtc::ESdpType::Offer, Text, &Error);
    ASSERT_NE(Parsed, nullptr) << Text;
    // Own audio 0, video 1, padding 2, data 3 and the remote audio stream 4. All five must be in
    // the bundle as well.
    ASSERT_EQ(Parsed->Sections.size(), 5u);
    EXPECT_EQ(Parsed->BundleMids.size(), 5u);
    const LibRtc::FSdpMediaSection* Data = Parsed->GetDataSection();
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data->Mid, "3");
    // The text has the ufrag and fingerprint at session level, so finding them on the data section
    // shows that the parser hands session values down to sections.
    EXPECT_EQ(Data->IceUfrag, "srvufrag");
    EXPECT_EQ(Data->FingerprintAlgorithm, "sha-256");
    EXPECT_EQ(Data->Candidates.size(), 1u);
}
} // namespace LibRtc
