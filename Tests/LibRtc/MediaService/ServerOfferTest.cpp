/// \file The media server's offer from media options (codecs, streams, candidates, checks of the server's texts)
/// and the rewrite of the local answer onto the assigned SSRCs.
#include "LibRtc/MediaService/ServerOffer.h"
#include "LibRtc/Core/Conference.h"
#include "LibRtc/Core/Logging.h"
#include "Tests/LibRtc/Core/RtcCoreTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LibRtc
{
namespace
{
// Baseline for the offer and rewrite tests: it carries valid ICE texts and four host addresses but
// no video codec, data channel, RTX or simulcast. A test gets its own copy and switches on what it
// needs, so a new default here changes the expected SDP of several tests at once.
FMediaOptions MakeOfferTestOptions()
{
    FMediaOptions Options;
    Options.HostAddresses.Add(FWideString(u"127.0.0.1"));
    Options.HostAddresses.Add(FWideString(u"::1"));
    Options.HostAddresses.Add(FWideString(u"192.0.2.10"));
    // A fourth address, one more than the offer lists. AudioAndDataOfferWithThreeHostsAtMost looks
    // for its candidate line and expects not to find it, so removing this entry would make that
    // check pass without testing the limit.
    Options.HostAddresses.Add(FWideString(u"192.0.2.11"));
    Options.UdpPort = 3478;
    Options.SsltcpPort = 443;
    Options.IceUfrag = FWideString(u"9f3a1c2e");
    Options.IcePwd = FWideString(u"0a1b2c3d4e5f60718293a4b5");
    // Algorithm name, a blank, then hex pairs joined by colons. RefusedOffers breaks this shape in
    // three ways: empty text, an odd digit count ("AB:C") and a missing algorithm.
    Options.Fingerprint = FWideString(u"sha-256 AB:CD:EF:01");
    // These SSRCs share their range with the payload types in the expected lines. In "a=ssrc:101"
    // the 101 is VideoSsrc, while in "a=rtpmap:101" it is the payload type of VP8.
    Options.AudioSsrc = 102;
    Options.VideoSsrc = 101;
    Options.VideoRtxSsrc = 103;
    Options.PacketTimeMs = 20;
    return Options;
}

// Three participants chosen for the rules of the offer: "me" is the local user, "abc" is an
// ordinary remote one and "novideo" is remote with video reception off. Their audio, video and RTX
// SSRCs come out as 10/20/30, 11/21/31 and 12/22/32, and the tests refer to these numbers
// directly.
TArray<FParticipantStreamEntry> MakeOfferTestParticipants()
{
    TArray<FParticipantStreamEntry> Entries;
    for (const char16_t* Id : {u"me", u"abc", u"novideo"})
    {
        FParticipantStreamEntry Entry;
        Entry.Participant = MakeShared<FParticipant>(FWideString(Id));
        // Both sides are wrapped in FWideString so that texts are compared; comparing the raw
        // char16_t pointers would compare addresses.
        Entry.bIsLocalUser = FWideString(Id) == FWideString(u"me");
        Entry.bReceiveVideo = FWideString(Id) != FWideString(u"novideo");
        // Num() is read before the entry is added, so it equals the entry's own index: 0 for "me",
        // 1 for "abc", 2 for "novideo". Moving the Add above these lines would shift the SSRCs by
        // one.
        Entry.AudioSsrc = 10 + static_cast<uint32>(Entries.Num());
        Entry.VideoSsrc = 20 + static_cast<uint32>(Entries.Num());
        Entry.RtxSsrc = 30 + static_cast<uint32>(Entries.Num());
        Entries.Add(std::move(Entry));
    }
    return Entries;
}

TArray<FWideString> OfferTestFormats(std::initializer_list<const char16_t*> Names)
{
    TArray<FWideString> Formats;
    for (const char16_t* Name : Names)
        Formats.Add(FWideString(Name));
    return Formats;
}

// Splits an offer with the library's own SplitSdpLines and converts to UTF-8, so that expectations
// can be plain string literals and failures print readably. The overload below does the same for
// RewriteLocalAnswer, whose result is already a list of lines.
std::vector<std::string> OfferLines(const FWideString& Text)
{
    std::vector<std::string> Lines;
    for (const FWideString& Line : SplitSdpLines(Text))
        Lines.push_back(ToUtf8(Line));
    return Lines;
}

std::vector<std::string> OfferLines(const TArray<FWideString>& Lines)
{
    std::vector<std::string> Out;
    for (const FWideString& Line : Lines)
        Out.push_back(ToUtf8(Line));
    return Out;
}

// Compares whole lines, so an expected line has to give its parameters in the exact order and
// spacing of the offer; a matching prefix is not enough.
bool HasOfferLine(const std::vector<std::string>& Lines, const std::string& Line)
{
    for (const std::string& Each : Lines)
    {
        if (Each == Line)
            return true;
    }
    return false;
}

// The lines after the first line that starts with Prefix, up to the next m-line.
std::vector<std::string> LinesAfter(const std::vector<std::string>& Lines, const std::string& Prefix)
{
    std::vector<std::string> Out;
    bool bIn = false;
    for (const std::string& Line : Lines)
    {
        // rfind with position 0 is a "starts with" test. The check depends on bIn, otherwise the
        // m-line that opens the wanted section, or an earlier section's m-line, would end the
        // search at once.
        if (bIn && Line.rfind("m=", 0) == 0)
            break;
        // The matching line itself is not returned, just what follows it. With "m=video" this
        // gives the first video section, because the next m-line stops the loop, and a prefix that
        // matches nothing gives an empty list.
        if (bIn)
            Out.push_back(Line);
        else if (Line.rfind(Prefix, 0) == 0)
            bIn = true;
    }
    return Out;
}

// The pair of translators that CreateServerOffer asks for the stream lines. They write the
// participant id in Base64 as the cname: "abc" becomes YWJj, "me" becomes bWU= and "novideo"
// becomes bm92aWRlbw==. Each offer in these tests gets a new pair, so nothing carries over between
// offers.
struct FOfferTranslators
{
    FBase64AudioStreamIdTranslator Audio;
    FBase64VideoStreamIdTranslator Video;
};
} // namespace

// The flag picks the transport: true gives the value used on UDP candidates, false the lower one
// used on ssltcp. One step in the address index takes 256 off, for example 2122318079 - 256 =
// 2122317823, which is one step of local preference in the ICE priority formula. Earlier addresses
// are therefore preferred, and UDP beats ssltcp for these three indexes.
TEST(ServerOffer, CandidatePriorities)
{
    const uint32 Expected[3][2] = {{2122318079u, 1350566143u}, {2122317823u, 1350565887u}, {2122317567u, 1350565631u}};
    for (int32 Index = 0; Index < 3; ++Index)
    {
        EXPECT_EQ(MakeHostCandidatePriority(true, Index), Expected[Index][0]);
        EXPECT_EQ(MakeHostCandidatePriority(false, Index), Expected[Index][1]);
    }
}

// An offer without video: one audio section with Opus, one data section, and two candidates for a
// listed host, one per transport.
TEST(ServerOffer, AudioAndDataOfferWithThreeHostsAtMost)
{
    FMediaOptions Options = MakeOfferTestOptions();
    Options.bDataChannel = true;
    Options.bUseDtx = true;
    FOfferTranslators Translators;
    TArray<FMediaServerSdpSection> Sections;
    const FServerOfferResult Result =
        CreateServerOffer(Options, MakeOfferTestParticipants(), Translators.Audio, Translators.Video, {}, Sections);
    ASSERT_TRUE(Result.IsSuccess()) << ToUtf8(Result.Message);
    const std::vector<std::string> Lines = OfferLines(Result.Sdp);
    EXPECT_TRUE(HasOfferLine(Lines, "m=audio 9 UDP/TLS/RTP/SAVPF 100"));
    EXPECT_TRUE(HasOfferLine(Lines, "a=rtpmap:100 opus/48000/2"));
    // The usedtx=1 at the end goes with bUseDtx; since the whole line is compared, the order of
    // the three parameters is fixed too.
    EXPECT_TRUE(HasOfferLine(Lines, "a=fmtp:100 minptime=10;useinbandfec=1;usedtx=1"));
    // UDP candidates take UdpPort (3478) and ssltcp ones take SsltcpPort (443), while both carry
    // foundation 0 and component 1. The priority is the one MakeHostCandidatePriority gives for
    // the address's index, here 0.
    EXPECT_TRUE(HasOfferLine(Lines, "a=candidate:0 1 UDP 2122318079 127.0.0.1 3478 typ host"));
    EXPECT_TRUE(HasOfferLine(Lines, "a=candidate:0 1 ssltcp 1350566143 127.0.0.1 443 typ host"));
    EXPECT_TRUE(HasOfferLine(Lines, "a=candidate:0 1 UDP 2122317823 ::1 3478 typ host"));
    EXPECT_TRUE(HasOfferLine(Lines, "a=candidate:0 1 ssltcp 1350565631 192.0.2.10 443 typ host"));
    // 2122317311 is the priority index 3 would get, 2122317567 - 256, so this is the line the
    // fourth host would have if the limit of three were lifted.
    EXPECT_FALSE(HasOfferLine(Lines, "a=candidate:0 1 UDP 2122317311 192.0.2.11 3478 typ host"));
    // Every participant's audio stream, the local one too: the Base64 audio list does not skip it.
    EXPECT_TRUE(HasOfferLine(Lines, "a=ssrc:11 cname:YWJj"));
    EXPECT_TRUE(HasOfferLine(Lines, "m=application 9 UDP/DTLS/SCTP webrtc-datachannel"));
    EXPECT_FALSE(HasOfferLine(Lines, "m=video 9 UDP/TLS/RTP/SAVPF"));
}

// Setting a custom sample rate and channel count replaces Opus under the same payload type, 100,
// instead of adding a second codec. The participant list is empty here, which also shows that an
// offer succeeds with nobody else in the conference.
TEST(ServerOffer, CustomCodecIsOfferedInsteadOfOpus)
{
    FMediaOptions Options = MakeOfferTestOptions();
    Options.CustomCodecSampleRate = 16000u;
    Options.CustomCodecChannels = 1;
    FOfferTranslators Translators;
    TArray<FMediaServerSdpSection> Sections;
    const FServerOfferResult Result =
        CreateServerOffer(Options, {}, Translators.Audio, Translators.Video, {}, Sections);
    ASSERT_TRUE(Result.IsSuccess());
    const std::vector<std::string> Lines = OfferLines(Result.Sdp);
    EXPECT_TRUE(HasOfferLine(Lines, "a=rtpmap:100 custom/16000/1"));
    EXPECT_FALSE(HasOfferLine(Lines, "a=rtpmap:100 opus/48000/2"));
}

// Payload types per codec, and how the two name lists combine. VP8 is 101 with RTX 105, H264 is
// 102 with RTX 109, VP9 is 103 with RTX 107, and VP9 profile 2 is 106. Names match without regard
// to case. In the last case AV1 stands in both lists and still gets no payload type, while VP9,
// named twice, is listed twice: 103 107 103 107.
TEST(ServerOffer, VideoCodecTable)
{
    struct FCase
    {
        // Verified goes into Options.VideoCodecs and sets the order of the payload types;
        // Supported is passed to CreateServerOffer as the formats of the local side. The braces of
        // Cases initialise both lists directly, which keeps their backing arrays alive as long as
        // Cases; assigning a list to a member later would not.
        std::initializer_list<const char16_t*> Verified;
        std::initializer_list<const char16_t*> Supported;
        bool bRtx;
        // The complete m-line, so an extra or missing payload type fails the case. Present, in
        // contrast, just names lines that have to occur somewhere.
        const char* MediaLine;
        std::vector<std::string> Present;
    };
    const FCase Cases[] = {
        {{u"VP8", u"H264"},
         {u"VP8", u"H264"},
         true,
         "m=video 9 UDP/TLS/RTP/SAVPF 101 105 102 109",
         {"a=rtpmap:101 VP8/90000", "a=rtpmap:105 rtx/90000", "a=fmtp:105 apt=101", "a=rtpmap:102 H264/90000",
          "a=fmtp:109 apt=102"}},
        {{u"vp9_profile_2"},
         {u"VP9_PROFILE_2"},
         false,
         "m=video 9 UDP/TLS/RTP/SAVPF 106",
         {"a=rtpmap:106 VP9/90000", "a=fmtp:106 profile-id=2"}},
        {{u"VP9", u"AV1", u"VP9"},
         {u"vp9", u"AV1"},
         true,
         "m=video 9 UDP/TLS/RTP/SAVPF 103 107 103 107",
         {"a=fmtp:103 profile-id=0", "a=fmtp:107 apt=103"}},
    };
    for (const FCase& Case : Cases)
    {
        FMediaOptions Options = MakeOfferTestOptions();
        Options.bVideo = true;
        // With RTX on, each codec's payload type is followed by its RTX type, which points back
        // through apt, as in "a=fmtp:105 apt=101". With it off, the m-line holds the codec alone,
        // as in the VP9 profile 2 case.
        Options.bUseRtx = Case.bRtx;
        for (const char16_t* Name : Case.Verified)
            Options.VideoCodecs.Add(FWideString(Name));
        FOfferTranslators Translators;
        TArray<FMediaServerSdpSection> Sections;
        const FServerOfferResult Result =
            CreateServerOffer(Options, MakeOfferTestParticipants(), Translators.Audio, Translators.Video,
                              OfferTestFormats(Case.Supported), Sections);
        ASSERT_TRUE(Result.IsSuccess()) << Case.MediaLine;
        const std::vector<std::string> Lines = OfferLines(Result.Sdp);
        EXPECT_TRUE(HasOfferLine(Lines, Case.MediaLine)) << Case.MediaLine;
        for (const std::string& Line : Case.Present)
            EXPECT_TRUE(HasOfferLine(Lines, Line)) << Line;
        // Remote video: the local user is skipped; with the subscribe feature off every other entry is listed.
        EXPECT_TRUE(HasOfferLine(Lines, "a=ssrc:21 cname:YWJj"));
        EXPECT_TRUE(HasOfferLine(Lines, "a=ssrc:22 cname:bm92aWRlbw=="));
        // SSRC 20 belongs to "me". The same user's audio does appear in the audio section, so the
        // skipping of the local user is a rule of the video list.
        EXPECT_FALSE(HasOfferLine(Lines, "a=ssrc:20 cname:bWU="));
    }
}

// Uses the same participants as the codec table but turns the subscribe feature on. Now
// bReceiveVideo counts: "abc" (SSRC 21) stays and "novideo" (SSRC 22) drops out, although the
// table test expects both.
TEST(ServerOffer, SubscribeFeatureLimitsRemoteVideo)
{
    FMediaOptions Options = MakeOfferTestOptions();
    Options.bVideo = true;
    Options.bSubscribeFeature = true;
    Options.VideoCodecs.Add(FWideString(u"VP8"));
    FOfferTranslators Translators;
    TArray<FMediaServerSdpSection> Sections;
    const FServerOfferResult Result = CreateServerOffer(Options, MakeOfferTestParticipants(), Translators.Audio,
                                                        Translators.Video, OfferTestFormats({u"VP8"}), Sections);
    ASSERT_TRUE(Result.IsSuccess());
    const std::vector<std::string> Lines = OfferLines(Result.Sdp);
    EXPECT_TRUE(HasOfferLine(Lines, "a=ssrc:21 cname:YWJj"));
    EXPECT_FALSE(HasOfferLine(Lines, "a=ssrc:22 cname:bm92aWRlbw=="));
}

// A separate suite for the tests that read log lines. GoogleTest does not let TEST and TEST_F
// share a suite name, so these tests cannot join the ServerOffer suite.
class ServerOfferLog : public TavTest::FRtcCoreLogTest
{
};

// Refusals come in two kinds: 1012 when no video codec is left to offer, and 1010 when a text
// bound for the SDP fails its check. The line breaks and blanks matter because SDP is line based:
// "ab\r\na=ice-lite" as ufrag would otherwise put an extra attribute line into the offer.
TEST_F(ServerOfferLog, RefusedOffers)
{
    struct FCase
    {
        const char* Name;
        // A plain function pointer, so the lambdas in the table must not capture anything; one
        // with a capture would not convert.
        void (*Change)(FMediaOptions&);
        int32 Code;
    };
    const FCase Cases[] = {
        {"AV1 only",
         [](FMediaOptions& O)
         {
             O.bVideo = true;
             O.VideoCodecs.Add(FWideString(u"AV1"));
         },
         1012},
        {"no codecs", [](FMediaOptions& O) { O.bVideo = true; }, 1012},
        {"unknown but supported",
         [](FMediaOptions& O)
         {
             O.bVideo = true;
             // XV is in the supported list handed to CreateServerOffer below, yet the offer is
             // refused. Support on the local side is not enough: the codec also needs a payload
             // type in the offer's own table.
             O.VideoCodecs.Add(FWideString(u"XV"));
         },
         1012},
        {"line break in ufrag", [](FMediaOptions& O) { O.IceUfrag = FWideString(u"ab\r\na=ice-lite"); }, 1010},
        {"blank in pwd", [](FMediaOptions& O) { O.IcePwd = FWideString(u"pw pw"); }, 1010},
        {"empty fingerprint", [](FMediaOptions& O) { O.Fingerprint = FWideString(); }, 1010},
        {"fingerprint odd digits", [](FMediaOptions& O) { O.Fingerprint = FWideString(u"sha-256 AB:C"); }, 1010},
        {"fingerprint without algorithm", [](FMediaOptions& O) { O.Fingerprint = FWideString(u"AB:CD"); }, 1010},
        {"host name", [](FMediaOptions& O) { O.HostAddresses[1] = FWideString(u"media.example"); }, 1010},
        {"host with a line", [](FMediaOptions& O) { O.HostAddresses[0] = FWideString(u"127.0.0.1\nx"); }, 1010},
    };
    for (const FCase& Case : Cases)
    {
        // New options for each case, so that one broken value cannot cause the refusal expected of
        // the next.
        FMediaOptions Options = MakeOfferTestOptions();
        Case.Change(Options);
        FOfferTranslators Translators;
        TArray<FMediaServerSdpSection> Sections;
        const FServerOfferResult Result =
            CreateServerOffer(Options, MakeOfferTestParticipants(), Translators.Audio, Translators.Video,
                              OfferTestFormats({u"XV", u"VP8"}), Sections);
        EXPECT_EQ(Result.ResultCode, Case.Code) << Case.Name;
        // A refusal hands back neither text nor sections. The sections are an output parameter, so
        // a caller that looked at them alone would otherwise see a partly built offer.
        EXPECT_TRUE(Result.Sdp.IsEmpty()) << Case.Name;
        EXPECT_EQ(Sections.Num(), 0) << Case.Name;
        if (Case.Code == 1012)
            EXPECT_EQ(Result.Message, FWideString(u"Failed to create offer. No supported video codecs"));
    }
    // The unsupported name is logged.
    FMediaOptions Options = MakeOfferTestOptions();
    // Second part: what a refusal writes to the log. AV1 is asked for with an empty supported
    // list, and the returned result is ignored because the loop above has already covered it.
    Options.bVideo = true;
    Options.VideoCodecs.Add(FWideString(u"AV1"));
    // RtcLines() returns the collected lines and empties the store. Without this call, lines
    // logged during the loop, which also asks for AV1, could satisfy the check below.
    RtcLines();
    FOfferTranslators Translators;
    TArray<FMediaServerSdpSection> Sections;
    CreateServerOffer(Options, {}, Translators.Audio, Translators.Video, {}, Sections);
    bool bLogged = false;
    // Looks for a part of the line, because a logged line starts with its category name, and
    // accepts it at any position among the others.
    for (const std::u16string& Line : RtcLines())
        bLogged = bLogged || Line.find(u"Unsupported video codec: AV1") != std::u16string::npos;
    EXPECT_TRUE(bLogged);
}

// The audio translator decides which streams the audio section lists. With the pool in its place,
// the reserved SSRC 1234 is offered and the participants' own audio, such as SSRC 11 of "abc", is
// not.
TEST(ServerOffer, ReservedPoolListsItsStreamsAsAudio)
{
    TArray<uint32> Reserved;
    Reserved.Add(1234);
    FReservedAudioStreamPool Pool(Reserved);
    FBase64VideoStreamIdTranslator Video;
    TArray<FMediaServerSdpSection> Sections;
    const FServerOfferResult Result =
        CreateServerOffer(MakeOfferTestOptions(), MakeOfferTestParticipants(), Pool, Video, {}, Sections);
    ASSERT_TRUE(Result.IsSuccess());
    const std::vector<std::string> Lines = OfferLines(Result.Sdp);
    EXPECT_TRUE(HasOfferLine(Lines, "a=ssrc:1234 cname:UmVzZXJ2ZWRQb29sU3RyZWFtXzEyMzQ="));
    EXPECT_FALSE(HasOfferLine(Lines, "a=ssrc:11 cname:YWJj"));
}

// An answer as libwebrtc writes one, with its own SSRC lines, for an audio, two video and a data section.
constexpr const char16_t* BrowserStyleAnswer =
    u"v=0\r\no=- 3046213950181838271 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 2 3\r\n"
    u"a=msid-semantic: WMS stream\r\n"
    u"m=audio 9 UDP/TLS/RTP/SAVPF 100\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
    u"a=ice-ufrag:Kx3b\r\na=ice-pwd:Vd3Yq0b3ZqD6u8lE1m5hN2Qk\r\na=ice-options:trickle\r\n"
    u"a=fingerprint:sha-256 5E:6F:0B:6C:1D:2A:8A:14:9E:48:3B:5C:76:3C:0F:AB:DA:43:27:9C:1E:3F:A1:4C:2D:6B:90:11:0E:"
    u"22:73:5B\r\na=setup:active\r\na=mid:0\r\na=sendonly\r\na=rtcp-mux\r\na=rtpmap:100 opus/48000/2\r\n"
    u"a=ssrc:2869196416 cname:8r3nL0pXc7yJq2Wv\r\na=ssrc:2869196416 msid:stream audio0\r\n"
    u"m=video 9 UDP/TLS/RTP/SAVPF 101 105\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendonly\r\n"
    u"a=rtpmap:101 VP8/90000\r\na=rtpmap:105 rtx/90000\r\na=fmtp:105 apt=101\r\n"
    u"a=ssrc-group:FID 3954532355 1330163392\r\na=SSRC:3954532355 cname:8r3nL0pXc7yJq2Wv\r\n"
    u"a=ssrc:1330163392 cname:8r3nL0pXc7yJq2Wv\r\n"
    u"m=video 9 UDP/TLS/RTP/SAVPF 101 105\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\na=recvonly\r\n"
    u"m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:3\r\na=sctp-port:5000\r\n";

// Runs one sample answer through RewriteLocalAnswer under different options. The new lines must
// come directly after the first audio and the first video m-line, in exactly the listed order.
// Simulcast needs both the flag and "VP8" as the first codec: with H264 first, the result is the
// same as plain RTX.
TEST(LocalAnswerRewrite, AudioAndVideoLinesFromTheAssignedSsrcs)
{
    struct FCase
    {
        const char* Name;
        bool bRtx;
        bool bSimulcast;
        // Compared with regard to case, unlike the codec names in the offer: "vp8" in the last
        // case falls back to the single SSRC 101.
        const char16_t* FirstCodec;
        // Order matters here: an SSRC's msid line precedes its cname line, and a FID group pairs a
        // video SSRC with its RTX SSRC. For simulcast, the SIM group with 11, 12 and 13 comes
        // first, and then each layer with its own RTX.
        std::vector<std::string> VideoLines;
    };
    const FCase Cases[] = {
        {"plain", false, false, u"VP8", {"a=ssrc:101 msid:local video", "a=ssrc:101 cname:local"}},
        {"rtx",
         true,
         false,
         u"VP8",
         {"a=ssrc-group:FID 101 103", "a=ssrc:101 msid:local video", "a=ssrc:101 cname:local",
          "a=ssrc:103 msid:local video", "a=ssrc:103 cname:local"}},
        {"simulcast with H264 first",
         true,
         true,
         u"H264",
         {"a=ssrc-group:FID 101 103", "a=ssrc:101 msid:local video", "a=ssrc:101 cname:local",
          "a=ssrc:103 msid:local video", "a=ssrc:103 cname:local"}},
        {"simulcast",
         true,
         true,
         u"VP8",
         {"a=ssrc-group:SIM 11 12 13", "a=ssrc:11 msid:local video", "a=ssrc:11 cname:local", "a=ssrc-group:FID 11 21",
          "a=ssrc:21 msid:local video", "a=ssrc:21 cname:local", "a=ssrc:12 msid:local video", "a=ssrc:12 cname:local",
          "a=ssrc-group:FID 12 22", "a=ssrc:22 msid:local video", "a=ssrc:22 cname:local", "a=ssrc:13 msid:local video",
          "a=ssrc:13 cname:local", "a=ssrc-group:FID 13 23", "a=ssrc:23 msid:local video", "a=ssrc:23 cname:local"}},
        {"simulcast, short RTX list",
         true,
         true,
         u"VP8",
         {"a=ssrc-group:SIM 11 12 13", "a=ssrc:11 msid:local video", "a=ssrc:11 cname:local", "a=ssrc-group:FID 11 21",
          "a=ssrc:21 msid:local video", "a=ssrc:21 cname:local", "a=ssrc:12 msid:local video", "a=ssrc:12 cname:local",
          "a=ssrc:13 msid:local video", "a=ssrc:13 cname:local"}},
        {"simulcast, codec vp8 in lower case",
         false,
         true,
         u"vp8",
         {"a=ssrc:101 msid:local video", "a=ssrc:101 cname:local"}},
    };
    for (const FCase& Case : Cases)
    {
        FMediaOptions Options = MakeOfferTestOptions();
        Options.bUseRtx = Case.bRtx;
        Options.bUseSimulcast = Case.bSimulcast;
        Options.VideoCodecs.Add(FWideString(Case.FirstCodec));
        // Filled for the cases without simulcast too, so that they also show these SSRCs being
        // left out when the flag or the codec rules simulcast out.
        for (uint32 Ssrc : {11u, 12u, 13u})
            Options.SimulcastSsrcs.Add(Ssrc);
        // The case's name selects its input: "short" in it cuts the RTX list down to one entry.
        // Renaming that case, or using the word in another, changes what is tested.
        const bool bShort = std::string(Case.Name).find("short") != std::string::npos;
        for (uint32 Ssrc : {21u, 22u, 23u})
        {
            // The short list keeps just 21, so layer 11 gets its FID group while 12 and 13 are
            // written without RTX. The layers are paired with the RTX list by position, and a
            // missing partner does not drop the layer.
            if (!bShort || Ssrc == 21u)
                Options.SimulcastRtxSsrcs.Add(Ssrc);
        }

        const std::vector<std::string> Lines = OfferLines(RewriteLocalAnswer(FWideString(BrowserStyleAnswer), Options));
        const std::vector<std::string> AudioLines = LinesAfter(Lines, "m=audio");
        // ASSERT rather than EXPECT, because the next lines index the first two entries.
        ASSERT_GE(AudioLines.size(), 2u) << Case.Name;
        EXPECT_EQ(AudioLines[0], "a=ssrc:102 msid:local audio") << Case.Name;
        EXPECT_EQ(AudioLines[1], "a=ssrc:102 cname:local") << Case.Name;
        std::vector<std::string> VideoLines = LinesAfter(Lines, "m=video");
        // Cuts off the rest of the section, such as its c= and a=mid lines, so that just the start
        // is compared. The minimum keeps resize from padding a result that is too short with empty
        // strings; it stays short and fails the comparison.
        VideoLines.resize(std::min(VideoLines.size(), Case.VideoLines.size()));
        EXPECT_EQ(VideoLines, Case.VideoLines) << Case.Name;

        // Nothing of the answer's own SSRC lines survives, and the second video section gets nothing.
        size_t SsrcLines = 0;
        for (const std::string& Line : Lines)
        {
            EXPECT_EQ(Line.find("2869196416"), std::string::npos) << Line;
            // The sample writes this SSRC once as "a=SSRC:" in capitals and once inside an
            // ssrc-group line, so the removal has to cover groups and ignore case.
            EXPECT_EQ(Line.find("3954532355"), std::string::npos) << Line;
            SsrcLines += Line.rfind("a=ssrc", 0) == 0 ? 1 : 0;
        }
        // Two audio lines plus the expected video lines; the "a=ssrc" prefix counts group lines as
        // well. Full simulcast has 16 video lines, so 18 in total. This catches leftovers further
        // down that the cut above hides.
        EXPECT_EQ(SsrcLines, 2 + Case.VideoLines.size()) << Case.Name;
        // Just a=recvonly follows a=mid:2 in the second video section, before the m=application
        // line ends it.
        EXPECT_EQ(LinesAfter(Lines, "a=mid:2").size(), 1u);
        EXPECT_TRUE(HasOfferLine(Lines, "a=fmtp:105 apt=101"));
    }
}

// Two of the four input lines remain: the blank line and the SSRC line go, while v=0 and the
// m=application line stay. With no audio or video section to attach to, the SSRCs in the options
// add nothing, and an SSRC line ahead of the first m-line is removed as well.
TEST(LocalAnswerRewrite, AnswerWithoutMediaLinesLosesOnlyItsSsrcLines)
{
    const TArray<FWideString> Lines = RewriteLocalAnswer(
        FWideString(u"v=0\r\n\r\na=ssrc:1 cname:x\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"),
        MakeOfferTestOptions());
    ASSERT_EQ(Lines.Num(), 2);
    EXPECT_EQ(Lines[0], FWideString(u"v=0"));
}
} // namespace LibRtc
