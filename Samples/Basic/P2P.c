/* P2P: player1 sends "hello" to player2 on socket "Game"; player2's listener accepts the request and player2 reads
 * the packet, with how the connection was made and how long it took to open. Then player1 asks for its NAT type
 * and closes the connection. */
#include <stdio.h>

#include "Sample.h"

static const char* ConnectionTypeName(TAV_EConnectionEstablishedType Type)
{
    return Type == TAV_CET_NewConnection ? "new connection" : Type == TAV_CET_Reconnection ? "reconnection" : "?";
}

static const char* NetworkTypeName(TAV_ENetworkConnectionType Type)
{
    static const char* const Names[] = {"no connection", "direct", "relayed"};
    return Type >= 0 && Type <= 2 ? Names[Type] : "?";
}

static const char* NatTypeName(TAV_ENatType Type)
{
    static const char* const Names[] = {"Unknown", "Open", "Moderate", "Strict"};
    return Type >= 0 && Type <= 3 ? Names[Type] : "?";
}

/* What player2's listeners heard, and when. */
typedef struct P2PEars
{
    TAV_HP2P Handle;
    int bEstablished;
    double EstablishedAt;
    TAV_EConnectionEstablishedType ConnectionType;
    TAV_ENetworkConnectionType NetworkType;
} P2PEars;

static void OnP2PRequest(const TAV_P2P_PeerConnectionRequestInfo* Info)
{
    P2PEars* Ears = (P2PEars*)Info->ClientData;
    TAV_P2P_AcceptConnectionOptions Accept = {.ApiVersion = TAV_P2P_ACCEPTCONNECTION_API_LATEST,
                                              .LocalUserId = Info->LocalUserId,
                                              .RemoteUserId = Info->RemoteUserId,
                                              .SocketId = Info->SocketId};
    const TAV_EResult Result = TAV_P2P_AcceptConnection(Ears->Handle, &Accept);
    SampleStep("P2P", Result == TAV_Success, "player2 accepts player1's request on socket %s: %s", Info->SocketId->Name,
               TAV_EResult_ToString(Result));
}

static void OnP2PEstablished(const TAV_P2P_PeerConnectionEstablishedInfo* Info)
{
    P2PEars* Ears = (P2PEars*)Info->ClientData;
    if (!Ears->bEstablished)
        Ears->EstablishedAt = SampleNow();
    Ears->bEstablished = 1;
    Ears->ConnectionType = Info->ConnectionType;
    Ears->NetworkType = Info->NetworkType;
}

static int NatDone;
static TAV_EResult NatResult;
static TAV_ENatType NatType;

static void OnNatType(const TAV_P2P_QueryNATTypeInfo* Info)
{
    NatDone = 1;
    NatResult = Info->ResultCode;
    NatType = Info->NATType;
}

void PrepareP2PFeature(SamplePlayer* Players)
{
    /* The P2P component hears its player's Connect login and subscribes to the signalling messages then, so the
     * other player's first connection request finds it listening; made after the login, the subscription would
     * still be on its way when the request arrives, which then waits for its resend. */
    Players[0].P2P = TAV_Platform_GetP2PInterface(Players[0].Platform);
    Players[1].P2P = TAV_Platform_GetP2PInterface(Players[1].Platform);
    if (Players[0].P2P && Players[1].P2P)
        SampleLine("P2P", "both players' P2P interfaces asked for before they log in");
    else
        SampleStep("P2P", 0, "no P2P interface for %s", Players[0].P2P ? "player2" : "player1");
}

static void QueryNatType(SamplePlayer* Players)
{
    TAV_P2P_QueryNATTypeOptions NatOptions = {.ApiVersion = TAV_P2P_QUERYNATTYPE_API_LATEST};
    int Tick;
    NatDone = 0;
    TAV_P2P_QueryNATType(Players[0].P2P, &NatOptions, NULL, &OnNatType);
    for (Tick = 0; Tick < 3000 && !NatDone; ++Tick)
        TickPlayers(Players, 2);
    SampleStep("P2P", NatDone && NatResult == TAV_Success, "player1's NAT type: %s (%s)",
               NatDone ? NatTypeName(NatType) : "?", NatDone ? TAV_EResult_ToString(NatResult) : "no answer");
}

void RunP2PFeature(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_P2P_SocketId Game = {.ApiVersion = TAV_P2P_SOCKETID_API_LATEST, .Name = "Game"};
    TAV_P2P_AddNotifyPeerConnectionRequestOptions RequestOptions = {
        .ApiVersion = TAV_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST, .SocketId = &Game};
    TAV_P2P_AddNotifyPeerConnectionEstablishedOptions EstablishedOptions = {
        .ApiVersion = TAV_P2P_ADDNOTIFYPEERCONNECTIONESTABLISHED_API_LATEST, .SocketId = &Game};
    TAV_P2P_SendPacketOptions SendOptions = {.ApiVersion = TAV_P2P_SENDPACKET_API_LATEST,
                                             .SocketId = &Game,
                                             .Channel = 0,
                                             .DataLengthBytes = 5,
                                             .Data = "hello",
                                             .bQueueUntilConnected = 1,
                                             .Reliability = TAV_PR_ReliableOrdered};
    TAV_P2P_ReceivePacketOptions ReceiveOptions = {.ApiVersion = TAV_P2P_RECEIVEPACKET_API_LATEST};
    TAV_P2P_CloseConnectionOptions CloseOptions = {.ApiVersion = TAV_P2P_CLOSECONNECTION_API_LATEST, .SocketId = &Game};
    P2PEars Ears = {.Handle = Players[1].P2P};
    TAV_NotificationId RequestId;
    TAV_NotificationId EstablishedId;
    TAV_ProductUserId From = NULL;
    TAV_P2P_SocketId FromSocket;
    uint8_t Channel = 0;
    char Data[64];
    uint32_t Length = 0;
    int Received = 0;
    double SentAt;
    double ReceivedAt = 0.0;
    TAV_EResult Result;
    int Tick;
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index] || !Players[Index].P2P)
        {
            SampleStep("P2P", 0, "skipped: %s has no %s", Players[Index].Name,
                       Users[Index] ? "P2P interface" : "product user");
            return;
        }
    }
    RequestOptions.LocalUserId = Users[1];
    RequestId = TAV_P2P_AddNotifyPeerConnectionRequest(Players[1].P2P, &RequestOptions, &Ears, &OnP2PRequest);
    EstablishedOptions.LocalUserId = Users[1];
    EstablishedId =
        TAV_P2P_AddNotifyPeerConnectionEstablished(Players[1].P2P, &EstablishedOptions, &Ears, &OnP2PEstablished);

    SendOptions.LocalUserId = Users[0];
    SendOptions.RemoteUserId = Users[1];
    SentAt = SampleNow();
    Result = TAV_P2P_SendPacket(Players[0].P2P, &SendOptions);
    SampleStep("P2P", Result == TAV_Success, "player1 sends \"hello\" on socket Game: %s",
               TAV_EResult_ToString(Result));
    ReceiveOptions.LocalUserId = Users[1];
    ReceiveOptions.OutBufferSizeBytes = sizeof(Data) - 1;
    for (Tick = 0; Tick < 3000 && !Received; ++Tick)
    {
        TickPlayers(Players, 2);
        Received = TAV_P2P_ReceivePacket(Players[1].P2P, &ReceiveOptions, &From, &FromSocket, &Channel, Data,
                                         &Length) == TAV_Success;
    }
    if (Received)
    {
        ReceivedAt = SampleNow();
        Data[Length] = '\0';
        SampleStep("P2P", From == Users[0], "player2 received \"%s\" from %s on socket %s, channel %u (%s, %s)", Data,
                   From == Users[0] ? "player1" : "another user", FromSocket.Name, (unsigned)Channel,
                   Ears.bEstablished ? ConnectionTypeName(Ears.ConnectionType) : "not established",
                   Ears.bEstablished ? NetworkTypeName(Ears.NetworkType) : "-");
        /* The request's resend comes after 5 s: a connection that took that long lost the first request. */
        SampleStep("P2P", Ears.bEstablished && Ears.EstablishedAt - SentAt < 3.0,
                   "the connection opened %.3f s after the first packet was sent, which arrived after %.3f s",
                   Ears.bEstablished ? Ears.EstablishedAt - SentAt : -1.0, ReceivedAt - SentAt);
    }
    else
    {
        SampleStep("P2P", 0, "player2 received nothing");
    }
    QueryNatType(Players);

    CloseOptions.LocalUserId = Users[0];
    CloseOptions.RemoteUserId = Users[1];
    Result = TAV_P2P_CloseConnection(Players[0].P2P, &CloseOptions);
    SampleStep("P2P", Result == TAV_Success, "player1 closes the connection: %s", TAV_EResult_ToString(Result));
    TAV_P2P_RemoveNotifyPeerConnectionRequest(Players[1].P2P, RequestId);
    TAV_P2P_RemoveNotifyPeerConnectionEstablished(Players[1].P2P, EstablishedId);
    SampleWorked("P2P", "\"hello\" from player1 to player2; the connection opened in %.3f s",
                 Ears.EstablishedAt - SentAt);
}
