/// \file The audio libraries write nothing to stderr behind the game's log: the ALSA layer on a machine without a
/// sound card sends ALSA's complaints to the audio log at Verbose, and RtAudio asked for an API it was built without
/// (the none layer's) is never made, so it neither prints nor probes the APIs it has.
#include "Audio/Mixer/AudioDeviceLayer.h"
#include "Audio/Mixer/RtAudioBackends.h"
#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace TavTest;

// Everything written to file descriptor 2 between construction and Take().
class FStderrCapture
{
public:
    FStderrCapture()
    {
        char Template[] = "/tmp/tav-stderr-XXXXXX";
        const int File = mkstemp(Template);
        Path = Template;
        std::fflush(stderr);
        std::cerr.flush();
        Saved = dup(2);
        dup2(File, 2);
        close(File);
    }
    ~FStderrCapture()
    {
        Restore();
        std::remove(Path.c_str());
    }
    std::string Take()
    {
        Restore();
        std::ifstream In(Path);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }

private:
    void Restore()
    {
        if (Saved < 0)
            return;
        std::fflush(stderr);
        std::cerr.flush();
        dup2(Saved, 2);
        close(Saved);
        Saved = -1;
    }
    std::string Path;
    int Saved = -1;
};

bool MachineHasNoSoundCard()
{
    std::ifstream Cards("/proc/asound/cards");
    std::stringstream Text;
    Text << Cards.rdbuf();
    return !Cards || Text.str().find("no soundcards") != std::string::npos;
}

class QuietAudioLibraries : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        LogAudioMixer.SetVerbosity(EVerbosity::Verbose);
    }
    void TearDown() override
    {
        LogAudioMixer.SetVerbosity(EVerbosity::Log);
        FProcessLogTest::TearDown();
    }
};

TEST_F(QuietAudioLibraries, AlsaLayerLogsAlsaMessagesInsteadOfPrintingThem)
{
    setenv("TAV_AUDIO_BACKEND", "alsa", 1);
    FStderrCapture Stderr;
    IAudioDeviceLayer& Layer = GetAudioDeviceLayer();
    ASSERT_EQ(std::u16string(Layer.GetName()), u"alsa");
    for (EDeviceFlow Flow : {EDeviceFlow::Render, EDeviceFlow::Capture})
    {
        TArray<FAudioEndpoint> Endpoints;
        Layer.EnumerateEndpoints(Flow, Endpoints);
    }
    std::unique_ptr<IRtAudioAdapter> Capture(Layer.CreateCaptureAdapter());
    ASSERT_NE(Capture, nullptr);
    Capture->GetDeviceCount();
    EXPECT_EQ(Stderr.Take(), "");
    if (MachineHasNoSoundCard())
    {
        int32 AlsaLines = 0;
        FLogRedirector::Get().FlushQueuedLines();
        for (const FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == "LogAudioMixer" && Line.Text.rfind(u"ALSA lib ", 0) == 0)
            {
                EXPECT_EQ(Line.Verbosity, uint8(EVerbosity::Verbose));
                ++AlsaLines;
            }
        }
        EXPECT_GT(AlsaLines, 0) << "ALSA found no card but said nothing in the log";
    }
}

TEST_F(QuietAudioLibraries, ApiRtAudioWasBuiltWithoutIsNeverMade)
{
    ASSERT_FALSE(IsRtAudioApiCompiled(RtAudio::RTAUDIO_DUMMY));
    FStderrCapture Stderr;
    std::unique_ptr<IRtAudioAdapter> Capture(CreateRtAudioCaptureAdapter(RtAudio::RTAUDIO_DUMMY, nullptr));
    EXPECT_EQ(Capture->GetDeviceCount(), 0u);
    EXPECT_FALSE(Capture->IsStreamOpen());
    IVoiceEngine* Engine = nullptr;
    ASSERT_EQ(CreateRtAudioVoiceEngine(RtAudio::RTAUDIO_DUMMY, nullptr, &Engine), S_OK);
    IVoiceMasteringVoice* Master = nullptr;
    ASSERT_EQ(Engine->CreateMasteringVoice(&Master, 2, 48000, 0, nullptr, 0), S_OK);
    FVoiceWaveFormat Format;
    Format.Channels = 2;
    Format.SamplesPerSec = 48000;
    IVoiceSourceVoice* Source = nullptr;
    // Made anyway, it would open a stream on whichever API has a device.
    EXPECT_EQ(Engine->CreateSourceVoice(&Source, Format, 0, 2.0f, nullptr), XAUDIO2_E_DEVICE_INVALIDATED);
    EXPECT_EQ(Source, nullptr);
    Master->DestroyVoice();
    Engine->Release();
    EXPECT_EQ(Stderr.Take(), "");
}
} // namespace
