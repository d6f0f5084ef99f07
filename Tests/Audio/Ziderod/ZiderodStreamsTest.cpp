/// \file Capture and render streams through their exports on the test device table: buffer sizes, channel
/// conversion, resampling, device fallback, shared device streams and their destruction order.
#include "ZiderodTestSupport.h"

#include <mutex>

namespace
{
using namespace TavTest;

// What the application's capture callback received.
struct FReceived
{
    std::mutex Lock;
    std::vector<int32> Frames;
    std::vector<int32> Channels;
    std::vector<int32> Rates;
    std::vector<float> Samples;
    static void Callback(const TAV_Audio_InputBufferInfo* Info)
    {
        FReceived& Self = *static_cast<FReceived*>(Info->ClientData);
        std::lock_guard Guard(Self.Lock);
        EXPECT_EQ(Info->ApiVersion, 1);
        Self.Frames.push_back(Info->NumFrames);
        Self.Channels.push_back(Info->NumChannels);
        Self.Rates.push_back(Info->SampleRate);
        Self.Samples.insert(Self.Samples.end(), Info->Samples, Info->Samples + Info->NumFrames * Info->NumChannels);
    }
};

class ZiderodStreams : public FZiderodTest
{
protected:
    TAV_HAudioInputStream OpenInput(int32 FramesPerBuffer, int32 Channels, float MaxRate, int32 DeviceIndex = -1,
                                    int32 Version = 3)
    {
        TAV_Audio_InputStreamOptions Options{};
        Options.ApiVersion = Version;
        Options.ClientData = &Received;
        Options.AudioCallback = &FReceived::Callback;
        Options.FramesPerBuffer = FramesPerBuffer;
        Options.NumChannels = Channels;
        Options.DeviceIndex = DeviceIndex;
        Options.MaxSampleRate = MaxRate;
        return TAV_Audio_CreateNewInputStream(&Options);
    }
    FReceived Received;
};

TEST_F(ZiderodStreams, DeviceBlocksOf441FramesReachTheApplicationIn480FrameBuffers)
{
    TAV_HAudioInputStream Stream = OpenInput(480, 0, 48000.0f);
    ASSERT_NE(Stream, nullptr);
    ASSERT_EQ(TAV_Audio_StartInputStream(Stream), TAV_Success);
    std::vector<size_t> Delivered;
    for (int Block = 0; Block < 10; ++Block)
    {
        Capture(std::vector<float>(441 * 2, float(Block)), 2);
        Delivered.push_back(Received.Frames.size());
    }
    // 4410 frames make 9 buffers, none for the first block, at most one per block.
    EXPECT_EQ(Delivered, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (size_t Index = 0; Index < Received.Frames.size(); ++Index)
    {
        EXPECT_EQ(Received.Frames[Index], 480);
        EXPECT_EQ(Received.Channels[Index], 2);
        EXPECT_EQ(Received.Rates[Index], 48000); // not above the maximum: no resampling
    }
    // The samples come through in order: frame 441 is the second block's first.
    EXPECT_EQ(Received.Samples[440 * 2], 0.0f);
    EXPECT_EQ(Received.Samples[441 * 2], 1.0f);
    EXPECT_EQ(TAV_Audio_StopInputStream(Stream), TAV_Success);
    TAV_Audio_InputStreamInfo Info{1, &Received, -1, -1.0f};
    ASSERT_EQ(TAV_Audio_GetInputStreamInfo(Stream, &Info), TAV_Success);
    EXPECT_EQ(Info.NumChannels, 2);
    EXPECT_EQ(Info.SampleRate, 48000.0f);
    EXPECT_EQ(Info.ApiVersion, 1);
    EXPECT_EQ(Info.ClientData, &Received);
    EXPECT_EQ(TAV_Audio_GetInputStreamInfo(Stream, nullptr), TAV_InvalidParameters);
    TAV_Audio_DestroyInputStream(Stream);
    EXPECT_EQ(Table.Capture.Closes, 1);
}

TEST_F(ZiderodStreams, ZeroFramesPerBufferDeliversEachBlockAndStereoBecomesTheMean)
{
    TAV_HAudioInputStream Stream = OpenInput(0, 1, 48000.0f);
    ASSERT_NE(Stream, nullptr);
    std::vector<float> Block;
    for (int Frame = 0; Frame < 300; ++Frame)
    {
        Block.push_back(0.2f);
        Block.push_back(0.6f);
    }
    Capture(Block, 2);
    Capture(Block, 2);
    EXPECT_EQ(Received.Frames, (std::vector<int32>{300, 300}));
    EXPECT_EQ(Received.Channels, (std::vector<int32>{1, 1}));
    for (float Sample : Received.Samples)
        EXPECT_FLOAT_EQ(Sample, 0.4f);
    TAV_Audio_DestroyInputStream(Stream);
}

TEST_F(ZiderodStreams, A96kHzDeviceIsResampledToTheMaximumWithTheToneIntact)
{
    Table.Remove(u"mic");
    Table.Add({u"mic", u"Microphone", EDeviceFlow::Capture, 1, 96000});
    TAV_HAudioInputStream Stream = OpenInput(480, 0, 48000.0f);
    ASSERT_NE(Stream, nullptr);
    FSine Sine;
    Sine.Rate = 96000;
    for (int Block = 0; Block < 50; ++Block)
        Capture(Sine.Next(960, 1), 1);
    ASSERT_GE(Received.Frames.size(), 48u);
    for (size_t Index = 0; Index < Received.Frames.size(); ++Index)
    {
        EXPECT_EQ(Received.Frames[Index], 480);
        EXPECT_EQ(Received.Rates[Index], 48000);
    }
    // Half the samples: 48000 Hz within a few frames of converter latency.
    EXPECT_NEAR(double(Received.Samples.size()), 50 * 480.0, 480.0);
    const std::vector<float> Settled(Received.Samples.begin() + 4800, Received.Samples.end());
    EXPECT_GT(ToneShare(Settled, 1000.0, 48000.0), 0.95);
    TAV_Audio_DestroyInputStream(Stream);

    // Versions before 3 never resample.
    Received.Frames.clear();
    Received.Rates.clear();
    Stream = OpenInput(960, 0, 8000.0f, -1, 2);
    ASSERT_NE(Stream, nullptr);
    Capture(Sine.Next(960, 1), 1);
    EXPECT_EQ(Received.Rates, (std::vector<int32>{96000}));
    TAV_Audio_DestroyInputStream(Stream);

    // A ratio the converter refuses (below 1/256) is logged and its blocks are dropped.
    Received.Frames.clear();
    Stream = OpenInput(0, 0, 100.0f);
    ASSERT_NE(Stream, nullptr);
    Lines();
    Capture(Sine.Next(960, 1), 1);
    EXPECT_TRUE(Received.Frames.empty());
    bool bRatio = false;
    for (const std::u16string& Line : Lines())
        bRatio = bRatio || Line.find(u"AudioResampler. Failed to set sample rate ratio: ") == 0;
    EXPECT_TRUE(bRatio);
    TAV_Audio_DestroyInputStream(Stream);
}

TEST_F(ZiderodStreams, AStaleDeviceIndexFallsBackToTheDefaultDevice)
{
    Table.Add({u"mic2", u"Headset Mic", EDeviceFlow::Capture, 1, 16000});
    int32_t Count = 0;
    ASSERT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success);
    ASSERT_EQ(Count, 2);
    TAV_HAudioInputStream Stream = OpenInput(0, 0, 48000.0f, 1);
    ASSERT_NE(Stream, nullptr);
    EXPECT_EQ(Table.Capture.Device, 2u); // the table's third device, the second input
    TAV_Audio_DestroyInputStream(Stream);
    // Another device now stands at index 1: the name check fails and the default opens.
    Table.Remove(u"mic2");
    Table.Add({u"mic3", u"Other Mic", EDeviceFlow::Capture, 1, 16000});
    Stream = OpenInput(0, 0, 48000.0f, 1);
    ASSERT_NE(Stream, nullptr);
    EXPECT_EQ(Table.Capture.Device, 1u);
    TAV_Audio_DestroyInputStream(Stream);
    // Beyond the list: the default as well.
    Stream = OpenInput(0, 0, 48000.0f, 7);
    ASSERT_NE(Stream, nullptr);
    EXPECT_EQ(Table.Capture.Device, 1u);
    TAV_Audio_DestroyInputStream(Stream);
}

TEST_F(ZiderodStreams, AFailedOpenLeavesAStreamThatCannotStartAndErrorsReachVersion2Callbacks)
{
    Table.Fail("openStream", E_FAIL, 1);
    TAV_HAudioInputStream Stream = OpenInput(480, 0, 48000.0f);
    ASSERT_NE(Stream, nullptr);
    EXPECT_EQ(TAV_Audio_StartInputStream(Stream), TAV_UnexpectedError);
    EXPECT_EQ(TAV_Audio_StopInputStream(Stream), TAV_Success);
    TAV_Audio_DestroyInputStream(Stream);

    // The library reports errors during its own calls: here from inside the stream's callback.
    static std::atomic<int32> Errors{0};
    static RtAudioErrorCallback* Report = nullptr;
    Report = &Table.Capture.Error;
    TAV_Audio_InputStreamOptions Options{};
    Options.ApiVersion = 2;
    Options.DeviceIndex = -1;
    Options.AudioCallback = [](const TAV_Audio_InputBufferInfo*)
    { (*Report)(RtAudioError::SYSTEM_ERROR, "device lost"); };
    Options.ErrorCallback = [](const TAV_Audio_StreamErrorInfo* Info)
    {
        EXPECT_EQ(Info->ApiVersion, 1);
        ++Errors;
    };
    Stream = TAV_Audio_CreateNewInputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    Table.DeliverCapture(480, 0.1f);
    EXPECT_EQ(Errors.load(), 1);
    TAV_Audio_DestroyInputStream(Stream);
    // Version 1 has no error callback: the same field is not read.
    Options.ApiVersion = 1;
    Stream = TAV_Audio_CreateNewInputStream(&Options);
    Table.DeliverCapture(480, 0.1f);
    EXPECT_EQ(Errors.load(), 1);
    TAV_Audio_DestroyInputStream(Stream);
    EXPECT_EQ(TAV_Audio_CreateNewInputStream(nullptr), nullptr);
}

// A render callback writing one value into every sample, counting its calls.
struct FConstantSource
{
    float Value = 0.0f;
    std::atomic<int32> Calls{0};
    std::atomic<int32> LastFrames{0};
    std::atomic<int32> LastChannels{0};
    static void Callback(const TAV_Audio_RenderBufferInfo* Info)
    {
        FConstantSource& Self = *static_cast<FConstantSource*>(Info->ClientData);
        for (int32 Index = 0; Index < Info->NumFrames * Info->NumChannels; ++Index)
            Info->Samples[Index] = Self.Value;
        Self.LastFrames = Info->NumFrames;
        Self.LastChannels = Info->NumChannels;
        ++Self.Calls;
    }
};

TAV_HAudioOutputStream OpenOutput(FConstantSource& Source, int32 Frames, int32 Channels, int32 ShareKey)
{
    TAV_Audio_OutputStreamOptions Options{};
    Options.ApiVersion = 1;
    Options.ClientData = &Source;
    Options.RenderCallback = &FConstantSource::Callback;
    Options.FramesPerBuffer = Frames;
    Options.SampleRate = 48000.0f;
    Options.NumChannels = Channels;
    Options.DeviceIndex = -1;
    Options.ShareKey = ShareKey;
    return TAV_Audio_CreateNewOutputStream(&Options);
}

bool AllNear(const std::vector<float>& Buffer, float Value)
{
    for (float Sample : Buffer)
    {
        if (std::fabs(Sample - Value) > 1e-6f)
            return false;
    }
    return !Buffer.empty();
}

TEST_F(ZiderodStreams, AMonoCallbackFillsBothChannelsInBuffersRoundedToFourFrames)
{
    FConstantSource Source;
    Source.Value = 0.3f;
    TAV_HAudioOutputStream Stream = OpenOutput(Source, 441, 1, 0);
    ASSERT_NE(Stream, nullptr);
    TAV_Audio_OutputStreamInfo Info{.ApiVersion = 1};
    ASSERT_EQ(TAV_Audio_GetOutputStreamInfo(Stream, &Info), TAV_Success);
    EXPECT_EQ(Info.NumFrames, 444);
    EXPECT_EQ(Info.NumChannels, 2);
    EXPECT_EQ(Info.SampleRate, 48000.0f);
    EXPECT_EQ(Info.ClientData, &Source);
    ASSERT_EQ(TAV_Audio_StartOutputStream(Stream), TAV_Success);
    StartConsuming();
    const std::vector<float> Buffer = WaitForBuffer([](const std::vector<float>& B) { return AllNear(B, 0.3f); });
    EXPECT_EQ(Buffer.size(), 888u);
    EXPECT_EQ(Source.LastFrames.load(), 441);
    EXPECT_EQ(Source.LastChannels.load(), 1);
    EXPECT_EQ(TAV_Audio_StopOutputStream(Stream), TAV_Success);
    StopConsuming();
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(Stream), TAV_Success);
    EXPECT_EQ(Table.SourceVoicesAlive.load(), 0);
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_Audio_StartOutputStream(nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_Audio_GetOutputStreamInfo(nullptr, &Info), TAV_InvalidParameters);
}

TEST_F(ZiderodStreams, StreamsSharingAKeyPlayTheirSumAndTheFirstLivesUntilTheLastGoes)
{
    FConstantSource First;
    First.Value = 0.25f;
    FConstantSource Second;
    Second.Value = 0.5f;
    TAV_HAudioOutputStream A = OpenOutput(First, 480, 0, 7);
    TAV_HAudioOutputStream B = OpenOutput(Second, 480, 0, 7);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(Table.MasteringVoices.size(), 1u); // the second opened no device
    ASSERT_EQ(TAV_Audio_StartOutputStream(A), TAV_Success);
    ASSERT_EQ(TAV_Audio_StartOutputStream(B), TAV_Success);
    StartConsuming();
    EXPECT_EQ(WaitForBuffer([](const std::vector<float>& Buffer) { return AllNear(Buffer, 0.75f); }).size(), 960u);
    // Destroying the first only marks it: its callback stops at once, the second still plays.
    ASSERT_EQ(TAV_Audio_DestroyOutputStream(A), TAV_Success);
    const int32 Calls = First.Calls.load();
    EXPECT_FALSE(WaitForBuffer([](const std::vector<float>& Buffer) { return AllNear(Buffer, 0.5f); }).empty());
    EXPECT_LE(First.Calls.load(), Calls + 1);
    EXPECT_EQ(Table.SourceVoicesAlive.load(), 1);
    // The second's destruction takes both.
    ASSERT_EQ(TAV_Audio_DestroyOutputStream(B), TAV_Success);
    StopConsuming();
    EXPECT_EQ(Table.SourceVoicesAlive.load(), 0);
    // The key is free again: a new stream opens a device of its own.
    TAV_HAudioOutputStream C = OpenOutput(First, 480, 0, 7);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(Table.MasteringVoices.size(), 2u);
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(C), TAV_Success);
}

TEST_F(ZiderodStreams, StoppingOneSharerKeepsTheDeviceForTheOther)
{
    FConstantSource First;
    First.Value = 0.25f;
    FConstantSource Second;
    Second.Value = 0.5f;
    TAV_HAudioOutputStream A = OpenOutput(First, 480, 0, 3);
    TAV_HAudioOutputStream B = OpenOutput(Second, 480, 0, 3);
    ASSERT_EQ(TAV_Audio_StartOutputStream(B), TAV_Success); // the attached one starts the shared device
    StartConsuming();
    EXPECT_FALSE(WaitForBuffer([](const std::vector<float>& Buffer) { return AllNear(Buffer, 0.5f); }).empty());
    EXPECT_EQ(First.Calls.load(), 0);
    ASSERT_EQ(TAV_Audio_StartOutputStream(A), TAV_Success);
    EXPECT_FALSE(WaitForBuffer([](const std::vector<float>& Buffer) { return AllNear(Buffer, 0.75f); }).empty());
    ASSERT_EQ(TAV_Audio_StopOutputStream(A), TAV_Success);
    EXPECT_FALSE(WaitForBuffer([](const std::vector<float>& Buffer) { return AllNear(Buffer, 0.5f); }).empty());
    ASSERT_EQ(TAV_Audio_StopOutputStream(B), TAV_Success);
    StopConsuming();
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(B), TAV_Success);
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(A), TAV_Success);
    EXPECT_EQ(Table.SourceVoicesAlive.load(), 0);
}
} // namespace

namespace
{
using namespace TavTest;

class ZiderodRenderFormats : public FZiderodTest
{
};

TEST_F(ZiderodRenderFormats, AStreamWithoutAFrameCountGetsThePlatformsInitialOne)
{
    static std::atomic<int32> Frames{0};
    TAV_Audio_OutputStreamOptions Options{};
    Options.ApiVersion = 1;
    Options.RenderCallback = [](const TAV_Audio_RenderBufferInfo* Info)
    {
        Frames = Info->NumFrames;
        for (int32 Index = 0; Index < Info->NumFrames * Info->NumChannels; ++Index)
            Info->Samples[Index] = 0.125f;
    };
    Options.DeviceIndex = -1;
    Options.SampleRate = -5.0f; // no rate either: the device's
    TAV_HAudioOutputStream Stream = TAV_Audio_CreateNewOutputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    TAV_Audio_OutputStreamInfo Info{.ApiVersion = 1};
    ASSERT_EQ(TAV_Audio_GetOutputStreamInfo(Stream, &Info), TAV_Success);
    EXPECT_EQ(Info.NumFrames, 1024);
    ASSERT_EQ(TAV_Audio_StartOutputStream(Stream), TAV_Success);
    StartConsuming();
    const std::vector<float> Buffer =
        WaitForBuffer([](const std::vector<float>& B) { return !B.empty() && std::fabs(B.back() - 0.125f) < 1e-6f; });
    EXPECT_EQ(Buffer.size(), 2048u);
    EXPECT_EQ(Frames.load(), 1024);
    StopConsuming();
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(Stream), TAV_Success);
}
} // namespace
