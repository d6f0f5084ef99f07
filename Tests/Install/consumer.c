/* A minimal game loop against the installed SDK only: initialise, create a platform, tick, release, shut down. */
#include <stdio.h>

#include "tav_sdk.h"

/* Takes the SDK through one whole life in a single function, and any failed step it checks prints
   a text and ends the process with exit code 1. A script can therefore judge the install by the
   exit code alone. */
int main(void)
{
    /* Zeroing both structs leaves each field not assigned below as zero or null instead of stack
       garbage. */
    TAV_InitializeOptions Options = {0};
    TAV_Platform_Options PlatformOptions = {0};
    TAV_HPlatform Platform;
    int Tick;

    Options.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Options.ProductName = "Install Consumer";
    Options.ProductVersion = "1.0";
    if (TAV_Initialize(&Options) != TAV_Success)
    {
        printf("initialise failed\n");
        return 1;
    }
    PlatformOptions.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    PlatformOptions.ProductId = "consumer-product";
    PlatformOptions.SandboxId = "consumer-sandbox";
    PlatformOptions.DeploymentId = "consumer-deployment";
    PlatformOptions.ClientCredentials.ClientId = "consumer-client";
    PlatformOptions.ClientCredentials.ClientSecret = "consumer-secret";
    Platform = TAV_Platform_Create(&PlatformOptions);
    if (Platform == NULL)
    {
        printf("no platform\n");
        return 1;
    }
    for (Tick = 0; Tick < 3; ++Tick)
        TAV_Platform_Tick(Platform);
    /* The handle is released once, before the shutdown, and is not used afterwards. */
    TAV_Platform_Release(Platform);
    if (TAV_Shutdown() != TAV_Success)
    {
        printf("shutdown failed\n");
        return 1;
    }
    printf("consumer %s ran\n", TAV_GetVersion());
    return 0;
}
