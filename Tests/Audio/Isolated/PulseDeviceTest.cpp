/// \file The device layer against a real PulseAudio server started for this process with null sinks: a rendered
/// tone is heard on the sink's monitor, also from a stream started while the server stalls (its render loop's
/// device swap meanwhile), a played tone is captured from it, sinks coming and going reach the
/// listeners, and a stream whose sink goes away moves to the default; listings made on several threads at once are
/// whole; after each change of the server's devices, its default or the server itself, the listing holds what the
/// server has and the events told it; a program started meanwhile inherits none of the layer's descriptors. Content
/// and events within bounded waits.
#include "../Mixer/DeviceLayerTesting.h"
#include "../Mixer/PulseTestServer.h"
#include "../Mixer/TestDeviceTable.h"
#include "../Mixer/ToneTools.h"
#include "Audio/Capture/AudioCaptureStream.h"
#include "Audio/Mixer/MixerPlatformXAudio2.h"
#include "Support/ChildDescriptors.h"
#include "Support/LoopbackServers.h"
#include "Support/TestText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace TavTest;

std::string GRuntimeDir;
FPulseTestServer* GServer = nullptr;
// The test's own descriptors, from before the layer first connected.
std::map<int, std::string> GBeforeTheLayer;

int Pactl(const std::string& Command)
{
    return GServer->Pactl(Command);
}

// Loads a module and gives its index (-1 on failure).
int LoadPulseModule(const std::string& Arguments)
{
    FILE* Pipe =
        popen(("XDG_RUNTIME_DIR=" + GRuntimeDir + " pactl load-module " + Arguments + " 2>/dev/null").c_str(), "r");
    if (!Pipe)
        return -1;
    int Index = -1;
    if (fscanf(Pipe, "%d", &Index) != 1)
        Index = -1;
    pclose(Pipe);
    return Index;
}

// The tone share of what was heard, silence left out: a loaded machine paces the server unevenly and the gaps
// between played pieces are silent. Also the loudest sample, through MaxOut.
double HeardToneShare(const std::vector<float>& Samples, double Frequency, float* MaxOut = nullptr)
{
    std::vector<float> Sound;
    float Max = 0;
    for (float Sample : Samples)
    {
        Max = std::max(Max, std::fabs(Sample));
        if (std::fabs(Sample) > 1e-4f)
            Sound.push_back(Sample);
    }
    if (MaxOut)
        *MaxOut = Max;
    // Short windows (20 Hz wide) forgive the small pitch error of dropped or repeated samples.
    const size_t Window = 2205;
    double Sum = 0;
    size_t Windows = 0;
    for (size_t Start = 0; Start + Window <= Sound.size(); Start += Window, ++Windows)
        Sum += ToneShare(std::vector<float>(Sound.begin() + long(Start), Sound.begin() + long(Start + Window)),
                         Frequency, 44100.0);
    return Windows >= 2 ? Sum / double(Windows) : 0.0;
}

// Reads mono float samples from a monitor with parec until Count are there (bounded by the timeout). A short
// latency makes the null sink render in small blocks instead of running seconds ahead of its streams.
std::vector<float> Record(const std::string& Monitor, size_t Count)
{
    const std::string Command = "XDG_RUNTIME_DIR=" + GRuntimeDir + " timeout 20 parec --device=" + Monitor +
                                " --latency-msec=20 --format=float32le --rate=44100 --channels=1 --raw 2>/dev/null";
    FILE* Pipe = popen(Command.c_str(), "r");
    std::vector<float> Out;
    if (!Pipe)
        return Out;
    std::vector<float> Chunk(4410);
    while (Out.size() < Count)
    {
        const size_t Read = fread(Chunk.data(), sizeof(float), Chunk.size(), Pipe);
        if (Read == 0)
            break;
        Out.insert(Out.end(), Chunk.begin(), Chunk.begin() + long(Read));
    }
    pclose(Pipe);
    return Out;
}

// The first channel of what a capture stream records from the input device of that id, in blocks of 10 ms (the
// capture module loaded first).
struct FRecording
{
    FCaptureStreamHolder Holder;
    std::mutex Lock;
    std::vector<float> Samples;
    int32 Channels = 0;

    ~FRecording()
    {
        Holder->StopCapture();
        Holder->CloseCaptureStream();
    }
    bool Start(const char16_t* Id)
    {
        TArray<FCaptureDeviceInfo> Devices;
        Holder->GetInputDevicesAvailable(Devices);
        FCaptureOpenParams Params;
        for (int32 Index = 0; Index < Devices.Num(); ++Index)
        {
            if (std::u16string(*Devices[Index].DeviceId) == Id)
                Params.DeviceIndex = Index;
        }
        const FOnCaptureCallable Keep(
            [this](const float* Given, int32 Frames, int32 InChannels, int32, double, bool)
            {
                std::lock_guard Guard(Lock);
                Channels = InChannels;
                for (int32 Frame = 0; Frame < Frames; ++Frame)
                    Samples.push_back(Given[Frame * InChannels]);
            });
        return Params.DeviceIndex >= 0 &&
               Holder.OpenCaptureStream(Params, FOnCaptureCallable(Keep), 441, FOnStreamErrorCallable([] {})) &&
               Holder->StartCapture();
    }
    size_t Count()
    {
        std::lock_guard Guard(Lock);
        return Samples.size();
    }
};

std::string DefaultOf(EDeviceFlow Flow)
{
    FAudioEndpoint Endpoint;
    return GetAudioDeviceLayer().GetDefaultEndpoint(Flow, DeviceRoleConsole, Endpoint) == S_OK ? Narrow(Endpoint.Id)
                                                                                               : std::string();
}

const std::set<std::string> SuiteSinks{"tavsink", "tavother"};
const std::set<std::string> SuiteSources{"tavsink.monitor", "tavother.monitor", "tavsine"};

class PulseDevices : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GServer = new FPulseTestServer();
        // The defaults are neither the sine source nor the other sink, also on each server started again.
        ASSERT_TRUE(GServer->Start({"module-null-sink sink_name=tavsink sink_properties=device.description=TavSink",
                                    "module-null-sink sink_name=tavother sink_properties=device.description=TavOther",
                                    "module-sine-source source_name=tavsine rate=44100"},
                                   "tavsink", "tavsink.monitor"));
        GRuntimeDir = GServer->RuntimeDir;
        GBeforeTheLayer = OpenDescriptors();
        ASSERT_EQ(std::u16string(GetAudioDeviceLayer().GetName()), u"pulse");
        FModuleRegistry::Get().LoadModule(u"AudioCaptureRtAudio");
        // A layer that knew another round's server finds this one.
        ASSERT_TRUE(WaitFor([] { return Listed(EDeviceFlow::Render) == SuiteSinks; }));
    }
    static void TearDownTestSuite()
    {
        delete GServer;
        GServer = nullptr;
    }
};

// An output platform with a stream of the 1 kHz sine opened on the default sink, mixing.
struct FSineOutput
{
    FMixerPlatformXAudio2 Platform;
    FSineSource Sine;

    bool Open()
    {
        Platform.SetLibraryMode(1);
        FMixerOpenParams Params;
        Params.SampleRate = 44100;
        Params.NumFrames = 1024;
        Sine.Rate = 44100;
        Params.MixerSource = &Sine;
        if (!Platform.InitDevice() || !Platform.OpenStream(Params))
            return false;
        Sine.Channels = Platform.GetCurrentDeviceInfo().NumChannels;
        Platform.bMixingEnabled.store(1);
        return true;
    }
    // The started stream faded in: five seconds of the sink's monitor (the server's buffering delays the tone),
    // then the stream stopped and closed.
    std::vector<float> FadeInAndRecord()
    {
        Platform.BeginFadeIn();
        std::vector<float> Heard = Record("tavsink.monitor", 44100 * 5);
        Platform.FadeOutAndWait();
        Platform.StopAudioStream();
        Platform.CloseStream();
        return Heard;
    }
};

TEST_F(PulseDevices, RenderedToneIsHeardOnTheDefaultSinksMonitor)
{
    FSineOutput Output;
    ASSERT_TRUE(Output.Open());
    EXPECT_EQ(std::u16string(*Output.Platform.GetCurrentDeviceInfo().DeviceId), u"tavsink");
    ASSERT_TRUE(Output.Platform.StartAudioStream());
    // The best half second of what was heard is judged.
    const std::vector<float> Heard = Output.FadeInAndRecord();
    ASSERT_GE(Heard.size(), 22050u);
    float Max = 0;
    EXPECT_GT(HeardToneShare(Heard, 1000.0, &Max), 0.5);
    EXPECT_LT(HeardToneShare(Heard, 3000.0), 0.05);
    EXPECT_NEAR(Max, 0.5f, 0.05f);
}

TEST_F(PulseDevices, AStreamStartedWhileTheServerStallsStartsWholeAndPlays)
{
    // The start waits for the stalled server while the render loop, fed nothing, asks after a second for a device
    // swap: the swap waits until the start is done, so that the output is not freed under it, then moves the stream.
    FSineOutput Output;
    ASSERT_TRUE(Output.Open());
    ASSERT_TRUE(GServer->Stall());
    std::atomic<bool> bSwapAsked{false};
    std::thread Watcher(
        [&]
        {
            bSwapAsked = WaitFor([&] { return Output.Platform.bDeviceSwapRequested.load() != 0; });
            GServer->Resume();
        });
    const bool bStarted = Output.Platform.StartAudioStream();
    Watcher.join();
    EXPECT_TRUE(bStarted);
    EXPECT_TRUE(bSwapAsked);
    EXPECT_GT(HeardToneShare(Output.FadeInAndRecord(), 1000.0), 0.5);
}

TEST_F(PulseDevices, PlayedToneIsCapturedFromTheMonitor)
{
    FRecording Recording;
    ASSERT_TRUE(Recording.Start(u"tavother.monitor"));
    // A 1 kHz tone played into the other sink for a few seconds.
    const std::string Tone = GRuntimeDir + "/tone.raw";
    {
        std::vector<float> Samples(44100 * 4);
        for (size_t Index = 0; Index < Samples.size(); ++Index)
            Samples[Index] = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(Index) / 44100.0));
        FILE* File = fopen(Tone.c_str(), "wb");
        fwrite(Samples.data(), sizeof(float), Samples.size(), File);
        fclose(File);
    }
    std::thread Player(
        [&] {
            Pactl("timeout 20 pacat --playback --device=tavother --format=float32le --rate=44100 --channels=1 --raw " +
                  Tone);
        });
    const bool bEnough = WaitFor([&] { return Recording.Count() > 44100; });
    Player.join();
    Recording.Holder->StopCapture();
    ASSERT_TRUE(bEnough);
    std::lock_guard Guard(Recording.Lock);
    EXPECT_EQ(Recording.Channels, 2);
    float Max = 0;
    EXPECT_GT(HeardToneShare(Recording.Samples, 1000.0, &Max), 0.5);
    EXPECT_NEAR(Max, 0.5f, 0.05f);
}

TEST_F(PulseDevices, ListingsMadeOnSeveralThreadsAtOnceAreWhole)
{
    // Render threads and the game thread list the devices at the same time.
    IAudioDeviceLayer& Layer = GetAudioDeviceLayer();
    TArray<FAudioEndpoint> Alone;
    ASSERT_EQ(Layer.EnumerateEndpoints(EDeviceFlow::Render, Alone), S_OK);
    ASSERT_EQ(Alone.Num(), 2);
    std::atomic<int32> Short{0};
    std::atomic<int32> NoDefault{0};
    std::vector<std::thread> Threads;
    for (int32 Thread = 0; Thread < 4; ++Thread)
        Threads.emplace_back(
            [&]
            {
                for (int32 Round = 0; Round < 50; ++Round)
                {
                    TArray<FAudioEndpoint> Sinks;
                    if (Layer.EnumerateEndpoints(EDeviceFlow::Render, Sinks) != S_OK || Sinks.Num() != Alone.Num())
                        ++Short;
                    FAudioEndpoint Default;
                    if (Layer.GetDefaultEndpoint(EDeviceFlow::Render, DeviceRoleConsole, Default) != S_OK)
                        ++NoDefault;
                }
            });
    for (std::thread& Thread : Threads)
        Thread.join();
    EXPECT_EQ(Short.load(), 0) << "listings missing a sink, of 200";
    EXPECT_EQ(NoDefault.load(), 0) << "default sinks not found, of 200";
}

TEST_F(PulseDevices, SinksComingAndGoingReachTheListenersAndMoveTheStream)
{
    FMixerPlatformXAudio2 Platform;
    Platform.SetLibraryMode(1);
    ASSERT_TRUE(Platform.InitDevice());
    Platform.RegisterForEndpointEvents();
    std::atomic<int32> Changes{0};
    Platform.GetDevicesChangedEvent().AddLambda([&Changes] { ++Changes; });

    const int Module =
        LoadPulseModule("module-null-sink sink_name=tavextra sink_properties=device.description=TavExtra");
    ASSERT_GE(Module, 0);
    ASSERT_TRUE(WaitFor([&] { return Changes.load() >= 1; }));
    int32 Extra = -1;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            Extra = Platform.FindOutputDeviceIndex(u"TavExtra");
            return Extra >= 0;
        }));

    FMixerOpenParams Params;
    Params.SampleRate = 44100;
    Params.OutputDeviceIndex = Extra;
    FSineSource Sine;
    Sine.Rate = 44100;
    Params.MixerSource = &Sine;
    ASSERT_TRUE(Platform.OpenStream(Params));
    ASSERT_EQ(std::u16string(*Platform.GetCurrentDeviceInfo().DeviceId), u"tavextra");
    Platform.bMixingEnabled.store(1);
    ASSERT_TRUE(Platform.StartAudioStream());
    Platform.BeginFadeIn();
    const int32 Before = Changes.load();
    ASSERT_EQ(Pactl("pactl unload-module " + std::to_string(Module)), 0);
    EXPECT_TRUE(WaitFor([&] { return Changes.load() > Before; }));
    EXPECT_TRUE(WaitFor([&] { return std::u16string(*Platform.GetCurrentDeviceInfo().DeviceId) == u"tavsink"; }));
    Platform.FadeOutAndWait();
    Platform.StopAudioStream();
    Platform.CloseStream();
    Platform.UnregisterFromEndpointEvents();
}

TEST_F(PulseDevices, ListingsAndEventsFollowTheDevicesTheDefaultsAndTheServer)
{
    IAudioDeviceLayer& Layer = GetAudioDeviceLayer();
    FEventLog Log;
    ASSERT_EQ(Layer.RegisterEndpointSink(&Log), S_OK);
    ASSERT_EQ(Listed(EDeviceFlow::Render), SuiteSinks);
    ASSERT_EQ(Listed(EDeviceFlow::Capture), SuiteSources);
    std::set<std::string> WithExtra = SuiteSinks;
    WithExtra.insert("tavextra");
    std::set<std::string> WithExtraMonitor = SuiteSources;
    WithExtraMonitor.insert("tavextra.monitor");

    // A sink and its monitor arrive.
    const int Module =
        LoadPulseModule("module-null-sink sink_name=tavextra sink_properties=device.description=TavExtra");
    ASSERT_GE(Module, 0);
    EXPECT_TRUE(WaitFor([&] { return Log.Told({"+tavextra", "+tavextra.monitor"}); })) << Log.Text();
    EXPECT_EQ(Listed(EDeviceFlow::Render), WithExtra);
    EXPECT_EQ(Listed(EDeviceFlow::Capture), WithExtraMonitor);

    // It becomes the default sink.
    Log.Forget();
    ASSERT_EQ(Pactl("pactl set-default-sink tavextra"), 0);
    EXPECT_TRUE(WaitFor([&] { return Log.Told({"default sink tavextra"}); })) << Log.Text();
    EXPECT_EQ(DefaultOf(EDeviceFlow::Render), "tavextra");

    // It goes, its monitor with it; the server's new default is a sink still listed.
    Log.Forget();
    ASSERT_EQ(Pactl("pactl unload-module " + std::to_string(Module)), 0);
    EXPECT_TRUE(WaitFor([&] { return Log.Told({"-tavextra", "-tavextra.monitor"}); })) << Log.Text();
    EXPECT_EQ(Listed(EDeviceFlow::Render), SuiteSinks);
    EXPECT_EQ(Listed(EDeviceFlow::Capture), SuiteSources);
    const std::string NewDefault = DefaultOf(EDeviceFlow::Render);
    EXPECT_EQ(SuiteSinks.count(NewDefault), 1u) << NewDefault;
    EXPECT_TRUE(WaitFor([&] { return Log.Told({"default sink " + NewDefault}); })) << Log.Text();

    // The server goes: every device is removed and so are the defaults; nothing can be listed.
    std::set<std::string> Removed{"default sink ", "default source "};
    std::set<std::string> Added{"default sink tavsink", "default source tavsink.monitor"};
    for (const std::set<std::string>* Ids : {&SuiteSinks, &SuiteSources})
    {
        for (const std::string& Id : *Ids)
        {
            Removed.insert("-" + Id);
            Added.insert("+" + Id);
        }
    }
    Log.Forget();
    GServer->Stop();
    EXPECT_TRUE(WaitFor([&] { return Log.Told(Removed); })) << Log.Text();
    TArray<FAudioEndpoint> None;
    EXPECT_EQ(Layer.EnumerateEndpoints(EDeviceFlow::Render, None), AUDCLNT_E_SERVICE_NOT_RUNNING);
    FAudioEndpoint NoDefault;
    EXPECT_EQ(Layer.GetDefaultEndpoint(EDeviceFlow::Capture, DeviceRoleConsole, NoDefault),
              AUDCLNT_E_SERVICE_NOT_RUNNING);
    EXPECT_TRUE(Layer.IsAwaitingServer());

    // A server answers again: its devices and defaults arrive, and the listing holds them.
    Log.Forget();
    ASSERT_TRUE(GServer->StartAgain());
    EXPECT_TRUE(WaitFor([&] { return Log.Told(Added); })) << Log.Text();
    EXPECT_EQ(Listed(EDeviceFlow::Render), SuiteSinks);
    EXPECT_EQ(Listed(EDeviceFlow::Capture), SuiteSources);
    EXPECT_EQ(DefaultOf(EDeviceFlow::Render), "tavsink");
    EXPECT_FALSE(Layer.IsAwaitingServer());

    // The new connection hears the server's changes too: a sink added now arrives.
    Log.Forget();
    const int Late = LoadPulseModule("module-null-sink sink_name=tavlate");
    ASSERT_GE(Late, 0);
    EXPECT_TRUE(WaitFor([&] { return Log.Told({"+tavlate", "+tavlate.monitor"}); })) << Log.Text();
    Pactl("pactl unload-module " + std::to_string(Late));
    Layer.UnregisterEndpointSink(&Log);
}

TEST_F(PulseDevices, ACaptureStreamRecordsAgainWhenTheServerComesBack)
{
    // The sine source: a 440 Hz tone, handed out in fragments of 2 s.
    FRecording Recording;
    ASSERT_TRUE(Recording.Start(u"tavsine"));
    EXPECT_TRUE(WaitFor([&] { return Recording.Count() > 44100; }));

    // The server goes and a new one starts: the stream, left alone by its owner, records the same source on the new
    // server, not the new server's default.
    GServer->Stop();
    ASSERT_TRUE(WaitFor([] { return Listed(EDeviceFlow::Capture).empty(); }));
    ASSERT_TRUE(GServer->StartAgain());
    // The old server's last fragment (up to 2 s) still goes out first; the second after it is the new server's.
    const size_t Before = Recording.Count();
    const bool bRecorded = WaitFor([&] { return Recording.Count() > Before + 3 * 44100; });
    Recording.Holder->StopCapture();
    ASSERT_TRUE(bRecorded);
    std::lock_guard Guard(Recording.Lock);
    const std::vector<float> Last(Recording.Samples.begin() + long(Before + 2 * 44100),
                                  Recording.Samples.begin() + long(Before + 3 * 44100));
    EXPECT_GT(HeardToneShare(Last, 440.0), 0.5);
}

// A program the game starts while a stream plays and another records holds none of the layer's descriptors, also
// once the layer has connected to a new server.
TEST_F(PulseDevices, AProgramStartedWhileStreamsRunHoldsNoneOfTheLayersDescriptors)
{
    for (const bool bNewServer : {false, true})
    {
        SCOPED_TRACE(bNewServer ? "a new server" : "the first server");
        if (bNewServer)
        {
            GServer->Stop();
            ASSERT_TRUE(WaitFor([] { return Listed(EDeviceFlow::Capture).empty(); }));
            ASSERT_TRUE(GServer->StartAgain());
            ASSERT_TRUE(WaitFor([] { return Listed(EDeviceFlow::Render) == SuiteSinks; }));
        }
        FSineOutput Output;
        ASSERT_TRUE(Output.Open());
        ASSERT_TRUE(Output.Platform.StartAudioStream());
        FRecording Recording;
        ASSERT_TRUE(Recording.Start(u"tavsine"));
        ASSERT_TRUE(WaitFor([&] { return Recording.Count() > 4410; }));
        EXPECT_THAT(DescriptorsAStartedProgramHolds(GBeforeTheLayer), testing::IsEmpty());
        Recording.Holder->StopCapture();
        Output.Platform.StopAudioStream();
        Output.Platform.CloseStream();
    }
}
} // namespace
