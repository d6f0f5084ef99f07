/// \file Fuzzes reading RTP and RTCP: no crash and no read outside the datagram, whatever its counts and lengths say.
#include "LibRtc/WebRtc/RtcpPacket.h"
#include "LibRtc/WebRtc/RtpPacket.h"

#include "FuzzInput.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace Vell::WebRtc;
    (void)ClassifyPacket(Data, Size);
    FRtpPacket Packet;
    if (Packet.Parse(Data, Size) == ERtpParseError::None)
    {
        TavFuzz::Check(Packet.HeaderSize + Packet.PayloadSize + Packet.PaddingSize == Size);
        for (uint8_t I = 0; I < Packet.ExtensionCount; ++I)
        {
            const FRtpExtension& Element = Packet.Extensions[I];
            TavFuzz::Check(Element.Data >= Data && Element.Data + Element.Size <= Data + Size);
        }
        // What was read writes back and reads the same.
        uint8_t Written[1600];
        FRtpHeaderFields Fields;
        Fields.bMarker = Packet.bMarker;
        Fields.PayloadType = Packet.PayloadType;
        Fields.SequenceNumber = Packet.SequenceNumber;
        Fields.Timestamp = Packet.Timestamp;
        Fields.Ssrc = Packet.Ssrc;
        Fields.Csrcs = Packet.Csrcs;
        Fields.CsrcCount = Packet.CsrcCount;
        Fields.Extensions = Packet.Extensions;
        Fields.ExtensionCount = Packet.ExtensionCount;
        const size_t WrittenSize = WriteRtpPacket(Fields, Packet.Payload, Packet.PayloadSize, Written, sizeof(Written));
        if (WrittenSize)
        {
            FRtpPacket Again;
            TavFuzz::Check(Again.Parse(Written, WrittenSize) == ERtpParseError::None);
            TavFuzz::Check(Again.ExtensionCount == Packet.ExtensionCount && Again.PayloadSize == Packet.PayloadSize);
            TavFuzz::Check(std::memcmp(Again.Payload, Packet.Payload, Packet.PayloadSize) == 0);
        }
    }
    FRtcpReader Reader(Data, Size);
    FRtcpHeader Header;
    while (Reader.Next(Header))
    {
        TavFuzz::Check(Header.Body >= Data && Header.Body + Header.BodySize <= Data + Size);
        FRtcpSenderReport Sender;
        FRtcpReceiverReport Receiver;
        FRtcpSdes Sdes;
        FRtcpBye Bye;
        FRtcpNack Nack;
        ReadSenderReport(Header, Sender);
        ReadReceiverReport(Header, Receiver);
        if (ReadSdes(Header, Sdes))
            for (uint8_t I = 0; I < Sdes.ChunkCount; ++I)
                if (Sdes.Chunks[I].Cname)
                    TavFuzz::Check(reinterpret_cast<const uint8_t*>(Sdes.Chunks[I].Cname) + Sdes.Chunks[I].CnameSize <=
                                   Data + Size);
        if (ReadBye(Header, Bye) && Bye.Reason)
            TavFuzz::Check(reinterpret_cast<const uint8_t*>(Bye.Reason) + Bye.ReasonSize <= Data + Size);
        ReadNack(Header, Nack);
    }
    return 0;
}
