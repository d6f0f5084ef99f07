/* A game that returns from main with a platform and the library still up, after using one module that the library
   calls into: the overlay host (a social overlay page open for a logged-in player), the Steam runtime, the protection
   runtime or the audio device layer (an output stream playing). Neither TAV_Platform_Release nor TAV_Shutdown is
   called. The library's lines at Warning and above go to standard output as they come ("warning" or "error", the
   category, the text), through write: the last of them come while the process exits.

   Usage: ExitChild [the six arguments of run-with-local-backend.sh] <mode> [<runtime>], the mode one of overlay (with
   the backend's arguments), steam and protection (each with its runtime's path) and audio. Exits 1 when a step
   before the end failed, 0 when main returns. The game runs in a process of its own (ExitTiming.h): the lines "main
   returns at" and "process gone at" time the exit. */
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ExitTiming.h"
#include "tav_sdk.h"

/* Levels of TAV_Logging_SetLogLevel. */
enum
{
    LevelError = 200,
    LevelWarning = 300,
    LevelLog = 400
};

static atomic_int OverlayPageShown;
static atomic_int LoginDone;
static TAV_EResult LoginResult;
static atomic_int FramesPlayed;

static void Say(const char* Text)
{
    if (write(STDOUT_FILENO, Text, strlen(Text)) < 0)
        _exit(3);
}

static void OnLog(const TAV_LogRecord* Record)
{
    if (strstr(Record->MessageText, "Social Overlay: Load success.") != NULL)
        atomic_store(&OverlayPageShown, 1);
    if (Record->Level <= LevelWarning)
    {
        Say(Record->Level <= LevelError ? "error " : "warning ");
        Say(Record->CategoryName);
        Say(": ");
        Say(Record->MessageText);
        Say("\n");
    }
}

/* Ticks every 10 ms until *Counter reaches Target, at most Ticks times (Counter null: Ticks times); whether it did. */
static int TickUntil(TAV_HPlatform Platform, const atomic_int* Counter, int Target, int Ticks)
{
    const struct timespec Pause = {0, 10 * 1000 * 1000};
    int Tick;
    for (Tick = 0; Tick < Ticks && (!Counter || atomic_load(Counter) < Target); ++Tick)
    {
        TAV_Platform_Tick(Platform);
        nanosleep(&Pause, NULL);
    }
    return Counter && atomic_load(Counter) >= Target;
}

static void OnLogin(const TAV_Auth_LoginCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        LoginResult = Info->ResultCode;
        atomic_store(&LoginDone, 1);
    }
}

/* The player logs in with a password; the overlay host then shows the player's social overlay page. */
static int ShowOverlayPage(TAV_HPlatform Platform, const char* Name, const char* Password)
{
    TAV_Auth_Credentials Credentials = {TAV_AUTH_CREDENTIALS_API_LATEST, Name, Password, TAV_LCT_Password, NULL, 0};
    TAV_Auth_LoginOptions Login;
    memset(&Login, 0, sizeof(Login));
    Login.ApiVersion = TAV_AUTH_LOGIN_API_LATEST;
    Login.Credentials = &Credentials;
    Login.ScopeFlags = 0x1 | 0x2 | 0x4;
    TAV_Auth_Login(TAV_Platform_GetAuthInterface(Platform), &Login, NULL, &OnLogin);
    return TickUntil(Platform, &LoginDone, 1, 3000) && LoginResult == TAV_Success &&
           TickUntil(Platform, &OverlayPageShown, 1, 6000);
}

static TAV_HPlatform CreateSteamPlatform(TAV_Platform_Options Options, const char* Runtime)
{
    TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions CreateOptions = {
        TAV_INTEGRATEDPLATFORM_CREATEINTEGRATEDPLATFORMOPTIONSCONTAINER_API_LATEST};
    TAV_IntegratedPlatform_Steam_Options Steam;
    TAV_IntegratedPlatform_Options Integrated;
    TAV_IntegratedPlatformOptionsContainer_AddOptions Add;
    TAV_HIntegratedPlatformOptionsContainer Container = NULL;
    TAV_HPlatform Platform;
    memset(&Steam, 0, sizeof(Steam));
    Steam.ApiVersion = TAV_INTEGRATEDPLATFORM_STEAM_OPTIONS_API_LATEST;
    Steam.OverrideLibraryPath = Runtime;
    Steam.SteamMajorVersion = 1;
    Steam.SteamMinorVersion = 57;
    memset(&Integrated, 0, sizeof(Integrated));
    Integrated.ApiVersion = TAV_INTEGRATEDPLATFORM_OPTIONS_API_LATEST;
    Integrated.Type = TAV_IPT_Steam;
    Integrated.Flags = TAV_IPMF_LibraryManagedBySDK;
    Integrated.InitOptions = &Steam;
    Add.ApiVersion = TAV_INTEGRATEDPLATFORMOPTIONSCONTAINER_ADD_API_LATEST;
    Add.Options = &Integrated;
    if (TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&CreateOptions, &Container) != TAV_Success ||
        TAV_IntegratedPlatformOptionsContainer_Add(Container, &Add) != TAV_Success)
        return NULL;
    Options.IntegratedPlatformOptionsContainerHandle = Container;
    Platform = TAV_Platform_Create(&Options);
    TAV_IntegratedPlatformOptionsContainer_Release(Container);
    return Platform && TAV_Platform_GetIntegratedPlatformInterface(Platform) ? Platform : NULL;
}

static void OnPull(const TAV_BroadcastAudio_BufferInfo* Info)
{
    memset(Info->Samples, 0, sizeof(float) * (size_t)(Info->NumFrames * Info->NumChannels));
    atomic_fetch_add(&FramesPlayed, Info->NumFrames);
}

/* The audio engine plays an output stream on the device layer's default output, left playing. */
static int PlayAudio(TAV_HPlatform Platform)
{
    TAV_Ziderod_InitializeOptions Engine;
    TAV_BroadcastAudio_OutputStreamOptions Output;
    TAV_HBroadcastAudioOutputStream Stream;
    int32_t Outputs = 0;
    memset(&Engine, 0, sizeof(Engine));
    Engine.ApiVersion = 1;
    if (TAV_Ziderod_Initialize(&Engine) != TAV_Success || TAV_Audio_QueryOutputDevices(&Outputs) != TAV_Success)
        return 0;
    memset(&Output, 0, sizeof(Output));
    Output.ApiVersion = 1;
    Output.PullCallback = &OnPull;
    Output.NumChannels = 1;
    Stream = TAV_BroadcastAudio_CreateNewOutputStream(&Output);
    return Stream && TAV_BroadcastAudio_StartOutputStream(Stream) == TAV_Success &&
           TickUntil(Platform, &FramesPlayed, 4800, 3000);
}

int main(int Count, char** Arguments)
{
    TAV_InitializeOptions Init;
    TAV_Platform_Options Options;
    TAV_HPlatform Platform = NULL;
    const int bBackend = Count > 1 && strncmp(Arguments[1], "SDKConfigUrl=", 13) == 0;
    const int First = bBackend ? 7 : 1;
    const char* Mode = Count > First ? Arguments[First] : "";
    const char* Module = Count > First + 1 ? Arguments[First + 1] : NULL;

    RunGameInProcessOfItsOwn();
    memset(&Init, 0, sizeof(Init));
    Init.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Init.ProductName = "Exit Child";
    Init.ProductVersion = "1.0";
    memset(&Options, 0, sizeof(Options));
    Options.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Options.ProductId = "demo-product";
    Options.SandboxId = "demo-sandbox";
    Options.DeploymentId = "demo-deployment";
    Options.ClientCredentials.ClientId = "demo-client";
    Options.ClientCredentials.ClientSecret = "demo-secret";

    /* A game loads its protection runtime before it makes a platform, so that the anti-cheat client finds it. */
    if (strcmp(Mode, "protection") == 0 && (!Module || !dlopen(Module, RTLD_NOW | RTLD_GLOBAL)))
        return 1;
    if (TAV_Initialize(&Init) != TAV_Success || TAV_Logging_SetCallback(&OnLog) != TAV_Success)
        return 1;
    TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, LevelWarning);
    TAV_Logging_SetLogLevel(TAV_LC_LogTAVUI, LevelLog);

    if (strcmp(Mode, "steam") == 0)
        Platform = Module ? CreateSteamPlatform(Options, Module) : NULL;
    else
        Platform = TAV_Platform_Create(&Options);
    if (!Platform)
        return 1;
    /* A second of ticks: the product configuration arrives, the Steam runtime reports, the anti-cheat client runs. */
    TickUntil(Platform, NULL, 0, 100);
    if (strcmp(Mode, "overlay") == 0 && !(bBackend && ShowOverlayPage(Platform, Arguments[2], Arguments[3])))
        return 1;
    if (strcmp(Mode, "protection") == 0 && !TAV_Platform_GetAntiCheatClientInterface(Platform))
        return 1;
    if (strcmp(Mode, "audio") == 0 && !PlayAudio(Platform))
        return 1;
    SayMainReturns();
    return 0;
}
