/// \file The engine's exports against a real PulseAudio server with a null sink: a render stream plays a tone into
/// the default sink and a capture stream on the sink's monitor, chosen from the engine's input-device list, hears
/// it; a server losing all its devices is listed as it is, never a crash. Content within bounded waits.
#include "../Mixer/PulseTestServer.h"
#include "../Mixer/TestDeviceTable.h"
#include "../Mixer/ToneTools.h"
#include "Support/LogCapture.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace TavTest;

// Created in SetUpTestSuite and deleted in TearDownTestSuite, so it is null outside the suite and
// Pactl may only be called between the two.
FPulseTestServer* GServer = nullptr;

int Pactl(const std::string& Command)
{
    return GServer->Pactl(Command);
}

std::string IdOf(const TAV_Audio_DeviceInfo& Info)
{
    // strnlen stops at the end of the array, so an id that fills the whole field without a
    // terminator is still read within bounds.
    return std::string(Info.DeviceId, strnlen(Info.DeviceId, sizeof(Info.DeviceId)));
}

struct FTone
{
    // The rate the phase step is worked out from. The tone test replaces it with the rate the
    // stream reports: a 48000 Hz stream fed with steps for 44100 Hz would sound at about 1088 Hz
    // instead of 1000.
    double Rate = 44100;
    // Kept from one callback to the next, so the sine goes on without a jump at buffer borders.
    double Phase = 0;
    // A 44.1 kHz stream on the default output device.
    TAV_Audio_OutputStreamOptions Options()
    {
        TAV_Audio_OutputStreamOptions Output{};
        Output.ApiVersion = 1;
        // The stream holds this object's address, so an FTone has to stay in place until its
        // stream is destroyed.
        Output.ClientData = this;
        Output.RenderCallback = &FTone::Render;
        // 441 frames at 44.1 kHz are 10 ms.
        Output.FramesPerBuffer = 441;
        Output.SampleRate = 44100.0f;
        Output.DeviceIndex = -1;
        return Output;
    }
    static void Render(const TAV_Audio_RenderBufferInfo* Info)
    {
        FTone& Self = *static_cast<FTone*>(Info->ClientData);
        for (int32 Frame = 0; Frame < Info->NumFrames; ++Frame)
        {
            const float Value = float(0.5 * std::sin(Self.Phase));
            Self.Phase += 2.0 * M_PI * 1000.0 / Self.Rate;
            // Samples are interleaved and each channel gets the same value: in stereo, frame 2 of
            // channel 1 is written at index 5.
            for (int32 Channel = 0; Channel < Info->NumChannels; ++Channel)
                Info->Samples[Frame * Info->NumChannels + Channel] = Value;
        }
    }
};

// Collects what a capture stream delivers. The callback appends while the test polls the sample
// count, so both take Lock, and the object has to outlive its stream.
struct FHeard
{
    std::mutex Lock;
    std::vector<float> Samples;
    int32 Rate = 0;
    int32 Frames = 0;
    int32 Channels = 0;
    // Mono 10 ms buffers, at most 48 kHz.
    TAV_Audio_InputStreamOptions Options(int32_t DeviceIndex)
    {
        TAV_Audio_InputStreamOptions Input{};
        Input.ApiVersion = 3;
        Input.ClientData = this;
        Input.AudioCallback = &FHeard::Capture;
        Input.FramesPerBuffer = 480;
        Input.NumChannels = 1;
        Input.DeviceIndex = DeviceIndex;
        Input.MaxSampleRate = 48000.0f;
        return Input;
    }
    static void Capture(const TAV_Audio_InputBufferInfo* Info)
    {
        FHeard& Self = *static_cast<FHeard*>(Info->ClientData);
        std::lock_guard Guard(Self.Lock);
        Self.Rate = Info->SampleRate;
        Self.Frames = Info->NumFrames;
        Self.Channels = Info->NumChannels;
        // NumFrames values are copied without multiplying by the channel count, which is right for
        // mono only; Options asks for one channel.
        Self.Samples.insert(Self.Samples.end(), Info->Samples, Info->Samples + Info->NumFrames);
    }
};

// One server for the process: the device layer stays connected to the first server it finds.
class ZiderodPulse : public FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        GServer = new FPulseTestServer();
        ASSERT_TRUE(GServer->Start());
    }
    static void TearDownTestSuite()
    {
        delete GServer;
        // Cleared so that a late Pactl call cannot reach the deleted server.
        GServer = nullptr;
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        // Unloading by name removes all instances, including a sink an earlier test left behind.
        // The results are ignored because there may be nothing to unload.
        Pactl("pactl unload-module module-null-sink");
        Pactl("pactl unload-module module-null-source");
        // This one is checked: every test starts from exactly one sink, whose monitor is then the
        // only source.
        ASSERT_EQ(
            Pactl("pactl load-module module-null-sink sink_name=tavsink sink_properties=device.description=TavSink"),
            0);
        Pactl("pactl set-default-sink tavsink");
    }
};

// Both streams are created first, the tone is set to the real output rate, then they run until
// enough is heard. The analysis starts only after everything is shut down.
TEST_F(ZiderodPulse, ARenderStreamsToneIsHeardByACaptureStreamOnTheMonitor)
{
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
    int32_t Count = 0;
    ASSERT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success);
    int32_t Monitor = -1;
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        TAV_Audio_DeviceInfo Info;
        ASSERT_EQ(TAV_Audio_GetInputDeviceInfo(Index, &Info), TAV_Success);
        // The position in the input list is what selects the capture device, so the monitor is
        // looked up by id and its index kept.
        if (IdOf(Info) == "tavsink.monitor")
            Monitor = Index;
    }
    ASSERT_GE(Monitor, 0);

    FTone Tone;
    const TAV_Audio_OutputStreamOptions Output = Tone.Options();
    TAV_HAudioOutputStream Render = TAV_Audio_CreateNewOutputStream(&Output);
    ASSERT_NE(Render, nullptr);
    TAV_Audio_OutputStreamInfo RenderInfo{.ApiVersion = 1};
    ASSERT_EQ(TAV_Audio_GetOutputStreamInfo(Render, &RenderInfo), TAV_Success);
    // Set before the stream starts, because the render callback reads Rate without a lock.
    Tone.Rate = RenderInfo.SampleRate;

    FHeard Heard;
    const TAV_Audio_InputStreamOptions Input = Heard.Options(Monitor);
    TAV_HAudioInputStream Capture = TAV_Audio_CreateNewInputStream(&Input);
    ASSERT_NE(Capture, nullptr);
    ASSERT_EQ(TAV_Audio_StartOutputStream(Render), TAV_Success);
    ASSERT_EQ(TAV_Audio_StartInputStream(Capture), TAV_Success);
    const bool bEnough = WaitFor(
        [&]
        {
            std::lock_guard Guard(Heard.Lock);
            // 132300 samples are 3 s at 44.1 kHz, or about 2.76 s at 48 kHz.
            return Heard.Samples.size() > 44100 * 3;
        });
    // A timeout is asserted only after the streams are destroyed: returning earlier would leave
    // them with pointers to Tone and Heard, which are locals.
    EXPECT_EQ(TAV_Audio_StopInputStream(Capture), TAV_Success);
    EXPECT_EQ(TAV_Audio_StopOutputStream(Render), TAV_Success);
    TAV_Audio_DestroyInputStream(Capture);
    EXPECT_EQ(TAV_Audio_DestroyOutputStream(Render), TAV_Success);
    EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
    ASSERT_TRUE(bEnough);

    std::lock_guard Guard(Heard.Lock);
    EXPECT_EQ(Heard.Frames, 480);
    EXPECT_EQ(Heard.Channels, 1);
    // Silence before the tone arrives is left out; short windows forgive small pacing gaps.
    std::vector<float> Sound;
    for (float Sample : Heard.Samples)
    {
        // A tone peaking near 0.5 loses only the few samples next to its zero crossings to this
        // threshold.
        if (std::fabs(Sample) > 1e-4f)
            Sound.push_back(Sample);
    }
    // 50 ms at 44.1 kHz, which is 50 periods of the tone.
    const size_t Window = 2205;
    double Sum = 0;
    size_t Windows = 0;
    // Only whole windows are judged: 5000 samples give windows at 0 and 2205, and the last 590 are
    // left out.
    for (size_t Start = 0; Start + Window <= Sound.size(); Start += Window, ++Windows)
        Sum += ToneShare(std::vector<float>(Sound.begin() + long(Start), Sound.begin() + long(Start + Window)), 1000.0,
                         double(Heard.Rate));
    // Four windows need 8820 audible samples; this also keeps the division below from dividing by
    // zero.
    ASSERT_GE(Windows, 4u);
    EXPECT_GT(Sum / double(Windows), 0.5);
}

// A server losing its sinks and sources one by one (the capture library of the system faults listing such a
// server): each state is listed as it is, streams on nothing are refused, and a sink loaded again is listed.
TEST_F(ZiderodPulse, AServerLeftWithoutDevicesIsListedAsItIs)
{
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
    // One step: the pactl command to run, the id of the sole input device expected afterwards
    // (null for none), and the number of outputs expected.
    struct FCase
    {
        const char* Change;
        const char* Input;
        int32_t Outputs;
    };
    // The steps build on each other, so their order matters. The first removes tavsink and its
    // monitor, the second adds a source without any sink, the third removes that, and the fourth
    // brings one sink, which counts as an output and, through its monitor, as an input.
    const FCase Cases[] = {
        {"pactl unload-module module-null-sink", nullptr, 0},
        {"pactl load-module module-null-source source_name=tavsource", "tavsource", 0},
        {"pactl unload-module module-null-source", nullptr, 0},
        {"pactl load-module module-null-sink sink_name=tavback sink_properties=device.description=TavBack",
         "tavback.monitor", 1},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Change);
        ASSERT_EQ(Pactl(Case.Change), 0);
        ASSERT_EQ(TAV_Ziderod_Tick(), TAV_Success);
        int32_t Count = -1;
        EXPECT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success);
        EXPECT_EQ(Count, Case.Input ? 1 : 0);
        TAV_Audio_DeviceInfo Info{};
        // Index -1 asks for the default device, which does not exist when the list is empty.
        EXPECT_EQ(TAV_Audio_GetInputDeviceInfo(-1, &Info), Case.Input ? TAV_Success : TAV_InvalidParameters);
        if (Case.Input)
        {
            EXPECT_EQ(IdOf(Info), Case.Input);
            EXPECT_EQ(Info.bDefaultDevice, 1);
        }
        EXPECT_EQ(TAV_Audio_QueryOutputDevices(&Count), TAV_Success);
        EXPECT_EQ(Count, Case.Outputs);

        FHeard Heard;
        const TAV_Audio_InputStreamOptions Input = Heard.Options(-1);
        TAV_HAudioInputStream Capture = TAV_Audio_CreateNewInputStream(&Input);
        // Creating a stream succeeds even without a device; the refusal comes from starting it.
        ASSERT_NE(Capture, nullptr);
        EXPECT_EQ(TAV_Audio_StartInputStream(Capture), Case.Input ? TAV_Success : TAV_UnexpectedError);
        if (Case.Input)
            EXPECT_TRUE(WaitFor(
                [&]
                {
                    std::lock_guard Guard(Heard.Lock);
                    // Three buffers of 480 samples show that the stream keeps delivering, not just
                    // that it started.
                    return Heard.Samples.size() >= 480 * 3;
                }));
        // Stopping succeeds also for a stream whose start was refused.
        EXPECT_EQ(TAV_Audio_StopInputStream(Capture), TAV_Success);
        TAV_Audio_DestroyInputStream(Capture);

        FTone Tone;
        const TAV_Audio_OutputStreamOptions Output = Tone.Options();
        TAV_HAudioOutputStream Render = TAV_Audio_CreateNewOutputStream(&Output);
        ASSERT_NE(Render, nullptr);
        // Each direction is judged by itself: in the second step capture runs while rendering is
        // refused.
        EXPECT_EQ(TAV_Audio_StartOutputStream(Render), Case.Outputs ? TAV_Success : TAV_UnexpectedError);
        EXPECT_EQ(TAV_Audio_StopOutputStream(Render), TAV_Success);
        EXPECT_EQ(TAV_Audio_DestroyOutputStream(Render), TAV_Success);
    }
    EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
}
} // namespace
