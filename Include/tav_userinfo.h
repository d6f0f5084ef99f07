/* tav_userinfo.h: the UserInfo interface: other players' accounts, display names and linked platform accounts,
 * looked up by account id, display name or external account, and the best display name for where a player is seen. */
#ifndef TAV_USERINFO_H
#define TAV_USERINFO_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_USERINFO_QUERYUSERINFO_API_LATEST 1
#define TAV_USERINFO_QUERYUSERINFOBYDISPLAYNAME_API_LATEST 1
#define TAV_USERINFO_QUERYUSERINFOBYEXTERNALACCOUNT_API_LATEST 1
#define TAV_USERINFO_COPYUSERINFO_API_LATEST 3
#define TAV_USERINFO_API_LATEST 3
#define TAV_USERINFO_GETEXTERNALUSERINFOCOUNT_API_LATEST 1
#define TAV_USERINFO_COPYEXTERNALUSERINFOBYINDEX_API_LATEST 1
#define TAV_USERINFO_COPYEXTERNALUSERINFOBYACCOUNTTYPE_API_LATEST 1
#define TAV_USERINFO_COPYEXTERNALUSERINFOBYACCOUNTID_API_LATEST 1
#define TAV_USERINFO_EXTERNALUSERINFO_API_LATEST 2
#define TAV_USERINFO_COPYBESTDISPLAYNAME_API_LATEST 1
#define TAV_USERINFO_COPYBESTDISPLAYNAMEWITHPLATFORM_API_LATEST 1
#define TAV_USERINFO_BESTDISPLAYNAME_API_LATEST 1
#define TAV_USERINFO_GETLOCALPLATFORMTYPE_API_LATEST 1

/* Online platform types: where a player is seen. */
typedef int32_t TAV_OnlinePlatformType;
#define TAV_OPT_Unknown 0     /* Not known. */
#define TAV_OPT_Vell 100      /* The system's own platform. */
#define TAV_OPT_PSN 1000      /* PlayStation Network. */
#define TAV_OPT_Nintendo 2000 /* Nintendo. */
#define TAV_OPT_XBL 3000      /* Xbox Live. */
#define TAV_OPT_Steam 4000    /* Steam. */

/* Input of TAV_UserInfo_QueryUserInfo; read during the call only. */
typedef struct TAV_UserInfo_QueryUserInfoOptions
{
    /* TAV_USERINFO_QUERYUSERINFO_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UserInfo_QueryUserInfoOptions;

/* What the callback of TAV_UserInfo_QueryUserInfo receives; valid only during the callback. */
typedef struct TAV_UserInfo_QueryUserInfoCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UserInfo_QueryUserInfoCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_UserInfo_QueryUserInfo completes; the record is valid
 * only during the call. */
typedef void (*TAV_UserInfo_OnQueryUserInfoCallback)(const TAV_UserInfo_QueryUserInfoCallbackInfo* Data);

/* Input of TAV_UserInfo_QueryUserInfoByDisplayName; read during the call only. */
typedef struct TAV_UserInfo_QueryUserInfoByDisplayNameOptions
{
    /* TAV_USERINFO_QUERYUSERINFOBYDISPLAYNAME_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The display name (UTF-8 text). */
    const char* DisplayName;
} TAV_UserInfo_QueryUserInfoByDisplayNameOptions;

/* What the callback of TAV_UserInfo_QueryUserInfoByDisplayName receives; valid only during the callback. */
typedef struct TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
    /* The display name (UTF-8 text). */
    const char* DisplayName;
} TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_UserInfo_QueryUserInfoByDisplayName completes; the
 * record is valid only during the call. */
typedef void (*TAV_UserInfo_OnQueryUserInfoByDisplayNameCallback)(
    const TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo* Data);

/* Input of TAV_UserInfo_QueryUserInfoByExternalAccount; read during the call only. */
typedef struct TAV_UserInfo_QueryUserInfoByExternalAccountOptions
{
    /* TAV_USERINFO_QUERYUSERINFOBYEXTERNALACCOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The external account id (UTF-8 text). */
    const char* ExternalAccountId;
    /* The account type. */
    int32_t AccountType;
} TAV_UserInfo_QueryUserInfoByExternalAccountOptions;

/* What the callback of TAV_UserInfo_QueryUserInfoByExternalAccount receives; valid only during the callback. */
typedef struct TAV_UserInfo_QueryUserInfoByExternalAccountCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The external account id (UTF-8 text). */
    const char* ExternalAccountId;
    /* The account type. */
    int32_t AccountType;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UserInfo_QueryUserInfoByExternalAccountCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_UserInfo_QueryUserInfoByExternalAccount completes; the
 * record is valid only during the call. */
typedef void (*TAV_UserInfo_OnQueryUserInfoByExternalAccountCallback)(
    const TAV_UserInfo_QueryUserInfoByExternalAccountCallbackInfo* Data);

/* A copy of what is known of an account; returned with TAV_UserInfo_Release. */
typedef struct TAV_UserInfo
{
    /* TAV_USERINFO_API_LATEST. */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_VellAccountId UserId;
    /* The country (UTF-8 text). */
    const char* Country;
    /* The display name (UTF-8 text). */
    const char* DisplayName;
    /* The preferred language (UTF-8 text). */
    const char* PreferredLanguage;
    /* The nickname (UTF-8 text). */
    const char* Nickname;
    /* The display name sanitized (UTF-8 text). */
    const char* DisplayNameSanitized;
} TAV_UserInfo;

/* Input of TAV_UserInfo_CopyUserInfo; read during the call only. */
typedef struct TAV_UserInfo_CopyUserInfoOptions
{
    /* TAV_USERINFO_COPYUSERINFO_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UserInfo_CopyUserInfoOptions;

/* One linked platform account; returned with TAV_UserInfo_ExternalUserInfo_Release. */
typedef struct TAV_UserInfo_ExternalUserInfo
{
    /* TAV_USERINFO_EXTERNALUSERINFO_API_LATEST. */
    int32_t ApiVersion;
    /* The account type. */
    int32_t AccountType;
    /* The account id (UTF-8 text). */
    const char* AccountId;
    /* The display name (UTF-8 text). */
    const char* DisplayName;
    /* The display name sanitized (UTF-8 text). */
    const char* DisplayNameSanitized;
} TAV_UserInfo_ExternalUserInfo;

/* Input of TAV_UserInfo_GetExternalUserInfoCount; read during the call only. */
typedef struct TAV_UserInfo_GetExternalUserInfoCountOptions
{
    /* TAV_USERINFO_GETEXTERNALUSERINFOCOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UserInfo_GetExternalUserInfoCountOptions;

/* Input of TAV_UserInfo_CopyExternalUserInfoByIndex; read during the call only. */
typedef struct TAV_UserInfo_CopyExternalUserInfoByIndexOptions
{
    /* TAV_USERINFO_COPYEXTERNALUSERINFOBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
    /* The index. */
    uint32_t Index;
} TAV_UserInfo_CopyExternalUserInfoByIndexOptions;

/* Input of TAV_UserInfo_CopyExternalUserInfoByAccountType; read during the call only. */
typedef struct TAV_UserInfo_CopyExternalUserInfoByAccountTypeOptions
{
    /* TAV_USERINFO_COPYEXTERNALUSERINFOBYACCOUNTTYPE_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
    /* The account type. */
    int32_t AccountType;
} TAV_UserInfo_CopyExternalUserInfoByAccountTypeOptions;

/* Input of TAV_UserInfo_CopyExternalUserInfoByAccountId; read during the call only. */
typedef struct TAV_UserInfo_CopyExternalUserInfoByAccountIdOptions
{
    /* TAV_USERINFO_COPYEXTERNALUSERINFOBYACCOUNTID_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
    /* The account id (UTF-8 text). */
    const char* AccountId;
} TAV_UserInfo_CopyExternalUserInfoByAccountIdOptions;

/* The name to show for a player and the platform it belongs to; returned with TAV_UserInfo_BestDisplayName_Release. */
typedef struct TAV_UserInfo_BestDisplayName
{
    /* TAV_USERINFO_BESTDISPLAYNAME_API_LATEST. */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_VellAccountId UserId;
    /* The display name (UTF-8 text). */
    const char* DisplayName;
    /* The display name sanitized (UTF-8 text). */
    const char* DisplayNameSanitized;
    /* The nickname (UTF-8 text). */
    const char* Nickname;
    /* The platform type. */
    TAV_OnlinePlatformType PlatformType;
} TAV_UserInfo_BestDisplayName;

/* Input of TAV_UserInfo_CopyBestDisplayName; read during the call only. */
typedef struct TAV_UserInfo_CopyBestDisplayNameOptions
{
    /* TAV_USERINFO_COPYBESTDISPLAYNAME_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_UserInfo_CopyBestDisplayNameOptions;

/* Input of TAV_UserInfo_CopyBestDisplayNameWithPlatform; read during the call only. */
typedef struct TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions
{
    /* TAV_USERINFO_COPYBESTDISPLAYNAMEWITHPLATFORM_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
    /* The target platform type. */
    TAV_OnlinePlatformType TargetPlatformType;
} TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions;

/* Input of TAV_UserInfo_GetLocalPlatformType; read during the call only. */
typedef struct TAV_UserInfo_GetLocalPlatformTypeOptions
{
    /* TAV_USERINFO_GETLOCALPLATFORMTYPE_API_LATEST. */
    int32_t ApiVersion;
} TAV_UserInfo_GetLocalPlatformTypeOptions;

/* Asks the backend for the target user's account information and caches it; the callback fires on a later tick. */
TAV_API void TAV_UserInfo_QueryUserInfo(TAV_HUserInfo Handle, const TAV_UserInfo_QueryUserInfoOptions* Options,
                                        void* ClientData, TAV_UserInfo_OnQueryUserInfoCallback CompletionDelegate);
/* Looks up the account with that display name and caches its information; the callback (with the account found)
 * fires on a later tick. */
TAV_API void
TAV_UserInfo_QueryUserInfoByDisplayName(TAV_HUserInfo Handle,
                                        const TAV_UserInfo_QueryUserInfoByDisplayNameOptions* Options, void* ClientData,
                                        TAV_UserInfo_OnQueryUserInfoByDisplayNameCallback CompletionDelegate);
/* Looks up the account linked to an external account and caches its information; the callback fires on a later tick. */
TAV_API void TAV_UserInfo_QueryUserInfoByExternalAccount(
    TAV_HUserInfo Handle, const TAV_UserInfo_QueryUserInfoByExternalAccountOptions* Options, void* ClientData,
    TAV_UserInfo_OnQueryUserInfoByExternalAccountCallback CompletionDelegate);
/* Copies the cached information of the target user; the game releases it with TAV_UserInfo_Release. TAV_NotFound
 * until a query has cached it. */
TAV_API TAV_EResult TAV_UserInfo_CopyUserInfo(TAV_HUserInfo Handle, const TAV_UserInfo_CopyUserInfoOptions* Options,
                                              TAV_UserInfo** OutUserInfo);
/* The number of external accounts cached for the target user. */
TAV_API uint32_t TAV_UserInfo_GetExternalUserInfoCount(TAV_HUserInfo Handle,
                                                       const TAV_UserInfo_GetExternalUserInfoCountOptions* Options);
/* Copies one cached external account of the target user; the game releases it with
 * TAV_UserInfo_ExternalUserInfo_Release. */
TAV_API TAV_EResult TAV_UserInfo_CopyExternalUserInfoByIndex(
    TAV_HUserInfo Handle, const TAV_UserInfo_CopyExternalUserInfoByIndexOptions* Options,
    TAV_UserInfo_ExternalUserInfo** OutExternalUserInfo);
/* Copies the target user's cached external account of that type; the game releases it with
 * TAV_UserInfo_ExternalUserInfo_Release. */
TAV_API TAV_EResult TAV_UserInfo_CopyExternalUserInfoByAccountType(
    TAV_HUserInfo Handle, const TAV_UserInfo_CopyExternalUserInfoByAccountTypeOptions* Options,
    TAV_UserInfo_ExternalUserInfo** OutExternalUserInfo);
/* Copies the target user's cached external account of that id; the game releases it with
 * TAV_UserInfo_ExternalUserInfo_Release. */
TAV_API TAV_EResult TAV_UserInfo_CopyExternalUserInfoByAccountId(
    TAV_HUserInfo Handle, const TAV_UserInfo_CopyExternalUserInfoByAccountIdOptions* Options,
    TAV_UserInfo_ExternalUserInfo** OutExternalUserInfo);
/* Copies the name to show for the target user, from the sources cached so far; the game releases it with
 * TAV_UserInfo_BestDisplayName_Release. TAV_UserInfo_BestDisplayNameIndeterminate when no source has one yet. */
TAV_API TAV_EResult TAV_UserInfo_CopyBestDisplayName(TAV_HUserInfo Handle,
                                                     const TAV_UserInfo_CopyBestDisplayNameOptions* Options,
                                                     TAV_UserInfo_BestDisplayName** OutBestDisplayName);
/* Copies the name to show for the target user as seen from the given platform; released with
 * TAV_UserInfo_BestDisplayName_Release. */
TAV_API TAV_EResult TAV_UserInfo_CopyBestDisplayNameWithPlatform(
    TAV_HUserInfo Handle, const TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions* Options,
    TAV_UserInfo_BestDisplayName** OutBestDisplayName);
/* The online platform type the local user plays on. */
TAV_API TAV_OnlinePlatformType
TAV_UserInfo_GetLocalPlatformType(TAV_HUserInfo Handle, const TAV_UserInfo_GetLocalPlatformTypeOptions* Options);

/* Frees a TAV_UserInfo that a Copy function handed the game; null does nothing. */
TAV_API void TAV_UserInfo_Release(TAV_UserInfo* UserInfo);
/* Frees a TAV_UserInfo_ExternalUserInfo that a Copy function handed the game; null does nothing. */
TAV_API void TAV_UserInfo_ExternalUserInfo_Release(TAV_UserInfo_ExternalUserInfo* ExternalUserInfo);
/* Frees a TAV_UserInfo_BestDisplayName that a Copy function handed the game; null does nothing. */
TAV_API void TAV_UserInfo_BestDisplayName_Release(TAV_UserInfo_BestDisplayName* BestDisplayName);

#endif /* TAV_USERINFO_H */
