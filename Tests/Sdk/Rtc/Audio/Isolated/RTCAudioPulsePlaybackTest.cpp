/// \file One player in a room at the local backend's media server, joined through the exported RTC calls as a game
/// following the docs does (the RTC options' library path names no file), with the audio engine on a PulseAudio
/// server of the test's own whose only sink is a null sink: the media server's 880 Hz participant is heard on that
/// sink's monitor, receiving off and on again brings it back, and the server's end is told as a failed output.
#include "../RTCAudioRoomPlayerTesting.h"

#include "Tests/Audio/Mixer/PulseTestServer.h"
#include "Tests/Audio/Mixer/ToneTools.h"

#include <algorithm>
#include <cstdio>

namespace
{
using namespace Vell::Tarnwick;

TavTest::FPulseTestServer* GServer = nullptr;
bool GServerStarted = false;

class RTCAudioPulsePlayback : public TavTest::FRTCAudioRoomPlayerTest
{
protected:
    static void SetUpTestSuite()
    {
        GServer = new TavTest::FPulseTestServer();
        GServerStarted = GServer->Start({"module-null-sink sink_name=tavspeaker"});
    }
    static void TearDownTestSuite()
    {
        delete GServer;
        GServer = nullptr;
    }
    void SetUp() override
    {
        if (!GServerStarted)
            GTEST_SKIP() << "no PulseAudio server could be started here";
        FRTCAudioRoomPlayerTest::SetUp();
    }

    // 0.3 s of what the null sink plays, from its monitor, while the platform keeps ticking.
    std::vector<float> SinkTail()
    {
        std::vector<float> Samples;
        std::thread Reader(
            [&Samples]
            {
                const std::string Command = "XDG_RUNTIME_DIR=" + GServer->RuntimeDir +
                                            " parec --device=tavspeaker.monitor --raw --format=float32le --rate=48000"
                                            " --channels=1 --latency-msec=20 2>/dev/null";
                FILE* Pipe = popen(Command.c_str(), "r");
                if (!Pipe)
                    return;
                // The first 0.2 s is what the monitor held before.
                std::vector<float> Block(48000 / 2);
                const size_t Got = fread(Block.data(), sizeof(float), Block.size(), Pipe);
                pclose(Pipe);
                if (Got > 9600)
                    Samples.assign(Block.begin() + 9600, Block.begin() + long(Got));
            });
        WaitFor([] { return false; }, 0.6);
        Reader.join();
        return Samples;
    }
    bool HearsTone()
    {
        return WaitFor([this] { return TavTest::ToneShare(SinkTail(), 880.0, 48000.0) > 0.8; });
    }
    bool HearsSilence()
    {
        return WaitFor(
            [this]
            {
                double Energy = 0;
                for (const float Sample : SinkTail())
                    Energy += double(Sample) * Sample;
                return Energy < 1e-6;
            });
    }
    TAV_EResult UpdateReceiving(bool bEnabled)
    {
        std::vector<TAV_EResult> Results;
        const TAV_RTCAudio_UpdateReceivingOptions Options{1, User, Room, nullptr, bEnabled ? 1 : 0};
        TAV_RTCAudio_UpdateReceiving(
            Audio, &Options, &Results,
            [](const TAV_RTCAudio_UpdateReceivingCallbackInfo* Info)
            { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); });
        EXPECT_TRUE(WaitFor([&] { return !Results.empty(); }));
        return Results.empty() ? TAV_TimedOut : Results[0];
    }
};

TEST_F(RTCAudioPulsePlayback, TheRoomIsHeardOnTheNullSinkAndComesBackAfterDeafening)
{
    std::vector<int32> OutputStates;
    const TAV_RTCAudio_AddNotifyAudioOutputStateOptions StateOptions{1, User, Room};
    ASSERT_NE(TAV_RTCAudio_AddNotifyAudioOutputState(
                  Audio, &StateOptions, &OutputStates,
                  [](const TAV_RTCAudio_AudioOutputStateCallbackInfo* Info)
                  { static_cast<std::vector<int32>*>(Info->ClientData)->push_back(Info->Status); }),
              0u);
    ASSERT_EQ(JoinRoom(), TAV_Success);
    Backend().Control("POST", "/control/media/script",
                      std::string("{\"action\":\"tone\",\"room\":\"") + Room + "\",\"puid\":\"tone\",\"hz\":880}");
    EXPECT_TRUE(HearsTone()) << "the media server's 880 Hz never reached the sink";

    ASSERT_EQ(UpdateReceiving(false), TAV_Success);
    EXPECT_TRUE(HearsSilence());
    // Longer than the output stream's failure limit.
    WaitFor([] { return false; }, 1.5);
    ASSERT_EQ(UpdateReceiving(true), TAV_Success);
    EXPECT_TRUE(HearsTone()) << "undeafened, the sink stays silent";

    // The sound server stops mid-call: the game is told its output failed.
    ASSERT_FALSE(OutputStates.empty());
    EXPECT_EQ(OutputStates.back(), TAV_RTCAOS_Playing);
    TakeCategoryTexts("LogTAVRTC");
    GServer->Stop();
    EXPECT_TRUE(WaitFor([&] { return OutputStates.back() == TAV_RTCAOS_Failed; }))
        << "last output state " << OutputStates.back();
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(),
                         u"RTCAudio None of the available output devices matches the rules. "
                         u"LocalProductUserId=[a...e] RoomName=[room-1]"),
              1);
}
} // namespace
