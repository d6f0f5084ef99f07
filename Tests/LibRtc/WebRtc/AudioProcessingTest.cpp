/// \file The capture side's processing on the real library: noise suppression lowers a white-noise floor while a
/// tone in bursts stays, and frames at rates it does not take pass unchanged.
#include "LibRtc/WebRtc/AudioProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Vell::WebRtc;

namespace
{
constexpr double ProcessingPi = 3.14159265358979323846;

struct FToneAndFloor
{
    double ToneDb;
    double FloorDb;
};

constexpr int ProcessingFrames = 400;
bool ProcessingToneOn(int Frame) { return Frame % 50 < 30; }

// Over the last second, one channel: the tone's power in its bursts (1 kHz is an exact bin of a 10 ms frame), and
// the power between them.
FToneAndFloor MeasureToneAndFloor(const std::vector<int16_t>& Stereo)
{
    double Tone = 0, Floor = 0;
    int ToneFrames = 0, FloorFrames = 0;
    // Past the first frames of each burst and gap, where the suppressor follows the change.
    for (int Frame = ProcessingFrames - 100; Frame < ProcessingFrames; ++Frame)
    {
        const int InPhase = Frame % 50;
        if (InPhase < 5 || (InPhase >= 30 && InPhase < 35))
            continue;
        double Re = 0, Im = 0, Total = 0;
        for (int I = 0; I < 480; ++I)
        {
            const double X = Stereo[size_t(2 * (Frame * 480 + I))];
            Re += X * std::cos(2 * ProcessingPi * 1000 * double(Frame * 480 + I) / 48000);
            Im += X * std::sin(2 * ProcessingPi * 1000 * double(Frame * 480 + I) / 48000);
            Total += X * X;
        }
        if (ProcessingToneOn(Frame))
        {
            Tone += 2 * (Re * Re + Im * Im) / (480.0 * 480.0);
            ++ToneFrames;
        }
        else
        {
            Floor += Total / 480.0;
            ++FloorFrames;
        }
    }
    return {10 * std::log10(Tone / ToneFrames + 1e-9), 10 * std::log10(Floor / FloorFrames + 1e-9)};
}
} // namespace

TEST(AudioProcessing, NoiseSuppressionLowersTheFloorAndKeepsTheTone)
{
    FAudioProcessing Processing;
    FAudioProcessingConfig Config;
    Config.bNoiseSuppression = true;
    ASSERT_TRUE(Processing.Start(Config));
    std::mt19937 Random(99);
    std::normal_distribution<double> Noise(0, 600);
    std::vector<int16_t> Input;
    std::vector<int16_t> Output;
    for (int Frame = 0; Frame < ProcessingFrames; ++Frame)
    {
        int16_t Pcm[960];
        for (int I = 0; I < 480; ++I)
        {
            // Bursts of 300 ms with 200 ms between, as speech comes: a steady tone would pass for noise.
            const double Gate = ProcessingToneOn(Frame) ? 1.0 : 0.0;
            const double Tone = Gate * 6000 * std::sin(2 * ProcessingPi * 1000 * double(Frame * 480 + I) / 48000);
            Pcm[2 * I] = Pcm[2 * I + 1] = int16_t(std::clamp(Tone + Noise(Random), -32768.0, 32767.0));
        }
        Input.insert(Input.end(), Pcm, Pcm + 960);
        ASSERT_TRUE(Processing.ProcessCapture(Pcm, 480, 2, 48000));
        Output.insert(Output.end(), Pcm, Pcm + 960);
        Processing.AnalyzeRender(Pcm, 480, 2, 48000);
    }
    const FToneAndFloor Before = MeasureToneAndFloor(Input);
    const FToneAndFloor After = MeasureToneAndFloor(Output);
    EXPECT_LE(After.FloorDb, Before.FloorDb - 6.0) << Before.FloorDb << " -> " << After.FloorDb;
    EXPECT_NEAR(After.ToneDb, Before.ToneDb, 3.0);

    // 44.1 kHz is no rate of the library's: the frame passes as it came.
    int16_t Odd[882];
    for (int I = 0; I < 882; ++I)
        Odd[I] = int16_t(I);
    EXPECT_FALSE(Processing.ProcessCapture(Odd, 441, 2, 44100));
    EXPECT_EQ(Odd[881], 881);
    // A frame that is not 10 ms is refused too.
    EXPECT_FALSE(Processing.ProcessCapture(Odd, 400, 2, 48000));
}
