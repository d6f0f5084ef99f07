/// \file One player in a room at the local backend's media server, joined through the exported RTC calls with the
/// audio engine's devices on its file layer: the media server hears the player's microphone (a 440 Hz
/// "capture.wav") once another participant is in the room, with no device change after the join.
#include "../RTCAudioTesting.h"

#include "Core/Time/Ticker.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Sdk/Exports/PlatformFamily.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCLocalUser.h"
#include "Sdk/Rtc/Rooms/RTCRoom.h"
#include "Support/TempDir.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/WebOperationTesting.h"
#include "tav_rtc.h"

#include "Tests/Audio/Mixer/ToneTools.h"
#include "Tests/LibRtc/Isolated/MediaServerEnvironment.h"
#include "Tests/Support/TestBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using Vell::Tarnwick::RTCAudioClientPrivate::FAudioDeviceChangedObserver;
using Vell::Tarnwick::RTCAudioClientPrivate::FZiderodModule;

class RTCAudioRoomTone : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        char Template[] = "/tmp/tav-rtcroomtone-XXXXXX";
        Folder = mkdtemp(Template);
        setenv("TAV_AUDIO_BACKEND", ("file:" + Folder).c_str(), 1);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + Folder).c_str()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Backend().Control("POST", "/control/clear");
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        TavTest::WriteWave(Folder + "/capture.wav", TavTest::SineSamples(440.0, 0.5, 48000), 1, 48000);

        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.RTCOptions = TavTest::ValidRTCOptions();
        Player = std::make_unique<TavTest::FTestPlatform>(Options);
        ASSERT_TRUE(Player->Platform);
        Rtc = TavExports::PlatformInterface(*Player->Platform).GetRTCInterface();
        ASSERT_NE(Rtc, nullptr);
        const TSharedPointer<LibRtc::FRtcpClient> Rtcp = LibRtc::GetPlatform()->GetRtcpClient();
        ASSERT_TRUE(Rtcp);
        Vell::WebRtc::TRtcVector<Vell::WebRtc::FRtcString> Loopback;
        Loopback.push_back("127.0.0.1");
        Rtcp->SetAllowedAddressesForTesting(Loopback);
        User = FProductUserId::FromString(u"alice").Handle;

        // The engine starts on the player's signalling thread, as the RTCAudio client's engine module does.
        const TSharedPointer<FRTCClient> Client = (*Player)->GetComponent<FRTCClient>();
        ASSERT_TRUE(Client);
        Module = MakeShared<FZiderodModule>(Client->GetRtcPlatform(), TavTest::EngineOptions(),
                                            MakeShared<FAudioDeviceChangedObserver>());
        Module->InitializeAudioResources();
        ASSERT_TRUE(WaitFor([this] { return !Module->IsInitializeRequested(); }));
        ASSERT_TRUE(Module->HoldsEngine());
    }
    void TearDown() override
    {
        if (Player && Rtc && bJoined)
        {
            bool bLeft = false;
            const TAV_RTC_LeaveRoomOptions Leave{1, User, Room};
            TAV_RTC_LeaveRoom(Rtc, &Leave, &bLeft,
                              [](const TAV_RTC_LeaveRoomCallbackInfo* Info)
                              { *static_cast<bool*>(Info->ClientData) = true; });
            EXPECT_TRUE(WaitFor([&] { return bLeft; }));
        }
        if (Module)
        {
            Module->ClearAudioResources();
            EXPECT_TRUE(WaitFor([this] { return !Module->IsClearRequested(); }));
            EXPECT_FALSE(Module->HoldsEngine());
            Module.Reset();
        }
        Player.reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    bool WaitFor(const std::function<bool()>& Done, double Seconds = 30.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        for (;;)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.005f);
            if (Player)
                (*Player)->Tick();
            if (Done())
                return true;
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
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

    static constexpr const char* Room = "room-1";
    static std::string Folder;
    TavTest::FTestConfigStore Config{u"RTCAudioRoomToneTest.ini"};
    std::unique_ptr<TavTest::FTestPlatform> Player;
    TAV_HRTC Rtc = nullptr;
    TAV_ProductUserId User = nullptr;
    TSharedPointer<FZiderodModule> Module;
    bool bJoined = false;
};
std::string RTCAudioRoomTone::Folder;

TEST_F(RTCAudioRoomTone, TheMediaServerHearsThePlayersMicrophoneWithNoDeviceChange)
{
    const std::string Token =
        TavTest::MediaMember(Backend().Control("POST", "/control/media/ticket",
                                               std::string("{\"puid\":\"alice\",\"roomId\":\"") + Room + "\"}"),
                             u"ticket");
    ASSERT_FALSE(Token.empty());
    const std::string Url = "wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/rtc/dep/media/a";
    std::vector<TAV_EResult> Joined;
    // Both devices the audio engine's: no manual input or output.
    const TAV_RTC_JoinRoomOptions Options{1, User, Room, Url.c_str(), Token.c_str(), nullptr, 0, TAV_FALSE, TAV_FALSE};
    TAV_RTC_JoinRoom(Rtc, &Options, &Joined,
                     [](const TAV_RTC_JoinRoomCallbackInfo* Info)
                     { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); });
    ASSERT_TRUE(WaitFor([&] { return !Joined.empty(); }));
    ASSERT_EQ(Joined, std::vector<TAV_EResult>{TAV_Success});
    bJoined = true;
    const TSharedPointer<FRTCClient> Client = (*Player)->GetComponent<FRTCClient>();
    const TSharedPointer<FRTCLocalUser> Local = Client->FindLocalUser(FProductUserId{User});
    ASSERT_TRUE(Local);
    const TSharedPointer<FRTCRoom> Joint = Local->FindRoom(FWideString(u"room-1"));
    ASSERT_TRUE(Joint && Joint->GetState()->Audio);
    const TSharedPointer<FRTCAudio> Audio = Joint->GetState()->Audio;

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
    EXPECT_TRUE(Audio->GetRecorder()->IsInputAvailable());
    EXPECT_EQ(Audio->GetLastMuteReason(), std::nullopt);
}
} // namespace
