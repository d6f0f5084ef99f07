/* AntiCheat: player1 begins an anti-cheat session in client-server mode and a game server (a server-mode platform)
 * begins its own; the sample carries their packets for a few ticks, as the game's network would, and prints the
 * server's authentication steps for player1. Needs a protection runtime in the process (ProtectionRuntime=). */
#include <stdint.h>
#include <stdio.h>

#include "Sample.h"

/* The packets in flight between player1's client and the server, each way. */
typedef struct AntiCheatWire
{
    TAV_HAntiCheatClient Client;
    TAV_HAntiCheatServer Server;
    int Steps[4];
    int StepCount;
    int bRemoved;
} AntiCheatWire;

static void* const SamplePlayer1Client = (void*)(uintptr_t)1;

static void OnMessageToServer(const TAV_AntiCheatClient_MessageToServerCallbackInfo* Info)
{
    const AntiCheatWire* Wire = (const AntiCheatWire*)Info->ClientData;
    TAV_AntiCheatServer_ReceiveMessageFromClientOptions Options = {
        .ApiVersion = TAV_ANTICHEATSERVER_RECEIVEMESSAGEFROMCLIENT_API_LATEST,
        .ClientHandle = SamplePlayer1Client,
        .DataLengthBytes = Info->MessageDataLengthBytes,
        .Data = Info->MessageData};
    TAV_AntiCheatServer_ReceiveMessageFromClient(Wire->Server, &Options);
}

static void OnMessageToClient(const TAV_AntiCheatServer_MessageToClientCallbackInfo* Info)
{
    const AntiCheatWire* Wire = (const AntiCheatWire*)Info->ClientData;
    TAV_AntiCheatClient_ReceiveMessageFromServerOptions Options = {
        .ApiVersion = TAV_ANTICHEATCLIENT_RECEIVEMESSAGEFROMSERVER_API_LATEST,
        .DataLengthBytes = Info->MessageDataLengthBytes,
        .Data = Info->MessageData};
    TAV_AntiCheatClient_ReceiveMessageFromServer(Wire->Client, &Options);
}

static void OnAuthStatus(const TAV_AntiCheatServer_ClientAuthStatusChangedCallbackInfo* Info)
{
    AntiCheatWire* Wire = (AntiCheatWire*)Info->ClientData;
    SampleLine("AntiCheat", "the server's authentication of player1: step %d (%s)", (int)Info->Status,
               Info->Status == TAV_ACCCAS_RemoteAuthComplete ? "by the backend" : "local");
    if (Wire->StepCount < 4)
        Wire->Steps[Wire->StepCount++] = (int)Info->Status;
}

static void OnActionRequired(const TAV_AntiCheatServer_ClientActionRequiredCallbackInfo* Info)
{
    AntiCheatWire* Wire = (AntiCheatWire*)Info->ClientData;
    SampleLine("AntiCheat", "the server would remove player1: %s", Info->Details);
    Wire->bRemoved = 1;
}

void RunAntiCheatFeature(const TAV_Platform_Options* Options, SamplePlayer* Player1)
{
    AntiCheatWire Wire = {.Client = TAV_Platform_GetAntiCheatClientInterface(Player1->Platform)};
    TAV_Platform_Options ServerOptions = *Options;
    TAV_HPlatform ServerPlatform;
    TAV_ProductUserId User;
    TAV_EResult Result;
    double Deadline;
    if (!Wire.Client)
    {
        SampleLine("AntiCheat", "skipped: no protection runtime in the process (ProtectionRuntime=)");
        return;
    }
    User = ConnectPlayer(Player1);
    if (!User)
    {
        SampleStep("AntiCheat", 0, "skipped: player1 has no product user");
        return;
    }
    ServerOptions.IsServer = TAV_TRUE;
    ServerPlatform = TAV_Platform_Create(&ServerOptions);
    Wire.Server = ServerPlatform ? TAV_Platform_GetAntiCheatServerInterface(ServerPlatform) : NULL;
    if (!Wire.Server)
    {
        SampleStep("AntiCheat", 0, "no game server platform");
        if (ServerPlatform)
            TAV_Platform_Release(ServerPlatform);
        return;
    }
    {
        TAV_AntiCheatServer_AddNotifyMessageToClientOptions Packets = {
            .ApiVersion = TAV_ANTICHEATSERVER_ADDNOTIFYMESSAGETOCLIENT_API_LATEST};
        TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions Actions = {
            .ApiVersion = TAV_ANTICHEATSERVER_ADDNOTIFYCLIENTACTIONREQUIRED_API_LATEST};
        TAV_AntiCheatServer_AddNotifyClientAuthStatusChangedOptions Steps = {
            .ApiVersion = TAV_ANTICHEATSERVER_ADDNOTIFYCLIENTAUTHSTATUSCHANGED_API_LATEST};
        TAV_AntiCheatServer_BeginSessionOptions Begin = {.ApiVersion = TAV_ANTICHEATSERVER_BEGINSESSION_API_LATEST,
                                                         .RegisterTimeoutSeconds = 60,
                                                         .ServerName = "sample-match"};
        char UserText[64] = "";
        int32_t UserTextLength = (int32_t)sizeof UserText;
        TAV_AntiCheatServer_RegisterClientOptions Register = {.ApiVersion = 1,
                                                              .ClientHandle = SamplePlayer1Client,
                                                              .ClientType = TAV_ACCCT_ProtectedClient,
                                                              .AccountId_DEPRECATED = UserText};
        TAV_AntiCheatServer_AddNotifyMessageToClient(Wire.Server, &Packets, &Wire, OnMessageToClient);
        TAV_AntiCheatServer_AddNotifyClientActionRequired(Wire.Server, &Actions, &Wire, OnActionRequired);
        TAV_AntiCheatServer_AddNotifyClientAuthStatusChanged(Wire.Server, &Steps, &Wire, OnAuthStatus);
        Result = TAV_AntiCheatServer_BeginSession(Wire.Server, &Begin);
        SampleStep("AntiCheat", Result == TAV_Success, "the game server began its session: %s",
                   TAV_EResult_ToString(Result));
        TAV_ProductUserId_ToString(User, UserText, &UserTextLength);
        if (Result == TAV_Success)
            TAV_AntiCheatServer_RegisterClient(Wire.Server, &Register);
    }
    {
        TAV_AntiCheatClient_AddNotifyMessageToServerOptions Packets = {
            .ApiVersion = TAV_ANTICHEATCLIENT_ADDNOTIFYMESSAGETOSERVER_API_LATEST};
        TAV_AntiCheatClient_BeginSessionOptions Begin = {.ApiVersion = TAV_ANTICHEATCLIENT_BEGINSESSION_API_LATEST,
                                                         .LocalUserId = User,
                                                         .Mode = TAV_ACCM_ClientServer};
        TAV_NotificationId Listener =
            TAV_AntiCheatClient_AddNotifyMessageToServer(Wire.Client, &Packets, &Wire, OnMessageToServer);
        Result = TAV_AntiCheatClient_BeginSession(Wire.Client, &Begin);
        SampleStep("AntiCheat", Result == TAV_Success, "player1 began its anti-cheat session: %s",
                   TAV_EResult_ToString(Result));
        /* Both sides tick; the packets cross inside the handlers. */
        Deadline = SampleNow() + 20.0;
        while (Result == TAV_Success && !Wire.bRemoved && SampleNow() < Deadline &&
               !(Wire.StepCount > 0 && Wire.Steps[Wire.StepCount - 1] == TAV_ACCCAS_RemoteAuthComplete))
        {
            TickPlayers(Player1, 1);
            TAV_Platform_Tick(ServerPlatform);
        }
        SampleStep("AntiCheat", Wire.StepCount == 2 && Wire.Steps[1] == TAV_ACCCAS_RemoteAuthComplete,
                   "player1 authenticated at the game server in %d steps", Wire.StepCount);
        {
            TAV_AntiCheatClient_EndSessionOptions End = {.ApiVersion = TAV_ANTICHEATCLIENT_ENDSESSION_API_LATEST};
            TAV_AntiCheatServer_EndSessionOptions ServerEnd = {.ApiVersion = TAV_ANTICHEATSERVER_ENDSESSION_API_LATEST};
            if (Result == TAV_Success)
                TAV_AntiCheatClient_EndSession(Wire.Client, &End);
            TAV_AntiCheatServer_EndSession(Wire.Server, &ServerEnd);
        }
        TAV_AntiCheatClient_RemoveNotifyMessageToServer(Wire.Client, Listener);
    }
    TAV_Platform_Release(ServerPlatform);
}
