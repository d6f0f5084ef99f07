/// \file RTP and RTCP packets: the RFC 3550 and RFC 8285 forms read and written, damaged packets refused without a
/// read outside them, and the shared port's first-byte demultiplexing.
#include "LibRtc/WebRtc/RtpPacket.h"
#include "LibRtc/WebRtc/RtcpPacket.h"

#include "Support/HexText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace LibRtc;

namespace
{
// Parses a copy sized exactly, so that the sanitizer sees any read past the end.
ERtpParseError ParseRtpExact(const std::vector<uint8_t>& Bytes, FRtpPacket& Packet)
{
    // An empty input gets a block of one byte, but Parse is still told that the size is 0.
    std::unique_ptr<uint8_t[]> Copy(new uint8_t[Bytes.size() ? Bytes.size() : 1]);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!Bytes.empty())
        std::memcpy(Copy.get(), Bytes.data(), Bytes.size());
    const ERtpParseError Error = Packet.Parse(Copy.get(), Bytes.size());
    // Copy is freed on return, so pointers into it are cleared here. The error, the counts, the
    // ids and the sizes stay usable to the caller, but neither the payload nor the extension data
    // may be read.
    Packet.Payload = nullptr;
    for (uint8_t I = 0; I < Packet.ExtensionCount; ++I)
        Packet.Extensions[I].Data = nullptr;
    return Error;
}
} // namespace

TEST(RtpPacket, ReadsHeaderCsrcsOneByteExtensionsAndPadding)
{
    // V=2 P=1 X=1 CC=1, M=1 PT=111, seq 0x1234, ts 0xdeadbeef, SSRC 0x01020304, CSRC 0x0a0b0c0d; one-byte block of
    // two words: id 1 length 2 (0xaa 0xbb), a padding byte, id 3 length 3 (0x01 0x02 0x03); payload 3
    // bytes then 2 of padding.
    const std::vector<uint8_t> Bytes = TavTest::BytesFromHex("b1 ef 12 34 de ad be ef 01 02 03 04 0a 0b 0c 0d"
                                                             "be de 00 02 11 aa bb 00 32 01 02 03"
                                                             "61 62 63 00 02");
    FRtpPacket Packet;
    ASSERT_EQ(Packet.Parse(Bytes.data(), Bytes.size()), ERtpParseError::None);
    // The second byte 0xef holds both fields: the marker is 0x80 and the remaining 0x6f is 111.
    EXPECT_TRUE(Packet.bMarker);
    EXPECT_EQ(Packet.PayloadType, 111);
    EXPECT_EQ(Packet.SequenceNumber, 0x1234);
    EXPECT_EQ(Packet.Timestamp, 0xdeadbeefu);
    EXPECT_EQ(Packet.Ssrc, 0x01020304u);
    ASSERT_EQ(Packet.CsrcCount, 1);
    EXPECT_EQ(Packet.Csrcs[0], 0x0a0b0c0du);
    EXPECT_EQ(Packet.ExtensionProfile, 0xbede);
    // A one-byte element keeps its id in the high nibble and its length less one in the low
    // nibble: 0x11 is id 1 with 2 bytes, 0x32 is id 3 with 3 bytes. The zero between them is
    // skipped as padding and is not counted as an element.
    ASSERT_EQ(Packet.ExtensionCount, 2);
    EXPECT_EQ(Packet.Extensions[0].Id, 1);
    ASSERT_EQ(Packet.Extensions[0].Size, 2);
    EXPECT_EQ(Packet.Extensions[0].Data[1], 0xbb);
    // The lookup goes by id and not by position: id 3 is the second element stored, and the absent
    // id 2 gives null.
    const FRtpExtension* Third = Packet.FindExtension(3);
    ASSERT_NE(Third, nullptr);
    EXPECT_EQ(Third->Size, 3);
    EXPECT_EQ(Third->Data[2], 0x03);
    EXPECT_EQ(Packet.FindExtension(2), nullptr);
    // The last byte, 2, counts itself among the padding, so the five bytes after the extension
    // block leave a payload of three.
    EXPECT_EQ(Packet.PaddingSize, 2);
    ASSERT_EQ(Packet.PayloadSize, 3u);
    EXPECT_EQ(std::memcmp(Packet.Payload, "abc", 3), 0);
}

TEST(RtpPacket, TwoByteExtensionsCarryZeroLengthAndLargeIds)
{
    // The profile 0x1000 selects two-byte elements: a whole byte of id, then a whole byte of
    // length that is not reduced by one. The block's eight bytes are a padding byte, id 5 with
    // length 0, id 0x20 with two bytes, and another padding byte. Neither element could be written
    // in the one-byte form, which has four bits for the id and no way to say zero length.
    const std::vector<uint8_t> Bytes = TavTest::BytesFromHex("90 60 00 01 00 00 00 02 00 00 00 03"
                                                             "10 00 00 02 00 05 00 20 02 aa bb 00"
                                                             "ff");
    FRtpPacket Packet;
    ASSERT_EQ(Packet.Parse(Bytes.data(), Bytes.size()), ERtpParseError::None);
    ASSERT_EQ(Packet.ExtensionCount, 2);
    EXPECT_EQ(Packet.Extensions[0].Id, 5);
    EXPECT_EQ(Packet.Extensions[0].Size, 0);
    EXPECT_EQ(Packet.Extensions[1].Id, 0x20);
    EXPECT_EQ(Packet.Extensions[1].Size, 2);
    EXPECT_EQ(Packet.PayloadSize, 1u);
}

TEST(RtpPacket, DamagedPacketsAreRefused)
{
    struct FCase
    {
        const char* Name;
        const char* Hex;
        ERtpParseError Error;
    };
    // Each row breaks one rule. 0x82 promises two CSRCs where one is present. A cut inside the
    // extension header is Truncated, but a length that runs past the packet is BadExtension.
    // Element 0x13 wants 4 bytes where 3 remain, and "01 05" wants 5 where 2 remain. Three padding
    // bytes leave 07 as an id without its length byte. A padding count of 3 exceeds the two bytes
    // that follow the 12-byte header.
    const FCase Cases[] = {
        {"empty", "", ERtpParseError::Truncated},
        {"short header", "80 00 00 01 00 00 00 02 00 00 00", ERtpParseError::Truncated},
        {"version 1", "40 00 00 01 00 00 00 02 00 00 00 03", ERtpParseError::BadVersion},
        {"version 0", "00 00 00 01 00 00 00 02 00 00 00 03", ERtpParseError::BadVersion},
        {"CSRCs past the end", "82 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04", ERtpParseError::Truncated},
        {"extension header cut", "90 00 00 01 00 00 00 02 00 00 00 03 be de", ERtpParseError::Truncated},
        {"extension length past the end", "90 00 00 01 00 00 00 02 00 00 00 03 be de 00 02 10 00 00 00",
         ERtpParseError::BadExtension},
        {"one-byte element past its block", "90 00 00 01 00 00 00 02 00 00 00 03 be de 00 01 13 00 00 00",
         ERtpParseError::BadExtension},
        {"two-byte element past its block", "90 00 00 01 00 00 00 02 00 00 00 03 10 00 00 01 01 05 00 00",
         ERtpParseError::BadExtension},
        {"two-byte header cut by the block", "90 00 00 01 00 00 00 02 00 00 00 03 10 00 00 01 00 00 00 07",
         ERtpParseError::BadExtension},
        {"padding of 0", "a0 00 00 01 00 00 00 02 00 00 00 03 aa 00", ERtpParseError::BadPadding},
        {"padding into the header", "a0 00 00 01 00 00 00 02 00 00 00 03 aa 03", ERtpParseError::BadPadding},
        {"padding bit on a bare header", "a0 00 00 01 00 00 00 02 00 00 00 03", ERtpParseError::BadPadding},
    };
    for (const FCase& Case : Cases)
    {
        FRtpPacket Packet;
        EXPECT_EQ(ParseRtpExact(TavTest::BytesFromHex(Case.Hex), Packet), Case.Error) << Case.Name;
    }
    // Sixteen elements fit; a seventeenth is refused, not dropped silently.
    std::vector<uint8_t> Many = TavTest::BytesFromHex("90 00 00 01 00 00 00 02 00 00 00 03 be de 00 09");
    // Each element is id 1 with one data byte. The seventeen share one id, so the limit counts
    // elements and not distinct ids.
    for (int I = 0; I < 17; ++I)
        Many.insert(Many.end(), {0x10, 0x00});
    // The elements start at offset 16, after the 12-byte header and the 4-byte extension header.
    // Seventeen of them take 34 bytes, and two zero bytes fill the block up to the nine words its
    // length field declares.
    Many.resize(16 + 36, 0);
    FRtpPacket Packet;
    EXPECT_EQ(ParseRtpExact(Many, Packet), ERtpParseError::BadExtension);
    // The seventeenth element begins 2 * 16 bytes into the block. Zeroing its two bytes turns it
    // into padding, so the same packet now holds exactly sixteen elements and parses.
    Many[16 + 32] = 0;
    Many[16 + 33] = 0;
    EXPECT_EQ(ParseRtpExact(Many, Packet), ERtpParseError::None);
    EXPECT_EQ(Packet.ExtensionCount, 16);
}

TEST(RtpPacket, WrittenPacketsReadBackInTheFormTheirExtensionsNeed)
{
    const uint8_t Level[] = {0x80 | 42};
    const uint8_t Mid[] = {'a', 'u', 'd', 'i', 'o'};
    const uint8_t Long[20] = {7};
    const uint32_t Csrcs[] = {0x11111111, 0x22222222};
    const uint8_t Payload[] = {1, 2, 3, 4, 5};
    struct FCase
    {
        std::vector<FRtpExtension> Extensions;
        uint16_t Profile;
    };
    // One element that doesn't fit the one-byte form moves the whole packet to the two-byte form.
    // That form takes ids 1 to 14 and lengths 1 to 16, so id 15, a length of 20 and a length of 0
    // each force the change, even where id 1 beside them would fit. With no extensions there is no
    // block, and the profile reads back as 0.
    const FCase Cases[] = {
        {{}, 0},
        {{{1, 1, Level}, {4, 5, Mid}}, FRtpPacket::OneByteProfile},
        {{{1, 1, Level}, {15, 5, Mid}}, FRtpPacket::TwoByteProfile},
        {{{2, 20, Long}}, FRtpPacket::TwoByteProfile},
        {{{2, 0, nullptr}}, FRtpPacket::TwoByteProfile},
    };
    for (const FCase& Case : Cases)
    {
        FRtpHeaderFields Fields;
        Fields.bMarker = true;
        Fields.PayloadType = 111;
        // The largest sequence number shows that all 16 bits survive the round trip.
        Fields.SequenceNumber = 65535;
        Fields.Timestamp = 960;
        Fields.Ssrc = 0xcafe;
        // Fields refers to the CSRCs and extensions by pointer, so these arrays must outlive the
        // write.
        Fields.Csrcs = Csrcs;
        Fields.CsrcCount = 2;
        Fields.Extensions = Case.Extensions.data();
        Fields.ExtensionCount = uint8_t(Case.Extensions.size());
        uint8_t Buffer[128];
        const size_t Size = WriteRtpPacket(Fields, Payload, sizeof(Payload), Buffer, sizeof(Buffer));
        ASSERT_GT(Size, 0u);
        // The header, the CSRCs and the padded extension block all end on a word, so only the
        // payload's 5 bytes leave a remainder. In the second case that is 12 + 8 + 4 + 8 + 5 = 37
        // bytes, and 37 % 4 is 1.
        EXPECT_EQ(Size % 4, (sizeof(Payload)) % 4);
        FRtpPacket Packet;
        ASSERT_EQ(Packet.Parse(Buffer, Size), ERtpParseError::None);
        EXPECT_EQ(Packet.ExtensionProfile, Case.Profile);
        ASSERT_EQ(Packet.ExtensionCount, Case.Extensions.size());
        for (size_t I = 0; I < Case.Extensions.size(); ++I)
        {
            EXPECT_EQ(Packet.Extensions[I].Id, Case.Extensions[I].Id);
            ASSERT_EQ(Packet.Extensions[I].Size, Case.Extensions[I].Size);
            // The zero-length element has a null source, which memcmp must not be given.
            if (Case.Extensions[I].Size)
                EXPECT_EQ(std::memcmp(Packet.Extensions[I].Data, Case.Extensions[I].Data, Case.Extensions[I].Size), 0);
        }
        EXPECT_EQ(Packet.Csrcs[1], 0x22222222u);
        EXPECT_EQ(Packet.SequenceNumber, 65535);
        ASSERT_EQ(Packet.PayloadSize, sizeof(Payload));
        EXPECT_EQ(std::memcmp(Packet.Payload, Payload, sizeof(Payload)), 0);
        // One byte short of the need writes nothing.
        EXPECT_EQ(WriteRtpPacket(Fields, Payload, sizeof(Payload), Buffer, Size - 1), 0u);
    }
    // Fields that the format can't express are refused with size 0. A payload type has seven bits,
    // so 128 would spill into the marker bit.
    FRtpHeaderFields Bad;
    Bad.PayloadType = 128;
    uint8_t Buffer[64];
    EXPECT_EQ(WriteRtpPacket(Bad, nullptr, 0, Buffer, sizeof(Buffer)), 0u);
    // Id 0 marks a padding byte, so a reader could not find such an element again.
    const FRtpExtension ZeroId{0, 1, Level};
    // The payload type is made valid again, so that the next refusal can come only from the
    // extension's id.
    Bad.PayloadType = 0;
    Bad.Extensions = &ZeroId;
    Bad.ExtensionCount = 1;
    EXPECT_EQ(WriteRtpPacket(Bad, nullptr, 0, Buffer, sizeof(Buffer)), 0u);
}

TEST(PacketDemux, FirstBytesNameTheProtocol)
{
    struct FCase
    {
        std::vector<uint8_t> Bytes;
        EPacketKind Kind;
    };
    // The rows sit at or near the edges of the ranges: 0x03 is still STUN, 0x14 to 0x3f is DTLS,
    // and 0x40 belongs to neither. From 0x80 the second byte has to decide between RTP and RTCP,
    // so 0x80 alone is Unknown. There 0xdf is still RTCP, while 0xe0 is RTP with the marker and
    // payload type 96. 0xc0 would be version 3 and is Unknown whatever follows.
    const FCase Cases[] = {
        {{}, EPacketKind::Unknown},        {{0x00, 0x01}, EPacketKind::Stun}, {{0x03}, EPacketKind::Stun},
        {{0x14}, EPacketKind::Dtls},       {{0x16, 0xfe}, EPacketKind::Dtls}, {{0x3f}, EPacketKind::Dtls},
        {{0x40}, EPacketKind::Unknown},    {{0x80}, EPacketKind::Unknown},    {{0x80, 0x6f}, EPacketKind::Rtp},
        {{0x80, 0xef}, EPacketKind::Rtp},  {{0x80, 0xc8}, EPacketKind::Rtcp}, {{0x81, 0xcd}, EPacketKind::Rtcp},
        {{0x80, 0xdf}, EPacketKind::Rtcp}, {{0x80, 0xe0}, EPacketKind::Rtp},  {{0xc0, 0xc8}, EPacketKind::Unknown},
    };
    // The failure message prints the first byte as a number, or -1 for the empty input, which has
    // no first byte.
    for (const FCase& Case : Cases)
        EXPECT_EQ(ClassifyPacket(Case.Bytes.data(), Case.Bytes.size()), Case.Kind)
            << int(Case.Bytes.empty() ? -1 : Case.Bytes[0]);
}

TEST(RtcpPacket, CompoundOfReportsSdesByeAndNackReadsBack)
{
    uint8_t Buffer[512];
    // The writer appends each packet after the previous one, and one check of Failed() after the
    // last covers them all.
    FRtcpWriter Writer(Buffer, sizeof(Buffer));
    FRtcpSenderReport Sender;
    Sender.Ssrc = 0x1001;
    Sender.NtpTime = 0x0102030405060708ull;
    Sender.RtpTimestamp = 48000;
    Sender.PacketCount = 50;
    Sender.OctetCount = 4000;
    Sender.BlockCount = 1;
    Sender.Blocks[0].Ssrc = 0x2002;
    Sender.Blocks[0].FractionLost = 25;
    // The cumulative loss travels as a signed 24-bit number, so -3 is 0xfffffd on the wire and
    // reads back right only if its sign is extended.
    Sender.Blocks[0].CumulativeLost = -3;
    Sender.Blocks[0].HighestSequence = 0x10005;
    Sender.Blocks[0].Jitter = 77;
    Writer.SenderReport(Sender);
    Writer.SdesCname(0x1001, "user@host", 9);
    // The list crosses the sequence wrap. A NACK pair names one packet and has a bit for each of
    // the 16 after it: from 65534, the numbers 65535, 0 and 3 lie 1, 2 and 5 ahead, but 40 lies 42
    // ahead.
    const uint16_t Lost[] = {65534, 65535, 0, 3, 40};
    Writer.Nack(0x1001, 0x2002, Lost, 5);
    const uint32_t Leaving[] = {0x1001, 0x1002};
    Writer.Bye(Leaving, 2);
    ASSERT_FALSE(Writer.Failed());

    // Packets come back in the order they were written. Each Next replaces Header, so a packet's
    // body is read before the walk moves on.
    FRtcpReader Reader(Buffer, Writer.Size());
    FRtcpHeader Header;
    ASSERT_TRUE(Reader.Next(Header));
    FRtcpSenderReport ReadSender;
    ASSERT_TRUE(ReadSenderReport(Header, ReadSender));
    EXPECT_EQ(ReadSender.NtpTime, Sender.NtpTime);
    EXPECT_EQ(ReadSender.OctetCount, 4000u);
    ASSERT_EQ(ReadSender.BlockCount, 1);
    EXPECT_EQ(ReadSender.Blocks[0].CumulativeLost, -3);
    EXPECT_EQ(ReadSender.Blocks[0].FractionLost, 25);
    EXPECT_EQ(ReadSender.Blocks[0].HighestSequence, 0x10005u);
    ASSERT_TRUE(Reader.Next(Header));
    FRtcpSdes Sdes;
    ASSERT_TRUE(ReadSdes(Header, Sdes));
    ASSERT_EQ(Sdes.ChunkCount, 1);
    // The name is given as a pointer and a size, so the string is built from both and doesn't rely
    // on a terminator.
    EXPECT_EQ(std::string(Sdes.Chunks[0].Cname, Sdes.Chunks[0].CnameSize), "user@host");
    ASSERT_TRUE(Reader.Next(Header));
    FRtcpNack Nack;
    ASSERT_TRUE(ReadNack(Header, Nack));
    EXPECT_EQ(Nack.MediaSsrc, 0x2002u);
    ASSERT_EQ(Nack.LostCount, 5);
    // The pairs are expanded back into single numbers, in the order in which they were given,
    // across the wrap.
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(Nack.Lost[I], Lost[I]);
    // 65534 carries 65535, 0 and 3 in its BLP; 40 needs a pair of its own.
    EXPECT_EQ(Header.BodySize, 8u + 2 * 4);
    ASSERT_TRUE(Reader.Next(Header));
    FRtcpBye Bye;
    ASSERT_TRUE(ReadBye(Header, Bye));
    ASSERT_EQ(Bye.SsrcCount, 2);
    EXPECT_EQ(Bye.Ssrcs[1], 0x1002u);
    // Next returns false both at the end and on damage; IsMalformed tells the two apart.
    EXPECT_FALSE(Reader.Next(Header));
    EXPECT_FALSE(Reader.IsMalformed());
}

TEST(RtcpPacket, ReducedSizeAndPublishedFormsRead)
{
    // A lone receiver report with one block (RFC 5506 allows it alone), then a BYE with a reason padded to the
    // word, and a padded last packet.
    const std::vector<uint8_t> ReceiverOnly = TavTest::BytesFromHex("81 c9 00 07 00 00 10 01 00 00 20 02 0a 00 00 05"
                                                                    "00 01 00 09 00 00 00 10 00 00 00 00 00 00 00 00");
    // The length field counts words less one, so 7 means 32 bytes, which is the whole input.
    FRtcpReader Reader(ReceiverOnly.data(), ReceiverOnly.size());
    FRtcpHeader Header;
    ASSERT_TRUE(Reader.Next(Header));
    FRtcpReceiverReport Receiver;
    ASSERT_TRUE(ReadReceiverReport(Header, Receiver));
    // The word 0a 00 00 05 holds the fraction lost in its top byte and the cumulative loss in the
    // other three. In the next word, 00 01 00 09, the upper half counts the sequence wraps and the
    // lower half is the sequence number, giving 0x10009.
    EXPECT_EQ(Receiver.Blocks[0].FractionLost, 10);
    EXPECT_EQ(Receiver.Blocks[0].CumulativeLost, 5);
    EXPECT_EQ(Receiver.Blocks[0].HighestSequence, 0x10009u);
    EXPECT_FALSE(Reader.Next(Header));

    const std::vector<uint8_t> ByeWithReason = TavTest::BytesFromHex("81 cb 00 03 00 00 10 01 04 71 75 69 74 00 00 00");
    FRtcpReader ByeReader(ByeWithReason.data(), ByeWithReason.size());
    ASSERT_TRUE(ByeReader.Next(Header));
    FRtcpBye Bye;
    ASSERT_TRUE(ReadBye(Header, Bye));
    // The reason has its own length byte, 4, so the three zeros that fill the word are not part of
    // it.
    EXPECT_EQ(std::string(Bye.Reason, Bye.ReasonSize), "quit");

    const std::vector<uint8_t> Padded = TavTest::BytesFromHex("a0 c9 00 02 00 00 10 01 00 00 00 04");
    FRtcpReader PaddedReader(Padded.data(), Padded.size());
    ASSERT_TRUE(PaddedReader.Next(Header));
    // The packet has 8 bytes after its header, and the last byte declares 4 of them padding.
    // BodySize leaves the padding out, so only the SSRC remains.
    EXPECT_EQ(Header.BodySize, 4u);
}

TEST(RtcpPacket, DamagedCompoundsStopTheWalk)
{
    const char* const Cases[] = {
        "81 c9 00",                                        // shorter than a header
        "41 c9 00 01 00 00 10 01",                         // version 1
        "80 c9 00 05 00 00 10 01",                         // length past the end
        "a0 c9 00 01 00 00 10 00",                         // padding of 0
        "a0 c9 00 01 00 00 10 09",                         // padding into the header
        "a0 c9 00 01 00 00 10 04 80 c9 00 01 00 00 10 01", // padding before the last packet
        "80 c9 00 01 00 00 10 01 80",                      // trailing byte
    };
    for (const char* Hex : Cases)
    {
        const std::vector<uint8_t> Bytes = TavTest::BytesFromHex(Hex);
        // The copy has no spare room, so a sanitizer can report a read past the end of the packet.
        std::unique_ptr<uint8_t[]> Exact(new uint8_t[Bytes.size()]);
        std::memcpy(Exact.get(), Bytes.data(), Bytes.size());
        FRtcpReader Reader(Exact.get(), Bytes.size());
        FRtcpHeader Header;
        // Damage may follow a good packet, as with the trailing byte, where the first Next
        // succeeds. The walk therefore runs until it stops by itself before the state is checked.
        while (Reader.Next(Header))
        {
        }
        EXPECT_TRUE(Reader.IsMalformed()) << Hex;
    }
    // Bodies shorter than their counts say.
    const char* const Bodies[] = {
        "81 c8 00 06 00 00 10 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // SR block missing
        "81 c9 00 01 00 00 10 01",                                                             // RR block missing
        "81 ca 00 02 00 00 10 01 01 09 61 62",                                                 // SDES item past end
        "81 ca 00 01 00 00 10 01",                                                             // SDES no terminator
        "82 cb 00 01 00 00 10 01",                                                             // BYE count over
        "81 cb 00 02 00 00 10 01 09 61 62 63",                                                 // BYE reason over
        "81 cd 00 01 00 00 10 01",                                                             // NACK no media SSRC
    };
    for (const char* Hex : Bodies)
    {
        const std::vector<uint8_t> Bytes = TavTest::BytesFromHex(Hex);
        FRtcpReader Reader(Bytes.data(), Bytes.size());
        FRtcpHeader Header;
        // The framing of these packets is sound, so the walk accepts them; it is the body readers
        // that have to compare the counts with the bytes present.
        ASSERT_TRUE(Reader.Next(Header)) << Hex;
        FRtcpSenderReport Sender;
        FRtcpReceiverReport Receiver;
        FRtcpSdes Sdes;
        FRtcpBye Bye;
        FRtcpNack Nack;
        // Every reader gets every packet, so this also shows that a reader refuses a type that
        // isn't its own. The matching reader must fail on size: the BYE with count 2, for example,
        // holds one SSRC, and its neighbour's reason claims 9 bytes where 3 remain.
        const bool bRead = ReadSenderReport(Header, Sender) || ReadReceiverReport(Header, Receiver) ||
                           ReadSdes(Header, Sdes) || ReadBye(Header, Bye) || ReadNack(Header, Nack);
        EXPECT_FALSE(bRead) << Hex;
    }
    // Even without blocks a sender report takes 28 bytes: 4 of header, 4 of SSRC and 20 of sender
    // information. It can't fit in 16, and the size stays 0, so no partial packet is offered for
    // sending.
    uint8_t Small[16];
    FRtcpWriter Writer(Small, sizeof(Small));
    FRtcpSenderReport Sender;
    Writer.SenderReport(Sender);
    EXPECT_TRUE(Writer.Failed());
    EXPECT_EQ(Writer.Size(), 0u);
}
