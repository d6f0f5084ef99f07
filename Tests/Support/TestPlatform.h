/// \file A platform made from valid options for tests, shut down when the test ends.
#pragma once

#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/PlatformOptions.h"

namespace TavTest
{
// Shut down (so its self references go) when it leaves scope. Its analytics client keeps every event it records. Its
// SDK configuration client rests as if the product configuration had been applied (no fetching, tasks that wait for it
// start), and its Connect component as if it held a client token (no client authentication of its own), unless the
// test asks for the real fetching.
class FTestPlatform
{
public:
    explicit FTestPlatform(const TAV_Platform_Options& Options = DefaultPlatformOptions(), bool bFetchSdkConfig = false)
        : Platform(CreatePlatform(u"Sample Game", u"1.0", 0, &Options))
    {
        // Tests read what reached the analytics client.
        if (Platform)
        {
            if (const auto Analytics = Platform->GetComponent<Vell::Tarnwick::FAnalyticsClient>())
            {
                Analytics->SetKeepRecordedEventsForTesting(true);
            }
        }
        if (Platform && !bFetchSdkConfig)
        {
            if (const auto Client = Platform->GetComponent<Vell::Tarnwick::FSDKConfigClient>())
            {
                Client->SetStateForTesting(Vell::Tarnwick::ESDKConfigState::ProductLoaded);
            }
            if (const auto Connect = Platform->GetComponent<FConnectComponent>())
            {
                Connect->SetClientCredentialForTesting(FConnectClientCredential{1, u"client-token-for-tests"});
            }
        }
    }
    ~FTestPlatform()
    {
        if (Platform)
        {
            Platform->Shutdown();
        }
    }
    FTestPlatform(const FTestPlatform&) = delete;
    FTestPlatform& operator=(const FTestPlatform&) = delete;

    FVaveRazidPlatform* operator->() const { return Platform.Get(); }

    TSharedPointer<FVaveRazidPlatform> Platform;
};
} // namespace TavTest
