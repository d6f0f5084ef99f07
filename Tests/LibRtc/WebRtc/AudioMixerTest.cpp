/// \file The remote-audio mixer: three senders sum exactly while they fit and saturate instead of wrapping, and the
/// mix keeps a tone's frequency and level through the resampler to another playout rate.
#include "LibRtc/WebRtc/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace LibRtc;

namespace
{
constexpr double MixerTestPi = 3.14159265358979323846;

// One 10 ms stereo frame with the same value in both channels. First is the index of its first
// sample in the whole tone, so frames made with First 0, 480, 960 join without a phase step.
std::vector<int16_t> MixerTone(double Hz, double Amplitude, int64_t First)
{
    std::vector<int16_t> Frame(FAudioMixer::MixFrameSamplesPerChannel * 2);
    for (int I = 0; I < FAudioMixer::MixFrameSamplesPerChannel; ++I)
        Frame[2 * I] = Frame[2 * I + 1] =
            int16_t(Amplitude * std::sin(2 * MixerTestPi * Hz * double(First + I) / FAudioMixer::MixRate));
    return Frame;
}
} // namespace

TEST(AudioMixer, ThreeSendersSumExactlyOrSaturate)
{
    FAudioMixer Mixer;
    ASSERT_TRUE(Mixer.Start(48000, 2));
    // The peaks add up to at most 3 * 8000 = 24000, which fits in 16 bits, so the sum must be
    // exact at every sample.
    const std::vector<int16_t> A = MixerTone(300, 8000, 0), B = MixerTone(1000, 8000, 0), C = MixerTone(2500, 8000, 0);
    const int16_t* Streams[] = {A.data(), B.data(), C.data()};
    std::vector<int16_t> Out(A.size());
    ASSERT_EQ(Mixer.MixFrame(Streams, 3, Out.data()), 480);
    for (size_t I = 0; I < Out.size(); ++I)
        ASSERT_EQ(Out[I], A[I] + B[I] + C[I]) << I;

    const std::vector<int16_t> Loud = MixerTone(1000, 20000, 0);
    const int16_t* LoudStreams[] = {Loud.data(), Loud.data(), Loud.data()};
    ASSERT_EQ(Mixer.MixFrame(LoudStreams, 3, Out.data()), 480);
    for (size_t I = 0; I < Out.size(); ++I)
    {
        // A peak of 20000 sums to 60000 and must come out as 32767; wrapped to 16 bits it would be
        // -5536. Samples up to 10922 in size still fit, so the loop checks both outcomes.
        const int32_t Sum = 3 * int32_t(Loud[I]);
        ASSERT_EQ(Out[I], Sum > 32767 ? 32767 : Sum < -32768 ? -32768 : Sum) << I;
    }
    // No streams is silence.
    ASSERT_EQ(Mixer.MixFrame(nullptr, 0, Out.data()), 480);
    // Out still held the loud mix, about 15500 at this index, so a zero shows that the call
    // overwrote it.
    EXPECT_EQ(Out[100], 0);
}

TEST(AudioMixer, ResampledToneKeepsFrequencyAndLevel)
{
    for (const auto& [Rate, Channels] : {std::pair{44100, 1}, std::pair{16000, 2}, std::pair{48000, 1}})
    {
        FAudioMixer Mixer;
        // One mixer takes all 100 frames, so a break at a frame boundary would lower the tone's
        // share below.
        ASSERT_TRUE(Mixer.Start(Rate, Channels));
        std::vector<int16_t> Played;
        for (int Frame = 0; Frame < 100; ++Frame)
        {
            const std::vector<int16_t> Tone = MixerTone(1000, 10000, int64_t(Frame) * 480);
            const int16_t* Streams[] = {Tone.data()};
            std::vector<int16_t> Out(size_t(Rate / 100 * Channels));
            ASSERT_EQ(Mixer.MixFrame(Streams, 1, Out.data()), Rate / 100);
            Played.insert(Played.end(), Out.begin(), Out.end());
        }
        // Past the resampler's delay: one channel's power at 1 kHz and its level.
        double Re = 0, Im = 0, Total = 0;
        // Skips 100 ms and leaves 0.9 s, 900 whole periods of 1 kHz at each rate, so the sums need
        // no window.
        const size_t From = size_t(Rate) / 10;
        const size_t Count = Played.size() / size_t(Channels) - From;
        for (size_t I = From; I < From + Count; ++I)
        {
            const double X = Played[I * size_t(Channels)];
            Re += X * std::cos(2 * MixerTestPi * 1000 * double(I) / Rate);
            Im += X * std::sin(2 * MixerTestPi * 1000 * double(I) / Rate);
            Total += X * X;
        }
        // A pure sine gives 1 here whatever its phase, so the resampler's delay does not matter.
        EXPECT_GT(2 * (Re * Re + Im * Im) / (double(Count) * Total), 0.99) << Rate;
        const double RmsDb = 10 * std::log10(Total / double(Count));
        // Both input channels are equal, so a mono mix that added them without halving would be 6
        // dB too loud and fail.
        EXPECT_NEAR(RmsDb, 10 * std::log10(10000.0 * 10000.0 / 2), 1.0) << Rate;
    }
    FAudioMixer Refusing;
    EXPECT_FALSE(Refusing.Start(7900, 1));
    EXPECT_FALSE(Refusing.Start(48000, 3));
    // 10 ms at this rate would be 441.01 samples, not a whole frame.
    EXPECT_FALSE(Refusing.Start(44101, 1));
}
