/// \file The candidate-line grammar (RFC 8839), read without trust, and its writer.
#include "LibRtc/WebRtc/IceCandidate.h"

#include "LibRtc/WebRtc/SdpText.h"

namespace LibRtc
{
namespace
{
// Turns one candidate attribute line into fields and fields back into a line. ParseCandidateLine
// strips line endings and prefixes, splits the rest at spaces, checks the eight leading fields in
// order, then an optional raddr and rport, then name and value pairs. The first check that fails
// ends the parse with false and, if the caller asked for it, a reason. Fields gather in a local
// struct that is moved out at the very end, so a refused line leaves the caller's output
// untouched. CreateIceCandidate adds the limits on media id and index.
bool Fail(FSdpParseError* OutError, std::string_view Line, const char* Why)
{
    if (OutError != nullptr)
    {
        OutError->Line = SdpText::ErrorLine(Line);
        OutError->Description = Why;
    }
    return false;
}

bool IsIceChar(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '+' || C == '/';
}

bool IsAddressChar(char C)
{
    // IPv4, IPv6 (with a zone) and host names.
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' || C == ':' ||
           C == '-' || C == '%' || C == '_';
}

// Accepts 0x21 to 0x7e, so no spaces, control characters or UTF-8. The casts make bytes from 0x80
// up compare as large values whether or not char is signed.
bool IsTokenText(std::string_view Text, size_t MaxBytes)
{
    if (Text.empty() || Text.size() > MaxBytes)
        return false;
    for (char C : Text)
    {
        if (static_cast<unsigned char>(C) <= 0x20 || static_cast<unsigned char>(C) >= 0x7f)
            return false;
    }
    return true;
}

bool ReadPort(std::string_view Text, uint16_t& Out)
{
    uint64_t Value = 0;
    if (!SdpText::ReadUnsigned(Text, 65535, 5, Value))
        return false;
    Out = uint16_t(Value);
    return true;
}

// Checks length and characters only, not that the text forms an address: "1.2.3" passes. Whoever
// uses the address must still be ready for it to be unusable.
bool ReadAddress(std::string_view Text)
{
    if (Text.empty() || Text.size() > 253)
        return false;
    for (char C : Text)
    {
        if (!IsAddressChar(C))
            return false;
    }
    return true;
}
} // namespace

const char* IceCandidateTypeName(EIceCandidateType Type)
{
    switch (Type)
    {
    case EIceCandidateType::Host:
        return "host";
    case EIceCandidateType::ServerReflexive:
        return "srflx";
    case EIceCandidateType::PeerReflexive:
        return "prflx";
    case EIceCandidateType::Relay:
        return "relay";
    }
    // Reached only by a value outside the enum; a written line then still carries a type the
    // parser knows.
    return "host";
}

bool ParseCandidateLine(std::string_view Line, FIceCandidateFields& Out, FSdpParseError* OutError)
{
    // Line shrinks from here on, while errors report the text as it was passed in.
    const std::string_view Original = Line;
    // Measured before anything is stripped, so a trailing CR LF and "a=" count towards the limit.
    if (Line.size() > MaxCandidateLineBytes)
        return Fail(OutError, Original, "Candidate line too long.");
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.remove_suffix(1);
    if (Line.substr(0, 2) == "a=")
        Line.remove_prefix(2);
    constexpr std::string_view Prefix = "candidate:";
    if (Line.size() < Prefix.size() || !SdpText::EqualsNoCase(Line.substr(0, Prefix.size()), Prefix))
        return Fail(OutError, Original, "Expect line: candidate:<candidate-str>");
    Line.remove_prefix(Prefix.size());

    // The eight required tokens are foundation, component, transport, priority, address, port,
    // "typ" and the type. The size check is what makes the fixed indexes 0 to 7 below valid.
    TRtcVector<std::string_view> Tokens;
    if (!SdpText::SplitSpaces(Line, Tokens, 64) || Tokens.size() < 8)
        return Fail(OutError, Original, "Expect at least 8 fields.");
    FIceCandidateFields Fields;
    if (Tokens[0].size() > 32)
        return Fail(OutError, Original, "Invalid foundation.");
    for (char C : Tokens[0])
    {
        if (!IsIceChar(C))
            return Fail(OutError, Original, "Invalid foundation.");
    }
    Fields.Foundation = FRtcString(Tokens[0]);
    uint64_t Number = 0;
    if (!SdpText::ReadUnsigned(Tokens[1], 256, 3, Number) || Number == 0)
        return Fail(OutError, Original, "Invalid component id.");
    Fields.Component = uint32_t(Number);
    if (!SdpText::EqualsNoCase(Tokens[2], "udp"))
        return Fail(OutError, Original, "Unsupported transport type.");
    if (!SdpText::ReadUnsigned(Tokens[3], 0xffffffffull, 10, Number))
        return Fail(OutError, Original, "Invalid priority.");
    Fields.Priority = uint32_t(Number);
    if (!ReadAddress(Tokens[4]))
        return Fail(OutError, Original, "Invalid connection address.");
    Fields.Address = FRtcString(Tokens[4]);
    Fields.bMdnsName = SdpText::EndsWithNoCase(Tokens[4], ".local");
    if (!ReadPort(Tokens[5], Fields.Port))
        return Fail(OutError, Original, "Invalid port.");
    // Compared exactly, as are the type names, while the transport above matches in either case:
    // "UDP" passes, "TYP" does not.
    if (Tokens[6] != "typ")
        return Fail(OutError, Original, "Expect typ.");
    if (Tokens[7] == "host")
        Fields.Type = EIceCandidateType::Host;
    else if (Tokens[7] == "srflx")
        Fields.Type = EIceCandidateType::ServerReflexive;
    else if (Tokens[7] == "prflx")
        Fields.Type = EIceCandidateType::PeerReflexive;
    else if (Tokens[7] == "relay")
        Fields.Type = EIceCandidateType::Relay;
    else
        return Fail(OutError, Original, "Unsupported candidate type.");

    size_t Index = 8;
    // A final "raddr" without a value is not taken here. With 9 tokens, Index stays 8 and the one
    // left over fails the pair check below.
    if (Index + 1 < Tokens.size() && Tokens[Index] == "raddr")
    {
        if (!ReadAddress(Tokens[Index + 1]))
            return Fail(OutError, Original, "Invalid related address.");
        Fields.RelatedAddress = FRtcString(Tokens[Index + 1]);
        Fields.bHasRelated = true;
        Index += 2;
        // Looked for only straight after raddr and its value; an "rport" anywhere else is kept as
        // an ordinary extension.
        if (Index + 1 < Tokens.size() && Tokens[Index] == "rport")
        {
            if (!ReadPort(Tokens[Index + 1], Fields.RelatedPort))
                return Fail(OutError, Original, "Invalid related port.");
            Fields.bHasRelatedPort = true;
            Index += 2;
        }
    }
    // The loop below reads Index + 1 unchecked and relies on this. Twelve tokens with raddr and
    // rport leave Index at 12 and no extensions; a thirteenth, a lone "generation", leaves 1 and
    // is refused.
    if ((Tokens.size() - Index) % 2 != 0)
        return Fail(OutError, Original, "Extension attribute without a value.");
    for (; Index < Tokens.size(); Index += 2)
    {
        if (!IsTokenText(Tokens[Index], 64) || !IsTokenText(Tokens[Index + 1], 256))
            return Fail(OutError, Original, "Invalid extension attribute.");
        Fields.Extensions.emplace_back(FRtcString(Tokens[Index]), FRtcString(Tokens[Index + 1]));
    }
    Out = std::move(Fields);
    return true;
}

// Writes fields in the order the parser reads them, without checking them. The text may differ
// from what was parsed: "a=", line endings and the case of "UDP" are not kept. The mDNS mark needs
// no output, since parsing derives it again from the address.
FRtcString WriteCandidateLine(const FIceCandidateFields& Fields)
{
    FRtcString Out("candidate:");
    Out += Fields.Foundation;
    Out += ' ';
    Out += std::to_string(Fields.Component).c_str();
    Out += " udp ";
    Out += std::to_string(Fields.Priority).c_str();
    Out += ' ';
    Out += Fields.Address;
    Out += ' ';
    Out += std::to_string(Fields.Port).c_str();
    Out += " typ ";
    Out += IceCandidateTypeName(Fields.Type);
    if (Fields.bHasRelated)
    {
        Out += " raddr ";
        Out += Fields.RelatedAddress;
        if (Fields.bHasRelatedPort)
        {
            Out += " rport ";
            Out += std::to_string(Fields.RelatedPort).c_str();
        }
    }
    for (const auto& Extension : Fields.Extensions)
    {
        Out += ' ';
        Out += Extension.first;
        Out += ' ';
        Out += Extension.second;
    }
    return Out;
}

std::unique_ptr<FIceCandidate> CreateIceCandidate(std::string_view Mid, int32_t MLineIndex, std::string_view Line,
                                                  FSdpParseError* OutError)
{
    FIceCandidateFields Fields;
    if (!ParseCandidateLine(Line, Fields, OutError))
        return nullptr;
    // An index of -1 is the lowest accepted. This runs after the parse, so a bad line is reported
    // ahead of a bad id or index.
    if (Mid.size() > 64 || MLineIndex < -1)
    {
        Fail(OutError, Line, "Invalid media id or index.");
        return nullptr;
    }
    return std::unique_ptr<FIceCandidate>(new FIceCandidate(FRtcString(Mid), MLineIndex, std::move(Fields)));
}
} // namespace LibRtc
