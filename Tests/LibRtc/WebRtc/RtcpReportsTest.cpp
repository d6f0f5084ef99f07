/// \file RTCP reports: a receiver's loss, highest sequence and jitter (RFC 3550) through wraps, reordering,
/// duplicates and restarts; and a sender report answered by a receiver report giving the round trip and the loss
/// the receiver saw, compound or reduced-size, which the sender's encoder then plans its FEC for.
#include "LibRtc/WebRtc/AudioStreams.h"
#include "LibRtc/WebRtc/RtcpPacket.h"
#include "LibRtc/WebRtc/RtcpSession.h"
#include "LibRtc/WebRtc/RtpStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace LibRtc;

TEST(RtcpReports, ReceiverCountsLossThroughWrapsReorderingAndRestarts)
{
    struct FCase
    {
        const char* Name;
        std::vector<uint16_t> Sequences;
        int32_t Lost;
        uint32_t Highest;
        uint8_t Fraction;
    };
    const FCase Cases[] = {
        {"gap", {10, 11, 12, 15, 16, 17, 18, 19}, 2, 19, 2 * 256 / 10},
        {"wrap", {65533, 65534, 0, 1, 2}, 1, 65536 + 2, 256 / 6},
        // A duplicate counts as received: more came than were expected.
        {"reordered and duplicated", {1, 2, 4, 3, 3, 5}, -1, 5, 0},
        // A jump is taken once the next packet follows it; the source restarted there.
        {"restart", {100, 101, 20000, 20001, 20002}, 0, 20002, 0},
        {"stray jump", {1, 2, 30000, 3}, 0, 3, 0},
        {"late packet from before the wrap", {65534, 65535, 0, 65533, 1}, -1, 65536 + 1, 0},
    };
    for (const FCase& Case : Cases)
    {
        FRtpReceiveStatistics Statistics;
        int64_t At = 1000000;
        for (uint16_t Sequence : Case.Sequences)
            Statistics.OnPacket(Sequence, uint32_t(Sequence) * 960, 50, At += 20000);
        FRtcpReportBlock Block;
        ASSERT_TRUE(Statistics.MakeReportBlock(7, At, Block)) << Case.Name;
        EXPECT_EQ(Block.Ssrc, 7u);
        EXPECT_EQ(Block.CumulativeLost, Case.Lost) << Case.Name;
        EXPECT_EQ(Block.HighestSequence, Case.Highest) << Case.Name;
        EXPECT_EQ(Block.FractionLost, Case.Fraction) << Case.Name;
        EXPECT_EQ(Statistics.GetSnapshot().PacketsLost, Case.Lost) << Case.Name;
        // The next interval's fraction counts only what went missing since.
        const uint16_t Next = uint16_t(Case.Highest + 1);
        for (uint16_t Sequence = Next; Sequence != uint16_t(Next + 10); ++Sequence)
            Statistics.OnPacket(Sequence, uint32_t(Sequence) * 960, 50, At += 20000);
        ASSERT_TRUE(Statistics.MakeReportBlock(7, At, Block));
        EXPECT_EQ(Block.FractionLost, 0) << Case.Name;
        EXPECT_EQ(Block.CumulativeLost, Case.Lost) << Case.Name;
    }
    FRtpReceiveStatistics Empty;
    FRtcpReportBlock Block;
    EXPECT_FALSE(Empty.MakeReportBlock(7, 0, Block));
}

TEST(RtcpReports, JitterFollowsTheArrivalSpread)
{
    // Packets 20 ms apart in timestamp; arrivals alternately on time and 4 ms late; the timestamp wraps midway.
    struct FCase
    {
        int64_t LateUs;
        double Seconds;
    };
    for (const FCase Case : {FCase{0, 0.0}, FCase{4000, 0.004}})
    {
        FRtpReceiveStatistics Statistics;
        for (int Index = 0; Index < 300; ++Index)
            Statistics.OnPacket(uint16_t(Index), uint32_t(0xffff0000u + uint32_t(Index) * 960), 100,
                                5000000 + Index * 20000 + (Index % 2) * Case.LateUs);
        EXPECT_NEAR(Statistics.GetSnapshot().JitterSeconds, Case.Seconds, 0.0002);
        FRtcpReportBlock Block;
        ASSERT_TRUE(Statistics.MakeReportBlock(1, 0, Block));
        EXPECT_NEAR(double(Block.Jitter), Case.Seconds * 48000, 10);
    }
}

namespace
{
// A sender's packets of a 1 kHz tone, two seconds of them unless told.
void RtcpReportsSendTone(FAudioSendStream& Stream, int Frames = 200)
{
    int16_t Frame[480 * 2];
    for (int Index = 0; Index < Frames; ++Index)
    {
        for (int I = 0; I < 480; ++I)
            Frame[2 * I] = Frame[2 * I + 1] =
                int16_t(6000 * std::sin(2 * 3.14159265 * 1000 * (Index * 480 + I) / 48000));
        Stream.OnCapturedAudio(Frame, 480, 2, 48000, false);
    }
}

size_t RtcpReportsPacketCount(const FRtcBytes& Datagram)
{
    FRtcpReader Reader(Datagram.data(), Datagram.size());
    FRtcpHeader Header;
    size_t Count = 0;
    while (Reader.Next(Header))
        ++Count;
    return Reader.IsMalformed() ? 0 : Count;
}
} // namespace

TEST(RtcpReports, SenderReportAnsweredGivesRoundTripAndLoss)
{
    const TRtcRefPtr<FAudioEncoderFactory> Encoders = CreateBuiltinAudioEncoderFactory();
    for (const bool bReducedSize : {false, true})
    {
        std::vector<FRtcBytes> Sent;
        TRtcUnique<FAudioEncoder> Encoder =
            Encoders->MakeAudioEncoder(111, Encoders->GetSupportedEncoders()[0].Format, {});
        ASSERT_TRUE(Encoder);
        const FAudioEncoder& Planning = *Encoder;
        auto Sender =
            std::make_shared<FAudioSendStream>(0xabc, std::move(Encoder), std::make_shared<FAudioTrack>("local", false),
                                               [&Sent](FRtcBytes Packet) { Sent.push_back(std::move(Packet)); });
        auto Receiver = std::make_shared<FAudioReceiveStream>(0xabc, std::make_shared<FAudioTrack>("remote", true));
        FRtcpSession Sending("sender-cname", 0x1111);
        FRtcpSession Hearing("hearing-cname", 0x2222);
        Sending.SetStreams({Sender}, {}, bReducedSize);
        Hearing.SetStreams({}, {Receiver}, bReducedSize);
        // Nothing sent or received yet: no reports.
        EXPECT_TRUE(Sending.MakeReports(NtpNow(), 1000).empty());
        EXPECT_TRUE(Hearing.MakeReports(NtpNow(), 1000).empty());

        RtcpReportsSendTone(*Sender);
        ASSERT_GE(Sent.size(), 90u);
        // Every tenth packet is lost on the way.
        uint32_t Dropped = 0;
        for (size_t Index = 0; Index < Sent.size(); ++Index)
        {
            if (Index % 10 == 5)
            {
                ++Dropped;
                continue;
            }
            FRtpPacket Packet;
            ASSERT_EQ(Packet.Parse(Sent[Index].data(), Sent[Index].size()), ERtpParseError::None);
            Receiver->OnRtpPacket(Packet, 0);
        }

        // The sender reports at 10 s; it arrives 15 ms later; the receiver answers 200 ms after that, and its
        // report takes 15 ms back: a 30 ms round trip.
        const int64_t Start = 10000000;
        const uint64_t Ntp = NtpNow();
        const TRtcVector<FRtcBytes> Reports = Sending.MakeReports(Ntp, Start);
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(RtcpReportsPacketCount(Reports[0]), bReducedSize ? 1u : 2u);
        FRtcpReader Reader(Reports[0].data(), Reports[0].size());
        FRtcpHeader Header;
        ASSERT_TRUE(Reader.Next(Header));
        FRtcpSenderReport Report;
        ASSERT_TRUE(ReadSenderReport(Header, Report));
        EXPECT_EQ(Report.Ssrc, 0xabcu);
        EXPECT_EQ(Report.NtpTime, Ntp);
        EXPECT_EQ(Report.PacketCount, Sender->GetPacketsSent());
        EXPECT_EQ(Report.BlockCount, 0);
        Hearing.HandleRtcp(Reports[0].data(), Reports[0].size(), Start + 15000);

        const TRtcVector<FRtcBytes> Answers = Hearing.MakeReports(NtpNow(), Start + 215000);
        ASSERT_EQ(Answers.size(), 1u);
        EXPECT_EQ(RtcpReportsPacketCount(Answers[0]), bReducedSize ? 1u : 2u);
        FRtcpReader AnswerReader(Answers[0].data(), Answers[0].size());
        ASSERT_TRUE(AnswerReader.Next(Header));
        FRtcpReceiverReport Answer;
        ASSERT_TRUE(ReadReceiverReport(Header, Answer));
        EXPECT_EQ(Answer.Ssrc, 0x2222u);
        ASSERT_EQ(Answer.BlockCount, 1);
        EXPECT_EQ(Answer.Blocks[0].LastSenderReport, NtpMiddle32(Ntp));
        EXPECT_EQ(Answer.Blocks[0].DelaySinceLastSenderReport, uint32_t(200000ull * 65536 / 1000000));
        EXPECT_EQ(Planning.GetPlannedLossPercent(), 0);
        Sending.HandleRtcp(Answers[0].data(), Answers[0].size(), Start + 230000);
        // The encoder takes the reported loss before its next frame and plans FEC for part of it.
        EXPECT_EQ(Planning.GetPlannedLossPercent(), 0);
        RtcpReportsSendTone(*Sender, 1);
        EXPECT_EQ(Planning.GetPlannedLossPercent(), 2);

        const FRtpSendSnapshot Snapshot = Sender->GetStatistics().GetSnapshot();
        ASSERT_TRUE(Snapshot.bHasRoundTripTime);
        EXPECT_NEAR(Snapshot.RoundTripTimeSeconds, 0.030, 0.0001);
        EXPECT_EQ(Snapshot.RemotePacketsLost, int32_t(Dropped));
        EXPECT_NEAR(Snapshot.RemoteFractionLost, 0.1, 0.01);
        const FRtpReceiveSnapshot Heard = Receiver->GetStatistics().GetSnapshot();
        EXPECT_EQ(Heard.PacketsReceived + Dropped, Sent.size());
        EXPECT_EQ(Heard.PacketsLost, int64_t(Dropped));

        // An echo of a report never sent gives no round trip; truncated and foreign packets change nothing.
        FRtcpReceiverReport Stray = Answer;
        Stray.Blocks[0].LastSenderReport ^= 0x10000;
        Stray.Blocks[0].CumulativeLost = 999;
        uint8_t Buffer[256];
        FRtcpWriter Writer(Buffer, sizeof(Buffer));
        Writer.ReceiverReport(Stray);
        Sending.HandleRtcp(Buffer, Writer.Size(), Start + 900000);
        EXPECT_EQ(Sender->GetStatistics().GetSnapshot().RoundTripTimeMeasurements, 1u);
        EXPECT_NEAR(Sender->GetStatistics().GetSnapshot().RoundTripTimeSeconds, 0.030, 0.0001);
        Sending.HandleRtcp(Answers[0].data(), Answers[0].size() - 5, Start + 900000);
        const uint8_t Junk[] = {0x80, 201, 0x00, 0x07, 1, 2, 3};
        Sending.HandleRtcp(Junk, sizeof(Junk), Start + 900000);
        EXPECT_EQ(Sender->GetStatistics().GetSnapshot().RoundTripTimeMeasurements, 1u);

        // A block about another SSRC leaves the encoder alone.
        Stray.Blocks[0].Ssrc = 0xdef;
        Stray.Blocks[0].FractionLost = 255;
        FRtcpWriter Foreign(Buffer, sizeof(Buffer));
        Foreign.ReceiverReport(Stray);
        Sending.HandleRtcp(Buffer, Foreign.Size(), Start + 950000);
        RtcpReportsSendTone(*Sender, 1);
        EXPECT_EQ(Planning.GetPlannedLossPercent(), 2);
    }
}
