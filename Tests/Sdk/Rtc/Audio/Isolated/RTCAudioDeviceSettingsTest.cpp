// The RTCAudio device settings through the exported functions on the audio engine over the file layer: settings
// given before any room is kept by a local user made for them, the refusals inside the call, and the deprecated
// forms, which drop a volume out of range and write their deprecation text once.
#include "Tests/Sdk/Rtc/Audio/RTCAudioEngineClientTesting.h"

#include <cmath>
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

class RTCAudioDeviceSettings : public TavTest::FRTCAudioEngineClientTest
{
protected:
    void SetInput(TAV_ProductUserId Who, const char* DeviceId, FSeen& Seen, int32 Version = 1)
    {
        const TAV_RTCAudio_SetInputDeviceSettingsOptions Options{Version, Who, DeviceId, TAV_FALSE};
        TAV_RTCAudio_SetInputDeviceSettings(Audio, &Options, &Seen,
                                            &Note<TAV_RTCAudio_SetInputDeviceSettingsCallbackInfo>);
    }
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
