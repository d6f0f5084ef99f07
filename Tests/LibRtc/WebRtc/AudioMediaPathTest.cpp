/// \file The audio media path: a 1 kHz tone through Opus, RTP and SRTP into the jitter buffer, with random loss and
/// 40 ms of jitter (the tone survives, the buffer conceals and its delay settles without growth), spare delay taken
/// back in quiet audio, and a stream that starts again on its SSRC with other sequence numbers played by both kinds
/// of receive stream; and the send stream's header extensions (audio level and abs-send-time under the negotiated
/// ids).
#include "LibRtc/Transport/CustomAudioCodec.h"
#include "LibRtc/WebRtc/AudioJitterBuffer.h"
#include "LibRtc/WebRtc/AudioStreams.h"
#include "LibRtc/WebRtc/RtpPacket.h"
#include "LibRtc/WebRtc/SrtpSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

using namespace LibRtc;

namespace
{
constexpr double MediaPathPi = 3.14159265358979323846;
constexpr int MediaPathPacketSamples = OpusSamplesPerChannel(20);
constexpr int MediaPathFrameValues = FAudioJitterBuffer::FrameSamplesPerChannel * 2;

struct FMediaPathArrival
{
    double ArrivalMs;
    std::vector<uint8_t> Datagram;
};

// The share of the left channel's power at Hz, averaged over 20 ms blocks (Hz on an exact bin of each), so that a
// phase step where a loss was concealed costs only its own block.
double MediaPathToneShare(const std::vector<int16_t>& Samples, size_t From, double Hz)
{
    constexpr size_t Block = 960;
    double ShareSum = 0;
    size_t Blocks = 0;
    for (size_t Start = From; Start + Block <= Samples.size() / 2; Start += Block, ++Blocks)
    {
        double Re = 0, Im = 0, Total = 0;
        for (size_t I = 0; I < Block; ++I)
        {
            const double X = Samples[2 * (Start + I)];
            Re += X * std::cos(2 * MediaPathPi * Hz * double(I) / OpusSampleRate);
            Im += X * std::sin(2 * MediaPathPi * Hz * double(I) / OpusSampleRate);
            Total += X * X;
        }
        ShareSum += Total > 0 ? 2 * (Re * Re + Im * Im) / (double(Block) * Total) : 0;
    }
    return Blocks ? ShareSum / double(Blocks) : 0;
}

double MediaPathRmsDb(const std::vector<int16_t>& Samples, size_t From)
{
    double Sum = 0;
    for (size_t I = 2 * From; I < Samples.size(); ++I)
        Sum += double(Samples[I]) * Samples[I];
    return 10 * std::log10(Sum / double(Samples.size() - 2 * From) + 1e-9);
}
} // namespace

TEST(AudioMediaPath, ToneSurvivesLossAndJitter)
{
    struct FCase
    {
        double Loss;
        double JitterMs;
        int Seconds;
        double MinShare;
        double MaxLevelLossDb;
    };
    const FCase Cases[] = {{0, 0, 4, 0.95, 1.0}, {0.10, 40, 60, 0.80, 3.0}, {0.30, 40, 10, 0.60, 6.0}};
    for (const FCase& Case : Cases)
    {
        const uint8_t Key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
        const uint8_t Salt[12] = {1, 2, 3};
        FSrtpSession Sender;
        FSrtpSession Receiver;
        ASSERT_TRUE(Sender.Start(ESrtpSuite::AeadAes128Gcm, true, Key, 16, Salt, 12));
        ASSERT_TRUE(Receiver.Start(ESrtpSuite::AeadAes128Gcm, false, Key, 16, Salt, 12));
        FOpusAudioEncoder Encoder;
        FOpusEncoderSettings Settings;
        Settings.BitrateBps = 64000;
        Settings.ExpectedLossPercent = int(Case.Loss * 100);
        ASSERT_TRUE(Encoder.Start(Settings));
        FAudioJitterBuffer Buffer;
        ASSERT_TRUE(Buffer.Start());

        std::mt19937 Random(1234);
        std::uniform_real_distribution<double> Uniform(0, 1);
        const int Packets = Case.Seconds * 50;
        const int PerPacket = OpusSamplesPerChannel(20);
        std::vector<FMediaPathArrival> Arrivals;
        std::vector<int16_t> Input;
        for (int Index = 0; Index < Packets; ++Index)
        {
            int16_t Pcm[OpusSamplesPerChannel(20) * 2];
            for (int I = 0; I < PerPacket; ++I)
            {
                const int64_t Phase = int64_t(Index) * PerPacket + I;
                Pcm[2 * I] = Pcm[2 * I + 1] = int16_t(10000 * std::sin(2 * MediaPathPi * 1000 * double(Phase) / 48000));
            }
            if (Index < 200)
                Input.insert(Input.end(), Pcm, Pcm + PerPacket * 2);
            uint8_t Payload[FOpusAudioEncoder::MaxPacketBytes];
            const int PayloadSize = Encoder.Encode(Pcm, Payload, sizeof(Payload));
            ASSERT_GT(PayloadSize, 0);
            FRtpHeaderFields Fields;
            Fields.PayloadType = 111;
            Fields.SequenceNumber = uint16_t(65000 + Index);
            Fields.Timestamp = uint32_t(0xfffff000u + uint32_t(Index * PerPacket));
            Fields.Ssrc = 0x5eed;
            std::vector<uint8_t> Datagram(1600);
            size_t Size = WriteRtpPacket(Fields, Payload, size_t(PayloadSize), Datagram.data(), Datagram.size());
            ASSERT_GT(Size, 0u);
            ASSERT_EQ(Sender.ProtectRtp(Datagram.data(), Size, Datagram.size()), ESrtpResult::Ok);
            Datagram.resize(Size);
            if (Uniform(Random) < Case.Loss)
                continue;
            Arrivals.push_back({20.0 * Index + 30 + Case.JitterMs * Uniform(Random), std::move(Datagram)});
        }
        std::stable_sort(Arrivals.begin(), Arrivals.end(),
                         [](const FMediaPathArrival& A, const FMediaPathArrival& B)
                         { return A.ArrivalMs < B.ArrivalMs; });

        std::vector<int16_t> Output;
        size_t Next = 0;
        int MaxBufferedLate = 0;
        const int Pops = Packets * 2;
        for (int Pop = 0; Pop < Pops; ++Pop)
        {
            const double Now = 10.0 * Pop;
            for (; Next < Arrivals.size() && Arrivals[Next].ArrivalMs <= Now; ++Next)
            {
                std::vector<uint8_t>& Datagram = Arrivals[Next].Datagram;
                size_t Size = Datagram.size();
                ASSERT_EQ(Receiver.UnprotectRtp(Datagram.data(), Size), ESrtpResult::Ok);
                FRtpPacket Packet;
                ASSERT_EQ(Packet.Parse(Datagram.data(), Size), ERtpParseError::None);
                Buffer.Insert(Packet.SequenceNumber, Packet.Timestamp, Packet.Payload, Packet.PayloadSize,
                              int64_t(Arrivals[Next].ArrivalMs));
            }
            int16_t Frame[FAudioJitterBuffer::FrameSamplesPerChannel * 2];
            Buffer.PopFrame(Frame);
            if (Output.size() < 2 * 48000 * 4)
                Output.insert(Output.end(), Frame, Frame + FAudioJitterBuffer::FrameSamplesPerChannel * 2);
            if (Pop > Pops / 2)
                MaxBufferedLate = std::max(MaxBufferedLate, Buffer.GetStats().BufferedMs);
        }
        const FJitterStats Stats = Buffer.GetStats();
        // Skip the fill and the codec's start-up.
        const size_t Settled = 48000 / 2;
        EXPECT_GT(MediaPathToneShare(Output, Settled, 1000), Case.MinShare) << Case.Loss;
        EXPECT_NEAR(MediaPathRmsDb(Output, Settled), MediaPathRmsDb(Input, Settled), Case.MaxLevelLossDb) << Case.Loss;
        if (Case.Loss > 0)
        {
            EXPECT_GT(Stats.FecPackets + Stats.ConcealedPackets, 0u);
            // Each concealment plays at least 10 ms; FEC-rebuilt audio is not counted.
            EXPECT_GE(Stats.ConcealedSamples, Stats.ConcealedPackets * 480) << Case.Loss;
            EXPECT_LT(Stats.ConcealedSamples, uint64_t(Case.Loss * 2 * Packets * PerPacket)) << Case.Loss;
            // The delay follows the jitter and stays there: no growth over the run.
            EXPECT_GE(Stats.TargetDelayMs, 30) << Case.Loss;
            EXPECT_LE(Stats.TargetDelayMs, 120) << Case.Loss;
            EXPECT_LE(MaxBufferedLate, Stats.TargetDelayMs + 120) << Case.Loss;
        }
        else
        {
            EXPECT_EQ(Stats.ConcealedPackets, 0u);
            EXPECT_EQ(Stats.ConcealedSamples, 0u);
        }
        EXPECT_EQ(Stats.Late + Stats.Duplicates + Stats.Refused, 0u);
    }
}

TEST(AudioMediaPath, JitterBufferRefusesLateDuplicateAndOversizedPackets)
{
    FAudioJitterBuffer Buffer;
    ASSERT_TRUE(Buffer.Start());
    FOpusAudioEncoder Encoder;
    ASSERT_TRUE(Encoder.Start(FOpusEncoderSettings()));
    const std::vector<int16_t> Silence(OpusSamplesPerChannel(20) * 2, 0);
    uint8_t Payload[FOpusAudioEncoder::MaxPacketBytes];
    const int Size = Encoder.Encode(Silence.data(), Payload, sizeof(Payload));
    ASSERT_GT(Size, 0);
    for (uint16_t Seq = 10; Seq < 20; ++Seq)
        EXPECT_EQ(Buffer.Insert(Seq, Seq * 960u, Payload, size_t(Size), Seq * 20), EJitterInsert::Stored);
    EXPECT_EQ(Buffer.Insert(12, 12 * 960u, Payload, size_t(Size), 400), EJitterInsert::Duplicate);
    int16_t Frame[960];
    for (int I = 0; I < 10; ++I)
        Buffer.PopFrame(Frame);
    EXPECT_EQ(Buffer.Insert(10, 10 * 960u, Payload, size_t(Size), 500), EJitterInsert::Late);
    EXPECT_EQ(Buffer.Insert(30, 30 * 960u, Payload, 0, 500), EJitterInsert::Refused);
    std::vector<uint8_t> Huge(FAudioJitterBuffer::MaxPayloadBytes + 1, 0);
    EXPECT_EQ(Buffer.Insert(30, 30 * 960u, Huge.data(), Huge.size(), 500), EJitterInsert::Refused);
    // A jump past the window starts the stream again.
    EXPECT_EQ(Buffer.Insert(5000, 5000 * 960u, Payload, size_t(Size), 600), EJitterInsert::Stored);
    const FJitterStats Stats = Buffer.GetStats();
    EXPECT_EQ(Stats.Late, 1u);
    EXPECT_EQ(Stats.Duplicates, 1u);
    EXPECT_EQ(Stats.Refused, 2u);
    EXPECT_EQ(Stats.Resets, 1u);
}

TEST(AudioMediaPath, AStreamThatStopsFadesToSilenceAndComesBackWhenItResumes)
{
    FOpusAudioEncoder Encoder;
    ASSERT_TRUE(Encoder.Start(FOpusEncoderSettings()));
    FAudioJitterBuffer Buffer;
    ASSERT_TRUE(Buffer.Start());
    constexpr int PerPacket = OpusSamplesPerChannel(20);
    constexpr int FrameValues = FAudioJitterBuffer::FrameSamplesPerChannel * 2;
    int64_t Phase = 0;
    uint16_t Sequence = 100;
    // Two 10 ms pops per 20 ms packet; each frame's level in dB.
    auto Run = [&](int Packets, bool bSend)
    {
        std::vector<double> Levels;
        for (int Index = 0; Index < Packets; ++Index)
        {
            if (bSend)
            {
                int16_t Pcm[PerPacket * 2];
                for (int I = 0; I < PerPacket; ++I, ++Phase)
                    Pcm[2 * I] = Pcm[2 * I + 1] =
                        int16_t(10000 * std::sin(2 * MediaPathPi * 440 * double(Phase) / 48000));
                uint8_t Payload[FOpusAudioEncoder::MaxPacketBytes];
                const int Size = Encoder.Encode(Pcm, Payload, sizeof(Payload));
                EXPECT_GT(Size, 0);
                Buffer.Insert(Sequence, uint32_t(Sequence) * PerPacket, Payload, size_t(Size), int64_t(Sequence) * 20);
            }
            ++Sequence;
            for (int Pop = 0; Pop < 2; ++Pop)
            {
                std::vector<int16_t> Frame(FrameValues);
                Buffer.PopFrame(Frame.data());
                Levels.push_back(MediaPathRmsDb(Frame, 0));
            }
        }
        return Levels;
    };
    const std::vector<double> Playing = Run(100, true);
    EXPECT_GT(Playing.back(), 60.0);

    // Stopped for 3 s: a short gap is still concealed, then the level falls to nothing and stays there.
    const std::vector<double> Stopped = Run(150, false);
    EXPECT_GT(Stopped[1], 40.0);
    for (size_t Index = 40; Index < Stopped.size(); ++Index)
        ASSERT_LT(Stopped[Index], 0.0) << "frame " << Index << " after the stream stopped";
    EXPECT_GT(Buffer.GetStats().ConcealedSamples, 0u);

    const std::vector<double> Resumed = Run(50, true);
    EXPECT_GT(Resumed.back(), 60.0);
}

// Packets every 20 ms that play 5 ms after they arrive, until one comes 15 ms late: the buffer stretches by 10 ms
// of concealment and from then on plays 10 ms later. That spare delay is taken back in quiet audio, never out of
// sound: an onset 8 s on plays as soon as its packet is in again, and a tone that never pauses keeps every sample.
TEST(AudioMediaPath, DelayAddedForALatePacketIsTakenBackInQuietAudioOnly)
{
    for (const bool bQuiet : {true, false})
    {
        FOpusAudioEncoder Encoder;
        ASSERT_TRUE(Encoder.Start(FOpusEncoderSettings()));
        FAudioJitterBuffer Buffer;
        ASSERT_TRUE(Buffer.Start());
        constexpr int Packets = 420;
        constexpr int Onset = 400;
        std::vector<std::vector<uint8_t>> Payloads;
        for (int Index = 0; Index < Packets; ++Index)
        {
            int16_t Pcm[MediaPathPacketSamples * 2] = {};
            if (!bQuiet || Index >= Onset)
            {
                for (int I = 0; I < MediaPathPacketSamples; ++I)
                    Pcm[2 * I] = Pcm[2 * I + 1] = int16_t(
                        10000 * std::sin(2 * MediaPathPi * 1000 * double(Index * MediaPathPacketSamples + I) / 48000));
            }
            uint8_t Payload[FOpusAudioEncoder::MaxPacketBytes];
            const int Size = Encoder.Encode(Pcm, Payload, sizeof(Payload));
            ASSERT_GT(Size, 0);
            Payloads.emplace_back(Payload, Payload + Size);
        }
        const auto ArrivalMs = [](int Index) { return 20 * Index + 5 + (Index == 50 ? 15 : 0); };
        int Next = 0;
        int HeardAtMs = -1;
        for (int NowMs = 0; NowMs < 20 * Packets + 40 && HeardAtMs < 0; NowMs += 10)
        {
            for (; Next < Packets && ArrivalMs(Next) <= NowMs; ++Next)
                ASSERT_EQ(Buffer.Insert(uint16_t(Next), uint32_t(Next * MediaPathPacketSamples),
                                        Payloads[size_t(Next)].data(), Payloads[size_t(Next)].size(), ArrivalMs(Next)),
                          EJitterInsert::Stored);
            std::vector<int16_t> Frame(MediaPathFrameValues);
            Buffer.PopFrame(Frame.data());
            if (Next > Onset && MediaPathRmsDb(Frame, 0) > 60.0)
                HeardAtMs = NowMs;
        }
        const FJitterStats Stats = Buffer.GetStats();
        EXPECT_EQ(Stats.ConcealedPackets, 1u) << bQuiet;
        ASSERT_GE(HeardAtMs, 0) << bQuiet;
        if (bQuiet)
        {
            // At the first pull after its packet, as before the late one.
            EXPECT_EQ(HeardAtMs - ArrivalMs(Onset), 5);
            EXPECT_EQ(Stats.RemovedSamples, uint64_t(FAudioJitterBuffer::FrameSamplesPerChannel));
        }
        else
        {
            EXPECT_EQ(Stats.RemovedSamples, 0u);
        }
    }
}

// A receive stream whose sender starts again on the same SSRC (a media server handing a reserved stream to another
// participant) with sequence numbers far behind or ahead of the old ones plays the new stream within a few packets;
// one stray packet far behind changes nothing. Both kinds of stream: Opus (20 ms packets through the jitter buffer)
// and a codec of the game's (10 ms packets through the decoder's queue).
TEST(AudioMediaPath, AStreamThatStartsAgainOnItsSsrcIsPlayed)
{
    struct FCase
    {
        const char* What;
        // The new stream's first number, relative to where the old one would have gone on.
        int Jump;
        // Only one packet comes from there; the old stream then goes on.
        bool bStray;
        // Where the new stream's timestamps start: far off, or 3 s ahead of the old ones (another sender's clock),
        // whose transit times are near enough to the old stream's to pass for jitter.
        uint32_t TimestampOrigin = 0x9e3779b9;
    };
    const FCase Cases[] = {{"far behind", -20000, false},
                           {"just past reordering behind", -120, false},
                           {"far ahead", 20000, false},
                           {"a stray far behind", -20000, true},
                           {"far behind, timestamps 3 s ahead", -20000, false, uint32_t(3 * OpusSampleRate)}};
    FOpusAudioEncoder Encoder;
    ASSERT_TRUE(Encoder.Start(FOpusEncoderSettings()));
    auto Settings = MakeShared<FCustomAudioCodecSettings>();
    // The game's decoder: each payload byte's value as a level, for a 10 ms stereo frame.
    Settings->Decode = [](const FCustomAudioDecodeInput& Input, FCustomAudioDecodeOutput& Output)
    {
        Output.Count = std::min(Output.Capacity, 960);
        std::fill(Output.Destination, Output.Destination + Output.Count, int16_t(Input.Encoded[0] * 100));
    };
    for (const bool bOpus : {true, false})
    {
        for (const FCase& Case : Cases)
        {
            SCOPED_TRACE(std::string(bOpus ? "opus, " : "game's codec, ") + Case.What);
            FAudioReceiveStream Stream(0x406, nullptr,
                                       bOpus
                                           ? nullptr
                                           : std::make_unique<FCustomAudioDecoder>(
                                                 48000, 2, TSharedPointer<const FCustomAudioCodecSettings>(Settings)));
            const int PacketMs = bOpus ? 20 : 10;
            int64_t Phase = 0;
            int64_t NowMs = 0;
            // The new stream's timestamps start elsewhere too.
            uint32_t TimestampOrigin = 0;
            // One packet of a 440 Hz tone (Opus) or of level 8000, and the pops of its length; the level of the last
            // frame in dB.
            auto Step = [&](uint16_t Sequence)
            {
                uint8_t Payload[FOpusAudioEncoder::MaxPacketBytes] = {80};
                int Size = 1;
                if (bOpus)
                {
                    int16_t Pcm[MediaPathPacketSamples * 2];
                    for (int I = 0; I < MediaPathPacketSamples; ++I, ++Phase)
                        Pcm[2 * I] = Pcm[2 * I + 1] =
                            int16_t(10000 * std::sin(2 * MediaPathPi * 440 * double(Phase) / OpusSampleRate));
                    Size = Encoder.Encode(Pcm, Payload, sizeof(Payload));
                }
                FRtpPacket Packet;
                Packet.SequenceNumber = Sequence;
                Packet.Timestamp = TimestampOrigin + uint32_t(Phase);
                Packet.Ssrc = 0x406;
                Packet.Payload = Payload;
                Packet.PayloadSize = size_t(Size);
                Stream.OnRtpPacket(Packet, NowMs);
                NowMs += PacketMs;
                std::vector<int16_t> Frame(MediaPathFrameValues);
                for (int Pop = 0; Pop < PacketMs / 10; ++Pop)
                    Stream.GetPlayoutFrame(Frame.data());
                return MediaPathRmsDb(Frame, 0);
            };
            uint16_t Sequence = 60000;
            for (int Index = 0; Index < 100; ++Index)
                ASSERT_GT(Step(Sequence++), Index < 10 ? -1000.0 : 60.0) << "before, packet " << Index;
            uint16_t Restarted = uint16_t(Sequence + Case.Jump);
            TimestampOrigin = Case.TimestampOrigin;
            if (Case.bStray)
            {
                Step(Restarted);
                TimestampOrigin = 0;
            }
            // Heard again within five packets, and from then on; the packets arrive evenly, so no jitter is measured
            // and no delay added for it.
            int Quiet = 0;
            double Jitter = 0;
            for (int Index = 0; Index < 100; ++Index)
            {
                const double Level = Step(Case.bStray ? Sequence++ : Restarted++);
                Quiet += Index >= 5 && Level <= 60.0;
                Jitter = std::max(Jitter, Stream.GetStats().JitterMs);
            }
            EXPECT_EQ(Quiet, 0) << "of the 95 packets after the fifth";
            EXPECT_LT(Jitter, 1.0);
            if (bOpus)
                EXPECT_EQ(Stream.GetStats().Resets, Case.bStray ? 0u : 1u);
        }
    }
}

TEST(AudioMediaPath, SendStreamWritesTheNegotiatedExtensions)
{
    struct FCase
    {
        FAudioSendExtensions Ids;
        int16_t Amplitude;
        bool bEnabled;
        // Expected RFC 6464 level; 127 is silence, sent without the V flag.
        int Level;
    };
    // A sine of amplitude A has an RMS of A / sqrt(2): 3277 is -23 dBov, 16384 is -9.
    const FCase Cases[] = {{{1, 5}, 3277, true, 23}, {{1, 5}, 16384, true, 9}, {{1, 5}, 16384, false, 127},
                           {{3, 0}, 3277, true, -1}, {{0, 0}, 3277, true, -1}, {{0, 14}, 0, true, 127}};
    const TRtcRefPtr<FAudioEncoderFactory> Encoders = CreateBuiltinAudioEncoderFactory();
    const FSdpAudioFormat Opus = Encoders->GetSupportedEncoders()[0].Format;
    for (const FCase& Case : Cases)
    {
        std::vector<FRtcBytes> Sent;
        auto Track = std::make_shared<FAudioTrack>("local", false);
        Track->set_enabled(Case.bEnabled);
        FAudioSendStream Stream(0x77, Encoders->MakeAudioEncoder(111, Opus, {}), Track,
                                [&Sent](FRtcBytes Packet) { Sent.push_back(std::move(Packet)); });
        Stream.SetExtensions(Case.Ids);
        int16_t Frame[480 * 2];
        for (int Index = 0; Index < 50; ++Index)
        {
            for (int I = 0; I < 480; ++I)
                Frame[2 * I] = Frame[2 * I + 1] =
                    int16_t(Case.Amplitude * std::sin(2 * MediaPathPi * 1000 * double(Index * 480 + I) / 48000));
            Stream.OnCapturedAudio(Frame, 480, 2, 48000, false);
        }
        timespec Now{};
        clock_gettime(CLOCK_MONOTONIC, &Now);
        const uint32_t SentBy = AbsSendTime24(int64_t(Now.tv_sec) * 1000000000 + Now.tv_nsec);
        ASSERT_GE(Sent.size(), 20u);
        for (const FRtcBytes& Datagram : Sent)
        {
            FRtpPacket Packet;
            ASSERT_EQ(Packet.Parse(Datagram.data(), Datagram.size()), ERtpParseError::None);
            EXPECT_EQ(Packet.ExtensionCount, (Case.Ids.AbsSendTime ? 1 : 0) + (Case.Ids.AudioLevel ? 1 : 0));
            if (Case.Ids.AbsSendTime)
            {
                const FRtpExtension* Stamp = Packet.FindExtension(Case.Ids.AbsSendTime);
                ASSERT_TRUE(Stamp && Stamp->Size == 3);
                const uint32_t Value =
                    (uint32_t(Stamp->Data[0]) << 16) | (uint32_t(Stamp->Data[1]) << 8) | Stamp->Data[2];
                // Stamped within the last second (2^18 units), modulo the 64 s wrap.
                EXPECT_LT((SentBy - Value) & 0xffffff, 1u << 18);
            }
            if (Case.Ids.AudioLevel)
            {
                const FRtpExtension* Level = Packet.FindExtension(Case.Ids.AudioLevel);
                ASSERT_TRUE(Level && Level->Size == 1);
                EXPECT_NEAR(Level->Data[0] & 0x7f, Case.Level, 1) << Case.Amplitude;
                EXPECT_EQ((Level->Data[0] & 0x80) != 0, Case.Level < 127);
            }
        }
    }
    EXPECT_EQ(AbsSendTime24(1000000000), 1u << 18);
    EXPECT_EQ(AbsSendTime24(1500000000), 3u << 17);
    EXPECT_EQ(AbsSendTime24(64000000000 + 250000000), 1u << 16);
    EXPECT_EQ(AudioLevelDbov(0, 960), 127);
    EXPECT_EQ(AudioLevelDbov(32768.0 * 32768.0 * 960, 960), 0);
}
