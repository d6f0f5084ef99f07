/// \file The capture side's processing on the real library: noise suppression lowers a white-noise floor while a
/// tone in bursts stays, and frames at rates it does not take pass unchanged; voices talking at once pass where the
/// playout has no way back into the capture, echo is found and cancelled where it has; quiet speech after digital
/// silence, or speech from the first frame while the suppressor still learns, is not taken for noise; a held sound is
/// not stepped down when the suppressor goes to full strength, which waits for a pause.
#include "LibRtc/WebRtc/AudioProcessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

using namespace LibRtc;

namespace
{
constexpr double ProcessingPi = 3.14159265358979323846;

struct FToneAndFloor
{
    double ToneDb;
    double FloorDb;
};

// Seven seconds: the suppressor is gentle for its first five.
constexpr int ProcessingFrames = 700;
bool ProcessingToneOn(int Frame)
{
    return Frame % 50 < 30;
}

// Over the second before End, one channel: the tone's power in its bursts (1 kHz is an exact bin of a 10 ms frame),
// and the power between them.
FToneAndFloor MeasureToneAndFloor(const std::vector<int16_t>& Stereo, int End)
{
    double Tone = 0, Floor = 0;
    int ToneFrames = 0, FloorFrames = 0;
    // Past the first frames of each burst and gap, where the suppressor follows the change.
    for (int Frame = End - 100; Frame < End; ++Frame)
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
    // Gentle while it learns (the fourth second), at full strength once it has (the seventh).
    for (const auto& [End, LeastDb] : {std::pair{400, 3.0}, std::pair{ProcessingFrames, 6.0}})
    {
        const FToneAndFloor Before = MeasureToneAndFloor(Input, End);
        const FToneAndFloor After = MeasureToneAndFloor(Output, End);
        EXPECT_LE(After.FloorDb, Before.FloorDb - LeastDb) << End << ": " << Before.FloorDb << " -> " << After.FloorDb;
        EXPECT_NEAR(After.ToneDb, Before.ToneDb, 3.0) << End;
        std::printf("floor %.1f -> %.1f dB, tone %.1f -> %.1f dB by frame %d\n", Before.FloorDb, After.FloorDb,
                    Before.ToneDb, After.ToneDb, End);
    }

    // 44.1 kHz is no rate of the library's: the frame passes as it came.
    int16_t Odd[882];
    for (int I = 0; I < 882; ++I)
        Odd[I] = int16_t(I);
    EXPECT_FALSE(Processing.ProcessCapture(Odd, 441, 2, 44100));
    EXPECT_EQ(Odd[881], 881);
    // A frame that is not 10 ms is refused too.
    EXPECT_FALSE(Processing.ProcessCapture(Odd, 400, 2, 48000));
}

namespace
{
// A voice-like signal: a few harmonics of F0 under a syllable-rate envelope, in phrases of Phrase frames with
// Gap frames of digital silence between, as a file or a game's frames bring it.
struct FVoice
{
    double F0;
    double Amplitude;
    int Phrase;
    int Gap;
    int Offset;
    // Syllables and pitch movement of each voice's own pace.
    double SyllableHz = 3.7;
    double VibratoHz = 0.7;

    double At(int Frame, int Sample) const
    {
        const int InCycle = (Frame + Offset) % (Phrase + Gap);
        if (InCycle >= Phrase)
            return 0.0;
        const double T = double((Frame + Offset) * 480 + Sample) / 48000;
        const double Syllable = 0.55 + 0.45 * std::sin(2 * ProcessingPi * SyllableHz * T);
        double Sum = 0;
        for (int H = 1; H <= 6; ++H)
            Sum +=
                std::sin(2 * ProcessingPi * F0 * (1 + 0.03 * std::sin(2 * ProcessingPi * VibratoHz * T)) * H * T) / H;
        return Amplitude * Syllable * Sum;
    }
    bool Voiced(int Frame) const { return (Frame + Offset) % (Phrase + Gap) < Phrase; }
};

int16_t Pcm16(double Value)
{
    return int16_t(std::clamp(std::lround(Value), -32768l, 32767l));
}

double FramePower(const int16_t* Samples, int Count)
{
    double Sum = 0;
    for (int I = 0; I < Count; ++I)
        Sum += double(Samples[I]) * Samples[I];
    return Sum / Count;
}

FAudioProcessingConfig AllOn()
{
    FAudioProcessingConfig Config;
    Config.bEchoCancellation = Config.bGainControl = Config.bNoiseSuppression = true;
    return Config;
}
} // namespace

// Players talking at once on devices with no echo path: the playout (the others' voices) never comes back in the
// capture, so the canceller keeps out and the near end passes at the level it has without anyone else talking.
TEST(AudioProcessing, DoubleTalkWithoutEchoKeepsTheNearEnd)
{
    const FVoice Near{140, 3000, 120, 40, 0};
    const FVoice Second{197, 3000, 90, 50, 17, 4.3, 0.53};
    const FVoice Third{103, 2500, 150, 30, 61, 3.1, 0.91};
    const std::vector<std::vector<FVoice>> FarEnds = {{}, {Second}, {Second, Third}};
    constexpr int Frames = 1200;
    std::vector<std::vector<double>> Levels;
    for (const std::vector<FVoice>& Far : FarEnds)
    {
        FAudioProcessing Processing;
        ASSERT_TRUE(Processing.Start(AllOn()));
        std::vector<double> Level;
        bool bEverCancelling = false;
        for (int Frame = 0; Frame < Frames; ++Frame)
        {
            int16_t Playout[960];
            for (int I = 0; I < 480; ++I)
            {
                double Sum = 0;
                for (const FVoice& Voice : Far)
                    Sum += Voice.At(Frame, I);
                Playout[2 * I] = Playout[2 * I + 1] = Pcm16(Sum);
            }
            Processing.AnalyzeRender(Playout, 480, 2, 48000);
            int16_t Capture[480];
            for (int I = 0; I < 480; ++I)
                Capture[I] = Pcm16(Near.At(Frame, I));
            ASSERT_TRUE(Processing.ProcessCapture(Capture, 480, 1, 48000));
            bEverCancelling = bEverCancelling || Processing.IsCancellingEcho();
            Level.push_back(FramePower(Capture, 480));
        }
        EXPECT_FALSE(bEverCancelling) << Far.size() << " far-end voices";
        Levels.push_back(std::move(Level));
    }
    // After the first two seconds (gain control settling), every voiced frame of the near end is within 3 dB of
    // what it is with nobody else talking.
    for (size_t Case = 1; Case < FarEnds.size(); ++Case)
    {
        int Off = 0, Voiced = 0;
        for (int Frame = 200; Frame < Frames; ++Frame)
        {
            if (Near.Voiced(Frame) && Near.Voiced(Frame - 3))
            {
                ++Voiced;
                const double Db = 10 * std::log10((Levels[Case][size_t(Frame)] + 1) / (Levels[0][size_t(Frame)] + 1));
                Off += std::fabs(Db) > 3.0;
            }
        }
        EXPECT_LE(Off, Voiced / 50) << FarEnds[Case].size() << " far-end voices: " << Off << " of " << Voiced
                                    << " voiced frames moved by more than 3 dB";
    }
}

// Where the playout does come back (a loudspeaker 80 ms and 10 dB away), the canceller starts within two seconds and
// takes the echo down.
TEST(AudioProcessing, EchoIsFoundAndCancelled)
{
    const FVoice Far{180, 4000, 110, 40, 0};
    FAudioProcessing Processing;
    FAudioProcessingConfig Config = AllOn();
    Config.bGainControl = false;
    ASSERT_TRUE(Processing.Start(Config));
    std::vector<int16_t> Played;
    int FirstCancelling = -1;
    double In = 0, Out = 0;
    for (int Frame = 0; Frame < 800; ++Frame)
    {
        int16_t Playout[480];
        for (int I = 0; I < 480; ++I)
            Playout[I] = Pcm16(Far.At(Frame, I));
        Processing.AnalyzeRender(Playout, 480, 1, 48000);
        Played.insert(Played.end(), Playout, Playout + 480);
        int16_t Capture[480];
        for (int I = 0; I < 480; ++I)
        {
            const long Back = long(Played.size()) - 480 + I - 3840;
            Capture[I] = Back >= 0 ? int16_t(Played[size_t(Back)] * 0.3) : 0;
        }
        const double Before = FramePower(Capture, 480);
        ASSERT_TRUE(Processing.ProcessCapture(Capture, 480, 1, 48000));
        if (FirstCancelling < 0 && Processing.IsCancellingEcho())
            FirstCancelling = Frame;
        if (Frame >= 700)
        {
            In += Before;
            Out += FramePower(Capture, 480);
        }
    }
    ASSERT_GE(FirstCancelling, 0) << "the echo was never found";
    EXPECT_LE(FirstCancelling, 200);
    EXPECT_TRUE(Processing.IsCancellingEcho());
    EXPECT_LE(10 * std::log10((Out + 1) / (In + 1)), -20.0);
}

namespace
{
// Of Voice's voiced frames from From to Frames (each at least 50 ms into its phrase), those that noise suppression
// leaves more than 10 dB below their level with no suppression, and how many there were.
std::pair<int, int> FramesTakenForNoise(const FVoice& Voice, int From, int Frames)
{
    FAudioProcessing Plain, Suppressing;
    FAudioProcessingConfig Config;
    EXPECT_TRUE(Plain.Start(Config));
    Config.bNoiseSuppression = true;
    EXPECT_TRUE(Suppressing.Start(Config));
    int TooQuiet = 0, Voiced = 0;
    for (int Frame = 0; Frame < Frames; ++Frame)
    {
        int16_t A[480], B[480];
        for (int I = 0; I < 480; ++I)
            A[I] = B[I] = Pcm16(Voice.At(Frame, I));
        EXPECT_TRUE(Plain.ProcessCapture(A, 480, 1, 48000));
        EXPECT_TRUE(Suppressing.ProcessCapture(B, 480, 1, 48000));
        if (Frame >= From && Voice.Voiced(Frame) && Voice.Voiced(Frame - 5))
        {
            ++Voiced;
            TooQuiet += 10 * std::log10((FramePower(B, 480) + 1) / (FramePower(A, 480) + 1)) < -10.0;
        }
    }
    return {TooQuiet, Voiced};
}
} // namespace

// Quiet speech between stretches of digital silence: past its first two seconds, noise suppression leaves all but a
// few voiced frames within 10 dB of their level with no suppression (fed digital silence as it came, it took a fifth
// of them for noise).
TEST(AudioProcessing, NoiseSuppressionKeepsQuietSpeechAfterDigitalSilence)
{
    const auto [TooQuiet, Voiced] = FramesTakenForNoise(FVoice{160, 300, 60, 60, 0}, 200, 1200);
    EXPECT_LE(TooQuiet, Voiced / 20) << TooQuiet << " of " << Voiced << " voiced frames more than 10 dB too quiet";
}

// Speech from the very first frame: while the suppressor's speech model is still its defaults it must not take
// voiced frames for noise (at full strength from the start it took a fifth of them down by more than 10 dB).
TEST(AudioProcessing, NoiseSuppressionKeepsSpeechWhileItLearns)
{
    const auto [TooQuiet, Voiced] = FramesTakenForNoise(FVoice{120, 4000, 140, 35, 0, 4.1, 0.6}, 0, 500);
    EXPECT_LE(TooQuiet, Voiced / 50) << TooQuiet << " of " << Voiced << " voiced frames more than 10 dB too quiet";
}

// A held tone is what the suppressor holds for noise: going to its full strength takes it down by some 16 dB at once.
// That step is kept out of a sound that goes on (a held tone lost 14 dB halfway through a take) and made in a pause,
// or after 30 s without one.
TEST(AudioProcessing, NoiseSuppressionGoesToFullStrengthOnlyInAPause)
{
    FAudioProcessing Processing;
    FAudioProcessingConfig Config;
    Config.bNoiseSuppression = true;
    ASSERT_TRUE(Processing.Start(Config));
    // The tone's level (dB) in each 100-frame window; 1 kHz is an exact bin of a 10 ms frame.
    std::vector<double> Windows;
    double Re = 0, Im = 0;
    for (int Frame = 0; Frame < 3200; ++Frame)
    {
        int16_t Pcm[480];
        for (int I = 0; I < 480; ++I)
            Pcm[I] = int16_t(6000 * std::sin(2 * ProcessingPi * 1000 * double(Frame * 480 + I) / 48000));
        ASSERT_TRUE(Processing.ProcessCapture(Pcm, 480, 1, 48000));
        for (int I = 0; I < 480; ++I)
        {
            Re += Pcm[I] * std::cos(2 * ProcessingPi * 1000 * double(Frame * 480 + I) / 48000);
            Im += Pcm[I] * std::sin(2 * ProcessingPi * 1000 * double(Frame * 480 + I) / 48000);
        }
        if (Frame % 100 == 99)
        {
            Windows.push_back(10 * std::log10((Re * Re + Im * Im) / (48000.0 * 48000.0) + 1e-9));
            Re = Im = 0;
        }
    }
    // Frames 400-499 against 700-799: no step where the gentle frames end; after 30 s held, the step has come.
    EXPECT_NEAR(Windows[7], Windows[4], 1.5);
    EXPECT_LT(Windows[31], Windows[28] - 6.0);
    std::printf("held tone: %.1f dB before frame 500, %.1f after, %.1f at 30 s, %.1f after\n", Windows[4], Windows[7],
                Windows[28], Windows[31]);
}
