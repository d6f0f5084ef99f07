/// \file Platform options that create a platform, for tests (header-only, for the shared-library tests too).
#pragma once

#include "tav_platform.h"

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
} // namespace TavTest
