/// \file A platform made from valid options for tests, shut down when the test ends.
#pragma once

#include "Sdk/Platform/VaveRazidPlatform.h"

namespace TavTest
{
// Version 13 options that create a platform: every required text set, no key, cache directory or container.
inline TAV_Platform_Options DefaultPlatformOptions()
{
    TAV_Platform_Options Options{};
    Options.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Options.ProductId = "product-1";
    Options.SandboxId = "sandbox-1";
    Options.DeploymentId = "deployment-1";
    Options.ClientCredentials.ClientId = "client";
    Options.ClientCredentials.ClientSecret = "secret";
    return Options;
}

// Shut down (so its self references go) when it leaves scope.
class FTestPlatform
{
public:
    explicit FTestPlatform(const TAV_Platform_Options& Options = DefaultPlatformOptions())
        : Platform(CreatePlatform(u"Sample Game", u"1.0", 0, &Options))
    {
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
