/* tav_presence.h: the Presence interface: a local user's own presence, changed through presence modifications and
 * sent on the next tick; friends' presence as pushed, its queries, copies and join information; the notifications
 * of changed presence and of accepted joins. */
#ifndef TAV_PRESENCE_H
#define TAV_PRESENCE_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST 1
#define TAV_PRESENCE_SETPRESENCE_API_LATEST 1
#define TAV_PRESENCE_ADDNOTIFYONPRESENCECHANGED_API_LATEST 1
#define TAV_PRESENCEMODIFICATION_SETSTATUS_API_LATEST 1
#define TAV_PRESENCEMODIFICATION_SETRAWRICHTEXT_API_LATEST 1
#define TAV_PRESENCEMODIFICATION_SETDATA_API_LATEST 1
#define TAV_PRESENCEMODIFICATION_DELETEDATA_API_LATEST 1
#define TAV_PRESENCEMODIFICATION_SETJOININFO_API_LATEST 1
#define TAV_PRESENCE_DATARECORD_API_LATEST 1
#define TAV_PRESENCEMODIFICATION_DATARECORDID_API_LATEST 1
#define TAV_PRESENCE_QUERYPRESENCE_API_LATEST 1
#define TAV_PRESENCE_HASPRESENCE_API_LATEST 1
#define TAV_PRESENCE_COPYPRESENCE_API_LATEST 3
#define TAV_PRESENCE_INFO_API_LATEST 3
#define TAV_PRESENCE_GETJOININFO_API_LATEST 1
#define TAV_PRESENCE_ADDNOTIFYJOINGAMEACCEPTED_API_LATEST 2

/* Limits, in UTF-16 units after conversion (join information: UTF-8 bytes). */
#define TAV_PRESENCE_RICH_TEXT_MAX_VALUE_LENGTH 255
#define TAV_PRESENCE_DATA_MAX_KEYS 32                    /* The most data entries of one presence. */
#define TAV_PRESENCE_DATA_MAX_KEY_LENGTH 64              /* The longest data entry's key. */
#define TAV_PRESENCE_DATA_MAX_VALUE_LENGTH 255           /* The longest data entry's value. */
#define TAV_PRESENCEMODIFICATION_JOININFO_MAX_LENGTH 255 /* The longest join information, in UTF-8 bytes. */

/* A set of presence changes being put together for TAV_Presence_SetPresence; released with
 * TAV_PresenceModification_Release. */
typedef struct TAV_PresenceModificationHandle* TAV_HPresenceModification;

/* A user's presence status (TAV_PS_*). */
typedef int32_t TAV_Presence_EStatus;
enum TAV_Presence_EStatus_Values
{
    TAV_PS_Offline = 0,
    TAV_PS_Online = 1,
    TAV_PS_Away = 2,
    TAV_PS_ExtendedAway = 3,
    TAV_PS_DoNotDisturb = 4
};

/* One key and value of a user's presence data. */
typedef struct TAV_Presence_DataRecord
{
    /* TAV_PRESENCE_DATARECORD_API_LATEST */
    int32_t ApiVersion;
    /* The key (UTF-8 text). */
    const char* Key;
    /* NUL-terminated UTF-8 text. */
    const char* Value;
} TAV_Presence_DataRecord;

/* The key of a presence data record to delete (TAV_PresenceModification_DeleteData). */
typedef struct TAV_PresenceModification_DataRecordId
{
    /* TAV_PRESENCEMODIFICATION_DATARECORDID_API_LATEST */
    int32_t ApiVersion;
    /* NUL-terminated UTF-8 text. */
    const char* Key;
} TAV_PresenceModification_DataRecordId;

/* Input of TAV_Presence_CreatePresenceModification; read during the call only. */
typedef struct TAV_Presence_CreatePresenceModificationOptions
{
    /* TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Presence_CreatePresenceModificationOptions;

/* Input of TAV_PresenceModification_SetStatus; read during the call only. */
typedef struct TAV_PresenceModification_SetStatusOptions
{
    /* TAV_PRESENCEMODIFICATION_SETSTATUS_API_LATEST */
    int32_t ApiVersion;
    /* TAV_Presence_EStatus. */
    TAV_Presence_EStatus Status;
} TAV_PresenceModification_SetStatusOptions;

/* Input of TAV_PresenceModification_SetRawRichText; read during the call only. */
typedef struct TAV_PresenceModification_SetRawRichTextOptions
{
    /* TAV_PRESENCEMODIFICATION_SETRAWRICHTEXT_API_LATEST */
    int32_t ApiVersion;
    /* UTF-8; null is refused, empty clears the text. */
    const char* RichText;
} TAV_PresenceModification_SetRawRichTextOptions;

/* Input of TAV_PresenceModification_SetData; read during the call only. */
typedef struct TAV_PresenceModification_SetDataOptions
{
    /* TAV_PRESENCEMODIFICATION_SETDATA_API_LATEST */
    int32_t ApiVersion;
    /* The number of entries in Records. */
    int32_t RecordsCount;
    /* Array of TAV_Presence_DataRecord. */
    const TAV_Presence_DataRecord* Records;
} TAV_PresenceModification_SetDataOptions;

/* Input of TAV_PresenceModification_DeleteData; read during the call only. */
typedef struct TAV_PresenceModification_DeleteDataOptions
{
    /* TAV_PRESENCEMODIFICATION_DELETEDATA_API_LATEST */
    int32_t ApiVersion;
    /* The number of entries in Records. */
    int32_t RecordsCount;
    /* Array of TAV_PresenceModification_DataRecordId. */
    const TAV_PresenceModification_DataRecordId* Records;
} TAV_PresenceModification_DeleteDataOptions;

/* Input of TAV_PresenceModification_SetJoinInfo; read during the call only. */
typedef struct TAV_PresenceModification_SetJoinInfoOptions
{
    /* TAV_PRESENCEMODIFICATION_SETJOININFO_API_LATEST */
    int32_t ApiVersion;
    /* UTF-8, 1 to 255 bytes; null deletes the join information. */
    const char* JoinInfo;
} TAV_PresenceModification_SetJoinInfoOptions;

/* Input of TAV_Presence_SetPresence; read during the call only. */
typedef struct TAV_Presence_SetPresenceOptions
{
    /* TAV_PRESENCE_SETPRESENCE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The presence modification handle. */
    TAV_HPresenceModification PresenceModificationHandle;
} TAV_Presence_SetPresenceOptions;

/* What the callback of TAV_Presence_SetPresence receives; valid only during the callback. */
typedef struct TAV_Presence_SetPresenceCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Presence_SetPresenceCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Presence_SetPresence completes; the record is valid
 * only during the call. */
typedef void (*TAV_Presence_SetPresenceCompleteCallback)(const TAV_Presence_SetPresenceCallbackInfo* Data);

/* Input of TAV_Presence_AddNotifyOnPresenceChanged; read during the call only. */
typedef struct TAV_Presence_AddNotifyOnPresenceChangedOptions
{
    /* TAV_PRESENCE_ADDNOTIFYONPRESENCECHANGED_API_LATEST */
    int32_t ApiVersion;
} TAV_Presence_AddNotifyOnPresenceChangedOptions;

/* What the callback of TAV_Presence_AddNotifyOnPresenceChanged receives; valid only during the callback. */
typedef struct TAV_Presence_PresenceChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_VellAccountId LocalUserId;
    /* The presence user id. */
    TAV_VellAccountId PresenceUserId;
} TAV_Presence_PresenceChangedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Presence_AddNotifyOnPresenceChanged; the record is valid only during the call. */
typedef void (*TAV_Presence_OnPresenceChangedCallback)(const TAV_Presence_PresenceChangedCallbackInfo* Data);

/* Input of TAV_Presence_QueryPresence; read during the call only. */
typedef struct TAV_Presence_QueryPresenceOptions
{
    /* TAV_PRESENCE_QUERYPRESENCE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Presence_QueryPresenceOptions;

/* What the callback of TAV_Presence_QueryPresence receives; valid only during the callback. */
typedef struct TAV_Presence_QueryPresenceCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Presence_QueryPresenceCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Presence_QueryPresence completes; the record is valid
 * only during the call. */
typedef void (*TAV_Presence_OnQueryPresenceCompleteCallback)(const TAV_Presence_QueryPresenceCallbackInfo* Data);

/* Input of TAV_Presence_HasPresence; read during the call only. */
typedef struct TAV_Presence_HasPresenceOptions
{
    /* TAV_PRESENCE_HASPRESENCE_API_LATEST; any version is accepted */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Presence_HasPresenceOptions;

/* Input of TAV_Presence_CopyPresence; read during the call only. */
typedef struct TAV_Presence_CopyPresenceOptions
{
    /* TAV_PRESENCE_COPYPRESENCE_API_LATEST: 1 to 3 */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Presence_CopyPresenceOptions;

/* A copy of a cached presence, freed with TAV_Presence_Info_Release. Texts are UTF-8. */
typedef struct TAV_Presence_Info
{
    /* The ApiVersion of the options that made it. */
    int32_t ApiVersion;
    /* The status. */
    TAV_Presence_EStatus Status;
    /* The user the record is about. */
    TAV_VellAccountId UserId;
    /* The product id (UTF-8 text). */
    const char* ProductId;
    /* The product version (UTF-8 text). */
    const char* ProductVersion;
    /* The platform (UTF-8 text). */
    const char* Platform;
    /* The rich text (UTF-8 text). */
    const char* RichText;
    /* The number of entries in Records. */
    int32_t RecordsCount;
    /* Null when there are none. */
    const TAV_Presence_DataRecord* Records;
    /* Version 2 and above; else null. */
    const char* ProductName;
    /* Version 3; else null. */
    const char* IntegratedPlatform;
} TAV_Presence_Info;

/* Input of TAV_Presence_GetJoinInfo; read during the call only. */
typedef struct TAV_Presence_GetJoinInfoOptions
{
    /* TAV_PRESENCE_GETJOININFO_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Presence_GetJoinInfoOptions;

/* Input of TAV_Presence_AddNotifyJoinGameAccepted; read during the call only. */
typedef struct TAV_Presence_AddNotifyJoinGameAcceptedOptions
{
    /* TAV_PRESENCE_ADDNOTIFYJOINGAMEACCEPTED_API_LATEST: 1 or 2 */
    int32_t ApiVersion;
} TAV_Presence_AddNotifyJoinGameAcceptedOptions;

/* What the callback of TAV_Presence_AddNotifyJoinGameAccepted receives; valid only during the callback. */
typedef struct TAV_Presence_JoinGameAcceptedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* UTF-8 */
    const char* JoinInfo;
    /* The local user it is for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
    /* 0 for listeners of version 1 (the event is acknowledged for them); else the game acknowledges it. */
    uint64_t UiEventId;
} TAV_Presence_JoinGameAcceptedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Presence_AddNotifyJoinGameAccepted; the record is valid only during the call. */
typedef void (*TAV_Presence_OnJoinGameAcceptedCallback)(const TAV_Presence_JoinGameAcceptedCallbackInfo* Data);

/* Answered on a later tick once the target's presence is cached, the push connection has been connected long
 * enough for every friend's presence to have arrived, or the query timed out. Non-friends: TAV_NotFound. */
TAV_API void TAV_Presence_QueryPresence(TAV_HPresence Handle, const TAV_Presence_QueryPresenceOptions* Options,
                                        void* ClientData,
                                        TAV_Presence_OnQueryPresenceCompleteCallback CompletionDelegate);
/* Null: false. */
TAV_API TAV_Bool TAV_Presence_HasPresence(TAV_HPresence Handle, const TAV_Presence_HasPresenceOptions* Options);
/* Copies the cached presence of the target user; the game releases it with TAV_Presence_Info_Release. TAV_NotFound
 * when none is cached. */
TAV_API TAV_EResult TAV_Presence_CopyPresence(TAV_HPresence Handle, const TAV_Presence_CopyPresenceOptions* Options,
                                              TAV_Presence_Info** OutPresence);
/* Null is ignored. */
TAV_API void TAV_Presence_Info_Release(TAV_Presence_Info* PresenceInfo);
/* The target's join information (UTF-8) into OutBuffer; TAV_LimitExceeded with the needed size when too small. */
TAV_API TAV_EResult TAV_Presence_GetJoinInfo(TAV_HPresence Handle, const TAV_Presence_GetJoinInfoOptions* Options,
                                             char* OutBuffer, int32_t* InOutBufferLength);
/* 0 for a bad version. */
TAV_API TAV_NotificationId TAV_Presence_AddNotifyJoinGameAccepted(
    TAV_HPresence Handle, const TAV_Presence_AddNotifyJoinGameAcceptedOptions* Options, void* ClientData,
    TAV_Presence_OnJoinGameAcceptedCallback NotificationFn);
/* Removes the registration that TAV_Presence_AddNotifyJoinGameAccepted returned; its callback fires no more. */
TAV_API void TAV_Presence_RemoveNotifyJoinGameAccepted(TAV_HPresence Handle, TAV_NotificationId InId);

/* Merges the modification into the user's pending presence; a later tick sends it and answers every waiting call. */
TAV_API void TAV_Presence_SetPresence(TAV_HPresence Handle, const TAV_Presence_SetPresenceOptions* Options,
                                      void* ClientData, TAV_Presence_SetPresenceCompleteCallback CompletionDelegate);
/* 0 for a bad version. */
TAV_API TAV_NotificationId TAV_Presence_AddNotifyOnPresenceChanged(
    TAV_HPresence Handle, const TAV_Presence_AddNotifyOnPresenceChangedOptions* Options, void* ClientData,
    TAV_Presence_OnPresenceChangedCallback NotificationHandler);
/* Removes the registration that TAV_Presence_AddNotifyOnPresenceChanged returned; its callback fires no more. */
TAV_API void TAV_Presence_RemoveNotifyOnPresenceChanged(TAV_HPresence Handle, TAV_NotificationId NotificationId);

/* A new, empty presence modification for the local user; changes set on it take effect through
 * TAV_Presence_SetPresence. */
TAV_API TAV_EResult TAV_Presence_CreatePresenceModification(
    TAV_HPresence Handle, const TAV_Presence_CreatePresenceModificationOptions* Options,
    TAV_HPresenceModification* OutPresenceModificationHandle);

/* Records the status to set. */
TAV_API TAV_EResult TAV_PresenceModification_SetStatus(TAV_HPresenceModification Handle,
                                                       const TAV_PresenceModification_SetStatusOptions* Options);
/* Records the rich text to set (UTF-8, at most TAV_PRESENCE_RICH_TEXT_MAX_VALUE_LENGTH characters). */
TAV_API TAV_EResult TAV_PresenceModification_SetRawRichText(
    TAV_HPresenceModification Handle, const TAV_PresenceModification_SetRawRichTextOptions* Options);
/* Records data records to add or replace. */
TAV_API TAV_EResult TAV_PresenceModification_SetData(TAV_HPresenceModification Handle,
                                                     const TAV_PresenceModification_SetDataOptions* Options);
/* Records data keys to delete. */
TAV_API TAV_EResult TAV_PresenceModification_DeleteData(TAV_HPresenceModification Handle,
                                                        const TAV_PresenceModification_DeleteDataOptions* Options);
/* Records the join information that friends use to join the user (at most
 * TAV_PRESENCEMODIFICATION_JOININFO_MAX_LENGTH bytes). */
TAV_API TAV_EResult TAV_PresenceModification_SetJoinInfo(TAV_HPresenceModification Handle,
                                                         const TAV_PresenceModification_SetJoinInfoOptions* Options);
/* Null is ignored. */
TAV_API void TAV_PresenceModification_Release(TAV_HPresenceModification PresenceModificationHandle);

#endif
