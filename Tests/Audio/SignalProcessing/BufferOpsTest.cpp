/// \file Gain ramps, mixing, average level and the channel matrices.
#include "Audio/SignalProcessing/BufferOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Holds the gain ramps, the average and the channel matrices to results worked out by hand, and
// the fixed-size matrix forms to the general one. The ramp and average tests run on FBlock, whose
// alignment gives them 16-byte aligned samples, while the matrix tests use plain arrays and
// vectors. Buffers are filled with a known value before each call, so a sample that was wrongly
// written or wrongly left alone shows up.
struct alignas(16) FBlock
{
    float Samples[16];
};

TEST(GainRamp, StepsOncePerGroupByIntegerDivision)
{
    struct FCase
    {
        int32 Count;
        float Start, End;
        std::vector<float> GroupGains;
    };
    // GroupGains has one gain per four samples. For 8 samples from 1 to 0 there are 8 / 4 = 2
    // groups and a step of -0.5, giving 1 and 0.5: the end gain itself is never applied.
    const FCase Cases[] = {
        {8, 1.0f, 0.0f, {1.0f, 0.5f}},
        // 12 / 4 = 3 groups: steps of -1/3, the last group one step short of 0.
        {12, 1.0f, 0.0f, {1.0f, 2.0f / 3.0f, 1.0f / 3.0f}},
        {16, 0.0f, 1.0f, {0.0f, 0.25f, 0.5f, 0.75f}},
        {8, 0.5f, 0.5f + 1e-9f, {0.5f, 0.5f}}, // no change within 1e-8
    };
    for (const FCase& Case : Cases)
    {
        FBlock Block;
        std::fill(std::begin(Block.Samples), std::end(Block.Samples), 2.0f);
        ApplyGainRamp(Block.Samples, Case.Count, Case.Start, Case.End);
        FBlock Mixed;
        std::fill(std::begin(Mixed.Samples), std::end(Mixed.Samples), 1.0f);
        FBlock Source;
        std::fill(std::begin(Source.Samples), std::end(Source.Samples), 2.0f);
        MixInWithGainRamp(Source.Samples, Mixed.Samples, Case.Count, Case.Start, Case.End);
        for (int32 Index = 0; Index < Case.Count; ++Index)
        {
            EXPECT_FLOAT_EQ(Block.Samples[Index], 2.0f * Case.GroupGains[Index / 4]) << Case.Count << " " << Index;
            EXPECT_FLOAT_EQ(Mixed.Samples[Index], 1.0f + 2.0f * Case.GroupGains[Index / 4]) << Index;
        }
        // Samples past Count must keep their fill of 2, which catches a ramp that runs on to the
        // end of the block.
        for (int32 Index = Case.Count; Index < 16; ++Index)
            EXPECT_EQ(Block.Samples[Index], 2.0f);
    }
}

TEST(GainRamp, SilentStartClearsOrAddsNothing)
{
    // A NaN start has to act like zero gain. Multiplying by it would leave NaN in the buffer, and
    // NaN fails both equality checks below.
    for (float Start : {0.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        FBlock Block;
        std::fill(std::begin(Block.Samples), std::end(Block.Samples), 3.0f);
        ApplyGainRamp(Block.Samples, 16, Start, Start);
        for (float Sample : Block.Samples)
            EXPECT_EQ(Sample, 0.0f);
        FBlock Destination, Source;
        std::fill(std::begin(Destination.Samples), std::end(Destination.Samples), 3.0f);
        std::fill(std::begin(Source.Samples), std::end(Source.Samples), 5.0f);
        MixInWithGainRamp(Source.Samples, Destination.Samples, 16, Start, Start);
        for (float Sample : Destination.Samples)
            EXPECT_EQ(Sample, 3.0f);
    }
}

TEST(AverageAbsolute, MeanOfMagnitudes)
{
    // Over eight samples the mean is (4 * 1 + 4 * 0.5) / 8 = 0.75. A count of zero must give 0 and
    // not the NaN of 0 / 0.
    const FBlock Block{{1, -1, 1, -1, 0.5f, -0.5f, 0.5f, -0.5f}};
    EXPECT_FLOAT_EQ(AverageAbsoluteValue(Block.Samples, 4), 1.0f);
    EXPECT_FLOAT_EQ(AverageAbsoluteValue(Block.Samples, 8), 0.75f);
    EXPECT_EQ(AverageAbsoluteValue(Block.Samples, 0), 0.0f);
}

TEST(ChannelMatrix, ClosedForms)
{
    const float Swap[4] = {0, 1, 1, 0};
    const float Stereo[4] = {0.25f, -0.5f, 1.0f, 2.0f};
    float Out[4] = {};
    ChannelMatrix2x2(Stereo, Out, 2, Swap);
    EXPECT_EQ(std::vector<float>(Out, Out + 4), (std::vector<float>{-0.5f, 0.25f, 2.0f, 1.0f}));

    const float Gains1x6[6] = {1, 1, 0, 0, 0, 0};
    const float Mono[2] = {0.5f, 0.25f};
    float Six[12];
    // The fill of 9 proves that outputs with zero gain are overwritten with 0, not skipped.
    std::fill(std::begin(Six), std::end(Six), 9.0f);
    ChannelMatrix1x6(Mono, Six, 2, Gains1x6);
    EXPECT_EQ(std::vector<float>(Six, Six + 12),
              (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0, 0.25f, 0.25f, 0, 0, 0, 0}));
}

TEST(ChannelMatrix, GeneralFormEqualsEverySpecialisedForm)
{
    using FForm = void (*)(const float*, float*, int32, const float*);
    struct FCase
    {
        int32 In, Out;
        FForm Form;
    };
    const FCase Cases[] = {{1, 2, ChannelMatrix1x2}, {2, 2, ChannelMatrix2x2}, {1, 4, ChannelMatrix1x4},
                           {2, 4, ChannelMatrix2x4}, {1, 6, ChannelMatrix1x6}, {2, 6, ChannelMatrix2x6},
                           {1, 8, ChannelMatrix1x8}, {2, 8, ChannelMatrix2x8}};
    // The fixed seed repeats the same inputs and gains on every run, so a failure can be
    // reproduced.
    std::mt19937 Random(3);
    std::uniform_real_distribution<float> Uniform(-1.0f, 1.0f);
    for (const FCase& Case : Cases)
    {
        // 10 frames: the four-frame forms also take their one-at-a-time tail.
        const int32 Frames = 10;
        std::vector<float> Input(Frames * Case.In), Gains(Case.In * Case.Out);
        for (float& Value : Input)
            Value = Uniform(Random);
        for (float& Value : Gains)
            Value = Uniform(Random);
        // Offset by one float: the channel forms need no alignment.
        std::vector<float> Special(Frames * Case.Out + 1, 7.0f), General(Frames * Case.Out, 7.0f);
        Case.Form(Input.data(), Special.data() + 1, Frames, Gains.data());
        ChannelMatrixNxM(Case.In, Case.Out, Input.data(), General.data(), Frames, Gains.data());
        // The comparison is exact, so a specialised form that rounds differently from the general
        // one fails here, even if the difference is inaudible.
        EXPECT_EQ(std::vector<float>(Special.begin() + 1, Special.end()), General) << Case.In << "x" << Case.Out;
    }
}
} // namespace
