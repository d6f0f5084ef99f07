/* A game module that links the library, as a launcher or an editor loads a game and unloads it again: two players
   of the documentation examples log in, meet in a voice lobby, hear each other, open peer-to-peer, and leave. Its
   state is plain C data, so that a notification the library sends while it is being unloaded with it (the release
   of platforms the game left) finds it whole. UnloadVoiceChild drives it. */
/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

#define VOICE_LOBBY "unload-voice-lobby"

static char RoomNames[2][256];
/* Whether player Index heard the other player speak. */
static int Heard[2];
static int PeersConnected;
static TAV_P2P_SocketId GameSocket = {TAV_P2P_SOCKETID_API_LATEST, "unload"};

/* Ticks until Done(), at most two minutes (a guard against a hang, not a pause). */
static int TickUntil(int (*Done)(void))
{
    int Tick;
    for (Tick = 0; Tick < 12000 && !Done(); ++Tick)
        TickBoth();
    return Done();
}

static int RoomConnected(int Index)
{
    TAV_Lobby_IsRTCRoomConnectedOptions Options = {.ApiVersion = TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST,
                                                   .LobbyId = VOICE_LOBBY,
                                                   .LocalUserId = Players[Index].User};
    TAV_Bool Connected = TAV_FALSE;
    return TAV_Lobby_IsRTCRoomConnected(TAV_Platform_GetLobbyInterface(Players[Index].Platform), &Options,
                                        &Connected) == TAV_Success &&
           Connected;
}

static int BothRoomsConnected(void)
{
    return RoomConnected(0) && RoomConnected(1);
}

static int BothHeard(void)
{
    return Heard[0] && Heard[1];
}

static void OnParticipantUpdated(const TAV_RTCAudio_ParticipantUpdatedCallbackInfo* Info)
{
    const int Index = (int)(intptr_t)Info->ClientData;
    if (Info->bSpeaking && Info->ParticipantId == Players[1 - Index].User)
        Heard[Index] = 1;
}

static void OnPeerEstablished(const TAV_P2P_PeerConnectionEstablishedInfo* Info)
{
    (void)Info;
    ++PeersConnected;
}

static void OnPeerRequest(const TAV_P2P_PeerConnectionRequestInfo* Info)
{
    (void)Info;
}

int VoiceGameOpen(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoRtcPlatformOptions();
    memset(Heard, 0, sizeof Heard);
    PeersConnected = 0;
    return OpenPlayers(Count, Arguments, &Options, "Unload Voice");
}

/* Player Index watches the other speak in the lobby's room, from before the room connects. */
static int WatchTheRoom(int Index)
{
    const TAV_Lobby_GetRTCRoomNameOptions Name = {
        .ApiVersion = TAV_LOBBY_GETRTCROOMNAME_API_LATEST, .LobbyId = VOICE_LOBBY, .LocalUserId = Players[Index].User};
    int32_t Length = (int32_t)sizeof RoomNames[Index];
    TAV_HRTCAudio Audio = TAV_RTC_GetAudioInterface(TAV_Platform_GetRTCInterface(Players[Index].Platform));
    TAV_RTCAudio_AddNotifyParticipantUpdatedOptions Updated = {.ApiVersion =
                                                                   TAV_RTCAUDIO_ADDNOTIFYPARTICIPANTUPDATED_API_LATEST,
                                                               .LocalUserId = Players[Index].User,
                                                               .RoomName = RoomNames[Index]};
    return TAV_Lobby_GetRTCRoomName(TAV_Platform_GetLobbyInterface(Players[Index].Platform), &Name, RoomNames[Index],
                                    &Length) == TAV_Success &&
           TAV_RTCAudio_AddNotifyParticipantUpdated(Audio, &Updated, (void*)(intptr_t)Index, &OnParticipantUpdated) !=
               0;
}

/* Player1 makes the voice lobby, player2 joins; both rooms connected. */
int VoiceGameMeet(void)
{
    const TAV_Lobby_LocalRTCOptions Devices = {.ApiVersion = TAV_LOBBY_LOCALRTCOPTIONS_API_LATEST};
    TAV_Lobby_CreateLobbyOptions Create = {.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST,
                                           .LocalUserId = Players[0].User,
                                           .MaxMembers = 4,
                                           .PermissionLevel = TAV_LPL_PUBLICADVERTISED,
                                           .bInvitesAllowed = TAV_TRUE,
                                           .BucketId = "demo:voice",
                                           .bEnableRTCRoom = TAV_TRUE,
                                           .LocalRTCOptions = &Devices,
                                           .LobbyId = VOICE_LOBBY};
    TAV_Lobby_JoinLobbyByIdOptions Join = {.ApiVersion = TAV_LOBBY_JOINLOBBYBYID_API_LATEST,
                                           .LobbyId = VOICE_LOBBY,
                                           .LocalUserId = Players[1].User,
                                           .LocalRTCOptions = &Devices};
    TAV_Lobby_CreateLobby(TAV_Platform_GetLobbyInterface(Players[0].Platform), &Create, &Players[0], &OnLobby);
    if (Wait(&Players[0]) != TAV_Success || !WatchTheRoom(0))
        return 0;
    TAV_Lobby_JoinLobbyById(TAV_Platform_GetLobbyInterface(Players[1].Platform), &Join, &Players[1], &OnLobby);
    return Wait(&Players[1]) == TAV_Success && WatchTheRoom(1) && TickUntil(&BothRoomsConnected);
}

/* Each player hears the other speak (both capture devices play the run's tone). */
int VoiceGameHearBothWays(void)
{
    return TickUntil(&BothHeard);
}

static int Received[2];

static int BothConnectedAndReceived(void)
{
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        TAV_P2P_ReceivePacketOptions Options = {.ApiVersion = TAV_P2P_RECEIVEPACKET_API_LATEST,
                                                .LocalUserId = Players[Index].User,
                                                .OutBufferSizeBytes = 64};
        TAV_ProductUserId From = NULL;
        TAV_P2P_SocketId Socket;
        uint8_t Channel = 0;
        char Data[64];
        uint32_t Length = 0;
        while (TAV_P2P_ReceivePacket(TAV_Platform_GetP2PInterface(Players[Index].Platform), &Options, &From, &Socket,
                                     &Channel, Data, &Length) == TAV_Success)
            ++Received[Index];
    }
    return Received[0] > 0 && Received[1] > 0 && PeersConnected >= 2;
}

/* Both players accept the other on the game's socket and a packet goes each way. */
int VoiceGameOpenPeerToPeer(void)
{
    int Index;
    Received[0] = Received[1] = 0;
    for (Index = 0; Index < 2; ++Index)
    {
        TAV_HP2P P2P = TAV_Platform_GetP2PInterface(Players[Index].Platform);
        const TAV_P2P_AddNotifyPeerConnectionRequestOptions Request = {
            .ApiVersion = TAV_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST,
            .LocalUserId = Players[Index].User,
            .SocketId = &GameSocket};
        const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions Established = {
            .ApiVersion = TAV_P2P_ADDNOTIFYPEERCONNECTIONESTABLISHED_API_LATEST,
            .LocalUserId = Players[Index].User,
            .SocketId = &GameSocket};
        const TAV_P2P_AcceptConnectionOptions Accept = {.ApiVersion = TAV_P2P_ACCEPTCONNECTION_API_LATEST,
                                                        .LocalUserId = Players[Index].User,
                                                        .RemoteUserId = Players[1 - Index].User,
                                                        .SocketId = &GameSocket};
        TAV_P2P_AddNotifyPeerConnectionRequest(P2P, &Request, NULL, &OnPeerRequest);
        TAV_P2P_AddNotifyPeerConnectionEstablished(P2P, &Established, NULL, &OnPeerEstablished);
        if (TAV_P2P_AcceptConnection(P2P, &Accept) != TAV_Success)
            return 0;
    }
    for (Index = 0; Index < 2; ++Index)
    {
        const char Data[] = "hello";
        const TAV_P2P_SendPacketOptions Send = {.ApiVersion = TAV_P2P_SENDPACKET_API_LATEST,
                                                .LocalUserId = Players[Index].User,
                                                .RemoteUserId = Players[1 - Index].User,
                                                .SocketId = &GameSocket,
                                                .DataLengthBytes = sizeof Data,
                                                .Data = Data,
                                                .bQueueUntilConnected = TAV_TRUE,
                                                .Reliability = TAV_PR_ReliableOrdered};
        if (TAV_P2P_SendPacket(TAV_Platform_GetP2PInterface(Players[Index].Platform), &Send) != TAV_Success)
            return 0;
    }
    return TickUntil(&BothConnectedAndReceived);
}

/* Both leave the lobby, log out, release their platforms and shut the library down. */
int VoiceGameClose(void)
{
    int Index;
    for (Index = 1; Index >= 0; --Index)
    {
        const TAV_Lobby_LeaveLobbyOptions Leave = {
            .ApiVersion = TAV_LOBBY_LEAVELOBBY_API_LATEST, .LocalUserId = Players[Index].User, .LobbyId = VOICE_LOBBY};
        TAV_Lobby_LeaveLobby(TAV_Platform_GetLobbyInterface(Players[Index].Platform), &Leave, &Players[Index],
                             &OnLobby);
        if (Wait(&Players[Index]) != TAV_Success)
            return 0;
    }
    for (Index = 0; Index < 2; ++Index)
    {
        const TAV_Auth_LogoutOptions Logout = {.ApiVersion = TAV_AUTH_LOGOUT_API_LATEST,
                                               .LocalUserId = Players[Index].Account};
        TAV_Auth_Logout(TAV_Platform_GetAuthInterface(Players[Index].Platform), &Logout, &Players[Index], &OnLogout);
        if (Wait(&Players[Index]) != TAV_Success)
            return 0;
    }
    TAV_Platform_Release(Players[0].Platform);
    TAV_Platform_Release(Players[1].Platform);
    return TAV_Shutdown() == TAV_Success;
}
