/// \file Fuzzes the media server's session description: random description fields and section lists into the
/// builder, the text into the transport layer's parser and the text reader. Every line must end in CR LF, no field
/// may start a line of its own, and mids must stay in increasing order.
#include "LibRtc/MediaService/MediaServerSdp.h"
#include "FuzzInput.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/WebRtc/SessionDescription.h"

#include <string>

namespace
{
// A short text of units from a small alphabet that includes line breaks, blanks and SDP punctuation.
FWideString FuzzSdpText(TavFuzz::FInput& Input)
{
    static constexpr char16_t Alphabet[] = {u'a',  u'b', u'0',   u'9', u' ', u':', u'=', u'\r', u'\n', u'\v',
                                            u'\f', 0x85, 0x2028, u'{', u'}', u'`', u'-', u'+',  u'/',  0xD800};
    const int32 Count = Input.Byte() % 12;
    FWideString Text;
    for (int32 Index = 0; Index < Count; ++Index)
        Text.AppendChar(Alphabet[Input.Byte() % std::size(Alphabet)]);
    return Text;
}

uint32 FuzzSdpNumber(TavFuzz::FInput& Input)
{
    uint32 Value = 0;
    for (int32 Index = 0; Index < 4; ++Index)
        Value = Value << 8 | Input.Byte();
    return Value;
}

const char16_t* FuzzSdpKind(TavFuzz::FInput& Input)
{
    static constexpr const char16_t* Kinds[] = {u"audio", u"VIDEO", u"application", u"data", u"other"};
    return Kinds[Input.Byte() % std::size(Kinds)];
}

LibRtc::FMediaServerDescription FuzzSdpDescription(TavFuzz::FInput& Input)
{
    using namespace LibRtc;
    FMediaServerDescription Description;
    Description.IceUfrag = FuzzSdpText(Input);
    Description.IcePwd = FuzzSdpText(Input);
    Description.Fingerprint = FuzzSdpText(Input);
    const uint8 Flags = Input.Byte();
    Description.bVideo = Flags & 1;
    Description.bVideoRtx = Flags & 2;
    if (Flags & 4)
        Description.StartBitrate = FuzzSdpNumber(Input);
    if (Flags & 8)
        Description.MinBitrate = FuzzSdpNumber(Input);
    if (Flags & 16)
        Description.MaxBitrate = FuzzSdpNumber(Input);
    for (int32 Group = Input.Byte() % 4; Group > 0; --Group)
    {
        FSdpMediaGroup Media;
        Media.Kind = FWideString(FuzzSdpKind(Input));
        for (int32 Stream = Input.Byte() % 4; Stream > 0; --Stream)
            Media.Streams.Add(FSdpStream{FuzzSdpText(Input), Input.Byte() % 8u, FuzzSdpNumber(Input)});
        for (int32 Codec = Input.Byte() % 3; Codec > 0; --Codec)
        {
            FSdpCodec Entry;
            Entry.Name = Input.Byte() & 1 ? FWideString(u"rTx/90000") : FuzzSdpText(Input);
            Entry.PayloadType = Input.Byte();
            Entry.Parameters = FuzzSdpText(Input);
            Entry.bUseDtx = Input.Byte() & 1;
            Entry.PacketTimeMs = FuzzSdpNumber(Input);
            Media.Codecs.Add(std::move(Entry));
        }
        Description.MediaGroups.Add(std::move(Media));
    }
    for (int32 Candidate = Input.Byte() % 3; Candidate > 0; --Candidate)
        Description.Candidates.Add(FSdpCandidate{FuzzSdpText(Input), FuzzSdpNumber(Input), FuzzSdpText(Input),
                                                 static_cast<uint16>(FuzzSdpNumber(Input))});
    return Description;
}

void CheckSdpText(const std::string& Text)
{
    size_t Start = 0;
    while (Start < Text.size())
    {
        const size_t End = Text.find("\r\n", Start);
        TavFuzz::Check(End != std::string::npos);
        const std::string Line = Text.substr(Start, End - Start);
        // Only CR LF ends a line, and no line is empty.
        TavFuzz::Check(!Line.empty() && Line.find_first_of("\r\n\v\f") == std::string::npos);
        TavFuzz::Check(Line.find("\xC2\x85") == std::string::npos && Line.find("\xE2\x80\xA8") == std::string::npos);
        // Every line is "<letter>=".
        TavFuzz::Check(Line.size() >= 2 && Line[1] == '=');
        Start = End + 2;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    TavFuzz::FInput Input{Data, Size};
    TArray<FMediaServerSdpSection> Sections;
    // Up to three negotiations over one section list, as renegotiations do.
    for (int32 Round = 1 + Input.Byte() % 3; Round > 0; --Round)
    {
        const int32 Before = Sections.Num();
        const FMediaServerDescription Description = FuzzSdpDescription(Input);
        const FWideString Text = BuildMediaServerSdp(Description, Sections);
        TavFuzz::Check(Sections.Num() >= Before);
        for (int32 Index = 1; Index < Sections.Num(); ++Index)
            TavFuzz::Check(Sections[Index].Mid == Sections[Index - 1].Mid + 1);
        const std::string Utf8 = ToUtf8(Text);
        CheckSdpText(Utf8);
        LibRtc::FSdpParseError Error;
        (void)LibRtc::CreateSessionDescription(LibRtc::ESdpType::Offer, Utf8, &Error);
        const FMediaServerDescription Read = ParseSdpText(Text);
        TavFuzz::Check(Read.IceUfrag.Len() <= Description.IceUfrag.Len());
    }
    return 0;
}
