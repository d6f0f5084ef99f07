/* rtc_room.c: an RTC room with data: the game's server asks for both players' join tokens, both join the room at
 * the media server with its data channel, and player1's bytes reach player2. docs/local-backend.md runs it: the
 * media server listens on the `media` address that scripts/local-backend.sh start prints (never loopback).
 *   cc -std=c99 rtc_room.c $(pkg-config --cflags --libs tavsdk) -Wl,-rpath,/opt/tavsdk/lib -o rtc-room
 *   SSL_CERT_FILE=<ca> ./rtc-room SDKConfigUrl=<url> player1 <password1> player2 <password2> */

/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

#define ROOM "example-room"

static TAV_HRTCAdmin Admin;
static char BaseUrl[512];
static char Tokens[2][2048];
static int Received;

static void OnTokens(const TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    uint32_t Index;
    /* A retry of the query comes before the final result. */
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    snprintf(BaseUrl, sizeof BaseUrl, "%s", Info->ClientBaseUrl ? Info->ClientBaseUrl : "");
    /* The tokens come in the order of the users asked for. */
    for (Index = 0; Index < Info->TokenCount && Index < 2; ++Index)
    {
        TAV_RTCAdmin_CopyUserTokenByIndexOptions Copy = {.ApiVersion = TAV_RTCADMIN_COPYUSERTOKENBYINDEX_API_LATEST,
                                                         .UserTokenIndex = Index,
                                                         .QueryId = Info->QueryId};
        TAV_RTCAdmin_UserToken* Token = NULL;
        if (TAV_RTCAdmin_CopyUserTokenByIndex(Admin, &Copy, &Token) == TAV_Success)
        {
            snprintf(Tokens[Index], sizeof Tokens[Index], "%s", Token->Token);
            TAV_RTCAdmin_UserToken_Release(Token);
        }
    }
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

static void OnJoined(const TAV_RTC_JoinRoomCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

static void OnLeft(const TAV_RTC_LeaveRoomCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

static void OnData(const TAV_RTCData_DataReceivedCallbackInfo* Info)
{
    /* The bytes are valid only during this call. */
    if (Info->DataLengthBytes == 5 && memcmp(Info->Data, "hello", 5) == 0 && !Received)
    {
        printf("player2 received \"hello\" in room %s\n", Info->RoomName);
        Received = 1;
    }
}

/* The server's platform ticks with the players' while it answers. */
static TAV_EResult WaitWithServer(TAV_HPlatform Server, Player* Who)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && !Who->Done; ++Tick)
    {
        TAV_Platform_Tick(Server);
        TickBoth();
    }
    return Wait(Who);
}

static int MeetInARoom(const TAV_Platform_Options* Options)
{
    TAV_Platform_Options ServerOptions = *Options;
    TAV_ProductUserId Users[2] = {Players[0].User, Players[1].User};
    TAV_HPlatform Server;
    TAV_NotificationId Listening;
    TAV_EResult Result;
    int Index;
    int Tick;
    /* The room's tokens come from the game's own server, which holds the client credentials. */
    ServerOptions.IsServer = TAV_TRUE;
    Server = TAV_Platform_Create(&ServerOptions);
    Admin = Server ? TAV_Platform_GetRTCAdminInterface(Server) : NULL;
    if (!Admin)
        return 0;
    {
        TAV_RTCAdmin_QueryJoinRoomTokenOptions Query = {.ApiVersion = TAV_RTCADMIN_QUERYJOINROOMTOKEN_API_LATEST,
                                                        .RoomName = ROOM,
                                                        .TargetUserIds = Users,
                                                        .TargetUserIdsCount = 2};
        TAV_RTCAdmin_QueryJoinRoomToken(Admin, &Query, &Players[0], &OnTokens);
        Result = WaitWithServer(Server, &Players[0]);
        printf("the server got the join tokens: %s\n", TAV_EResult_ToString(Result));
    }
    {
        TAV_RTCData_AddNotifyDataReceivedOptions Listen = {.ApiVersion = TAV_RTCDATA_ADDNOTIFYDATARECEIVED_API_LATEST,
                                                           .LocalUserId = Players[1].User,
                                                           .RoomName = ROOM};
        Listening = TAV_RTCData_AddNotifyDataReceived(
            TAV_RTC_GetDataInterface(TAV_Platform_GetRTCInterface(Players[1].Platform)), &Listen, NULL, &OnData);
    }
    for (Index = 0; Index < 2 && Result == TAV_Success; ++Index)
    {
        /* The data channel is asked for at the join; audio stays with the game (no devices needed). */
        TAV_RTC_JoinRoomOptions Join = {.ApiVersion = TAV_RTC_JOINROOM_API_LATEST,
                                        .LocalUserId = Users[Index],
                                        .RoomName = ROOM,
                                        .ClientBaseUrl = BaseUrl,
                                        .ParticipantToken = Tokens[Index],
                                        .Flags = TAV_RTC_JOINROOMFLAGS_ENABLE_DATACHANNEL,
                                        .bManualAudioInputEnabled = TAV_TRUE,
                                        .bManualAudioOutputEnabled = TAV_TRUE};
        TAV_RTC_JoinRoom(TAV_Platform_GetRTCInterface(Players[Index].Platform), &Join, &Players[Index], &OnJoined);
        Result = WaitWithServer(Server, &Players[Index]);
        printf("%s joined room %s: %s\n", Players[Index].Name, ROOM, TAV_EResult_ToString(Result));
    }
    /* The channels open once the room is connected: player1 sends until player2 has its bytes (at most 20 s). */
    for (Tick = 0; Tick < 2000 && Result == TAV_Success && !Received; ++Tick)
    {
        if (Tick % 50 == 0)
        {
            TAV_RTCData_SendDataOptions Send = {.ApiVersion = TAV_RTCDATA_SENDDATA_API_LATEST,
                                                .LocalUserId = Players[0].User,
                                                .RoomName = ROOM,
                                                .DataLengthBytes = 5,
                                                .Data = "hello"};
            TAV_RTCData_SendData(TAV_RTC_GetDataInterface(TAV_Platform_GetRTCInterface(Players[0].Platform)), &Send);
        }
        TAV_Platform_Tick(Server);
        TickBoth();
    }
    TAV_RTCData_RemoveNotifyDataReceived(TAV_RTC_GetDataInterface(TAV_Platform_GetRTCInterface(Players[1].Platform)),
                                         Listening);
    for (Index = 0; Index < 2; ++Index)
    {
        TAV_RTC_LeaveRoomOptions Leave = {
            .ApiVersion = TAV_RTC_LEAVEROOM_API_LATEST, .LocalUserId = Users[Index], .RoomName = ROOM};
        TAV_RTC_LeaveRoom(TAV_Platform_GetRTCInterface(Players[Index].Platform), &Leave, &Players[Index], &OnLeft);
        printf("%s left room %s: %s\n", Players[Index].Name, ROOM,
               TAV_EResult_ToString(WaitWithServer(Server, &Players[Index])));
    }
    TAV_Platform_Release(Server);
    return Received;
}

int main(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoRtcPlatformOptions();
    int Ok = 0;
    const int Opened = OpenPlayers(Count, Arguments, &Options, "RTC room");
    if (Opened == 2)
        return 2;
    Ok = Opened == 0 && MeetInARoom(&Options);
    ClosePlayers();
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
