/// \file The volume law: the 16-bit table, the SIMD path against the scalar one over every remainder, and the float
/// ramp of the capture and playback streams.
#include "Sdk/Rtc/Audio/RTCAudioVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

std::vector<int16> Scaled(std::vector<int16> Samples, float Volume)
{
    ApplyAudioVolume(Samples.data(), int32(Samples.size()), Volume);
    return Samples;
}

TEST(RTCAudioVolume, SixteenBitLawTable)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const std::vector<int16> Mixed{20000, -20000, 3, -3, 1, -1, 0, 32767, -32768, 12345, -7};
    struct FCase
    {
        float Volume;
        std::vector<int16> In;
        std::vector<int16> Out;
    };
    const FCase Cases[] = {
        {50.0f, Mixed, Mixed},
        {0.0f, Mixed, std::vector<int16>(Mixed.size(), 0)},
        {NaN, Mixed, std::vector<int16>(Mixed.size(), 0)},
        {-0.1f, Mixed, std::vector<int16>(Mixed.size(), 0)},
        {100.0f,
         {20000, -20000, 3, -3, 16383, -16384, 32767, -32768, 0},
         {32767, -32768, 6, -6, 32766, -32768, 32767, -32768, 0}},
        {150.0f, {20000, -20000, 3, -3, 16383}, {32767, -32768, 6, -6, 32766}},
        // Truncation toward zero on both signs.
        {25.0f, {-3, 3, -1, 1, 20000, -32768, 32767}, {-1, 1, 0, 0, 10000, -16384, 16383}},
        {75.0f, {3, -3, 10000}, {4, -4, 15000}},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Scaled(Case.In, Case.Volume), Case.Out) << "volume " << Case.Volume;
        std::vector<int16> Scalar = Case.In;
        ApplyAudioVolumeScalar(Scalar.data(), int32(Scalar.size()), Case.Volume);
        EXPECT_EQ(Scalar, Case.Out) << "scalar, volume " << Case.Volume;
    }
    EXPECT_EQ(AudioVolumeGain(NaN), 0.0f);
    EXPECT_EQ(AudioVolumeGain(-5.0f), 0.0f);
    EXPECT_EQ(AudioVolumeGain(200.0f), 2.0f);
    EXPECT_EQ(AudioVolumeGain(50.0f), 1.0f);
}

TEST(RTCAudioVolume, SimdEqualsScalarForEveryCountAndVolume)
{
    std::mt19937 Random(127);
    std::uniform_int_distribution<int32> Sample(-32768, 32767);
    std::uniform_real_distribution<float> AnyVolume(0.0f, 120.0f);
    std::vector<float> Volumes{0.0f, 0.5f, 1.0f, 12.5f, 25.0f, 33.3f, 49.99f, 50.01f, 66.6f, 99.9f, 100.0f};
    for (int32 Index = 0; Index < 40; ++Index)
        Volumes.push_back(AnyVolume(Random));
    for (const float Volume : Volumes)
    {
        // Every remainder after the eight- and four-wide steps, plus a 10 ms stereo frame.
        for (const int32 Count : {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 17, 960})
        {
            std::vector<int16> Samples(size_t(Count) + 1);
            for (int16& Value : Samples)
                Value = int16(Sample(Random));
            Samples[0] = Count % 2 ? int16(-32768) : int16(32767);
            std::vector<int16> Scalar = Samples;
            ApplyAudioVolume(Samples.data(), Count, Volume);
            ApplyAudioVolumeScalar(Scalar.data(), Count, Volume);
            ASSERT_EQ(Samples, Scalar) << "volume " << Volume << " count " << Count;
        }
    }
}

TEST(RTCAudioVolume, OnlyTheCountIsTouchedAndNullIsRefused)
{
    std::vector<int16> Samples(12, 1000);
    ApplyAudioVolume(Samples.data(), 9, 100.0f);
    EXPECT_EQ(Samples, (std::vector<int16>{2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 1000, 1000, 1000}));
    ApplyAudioVolume(nullptr, 16, 25.0f);
    ApplyAudioVolume(Samples.data(), -4, 25.0f);
    EXPECT_EQ(Samples[0], 2000);
}

TEST(RTCAudioVolume, SmoothedRampsFromThePreviousGainInBlocksOfFour)
{
    struct FCase
    {
        const char* Name;
        std::vector<float> In;
        float Volume;
        float Previous;
        std::vector<float> Out;
        float Next;
    };
    const FCase Cases[] = {
        // Two blocks from 1 to 2: the first block keeps the previous gain, the step is (2 - 1) / 2.
        {"ramp up",
         std::vector<float>(8, 0.5f),
         100.0f,
         1.0f,
         {0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f},
         2.0f},
        {"at the gain", std::vector<float>(8, 0.5f), 100.0f, 2.0f, std::vector<float>(8, 1.0f), 2.0f},
        // A tail shorter than four samples keeps its block's factor and stops at the buffer's end.
        {"tail", std::vector<float>(6, 1.0f), 25.0f, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f}, 0.5f},
        {"fewer than four", std::vector<float>(3, 1.0f), 25.0f, 1.0f, {1.0f, 1.0f, 1.0f}, 0.5f},
        {"volume 0 at once", std::vector<float>(8, 0.5f), 0.0f, 2.0f, std::vector<float>(8, 0.0f), 0.0f},
        // NaN is a gain of 0, reached through the ramp.
        {"nan ramps down",
         std::vector<float>(8, 1.0f),
         std::numeric_limits<float>::quiet_NaN(),
         1.0f,
         {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f},
         0.0f},
        {"unity untouched", std::vector<float>(4, 0.3f), 50.0f, 2.0f, std::vector<float>(4, 0.3f), 1.0f},
        {"above 100 as 100", std::vector<float>(4, 0.25f), 150.0f, 2.0f, std::vector<float>(4, 0.5f), 2.0f},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<float> Samples = Case.In;
        float Previous = Case.Previous;
        ApplyAudioVolumeSmoothed(Samples.data(), int32(Samples.size()), Case.Volume, Previous);
        EXPECT_EQ(Samples, Case.Out) << Case.Name;
        EXPECT_EQ(Previous, Case.Next) << Case.Name;
    }
}
} // namespace
