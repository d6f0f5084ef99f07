/// \file Two players of two SDK platforms in one process, in a room at the local backend's media server, through the
/// exported RTC and RTCAudio calls, with the audio engine on a PulseAudio server of the test's own: two null sinks
/// for the players and a third as the default. Each player's playback goes to the sink it chose, before the join or
/// in the room, as the server's sink inputs and the sinks' monitors show, and stays there when the default sink
/// changes and when a sink stalls for a while; a source that delivers in blocks of two seconds (PulseAudio's sine
/// source) reaches the other player whole, also after the process stood still for half a second. A server that stops
/// mid-call and starts again: the game hears of it (one Warning in the log, no Error), and the other player hears the
/// player again from the microphone it chose, not from the new server's default.
#include "../RTCAudioPulseRoomTesting.h"
#include "../RTCAudioTesting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{
using namespace Vell::Tarnwick;

constexpr const char* Room = "pulse-room";
TavTest::FPulseTestServer* GServer = nullptr;
bool GServerStarted = false;
// Device names of this run's own (the process id in each), so that no name met on the machine is taken for them.
const std::string Run = std::to_string(getpid());
const std::string FirstSink = "p1_speakers_" + Run;
const std::string SecondSink = "p2_speakers_" + Run;
const std::string DefaultSink = "elsewhere_" + Run;
const std::string SineSource = "tavsine_" + Run;
// A microphone of small fragments: a null sink that the server plays a 440 Hz sine into, heard on its monitor.
const std::string Microphone = "tavmic_" + Run;

std::u16string Utf16(const std::string& Ascii)
{
    return std::u16string(Ascii.begin(), Ascii.end());
}

std::string Output(const std::string& Command)
{
    std::string Text;
    FILE* Pipe = popen(("XDG_RUNTIME_DIR=" + GServer->RuntimeDir + " " + Command + " 2>/dev/null").c_str(), "r");
    if (!Pipe)
        return Text;
    char Buffer[512];
    while (fgets(Buffer, sizeof Buffer, Pipe))
        Text += Buffer;
    pclose(Pipe);
    return Text;
}

// The name of the sink or source each of the server's streams of a kind is on ("sinks" with "sink-inputs",
// "sources" with "source-outputs"), those on Skip left out.
std::vector<std::string> StreamTargets(const std::string& Targets, const std::string& Streams, const std::string& Skip)
{
    std::map<std::string, std::string> Names;
    std::istringstream Listed(Output("pactl list short " + Targets));
    for (std::string Line; std::getline(Listed, Line);)
    {
        std::istringstream Fields(Line);
        std::string Index, Name;
        Fields >> Index >> Name;
        Names[Index] = Name;
    }
    std::vector<std::string> Out;
    std::istringstream Inputs(Output("pactl list short " + Streams));
    for (std::string Line; std::getline(Inputs, Line);)
    {
        std::istringstream Fields(Line);
        std::string Index, Target;
        Fields >> Index >> Target;
        const auto Found = Names.find(Target);
        const std::string Name = Found != Names.end() ? Found->second : "#" + Target;
        if (Name != Skip)
            Out.push_back(Name);
    }
    std::sort(Out.begin(), Out.end());
    return Out;
}

// The sinks the server's sink inputs play on, the microphone's sine left out.
std::vector<std::string> SinkInputSinks()
{
    return StreamTargets("sinks", "sink-inputs", Microphone);
}

// The sources the server's source outputs record from.
std::vector<std::string> SourceOutputSources()
{
    return StreamTargets("sources", "source-outputs", "");
}

// A third of a second of what a sink plays, from its monitor (after what the monitor held before), at the sinks' own
// rate: recording at another could make the server change an idle sink's rate.
std::vector<float> SinkTail(const std::string& Sink)
{
    std::vector<float> Samples;
    FILE* Pipe = popen(("XDG_RUNTIME_DIR=" + GServer->RuntimeDir + " parec --device=" + Sink +
                        ".monitor --raw --format=float32le --rate=44100 --channels=1 --latency-msec=20 2>/dev/null")
                           .c_str(),
                       "r");
    if (!Pipe)
        return Samples;
    std::vector<float> Block(44100 / 2);
    const size_t Got = fread(Block.data(), sizeof(float), Block.size(), Pipe);
    pclose(Pipe);
    if (Got > 8820)
        Samples.assign(Block.begin() + 8820, Block.begin() + long(Got));
    return Samples;
}

// Stops this whole process, both players with it, for Seconds and lets it go on, as a machine too busy to run it
// would: a child stops and continues it while the servers run on.
void StallThisProcess(double Seconds)
{
    const pid_t Self = getpid();
    const timespec Pause{time_t(Seconds), long((Seconds - double(time_t(Seconds))) * 1e9)};
    const pid_t Child = fork();
    if (Child == 0)
    {
        kill(Self, SIGSTOP);
        nanosleep(&Pause, nullptr);
        kill(Self, SIGCONT);
        _exit(0);
    }
    if (Child > 0)
        waitpid(Child, nullptr, 0);
}

using FPlayer = TavTest::FPulseRoomPlayer;

class RTCAudioPulseTwoPlayers : public TavTest::FRTCAudioPulseRoomTest
{
protected:
    static void SetUpTestSuite()
    {
        FRTCAudioPulseRoomTest::SetUpTestSuite();
        GServer = new TavTest::FPulseTestServer();
        // The default source is a silent monitor, also on a server started again: a player's capture on it is heard
        // as nothing.
        GServerStarted = GServer->Start(
            {"module-null-sink sink_name=" + FirstSink, "module-null-sink sink_name=" + SecondSink,
             "module-null-sink sink_name=" + DefaultSink, "module-sine-source source_name=" + SineSource,
             "module-null-sink sink_name=" + Microphone, "module-sine sink=" + Microphone + " frequency=440"},
            DefaultSink, DefaultSink + ".monitor");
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
        RoomName = Room;
        FRTCAudioPulseRoomTest::SetUp();
    }
    void TearDown() override
    {
        // The media server keeps a tone participant until it leaves: the next test (or round) would hear two.
        if (GServerStarted && !TavTest::MediaAddress().empty())
            Backend().Control("POST", "/control/media/script",
                              std::string("{\"action\":\"tone_leave\",\"room\":\"") + Room + "\",\"puid\":\"tone\"}");
        FRTCAudioPulseRoomTest::TearDown();
    }

    // Whether the sink plays Hz, recorded while the platforms keep ticking.
    bool Hears(const std::string& Sink, double Hz)
    {
        std::atomic<bool> bDone{false};
        std::vector<float> Samples;
        std::thread Reader(
            [&]
            {
                Samples = SinkTail(Sink);
                bDone = true;
            });
        WaitFor([&] { return bDone.load(); });
        Reader.join();
        // Most of the power at Hz: on a loaded machine the tone may come with a gap or two.
        return Samples.size() > 4410 && TavTest::ToneShare(Samples, Hz, 44100.0) > 0.5;
    }
    // For a failure's message: where the sink inputs are and what the engine said.
    std::string Situation()
    {
        std::string Text = "sink inputs on: " + ::testing::PrintToString(SinkInputSinks()) + "\n";
        for (const TavTest::FCapturedLogLine& Line : LogLines())
        {
            if (Line.Category == "LogAudioMixer")
                Text += TavTest::Narrow(FWideString(Line.Text.c_str())) + "\n";
        }
        return Text;
    }
};

TEST_F(RTCAudioPulseTwoPlayers, EachPlaysOnTheSinkItChoseAndStaysThereThroughAStall)
{
    // Alice chooses before the join, Bob once he is in the room; the default sink is neither.
    ASSERT_EQ(SetOutput(Alice, FirstSink.c_str()), TAV_Success);
    Join(Alice, false, false);
    Join(Bob, false, false);
    Backend().Control("POST", "/control/media/script",
                      std::string("{\"action\":\"tone\",\"room\":\"") + Room + "\",\"puid\":\"tone\",\"hz\":880}");
    ASSERT_EQ(SetOutput(Bob, SecondSink.c_str()), TAV_Success);
    const std::vector<std::string> Chosen{FirstSink, SecondSink};
    const auto PlaysOnTheChosenSinks = [&]
    {
        bool bFirst = false;
        bool bSecond = false;
        return WaitFor(
            [&]
            {
                bFirst = bFirst || Hears(FirstSink, 880.0);
                bSecond = bSecond || Hears(SecondSink, 880.0);
                return SinkInputSinks() == Chosen && bFirst && bSecond;
            },
            60.0);
    };
    EXPECT_TRUE(PlaysOnTheChosenSinks()) << Situation();
    EXPECT_GE(LinesWith(u"PulseAudio playback stream on sink '" + Utf16(FirstSink) + u"'"), 1u);
    EXPECT_GE(LinesWith(u"PulseAudio playback stream on sink '" + Utf16(SecondSink) + u"'"), 1u);

    // A new default sink takes neither: once the engine has heard of both changes the streams are where they were.
    int32 DeviceChanges = 0;
    const TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions Watch{1};
    const TAV_NotificationId Watching = TAV_RTCAudio_AddNotifyAudioDevicesChanged(
        Alice.Audio, &Watch, &DeviceChanges,
        [](const TAV_RTCAudio_AudioDevicesChangedCallbackInfo* Info) { ++*static_cast<int32*>(Info->ClientData); });
    ASSERT_NE(Watching, 0u);
    for (const std::string& Default : {SecondSink, DefaultSink})
    {
        const int32 Seen = DeviceChanges;
        ASSERT_EQ(GServer->Pactl("pactl set-default-sink " + Default), 0);
        ASSERT_TRUE(WaitFor([&] { return DeviceChanges > Seen; })) << Default;
    }
    EXPECT_TRUE(PlaysOnTheChosenSinks()) << Situation();

    // Both sinks stop taking audio, as a device on a busy machine may: once the engine has seen each stream starve,
    // they take audio again, and each stream is still where its player chose.
    const size_t Before = LinesWith(u"Resetting audio stream to device id");
    ASSERT_EQ(GServer->Pactl("pactl suspend-sink " + FirstSink + " 1"), 0);
    ASSERT_EQ(GServer->Pactl("pactl suspend-sink " + SecondSink + " 1"), 0);
    const bool bStarved = WaitFor([&] { return LinesWith(u"Resetting audio stream to device id") >= Before + 2; });
    ASSERT_EQ(GServer->Pactl("pactl suspend-sink " + FirstSink + " 0"), 0);
    ASSERT_EQ(GServer->Pactl("pactl suspend-sink " + SecondSink + " 0"), 0);
    ASSERT_TRUE(bStarved);
    EXPECT_TRUE(PlaysOnTheChosenSinks()) << Situation();
    EXPECT_FALSE(Hears(DefaultSink, 880.0));
}

// A settings screen that applies one choice twice, the second call while the first is still under way: the stream
// moves to the device chosen, for playback and for capture.
TEST_F(RTCAudioPulseTwoPlayers, ADeviceChosenTwiceBackToBackIsTheOneInUse)
{
    Join(Alice, false, false);
    Join(Bob, true, true);
    ASSERT_TRUE(WaitFor([&] { return SinkInputSinks() == std::vector<std::string>{DefaultSink}; })) << Situation();
    ASSERT_TRUE(WaitFor([&] { return SourceOutputSources() == std::vector<std::string>{DefaultSink + ".monitor"}; }));
    const std::string Input = Microphone + ".monitor";
    struct FCase
    {
        const char* Name;
        std::function<void(std::vector<TAV_EResult>*)> Choose;
        std::function<std::vector<std::string>()> InUse;
        std::vector<std::string> Expected;
    };
    const auto Note = [](const auto* Info)
    { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); };
    const FCase Cases[] = {
        {"output",
         [&](std::vector<TAV_EResult>* Results)
         {
             const TAV_RTCAudio_SetOutputDeviceSettingsOptions Options{1, Alice.User, FirstSink.c_str()};
             TAV_RTCAudio_SetOutputDeviceSettings(Alice.Audio, &Options, Results, Note);
         },
         SinkInputSinks, std::vector<std::string>{FirstSink}},
        {"input",
         [&](std::vector<TAV_EResult>* Results)
         {
             const TAV_RTCAudio_SetInputDeviceSettingsOptions Options{1, Alice.User, Input.c_str(), TAV_FALSE};
             TAV_RTCAudio_SetInputDeviceSettings(Alice.Audio, &Options, Results, Note);
         },
         SourceOutputSources, std::vector<std::string>{Input}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        std::vector<TAV_EResult> Results;
        Case.Choose(&Results);
        Case.Choose(&Results);
        ASSERT_TRUE(WaitFor([&] { return Results.size() == 2; }));
        EXPECT_TRUE(WaitFor([&] { return Case.InUse() == Case.Expected; })) << Situation();
    }
    EXPECT_TRUE(WaitFor([&] { return HearsTone(Bob, 0, 440.0); }, 60.0)) << "Bob never heard the microphone chosen";
}

TEST_F(RTCAudioPulseTwoPlayers, ASourceThatDeliversInTwoSecondBlocksArrivesWhole)
{
    // PulseAudio's sine source has a fixed latency of 2 s: the server hands out its audio in 2 s blocks.
    SetInput(Alice, SineSource.c_str());
    Join(Alice, false, false);
    Join(Bob, true, true);
    const auto Frames = [&]
    {
        const std::lock_guard Guard(Bob.Lock);
        return Bob.FrameLevels;
    };
    // A frame of the 440 Hz tone is loud; silence is far below.
    constexpr double Loud = 0.01;
    ASSERT_TRUE(WaitFor([&] { return !Frames().empty() && Frames().back() > Loud; }, 60.0));
    const size_t Start = Frames().size();
    // Eight of the source's blocks, counted in frames of 10 ms.
    ASSERT_TRUE(WaitFor([&] { return Frames().size() >= Start + 1600; }, 60.0));
    const std::vector<double> Levels = Frames();
    const size_t Heard = size_t(std::count_if(Levels.begin() + long(Start), Levels.begin() + long(Start + 1600),
                                              [](double Level) { return Level > Loud; }));
    EXPECT_GE(Heard, 1520u) << "loud frames of 1600";

    // The process stands still for half a second. From two seconds after (counted in what Bob plays), the windows
    // of 100 ms that Bob plays hold Alice's tone: the late fragment was caught up once and the pace went on.
    const TAV_RTCAudio_AddNotifyAudioBeforeSendOptions Sent{1, Alice.User, Room};
    ASSERT_NE(TAV_RTCAudio_AddNotifyAudioBeforeSend(Alice.Audio, &Sent, &Alice,
                                                    [](const TAV_RTCAudio_AudioBeforeSendCallbackInfo* Info)
                                                    {
                                                        FPlayer& Self = *static_cast<FPlayer*>(Info->ClientData);
                                                        const std::lock_guard Guard(Self.Lock);
                                                        Self.SendTimes.push_back(std::chrono::steady_clock::now());
                                                    }),
              0u);
    StallThisProcess(0.5);
    const auto Resumed = std::chrono::steady_clock::now();
    const size_t Window = Bob.HeardRate / 10;
    const size_t From = Played(Bob) + 20 * Window;
    // A backlog that comes back costs two or more windows with every fragment, for good: no run of whole windows
    // spans two fragments. A busy machine costs windows too, but here and there, as long as it is busy (beside a
    // second test command: 94 of 100, six lost in the first 3.3 s, then 67 whole in a row; at a load of 110, 80 of
    // 100 and at most 36 in a row). So the windows go on until 40 in a row (4 s, two fragments) have held the tone,
    // for at most a minute of them.
    constexpr size_t MostWindows = 600;
    size_t Windows = 0;
    size_t Whole = 0;
    size_t Run = 0;
    size_t LongestRun = 0;
    std::string Pattern;
    while (LongestRun < 40 && Windows < MostWindows)
    {
        ASSERT_TRUE(WaitFor([&] { return Played(Bob) >= From + (Windows + 1) * Window; }, 60.0));
        const std::lock_guard Guard(Bob.Lock);
        const auto First = Bob.Heard.begin() + long(From + Windows * Window);
        const bool bTone =
            TavTest::ToneShare(std::vector<float>(First, First + long(Window)), 440.0, double(Bob.HeardRate)) > 0.5;
        Whole += bTone ? 1 : 0;
        Run = bTone ? Run + 1 : 0;
        LongestRun = std::max(LongestRun, Run);
        Pattern += bTone ? '#' : '.';
        ++Windows;
    }
    // For the message: pauses of Alice's capture longer than 100 ms in the ten seconds from 2 s after the stall.
    size_t Pauses = 0;
    {
        const std::lock_guard Guard(Alice.Lock);
        for (size_t Index = 1; Index < Alice.SendTimes.size(); ++Index)
        {
            const auto At = Alice.SendTimes[Index];
            Pauses += At > Resumed + std::chrono::seconds(2) && At < Resumed + std::chrono::seconds(12) &&
                              At - Alice.SendTimes[Index - 1] > std::chrono::milliseconds(100)
                          ? 1
                          : 0;
        }
    }
    RecordProperty("WindowsHeard", int(Whole));
    RecordProperty("CapturePauses", int(Pauses));
    EXPECT_GE(LongestRun, 40u) << Pattern << "\ncapture paused " << Pauses << " times in 10 s";
    std::printf("%zu of %zu windows whole, at most %zu in a row: %s\n", Whole, Windows, LongestRun, Pattern.c_str());
}

TEST_F(RTCAudioPulseTwoPlayers, AServerThatStopsAndStartsAgainIsToldAndBringsTheVoiceBack)
{
    // Alice speaks into the microphone she chose (the server's default is a silent monitor) and plays on a sink she
    // chose; Bob hears her through the game.
    const std::string Input = Microphone + ".monitor";
    SetInput(Alice, Input.c_str());
    ASSERT_EQ(SetOutput(Alice, FirstSink.c_str()), TAV_Success);
    Watch(Alice);
    const std::vector<int32>& InputStates = Alice.InputStates;
    const std::vector<int32>& OutputStates = Alice.OutputStates;
    const int32& DeviceChanges = Alice.DeviceChanges;
    Join(Alice, false, false);
    Join(Bob, true, true);
    ASSERT_TRUE(WaitFor([&] { return HearsTone(Bob, 0, 440.0); }, 60.0));
    ASSERT_TRUE(WaitFor([&] { return SinkInputSinks() == std::vector<std::string>{FirstSink}; })) << Situation();
    ASSERT_TRUE(WaitFor([&] { return !InputStates.empty() && InputStates.back() == TAV_RTCAIS_Recording; }));
    ASSERT_TRUE(WaitFor([&] { return !OutputStates.empty() && OutputStates.back() == TAV_RTCAOS_Playing; }));

    // The server stops: Alice's game is told her devices changed and her capture and playback failed; Bob stops
    // hearing her.
    const int32 ChangesBefore = DeviceChanges;
    const size_t Outage = LogLines().size();
    GServer->Stop();
    EXPECT_TRUE(WaitFor([&] { return DeviceChanges > ChangesBefore; }));
    EXPECT_TRUE(WaitFor([&] { return InputStates.back() == TAV_RTCAIS_Failed; })) << InputStates.back();
    EXPECT_TRUE(WaitFor([&] { return OutputStates.back() == TAV_RTCAOS_Failed; })) << OutputStates.back();
    const size_t Gone = Played(Bob);
    EXPECT_TRUE(WaitFor([&] { return Played(Bob) > Gone + Bob.HeardRate / 2 && !HearsTone(Bob, Gone, 440.0); }));

    // A server again: Bob hears Alice, from the microphone she chose, within 5 s of it; her game heard of the devices
    // and of both sides working again, and her playback is back on the sink she chose.
    const int32 ChangesWhileGone = DeviceChanges;
    ASSERT_TRUE(GServer->StartAgain());
    EXPECT_TRUE(HearsToneWithinFiveSeconds(Bob, 440.0, "SecondsToHearAgain"))
        << "Bob did not hear Alice within 5 s of the new server\n"
        << Situation();
    EXPECT_TRUE(WaitFor([&] { return DeviceChanges > ChangesWhileGone; }));
    EXPECT_TRUE(WaitFor([&] { return InputStates.back() == TAV_RTCAIS_Recording; })) << InputStates.back();
    EXPECT_TRUE(WaitFor([&] { return OutputStates.back() == TAV_RTCAOS_Playing; })) << OutputStates.back();
    EXPECT_TRUE(WaitFor([&] { return SinkInputSinks() == std::vector<std::string>{FirstSink}; })) << Situation();

    // The outage was told once, at Warning, in PulseAudio's terms: no Error of the engine or the room came of it.
    EXPECT_EQ(LinesWith(u"PulseAudio server connection lost", Outage), 1u);
    EXPECT_EQ(AudioErrorsFrom(Outage), "");
}
} // namespace
