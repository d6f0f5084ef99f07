/// \file The output platform on the test device table: device descriptions, opening, the library candidates,
/// device moves from endpoint events, capture streams and the device-error reporter.
#include "TestDeviceTable.h"

#include "Audio/Capture/AudioCaptureStream.h"
#include "Audio/Mixer/DeviceErrors.h"
#include "Audio/Mixer/MixerPlatformXAudio2.h"
#include "Core/Platform/MessageBox.h"

namespace
{
using namespace TavTest;

// A constant level makes the gain readable from one output sample: 0.25 in a submitted buffer
// means the source arrived at full volume, a smaller value that a fade is still running.
struct FToneSource final : IMixerSource
{
    void RenderNextBlock(TArray<float>& Buffer) override
    {
        // Writes over whatever the buffer held and takes its length from the buffer, so the same
        // source serves stereo, six channels and each block size.
        for (int32 Index = 0; Index < Buffer.Num(); ++Index)
            Buffer[Index] = 0.25f;
    }
    void OnStreamShutdown() override {}
};

// Fixture with two render devices and one capture device. gtest builds a new one for each test, so
// a test may add or remove devices without affecting the next.
class MixerPlatform : public FDeviceTableTest
{
protected:
    void SetUp() override
    {
        // The base call installs Table as the device layer, which has to happen before a test
        // calls InitDevice.
        FDeviceTableTest::SetUp();
        // The order of the rows fixes the indexes used below. Output indexes skip capture rows, so
        // "spk" is 0 and "hdmi" is 1 although "mic" stands between them. The masks have as many
        // bits set as the device has channels: 0x3 for 2, 0x3F for 6.
        Table.Add({u"spk", u"Speakers (USB Audio)", EDeviceFlow::Render, 2, 48000, 0x3, true});
        Table.Add({u"mic", u"Microphone", EDeviceFlow::Capture, 6, 44100});
        Table.Add({u"hdmi", u"HDMI Output", EDeviceFlow::Render, 6, 48000, 0x3F, true});
        Table.DefaultRender = u"spk";
        Table.DefaultCapture = u"mic";
        Platform.SetLibraryMode(1);
    }
    // Destroyed before Table, which belongs to the base class, so the table still exists while the
    // platform's destructor runs.
    FMixerPlatformXAudio2 Platform;
    FToneSource Source;
};

// The three added render rows follow the two of SetUp, giving the output indexes spk 0, hdmi 1,
// mono 2, ten 3 and fc 4; the capture row is not counted, hence 5 devices.
TEST_F(MixerPlatform, DescribesDevicesWithChannelRulesAndTheDefaultFlag)
{
    Table.Add({u"mono", u"Mono Headset", EDeviceFlow::Render, 1, 16000, 0x4, true});
    Table.Add({u"ten", u"Ten Channels", EDeviceFlow::Render, 10, 48000});
    Table.Add({u"fc", u"Centre Only", EDeviceFlow::Render, 2, 48000, 0x4, true});
    ASSERT_TRUE(Platform.InitDevice());
    uint32 Count = 0;
    ASSERT_TRUE(Platform.CountOutputDevices(Count));
    EXPECT_EQ(Count, 5u);
    FMixerDeviceInfo Info;
    ASSERT_TRUE(Platform.DescribeOutputDevice(2, Info));
    EXPECT_EQ(Info.NumChannels, 2); // mono reports 2
    ASSERT_TRUE(Platform.DescribeOutputDevice(3, Info));
    EXPECT_EQ(Info.NumChannels, 8); // 10 reports 8
    // Drops the lines logged by the descriptions so far, so that the warning checked next can only
    // come from "Centre Only".
    Lines();
    ASSERT_TRUE(Platform.DescribeOutputDevice(4, Info));
    EXPECT_TRUE(Has(Lines(), u"Did not find the channel type flags for audio device 'Centre Only'. Reverting to a "
                             u"default channel ordering."));
    // The mask 0x4 has one bit for two channels, so the mask cannot name both. The expected result
    // is the default order, cut to the two channels.
    ASSERT_EQ(Info.OutputChannels.Num(), 2);
    EXPECT_EQ(Info.OutputChannels[0], EMixerChannel::FrontLeft);
    EXPECT_EQ(Info.OutputChannels[1], EMixerChannel::FrontRight);
    ASSERT_TRUE(Platform.DescribeOutputDevice(1, Info));
    EXPECT_EQ(Info.OutputChannels.Num(), 6);
    EXPECT_FALSE(Info.bIsSystemDefault);
    ASSERT_TRUE(Platform.DescribeOutputDevice(0, Info));
    EXPECT_TRUE(Info.bIsSystemDefault);
    // The index -1 asks for the default device. The id is that of "spk", yet the default flag
    // stays false on this path, unlike the description by index 0 above.
    ASSERT_TRUE(Platform.DescribeOutputDevice(uint32(-1), Info));
    EXPECT_EQ(std::u16string(*Info.DeviceId), u"spk");
    EXPECT_FALSE(Info.bIsSystemDefault);
    // Indexes run from 0 to 4 here, so 9 is refused, and the message quotes both the index and the
    // count.
    EXPECT_FALSE(Platform.DescribeOutputDevice(9, Info));
    EXPECT_TRUE(Has(Lines(), u"Requested device index (9) is larger than the number of devices available (5)"));
    // The search ignores case and accepts part of a name: "speakers" finds "Speakers (USB Audio)"
    // at index 0. No match gives -1.
    EXPECT_EQ(Platform.FindOutputDeviceIndex(u"speakers"), 0);
    EXPECT_EQ(Platform.FindOutputDeviceIndex(u"nothing"), -1);
    // A failing enumeration is reported with its code's name.
    Table.Fail("EnumAudioEndpoints", E_OUTOFMEMORY, 1);
    EXPECT_FALSE(Platform.CountOutputDevices(Count));
    bool bReported = false;
    // Only the start of the line is compared, because the rest of the text is not fixed by this
    // test.
    for (const std::u16string& Line : Lines())
        bReported = bReported || (Line.find(u"XAudio2 Error: Result -> 0x8007000E: E_OUTOFMEMORY") == 0);
    EXPECT_TRUE(bReported);
}

// Keeps the texts of the boxes it is asked to show.
struct FDialogRecorder final : FDialogBackend
{
    std::vector<std::u16string> Texts;
    // Keeps the text and answers at once, so a test that provokes a message box does not wait for
    // a user.
    int32 ShowSystemBox(uint32, const char16_t* Text, const char16_t*) override
    {
        Texts.push_back(Text);
        return NoAnswer;
    }
    int32 RunCustomDialog(int32, FDialogProcedure) override { return NoAnswer; }
};

TEST_F(MixerPlatform, AnAbsoluteCustomLibraryLoadsWithoutAFileAndARelativeOneFailsAlone)
{
    // The backend is installed as a pointer to this local, so it has to be taken out again before
    // the function returns. The checks up to that point are EXPECTs, which carry on after a
    // failure; an ASSERT would return early and leave the pointer behind.
    FDialogRecorder Dialogs;
    SetDialogBackendForTesting(&Dialogs);
    // No file is there: the path stands for the built-in voice layer, which plays on the device layer.
    FMixerPlatformXAudio2 Absent;
    Absent.SetLibraryMode(2);
    Absent.SetCustomPath(u"/nonexistent/xaudio2_9redist.dll");
    // Empties the log first, so that the search for "Failed" sees the lines of this InitDevice
    // alone.
    Lines();
    EXPECT_TRUE(Absent.InitDevice());
    for (const std::u16string& Line : Lines())
        EXPECT_EQ(Line.find(u"Failed"), std::u16string::npos) << std::string(Line.begin(), Line.end());
    FMixerOpenParams Params;
    Params.MixerSource = &Source;
    EXPECT_TRUE(Absent.OpenStream(Params));
    EXPECT_TRUE(Absent.CloseStream());

    FMixerPlatformXAudio2 Relative;
    Relative.SetLibraryMode(2);
    Relative.SetCustomPath(u"xaudio2_9redist.dll");
    EXPECT_FALSE(Relative.InitDevice());
    const std::vector<std::u16string> Texts = Lines();
    EXPECT_TRUE(Has(Texts, u"Trying to load XAudio2 dll 'xaudio2_9redist.dll'"));
    EXPECT_TRUE(Has(Texts, u"Failed to load XAudio2 dll 'xaudio2_9redist.dll'. Attempting fallback DLL"));
    EXPECT_TRUE(Has(Texts, u"Failed to load XAudio2 dll. Out of DLL fallbacks"));
    // The call above took only the mixer's category; lines of other categories wait in the
    // fixture, which is why the "LogInit" line can still be read here.
    EXPECT_TRUE(Has(Lines("LogInit"), u"Failed to load XAudio2 dll"));
    EXPECT_EQ(Relative.GetLoaderState().Candidates.Num(), 1);
    // Done before the next ASSERT, whose early return would otherwise skip it.
    SetDialogBackendForTesting(nullptr);
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_EQ(Dialogs.Texts[0], u"Failed to load custom XAudio2.9 dll.");
    // Mode 1 tries only the redistributable under the engine directory, which is the built-in layer.
    EXPECT_TRUE(Platform.InitDevice());
    // The ASSERT guards the element access that follows: with an empty list, index 0 would be out
    // of range.
    ASSERT_EQ(Platform.GetLoaderState().Candidates.Num(), 1);
    EXPECT_TRUE(Platform.GetLoaderState().Candidates[0].EndsWith(
        u"Binaries/ThirdParty/Windows/XAudio2_9/x64/xaudio2_9redist.dll"));
}

// With both render rows gone the table still names "spk" as default, but looking it up gives
// E_NOTFOUND, so no real output is left to open.
TEST_F(MixerPlatform, WithoutDevicesScenarioZeroOpensTheNullDeviceAndScenarioOneFails)
{
    Table.Remove(u"spk");
    Table.Remove(u"hdmi");
    FMixerOpenParams Params;
    Params.SampleRate = 32000;
    Params.MixerSource = &Source;
    ASSERT_TRUE(Platform.InitDevice());
    ASSERT_TRUE(Platform.OpenStream(Params));
    // There is no device to take a format from: the rate is the 32000 asked for in Params, and the
    // channel count is 2.
    EXPECT_EQ(Platform.GetCurrentDeviceInfo().NumChannels, 2);
    EXPECT_EQ(Platform.GetCurrentDeviceInfo().SampleRate, 32000);
    ASSERT_TRUE(Platform.StartAudioStream());
    // The flag is 1 once the stream has started and must be back at 0 after closing, which shows
    // that the null device's run has ended.
    EXPECT_EQ(Platform.bNullDeviceRunning.load(), 1);
    Platform.FadeOutAndWait();
    EXPECT_TRUE(Platform.StopAudioStream());
    EXPECT_TRUE(Platform.CloseStream());
    EXPECT_EQ(Platform.bNullDeviceRunning.load(), 0);

    FMixerPlatformXAudio2 Strict;
    Strict.SetLibraryMode(1);
    // Same empty table and same Params; only the scenario differs, so the refusal below comes from
    // it alone. InitDevice still succeeds, the failure shows at OpenStream.
    Strict.SetDeviceUsageScenario(1);
    ASSERT_TRUE(Strict.InitDevice());
    EXPECT_FALSE(Strict.OpenStream(Params));
}

// Mode 0 has more than one library candidate, so a failure at the mastering voice leads to the
// next one instead of ending the attempt at once.
TEST_F(MixerPlatform, AFailingMasteringVoiceWalksTheCandidates)
{
    FMixerPlatformXAudio2 Walker;
    Walker.SetLibraryMode(0);
    // One failure is enough: the first candidate uses it up, and the second fails earlier, at
    // loading, without asking for a mastering voice.
    Table.Fail("CreateMasteringVoice", XAUDIO2_E_INVALID_CALL, 1);
    ASSERT_TRUE(Walker.InitDevice());
    FMixerOpenParams Params;
    Params.MixerSource = &Source;
    // P9 fails its mastering voice, "XAudio2_7.dll" never loads.
    EXPECT_FALSE(Walker.OpenStream(Params));
    const std::vector<std::u16string> Texts = Lines();
    bool bFallback = false;
    // Compares the beginning only, since the library's path follows the quote and depends on the
    // candidate.
    for (const std::u16string& Line : Texts)
        bFallback = bFallback || Line.find(u"Xaudio 2.9: Failed to create Master Voice with dll '") == 0;
    EXPECT_TRUE(bFallback);
    EXPECT_TRUE(Has(Texts, u"Failed to load XAudio2 dll 'XAudio2_7.dll'. Attempting fallback DLL"));
}

// A second thread plays the part of the hardware. The test follows one stream from opening through
// fade-in and fade-out to the destruction of its source voice.
TEST_F(MixerPlatform, StreamPlaysOnTheDeviceFadesAndStops)
{
    ASSERT_TRUE(Platform.InitDevice());
    FMixerOpenParams Params;
    Params.NumFrames = 256;
    Params.SampleRate = 48000;
    Params.MixerSource = &Source;
    ASSERT_TRUE(Platform.OpenStream(Params));
    ASSERT_EQ(Table.MasteringVoices.size(), 1u);
    EXPECT_EQ(Table.MasteringVoices[0].DeviceId, u"spk");
    Platform.bMixingEnabled.store(1);
    ASSERT_TRUE(Platform.StartAudioStream());
    Platform.BeginFadeIn();
    std::atomic<bool> bConsume{true};
    // Buffers end only when somebody calls CompleteBuffer, so this thread takes one about every
    // millisecond to keep the render loop moving.
    std::thread Device(
        [&]
        {
            while (bConsume.load())
            {
                Table.CompleteBuffer();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    // Waits for the effect, not for a fixed time. 256 frames of 2 channels make 512 floats, and a
    // first sample of exactly 0.25 means that the fade-in has reached full gain.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            // The render thread appends to Submitted, so the size and the last buffer have to be
            // read under one lock.
            std::lock_guard Guard(Table.Lock);
            return Table.Submitted.size() >= 4 && Table.Submitted.back().size() == 512 &&
                   Table.Submitted.back()[0] == 0.25f;
        }));
    // Runs while the device thread still takes buffers, so that the fade can progress; the thread
    // is stopped only afterwards.
    Platform.FadeOutAndWait();
    bConsume.store(false);
    Device.join();
    // Clears the log, so that the time-out check concerns the second fade only.
    Lines();
    Platform.FadeOutAndWait(); // already faded: returns at once, no time-out
    EXPECT_FALSE(Has(Lines(), u"FadeOutEvent timed out"));
    EXPECT_TRUE(Platform.StopAudioStream());
    // Stopping, not closing, has to destroy the source voice: the count is checked before
    // CloseStream.
    EXPECT_EQ(Table.SourceVoicesAlive.load(), 0);
    EXPECT_TRUE(Platform.CloseStream());
}

// Events only record a request; the swap itself happens later on the render thread. The test
// therefore checks the log and the listener right after sending, and waits for the new voices.
TEST_F(MixerPlatform, EndpointEventsRequestMovesThatTheRenderLoopPerforms)
{
    ASSERT_TRUE(Platform.InitDevice());
    FMixerOpenParams Params;
    Params.NumFrames = 256;
    Params.OutputDeviceIndex = 1; // hdmi
    Params.MixerSource = &Source;
    ASSERT_TRUE(Platform.OpenStream(Params));
    Platform.RegisterForEndpointEvents();
    std::atomic<int32> Changes{0};
    Platform.GetDevicesChangedEvent().AddLambda([&Changes] { ++Changes; });
    Platform.bMixingEnabled.store(1);
    ASSERT_TRUE(Platform.StartAudioStream());
    // Leaves out the lines of opening and starting, so the checks below see only what the events
    // cause.
    Lines();

    // Unplugging the device in use: one Warning, the loop moves the stream to the default.
    Table.Seen.push_back({u"hdmi", u"HDMI Output", EDeviceFlow::Render});
    // The row was copied to Seen first. The handler can then still learn that the removed id was a
    // render device; without the copy, GetDataFlow would answer E_NOTFOUND.
    Table.Remove(u"hdmi");
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceRemoved(u"hdmi"); });
    EXPECT_TRUE(Has(Lines(), u"Audio device removed, falling back to other windows default device."));
    // Can be checked without waiting, because Send returns only after the sinks have handled the
    // event.
    EXPECT_EQ(Changes.load(), 1);
    // Nobody consumes: the render wait times out, the swap runs on the render thread.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            // The render thread adds the second entry. The first dates from OpenStream on "hdmi",
            // so two entries mean that the swap has created its voice.
            std::lock_guard Guard(Table.Lock);
            return Table.MasteringVoices.size() >= 2;
        }));
    EXPECT_EQ(Table.MasteringVoices.back().DeviceId, u"spk");
    // The mastering voice comes before the source voice is started, so the restart needs a wait of
    // its own. The counter never falls, hence 2 means started once at opening and once after the
    // swap.
    EXPECT_TRUE(WaitFor([&] { return Table.SourceVoicesStarted.load() >= 2; }));

    // A format change arrives as a removal; a render device added reaches no capture-side listener.
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnPropertyValueChanged(u"spk", DeviceFormatPropertySet, 0); });
    EXPECT_TRUE(Has(Lines(), u"Audio device removed, falling back to other windows default device."));

    // The table keeps plain pointers to its sinks, so the platform withdraws its own before the
    // stream is taken down.
    Platform.UnregisterFromEndpointEvents();
    EXPECT_TRUE(Platform.StopAudioStream());
    EXPECT_TRUE(Platform.CloseStream());
}

// The move is simulated by writing the current device's id by hand, and no render loop is started,
// so a request stays visible instead of being carried out.
TEST_F(MixerPlatform, TheOpenedDeviceComingBackIsReturnedToOnlyWhenAskedFor)
{
    ASSERT_TRUE(Platform.InitDevice());
    FMixerOpenParams Params;
    Params.OutputDeviceIndex = 1; // hdmi
    Params.bReturnToOpenedDevice = true;
    ASSERT_TRUE(Platform.OpenStream(Params));
    // Remembered at opening, from index 1, and only because the flag in Params is set.
    EXPECT_EQ(std::u16string(*Platform.GetRestoreDeviceId()), u"hdmi");
    Platform.RegisterForEndpointEvents();
    // The stream has moved to the speakers meanwhile; the HDMI device is added again.
    Platform.AudioStreamInfo.DeviceInfo.DeviceId = u"spk";
    Lines();
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceAdded(u"hdmi"); });
    EXPECT_TRUE(Has(Lines(), u"Original audio device re-added. Moving audio back to original audio device hdmi."));
    // The request consists of two parts, the id to move to and the flag that a render loop would
    // act on.
    EXPECT_EQ(std::u16string(*Platform.GetPendingDeviceId()), u"hdmi");
    EXPECT_EQ(Platform.bDeviceSwapRequested.load(), 1);
    Platform.UnregisterFromEndpointEvents();
    EXPECT_TRUE(Platform.CloseStream());

    // Without the flag nothing is remembered and nothing is requested.
    FMixerPlatformXAudio2 Plain;
    Plain.SetLibraryMode(1);
    ASSERT_TRUE(Plain.InitDevice());
    // Only the flag changes; the index is still 1, so the second platform opens "hdmi" as well and
    // differs in nothing else.
    Params.bReturnToOpenedDevice = false;
    ASSERT_TRUE(Plain.OpenStream(Params));
    EXPECT_TRUE(Plain.GetRestoreDeviceId().IsEmpty());
    Plain.RegisterForEndpointEvents();
    Plain.AudioStreamInfo.DeviceInfo.DeviceId = u"spk";
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceAdded(u"hdmi"); });
    EXPECT_EQ(Plain.bDeviceSwapRequested.load(), 0);
    Plain.UnregisterFromEndpointEvents();
}

// Windows reports a new default device once for each role, so one change by the user arrives as
// several events. They have to count as one move.
TEST_F(MixerPlatform, TwoDefaultChangesFiveMillisecondsApartGiveOneWarning)
{
    // With the manual clock the gap between the events is exactly what the test sets, however
    // slowly the machine runs.
    FManualClock::Install();
    ASSERT_TRUE(Platform.InitDevice());
    Platform.RegisterForEndpointEvents();
    Lines();
    const std::u16string Warning = u"Changing default audio render device to new device: hdmi.";
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDefaultDeviceChanged(EDeviceFlow::Render, 0, u"hdmi"); });
    EXPECT_EQ(Platform.bDeviceSwapRequested.load(), 1);
    // Cleared by hand, so that a 1 found at the end could only come from the second event.
    Platform.bDeviceSwapRequested.store(0);
    // Moves the clock by 5 ms. The second event carries another role but the same device, and must
    // neither log nor request again.
    FManualClock::Now.store(FManualClock::Now.load() + 0.005);
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDefaultDeviceChanged(EDeviceFlow::Render, 1, u"hdmi"); });
    EXPECT_EQ(Count(Lines(), Warning), 1);
    EXPECT_EQ(Platform.bDeviceSwapRequested.load(), 0);
    Platform.UnregisterFromEndpointEvents();
}

// Platform and capture streams receive events from the same list of sinks, so the capture side has
// to sort out render devices by their data flow.
TEST_F(MixerPlatform, CaptureSideClientHearsOnlyCaptureDevices)
{
    FCaptureStreamBase* Base = new FRtAudioCaptureStream();
    std::atomic<int32> Changes{0};
    Base->GetDevicesChangedEvent().AddLambda([&Changes] { ++Changes; });
    Base->RegisterForEndpointEvents();
    // "hdmi" is a render row, so the count stays 0. The next event, for the capture row "mic",
    // raises it to 1.
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceAdded(u"hdmi"); });
    EXPECT_EQ(Changes.load(), 0);
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceStateChanged(u"mic", DeviceStateUnplugged); });
    EXPECT_EQ(Changes.load(), 1);
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceStateChanged(u"mic", 16); }); // not a known state
    EXPECT_EQ(Changes.load(), 1);
    Base->UnregisterFromEndpointEvents();
    delete Base;
}

// Two rules are checked together: a repeated text reaches the log once, while LastError is written
// at each report.
TEST_F(MixerPlatform, DeviceErrorsLogOncePerTextAndAlwaysSetLastError)
{
    ReportDeviceError(Platform, u"Once only", u"File.cpp", 7, uint8(EVerbosity::Error));
    ReportDeviceError(Platform, u"Once only", u"File.cpp", 7, uint8(EVerbosity::Error));
    EXPECT_EQ(Count(Lines(), u"Audio Platform Device: Once only (File File.cpp, Line 7)"), 1);
    EXPECT_EQ(std::u16string(*Platform.LastError), u"Audio Platform Device: Once only (File File.cpp, Line 7)");
    // Overwritten so that the third report, which logs nothing new, has to prove that it sets the
    // text again.
    Platform.LastError = u"None";
    ReportDeviceError(Platform, u"Once only", u"File.cpp", 7, uint8(EVerbosity::Error));
    EXPECT_EQ(std::u16string(*Platform.LastError), u"Audio Platform Device: Once only (File File.cpp, Line 7)");
    EXPECT_EQ(std::u16string(*GetHResultName(XAUDIO2_E_DEVICE_INVALIDATED)), u"XAUDIO2_E_DEVICE_INVALIDATED");
    // The lookup does not return the constant's name for each code: E_FAIL gives a description,
    // and a code it does not know gives "UNKNOWN".
    EXPECT_EQ(std::u16string(*GetHResultName(E_FAIL)), u"Unspecified error");
    EXPECT_EQ(std::u16string(*GetHResultName(0x12345)), u"UNKNOWN");
}

// gtest takes the suite's name from the fixture class. The empty class groups the capture tests
// under their own name and keeps the devices of MixerPlatform.
class CaptureStream : public MixerPlatform
{
};

// The capture library numbers all devices together: spk 0, mic 1, hdmi 2, mic2 3. The stream's own
// indexes count inputs only, so mic is 0 and mic2 is 1.
TEST_F(CaptureStream, IndexesInputDevicesOnlyAndOpensAtMostTwoChannels)
{
    Table.Add({u"mic2", u"Mono Mic", EDeviceFlow::Capture, 1, 16000});
    FRtAudioCaptureStream Stream;
    TArray<FCaptureDeviceInfo> Devices;
    ASSERT_TRUE(Stream.GetInputDevicesAvailable(Devices));
    ASSERT_EQ(Devices.Num(), 2);
    EXPECT_EQ(std::u16string(*Devices[0].DeviceId), u"mic");
    EXPECT_TRUE(Devices[0].bIsDefault);
    EXPECT_EQ(std::u16string(*Devices[1].DeviceId), u"mic2");
    FCaptureDeviceInfo Info;
    // Two inputs have the indexes 0 and 1, so 2 is the first one refused.
    EXPECT_FALSE(Stream.GetCaptureDeviceInfo(Info, 2));

    std::atomic<int32> Captured{0};
    int32 SeenChannels = 0;
    float SeenValue = 0;
    ASSERT_TRUE(Stream.OpenCaptureStream(FCaptureOpenParams{},
                                         FOnCaptureCallable(
                                             [&](const float* Samples, int32, int32 Channels, int32, double, bool)
                                             {
                                                 SeenChannels = Channels;
                                                 SeenValue = Samples[0];
                                                 ++Captured;
                                             }),
                                         480, FOnStreamErrorCallable([] {})));
    // "mic" has 6 channels and is opened with 2; the rate is the device's own 44100.
    EXPECT_EQ(Table.Capture.Channels, 2u);
    EXPECT_EQ(Stream.GetSampleRate(), 44100);
    // Runs the callback on another thread and joins it, so the plain variables it writes can be
    // read directly afterwards.
    Table.DeliverCapture(480, 0.5f);
    EXPECT_EQ(Captured.load(), 1);
    EXPECT_EQ(SeenChannels, 2);
    EXPECT_EQ(SeenValue, 0.5f);

    // Reopening closes the open stream first and replaces both callables.
    FCaptureOpenParams Second;
    Second.DeviceIndex = 1;
    ASSERT_TRUE(Stream.OpenCaptureStream(Second,
                                         FOnCaptureCallable([&](const float*, int32, int32 Channels, int32, double,
                                                                bool) { SeenChannels = Channels + 100; }),
                                         480, FOnStreamErrorCallable([] {})));
    EXPECT_EQ(Table.Capture.Closes, 1);
    Table.DeliverCapture(480, 0.5f);
    // "mic2" has one channel and stays at one, not raised to two: 1 + 100 = 101. Captured still
    // being 1 shows that the first callable was not called again.
    EXPECT_EQ(SeenChannels, 101);
    EXPECT_EQ(Captured.load(), 1);
    EXPECT_TRUE(Stream.CloseCaptureStream());
}

TEST_F(CaptureStream, LibraryErrorsReachTheLogAtTheirVerbosityAndTheStreamErrorCallback)
{
    // Indexed by RtAudio's error type, with the expected log verbosity as value. The last index,
    // 11, lies beyond the library's last type and checks the fallback.
    const uint8 Expected[] = {3, 6, 6, 5, 3, 2, 3, 3, 2, 2, 2, 7};
    for (int32 Type = 0; Type < 12; ++Type)
        EXPECT_EQ(CaptureErrorVerbosity(Type), Expected[Type]) << Type;

    FRtAudioCaptureStream Stream;
    std::vector<std::pair<uint8, std::u16string>> Logged;
    Stream.SetLogCallback(FCaptureLogCallable([&Logged](uint8 Verbosity, std::u16string_view Text)
                                              { Logged.emplace_back(Verbosity, std::u16string(Text)); }));
    // Makes the adapter report a DRIVER_ERROR, type 8, whose entry in the table above is 2; the
    // verbosity checked below is the same number.
    Table.Fail("openStream", E_FAIL, 1);
    int32 Errors = 0;
    EXPECT_FALSE(Stream.OpenCaptureStream(FCaptureOpenParams{},
                                          FOnCaptureCallable([](const float*, int32, int32, int32, double, bool) {}),
                                          480, FOnStreamErrorCallable([&Errors] { ++Errors; })));
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_EQ(Logged[0].first, 2);
    EXPECT_EQ(Logged[0].second, u"RtApiPulse::probeDeviceOpen: error connecting input.");
    // The error callable is for a stream that breaks while open. A failed opening is told by the
    // return value and the log.
    EXPECT_EQ(Errors, 0); // no stream was open
}

// The holder picks its implementation when it is constructed, so the first one, built before the
// module is loaded, stays silent, and the second finds the real one.
TEST_F(CaptureStream, WithoutTheFactoryTheHolderKeepsASilentStream)
{
    FCaptureStreamHolder Holder;
    const std::vector<std::u16string> Texts = Lines("LogAudioCaptureCore");
    EXPECT_TRUE(Has(Texts, u"No Audio Capture implementations found. Audio input will be silent."));
    bool bDestroyed = false;
    // Reports the end of the callable that carries it. Moves hand the pointer on, so only the last
    // owner sets the flag.
    struct FFlag
    {
        bool* Flag;
        ~FFlag()
        {
            if (Flag)
                *Flag = true;
        }
        FFlag(bool* In) : Flag(In) {}
        // Emptying the source is essential: otherwise the destruction of a moved-from temporary
        // would already set the flag. Declaring this constructor also rules out copies.
        FFlag(FFlag&& Other) : Flag(Other.Flag) { Other.Flag = nullptr; }
    };
    FFlag Guard(&bDestroyed);
    EXPECT_FALSE(Holder.OpenCaptureStream(
        FCaptureOpenParams{},
        FOnCaptureCallable([Guard = std::move(Guard)](const float*, int32, int32, int32, double, bool) {}), 480,
        FOnStreamErrorCallable([] {})));
    // The silent stream must not keep the callable it was given: whatever the callable captured is
    // gone when the call returns.
    EXPECT_TRUE(bDestroyed);
    double Time = 0;
    EXPECT_FALSE(Holder->GetStreamTime(Time));
    // The silent stream has no format, so the rate is 0, and asking for its time fails.
    EXPECT_EQ(Holder->GetSampleRate(), 0);

    // Has to come before the next holder is built, since its constructor looks for an
    // implementation.
    FModuleRegistry::Get().LoadModule(u"AudioCaptureRtAudio");
    FCaptureStreamHolder Real;
    TArray<FCaptureDeviceInfo> Devices;
    EXPECT_TRUE(Real->GetInputDevicesAvailable(Devices));
    // Of the three rows from SetUp only "mic" is an input.
    EXPECT_EQ(Devices.Num(), 1);
}
} // namespace
