/* tav_connect.h: the Connect interface: product users logged in with external credentials, their creation and
 * linking through continuance tokens, their login status and its notifications. */
#ifndef TAV_CONNECT_H
#define TAV_CONNECT_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_integrated_platform.h"
#include "tav_result.h"

#define TAV_CONNECT_CREDENTIALS_API_LATEST 1
#define TAV_CONNECT_USERLOGININFO_API_LATEST 2
#define TAV_CONNECT_LOGIN_API_LATEST 2
#define TAV_CONNECT_CREATEUSER_API_LATEST 1
#define TAV_CONNECT_LINKACCOUNT_API_LATEST 1
#define TAV_CONNECT_CREATEDEVICEID_API_LATEST 1
#define TAV_CONNECT_DELETEDEVICEID_API_LATEST 1
#define TAV_CONNECT_TRANSFERDEVICEIDACCOUNT_API_LATEST 1
#define TAV_CONNECT_UNLINKACCOUNT_API_LATEST 1
#define TAV_CONNECT_ADDNOTIFYAUTHEXPIRATION_API_LATEST 1
#define TAV_CONNECT_IDTOKEN_API_LATEST 1
#define TAV_CONNECT_COPYIDTOKEN_API_LATEST 1
#define TAV_CONNECT_VERIFYIDTOKEN_API_LATEST 1
#define TAV_CONNECT_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST 1

/* Longest display name TAV_Connect_Login accepts, in UTF-16 units. */
#define TAV_CONNECT_USERLOGININFO_DISPLAYNAME_MAX_LENGTH 32

/* The kind of external credential a product user logs in with. */
typedef int32_t TAV_EExternalCredentialType;
enum TAV_EExternalCredentialType_Values
{
    TAV_ECT_VAVERAZID = 0,
    TAV_ECT_STEAM_APP_TICKET = 1,
    TAV_ECT_PSN_ID_TOKEN = 2,
    TAV_ECT_XBL_XSTS_TOKEN = 3,
    TAV_ECT_DISCORD_ACCESS_TOKEN = 4,
    TAV_ECT_GOG_SESSION_TICKET = 5,
    TAV_ECT_NINTENDO_ID_TOKEN = 6,
    TAV_ECT_NINTENDO_NSA_ID_TOKEN = 7,
    TAV_ECT_UPLAY_ACCESS_TOKEN = 8,
    TAV_ECT_OPENID_ACCESS_TOKEN = 9,
    TAV_ECT_DEVICEID_ACCESS_TOKEN = 10,
    TAV_ECT_APPLE_ID_TOKEN = 11,
    TAV_ECT_GOOGLE_ID_TOKEN = 12,
    TAV_ECT_OCULUS_USERID_NONCE = 13,
    TAV_ECT_ITCHIO_JWT = 14,
    TAV_ECT_ITCHIO_KEY = 15,
    TAV_ECT_VAVERAZID_ID_TOKEN = 16,
    TAV_ECT_AMAZON_ACCESS_TOKEN = 17,
    TAV_ECT_STEAM_SESSION_TICKET = 18
};

/* The external credential of TAV_Connect_Login: its type and token. */
typedef struct TAV_Connect_Credentials
{
    /* TAV_CONNECT_CREDENTIALS_API_LATEST */
    int32_t ApiVersion;
    /* Null for TAV_ECT_DEVICEID_ACCESS_TOKEN: the credential kept on this device is used. */
    const char* Token;
    /* The type. */
    TAV_EExternalCredentialType Type;
} TAV_Connect_Credentials;

/* Extra login input some credential types need: a display name (device-id logins) and, from version 2, a second id
 * token. */
typedef struct TAV_Connect_UserLoginInfo
{
    /* TAV_CONNECT_USERLOGININFO_API_LATEST */
    int32_t ApiVersion;
    /* The display name (UTF-8 text). */
    const char* DisplayName;
    /* Version 2. */
    const char* NsaIdToken;
} TAV_Connect_UserLoginInfo;

/* Input of TAV_Connect_Login; read during the call only. */
typedef struct TAV_Connect_LoginOptions
{
    /* TAV_CONNECT_LOGIN_API_LATEST */
    int32_t ApiVersion;
    /* Pointer to TAV_Connect_Credentials; required. */
    const TAV_Connect_Credentials* Credentials;
    /* Version 2. */
    const TAV_Connect_UserLoginInfo* UserLoginInfo;
} TAV_Connect_LoginOptions;

/* What the callback of TAV_Connect_Login receives; valid only during the callback. */
typedef struct TAV_Connect_LoginCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* Set with TAV_InvalidUser: pass it to TAV_Connect_CreateUser or TAV_Connect_LinkAccount. */
    TAV_ContinuanceToken ContinuanceToken;
} TAV_Connect_LoginCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_Login completes; the record is valid only
 * during the call. */
typedef void (*TAV_Connect_OnLoginCallback)(const TAV_Connect_LoginCallbackInfo* Data);

/* Input of TAV_Connect_CreateUser; read during the call only. */
typedef struct TAV_Connect_CreateUserOptions
{
    /* TAV_CONNECT_CREATEUSER_API_LATEST */
    int32_t ApiVersion;
    /* The continuance token. */
    TAV_ContinuanceToken ContinuanceToken;
} TAV_Connect_CreateUserOptions;

/* What the callback of TAV_Connect_CreateUser receives; valid only during the callback. */
typedef struct TAV_Connect_CreateUserCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_CreateUserCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_CreateUser completes; the record is valid only
 * during the call. */
typedef void (*TAV_Connect_OnCreateUserCallback)(const TAV_Connect_CreateUserCallbackInfo* Data);

/* Input of TAV_Connect_LinkAccount; read during the call only. */
typedef struct TAV_Connect_LinkAccountOptions
{
    /* TAV_CONNECT_LINKACCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The continuance token. */
    TAV_ContinuanceToken ContinuanceToken;
} TAV_Connect_LinkAccountOptions;

/* What the callback of TAV_Connect_LinkAccount receives; valid only during the callback. */
typedef struct TAV_Connect_LinkAccountCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_LinkAccountCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_LinkAccount completes; the record is valid
 * only during the call. */
typedef void (*TAV_Connect_OnLinkAccountCallback)(const TAV_Connect_LinkAccountCallbackInfo* Data);

/* Input of TAV_Connect_UnlinkAccount; read during the call only. */
typedef struct TAV_Connect_UnlinkAccountOptions
{
    /* TAV_CONNECT_UNLINKACCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_UnlinkAccountOptions;

/* What the callback of TAV_Connect_UnlinkAccount receives; valid only during the callback. */
typedef struct TAV_Connect_UnlinkAccountCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_UnlinkAccountCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_UnlinkAccount completes; the record is valid
 * only during the call. */
typedef void (*TAV_Connect_OnUnlinkAccountCallback)(const TAV_Connect_UnlinkAccountCallbackInfo* Data);

/* Input of TAV_Connect_CreateDeviceId; read during the call only. */
typedef struct TAV_Connect_CreateDeviceIdOptions
{
    /* TAV_CONNECT_CREATEDEVICEID_API_LATEST */
    int32_t ApiVersion;
    /* Sent without surrounding quotes, trimmed, at most 64 UTF-16 units. */
    const char* DeviceModel;
} TAV_Connect_CreateDeviceIdOptions;

/* What the callback of TAV_Connect_CreateDeviceId receives; valid only during the callback. */
typedef struct TAV_Connect_CreateDeviceIdCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Connect_CreateDeviceIdCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_CreateDeviceId completes; the record is valid
 * only during the call. */
typedef void (*TAV_Connect_OnCreateDeviceIdCallback)(const TAV_Connect_CreateDeviceIdCallbackInfo* Data);

/* Input of TAV_Connect_DeleteDeviceId; read during the call only. */
typedef struct TAV_Connect_DeleteDeviceIdOptions
{
    /* TAV_CONNECT_DELETEDEVICEID_API_LATEST */
    int32_t ApiVersion;
} TAV_Connect_DeleteDeviceIdOptions;

/* What the callback of TAV_Connect_DeleteDeviceId receives; valid only during the callback. */
typedef struct TAV_Connect_DeleteDeviceIdCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Connect_DeleteDeviceIdCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_DeleteDeviceId completes; the record is valid
 * only during the call. */
typedef void (*TAV_Connect_OnDeleteDeviceIdCallback)(const TAV_Connect_DeleteDeviceIdCallbackInfo* Data);

/* Input of TAV_Connect_TransferDeviceIdAccount; read during the call only. */
typedef struct TAV_Connect_TransferDeviceIdAccountOptions
{
    /* TAV_CONNECT_TRANSFERDEVICEIDACCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The primary local user id. */
    TAV_ProductUserId PrimaryLocalUserId;
    /* The local device user id. */
    TAV_ProductUserId LocalDeviceUserId;
    /* PrimaryLocalUserId or LocalDeviceUserId: the product user that remains. */
    TAV_ProductUserId ProductUserIdToPreserve;
} TAV_Connect_TransferDeviceIdAccountOptions;

/* What the callback of TAV_Connect_TransferDeviceIdAccount receives; valid only during the callback. */
typedef struct TAV_Connect_TransferDeviceIdAccountCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_TransferDeviceIdAccountCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_TransferDeviceIdAccount completes; the record
 * is valid only during the call. */
typedef void (*TAV_Connect_OnTransferDeviceIdAccountCallback)(
    const TAV_Connect_TransferDeviceIdAccountCallbackInfo* Data);

/* Input of TAV_Connect_AddNotifyAuthExpiration; read during the call only. */
typedef struct TAV_Connect_AddNotifyAuthExpirationOptions
{
    /* TAV_CONNECT_ADDNOTIFYAUTHEXPIRATION_API_LATEST */
    int32_t ApiVersion;
} TAV_Connect_AddNotifyAuthExpirationOptions;

/* What the callback of TAV_Connect_AddNotifyAuthExpiration receives; valid only during the callback. */
typedef struct TAV_Connect_AuthExpirationCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_AuthExpirationCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of TAV_Connect_AddNotifyAuthExpiration;
 * the record is valid only during the call. */
typedef void (*TAV_Connect_OnAuthExpirationCallback)(const TAV_Connect_AuthExpirationCallbackInfo* Data);

/* Input of TAV_Connect_AddNotifyLoginStatusChanged; read during the call only. */
typedef struct TAV_Connect_AddNotifyLoginStatusChangedOptions
{
    /* TAV_CONNECT_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST */
    int32_t ApiVersion;
} TAV_Connect_AddNotifyLoginStatusChangedOptions;

/* What the callback of TAV_Connect_AddNotifyLoginStatusChanged receives; valid only during the callback. */
typedef struct TAV_Connect_LoginStatusChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The previous status. */
    TAV_ELoginStatus PreviousStatus;
    /* The current status. */
    TAV_ELoginStatus CurrentStatus;
} TAV_Connect_LoginStatusChangedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Connect_AddNotifyLoginStatusChanged; the record is valid only during the call. */
typedef void (*TAV_Connect_OnLoginStatusChangedCallback)(const TAV_Connect_LoginStatusChangedCallbackInfo* Data);

/* A product user's id token; a copy is returned with TAV_Connect_IdToken_Release. */
typedef struct TAV_Connect_IdToken
{
    /* TAV_CONNECT_IDTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* Product user the token was issued to. */
    TAV_ProductUserId ProductUserId;
    /* The token as compact JWT text. */
    const char* JsonWebToken;
} TAV_Connect_IdToken;

/* Input of TAV_Connect_CopyIdToken; read during the call only. */
typedef struct TAV_Connect_CopyIdTokenOptions
{
    /* TAV_CONNECT_COPYIDTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* TAV_ProductUserId. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_CopyIdTokenOptions;

/* Input of TAV_Connect_VerifyIdToken; read during the call only. */
typedef struct TAV_Connect_VerifyIdTokenOptions
{
    /* TAV_CONNECT_VERIFYIDTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* Pointer to a TAV_Connect_IdToken, whose own ApiVersion must be 1. */
    const TAV_Connect_IdToken* IdToken;
} TAV_Connect_VerifyIdTokenOptions;

/* The claims come only with TAV_Success; the texts live while the callback runs. */
typedef struct TAV_Connect_VerifyIdTokenCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The product user id. */
    TAV_ProductUserId ProductUserId;
    /* TAV_TRUE for has external account info. */
    TAV_Bool bHasExternalAccountInfo;
    /* The external account id type. */
    int32_t ExternalAccountIdType;
    /* The external account id (UTF-8 text). */
    const char* ExternalAccountId;
    /* The platform (UTF-8 text). */
    const char* Platform;
    /* The device type (UTF-8 text). */
    const char* DeviceType;
    /* The client id (UTF-8 text). */
    const char* ClientId;
    /* The product id (UTF-8 text). */
    const char* ProductId;
    /* The sandbox id (UTF-8 text). */
    const char* SandboxId;
    /* The deployment id (UTF-8 text). */
    const char* DeploymentId;
} TAV_Connect_VerifyIdTokenCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_VerifyIdToken completes; the record is valid
 * only during the call. */
typedef void (*TAV_Connect_OnVerifyIdTokenCallback)(const TAV_Connect_VerifyIdTokenCallbackInfo* Data);

/* Account types 0 .. 13: the platform's own accounts, then steam, psn, xbl, discord, gog, nintendo, uplay, openid,
   apple, google, oculus, itchio, amazon. */
#define TAV_CONNECT_QUERYEXTERNALACCOUNTMAPPINGS_API_LATEST 1
#define TAV_CONNECT_QUERYEXTERNALACCOUNTMAPPINGS_MAX_ACCOUNT_IDS 128 /* The most account ids one query may carry. */
/* Input of TAV_Connect_QueryExternalAccountMappings; read during the call only. */
typedef struct TAV_Connect_QueryExternalAccountMappingsOptions
{
    /* TAV_CONNECT_QUERYEXTERNALACCOUNTMAPPINGS_API_LATEST */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
    /* The account id type. */
    int32_t AccountIdType;
    /* UTF-8, each 1 to 256 bytes. */
    const char** ExternalAccountIds;
    /* The number of entries in ExternalAccountIds. */
    uint32_t ExternalAccountIdCount;
} TAV_Connect_QueryExternalAccountMappingsOptions;

/* What the callback of TAV_Connect_QueryExternalAccountMappings receives; valid only during the callback. */
typedef struct TAV_Connect_QueryExternalAccountMappingsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_QueryExternalAccountMappingsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_QueryExternalAccountMappings completes; the
 * record is valid only during the call. */
typedef void (*TAV_Connect_OnQueryExternalAccountMappingsCallback)(
    const TAV_Connect_QueryExternalAccountMappingsCallbackInfo* Data);

#define TAV_CONNECT_GETEXTERNALACCOUNTMAPPING_API_LATEST 1
/* Input of TAV_Connect_GetExternalAccountMapping; read during the call only. */
typedef struct TAV_Connect_GetExternalAccountMappingOptions
{
    /* TAV_CONNECT_GETEXTERNALACCOUNTMAPPING_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The account id type. */
    int32_t AccountIdType;
    /* UTF-8 string. */
    const char* TargetExternalAccountId;
} TAV_Connect_GetExternalAccountMappingOptions;

#define TAV_CONNECT_QUERYPRODUCTUSERIDMAPPINGS_API_LATEST 2
/* Input of TAV_Connect_QueryProductUserIdMappings; read during the call only. */
typedef struct TAV_Connect_QueryProductUserIdMappingsOptions
{
    /* TAV_CONNECT_QUERYPRODUCTUSERIDMAPPINGS_API_LATEST */
    int32_t ApiVersion;
    /* Any value on a server. */
    TAV_ProductUserId LocalUserId;
    /* Ignored. */
    int64_t Unused;
    /* Array of product user ids. */
    const TAV_ProductUserId* ProductUserIds;
    /* The number of entries in ProductUserIds. */
    uint32_t ProductUserIdCount;
} TAV_Connect_QueryProductUserIdMappingsOptions;

/* What the callback of TAV_Connect_QueryProductUserIdMappings receives; valid only during the callback. */
typedef struct TAV_Connect_QueryProductUserIdMappingsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Connect_QueryProductUserIdMappingsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Connect_QueryProductUserIdMappings completes; the
 * record is valid only during the call. */
typedef void (*TAV_Connect_OnQueryProductUserIdMappingsCallback)(
    const TAV_Connect_QueryProductUserIdMappingsCallbackInfo* Data);

#define TAV_CONNECT_GETPRODUCTUSERIDMAPPING_API_LATEST 1
/* Input of TAV_Connect_GetProductUserIdMapping; read during the call only. */
typedef struct TAV_Connect_GetProductUserIdMappingOptions
{
    /* TAV_CONNECT_GETPRODUCTUSERIDMAPPING_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The account id type. */
    int32_t AccountIdType;
    /* Product user id. */
    TAV_ProductUserId TargetProductUserId;
} TAV_Connect_GetProductUserIdMappingOptions;

/* A copy of one cached external account; give it back to TAV_Connect_ExternalAccountInfo_Release. */
#define TAV_CONNECT_EXTERNALACCOUNTINFO_API_LATEST 1
/* A copy of one cached external account of a product user; released with TAV_Connect_ExternalAccountInfo_Release. */
typedef struct TAV_Connect_ExternalAccountInfo
{
    /* TAV_CONNECT_EXTERNALACCOUNTINFO_API_LATEST. */
    int32_t ApiVersion;
    /* The product user id. */
    TAV_ProductUserId ProductUserId;
    /* Empty, never null, when the provider gave none. */
    const char* DisplayName;
    /* The account id (UTF-8 text). */
    const char* AccountId;
    /* The account id type. */
    int32_t AccountIdType;
    /* Seconds since 1970-01-01 UTC; -1 when unknown. */
    int64_t LastLogin;
} TAV_Connect_ExternalAccountInfo;

#define TAV_CONNECT_GETPRODUCTUSEREXTERNALACCOUNTCOUNT_API_LATEST 1
/* Input of TAV_Connect_GetProductUserExternalAccountCount; read during the call only. */
typedef struct TAV_Connect_GetProductUserExternalAccountCountOptions
{
    /* TAV_CONNECT_GETPRODUCTUSEREXTERNALACCOUNTCOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId TargetUserId;
} TAV_Connect_GetProductUserExternalAccountCountOptions;

#define TAV_CONNECT_COPYPRODUCTUSEREXTERNALACCOUNTBYINDEX_API_LATEST 1
/* Input of TAV_Connect_CopyProductUserExternalAccountByIndex; read during the call only. */
typedef struct TAV_Connect_CopyProductUserExternalAccountByIndexOptions
{
    /* TAV_CONNECT_COPYPRODUCTUSEREXTERNALACCOUNTBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* 32-bit, read as signed. */
    uint32_t ExternalAccountIndex;
} TAV_Connect_CopyProductUserExternalAccountByIndexOptions;

#define TAV_CONNECT_COPYPRODUCTUSEREXTERNALACCOUNTBYACCOUNTTYPE_API_LATEST 1
/* Input of TAV_Connect_CopyProductUserExternalAccountByAccountType; read during the call only. */
typedef struct TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions
{
    /* TAV_CONNECT_COPYPRODUCTUSEREXTERNALACCOUNTBYACCOUNTTYPE_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* The account id type. */
    int32_t AccountIdType;
} TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions;

#define TAV_CONNECT_COPYPRODUCTUSEREXTERNALACCOUNTBYACCOUNTID_API_LATEST 1
/* Input of TAV_Connect_CopyProductUserExternalAccountByAccountId; read during the call only. */
typedef struct TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions
{
    /* TAV_CONNECT_COPYPRODUCTUSEREXTERNALACCOUNTBYACCOUNTID_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* Pointer to NUL-terminated UTF-8. */
    const char* AccountId;
} TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions;

#define TAV_CONNECT_COPYPRODUCTUSERINFO_API_LATEST 1
/* Input of TAV_Connect_CopyProductUserInfo; read during the call only. */
typedef struct TAV_Connect_CopyProductUserInfoOptions
{
    /* TAV_CONNECT_COPYPRODUCTUSERINFO_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Connect_CopyProductUserInfoOptions;

/* The callback runs inside a later TAV_Platform_Tick, never inside the call. */
TAV_API void TAV_Connect_Login(TAV_HConnect Handle, const TAV_Connect_LoginOptions* Options, void* ClientData,
                               TAV_Connect_OnLoginCallback CompletionDelegate);
/* Creates a product user for the external account behind a continuance token that TAV_Connect_Login handed out, and
 * logs it in; the callback fires on a later tick. */
TAV_API void TAV_Connect_CreateUser(TAV_HConnect Handle, const TAV_Connect_CreateUserOptions* Options, void* ClientData,
                                    TAV_Connect_OnCreateUserCallback CompletionDelegate);
/* Links the external account behind a continuance token to the logged-in product user; the callback fires on a later
 * tick. */
TAV_API void TAV_Connect_LinkAccount(TAV_HConnect Handle, const TAV_Connect_LinkAccountOptions* Options,
                                     void* ClientData, TAV_Connect_OnLinkAccountCallback CompletionDelegate);
/* Unlinks the external account the product user logged in with; the callback fires on a later tick. */
TAV_API void TAV_Connect_UnlinkAccount(TAV_HConnect Handle, const TAV_Connect_UnlinkAccountOptions* Options,
                                       void* ClientData, TAV_Connect_OnUnlinkAccountCallback CompletionDelegate);
/* Creates and keeps on this device the device credential that TAV_ECT_DEVICEID_ACCESS_TOKEN logins use; the callback
 * fires on a later tick. */
TAV_API void TAV_Connect_CreateDeviceId(TAV_HConnect Handle, const TAV_Connect_CreateDeviceIdOptions* Options,
                                        void* ClientData, TAV_Connect_OnCreateDeviceIdCallback CompletionDelegate);
/* Deletes this device's device credential; the callback fires on a later tick. */
TAV_API void TAV_Connect_DeleteDeviceId(TAV_HConnect Handle, const TAV_Connect_DeleteDeviceIdOptions* Options,
                                        void* ClientData, TAV_Connect_OnDeleteDeviceIdCallback CompletionDelegate);
/* Merges a device-id product user and another logged-in product user into the one named to preserve; the callback
 * fires on a later tick. */
TAV_API void TAV_Connect_TransferDeviceIdAccount(TAV_HConnect Handle,
                                                 const TAV_Connect_TransferDeviceIdAccountOptions* Options,
                                                 void* ClientData,
                                                 TAV_Connect_OnTransferDeviceIdAccountCallback CompletionDelegate);
/* Asks the backend for the product users of a list of external account ids and caches the mappings; the callback
 * fires on a later tick. */
TAV_API void TAV_Connect_QueryExternalAccountMappings(
    TAV_HConnect Handle, const TAV_Connect_QueryExternalAccountMappingsOptions* Options, void* ClientData,
    TAV_Connect_OnQueryExternalAccountMappingsCallback CompletionDelegate);
/* The product user an earlier query found for the external account id (ASCII case ignored); null when none. */
TAV_API TAV_ProductUserId
TAV_Connect_GetExternalAccountMapping(TAV_HConnect Handle, const TAV_Connect_GetExternalAccountMappingOptions* Options);
/* Asks the backend for the external accounts of a list of product users and caches them; the callback fires on a
 * later tick. */
TAV_API void
TAV_Connect_QueryProductUserIdMappings(TAV_HConnect Handle,
                                       const TAV_Connect_QueryProductUserIdMappingsOptions* Options, void* ClientData,
                                       TAV_Connect_OnQueryProductUserIdMappingsCallback CompletionDelegate);
/* The cached external account id of that type, as UTF-8; InOutBufferLength receives the bytes needed with the NUL. */
TAV_API TAV_EResult TAV_Connect_GetProductUserIdMapping(TAV_HConnect Handle,
                                                        const TAV_Connect_GetProductUserIdMappingOptions* Options,
                                                        char* OutBuffer, int32_t* InOutBufferLength);
/* Copies of the accounts cached for a product user, in the order their types were first cached. */
TAV_API uint32_t TAV_Connect_GetProductUserExternalAccountCount(
    TAV_HConnect Handle, const TAV_Connect_GetProductUserExternalAccountCountOptions* Options);
/* Copies one cached external account of the target product user; the game releases it with
 * TAV_Connect_ExternalAccountInfo_Release. */
TAV_API TAV_EResult TAV_Connect_CopyProductUserExternalAccountByIndex(
    TAV_HConnect Handle, const TAV_Connect_CopyProductUserExternalAccountByIndexOptions* Options,
    TAV_Connect_ExternalAccountInfo** OutExternalAccountInfo);
/* Copies the target product user's cached external account of that type; released with
 * TAV_Connect_ExternalAccountInfo_Release. */
TAV_API TAV_EResult TAV_Connect_CopyProductUserExternalAccountByAccountType(
    TAV_HConnect Handle, const TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions* Options,
    TAV_Connect_ExternalAccountInfo** OutExternalAccountInfo);
/* Copies the target product user's cached external account of that id; released with
 * TAV_Connect_ExternalAccountInfo_Release. */
TAV_API TAV_EResult TAV_Connect_CopyProductUserExternalAccountByAccountId(
    TAV_HConnect Handle, const TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions* Options,
    TAV_Connect_ExternalAccountInfo** OutExternalAccountInfo);
/* The account with the latest known login. */
TAV_API TAV_EResult TAV_Connect_CopyProductUserInfo(TAV_HConnect Handle,
                                                    const TAV_Connect_CopyProductUserInfoOptions* Options,
                                                    TAV_Connect_ExternalAccountInfo** OutExternalAccountInfo);
/* Null does nothing. */
TAV_API void TAV_Connect_ExternalAccountInfo_Release(TAV_Connect_ExternalAccountInfo* ExternalAccountInfo);
/* Product users that logged in on this platform, also those whose token has run out. */
TAV_API int32_t TAV_Connect_GetLoggedInUsersCount(TAV_HConnect Handle);
/* One product user of TAV_Connect_GetLoggedInUsersCount; null outside 0 .. count - 1. */
TAV_API TAV_ProductUserId TAV_Connect_GetLoggedInUserByIndex(TAV_HConnect Handle, int32_t Index);
/* The product user's login status on this platform. */
TAV_API TAV_ELoginStatus TAV_Connect_GetLoginStatus(TAV_HConnect Handle, TAV_ProductUserId LocalUserId);
/* Registers a callback that fires, from TAV_Platform_Tick, shortly before a product user's login expires (log in
 * again with a fresh external token). The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId
TAV_Connect_AddNotifyAuthExpiration(TAV_HConnect Handle, const TAV_Connect_AddNotifyAuthExpirationOptions* Options,
                                    void* ClientData, TAV_Connect_OnAuthExpirationCallback Notification);
/* Removes the registration that TAV_Connect_AddNotifyAuthExpiration returned; its callback fires no more. */
TAV_API void TAV_Connect_RemoveNotifyAuthExpiration(TAV_HConnect Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a product user's login status changes. The id, or
 * TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Connect_AddNotifyLoginStatusChanged(
    TAV_HConnect Handle, const TAV_Connect_AddNotifyLoginStatusChangedOptions* Options, void* ClientData,
    TAV_Connect_OnLoginStatusChangedCallback Notification);
/* Removes the registration that TAV_Connect_AddNotifyLoginStatusChanged returned; its callback fires no more. */
TAV_API void TAV_Connect_RemoveNotifyLoginStatusChanged(TAV_HConnect Handle, TAV_NotificationId InId);

/* Copies the product user's id token (a JSON web token); the game releases it with TAV_Connect_IdToken_Release. */
TAV_API TAV_EResult TAV_Connect_CopyIdToken(TAV_HConnect Handle, const TAV_Connect_CopyIdTokenOptions* Options,
                                            TAV_Connect_IdToken** OutIdToken);
/* Checks an id token, of this or another product user, against the backend's public keys; the callback fires on a
 * later tick with the token's claims. */
TAV_API void TAV_Connect_VerifyIdToken(TAV_HConnect Handle, const TAV_Connect_VerifyIdTokenOptions* Options,
                                       void* ClientData, TAV_Connect_OnVerifyIdTokenCallback CompletionDelegate);
/* Frees a copied token; null does nothing. */
TAV_API void TAV_Connect_IdToken_Release(TAV_Connect_IdToken* IdToken);

#endif /* TAV_CONNECT_H */
