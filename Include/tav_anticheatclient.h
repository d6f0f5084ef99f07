/* tav_anticheatclient.h: the AntiCheatClient interface: the game client's anti-cheat session with the protection
 * runtime, the messages it relays to the game server (client-server mode) or to the other players and the backend
 * (peer-to-peer mode), integrity violations, and message protection. */
#ifndef TAV_ANTICHEATCLIENT_H
#define TAV_ANTICHEATCLIENT_H

#include "tav_account_ids.h"
#include "tav_anticheatcommon.h"
#include "tav_common.h"
#include "tav_result.h"

/* A value the game chooses for each peer it registers (pointer-sized, opaque); 0 is never valid and the all-ones
 * value stands for the local player. */
typedef void* TAV_AntiCheatCommon_PeerHandle;
#define TAV_ANTICHEATCLIENT_PEER_SELF ((TAV_AntiCheatCommon_PeerHandle)(intptr_t)-1) /* The local player. */

/* How the session runs: through the game's own server, or among the players themselves. */
typedef int32_t TAV_EAntiCheatClientMode;
enum TAV_EAntiCheatClientMode_Values
{
    TAV_ACCM_Invalid = 0,
    TAV_ACCM_ClientServer = 1,
    TAV_ACCM_PeerToPeer = 2
};

/* What the runtime found wrong with the local client (passed through from the runtime). */
typedef int32_t TAV_EAntiCheatClientViolationType;
enum TAV_EAntiCheatClientViolationType_Values
{
    TAV_ACCVT_Invalid = 0,
    TAV_ACCVT_IntegrityCatalogNotFound = 1,
    TAV_ACCVT_IntegrityCatalogError = 2,
    TAV_ACCVT_InvalidGameBinary = 3,
    TAV_ACCVT_ForbiddenModuleLoaded = 4,
    TAV_ACCVT_CorruptedMemory = 5,
    TAV_ACCVT_ForbiddenToolDetected = 6,
    TAV_ACCVT_InternalAntiCheatViolation = 7,
    TAV_ACCVT_CorruptedNetworkMessageFlow = 8,
    TAV_ACCVT_VirtualMachineNotAllowed = 9,
    TAV_ACCVT_ForbiddenSystemConfiguration = 10
};

#define TAV_ANTICHEATCLIENT_ADDNOTIFYMESSAGETOSERVER_API_LATEST 1
#define TAV_ANTICHEATCLIENT_ADDNOTIFYMESSAGETOPEER_API_LATEST 1
#define TAV_ANTICHEATCLIENT_ADDNOTIFYPEERACTIONREQUIRED_API_LATEST 1
#define TAV_ANTICHEATCLIENT_ADDNOTIFYPEERAUTHSTATUSCHANGED_API_LATEST 1
#define TAV_ANTICHEATCLIENT_ADDNOTIFYCLIENTINTEGRITYVIOLATED_API_LATEST 1
/* Input of TAV_AntiCheatClient_AddNotifyMessageToServer; read during the call only (as the four below). */
typedef struct TAV_AntiCheatClient_AddNotifyMessageToServerOptions
{
    /* TAV_ANTICHEATCLIENT_ADDNOTIFYMESSAGETOSERVER_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatClient_AddNotifyMessageToServerOptions;
/* Input of TAV_AntiCheatClient_AddNotifyMessageToPeer. */
typedef struct TAV_AntiCheatClient_AddNotifyMessageToPeerOptions
{
    /* TAV_ANTICHEATCLIENT_ADDNOTIFYMESSAGETOPEER_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatClient_AddNotifyMessageToPeerOptions;
/* Input of TAV_AntiCheatClient_AddNotifyPeerActionRequired. */
typedef struct TAV_AntiCheatClient_AddNotifyPeerActionRequiredOptions
{
    /* TAV_ANTICHEATCLIENT_ADDNOTIFYPEERACTIONREQUIRED_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatClient_AddNotifyPeerActionRequiredOptions;
/* Input of TAV_AntiCheatClient_AddNotifyPeerAuthStatusChanged. */
typedef struct TAV_AntiCheatClient_AddNotifyPeerAuthStatusChangedOptions
{
    /* TAV_ANTICHEATCLIENT_ADDNOTIFYPEERAUTHSTATUSCHANGED_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatClient_AddNotifyPeerAuthStatusChangedOptions;
/* Input of TAV_AntiCheatClient_AddNotifyClientIntegrityViolated. */
typedef struct TAV_AntiCheatClient_AddNotifyClientIntegrityViolatedOptions
{
    /* TAV_ANTICHEATCLIENT_ADDNOTIFYCLIENTINTEGRITYVIOLATED_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatClient_AddNotifyClientIntegrityViolatedOptions;

/* A packet the game must send to its server; the bytes are valid only during the call. */
typedef struct TAV_AntiCheatClient_MessageToServerCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* Bytes. */
    const void* MessageData;
    /* Unsigned 32-bit. */
    uint32_t MessageDataLengthBytes;
} TAV_AntiCheatClient_MessageToServerCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each packet for the server. */
typedef void (*TAV_AntiCheatClient_OnMessageToServerCallback)(
    const TAV_AntiCheatClient_MessageToServerCallbackInfo* Data);

/* A packet the game must send to one peer; the bytes are valid only during the call. */
typedef struct TAV_AntiCheatClient_MessageToPeerCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The peer handle. */
    TAV_AntiCheatCommon_PeerHandle PeerHandle;
    /* The message data. */
    const void* MessageData;
    /* The message data length bytes. */
    uint32_t MessageDataLengthBytes;
} TAV_AntiCheatClient_MessageToPeerCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each packet for a peer. */
typedef void (*TAV_AntiCheatClient_OnMessageToPeerCallback)(const TAV_AntiCheatClient_MessageToPeerCallbackInfo* Data);

/* An action the game must take on a peer (or, for TAV_ANTICHEATCLIENT_PEER_SELF, on the local player); valid only
 * during the call. Details is UTF-8, never null. */
typedef struct TAV_AntiCheatClient_PeerActionRequiredCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The peer handle. */
    TAV_AntiCheatCommon_PeerHandle PeerHandle;
    /* 32-bit. */
    TAV_EAntiCheatCommonClientAction Action;
    /* 32-bit. */
    TAV_EAntiCheatCommonClientActionReason ActionReason;
    /* NUL-terminated UTF-8 text. */
    const char* Details;
} TAV_AntiCheatClient_PeerActionRequiredCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each action on a peer. */
typedef void (*TAV_AntiCheatClient_OnPeerActionRequiredCallback)(
    const TAV_AntiCheatClient_PeerActionRequiredCallbackInfo* Data);

/* A peer's authentication changed (2: authenticated). */
typedef struct TAV_AntiCheatClient_PeerAuthStatusChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The peer handle. */
    TAV_AntiCheatCommon_PeerHandle PeerHandle;
    /* 32-bit. */
    TAV_EAntiCheatCommonClientAuthStatus Status;
} TAV_AntiCheatClient_PeerAuthStatusChangedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each peer's authentication step. */
typedef void (*TAV_AntiCheatClient_OnPeerAuthStatusChangedCallback)(
    const TAV_AntiCheatClient_PeerAuthStatusChangedCallbackInfo* Data);

/* The runtime found the local client compromised; valid only during the call. */
typedef struct TAV_AntiCheatClient_ClientIntegrityViolatedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* 32-bit. */
    TAV_EAntiCheatClientViolationType ViolationType;
    /* NUL-terminated UTF-8 text. */
    const char* ViolationMessage;
} TAV_AntiCheatClient_ClientIntegrityViolatedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each integrity violation. */
typedef void (*TAV_AntiCheatClient_OnClientIntegrityViolatedCallback)(
    const TAV_AntiCheatClient_ClientIntegrityViolatedCallbackInfo* Data);

#define TAV_ANTICHEATCLIENT_BEGINSESSION_API_LATEST 3
/* Input of TAV_AntiCheatClient_BeginSession. LocalUserId must be logged in through Connect. */
typedef struct TAV_AntiCheatClient_BeginSessionOptions
{
    /* TAV_ANTICHEATCLIENT_BEGINSESSION_API_LATEST. */
    int32_t ApiVersion;
    /* TAV_ProductUserId handle. */
    TAV_ProductUserId LocalUserId;
    /* 32-bit. */
    TAV_EAntiCheatClientMode Mode;
} TAV_AntiCheatClient_BeginSessionOptions;

#define TAV_ANTICHEATCLIENT_ENDSESSION_API_LATEST 1
/* Input of TAV_AntiCheatClient_EndSession. */
typedef struct TAV_AntiCheatClient_EndSessionOptions
{
    /* TAV_ANTICHEATCLIENT_ENDSESSION_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatClient_EndSessionOptions;

#define TAV_ANTICHEATCLIENT_POLLSTATUS_API_LATEST 1
/* Input of TAV_AntiCheatClient_PollStatus: OutMessageLength is the size of the game's message buffer in bytes. */
typedef struct TAV_AntiCheatClient_PollStatusOptions
{
    /* TAV_ANTICHEATCLIENT_POLLSTATUS_API_LATEST. */
    int32_t ApiVersion;
    /* Unsigned 32-bit, bytes. */
    uint32_t OutMessageLength;
} TAV_AntiCheatClient_PollStatusOptions;

#define TAV_ANTICHEATCLIENT_ADDEXTERNALINTEGRITYCATALOG_API_LATEST 1
/* Input of TAV_AntiCheatClient_AddExternalIntegrityCatalog, read by the runtime: a catalogue file's UTF-8 path. */
typedef struct TAV_AntiCheatClient_AddExternalIntegrityCatalogOptions
{
    /* TAV_ANTICHEATCLIENT_ADDEXTERNALINTEGRITYCATALOG_API_LATEST. */
    int32_t ApiVersion;
    /* The path to bin file (UTF-8 text). */
    const char* PathToBinFile;
} TAV_AntiCheatClient_AddExternalIntegrityCatalogOptions;

#define TAV_ANTICHEATCLIENT_RECEIVEMESSAGEFROMSERVER_API_LATEST 1
/* Input of TAV_AntiCheatClient_ReceiveMessageFromServer: one packet the game's server sent. */
typedef struct TAV_AntiCheatClient_ReceiveMessageFromServerOptions
{
    /* TAV_ANTICHEATCLIENT_RECEIVEMESSAGEFROMSERVER_API_LATEST. */
    int32_t ApiVersion;
    /* Unsigned 32-bit. */
    uint32_t DataLengthBytes;
    /* The data. */
    const void* Data;
} TAV_AntiCheatClient_ReceiveMessageFromServerOptions;

#define TAV_ANTICHEATCLIENT_GETPROTECTMESSAGEOUTPUTLENGTH_API_LATEST 1
/* Input of TAV_AntiCheatClient_GetProtectMessageOutputLength: the length of the message to protect. */
typedef struct TAV_AntiCheatClient_GetProtectMessageOutputLengthOptions
{
    /* TAV_ANTICHEATCLIENT_GETPROTECTMESSAGEOUTPUTLENGTH_API_LATEST. */
    int32_t ApiVersion;
    /* The length of Data, in bytes. */
    uint32_t DataLengthBytes;
} TAV_AntiCheatClient_GetProtectMessageOutputLengthOptions;

#define TAV_ANTICHEATCLIENT_PROTECTMESSAGE_API_LATEST 1
/* Input of TAV_AntiCheatClient_ProtectMessage: a message for the game's server; OutBufferSizeBytes is the room. */
typedef struct TAV_AntiCheatClient_ProtectMessageOptions
{
    /* TAV_ANTICHEATCLIENT_PROTECTMESSAGE_API_LATEST. */
    int32_t ApiVersion;
    /* The length of Data, in bytes. */
    uint32_t DataLengthBytes;
    /* The data. */
    const void* Data;
    /* The size of the output buffer the call writes to, in bytes. */
    uint32_t OutBufferSizeBytes;
} TAV_AntiCheatClient_ProtectMessageOptions;

#define TAV_ANTICHEATCLIENT_UNPROTECTMESSAGE_API_LATEST 1
/* Input of TAV_AntiCheatClient_UnprotectMessage: a protected message from the game's server. */
typedef struct TAV_AntiCheatClient_UnprotectMessageOptions
{
    /* TAV_ANTICHEATCLIENT_UNPROTECTMESSAGE_API_LATEST. */
    int32_t ApiVersion;
    /* The length of Data, in bytes. */
    uint32_t DataLengthBytes;
    /* The data. */
    const void* Data;
    /* The size of the output buffer the call writes to, in bytes. */
    uint32_t OutBufferSizeBytes;
} TAV_AntiCheatClient_UnprotectMessageOptions;

#define TAV_ANTICHEATCLIENT_REGISTERPEER_API_LATEST 3
/* Input of TAV_AntiCheatClient_RegisterPeer. AuthenticationTimeout (from version 2) is 40 to 120 seconds; version 3
 * names the peer by PeerProductUserId, earlier versions by AccountId_DEPRECATED. */
typedef struct TAV_AntiCheatClient_RegisterPeerOptions
{
    /* TAV_ANTICHEATCLIENT_REGISTERPEER_API_LATEST. */
    int32_t ApiVersion;
    /* 64-bit opaque. */
    TAV_AntiCheatCommon_PeerHandle PeerHandle;
    /* 32-bit. */
    TAV_EAntiCheatCommonClientType ClientType;
    /* 32-bit. */
    TAV_EAntiCheatCommonClientPlatform ClientPlatform;
    /* 32-bit seconds, from version 2. */
    uint32_t AuthenticationTimeout;
    /* The account id DEPRECATED (UTF-8 text). */
    const char* AccountId_DEPRECATED;
    /* UTF-8 text, may be null or empty. */
    const char* IpAddress;
    /* TAV_ProductUserId, version 3. */
    TAV_ProductUserId PeerProductUserId;
} TAV_AntiCheatClient_RegisterPeerOptions;

/* Version 1 of the record: no AuthenticationTimeout (120 seconds apply) and no PeerProductUserId. */
typedef struct TAV_AntiCheatClient_RegisterPeerOptions001
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The peer handle. */
    TAV_AntiCheatCommon_PeerHandle PeerHandle;
    /* The client type. */
    TAV_EAntiCheatCommonClientType ClientType;
    /* The client platform. */
    TAV_EAntiCheatCommonClientPlatform ClientPlatform;
    /* The account id DEPRECATED (UTF-8 text). */
    const char* AccountId_DEPRECATED;
    /* The ip address (UTF-8 text). */
    const char* IpAddress;
} TAV_AntiCheatClient_RegisterPeerOptions001;

#define TAV_ANTICHEATCLIENT_UNREGISTERPEER_API_LATEST 1
/* Input of TAV_AntiCheatClient_UnregisterPeer. */
typedef struct TAV_AntiCheatClient_UnregisterPeerOptions
{
    /* TAV_ANTICHEATCLIENT_UNREGISTERPEER_API_LATEST. */
    int32_t ApiVersion;
    /* 64-bit opaque. */
    TAV_AntiCheatCommon_PeerHandle PeerHandle;
} TAV_AntiCheatClient_UnregisterPeerOptions;

#define TAV_ANTICHEATCLIENT_RECEIVEMESSAGEFROMPEER_API_LATEST 1
/* Input of TAV_AntiCheatClient_ReceiveMessageFromPeer: one packet a registered peer sent. */
typedef struct TAV_AntiCheatClient_ReceiveMessageFromPeerOptions
{
    /* TAV_ANTICHEATCLIENT_RECEIVEMESSAGEFROMPEER_API_LATEST. */
    int32_t ApiVersion;
    /* The peer handle. */
    TAV_AntiCheatCommon_PeerHandle PeerHandle;
    /* The length of Data, in bytes. */
    uint32_t DataLengthBytes;
    /* The data. */
    const void* Data;
} TAV_AntiCheatClient_ReceiveMessageFromPeerOptions;

/* ---- Functions: every call on the game thread; notifications fire from TAV_Platform_Tick. ---------------------- */

/* Binds a handler; returns its id, 0 on failure. Client-server mode needs a MessageToServer handler, peer-to-peer
 * mode the MessageToPeer, PeerActionRequired and PeerAuthStatusChanged ones. */
TAV_API TAV_NotificationId TAV_AntiCheatClient_AddNotifyMessageToServer(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_AddNotifyMessageToServerOptions* Options, void* ClientData,
    TAV_AntiCheatClient_OnMessageToServerCallback NotificationFn);
/* Unbinds a handler of TAV_AntiCheatClient_AddNotifyMessageToServer. */
TAV_API void TAV_AntiCheatClient_RemoveNotifyMessageToServer(TAV_HAntiCheatClient Handle,
                                                             TAV_NotificationId NotificationId);
/* Binds a handler for the packets the game must send to its peers; returns its id, 0 on failure. */
TAV_API TAV_NotificationId TAV_AntiCheatClient_AddNotifyMessageToPeer(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_AddNotifyMessageToPeerOptions* Options, void* ClientData,
    TAV_AntiCheatClient_OnMessageToPeerCallback NotificationFn);
/* Unbinds a handler of TAV_AntiCheatClient_AddNotifyMessageToPeer. */
TAV_API void TAV_AntiCheatClient_RemoveNotifyMessageToPeer(TAV_HAntiCheatClient Handle,
                                                           TAV_NotificationId NotificationId);
/* Binds a handler for the actions the game must take on peers or the local player; returns its id, 0 on failure. */
TAV_API TAV_NotificationId TAV_AntiCheatClient_AddNotifyPeerActionRequired(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_AddNotifyPeerActionRequiredOptions* Options,
    void* ClientData, TAV_AntiCheatClient_OnPeerActionRequiredCallback NotificationFn);
/* Unbinds a handler of TAV_AntiCheatClient_AddNotifyPeerActionRequired. */
TAV_API void TAV_AntiCheatClient_RemoveNotifyPeerActionRequired(TAV_HAntiCheatClient Handle,
                                                                TAV_NotificationId NotificationId);
/* Binds a handler for the peers' authentication steps; returns its id, 0 on failure. */
TAV_API TAV_NotificationId TAV_AntiCheatClient_AddNotifyPeerAuthStatusChanged(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_AddNotifyPeerAuthStatusChangedOptions* Options,
    void* ClientData, TAV_AntiCheatClient_OnPeerAuthStatusChangedCallback NotificationFn);
/* Unbinds a handler of TAV_AntiCheatClient_AddNotifyPeerAuthStatusChanged. */
TAV_API void TAV_AntiCheatClient_RemoveNotifyPeerAuthStatusChanged(TAV_HAntiCheatClient Handle,
                                                                   TAV_NotificationId NotificationId);
/* With such a handler bound, violations arrive through it (one per tick) and TAV_AntiCheatClient_PollStatus refuses. */
TAV_API TAV_NotificationId TAV_AntiCheatClient_AddNotifyClientIntegrityViolated(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_AddNotifyClientIntegrityViolatedOptions* Options,
    void* ClientData, TAV_AntiCheatClient_OnClientIntegrityViolatedCallback NotificationFn);
/* Unbinds a handler of TAV_AntiCheatClient_AddNotifyClientIntegrityViolated. */
TAV_API void TAV_AntiCheatClient_RemoveNotifyClientIntegrityViolated(TAV_HAntiCheatClient Handle,
                                                                     TAV_NotificationId NotificationId);

/* Begins the protected session for a logged-in product user; one at a time. Returns the runtime's answer. */
TAV_API TAV_EResult TAV_AntiCheatClient_BeginSession(TAV_HAntiCheatClient Handle,
                                                     const TAV_AntiCheatClient_BeginSessionOptions* Options);
/* Ends the session; in peer-to-peer mode every peer and queued kick is forgotten. */
TAV_API TAV_EResult TAV_AntiCheatClient_EndSession(TAV_HAntiCheatClient Handle,
                                                   const TAV_AntiCheatClient_EndSessionOptions* Options);
/* Takes the oldest integrity violation: its type, and its UTF-8 message (with its NUL) into OutMessage, which holds
 * Options->OutMessageLength bytes. TAV_NotFound when none is waiting, TAV_LimitExceeded when the buffer is too small
 * (the violation stays for a call with room). */
TAV_API TAV_EResult TAV_AntiCheatClient_PollStatus(TAV_HAntiCheatClient Handle,
                                                   const TAV_AntiCheatClient_PollStatusOptions* Options,
                                                   TAV_EAntiCheatClientViolationType* OutViolationType,
                                                   char* OutMessage);
/* Hands the runtime an integrity catalogue file; returns its answer. */
TAV_API TAV_EResult TAV_AntiCheatClient_AddExternalIntegrityCatalog(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_AddExternalIntegrityCatalogOptions* Options);
/* Hands in one packet that arrived from the game's server (client-server mode). */
TAV_API TAV_EResult TAV_AntiCheatClient_ReceiveMessageFromServer(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_ReceiveMessageFromServerOptions* Options);
/* Writes the length a protected message of DataLengthBytes will have. */
TAV_API TAV_EResult TAV_AntiCheatClient_GetProtectMessageOutputLength(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_GetProtectMessageOutputLengthOptions* Options,
    uint32_t* OutBufferSizeBytes);
/* Encrypts a message for the game server into OutBuffer. */
TAV_API TAV_EResult TAV_AntiCheatClient_ProtectMessage(TAV_HAntiCheatClient Handle,
                                                       const TAV_AntiCheatClient_ProtectMessageOptions* Options,
                                                       void* OutBuffer, uint32_t* OutBytesWritten);
/* Decrypts and verifies a message from the game server into OutBuffer. */
TAV_API TAV_EResult TAV_AntiCheatClient_UnprotectMessage(TAV_HAntiCheatClient Handle,
                                                         const TAV_AntiCheatClient_UnprotectMessageOptions* Options,
                                                         void* OutBuffer, uint32_t* OutBytesWritten);
/* Registers a peer of a peer-to-peer session; it must authenticate within its time-out. */
TAV_API TAV_EResult TAV_AntiCheatClient_RegisterPeer(TAV_HAntiCheatClient Handle,
                                                     const TAV_AntiCheatClient_RegisterPeerOptions* Options);
/* Forgets a peer that left the match. */
TAV_API TAV_EResult TAV_AntiCheatClient_UnregisterPeer(TAV_HAntiCheatClient Handle,
                                                       const TAV_AntiCheatClient_UnregisterPeerOptions* Options);
/* Hands in one packet that arrived from a registered peer. */
TAV_API TAV_EResult TAV_AntiCheatClient_ReceiveMessageFromPeer(
    TAV_HAntiCheatClient Handle, const TAV_AntiCheatClient_ReceiveMessageFromPeerOptions* Options);

#endif /* TAV_ANTICHEATCLIENT_H */
