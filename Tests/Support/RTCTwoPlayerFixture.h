/// \file Two players ("alice" and "bob") of two SDK platforms in one process, in one room at the local backend's media
/// server, through the exported RTC calls: each player's platform, RTC interface and product user, a game server's
/// platform for its RTCAdmin calls when a test asks for one, one wait that ticks them all until an event, and a join
/// with a backend ticket or the server's tokens. PlayerType is the test's own record of a player, derived from
/// FRTCRoomPlayer. The media runs on the test's own address (Tests/Scripts/run-in-media-namespace.sh); without one,
/// SetUp skips. Included by one source per process (each Isolated program has one). Header-only.
#pragma once

#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/Platform.h"
#include "LibRtc/Transport/RtcpClient.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Rtc/Admin/RTCAdminClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_rtc.h"
#include "tav_rtcadmin.h"

#include "Tests/LibRtc/Isolated/MediaServerEnvironment.h"
#include "Tests/Sdk/Rtc/Admin/RTCAdminTokens.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/TestBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// What the fixture keeps of one player; a test's record adds what its game saw.
struct FRTCRoomPlayer
{
    const char* Puid = "";
    std::unique_ptr<FTestPlatform> Made;
    TAV_HRTC Rtc = nullptr;
    TAV_ProductUserId User = nullptr;
    // The join callbacks' results, in the order they came.
    std::vector<TAV_EResult> Joined;
};

template <typename PlayerType> class FRTCTwoPlayerTest : public FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }

    // Set before SetUp: the room the players join.
    const char* RoomName = "";
    // Set before SetUp: configuration lines after the HTTP section's allowed loopback domain.
    std::u16string ExtraConfig;
    // Set before SetUp: the RTC options of the players' platforms and the server's.
    const TAV_Platform_RTCOptions* PlatformRtcOptions = ValidRTCOptions();
    // Set before SetUp: a game server's platform, whose RTCAdmin interface is GAdmin.
    bool bWithServer = false;
    // Set before SetUp: TearDown leaves the room of each player that joined it, and waits for the leave.
    bool bLeaveAtTearDown = false;
    // The pause between two rounds of ticks; each round moves the core ticker on by 5 ms.
    std::chrono::milliseconds TickPause{2};

    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Backend().Control("POST", "/control/clear");
        Config.Add((u"[HTTP]\nAllowedDomains=127.0.0.1\n" + ExtraConfig).c_str());
        Alice.Puid = "alice";
        Bob.Puid = "bob";
        for (PlayerType* Player : {&Alice, &Bob})
        {
            TAV_Platform_Options Options = DefaultPlatformOptions();
            Options.RTCOptions = PlatformRtcOptions;
            Player->Made = std::make_unique<FTestPlatform>(Options);
            ASSERT_TRUE(Player->Made->Platform);
            Player->Rtc = TavExports::PlatformInterface(*Player->Made->Platform).GetRTCInterface();
            ASSERT_NE(Player->Rtc, nullptr);
            Player->User = FProductUserId::FromString(Wide(Player->Puid)).Handle;
        }
        // The platforms' conference client started the process's one RTCP client; the media server is on the
        // test's own address, which the shipped candidate rule offers.
        ASSERT_TRUE(LibRtc::GetPlatform()->GetRtcpClient());
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        if (!bWithServer)
            return;
        Server = MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"RTC", ""}, {"TAVAuth", ""}},
                                              std::nullopt);
        TAV_Platform_Options Options = DefaultPlatformOptions();
        Options.IsServer = TAV_TRUE;
        Options.RTCOptions = PlatformRtcOptions;
        ASSERT_TRUE(Server->Init(u"Sample Game", u"1.0", 0, &Options));
        Server->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        GAdmin = reinterpret_cast<TAV_HRTCAdmin>(Server->GetInterface<Vell::Tarnwick::FRTCAdminClient>());
        ASSERT_NE(GAdmin, nullptr);
    }
    void TearDown() override
    {
        EndPlatforms();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    // Leaves the rooms (with bLeaveAtTearDown) and ends the platforms; again, it does nothing.
    void EndPlatforms()
    {
        for (PlayerType* Player : {&Alice, &Bob})
        {
            if (!bLeaveAtTearDown || !Player->Made || Player->Joined != std::vector<TAV_EResult>{TAV_Success})
                continue;
            bool bLeft = false;
            const TAV_RTC_LeaveRoomOptions Leave{1, Player->User, RoomName};
            TAV_RTC_LeaveRoom(Player->Rtc, &Leave, &bLeft,
                              [](const TAV_RTC_LeaveRoomCallbackInfo* Info)
                              { *static_cast<bool*>(Info->ClientData) = true; });
            EXPECT_TRUE(WaitFor([&] { return bLeft; }));
        }
        // Without a leave, each platform's RTC teardown leaves its rooms.
        for (PlayerType* Player : {&Alice, &Bob})
            Player->Made.reset();
        if (Server)
        {
            Server->Shutdown();
            Server.Reset();
            GAdmin = nullptr;
        }
    }
    static const FTestBackend& Backend() { return FTestBackend::Get(); }

    // Ticks the core ticker, both games and the server, which drive the conference client, until Done or Seconds
    // pass; Done's last answer.
    bool WaitFor(const std::function<bool()>& Done, double Seconds = 30.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        for (;;)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.005f);
            for (PlayerType* Player : {&Alice, &Bob})
            {
                if (Player->Made)
                    (*Player->Made)->Tick();
            }
            if (Server)
                Server->Tick();
            if (Done())
                return true;
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(TickPause);
        }
    }

    // The media server's control URL at the backend.
    static std::string MediaUrl()
    {
        return "wss://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/rtc/dep/media/a";
    }
    // A join ticket of the backend's for the player in the room; empty when it gave none.
    std::string Ticket(const PlayerType& Player) const
    {
        return MediaMember(
            Backend().Control("POST", "/control/media/ticket",
                              std::string("{\"puid\":\"") + Player.Puid + "\",\"roomId\":\"" + RoomName + "\"}"),
            u"ticket");
    }
    // The server's join tokens for both players, Alice's first, with the client base URL.
    void QueryTokens()
    {
        GTokens = {};
        TAV_ProductUserId Targets[] = {Alice.User, Bob.User};
        const TAV_RTCAdmin_QueryJoinRoomTokenOptions Options{
            TAV_RTCADMIN_QUERYJOINROOMTOKEN_API_LATEST, nullptr, RoomName, Targets, 2, nullptr};
        TAV_RTCAdmin_QueryJoinRoomToken(GAdmin, &Options, nullptr, &OnTokens);
        ASSERT_TRUE(WaitFor([] { return GTokens.bDone; }));
        ASSERT_EQ(GTokens.Code, TAV_Success);
        ASSERT_EQ(GTokens.ByIndex.size(), 2u);
    }
    // The join's result with Token at Url, the flags and manual audio as the game gives them; one result each join.
    TAV_EResult JoinRoom(PlayerType& Player, const std::string& Token, const std::string& Url, uint32_t Flags,
                         bool bManualInput, bool bManualOutput)
    {
        EXPECT_FALSE(Token.empty());
        Player.Joined.clear();
        const TAV_RTC_JoinRoomOptions Options{1,       Player.User, RoomName,     Url.c_str(),  Token.c_str(),
                                              nullptr, Flags,       bManualInput, bManualOutput};
        TAV_RTC_JoinRoom(Player.Rtc, &Options, &Player,
                         [](const TAV_RTC_JoinRoomCallbackInfo* Info)
                         { static_cast<PlayerType*>(Info->ClientData)->Joined.push_back(Info->ResultCode); });
        EXPECT_TRUE(WaitFor([&] { return !Player.Joined.empty(); }));
        EXPECT_LE(Player.Joined.size(), 1u);
        return Player.Joined.empty() ? TAV_TimedOut : Player.Joined[0];
    }

    FTestConfigStore Config{u"RTCTwoPlayerFixture.ini"};
    TSharedPointer<FBackendPlatform> Server;
    PlayerType Alice;
    PlayerType Bob;
};
} // namespace TavTest
