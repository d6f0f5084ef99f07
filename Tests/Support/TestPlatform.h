/// \file A platform made from valid options for tests, shut down when the test ends.
#pragma once

#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Support/PlatformOptions.h"

namespace TavTest
{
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
