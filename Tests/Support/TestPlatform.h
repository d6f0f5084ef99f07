/// \file A platform made from valid options for tests, shut down when the test ends.
#pragma once

#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Analytics/AnalyticsProvider.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/PlatformOptions.h"

#include <chrono>
#include <functional>
#include <thread>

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
                Analytics->SetKeepRecordedEventsForTesting(true);
        }
        if (Platform && !bFetchSdkConfig)
        {
            if (const auto Client = Platform->GetComponent<FSDKConfigClient>())
                Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
            if (const auto Connect = Platform->GetComponent<FConnectComponent>())
                Connect->SetClientCredentialForTesting(
                    FConnectClientCredential{Vell::Tarnwick::EConnectTokenState::Valid, u"client-token-for-tests"});
        }
    }
    ~FTestPlatform()
    {
        if (Platform)
            Platform->Shutdown();
    }
    FTestPlatform(const FTestPlatform&) = delete;
    FTestPlatform& operator=(const FTestPlatform&) = delete;

    FVaveRazidPlatform* operator->() const { return Platform.Get(); }

    TSharedPointer<FVaveRazidPlatform> Platform;
};

// Ticks the platform every 5 ms until Done holds (asked every tenth tick) or Seconds have passed; Done's last answer.
inline bool TickPlatformUntil(FVaveRazidPlatform& Platform, const std::function<bool()>& Done, double Seconds = 20.0)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    int32 Step = 0;
    while (std::chrono::steady_clock::now() < Deadline)
    {
        Platform.Tick();
        if (++Step % 10 == 0 && Done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
}

// Hands every cached payload of both routes to the backend while the providers live (their requests go with them).
inline void FlushAnalyticsProviders(const Vell::Tarnwick::FAnalyticsClient& Client)
{
    for (int32 Route = 0; Route < 2; ++Route)
    {
        if (const auto Provider = Client.GetRoute(Route).Provider)
            Provider->FlushEvents();
    }
}
} // namespace TavTest
