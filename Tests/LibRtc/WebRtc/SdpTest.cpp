/// \file Session descriptions and candidate lines: what foreign peers write parses, what we write reads back, and
/// damaged, huge or hostile text is refused with a line and a reason.
#include "LibRtc/WebRtc/IceCandidate.h"
#include "LibRtc/WebRtc/SessionDescription.h"

#include <gtest/gtest.h>

#include <string>

using namespace LibRtc;

namespace
{
// What node-datachannel writes for an offer (with one trickled candidate inline).
const char* ForeignOffer = "v=0\r\n"
                           "o=rtc 3141592653 0 IN IP4 127.0.0.1\r\n"
                           "s=-\r\n"
                           "t=0 0\r\n"
                           "a=group:BUNDLE 0\r\n"
                           "a=group:LS 0\r\n"
                           "a=msid-semantic:WMS *\r\n"
                           "a=setup:actpass\r\n"
                           "a=ice-ufrag:Fk9r\r\n"
                           "a=ice-pwd:hAhx3c9ZQ3xbm3CmNxnZ8m\r\n"
                           "a=ice-options:ice2,trickle\r\n"
                           "a=fingerprint:sha-256 0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:"
                           "60:71:82:93:A4:B5:C6:D7:E8:F9\r\n"
                           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=mid:0\r\n"
                           "a=sendrecv\r\n"
                           "a=sctp-port:5000\r\n"
                           "a=max-message-size:262144\r\n"
                           "a=candidate:1 1 UDP 2122317823 127.0.0.1 50000 typ host\r\n";

// The older form of a data channel offer: the SCTP port stands in the m= line and an sctpmap
// attribute takes the place of sctp-port. It also varies what a parser might take for granted:
// bare LF line ends, an upper-case hash name, lower-case fingerprint digits, an audio section
// ahead of the data section, and no max-message-size.
const char* LegacyOffer = "v=0\n"
                          "o=- 1 2 IN IP4 127.0.0.1\n"
                          "s=-\n"
                          "t=0 0\n"
                          "m=audio 9 UDP/TLS/RTP/SAVPF 111\n"
                          "a=mid:audio\n"
                          "m=application 9 DTLS/SCTP 5001\n"
                          "a=ice-ufrag:abcd\n"
                          "a=ice-pwd:abcdefghijklmnopqrstuvwx\n"
                          "a=fingerprint:SHA-256 aa:bb\n"
                          "a=setup:active\n"
                          "a=mid:data\n"
                          "a=sctpmap:5001 webrtc-datachannel 1024\n";
} // namespace

TEST(SessionDescriptionParse, ForeignOfferReadsWithSessionLevelValuesInherited)
{
    FSdpParseError Error;
    auto Description = CreateSessionDescription(ESdpType::Offer, ForeignOffer, &Error);
    ASSERT_TRUE(Description) << Error.Description << " at " << Error.Line;
    const FSdpMediaSection* Data = Description->GetDataSection();
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data->Mid, "0");
    EXPECT_EQ(Data->IceUfrag, "Fk9r");
    EXPECT_EQ(Data->IcePwd, "hAhx3c9ZQ3xbm3CmNxnZ8m");
    // The option list is joined by a comma here, "ice2,trickle", and trickle still has to be found
    // in it.
    EXPECT_TRUE(Data->bIceTrickle);
    EXPECT_EQ(Data->FingerprintAlgorithm, "sha-256");
    // Like the ICE credentials and the fingerprint, setup stands above the m= line in this offer,
    // so the section has it only by inheritance.
    EXPECT_EQ(Data->Setup, EDtlsSetup::ActPass);
    // This comes from the sctp-port attribute; the 9 in the m= line is just the placeholder port.
    EXPECT_EQ(Data->SctpPort, 5000);
    EXPECT_EQ(Data->MaxMessageSize, 262144u);
    ASSERT_EQ(Data->Candidates.size(), 1u);
    EXPECT_EQ(Data->Candidates[0].Address, "127.0.0.1");
    EXPECT_EQ(Data->Candidates[0].Port, 50000);
    // The offer has two a=group lines for mid 0, but only BUNDLE feeds this list. If the LS group
    // were taken too, there would be two entries.
    ASSERT_EQ(Description->BundleMids.size(), 1u);
}

TEST(SessionDescriptionParse, LegacyFormAndOtherMediaAreRead)
{
    FSdpParseError Error;
    auto Description = CreateSessionDescription(ESdpType::Offer, LegacyOffer, &Error);
    ASSERT_TRUE(Description) << Error.Description;
    ASSERT_EQ(Description->Sections.size(), 2u);
    // The data section is second here, so GetDataSection has to search by kind and not take the
    // first section.
    EXPECT_FALSE(Description->Sections[0].bDataChannel);
    const FSdpMediaSection* Data = Description->GetDataSection();
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data->SctpPort, 5001);
    // Digits are stored in upper case whatever the peer wrote, so fingerprints can be compared as
    // plain text.
    EXPECT_EQ(Data->Fingerprint, "AA:BB");
    // The flag tells an absent attribute from one that was given, which the number alone would not
    // show.
    EXPECT_FALSE(Data->bHasMaxMessageSize);
    // The audio section is read as one and written back under its own mid.
    EXPECT_TRUE(Description->Sections[0].bRtp);
    const FRtcString Text = Description->ToString();
    // The text read had bare LF line ends; what is written ends its lines with CRLF.
    EXPECT_NE(Text.find("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"), FRtcString::npos);
    EXPECT_NE(Text.find("a=mid:audio\r\n"), FRtcString::npos);
}

TEST(SessionDescriptionParse, WrittenDescriptionReadsBack)
{
    FSessionDescription Written(ESdpType::Answer);
    Written.SessionId = 77;
    Written.BundleMids.emplace_back("0");
    FSdpMediaSection Section;
    Section.Kind = "application";
    Section.bDataChannel = true;
    Section.Mid = "0";
    Section.IceUfrag = "uFrg";
    Section.IcePwd = "0123456789abcdefghijklmn";
    Section.bIceTrickle = true;
    Section.FingerprintAlgorithm = "sha-256";
    Section.Fingerprint = "01:02";
    Section.Setup = EDtlsSetup::Active;
    Section.MaxMessageSize = 262144;
    Section.bHasMaxMessageSize = true;
    Written.Sections.push_back(Section);
    FSdpParseError Error;
    auto Read = CreateSessionDescription(ESdpType::Answer, Written.ToString(), &Error);
    ASSERT_TRUE(Read) << Error.Description;
    // Comparing the written texts covers every field that ToString writes, without listing them
    // here.
    EXPECT_EQ(Read->ToString(), Written.ToString());
    EXPECT_NE(Written.ToString().find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"), FRtcString::npos);
}

TEST(SessionDescriptionParse, DamagedTextIsRefusedWithLineAndReason)
{
    // Each edited case below works on its own copy. Offsets found in Good fit that copy because it
    // is identical until the replacement.
    const std::string Good = ForeignOffer;
    struct FCase
    {
        const char* Name;
        std::string Text;
        // What the reported line must begin with. An empty string matches whatever is reported,
        // for refusals that belong to the text as a whole.
        const char* LineStart;
    };
    // The edited cases do one piece of damage each, so the refusal can be tied to one line. "F k"
    // has a space and is under the 4 characters ICE asks for; "x" is under the 22 for a password;
    // 99999 does not fit a 16-bit port; " 5000x" is neither the data channel name nor a port
    // number. The last case is a single byte over MaxSdpBytes.
    const FCase Cases[] = {
        {"empty", "", ""},
        {"no version first", "o=- 1 2 IN IP4 0.0.0.0\r\nv=0\r\n", "o=-"},
        {"truncated before media", Good.substr(0, Good.find("m=")), ""},
        {"bad ufrag", std::string(Good).replace(Good.find("Fk9r"), 4, "F k"), "a=ice-ufrag"},
        {"short pwd", std::string(Good).replace(Good.find("hAhx3c9ZQ3xbm3CmNxnZ8m"), 22, "x"), "a=ice-pwd"},
        {"bad fingerprint", std::string(Good).replace(Good.find("0A:1B"), 5, "0A;1B"), "a=fingerprint"},
        {"bad setup", std::string(Good).replace(Good.find("actpass"), 7, "both"), "a=setup"},
        {"bad port", std::string(Good).replace(Good.find("sctp-port:5000"), 14, "sctp-port:99999"), "a=sctp-port"},
        {"bad candidate", std::string(Good).replace(Good.find("typ host"), 8, "typ nope"), "a=candidate"},
        {"control byte", std::string(Good).insert(Good.find("s=-") + 2, 1, '\x01'), "s="},
        {"no format", std::string(Good).replace(Good.find(" webrtc-datachannel"), 19, " 5000x"), "m="},
        {"huge", std::string(MaxSdpBytes + 1, 'a'), ""},
    };
    for (const FCase& Case : Cases)
    {
        FSdpParseError Error;
        EXPECT_FALSE(CreateSessionDescription(ESdpType::Offer, Case.Text, &Error)) << Case.Name;
        EXPECT_FALSE(Error.Description.empty()) << Case.Name;
        // Searching backwards from position 0 can match only at the start, so this is a "begins
        // with" test.
        EXPECT_EQ(Error.Line.rfind(Case.LineStart, 0), 0u) << Case.Name << ": " << Error.Line;
        // The quoted line is capped, so a huge input does not come back whole inside the error;
        // the "huge" case is one unbroken line.
        EXPECT_LE(Error.Line.size(), 256u);
    }
}

TEST(SessionDescriptionParse, ReorderedAndMissingValuesStillParseForTheCallerToCheck)
{
    // Attributes before the media line belong to the session; a section without them has none.
    FSdpParseError Error;
    auto Description = CreateSessionDescription(
        ESdpType::Answer, "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n",
        &Error);
    ASSERT_TRUE(Description);
    // Absence shows up as an empty string and not as a parse error. Whoever uses the section has
    // to check the credentials and the fingerprint before relying on them.
    EXPECT_TRUE(Description->GetDataSection()->IceUfrag.empty());
    EXPECT_TRUE(Description->GetDataSection()->Fingerprint.empty());
}

TEST(CandidateLineParse, GrammarCases)
{
    struct FCase
    {
        const char* Line;
        bool bParses;
        // Compared only for lines that parse; for refused ones the value has no effect.
        bool bMdns;
    };
    // The accepted lines show the freedom allowed: an "a=" prefix, a trailing CRLF, lower-case
    // "udp", IPv6, and a ".local" name, which sets the mDNS flag. Several refused ones sit one
    // step past a limit: component 0, priority 4294967296 (2^32), port 65536 and a foundation of
    // 33 characters. Others break the shape: two spaces in a row make an empty field, and
    // "generation" without a value is half a pair.
    const FCase Cases[] = {
        {"candidate:1 1 UDP 2122317823 127.0.0.1 50000 typ host", true, false},
        {"a=candidate:0 1 udp 2130706431 ::1 9 typ host generation 0 ufrag abcd\r\n", true, false},
        {"candidate:a+/ 1 UDP 1 10.0.0.1 1 typ srflx raddr 0.0.0.0 rport 0", true, false},
        {"candidate:1 1 UDP 1 3a7b-11.local 5000 typ host", true, true},
        {"candidate:1 1 TCP 1 127.0.0.1 9 typ host tcptype active", false, false},
        {"candidate:1 0 UDP 1 127.0.0.1 9 typ host", false, false},
        {"candidate:1 1 UDP 4294967296 127.0.0.1 9 typ host", false, false},
        {"candidate:1 1 UDP 1 127.0.0.1 65536 typ host", false, false},
        {"candidate:1 1 UDP 1 127.0.0.1 9 typ", false, false},
        {"candidate:1 1 UDP 1 127.0.0.1 9 type host", false, false},
        {"candidate:1 1 UDP 1 127.0.0.1 9 typ host generation", false, false},
        {"candidate:1  1 UDP 1 127.0.0.1 9 typ host", false, false},
        {"candidate:1 1 UDP -1 127.0.0.1 9 typ host", false, false},
        {"candidate:1 1 UDP 1 127.0.0.1/8 9 typ host", false, false},
        {"candidat:1 1 UDP 1 127.0.0.1 9 typ host", false, false},
        {"candidate:123456789012345678901234567890123 1 UDP 1 127.0.0.1 9 typ host", false, false},
    };
    for (const FCase& Case : Cases)
    {
        FSdpParseError Error;
        auto Candidate = CreateIceCandidate("0", 0, Case.Line, &Error);
        // Error.Description is printed as well, so a line refused by mistake shows its reason.
        EXPECT_EQ(Candidate != nullptr, Case.bParses) << Case.Line << " " << Error.Description;
        if (Candidate)
        {
            EXPECT_EQ(Candidate->GetFields().bMdnsName, Case.bMdns) << Case.Line;
            // The written form reads back to itself.
            auto Again = CreateIceCandidate("0", 0, Candidate->ToString(), &Error);
            ASSERT_TRUE(Again);
            EXPECT_EQ(Again->ToString(), Candidate->ToString());
        }
        else
        {
            EXPECT_FALSE(Error.Description.empty());
        }
    }
    // "raddr" without "rport" at the 64-field limit: written back as read, not grown past the limit (found by the
    // candidate fuzz target).
    std::string AtLimit = "candidate:1 1 UDP 1 10.0.0.1 1 typ srflx raddr 0.0.0.0";
    for (int Pair = 0; Pair < 27; ++Pair)
        AtLimit += " k" + std::to_string(Pair) + " v";
    {
        FSdpParseError Error;
        auto Candidate = CreateIceCandidate("0", 0, AtLimit, &Error);
        ASSERT_TRUE(Candidate) << Error.Description;
        // Keeps "no rport" apart from "rport 0", which one of the cases above uses.
        EXPECT_FALSE(Candidate->GetFields().bHasRelatedPort);
        auto Again = CreateIceCandidate("0", 0, Candidate->ToString(), &Error);
        ASSERT_TRUE(Again) << Error.Description;
        EXPECT_EQ(Again->ToString(), Candidate->ToString());
        EXPECT_EQ(Candidate->ToString().find("rport"), FRtcString::npos);
    }
    std::string Long = "candidate:1 1 UDP 1 127.0.0.1 9 typ host";
    while (Long.size() <= MaxCandidateLineBytes)
        Long += " x y";
    FSdpParseError Error;
    EXPECT_FALSE(CreateIceCandidate("0", 0, Long, &Error));
}

namespace
{
// A media server's kind of offer: ICE lite, one bundle, audio sections bundle-only, an ssltcp candidate beside the
// UDP one, and a video section with an RTX group.
std::string MediaOffer(const std::string& AudioExtra = "", const std::string& VideoExtra = "")
{
    // AudioExtra lands at the end of the audio section and VideoExtra at the end of the video
    // section, which is also the end of the text. A VideoExtra that begins with "m=" therefore
    // opens a third section. Both must bring their own CRLF.
    return "v=0\r\no=- 4497464085605897243 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=ice-lite\r\n"
           "a=group:BUNDLE 0 1\r\na=ice-ufrag:Abcd\r\na=ice-pwd:0123456789abcdefghijklmn\r\n"
           "a=fingerprint:sha-512 AA:BB\r\n"
           "a=fingerprint:sha-256 D8:23:24:19:95:34:C2:AD:0A:27:90:2C:0A:B6:22:30:B4:8F:8C:8E:38:08:07:1A:11:68:57:"
           "7F:D7:37:06:5F\r\na=setup:actpass\r\n"
           "m=audio 9 UDP/TLS/RTP/SAVPF 100\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=rtcp-mux\r\na=bundle-only\r\n"
           "a=rtcp-rsize\r\na=extmap:1 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
           "a=candidate:0 1 UDP 2122252543 127.0.0.1 40000 typ host\r\n"
           "a=candidate:0 1 ssltcp 2122252543 127.0.0.1 443 typ host\r\n"
           "a=rtpmap:100 opus/48000/2\r\na=fmtp:100 minptime=10;useinbandfec=1\r\na=rtcp-fb:100 transport-cc\r\n"
           "a=sendonly\r\na=msid:c3Q audio-c3Q\r\na=ssrc:1234 cname:c3Q\r\na=ssrc:1234 label:ignored\r\n" +
           AudioExtra +
           "m=video 9 UDP/TLS/RTP/SAVPF 101 105\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=rtcp-mux\r\na=bundle-only\r\n"
           "a=rtpmap:101 VP8/90000\r\na=rtpmap:105 rtx/90000\r\na=fmtp:105 apt=101\r\na=sendonly\r\n"
           "a=msid:padding video-padding\r\na=ssrc-group:FID 4294967295 77\r\na=ssrc:4294967295 cname:padding\r\n"
           "a=ssrc:77 cname:padding\r\n" +
           VideoExtra;
}
} // namespace

TEST(SessionDescriptionParse, MediaSectionsReadAndWriteBack)
{
    FSdpParseError Error;
    auto Description = CreateSessionDescription(ESdpType::Offer, MediaOffer("a=ptime:40\r\na=maxptime:60\r\n"), &Error);
    ASSERT_TRUE(Description) << Error.Description << " at " << Error.Line;
    EXPECT_TRUE(Description->bIceLite);
    ASSERT_EQ(Description->Sections.size(), 2u);
    const FSdpMediaSection& Audio = Description->Sections[0];
    EXPECT_TRUE(Audio.bRtp && Audio.bBundleOnly && Audio.bRtcpMux && Audio.bRtcpRsize);
    EXPECT_FALSE(Audio.IsRejected());
    EXPECT_EQ(Audio.Direction, ERtpDirection::SendOnly);
    // The offer lists a sha-512 fingerprint first and a sha-256 one after it; the sha-256 one is
    // kept.
    EXPECT_EQ(Audio.FingerprintAlgorithm, "sha-256");
    ASSERT_EQ(Audio.Codecs.size(), 1u);
    EXPECT_EQ(Audio.Codecs[0].Name, "opus");
    EXPECT_EQ(Audio.Codecs[0].ClockRate, 48000u);
    EXPECT_EQ(Audio.Codecs[0].Channels, 2u);
    EXPECT_EQ(Audio.Codecs[0].Feedback, (TRtcVector<FRtcString>{"transport-cc"}));
    EXPECT_EQ(Audio.MsidTrack, "audio-c3Q");
    // Two a=ssrc lines name 1234, with different attributes, and they describe one source.
    EXPECT_EQ(Audio.PrimarySsrc(), 1234u);
    EXPECT_EQ(Audio.PacketTimeMs, 40u);
    EXPECT_EQ(Audio.MaxPacketTimeMs, 60u);
    // The ssltcp candidate is read past.
    ASSERT_EQ(Audio.Candidates.size(), 1u);
    // Compared by address: the transport section is the audio section inside the description, not
    // a copy of it.
    EXPECT_EQ(Description->GetTransportSection(), &Audio);
    const FSdpMediaSection& Video = Description->Sections[1];
    ASSERT_EQ(Video.SsrcGroups.size(), 1u);
    // In an FID group the first SSRC is the media and the second, 77, its retransmissions. The
    // value is the largest a 32-bit SSRC can have, so storing it in a signed or narrower type
    // would show up here.
    EXPECT_EQ(Video.PrimarySsrc(), 4294967295u);
    // Codecs keep the order of the m= line, so index 1 is payload type 105, the RTX codec, whose
    // "apt" points back to VP8 at 101.
    EXPECT_EQ(Video.Codecs[1].Parameters, "apt=101");

    const FRtcString Written = Description->ToString();
    auto Again = CreateSessionDescription(ESdpType::Offer, Written, &Error);
    ASSERT_TRUE(Again) << Error.Description << " at " << Error.Line;
    // The second writing is compared with the first, not with the offer as received, because parts
    // of the offer, such as the ssltcp candidate, do not survive the first reading.
    EXPECT_EQ(Again->ToString(), Written);

    // A bound the sender cannot read leaves it unbounded; the description stands.
    auto Unbounded = CreateSessionDescription(ESdpType::Offer, MediaOffer("a=maxptime:forty\r\n"), &Error);
    ASSERT_TRUE(Unbounded) << Error.Description << " at " << Error.Line;
    // 0 stands for "no bound".
    EXPECT_EQ(Unbounded->Sections[0].MaxPacketTimeMs, 0u);
}

TEST(SessionDescriptionParse, BadMediaSectionsAreRefused)
{
    // Several cases rely on what MediaOffer already holds. Extension id 1 is taken by its audio
    // section, mid 1 by its video section, and of the group's SSRCs 77 is declared while 78 is
    // not. The rest are range checks: payload types end at 127, extension ids run from 1 to 14,
    // and 4294967296 is one more than an SSRC can hold.
    const struct
    {
        const char* Name;
        std::string Sdp;
    } Cases[] = {
        {"payload type above 127", MediaOffer("", "m=audio 9 UDP/TLS/RTP/SAVPF 128\r\na=mid:2\r\n")},
        {"no payload type", MediaOffer("", "m=audio 9 UDP/TLS/RTP/SAVPF\r\na=mid:2\r\n")},
        {"rtpmap payload type", MediaOffer("a=rtpmap:300 opus/48000/2\r\n")},
        {"extmap id 0", MediaOffer("a=extmap:0 urn:x\r\n")},
        {"extmap id 15", MediaOffer("a=extmap:15 urn:x\r\n")},
        {"extmap id repeated", MediaOffer("a=extmap:1 urn:x\r\n")},
        {"group names a missing ssrc", MediaOffer("", "a=ssrc-group:FID 77 78\r\n")},
        {"repeated mid", MediaOffer("", "m=audio 9 UDP/TLS/RTP/SAVPF 100\r\na=mid:1\r\n")},
        {"bad ssrc", MediaOffer("a=ssrc:4294967296 cname:x\r\n")},
    };
    for (const auto& Case : Cases)
    {
        FSdpParseError Error;
        EXPECT_FALSE(CreateSessionDescription(ESdpType::Offer, Case.Sdp, &Error)) << Case.Name;
        EXPECT_FALSE(Error.Description.empty()) << Case.Name;
    }
    // Too many sections for the cap: refused, never read on.
    std::string Many = MediaOffer();
    // Adds 298 sections to the two of MediaOffer, 300 in all. Each gets a mid of its own, so the
    // text is not refused for a repeated mid instead of for its number of sections.
    for (int Index = 2; Index < 300; ++Index)
        Many += "m=audio 9 UDP/TLS/RTP/SAVPF 100\r\na=mid:" + std::to_string(Index) + "\r\n";
    FSdpParseError Error;
    EXPECT_FALSE(CreateSessionDescription(ESdpType::Offer, Many, &Error));
}
