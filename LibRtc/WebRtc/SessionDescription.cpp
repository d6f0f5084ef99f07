/// \file The data-only SDP writer and its parser, which reads every line without trust and bounds what it keeps.
#include "LibRtc/WebRtc/SessionDescription.h"

#include "LibRtc/WebRtc/SdpText.h"

namespace Vell::WebRtc
{
namespace
{
constexpr size_t MaxSections = 16;
constexpr size_t MaxCandidatesPerSection = 64;
constexpr size_t MaxLineBytes = 4096;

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
        if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '+' || C == '/'))
            return false;
    return true;
}

bool ReadFingerprint(std::string_view Value, FRtcString& OutAlgorithm, FRtcString& OutHex)
{
    const size_t Space = Value.find(' ');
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

void AppendLine(FRtcString& Out, std::string_view A, std::string_view B = {}, std::string_view C = {})
{
    Out += A;
    Out += B;
    Out += C;
    Out += "\r\n";
}

FRtcString Number(uint64_t Value)
{
    char Buffer[24];
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    return FRtcString(Buffer, size_t(Result.ptr - Buffer));
}
} // namespace

const char* SdpTypeName(ESdpType Type)
{
    switch (Type)
    {
    case ESdpType::Offer: return "offer";
    case ESdpType::PrAnswer: return "pranswer";
    case ESdpType::Answer: return "answer";
    case ESdpType::Rollback: return "rollback";
    }
    return "offer";
}

bool SdpTypeFromString(std::string_view Text, ESdpType& OutType)
{
    for (ESdpType Type : {ESdpType::Offer, ESdpType::PrAnswer, ESdpType::Answer, ESdpType::Rollback})
        if (Text == SdpTypeName(Type))
        {
            OutType = Type;
            return true;
        }
    return false;
}

const FSdpMediaSection* FSessionDescription::GetDataSection() const
{
    for (const FSdpMediaSection& Section : Sections)
        if (Section.bDataChannel && Section.Port != 0)
            return &Section;
    return nullptr;
}

FSdpMediaSection* FSessionDescription::GetDataSection()
{
    return const_cast<FSdpMediaSection*>(static_cast<const FSessionDescription*>(this)->GetDataSection());
}

FRtcString FSessionDescription::ToString() const
{
    FRtcString Out;
    AppendLine(Out, "v=0");
    AppendLine(Out, "o=- ", Number(SessionId), FRtcString(" ") + Number(SessionVersion) + " IN IP4 127.0.0.1");
    AppendLine(Out, "s=-");
    AppendLine(Out, "t=0 0");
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
        if (!Section.bDataChannel || Section.Port == 0)
        {
            // A rejected section: port 0, the peer's protocol and formats, its mid.
            AppendLine(Out, FRtcString("m=") + Section.Kind + " 0 " + Section.Protocol,
                       Section.Formats.empty() ? FRtcString() : FRtcString(" ") + Section.Formats);
            AppendLine(Out, "c=IN IP4 0.0.0.0");
            if (!Section.Mid.empty())
                AppendLine(Out, "a=mid:", Section.Mid);
            continue;
        }
        AppendLine(Out, "m=application ", Number(Section.Port), " UDP/DTLS/SCTP webrtc-datachannel");
        AppendLine(Out, "c=IN IP4 0.0.0.0");
        // Only what the section has: a description read without some value writes none.
        if (!Section.IceUfrag.empty())
            AppendLine(Out, "a=ice-ufrag:", Section.IceUfrag);
        if (!Section.IcePwd.empty())
            AppendLine(Out, "a=ice-pwd:", Section.IcePwd);
        if (Section.bIceTrickle)
            AppendLine(Out, "a=ice-options:trickle");
        if (!Section.Fingerprint.empty())
            AppendLine(Out, FRtcString("a=fingerprint:") + Section.FingerprintAlgorithm + " ", Section.Fingerprint);
        const char* Setup = Section.Setup == EDtlsSetup::Active    ? "active"
                            : Section.Setup == EDtlsSetup::Passive ? "passive"
                                                                   : "actpass";
        AppendLine(Out, "a=setup:", Setup);
        if (!Section.Mid.empty())
            AppendLine(Out, "a=mid:", Section.Mid);
        AppendLine(Out, "a=sctp-port:", Number(Section.SctpPort));
        if (Section.bHasMaxMessageSize)
            AppendLine(Out, "a=max-message-size:", Number(Section.MaxMessageSize));
        for (const FIceCandidateFields& Candidate : Section.Candidates)
            AppendLine(Out, "a=", WriteCandidateLine(Candidate));
        if (Section.bEndOfCandidates)
            AppendLine(Out, "a=end-of-candidates");
    }
    return Out;
}

std::unique_ptr<FSessionDescription> CreateSessionDescription(ESdpType Type, std::string_view Sdp,
                                                              FSdpParseError* OutError)
{
    if (Sdp.size() > MaxSdpBytes)
    {
        Fail(OutError, Sdp.substr(0, 64), "Description too large.");
        return nullptr;
    }
    std::unique_ptr<FSessionDescription> Description(new FSessionDescription(Type));
    // Session-level values that sections inherit.
    FSdpMediaSection SessionLevel;
    bool bSawVersion = false;
    bool bSawOrigin = false;
    FSdpMediaSection* Current = nullptr;
    size_t Position = 0;
    size_t LineNumber = 0;
    while (Position < Sdp.size())
    {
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
        if (Line.size() < 2 || Line[1] != '=' || Line[0] < 'a' || Line[0] > 'z')
            return Fail(OutError, Line, "Invalid SDP line."), nullptr;
        for (char C : Line)
            if (static_cast<unsigned char>(C) < 0x20 && C != '\t')
                return Fail(OutError, Line, "Control character in line."), nullptr;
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
            if (bSawOrigin || Current != nullptr || !SdpText::SplitSpaces(Value, Tokens, 6) || Tokens.size() != 6)
                return Fail(OutError, Line, "Invalid origin line."), nullptr;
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
            FSdpMediaSection Section = SessionLevel;
            Section.Candidates.clear();
            Section.Kind = FRtcString(Tokens[0]);
            uint64_t Port = 0;
            const std::string_view PortText = Tokens[1].substr(0, Tokens[1].find('/'));
            if (!SdpText::ReadUnsigned(PortText, 65535, 5, Port))
                return Fail(OutError, Line, "Invalid media port."), nullptr;
            Section.Port = uint16_t(Port);
            Section.Protocol = FRtcString(Tokens[2]);
            const size_t FormatsAt = Value.find(' ', Value.find(' ', Value.find(' ') + 1) + 1);
            Section.Formats = FormatsAt == std::string_view::npos ? FRtcString() : FRtcString(Value.substr(FormatsAt + 1));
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
                return Fail(OutError, Line, "Expect format: webrtc-datachannel"), nullptr;
            Description->Sections.push_back(std::move(Section));
            Current = &Description->Sections.back();
            continue;
        }
        if (Kind != 'a')
            continue; // s=, t=, c=, b= and the rest carry nothing a data section needs.
        const size_t Colon = Value.find(':');
        const std::string_view Name = Value.substr(0, Colon);
        const std::string_view Argument = Colon == std::string_view::npos ? std::string_view() : Value.substr(Colon + 1);
        FSdpMediaSection& Target = Current != nullptr ? *Current : SessionLevel;
        if (Name == "group")
        {
            if (Current != nullptr)
                continue;
            TRtcVector<std::string_view> Tokens;
            if (!SdpText::SplitSpaces(Argument, Tokens, MaxSections + 1))
                return Fail(OutError, Line, "Invalid group line."), nullptr;
            if (Tokens[0] == "BUNDLE")
            {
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
            Current->Mid = FRtcString(Argument);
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
            Target.bIceTrickle = Argument.find("trickle") != std::string_view::npos;
        else if (Name == "fingerprint")
        {
            if (!ReadFingerprint(Argument, Target.FingerprintAlgorithm, Target.Fingerprint))
                return Fail(OutError, Line, "Invalid fingerprint."), nullptr;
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
            Current->bHasMaxMessageSize = true;
        }
        else if (Name == "candidate")
        {
            if (Current == nullptr)
                return Fail(OutError, Line, "Candidate outside a media section."), nullptr;
            if (Current->Candidates.size() == MaxCandidatesPerSection)
                return Fail(OutError, Line, "Too many candidates."), nullptr;
            FIceCandidateFields Fields;
            if (!ParseCandidateLine(Line, Fields, OutError))
                return nullptr;
            Current->Candidates.push_back(std::move(Fields));
        }
        else if (Name == "end-of-candidates")
            Target.bEndOfCandidates = true;
    }
    if (!bSawVersion || !bSawOrigin)
        return Fail(OutError, Sdp.substr(0, 64), "Expect lines: v= and o="), nullptr;
    if (Description->Sections.empty())
        return Fail(OutError, Sdp.substr(0, 64), "No media section."), nullptr;
    return Description;
}
} // namespace Vell::WebRtc
