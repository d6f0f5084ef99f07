/// \file A room's recorder and renderer on the audio engine over its file layer: the engine captures "capture.wav"
/// (a tone this test writes) into the real conference audio channel manager, and plays the manager's mixed audio
/// into "file-output.wav", which the test reads back.
#include "../RTCAudioTesting.h"

#include "Tests/Audio/Mixer/ToneTools.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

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
        {
            for (size_t Index = 0; Index < Frames[Frame].size(); ++Index, ++At)
                ASSERT_EQ(Frames[Frame][Index], Expected(At, Gain)) << "frame " << Frame << " sample " << Index;
        }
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

namespace
{
TEST_F(RTCAudioFileEngine, InputVolumeDoublesWithClampingAndZeroSilences)
{
    // 0.75 doubled is past full scale: clamped to 32767, never wrapped to the other sign.
    WriteCapture(440.0, 0.75, 48000);
    StartEngine();
    Channel->InputVolume.store(100.0f);
    StartRecording();
    std::vector<std::vector<int16>> Frames = PushedFrames(20);
    // The first frame ramps from unity to the new gain.
    Frames.erase(Frames.begin());
    ExpectFramesFollowTheFile(Frames, 2.0f);
    int16 Highest = 0;
    for (const std::vector<int16>& Frame : Frames)
        Highest = std::max(Highest, *std::max_element(Frame.begin(), Frame.end()));
    EXPECT_EQ(Highest, 32767);

    Channel->GetRecorder()->SetVolume(0.0f);
    Own().TakePushed();
    // Frames already converted may still arrive; from the third on all are silent.
    Frames = PushedFrames(12);
    for (size_t Index = 2; Index < Frames.size(); ++Index)
        ASSERT_TRUE(std::all_of(Frames[Index].begin(), Frames[Index].end(), [](int16 Sample) { return Sample == 0; }))
            << "frame " << Index;
}

TEST_F(RTCAudioFileEngine, BeforeSendListenersSeeTheFrameAndWhatTheyLeaveIsSent)
{
    WriteCapture(440.0, 0.5, 48000);
    StartEngine();
    // Shared with the listener: the capture thread may call it until the fixture closes the channel.
    struct FSeen
    {
        std::atomic<int32> Count{0};
        std::atomic<bool> bShapeRight{true};
    };
    const std::shared_ptr<FSeen> Seen = std::make_shared<FSeen>();
    Channel->BeforeSendListeners.Add(
        [Seen](FRTCAudioBuffer& Buffer)
        {
            Seen->bShapeRight = Seen->bShapeRight && Buffer.ApiVersion == 1 && Buffer.Frames == 480 &&
                                Buffer.Channels == 1 && Buffer.SampleRate == 48000;
            // A listener's change of the counts has no effect; zeroed samples are what is sent.
            Buffer.Frames = 1;
            std::fill_n(Buffer.Samples, 480, int16(0));
            ++Seen->Count;
        });
    StartRecording();
    const std::vector<std::vector<int16>> Frames = PushedFrames(10);
    EXPECT_TRUE(Seen->bShapeRight.load());
    EXPECT_GE(Seen->Count.load(), 10);
    for (const std::vector<int16>& Frame : Frames)
    {
        ASSERT_EQ(Frame.size(), 480u);
        ASSERT_TRUE(std::all_of(Frame.begin(), Frame.end(), [](int16 Sample) { return Sample == 0; }));
    }
}

TEST_F(RTCAudioFileEngine, OnlyMoreThanAHundredFailedPushesInARowInterruptTheRecording)
{
    WriteCapture(440.0, 0.5, 48000);
    StartEngine();
    // 100 failures, then success: no failure path.
    Own().FailPushes = 100;
    StartRecording();
    PushedFrames(20);
    EXPECT_EQ(CountLines(u"RTCAudio Audio Push failed. ResultCode=[7004]"), 100u);
    EXPECT_EQ(CountLines(u"Too long failed input stream"), 0u);
    EXPECT_EQ(InputStates, std::vector<ERecorderState>{ERecorderState::Recording});

    // 101 and more: one Warning, and the recorder reports Failed.
    {
        const std::lock_guard<std::mutex> Guard(Own().Lock);
        Own().FailPushes = 1000000;
    }
    ASSERT_TRUE(WaitInputState(ERecorderState::Failed));
    EXPECT_EQ(CountLines(u"RTCAudio Too long failed input stream sending frames has been detected. "
                         u"LocalProductUserId=[me] RoomName=[room]"),
              1u);
    EXPECT_EQ(CountLines(u"RTCAudio InterruptRecording."), 1u);
    EXPECT_EQ(CountLines(u"RTCAudio Audio Push failed. ResultCode=[7004]"), 201u);
}

TEST_F(RTCAudioFileEngine, MutedPushesAreNeitherLoggedNorCounted)
{
    WriteCapture(440.0, 0.5, 48000);
    StartEngine();
    std::vector<int32> Results;
    S.Audio->ChangeAudioMuteState(S.Keep(Results), Conference->Context, true, 1);
    S.Tick();
    ASSERT_EQ(Results, std::vector<int32>{0});
    // Shared with the listener: the capture thread may call it until the fixture closes the channel.
    const std::shared_ptr<std::atomic<int32>> Frames = std::make_shared<std::atomic<int32>>(0);
    Channel->BeforeSendListeners.Add([Frames](FRTCAudioBuffer&) { ++*Frames; });
    StartRecording();
    // Well past the failure limit.
    ASSERT_TRUE(TickUntil([&] { return Frames->load() > 130; }));
    EXPECT_EQ(Own().PushedCount(), 0u);
    EXPECT_EQ(CountLines(u"Audio Push failed"), 0u);
    EXPECT_EQ(CountLines(u"Too long failed"), 0u);
    EXPECT_EQ(InputStates, std::vector<ERecorderState>{ERecorderState::Recording});
}

TEST_F(RTCAudioFileEngine, CaptureFramesFollowTheDeviceRate)
{
    struct FCase
    {
        int32 FileRate;
        size_t Frames;
        int32 PushedRate;
        size_t TooBigWarnings;
    };
    for (const FCase& Case : {FCase{44100, 441, 44100, 0}, FCase{22050, 220, 22050, 0}, FCase{96000, 480, 48000, 1}})
    {
        SCOPED_TRACE(Case.FileRate);
        StopEngine();
        WriteCapture(441.0, 0.5, Case.FileRate);
        StartEngine();
        ForgetLines();
        InputStates.clear();
        StartRecording();
        ASSERT_TRUE(TickUntil([&] { return Own().PushedCount() >= 5; }));
        {
            const std::lock_guard<std::mutex> Guard(Own().Lock);
            EXPECT_EQ(Own().Pushed[0].size(), Case.Frames);
            EXPECT_EQ(Own().Rates[0], Case.PushedRate);
        }
        EXPECT_EQ(CountLines(u"RTCAudio StartRecording too big sample rate '96000'. Will be restricted to '48000'."),
                  Case.TooBigWarnings);
        Channel->GetRecorder()->UpdateTransferring(ETransferringUpdate::Stop);
        ASSERT_TRUE(WaitInputState(ERecorderState::Stopped));
        Own().TakePushed();
    }
}

TEST_F(RTCAudioFileEngine, MixedAudioIsPlayedIntoTheOutputFile)
{
    StartEngine();
    StartRendering();
    const std::string Output = GFolder + "/file-output.wav";
    std::vector<float> Samples;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Samples = ReadOutputFloats(Output);
            return Samples.size() > 48000 * 2 / 2;
        }));
    // The last 0.2 s, left channel: the tone at its level. A tone's share is 1 and another sound's near 0; a machine
    // loaded to several times its cores cuts a buffer or two out of real-time audio (0.9 measured), so half it is.
    std::vector<float> Left;
    for (size_t Index = Samples.size() - 9600 * 2; Index + 1 < Samples.size(); Index += 2)
        Left.push_back(Samples[Index]);
    EXPECT_GT(TavTest::ToneShare(Left, 1000.0, 48000.0), 0.5);
    const float Peak = *std::max_element(Left.begin(), Left.end());
    EXPECT_NEAR(Peak, 0.5f, 0.02f);
}

TEST_F(RTCAudioFileEngine, AShortPopIsPaddedWithSilence)
{
    {
        const std::lock_guard<std::mutex> Guard(Mixed().Lock);
        Mixed().PopShare = 0.5;
    }
    StartEngine();
    StartRendering();
    const std::string Output = GFolder + "/file-output.wav";
    std::vector<float> Samples;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Samples = ReadOutputFloats(Output);
            return Samples.size() > 48000 * 2 / 2;
        }));
    // Half of every 10 ms buffer is the tone, the other half silence.
    const size_t Tail = 9600 * 2;
    const size_t Zeros = size_t(std::count(Samples.end() - long(Tail), Samples.end(), 0.0f));
    EXPECT_NEAR(double(Zeros) / double(Tail), 0.5, 0.05);
}

TEST_F(RTCAudioFileEngine, FailedPopsPlaySilenceAndAfterAHundredTheRendererFails)
{
    StartEngine();
    StartRendering();
    {
        const std::lock_guard<std::mutex> Guard(Mixed().Lock);
        Mixed().bFailPops = true;
    }
    ASSERT_TRUE(WaitOutputState(ERendererState::Failed));
    EXPECT_EQ(CountLines(u"RTCAudio Too long failed output stream receiving frames has been detected."), 1u);
    EXPECT_GE(CountLines(u"RTCAudio Audio Pop failed. Play buffer is filled with silence. ResultCode=[7004]"), 101u);
    EXPECT_EQ(CountLines(u"RTCAudio InterruptRendering."), 1u);
}

TEST_F(RTCAudioFileEngine, ARoomJoinedOnTheEnginesDevicesCapturesAndPlaysOnThemOnceConnected)
{
    WriteCapture(440.0, 0.5, 48000);
    StartEngine();
    // As the join does it: the default devices are asked for before the connection, then the kinds are set.
    Room->bConnected = false;
    Channel->UpdateInput(FWideString(), false, {});
    Channel->UpdateOutput(FWideString(), {});
    Channel->SetKinds(1, 1);
    LibRtc::FAudioChannelGroupEvents Events;
    Channel->BindConferenceEvents(Events);
    Room->bConnected = true;
    std::vector<TAV_EResult> Published;
    Channel->PublishOwnAudio([&](TAV_EResult Result) { Published.push_back(Result); });
    ASSERT_TRUE(TickUntil(
        [&]
        {
            S.Tick();
            return !Published.empty();
        }));
    // The conference starts pushing and popping; no device change comes.
    Events.PushAudioStarted(Conference->Context);
    Events.PopAudioStarted(Conference->Context);
    ASSERT_TRUE(WaitInputState(ERecorderState::Recording));
    ASSERT_TRUE(WaitOutputState(ERendererState::Rendering));
    EXPECT_TRUE(Channel->GetRecorder()->IsInputAvailable());
    EXPECT_EQ(CountLines(u"RTCAudio ZiderodInputStream_Create unable to start"), 0u);
    // Half the power at least, as for the output below: a loaded machine's capture may start a frame or two late.
    EXPECT_GT(TavTest::ToneShare(ToFloats(PushedFrames(30), 2), 440.0, 48000.0), 0.5);
    // The microphone counts as usable: with the own channel open the machine unmutes rather than muting for want of
    // a device. (The fixture's conference has its own audio published already, so the answer above was a refusal.)
    Room->LocalParticipant->bAudioChannelOpen = true;
    Channel->UpdateMuteStateAndReason();
    EXPECT_FALSE(Channel->GetLastMuteReason().IsSet());
    // The conference's mixed tone plays on the default output device.
    std::vector<float> Samples;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Samples = ReadOutputFloats(GFolder + "/file-output.wav");
            return Samples.size() > 48000 * 2 / 2;
        }));
    std::vector<float> Left;
    for (size_t Index = Samples.size() - 9600 * 2; Index + 1 < Samples.size(); Index += 2)
        Left.push_back(Samples[Index]);
    EXPECT_GT(TavTest::ToneShare(Left, 1000.0, 48000.0), 0.5);
}

TEST_F(RTCAudioFileEngine, CloseStopsRendererThenRecorderAndReturnsBothToTheStub)
{
    WriteCapture(440.0, 0.5, 48000);
    StartEngine();
    StartRecording();
    StartRendering();
    Channel->SetLastMuteReasonForTesting(0);
    ForgetLines();
    Channel->Close();
    EXPECT_NE(dynamic_cast<FStubAudioRecorder*>(Channel->GetRecorder().Get()), nullptr);
    EXPECT_NE(dynamic_cast<FStubAudioRenderer*>(Channel->GetRenderer().Get()), nullptr);
    EXPECT_EQ(Channel->GetLastMuteReason(), TOptionalValue<int32>(1));
    std::vector<std::u16string> Stops;
    for (std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
    {
        if (Line.find(u"RTCAudio Stop") == 0)
            Stops.push_back(std::move(Line));
    }
    EXPECT_EQ(Stops, (std::vector<std::u16string>{u"RTCAudio StopRendering. LocalProductUserId=[me] RoomName=[room]",
                                                  u"RTCAudio StopRecording. LocalProductUserId=[me] RoomName=[room]"}));
    // The streams are gone: nothing more is pushed.
    Settle();
    Own().TakePushed();
    Settle();
    EXPECT_EQ(Own().PushedCount(), 0u);
}
} // namespace

#include "Sdk/Rtc/Audio/RTCAudioDeviceCache.h"

namespace
{
// The record layout the game receives.
struct FDeviceRecord
{
    int32 ApiVersion;
    int32 bDefaultDevice;
    const char* DeviceId;
    const char* DeviceName;
};

TEST_F(RTCAudioFileEngine, DeviceCacheRefreshesOnceForEveryoneWhoAsksWhileItRuns)
{
    WriteCapture(440.0, 0.5, 48000);
    StartEngine();
    int32 Prepared = 0;
    TSharedPointer<FAsyncRealDeviceCache> Cache = MakeShared<FAsyncRealDeviceCache>(Platform, [&] { ++Prepared; });
    // Hold the signalling thread so that both requests find the run in progress.
    TavTest::FRTCGate Gate;
    TCallable<void()> Hold = [&] { Gate.Wait(); };
    ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(LibRtc::EThreadContext::Signaling, Hold), 0);
    std::vector<TAV_EResult> Results;
    Cache->Refresh([&](TAV_EResult Result) { Results.push_back(Result); });
    Cache->Refresh([&](TAV_EResult Result) { Results.push_back(Result); });
    Gate.Open();
    ASSERT_TRUE(TickUntil([&] { return Results.size() == 2; }));
    EXPECT_EQ(Results, (std::vector<TAV_EResult>{TAV_Success, TAV_Success}));
    EXPECT_EQ(Prepared, 2);
    EXPECT_EQ(CountLines(u"RTCAsync Ignore exclusive task as the same one is already in progress. "
                         u"TaskName=[RefreshAudioDeviceCache]"),
              1u);
    ASSERT_TRUE(Cache->IsValid());
    ASSERT_EQ(Cache->GetLists().Inputs.Num(), 1);
    ASSERT_EQ(Cache->GetLists().Outputs.Num(), 1);
    EXPECT_EQ(Cache->GetLists().Inputs[0].DeviceId, FWideString(u"file-capture"));
    EXPECT_EQ(Cache->GetLists().Outputs[0].DeviceId, FWideString(u"file-output"));

    // Valid lists answer at once, without a run or a preparation.
    Results.clear();
    Cache->Refresh([&](TAV_EResult Result) { Results.push_back(Result); });
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Prepared, 2);

    // The game's record: UTF-8 copies, empty for a missing text.
    FAudioDeviceCacheEntry Entry{FWideString(), FWideString(u"Lautsprecher \u00e4"), true};
    FDeviceRecord* Record = MakeApiDeviceInfo<FDeviceRecord>(Entry);
    EXPECT_EQ(Record->ApiVersion, 1);
    EXPECT_EQ(Record->bDefaultDevice, 1);
    EXPECT_STREQ(Record->DeviceId, "");
    EXPECT_STREQ(Record->DeviceName, "Lautsprecher \xc3\xa4");
    GetSdkAllocator().Free(const_cast<char*>(Record->DeviceId));
    GetSdkAllocator().Free(const_cast<char*>(Record->DeviceName));
    GetSdkAllocator().Free(Record);

    // A cache gone before its result: TAV_InvalidState.
    Cache->Invalidate();
    TavTest::FRTCGate Second;
    TCallable<void()> HoldAgain = [&] { Second.Wait(); };
    ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(LibRtc::EThreadContext::Signaling, HoldAgain), 0);
    Results.clear();
    Cache->Refresh([&](TAV_EResult Result) { Results.push_back(Result); });
    Cache.Reset();
    Second.Open();
    ASSERT_TRUE(TickUntil([&] { return !Results.empty(); }));
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_InvalidState});
}

TEST_F(RTCAudioFileEngine, OutputStreamsOnOneDeviceShareTheEnginesStreamGroup)
{
    StartEngine();
    RunOn(LibRtc::EThreadContext::Signaling,
          [&]
          {
              const FAudioDeviceSpec Speakers{2, 48000, -1, FWideString(u"Speakers")};
              const FAudioDeviceSpec Loud{2, 96000, -1, FWideString(u"SPEAKERS")};
              TSharedPointer<FZiderodOutputStream> First =
                  MakeShared<FZiderodOutputStream>(*Channel, Speakers, TWeakPointer<IAudioRenderer>());
              TSharedPointer<FZiderodOutputStream> Second =
                  MakeShared<FZiderodOutputStream>(*Channel, Loud, TWeakPointer<IAudioRenderer>());
              EXPECT_TRUE(First->HasEngineStream());
              EXPECT_TRUE(Second->HasEngineStream());
              EXPECT_EQ(First->GetGroupId(), 1u);
              EXPECT_EQ(Second->GetGroupId(), 1u);
              EXPECT_TRUE(First->Start());
              EXPECT_TRUE(Second->Start());
              Second.Reset();
              First.Reset();
              const FAudioDeviceSpec Other{2, 48000, -1, FWideString(u"Headset")};
              EXPECT_EQ(MakeShared<FZiderodOutputStream>(*Channel, Other, TWeakPointer<IAudioRenderer>())->GetGroupId(),
                        1u);
          });
    EXPECT_EQ(CountLines(u"RTCAudio StartRendering too big sample rate '96000'. Will be restricted to '48000'."), 1u);
    EXPECT_EQ(CountLines(u"RTCAudio Audio_DestroyOutputStream failed"), 0u);
}
} // namespace

namespace
{
TEST_F(RTCAudioFileEngine, SwitchingKindsWhileTransferringReleasesTheStreamsOnTheEnginesThread)
{
    WriteCapture(440.0, 0.5, 48000);
    StartEngine();
    StartRecording();
    StartRendering();
    PushedFrames(5);
    ForgetLines();
    // Straight from the game thread, without a stop first.
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Manual);
    Channel->SetRendererMode(ERTCAudioDeviceMode::Manual);
    EXPECT_EQ(CountLines(u"failed"), 0u);
    Own().TakePushed();
    Settle();
    EXPECT_EQ(Own().PushedCount(), 0u);
    EXPECT_TRUE(Channel->GetRecorder()->PopulateDeviceInfo().IsValid() == false);
}
} // namespace

namespace
{
TEST_F(RTCAudioFileEngine, ADeviceOfSixChannelsIsCapturedInTwo)
{
    const std::vector<int16> Mono = SineSamples(440.0, 0.5, 48000);
    std::vector<int16> Six;
    for (const int16 Sample : Mono)
        Six.insert(Six.end(), 6, Sample);
    WriteWave(GFolder + "/capture.wav", Six, 6, 48000);
    StartEngine();
    StartRecording();
    const FAudioDeviceSpec Spec = Channel->InputStatus->Device.Get();
    EXPECT_EQ(Spec.Channels, 2u);
    EXPECT_EQ(Spec.SampleRate, 48000u);
    EXPECT_EQ(Spec.DeviceIndex, -1);
    EXPECT_EQ(Spec.DeviceId, FWideString(u"file-capture"));
    const std::vector<std::vector<int16>> Frames = PushedFrames(3);
    EXPECT_EQ(Frames[0].size(), 960u);
    EXPECT_EQ(CountLines(u"RTCAudio StartRecording RequestedDevice=[{default_device}] ActualDevice=[file-capture] "
                         u"DeviceIndex=[4294967295] Channels=[2] SampleRate=[48000]"),
              1u);
}
} // namespace

namespace
{
TEST_F(RTCAudioFileEngine, AnEngineTheGameStartedOnItsOwnThreadRefusesTheRoomWithoutHarm)
{
    WriteCapture(440.0, 0.5, 48000);
    // The game's engine, bound to the game thread: the module leaves it alone, and the room's engine calls from the
    // signalling thread are refused by the engine's thread check.
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
    Listener = MakeShared<RTCAudioClientPrivate::FAudioDeviceChangedObserver>();
    Module = MakeShared<RTCAudioClientPrivate::FZiderodModule>(Platform, TavTest::EngineOptions(), Listener);
    Module->InitializeAudioResources();
    ASSERT_TRUE(TickUntil([this] { return !Module->IsInitializeRequested(); }));
    EXPECT_FALSE(Module->HoldsEngine());

    Channel->SetRecorderMode(ERTCAudioDeviceMode::Device);
    auto& Recorder = static_cast<FZiderodAudioRecorder&>(*Channel->GetRecorder());
    Recorder.PopulateDeviceInfo().Get();
    Recorder.UpdateTransferring(ETransferringUpdate::Restart);
    ASSERT_TRUE(WaitInputState(ERecorderState::Failed));
    EXPECT_EQ(Own().PushedCount(), 0u);
    EXPECT_GE(CountLines(u"RTCAudio StartRecording failed."), 1u);

    Module->ClearAudioResources();
    Settle();
    Module.Reset();
    Settle();
    EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_Success) << "still the game's engine, on the game's thread";
}
} // namespace
