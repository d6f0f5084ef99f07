/* A small game-side program: loads the library the way a game does and
   reports what it did. It grows with the library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tav_sdk.h"

/* The watermark of the last product configuration the SDK applied, from its log line; -1 until one arrives. */
static long long AppliedWatermark = -1;

static void OnLog(const TAV_LogRecord* Record)
{
    static const char Marker[] = "SDK Config Data - Watermark: ";
    const char* Found = strstr(Record->MessageText, Marker);
    if (Found)
    {
        AppliedWatermark = strtoll(Found + sizeof(Marker) - 1, NULL, 10);
    }
    printf("log [%s] %d: %s\n", Record->CategoryName, (int)Record->Level, Record->MessageText);
}

/* The value of "SDKConfigUrl=" among the arguments (the library reads it from the process's command line too). */
static const char* FindBackendUrl(int Count, char** Arguments)
{
    int Index;
    for (Index = 1; Index < Count; ++Index)
    {
        if (strncmp(Arguments[Index], "SDKConfigUrl=", 13) == 0)
        {
            return Arguments[Index] + 13;
        }
    }
    return NULL;
}

int main(int Count, char** Arguments)
{
    const uint8_t Bytes[] = {0x0A, 0xFF, 0x42};
    char Hex[16];
    uint32_t HexLength = sizeof(Hex);
    TAV_EResult Result;
    TAV_InitializeOptions Options = {0};
    TAV_Platform_Options PlatformOptions = {0};
    TAV_HPlatform Platform;
    int Tick;
    const char* BackendUrl = FindBackendUrl(Count, Arguments);
    const struct timespec TickPause = {0, 10 * 1000 * 1000};

    printf("TAV SDK sample\n");
    printf("library version: %s\n", TAV_GetVersion());
    printf("result %d is %s; operation complete: %d\n", (int)TAV_Auth_PinGrantCode,
           TAV_EResult_ToString(TAV_Auth_PinGrantCode), (int)TAV_EResult_IsOperationComplete(TAV_Auth_PinGrantCode));
    printf("network status 2 is %s\n", TAV_ENetworkStatus_ToString(TAV_NS_Online));

    Result = TAV_ByteArray_ToString(Bytes, sizeof(Bytes), Hex, &HexLength);
    printf("bytes as text: %s (%s, length %u)\n", Result == TAV_Success ? Hex : "-", TAV_EResult_ToString(Result),
           (unsigned)HexLength);

    /* Logging answers TAV_NotConfigured until the library is initialised. */
    Result = TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400);
    printf("set log level before initialisation: %s\n", TAV_EResult_ToString(Result));

    Options.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Options.ProductName = "TAV Sample";
    Options.ProductVersion = "1.0";
    Result = TAV_Initialize(&Options);
    printf("initialise: %s\n", TAV_EResult_ToString(Result));
    if (Result == TAV_Success)
    {
        printf("log callback: %s\n", TAV_EResult_ToString(TAV_Logging_SetCallback(&OnLog)));
        printf("set log level: %s\n", TAV_EResult_ToString(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400)));
        printf("initialise again: %s\n", TAV_EResult_ToString(TAV_Initialize(&Options)));

        /* A platform: its boot lines arrive through the log callback. */
        PlatformOptions.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
        PlatformOptions.ProductId = "sample-product";
        PlatformOptions.SandboxId = "sample-sandbox";
        PlatformOptions.DeploymentId = "sample-deployment";
        PlatformOptions.ClientCredentials.ClientId = "sample-client";
        PlatformOptions.ClientCredentials.ClientSecret = "sample-secret";
        Platform = TAV_Platform_Create(&PlatformOptions);
        printf("platform created: %s\n", Platform ? "yes" : "no");
        if (Platform)
        {
            for (Tick = 0; Tick < 3; ++Tick)
            {
                TAV_Platform_Tick(Platform);
            }
            printf("ticked 3 times\n");
            if (BackendUrl)
            {
                /* The SDK fetches its remote configuration from the backend inside the ticks: at most 20 s. */
                for (Tick = 0; Tick < 2000 && AppliedWatermark < 0; ++Tick)
                {
                    TAV_Platform_Tick(Platform);
                    nanosleep(&TickPause, NULL);
                }
                if (AppliedWatermark >= 0)
                {
                    printf("SDK configuration applied: watermark %lld from %s\n", AppliedWatermark, BackendUrl);
                }
                else
                {
                    printf("SDK configuration not applied from %s\n", BackendUrl);
                }
            }
            printf("application status: %s\n",
                   TAV_EApplicationStatus_ToString(TAV_Platform_GetApplicationStatus(Platform)));
            printf("network status: %s\n", TAV_ENetworkStatus_ToString(TAV_Platform_GetNetworkStatus(Platform)));
        }
        TAV_Platform_Release(Platform);
        printf("platform released\n");
        printf("shut down: %s\n", TAV_EResult_ToString(TAV_Shutdown()));
        printf("shut down again: %s\n", TAV_EResult_ToString(TAV_Shutdown()));
    }
    printf("done\n");
    return 0;
}
