/// \file One player ("alice") of an SDK platform in a room at the local backend's media server, through the exported
/// RTC calls: the platform with the test RTC options, the media server on the test's own address, the join with a media
/// ticket (both audio sides the engine's devices) and the leave.
#pragma once

#include "RTCAudioTesting.h"

#include "Core/Time/Ticker.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/WebOperationTesting.h"
#include "tav_rtc.h"
#include "tav_rtcaudio.h"

#include "Tests/LibRtc/Isolated/MediaServerEnvironment.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/TestBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// Brings one SDK player up to the point where it can join a room, and takes it down again in the
// reverse order. SetUp fills Player, Rtc, Audio and User; JoinRoom and TearDown work through those
// handles, and bJoined tells TearDown whether there is a room to leave. Results of the exported
// calls arrive through callbacks, so a test has to wait for them in WaitFor, which ticks the core
// ticker and the platform. A derived test calls JoinRoom first and can override
// BeforePlatformRelease for work that belongs between the leave and the platform's end.
class FRTCAudioRoomPlayerTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        using namespace Vell::Tarnwick;
        FProcessLogTest::SetUp();
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        // The backend is one shared instance, so what an earlier test left in it is cleared before
        // this player appears.
        Backend().Control("POST", "/control/clear");
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.RTCOptions = ValidRTCOptions();
        Player = std::make_unique<FTestPlatform>(Options);
        ASSERT_TRUE(Player->Platform);
        Rtc = TavExports::PlatformInterface(*Player->Platform).GetRTCInterface();
        ASSERT_NE(Rtc, nullptr);
        Audio = TAV_RTC_GetAudioInterface(Rtc);
        ASSERT_TRUE(LibRtc::GetPlatform()->GetRtcpClient());
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        User = FProductUserId::FromString(u"alice").Handle;
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion or a skip in SetUp, when Player or Rtc may
        // still be null.
        if (Player && Rtc && bJoined)
        {
            bool bLeft = false;
            const TAV_RTC_LeaveRoomOptions Leave{1, User, Room};
            // The callback writes through a pointer to bLeft on this stack frame, so the wait has
            // to stay in the same block.
            TAV_RTC_LeaveRoom(Rtc, &Leave, &bLeft,
                              [](const TAV_RTC_LeaveRoomCallbackInfo* Info)
                              { *static_cast<bool*>(Info->ClientData) = true; });
            EXPECT_TRUE(WaitFor([&] { return bLeft; }));
        }
        BeforePlatformRelease();
        // The platform is destroyed before the HTTP module is unloaded, so that it never outlives
        // a module it may use.
        Player.reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    // After the leave, while the platform still lives.
    virtual void BeforePlatformRelease() {}
    static const FTestBackend& Backend() { return FTestBackend::Get(); }

    bool WaitFor(const std::function<bool()>& Done, double Seconds = 30.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        for (;;)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.005f);
            if (Player)
                (*Player)->Tick();
            // Tested after the ticks and before the deadline, so there is at least one tick and a
            // condition met in the last round still counts.
            if (Done())
                return true;
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Joins Room with a ticket of the media server, no manual input or output; the join's result.
    TAV_EResult JoinRoom()
    {
        const std::string Token =
            MediaMember(Backend().Control("POST", "/control/media/ticket",
                                          std::string("{\"puid\":\"alice\",\"roomId\":\"") + Room + "\"}"),
                        u"ticket");
        // Without a ticket no join is attempted, and bJoined stays false.
        if (Token.empty())
            return TAV_UnexpectedError;
        const std::string Url = "wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/rtc/dep/media/a";
        std::vector<TAV_EResult> Joined;
        const TAV_RTC_JoinRoomOptions Options{1,       User, Room,      Url.c_str(), Token.c_str(),
                                              nullptr, 0,    TAV_FALSE, TAV_FALSE};
        TAV_RTC_JoinRoom(Rtc, &Options, &Joined,
                         [](const TAV_RTC_JoinRoomCallbackInfo* Info)
                         { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); });
        if (!WaitFor([&] { return !Joined.empty(); }))
            return TAV_TimedOut;
        // A refused join or a timeout leaves this false, and TearDown then skips the leave.
        bJoined = Joined[0] == TAV_Success;
        return Joined[0];
    }

    static constexpr const char* Room = "room-1";
    FTestConfigStore Config{u"RTCAudioRoomPlayer.ini"};
    std::unique_ptr<FTestPlatform> Player;
    TAV_HRTC Rtc = nullptr;
    TAV_HRTCAudio Audio = nullptr;
    TAV_ProductUserId User = nullptr;
    bool bJoined = false;
};
} // namespace TavTest
