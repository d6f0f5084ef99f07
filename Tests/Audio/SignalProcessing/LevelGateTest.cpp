/// \file The level gate with a delay of eight groups (32 samples).
#include "Audio/SignalProcessing/LevelGate.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
FLevelGate MakeGate(float Open, float Close)
{
    FLevelGate Gate;
    Gate.SetDelayGroups(8);
    Gate.OpenThreshold = Open;
    Gate.CloseThreshold = Close;
    Gate.Smoothing = 0.0f;
    return Gate;
}

TEST(LevelGate, OpensWithLookBackAndFadesWhenItCloses)
{
    FLevelGate Gate = MakeGate(0.1f, 0.05f);
    std::vector<float> Silence(64, 0.0f), Out(64, -1.0f);
    EXPECT_EQ(Gate.Process(Silence.data(), Out.data(), 64), 0);
    EXPECT_EQ(Gate.Level, 0.0f);
    EXPECT_FALSE(Gate.IsOpen);

    // Amplitude above 8 times the threshold opens on the first group; that group is not written.
    std::vector<float> Loud(64, 1.0f);
    ASSERT_EQ(Gate.Process(Loud.data(), Out.data(), 64), 60);
    EXPECT_TRUE(Gate.IsOpen);
    for (int32 Index = 0; Index < 60; ++Index)
        ASSERT_EQ(Out[Index], Index < 28 ? 0.0f : 1.0f) << Index;

    // Silence now: the delay line still holds loud groups, the level falls to 0 and the last 32 samples fade.
    std::vector<float> Buffer(32, 0.0f);
    ASSERT_EQ(Gate.Process(Buffer.data(), Buffer.data(), 32), 32);
    for (int32 Index = 0; Index < 32; ++Index)
        ASSERT_FLOAT_EQ(Buffer[Index], 1.0f - 0.125f * float(Index / 4)) << Index;
    EXPECT_EQ(Gate.Process(Silence.data(), Out.data(), 64), 0);
}

TEST(LevelGate, LevelBetweenThresholdsRunsTheNextCallOpen)
{
    FLevelGate Gate = MakeGate(0.5f, 0.1f);
    std::vector<float> Middle(32, 0.3f), Out(32, -1.0f);
    EXPECT_EQ(Gate.Process(Middle.data(), Out.data(), 32), 0);
    EXPECT_FALSE(Gate.IsOpen);
    EXPECT_FLOAT_EQ(Gate.Level, 0.3f);
    std::vector<float> Silence(32, 0.0f);
    EXPECT_EQ(Gate.Process(Silence.data(), Out.data(), 32), 32);
    EXPECT_FLOAT_EQ(Out[0], 0.3f);
}

TEST(LevelGate, NonFiniteSamplesAndOddCountsStayInBounds)
{
    FLevelGate Gate = MakeGate(0.1f, 0.05f);
    std::vector<float> In(38, 1.0f), Out(38, -2.0f);
    In[5] = std::nanf("");
    In[9] = -INFINITY;
    Gate.Process(In.data(), Out.data(), 38);
    Gate.Process(In.data(), Out.data(), 38);
    EXPECT_EQ(Out[37], -2.0f); // the remainder of a count that is not a multiple of 4 is not touched
    // Once the bad samples have left the delay line the gate measures again and closes on silence.
    std::vector<float> Silence(64, 0.0f), Quiet(64);
    Gate.Process(Silence.data(), Quiet.data(), 64);
    EXPECT_LT(Gate.Level, 0.05f);
    EXPECT_EQ(Gate.Process(Silence.data(), Quiet.data(), 64), 0);
    FLevelGate Unset;
    EXPECT_EQ(Unset.Process(In.data(), Out.data(), 0), 0);
}
} // namespace
