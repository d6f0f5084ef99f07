/// \file A room's recorder and renderer on the audio engine over a PulseAudio server of the test's own, whose null
/// sinks (and their monitors, the input devices) the test loads and unloads: device selection by id, and capture
/// that follows the devices as they come and go.
#include "../RTCAudioTesting.h"

#include "Core/Platform/PlatformProcess.h"
#include "Support/LoopbackServers.h"
#include "Tests/Audio/Mixer/PulseTestServer.h"
#include "Tests/Audio/Mixer/TestDeviceTable.h"

#include <cstdlib>
#include <thread>

namespace
{
using namespace Vell::Tarnwick;

TavTest::FPulseTestServer* GServer = nullptr;

int Pactl(const std::string& Command)
{
    return GServer->Pactl(Command);
}

std::string PactlOutput(const std::string& Command)
{
    std::string Out;
    FILE* Pipe = popen(("XDG_RUNTIME_DIR=" + GServer->RuntimeDir + " " + Command + " 2>/dev/null").c_str(), "r");
    if (!Pipe)
        return Out;
    char Buffer[256];
    while (fgets(Buffer, sizeof(Buffer), Pipe))
        Out += Buffer;
    pclose(Pipe);
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' '))
        Out.pop_back();
    return Out;
}

// The module number of a newly loaded null sink.
std::string LoadSink(const std::string& Name)
{
    return PactlOutput("pactl load-module module-null-sink sink_name=" + Name +
                       " sink_properties=device.description=" + Name);
}

class RTCAudioPulseDevices : public TavTest::FRTCAudioTest
{
protected:
    static void SetUpTestSuite()
    {
        GServer = new TavTest::FPulseTestServer();
        ASSERT_TRUE(GServer->Start());
    }
    static void TearDownTestSuite()
    {
        delete GServer;
        GServer = nullptr;
    }
    void SetUp() override
    {
        FRTCAudioTest::SetUp();
        Pactl("pactl unload-module module-null-sink");
        MicModule = LoadSink("tavmic");
        OtherModule = LoadSink("tavother");
        ASSERT_FALSE(MicModule.empty());
        Pactl("pactl set-default-source tavother.monitor");
        Pactl("pactl set-default-sink tavother");
        StartEngine();
    }

    // What the room does when the engine reports a device change: both sides re-read their devices.
    void ChangeDevices(const std::string& Command)
    {
        ASSERT_EQ(Pactl(Command), 0) << Command;
        ASSERT_TRUE(TickUntil([&] { return Listener->TakeSettledChange(); }));
        Module->Tick();
        Channel->GetRenderer()->OnDevicesChanged();
        Channel->GetRecorder()->OnDevicesChanged();
    }
    FWideString PopulatedInput() const { return Channel->InputStatus->Device.Get().DeviceId; }
    // Sets the requested input through the options path and waits for its completion.
    TAV_EResult UpdateInput(const char16_t* Id)
    {
        std::optional<TAV_EResult> Result;
        Channel->GetRecorder()->UpdateOptions(FWideString(Id), false, [&](TAV_EResult R) { Result = R; });
        EXPECT_TRUE(TickUntil([&] { return Result.has_value(); }));
        return Result.value_or(TAV_UnexpectedError);
    }

    std::string MicModule;
    std::string OtherModule;
};

TEST_F(RTCAudioPulseDevices, ARequestedIdMatchesIgnoringOnlyAsciiCase)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Device);
    Channel->SetRendererMode(ERTCAudioDeviceMode::Device);
    EXPECT_EQ(UpdateInput(u"TAVMIC.Monitor"), TAV_Success);
    EXPECT_EQ(PopulatedInput(), FWideString(u"tavmic.monitor"));
    EXPECT_EQ(CountLines(u"RTCAudio The specific input device id has been found by index. DeviceId=[TAVMIC.Monitor]"),
              1u);
    // A dotless i is not an ASCII letter: the default device, with the Warning.
    EXPECT_EQ(UpdateInput(u"tavm\u0131c.monitor"), TAV_Success);
    EXPECT_EQ(PopulatedInput(), FWideString(u"tavother.monitor"));
    EXPECT_EQ(CountLines(u"RTCAudio The specific input device id has not been found. The default device index will be "
                         u"used instead of it. DeviceId=[tavm\u0131c.monitor] DefaultIndex=[4294967295] "
                         u"LocalProductUserId=[me] RoomName=[room]"),
              1u);

    std::optional<TAV_EResult> Result;
    Channel->GetRenderer()->UpdateOptions(FWideString(u"TavMic"), [&](TAV_EResult R) { Result = R; });
    ASSERT_TRUE(TickUntil([&] { return Result.has_value(); }));
    EXPECT_EQ(*Result, TAV_Success);
    EXPECT_EQ(Channel->OutputStatus->Device.Get().DeviceId, FWideString(u"tavmic"));
}

TEST_F(RTCAudioPulseDevices, CaptureFollowsTheDevicesAsTheyComeAndGo)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Device);
    EXPECT_EQ(UpdateInput(u"tavmic.monitor"), TAV_Success);
    StartRecording();
    EXPECT_EQ(PopulatedInput(), FWideString(u"tavmic.monitor"));
    ASSERT_TRUE(TickUntil([&] { return Own().PushedCount() > 5; }));

    // The device in use goes: capture restarts on the default device.
    ForgetLines();
    ChangeDevices("pactl unload-module " + MicModule);
    ASSERT_TRUE(TickUntil(
        [&]
        {
            return CountLines(u"RTCAudio StartRecording RequestedDevice=[tavmic.monitor] "
                              u"ActualDevice=[tavother.monitor]") == 1;
        }));
    ASSERT_TRUE(WaitInputState(ERecorderState::Recording));
    Own().TakePushed();
    ASSERT_TRUE(TickUntil([&] { return Own().PushedCount() > 5; }));

    // A recorder that failed (its pushes refused until it gave up) restarts when a device arrives.
    {
        const std::lock_guard<std::mutex> Guard(Own().Lock);
        Own().FailPushes = 1000000;
    }
    ASSERT_TRUE(WaitInputState(ERecorderState::Failed));
    {
        const std::lock_guard<std::mutex> Guard(Own().Lock);
        Own().FailPushes = 0;
    }
    InputStates.clear();
    ForgetLines();
    ChangeDevices("pactl load-module module-null-sink sink_name=tavnew sink_properties=device.description=tavnew");
    ASSERT_TRUE(WaitInputState(ERecorderState::Recording));
    EXPECT_EQ(CountLines(u"RTCAudio StartRecording RequestedDevice=[tavmic.monitor] ActualDevice=[tavother.monitor]"),
              1u);
    Own().TakePushed();
    ASSERT_TRUE(TickUntil([&] { return Own().PushedCount() > 5; }));
    EXPECT_TRUE(Channel->GetRecorder()->IsInputAvailable());
}
TEST_F(RTCAudioPulseDevices, CaptureFailsWithNoDeviceLeftAndRestartsWhenOneIsLoaded)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Device);
    EXPECT_EQ(UpdateInput(u"tavmic.monitor"), TAV_Success);
    StartRecording();
    ASSERT_TRUE(TickUntil([&] { return Own().PushedCount() > 5; }));

    ChangeDevices("pactl unload-module " + OtherModule);
    InputStates.clear();
    ChangeDevices("pactl unload-module " + MicModule);
    ASSERT_TRUE(WaitInputState(ERecorderState::Failed));

    InputStates.clear();
    ForgetLines();
    ChangeDevices("pactl load-module module-null-sink sink_name=tavnew sink_properties=device.description=tavnew");
    ASSERT_TRUE(WaitInputState(ERecorderState::Recording));
    EXPECT_EQ(CountLines(u"RTCAudio StartRecording RequestedDevice=[tavmic.monitor] ActualDevice=[tavnew.monitor]"),
              1u);
    Own().TakePushed();
    ASSERT_TRUE(TickUntil([&] { return Own().PushedCount() > 5; }));
}
} // namespace

namespace
{
TEST_F(RTCAudioPulseDevices, PlaybackRestartsOnTheDefaultDeviceWhenItsDeviceGoes)
{
    Channel->SetRendererMode(ERTCAudioDeviceMode::Device);
    std::optional<TAV_EResult> Result;
    Channel->GetRenderer()->UpdateOptions(FWideString(u"tavmic"), [&](TAV_EResult R) { Result = R; });
    ASSERT_TRUE(TickUntil([&] { return Result.has_value(); }));
    StartRendering();
    EXPECT_EQ(Channel->OutputStatus->Device.Get().DeviceId, FWideString(u"tavmic"));
    ASSERT_TRUE(TickUntil([&] { return Mixed().Pops > 5; }));
    ForgetLines();
    OutputStates.clear();
    ChangeDevices("pactl unload-module " + MicModule);
    ASSERT_TRUE(WaitOutputState(ERendererState::Rendering));
    EXPECT_EQ(CountLines(u"RTCAudio StartRendering RequestedDevice=[tavmic] ActualDevice=[tavother]"), 1u);
    EXPECT_EQ(CountLines(u"RTCAudio The specific output device id has not been found."), 1u);
    const int32 Before = Mixed().Pops;
    ASSERT_TRUE(TickUntil([&] { return Mixed().Pops > Before + 5; }));
}
} // namespace

namespace
{
TEST_F(RTCAudioPulseDevices, ABurstOfSinkChangesIsReportedAboutOncePerSecond)
{
    // The listener's clock, read off the game thread, is a raise: its times tell how the changes really came.
    std::mutex TimesLock;
    std::vector<double> Raises;
    std::atomic<bool> bRecording{false};
    StopEngine();
    Listener = MakeShared<RTCAudioClientPrivate::FAudioDeviceChangedObserver>(
        [&]
        {
            const double Now = FPlatformClock::Seconds();
            if (bRecording.load() && !LibRtc::IsRTCGameThread())
            {
                const std::lock_guard<std::mutex> Guard(TimesLock);
                Raises.push_back(Now);
            }
            return Now;
        });
    StartEngine();
    bRecording = true;

    std::atomic<bool> bDone{false};
    std::thread Changer(
        [&]
        {
            const auto Start = std::chrono::steady_clock::now();
            for (int32 Step = 0; Step < 30; ++Step)
            {
                std::this_thread::sleep_until(Start + std::chrono::milliseconds(100 * Step));
                Pactl(Step % 2 == 0 ? "pactl load-module module-null-sink sink_name=tavburst"
                                    : "pactl unload-module module-null-sink sink_name=tavburst");
            }
            bDone = true;
        });
    int32 Reports = 0;
    auto Quiet = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < Quiet)
    {
        if (Listener->TakeSettledChange())
            ++Reports;
        if (bDone.load() && Quiet - std::chrono::steady_clock::now() > std::chrono::milliseconds(1500))
            Quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Changer.join();
    bRecording = false;

    const std::lock_guard<std::mutex> Guard(TimesLock);
    ASSERT_GT(Raises.size(), 10u) << "the engine reported the sink changes";
    // A pause of more than 0.2 s between two changes (a slow pactl) may end a burst early.
    int32 Pauses = 0;
    for (size_t Index = 1; Index < Raises.size(); ++Index)
        Pauses += Raises[Index] - Raises[Index - 1] > 0.2 ? 1 : 0;
    EXPECT_GE(Reports, 2);
    EXPECT_LE(Reports, 4 + Pauses) << Raises.size() << " raises over " << Raises.back() - Raises.front() << " s";
}
} // namespace
