/* tav_zim.h: the ZIM interface: a player's registration with the child-safety service (date of birth and a
 * parent's e-mail), the consent age of the player's country, the permissions a parent has granted, requests for
 * more, and the updates the service pushes. */
#ifndef TAV_ZIM_H
#define TAV_ZIM_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_ZIM_QUERYAGEGATE_API_LATEST 1
#define TAV_ZIM_CREATEUSER_API_LATEST 1
#define TAV_ZIM_QUERYPERMISSIONS_API_LATEST 1
#define TAV_ZIM_UPDATEPARENTEMAIL_API_LATEST 1
#define TAV_ZIM_REQUESTPERMISSIONS_API_LATEST 1
#define TAV_ZIM_GETPERMISSIONSCOUNT_API_LATEST 1
#define TAV_ZIM_COPYPERMISSIONBYINDEX_API_LATEST 1
#define TAV_ZIM_GETPERMISSIONBYKEY_API_LATEST 1
#define TAV_ZIM_ADDNOTIFYPERMISSIONSUPDATERECEIVED_API_LATEST 1
#define TAV_ZIM_PERMISSIONSTATUS_API_LATEST 1

/* At most this many keys in one request, each at most TAV_ZIM_MAX_PERMISSION_LENGTH UTF-16 units. */
#define TAV_ZIM_MAX_PERMISSIONS 16
#define TAV_ZIM_MAX_PERMISSION_LENGTH 32 /* The longest permission key, in UTF-16 units. */

/* A permission's consent state: one of the TAV_ZIM_PERMISSION_ values. */
typedef int32_t TAV_ZIM_EPermissionStatus;
#define TAV_ZIM_PERMISSION_GRANTED 0  /* Granted. */
#define TAV_ZIM_PERMISSION_REJECTED 1 /* Rejected. */
#define TAV_ZIM_PERMISSION_PENDING 2  /* Waiting for the parent. */

/* One permission, copied for the game; freed with TAV_ZIM_PermissionStatus_Release. */
typedef struct TAV_ZIM_PermissionStatus
{
    /* TAV_ZIM_PERMISSIONSTATUS_API_LATEST */
    int32_t ApiVersion;
    /* The name (UTF-8 text). */
    const char* Name;
    /* The status. */
    TAV_ZIM_EPermissionStatus Status;
} TAV_ZIM_PermissionStatus;

/* Frees a copied permission (its name, then the record); null does nothing. */
TAV_API void TAV_ZIM_PermissionStatus_Release(TAV_ZIM_PermissionStatus* Permission);

/* Input of TAV_ZIM_QueryAgeGate; read during the call only. */
typedef struct TAV_ZIM_QueryAgeGateOptions
{
    /* TAV_ZIM_QUERYAGEGATE_API_LATEST */
    int32_t ApiVersion;
} TAV_ZIM_QueryAgeGateOptions;

/* What the callback of TAV_ZIM_QueryAgeGate receives; valid only during the callback. */
typedef struct TAV_ZIM_QueryAgeGateCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The country (UTF-8 text). */
    const char* Country;
    /* The consent age for country. */
    int32_t ConsentAgeForCountry;
} TAV_ZIM_QueryAgeGateCallbackInfo;
/* The completion of TAV_ZIM_QueryAgeGate. */
typedef void (*TAV_ZIM_OnQueryAgeGateCallback)(const TAV_ZIM_QueryAgeGateCallbackInfo* Data);

/* Input of TAV_ZIM_CreateUser; read during the call only. */
typedef struct TAV_ZIM_CreateUserOptions
{
    /* TAV_ZIM_CREATEUSER_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* ISO 8601, a date alone or a date and time. */
    const char* DateOfBirth;
    /* The parent email (UTF-8 text). */
    const char* ParentEmail;
} TAV_ZIM_CreateUserOptions;

/* What the callback of TAV_ZIM_CreateUser receives; valid only during the callback. */
typedef struct TAV_ZIM_CreateUserCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The ZIM user id (UTF-8 text). */
    const char* ZIMUserId;
    /* The is minor. */
    TAV_Bool IsMinor;
} TAV_ZIM_CreateUserCallbackInfo;
/* The completion of TAV_ZIM_CreateUser. */
typedef void (*TAV_ZIM_OnCreateUserCallback)(const TAV_ZIM_CreateUserCallbackInfo* Data);

/* Input of TAV_ZIM_QueryPermissions; read during the call only. */
typedef struct TAV_ZIM_QueryPermissionsOptions
{
    /* TAV_ZIM_QUERYPERMISSIONS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_ZIM_QueryPermissionsOptions;

/* What the callback of TAV_ZIM_QueryPermissions receives; valid only during the callback. */
typedef struct TAV_ZIM_QueryPermissionsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The ZIM user id (UTF-8 text). */
    const char* ZIMUserId;
    /* "YYYY-MM-DD" */
    const char* DateOfBirth;
    /* The is minor. */
    TAV_Bool IsMinor;
    /* "" when the service has none. */
    const char* ParentEmail;
} TAV_ZIM_QueryPermissionsCallbackInfo;
/* The completion of TAV_ZIM_QueryPermissions. */
typedef void (*TAV_ZIM_OnQueryPermissionsCallback)(const TAV_ZIM_QueryPermissionsCallbackInfo* Data);

/* Input of TAV_ZIM_UpdateParentEmail; read during the call only. */
typedef struct TAV_ZIM_UpdateParentEmailOptions
{
    /* TAV_ZIM_UPDATEPARENTEMAIL_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The parent email (UTF-8 text). */
    const char* ParentEmail;
} TAV_ZIM_UpdateParentEmailOptions;

/* What the callback of TAV_ZIM_UpdateParentEmail receives; valid only during the callback. */
typedef struct TAV_ZIM_UpdateParentEmailCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_ZIM_UpdateParentEmailCallbackInfo;
/* The completion of TAV_ZIM_UpdateParentEmail. */
typedef void (*TAV_ZIM_OnUpdateParentEmailCallback)(const TAV_ZIM_UpdateParentEmailCallbackInfo* Data);

/* Input of TAV_ZIM_RequestPermissions; read during the call only. */
typedef struct TAV_ZIM_RequestPermissionsOptions
{
    /* TAV_ZIM_REQUESTPERMISSIONS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* 1 to TAV_ZIM_MAX_PERMISSIONS */
    uint32_t PermissionKeyCount;
    /* The array of PermissionKeyCount entries; null when there are none. */
    const char** PermissionKeys;
} TAV_ZIM_RequestPermissionsOptions;

/* What the callback of TAV_ZIM_RequestPermissions receives; valid only during the callback. */
typedef struct TAV_ZIM_RequestPermissionsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_ZIM_RequestPermissionsCallbackInfo;
/* The completion of TAV_ZIM_RequestPermissions. */
typedef void (*TAV_ZIM_OnRequestPermissionsCallback)(const TAV_ZIM_RequestPermissionsCallbackInfo* Data);

/* Input of TAV_ZIM_GetPermissionsCount; read during the call only. */
typedef struct TAV_ZIM_GetPermissionsCountOptions
{
    /* TAV_ZIM_GETPERMISSIONSCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_ZIM_GetPermissionsCountOptions;

/* Input of TAV_ZIM_CopyPermissionByIndex; read during the call only. */
typedef struct TAV_ZIM_CopyPermissionByIndexOptions
{
    /* TAV_ZIM_COPYPERMISSIONBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The index. */
    int32_t Index;
} TAV_ZIM_CopyPermissionByIndexOptions;

/* Input of TAV_ZIM_GetPermissionByKey; read during the call only. */
typedef struct TAV_ZIM_GetPermissionByKeyOptions
{
    /* TAV_ZIM_GETPERMISSIONBYKEY_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* Compared without regard to ASCII case. */
    const char* Key;
} TAV_ZIM_GetPermissionByKeyOptions;

/* Input of TAV_ZIM_AddNotifyPermissionsUpdateReceived; read during the call only. */
typedef struct TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions
{
    /* TAV_ZIM_ADDNOTIFYPERMISSIONSUPDATERECEIVED_API_LATEST */
    int32_t ApiVersion;
} TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions;

/* What a permissions-update listener receives; valid only during the call. */
typedef struct TAV_ZIM_PermissionsUpdateReceivedInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The ZIM user id (UTF-8 text). */
    const char* ZIMUserId;
    /* "YYYY-MM-DD" */
    const char* DateOfBirth;
    /* The is minor. */
    TAV_Bool IsMinor;
    /* "" when the service has none. */
    const char* ParentEmail;
} TAV_ZIM_PermissionsUpdateReceivedInfo;
/* A listener of pushed permission updates. */
typedef void (*TAV_ZIM_OnPermissionsUpdateReceivedCallback)(const TAV_ZIM_PermissionsUpdateReceivedInfo* Data);

/* The asynchronous calls answer on a later TAV_Platform_Tick (TAV_OperationWillRetry first while a request
 * retries); a null handle or options answer inside the call. */
/* The consent age of the player's country; needs no logged-in user. */
TAV_API void TAV_ZIM_QueryAgeGate(TAV_HZIM Handle, const TAV_ZIM_QueryAgeGateOptions* Options, void* ClientData,
                                  TAV_ZIM_OnQueryAgeGateCallback CompletionDelegate);
/* Registers the local user with the service. */
TAV_API void TAV_ZIM_CreateUser(TAV_HZIM Handle, const TAV_ZIM_CreateUserOptions* Options, void* ClientData,
                                TAV_ZIM_OnCreateUserCallback CompletionDelegate);
/* Reads the local user's record and permissions into the cache the getters read. */
TAV_API void TAV_ZIM_QueryPermissions(TAV_HZIM Handle, const TAV_ZIM_QueryPermissionsOptions* Options, void* ClientData,
                                      TAV_ZIM_OnQueryPermissionsCallback CompletionDelegate);
/* Changes the parent's e-mail address. */
TAV_API void TAV_ZIM_UpdateParentEmail(TAV_HZIM Handle, const TAV_ZIM_UpdateParentEmailOptions* Options,
                                       void* ClientData, TAV_ZIM_OnUpdateParentEmailCallback CompletionDelegate);
/* Asks the parent for permissions; the answer arrives by push or a later query. */
TAV_API void TAV_ZIM_RequestPermissions(TAV_HZIM Handle, const TAV_ZIM_RequestPermissionsOptions* Options,
                                        void* ClientData, TAV_ZIM_OnRequestPermissionsCallback CompletionDelegate);
/* The number of cached permissions of the local user; 0 without a record. */
TAV_API uint32_t TAV_ZIM_GetPermissionsCount(TAV_HZIM Handle, const TAV_ZIM_GetPermissionsCountOptions* Options);
/* A copy of the cached permission at Index, in the order first seen. */
TAV_API TAV_EResult TAV_ZIM_CopyPermissionByIndex(TAV_HZIM Handle, const TAV_ZIM_CopyPermissionByIndexOptions* Options,
                                                  TAV_ZIM_PermissionStatus** OutPermission);
/* The cached status of one permission; TAV_NotFound leaves TAV_ZIM_PERMISSION_PENDING. */
TAV_API TAV_EResult TAV_ZIM_GetPermissionByKey(TAV_HZIM Handle, const TAV_ZIM_GetPermissionByKeyOptions* Options,
                                               TAV_ZIM_EPermissionStatus* OutPermission);
/* Registers a listener of pushed permission updates; 0 on failure. */
TAV_API TAV_NotificationId TAV_ZIM_AddNotifyPermissionsUpdateReceived(
    TAV_HZIM Handle, const TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions* Options, void* ClientData,
    TAV_ZIM_OnPermissionsUpdateReceivedCallback NotificationFn);
/* Removes a listener; an unknown id is ignored. */
TAV_API void TAV_ZIM_RemoveNotifyPermissionsUpdateReceived(TAV_HZIM Handle, TAV_NotificationId NotificationId);

#endif /* TAV_ZIM_H */
