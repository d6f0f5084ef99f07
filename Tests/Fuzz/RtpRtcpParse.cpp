/// \file Fuzzes reading RTP and RTCP: no crash and no read outside the datagram, whatever its counts and lengths say;
/// the RTCP session reads the datagram as its peer's reports, and a receiver's statistics follow the bytes as a run
/// of sequence numbers and timestamps, wraps, jumps and all.
#include "LibRtc/WebRtc/AudioStreams.h"
#include "LibRtc/WebRtc/RtcpPacket.h"
#include "LibRtc/WebRtc/RtcpSession.h"
#include "LibRtc/WebRtc/RtpPacket.h"
#include "LibRtc/WebRtc/RtpStatistics.h"

#include "FuzzInput.h"

#include <cstring>

// Feeds the same bytes to four consumers in turn: the RTP parser with a write-and-reparse round
// trip, the RTCP reader with each typed reader, a long-lived RTCP session, and fresh receive
// statistics. The session and its stream are static, so what they hold carries over from one input
// to the next, while the other objects start anew each time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    (void)ClassifyPacket(Data, Size);
    FRtpPacket Packet;
    if (Packet.Parse(Data, Size) == ERtpParseError::None)
    {
        TavFuzz::Check(Packet.HeaderSize + Packet.PayloadSize + Packet.PaddingSize == Size);
        for (uint8_t I = 0; I < Packet.ExtensionCount; ++I)
        {
            const FRtpExtension& Element = Packet.Extensions[I];
            // Extension elements point into the datagram itself and are not copies, so Data must
            // outlive Packet.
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
        // A size of zero skips the comparison and is no failure. Padding is not among the fields
        // passed on, so the rewritten packet may be shorter than the input; that is why payload
        // and extension count are compared and not the total size.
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
        // Each reader gets every header, whatever its packet type, so each must also cope with a
        // body meant for another.
        ReadSenderReport(Header, Sender);
        ReadReceiverReport(Header, Receiver);
        if (ReadSdes(Header, Sdes))
        {
            for (uint8_t I = 0; I < Sdes.ChunkCount; ++I)
            {
                if (Sdes.Chunks[I].Cname)
                    TavFuzz::Check(reinterpret_cast<const uint8_t*>(Sdes.Chunks[I].Cname) + Sdes.Chunks[I].CnameSize <=
                                   Data + Size);
            }
        }
        if (ReadBye(Header, Bye) && Bye.Reason)
            TavFuzz::Check(reinterpret_cast<const uint8_t*>(Bye.Reason) + Bye.ReasonSize <= Data + Size);
        ReadNack(Header, Nack);
    }

    // A sender report names the SSRC at its byte 4, which the receive stream takes.
    static std::shared_ptr<FAudioReceiveStream> Stream;
    static FRtcpSession Session("fuzz", 1);
    const uint32_t Ssrc =
        Size >= 8 ? (uint32_t(Data[4]) << 24) | (uint32_t(Data[5]) << 16) | (uint32_t(Data[6]) << 8) | Data[7] : 0;
    // The stream is replaced only when the SSRC changes, so consecutive inputs with the same SSRC
    // add to one stream's state. Bytes 4 to 7 of 00 00 01 02 give 258; an input under 8 bytes
    // gives 0.
    if (!Stream || Stream->GetSsrc() != Ssrc)
    {
        Stream = std::make_shared<FAudioReceiveStream>(Ssrc, nullptr);
        Session.SetStreams({}, {Stream}, Size % 2 == 0);
    }
    Session.HandleRtcp(Data, Size, 5000000);

    FRtpReceiveStatistics Statistics(Size % 3 == 0 ? 8000 : 48000);
    TavFuzz::FInput Input{Data, Size};
    int64_t Arrival = 0;
    // One record takes seven bytes: two for the sequence number, three for the timestamp, two for
    // the arrival step. A shorter tail is left unread.
    while (Input.Size >= 7)
    {
        const uint16_t Sequence = uint16_t(Input.Byte() << 8 | Input.Byte());
        const uint32_t Timestamp =
            uint32_t(Input.Byte()) << 24 | uint32_t(Input.Byte()) << 16 | uint32_t(Input.Byte()) << 8;
        // Arrival never goes back; a step is at most 255 * 1000 + 255 = 255255. Sequence and
        // timestamp may jump either way.
        Arrival += int64_t(Input.Byte()) * 1000 + Input.Byte();
        Statistics.OnPacket(Sequence, Timestamp, 100, Arrival);
        FRtcpReportBlock Block;
        // The size left drops by 7 a round, so a report is asked for on every fifth record: 40
        // bytes leave 33, 26, 19, 12 and then 5, which passes. A packet has always been counted by
        // then, and the report must succeed.
        if (Input.Size % 5 == 0)
            TavFuzz::Check(Statistics.MakeReportBlock(1, Arrival, Block));
    }
    const FRtpReceiveSnapshot Snapshot = Statistics.GetSnapshot();
    // Each record brings one packet, so 20 bytes allow at most 2.
    TavFuzz::Check(Snapshot.JitterSeconds >= 0 && Snapshot.PacketsReceived <= Size / 7);
    return 0;
}
