/* tav_p2p.h: the P2P interface: packets between two users over socket connections, connection requests and
 * notifications, the NAT type, relay control, the local port range and the packet queues. */
#ifndef TAV_P2P_H
#define TAV_P2P_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_P2P_SOCKETID_API_LATEST 1
/* Room for 32 characters and the terminating NUL. */
#define TAV_P2P_SOCKETID_SOCKETNAME_SIZE 33

/* One logical connection between two users: ApiVersion 1, Name 1 to 32 of A-Z a-z 0-9 space + - . = _ and a NUL.
 * Names compare without regard to ASCII case. */
typedef struct TAV_P2P_SocketId
{
    /* TAV_P2P_SOCKETID_API_LATEST. */
    int32_t ApiVersion;
    /* The socket name, NUL-terminated. */
    char Name[TAV_P2P_SOCKETID_SOCKETNAME_SIZE];
} TAV_P2P_SocketId;

/* The kind of NAT the local network sits behind, as far as detection found out. */
typedef int32_t TAV_ENatType;
enum TAV_ENatType_Values
{
    TAV_NAT_Unknown = 0,
    TAV_NAT_Open = 1,
    TAV_NAT_Moderate = 2,
    TAV_NAT_Strict = 3
};

/* Whether connections may go, or must go, through relay servers. */
typedef int32_t TAV_ERelayControl;
enum TAV_ERelayControl_Values
{
    TAV_RC_NoRelays = 0,
    TAV_RC_AllowRelays = 1,
    TAV_RC_ForceRelays = 2
};

/* How a packet travels: 0 unreliable and unordered, 1 reliable and unordered, 2 reliable and ordered. */
typedef int32_t TAV_EPacketReliability;
enum TAV_EPacketReliability_Values
{
    TAV_PR_UnreliableUnordered = 0,
    TAV_PR_ReliableUnordered = 1,
    TAV_PR_ReliableOrdered = 2
};

/* Whether an established connection is new or came back after an interruption. */
typedef int32_t TAV_EConnectionEstablishedType;
enum TAV_EConnectionEstablishedType_Values
{
    TAV_CET_NewConnection = 0,
    TAV_CET_Reconnection = 1
};

/* How an established connection reaches the other user. */
typedef int32_t TAV_ENetworkConnectionType;
enum TAV_ENetworkConnectionType_Values
{
    TAV_NCT_NoConnection = 0,
    TAV_NCT_DirectConnection = 1,
    TAV_NCT_RelayedConnection = 2
};

/* Why a connection closed. */
typedef int32_t TAV_EConnectionClosedReason;
enum TAV_EConnectionClosedReason_Values
{
    TAV_CCR_Unknown = 0,
    TAV_CCR_ClosedLocally = 1,
    TAV_CCR_ClosedRemotely = 2,
    TAV_CCR_TimedOut = 3,
    TAV_CCR_TooManyConnections = 4,
    TAV_CCR_InvalidMessage = 5,
    TAV_CCR_ConnectionFailed = 7,
    TAV_CCR_ConnectionClosed = 8,
    TAV_CCR_NegotiationError = 9,
    TAV_CCR_UnexpectedError = 10
};

/* Packets of at most 1200 bytes with options version 1, 1170 bytes from version 2. */
#define TAV_P2P_MAX_PACKET_SIZE 1170
#define TAV_P2P_MAX_PACKET_SIZE_V1 1200 /* The largest packet with options version 1. */

/* ---- Packets ---------------------------------------------------------------------------------------------------- */

#define TAV_P2P_SENDPACKET_API_LATEST 3
/* Input of TAV_P2P_SendPacket; read during the call only. */
typedef struct TAV_P2P_SendPacketOptions
{
    /* 1 to 3 */
    int32_t ApiVersion;
    /* The sending local user. */
    TAV_ProductUserId LocalUserId;
    /* May equal LocalUserId. */
    TAV_ProductUserId RemoteUserId;
    /* The connection's socket. */
    const TAV_P2P_SocketId* SocketId;
    /* Channel number 0 to 255, carried with the packet. */
    uint8_t Channel;
    /* Payload length. */
    uint32_t DataLengthBytes;
    /* May be null only when DataLengthBytes is 0. */
    const void* Data;
    /* Keep the packet until the connection is established instead of dropping it. */
    TAV_Bool bQueueUntilConnected;
    /* Version 2: a TAV_EPacketReliability value; version 1 uses the configured default. */
    TAV_EPacketReliability Reliability;
    /* Version 3: never open or accept a connection for this packet. */
    TAV_Bool bRequireOpenConnection;
} TAV_P2P_SendPacketOptions;

#define TAV_P2P_GETNEXTRECEIVEDPACKETSIZE_API_LATEST 2
/* Input of TAV_P2P_GetNextReceivedPacketSize; read during the call only. */
typedef struct TAV_P2P_GetNextReceivedPacketSizeOptions
{
    /* 1 to 2 */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
    /* Version 2: one channel only; null means any channel. */
    const uint8_t* ChannelFilter;
} TAV_P2P_GetNextReceivedPacketSizeOptions;

#define TAV_P2P_RECEIVEPACKET_API_LATEST 2
/* Input of TAV_P2P_ReceivePacket; read during the call only. */
typedef struct TAV_P2P_ReceivePacketOptions
{
    /* 1 to 2 */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
    /* The game's buffer capacity: a longer packet is cut to it and still taken. */
    uint32_t OutBufferSizeBytes;
    /* Version 2: one channel only; null means any channel. */
    const uint8_t* ChannelFilter;
} TAV_P2P_ReceivePacketOptions;

/* ---- Connection requests and notifications ---------------------------------------------------------------------- */

/* The AddNotify records' socket id: null or an empty name listens on all sockets. */
#define TAV_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST 1
/* Input of TAV_P2P_AddNotifyPeerConnectionRequest; read during the call only. */
typedef struct TAV_P2P_AddNotifyPeerConnectionRequestOptions
{
    /* TAV_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* Null or empty name: all sockets. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_AddNotifyPeerConnectionRequestOptions;

/* What the callback of TAV_P2P_AddNotifyPeerConnectionRequest receives; valid only during the callback. */
typedef struct TAV_P2P_PeerConnectionRequestInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The remote user id. */
    TAV_ProductUserId RemoteUserId;
    /* Valid only during the call. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_PeerConnectionRequestInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_P2P_AddNotifyPeerConnectionRequest; the record is valid only during the call. */
typedef void (*TAV_P2P_OnIncomingConnectionRequestCallback)(const TAV_P2P_PeerConnectionRequestInfo* Data);

#define TAV_P2P_ADDNOTIFYPEERCONNECTIONESTABLISHED_API_LATEST 1
/* Input of TAV_P2P_AddNotifyPeerConnectionEstablished; read during the call only. */
typedef struct TAV_P2P_AddNotifyPeerConnectionEstablishedOptions
{
    /* TAV_P2P_ADDNOTIFYPEERCONNECTIONESTABLISHED_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* Null or empty name: all sockets. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_AddNotifyPeerConnectionEstablishedOptions;

/* What the callback of TAV_P2P_AddNotifyPeerConnectionEstablished receives; valid only during the callback. */
typedef struct TAV_P2P_PeerConnectionEstablishedInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The remote user id. */
    TAV_ProductUserId RemoteUserId;
    /* The socket id. */
    const TAV_P2P_SocketId* SocketId;
    /* Int32: 0 TAV_CET_NewConnection, 1 TAV_CET_Reconnection. */
    TAV_EConnectionEstablishedType ConnectionType;
    /* Int32: 0 TAV_NCT_NoConnection, 1 TAV_NCT_DirectConnection, 2 TAV_NCT_RelayedConnection. */
    TAV_ENetworkConnectionType NetworkType;
} TAV_P2P_PeerConnectionEstablishedInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_P2P_AddNotifyPeerConnectionEstablished; the record is valid only during the call. */
typedef void (*TAV_P2P_OnPeerConnectionEstablishedCallback)(const TAV_P2P_PeerConnectionEstablishedInfo* Data);

#define TAV_P2P_ADDNOTIFYPEERCONNECTIONINTERRUPTED_API_LATEST 1
/* Input of TAV_P2P_AddNotifyPeerConnectionInterrupted; read during the call only. */
typedef struct TAV_P2P_AddNotifyPeerConnectionInterruptedOptions
{
    /* TAV_P2P_ADDNOTIFYPEERCONNECTIONINTERRUPTED_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* Null or empty name: all sockets. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_AddNotifyPeerConnectionInterruptedOptions;

/* What the callback of TAV_P2P_AddNotifyPeerConnectionInterrupted receives; valid only during the callback. */
typedef struct TAV_P2P_PeerConnectionInterruptedInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The remote user id. */
    TAV_ProductUserId RemoteUserId;
    /* The socket id. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_PeerConnectionInterruptedInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_P2P_AddNotifyPeerConnectionInterrupted; the record is valid only during the call. */
typedef void (*TAV_P2P_OnPeerConnectionInterruptedCallback)(const TAV_P2P_PeerConnectionInterruptedInfo* Data);

#define TAV_P2P_ADDNOTIFYPEERCONNECTIONCLOSED_API_LATEST 1
/* Input of TAV_P2P_AddNotifyPeerConnectionClosed; read during the call only. */
typedef struct TAV_P2P_AddNotifyPeerConnectionClosedOptions
{
    /* TAV_P2P_ADDNOTIFYPEERCONNECTIONCLOSED_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* Null or empty name: all sockets. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_AddNotifyPeerConnectionClosedOptions;

/* What the callback of TAV_P2P_AddNotifyPeerConnectionClosed receives; valid only during the callback. */
typedef struct TAV_P2P_PeerConnectionClosedInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The remote user id. */
    TAV_ProductUserId RemoteUserId;
    /* The socket id. */
    const TAV_P2P_SocketId* SocketId;
    /* Int32 close reason; gives the values and their log names; 1 is ClosedLocally. */
    TAV_EConnectionClosedReason Reason;
} TAV_P2P_PeerConnectionClosedInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of TAV_P2P_AddNotifyPeerConnectionClosed;
 * the record is valid only during the call. */
typedef void (*TAV_P2P_OnRemoteConnectionClosedCallback)(const TAV_P2P_PeerConnectionClosedInfo* Data);

#define TAV_P2P_ACCEPTCONNECTION_API_LATEST 1
/* Input of TAV_P2P_AcceptConnection; read during the call only. */
typedef struct TAV_P2P_AcceptConnectionOptions
{
    /* TAV_P2P_ACCEPTCONNECTION_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The remote user id. */
    TAV_ProductUserId RemoteUserId;
    /* The socket id. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_AcceptConnectionOptions;

#define TAV_P2P_CLOSECONNECTION_API_LATEST 1
/* Input of TAV_P2P_CloseConnection; read during the call only. */
typedef struct TAV_P2P_CloseConnectionOptions
{
    /* TAV_P2P_CLOSECONNECTION_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The remote user id. */
    TAV_ProductUserId RemoteUserId;
    /* The socket id. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_CloseConnectionOptions;

#define TAV_P2P_CLOSECONNECTIONS_API_LATEST 1
/* Input of TAV_P2P_CloseConnections; read during the call only. */
typedef struct TAV_P2P_CloseConnectionsOptions
{
    /* TAV_P2P_CLOSECONNECTIONS_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The socket id. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_CloseConnectionsOptions;

#define TAV_P2P_QUERYNATTYPE_API_LATEST 1
/* Input of TAV_P2P_QueryNATType; read during the call only. */
typedef struct TAV_P2P_QueryNATTypeOptions
{
    /* TAV_P2P_QUERYNATTYPE_API_LATEST. */
    int32_t ApiVersion;
} TAV_P2P_QueryNATTypeOptions;

/* What the callback of TAV_P2P_QueryNATType receives; valid only during the callback. */
typedef struct TAV_P2P_QueryNATTypeInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* TAV_NAT_Unknown when none was found. */
    TAV_ENatType NATType;
} TAV_P2P_QueryNATTypeInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_P2P_QueryNATType completes; the record is valid only
 * during the call. */
typedef void (*TAV_P2P_OnQueryNATTypeCompleteCallback)(const TAV_P2P_QueryNATTypeInfo* Data);

/* ---- Settings and queue control --------------------------------------------------------------------------------- */

#define TAV_P2P_GETNATTYPE_API_LATEST 1
/* Input of TAV_P2P_GetNATType; read during the call only. */
typedef struct TAV_P2P_GetNATTypeOptions
{
    /* TAV_P2P_GETNATTYPE_API_LATEST. */
    int32_t ApiVersion;
} TAV_P2P_GetNATTypeOptions;

#define TAV_P2P_SETRELAYCONTROL_API_LATEST 1
/* Input of TAV_P2P_SetRelayControl; read during the call only. */
typedef struct TAV_P2P_SetRelayControlOptions
{
    /* TAV_P2P_SETRELAYCONTROL_API_LATEST. */
    int32_t ApiVersion;
    /* The relay control. */
    TAV_ERelayControl RelayControl;
} TAV_P2P_SetRelayControlOptions;

#define TAV_P2P_GETRELAYCONTROL_API_LATEST 1
/* Input of TAV_P2P_GetRelayControl; read during the call only. */
typedef struct TAV_P2P_GetRelayControlOptions
{
    /* TAV_P2P_GETRELAYCONTROL_API_LATEST. */
    int32_t ApiVersion;
} TAV_P2P_GetRelayControlOptions;

#define TAV_P2P_SETPORTRANGE_API_LATEST 1
/* Input of TAV_P2P_SetPortRange; read during the call only. */
typedef struct TAV_P2P_SetPortRangeOptions
{
    /* TAV_P2P_SETPORTRANGE_API_LATEST. */
    int32_t ApiVersion;
    /* 0 with 0 additional ports: ephemeral ports. */
    uint16_t Port;
    /* Port + MaxAdditionalPortsToTry must not pass 65535. */
    uint16_t MaxAdditionalPortsToTry;
} TAV_P2P_SetPortRangeOptions;

#define TAV_P2P_GETPORTRANGE_API_LATEST 1
/* Input of TAV_P2P_GetPortRange; read during the call only. */
typedef struct TAV_P2P_GetPortRangeOptions
{
    /* TAV_P2P_GETPORTRANGE_API_LATEST. */
    int32_t ApiVersion;
} TAV_P2P_GetPortRangeOptions;

/* A maximum of 0 removes that side's limit. */
#define TAV_P2P_SETPACKETQUEUESIZE_API_LATEST 1
/* Input of TAV_P2P_SetPacketQueueSize; read during the call only. */
typedef struct TAV_P2P_SetPacketQueueSizeOptions
{
    /* TAV_P2P_SETPACKETQUEUESIZE_API_LATEST. */
    int32_t ApiVersion;
    /* The incoming packet queue max size bytes. */
    uint64_t IncomingPacketQueueMaxSizeBytes;
    /* The outgoing packet queue max size bytes. */
    uint64_t OutgoingPacketQueueMaxSizeBytes;
} TAV_P2P_SetPacketQueueSizeOptions;

#define TAV_P2P_GETPACKETQUEUEINFO_API_LATEST 1
/* Input of TAV_P2P_GetPacketQueueInfo; read during the call only. */
typedef struct TAV_P2P_GetPacketQueueInfoOptions
{
    /* TAV_P2P_GETPACKETQUEUEINFO_API_LATEST. */
    int32_t ApiVersion;
} TAV_P2P_GetPacketQueueInfoOptions;

/* Sizes are charged sizes (payload plus per-packet overhead); counts are packets. */
typedef struct TAV_P2P_PacketQueueInfo
{
    /* The incoming packet queue max size bytes. */
    uint64_t IncomingPacketQueueMaxSizeBytes;
    /* The incoming packet queue current size bytes. */
    uint64_t IncomingPacketQueueCurrentSizeBytes;
    /* The incoming packet queue current packet count. */
    uint64_t IncomingPacketQueueCurrentPacketCount;
    /* The outgoing packet queue max size bytes. */
    uint64_t OutgoingPacketQueueMaxSizeBytes;
    /* The outgoing packet queue current size bytes. */
    uint64_t OutgoingPacketQueueCurrentSizeBytes;
    /* The outgoing packet queue current packet count. */
    uint64_t OutgoingPacketQueueCurrentPacketCount;
} TAV_P2P_PacketQueueInfo;

#define TAV_P2P_ADDNOTIFYINCOMINGPACKETQUEUEFULL_API_LATEST 1
/* Input of TAV_P2P_AddNotifyIncomingPacketQueueFull; read during the call only. */
typedef struct TAV_P2P_AddNotifyIncomingPacketQueueFullOptions
{
    /* TAV_P2P_ADDNOTIFYINCOMINGPACKETQUEUEFULL_API_LATEST. */
    int32_t ApiVersion;
} TAV_P2P_AddNotifyIncomingPacketQueueFullOptions;

/* What the callback of TAV_P2P_AddNotifyIncomingPacketQueueFull receives; valid only during the callback. */
typedef struct TAV_P2P_IncomingPacketQueueFullInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The incoming maximum. */
    uint64_t PacketQueueMaxSizeBytes;
    /* The incoming size. */
    uint64_t PacketQueueCurrentSizeBytes;
    /* Local user the packet is for. */
    TAV_ProductUserId NewPacketLocalUserId;
    /* Its channel (followed by three zero bytes). */
    uint8_t NewPacketChannel;
    /* The packet's charge: payload + 80. */
    uint32_t NewPacketSizeBytes;
} TAV_P2P_IncomingPacketQueueFullInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_P2P_AddNotifyIncomingPacketQueueFull; the record is valid only during the call. */
typedef void (*TAV_P2P_OnIncomingPacketQueueFullCallback)(const TAV_P2P_IncomingPacketQueueFullInfo* Data);

#define TAV_P2P_CLEARPACKETQUEUE_API_LATEST 1
/* Input of TAV_P2P_ClearPacketQueue; read during the call only. */
typedef struct TAV_P2P_ClearPacketQueueOptions
{
    /* TAV_P2P_CLEARPACKETQUEUE_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The remote user id. */
    TAV_ProductUserId RemoteUserId;
    /* The socket id. */
    const TAV_P2P_SocketId* SocketId;
} TAV_P2P_ClearPacketQueueOptions;

/* ---- Functions -------------------------------------------------------------------------------------------------- */

/* Sends one packet to the remote user on a socket and channel, opening the connection first when there is none (the
 * other side accepts it). Queued or sent during the call; TAV_Success says it was taken, not delivered. */
TAV_API TAV_EResult TAV_P2P_SendPacket(TAV_HP2P Handle, const TAV_P2P_SendPacketOptions* Options);
/* Writes the size of the next packet waiting for the local user; TAV_NotFound when none waits. */
TAV_API TAV_EResult TAV_P2P_GetNextReceivedPacketSize(TAV_HP2P Handle,
                                                      const TAV_P2P_GetNextReceivedPacketSizeOptions* Options,
                                                      uint32_t* OutNextPacketSizeBytes);
/* Takes the next packet waiting for the local user into the game's buffer, with its sender, socket and channel;
 * TAV_NotFound when none waits. Packets arrive during TAV_Platform_Tick. */
TAV_API TAV_EResult TAV_P2P_ReceivePacket(TAV_HP2P Handle, const TAV_P2P_ReceivePacketOptions* Options,
                                          TAV_ProductUserId* OutRemoteUserId, TAV_P2P_SocketId* OutSocketId,
                                          uint8_t* OutChannel, void* OutData, uint32_t* OutDataLengthBytes);
/* Registers a callback that fires, from TAV_Platform_Tick, when a remote user asks to connect on the socket; accept
 * with TAV_P2P_AcceptConnection. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_P2P_AddNotifyPeerConnectionRequest(
    TAV_HP2P Handle, const TAV_P2P_AddNotifyPeerConnectionRequestOptions* Options, void* ClientData,
    TAV_P2P_OnIncomingConnectionRequestCallback ConnectionRequestHandler);
/* Removes the registration that TAV_P2P_AddNotifyPeerConnectionRequest returned; its callback fires no more. */
TAV_API void TAV_P2P_RemoveNotifyPeerConnectionRequest(TAV_HP2P Handle, TAV_NotificationId NotificationId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a connection on the socket is established or re-
 * established. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_P2P_AddNotifyPeerConnectionEstablished(
    TAV_HP2P Handle, const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions* Options, void* ClientData,
    TAV_P2P_OnPeerConnectionEstablishedCallback ConnectionEstablishedHandler);
/* Removes the registration that TAV_P2P_AddNotifyPeerConnectionEstablished returned; its callback fires no more. */
TAV_API void TAV_P2P_RemoveNotifyPeerConnectionEstablished(TAV_HP2P Handle, TAV_NotificationId NotificationId);
/* Registers a callback that fires, from TAV_Platform_Tick, when an established connection is interrupted and the
 * library tries to bring it back. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_P2P_AddNotifyPeerConnectionInterrupted(
    TAV_HP2P Handle, const TAV_P2P_AddNotifyPeerConnectionInterruptedOptions* Options, void* ClientData,
    TAV_P2P_OnPeerConnectionInterruptedCallback ConnectionInterruptedHandler);
/* Removes the registration that TAV_P2P_AddNotifyPeerConnectionInterrupted returned; its callback fires no more. */
TAV_API void TAV_P2P_RemoveNotifyPeerConnectionInterrupted(TAV_HP2P Handle, TAV_NotificationId NotificationId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a connection on the socket closes, with the reason.
 * The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_P2P_AddNotifyPeerConnectionClosed(
    TAV_HP2P Handle, const TAV_P2P_AddNotifyPeerConnectionClosedOptions* Options, void* ClientData,
    TAV_P2P_OnRemoteConnectionClosedCallback ConnectionClosedHandler);
/* Removes the registration that TAV_P2P_AddNotifyPeerConnectionClosed returned; its callback fires no more. */
TAV_API void TAV_P2P_RemoveNotifyPeerConnectionClosed(TAV_HP2P Handle, TAV_NotificationId NotificationId);
/* Accepts connections from the remote user on the socket (a request now, or one to come). */
TAV_API TAV_EResult TAV_P2P_AcceptConnection(TAV_HP2P Handle, const TAV_P2P_AcceptConnectionOptions* Options);
/* Closes the connection with the remote user on the socket, or refuses its pending request; its queued packets are
 * dropped. */
TAV_API TAV_EResult TAV_P2P_CloseConnection(TAV_HP2P Handle, const TAV_P2P_CloseConnectionOptions* Options);
/* Closes every connection of the local user on the socket. */
TAV_API TAV_EResult TAV_P2P_CloseConnections(TAV_HP2P Handle, const TAV_P2P_CloseConnectionsOptions* Options);
/* Finds out the local network's NAT type through the configured STUN servers; the callback fires on a later tick. */
TAV_API void TAV_P2P_QueryNATType(TAV_HP2P Handle, const TAV_P2P_QueryNATTypeOptions* Options, void* ClientData,
                                  TAV_P2P_OnQueryNATTypeCompleteCallback CompletionDelegate);
/* Writes the NAT type the last TAV_P2P_QueryNATType found; TAV_NotFound before one completed. */
TAV_API TAV_EResult TAV_P2P_GetNATType(TAV_HP2P Handle, const TAV_P2P_GetNATTypeOptions* Options,
                                       TAV_ENatType* OutNATType);
/* Sets whether new connections may, must or must not use relay servers. */
TAV_API TAV_EResult TAV_P2P_SetRelayControl(TAV_HP2P Handle, const TAV_P2P_SetRelayControlOptions* Options);
/* Writes the relay setting in use. */
TAV_API TAV_EResult TAV_P2P_GetRelayControl(TAV_HP2P Handle, const TAV_P2P_GetRelayControlOptions* Options,
                                            TAV_ERelayControl* OutRelayControl);
/* Sets the first local UDP port connections try and how many more after it. */
TAV_API TAV_EResult TAV_P2P_SetPortRange(TAV_HP2P Handle, const TAV_P2P_SetPortRangeOptions* Options);
/* Writes the local port range in use. */
TAV_API TAV_EResult TAV_P2P_GetPortRange(TAV_HP2P Handle, const TAV_P2P_GetPortRangeOptions* Options, uint16_t* OutPort,
                                         uint16_t* OutNumAdditionalPortsToTry);
/* Sets the most bytes the incoming and outgoing packet queues may hold. */
TAV_API TAV_EResult TAV_P2P_SetPacketQueueSize(TAV_HP2P Handle, const TAV_P2P_SetPacketQueueSizeOptions* Options);
/* Writes the limits and current contents of the packet queues. */
TAV_API TAV_EResult TAV_P2P_GetPacketQueueInfo(TAV_HP2P Handle, const TAV_P2P_GetPacketQueueInfoOptions* Options,
                                               TAV_P2P_PacketQueueInfo* OutPacketQueueInfo);
/* Registers a callback that fires, from TAV_Platform_Tick, when the incoming queue is full and a packet would be
 * dropped. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_P2P_AddNotifyIncomingPacketQueueFull(
    TAV_HP2P Handle, const TAV_P2P_AddNotifyIncomingPacketQueueFullOptions* Options, void* ClientData,
    TAV_P2P_OnIncomingPacketQueueFullCallback IncomingPacketQueueFullHandler);
/* Removes the registration that TAV_P2P_AddNotifyIncomingPacketQueueFull returned; its callback fires no more. */
TAV_API void TAV_P2P_RemoveNotifyIncomingPacketQueueFull(TAV_HP2P Handle, TAV_NotificationId NotificationId);
/* Drops the queued packets between the local and the remote user on the socket. */
TAV_API TAV_EResult TAV_P2P_ClearPacketQueue(TAV_HP2P Handle, const TAV_P2P_ClearPacketQueueOptions* Options);

#endif /* TAV_P2P_H */
