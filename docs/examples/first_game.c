/* first_game.c: two players on one machine log in (Auth, then Connect), meet in a lobby and exchange a P2P packet.
 *
 *   scripts/local-backend.sh start      (prints the URL, the CA file and two accounts)
 *   SSL_CERT_FILE=<ca> ./first_game SDKConfigUrl=<url> player1 <password1> player2 <password2>
 *
 * The library reads "SDKConfigUrl=" from the process's command line. Starting, logging in and shutting down are in
 * example_players.h. Exit status 0 when every step worked. */
#include "example_players.h"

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
        return 0;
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
    TAV_P2P_AddNotifyPeerConnectionRequestOptions Listen = {.ApiVersion =
                                                                TAV_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST,
                                                            .LocalUserId = Players[1].User,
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
    TAV_P2P_ReceivePacketOptions Receive = {
        .ApiVersion = TAV_P2P_RECEIVEPACKET_API_LATEST, .LocalUserId = Players[1].User, .OutBufferSizeBytes = 63};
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
        Received =
            TAV_P2P_ReceivePacket(Receiver, &Receive, &From, &FromSocket, &Channel, Data, &Length) == TAV_Success;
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

int main(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoPlatformOptions();
    int Ok = 0;
    const int Opened = OpenPlayers(Count, Arguments, &Options, "First Game");
    if (Opened == 2)
        return 2;
    if (Opened == 0 && MeetInALobby())
        Ok = SayHello();
    ClosePlayers();
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
