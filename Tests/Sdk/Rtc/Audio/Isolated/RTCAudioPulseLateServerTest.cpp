/// \file Two players of a process started while no PulseAudio server answers (TAV_AUDIO_BACKEND=pulse), in a room at
/// the local backend's media server, through the exported RTC and RTCAudio calls: the device queries fail as for a
/// server that went away and the room's capture and playback fail, told once in the log at Warning; a server that
/// starts later is told to the game (devices changed, both sides working), its devices are listed, and the other
/// player hears the player within 5 s of it.
#include "../RTCAudioPulseRoomTesting.h"

#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using namespace Vell::Tarnwick;

constexpr const char* Room = "pulse-late-room";
TavTest::FPulseTestServer* GServer = nullptr;
const std::string Run = std::to_string(getpid());
const std::string Speakers = "speakers_" + Run;
// A microphone of small fragments: a null sink that the server plays a 440 Hz sine into, heard on its monitor.
const std::string Microphone = "tavmic_" + Run;

struct FQuery
{
    std::vector<TAV_EResult> Results;
    uint32 Inputs = 0;
    TAV_HRTCAudio Audio = nullptr;
};

class RTCAudioPulseLateServer : public TavTest::FRTCAudioPulseRoomTest
{
protected:
    static void SetUpTestSuite()
    {
        FRTCAudioPulseRoomTest::SetUpTestSuite();
        GServer = new TavTest::FPulseTestServer();
        ASSERT_TRUE(
            GServer->Prepare({"module-null-sink sink_name=" + Speakers, "module-null-sink sink_name=" + Microphone,
                              "module-sine sink=" + Microphone + " frequency=440"},
                             Speakers, Microphone + ".monitor"));
    }
    static void TearDownTestSuite()
    {
        delete GServer;
        GServer = nullptr;
    }
    void SetUp() override
    {
        RoomName = Room;
        FRTCAudioPulseRoomTest::SetUp();
    }

    // The input query's result, and the input count its callback read.
    FQuery QueryInputs(TavTest::FPulseRoomPlayer& Player)
    {
        FQuery Query;
        Query.Audio = Player.Audio;
        const TAV_RTCAudio_QueryInputDevicesInformationOptions Options{1};
        TAV_RTCAudio_QueryInputDevicesInformation(Player.Audio, &Options, &Query,
                                                  [](const TAV_RTCAudio_QueryInputDevicesInformationCallbackInfo* Info)
                                                  {
                                                      FQuery& Self = *static_cast<FQuery*>(Info->ClientData);
                                                      const TAV_RTCAudio_GetInputDevicesCountOptions Count{1};
                                                      Self.Inputs =
                                                          TAV_RTCAudio_GetInputDevicesCount(Self.Audio, &Count);
                                                      Self.Results.push_back(Info->ResultCode);
                                                  });
        EXPECT_TRUE(WaitFor([&] { return !Query.Results.empty(); }));
        return Query;
    }
};

TEST_F(RTCAudioPulseLateServer, APlayerStartedBeforeItsServerIsToldAndHeardOnceOneAnswers)
{
    // No server yet: the devices cannot be listed, and in the room Alice's capture and playback fail.
    Watch(Alice);
    const FQuery Before = QueryInputs(Alice);
    EXPECT_EQ(Before.Results, std::vector<TAV_EResult>{TAV_UnexpectedError});
    Join(Alice, false, false);
    Join(Bob, true, true);
    ASSERT_TRUE(WaitFor([&] { return !Alice.InputStates.empty() && Alice.InputStates.back() == TAV_RTCAIS_Failed; }));
    ASSERT_TRUE(WaitFor([&] { return !Alice.OutputStates.empty() && Alice.OutputStates.back() == TAV_RTCAOS_Failed; }));
    EXPECT_FALSE(HearsTone(Bob, 0, 440.0));

    // A server starts: Bob hears Alice within 5 s of it, and her game is told.
    const int32 Changes = Alice.DeviceChanges;
    ASSERT_TRUE(GServer->Launch());
    EXPECT_TRUE(HearsToneWithinFiveSeconds(Bob, 440.0, "SecondsToHear"))
        << "Bob did not hear Alice within 5 s of the server";
    EXPECT_TRUE(WaitFor([&] { return Alice.DeviceChanges > Changes; }));
    EXPECT_TRUE(WaitFor([&] { return Alice.InputStates.back() == TAV_RTCAIS_Recording; })) << Alice.InputStates.back();
    EXPECT_TRUE(WaitFor([&] { return Alice.OutputStates.back() == TAV_RTCAOS_Playing; })) << Alice.OutputStates.back();
    const FQuery After = QueryInputs(Alice);
    EXPECT_EQ(After.Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(After.Inputs, 2u);

    // While no server answered, the log said so once, at Warning, in PulseAudio's terms, and had no Error of it.
    EXPECT_EQ(LinesWith(u"No PulseAudio server answers"), 1u);
    EXPECT_EQ(AudioErrorsFrom(0), "");
}
} // namespace
