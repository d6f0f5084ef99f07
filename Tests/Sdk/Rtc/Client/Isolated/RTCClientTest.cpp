// The RTC client component as the platform makes it from RTC options: the conference session it holds for the
// platform, the status changes it forwards, and what a refused initialisation leaves.
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Client/RTCVideoClient.h"

#include "Core/Logging/LogCategories.h"
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Platform.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

TAV_Platform_Options RTCPlatformOptions()
{
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.RTCOptions = TavTest::ValidRTCOptions();
    return Options;
}

bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Part)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line.find(Part) != std::u16string::npos)
            return true;
    }
    return false;
}

class RTCClientTest : public TavTest::FProcessLogTest
{
protected:
    void TearDown() override
    {
        EXPECT_FALSE(IsAnyLibRtcProcessReferenceAlive());
        EXPECT_FALSE(LibRtc::GetPlatform()->IsInitialized());
        FProcessLogTest::TearDown();
    }
};

TEST_F(RTCClientTest, TheComponentHoldsASessionAndForwardsEachStatusChangeOnce)
{
    uintptr_t Key = 0;
    {
        TavTest::FTestPlatform Made(RTCPlatformOptions());
        ASSERT_TRUE(Made.Platform);
        const TSharedPointer<FRTCClient> Client = Made->GetComponent<FRTCClient>();
        ASSERT_TRUE(Client);
        EXPECT_NE(TavExports::PlatformInterface(*Made.Platform).GetRTCInterface(), nullptr);
        Key = Client->GetSessionKey();
        EXPECT_EQ(Key, Client->GetRtcPlatform()->GetSessionKey());
        EXPECT_EQ(std::u16string(*Client->GetSettings().MigrationMode.Get()), u"Smooth");

        const LibRtc::FSessionState* Record = LibRtc::GetPlatform()->FindSessionForTesting(Key);
        ASSERT_TRUE(Record);
        EXPECT_EQ(Record->BackgroundMode, uint32(TAV_RTCBM_KeepRoomsAlive));
        EXPECT_EQ(Record->NetworkStatus, uint32(TAV_NS_Online));
        EXPECT_EQ(Record->ApplicationStatus, uint32(TAV_AS_Foreground));

        // On the game thread the change runs at once.
        EXPECT_EQ(Made->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
        EXPECT_EQ(Record->NetworkStatus, uint32(TAV_NS_Offline));
        EXPECT_EQ(LibRtc::GetPlatform()->GetRtcpClient()->GetNetworkMode(), LibRtc::ENetworkMode::NetworkMode_Disabled);
        EXPECT_EQ(Made->SetApplicationStatus(TAV_AS_BackgroundSuspended), TAV_Success);
        Made->Tick();
        ASSERT_EQ(LibRtc::GetPlatform()->FindSessionForTesting(Key), Record);
        EXPECT_EQ(Record->ApplicationStatus, uint32(TAV_AS_BackgroundSuspended));
        EXPECT_EQ(Record->NetworkStatus, uint32(TAV_NS_Offline));
    }
    // The platform's shutdown released the session and, as the last holder, the conference client.
    EXPECT_FALSE(LibRtc::GetPlatform()->HasSession(Key));
}

TEST_F(RTCClientTest, TheMediaClientsAreMadeTickedAndShutDownWithTheComponent)
{
    TavTest::FTestPlatform Made(RTCPlatformOptions());
    const TSharedPointer<FRTCClient> Client = Made->GetComponent<FRTCClient>();
    ASSERT_TRUE(Client);
    const TSharedPointer<FRTCAudioClient> Audio = Client->GetAudioClient();
    const TSharedPointer<FRTCVideoClient> Video = Client->GetVideoClient();
    const TSharedPointer<FRTCDataClient> Data = Client->GetDataClient();
    ASSERT_TRUE(Audio && Video && Data);
    EXPECT_TRUE(Audio->IsInitializedForTesting() && Data->IsInitializedForTesting());
    // No local user exists: the media clients are ticked all the same.
    Made->Tick();
    Made->Tick();
    EXPECT_EQ(Audio->GetTicksForTesting(), 2);
    EXPECT_EQ(Data->GetTicksForTesting(), 2);
    Made->Shutdown();
    EXPECT_TRUE(Audio->IsShutDownForTesting() && Data->IsShutDownForTesting());
    // The component keeps them until it is destroyed.
    EXPECT_EQ(Client->GetAudioClient().Get(), Audio.Get());
    Made.Platform.Reset();
}

TEST_F(RTCClientTest, APlatformOnAnotherThreadIsRefusedAndTheFirstGoesOn)
{
    TavTest::FTestPlatform First(RTCPlatformOptions());
    ASSERT_TRUE(First.Platform);
    TakeCategoryTexts("LogTAVRTC");
    bool bSecondMade = true;
    std::thread([&] { bSecondMade = TavTest::FTestPlatform(RTCPlatformOptions()).Platform.IsValid(); }).join();
    EXPECT_FALSE(bSecondMade);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(HasLine(Lines, u"RTCPlatform Trying to use another thread as a game thread which is unacceptable"));
    EXPECT_TRUE(HasLine(Lines, u"RTCClient Unable to do rtc platform initialization"));
    const TSharedPointer<FRTCClient> Client = First->GetComponent<FRTCClient>();
    ASSERT_TRUE(Client);
    const LibRtc::FSessionState* Record = LibRtc::GetPlatform()->FindSessionForTesting(Client->GetSessionKey());
    ASSERT_TRUE(Record);
    EXPECT_EQ(First->SetNetworkStatus(TAV_NS_Disabled), TAV_Success);
    EXPECT_EQ(Record->NetworkStatus, uint32(TAV_NS_Disabled));
}
TEST_F(RTCClientTest, TheLocalUserRegistryMakesOneUserPerIdAndAsksEachAboutANotification)
{
    TavTest::FTestPlatform Made(RTCPlatformOptions());
    const TSharedPointer<FRTCClient> Client = Made->GetComponent<FRTCClient>();
    ASSERT_TRUE(Client);
    // The process's account-id registry, which a game's TAV_Initialize makes.
    ASSERT_TRUE(FAccountIdRegistry::Create());
    const FProductUserId Alice = FProductUserId::FromString(FWideString(u"0123456789abcdef0123456789abcdef"));
    const FProductUserId Bob = FProductUserId::FromString(FWideString(u"fedcba9876543210fedcba9876543210"));
    ASSERT_TRUE(Alice.IsValid() && Bob.IsValid());
    ASSERT_NE(Alice.Handle, Bob.Handle);
    EXPECT_FALSE(Client->FindLocalUser(Alice));
    const TSharedPointer<FRTCLocalUser> First = Client->GetOrCreateLocalUser(Alice);
    EXPECT_EQ(Client->GetOrCreateLocalUser(Alice).Get(), First.Get());
    EXPECT_EQ(Client->FindLocalUser(Alice).Get(), First.Get());
    EXPECT_EQ(First->GetSessionKey(), Client->GetSessionKey());
    Client->GetOrCreateLocalUser(Bob);
    int32 Visited = 0;
    Client->ForEachLocalUser([&](const TSharedPointer<FRTCLocalUser>&) { ++Visited; });
    EXPECT_EQ(Visited, 2);
    // The user's settings follow the client's until the user sets a key itself.
    EXPECT_EQ(Client->GetSettings().Set("VideoWidth", "640"), TAV_Success);
    EXPECT_EQ(First->GetSettings().VideoWidth.Get(), 640);
    Made->Tick();
    EXPECT_EQ(First->GetTicksForTesting(), 1);

    TakeCategoryTexts("LogTAVRTC");
    int32 Asked = 0;
    uint64 Id = 0;
    Client->RemoveNotification(Id, [&](FRTCLocalUser&, uint64&) { return ++Asked, false; });
    EXPECT_EQ(Asked, 0);
    Id = 7;
    Client->RemoveNotification(Id, [&](FRTCLocalUser&, uint64&) { return ++Asked, false; });
    EXPECT_EQ(Asked, 2);
    Id = 8;
    Client->RemoveNotification(Id,
                               [&](FRTCLocalUser&, uint64& Held)
                               {
                                   ++Asked;
                                   Held = 0;
                                   return true;
                               });
    EXPECT_EQ(Asked, 3);
    EXPECT_EQ(Id, 0u);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(HasLine(Lines, u"RTCClient Attempted to remove a handler with an invalid notification id."));
    EXPECT_TRUE(HasLine(Lines, u"RTCClient Failed to remove notification. NotificationId=[7]"));
    EXPECT_FALSE(HasLine(Lines, u"NotificationId=[8]"));

    // Shutdown releases the users; one the test still holds outlives the registry.
    Made->Shutdown();
    Made.Platform.Reset();
    EXPECT_EQ(First->GetUserId(), Alice);
}

TEST_F(RTCClientTest, TheAsyncAudioDelegateLivesWhileAnyClientIsInitialised)
{
    EXPECT_EQ(GetAsyncAudioApiDelegate(), nullptr);
    int32 Heard = 0;
    {
        auto First = std::make_unique<TavTest::FTestPlatform>(RTCPlatformOptions());
        TavTest::FTestPlatform Second(RTCPlatformOptions());
        ASSERT_TRUE(First->Platform && Second.Platform);
        FAsyncAudioApiDelegate* Delegate = GetAsyncAudioApiDelegate();
        ASSERT_NE(Delegate, nullptr);
        Delegate->AddLambda([&] { ++Heard; });
        // The second client reused the token: shutting the first down keeps the delegate and its subscriber.
        First.reset();
        ASSERT_EQ(GetAsyncAudioApiDelegate(), Delegate);
        MarkAsyncAudioApiUsed();
        MarkAsyncAudioApiUsed();
        EXPECT_EQ(Heard, 1);
        Delegate->AddLambda([&] { ++Heard; });
    }
    EXPECT_EQ(GetAsyncAudioApiDelegate(), nullptr);
    MarkAsyncAudioApiUsed();
    TavTest::FTestPlatform Third(RTCPlatformOptions());
    ASSERT_NE(GetAsyncAudioApiDelegate(), nullptr);
    // A new, empty delegate: the subscriber of the old one is gone.
    MarkAsyncAudioApiUsed();
    EXPECT_EQ(Heard, 1);
}
} // namespace
