/// \file The SDP writer and its parser, which reads every line without trust and bounds what it keeps.
#include "LibRtc/WebRtc/SessionDescription.h"

#include "LibRtc/WebRtc/SdpText.h"

namespace LibRtc
{
namespace
{
// A conference offer has a section per participant; the 64 KiB cap bounds the rest.
constexpr size_t MaxSections = 256;
constexpr size_t MaxCandidatesPerSection = 64;
constexpr size_t MaxLineBytes = 4096;
// A codec entry is made for each new payload type, whether an m-line or an attribute names it
// first. An m-line is split into at most 64 tokens, three of them media, port and protocol, so it
// brings at most 61 entries and can't reach this limit by itself.
constexpr size_t MaxCodecsPerSection = 64;
constexpr size_t MaxExtensionsPerSection = 32;
// Bounds the SSRCs of a section, the SSRCs named in one group and the number of groups.
// CheckRtpSection searches every group member among the section's SSRCs, so its work stays below
// 64 * 64 * 64 comparisons for a section.
constexpr size_t MaxSsrcsPerSection = 64;
// The one limit here that doesn't fail the description: feedback past the sixteenth entry of a
// codec is dropped and reading goes on.
constexpr size_t MaxFeedbackPerCodec = 16;

// An exact, case-sensitive match on the four secure RTP profiles. A section with another profile,
// such as RTP/AVP, doesn't become an RTP section: its attributes are not read by ReadRtpAttribute,
// and ToString writes it back with port 0.
bool IsRtpProtocol(std::string_view Protocol)
{
    return Protocol == "UDP/TLS/RTP/SAVPF" || Protocol == "RTP/SAVPF" || Protocol == "UDP/TLS/RTP/SAVP" ||
           Protocol == "RTP/SAVP";
}

// A token of an SDP value: printable, no space, bounded.
bool IsSdpToken(std::string_view Text, size_t Max)
{
    // An empty token is refused as well, so a caller that gets true holds at least one character.
    // Bytes from 0x7f up fail, which keeps UTF-8 text beyond ASCII out of names and ids.
    if (Text.empty() || Text.size() > Max)
        return false;
    for (char C : Text)
    {
        if (static_cast<unsigned char>(C) <= 0x20 || static_cast<unsigned char>(C) >= 0x7f)
            return false;
    }
    return true;
}

// Returns the entry of this payload type, or appends one with only the number set. The m-line adds
// its types first, so Codecs keeps its order, and a type known only from an attribute lands at the
// end. Null means the section is full. Use the pointer before the next add, as growth may move the
// entries.
FSdpRtpCodec* FindOrAddCodec(FSdpMediaSection& Section, uint8_t PayloadType)
{
    for (FSdpRtpCodec& Codec : Section.Codecs)
    {
        if (Codec.PayloadType == PayloadType)
            return &Codec;
    }
    if (Section.Codecs.size() == MaxCodecsPerSection)
        return nullptr;
    Section.Codecs.emplace_back();
    Section.Codecs.back().PayloadType = PayloadType;
    return &Section.Codecs.back();
}

// Works as FindOrAddCodec does, with the SSRC as the key: lines about the same SSRC gather in one
// entry, null means the limit is reached, and the pointer holds until the next add.
FSdpSsrc* FindOrAddSsrc(FSdpMediaSection& Section, uint32_t Ssrc)
{
    for (FSdpSsrc& Each : Section.Ssrcs)
    {
        if (Each.Ssrc == Ssrc)
            return &Each;
    }
    if (Section.Ssrcs.size() == MaxSsrcsPerSection)
        return nullptr;
    Section.Ssrcs.emplace_back();
    Section.Ssrcs.back().Ssrc = Ssrc;
    return &Section.Ssrcs.back();
}

// RTP gives the payload type seven bits, hence 127. Leading zeros count toward the three digits:
// "007" reads as 7, "0007" is refused. Out is written only on success.
bool ReadPayloadType(std::string_view Text, uint8_t& Out)
{
    uint64_t Value = 0;
    if (!SdpText::ReadUnsigned(Text, 127, 3, Value))
        return false;
    Out = uint8_t(Value);
    return true;
}

// The value is read into 64 bits and then compared, so 4294967295 passes and 4294967296, also ten
// digits, is refused instead of wrapping to 0.
bool ReadSsrc(std::string_view Text, uint32_t& Out)
{
    uint64_t Value = 0;
    if (!SdpText::ReadUnsigned(Text, 0xffffffffull, 10, Value))
        return false;
    Out = uint32_t(Value);
    return true;
}

// One line of an RTP section; false with the reason when it is malformed.
bool ReadRtpAttribute(FSdpMediaSection& Section, std::string_view Name, std::string_view Argument, const char*& OutWhy)
{
    // Shared by the branches below, as SplitSpaces clears it on each call. The tokens are views
    // into the SDP text, so what the section keeps is copied into strings. A refusal uses the
    // comma operator: it stores the reason in OutWhy, then returns false, and the caller relies on
    // a reason being set with every false.
    TRtcVector<std::string_view> Tokens;
    if (Name == "rtpmap")
    {
        // "<pt> <name>/<rate>[/<channels>]"
        uint8_t Pt = 0;
        const size_t Space = Argument.find(' ');
        if (Space == std::string_view::npos || !ReadPayloadType(Argument.substr(0, Space), Pt))
            return OutWhy = "Invalid rtpmap payload type.", false;
        const std::string_view Encoding = Argument.substr(Space + 1);
        const size_t Slash = Encoding.find('/');
        uint64_t Rate = 0;
        uint64_t Channels = 1;
        // A line without a slash has no clock rate and is refused; the name before the slash may
        // have 32 characters.
        if (Slash == std::string_view::npos || !IsSdpToken(Encoding.substr(0, Slash), 32))
            return OutWhy = "Invalid rtpmap line.", false;
        const std::string_view RateText = Encoding.substr(Slash + 1);
        const size_t SecondSlash = RateText.find('/');
        // With no second slash, substr takes the whole rest as the rate and Channels keeps its 1.
        // "opus/48000/2" gives rate 48000 and 2 channels, "VP8/90000" gives 90000 and 1. A slash
        // with nothing after it fails, because ReadUnsigned refuses empty text.
        if (!SdpText::ReadUnsigned(RateText.substr(0, SecondSlash), 1000000, 7, Rate) ||
            (SecondSlash != std::string_view::npos &&
             !SdpText::ReadUnsigned(RateText.substr(SecondSlash + 1), 8, 1, Channels)))
            return OutWhy = "Invalid rtpmap line.", false;
        // Looked up only after the whole line has been read. A second rtpmap for the same payload
        // type overwrites name, rate and channels together.
        FSdpRtpCodec* Codec = FindOrAddCodec(Section, Pt);
        if (Codec == nullptr)
            return OutWhy = "Too many payload types.", false;
        Codec->Name = FRtcString(Encoding.substr(0, Slash));
        Codec->ClockRate = uint32_t(Rate);
        Codec->Channels = uint32_t(Channels);
        return true;
    }
    if (Name == "fmtp" || Name == "rtcp-fb")
    {
        const size_t Space = Argument.find(' ');
        // Without a space, PtText is the whole argument and Rest is empty, so the check below
        // refuses a line that names a payload type and nothing else.
        const std::string_view PtText = Argument.substr(0, Space);
        const std::string_view Rest = Space == std::string_view::npos ? std::string_view() : Argument.substr(Space + 1);
        if (Rest.empty())
            return OutWhy = "Invalid fmtp or rtcp-fb line.", false;
        if (Name == "rtcp-fb" && PtText == "*")
        {
            // The wildcard reaches the codecs known at this point: those of the m-line and those
            // added by earlier attributes. It is stored per codec, so ToString writes one line for
            // each payload type and no "*".
            for (FSdpRtpCodec& Codec : Section.Codecs)
            {
                if (Codec.Feedback.size() < MaxFeedbackPerCodec)
                    Codec.Feedback.emplace_back(Rest);
            }
            return true;
        }
        uint8_t Pt = 0;
        if (!ReadPayloadType(PtText, Pt))
            return OutWhy = "Invalid fmtp or rtcp-fb payload type.", false;
        FSdpRtpCodec* Codec = FindOrAddCodec(Section, Pt);
        if (Codec == nullptr)
            return OutWhy = "Too many payload types.", false;
        // Repeated fmtp lines of one payload type are joined, not replaced: "minptime=10" followed
        // by "useinbandfec=1" is kept as "minptime=10;useinbandfec=1" and written back as one
        // line.
        if (Name == "fmtp")
            Codec->Parameters =
                Codec->Parameters.empty() ? FRtcString(Rest) : Codec->Parameters + ";" + FRtcString(Rest);
        else if (Codec->Feedback.size() < MaxFeedbackPerCodec)
            Codec->Feedback.emplace_back(Rest);
        return true;
    }
    if (Name == "extmap")
    {
        // "<id>[/<direction>] <uri> [<attributes>]"; one- and two-byte header ids, 15 reserved.
        if (!SdpText::SplitSpaces(Argument, Tokens, 3) || Tokens.size() < 2)
            return OutWhy = "Invalid extmap line.", false;
        uint64_t Id = 0;
        // Cuts the direction off before reading the id, so "3/sendonly" gives 3. The direction and
        // the attributes after the URI are not kept. Two-byte headers carry ids up to 255.
        if (!SdpText::ReadUnsigned(Tokens[0].substr(0, Tokens[0].find('/')), 255, 3, Id) || Id == 0 || Id == 15 ||
            !IsSdpToken(Tokens[1], 256))
            return OutWhy = "Invalid extmap id.", false;
        // The id is all that a packet carries to name an extension, so two URIs on one id would be
        // ambiguous. The same line given twice is refused too.
        for (const FSdpExtension& Extension : Section.Extensions)
        {
            if (Extension.Id == Id)
                return OutWhy = "Repeated extmap id.", false;
        }
        if (Section.Extensions.size() == MaxExtensionsPerSection)
            return OutWhy = "Too many header extensions.", false;
        Section.Extensions.push_back(FSdpExtension{uint16_t(Id), FRtcString(Tokens[1])});
        return true;
    }
    if (Name == "msid")
    {
        // The track is optional: "stream1 track1" sets both, "stream1" alone leaves the track
        // empty. SplitSpaces returns true only with at least one token, so Tokens[0] exists once
        // it has passed. A later msid line replaces both values.
        if (!SdpText::SplitSpaces(Argument, Tokens, 2) || !IsSdpToken(Tokens[0], 256) ||
            (Tokens.size() == 2 && !IsSdpToken(Tokens[1], 256)))
            return OutWhy = "Invalid msid line.", false;
        Section.MsidStream = FRtcString(Tokens[0]);
        Section.MsidTrack = Tokens.size() == 2 ? FRtcString(Tokens[1]) : FRtcString();
        return true;
    }
    if (Name == "ssrc")
    {
        // "<ssrc> <attribute>[:<value>]"
        const size_t Space = Argument.find(' ');
        uint32_t Ssrc = 0;
        if (Space == std::string_view::npos || !ReadSsrc(Argument.substr(0, Space), Ssrc))
            return OutWhy = "Invalid ssrc line.", false;
        const std::string_view Attribute = Argument.substr(Space + 1);
        const size_t Colon = Attribute.find(':');
        const std::string_view Key = Attribute.substr(0, Colon);
        const std::string_view Value =
            Colon == std::string_view::npos ? std::string_view() : Attribute.substr(Colon + 1);
        // Only the attributes kept make an SSRC known (label, mslabel and the rest are read past).
        if (Key != "cname" && Key != "msid")
            return true;
        // The cname and msid of an SSRC come on separate lines, and this lookup brings them into
        // the same entry. The limit therefore counts SSRCs, not lines.
        FSdpSsrc* Entry = FindOrAddSsrc(Section, Ssrc);
        if (Entry == nullptr)
            return OutWhy = "Too many SSRCs.", false;
        if (Key == "cname")
        {
            if (!IsSdpToken(Value, 256))
                return OutWhy = "Invalid ssrc cname.", false;
            Entry->Cname = FRtcString(Value);
        }
        else if (Key == "msid")
        {
            if (!SdpText::SplitSpaces(Value, Tokens, 2) || !IsSdpToken(Tokens[0], 256))
                return OutWhy = "Invalid ssrc msid.", false;
            Entry->MsidStream = FRtcString(Tokens[0]);
            Entry->MsidTrack = Tokens.size() == 2 ? FRtcString(Tokens[1]) : FRtcString();
        }
        return true;
    }
    if (Name == "ssrc-group")
    {
        // One token more than the SSRC limit, for the semantics in front: "FID 111 222" becomes
        // semantics "FID" with SSRCs 111 and 222. Their order matters, since PrimarySsrc treats
        // the first one differently from the rest. Whether the section has these SSRCs is left to
        // CheckRtpSection, because their ssrc lines may follow this one.
        if (!SdpText::SplitSpaces(Argument, Tokens, MaxSsrcsPerSection + 1) || Tokens.size() < 2 ||
            !IsSdpToken(Tokens[0], 32))
            return OutWhy = "Invalid ssrc-group line.", false;
        FSdpSsrcGroup Group;
        Group.Semantics = FRtcString(Tokens[0]);
        for (size_t Index = 1; Index < Tokens.size(); ++Index)
        {
            uint32_t Ssrc = 0;
            if (!ReadSsrc(Tokens[Index], Ssrc))
                return OutWhy = "Invalid ssrc-group line.", false;
            Group.Ssrcs.push_back(Ssrc);
        }
        if (Section.SsrcGroups.size() == MaxSsrcsPerSection)
            return OutWhy = "Too many SSRC groups.", false;
        Section.SsrcGroups.push_back(std::move(Group));
        return true;
    }
    if (Name == "ptime")
    {
        // Up to 1000 ms. Text that isn't such a number fails the description here, in contrast to
        // maxptime below. A value of 0 is accepted and has the effect of no line when written
        // back.
        uint64_t Ptime = 0;
        if (!SdpText::ReadUnsigned(Argument, 1000, 4, Ptime))
            return OutWhy = "Invalid ptime.", false;
        Section.PacketTimeMs = uint32_t(Ptime);
        return true;
    }
    if (Name == "maxptime")
    {
        // Only a bound on the sender's packet time: one it cannot read leaves the sender unbounded.
        uint64_t MaxPtime = 0;
        Section.MaxPacketTimeMs = SdpText::ReadUnsigned(Argument, 1000, 4, MaxPtime) ? uint32_t(MaxPtime) : 0;
        return true;
    }
    // The attributes without a value. The last direction line of a section wins, and a name not
    // known here falls through to the final return, so an unknown attribute never fails the
    // description.
    if (Name == "sendrecv")
        Section.Direction = ERtpDirection::SendRecv;
    else if (Name == "sendonly")
        Section.Direction = ERtpDirection::SendOnly;
    else if (Name == "recvonly")
        Section.Direction = ERtpDirection::RecvOnly;
    else if (Name == "inactive")
        Section.Direction = ERtpDirection::Inactive;
    else if (Name == "rtcp-mux")
        Section.bRtcpMux = true;
    else if (Name == "rtcp-rsize")
        Section.bRtcpRsize = true;
    return true;
}

// What the whole section must hold once read: every group names SSRCs of the section, every payload type of the
// m-line is at most 127 (checked as read).
bool CheckRtpSection(const FSdpMediaSection& Section)
{
    // Can run only when the section is complete, as ssrc and ssrc-group lines may come in either
    // order. An SSRC counts as present only if a cname or msid line made its entry; a group naming
    // one that had nothing but a label line fails.
    for (const FSdpSsrcGroup& Group : Section.SsrcGroups)
    {
        for (uint32_t Ssrc : Group.Ssrcs)
        {
            bool bFound = false;
            for (const FSdpSsrc& Each : Section.Ssrcs)
                bFound = bFound || Each.Ssrc == Ssrc;
            if (!bFound)
                return false;
        }
    }
    return true;
}

// Declared ahead because ToString calls it; the definition stands in the second unnamed namespace
// below, which is the same namespace within one source file.
void WriteRtpSection(FRtcString& Out, const FSdpMediaSection& Section);

// Returns false in every case, so a caller can end with it directly or, where a pointer is
// returned, discard the result with ", nullptr". OutError may be null when the caller doesn't want
// the reason. The line goes through ErrorLine, which cuts it and replaces control bytes.
bool Fail(FSdpParseError* OutError, std::string_view Line, const char* Why)
{
    if (OutError != nullptr)
    {
        OutError->Line = SdpText::ErrorLine(Line);
        OutError->Description = Why;
    }
    return false;
}

bool IsDataProtocol(std::string_view Protocol)
{
    return Protocol == "UDP/DTLS/SCTP" || Protocol == "TCP/DTLS/SCTP" || Protocol == "DTLS/SCTP";
}

// ice-char per RFC 8839, 4..256 for ufrag and 22..256 for pwd.
bool IsIceText(std::string_view Text, size_t Min, size_t Max)
{
    if (Text.size() < Min || Text.size() > Max)
        return false;
    for (char C : Text)
    {
        if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '+' || C == '/'))
            return false;
    }
    return true;
}

// Normalizes while checking: the algorithm to lower case, the hex digits to upper case, so that
// later code can compare them as plain strings. Both outputs are set only after the whole value
// has passed. The digest length isn't matched to the algorithm here.
bool ReadFingerprint(std::string_view Value, FRtcString& OutAlgorithm, FRtcString& OutHex)
{
    const size_t Space = Value.find(' ');
    // The algorithm name takes 1 to 16 characters before the space.
    if (Space == std::string_view::npos || Space == 0 || Space > 16)
        return false;
    FRtcString Algorithm(Value.substr(0, Space));
    for (char& C : Algorithm)
    {
        if (C >= 'A' && C <= 'Z')
            C = char(C - 'A' + 'a');
        if (!((C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-'))
            return false;
    }
    const std::string_view Hex = Value.substr(Space + 1);
    // 64 bytes at most (sha-512): 191 characters.
    if (Hex.size() < 2 || Hex.size() > 191 || (Hex.size() + 1) % 3 != 0)
        return false;
    FRtcString Upper(Hex);
    // Positions repeat in threes, two digits and a colon. In "AB:CD" index 2 must be ':'. A value
    // of n bytes has 3n - 1 characters, which is why the length plus one must divide by three: 32
    // bytes make 95 characters.
    for (size_t Index = 0; Index < Upper.size(); ++Index)
    {
        char& C = Upper[Index];
        if (Index % 3 == 2)
        {
            if (C != ':')
                return false;
            continue;
        }
        if (C >= 'a' && C <= 'f')
            C = char(C - 'a' + 'A');
        if (!((C >= '0' && C <= '9') || (C >= 'A' && C <= 'F')))
            return false;
    }
    OutAlgorithm = std::move(Algorithm);
    OutHex = std::move(Upper);
    return true;
}

// Joins up to three parts and ends the line with CRLF, as SDP requires. The parts are views, so a
// temporary string may be passed: it lives until the call has returned.
void AppendLine(FRtcString& Out, std::string_view A, std::string_view B = {}, std::string_view C = {})
{
    Out += A;
    Out += B;
    Out += C;
    Out += "\r\n";
}

FRtcString Number(uint64_t Value)
{
    // The largest 64-bit value has 20 digits, so the conversion can't run out of room. to_chars
    // writes no terminator, hence the length taken from Result.ptr.
    char Buffer[24];
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    return FRtcString(Buffer, size_t(Result.ptr - Buffer));
}

// Only what the section has: a description read without some value writes none.
void WriteTransportLines(FRtcString& Out, const FSdpMediaSection& Section)
{
    if (!Section.IceUfrag.empty())
        AppendLine(Out, "a=ice-ufrag:", Section.IceUfrag);
    if (!Section.IcePwd.empty())
        AppendLine(Out, "a=ice-pwd:", Section.IcePwd);
    if (Section.bIceTrickle)
        AppendLine(Out, "a=ice-options:trickle");
    if (!Section.Fingerprint.empty())
        AppendLine(Out, FRtcString("a=fingerprint:") + Section.FingerprintAlgorithm + " ", Section.Fingerprint);
    // Unlike the values above, the role is written for every section that gets here: anything
    // other than Active or Passive goes out as "actpass".
    const char* Setup = Section.Setup == EDtlsSetup::Active    ? "active"
                        : Section.Setup == EDtlsSetup::Passive ? "passive"
                                                               : "actpass";
    AppendLine(Out, "a=setup:", Setup);
    if (!Section.Mid.empty())
        AppendLine(Out, "a=mid:", Section.Mid);
}

void WriteCandidates(FRtcString& Out, const FSdpMediaSection& Section)
{
    for (const FIceCandidateFields& Candidate : Section.Candidates)
        AppendLine(Out, "a=", WriteCandidateLine(Candidate));
    if (Section.bEndOfCandidates)
        AppendLine(Out, "a=end-of-candidates");
}
} // namespace

const char* RtpDirectionName(ERtpDirection Direction)
{
    switch (Direction)
    {
    case ERtpDirection::SendRecv:
        return "sendrecv";
    case ERtpDirection::SendOnly:
        return "sendonly";
    case ERtpDirection::RecvOnly:
        return "recvonly";
    case ERtpDirection::Inactive:
        return "inactive";
    }
    // Reached only by a value that none of the cases names; it is then treated as a direction in
    // which no media flows.
    return "inactive";
}

bool DirectionSends(ERtpDirection Direction)
{
    return Direction == ERtpDirection::SendRecv || Direction == ERtpDirection::SendOnly;
}

bool DirectionReceives(ERtpDirection Direction)
{
    return Direction == ERtpDirection::SendRecv || Direction == ERtpDirection::RecvOnly;
}

// The inverse of DirectionSends and DirectionReceives: splitting a direction with those two and
// joining the results here gives the same direction back.
ERtpDirection MakeDirection(bool bSend, bool bReceive)
{
    return bSend ? (bReceive ? ERtpDirection::SendRecv : ERtpDirection::SendOnly)
                 : (bReceive ? ERtpDirection::RecvOnly : ERtpDirection::Inactive);
}

// Returns the first match in the order of Codecs, which starts with the m-line's order. Names are
// compared without case, so "vp8" finds "VP8". A payload type that had no rtpmap line has an empty
// name and isn't found by a real one. The pointer refers into this section.
const FSdpRtpCodec* FSdpMediaSection::FindCodec(std::string_view Name) const
{
    for (const FSdpRtpCodec& Codec : Codecs)
    {
        if (SdpText::EqualsNoCase(Codec.Name, Name))
            return &Codec;
    }
    return nullptr;
}

// Picks the first SSRC that stands in no group at a position after the first. With the group "FID
// 111 222", 222 is secondary, so 111 is returned even if the lines of 222 came earlier. 0 means
// that the section has no SSRCs or that all of them are secondary.
uint32_t FSdpMediaSection::PrimarySsrc() const
{
    for (const FSdpSsrc& Each : Ssrcs)
    {
        bool bSecondary = false;
        for (const FSdpSsrcGroup& Group : SsrcGroups)
        {
            for (size_t Index = 1; Index < Group.Ssrcs.size(); ++Index)
                bSecondary = bSecondary || Group.Ssrcs[Index] == Each.Ssrc;
        }
        if (!bSecondary)
            return Each.Ssrc;
    }
    return 0;
}

const char* SdpTypeName(ESdpType Type)
{
    switch (Type)
    {
    case ESdpType::Offer:
        return "offer";
    case ESdpType::PrAnswer:
        return "pranswer";
    case ESdpType::Answer:
        return "answer";
    case ESdpType::Rollback:
        return "rollback";
    }
    return "offer";
}

// Goes through SdpTypeName so that both directions share one list of names. The match is
// case-sensitive, and OutType stays as it was when nothing matches.
bool SdpTypeFromString(std::string_view Text, ESdpType& OutType)
{
    for (ESdpType Type : {ESdpType::Offer, ESdpType::PrAnswer, ESdpType::Answer, ESdpType::Rollback})
    {
        if (Text == SdpTypeName(Type))
        {
            OutType = Type;
            return true;
        }
    }
    return false;
}

const FSdpMediaSection* FSessionDescription::GetDataSection() const
{
    for (const FSdpMediaSection& Section : Sections)
    {
        if (Section.bDataChannel && !Section.IsRejected())
            return &Section;
    }
    return nullptr;
}

// Finds the section whose transport values stand for the connection. If the bundle's first mid is
// rejected, is neither data nor RTP, or names no section, the first usable section in order is
// taken, bundled or not. Null when there is none.
const FSdpMediaSection* FSessionDescription::GetTransportSection() const
{
    // The bundle's tag section first (RFC 8843: the group's first mid).
    if (!BundleMids.empty())
    {
        for (const FSdpMediaSection& Section : Sections)
        {
            if (Section.Mid == BundleMids[0] && (Section.bDataChannel || Section.bRtp) && !Section.IsRejected())
                return &Section;
        }
    }
    for (const FSdpMediaSection& Section : Sections)
    {
        if ((Section.bDataChannel || Section.bRtp) && !Section.IsRejected())
            return &Section;
    }
    return nullptr;
}

// RTP sections outside the bundle don't count, nor do rejected ones, since IsBundled turns both
// away.
bool FSessionDescription::HasRtpSection() const
{
    for (const FSdpMediaSection& Section : Sections)
    {
        if (Section.bRtp && IsBundled(Section))
            return true;
    }
    return false;
}

bool FSessionDescription::IsBundled(const FSdpMediaSection& Section) const
{
    if (Section.IsRejected())
        return false;
    // Without a BUNDLE group only the section that carries the transport counts. The comparison is
    // by address, so Section must be an element of this description; a copy of it would give
    // false.
    if (BundleMids.empty())
        return &Section == GetTransportSection();
    for (const FRtcString& Mid : BundleMids)
    {
        if (Mid == Section.Mid)
            return true;
    }
    return false;
}

FSdpMediaSection* FSessionDescription::GetDataSection()
{
    // Reuses the const search. Casting const away is allowed because this overload runs only on a
    // description that isn't const itself.
    return const_cast<FSdpMediaSection*>(static_cast<const FSessionDescription*>(this)->GetDataSection());
}

// Writes ICE, DTLS and SCTP values in each section and none of them at session level, apart from
// ice-lite. Values that the parser took from the session level therefore come back repeated in the
// sections that inherited them.
FRtcString FSessionDescription::ToString() const
{
    FRtcString Out;
    AppendLine(Out, "v=0");
    AppendLine(Out, "o=- ", Number(SessionId), FRtcString(" ") + Number(SessionVersion) + " IN IP4 127.0.0.1");
    AppendLine(Out, "s=-");
    AppendLine(Out, "t=0 0");
    if (bIceLite)
        AppendLine(Out, "a=ice-lite");
    if (!BundleMids.empty())
    {
        FRtcString Group("a=group:BUNDLE");
        for (const FRtcString& Mid : BundleMids)
        {
            Group += ' ';
            Group += Mid;
        }
        AppendLine(Out, Group);
    }
    for (const FSdpMediaSection& Section : Sections)
    {
        // The order of the tests matters: live RTP sections go first, then the rejected form takes
        // all that isn't a live data section, including kinds this code doesn't handle. No section
        // is skipped, because an answer has to keep the m-lines of its offer in number and order.
        if (Section.bRtp && !Section.IsRejected())
        {
            WriteRtpSection(Out, Section);
            continue;
        }
        if (!Section.bDataChannel || Section.IsRejected())
        {
            // A rejected section: port 0, the peer's protocol and formats, its mid.
            AppendLine(Out, FRtcString("m=") + Section.Kind + " 0 " + Section.Protocol,
                       Section.Formats.empty() ? FRtcString() : FRtcString(" ") + Section.Formats);
            AppendLine(Out, "c=IN IP4 0.0.0.0");
            if (!Section.Mid.empty())
                AppendLine(Out, "a=mid:", Section.Mid);
            continue;
        }
        // The current form is written whatever was read: a section that came as "DTLS/SCTP 5000"
        // goes out as UDP/DTLS/SCTP, with its port in a=sctp-port.
        AppendLine(Out, "m=application ", Number(Section.Port), " UDP/DTLS/SCTP webrtc-datachannel");
        AppendLine(Out, "c=IN IP4 0.0.0.0");
        WriteTransportLines(Out, Section);
        AppendLine(Out, "a=sctp-port:", Number(Section.SctpPort));
        if (Section.bHasMaxMessageSize)
            AppendLine(Out, "a=max-message-size:", Number(Section.MaxMessageSize));
        WriteCandidates(Out, Section);
    }
    return Out;
}

namespace
{
void WriteRtpSection(FRtcString& Out, const FSdpMediaSection& Section)
{
    // The format list is built from Codecs, not from the Formats text, so the m-line and the
    // rtpmap lines below name the same codecs in the same order.
    FRtcString MediaLine = FRtcString("m=") + Section.Kind + " " + Number(Section.Port) + " " + Section.Protocol;
    for (const FSdpRtpCodec& Codec : Section.Codecs)
        MediaLine += FRtcString(" ") + Number(Codec.PayloadType);
    AppendLine(Out, MediaLine);
    AppendLine(Out, "c=IN IP4 0.0.0.0");
    AppendLine(Out, "a=rtcp:9 IN IP4 0.0.0.0");
    WriteTransportLines(Out, Section);
    for (const FSdpExtension& Extension : Section.Extensions)
        AppendLine(Out, FRtcString("a=extmap:") + Number(Extension.Id) + " ", Extension.Uri);
    AppendLine(Out, "a=", RtpDirectionName(Section.Direction));
    if (!Section.MsidStream.empty())
        AppendLine(Out, FRtcString("a=msid:") + Section.MsidStream,
                   Section.MsidTrack.empty() ? FRtcString() : FRtcString(" ") + Section.MsidTrack);
    if (Section.bRtcpMux)
        AppendLine(Out, "a=rtcp-mux");
    if (Section.bRtcpRsize)
        AppendLine(Out, "a=rtcp-rsize");
    if (Section.bBundleOnly)
        AppendLine(Out, "a=bundle-only");
    for (const FSdpRtpCodec& Codec : Section.Codecs)
    {
        const FRtcString Pt = Number(Codec.PayloadType);
        // A codec without a name keeps its number on the m-line but gets no rtpmap. One channel is
        // left out, which reads back the same because the parser assumes 1: "VP8/90000", but
        // "opus/48000/2".
        if (!Codec.Name.empty())
            AppendLine(Out, FRtcString("a=rtpmap:") + Pt + " " + Codec.Name + "/" + Number(Codec.ClockRate),
                       Codec.Channels > 1 ? FRtcString("/") + Number(Codec.Channels) : FRtcString());
        if (!Codec.Parameters.empty())
            AppendLine(Out, FRtcString("a=fmtp:") + Pt + " ", Codec.Parameters);
        for (const FRtcString& Feedback : Codec.Feedback)
            AppendLine(Out, FRtcString("a=rtcp-fb:") + Pt + " ", Feedback);
    }
    if (Section.PacketTimeMs != 0)
        AppendLine(Out, "a=ptime:", Number(Section.PacketTimeMs));
    if (Section.MaxPacketTimeMs != 0)
        AppendLine(Out, "a=maxptime:", Number(Section.MaxPacketTimeMs));
    // The groups come before the ssrc lines they refer to. The parser accepts that, as it checks
    // groups at the end of a section.
    for (const FSdpSsrcGroup& Group : Section.SsrcGroups)
    {
        FRtcString Line = FRtcString("a=ssrc-group:") + Group.Semantics;
        for (uint32_t Ssrc : Group.Ssrcs)
            Line += FRtcString(" ") + Number(Ssrc);
        AppendLine(Out, Line);
    }
    for (const FSdpSsrc& Each : Section.Ssrcs)
    {
        if (!Each.Cname.empty())
            AppendLine(Out, FRtcString("a=ssrc:") + Number(Each.Ssrc) + " cname:", Each.Cname);
        if (!Each.MsidStream.empty())
            AppendLine(Out, FRtcString("a=ssrc:") + Number(Each.Ssrc) + " msid:" + Each.MsidStream,
                       Each.MsidTrack.empty() ? FRtcString() : FRtcString(" ") + Each.MsidTrack);
    }
    WriteCandidates(Out, Section);
}
} // namespace

// Reads the text in one pass, sending each line by its letter and, for a=, by its attribute name.
// The first refused line ends the parse with null, and the half-built description is freed with
// its unique_ptr, so a caller never sees a partial result.
std::unique_ptr<FSessionDescription> CreateSessionDescription(ESdpType Type, std::string_view Sdp,
                                                              FSdpParseError* OutError)
{
    if (Sdp.size() > MaxSdpBytes)
    {
        // Only the first 64 bytes are reported, as no line has been split off yet.
        Fail(OutError, Sdp.substr(0, 64), "Description too large.");
        return nullptr;
    }
    std::unique_ptr<FSessionDescription> Description(new FSessionDescription(Type));
    // Session-level values that sections inherit.
    FSdpMediaSection SessionLevel;
    bool bSawVersion = false;
    bool bSawOrigin = false;
    // The section being read, null before the first m-line. It points into Sections, so it must be
    // set anew after each push_back, which may move the elements.
    FSdpMediaSection* Current = nullptr;
    size_t Position = 0;
    size_t LineNumber = 0;
    while (Position < Sdp.size())
    {
        // Lines end at LF and a CR before it is dropped, so both line endings are read. A last
        // line without an ending runs to the end of the text; Position then lies past the size and
        // the loop stops.
        size_t End = Sdp.find('\n', Position);
        if (End == std::string_view::npos)
            End = Sdp.size();
        std::string_view Line = Sdp.substr(Position, End - Position);
        Position = End + 1;
        ++LineNumber;
        if (!Line.empty() && Line.back() == '\r')
            Line.remove_suffix(1);
        if (Line.empty())
            continue;
        if (Line.size() > MaxLineBytes)
            return Fail(OutError, Line, "Line too long."), nullptr;
        // From here on a line is known to have a letter and '=', so taking Line[0] and substr(2)
        // needs no further check.
        if (Line.size() < 2 || Line[1] != '=' || Line[0] < 'a' || Line[0] > 'z')
            return Fail(OutError, Line, "Invalid SDP line."), nullptr;
        for (char C : Line)
        {
            // The cast keeps UTF-8 text readable: where char is signed, a byte such as 0xC3 is
            // negative and would pass for a control character. Tab is the one control character
            // let through.
            if (static_cast<unsigned char>(C) < 0x20 && C != '\t')
                return Fail(OutError, Line, "Control character in line."), nullptr;
        }
        const char Kind = Line[0];
        const std::string_view Value = Line.substr(2);
        if (LineNumber == 1 && Kind != 'v')
            return Fail(OutError, Line, "Expect line: v="), nullptr;
        if (Kind == 'v')
        {
            if (bSawVersion || Value != "0")
                return Fail(OutError, Line, "Invalid or repeated version line."), nullptr;
            bSawVersion = true;
            continue;
        }
        if (Kind == 'o')
        {
            TRtcVector<std::string_view> Tokens;
            // Requires exactly six fields, once, and before the first m-line.
            if (bSawOrigin || Current != nullptr || !SdpText::SplitSpaces(Value, Tokens, 6) || Tokens.size() != 6)
                return Fail(OutError, Line, "Invalid origin line."), nullptr;
            // Of the origin only the session id is kept. Text that isn't a number, or one above 64
            // bits, leaves Id at 0 without failing the line, since ReadUnsigned writes only on
            // success.
            uint64_t Id = 0;
            SdpText::ReadUnsigned(Tokens[1], ~0ull, 20, Id);
            Description->SessionId = Id;
            bSawOrigin = true;
            continue;
        }
        if (Kind == 'm')
        {
            if (!bSawOrigin)
                return Fail(OutError, Line, "Expect line: o= before m="), nullptr;
            if (Description->Sections.size() == MaxSections)
                return Fail(OutError, Line, "Too many media sections."), nullptr;
            TRtcVector<std::string_view> Tokens;
            if (!SdpText::SplitSpaces(Value, Tokens, 64) || Tokens.size() < 3)
                return Fail(OutError, Line, "Invalid media line."), nullptr;
            // Starts from a copy of what the session level has given so far: ICE credentials,
            // fingerprint, setup role and so on. Lines of the section then overwrite its own copy
            // and leave the other sections alone.
            FSdpMediaSection Section = SessionLevel;
            Section.Candidates.clear();
            Section.Kind = FRtcString(Tokens[0]);
            uint64_t Port = 0;
            // Drops a port count: "9/2" reads as port 9.
            const std::string_view PortText = Tokens[1].substr(0, Tokens[1].find('/'));
            if (!SdpText::ReadUnsigned(PortText, 65535, 5, Port))
                return Fail(OutError, Line, "Invalid media port."), nullptr;
            Section.Port = uint16_t(Port);
            Section.Protocol = FRtcString(Tokens[2]);
            // Finds the third space, after which the formats begin. In "audio 9 UDP/TLS/RTP/SAVPF
            // 111 0" the spaces are at 5, 7 and 25, so Formats is "111 0". The two inner searches
            // succeed because at least three tokens were found; with exactly three the last finds
            // nothing and Formats stays empty.
            const size_t FormatsAt = Value.find(' ', Value.find(' ', Value.find(' ') + 1) + 1);
            Section.Formats =
                FormatsAt == std::string_view::npos ? FRtcString() : FRtcString(Value.substr(FormatsAt + 1));
            Section.bDataChannel = Tokens[0] == "application" && IsDataProtocol(Tokens[2]);
            if (Section.bDataChannel && Tokens[2] == "DTLS/SCTP")
            {
                // The legacy form names the SCTP port in its format; a=sctpmap confirms it.
                uint64_t SctpPort = 0;
                if (Tokens.size() < 4 || !SdpText::ReadUnsigned(Tokens[3], 65535, 5, SctpPort))
                    return Fail(OutError, Line, "Invalid legacy SCTP port."), nullptr;
                Section.SctpPort = uint16_t(SctpPort);
            }
            else if (Section.bDataChannel && (Tokens.size() < 4 || Tokens[3] != "webrtc-datachannel"))
            {
                return Fail(OutError, Line, "Expect format: webrtc-datachannel"), nullptr;
            }
            Section.bRtp = (Tokens[0] == "audio" || Tokens[0] == "video") && IsRtpProtocol(Tokens[2]);
            if (Section.bRtp)
            {
                if (Tokens.size() < 4)
                    return Fail(OutError, Line, "A media section needs a payload type."), nullptr;
                // Adds the codecs in the order of the line, before any attribute can. A payload
                // type listed twice gets one entry. The result isn't tested because the token
                // limit keeps the count below the codec limit.
                for (size_t Index = 3; Index < Tokens.size(); ++Index)
                {
                    uint8_t Pt = 0;
                    if (!ReadPayloadType(Tokens[Index], Pt))
                        return Fail(OutError, Line, "Invalid payload type."), nullptr;
                    FindOrAddCodec(Section, Pt);
                }
            }
            // The new m-line ends the section before it, so that one is checked now. This must
            // come before the push_back, after which Current may no longer point at it. The error
            // therefore reports the new m-line, not the group's line.
            if (Current != nullptr && Current->bRtp && !CheckRtpSection(*Current))
                return Fail(OutError, Line, "An ssrc-group names an SSRC the section does not have."), nullptr;
            Description->Sections.push_back(std::move(Section));
            Current = &Description->Sections.back();
            continue;
        }
        if (Kind != 'a')
            continue; // s=, t=, c=, b= and the rest carry nothing a data section needs.
        const size_t Colon = Value.find(':');
        const std::string_view Name = Value.substr(0, Colon);
        const std::string_view Argument =
            Colon == std::string_view::npos ? std::string_view() : Value.substr(Colon + 1);
        // Where attributes allowed on both levels go: into the section being read or, before the
        // first m-line, into the values that later sections copy.
        FSdpMediaSection& Target = Current != nullptr ? *Current : SessionLevel;
        if (Name == "group")
        {
            if (Current != nullptr)
                continue;
            TRtcVector<std::string_view> Tokens;
            // Room for the semantics and one mid per section. A true result means at least one
            // token, so Tokens[0] can be read.
            if (!SdpText::SplitSpaces(Argument, Tokens, MaxSections + 1))
                return Fail(OutError, Line, "Invalid group line."), nullptr;
            if (Tokens[0] == "BUNDLE")
            {
                // A second BUNDLE line replaces the first. The mids aren't compared with the
                // sections, which come later in the text; GetTransportSection copes with one that
                // names none.
                Description->BundleMids.clear();
                for (size_t Index = 1; Index < Tokens.size(); ++Index)
                {
                    if (Tokens[Index].size() > 64)
                        return Fail(OutError, Line, "Invalid group line."), nullptr;
                    Description->BundleMids.emplace_back(Tokens[Index]);
                }
            }
        }
        else if (Name == "mid")
        {
            if (Current == nullptr || Argument.empty() || Argument.size() > 64 ||
                Argument.find(' ') != std::string_view::npos)
                return Fail(OutError, Line, "Invalid mid line."), nullptr;
            // Mids have to be unique because the bundle refers to sections by them. The section
            // itself is passed over, so a repeated line within it just sets the mid again.
            // Sections without a mid can't clash, as Argument isn't empty here.
            for (const FSdpMediaSection& Other : Description->Sections)
            {
                if (&Other != Current && Other.Mid == Argument)
                    return Fail(OutError, Line, "Repeated mid."), nullptr;
            }
            Current->Mid = FRtcString(Argument);
        }
        else if (Name == "ice-lite")
        {
            if (Current == nullptr)
                Description->bIceLite = true;
        }
        else if (Name == "bundle-only")
        {
            if (Current != nullptr)
                Current->bBundleOnly = true;
        }
        else if (Name == "ice-ufrag")
        {
            if (!IsIceText(Argument, 4, 256))
                return Fail(OutError, Line, "Invalid ice-ufrag."), nullptr;
            Target.IceUfrag = FRtcString(Argument);
        }
        else if (Name == "ice-pwd")
        {
            if (!IsIceText(Argument, 22, 256))
                return Fail(OutError, Line, "Invalid ice-pwd."), nullptr;
            Target.IcePwd = FRtcString(Argument);
        }
        else if (Name == "ice-options")
        {
            // Assigned, not only switched on: a section's own ice-options line without "trickle"
            // clears what it inherited from the session level.
            Target.bIceTrickle = Argument.find("trickle") != std::string_view::npos;
        }
        else if (Name == "fingerprint")
        {
            FRtcString Algorithm, Hex;
            if (!ReadFingerprint(Argument, Algorithm, Hex))
                return Fail(OutError, Line, "Invalid fingerprint."), nullptr;
            // A peer may list one per hash; the one we check is kept.
            if (Target.FingerprintAlgorithm.empty() || Algorithm == "sha-256")
            {
                // The first fingerprint holds until a sha-256 one replaces it. With sha-1 then
                // sha-256, the second is kept; with sha-256 then sha-512, the first.
                // ReadFingerprint has lowered the name, so "SHA-256" matches as well.
                Target.FingerprintAlgorithm = std::move(Algorithm);
                Target.Fingerprint = std::move(Hex);
            }
        }
        else if (Name == "setup")
        {
            if (Argument == "actpass")
                Target.Setup = EDtlsSetup::ActPass;
            else if (Argument == "active")
                Target.Setup = EDtlsSetup::Active;
            else if (Argument == "passive")
                Target.Setup = EDtlsSetup::Passive;
            else
                return Fail(OutError, Line, "Invalid setup role."), nullptr;
        }
        else if (Name == "sctp-port" || Name == "sctpmap")
        {
            if (Current == nullptr)
                return Fail(OutError, Line, "SCTP port outside a media section."), nullptr;
            // Serves both forms: "5000" is taken whole, and "5000 webrtc-datachannel 1024" is cut
            // at its first space.
            const std::string_view PortText = Argument.substr(0, Argument.find(' '));
            uint64_t Port = 0;
            if (!SdpText::ReadUnsigned(PortText, 65535, 5, Port))
                return Fail(OutError, Line, "Invalid SCTP port."), nullptr;
            Current->SctpPort = uint16_t(Port);
            if (Name == "sctpmap")
            {
                // "a=sctpmap:<port> webrtc-datachannel <streams>": no size limit there; keep the default.
                if (Argument.find("webrtc-datachannel") == std::string_view::npos)
                    return Fail(OutError, Line, "Invalid sctpmap line."), nullptr;
            }
        }
        else if (Name == "max-message-size")
        {
            uint64_t Size = 0;
            if (Current == nullptr || !SdpText::ReadUnsigned(Argument, 0xffffffffull, 10, Size))
                return Fail(OutError, Line, "Invalid max-message-size."), nullptr;
            Current->MaxMessageSize = uint32_t(Size);
            // Keeps an explicit 0 apart from a missing line, and makes ToString write the value
            // back.
            Current->bHasMaxMessageSize = true;
        }
        else if (Name == "candidate")
        {
            if (Current == nullptr)
                return Fail(OutError, Line, "Candidate outside a media section."), nullptr;
            if (Current->Candidates.size() == MaxCandidatesPerSection)
                return Fail(OutError, Line, "Too many candidates."), nullptr;
            // Candidates of other transports (tcp, ssltcp) are read past: only UDP is gathered.
            TRtcVector<std::string_view> CandidateTokens;
            // In "1 1 tcp ..." the third token is the transport. A line that can't be split, or
            // has fewer tokens, isn't skipped but goes to ParseCandidateLine, which decides on it.
            // Skipped candidates take no place in the limit.
            if (SdpText::SplitSpaces(Argument, CandidateTokens, 64) && CandidateTokens.size() > 2 &&
                !SdpText::EqualsNoCase(CandidateTokens[2], "udp"))
                continue;
            FIceCandidateFields Fields;
            // Gets the whole line and OutError itself, so there is no call to Fail here that would
            // overwrite its reason.
            if (!ParseCandidateLine(Line, Fields, OutError))
                return nullptr;
            Current->Candidates.push_back(std::move(Fields));
        }
        else if (Name == "end-of-candidates")
        {
            Target.bEndOfCandidates = true;
        }
        else if (Current != nullptr && Current->bRtp)
        {
            // Reached only in RTP sections; an attribute that no branch knows is ignored
            // elsewhere.
            const char* Why = nullptr;
            if (!ReadRtpAttribute(*Current, Name, Argument, Why))
                return Fail(OutError, Line, Why), nullptr;
        }
    }
    // The last section has no m-line after it to trigger the check, so it is made here.
    if (Current != nullptr && Current->bRtp && !CheckRtpSection(*Current))
        return Fail(OutError, Sdp.substr(0, 64), "An ssrc-group names an SSRC the section does not have."), nullptr;
    // The loop counts empty lines too, so text that starts with one passes the first-line test
    // without a version. This test still demands both lines.
    if (!bSawVersion || !bSawOrigin)
        return Fail(OutError, Sdp.substr(0, 64), "Expect lines: v= and o="), nullptr;
    if (Description->Sections.empty())
        return Fail(OutError, Sdp.substr(0, 64), "No media section."), nullptr;
    return Description;
}
} // namespace LibRtc
