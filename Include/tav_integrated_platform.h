/* tav_integrated_platform.h: the integrated-platform interface: users' login status on another vendor's platform,
 * login-status notifications and the pre-logout callback. */
#ifndef TAV_INTEGRATED_PLATFORM_H
#define TAV_INTEGRATED_PLATFORM_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

/* The game reports its users' login status itself (TAV_IntegratedPlatform_SetUserLoginStatus). */
#define TAV_IPMF_ApplicationManagedIdentityLogin 0x00080

/* A user's login status on the integrated platform (TAV_LS_*). */
typedef int32_t TAV_ELoginStatus;
enum TAV_ELoginStatus_Values
{
    TAV_LS_NotLoggedIn = 0,
    TAV_LS_UsingLocalProfile = 1,
    TAV_LS_LoggedIn = 2
};

#define TAV_INTEGRATEDPLATFORM_SETUSERLOGINSTATUS_API_LATEST 1
/* Input of TAV_IntegratedPlatform_SetUserLoginStatus; read during the call only. */
typedef struct TAV_IntegratedPlatform_SetUserLoginStatusOptions
{
    int32_t ApiVersion;
    /* The platform's type name, for example "STEAM". */
    const char* PlatformType;
    /* The user's id on that platform as text. */
    const char* LocalPlatformUserId;
    TAV_ELoginStatus CurrentLoginStatus;
} TAV_IntegratedPlatform_SetUserLoginStatusOptions;

#define TAV_INTEGRATEDPLATFORM_ADDNOTIFYUSERLOGINSTATUSCHANGED_API_LATEST 1
/* Input of TAV_IntegratedPlatform_AddNotifyUserLoginStatusChanged; read during the call only. */
typedef struct TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions
{
    int32_t ApiVersion;
} TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions;

#define TAV_INTEGRATEDPLATFORM_SETUSERPRELOGOUTCALLBACK_API_LATEST 1
/* Input of TAV_IntegratedPlatform_SetUserPreLogoutCallback; read during the call only. */
typedef struct TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions
{
    int32_t ApiVersion;
} TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions;

#define TAV_INTEGRATEDPLATFORM_CLEARUSERPRELOGOUTCALLBACK_API_LATEST 1
/* Input of TAV_IntegratedPlatform_ClearUserPreLogoutCallback; read during the call only. */
typedef struct TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions
{
    int32_t ApiVersion;
} TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions;

#define TAV_INTEGRATEDPLATFORM_FINALIZEDEFERREDUSERLOGOUT_API_LATEST 1
/* Input of TAV_IntegratedPlatform_FinalizeDeferredUserLogout; read during the call only. */
typedef struct TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions
{
    int32_t ApiVersion;
    const char* PlatformType;
    const char* LocalPlatformUserId;
    TAV_ELoginStatus ExpectedLoginStatus;
} TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions;

/* The records passed to the callbacks; their texts live only during the call. */
typedef struct TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo
    TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo;
/* What the pre-logout callback receives: the user about to be logged out; valid only during the call. */
typedef struct TAV_IntegratedPlatform_UserPreLogoutCallbackInfo TAV_IntegratedPlatform_UserPreLogoutCallbackInfo;

struct TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo
{
    void* ClientData;
    const char* PlatformType;
    /* The platform's id of the user as text (a Steam id as its decimal digits). */
    const char* LocalPlatformUserId;
    TAV_VellAccountId AccountId;
    TAV_ProductUserId ProductUserId;
    TAV_ELoginStatus PreviousLoginStatus;
    TAV_ELoginStatus CurrentLoginStatus;
};

struct TAV_IntegratedPlatform_UserPreLogoutCallbackInfo
{
    void* ClientData;
    const char* PlatformType;
    const char* LocalPlatformUserId;
    TAV_VellAccountId AccountId;
    TAV_ProductUserId ProductUserId;
};

/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_IntegratedPlatform_AddNotifyUserLoginStatusChanged; the record is valid only during the call. */
typedef void (*TAV_IntegratedPlatform_OnUserLoginStatusChangedCallback)(
    const TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo* Data);

/* What the library does with a logout the game was told of: go on, or wait for
 * TAV_IntegratedPlatform_FinalizeDeferredUserLogout. */
typedef int32_t TAV_EIntegratedPlatformPreLogoutAction;
/* Called on the game thread, from TAV_Platform_Tick, before the library logs out a user whose integrated-platform
 * login ended; its answer says whether the logout goes on now or waits for
 * TAV_IntegratedPlatform_FinalizeDeferredUserLogout. */
typedef TAV_EIntegratedPlatformPreLogoutAction (*TAV_IntegratedPlatform_OnUserPreLogoutCallback)(
    const TAV_IntegratedPlatform_UserPreLogoutCallbackInfo* Data);

/* The integrated-platform operations; the handle comes from TAV_Platform_GetIntegratedPlatformInterface. */
/* Reports a user's login status on an integrated platform that was set up with
 * TAV_IPMF_ApplicationManagedIdentityLogin (TAV_InvalidState for any other); the status notifications follow. */
TAV_API TAV_EResult TAV_IntegratedPlatform_SetUserLoginStatus(
    TAV_HIntegratedPlatform Handle, const TAV_IntegratedPlatform_SetUserLoginStatusOptions* Options);
/* The registration's id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_IntegratedPlatform_AddNotifyUserLoginStatusChanged(
    TAV_HIntegratedPlatform Handle, const TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions* Options,
    void* ClientData, TAV_IntegratedPlatform_OnUserLoginStatusChangedCallback CallbackFunction);
/* Removes the registration that TAV_IntegratedPlatform_AddNotifyUserLoginStatusChanged returned; its callback fires
 * no more. */
TAV_API void TAV_IntegratedPlatform_RemoveNotifyUserLoginStatusChanged(TAV_HIntegratedPlatform Handle,
                                                                       TAV_NotificationId NotificationId);
/* Installs the pre-logout callback (one per platform, replacing an earlier one). */
TAV_API TAV_EResult TAV_IntegratedPlatform_SetUserPreLogoutCallback(
    TAV_HIntegratedPlatform Handle, const TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions* Options,
    void* ClientData, TAV_IntegratedPlatform_OnUserPreLogoutCallback CallbackFunction);
/* Removes the pre-logout callback; logouts then go on without asking. */
TAV_API void TAV_IntegratedPlatform_ClearUserPreLogoutCallback(
    TAV_HIntegratedPlatform Handle, const TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions* Options);
/* Completes a logout the pre-logout callback deferred, once the game has dealt with it; the expected status must
 * match the user's current one. */
TAV_API TAV_EResult TAV_IntegratedPlatform_FinalizeDeferredUserLogout(
    TAV_HIntegratedPlatform Handle, const TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions* Options);

#endif /* TAV_INTEGRATED_PLATFORM_H */
