/* tav_auth.h: the Auth interface: the accounts logged in on this platform, their login status and its
 * notifications. */
#ifndef TAV_AUTH_H
#define TAV_AUTH_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_integrated_platform.h"
#include "tav_result.h"

#define TAV_AUTH_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST 1

typedef struct TAV_Auth_AddNotifyLoginStatusChangedOptions
{
    /* TAV_AUTH_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST */
    int32_t ApiVersion;
} TAV_Auth_AddNotifyLoginStatusChangedOptions;

typedef struct TAV_Auth_LoginStatusChangedCallbackInfo
{
    void* ClientData;
    TAV_VellAccountId LocalUserId;
    TAV_ELoginStatus PrevStatus;
    TAV_ELoginStatus CurrentStatus;
} TAV_Auth_LoginStatusChangedCallbackInfo;

typedef void (*TAV_Auth_OnLoginStatusChangedCallback)(const TAV_Auth_LoginStatusChangedCallbackInfo* Data);

/* The handle comes from TAV_Platform_GetAuthInterface. */
TAV_API int32_t TAV_Auth_GetLoggedInAccountsCount(TAV_HAuth Handle);
/* Null outside 0 .. count - 1. */
TAV_API TAV_VellAccountId TAV_Auth_GetLoggedInAccountByIndex(TAV_HAuth Handle, int32_t Index);
TAV_API TAV_ELoginStatus TAV_Auth_GetLoginStatus(TAV_HAuth Handle, TAV_VellAccountId LocalUserId);
TAV_API TAV_EResult TAV_Auth_GetSelectedAccountId(TAV_HAuth Handle, TAV_VellAccountId LocalUserId,
                                                  TAV_VellAccountId* OutSelectedAccountId);
TAV_API uint32_t TAV_Auth_GetMergedAccountsCount(TAV_HAuth Handle, TAV_VellAccountId LocalUserId);
TAV_API TAV_VellAccountId TAV_Auth_GetMergedAccountByIndex(TAV_HAuth Handle, TAV_VellAccountId LocalUserId,
                                                           uint32_t Index);
/* The registration's id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Auth_AddNotifyLoginStatusChanged(
    TAV_HAuth Handle, const TAV_Auth_AddNotifyLoginStatusChangedOptions* Options, void* ClientData,
    TAV_Auth_OnLoginStatusChangedCallback Notification);
TAV_API void TAV_Auth_RemoveNotifyLoginStatusChanged(TAV_HAuth Handle, TAV_NotificationId InId);

#endif
