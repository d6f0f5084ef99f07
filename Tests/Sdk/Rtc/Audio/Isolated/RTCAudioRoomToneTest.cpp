/// \file One player in a room at the local backend's media server, joined through the exported RTC calls with the
/// audio engine's devices on its file layer: the media server hears the player's microphone (a 440 Hz
/// "capture.wav") once another participant is in the room, with no device change after the join; a player alone there
/// stays on its first connection.
#include "../RTCAudioRoomPlayerTesting.h"

#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCLocalUser.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Support/TempDir.h"

#include "Tests/Audio/Mixer/ToneTools.h"

#include <cstdlib>
#include <string>
#include <vector>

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

    // The control sockets the media server has seen from the player, ended ones too.
    static int AliceSockets()
    {
        const FJsonVariant Root = TavTest::ParseWebJson(Backend().Control("GET", "/control/media/rooms", ""));
        int Count = 0;
        if (const FJsonVariant* List = Root.FindMember(u"sockets"); List != nullptr && List->GetArray() != nullptr)
        {
            for (const FJsonVariant& Socket : *List->GetArray())
            {
                FWideString Owner;
                if (const FJsonVariant* Member = Socket.FindMember(u"puid"))
                    Member->TryGetString(Owner);
                Count += TavTest::Narrow(Owner) == "alice";
            }
        }
        return Count;
    }

    static std::string Folder;
    TSharedPointer<FZiderodModule> Module;
    std::vector<TAV_EResult> Disconnected;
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
    EXPECT_FALSE(Channel->GetLastMuteReason().IsSet());
}

TEST_F(RTCAudioRoomTone, APlayerAloneInTheRoomStaysOnItsFirstConnection)
{
    // The media server's own participant of a test before this one would keep the player company.
    Backend().Control("POST", "/control/media/script",
                      "{\"action\":\"tone_leave\",\"room\":\"room-1\",\"puid\":\"tone\"}");
    const int Before = AliceSockets();
    ASSERT_EQ(JoinRoom(), TAV_Success);
    const TAV_RTC_AddNotifyDisconnectedOptions Ended{1, User, Room};
    ASSERT_NE(TAV_RTC_AddNotifyDisconnected(
                  Rtc, &Ended, &Disconnected,
                  [](const TAV_RTC_DisconnectedCallbackInfo* Info)
                  { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); }),
              0u);
    // Nobody else joins, so no media comes back: past the 35 s a silent path used to be given, the player must
    // neither be told of a disconnection nor have reconnected behind the game's back.
    EXPECT_FALSE(WaitFor([&] { return !Disconnected.empty(); }, 60.0))
        << "disconnected with " << TAV_EResult_ToString(Disconnected.front());
    EXPECT_EQ(AliceSockets(), Before + 1) << "the player reconnected";
    const FJsonVariant Root = TavTest::ParseWebJson(Backend().Control("GET", "/control/media/rooms", ""));
    // What kept the path up: the player's checks, answered by the media server all along.
    double Checks = 0;
    Root.GetMember(u"rooms")
        .GetMember(u"room-1")
        .GetMember(u"alice")
        .GetMember(u"media")
        .GetMember(u"checks")
        .TryGetDouble(Checks);
    EXPECT_GE(Checks, 10.0);
}
} // namespace
