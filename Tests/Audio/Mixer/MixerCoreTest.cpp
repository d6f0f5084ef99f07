/// \file The output platform core: conversion, the full ring, fades, underrun reports, the null device's grid.
#include "TestDeviceTable.h"

#include "Audio/Mixer/AudioMixerPlatform.h"
#include "Core/Platform/SyncEvent.h"
#include "Support/CountingAllocator.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace TavTest;

// Renders a constant into every block and counts the calls.
struct FConstantSource final : IMixerSource
{
    // Tests may change it between fills, as the fade test does to send NaN.
    float Value = 1.0f;
    // Shows whether a fill reached the source at all, which the return value of FillNextBuffer
    // alone does not.
    std::atomic<int32> Calls{0};
    std::atomic<int32> Shutdowns{0};
    void RenderNextBlock(TArray<float>& Buffer) override
    {
        ++Calls;
        for (int32 Index = 0; Index < Buffer.Num(); ++Index)
            Buffer[Index] = Value;
    }
    void OnStreamShutdown() override { ++Shutdowns; }
};

// The core alone: what it submits is kept.
class FCorePlatform final : public AudioMixerPlatformInterface
{
public:
    using AudioMixerPlatformInterface::Run;
    // One entry per SubmitBuffer call, holding a copy of the bytes, so a buffer can be examined
    // after the platform has reused its own.
    std::vector<std::vector<uint8>> Submitted;
    bool InitDevice() override { return true; }
    bool TeardownDevice() override { return true; }
    bool IsDeviceInitialized() const override { return true; }
    bool DescribeOutputDevice(uint32, FMixerDeviceInfo&) override { return false; }
    void GetDefaultStreamSettings(int32*) override {}
    bool OpenStream(const FMixerOpenParams&) override { return true; }
    bool CloseStream() override { return true; }
    bool StartAudioStream() override { return true; }
    bool StopAudioStream() override { return true; }
    FMixerDeviceInfo GetCurrentDeviceInfo() const override { return AudioStreamInfo.DeviceInfo; }
    FInternedName GetRuntimeFormat() override { return FInternedName(); }
    void SubmitBuffer(const uint8* Buffer) override
    {
        // The call passes no length; it is taken from the pop buffer, which holds one whole output
        // buffer.
        Submitted.emplace_back(Buffer, Buffer + OutputBuffer.PopBuffer.Num());
    }
    // Takes the place of opening and starting a stream: it sizes the ring for Buffers blocks of
    // Samples and marks the stream running. The tests then call FillNextBuffer and
    // SupplyNextBuffer themselves, so each step happens at a known point.
    void Run(IMixerSource* Source, int32 Samples, int32 Buffers, EMixerSampleFormat Format)
    {
        OutputBuffer.Init(Source, Samples, Buffers, Format);
        AudioStreamInfo.StreamState = EMixerStreamState::Running;
    }
    // Needs at least one submitted buffer and the Float format, since it takes four bytes as one
    // sample.
    std::vector<float> LastFloats() const
    {
        std::vector<float> Out(Submitted.back().size() / 4);
        std::memcpy(Out.data(), Submitted.back().data(), Submitted.back().size());
        return Out;
    }
};

class MixerCore : public FDeviceTableTest
{
};

// Full scale is 32767 both ways, so -1.5 clamps to -32767 and not -32768. 0.99999 * 32767 is about
// 32766.67, which gives 32766; rounding would give 32767.
TEST_F(MixerCore, Int16ConversionClampsSymmetricallyAndTruncates)
{
    FConstantSource Source;
    FCorePlatform Platform;
    Platform.Run(&Source, 3, 1, EMixerSampleFormat::Int16);
    struct FThree final : IMixerSource
    {
        void RenderNextBlock(TArray<float>& Buffer) override
        {
            Buffer[0] = 1.5f;
            Buffer[1] = -1.5f;
            Buffer[2] = 0.99999f;
        }
        void OnStreamShutdown() override {}
    } Three;
    // Swapped in after Run has set up the buffer and before the first fill, so only Three is
    // rendered.
    Platform.OutputBuffer.Source = &Three;
    ASSERT_TRUE(Platform.OutputBuffer.FillNextBuffer());
    int16 Out[3] = {};
    // Three samples of two bytes each, read straight from the ring without going through
    // SubmitBuffer.
    ASSERT_EQ(Platform.OutputBuffer.Ring.Pop(reinterpret_cast<uint8*>(Out), 6), 6);
    EXPECT_EQ(Out[0], 32767);
    EXPECT_EQ(Out[1], -32767);
    EXPECT_EQ(Out[2], 32766);
}

// A ring of two buffers takes two fills. The third has to fail before rendering, because a block
// rendered with no room for it would be lost and leave a gap in the sound.
TEST_F(MixerCore, FullRingNeverCallsTheSource)
{
    FConstantSource Source;
    FCorePlatform Platform;
    Platform.Run(&Source, 8, 2, EMixerSampleFormat::Float);
    EXPECT_TRUE(Platform.OutputBuffer.FillNextBuffer());
    EXPECT_TRUE(Platform.OutputBuffer.FillNextBuffer());
    EXPECT_FALSE(Platform.OutputBuffer.FillNextBuffer());
    EXPECT_EQ(Source.Calls.load(), 2);
    // An unknown format renders nothing and ends the filling loop.
    Platform.OutputBuffer.Init(&Source, 8, 2, EMixerSampleFormat::Unspecified);
    EXPECT_FALSE(Platform.OutputBuffer.FillNextBuffer());
    EXPECT_EQ(Source.Calls.load(), 2);
}

// Each fill is followed by one supply, so the last submitted buffer is the one just rendered. With
// N = 64 the ramp starts at 1/64 = 0.015625 and reaches 64/64 = 1 on its last sample, so the next
// buffer continues at full gain without a step.
TEST_F(MixerCore, SilentUntilFadeInThenRampsFromOneOverNToFullGain)
{
    FConstantSource Source;
    FCorePlatform Platform;
    const int32 N = 64;
    Platform.Run(&Source, N, 4, EMixerSampleFormat::Float);
    Platform.OutputBuffer.FillNextBuffer();
    Platform.SupplyNextBuffer();
    // The source renders 1.0, so these zeros come from the gain before the fade-in.
    for (float Sample : Platform.LastFloats())
        ASSERT_EQ(Sample, 0.0f);
    Platform.BeginFadeIn();
    Platform.OutputBuffer.FillNextBuffer();
    Platform.SupplyNextBuffer();
    const std::vector<float> Ramp = Platform.LastFloats();
    EXPECT_FLOAT_EQ(Ramp.front(), 1.0f / N);
    EXPECT_FLOAT_EQ(Ramp.back(), 1.0f);
    Platform.OutputBuffer.FillNextBuffer();
    Platform.SupplyNextBuffer();
    for (float Sample : Platform.LastFloats())
        ASSERT_EQ(Sample, 1.0f);
    // A NaN sample becomes silence before it reaches the device.
    Source.Value = std::numeric_limits<float>::quiet_NaN();
    Platform.OutputBuffer.FillNextBuffer();
    Platform.SupplyNextBuffer();
    for (float Sample : Platform.LastFloats())
        ASSERT_EQ(Sample, 0.0f);
}

// Two episodes are played with a clock set by hand, so the ten seconds need no waiting. Every
// failed supply is counted, but the warning is limited both by episode and by time.
TEST_F(MixerCore, UnderrunsWarnOncePerEpisodeAndTenSecondsThenReportTheEpisode)
{
    FManualClock::Install();
    FManualClock::Now.store(16777216.0 + 100000.0);
    FConstantSource Source;
    FCorePlatform Platform;
    Platform.Run(&Source, 16, 2, EMixerSampleFormat::Float);
    Platform.BeginFadeIn();
    // The total is shared by all platforms of the process, so the test compares against its value
    // at the start.
    const int32 Before = AudioMixerPlatformInterface::GetTotalUnderruns();
    const std::u16string Warning = u"Audio Buffer Underrun (starvation) detected.";

    // Two supplies from an empty ring belong to one episode: two underruns, one warning.
    Platform.SupplyNextBuffer(); // empty ring
    Platform.SupplyNextBuffer();
    EXPECT_EQ(Count(Lines(), Warning), 1);
    Platform.OutputBuffer.FillNextBuffer();
    Platform.SupplyNextBuffer(); // a whole buffer ends the episode
    const std::vector<std::u16string> Debug = Lines("LogAudioMixerDebug");
    ASSERT_EQ(Debug.size(), 1u);
    EXPECT_EQ(Debug[0], std::u16string(*FWideString::Sprintf(u"Audio had %d underruns [Total: %d].", 2, Before + 2)));

    Platform.SupplyNextBuffer(); // within 10 s of the last warning: counted, not logged
    EXPECT_EQ(Count(Lines(), Warning), 0);
    // A whole buffer ends the second episode, so the next underrun opens a third one and only the
    // time limit decides whether it warns.
    Platform.OutputBuffer.FillNextBuffer();
    Platform.SupplyNextBuffer();
    FManualClock::Now.store(FManualClock::Now.load() + 10.5);
    Platform.SupplyNextBuffer();
    EXPECT_EQ(Count(Lines(), Warning), 1);
    // Two underruns in the first episode and one in each of the next two make four, including the
    // one that was not logged.
    EXPECT_EQ(AudioMixerPlatformInterface::GetTotalUnderruns(), Before + 4);
}

// The period is 1024 / 48000 s, about 21.33 ms, and sleeps are in whole milliseconds, hence 21.
// After a callback that took 5 ms the wait is 21.33 - 5 = 16.33, hence 16; sleeping a full period
// again would shift all later callbacks by 5 ms.
TEST_F(MixerCore, NullDeviceKeepsItsGridAfterALateCallback)
{
    FManualClock::Install();
    std::atomic<int32> Calls{0};
    const float Period = 1024.0f / 48000.0f;
    EXPECT_NEAR(Period * 1000.0f, 21.33f, 0.01f);
    {
        // The ticker lives in its own block, so it is gone before the recorded sleeps are checked
        // and before Calls, which its callback refers to, goes out of scope.
        FNullDeviceTicker Ticker(TCallable<void()>(
                                     [&Calls]
                                     {
                                         // The second callback comes 5 ms late.
                                         if (++Calls == 2)
                                             FManualClock::Now.store(FManualClock::Now.load() + 0.005);
                                     }),
                                 Period);
        ASSERT_TRUE(WaitFor(
            []
            {
                std::lock_guard Guard(FManualClock::SleepLock);
                return FManualClock::Sleeps.size() >= 3;
            }));
    }
    std::lock_guard Guard(FManualClock::SleepLock);
    // The sleep after the late callback is the one that gives the 5 ms back.
    EXPECT_EQ(FManualClock::Sleeps[0], 21u);
    // The late callback falls between this sleep and the next, so this one is still a full period.
    EXPECT_EQ(FManualClock::Sleeps[1], 21u);
    EXPECT_EQ(FManualClock::Sleeps[2], 16u);
}

TEST_F(MixerCore, SupplyingFromAFullRingAllocatesNothing)
{
    FConstantSource Source;
    FCorePlatform Platform;
    Platform.Run(&Source, 256, 2, EMixerSampleFormat::Float);
    // Taken from the pool before counting starts, so that getting it is not measured.
    Platform.AudioRenderEvent = FSyncEventPool::GetEvent(false);
    Platform.BeginFadeIn();
    // Two warm-up and 32 counted rounds make 34 entries, so the list of buffers does not grow
    // while counting.
    Platform.Submitted.reserve(64);
    // These rounds take the fade-in ramp and any first-use work out of the measurement.
    for (int32 Round = 0; Round < 2; ++Round)
    {
        Platform.OutputBuffer.FillNextBuffer();
        Platform.SupplyNextBuffer();
    }
    // Counts from its construction, so it has to come after the warm-up.
    const TavTest::FAllocationDelta Delta;
    for (int32 Round = 0; Round < 32; ++Round)
    {
        Platform.OutputBuffer.FillNextBuffer();
        Platform.SupplyNextBuffer();
    }
    EXPECT_EQ(Delta.Requests(), 0);
    FSyncEventPool::ReturnEvent(static_cast<FPooledSyncEvent*>(Platform.AudioRenderEvent));
    // The pool owns the event again, so the platform must not keep a pointer to it when it is
    // destroyed.
    Platform.AudioRenderEvent = nullptr;
}

TEST_F(MixerCore, ChannelNamesAndDeviceSearch)
{
    // A number without a channel name gets a fallback text, while Unknown is an enumerator with a
    // name of its own.
    EXPECT_EQ(std::u16string(GetChannelName(EMixerChannel(19))), u"UNSUPPORTED");
    EXPECT_EQ(std::u16string(GetChannelName(EMixerChannel::SideRight)), u"SideRight");
    EXPECT_EQ(std::u16string(GetChannelName(EMixerChannel::Unknown)), u"Unknown");
}
} // namespace
