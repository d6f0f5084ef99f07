/* Steam: the library loads the Steam runtime the script names, the Steam user logged on in the client becomes a
 * platform user the game hears of, the player's account linked to that Steam user logs in, and the library lists
 * the Steam user's friends when the client says the user came online. */
#include <stdio.h>
#include <stdlib.h>

#include "Sample.h"

int SampleSteamFriendCount = -1;
int SampleSteamFriendsListed = 0;

static int SteamUserLoggedIn = 0;

static const char* LoginStatusName(TAV_ELoginStatus Status)
{
    return Status == TAV_LS_LoggedIn            ? "LoggedIn"
           : Status == TAV_LS_UsingLocalProfile ? "UsingLocalProfile"
                                                : "NotLoggedIn";
}

static void OnSteamLoginStatusChanged(const TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo* Data)
{
    char Short[32];
    SampleShortText(Data->LocalPlatformUserId, Short, sizeof(Short));
    SampleLine("Steam", "Steam user %s: %s -> %s%s", Short, LoginStatusName(Data->PreviousLoginStatus),
               LoginStatusName(Data->CurrentLoginStatus), Data->AccountId ? ", linked to the player's account" : "");
    if (Data->CurrentLoginStatus == TAV_LS_LoggedIn)
        SteamUserLoggedIn = 1;
}

void RunSteamFeature(const TAV_Platform_Options* Options, const char* User, const char* Password,
                     const char* LookupName)
{
    const char* Runtime = getenv("TAV_SAMPLE_STEAM_RUNTIME");
    TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions CreateOptions = {
        .ApiVersion = TAV_INTEGRATEDPLATFORM_CREATEINTEGRATEDPLATFORMOPTIONSCONTAINER_API_LATEST};
    TAV_IntegratedPlatform_Steam_Options Steam = {.ApiVersion = TAV_INTEGRATEDPLATFORM_STEAM_OPTIONS_API_LATEST,
                                                  .OverrideLibraryPath = Runtime,
                                                  .SteamMajorVersion = 1,
                                                  .SteamMinorVersion = 57};
    TAV_IntegratedPlatform_Options Integrated = {.ApiVersion = TAV_INTEGRATEDPLATFORM_OPTIONS_API_LATEST,
                                                 .Type = TAV_IPT_Steam,
                                                 .Flags = TAV_IPMF_LibraryManagedBySDK,
                                                 .InitOptions = &Steam};
    TAV_IntegratedPlatformOptionsContainer_AddOptions AddOptions = {
        .ApiVersion = TAV_INTEGRATEDPLATFORMOPTIONSCONTAINER_ADD_API_LATEST, .Options = &Integrated};
    TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions NotifyOptions = {
        .ApiVersion = TAV_INTEGRATEDPLATFORM_ADDNOTIFYUSERLOGINSTATUSCHANGED_API_LATEST};
    TAV_HIntegratedPlatformOptionsContainer Container = NULL;
    TAV_Platform_Options SteamOptions = *Options;
    TAV_HPlatform Platform;
    TAV_HIntegratedPlatform Handle;
    TAV_NotificationId Notification;
    TAV_VellAccountId Account = NULL;
    TAV_EResult Result;
    int bFiltered;

    if (!Runtime || !User || !Password)
    {
        SampleLine("Steam", "skipped: no Steam runtime named in TAV_SAMPLE_STEAM_RUNTIME");
        return;
    }
    Result = TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&CreateOptions, &Container);
    if (Result == TAV_Success)
        Result = TAV_IntegratedPlatformOptionsContainer_Add(Container, &AddOptions);
    SampleStep("Steam", Result == TAV_Success, "Steam added to the platform options: %s", TAV_EResult_ToString(Result));
    SteamOptions.IntegratedPlatformOptionsContainerHandle = Container;
    Platform = TAV_Platform_Create(&SteamOptions);
    TAV_IntegratedPlatformOptionsContainer_Release(Container);
    Handle = Platform ? TAV_Platform_GetIntegratedPlatformInterface(Platform) : NULL;
    if (!Handle)
    {
        SampleStep("Steam", 0, "no platform with Steam");
        if (Platform)
            TAV_Platform_Release(Platform);
        return;
    }
    Notification = TAV_IntegratedPlatform_AddNotifyUserLoginStatusChanged(Handle, &NotifyOptions, NULL,
                                                                          &OnSteamLoginStatusChanged);
    SampleWaitFor(Platform, &SteamUserLoggedIn, 500);
    SampleStep("Steam", SteamUserLoggedIn, "the Steam user is %s", SteamUserLoggedIn ? "logged in" : "not logged in");

    Result = SampleLogIn(Platform, TAV_LCT_Password, User, Password, &Account);
    SampleStep("Steam", Result == TAV_Success, "the player's account linked to the Steam user logged in: %s",
               TAV_EResult_ToString(Result));
    SampleWaitFor(Platform, &SampleSteamFriendsListed, 1000);
    SampleStep("Steam", SampleSteamFriendCount == 2,
               "the Steam user has %d Steam friends (expected 2: one more is blocked)", SampleSteamFriendCount);
    /* Other players' names pass Steam's text filter here, which the script has turn one word into asterisks. */
    bFiltered = SampleShowFilteredDisplayName(Platform, Account, LookupName);
    TAV_IntegratedPlatform_RemoveNotifyUserLoginStatusChanged(Handle, Notification);
    TAV_Platform_Release(Platform);
    SampleWorked("Steam", "the Steam user logged in, linked to the player's account, with %d friends%s",
                 SampleSteamFriendCount, bFiltered ? "; other players' names pass Steam's text filter" : "");
}
