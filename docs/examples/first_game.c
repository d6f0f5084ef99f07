/* first_game.c: two players on one machine log in (Auth, then Connect), meet in a lobby and exchange a P2P packet.
 *
 *   scripts/local-backend.sh start      (prints the URL, the CA file and two accounts)
 *   SSL_CERT_FILE=<ca> ./first_game SDKConfigUrl=<url> player1 <password1> player2 <password2>
 *
 * The library reads "SDKConfigUrl=" from the process's command line. Exit status 0 when every step worked. */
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
static void OnLog(const TAV_LogRecord* Record)
{
    if (strncmp(Record->CategoryName, "LogTAV", 6) != 0 && Record->Level > 200)
    {
        return;
    }
    fprintf(stderr, "sdk [%s] %d: %s\n", Record->CategoryName, (int)Record->Level, Record->MessageText);
}

static void TickBoth(void)
{
    const struct timespec Pause = {0, 10 * 1000 * 1000};
    TAV_Platform_Tick(Players[0].Platform);
    TAV_Platform_Tick(Players[1].Platform);
    nanosleep(&Pause, NULL);
}

/* Ticks until the player's pending call has called back (at most 20 s); its result. */
static TAV_EResult Wait(Player* Who)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && !Who->Done; ++Tick)
    {
        TickBoth();
    }
    if (!Who->Done)
    {
        return TAV_TimedOut;
    }
    Who->Done = 0;
    return Who->Result;
}

static void OnAuthLogin(const TAV_Auth_LoginCallbackInfo* Info)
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

static void OnConnectLogin(const TAV_Connect_LoginCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->User = Info->LocalUserId;
    /* With TAV_InvalidUser: the token that lets TAV_Connect_CreateUser make the product user. */
    Who->Continuance = Info->ContinuanceToken;
    Who->Done = 1;
}

static void OnCreateUser(const TAV_Connect_CreateUserCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->User = Info->LocalUserId;
    Who->Done = 1;
}

/* Auth with the account's password, then Connect with the account's access token; the first time, Connect knows
 * no product user for the account and makes one from the continuance token. */
static TAV_EResult LogIn(Player* Who)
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
    {
        return Result;
    }
    Result = TAV_Auth_CopyUserAuthToken(TAV_Platform_GetAuthInterface(Who->Platform), &CopyOptions, Who->Account,
                                        &Token);
    if (Result != TAV_Success)
    {
        return Result;
    }
    {
        TAV_Connect_Credentials ConnectCredentials = {.ApiVersion = TAV_CONNECT_CREDENTIALS_API_LATEST,
                                                      .Token = Token->AccessToken,
                                                      .Type = TAV_ECT_VAVERAZID};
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

static void OnLobby(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    if (Info->LobbyId)
    {
        snprintf(Who->LobbyId, sizeof Who->LobbyId, "%s", Info->LobbyId);
    }
    Who->Done = 1;
}

/* player2 accepts every connection request on its socket. */
static void OnPeerRequest(const TAV_P2P_PeerConnectionRequestInfo* Info)
{
    TAV_P2P_AcceptConnectionOptions Accept = {.ApiVersion = TAV_P2P_ACCEPTCONNECTION_API_LATEST,
                                              .LocalUserId = Info->LocalUserId,
                                              .RemoteUserId = Info->RemoteUserId,
                                              .SocketId = Info->SocketId};
    TAV_P2P_AcceptConnection(TAV_Platform_GetP2PInterface(Players[1].Platform), &Accept);
}

/* player1 makes a lobby and player2 joins it by its id. */
static int MeetInALobby(void)
{
    TAV_Lobby_CreateLobbyOptions Create = {.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST,
                                           .LocalUserId = Players[0].User,
                                           .MaxMembers = 4,
                                           .PermissionLevel = TAV_LPL_PUBLICADVERTISED,
                                           .bInvitesAllowed = TAV_TRUE,
                                           .BucketId = "demo:lobbies"};
    TAV_Lobby_JoinLobbyByIdOptions Join = {.ApiVersion = TAV_LOBBY_JOINLOBBYBYID_API_LATEST,
                                           .LobbyId = Players[0].LobbyId,
                                           .LocalUserId = Players[1].User};
    TAV_EResult Result;
    TAV_Lobby_CreateLobby(TAV_Platform_GetLobbyInterface(Players[0].Platform), &Create, &Players[0], &OnLobby);
    Result = Wait(&Players[0]);
    printf("player1 created a lobby: %s\n", TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
    {
        return 0;
    }
    TAV_Lobby_JoinLobbyById(TAV_Platform_GetLobbyInterface(Players[1].Platform), &Join, &Players[1], &OnLobby);
    Result = Wait(&Players[1]);
    printf("player2 joined it: %s\n", TAV_EResult_ToString(Result));
    return Result == TAV_Success;
}

/* player1 sends "hello" on socket "Game"; player2 accepts the connection and receives it. */
static int SayHello(void)
{
    TAV_HP2P Receiver = TAV_Platform_GetP2PInterface(Players[1].Platform);
    TAV_P2P_SocketId Socket = {.ApiVersion = TAV_P2P_SOCKETID_API_LATEST, .Name = "Game"};
    TAV_P2P_AddNotifyPeerConnectionRequestOptions Listen = {
        .ApiVersion = TAV_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST, .LocalUserId = Players[1].User,
        .SocketId = &Socket};
    TAV_P2P_SendPacketOptions Send = {.ApiVersion = TAV_P2P_SENDPACKET_API_LATEST,
                                      .LocalUserId = Players[0].User,
                                      .RemoteUserId = Players[1].User,
                                      .SocketId = &Socket,
                                      .Channel = 0,
                                      .DataLengthBytes = 5,
                                      .Data = "hello",
                                      .bQueueUntilConnected = TAV_TRUE,
                                      .Reliability = TAV_PR_ReliableOrdered};
    TAV_P2P_ReceivePacketOptions Receive = {.ApiVersion = TAV_P2P_RECEIVEPACKET_API_LATEST,
                                            .LocalUserId = Players[1].User,
                                            .OutBufferSizeBytes = 63};
    TAV_NotificationId Listener = TAV_P2P_AddNotifyPeerConnectionRequest(Receiver, &Listen, NULL, &OnPeerRequest);
    TAV_ProductUserId From = NULL;
    TAV_P2P_SocketId FromSocket;
    uint8_t Channel = 0;
    char Data[64];
    uint32_t Length = 0;
    int Received = 0;
    int Tick;
    printf("player1 sends \"hello\": %s\n",
           TAV_EResult_ToString(TAV_P2P_SendPacket(TAV_Platform_GetP2PInterface(Players[0].Platform), &Send)));
    for (Tick = 0; Tick < 3000 && !Received; ++Tick)
    {
        TickBoth();
        Received = TAV_P2P_ReceivePacket(Receiver, &Receive, &From, &FromSocket, &Channel, Data, &Length) ==
                   TAV_Success;
    }
    TAV_P2P_RemoveNotifyPeerConnectionRequest(Receiver, Listener);
    if (!Received)
    {
        printf("player2 received nothing\n");
        return 0;
    }
    Data[Length] = '\0';
    printf("player2 received \"%s\" from %s\n", Data, From == Players[0].User ? "player1" : "someone else");
    return strcmp(Data, "hello") == 0;
}

static void OnLogout(const TAV_Auth_LogoutCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

int main(int Count, char** Arguments)
{
    TAV_InitializeOptions Init = {.ApiVersion = TAV_INITIALIZE_API_LATEST,
                                  .ProductName = "First Game",
                                  .ProductVersion = "1.0"};
    TAV_Platform_Options Options = {.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST,
                                    .ProductId = "demo-product",
                                    .SandboxId = "demo-sandbox",
                                    .DeploymentId = "demo-deployment",
                                    .ClientCredentials = {.ClientId = "demo-client", .ClientSecret = "demo-secret"}};
    int Ok = 0;
    int Index;
    int Tick;
    if (Count < 6)
    {
        fprintf(stderr, "usage: %s SDKConfigUrl=<url> player1 <password1> player2 <password2>\n", Arguments[0]);
        return 2;
    }
    if (TAV_Initialize(&Init) != TAV_Success)
    {
        return 1;
    }
    /* A shipping game's filters (docs/logging.md): errors of everything, warnings of the services it uses. */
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
        Players[Index].Platform = TAV_Platform_Create(&Options);
        if (!Players[Index].Platform)
        {
            fprintf(stderr, "no platform (the log says why)\n");
            return 1;
        }
    }
    /* The product configuration (with the push and lobby addresses) arrives within the first ticks. */
    for (Tick = 0; Tick < 100; ++Tick)
    {
        TickBoth();
    }
    for (Index = 0; Index < 2; ++Index)
    {
        TAV_EResult Result = LogIn(&Players[Index]);
        printf("%s logged in: %s\n", Players[Index].Name, TAV_EResult_ToString(Result));
        if (Result != TAV_Success)
        {
            break;
        }
    }
    if (Players[0].User && Players[1].User && MeetInALobby())
    {
        Ok = SayHello();
    }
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
    /* Releasing a platform ends its users' lobby memberships and connections; then the library shuts down. */
    TAV_Platform_Release(Players[0].Platform);
    TAV_Platform_Release(Players[1].Platform);
    printf("shut down: %s\n", TAV_EResult_ToString(TAV_Shutdown()));
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
