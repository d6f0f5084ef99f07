// The RTCAudio device settings through the exported functions on the audio engine over the file layer: settings
// given before any room is kept by a local user made for them, the refusals inside the call, and the deprecated
// forms, which drop a volume out of range and write their deprecation text once; and with rooms joined at the
// local backend's media server, one answer after every room has, and the stored devices in a room joined later.
#include "Tests/Sdk/Rtc/Audio/RTCAudioEngineClientTesting.h"

#include "Core/Time/Ticker.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Tests/LibRtc/Isolated/MediaServerEnvironment.h"
#include "Tests/Sdk/Rtc/Audio/RTCAudioTesting.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/TestBackend.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::HasLine;

struct FSeen
{
    std::vector<TAV_EResult> Results;
    std::vector<std::string> Ids;
};

template <typename InfoType> void Note(const InfoType* Info)
{
    auto* Seen = static_cast<FSeen*>(Info->ClientData);
    Seen->Results.push_back(Info->ResultCode);
    Seen->Ids.emplace_back(Info->DeviceId ? Info->DeviceId : "(null)");
}

// The user of the base fixture, as the media server's tickets name it.
constexpr const char* Puid = "00020aa1b2c3d4e5f60718293a4b5c6d";

class RTCAudioDeviceSettings : public TavTest::FRTCAudioEngineClientTest
{
public:
    // The game's answer, with the log lines written before it came.
    struct FAnswer
    {
        RTCAudioDeviceSettings* Self = nullptr;
        std::vector<TAV_EResult> Results;
        std::vector<std::string> Ids;
        std::vector<std::u16string> LinesBefore;
        bool bOnGameThread = true;
    };
    template <typename InfoType> static void Answer(const InfoType* Info)
    {
        auto* Seen = static_cast<FAnswer*>(Info->ClientData);
        Seen->Results.push_back(Info->ResultCode);
        Seen->Ids.emplace_back(Info->DeviceId ? Info->DeviceId : "(null)");
        Seen->bOnGameThread = Seen->bOnGameThread && std::this_thread::get_id() == Seen->Self->GameThread;
        Seen->Self->Collect();
        Seen->LinesBefore = Seen->Self->Lines;
    }
    void Collect()
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
            Lines.push_back(std::move(Line));
    }

protected:
    void SetInput(TAV_ProductUserId Who, const char* DeviceId, FSeen& Seen, int32 Version = 1)
    {
        const TAV_RTCAudio_SetInputDeviceSettingsOptions Options{Version, Who, DeviceId, TAV_FALSE};
        TAV_RTCAudio_SetInputDeviceSettings(Audio, &Options, &Seen,
                                            &Note<TAV_RTCAudio_SetInputDeviceSettingsCallbackInfo>);
    }
    void SetUp() override
    {
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        TavTest::FTestBackend::Get().Control("POST", "/control/clear");
        FRTCAudioEngineClientTest::SetUp();
        Rtc = TavExports::PlatformInterface(*Made->Platform).GetRTCInterface();
        ASSERT_NE(Rtc, nullptr);
        ASSERT_TRUE(LibRtc::GetPlatform()->GetRtcpClient());
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    }
    void TearDown() override
    {
        for (const std::string& Room : Joined)
        {
            bool bLeft = false;
            const TAV_RTC_LeaveRoomOptions Leave{1, User, Room.c_str()};
            TAV_RTC_LeaveRoom(Rtc, &Leave, &bLeft,
                              [](const TAV_RTC_LeaveRoomCallbackInfo* Info)
                              { *static_cast<bool*>(Info->ClientData) = true; });
            EXPECT_TRUE(WaitFor([&] { return bLeft; })) << Room;
        }
        std::remove((Folder + "/capture.wav").c_str());
        FRTCAudioEngineClientTest::TearDown();
    }

    bool WaitFor(const std::function<bool()>& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.005f);
            (*Made)->Tick();
            if (Done())
                return true;
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Joined with both devices the engine's.
    void Join(const char* Room)
    {
        const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
        const std::string Token = TavTest::MediaMember(
            Backend.Control("POST", "/control/media/ticket",
                            std::string("{\"puid\":\"") + Puid + "\",\"roomId\":\"" + Room + "\"}"),
            u"ticket");
        ASSERT_FALSE(Token.empty());
        const std::string Url = "wss://127.0.0.1:" + std::to_string(Backend.GetPort()) + "/rtc/dep/media/a";
        std::vector<TAV_EResult> Results;
        const TAV_RTC_JoinRoomOptions Options{1,       User, Room,      Url.c_str(), Token.c_str(),
                                              nullptr, 0,    TAV_FALSE, TAV_FALSE};
        TAV_RTC_JoinRoom(Rtc, &Options, &Results,
                         [](const TAV_RTC_JoinRoomCallbackInfo* Info)
                         { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); });
        ASSERT_TRUE(WaitFor([&] { return !Results.empty(); })) << Room;
        ASSERT_EQ(Results, std::vector<TAV_EResult>{TAV_Success}) << Room;
        Joined.emplace_back(Room);
    }
    // Lines holding every one of Parts.
    static size_t Count(const std::vector<std::u16string>& In, std::initializer_list<std::u16string> Parts)
    {
        size_t Found = 0;
        for (const std::u16string& Line : In)
        {
            bool bAll = true;
            for (const std::u16string& Part : Parts)
                bAll = bAll && Line.find(Part) != std::u16string::npos;
            Found += bAll;
        }
        return Found;
    }

    TavTest::FTestConfigStore Config{u"RTCAudioDeviceSettingsTest.ini"};
    TAV_HRTC Rtc = nullptr;
    std::vector<std::string> Joined;
    std::vector<std::u16string> Lines;
    const std::thread::id GameThread = std::this_thread::get_id();
};

TEST_F(RTCAudioDeviceSettings, SettingsBeforeAnyRoomAreKeptByANewLocalUser)
{
    ASSERT_EQ(Client->FindLocalUser(FProductUserId{Stranger}), nullptr);
    FSeen Seen;
    SetInput(Stranger, "file-capture", Seen);
    // No room to wait for: answered inside the call.
    EXPECT_EQ(Seen.Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Seen.Ids, std::vector<std::string>{"file-capture"});
    EXPECT_NE(Client->FindLocalUser(FProductUserId{Stranger}), nullptr);

    FSeen Output;
    const TAV_RTCAudio_SetOutputDeviceSettingsOptions Options{1, Stranger, nullptr};
    TAV_RTCAudio_SetOutputDeviceSettings(Audio, &Options, &Output,
                                         &Note<TAV_RTCAudio_SetOutputDeviceSettingsCallbackInfo>);
    EXPECT_EQ(Output.Results, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Output.Ids, std::vector<std::string>{"(null)"});
}

TEST_F(RTCAudioDeviceSettings, RefusalsAnswerInsideTheCall)
{
    FSeen Wrong;
    SetInput(User, "dev", Wrong, 2);
    EXPECT_EQ(Wrong.Results, std::vector<TAV_EResult>{TAV_IncompatibleVersion});
    EXPECT_EQ(Wrong.Ids, std::vector<std::string>{"dev"});
    FSeen NoUser;
    SetInput(nullptr, "dev", NoUser);
    EXPECT_EQ(NoUser.Results, std::vector<TAV_EResult>{TAV_InvalidParameters});
    FSeen Off;
    std::thread([&] { SetInput(User, "dev", Off); }).join();
    EXPECT_EQ(Off.Results, std::vector<TAV_EResult>{TAV_InvalidRequest});
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_SetInputDeviceSettings"), 3u);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Incompatible TAV_RTCAudio_SetInputDeviceSettings version specified (2), expected range (1 "
                        u"to 1)"));
}

TEST_F(RTCAudioDeviceSettings, TheDeprecatedFormsDropAVolumeOutOfRange)
{
    // A room registered for, not joined: its channel takes the settings.
    const TAV_RTCAudio_AddNotifyAudioInputStateOptions Register{1, User, "room"};
    ASSERT_NE(TAV_RTCAudio_AddNotifyAudioInputState(Audio, &Register, nullptr,
                                                    [](const TAV_RTCAudio_AudioInputStateCallbackInfo*) {}),
              0u);
    const TSharedPointer<FRTCRoomParts> Room = FindRoom("room");
    ASSERT_TRUE(Room && Room->Audio);
    const float Before = Room->Audio->GetInputVolume();

    const TAV_RTCAudio_SetAudioInputSettingsOptions Loud{1, User, "file-capture", 150.0f, TAV_FALSE};
    EXPECT_EQ(TAV_RTCAudio_SetAudioInputSettings(Audio, &Loud), TAV_Success);
    EXPECT_EQ(Room->Audio->GetInputVolume(), Before);
    const TAV_RTCAudio_SetAudioInputSettingsOptions NotANumber{1, User, "file-capture", std::nanf(""), TAV_FALSE};
    EXPECT_EQ(TAV_RTCAudio_SetAudioInputSettings(Audio, &NotANumber), TAV_Success);
    EXPECT_EQ(Room->Audio->GetInputVolume(), Before);
    const TAV_RTCAudio_SetAudioInputSettingsOptions Quiet{1, User, "file-capture", 20.0f, TAV_FALSE};
    EXPECT_EQ(TAV_RTCAudio_SetAudioInputSettings(Audio, &Quiet), TAV_Success);
    EXPECT_EQ(Room->Audio->GetInputVolume(), 20.0f);
    const TAV_RTCAudio_SetAudioOutputSettingsOptions Output{1, User, nullptr, 70.0f};
    EXPECT_EQ(TAV_RTCAudio_SetAudioOutputSettings(Audio, &Output), TAV_Success);
    EXPECT_EQ(Room->Audio->GetOutputVolume(), 70.0f);
    const TAV_RTCAudio_SetAudioOutputSettingsOptions NoUser{1, nullptr, nullptr, 70.0f};
    EXPECT_EQ(TAV_RTCAudio_SetAudioOutputSettings(Audio, &NoUser), TAV_InvalidParameters);
    // The deprecated forms count no invalid use.
    EXPECT_EQ(InvalidUses(u"TAV_RTCAudio_SetAudioOutputSettings"), 0u);

    size_t InputWarnings = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
        InputWarnings += Line == u"TAV_RTCAudio_SetAudioInputSettings is deprecated. Use "
                                 u"TAV_RTCAudio_SetInputDeviceSettings instead.";
    EXPECT_EQ(InputWarnings, 1u);
}
} // namespace

namespace
{
TEST_F(RTCAudioDeviceSettings, TheFileLayersSoleOutputIsTheDefault)
{
    // The id a game would hand to the output settings.
    const TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions Output{1, 0};
    const TAV_RTCAudio_AudioOutputDeviceInfo* Render = TAV_RTCAudio_GetAudioOutputDeviceByIndex(Audio, &Output);
    ASSERT_NE(Render, nullptr);
    EXPECT_STREQ(Render->DeviceId, "file-output");
    EXPECT_EQ(Render->bDefaultDevice, 1);
    const TAV_RTCAudio_GetAudioOutputDevicesCountOptions Count{1};
    EXPECT_EQ(TAV_RTCAudio_GetAudioOutputDevicesCount(Audio, &Count), 1u);
    // No capture file, no input: index 0 equals the count.
    const TAV_RTCAudio_GetAudioInputDeviceByIndexOptions Input{1, 0};
    EXPECT_EQ(TAV_RTCAudio_GetAudioInputDeviceByIndex(Audio, &Input), nullptr);
}
} // namespace

namespace
{
TEST_F(RTCAudioDeviceSettings, OneAnswerAfterEveryRoomAndLaterRoomsTakeTheStoredDevices)
{
    // The engine's file layer has an input device only while its capture file exists.
    TavTest::WriteWave(Folder + "/capture.wav", TavTest::SineSamples(440.0, 0.5, 48000), 1, 48000);
    ASSERT_NO_FATAL_FAILURE(Join("one"));
    ASSERT_NO_FATAL_FAILURE(Join("two"));
    struct FCase
    {
        bool bInput;
        const char* DeviceId;
        int32 bAec;
        // An id the engine does not list falls back to its default device: the setting still succeeds.
        bool bListed;
    };
    for (const FCase& Case :
         {FCase{true, "no-such-microphone", TAV_FALSE, false}, FCase{true, "file-capture", TAV_TRUE, true},
          FCase{false, "no-such-speaker", TAV_FALSE, false}, FCase{false, "file-output", TAV_FALSE, true}})
    {
        SCOPED_TRACE(Case.DeviceId);
        Collect();
        Lines.clear();
        FAnswer Seen;
        Seen.Self = this;
        if (Case.bInput)
        {
            const TAV_RTCAudio_SetInputDeviceSettingsOptions Options{1, User, Case.DeviceId, Case.bAec};
            TAV_RTCAudio_SetInputDeviceSettings(Audio, &Options, &Seen,
                                                &Answer<TAV_RTCAudio_SetInputDeviceSettingsCallbackInfo>);
        }
        else
        {
            const TAV_RTCAudio_SetOutputDeviceSettingsOptions Options{1, User, Case.DeviceId};
            TAV_RTCAudio_SetOutputDeviceSettings(Audio, &Options, &Seen,
                                                 &Answer<TAV_RTCAudio_SetOutputDeviceSettingsCallbackInfo>);
        }
        ASSERT_TRUE(WaitFor([&] { return !Seen.Results.empty(); }));
        // A while longer: a second answer would come in it.
        const auto Settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        WaitFor([&] { return std::chrono::steady_clock::now() > Settle; });
        EXPECT_EQ(Seen.Results, std::vector<TAV_EResult>{TAV_Success});
        EXPECT_EQ(Seen.Ids, std::vector<std::string>{Case.DeviceId});
        EXPECT_TRUE(Seen.bOnGameThread);

        const std::u16string Id(*TavTest::Wide(Case.DeviceId));
        const std::u16string Done = Case.bInput ? u"RTCAudio UpdateInput Completion. Result=[TAV_Success] DeviceId=["
                                                : u"RTCAudio UpdateOutput Completion. Result=[TAV_Success] DeviceId=[";
        const std::u16string Missing = Case.bInput ? u"The specific input device id has not been found."
                                                   : u"The specific output device id has not been found.";
        for (const char16_t* Room : {u"RoomName=[one]", u"RoomName=[two]"})
        {
            SCOPED_TRACE(TavTest::Narrow(FWideString(Room)));
            // Both rooms had answered when the game's callback came.
            EXPECT_EQ(Count(Seen.LinesBefore, {Done + Id + u"]", Room}), 1u);
            EXPECT_EQ(Count(Seen.LinesBefore, {Missing, u"DeviceId=[" + Id + u"]", Room}), Case.bListed ? 0u : 1u);
        }
    }

    // A room joined now is given the last devices and echo-cancellation switch before its join.
    Collect();
    Lines.clear();
    ASSERT_NO_FATAL_FAILURE(Join("three"));
    Collect();
    EXPECT_EQ(
        Count(Lines, {u"RTCAudio UpdateInput. DeviceId=[file-capture] PlatformAec=[Enabled]", u"RoomName=[three]"}),
        1u);
    EXPECT_EQ(Count(Lines, {u"RTCAudio UpdateOutput. DeviceId=[file-output]", u"RoomName=[three]"}), 1u);
    const TSharedPointer<FRTCRoomParts> Third = FindRoom("three");
    ASSERT_TRUE(Third && Third->Audio);
    EXPECT_EQ(Third->Audio->CopyRequestedDeviceId(Third->Audio->RequestedInputDeviceId), FWideString(u"file-capture"));
    EXPECT_EQ(Third->Audio->CopyRequestedDeviceId(Third->Audio->RequestedOutputDeviceId), FWideString(u"file-output"));
}
} // namespace
