/* RTC: a game server asks for both players' join tokens for one room, both players join the room at the media
 * server, player1 sees player2 join and leave, then player1 leaves too. */
#include <stdio.h>
#include <string.h>

#include "Sample.h"

#define SAMPLE_ROOM "sample-room"

typedef struct RTCTokens
{
    int bDone;
    TAV_EResult Result;
    char BaseUrl[512];
    char Tokens[2][2048];
    uint32_t Count;
} RTCTokens;

typedef struct RTCPlayer
{
    int bJoined;
    TAV_EResult JoinResult;
    int bLeft;
    TAV_EResult LeaveResult;
} RTCPlayer;

/* What player1 saw of player2. */
typedef struct RTCWatch
{
    TAV_ProductUserId Other;
    int bOtherJoined;
    int bOtherLeft;
} RTCWatch;

static TAV_HRTCAdmin SampleAdmin;

static void OnTokens(const TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo* Info)
{
    RTCTokens* Tokens = (RTCTokens*)Info->ClientData;
    uint32_t Index;
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    Tokens->Result = Info->ResultCode;
    snprintf(Tokens->BaseUrl, sizeof Tokens->BaseUrl, "%s", Info->ClientBaseUrl ? Info->ClientBaseUrl : "");
    for (Index = 0; Index < Info->TokenCount && Index < 2; ++Index)
    {
        TAV_RTCAdmin_CopyUserTokenByIndexOptions Copy = {.ApiVersion = TAV_RTCADMIN_COPYUSERTOKENBYINDEX_API_LATEST,
                                                         .UserTokenIndex = Index,
                                                         .QueryId = Info->QueryId};
        TAV_RTCAdmin_UserToken* Token = NULL;
        if (TAV_RTCAdmin_CopyUserTokenByIndex(SampleAdmin, &Copy, &Token) == TAV_Success)
        {
            snprintf(Tokens->Tokens[Index], sizeof Tokens->Tokens[Index], "%s", Token->Token);
            ++Tokens->Count;
        }
        TAV_RTCAdmin_UserToken_Release(Token);
    }
    Tokens->bDone = 1;
}

static void OnJoined(const TAV_RTC_JoinRoomCallbackInfo* Info)
{
    RTCPlayer* Player = (RTCPlayer*)Info->ClientData;
    Player->JoinResult = Info->ResultCode;
    Player->bJoined = 1;
}

static void OnLeft(const TAV_RTC_LeaveRoomCallbackInfo* Info)
{
    RTCPlayer* Player = (RTCPlayer*)Info->ClientData;
    Player->LeaveResult = Info->ResultCode;
    Player->bLeft = 1;
}

static void OnParticipantStatus(const TAV_RTC_ParticipantStatusChangedCallbackInfo* Info)
{
    RTCWatch* Watch = (RTCWatch*)Info->ClientData;
    if (Info->ParticipantId != Watch->Other)
        return;
    if (Info->ParticipantStatus == TAV_RTCPS_Joined)
        Watch->bOtherJoined = 1;
    else if (Info->ParticipantStatus == TAV_RTCPS_Left)
        Watch->bOtherLeft = 1;
}

/* Ticks the players and the server until *Done or 20 s. */
static void WaitWithServer(SamplePlayer* Players, TAV_HPlatform Server, const int* Done)
{
    const double Deadline = SampleNow() + 20.0;
    while (!*Done && SampleNow() < Deadline)
    {
        TAV_Platform_Tick(Server);
        TickPlayers(Players, 2);
    }
}

static void LeaveRoom(SamplePlayer* Players, TAV_HPlatform Server, SamplePlayer* Player, RTCPlayer* State)
{
    TAV_RTC_LeaveRoomOptions Leave = {
        .ApiVersion = TAV_RTC_LEAVEROOM_API_LATEST, .LocalUserId = Player->User, .RoomName = SAMPLE_ROOM};
    TAV_RTC_LeaveRoom(TAV_Platform_GetRTCInterface(Player->Platform), &Leave, State, &OnLeft);
    WaitWithServer(Players, Server, &State->bLeft);
    SampleStep("RTC", State->bLeft && State->LeaveResult == TAV_Success, "%s left room %s: %s", Player->Name,
               SAMPLE_ROOM, State->bLeft ? TAV_EResult_ToString(State->LeaveResult) : "no answer");
}

void RunRTCFeature(const TAV_Platform_Options* Options, SamplePlayer* Players)
{
    TAV_Platform_Options ServerOptions = *Options;
    TAV_HPlatform Server;
    TAV_ProductUserId Users[2];
    RTCTokens Tokens;
    RTCPlayer States[2];
    RTCWatch Watch;
    TAV_NotificationId StatusWatch;
    int Index;
    if (!TAV_Platform_GetRTCInterface(Players[0].Platform) || !TAV_Platform_GetRTCInterface(Players[1].Platform))
    {
        SampleStep("RTC", 0, "skipped: the players' platforms have no RTC interface");
        return;
    }
    Users[0] = ConnectPlayer(&Players[0]);
    Users[1] = ConnectPlayer(&Players[1]);
    if (!Users[0] || !Users[1])
    {
        SampleStep("RTC", 0, "skipped: the players have no product users");
        return;
    }
    /* The room's tokens come from the game's own server, which holds the client credentials. */
    ServerOptions.IsServer = TAV_TRUE;
    Server = TAV_Platform_Create(&ServerOptions);
    SampleAdmin = Server ? TAV_Platform_GetRTCAdminInterface(Server) : NULL;
    if (!SampleAdmin)
    {
        SampleStep("RTC", 0, "no game server platform with RTCAdmin");
        if (Server)
            TAV_Platform_Release(Server);
        return;
    }
    memset(&Tokens, 0, sizeof Tokens);
    {
        TAV_RTCAdmin_QueryJoinRoomTokenOptions Query = {.ApiVersion = TAV_RTCADMIN_QUERYJOINROOMTOKEN_API_LATEST,
                                                        .RoomName = SAMPLE_ROOM,
                                                        .TargetUserIds = Users,
                                                        .TargetUserIdsCount = 2};
        TAV_RTCAdmin_QueryJoinRoomToken(SampleAdmin, &Query, &Tokens, &OnTokens);
    }
    WaitWithServer(Players, Server, &Tokens.bDone);
    SampleStep("RTC", Tokens.bDone && Tokens.Result == TAV_Success && Tokens.Count == 2,
               "the game server got %u join tokens for room %s: %s", (unsigned)Tokens.Count, SAMPLE_ROOM,
               Tokens.bDone ? TAV_EResult_ToString(Tokens.Result) : "no answer");
    if (Tokens.Count != 2)
    {
        TAV_Platform_Release(Server);
        return;
    }

    memset(States, 0, sizeof States);
    memset(&Watch, 0, sizeof Watch);
    Watch.Other = Users[1];
    {
        TAV_RTC_AddNotifyParticipantStatusChangedOptions Status = {
            .ApiVersion = TAV_RTC_ADDNOTIFYPARTICIPANTSTATUSCHANGED_API_LATEST,
            .LocalUserId = Users[0],
            .RoomName = SAMPLE_ROOM};
        StatusWatch = TAV_RTC_AddNotifyParticipantStatusChanged(TAV_Platform_GetRTCInterface(Players[0].Platform),
                                                                &Status, &Watch, &OnParticipantStatus);
    }
    for (Index = 0; Index < 2; ++Index)
    {
        TAV_RTC_JoinRoomOptions Join = {.ApiVersion = TAV_RTC_JOINROOM_API_LATEST,
                                        .LocalUserId = Users[Index],
                                        .RoomName = SAMPLE_ROOM,
                                        .ClientBaseUrl = Tokens.BaseUrl,
                                        .ParticipantToken = Tokens.Tokens[Index],
                                        .bManualAudioInputEnabled = TAV_TRUE,
                                        .bManualAudioOutputEnabled = TAV_TRUE};
        TAV_RTC_JoinRoom(TAV_Platform_GetRTCInterface(Players[Index].Platform), &Join, &States[Index], &OnJoined);
        WaitWithServer(Players, Server, &States[Index].bJoined);
        SampleStep("RTC", States[Index].bJoined && States[Index].JoinResult == TAV_Success, "%s joined room %s: %s",
                   Players[Index].Name, SAMPLE_ROOM,
                   States[Index].bJoined ? TAV_EResult_ToString(States[Index].JoinResult) : "no answer");
    }
    if (States[0].JoinResult == TAV_Success && States[1].JoinResult == TAV_Success)
    {
        WaitWithServer(Players, Server, &Watch.bOtherJoined);
        SampleStep("RTC", Watch.bOtherJoined, "%s %s room %s", Players[1].Name,
                   Watch.bOtherJoined ? "joined" : "was not seen joining", SAMPLE_ROOM);
        LeaveRoom(Players, Server, &Players[1], &States[1]);
        WaitWithServer(Players, Server, &Watch.bOtherLeft);
        SampleStep("RTC", Watch.bOtherLeft, "%s %s room %s", Players[1].Name,
                   Watch.bOtherLeft ? "left" : "was not seen leaving", SAMPLE_ROOM);
        LeaveRoom(Players, Server, &Players[0], &States[0]);
        SampleWorked("RTC", "%s and %s met in room %s and left it", Players[0].Name, Players[1].Name, SAMPLE_ROOM);
    }
    TAV_RTC_RemoveNotifyParticipantStatusChanged(TAV_Platform_GetRTCInterface(Players[0].Platform), StatusWatch);
    TAV_Platform_Release(Server);
}
