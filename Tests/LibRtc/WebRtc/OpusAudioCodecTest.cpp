/// \file The media path's Opus codec: a 1 kHz tone keeps its frequency and level, a lost packet comes back from the
/// next one's FEC or is concealed, DTX silence is not sent, settings Opus cannot frame are refused and the
/// planned loss follows the reported one; the built-in encoder packets at the frame length Opus codes nearest the
/// asked packet time within its bounds.
#include "LibRtc/WebRtc/OpusAudioCodec.h"
#include "LibRtc/WebRtc/AudioCodecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace LibRtc;

namespace
{
// The standard library had no portable pi constant before C++20, so the tests carry their own.
constexpr double OpusTestPi = 3.14159265358979323846;

// Makes interleaved stereo with the same sample in both channels. Phase counts samples per channel
// and is carried back to the caller, so a tone built one packet at a time continues without a jump
// at the packet edges. A jump would be a click, which spreads power over other frequencies.
std::vector<int16_t> OpusTone(int Frames, double Hz, double Amplitude, int PtimeMs, int64_t& Phase)
{
    const int PerChannel = OpusSamplesPerChannel(PtimeMs);
    std::vector<int16_t> Samples(size_t(Frames) * PerChannel * 2);
    for (size_t I = 0; I < Samples.size() / 2; ++I, ++Phase)
    {
        // The cast to int16_t does not saturate, so Amplitude must stay within 32767.
        const int16_t Value = int16_t(Amplitude * std::sin(2 * OpusTestPi * Hz * double(Phase) / OpusSampleRate));
        Samples[2 * I] = Value;
        Samples[2 * I + 1] = Value;
    }
    return Samples;
}

// The power at Hz relative to the whole left channel's power (1 for a pure tone).
double OpusToneShare(const std::vector<int16_t>& Samples, size_t From, double Hz)
{
    // Correlates the left channel with a cosine and a sine at Hz, which makes the result
    // independent of the tone's phase. That is why decoded audio can be measured without knowing
    // the codec's delay.
    double Re = 0, Im = 0, Total = 0;
    size_t Count = 0;
    for (size_t I = From; I < Samples.size() / 2; ++I, ++Count)
    {
        const double X = Samples[2 * I];
        Re += X * std::cos(2 * OpusTestPi * Hz * double(I) / OpusSampleRate);
        Im += X * std::sin(2 * OpusTestPi * Hz * double(I) / OpusSampleRate);
        Total += X * X;
    }
    // For a sine of amplitude A over N samples, Re² + Im² is about (A·N/2)² and Total about
    // N·A²/2, so the factor 2 brings the quotient to 1. Silence or an empty range has a Total of 0
    // and gives 0 instead of a division by zero.
    return Total > 0 ? 2 * (Re * Re + Im * Im) / (double(Count) * Total) : 0;
}

// From counts samples per channel, hence the doubling, and both channels enter the mean. The
// result is in dB relative to a sample value of 1, not to full scale: a tone of amplitude 10000
// has a mean square of 5e7, about 77 dB. From must lie before the end, or the mean has no samples.
double OpusRmsDb(const std::vector<int16_t>& Samples, size_t From)
{
    double Sum = 0;
    size_t Count = 0;
    for (size_t I = 2 * From; I < Samples.size(); ++I, ++Count)
        Sum += double(Samples[I]) * Samples[I];
    // The small term keeps the logarithm finite for silence, which comes out at -90 dB.
    return 10 * std::log10(Sum / double(Count) + 1e-9);
}
} // namespace

TEST(OpusAudioCodec, ToneKeepsFrequencyAndLevelAtEveryPacketTime)
{
    for (const int Ptime : {10, 20, 40, 60})
    {
        FOpusAudioEncoder Encoder;
        FOpusEncoderSettings Settings;
        Settings.PtimeMs = Ptime;
        Settings.BitrateBps = 64000;
        ASSERT_TRUE(Encoder.Start(Settings));
        FOpusAudioDecoder Decoder;
        ASSERT_TRUE(Decoder.Start());
        int64_t Phase = 0;
        // Each packet time divides 1200 ms evenly (120, 60, 30 and 20 packets), so every round
        // measures the same length of audio.
        const int Frames = 1200 / Ptime;
        const std::vector<int16_t> Input = OpusTone(Frames, 1000, 10000, Ptime, Phase);
        std::vector<int16_t> Output;
        const int PerChannel = OpusSamplesPerChannel(Ptime);
        for (int Frame = 0; Frame < Frames; ++Frame)
        {
            uint8_t Packet[FOpusAudioEncoder::MaxPacketBytes];
            const int Size = Encoder.Encode(Input.data() + size_t(Frame) * PerChannel * 2, Packet, sizeof(Packet));
            ASSERT_GT(Size, 2);
            // The length is read from the packet alone through a static call, before any decoder
            // has seen it.
            EXPECT_EQ(FOpusAudioDecoder::PacketSamplesPerChannel(Packet, size_t(Size)), PerChannel);
            int16_t Pcm[FOpusAudioDecoder::MaxSamplesPerChannel * 2];
            // The last argument is the room in Pcm, not the expected length; the return value
            // tells how much was decoded.
            ASSERT_EQ(Decoder.Decode(Packet, size_t(Size), Pcm, FOpusAudioDecoder::MaxSamplesPerChannel), PerChannel);
            Output.insert(Output.end(), Pcm, Pcm + PerChannel * 2);
        }
        // Past the codec's start-up, the tone is nearly all the power and within 1 dB of the input's level.
        const size_t Settled = 4800;
        EXPECT_GT(OpusToneShare(Output, Settled, 1000), 0.95) << Ptime;
        // The 1.1 s left to measure hold whole cycles of both 1000 Hz and 1100 Hz, so a clean 1000
        // Hz tone contributes almost nothing here. A shifted frequency would show up.
        EXPECT_LT(OpusToneShare(Output, Settled, 1100), 0.05) << Ptime;
        // The output lags the input by the codec's delay, but a steady tone has the same level
        // wherever it is measured, so the two need no alignment.
        EXPECT_NEAR(OpusRmsDb(Output, Settled), OpusRmsDb(Input, Settled), 1.0) << Ptime;
    }
}

TEST(OpusAudioCodec, LostPacketComesBackFromFecOrConcealment)
{
    FOpusAudioEncoder Encoder;
    FOpusEncoderSettings Settings;
    // Opus adds in-band FEC only when it is told to expect loss, so without this packet 21 would
    // carry no copy of packet 20.
    Settings.ExpectedLossPercent = 20;
    Settings.BitrateBps = 48000;
    ASSERT_TRUE(Encoder.Start(Settings));
    FOpusAudioDecoder WithFec;
    FOpusAudioDecoder Concealing;
    ASSERT_TRUE(WithFec.Start());
    ASSERT_TRUE(Concealing.Start());
    int64_t Phase = 0;
    const int PerChannel = OpusSamplesPerChannel(20);
    // All packets are encoded before any is decoded, because recovering one from FEC needs the
    // packet after it.
    std::vector<std::vector<uint8_t>> Packets;
    for (int Frame = 0; Frame < 30; ++Frame)
    {
        const std::vector<int16_t> Input = OpusTone(1, 440, 8000, 20, Phase);
        uint8_t Packet[FOpusAudioEncoder::MaxPacketBytes];
        const int Size = Encoder.Encode(Input.data(), Packet, sizeof(Packet));
        ASSERT_GT(Size, 0);
        Packets.emplace_back(Packet, Packet + Size);
    }
    int16_t Pcm[FOpusAudioDecoder::MaxSamplesPerChannel * 2];
    for (int Frame = 0; Frame < 30; ++Frame)
    {
        const std::vector<uint8_t>& Packet = Packets[size_t(Frame)];
        // Packet 20 reaches neither decoder. One rebuilds it from packet 21, the other conceals it
        // with no data at all; packet 21 is then decoded normally in the next round.
        if (Frame == 20)
        {
            const std::vector<uint8_t>& Next = Packets[21];
            // For a lost packet the last argument is the exact length to fill, since there is no
            // packet to tell it.
            ASSERT_EQ(WithFec.DecodeLost(Next.data(), Next.size(), Pcm, PerChannel), PerChannel);
            // The tone at amplitude 8000 is about 75 dB, so 60 dB leaves 15 dB for the coarser FEC
            // copy while silence still fails.
            EXPECT_GT(OpusRmsDb(std::vector<int16_t>(Pcm, Pcm + PerChannel * 2), 0), 60.0);
            ASSERT_EQ(Concealing.DecodeLost(nullptr, 0, Pcm, PerChannel), PerChannel);
            continue;
        }
        ASSERT_EQ(WithFec.Decode(Packet.data(), Packet.size(), Pcm, FOpusAudioDecoder::MaxSamplesPerChannel),
                  PerChannel);
        ASSERT_EQ(Concealing.Decode(Packet.data(), Packet.size(), Pcm, FOpusAudioDecoder::MaxSamplesPerChannel),
                  PerChannel);
    }
    // Not a multiple of 2.5 ms, or longer than Opus frames.
    EXPECT_EQ(Concealing.DecodeLost(nullptr, 0, Pcm, 100), -1);
    // 120 samples are one 2.5 ms step, so this length goes past the upper bound by the smallest
    // step Opus knows.
    EXPECT_EQ(Concealing.DecodeLost(nullptr, 0, Pcm, FOpusAudioDecoder::MaxSamplesPerChannel + 120), -1);
    // A packet Opus refuses.
    const uint8_t Bad[] = {0xff, 0xff, 0xff};
    EXPECT_EQ(Concealing.Decode(Bad, sizeof(Bad), Pcm, FOpusAudioDecoder::MaxSamplesPerChannel), -1);
    // With a length of zero there is no header byte to read a duration from, and the answer is -1,
    // not 0 samples.
    EXPECT_EQ(FOpusAudioDecoder::PacketSamplesPerChannel(Bad, 0), -1);
}

TEST(OpusAudioCodec, DtxSilenceIsNotSentAndBadSettingsAreRefused)
{
    FOpusAudioEncoder Encoder;
    FOpusEncoderSettings Settings;
    Settings.bDtx = true;
    ASSERT_TRUE(Encoder.Start(Settings));
    const std::vector<int16_t> Silence(size_t(OpusSamplesPerChannel(20)) * 2, 0);
    int Skipped = 0;
    for (int Frame = 0; Frame < 50; ++Frame)
    {
        uint8_t Packet[FOpusAudioEncoder::MaxPacketBytes];
        const int Size = Encoder.Encode(Silence.data(), Packet, sizeof(Packet));
        ASSERT_GE(Size, 0);
        // A size of 0 means nothing to send, as distinct from -1 for a failure.
        Skipped += Size == 0;
    }
    // Opus still codes the first silent frames and refreshes the silence now and then, so some of
    // the 50 packets do go out.
    EXPECT_GT(Skipped, 30);

    FOpusAudioEncoder Refusing;
    // The first test shows 10, 20, 40 and 60 accepted; these values lie below, between and above
    // them.
    for (const int Ptime : {0, 5, 30, 80, 120})
    {
        FOpusEncoderSettings Bad;
        Bad.PtimeMs = Ptime;
        EXPECT_FALSE(Refusing.Start(Bad)) << Ptime;
    }
    FOpusEncoderSettings Low;
    // Opus takes 6000 to 510000 bits per second, and the two refused rates are one step outside
    // each end.
    Low.BitrateBps = 5999;
    EXPECT_FALSE(Refusing.Start(Low));
    EXPECT_FALSE(Encoder.SetBitrate(510001));
    EXPECT_TRUE(Encoder.SetBitrate(24000));
    uint8_t Tiny[1];
    EXPECT_EQ(FOpusAudioEncoder().Encode(Silence.data(), Tiny, sizeof(Tiny)), -1);
}

// The plan is smoothed: one report of 25/256, about 9.8 %, raises it only to 2, and twenty bring
// it to 10. Once there, reports between 20/256 (7.8 %) and 31/256 (12.1 %) leave it alone, so
// small swings do not keep changing the encoder's setting.
TEST(OpusAudioCodec, PlannedLossFollowsReportsInSteps)
{
    // Runs of reports, each a fraction lost in 256ths as a report block carries it, sent Count times.
    struct FRun
    {
        // 255 is the largest value the field can hold, so total loss arrives as 0.996 and must
        // still end at 100.
        int FractionLost;
        int Count;
    };
    struct FCase
    {
        const char* Name;
        std::vector<FRun> Runs;
        int Planned;
    };
    const FCase Cases[] = {
        {"no reports", {}, 0},
        {"one report of 10 %", {{25, 1}}, 2},
        {"steady 10 %", {{25, 20}}, 10},
        {"10 % wobbling by 2 points", {{25, 20}, {20, 1}, {31, 1}, {20, 1}, {31, 1}, {20, 1}, {31, 1}}, 10},
        {"10 % falling back to none", {{25, 20}, {0, 20}}, 0},
        {"everything lost", {{255, 30}}, 100},
    };
    for (const FCase& Case : Cases)
    {
        FOpusAudioEncoder Encoder;
        ASSERT_TRUE(Encoder.Start(FOpusEncoderSettings()));
        EXPECT_EQ(Encoder.GetExpectedLoss(), 0);
        for (const FRun& Run : Case.Runs)
        {
            for (int I = 0; I < Run.Count; ++I)
                ASSERT_TRUE(Encoder.OnReportedLoss(Run.FractionLost / 256.0)) << Case.Name;
        }
        EXPECT_EQ(Encoder.GetExpectedLoss(), Case.Planned) << Case.Name;
        uint8_t Packet[FOpusAudioEncoder::MaxPacketBytes];
        int64_t Phase = 0;
        // Encoding must still work after the loss setting has changed. The temporary tone lives
        // until the whole expression ends, so its data pointer stays valid during the call.
        EXPECT_GT(Encoder.Encode(OpusTone(1, 440, 8000, 20, Phase).data(), Packet, sizeof(Packet)), 0) << Case.Name;
    }

    // A fraction outside 0 to 1, or an encoder not started, changes nothing.
    FOpusAudioEncoder Encoder;
    EXPECT_FALSE(Encoder.OnReportedLoss(0.1));
    ASSERT_TRUE(Encoder.Start(FOpusEncoderSettings()));
    // NaN compares false with both bounds, so it needs a check that asks whether the value is
    // inside the range, not whether it is outside.
    for (const double Bad : {-0.1, 1.5, std::nan("")})
        EXPECT_FALSE(Encoder.OnReportedLoss(Bad)) << Bad;
    EXPECT_EQ(Encoder.GetExpectedLoss(), 0);
}

TEST(OpusAudioCodec, FactoryEncoderPacketsAtTheNearestAllowedPacketTime)
{
    struct FCase
    {
        const char* Ptime; // nullptr: absent, as are the bounds
        const char* MinPtime;
        const char* MaxPtime;
        size_t Frames; // 10 ms frames a packet holds
    };
    // A tie goes to the longer packet (30 gives 40 ms) and the bounds limit the choice (10 with a
    // minimum of 15 gives 20 ms). If no length fits the bounds, as with a minimum of 70, or the
    // time is zero, negative or not wholly a number, 20 ms is used. An unreadable bound is
    // ignored.
    const FCase Cases[] = {
        {nullptr, nullptr, nullptr, 2}, {"10", nullptr, nullptr, 1},  {"40", nullptr, nullptr, 4},
        {"60", nullptr, nullptr, 6},    {"30", nullptr, nullptr, 4},  {"25", nullptr, nullptr, 2},
        {"5", nullptr, nullptr, 1},     {"120", nullptr, nullptr, 6}, {"40", nullptr, "20", 2},
        {"10", "15", nullptr, 2},       {"60", "10", "40", 4},        {"40", "70", nullptr, 2},
        {"60", nullptr, "x", 6},        {"0", nullptr, nullptr, 2},   {"-40", nullptr, nullptr, 2},
        {"40ms", nullptr, nullptr, 2},  {"", nullptr, nullptr, 2},
    };
    const TRtcRefPtr<FAudioEncoderFactory> Factory = CreateBuiltinAudioEncoderFactory();
    for (const FCase& Case : Cases)
    {
        FSdpAudioFormat Format = Factory->GetSupportedEncoders()[0].Format;
        // The factory's own format may carry a minptime, which would act as a bound in cases that
        // mean to have none.
        Format.Parameters.erase("minptime");
        for (const auto& [Name, Value] : {std::pair{"ptime", Case.Ptime}, std::pair{"minptime", Case.MinPtime},
                                          std::pair{"maxptime", Case.MaxPtime}})
        {
            if (Value != nullptr)
                Format.Parameters[Name] = Value;
        }
        const TRtcUnique<FAudioEncoder> Encoder = Factory->MakeAudioEncoder(111, Format, {});
        const std::string Label = std::string(Case.Ptime ? Case.Ptime : "-") + " " +
                                  (Case.MinPtime ? Case.MinPtime : "-") + " " + (Case.MaxPtime ? Case.MaxPtime : "-");
        ASSERT_TRUE(Encoder) << Label;
        EXPECT_EQ(Encoder->Num10MsFramesInNextPacket(), Case.Frames) << Label;
        // The packet comes out after exactly that many frames.
        const std::vector<int16_t> Frame(size_t(OpusSamplesPerChannel(10)) * 2, 1000);
        FRtcBytes Encoded;
        size_t Fed = 0;
        // Six frames are the longest packet, 60 ms, so the cap ends the loop even if no packet
        // ever comes out.
        while (Encoded.empty() && Fed < 6)
        {
            // The timestamp advances 480 samples per channel for each 10 ms. With 40 ms packets
            // the first three calls leave Encoded empty and the fourth fills it, so Fed ends at 4.
            Encoder->Encode(uint32_t(Fed * 480), Frame.data(), Frame.size(), Encoded);
            ++Fed;
        }
        EXPECT_EQ(Fed, Case.Frames) << Label;
    }
}
