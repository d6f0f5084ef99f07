/* A small game-side program: loads the library the way a game does, runs each feature against the backend named by
 * "SDKConfigUrl=", and reports what it did on stdout, closing with a summary of what worked. Each feature lives in
 * its own file beside this one. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "Sample.h"

/* The value of "Name=" among the arguments (the library reads "SDKConfigUrl=" from the process's command line too). */
static const char* FindArgument(int Count, char** Arguments, const char* Name)
{
    int Index;
    const size_t Length = strlen(Name);
    for (Index = 1; Index < Count; ++Index)
    {
        if (strncmp(Arguments[Index], Name, Length) == 0)
            return Arguments[Index] + Length;
    }
    return NULL;
}

/* What works without a platform: version, result names, byte text, and logging before and after initialisation. */
static TAV_EResult RunLibraryFeature(const TAV_InitializeOptions* Options)
{
    const uint8_t Bytes[] = {0x0A, 0xFF, 0x42};
    char Hex[16];
    uint32_t HexLength = sizeof(Hex);
    TAV_EResult Result;
    SampleLine("Library", "version %s", TAV_GetVersion());
    SampleStep("Library", !TAV_EResult_IsOperationComplete(TAV_Auth_PinGrantCode),
               "result %d is %s; operation complete: %d", (int)TAV_Auth_PinGrantCode,
               TAV_EResult_ToString(TAV_Auth_PinGrantCode),
               (int)TAV_EResult_IsOperationComplete(TAV_Auth_PinGrantCode));
    SampleLine("Library", "network status 2 is %s", TAV_ENetworkStatus_ToString(TAV_NS_Online));
    Result = TAV_ByteArray_ToString(Bytes, sizeof(Bytes), Hex, &HexLength);
    SampleStep("Library", Result == TAV_Success && strcmp(Hex, "0AFF42") == 0, "bytes as text: %s (%s, length %u)",
               Result == TAV_Success ? Hex : "-", TAV_EResult_ToString(Result), (unsigned)HexLength);
    Result = TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400);
    SampleStep("Library", Result == TAV_NotConfigured,
               "set log level before initialisation: %s (expected: the library is not initialised yet)",
               TAV_EResult_ToString(Result));

    Result = TAV_Initialize(Options);
    SampleStep("Library", Result == TAV_Success, "initialise: %s", TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
        return Result;
    Result = TAV_Logging_SetCallback(&SampleOnLog);
    SampleStep("Library", Result == TAV_Success, "log callback: %s", TAV_EResult_ToString(Result));
    /* Display lines reach the callback too (the sample reads the configuration watermark from one); it passes on
     * only warnings and errors. */
    Result = TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400);
    SampleStep("Library", Result == TAV_Success, "set log level: %s", TAV_EResult_ToString(Result));
    Result = TAV_Initialize(Options);
    SampleStep("Library", Result == TAV_AlreadyConfigured,
               "initialise again: %s (expected: the library initialises once per process)",
               TAV_EResult_ToString(Result));
    return TAV_Success;
}

/* The platform fetches its remote configuration from the backend inside its ticks: at most 20 s. */
static void WaitForConfiguration(TAV_HPlatform Platform, const char* BackendUrl)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && SampleAppliedWatermark < 0; ++Tick)
    {
        TAV_Platform_Tick(Platform);
        SamplePause();
    }
    SampleStep("Platform", SampleAppliedWatermark >= 0, "SDK configuration %s: watermark %lld from %s",
               SampleAppliedWatermark >= 0 ? "applied" : "not applied", SampleAppliedWatermark, BackendUrl);
}

static void RunBackendFeatures(TAV_HPlatform Platform, const TAV_Platform_Options* Options, int Count, char** Arguments)
{
    const char* Password1 = FindArgument(Count, Arguments, "Player1Password=");
    const char* Password2 = FindArgument(Count, Arguments, "Player2Password=");
    RunAuthFeature(Platform, FindArgument(Count, Arguments, "DemoUser="),
                   FindArgument(Count, Arguments, "DemoPassword="));
    RunPortalLoginFeature(Platform);
    RunConnectFeature(Platform);
    RunEcomFeature(Platform);
    RunModsFeature(Platform);
    RunUserInfoFeature(Platform, FindArgument(Count, Arguments, "LookupUser="));
    RunUIFeature(Platform);
    if (Password1 && Password2)
        RunTwoPlayerFeatures(Options, Password1, Password2);
    RunAchievementsFeature(Platform);
    RunStatsFeature(Platform);
    RunLeaderboardsFeature(Platform);
    RunSessionsFeature(Platform);
    RunLobbyFeature(Platform);
    RunPlayerDataStorageFeature(Platform);
    RunTitleStorageFeature(Platform);
    RunSteamFeature(Options, FindArgument(Count, Arguments, "SteamPlayer="),
                    FindArgument(Count, Arguments, "SteamPlayerPassword="),
                    FindArgument(Count, Arguments, "LookupUser="));
}

int main(int Count, char** Arguments)
{
    TAV_InitializeOptions Options = {
        .ApiVersion = TAV_INITIALIZE_API_LATEST, .ProductName = "TAV Sample", .ProductVersion = "1.0"};
    /* Player data and title storage need a key for their local caches and the directory they live in; the title
     * files are published sealed with the same key. */
    TAV_Platform_Options PlatformOptions = {
        .ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST,
        .ProductId = "sample-product",
        .SandboxId = "sample-sandbox",
        .DeploymentId = "sample-deployment",
        .ClientCredentials = {.ClientId = "sample-client", .ClientSecret = "sample-secret"},
        .EncryptionKey = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
        .CacheDirectory = FindArgument(Count, Arguments, "CacheDir=")};
    TAV_HPlatform Platform;
    TAV_EResult Result;
    int Tick;
    const char* BackendUrl = FindArgument(Count, Arguments, "SDKConfigUrl=");
    SampleOverlay = FindArgument(Count, Arguments, "Overlay=") != NULL;

    printf("TAV SDK sample: the game's lines below, the SDK's warnings and errors on stderr\n");
    /* A game loads its protection runtime before it makes a platform, so that the anti-cheat client finds it. */
    if (FindArgument(Count, Arguments, "ProtectionRuntime=") &&
        !dlopen(FindArgument(Count, Arguments, "ProtectionRuntime="), RTLD_NOW | RTLD_GLOBAL))
        printf("AntiCheat: the protection runtime did not load: %s\n", dlerror());
    if (RunLibraryFeature(&Options) != TAV_Success)
    {
        SamplePrintSummary();
        return 1;
    }
    SampleCacheDirectory = PlatformOptions.CacheDirectory;
    Platform = TAV_Platform_Create(&PlatformOptions);
    SampleStep("Platform", Platform != NULL, "platform created: %s", Platform ? "yes" : "no");
    if (Platform)
    {
        for (Tick = 0; Tick < 3; ++Tick)
            TAV_Platform_Tick(Platform);
        if (BackendUrl)
        {
            WaitForConfiguration(Platform, BackendUrl);
            RunBackendFeatures(Platform, &PlatformOptions, Count, Arguments);
        }
        SampleLine("Platform", "application status: %s",
                   TAV_EApplicationStatus_ToString(TAV_Platform_GetApplicationStatus(Platform)));
        SampleLine("Platform", "network status: %s",
                   TAV_ENetworkStatus_ToString(TAV_Platform_GetNetworkStatus(Platform)));
        TAV_Platform_Release(Platform);
        SampleLine("Platform", "platform released");
        SampleWorked("Platform", "created, configured from %s, ticked and released", BackendUrl ? BackendUrl : "-");
        if (BackendUrl)
            RunAnalyticsFeature(BackendUrl);
    }
    RunAudioFeature();
    Result = TAV_Shutdown();
    SampleStep("Library", Result == TAV_Success, "shut down: %s", TAV_EResult_ToString(Result));
    Result = TAV_Shutdown();
    SampleStep("Library", Result == TAV_UnexpectedError,
               "shut down again: %s (expected: the library was already shut down)", TAV_EResult_ToString(Result));
    SampleWorked("Library", "initialised, logging through the game's callback, shut down");
    return SamplePrintSummary() == 0 ? 0 : 1;
}
