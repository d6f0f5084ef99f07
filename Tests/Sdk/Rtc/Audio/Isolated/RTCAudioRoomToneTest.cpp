/// \file One player in a room at the local backend's media server, joined through the exported RTC calls with the
/// audio engine's devices on its file layer: the media server hears the player's microphone (a 440 Hz
/// "capture.wav") once another participant is in the room, with no device change after the join.
#include "../RTCAudioRoomPlayerTesting.h"

#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCLocalUser.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Support/TempDir.h"

#include "Tests/Audio/Mixer/ToneTools.h"

#include <cstdlib>
#include <string>

namespace
{
using namespace Vell::Tarnwick;
using Vell::Tarnwick::RTCAudioClientPrivate::FAudioDeviceChangedObserver;
using Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule;

class RTCAudioRoomTone : public TavTest::FRTCAudioRoomPlayerTest
{
protected:
    static void SetUpTestSuite()
    {
        char Template[] = "/tmp/tav-rtcroomtone-XXXXXX";
        Folder = mkdtemp(Template);
        setenv("TAV_AUDIO_BACKEND", ("file:" + Folder).c_str(), 1);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + Folder).c_str()); }
    void SetUp() override
    {
        TavTest::WriteWave(Folder + "/capture.wav", TavTest::SineSamples(440.0, 0.5, 48000), 1, 48000);
        FRTCAudioRoomPlayerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The engine starts on the player's signalling thread, as the RTCAudio client's engine module does.
        const TSharedPointer<FRTCClient> Client = (*Player)->GetComponent<FRTCClient>();
        ASSERT_TRUE(Client);
        Module = MakeShared<FZiderodModule>(Client->GetRtcPlatform(), TavTest::EngineOptions(),
                                            MakeShared<FAudioDeviceChangedObserver>());
        Module->InitializeAudioResources();
        ASSERT_TRUE(WaitFor([this] { return !Module->IsInitializeRequested(); }));
        ASSERT_TRUE(Module->HoldsEngine());
    }
    void BeforePlatformRelease() override
    {
        if (!Module)
            return;
        Module->ClearAudioResources();
        EXPECT_TRUE(WaitFor([this] { return !Module->IsClearRequested(); }));
        EXPECT_FALSE(Module->HoldsEngine());
        Module.Reset();
    }

    // The strongest frequency the media server hears from Puid over its last second, or 0.
    double HeardFrom(const char* Puid) const
    {
        const FJsonVariant Root = TavTest::ParseWebJson(Backend().Control("GET", "/control/media/rooms", ""));
        const FJsonVariant& Media =
            Root.GetMember(u"rooms").GetMember(u"room-1").GetMember(*TavTest::WidenBytes(Puid)).GetMember(u"media");
        double Hz = 0;
        return Media.GetMember(u"hz").TryGetDouble(Hz) ? Hz : 0.0;
    }

    static std::string Folder;
    TSharedPointer<FZiderodModule> Module;
};
std::string RTCAudioRoomTone::Folder;

TEST_F(RTCAudioRoomTone, TheMediaServerHearsThePlayersMicrophoneWithNoDeviceChange)
{
    // Both devices the audio engine's: no manual input or output.
    ASSERT_EQ(JoinRoom(), TAV_Success);
    const TSharedPointer<FRTCClient> Client = (*Player)->GetComponent<FRTCClient>();
    const TSharedPointer<FRTCLocalUser> Local = Client->FindLocalUser(FProductUserId{User});
    ASSERT_TRUE(Local);
    const TSharedPointer<FRTCRoom> Joint = Local->FindRoom(FWideString(u"room-1"));
    ASSERT_TRUE(Joint && Joint->GetState()->Audio);
    const TSharedPointer<FRTCAudio> Channel = Joint->GetState()->Audio;

    // The media server's own participant joins and sends 880 Hz; the conference starts pushing the player's audio.
    Backend().Control("POST", "/control/media/script",
                      "{\"action\":\"tone\",\"room\":\"room-1\",\"puid\":\"tone\",\"hz\":880}");

    // The room looked up the engine's default capture device itself once connected: the microphone is usable,
    // the own audio unmuted, and its tone is what the media server hears.
    double Hz = 0;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            Hz = HeardFrom("alice");
            return std::abs(Hz - 440.0) <= 2.0;
        }))
        << "the media server hears " << Hz << " Hz from the player";
    EXPECT_TRUE(Channel->GetRecorder()->IsInputAvailable());
    EXPECT_EQ(Channel->GetLastMuteReason(), std::nullopt);
}
} // namespace
