/// \file The engine's exports on the test device table: the guards, initialisation with and without a library path,
/// the device queries and the device-change callback.
#include "ZiderodTestSupport.h"

#include "Audio/Capture/AudioCaptureStream.h"
#include "Audio/Mixer/MixerPlatformXAudio2.h"

#include <cstring>
#include <string>

namespace
{
using namespace TavTest;

template <typename F> auto OnOtherThread(F Function)
{
    decltype(Function()) Result{};
    std::thread Other([&] { Result = Function(); });
    Other.join();
    return Result;
}

// Every guarded export with harmless arguments: its answer.
std::vector<int64> GuardedAnswers()
{
    int32_t Count = 0;
    TAV_Audio_DeviceInfo Info;
    TAV_Audio_InputStreamOptions Input{.ApiVersion = 3};
    TAV_Audio_OutputStreamOptions Output{.ApiVersion = 1};
    TAV_BroadcastAudio_InputStreamOptions BroadcastInput{.ApiVersion = 1};
    TAV_BroadcastAudio_OutputStreamOptions BroadcastOutput{.ApiVersion = 1};
    auto* Fake = reinterpret_cast<TAV_HAudioInputStream>(&Count);
    return {TAV_Audio_SetNotifyDevicesChanged(nullptr, nullptr, [](const TAV_Audio_DevicesChangedCallbackInfo*) {}),
            TAV_Audio_RegisterUser("user"),
            TAV_Audio_UnregisterUser(nullptr),
            TAV_Audio_QueryInputDevices(&Count),
            TAV_Audio_GetInputDeviceInfo(0, &Info),
            TAV_Audio_EnableCommunicationsModeOutputDevices(1),
            TAV_Audio_QueryOutputDevices(&Count),
            TAV_Audio_GetOutputDeviceInfo(-1, &Info),
            TAV_Audio_GetInputStreamInfo(Fake, nullptr),
            TAV_Audio_StartInputStream(nullptr),
            TAV_Audio_SetFeatureEnabledForInputStream(nullptr, 0, 1),
            TAV_Audio_StopOutputStream(nullptr),
            TAV_BroadcastAudio_DestroyInputStream(nullptr),
            TAV_BroadcastAudio_SetMicProcessingSettings(nullptr, nullptr),
            TAV_BroadcastAudio_PushPacketToOutputStream(nullptr, nullptr),
            TAV_Audio_CreateNewInputStream(&Input) ? 1 : 0,
            TAV_Audio_CreateNewOutputStream(&Output) ? 1 : 0,
            TAV_BroadcastAudio_CreateNewInputStream(&BroadcastInput) ? 1 : 0,
            TAV_BroadcastAudio_CreateNewOutputStream(&BroadcastOutput) ? 1 : 0};
}

class ZiderodEngine : public FZiderodTest
{
};

TEST_F(ZiderodEngine, GuardsRefuseBeforeInitialisationAndOnOtherThreads)
{
    const std::vector<int64> Handles = {0, 0, 0, 0};
    // Other threads: every guarded export refuses, the tick does not.
    std::vector<int64> Answers = OnOtherThread([] { return GuardedAnswers(); });
    for (size_t Index = 0; Index + 4 < Answers.size(); ++Index)
        EXPECT_EQ(Answers[Index], TAV_UnexpectedError) << Index;
    EXPECT_EQ(std::vector<int64>(Answers.end() - 4, Answers.end()), Handles);
    EXPECT_EQ(OnOtherThread([] { return TAV_Ziderod_Tick(); }), TAV_Success);
    EXPECT_EQ(OnOtherThread([] { return TAV_Ziderod_Shutdown(); }), TAV_UnexpectedError);
    int32_t Count = -1;
    EXPECT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success); // still initialised
    EXPECT_EQ(Count, 1);
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    EXPECT_EQ(TAV_Ziderod_Initialize(&Options), TAV_AlreadyConfigured);

    ASSERT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
    Answers = GuardedAnswers();
    for (size_t Index = 0; Index + 4 < Answers.size(); ++Index)
        EXPECT_EQ(Answers[Index], TAV_InvalidState) << Index;
    EXPECT_EQ(std::vector<int64>(Answers.end() - 4, Answers.end()), Handles);
    EXPECT_EQ(TAV_Ziderod_Tick(), TAV_UnexpectedError);
    EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_UnexpectedError);
    TAV_Audio_DestroyInputStream(reinterpret_cast<TAV_HAudioInputStream>(&Count)); // does nothing
    EXPECT_EQ(TAV_Audio_IsInputStreamSilent(reinterpret_cast<TAV_HAudioInputStream>(&Count)), 0);
    // Without guards: works before initialisation and makes the engine's platform.
    EXPECT_EQ(TAV_Audio_RemoveNotifyDevicesChanged(), TAV_Success);
    EXPECT_EQ(TAV_Ziderod_Initialize(nullptr), TAV_InvalidParameters);
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
}

TEST_F(ZiderodEngine, LibraryPathsMustBeAbsoluteAndAreStoredWithForwardSlashes)
{
    ASSERT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
    struct FCase
    {
        const char* Path;
        TAV_EResult Expected;
        const char16_t* Stored;
    };
    const FCase Cases[] = {
        {"C:\\x\\a.dll", TAV_Success, u"C:/x/a.dll"},
        {"\\\\srv\\a", TAV_Success, u"//srv/a"},
        {"/opt/xaudio2_9redist.dll", TAV_Success, u"/opt/xaudio2_9redist.dll"},
        {"x\\a.dll", TAV_InvalidParameters, nullptr},
        {"C", TAV_InvalidParameters, nullptr},
        {"1:\\a.dll", TAV_InvalidParameters, nullptr},
        {"", TAV_InvalidParameters, nullptr},
        {nullptr, TAV_InvalidParameters, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        TAV_Ziderod_WindowsOptions Windows{1, Case.Path};
        TAV_Ziderod_InitializeOptions Options{2, &Windows};
        Lines();
        EXPECT_EQ(TAV_Ziderod_Initialize(&Options), Case.Expected) << (Case.Path ? Case.Path : "null");
        if (Case.Stored)
        {
            EXPECT_TRUE(Has(Lines(), u"Trying to load XAudio2 dll '" + std::u16string(Case.Stored) + u"'"));
            EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
        }
        else
        {
            EXPECT_EQ(TAV_Ziderod_Shutdown(), TAV_UnexpectedError); // nothing was initialised
        }
    }
    TAV_Ziderod_InitializeOptions NoPlatform{2, nullptr};
    EXPECT_EQ(TAV_Ziderod_Initialize(&NoPlatform), TAV_InvalidParameters);
    // Version 1 never reads the pointer.
    TAV_Ziderod_InitializeOptions Version1{1, reinterpret_cast<const TAV_Ziderod_WindowsOptions*>(uintptr_t(8))};
    EXPECT_EQ(TAV_Ziderod_Initialize(&Version1), TAV_Success);
}

TEST_F(ZiderodEngine, APlatformMadeBeforeInitialisationIsKept)
{
    ASSERT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
    EXPECT_EQ(TAV_Audio_RemoveNotifyDevicesChanged(), TAV_Success);
    TAV_Ziderod_WindowsOptions Windows{1, "C:\\custom\\x.dll"};
    TAV_Ziderod_InitializeOptions Options{2, &Windows};
    Lines();
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
    for (const std::u16string& Line : Lines())
        EXPECT_EQ(Line.find(u"C:/custom/x.dll"), std::u16string::npos) << std::string(Line.begin(), Line.end());
    int32_t Count = 0;
    EXPECT_EQ(TAV_Audio_QueryOutputDevices(&Count), TAV_Success);
    EXPECT_EQ(Count, 1);
}

TEST_F(ZiderodEngine, InputDevicesAreEnumeratedOncePerTickWithNamesCutAt256Bytes)
{
    int32_t Count = 0;
    ASSERT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success);
    EXPECT_EQ(Count, 1);
    // Shut down and initialised again without a tick: the list is read afresh, not left empty.
    ASSERT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
    ASSERT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success);
    EXPECT_EQ(Count, 1);
    const std::u16string Long(300, u'n');
    Table.Add({u"mic2", Long, EDeviceFlow::Capture, 1, 16000});
    ASSERT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success);
    EXPECT_EQ(Count, 1); // no tick: the list stands
    EXPECT_EQ(TAV_Audio_QueryInputDevices(nullptr), TAV_Success);
    ASSERT_EQ(TAV_Ziderod_Tick(), TAV_Success);
    ASSERT_EQ(TAV_Audio_QueryInputDevices(&Count), TAV_Success);
    EXPECT_EQ(Count, 2);

    TAV_Audio_DeviceInfo Info;
    std::memset(&Info, 0x7F, sizeof(Info));
    ASSERT_EQ(TAV_Audio_GetInputDeviceInfo(1, &Info), TAV_Success);
    EXPECT_EQ(Info.NumChannels, 1);
    EXPECT_EQ(Info.SampleRate, 16000.0f);
    EXPECT_EQ(Info.bDefaultDevice, 0);
    EXPECT_EQ(std::string(Info.DeviceName, 256), std::string(256, 'n')); // all 256 bytes, no terminator
    EXPECT_STREQ(Info.DeviceId, "mic2");
    ASSERT_EQ(TAV_Audio_GetInputDeviceInfo(-1, &Info), TAV_Success);
    EXPECT_STREQ(Info.DeviceName, "Microphone");
    EXPECT_EQ(Info.bDefaultDevice, 1);
    EXPECT_EQ(Info.NumChannels, 2);
    for (int32_t Index : {-2, 2, 1000})
        EXPECT_EQ(TAV_Audio_GetInputDeviceInfo(Index, &Info), TAV_InvalidParameters) << Index;
    EXPECT_EQ(TAV_Audio_GetInputDeviceInfo(0, nullptr), TAV_InvalidParameters);
}

TEST_F(ZiderodEngine, OutputDevicesComeFromThePlatform)
{
    Table.Add({u"hdmi", u"HDMI Output", EDeviceFlow::Render, 6, 44100, 0x3F, true});
    int32_t Count = 0;
    ASSERT_EQ(TAV_Audio_QueryOutputDevices(&Count), TAV_Success);
    EXPECT_EQ(Count, 2);
    TAV_Audio_DeviceInfo Info;
    ASSERT_EQ(TAV_Audio_GetOutputDeviceInfo(1, &Info), TAV_Success);
    EXPECT_EQ(Info.NumChannels, 6);
    EXPECT_EQ(Info.SampleRate, 44100.0f);
    EXPECT_STREQ(Info.DeviceName, "HDMI Output");
    EXPECT_STREQ(Info.DeviceId, "hdmi");
    ASSERT_EQ(TAV_Audio_GetOutputDeviceInfo(0, &Info), TAV_Success);
    EXPECT_EQ(Info.bDefaultDevice, 1);
    // The default device's own record does not say that it is the default.
    ASSERT_EQ(TAV_Audio_GetOutputDeviceInfo(-1, &Info), TAV_Success);
    EXPECT_STREQ(Info.DeviceId, "spk");
    EXPECT_EQ(Info.bDefaultDevice, 0);
    EXPECT_EQ(TAV_Audio_GetOutputDeviceInfo(-1, nullptr), TAV_Success);
    EXPECT_EQ(TAV_Audio_GetOutputDeviceInfo(5, &Info), TAV_InvalidParameters);
    EXPECT_EQ(TAV_Audio_QueryOutputDevices(nullptr), TAV_Success);
    Table.Fail("EnumAudioEndpoints", E_OUTOFMEMORY, 1);
    Count = -1;
    EXPECT_EQ(TAV_Audio_QueryOutputDevices(&Count), TAV_UnexpectedError);
    EXPECT_EQ(Count, 0);
}

TEST_F(ZiderodEngine, ADeviceChangeReachesTheCallbackOncePerSide)
{
    EXPECT_EQ(TAV_Audio_SetNotifyDevicesChanged(nullptr, nullptr, nullptr), TAV_InvalidParameters);
    static std::atomic<int32> Calls{0};
    static std::atomic<void*> SeenClient{nullptr};
    Calls = 0;
    auto Callback = [](const TAV_Audio_DevicesChangedCallbackInfo* Info)
    {
        SeenClient = Info->ClientData;
        ++Calls;
    };
    int32 Client = 0;
    // The second registration replaces the first on both sides.
    ASSERT_EQ(TAV_Audio_SetNotifyDevicesChanged(nullptr, nullptr, Callback), TAV_Success);
    ASSERT_EQ(TAV_Audio_SetNotifyDevicesChanged(nullptr, &Client, Callback), TAV_Success);
    Table.Add({u"mic2", u"Headset Mic", EDeviceFlow::Capture, 1, 16000});
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceAdded(u"mic2"); });
    EXPECT_EQ(Calls.load(), 1);
    EXPECT_EQ(SeenClient.load(), &Client);
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceStateChanged(u"spk", DeviceStateDisabled); });
    EXPECT_EQ(Calls.load(), 2);
    ASSERT_EQ(TAV_Audio_RemoveNotifyDevicesChanged(), TAV_Success);
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceAdded(u"mic2"); });
    EXPECT_EQ(Calls.load(), 2);
}

TEST_F(ZiderodEngine, UsersAndFeaturesAreAcceptedWithoutEffect)
{
    EXPECT_EQ(TAV_Audio_RegisterUser("\xC3\xA9user"), TAV_Success);
    EXPECT_EQ(TAV_Audio_UnregisterUser(nullptr), TAV_Success);
    EXPECT_EQ(TAV_Audio_EnableCommunicationsModeOutputDevices(7), TAV_Success);
    TAV_Audio_InputStreamOptions Options{.ApiVersion = 3};
    Options.DeviceIndex = -1;
    TAV_HAudioInputStream Stream = TAV_Audio_CreateNewInputStream(&Options);
    ASSERT_NE(Stream, nullptr);
    for (int32_t Feature : {-1, 0, 1, 2, 3})
        EXPECT_EQ(TAV_Audio_SetFeatureEnabledForInputStream(Stream, Feature, 1), TAV_Success) << Feature;
    EXPECT_EQ(TAV_Audio_IsInputStreamSilent(Stream), 0);
    EXPECT_EQ(TAV_Audio_IsInputStreamDeviceDisconnected(Stream), 0);
    EXPECT_EQ(OnOtherThread([&] { return TAV_Audio_IsInputStreamSilent(Stream); }), 0);
    TAV_Audio_DestroyInputStream(Stream);
}
TEST_F(ZiderodEngine, AShutdownWithTheCallbackStillSetLeavesNoListenerBehind)
{
    static std::atomic<int32> Calls{0};
    Calls = 0;
    ASSERT_EQ(TAV_Audio_SetNotifyDevicesChanged(nullptr, nullptr,
                                                [](const TAV_Audio_DevicesChangedCallbackInfo*) { ++Calls; }),
              TAV_Success);
    // Other listeners keep both sides' notification clients alive past the engine's shutdown.
    FMixerPlatformXAudio2 Other;
    Other.RegisterForEndpointEvents();
    FRtAudioCaptureStream OtherCapture;
    OtherCapture.RegisterForEndpointEvents();
    ASSERT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
    Table.Add({u"mic2", u"Headset Mic", EDeviceFlow::Capture, 1, 16000});
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceAdded(u"mic2"); });
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceStateChanged(u"spk", DeviceStateDisabled); });
    EXPECT_EQ(Calls.load(), 0);
    Other.UnregisterFromEndpointEvents();
    OtherCapture.UnregisterFromEndpointEvents();
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
}
} // namespace
