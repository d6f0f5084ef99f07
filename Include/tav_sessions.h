/* tav_sessions.h: named sessions: creating, updating, joining, starting, ending and destroying them, and the
 * SessionModification, SessionDetails and ActiveSession handles with the records they copy out. */
#ifndef TAV_SESSIONS_H
#define TAV_SESSIONS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_lobby.h"
#include "tav_lobbysearch.h"
#include "tav_result.h"

/* The pending settings of a session to create or update; released with TAV_SessionModification_Release. */
typedef struct TAV_SessionModificationHandle* TAV_HSessionModification;
/* A copy of one session's details; released with TAV_SessionDetails_Release. */
typedef struct TAV_SessionDetailsHandle* TAV_HSessionDetails;
/* A session search; released with TAV_SessionSearch_Release. */
typedef struct TAV_SessionSearchHandle* TAV_HSessionSearch;

/* Where a session is in its life, as the local copy knows it. */
typedef enum TAV_EOnlineSessionState
{
    TAV_OSS_NoSession = 0,
    TAV_OSS_Creating = 1,
    TAV_OSS_Pending = 2,
    TAV_OSS_Starting = 3,
    TAV_OSS_InProgress = 4,
    TAV_OSS_Ending = 5,
    TAV_OSS_Ended = 6,
    TAV_OSS_Destroying = 7
} TAV_EOnlineSessionState;

/* Who may find and join a session. */
typedef enum TAV_EOnlineSessionPermissionLevel
{
    TAV_OSPF_PublicAdvertised = 0,
    TAV_OSPF_JoinViaPresence = 1,
    TAV_OSPF_InviteOnly = 2
} TAV_EOnlineSessionPermissionLevel;

/* Whether a session attribute is sent to the backend, where searches can match it. */
typedef enum TAV_ESessionAttributeAdvertisementType
{
    TAV_SAAT_DontAdvertise = 0,
    TAV_SAAT_Advertise = 1
} TAV_ESessionAttributeAdvertisementType;

/* ---- Sessions ---------------------------------------------------------------------------------------------- */

#define TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST 5
/* Input of TAV_Sessions_CreateSessionModification; read during the call only. */
typedef struct TAV_Sessions_CreateSessionModificationOptions
{
    /* TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST. */
    int32_t ApiVersion;
    /* The game's local name of the session. */
    const char* SessionName;
    /* Bucket the session is listed in. */
    const char* BucketId;
    /* Maximum number of players. */
    uint32_t MaxPlayers;
    /* The local user creating the session. */
    TAV_ProductUserId LocalUserId;
    /* From version 2. */
    TAV_Bool bPresenceEnabled;
    /* From version 3: 16 to 64 characters, or null. */
    const char* SessionId;
    /* From version 4. */
    TAV_Bool bSanctionsEnabled;
    /* From version 5. */
    const uint32_t* AllowedPlatformIds;
    /* Number of ids. */
    uint32_t AllowedPlatformIdsCount;
} TAV_Sessions_CreateSessionModificationOptions;

#define TAV_SESSIONS_UPDATESESSIONMODIFICATION_API_LATEST 1
/* Input of TAV_Sessions_UpdateSessionModification; read during the call only. */
typedef struct TAV_Sessions_UpdateSessionModificationOptions
{
    /* TAV_SESSIONS_UPDATESESSIONMODIFICATION_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
} TAV_Sessions_UpdateSessionModificationOptions;

#define TAV_SESSIONS_UPDATESESSION_API_LATEST 1
/* Input of TAV_Sessions_UpdateSession; read during the call only. */
typedef struct TAV_Sessions_UpdateSessionOptions
{
    /* TAV_SESSIONS_UPDATESESSION_API_LATEST. */
    int32_t ApiVersion;
    /* The handle of. */
    TAV_HSessionModification SessionModificationHandle;
} TAV_Sessions_UpdateSessionOptions;

/* What the callback of TAV_Sessions_UpdateSession receives; valid only during the callback. */
typedef struct TAV_Sessions_UpdateSessionCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The session name (UTF-8 text). */
    const char* SessionName;
    /* The session id (UTF-8 text). */
    const char* SessionId;
} TAV_Sessions_UpdateSessionCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_UpdateSession completes; the record is valid
 * only during the call. */
typedef void (*TAV_Sessions_OnUpdateSessionCallback)(const TAV_Sessions_UpdateSessionCallbackInfo* Data);

#define TAV_SESSIONS_DESTROYSESSION_API_LATEST 1
/* Input of TAV_Sessions_DestroySession; read during the call only. */
typedef struct TAV_Sessions_DestroySessionOptions
{
    /* TAV_SESSIONS_DESTROYSESSION_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
} TAV_Sessions_DestroySessionOptions;
/* What the callback of TAV_Sessions_DestroySession receives; valid only during the callback. */
typedef struct TAV_Sessions_DestroySessionCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Sessions_DestroySessionCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_DestroySession completes; the record is valid
 * only during the call. */
typedef void (*TAV_Sessions_OnDestroySessionCallback)(const TAV_Sessions_DestroySessionCallbackInfo* Data);

#define TAV_SESSIONS_JOINSESSION_API_LATEST 2
/* Input of TAV_Sessions_JoinSession; read during the call only. */
typedef struct TAV_Sessions_JoinSessionOptions
{
    /* TAV_SESSIONS_JOINSESSION_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
    /* A SessionDetails handle. */
    TAV_HSessionDetails SessionHandle;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
    /* From version 2. */
    TAV_Bool bPresenceEnabled;
} TAV_Sessions_JoinSessionOptions;
/* What the callback of TAV_Sessions_JoinSession receives; valid only during the callback. */
typedef struct TAV_Sessions_JoinSessionCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Sessions_JoinSessionCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_JoinSession completes; the record is valid
 * only during the call. */
typedef void (*TAV_Sessions_OnJoinSessionCallback)(const TAV_Sessions_JoinSessionCallbackInfo* Data);

#define TAV_SESSIONS_STARTSESSION_API_LATEST 1
/* Input of TAV_Sessions_StartSession; read during the call only. */
typedef struct TAV_Sessions_StartSessionOptions
{
    /* TAV_SESSIONS_STARTSESSION_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
} TAV_Sessions_StartSessionOptions;
/* What the callback of TAV_Sessions_StartSession receives; valid only during the callback. */
typedef struct TAV_Sessions_StartSessionCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Sessions_StartSessionCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_StartSession completes; the record is valid
 * only during the call. */
typedef void (*TAV_Sessions_OnStartSessionCallback)(const TAV_Sessions_StartSessionCallbackInfo* Data);

#define TAV_SESSIONS_ENDSESSION_API_LATEST 1
/* Input of TAV_Sessions_EndSession; read during the call only. */
typedef struct TAV_Sessions_EndSessionOptions
{
    /* TAV_SESSIONS_ENDSESSION_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
} TAV_Sessions_EndSessionOptions;
/* What the callback of TAV_Sessions_EndSession receives; valid only during the callback. */
typedef struct TAV_Sessions_EndSessionCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Sessions_EndSessionCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_EndSession completes; the record is valid
 * only during the call. */
typedef void (*TAV_Sessions_OnEndSessionCallback)(const TAV_Sessions_EndSessionCallbackInfo* Data);

#define TAV_SESSIONS_COPYACTIVESESSIONHANDLE_API_LATEST 1
/* Input of TAV_Sessions_CopyActiveSessionHandle; read during the call only. */
typedef struct TAV_Sessions_CopyActiveSessionHandleOptions
{
    /* TAV_SESSIONS_COPYACTIVESESSIONHANDLE_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
} TAV_Sessions_CopyActiveSessionHandleOptions;

#define TAV_SESSIONS_REGISTERPLAYERS_API_LATEST 3
/* Input of TAV_Sessions_RegisterPlayers; read during the call only. */
typedef struct TAV_Sessions_RegisterPlayersOptions
{
    /* TAV_SESSIONS_REGISTERPLAYERS_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
    /* The array of PlayersToRegisterCount entries; null when there are none. */
    TAV_ProductUserId* PlayersToRegister;
    /* At most 1000. */
    uint32_t PlayersToRegisterCount;
} TAV_Sessions_RegisterPlayersOptions;
/* The arrays live until the callback returns. */
typedef struct TAV_Sessions_RegisterPlayersCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* Array of TAV_ProductUserId. */
    TAV_ProductUserId* RegisteredPlayers;
    /* The number of entries in RegisteredPlayers. */
    uint32_t RegisteredPlayersCount;
    /* Array of TAV_ProductUserId. */
    TAV_ProductUserId* SanctionedPlayers;
    /* The number of entries in SanctionedPlayers. */
    uint32_t SanctionedPlayersCount;
} TAV_Sessions_RegisterPlayersCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_RegisterPlayers completes; the record is
 * valid only during the call. */
typedef void (*TAV_Sessions_OnRegisterPlayersCallback)(const TAV_Sessions_RegisterPlayersCallbackInfo* Data);

#define TAV_SESSIONS_UNREGISTERPLAYERS_API_LATEST 2
/* Input of TAV_Sessions_UnregisterPlayers; read during the call only. */
typedef struct TAV_Sessions_UnregisterPlayersOptions
{
    /* TAV_SESSIONS_UNREGISTERPLAYERS_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
    /* The array of PlayersToUnregisterCount entries; null when there are none. */
    TAV_ProductUserId* PlayersToUnregister;
    /* The number of entries in PlayersToUnregister. */
    uint32_t PlayersToUnregisterCount;
} TAV_Sessions_UnregisterPlayersOptions;
/* What the callback of TAV_Sessions_UnregisterPlayers receives; valid only during the callback. */
typedef struct TAV_Sessions_UnregisterPlayersCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* Array of TAV_ProductUserId. */
    TAV_ProductUserId* UnregisteredPlayers;
    /* The number of entries in UnregisteredPlayers. */
    uint32_t UnregisteredPlayersCount;
} TAV_Sessions_UnregisterPlayersCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_UnregisterPlayers completes; the record is
 * valid only during the call. */
typedef void (*TAV_Sessions_OnUnregisterPlayersCallback)(const TAV_Sessions_UnregisterPlayersCallbackInfo* Data);

#define TAV_SESSIONS_SENDINVITE_API_LATEST 1
/* Input of TAV_Sessions_SendInvite; read during the call only. */
typedef struct TAV_Sessions_SendInviteOptions
{
    /* TAV_SESSIONS_SENDINVITE_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Sessions_SendInviteOptions;
/* What the callback of TAV_Sessions_SendInvite receives; valid only during the callback. */
typedef struct TAV_Sessions_SendInviteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Sessions_SendInviteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_SendInvite completes; the record is valid
 * only during the call. */
typedef void (*TAV_Sessions_OnSendInviteCallback)(const TAV_Sessions_SendInviteCallbackInfo* Data);

#define TAV_SESSIONS_REJECTINVITE_API_LATEST 1
/* Input of TAV_Sessions_RejectInvite; read during the call only. */
typedef struct TAV_Sessions_RejectInviteOptions
{
    /* TAV_SESSIONS_REJECTINVITE_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
} TAV_Sessions_RejectInviteOptions;
/* What the callback of TAV_Sessions_RejectInvite receives; valid only during the callback. */
typedef struct TAV_Sessions_RejectInviteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Sessions_RejectInviteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_RejectInvite completes; the record is valid
 * only during the call. */
typedef void (*TAV_Sessions_OnRejectInviteCallback)(const TAV_Sessions_RejectInviteCallbackInfo* Data);

#define TAV_SESSIONS_QUERYINVITES_API_LATEST 1
/* Input of TAV_Sessions_QueryInvites; read during the call only. */
typedef struct TAV_Sessions_QueryInvitesOptions
{
    /* TAV_SESSIONS_QUERYINVITES_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Sessions_QueryInvitesOptions;
/* What the callback of TAV_Sessions_QueryInvites receives; valid only during the callback. */
typedef struct TAV_Sessions_QueryInvitesCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Sessions_QueryInvitesCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Sessions_QueryInvites completes; the record is valid
 * only during the call. */
typedef void (*TAV_Sessions_OnQueryInvitesCallback)(const TAV_Sessions_QueryInvitesCallbackInfo* Data);

#define TAV_SESSIONS_GETINVITECOUNT_API_LATEST 1
/* Input of TAV_Sessions_GetInviteCount; read during the call only. */
typedef struct TAV_Sessions_GetInviteCountOptions
{
    /* TAV_SESSIONS_GETINVITECOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Sessions_GetInviteCountOptions;

#define TAV_SESSIONS_GETINVITEIDBYINDEX_API_LATEST 1
/* Input of TAV_Sessions_GetInviteIdByIndex; read during the call only. */
typedef struct TAV_Sessions_GetInviteIdByIndexOptions
{
    /* TAV_SESSIONS_GETINVITEIDBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The index. */
    uint32_t Index;
} TAV_Sessions_GetInviteIdByIndexOptions;

#define TAV_SESSIONS_COPYSESSIONHANDLEBYINVITEID_API_LATEST 1
/* Input of TAV_Sessions_CopySessionHandleByInviteId; read during the call only. */
typedef struct TAV_Sessions_CopySessionHandleByInviteIdOptions
{
    /* TAV_SESSIONS_COPYSESSIONHANDLEBYINVITEID_API_LATEST. */
    int32_t ApiVersion;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
} TAV_Sessions_CopySessionHandleByInviteIdOptions;

#define TAV_SESSIONS_CREATESESSIONSEARCH_API_LATEST 1
/* Input of TAV_Sessions_CreateSessionSearch; read during the call only. */
typedef struct TAV_Sessions_CreateSessionSearchOptions
{
    /* TAV_SESSIONS_CREATESESSIONSEARCH_API_LATEST. */
    int32_t ApiVersion;
    /* 1 to 200. */
    uint32_t MaxSearchResults;
} TAV_Sessions_CreateSessionSearchOptions;

#define TAV_SESSIONS_COPYSESSIONHANDLEFORPRESENCE_API_LATEST 1
/* Input of TAV_Sessions_CopySessionHandleForPresence; read during the call only. */
typedef struct TAV_Sessions_CopySessionHandleForPresenceOptions
{
    /* TAV_SESSIONS_COPYSESSIONHANDLEFORPRESENCE_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Sessions_CopySessionHandleForPresenceOptions;

#define TAV_SESSIONS_ISUSERINSESSION_API_LATEST 1
/* Input of TAV_Sessions_IsUserInSession; read during the call only. */
typedef struct TAV_Sessions_IsUserInSessionOptions
{
    /* TAV_SESSIONS_ISUSERINSESSION_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Sessions_IsUserInSessionOptions;

#define TAV_SESSIONS_DUMPSESSIONSTATE_API_LATEST 1
/* Input of TAV_Sessions_DumpSessionState; read during the call only. */
typedef struct TAV_Sessions_DumpSessionStateOptions
{
    /* TAV_SESSIONS_DUMPSESSIONSTATE_API_LATEST. */
    int32_t ApiVersion;
    /* The session name (UTF-8 text). */
    const char* SessionName;
} TAV_Sessions_DumpSessionStateOptions;

#define TAV_SESSIONS_ADDNOTIFYSESSIONINVITERECEIVED_API_LATEST 1
/* Input of TAV_Sessions_AddNotifySessionInviteReceived; read during the call only. */
typedef struct TAV_Sessions_AddNotifySessionInviteReceivedOptions
{
    /* TAV_SESSIONS_ADDNOTIFYSESSIONINVITERECEIVED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Sessions_AddNotifySessionInviteReceivedOptions;
/* What the callback of TAV_Sessions_AddNotifySessionInviteReceived receives; valid only during the callback. */
typedef struct TAV_Sessions_SessionInviteReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The sender. */
    TAV_ProductUserId TargetUserId;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
} TAV_Sessions_SessionInviteReceivedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Sessions_AddNotifySessionInviteReceived; the record is valid only during the call. */
typedef void (*TAV_Sessions_OnSessionInviteReceivedCallback)(
    const TAV_Sessions_SessionInviteReceivedCallbackInfo* Data);

#define TAV_SESSIONS_ADDNOTIFYSESSIONINVITEACCEPTED_API_LATEST 1
/* Input of TAV_Sessions_AddNotifySessionInviteAccepted; read during the call only. */
typedef struct TAV_Sessions_AddNotifySessionInviteAcceptedOptions
{
    /* TAV_SESSIONS_ADDNOTIFYSESSIONINVITEACCEPTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Sessions_AddNotifySessionInviteAcceptedOptions;
/* What the callback of TAV_Sessions_AddNotifySessionInviteAccepted receives; valid only during the callback. */
typedef struct TAV_Sessions_SessionInviteAcceptedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The session id (UTF-8 text). */
    const char* SessionId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
} TAV_Sessions_SessionInviteAcceptedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Sessions_AddNotifySessionInviteAccepted; the record is valid only during the call. */
typedef void (*TAV_Sessions_OnSessionInviteAcceptedCallback)(
    const TAV_Sessions_SessionInviteAcceptedCallbackInfo* Data);

#define TAV_SESSIONS_ADDNOTIFYSESSIONINVITEREJECTED_API_LATEST 1
/* Input of TAV_Sessions_AddNotifySessionInviteRejected; read during the call only. */
typedef struct TAV_Sessions_AddNotifySessionInviteRejectedOptions
{
    /* TAV_SESSIONS_ADDNOTIFYSESSIONINVITEREJECTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Sessions_AddNotifySessionInviteRejectedOptions;
/* The strings' order differs from the accepted record's: InviteId second, SessionId last. */
typedef struct TAV_Sessions_SessionInviteRejectedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The session id (UTF-8 text). */
    const char* SessionId;
} TAV_Sessions_SessionInviteRejectedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Sessions_AddNotifySessionInviteRejected; the record is valid only during the call. */
typedef void (*TAV_Sessions_OnSessionInviteRejectedCallback)(
    const TAV_Sessions_SessionInviteRejectedCallbackInfo* Data);

#define TAV_SESSIONS_ADDNOTIFYJOINSESSIONACCEPTED_API_LATEST 1
/* Input of TAV_Sessions_AddNotifyJoinSessionAccepted; read during the call only. */
typedef struct TAV_Sessions_AddNotifyJoinSessionAcceptedOptions
{
    /* TAV_SESSIONS_ADDNOTIFYJOINSESSIONACCEPTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Sessions_AddNotifyJoinSessionAcceptedOptions;
/* What the callback of TAV_Sessions_AddNotifyJoinSessionAccepted receives; valid only during the callback. */
typedef struct TAV_Sessions_JoinSessionAcceptedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* Gives the session through TAV_Sessions_CopySessionHandleByUiEventId. */
    TAV_UI_EventId UiEventId;
} TAV_Sessions_JoinSessionAcceptedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Sessions_AddNotifyJoinSessionAccepted; the record is valid only during the call. */
typedef void (*TAV_Sessions_OnJoinSessionAcceptedCallback)(const TAV_Sessions_JoinSessionAcceptedCallbackInfo* Data);

#define TAV_SESSIONS_ADDNOTIFYLEAVESESSIONREQUESTED_API_LATEST 1
/* Input of TAV_Sessions_AddNotifyLeaveSessionRequested; read during the call only. */
typedef struct TAV_Sessions_AddNotifyLeaveSessionRequestedOptions
{
    /* TAV_SESSIONS_ADDNOTIFYLEAVESESSIONREQUESTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Sessions_AddNotifyLeaveSessionRequestedOptions;
/* What the callback of TAV_Sessions_AddNotifyLeaveSessionRequested receives; valid only during the callback. */
typedef struct TAV_Sessions_LeaveSessionRequestedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The session name (UTF-8 text). */
    const char* SessionName;
} TAV_Sessions_LeaveSessionRequestedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Sessions_AddNotifyLeaveSessionRequested; the record is valid only during the call. */
typedef void (*TAV_Sessions_OnLeaveSessionRequestedCallback)(
    const TAV_Sessions_LeaveSessionRequestedCallbackInfo* Data);

#define TAV_SESSIONS_ADDNOTIFYSENDSESSIONNATIVEINVITEREQUESTED_API_LATEST 1
/* Input of TAV_Sessions_AddNotifySendSessionNativeInviteRequested; read during the call only. */
typedef struct TAV_Sessions_AddNotifySendSessionNativeInviteRequestedOptions
{
    /* TAV_SESSIONS_ADDNOTIFYSENDSESSIONNATIVEINVITEREQUESTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Sessions_AddNotifySendSessionNativeInviteRequestedOptions;
/* What the callback of TAV_Sessions_AddNotifySendSessionNativeInviteRequested receives; valid only during the
 * callback. */
typedef struct TAV_Sessions_SendSessionNativeInviteRequestedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The overlay event id (0 is none). */
    TAV_UI_EventId UiEventId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The target native account type (UTF-8 text). */
    const char* TargetNativeAccountType;
    /* The target user native account id (UTF-8 text). */
    const char* TargetUserNativeAccountId;
    /* The session id (UTF-8 text). */
    const char* SessionId;
} TAV_Sessions_SendSessionNativeInviteRequestedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Sessions_AddNotifySendSessionNativeInviteRequested; the record is valid only during the call. */
typedef void (*TAV_Sessions_OnSendSessionNativeInviteRequestedCallback)(
    const TAV_Sessions_SendSessionNativeInviteRequestedCallbackInfo* Data);

#define TAV_SESSIONS_COPYSESSIONHANDLEBYUIEVENTID_API_LATEST 1
/* Input of TAV_Sessions_CopySessionHandleByUiEventId; read during the call only. */
typedef struct TAV_Sessions_CopySessionHandleByUiEventIdOptions
{
    /* TAV_SESSIONS_COPYSESSIONHANDLEBYUIEVENTID_API_LATEST. */
    int32_t ApiVersion;
    /* The overlay event id (0 is none). */
    TAV_UI_EventId UiEventId;
} TAV_Sessions_CopySessionHandleByUiEventIdOptions;

/* Out handles are null unless the result is TAV_Success. */
TAV_API TAV_EResult TAV_Sessions_CreateSessionModification(TAV_HSessions Handle,
                                                           const TAV_Sessions_CreateSessionModificationOptions* Options,
                                                           TAV_HSessionModification* OutSessionModificationHandle);
/* A new modification handle for an existing named session; changes recorded on it take effect through
 * TAV_Sessions_UpdateSession. The game releases it with TAV_SessionModification_Release. */
TAV_API TAV_EResult TAV_Sessions_UpdateSessionModification(TAV_HSessions Handle,
                                                           const TAV_Sessions_UpdateSessionModificationOptions* Options,
                                                           TAV_HSessionModification* OutSessionModificationHandle);
/* Creates or updates the named session by the modification's mode. */
TAV_API void TAV_Sessions_UpdateSession(TAV_HSessions Handle, const TAV_Sessions_UpdateSessionOptions* Options,
                                        void* ClientData,
                                        const TAV_Sessions_OnUpdateSessionCallback CompletionDelegate);
/* Ends the named session on the backend and forgets it locally; the callback fires on a later tick. */
TAV_API void TAV_Sessions_DestroySession(TAV_HSessions Handle, const TAV_Sessions_DestroySessionOptions* Options,
                                         void* ClientData,
                                         const TAV_Sessions_OnDestroySessionCallback CompletionDelegate);
/* Joins the session a SessionDetails handle describes, under a local session name; the callback fires on a later
 * tick. */
TAV_API void TAV_Sessions_JoinSession(TAV_HSessions Handle, const TAV_Sessions_JoinSessionOptions* Options,
                                      void* ClientData, const TAV_Sessions_OnJoinSessionCallback CompletionDelegate);
/* Marks the named session as in progress (joining then needs join-in-progress); the callback fires on a later tick. */
TAV_API void TAV_Sessions_StartSession(TAV_HSessions Handle, const TAV_Sessions_StartSessionOptions* Options,
                                       void* ClientData, const TAV_Sessions_OnStartSessionCallback CompletionDelegate);
/* Marks the named session as no longer in progress; the callback fires on a later tick. */
TAV_API void TAV_Sessions_EndSession(TAV_HSessions Handle, const TAV_Sessions_EndSessionOptions* Options,
                                     void* ClientData, const TAV_Sessions_OnEndSessionCallback CompletionDelegate);
/* A handle sharing the named session's live record. */
TAV_API TAV_EResult TAV_Sessions_CopyActiveSessionHandle(TAV_HSessions Handle,
                                                         const TAV_Sessions_CopyActiveSessionHandleOptions* Options,
                                                         TAV_HActiveSession* OutSessionHandle);
/* The session changes at once; the change is then sent (or folded into a full update). */
TAV_API void TAV_Sessions_RegisterPlayers(TAV_HSessions Handle, const TAV_Sessions_RegisterPlayersOptions* Options,
                                          void* ClientData,
                                          const TAV_Sessions_OnRegisterPlayersCallback CompletionDelegate);
/* Removes players from the named session's registered players; the callback fires on a later tick. */
TAV_API void TAV_Sessions_UnregisterPlayers(TAV_HSessions Handle, const TAV_Sessions_UnregisterPlayersOptions* Options,
                                            void* ClientData,
                                            const TAV_Sessions_OnUnregisterPlayersCallback CompletionDelegate);
/* Invites the target user to the named session; the callback fires on a later tick. */
TAV_API void TAV_Sessions_SendInvite(TAV_HSessions Handle, const TAV_Sessions_SendInviteOptions* Options,
                                     void* ClientData, const TAV_Sessions_OnSendInviteCallback CompletionDelegate);
/* Rejects a session invite the local user received; the callback fires on a later tick. */
TAV_API void TAV_Sessions_RejectInvite(TAV_HSessions Handle, const TAV_Sessions_RejectInviteOptions* Options,
                                       void* ClientData, const TAV_Sessions_OnRejectInviteCallback CompletionDelegate);
/* Refreshes the user's invite cache from the service. */
TAV_API void TAV_Sessions_QueryInvites(TAV_HSessions Handle, const TAV_Sessions_QueryInvitesOptions* Options,
                                       void* ClientData, const TAV_Sessions_OnQueryInvitesCallback CompletionDelegate);
/* The number of session invites cached for the local user. */
TAV_API uint32_t TAV_Sessions_GetInviteCount(TAV_HSessions Handle, const TAV_Sessions_GetInviteCountOptions* Options);
/* Writes the id with its NUL; InOutBufferLength becomes the length needed (bytes plus one). */
TAV_API TAV_EResult TAV_Sessions_GetInviteIdByIndex(TAV_HSessions Handle,
                                                    const TAV_Sessions_GetInviteIdByIndexOptions* Options,
                                                    char* OutBuffer, int32_t* InOutBufferLength);
/* A copy of the invited session's details. */
TAV_API TAV_EResult TAV_Sessions_CopySessionHandleByInviteId(
    TAV_HSessions Handle, const TAV_Sessions_CopySessionHandleByInviteIdOptions* Options,
    TAV_HSessionDetails* OutSessionHandle);
/* The out handle is left untouched on a refusal. */
TAV_API TAV_EResult TAV_Sessions_CreateSessionSearch(TAV_HSessions Handle,
                                                     const TAV_Sessions_CreateSessionSearchOptions* Options,
                                                     TAV_HSessionSearch* OutSessionSearchHandle);
/* A copy of the details of the user's presence session; it does not follow later changes. */
TAV_API TAV_EResult TAV_Sessions_CopySessionHandleForPresence(
    TAV_HSessions Handle, const TAV_Sessions_CopySessionHandleForPresenceOptions* Options,
    TAV_HSessionDetails* OutSessionHandle);
/* TAV_Success when the user is registered, TAV_NotFound when not, TAV_Sessions_InvalidSession for an unknown name. */
TAV_API TAV_EResult TAV_Sessions_IsUserInSession(TAV_HSessions Handle,
                                                 const TAV_Sessions_IsUserInSessionOptions* Options);
/* Writes the named session's state to the log. */
TAV_API TAV_EResult TAV_Sessions_DumpSessionState(TAV_HSessions Handle,
                                                  const TAV_Sessions_DumpSessionStateOptions* Options);

/* Registers a callback that fires, from TAV_Platform_Tick, when a local user is invited to a session. The id, or
 * TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Sessions_AddNotifySessionInviteReceived(
    TAV_HSessions Handle, const TAV_Sessions_AddNotifySessionInviteReceivedOptions* Options, void* ClientData,
    const TAV_Sessions_OnSessionInviteReceivedCallback NotificationFn);
/* Removes the registration that TAV_Sessions_AddNotifySessionInviteReceived returned; its callback fires no more. */
TAV_API void TAV_Sessions_RemoveNotifySessionInviteReceived(TAV_HSessions Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user accepts a session invite in the overlay
 * or the platform. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Sessions_AddNotifySessionInviteAccepted(
    TAV_HSessions Handle, const TAV_Sessions_AddNotifySessionInviteAcceptedOptions* Options, void* ClientData,
    const TAV_Sessions_OnSessionInviteAcceptedCallback NotificationFn);
/* Removes the registration that TAV_Sessions_AddNotifySessionInviteAccepted returned; its callback fires no more. */
TAV_API void TAV_Sessions_RemoveNotifySessionInviteAccepted(TAV_HSessions Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user rejects a session invite in the
 * overlay. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Sessions_AddNotifySessionInviteRejected(
    TAV_HSessions Handle, const TAV_Sessions_AddNotifySessionInviteRejectedOptions* Options, void* ClientData,
    const TAV_Sessions_OnSessionInviteRejectedCallback NotificationFn);
/* Removes the registration that TAV_Sessions_AddNotifySessionInviteRejected returned; its callback fires no more. */
TAV_API void TAV_Sessions_RemoveNotifySessionInviteRejected(TAV_HSessions Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user chooses to join a friend's session
 * through the overlay or the platform. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Sessions_AddNotifyJoinSessionAccepted(
    TAV_HSessions Handle, const TAV_Sessions_AddNotifyJoinSessionAcceptedOptions* Options, void* ClientData,
    const TAV_Sessions_OnJoinSessionAcceptedCallback NotificationFn);
/* Removes the registration that TAV_Sessions_AddNotifyJoinSessionAccepted returned; its callback fires no more. */
TAV_API void TAV_Sessions_RemoveNotifyJoinSessionAccepted(TAV_HSessions Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when the overlay asks the game to leave a session. The
 * id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Sessions_AddNotifyLeaveSessionRequested(
    TAV_HSessions Handle, const TAV_Sessions_AddNotifyLeaveSessionRequestedOptions* Options, void* ClientData,
    const TAV_Sessions_OnLeaveSessionRequestedCallback NotificationFn);
/* Removes the registration that TAV_Sessions_AddNotifyLeaveSessionRequested returned; its callback fires no more. */
TAV_API void TAV_Sessions_RemoveNotifyLeaveSessionRequested(TAV_HSessions Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when the platform asks the game to send a session invite
 * through its own invite system. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Sessions_AddNotifySendSessionNativeInviteRequested(
    TAV_HSessions Handle, const TAV_Sessions_AddNotifySendSessionNativeInviteRequestedOptions* Options,
    void* ClientData, const TAV_Sessions_OnSendSessionNativeInviteRequestedCallback NotificationFn);
/* Removes the registration that TAV_Sessions_AddNotifySendSessionNativeInviteRequested returned; its callback fires
 * no more. */
TAV_API void TAV_Sessions_RemoveNotifySendSessionNativeInviteRequested(TAV_HSessions Handle, TAV_NotificationId InId);
/* The session of a join-accepted UI event; the handle shares the library's copy. */
TAV_API TAV_EResult TAV_Sessions_CopySessionHandleByUiEventId(
    TAV_HSessions Handle, const TAV_Sessions_CopySessionHandleByUiEventIdOptions* Options,
    TAV_HSessionDetails* OutSessionHandle);

/* ---- SessionModification ----------------------------------------------------------------------------------- */

#define TAV_SESSIONMODIFICATION_SETBUCKETID_API_LATEST 1
/* Input of TAV_SessionModification_SetBucketId; read during the call only. */
typedef struct TAV_SessionModification_SetBucketIdOptions
{
    /* TAV_SESSIONMODIFICATION_SETBUCKETID_API_LATEST. */
    int32_t ApiVersion;
    /* The bucket id (UTF-8 text). */
    const char* BucketId;
} TAV_SessionModification_SetBucketIdOptions;

#define TAV_SESSIONMODIFICATION_SETHOSTADDRESS_API_LATEST 1
/* Input of TAV_SessionModification_SetHostAddress; read during the call only. */
typedef struct TAV_SessionModification_SetHostAddressOptions
{
    /* TAV_SESSIONMODIFICATION_SETHOSTADDRESS_API_LATEST. */
    int32_t ApiVersion;
    /* The host address (UTF-8 text). */
    const char* HostAddress;
} TAV_SessionModification_SetHostAddressOptions;

#define TAV_SESSIONMODIFICATION_SETPERMISSIONLEVEL_API_LATEST 1
/* Input of TAV_SessionModification_SetPermissionLevel; read during the call only. */
typedef struct TAV_SessionModification_SetPermissionLevelOptions
{
    /* TAV_SESSIONMODIFICATION_SETPERMISSIONLEVEL_API_LATEST. */
    int32_t ApiVersion;
    /* The permission level. */
    TAV_EOnlineSessionPermissionLevel PermissionLevel;
} TAV_SessionModification_SetPermissionLevelOptions;

#define TAV_SESSIONMODIFICATION_SETJOININPROGRESSALLOWED_API_LATEST 1
/* Input of TAV_SessionModification_SetJoinInProgressAllowed; read during the call only. */
typedef struct TAV_SessionModification_SetJoinInProgressAllowedOptions
{
    /* TAV_SESSIONMODIFICATION_SETJOININPROGRESSALLOWED_API_LATEST. */
    int32_t ApiVersion;
    /* TAV_TRUE for allow join in progress. */
    TAV_Bool bAllowJoinInProgress;
} TAV_SessionModification_SetJoinInProgressAllowedOptions;

#define TAV_SESSIONMODIFICATION_SETMAXPLAYERS_API_LATEST 1
/* Input of TAV_SessionModification_SetMaxPlayers; read during the call only. */
typedef struct TAV_SessionModification_SetMaxPlayersOptions
{
    /* TAV_SESSIONMODIFICATION_SETMAXPLAYERS_API_LATEST. */
    int32_t ApiVersion;
    /* The max players. */
    uint32_t MaxPlayers;
} TAV_SessionModification_SetMaxPlayersOptions;

#define TAV_SESSIONMODIFICATION_SETINVITESALLOWED_API_LATEST 1
/* Input of TAV_SessionModification_SetInvitesAllowed; read during the call only. */
typedef struct TAV_SessionModification_SetInvitesAllowedOptions
{
    /* TAV_SESSIONMODIFICATION_SETINVITESALLOWED_API_LATEST. */
    int32_t ApiVersion;
    /* TAV_TRUE for invites allowed. */
    TAV_Bool bInvitesAllowed;
} TAV_SessionModification_SetInvitesAllowedOptions;

#define TAV_SESSIONMODIFICATION_SETALLOWEDPLATFORMIDS_API_LATEST 1
/* Input of TAV_SessionModification_SetAllowedPlatformIds; read during the call only. */
typedef struct TAV_SessionModification_SetAllowedPlatformIdsOptions
{
    /* TAV_SESSIONMODIFICATION_SETALLOWEDPLATFORMIDS_API_LATEST. */
    int32_t ApiVersion;
    /* The array of AllowedPlatformIdsCount entries; null when there are none. */
    const uint32_t* AllowedPlatformIds;
    /* The number of entries in AllowedPlatformIds. */
    uint32_t AllowedPlatformIdsCount;
} TAV_SessionModification_SetAllowedPlatformIdsOptions;

#define TAV_SESSIONMODIFICATION_ADDATTRIBUTE_API_LATEST 2
/* Input of TAV_SessionModification_AddAttribute; read during the call only. */
typedef struct TAV_SessionModification_AddAttributeOptions
{
    /* TAV_SESSIONMODIFICATION_ADDATTRIBUTE_API_LATEST. */
    int32_t ApiVersion;
    /* The session attribute. */
    const TAV_Sessions_AttributeData* SessionAttribute;
    /* The advertisement type. */
    TAV_ESessionAttributeAdvertisementType AdvertisementType;
} TAV_SessionModification_AddAttributeOptions;

#define TAV_SESSIONMODIFICATION_REMOVEATTRIBUTE_API_LATEST 1
/* Input of TAV_SessionModification_RemoveAttribute; read during the call only. */
typedef struct TAV_SessionModification_RemoveAttributeOptions
{
    /* TAV_SESSIONMODIFICATION_REMOVEATTRIBUTE_API_LATEST. */
    int32_t ApiVersion;
    /* The key (UTF-8 text). */
    const char* Key;
} TAV_SessionModification_RemoveAttributeOptions;

/* Records the session's new bucket id (what searches filter on first). */
TAV_API TAV_EResult TAV_SessionModification_SetBucketId(TAV_HSessionModification Handle,
                                                        const TAV_SessionModification_SetBucketIdOptions* Options);
/* Records the address players connect to (the game's own text, for example ip:port). */
TAV_API TAV_EResult TAV_SessionModification_SetHostAddress(
    TAV_HSessionModification Handle, const TAV_SessionModification_SetHostAddressOptions* Options);
/* Records the session's new permission level (public, join by presence, invite only). */
TAV_API TAV_EResult TAV_SessionModification_SetPermissionLevel(
    TAV_HSessionModification Handle, const TAV_SessionModification_SetPermissionLevelOptions* Options);
/* Records whether players may join once the session has started. */
TAV_API TAV_EResult TAV_SessionModification_SetJoinInProgressAllowed(
    TAV_HSessionModification Handle, const TAV_SessionModification_SetJoinInProgressAllowedOptions* Options);
/* Records the session's new player limit. */
TAV_API TAV_EResult TAV_SessionModification_SetMaxPlayers(TAV_HSessionModification Handle,
                                                          const TAV_SessionModification_SetMaxPlayersOptions* Options);
/* Records whether players may invite others. */
TAV_API TAV_EResult TAV_SessionModification_SetInvitesAllowed(
    TAV_HSessionModification Handle, const TAV_SessionModification_SetInvitesAllowedOptions* Options);
/* Records the platforms whose users may join the session; none allows every platform. */
TAV_API TAV_EResult TAV_SessionModification_SetAllowedPlatformIds(
    TAV_HSessionModification Handle, const TAV_SessionModification_SetAllowedPlatformIdsOptions* Options);
/* Records a session attribute to add or replace, with its advertisement type. */
TAV_API TAV_EResult TAV_SessionModification_AddAttribute(TAV_HSessionModification Handle,
                                                         const TAV_SessionModification_AddAttributeOptions* Options);
/* Records a session attribute to remove. */
TAV_API TAV_EResult TAV_SessionModification_RemoveAttribute(
    TAV_HSessionModification Handle, const TAV_SessionModification_RemoveAttributeOptions* Options);
/* Null does nothing. */
TAV_API void TAV_SessionModification_Release(TAV_HSessionModification SessionModificationHandle);

/* ---- SessionDetails ---------------------------------------------------------------------------------------- */

#define TAV_SESSIONDETAILS_SETTINGS_API_LATEST 4
/* A session's settings as TAV_SessionDetails_Info holds them. */
typedef struct TAV_SessionDetails_Settings
{
    /* TAV_SESSIONDETAILS_SETTINGS_API_LATEST. */
    int32_t ApiVersion;
    /* The bucket id (UTF-8 text). */
    const char* BucketId;
    /* The number of public connections. */
    uint32_t NumPublicConnections;
    /* TAV_TRUE for allow join in progress. */
    TAV_Bool bAllowJoinInProgress;
    /* The permission level. */
    TAV_EOnlineSessionPermissionLevel PermissionLevel;
    /* TAV_TRUE for invites allowed. */
    TAV_Bool bInvitesAllowed;
    /* TAV_TRUE for sanctions enabled. */
    TAV_Bool bSanctionsEnabled;
    /* Null when empty. */
    const uint32_t* AllowedPlatformIds;
    /* The number of entries in AllowedPlatformIds. */
    uint32_t AllowedPlatformIdsCount;
} TAV_SessionDetails_Settings;

#define TAV_SESSIONDETAILS_INFO_API_LATEST 2
/* Released with TAV_SessionDetails_Info_Release. */
typedef struct TAV_SessionDetails_Info
{
    /* TAV_SESSIONDETAILS_INFO_API_LATEST. */
    int32_t ApiVersion;
    /* Copy of SessionId. */
    const char* SessionId;
    /* Copy of HostAddr. */
    const char* HostAddress;
    /* The number of open public connections. */
    uint32_t NumOpenPublicConnections;
    /* Pointer to TAV_SessionDetails_SettingsInfo. */
    const TAV_SessionDetails_Settings* Settings;
    /* Null unless a user owns the session. */
    TAV_ProductUserId OwnerUserId;
    /* Null unless a server client owns the session. */
    const char* OwnerServerClientId;
} TAV_SessionDetails_Info;

#define TAV_SESSIONDETAILS_COPYINFO_API_LATEST 1
/* Input of TAV_SessionDetails_CopyInfo; read during the call only. */
typedef struct TAV_SessionDetails_CopyInfoOptions
{
    /* TAV_SESSIONDETAILS_COPYINFO_API_LATEST. */
    int32_t ApiVersion;
} TAV_SessionDetails_CopyInfoOptions;

#define TAV_SESSIONDETAILS_GETSESSIONATTRIBUTECOUNT_API_LATEST 1
/* Input of TAV_SessionDetails_GetSessionAttributeCount; read during the call only. */
typedef struct TAV_SessionDetails_GetSessionAttributeCountOptions
{
    /* TAV_SESSIONDETAILS_GETSESSIONATTRIBUTECOUNT_API_LATEST. */
    int32_t ApiVersion;
} TAV_SessionDetails_GetSessionAttributeCountOptions;

#define TAV_SESSIONDETAILS_COPYSESSIONATTRIBUTEBYINDEX_API_LATEST 1
/* Input of TAV_SessionDetails_CopySessionAttributeByIndex; read during the call only. */
typedef struct TAV_SessionDetails_CopySessionAttributeByIndexOptions
{
    /* TAV_SESSIONDETAILS_COPYSESSIONATTRIBUTEBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The attribute index. */
    uint32_t AttributeIndex;
} TAV_SessionDetails_CopySessionAttributeByIndexOptions;

#define TAV_SESSIONDETAILS_COPYSESSIONATTRIBUTEBYKEY_API_LATEST 1
/* Input of TAV_SessionDetails_CopySessionAttributeByKey; read during the call only. */
typedef struct TAV_SessionDetails_CopySessionAttributeByKeyOptions
{
    /* TAV_SESSIONDETAILS_COPYSESSIONATTRIBUTEBYKEY_API_LATEST. */
    int32_t ApiVersion;
    /* The attribute key (UTF-8 text). */
    const char* AttributeKey;
} TAV_SessionDetails_CopySessionAttributeByKeyOptions;

/* Copies the session's information (id, host address, open slots, settings); the game releases it with
 * TAV_SessionDetails_Info_Release. */
TAV_API TAV_EResult TAV_SessionDetails_CopyInfo(TAV_HSessionDetails Handle,
                                                const TAV_SessionDetails_CopyInfoOptions* Options,
                                                TAV_SessionDetails_Info** OutSessionInfo);
/* The number of session attributes the handle holds. */
TAV_API uint32_t TAV_SessionDetails_GetSessionAttributeCount(
    TAV_HSessionDetails Handle, const TAV_SessionDetails_GetSessionAttributeCountOptions* Options);
/* Copies one session attribute; the game releases it with TAV_SessionDetails_Attribute_Release. */
TAV_API TAV_EResult TAV_SessionDetails_CopySessionAttributeByIndex(
    TAV_HSessionDetails Handle, const TAV_SessionDetails_CopySessionAttributeByIndexOptions* Options,
    TAV_SessionDetails_Attribute** OutSessionAttribute);
/* Copies the session attribute of that key; the game releases it with TAV_SessionDetails_Attribute_Release.
 * TAV_NotFound when it has none. */
TAV_API TAV_EResult TAV_SessionDetails_CopySessionAttributeByKey(
    TAV_HSessionDetails Handle, const TAV_SessionDetails_CopySessionAttributeByKeyOptions* Options,
    TAV_SessionDetails_Attribute** OutSessionAttribute);
/* Null does nothing. */
TAV_API void TAV_SessionDetails_Info_Release(TAV_SessionDetails_Info* SessionInfo);
/* Drops the game's SessionDetails handle; null does nothing. */
TAV_API void TAV_SessionDetails_Release(TAV_HSessionDetails SessionHandle);

/* ---- SessionSearch ----------------------------------------------------------------------------------------- */

/* TAV_EComparisonOp, shared with the lobby search, comes from tav_lobbysearch.h. */

#define TAV_SESSIONSEARCH_SETSESSIONID_API_LATEST 1
/* Input of TAV_SessionSearch_SetSessionId; read during the call only. */
typedef struct TAV_SessionSearch_SetSessionIdOptions
{
    /* TAV_SESSIONSEARCH_SETSESSIONID_API_LATEST. */
    int32_t ApiVersion;
    /* The session id (UTF-8 text). */
    const char* SessionId;
} TAV_SessionSearch_SetSessionIdOptions;

#define TAV_SESSIONSEARCH_SETTARGETUSERID_API_LATEST 1
/* Input of TAV_SessionSearch_SetTargetUserId; read during the call only. */
typedef struct TAV_SessionSearch_SetTargetUserIdOptions
{
    /* TAV_SESSIONSEARCH_SETTARGETUSERID_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_SessionSearch_SetTargetUserIdOptions;

#define TAV_SESSIONSEARCH_SETPARAMETER_API_LATEST 1
/* Input of TAV_SessionSearch_SetParameter; read during the call only. */
typedef struct TAV_SessionSearch_SetParameterOptions
{
    /* TAV_SESSIONSEARCH_SETPARAMETER_API_LATEST. */
    int32_t ApiVersion;
    /* Special keys: "emptyonly" and "nonemptyonly" (bool), "minslotsavailable" (int64). */
    const TAV_Sessions_AttributeData* Parameter;
    /* The comparison op. */
    TAV_EComparisonOp ComparisonOp;
} TAV_SessionSearch_SetParameterOptions;

#define TAV_SESSIONSEARCH_REMOVEPARAMETER_API_LATEST 1
/* Input of TAV_SessionSearch_RemoveParameter; read during the call only. */
typedef struct TAV_SessionSearch_RemoveParameterOptions
{
    /* TAV_SESSIONSEARCH_REMOVEPARAMETER_API_LATEST. */
    int32_t ApiVersion;
    /* The key (UTF-8 text). */
    const char* Key;
    /* The comparison op. */
    TAV_EComparisonOp ComparisonOp;
} TAV_SessionSearch_RemoveParameterOptions;

#define TAV_SESSIONSEARCH_SETMAXSEARCHRESULTS_API_LATEST 1
/* Input of TAV_SessionSearch_SetMaxResults; read during the call only. */
typedef struct TAV_SessionSearch_SetMaxResultsOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* At most 200. */
    uint32_t MaxSearchResults;
} TAV_SessionSearch_SetMaxResultsOptions;

#define TAV_SESSIONSEARCH_FIND_API_LATEST 2
/* Input of TAV_SessionSearch_Find; read during the call only. */
typedef struct TAV_SessionSearch_FindOptions
{
    /* TAV_SESSIONSEARCH_FIND_API_LATEST. */
    int32_t ApiVersion;
    /* From version 2: the searching user. */
    TAV_ProductUserId LocalUserId;
} TAV_SessionSearch_FindOptions;

/* What the callback of TAV_SessionSearch_Find receives; valid only during the callback. */
typedef struct TAV_SessionSearch_FindCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_SessionSearch_FindCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_SessionSearch_Find completes; the record is valid only
 * during the call. */
typedef void (*TAV_SessionSearch_OnFindCallback)(const TAV_SessionSearch_FindCallbackInfo* Data);

#define TAV_SESSIONSEARCH_GETSEARCHRESULTCOUNT_API_LATEST 1
/* Input of TAV_SessionSearch_GetSearchResultCount; read during the call only. */
typedef struct TAV_SessionSearch_GetSearchResultCountOptions
{
    /* TAV_SESSIONSEARCH_GETSEARCHRESULTCOUNT_API_LATEST. */
    int32_t ApiVersion;
} TAV_SessionSearch_GetSearchResultCountOptions;

#define TAV_SESSIONSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST 1
/* Input of TAV_SessionSearch_CopySearchResultByIndex; read during the call only. */
typedef struct TAV_SessionSearch_CopySearchResultByIndexOptions
{
    /* TAV_SESSIONSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The session index. */
    uint32_t SessionIndex;
} TAV_SessionSearch_CopySearchResultByIndexOptions;

/* The setters are refused with TAV_AlreadyPending while a search runs. */
TAV_API TAV_EResult TAV_SessionSearch_SetSessionId(TAV_HSessionSearch Handle,
                                                   const TAV_SessionSearch_SetSessionIdOptions* Options);
/* Makes the search look for the sessions that user is registered in. */
TAV_API TAV_EResult TAV_SessionSearch_SetTargetUserId(TAV_HSessionSearch Handle,
                                                      const TAV_SessionSearch_SetTargetUserIdOptions* Options);
/* Adds or replaces a search parameter: a session attribute, its value and the comparison. */
TAV_API TAV_EResult TAV_SessionSearch_SetParameter(TAV_HSessionSearch Handle,
                                                   const TAV_SessionSearch_SetParameterOptions* Options);
/* Removes the parameter of that key and comparison from the search. */
TAV_API TAV_EResult TAV_SessionSearch_RemoveParameter(TAV_HSessionSearch Handle,
                                                      const TAV_SessionSearch_RemoveParameterOptions* Options);
/* Changes the most results the search keeps. */
TAV_API TAV_EResult TAV_SessionSearch_SetMaxResults(TAV_HSessionSearch Handle,
                                                    const TAV_SessionSearch_SetMaxResultsOptions* Options);
/* Runs the search on the backend and keeps its results in the handle; the callback fires on a later tick. */
TAV_API void TAV_SessionSearch_Find(TAV_HSessionSearch Handle, const TAV_SessionSearch_FindOptions* Options,
                                    void* ClientData, const TAV_SessionSearch_OnFindCallback CompletionDelegate);
/* The number of results of the last completed search; 0 before one. */
TAV_API uint32_t TAV_SessionSearch_GetSearchResultCount(TAV_HSessionSearch Handle,
                                                        const TAV_SessionSearch_GetSearchResultCountOptions* Options);
/* A copy of one result, released with TAV_SessionDetails_Release. */
TAV_API TAV_EResult TAV_SessionSearch_CopySearchResultByIndex(
    TAV_HSessionSearch Handle, const TAV_SessionSearch_CopySearchResultByIndexOptions* Options,
    TAV_HSessionDetails* OutSessionHandle);
/* Null does nothing. */
TAV_API void TAV_SessionSearch_Release(TAV_HSessionSearch SessionSearchHandle);

/* ---- ActiveSession ----------------------------------------------------------------------------------------- */

#define TAV_ACTIVESESSION_INFO_API_LATEST 1
/* Released with TAV_ActiveSession_Info_Release. */
typedef struct TAV_ActiveSession_Info
{
    /* TAV_ACTIVESESSION_INFO_API_LATEST. */
    int32_t ApiVersion;
    /* SessionName of the named session. */
    const char* SessionName;
    /* The session's LocalUserId, or null when unset. */
    TAV_ProductUserId LocalUserId;
    /* The session state. */
    TAV_EOnlineSessionState State;
    /* A copy of the session's details. */
    const TAV_SessionDetails_Info* SessionDetails;
} TAV_ActiveSession_Info;

#define TAV_ACTIVESESSION_COPYINFO_API_LATEST 1
/* Input of TAV_ActiveSession_CopyInfo; read during the call only. */
typedef struct TAV_ActiveSession_CopyInfoOptions
{
    /* TAV_ACTIVESESSION_COPYINFO_API_LATEST. */
    int32_t ApiVersion;
} TAV_ActiveSession_CopyInfoOptions;

#define TAV_ACTIVESESSION_GETREGISTEREDPLAYERCOUNT_API_LATEST 1
/* Input of TAV_ActiveSession_GetRegisteredPlayerCount; read during the call only. */
typedef struct TAV_ActiveSession_GetRegisteredPlayerCountOptions
{
    /* TAV_ACTIVESESSION_GETREGISTEREDPLAYERCOUNT_API_LATEST. */
    int32_t ApiVersion;
} TAV_ActiveSession_GetRegisteredPlayerCountOptions;

#define TAV_ACTIVESESSION_GETREGISTEREDPLAYERBYINDEX_API_LATEST 1
/* Input of TAV_ActiveSession_GetRegisteredPlayerByIndex; read during the call only. */
typedef struct TAV_ActiveSession_GetRegisteredPlayerByIndexOptions
{
    /* TAV_ACTIVESESSION_GETREGISTEREDPLAYERBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The player index. */
    uint32_t PlayerIndex;
} TAV_ActiveSession_GetRegisteredPlayerByIndexOptions;

/* Copies the session's local state (name, local user, state, details); the game releases it with
 * TAV_ActiveSession_Info_Release. */
TAV_API TAV_EResult TAV_ActiveSession_CopyInfo(TAV_HActiveSession Handle,
                                               const TAV_ActiveSession_CopyInfoOptions* Options,
                                               TAV_ActiveSession_Info** OutActiveSessionInfo);
/* The number of players registered in the session. */
TAV_API uint32_t TAV_ActiveSession_GetRegisteredPlayerCount(
    TAV_HActiveSession Handle, const TAV_ActiveSession_GetRegisteredPlayerCountOptions* Options);
/* One registered player of the session; null outside 0 .. count - 1. */
TAV_API TAV_ProductUserId TAV_ActiveSession_GetRegisteredPlayerByIndex(
    TAV_HActiveSession Handle, const TAV_ActiveSession_GetRegisteredPlayerByIndexOptions* Options);
/* Null does nothing. */
TAV_API void TAV_ActiveSession_Info_Release(TAV_ActiveSession_Info* ActiveSessionInfo);

#endif
