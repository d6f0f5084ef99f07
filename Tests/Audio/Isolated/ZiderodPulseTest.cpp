/// \file The engine's exports against a real PulseAudio server with a null sink: a render stream plays a tone into
/// the default sink and a capture stream on the sink's monitor, chosen from the engine's input-device list, hears
/// it. Content within bounded waits.
#include "../Mixer/TestDeviceTable.h"
#include "../Mixer/ToneTools.h"
#include "Support/LoopbackServers.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace TavTest;

std::string GRuntimeDir;

int Pactl(const std::string& Command)
{
    return std::system(("XDG_RUNTIME_DIR=" + GRuntimeDir + " " + Command + " >/dev/null 2>&1").c_str());
}

struct FTone
{
    double Rate = 44100;
    double Phase = 0;
    static void Render(const TAV_Audio_RenderBufferInfo* Info)
    {
        FTone& Self = *static_cast<FTone*>(Info->ClientData);
        for (int32 Frame = 0; Frame < Info->NumFrames; ++Frame)
        {
            const float Value = float(0.5 * std::sin(Self.Phase));
            Self.Phase += 2.0 * M_PI * 1000.0 / Self.Rate;
            for (int32 Channel = 0; Channel < Info->NumChannels; ++Channel)
                Info->Samples[Frame * Info->NumChannels + Channel] = Value;
        }
    }
};

struct FHeard
{
    std::mutex Lock;
    std::vector<float> Samples;
    int32 Rate = 0;
    int32 Frames = 0;
    int32 Channels = 0;
    static void Capture(const TAV_Audio_InputBufferInfo* Info)
    {
        FHeard& Self = *static_cast<FHeard*>(Info->ClientData);
        std::lock_guard Guard(Self.Lock);
        Self.Rate = Info->SampleRate;
        Self.Frames = Info->NumFrames;
        Self.Channels = Info->NumChannels;
        Self.Samples.insert(Self.Samples.end(), Info->Samples, Info->Samples + Info->NumFrames);
    }
};

TEST(ZiderodPulse, ARenderStreamsToneIsHeardByACaptureStreamOnTheMonitor)
{
    char Template[] = "/tmp/tav-zpulse-XXXXXX";
    GRuntimeDir = mkdtemp(Template);
    chmod(GRuntimeDir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", GRuntimeDir.c_str(), 1);
    setenv("TAV_AUDIO_BACKEND", "pulse", 1);
    FServerProcess Server;
    ASSERT_TRUE(Server.Start({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--disable-shm=yes",
                              "--exit-idle-time=-1", "--log-target=stderr", "--log-level=0", "-L",
                              "module-native-protocol-unix", "-L",
                              "module-null-sink sink_name=tavsink sink_properties=device.description=TavSink"}));
    ASSERT_TRUE(WaitFor([] { return Pactl("pactl info") == 0; }));
    Pactl("pactl set-default-sink tavsink");

    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
    int32_t Count = 0;
    ASSERT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success);
    int32_t Monitor = -1;
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        TAV_Audio_DeviceInfo Info;
        ASSERT_EQ(TAV_Audio_GetInputDeviceInfo(Index, &Info), TAV_Success);
        if (std::string(Info.DeviceId, strnlen(Info.DeviceId, sizeof(Info.DeviceId))) == "tavsink.monitor")
            Monitor = Index;
    }
    ASSERT_GE(Monitor, 0);

    FTone Tone;
    TAV_Audio_OutputStreamOptions Output{};
    Output.ApiVersion = 1;
    Output.ClientData = &Tone;
    Output.RenderCallback = &FTone::Render;
    Output.FramesPerBuffer = 441;
    Output.SampleRate = 44100.0f;
    Output.DeviceIndex = -1;
    TAV_HAudioOutputStream Render = TAV_Audio_CreateNewOutputStream(&Output);
    ASSERT_NE(Render, nullptr);
    TAV_Audio_OutputStreamInfo RenderInfo{.ApiVersion = 1};
    ASSERT_EQ(TAV_Audio_GetOutputStreamInfo(Render, &RenderInfo), TAV_Success);
    Tone.Rate = RenderInfo.SampleRate;

    FHeard Heard;
    TAV_Audio_InputStreamOptions Input{};
    Input.ApiVersion = 3;
    Input.ClientData = &Heard;
    Input.AudioCallback = &FHeard::Capture;
    Input.FramesPerBuffer = 480;
    Input.NumChannels = 1;
    Input.DeviceIndex = Monitor;
    Input.MaxSampleRate = 48000.0f;
    TAV_HAudioInputStream Capture = TAV_Audio_CreateNewInputStream(&Input);
    ASSERT_NE(Capture, nullptr);
    ASSERT_EQ(TAV_Audio_StartOutputStream(Render), TAV_Success);
    ASSERT_EQ(TAV_Audio_StartInputStream(Capture), TAV_Success);
    const bool bEnough = WaitFor(
        [&]
        {
            std::lock_guard Guard(Heard.Lock);
            return Heard.Samples.size() > 44100 * 3;
        });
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
        if (std::fabs(Sample) > 1e-4f)
            Sound.push_back(Sample);
    const size_t Window = 2205;
    double Sum = 0;
    size_t Windows = 0;
    for (size_t Start = 0; Start + Window <= Sound.size(); Start += Window, ++Windows)
        Sum += ToneShare(std::vector<float>(Sound.begin() + long(Start), Sound.begin() + long(Start + Window)), 1000.0,
                         double(Heard.Rate));
    ASSERT_GE(Windows, 4u);
    EXPECT_GT(Sum / double(Windows), 0.5);
    std::system(("rm -rf " + GRuntimeDir).c_str());
}
} // namespace
