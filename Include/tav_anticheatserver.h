/* tav_anticheatserver.h: the AntiCheatServer interface: a game server's anti-cheat session, the clients it
 * registers, the anti-cheat messages it relays between them and the backend, and message protection. */
#ifndef TAV_ANTICHEATSERVER_H
#define TAV_ANTICHEATSERVER_H

#include "tav_account_ids.h"
#include "tav_anticheatcommon.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_ANTICHEATSERVER_ADDNOTIFYMESSAGETOCLIENT_API_LATEST 1
/* Input of TAV_AntiCheatServer_AddNotifyMessageToClient; read during the call only. */
typedef struct TAV_AntiCheatServer_AddNotifyMessageToClientOptions
{
    /* TAV_ANTICHEATSERVER_ADDNOTIFYMESSAGETOCLIENT_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatServer_AddNotifyMessageToClientOptions;

/* A packet the game must send to one client over its own network; the bytes are valid only during the call. */
typedef struct TAV_AntiCheatServer_MessageToClientCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The message data. */
    const void* MessageData;
    /* The message data length bytes. */
    uint32_t MessageDataLengthBytes;
} TAV_AntiCheatServer_MessageToClientCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each packet the game must send to a client. */
typedef void (*TAV_AntiCheatServer_OnMessageToClientCallback)(
    const TAV_AntiCheatServer_MessageToClientCallbackInfo* Data);

#define TAV_ANTICHEATSERVER_ADDNOTIFYCLIENTACTIONREQUIRED_API_LATEST 1
/* Input of TAV_AntiCheatServer_AddNotifyClientActionRequired; read during the call only. */
typedef struct TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions
{
    /* TAV_ANTICHEATSERVER_ADDNOTIFYCLIENTACTIONREQUIRED_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions;

/* An action the game must take on a client; valid only during the callback. Details is UTF-8, never null. */
typedef struct TAV_AntiCheatServer_ClientActionRequiredCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The action. */
    TAV_EAntiCheatCommonClientAction Action;
    /* The action reason. */
    TAV_EAntiCheatCommonClientActionReason ActionReason;
    /* The details (UTF-8 text). */
    const char* Details;
} TAV_AntiCheatServer_ClientActionRequiredCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each action the game must take on a client. */
typedef void (*TAV_AntiCheatServer_OnClientActionRequiredCallback)(
    const TAV_AntiCheatServer_ClientActionRequiredCallbackInfo* Data);

#define TAV_ANTICHEATSERVER_ADDNOTIFYCLIENTAUTHSTATUSCHANGED_API_LATEST 1
/* Input of TAV_AntiCheatServer_AddNotifyClientAuthStatusChanged; read during the call only. */
typedef struct TAV_AntiCheatServer_AddNotifyClientAuthStatusChangedOptions
{
    /* TAV_ANTICHEATSERVER_ADDNOTIFYCLIENTAUTHSTATUSCHANGED_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatServer_AddNotifyClientAuthStatusChangedOptions;

/* A client's authentication moved forward; valid only during the callback. */
typedef struct TAV_AntiCheatServer_ClientAuthStatusChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The status. */
    TAV_EAntiCheatCommonClientAuthStatus Status;
} TAV_AntiCheatServer_ClientAuthStatusChangedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each step of a client's authentication. */
typedef void (*TAV_AntiCheatServer_OnClientAuthStatusChangedCallback)(
    const TAV_AntiCheatServer_ClientAuthStatusChangedCallbackInfo* Data);

#define TAV_ANTICHEATSERVER_BEGINSESSION_API_LATEST 3
/* Input of TAV_AntiCheatServer_BeginSession. RegisterTimeoutSeconds 10 to 120; ServerName UTF-8, may be null;
 * LocalUserId null on a server-mode platform, else a product user logged in through Connect. */
typedef struct TAV_AntiCheatServer_BeginSessionOptions
{
    /* TAV_ANTICHEATSERVER_BEGINSESSION_API_LATEST. */
    int32_t ApiVersion;
    /* The register timeout seconds. */
    uint32_t RegisterTimeoutSeconds;
    /* The server name (UTF-8 text). */
    const char* ServerName;
    /* TAV_TRUE for enable gameplay data. */
    TAV_Bool bEnableGameplayData;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_AntiCheatServer_BeginSessionOptions;

#define TAV_ANTICHEATSERVER_ENDSESSION_API_LATEST 1
/* Input of TAV_AntiCheatServer_EndSession; read during the call only. */
typedef struct TAV_AntiCheatServer_EndSessionOptions
{
    /* TAV_ANTICHEATSERVER_ENDSESSION_API_LATEST. */
    int32_t ApiVersion;
} TAV_AntiCheatServer_EndSessionOptions;

#define TAV_ANTICHEATSERVER_REGISTERCLIENT_API_LATEST 2
/* Input of TAV_AntiCheatServer_RegisterClient. The client id is UserId's text (version 2, when valid) or
 * AccountId_DEPRECATED; IpAddress may be null. */
typedef struct TAV_AntiCheatServer_RegisterClientOptions
{
    /* TAV_ANTICHEATSERVER_REGISTERCLIENT_API_LATEST. */
    int32_t ApiVersion;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The client type. */
    TAV_EAntiCheatCommonClientType ClientType;
    /* The client platform. */
    TAV_EAntiCheatCommonClientPlatform ClientPlatform;
    /* The account id DEPRECATED (UTF-8 text). */
    const char* AccountId_DEPRECATED;
    /* The ip address (UTF-8 text). */
    const char* IpAddress;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
} TAV_AntiCheatServer_RegisterClientOptions;

#define TAV_ANTICHEATSERVER_UNREGISTERCLIENT_API_LATEST 1
/* Input of TAV_AntiCheatServer_UnregisterClient; read during the call only. */
typedef struct TAV_AntiCheatServer_UnregisterClientOptions
{
    /* TAV_ANTICHEATSERVER_UNREGISTERCLIENT_API_LATEST. */
    int32_t ApiVersion;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
} TAV_AntiCheatServer_UnregisterClientOptions;

#define TAV_ANTICHEATSERVER_RECEIVEMESSAGEFROMCLIENT_API_LATEST 1
/* One packet that arrived from a client: the bytes its MessageToClient counterpart produced. */
typedef struct TAV_AntiCheatServer_ReceiveMessageFromClientOptions
{
    /* TAV_ANTICHEATSERVER_RECEIVEMESSAGEFROMCLIENT_API_LATEST. */
    int32_t ApiVersion;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The length of Data, in bytes. */
    uint32_t DataLengthBytes;
    /* The data. */
    const void* Data;
} TAV_AntiCheatServer_ReceiveMessageFromClientOptions;

#define TAV_ANTICHEATSERVER_SETGAMESESSIONID_API_LATEST 1
/* Input of TAV_AntiCheatServer_SetGameSessionId: the game's own session id (UTF-8), null or empty for none. */
typedef struct TAV_AntiCheatServer_SetGameSessionIdOptions
{
    /* TAV_ANTICHEATSERVER_SETGAMESESSIONID_API_LATEST. */
    int32_t ApiVersion;
    /* The game session id (UTF-8 text). */
    const char* GameSessionId;
} TAV_AntiCheatServer_SetGameSessionIdOptions;

#define TAV_ANTICHEATSERVER_SETCLIENTNETWORKSTATE_API_LATEST 1
/* Input of TAV_AntiCheatServer_SetClientNetworkState: whether the game can currently reach the client. */
typedef struct TAV_AntiCheatServer_SetClientNetworkStateOptions
{
    /* TAV_ANTICHEATSERVER_SETCLIENTNETWORKSTATE_API_LATEST. */
    int32_t ApiVersion;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* TAV_TRUE for is network active. */
    TAV_Bool bIsNetworkActive;
} TAV_AntiCheatServer_SetClientNetworkStateOptions;

#define TAV_ANTICHEATSERVER_GETPROTECTMESSAGEOUTPUTLENGTH_API_LATEST 1
/* Input of TAV_AntiCheatServer_GetProtectMessageOutputLength; read during the call only. */
typedef struct TAV_AntiCheatServer_GetProtectMessageOutputLengthOptions
{
    /* TAV_ANTICHEATSERVER_GETPROTECTMESSAGEOUTPUTLENGTH_API_LATEST. */
    int32_t ApiVersion;
    /* The length of Data, in bytes. */
    uint32_t DataLengthBytes;
} TAV_AntiCheatServer_GetProtectMessageOutputLengthOptions;

#define TAV_ANTICHEATSERVER_PROTECTMESSAGE_API_LATEST 1
/* Input of TAV_AntiCheatServer_ProtectMessage. A protected message is 22 bytes longer than its plaintext. */
typedef struct TAV_AntiCheatServer_ProtectMessageOptions
{
    /* TAV_ANTICHEATSERVER_PROTECTMESSAGE_API_LATEST. */
    int32_t ApiVersion;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The length of Data, in bytes. */
    uint32_t DataLengthBytes;
    /* The data. */
    const void* Data;
    /* The size of the output buffer the call writes to, in bytes. */
    uint32_t OutBufferSizeBytes;
} TAV_AntiCheatServer_ProtectMessageOptions;

#define TAV_ANTICHEATSERVER_UNPROTECTMESSAGE_API_LATEST 1
/* Input of TAV_AntiCheatServer_UnprotectMessage: Data is a protected message from the client. */
typedef struct TAV_AntiCheatServer_UnprotectMessageOptions
{
    /* TAV_ANTICHEATSERVER_UNPROTECTMESSAGE_API_LATEST. */
    int32_t ApiVersion;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The length of Data, in bytes. */
    uint32_t DataLengthBytes;
    /* The data. */
    const void* Data;
    /* The size of the output buffer the call writes to, in bytes. */
    uint32_t OutBufferSizeBytes;
} TAV_AntiCheatServer_UnprotectMessageOptions;

/* ---- Functions -------------------------------------------------------------------------------------------------- */

/* Binds a handler for the packets the game must send to its clients; returns its id, 0 on failure. At least one must
 * be bound before TAV_AntiCheatServer_BeginSession. */
TAV_API TAV_NotificationId TAV_AntiCheatServer_AddNotifyMessageToClient(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatServer_AddNotifyMessageToClientOptions* Options, void* ClientData,
    TAV_AntiCheatServer_OnMessageToClientCallback NotificationFn);
/* Unbinds a handler of TAV_AntiCheatServer_AddNotifyMessageToClient. */
TAV_API void TAV_AntiCheatServer_RemoveNotifyMessageToClient(TAV_HAntiCheatServer Handle,
                                                             TAV_NotificationId NotificationId);
/* Binds a handler for the actions the game must take on its clients (remove one from the match); returns its id, 0 on
 * failure. At least one must be bound before TAV_AntiCheatServer_BeginSession. */
TAV_API TAV_NotificationId TAV_AntiCheatServer_AddNotifyClientActionRequired(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions* Options,
    void* ClientData, TAV_AntiCheatServer_OnClientActionRequiredCallback NotificationFn);
/* Unbinds a handler of TAV_AntiCheatServer_AddNotifyClientActionRequired. */
TAV_API void TAV_AntiCheatServer_RemoveNotifyClientActionRequired(TAV_HAntiCheatServer Handle,
                                                                  TAV_NotificationId NotificationId);
/* Binds a handler for the steps of the clients' authentication (1, then 2); returns its id, 0 on failure. */
TAV_API TAV_NotificationId TAV_AntiCheatServer_AddNotifyClientAuthStatusChanged(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatServer_AddNotifyClientAuthStatusChangedOptions* Options,
    void* ClientData, TAV_AntiCheatServer_OnClientAuthStatusChangedCallback NotificationFn);
/* Unbinds a handler of TAV_AntiCheatServer_AddNotifyClientAuthStatusChanged. */
TAV_API void TAV_AntiCheatServer_RemoveNotifyClientAuthStatusChanged(TAV_HAntiCheatServer Handle,
                                                                     TAV_NotificationId NotificationId);

/* Begins the server's anti-cheat session; one at a time. The thread that created the platform only, as every call
 * up to TAV_AntiCheatServer_SetClientNetworkState. */
TAV_API TAV_EResult TAV_AntiCheatServer_BeginSession(TAV_HAntiCheatServer Handle,
                                                     const TAV_AntiCheatServer_BeginSessionOptions* Options);
/* Ends the session and forgets its clients; the handlers stay bound. */
TAV_API TAV_EResult TAV_AntiCheatServer_EndSession(TAV_HAntiCheatServer Handle,
                                                   const TAV_AntiCheatServer_EndSessionOptions* Options);
/* Registers a client that joined the match; protected clients then authenticate through the packets they exchange. */
TAV_API TAV_EResult TAV_AntiCheatServer_RegisterClient(TAV_HAntiCheatServer Handle,
                                                       const TAV_AntiCheatServer_RegisterClientOptions* Options);
/* Forgets a client that left the match. */
TAV_API TAV_EResult TAV_AntiCheatServer_UnregisterClient(TAV_HAntiCheatServer Handle,
                                                         const TAV_AntiCheatServer_UnregisterClientOptions* Options);
/* Hands in one packet that arrived from a client; TAV_InvalidRequest when its bytes were refused. */
TAV_API TAV_EResult TAV_AntiCheatServer_ReceiveMessageFromClient(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatServer_ReceiveMessageFromClientOptions* Options);
/* Stores a client's details for the gameplay data. */
TAV_API TAV_EResult TAV_AntiCheatServer_SetClientDetails(TAV_HAntiCheatServer Handle,
                                                         const TAV_AntiCheatCommon_SetClientDetailsOptions* Options);
/* Sets the game's session id, sent with every client message from then on. */
TAV_API TAV_EResult TAV_AntiCheatServer_SetGameSessionId(TAV_HAntiCheatServer Handle,
                                                         const TAV_AntiCheatServer_SetGameSessionIdOptions* Options);
/* Tells whether the game can reach a client; time spent unreachable does not count toward its time-outs. */
TAV_API TAV_EResult TAV_AntiCheatServer_SetClientNetworkState(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatServer_SetClientNetworkStateOptions* Options);

/* Writes the length a protected message of DataLengthBytes will have; a length whose protected form would not fit
 * 32 bits is refused with TAV_InvalidParameters. Any thread, as the two calls below. */
TAV_API TAV_EResult TAV_AntiCheatServer_GetProtectMessageOutputLength(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatServer_GetProtectMessageOutputLengthOptions* Options,
    uint32_t* OutBufferSizeBytes);
/* Encrypts a message for one registered client into OutBuffer. */
TAV_API TAV_EResult TAV_AntiCheatServer_ProtectMessage(TAV_HAntiCheatServer Handle,
                                                       const TAV_AntiCheatServer_ProtectMessageOptions* Options,
                                                       void* OutBuffer, uint32_t* OutBytesWritten);
/* Decrypts and verifies a message from one registered client into OutBuffer. */
TAV_API TAV_EResult TAV_AntiCheatServer_UnprotectMessage(TAV_HAntiCheatServer Handle,
                                                         const TAV_AntiCheatServer_UnprotectMessageOptions* Options,
                                                         void* OutBuffer, uint32_t* OutBytesWritten);

/* ---- Gameplay data: kept in rings of the latest records, sent to the backend while a session begun with
 * bEnableGameplayData runs. Log calls return TAV_NotConfigured outside such a session. Game thread. ---- */

/* Registers a custom event before the first session with gameplay data; TAV_InvalidState after it. */
TAV_API TAV_EResult TAV_AntiCheatServer_RegisterEvent(TAV_HAntiCheatServer Handle,
                                                      const TAV_AntiCheatCommon_RegisterEventOptions* Options);
/* Logs a registered event with values matching its parameters in number and type. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogEvent(TAV_HAntiCheatServer Handle,
                                                 const TAV_AntiCheatCommon_LogEventOptions* Options);
/* Logs a round's start. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogGameRoundStart(TAV_HAntiCheatServer Handle,
                                                          const TAV_AntiCheatCommon_LogGameRoundStartOptions* Options);
/* Logs a round's end. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogGameRoundEnd(TAV_HAntiCheatServer Handle,
                                                        const TAV_AntiCheatCommon_LogGameRoundEndOptions* Options);
/* Logs a player's spawn; a handle not registered is ignored. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogPlayerSpawn(TAV_HAntiCheatServer Handle,
                                                       const TAV_AntiCheatCommon_LogPlayerSpawnOptions* Options);
/* Logs a player's despawn. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogPlayerDespawn(TAV_HAntiCheatServer Handle,
                                                         const TAV_AntiCheatCommon_LogPlayerDespawnOptions* Options);
/* Logs a player's revive and who revived it. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogPlayerRevive(TAV_HAntiCheatServer Handle,
                                                        const TAV_AntiCheatCommon_LogPlayerReviveOptions* Options);
/* Logs a player's state for this frame. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogPlayerTick(TAV_HAntiCheatServer Handle,
                                                      const TAV_AntiCheatCommon_LogPlayerTickOptions* Options);
/* Logs a weapon use. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogPlayerUseWeapon(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatCommon_LogPlayerUseWeaponOptions* Options);
/* Logs an ability use. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogPlayerUseAbility(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatCommon_LogPlayerUseAbilityOptions* Options);
/* Logs damage a player took. */
TAV_API TAV_EResult TAV_AntiCheatServer_LogPlayerTakeDamage(
    TAV_HAntiCheatServer Handle, const TAV_AntiCheatCommon_LogPlayerTakeDamageOptions* Options);

#endif /* TAV_ANTICHEATSERVER_H */
