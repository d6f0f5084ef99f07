/// \file The room's recorders, renderers and streams without a running audio engine: the device-id rule, the sample
/// routines, stream groups, transfer updates of each kind, option completions, the game's manual frames through the
/// real conference audio channel manager, the manual playback thread, and the capture and playback callbacks'
/// allocations.
#include "RTCAudioTesting.h"

#include "Core/Platform/PlatformThread.h"
#include "Sdk/Rtc/Audio/RTCAudioVolume.h"
#include "Tests/Support/CountingAllocator.h"

#include <cstring>

namespace
{
using namespace Vell::Tarnwick;

// Checks the id comparison, the sample helpers and the stream groups on their own, then drives the
// recorders and renderers of the fixture's Channel with no engine started. Transfer updates run on
// the signalling thread, so a test either ticks until a state or completion arrives, or holds that
// thread with a gate to fix the order in which requests meet. Streams are also built directly and
// their static callbacks called by hand, the test thread taking the audio thread's place. What the
// room sends is read from the tap channel Own(), what it plays comes from Mixed(), and CountLines
// counts log lines since the last ForgetLines.
TEST(RTCAudioDeviceIds, EqualIgnoringOnlyAsciiCase)
{
    struct FCase
    {
        const char16_t* A;
        const char16_t* B;
        bool bEqual;
    };
    // The last pair guards against folding case by ignoring one bit: '[' is 0x5B and '{' is 0x7B,
    // which differ by 0x20 just as 'A' and 'a' do, yet they are not letters. The umlaut pair
    // differs in case too, but outside ASCII, so it must stay unequal.
    for (const FCase& Case :
         {FCase{u"Speakers", u"SPEAKERS", true}, FCase{u"", u"", true},
          FCase{u"alsa_output.pci-0000", u"ALSA_OUTPUT.PCI-0000", true}, FCase{u"Ärger", u"ärger", false},
          FCase{u"Mic", u"Mic2", false}, FCase{u"Mic", u"", false}, FCase{u"[x]", u"{x}", false}})
    {
        EXPECT_EQ(DeviceIdEquals(FWideString(Case.A), FWideString(Case.B)), Case.bEqual)
            << TavTest::Narrow(Case.A) << " " << TavTest::Narrow(Case.B);
    }
    EXPECT_TRUE(DeviceIdEquals(FWideString(), FWideString(u"")));
}

TEST(RTCAudioSamples, ConversionTruncatesAndClampsPastFullScale)
{
    const float In[] = {1.0f, -1.0f, 0.99999f, 0.5f, -0.00001f, 1.5f, -3.0f, 2.0f};
    int16 Out[8];
    ConvertToPcm16(In, Out, 8);
    // The scale is 32767 in both directions and the fraction is dropped towards zero: 0.5 gives
    // 16383.5 and so 16383, 0.99999 gives about 32766.7 and so 32766, and -0.00001 gives 0.
    // Clamping comes out at -32767 for -3.0, not at -32768.
    EXPECT_EQ(std::vector<int16>(Out, Out + 8),
              (std::vector<int16>{32767, -32767, 32766, 16383, 0, 32767, -32767, 32767}));
}

TEST(RTCAudioSamples, SilentFramesAppendOrGrowToAPowerOfTwo)
{
    TArray<float> Samples;
    Samples.Add(1.0f);
    Samples.Add(1.0f);
    // The arguments after the array are channels and frames. One stereo frame plus two silent ones
    // makes three frames, hence 6 samples; a frame count of 0 selects the growing behaviour
    // checked below.
    AppendSilentFrames(Samples, 2, 2);
    EXPECT_EQ(Samples.Num(), 6);
    EXPECT_EQ(Samples[5], 0.0f);
    // 3 frames grow to 4; 4 stay.
    AppendSilentFrames(Samples, 2, 0);
    EXPECT_EQ(Samples.Num(), 8);
    AppendSilentFrames(Samples, 2, 0);
    EXPECT_EQ(Samples.Num(), 8);
}

// Stream groups need no room or conference, so this fixture takes the log capture alone.
class RTCAudioStreamGroups : public TavTest::FProcessLogTest
{
};

TEST_F(RTCAudioStreamGroups, ShareByDeviceIgnoringAsciiCaseAndCountFromOneAgain)
{
    // The category's verbosity outlives the test, so it is remembered here and put back at the
    // end.
    const uint8 Previous = LogTAVRTC.GetVerbosity();
    LogTAVRTC.SetVerbosity(EVerbosity::Log);
    {
        // The groups live only as long as these shared pointers. Closing the block drops Speakers
        // and Loud, which hold the same group, so its deletion is logged once.
        TSharedPointer<FAudioStreamGroup> Speakers = FAudioStreamGroup::GetOrCreate(FWideString(u"Speakers"));
        TSharedPointer<FAudioStreamGroup> Loud = FAudioStreamGroup::GetOrCreate(FWideString(u"SPEAKERS"));
        TSharedPointer<FAudioStreamGroup> Headset = FAudioStreamGroup::GetOrCreate(FWideString(u"Headset"));
        EXPECT_EQ(Speakers.Get(), Loud.Get());
        EXPECT_EQ(Speakers->GetGroupId(), 1u);
        EXPECT_EQ(Headset->GetGroupId(), 2u);
        // This was the sole reference to group 2, so the group is deleted here, while the Speakers
        // group remains.
        Headset.Reset();
        // The registry still lives: the counter goes on.
        EXPECT_EQ(FAudioStreamGroup::GetOrCreate(FWideString(u"Headset"))->GetGroupId(), 3u);
    }
    // The block above released its last group, so numbering starts from one again.
    EXPECT_EQ(FAudioStreamGroup::GetOrCreate(FWideString(u"Other"))->GetGroupId(), 1u);
    // The whole list is compared, order included: finding an existing group, as Loud did, must add
    // no line.
    EXPECT_EQ(TakeCategoryTexts("LogTAVRTC"),
              (std::vector<std::u16string>{
                  u"RTCAudio Create stream group. StreamGroupId=[1] DeviceId=[Speakers]",
                  u"RTCAudio Create stream group. StreamGroupId=[2] DeviceId=[Headset]",
                  u"RTCAudio Delete stream group. StreamGroupId=[2] DeviceId=[Headset]",
                  u"RTCAudio Create stream group. StreamGroupId=[3] DeviceId=[Headset]",
                  u"RTCAudio Delete stream group. StreamGroupId=[3] DeviceId=[Headset]",
                  u"RTCAudio Delete stream group. StreamGroupId=[1] DeviceId=[Speakers]",
                  u"RTCAudio Create stream group. StreamGroupId=[1] DeviceId=[Other]",
                  u"RTCAudio Delete stream group. StreamGroupId=[1] DeviceId=[Other]",
              }));
    LogTAVRTC.SetVerbosity(Previous);
}

class RTCAudioTransfer : public TavTest::FRTCAudioTest
{
};

TEST_F(RTCAudioTransfer, StopAndInterruptWithoutAStreamOnlyLog)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Manual);
    const TSharedPointer<IAudioRecorder> Recorder = Channel->GetRecorder();
    Recorder->UpdateTransferring(ETransferringUpdate::Stop);
    // Each update is waited for before the next, because a later update cancels one that has not
    // run yet and its log line would then be missing.
    Recorder->WaitAllUpdateTransferringOperations();
    Recorder->UpdateTransferring(ETransferringUpdate::Interrupt);
    Recorder->WaitAllUpdateTransferringOperations();
    Settle();
    // There was nothing running to stop, so the room is told of no state change.
    EXPECT_TRUE(Channel->TakeInputStates().IsEmpty());
    EXPECT_EQ(CountLines(u"RTCAudio StopRecording. LocalProductUserId=[me] RoomName=[room]"), 1u);
    EXPECT_EQ(CountLines(u"RTCAudio InterruptRecording. LocalProductUserId=[me] RoomName=[room]"), 1u);

    // The stub kind ignores transfer updates altogether.
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Stub);
    Channel->SetRendererMode(ERTCAudioDeviceMode::Stub);
    // CountLines accumulates over calls, so the lines so far are dropped before the stub kinds are
    // tried.
    ForgetLines();
    Channel->GetRecorder()->UpdateTransferring(ETransferringUpdate::Restart);
    Channel->GetRenderer()->UpdateTransferring(ETransferringUpdate::Restart);
    Settle();
    // This prefix covers both StartRecording and StartRendering.
    EXPECT_EQ(CountLines(u"RTCAudio Start"), 0u);
    EXPECT_TRUE(Channel->TakeInputStates().IsEmpty());
    EXPECT_TRUE(Channel->TakeOutputStates().IsEmpty());
    EXPECT_FALSE(Channel->GetRecorder()->IsInputAvailable());
    // A kind outside the three keeps the current one.
    Channel->SetRecorderMode(ERTCAudioDeviceMode(7));
    // The stub recorder set above must still be in place after the unknown kind.
    EXPECT_NE(dynamic_cast<FStubAudioRecorder*>(Channel->GetRecorder().Get()), nullptr);
}

TEST_F(RTCAudioTransfer, WithoutAnEngineTheDeviceKindsReportFailed)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Device);
    Channel->SetRendererMode(ERTCAudioDeviceMode::Device);
    auto& Recorder = static_cast<FZiderodAudioRecorder&>(*Channel->GetRecorder());
    // Finding no device is not an error of the populate step: it completes with a value, and that
    // value is false.
    EXPECT_EQ(Recorder.PopulateDeviceInfo().Get().GetValue().GetValue(), false);
    Recorder.UpdateTransferring(ETransferringUpdate::Restart);
    ASSERT_TRUE(WaitInputState(ERecorderState::Failed));
    Channel->GetRenderer()->UpdateTransferring(ETransferringUpdate::Restart);
    ASSERT_TRUE(WaitOutputState(ERendererState::Failed));
    EXPECT_FALSE(Recorder.IsInputAvailable());
    EXPECT_GE(CountLines(u"RTCAudio UpdateMuteStateAndReason. "), 1u);
    EXPECT_EQ(Channel->InputMetrics->Failures, 1);
    EXPECT_EQ(CountLines(u"RTCAudio Unable to get input device information by index. ResultCode="), 1u);
    EXPECT_EQ(CountLines(u"RTCAudio None of the available input devices matches the rules."), 1u);
    // 4294967295 is 2^32 - 1, which is what an index of -1 becomes as an unsigned 32-bit number;
    // it goes with the actual device being {nothing}.
    EXPECT_EQ(CountLines(u"RTCAudio StartRecording RequestedDevice=[{default_device}] ActualDevice=[{nothing}] "
                         u"DeviceIndex=[4294967295] Channels=[1] SampleRate=[0]"),
              1u);
    EXPECT_EQ(CountLines(u"RTCAudio ZiderodInputStream_Create unable to start with those channels and sample rate."),
              1u);
    EXPECT_EQ(CountLines(u"RTCAudio StartRecording failed."), 1u);
    EXPECT_EQ(CountLines(u"RTCAudio StartRendering failed."), 1u);
}

TEST_F(RTCAudioTransfer, ManualFramesOfTheGameAreCheckedThenPushed)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Manual);
    const TSharedPointer<IAudioRecorder> Recorder = Channel->GetRecorder();
    // Ten seconds of stereo at 48000 Hz, 960000 samples. That is the size of the largest case
    // below (480000 frames of 2 channels), so even a frame that must be refused points at memory
    // that exists.
    std::vector<int16> Samples(48000 * 10 * 2, int16(3));
    // Before recording is requested nothing is pushed.
    EXPECT_EQ(Recorder->SendAudio(FRTCAudioBuffer{1, Samples.data(), 480, 48000, 1}), TAV_Success);
    Recorder->UpdateTransferring(ETransferringUpdate::Restart);
    ASSERT_TRUE(WaitInputState(ERecorderState::Recording));
    EXPECT_EQ(CountLines(u"RTCAudio StartRecording manually. LocalProductUserId=[me] RoomName=[room]"), 1u);
    // The frame sent before the restart was answered with success but dropped, and it is not
    // delivered late.
    EXPECT_EQ(Own().PushedCount(), 0u);

    struct FCase
    {
        int16* Samples;
        uint32 Frames;
        uint32 Rate;
        uint32 Channels;
        TAV_EResult Expected;
    };
    int16* const Data = Samples.data();
    // Neighbouring cases mark the limits. At 48000 Hz, 4800 frames (100 ms) pass and 4801 do not;
    // 8000 Hz passes and 7999 does not; one or two channels pass, zero and three do not. A single
    // frame at 8000 Hz is accepted, so a buffer need not hold 10 ms.
    for (const FCase& Case :
         {FCase{nullptr, 480, 48000, 1, TAV_InvalidParameters}, FCase{Data, 480, 48000, 0, TAV_InvalidParameters},
          FCase{Data, 480, 48000, 3, TAV_InvalidParameters}, FCase{Data, 0, 0, 1, TAV_InvalidParameters},
          FCase{Data, 79, 7999, 1, TAV_InvalidParameters}, FCase{Data, 960, 96000, 1, TAV_InvalidParameters},
          FCase{Data, 0, 48000, 2, TAV_InvalidParameters}, FCase{Data, 480000, 48000, 2, TAV_InvalidParameters},
          FCase{Data, 4801, 48000, 1, TAV_InvalidParameters}, FCase{Data, 1, 8000, 1, TAV_Success},
          FCase{Data, 4800, 48000, 2, TAV_Success}, FCase{Data, 441, 44100, 2, TAV_Success}})
    {
        SCOPED_TRACE(testing::Message() << Case.Frames << " " << Case.Rate << " " << Case.Channels);
        // Starting from an empty list makes the refusal count below belong to this case alone.
        ForgetLines();
        EXPECT_EQ(Recorder->SendAudio(FRTCAudioBuffer{1, Case.Samples, Case.Frames, Case.Rate, Case.Channels}),
                  Case.Expected);
        EXPECT_EQ(CountLines(u"RTCAudio SendAudio refused a frame of an unusable shape."),
                  Case.Expected == TAV_Success ? 0u : 1u);
    }
    // Only the good frames reached the manager, each as given.
    const std::vector<std::vector<int16>> Pushed = Own().TakePushed();
    // Sizes are in samples, not frames: 1 x 1, 4800 x 2 = 9600 and 441 x 2 = 882.
    ASSERT_EQ(Pushed.size(), 3u);
    EXPECT_EQ(Pushed[0].size(), 1u);
    EXPECT_EQ(Pushed[1].size(), 9600u);
    EXPECT_EQ(Pushed[2].size(), 882u);

    // A refused push: its Warning and the mapped code; a muted one: success, silently.
    {
        const std::lock_guard<std::mutex> Guard(Own().Lock);
        // The tap counts this down as it refuses, so just the next push fails and later ones are
        // accepted again.
        Own().FailPushes = 1;
    }
    ForgetLines();
    EXPECT_EQ(Recorder->SendAudio(FRTCAudioBuffer{1, Data, 480, 48000, 1}), TAV_UnexpectedError);
    EXPECT_EQ(CountLines(u"RTCAudio Audio Push failed. ResultCode=[7004] LocalProductUserId=[me] RoomName=[room]"), 1u);
    std::vector<int32> Results;
    S.Audio->ChangeAudioMuteState(S.Keep(Results), Conference->Context, true, 1);
    S.Tick();
    ForgetLines();
    EXPECT_EQ(Recorder->SendAudio(FRTCAudioBuffer{1, Data, 480, 48000, 1}), TAV_Success);
    EXPECT_EQ(CountLines(u"Audio Push failed"), 0u);
    // Sending not enabled: nothing pushed.
    S.Audio->ChangeAudioMuteState(S.Keep(Results), Conference->Context, false, {});
    // The unmute has to be done before the sending status changes, or the mute alone could explain
    // why no frame arrives.
    S.Tick();
    Channel->SendingStatus.store(2);
    EXPECT_EQ(Recorder->SendAudio(FRTCAudioBuffer{1, Data, 480, 48000, 1}), TAV_Success);
    // TakePushed emptied the list earlier and the tap does not store a push it refuses, so zero
    // here also shows that the muted frame was not pushed.
    EXPECT_EQ(Own().PushedCount(), 0u);
    // The stub and device kinds take no frames.
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Stub);
    EXPECT_EQ(Channel->GetRecorder()->SendAudio(FRTCAudioBuffer{1, Data, 480, 48000, 1}), TAV_InvalidState);
}

TEST_F(RTCAudioTransfer, ManualPlaybackPopsEveryTenMillisecondsOnItsOwnThread)
{
    // The listener runs on the playback thread while the test reads Calls, so both sides take this
    // lock.
    std::mutex Lock;
    std::vector<std::chrono::steady_clock::time_point> Calls;
    std::atomic<bool> bShapeRight{true};
    std::atomic<bool> bOnItsThread{true};
    // The listener captures locals of this test and is not removed, so playback has to be stopped
    // before they go out of scope; the Stop below does that.
    Channel->BeforeRenderListeners.Add(
        [&](FRTCAudioBuffer& Buffer)
        {
            // 480 frames at 48000 Hz are the 10 ms that one pop stands for.
            bShapeRight = bShapeRight && Buffer.Frames == 480 && Buffer.Channels == 2 && Buffer.SampleRate == 48000;
            FPlatformThread* const Thread = FPlatformThread::GetCurrent();
            bOnItsThread = bOnItsThread && Thread && Thread->GetName() == u"ManualAudioReceiving Thread";
            const std::lock_guard<std::mutex> Guard(Lock);
            Calls.push_back(std::chrono::steady_clock::now());
        });
    Channel->SetRendererMode(ERTCAudioDeviceMode::Manual);
    Channel->GetRenderer()->UpdateTransferring(ETransferringUpdate::Restart);
    ASSERT_TRUE(WaitOutputState(ERendererState::Rendering));
    EXPECT_EQ(CountLines(u"RTCAudio StartRendering manually. Channels=[2] SampleRate=[48000]"), 1u);
    auto Count = [&]
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        return Calls.size();
    };
    ASSERT_TRUE(TickUntil([&] { return Count() >= 60; }));
    Channel->GetRenderer()->UpdateTransferring(ETransferringUpdate::Stop);
    Channel->GetRenderer()->WaitAllUpdateTransferringOperations();
    // Read after the wait for the stop, so it is the final count that the check after Settle is
    // compared with.
    const size_t AtStop = Count();
    {
        // The schedule is absolute: however late the thread ran, the pops average one per 10 ms.
        const std::lock_guard<std::mutex> Guard(Lock);
        const double Milliseconds = std::chrono::duration<double, std::milli>(Calls.back() - Calls.front()).count();
        // N pops span N - 1 intervals. The tolerance is three pops plus a tenth of the expected
        // number: 60 pops over 590 ms give 59 against 59.0, with 8.9 allowed either way.
        EXPECT_NEAR(double(Calls.size() - 1), Milliseconds / 10.0, 3.0 + Milliseconds / 100.0);
    }
    EXPECT_TRUE(bShapeRight.load());
    EXPECT_TRUE(bOnItsThread.load());
    // Stop returned after the thread ended: no pop after it.
    Settle();
    EXPECT_EQ(Count(), AtStop);
    EXPECT_TRUE(WaitOutputState(ERendererState::Stopped));
}

TEST_F(RTCAudioTransfer, OptionCompletionsAreCalledOnceEvenWhenTheRecorderIsGone)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Device);
    std::vector<TAV_EResult> Results;
    // Not connected: the id is stored, nothing is scheduled, success.
    Room->bConnected = false;
    Channel->GetRecorder()->UpdateOptions(FWideString(u"Mic"), false, [&](TAV_EResult R) { Results.push_back(R); });
    // Nothing ticks between the call and this check, so the completion must have run inside
    // UpdateOptions.
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Channel->RequestedInputDeviceId, FWideString(u"Mic"));
    EXPECT_FALSE(Channel->GetRecorder()->IsPopulateInProgress());
    // Connected, the same id in other letters: the options task alone, success once it ran.
    Room->bConnected = true;
    Results.clear();
    Channel->GetRecorder()->UpdateOptions(FWideString(u"MIC"), false, [&](TAV_EResult R) { Results.push_back(R); });
    // "MIC" equals the stored "Mic" under the ASCII case rule, so the devices are not looked up
    // again.
    EXPECT_FALSE(Channel->GetRecorder()->IsPopulateInProgress());
    // Unlike the unconnected case, the completion now comes from a scheduled task and needs ticks.
    ASSERT_TRUE(TickUntil([&] { return !Results.empty(); }));
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Success});
    // The recorder replaced before its steps ran (they wait behind the held signalling thread): called once,
    // cancelled.
    Results.clear();
    TavTest::FRTCGate Gate;
    TCallable<void()> Hold = [&] { Gate.Wait(); };
    // The signalling thread stays inside Hold until the gate opens, so the steps queued by the
    // next UpdateOptions cannot start before the recorder is replaced.
    ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(LibRtc::EThreadContext::Signaling, Hold), 0);
    Channel->GetRecorder()->UpdateOptions(FWideString(u"Other"), false, [&](TAV_EResult R) { Results.push_back(R); });
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Stub);
    Gate.Open();
    ASSERT_TRUE(TickUntil([&] { return !Results.empty(); }));
    // The extra rounds give a second call of the completion the chance to show up; the comparison
    // with a one-element list would then fail.
    Settle();
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Canceled});
    // The stub and manual renderers store and complete at once.
    Results.clear();
    Channel->GetRenderer()->UpdateOptions(FWideString(u"Spk"), [&](TAV_EResult R) { Results.push_back(R); });
    EXPECT_EQ(Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Channel->RequestedOutputDeviceId, FWideString(u"Spk"));
}

TEST_F(RTCAudioTransfer, CaptureAndPlaybackCallbacksAllocateNothingPerFrame)
{
    {
        const std::lock_guard<std::mutex> Guard(Own().Lock);
        // With bKeep on, the tap's own vectors would grow with each push and be counted as
        // allocations of the callbacks.
        Own().bKeep = false;
    }
    // The number of listeners must not matter either, so the same measurement is made with none,
    // one and several.
    for (const int32 Listeners : {0, 1, 8})
    {
        SCOPED_TRACE(Listeners);
        std::vector<uint64> SendIds;
        std::vector<uint64> RenderIds;
        std::atomic<int32> Sends{0};
        std::atomic<int32> Renders{0};
        for (int32 Index = 0; Index < Listeners; ++Index)
        {
            SendIds.push_back(Channel->BeforeSendListeners.Add([&](FRTCAudioBuffer&) { ++Sends; }));
            RenderIds.push_back(Channel->BeforeRenderListeners.Add([&](FRTCAudioBuffer&) { ++Renders; }));
        }
        const TSharedPointer<FZiderodInputStream> Input =
            MakeShared<FZiderodInputStream>(*Channel, FAudioDeviceSpec{2, 48000, -1, FWideString()},
                                            MakeShared<FInputActivityState>(), TWeakPointer<IAudioRecorder>());
        const TSharedPointer<FZiderodOutputStream> Output = MakeShared<FZiderodOutputStream>(
            *Channel, FAudioDeviceSpec{2, 48000, -1, FWideString(u"Speakers")}, TWeakPointer<IAudioRenderer>());
        std::vector<float> Captured(960, 0.25f);
        std::vector<float> Played(960);
        // The second field carries the stream itself: the callbacks are static and find the object
        // to work on through it.
        const TAV_Audio_InputBufferInfo In{1, Input.Get(), Captured.data(), 480, 2, 48000};
        const TAV_Audio_RenderBufferInfo Out{1, Output.Get(), Played.data(), 480, 2};
        // The first captured frame reports the device state (a posted task); from then on nothing is allocated.
        FZiderodInputStream::AudioInput(&In);
        FZiderodOutputStream::AudioOutput(&Out);
        // The count starts here, after one capture and one playback callback have already run.
        const TavTest::FAllocationDelta Allocations;
        for (int32 Frame = 0; Frame < 100; ++Frame)
        {
            FZiderodInputStream::AudioInput(&In);
            FZiderodOutputStream::AudioOutput(&Out);
        }
        EXPECT_EQ(Allocations.Requests(), 0);
        // One warm-up callback and 100 measured ones make 101, and each reaches all listeners.
        EXPECT_EQ(Sends.load(), 101 * Listeners);
        EXPECT_EQ(Renders.load(), 101 * Listeners);
        // The mixed tone reached the engine's buffer.
        EXPECT_TRUE(std::any_of(Played.begin(), Played.end(), [](float Sample) { return Sample != 0.0f; }));
        // The listeners refer to this round's counters, so they have to be removed before the
        // round ends and those counters disappear.
        for (const uint64 Id : SendIds)
            Channel->BeforeSendListeners.Remove(Id);
        for (const uint64 Id : RenderIds)
            Channel->BeforeRenderListeners.Remove(Id);
    }
    // Three rounds of 101 callbacks. Accepted goes up even though bKeep is off, so it shows that
    // no frame was lost on the way to the transport.
    EXPECT_EQ(Own().Accepted, 303);
    EXPECT_EQ(Mixed().Pops, 303);
}
} // namespace

namespace
{
TEST_F(RTCAudioTransfer, ASupersededTransferUpdateDoesNotRun)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Manual);
    // Both requests wait behind the held signalling thread; the first one's token is cancelled by the second.
    TavTest::FRTCGate Gate;
    TCallable<void()> Hold = [&] { Gate.Wait(); };
    ASSERT_EQ(LibRtc::GetPlatform()->InvokeOnThread(LibRtc::EThreadContext::Signaling, Hold), 0);
    Channel->GetRecorder()->UpdateTransferring(ETransferringUpdate::Restart);
    Channel->GetRecorder()->UpdateTransferring(ETransferringUpdate::Stop);
    // Although the first request is already cancelled, the recorder still counts as busy until the
    // queue behind the gate has run.
    EXPECT_TRUE(Channel->GetRecorder()->IsUpdateTransferringInProgress());
    Gate.Open();
    Channel->GetRecorder()->WaitAllUpdateTransferringOperations();
    Settle();
    // The restart must leave no trace at all, while the stop that replaced it runs and, finding
    // nothing started, reports no state.
    EXPECT_EQ(CountLines(u"RTCAudio StartRecording manually."), 0u);
    EXPECT_EQ(CountLines(u"RTCAudio StopRecording."), 1u);
    EXPECT_TRUE(Channel->TakeInputStates().IsEmpty());
}

TEST_F(RTCAudioTransfer, VolumeUnderAutomaticGainControlWarnsButIsStored)
{
    Channel->SetRecorderMode(ERTCAudioDeviceMode::Device);
    Channel->AgcEnabled.store(1);
    struct FCase
    {
        float Volume;
        size_t Warnings;
    };
    // The warning is tied to a volume other than 50, the neutral setting, and is given on both
    // sides of it, 0 included. The value is stored in each case, with or without the warning.
    for (const FCase& Case : {FCase{50.0f, 0}, FCase{60.0f, 1}, FCase{0.0f, 1}})
    {
        ForgetLines();
        Channel->GetRecorder()->SetVolume(Case.Volume);
        EXPECT_EQ(Channel->InputVolume.load(), Case.Volume);
        EXPECT_EQ(CountLines(u"RTCAudio Applying of volume has no effect when AGC is enabled. "
                             u"LocalProductUserId=[me] RoomName=[room]"),
                  Case.Warnings)
            << Case.Volume;
    }
    // Platform echo cancellation is not available here: only the setting is stored.
    std::optional<TAV_EResult> Result;
    // While disconnected, UpdateOptions completes inside the call, so Result can be read without
    // ticking.
    Room->bConnected = false;
    Channel->GetRecorder()->UpdateOptions(FWideString(), true, [&](TAV_EResult R) { Result = R; });
    EXPECT_EQ(Result, std::optional<TAV_EResult>(TAV_Success));
    EXPECT_EQ(Channel->PlatformAecSetting.load(), 2);
    EXPECT_EQ(Channel->AecKind, 1);
}
} // namespace

namespace
{
TEST_F(RTCAudioTransfer, FailedAndStoppedPlaybackWritesSilence)
{
    {
        const std::lock_guard<std::mutex> Guard(Mixed().Lock);
        Mixed().bFailPops = true;
    }
    const TSharedPointer<FZiderodOutputStream> Stream = MakeShared<FZiderodOutputStream>(
        *Channel, FAudioDeviceSpec{2, 48000, -1, FWideString(u"Speakers")}, TWeakPointer<IAudioRenderer>());
    std::vector<float> Out(960);
    const TAV_Audio_RenderBufferInfo Info{1, Stream.Get(), Out.data(), 480, 2};
    // Failed pops, the failure limit and every callback after it: the engine's buffer is silence each time.
    for (int32 Call = 0; Call < 110; ++Call)
    {
        // A non-zero fill before each call means the zeros must have been written by this callback
        // and are not left from the one before.
        std::fill(Out.begin(), Out.end(), 0.5f);
        FZiderodOutputStream::AudioOutput(&Info);
        ASSERT_TRUE(std::all_of(Out.begin(), Out.end(), [](float Sample) { return Sample == 0.0f; })) << Call;
    }
    // The stream gives up after its 101st failed pop: one warning for each, one line about the
    // limit, and the remaining 9 of the 110 callbacks write silence without popping.
    EXPECT_EQ(CountLines(u"RTCAudio Audio Pop failed. Play buffer is filled with silence. ResultCode=[7004]"), 101u);
    EXPECT_EQ(CountLines(u"RTCAudio Too long failed output stream receiving frames has been detected."), 1u);
    // The tap counts a pop before it decides to fail it, so failed pops are included here.
    EXPECT_EQ(Mixed().Pops, 101);
}
} // namespace

namespace
{
TEST_F(RTCAudioTransfer, OnlyAChangedOutputDeviceRestartsAFailedRenderer)
{
    Channel->SetRendererMode(ERTCAudioDeviceMode::Device);
    std::vector<TAV_EResult> Results;
    Channel->GetRenderer()->UpdateOptions(FWideString(u"spk"), [&](TAV_EResult R) { Results.push_back(R); });
    // The first device id must be settled before the renderer is started, so that the cases below
    // are compared with "spk".
    ASSERT_TRUE(TickUntil([&] { return Results.size() == 1; }));
    // No engine: the restart fails, and the renderer waits for a device or an option change.
    Channel->GetRenderer()->UpdateTransferring(ETransferringUpdate::Restart);
    ASSERT_TRUE(WaitOutputState(ERendererState::Failed));
    struct FCase
    {
        const char16_t* Id;
        size_t Restarts;
    };
    // "SPK" is the same device as "spk" under the ASCII case rule and must not trigger a new
    // attempt; "other" must trigger exactly one.
    for (const FCase& Case : {FCase{u"SPK", 0}, FCase{u"other", 1}})
    {
        ForgetLines();
        Channel->GetRenderer()->UpdateOptions(FWideString(Case.Id), [&](TAV_EResult R) { Results.push_back(R); });
        ASSERT_TRUE(TickUntil([&] { return Results.size() == 2; }));
        // A restart may still be queued when the completion is called, so it is given time to run
        // before its line is counted.
        Settle();
        EXPECT_EQ(Results.back(), TAV_Success);
        // There is still no engine, so the attempt itself is counted by its log line, not by a
        // renderer that plays.
        EXPECT_EQ(CountLines(u"RTCAudio StartRendering RequestedDevice="), Case.Restarts) << TavTest::Narrow(Case.Id);
        // Back to one result, so that the wait for two works again in the next case.
        Results.pop_back();
    }
}
} // namespace

namespace
{
// The old way of the playback path, unit by unit: convert, pad to whole blocks of four, ramp or scale, copy.
void ReferencePlayback(const int16* Pcm, int32 Whole, int32 Count, float Volume, float& Previous, float* Out)
{
    // Rounds up to a multiple of four: 475 becomes 476, 950 becomes 952, 3 becomes 4, and 960
    // stays. The outer remainder keeps a count that already fits from gaining a whole extra block.
    const int32 Padded = Count + (4 - Count % 4) % 4;
    // Samples from Whole onwards are never written before scaling, so a short pop ends in zeros.
    std::vector<float> Work(size_t(Padded), 0.0f);
    for (int32 Index = 0; Index < Whole; ++Index)
        Work[size_t(Index)] = float(Pcm[Index]) * (1.0f / 32767.0f);
    // At 50 the samples pass unscaled and Previous is left alone. A later change therefore ramps
    // from the gain before the 50: in the sequence 150, 50, 25 the ramp to 25 starts at the gain
    // of 150.
    if (std::fabs(Volume - 50.0f) > 1e-8f)
    {
        if (std::fabs(Volume) <= 1e-8f)
        {
            std::fill(Work.begin(), Work.end(), 0.0f);
            // Silence takes effect at once, with no ramp down, but the next audible volume ramps
            // up from zero.
            Previous = 0.0f;
        }
        else
        {
            const float Gain = AudioVolumeGain(Volume);
            if (std::fabs(Gain - 1.0f) > 1e-8f)
            {
                const bool bRamp = std::fabs(Gain - Previous) > 1e-8f;
                // The ramp is spread over the blocks of one callback. Going from gain 1 to 2 with
                // 960 samples gives 240 blocks and a step of 1/240: the first block still uses 1,
                // the last about 1 + 239/240, and the full gain comes with the next callback. With
                // a single block the whole callback keeps the old gain.
                const float Step = bRamp && Padded / 4 > 0 ? (Gain - Previous) / float(Padded / 4) : 0.0f;
                float Factor = bRamp ? Previous : Gain;
                // Factor is a running sum, and its rounding is part of the result. Computing it
                // afresh for each block could change the last bit and fail the bitwise comparison.
                for (int32 Start = 0; Start < Padded; Start += 4, Factor += Step)
                {
                    for (int32 Index = Start; Index < std::min(Start + 4, Padded); ++Index)
                        Work[size_t(Index)] *= Factor;
                }
            }
            Previous = Gain;
        }
    }
    // The padding took part in the number of ramp steps but is not copied out, so Out needs room
    // for Count samples and no more.
    std::copy_n(Work.data(), Count, Out);
}

// Each callback converts and scales straight into the engine's buffer unless the volume ramps: every sample, to the
// sign of a zero, is the old path's, through volume changes, steady volumes, unity, silence, a negative volume whose
// products are -0, and short pops padded with silence, at buffer sizes that are not whole blocks of four.
TEST_F(RTCAudioTransfer, PlaybackSamplesMatchTheConvertThenScalePath)
{
    std::vector<int16> Seen;
    const uint64 Id = Channel->BeforeRenderListeners.Add(
        [&](FRTCAudioBuffer& Buffer)
        { Seen.assign(Buffer.Samples, Buffer.Samples + Buffer.Frames * Buffer.Channels); });
    // Volumes appear in runs because the first callback after a change ramps and the next one runs
    // at a steady gain, and these take different paths. 1e-9 lies below the 1e-8 threshold and so
    // counts as silence.
    const float Volumes[] = {60.0f, 60.0f, 60.0f, 100.0f, 150.0f, 150.0f, 50.0f, 50.0f, 25.0f,  25.0f, 0.0f, 0.0f,
                             -5.0f, -5.0f, 30.0f, 1e-9f,  51.0f,  51.0f,  51.0f, 50.0f, 100.0f, 75.0f, 75.0f};
    for (const int32 Channels : {1, 2})
    {
        // 480 frames fill whole blocks; 475 need padding in mono (476) and in stereo (952
        // samples). Three frames make one block in mono and two in stereo, the shortest ramps
        // possible.
        for (const int32 Frames : {480, 475, 3})
        {
            SCOPED_TRACE(testing::Message() << Channels << " channels, " << Frames << " frames");
            const TSharedPointer<FZiderodOutputStream> Stream = MakeShared<FZiderodOutputStream>(
                *Channel, FAudioDeviceSpec{uint32(Channels), 48000, -1, FWideString(u"Speakers")},
                TWeakPointer<IAudioRenderer>());
            const int32 Count = Frames * Channels;
            std::vector<float> Played(static_cast<size_t>(Count));
            std::vector<float> Expected(static_cast<size_t>(Count));
            const TAV_Audio_RenderBufferInfo Info{1, Stream.Get(), Played.data(), Frames, Channels};
            // The last gain belongs to the channel, not to the stream, so a new stream carries on
            // from the previous round and the reference has to start from the same value.
            float Previous = Channel->OutputStatus->LastGain;
            int32 Call = 0;
            for (const float Volume : Volumes)
            {
                {
                    const std::lock_guard<std::mutex> Guard(Mixed().Lock);
                    // Calls 2, 5, 8 and so on get half the frames they ask for, rounded down: 237
                    // of 475, or 1 of 3.
                    Mixed().PopShare = Call % 3 == 2 ? 0.5 : 1.0;
                }
                Channel->OutputVolume.store(Volume);
                std::fill(Played.begin(), Played.end(), 0.75f);
                FZiderodOutputStream::AudioOutput(&Info);
                // Seen.size() tells the reference how many samples were converted. It has to run
                // exactly once per callback, since it moves Previous on just as the callback moves
                // LastGain.
                ReferencePlayback(Seen.data(), int32(Seen.size()), Count, Volume, Previous, Expected.data());
                // Bytes are compared because 0.0f == -0.0f would hide a wrong sign on a zero.
                ASSERT_EQ(std::memcmp(Played.data(), Expected.data(), Played.size() * sizeof(float)), 0)
                    << "call " << Call << " at volume " << Volume;
                // A difference here would not show in this callback's samples but would spoil the
                // next ramp.
                EXPECT_EQ(Channel->OutputStatus->LastGain, Previous) << Call;
                ++Call;
            }
        }
    }
    // The listener writes to Seen, a local of this test, so it must not stay registered.
    Channel->BeforeRenderListeners.Remove(Id);
}
} // namespace
