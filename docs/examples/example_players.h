/* example_players.h: what the examples share: two players on two platforms of one process, ticked together, each
 * logged in through Auth (password) and then Connect (the account's access token, creating the product user on its
 * first login), the shipping game's log filters, the lobby calls' callback and whether an account owns an
 * entitlement. Each function is what docs/integration.md describes. */
#ifndef TAV_EXAMPLE_PLAYERS_H
#define TAV_EXAMPLE_PLAYERS_H

/* nanosleep */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "tav_sdk.h"

typedef struct Player
{
    const char* Name;
    const char* Password;
    TAV_HPlatform Platform;
    TAV_VellAccountId Account;
    TAV_ProductUserId User;
    TAV_ContinuanceToken Continuance;
    int Done;
    TAV_EResult Result;
    char LobbyId[128];
} Player;

static Player Players[2];

/* The library's lines go to stderr, the game's own to stdout. Engine and transport categories reach the callback at
 * Warning whatever the levels say: only their errors are kept. */
static inline void OnLog(const TAV_LogRecord* Record)
{
    if (strncmp(Record->CategoryName, "LogTAV", 6) != 0 && Record->Level > 200)
        return;
    fprintf(stderr, "sdk [%s] %d: %s\n", Record->CategoryName, (int)Record->Level, Record->MessageText);
}

static inline void TickBoth(void)
{
    const struct timespec Pause = {0, 10 * 1000 * 1000};
    TAV_Platform_Tick(Players[0].Platform);
    TAV_Platform_Tick(Players[1].Platform);
    nanosleep(&Pause, NULL);
}

/* Ticks until the player's pending call has called back (at most 20 s); its result. */
static inline TAV_EResult Wait(Player* Who)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && !Who->Done; ++Tick)
        TickBoth();
    if (!Who->Done)
        return TAV_TimedOut;
    Who->Done = 0;
    return Who->Result;
}

static inline void OnAuthLogin(const TAV_Auth_LoginCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    /* Interim codes (a PIN to show, a retry) come before the final one. */
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        Who->Result = Info->ResultCode;
        Who->Account = Info->LocalUserId;
        Who->Done = 1;
    }
}

static inline void OnConnectLogin(const TAV_Connect_LoginCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->User = Info->LocalUserId;
    /* With TAV_InvalidUser: the token that lets TAV_Connect_CreateUser make the product user. */
    Who->Continuance = Info->ContinuanceToken;
    Who->Done = 1;
}

static inline void OnCreateUser(const TAV_Connect_CreateUserCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->User = Info->LocalUserId;
    Who->Done = 1;
}

/* Auth with the account's password, then Connect with the account's access token; the first time, Connect knows
 * no product user for the account and makes one from the continuance token. */
static inline TAV_EResult LogIn(Player* Who)
{
    TAV_Auth_Credentials Credentials = {.ApiVersion = TAV_AUTH_CREDENTIALS_API_LATEST,
                                        .Id = Who->Name,
                                        .Token = Who->Password,
                                        .Type = TAV_LCT_Password};
    TAV_Auth_LoginOptions Login = {.ApiVersion = TAV_AUTH_LOGIN_API_LATEST,
                                   .Credentials = &Credentials,
                                   .ScopeFlags = 0x1 | 0x4}; /* basic profile, presence */
    TAV_Auth_CopyUserAuthTokenOptions CopyOptions = {.ApiVersion = TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
    TAV_Auth_Token* Token = NULL;
    TAV_EResult Result;
    TAV_Auth_Login(TAV_Platform_GetAuthInterface(Who->Platform), &Login, Who, &OnAuthLogin);
    Result = Wait(Who);
    if (Result != TAV_Success)
        return Result;
    Result =
        TAV_Auth_CopyUserAuthToken(TAV_Platform_GetAuthInterface(Who->Platform), &CopyOptions, Who->Account, &Token);
    if (Result != TAV_Success)
        return Result;
    {
        TAV_Connect_Credentials ConnectCredentials = {
            .ApiVersion = TAV_CONNECT_CREDENTIALS_API_LATEST, .Token = Token->AccessToken, .Type = TAV_ECT_VAVERAZID};
        TAV_Connect_LoginOptions ConnectLogin = {.ApiVersion = TAV_CONNECT_LOGIN_API_LATEST,
                                                 .Credentials = &ConnectCredentials};
        TAV_Connect_Login(TAV_Platform_GetConnectInterface(Who->Platform), &ConnectLogin, Who, &OnConnectLogin);
        Result = Wait(Who);
    }
    /* The copy is the game's: released once Connect has read it. */
    TAV_Auth_Token_Release(Token);
    if (Result == TAV_InvalidUser && Who->Continuance)
    {
        TAV_Connect_CreateUserOptions Create = {.ApiVersion = TAV_CONNECT_CREATEUSER_API_LATEST,
                                                .ContinuanceToken = Who->Continuance};
        TAV_Connect_CreateUser(TAV_Platform_GetConnectInterface(Who->Platform), &Create, Who, &OnCreateUser);
        Result = Wait(Who);
        printf("%s: product user created: %s\n", Who->Name, TAV_EResult_ToString(Result));
    }
    return Result;
}

static inline void OnLogout(const TAV_Auth_LogoutCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* The platform options of the local backend's demo product (docs/local-backend.md): its product, sandbox,
 * deployment and client. */
static inline TAV_Platform_Options DemoPlatformOptions(void)
{
    const TAV_Platform_Options Options = {
        .ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST,
        .ProductId = "demo-product",
        .SandboxId = "demo-sandbox",
        .DeploymentId = "demo-deployment",
        .ClientCredentials = {.ClientId = "demo-client", .ClientSecret = "demo-secret"}};
    return Options;
}

/* The demo product's options with the RTC interfaces (RTC rooms, voice lobbies); the audio library path is the one a
 * Windows build loads, unused on Linux. */
static inline TAV_Platform_Options DemoRtcPlatformOptions(void)
{
    static const TAV_Windows_RTCOptions WindowsRtc = {.ApiVersion = TAV_WINDOWS_RTCOPTIONS_API_LATEST,
                                                      .XAudio29DllPath = "/opt/xaudio/xaudio2_9.dll"};
    static const TAV_Platform_RTCOptions Rtc = {.ApiVersion = TAV_PLATFORM_RTCOPTIONS_API_LATEST,
                                                .PlatformSpecificOptions = &WindowsRtc};
    TAV_Platform_Options Options = DemoPlatformOptions();
    Options.RTCOptions = &Rtc;
    return Options;
}

/* Initialises the library with the shipping game's log filters (docs/logging.md), makes one platform per player from
 * the arguments "SDKConfigUrl=<url> player1 <password1> player2 <password2>" and logs both in. 0 when all worked. */
static inline int OpenPlayers(int Count, char** Arguments, const TAV_Platform_Options* Options, const char* Product)
{
    TAV_InitializeOptions Init = {
        .ApiVersion = TAV_INITIALIZE_API_LATEST, .ProductName = Product, .ProductVersion = "1.0"};
    int Index;
    int Tick;
    if (Count < 6)
    {
        fprintf(stderr, "usage: %s SDKConfigUrl=<url> player1 <password1> player2 <password2>\n", Arguments[0]);
        return 2;
    }
    if (TAV_Initialize(&Init) != TAV_Success)
        return 1;
    /* Errors of everything, warnings of the services the examples use. */
    TAV_Logging_SetCallback(&OnLog);
    TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 200);
    TAV_Logging_SetLogLevel(TAV_LC_LogTAV, 300);
    TAV_Logging_SetLogLevel(TAV_LC_LogTAVAuth, 300);
    TAV_Logging_SetLogLevel(TAV_LC_LogTAVConnect, 300);
    TAV_Logging_SetLogLevel(TAV_LC_LogTAVLobby, 300);
    TAV_Logging_SetLogLevel(TAV_LC_LogTAVP2P, 300);
    for (Index = 0; Index < 2; ++Index)
    {
        Players[Index].Name = Arguments[2 + 2 * Index];
        Players[Index].Password = Arguments[3 + 2 * Index];
        Players[Index].Platform = TAV_Platform_Create(Options);
        if (!Players[Index].Platform)
        {
            fprintf(stderr, "no platform (the log says why)\n");
            return 1;
        }
    }
    /* The product configuration (with the push and lobby addresses) arrives within the first ticks. */
    for (Tick = 0; Tick < 100; ++Tick)
        TickBoth();
    for (Index = 0; Index < 2; ++Index)
    {
        TAV_EResult Result = LogIn(&Players[Index]);
        printf("%s logged in: %s\n", Players[Index].Name, TAV_EResult_ToString(Result));
        if (Result != TAV_Success)
            return 1;
    }
    return 0;
}

/* Logs both players out, releases the platforms and shuts the library down. */
static inline void ClosePlayers(void)
{
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        if (Players[Index].Account)
        {
            TAV_Auth_LogoutOptions Logout = {.ApiVersion = TAV_AUTH_LOGOUT_API_LATEST,
                                             .LocalUserId = Players[Index].Account};
            TAV_Auth_Logout(TAV_Platform_GetAuthInterface(Players[Index].Platform), &Logout, &Players[Index],
                            &OnLogout);
            printf("%s logged out: %s\n", Players[Index].Name, TAV_EResult_ToString(Wait(&Players[Index])));
        }
    }
    TAV_Platform_Release(Players[0].Platform);
    TAV_Platform_Release(Players[1].Platform);
    printf("shut down: %s\n", TAV_EResult_ToString(TAV_Shutdown()));
}

/* The callback of the lobby calls (create, join, invite: one record): the result and the lobby's id. */
static inline void OnLobby(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    if (Info->LobbyId)
        snprintf(Who->LobbyId, sizeof Who->LobbyId, "%s", Info->LobbyId);
    Who->Done = 1;
}

static inline void OnEntitlements(const TAV_Ecom_QueryEntitlementsCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Whether the account owns the named entitlement, asked of the backend. */
static inline int Owns(Player* Who, const char* Name)
{
    TAV_HEcom Ecom = TAV_Platform_GetEcomInterface(Who->Platform);
    TAV_Ecom_QueryEntitlementsOptions Query = {.ApiVersion = TAV_ECOM_QUERYENTITLEMENTS_API_LATEST,
                                               .LocalUserId = Who->Account,
                                               .EntitlementNames = &Name,
                                               .EntitlementNameCount = 1};
    TAV_Ecom_GetEntitlementsCountOptions Count = {.ApiVersion = TAV_ECOM_GETENTITLEMENTSCOUNT_API_LATEST,
                                                  .LocalUserId = Who->Account};
    TAV_Ecom_CopyEntitlementByIndexOptions Copy = {
        .ApiVersion = TAV_ECOM_COPYENTITLEMENTBYINDEX_API_LATEST, .LocalUserId = Who->Account, .EntitlementIndex = 0};
    TAV_Ecom_Entitlement* Entitlement = NULL;
    int Owned = 0;
    TAV_Ecom_QueryEntitlements(Ecom, &Query, Who, &OnEntitlements);
    if (Wait(Who) == TAV_Success && TAV_Ecom_GetEntitlementsCount(Ecom, &Count) > 0 &&
        TAV_Ecom_CopyEntitlementByIndex(Ecom, &Copy, &Entitlement) == TAV_Success)
    {
        Owned = strcmp(Entitlement->EntitlementName, Name) == 0;
        TAV_Ecom_Entitlement_Release(Entitlement);
    }
    printf("%s: owns %s: %s\n", Who->Name, Name, Owned ? "yes" : "no");
    return Owned;
}

#endif /* TAV_EXAMPLE_PLAYERS_H */
