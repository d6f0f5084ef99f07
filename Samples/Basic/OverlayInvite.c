/* The social overlay's game invite: player1 opens a lobby and invites player2 from its social page (run-sample.sh
 * tells the page to, once the page sees player1 in a lobby); player2 hears the lobby invite and its own page lists it
 * (run-sample.sh prints that page's log). */
#include <stdio.h>
#include <string.h>

#include "Sample.h"

static int StepDone;
static TAV_EResult StepResult;
static char OverlayLobbyId[64];
static int InviteHeard;
static TAV_ProductUserId InviteSender;

static void OnLobbyMade(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        StepResult = Info->ResultCode;
        snprintf(OverlayLobbyId, sizeof(OverlayLobbyId), "%s", Info->LobbyId ? Info->LobbyId : "");
        StepDone = 1;
    }
}

static void OnLobbyDestroyed(const TAV_Lobby_DestroyLobbyCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        StepResult = Info->ResultCode;
        StepDone = 1;
    }
}

static void OnMappings(const TAV_Connect_QueryProductUserIdMappingsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        StepResult = Info->ResultCode;
        StepDone = 1;
    }
}

static void OnInviteReceived(const TAV_Lobby_LobbyInviteReceivedCallbackInfo* Info)
{
    InviteSender = Info->TargetUserId;
    InviteHeard = 1;
}

static void WaitForStep(SamplePlayer* Players)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && !StepDone; ++Tick)
        TickPlayers(Players, 2);
}

/* The name the sender's product user goes by, as Connect tells player2 (asked of the service when not yet known). */
static void SenderName(SamplePlayer* Players, TAV_ProductUserId Sender, char* Out, size_t Size)
{
    TAV_HConnect Connect = TAV_Platform_GetConnectInterface(Players[1].Platform);
    TAV_Connect_CopyProductUserInfoOptions Copy = {.ApiVersion = TAV_CONNECT_COPYPRODUCTUSERINFO_API_LATEST,
                                                   .TargetUserId = Sender};
    TAV_Connect_QueryProductUserIdMappingsOptions Query = {.ApiVersion =
                                                               TAV_CONNECT_QUERYPRODUCTUSERIDMAPPINGS_API_LATEST,
                                                           .LocalUserId = Players[1].User,
                                                           .ProductUserIds = &Sender,
                                                           .ProductUserIdCount = 1};
    TAV_Connect_ExternalAccountInfo* Info = NULL;
    if (TAV_Connect_CopyProductUserInfo(Connect, &Copy, &Info) != TAV_Success)
    {
        StepDone = 0;
        TAV_Connect_QueryProductUserIdMappings(Connect, &Query, NULL, &OnMappings);
        WaitForStep(Players);
        TAV_Connect_CopyProductUserInfo(Connect, &Copy, &Info);
    }
    snprintf(Out, Size, "%s", Info && Info->DisplayName ? Info->DisplayName : "a player without a name");
    TAV_Connect_ExternalAccountInfo_Release(Info);
}

void RunOverlayInviteFeature(SamplePlayer* Players)
{
    TAV_HLobby Host = TAV_Platform_GetLobbyInterface(Players[0].Platform);
    TAV_HLobby Guest = TAV_Platform_GetLobbyInterface(Players[1].Platform);
    TAV_Lobby_CreateLobbyOptions CreateOptions = {.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST,
                                                  .MaxMembers = 4,
                                                  .PermissionLevel = TAV_LPL_INVITEONLY,
                                                  .bInvitesAllowed = 1,
                                                  .bPresenceEnabled = 1,
                                                  .BucketId = "sample:overlay"};
    TAV_Lobby_DestroyLobbyOptions DestroyOptions = {.ApiVersion = TAV_LOBBY_DESTROYLOBBY_API_LATEST,
                                                    .LobbyId = OverlayLobbyId};
    TAV_Lobby_AddNotifyLobbyInviteReceivedOptions Listen = {.ApiVersion =
                                                                TAV_LOBBY_ADDNOTIFYLOBBYINVITERECEIVED_API_LATEST};
    TAV_NotificationId Listener;
    char Name[128];
    int Tick;
    if (!ConnectPlayer(&Players[0]) || !ConnectPlayer(&Players[1]))
    {
        SampleStep("OverlayInvite", 0, "skipped: the players have no product users");
        return;
    }
    InviteHeard = 0;
    Listener = TAV_Lobby_AddNotifyLobbyInviteReceived(Guest, &Listen, NULL, &OnInviteReceived);
    CreateOptions.LocalUserId = Players[0].User;
    StepDone = 0;
    TAV_Lobby_CreateLobby(Host, &CreateOptions, NULL, &OnLobbyMade);
    WaitForStep(Players);
    SampleStep("OverlayInvite", StepDone && StepResult == TAV_Success, "player1 opened a lobby: %s",
               StepDone ? TAV_EResult_ToString(StepResult) : "no answer");
    if (StepDone && StepResult == TAV_Success)
    {
        /* The page sees the lobby in its next push and sends the invite; at most 20 s. */
        for (Tick = 0; Tick < 2000 && !InviteHeard; ++Tick)
            TickPlayers(Players, 2);
        if (InviteHeard)
        {
            SenderName(Players, InviteSender, Name, sizeof(Name));
            SampleLine("OverlayInvite", "overlay invite: lobby invite from %s", Name);
        }
        SampleStep("OverlayInvite", InviteHeard, "player2 heard the invite player1's page sent: %s",
                   InviteHeard ? "yes" : "no");
        /* player2's page gets the invite in its next pushes. */
        for (Tick = 0; Tick < 100; ++Tick)
            TickPlayers(Players, 2);
        DestroyOptions.LocalUserId = Players[0].User;
        StepDone = 0;
        TAV_Lobby_DestroyLobby(Host, &DestroyOptions, NULL, &OnLobbyDestroyed);
        WaitForStep(Players);
    }
    TAV_Lobby_RemoveNotifyLobbyInviteReceived(Guest, Listener);
    SampleWorked("OverlayInvite", "player1's social page invited player2 to its lobby");
}
