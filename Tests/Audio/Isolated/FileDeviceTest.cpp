/// \file The device layer on files (TAV_AUDIO_BACKEND=file:<folder>): a rendered tone lands in the output WAV file,
/// and the capture device delivers the samples of "capture.wav" of the same folder, looped. Content within bounded
/// waits.
#include "../Mixer/TestDeviceTable.h"
#include "../Mixer/ToneTools.h"
#include "Audio/Capture/AudioCaptureStream.h"
#include "Audio/Mixer/MixerPlatformXAudio2.h"
#include "Tests/Support/WaveFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
using namespace TavTest;

// The folder made in SetUpTestSuite and shared by both tests: the capture file is read from it,
// the output file is written to it, and TearDownTestSuite deletes it.
std::string GFolder;
constexpr int32 CaptureRate = 16000;
// 1600 frames at 16000 Hz make a file of 100 ms, short enough to be looped many times within a
// wait.
constexpr size_t CaptureFrames = 1600;

// The capture file's sample of a frame and channel: channel 0 a ramp, channel 1 its negation, as 16-bit PCM.
int16 CaptureSample(size_t Frame, int32 Channel)
{
    // Frame 0 gives -12800, frame 800 gives 0 and frame 1599 gives 12784; frame 1600 wraps to
    // -12800. No value repeats within one pass, so a lost or shifted frame shows, and the negated
    // value also fits 16 bits.
    const int16 Value = int16(int32(Frame % CaptureFrames) * 16 - 12800);
    return Channel == 0 ? Value : int16(-Value);
}

void WriteCaptureFile()
{
    std::vector<int16> Samples;
    Samples.reserve(CaptureFrames * 2);
    for (size_t Frame = 0; Frame < CaptureFrames; ++Frame)
    {
        for (int32 Channel = 0; Channel < 2; ++Channel)
            Samples.push_back(CaptureSample(Frame, Channel));
    }
    ASSERT_TRUE(WriteWaveFile(GFolder + "/capture.wav", Samples, 2, CaptureRate));
}

class FileDevices : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char Template[] = "/tmp/tav-filedev-XXXXXX";
        GFolder = mkdtemp(Template);
        WriteCaptureFile();
        // Set before the suite first asks for the device layer; the name check below confirms that
        // the file backend was picked.
        setenv("TAV_AUDIO_BACKEND", ("file:" + GFolder).c_str(), 1);
        ASSERT_EQ(std::u16string(GetAudioDeviceLayer().GetName()), u"file");
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + GFolder).c_str()); }
};

TEST_F(FileDevices, RenderedToneLandsInTheOutputFile)
{
    FMixerPlatformXAudio2 Platform;
    Platform.SetLibraryMode(1);
    ASSERT_TRUE(Platform.InitDevice());
    FMixerOpenParams Params;
    Params.SampleRate = 48000;
    Params.NumFrames = 480;
    FSineSource Sine;
    // The right channel is then the negative of the left, which lets the checks below tell the two
    // channels apart.
    Sine.bOpposed = true;
    Params.MixerSource = &Sine;
    ASSERT_TRUE(Platform.OpenStream(Params));
    EXPECT_EQ(std::u16string(*Platform.GetCurrentDeviceInfo().DeviceId), u"file-output");
    ASSERT_EQ(Platform.GetCurrentDeviceInfo().NumChannels, 2);
    Platform.bMixingEnabled.store(1);
    ASSERT_TRUE(Platform.StartAudioStream());
    Platform.BeginFadeIn();
    const std::string Output = GFolder + "/file-output.wav";
    // Half a second of audio is in the file (the file grows as the device's clock runs).
    ASSERT_TRUE(WaitFor(
        [&]
        {
            FILE* File = fopen(Output.c_str(), "rb");
            if (!File)
                return false;
            fseek(File, 0, SEEK_END);
            const long Size = ftell(File);
            fclose(File);
            // 44 header bytes plus 24000 frames of two 4-byte floats: more than 192044 bytes. A
            // file that does not exist yet just means another try.
            return Size > 44 + 48000 * 2 * 4 / 2;
        }));
    Platform.FadeOutAndWait();
    Platform.StopAudioStream();
    Platform.CloseStream();

    FILE* File = fopen(Output.c_str(), "rb");
    ASSERT_NE(File, nullptr);
    std::vector<uint8> Data;
    uint8 Chunk[65536];
    size_t Got;
    while ((Got = fread(Chunk, 1, sizeof(Chunk), File)) > 0)
        Data.insert(Data.end(), Chunk, Chunk + Got);
    fclose(File);
    // The header reads below index up to byte 43, so a shorter file has to end the test here.
    ASSERT_GT(Data.size(), 44u);
    // Builds a little-endian number byte by byte: 80 BB 00 00 gives 0xBB80, which is 48000.
    auto U32 = [&](size_t At)
    { return uint32(Data[At]) | uint32(Data[At + 1]) << 8 | uint32(Data[At + 2]) << 16 | uint32(Data[At + 3]) << 24; };
    EXPECT_EQ(std::memcmp(Data.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(Data.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Data[20], 3); // float
    EXPECT_EQ(Data[22], 2); // channels
    const uint32 Rate = U32(24);
    EXPECT_EQ(Rate, 48000u);
    // The header's sizes are written when the stream closes.
    EXPECT_EQ(U32(40), uint32(Data.size() - 44));
    // The RIFF size leaves out the first 8 bytes, the data size the whole 44-byte header: a file
    // of 192052 bytes holds 192044 and 192008.
    EXPECT_EQ(U32(4), uint32(Data.size() - 8));
    std::vector<float> Left, Right;
    // One step is one frame, left then right; an incomplete frame at the end is left out.
    for (size_t At = 44; At + 8 <= Data.size(); At += 8)
    {
        float L, R;
        std::memcpy(&L, Data.data() + At, 4);
        std::memcpy(&R, Data.data() + At + 4, 4);
        Left.push_back(L);
        Right.push_back(R);
    }
    ASSERT_GE(Left.size(), 24000u);
    // The middle of the take, past the fade-in and before the fade-out: the tone, left and right opposed.
    const std::vector<float> Middle(Left.begin() + long(Left.size() / 4), Left.begin() + long(Left.size() * 3 / 4));
    EXPECT_GT(ToneShare(Middle, 1000.0, Rate), 0.9);
    EXPECT_LT(ToneShare(Middle, 3000.0, Rate), 0.01);
    float Max = 0;
    // The same middle half as above: of 24000 frames, 6000 to 17999. The fades scale the level, so
    // the peak is looked for only here.
    for (size_t Index = Left.size() / 4; Index < Left.size() * 3 / 4; ++Index)
    {
        Max = std::max(Max, std::fabs(Left[Index]));
        EXPECT_FLOAT_EQ(Right[Index], -Left[Index]);
    }
    EXPECT_NEAR(Max, 0.5f, 0.01f);
}

TEST_F(FileDevices, CaptureDeliversTheCaptureFileLooped)
{
    FModuleRegistry::Get().LoadModule(u"AudioCaptureRtAudio");
    FCaptureStreamHolder Holder;
    TArray<FCaptureDeviceInfo> Devices;
    ASSERT_TRUE(Holder->GetInputDevicesAvailable(Devices));
    ASSERT_EQ(Devices.Num(), 1);
    EXPECT_EQ(std::u16string(*Devices[0].DeviceId), u"file-capture");
    EXPECT_EQ(Devices[0].InputChannels, 2);
    // The device reports the rate of the file, not a fixed one.
    EXPECT_EQ(Devices[0].PreferredSampleRate, CaptureRate);
    // Guards Captured and Channels, which the callback writes while the test polls them.
    std::mutex Lock;
    std::vector<float> Captured;
    int32 Channels = 0;
    FCaptureOpenParams Params;
    Params.DeviceIndex = 0;
    ASSERT_TRUE(
        Holder.OpenCaptureStream(Params,
                                 FOnCaptureCallable(
                                     [&](const float* Samples, int32 Frames, int32 InChannels, int32, double, bool)
                                     {
                                         std::lock_guard Guard(Lock);
                                         Channels = InChannels;
                                         // Frames counts frames, not values: 160 frames of 2
                                         // channels append 320 floats.
                                         Captured.insert(Captured.end(), Samples, Samples + Frames * InChannels);
                                     }),
                                 160, FOnStreamErrorCallable([] {})));
    ASSERT_TRUE(Holder->StartCapture());
    // More than twice the file: the loop is seen.
    const bool bEnough = WaitFor(
        [&]
        {
            std::lock_guard Guard(Lock);
            // 1600 frames of 2 channels, twice, and 320 values more: 6720 values, or 3360 frames,
            // exactly what the comparison below reads.
            return Captured.size() >= CaptureFrames * 2 * 2 + 320;
        });
    // Stopped and closed before the result is asserted: a failed assertion returns at once, and
    // the callback refers to locals that are destroyed before Holder.
    Holder->StopCapture();
    Holder->CloseCaptureStream();
    ASSERT_TRUE(bEnough);
    std::lock_guard Guard(Lock);
    ASSERT_EQ(Channels, 2);
    // The comparison starts at the first captured value, so delivery has to begin at frame 0 of
    // the file and lose nothing at the loop. Frame 1600 has to be the ramp's start again: -12800 /
    // 32768 = -0.390625 on channel 0 and 0.390625 on channel 1.
    for (size_t Frame = 0; Frame < CaptureFrames * 2 + 160; ++Frame)
    {
        for (int32 Channel = 0; Channel < 2; ++Channel)
            ASSERT_FLOAT_EQ(Captured[Frame * 2 + size_t(Channel)], float(CaptureSample(Frame, Channel)) / 32768.0f)
                << "frame " << Frame << " channel " << Channel;
    }
}
} // namespace
