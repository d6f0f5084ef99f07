/// \file A room's recorder and renderer on the audio engine over its file layer: the engine captures "capture.wav"
/// (a tone this test writes) into the real conference audio channel manager, and plays the manager's mixed audio
/// into "file-output.wav", which the test reads back.
#include "../RTCAudioTesting.h"

#include "Tests/Audio/Mixer/ToneTools.h"

#include <algorithm>
#include <cstdlib>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::SineSamples;
using TavTest::ToFloats;
using TavTest::WriteWave;

std::string GFolder;

class RTCAudioFileEngine : public TavTest::FRTCAudioTest
{
protected:
    static void SetUpTestSuite()
    {
        char Template[] = "/tmp/tav-rtcaudio-XXXXXX";
        GFolder = mkdtemp(Template);
        setenv("TAV_AUDIO_BACKEND", ("file:" + GFolder).c_str(), 1);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + GFolder).c_str()); }

    void WriteCapture(double Frequency, double Amplitude, int32 Rate)
    {
        Capture = SineSamples(Frequency, Amplitude, Rate);
        WriteWave(GFolder + "/capture.wav", Capture, 1, Rate);
    }
    // The file's samples as the engine hands them on and the stream converts them at unity gain.
    int16 Expected(size_t Index, float Gain) const
    {
        const float Sample = float(Capture[Index % Capture.size()]) / 32768.0f * Gain;
        return int16(std::clamp(Sample * 32767.0f, -32767.0f, 32767.0f));
    }
    // The offset in the looped file where Frame starts, or -1.
    long FindOffset(const std::vector<int16>& Frame, float Gain) const
    {
        for (size_t Start = 0; Start < Capture.size(); ++Start)
        {
            size_t Index = 0;
            while (Index < Frame.size() && Frame[Index] == Expected(Start + Index, Gain))
                ++Index;
            if (Index == Frame.size())
                return long(Start);
        }
        return -1;
    }
    // Every frame continues the file from the first one's offset.
    void ExpectFramesFollowTheFile(const std::vector<std::vector<int16>>& Frames, float Gain)
    {
        ASSERT_FALSE(Frames.empty());
        const long Offset = FindOffset(Frames[0], Gain);
        ASSERT_GE(Offset, 0) << "the first frame is not the file's samples at gain " << Gain;
        size_t At = size_t(Offset);
        for (size_t Frame = 0; Frame < Frames.size(); ++Frame)
            for (size_t Index = 0; Index < Frames[Frame].size(); ++Index, ++At)
                ASSERT_EQ(Frames[Frame][Index], Expected(At, Gain)) << "frame " << Frame << " sample " << Index;
    }

    std::vector<int16> Capture;
};

TEST_F(RTCAudioFileEngine, CapturedToneReachesTheConferenceAsTenMillisecondFrames)
{
    WriteCapture(440.0, 0.5, 48000);
    StartEngine();
    StartRecording();
    const std::vector<std::vector<int16>> Frames = PushedFrames(50);
    ASSERT_GE(Frames.size(), 50u);
    for (const std::vector<int16>& Frame : Frames)
        ASSERT_EQ(Frame.size(), 480u);
    EXPECT_GT(TavTest::ToneShare(ToFloats(Frames), 440.0, 48000.0), 0.9);
    // Volume 50 passes the samples unchanged.
    ExpectFramesFollowTheFile(Frames, 1.0f);
}
} // namespace
