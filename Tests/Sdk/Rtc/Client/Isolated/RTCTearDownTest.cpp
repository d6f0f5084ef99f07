// The library shutdown's clean-up of the conference client's process objects, in a process of its own: the shutdown
// is final for the process.
#include "Sdk/Rtc/Client/RTCClient.h"

#include "LibRtc/Core/GlobalSettings.h"
#include "LibRtc/Platform.h"
#include "Support/InitializeOptions.h"
#include "Support/TestPlatform.h"

#include "tav_init.h"

#include <gtest/gtest.h>

namespace
{
using namespace Vell::Tarnwick;

bool AnyDestroyed(const LibRtc::FProcessTearDown& Done)
{
    return Done.bServices || Done.bLogger || Done.bRtcpLogger || Done.bGlobalSettings;
}

TEST(RTCTearDownTest, TheShutdownDestroysTheConferenceObjectsOnlyOnceNoPlatformHoldsThem)
{
    const TAV_InitializeOptions Init = TavTest::MakeInitializeOptions("RTCTearDownTest");
    ASSERT_EQ(TAV_Initialize(&Init), TAV_Success);
    TWeakPointer<LibRtc::FPlatform> Services;
    {
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.RTCOptions = TavTest::ValidRTCOptions();
        TavTest::FTestPlatform Made(Options);
        ASSERT_TRUE(Made.Platform);
        Services = LibRtc::GetPlatform();
        LibRtc::FGlobalSettings::Get().SetCustomAudioCodec(LibRtc::FCustomAudioCodecSettings{});
        ASSERT_TRUE(IsAnyLibRtcProcessReferenceAlive());

        // A platform still holds the conference client: nothing goes.
        EXPECT_FALSE(AnyDestroyed(FRTCClient::TearDown()));
        EXPECT_TRUE(Services.Pin());
        EXPECT_TRUE(LibRtc::FGlobalSettings::Get().GetCustomAudioCodec());
    }
    ASSERT_FALSE(IsAnyLibRtcProcessReferenceAlive());
    ASSERT_TRUE(Services.Pin());

    // The library shutdown runs the clean-up through its hook: the services and the settings are gone and every
    // slot is empty, so a second clean-up finds nothing.
    ASSERT_EQ(TAV_Shutdown(), TAV_Success);
    EXPECT_FALSE(Services.Pin());
    EXPECT_FALSE(AnyDestroyed(FRTCClient::TearDown()));
    EXPECT_FALSE(LibRtc::FGlobalSettings::Get().GetCustomAudioCodec());
}
} // namespace
