/* tav_integrated_platform.h: the integrated-platform interface: the options container that chooses the platforms,
 * users' login status on another vendor's platform, login-status notifications and the pre-logout callback. */
#ifndef TAV_INTEGRATED_PLATFORM_H
#define TAV_INTEGRATED_PLATFORM_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_platform.h"
#include "tav_result.h"

/* Management flags of TAV_IntegratedPlatform_Options (TAV_IPMF_*). */
/* The record is stored, but no provider is made for it. */
#define TAV_IPMF_Disabled 0x00001
/* The game loads and initialises the platform's runtime library itself; the library attaches to it. */
#define TAV_IPMF_LibraryAttachedByApplication 0x00002
/* The library loads the runtime from an absolute path, initialises it, runs its callbacks and shuts it down. */
#define TAV_IPMF_LibraryManagedBySDK 0x00004
/* The local user's presence is not copied into the platform's rich presence. */
#define TAV_IPMF_NoPresenceMirror 0x00008
/* No invites or join requests through the platform. */
#define TAV_IPMF_NoMatchmakingService 0x00010
/* The platform goes last in the preference order (with TAV_IPMF_PreferenceFirst: neither). */
#define TAV_IPMF_PreferenceLast 0x00020
/* The platform goes first in the preference order. */
#define TAV_IPMF_PreferenceFirst 0x00040
/* The game reports its users' login status itself (TAV_IntegratedPlatform_SetUserLoginStatus). */
#define TAV_IPMF_ApplicationManagedIdentityLogin 0x00080

/* The Steam platform's type name. */
#define TAV_IPT_Steam "STEAM"

#define TAV_INTEGRATEDPLATFORM_OPTIONS_API_LATEST 1
/* One integrated platform of the options container; copied by TAV_IntegratedPlatformOptionsContainer_Add. */
typedef struct TAV_IntegratedPlatform_Options
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The platform's type name, for example TAV_IPT_Steam; required. */
    const char* Type;
    /* TAV_IPMF_* flags. */
    uint32_t Flags;
    /* The type's own record: for TAV_IPT_Steam a TAV_IntegratedPlatform_Steam_Options; required there. */
    const void* InitOptions;
} TAV_IntegratedPlatform_Options;

#define TAV_INTEGRATEDPLATFORM_STEAM_OPTIONS_API_LATEST 2
/* The Steam record of TAV_IntegratedPlatform_Options::InitOptions. */
typedef struct TAV_IntegratedPlatform_Steam_Options
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* With TAV_IPMF_LibraryAttachedByApplication the runtime's file name (no directory); with
     * TAV_IPMF_LibraryManagedBySDK its absolute path, required. May be null. */
    const char* OverrideLibraryPath;
    /* From version 2: the Steam SDK version the game was built with (at least 1.13). */
    uint32_t SteamMajorVersion;
    /* Read only when ApiVersion is 2: minor version. */
    uint32_t SteamMinorVersion;
} TAV_IntegratedPlatform_Steam_Options;

#define TAV_INTEGRATEDPLATFORM_CREATEINTEGRATEDPLATFORMOPTIONSCONTAINER_API_LATEST 1
/* Input of TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer; read during the call only. */
typedef struct TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions
{
    /* TAV_INTEGRATEDPLATFORM_CREATEINTEGRATEDPLATFORMOPTIONSCONTAINER_API_LATEST. */
    int32_t ApiVersion;
} TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions;

#define TAV_INTEGRATEDPLATFORMOPTIONSCONTAINER_ADD_API_LATEST 1
/* Input of TAV_IntegratedPlatformOptionsContainer_Add; read during the call only. */
typedef struct TAV_IntegratedPlatformOptionsContainer_AddOptions
{
    /* TAV_INTEGRATEDPLATFORMOPTIONSCONTAINER_ADD_API_LATEST. */
    int32_t ApiVersion;
    /* The platform to add; required. */
    const TAV_IntegratedPlatform_Options* Options;
} TAV_IntegratedPlatformOptionsContainer_AddOptions;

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
    /* TAV_INTEGRATEDPLATFORM_SETUSERLOGINSTATUS_API_LATEST. */
    int32_t ApiVersion;
    /* The platform's type name, for example "STEAM". */
    const char* PlatformType;
    /* The user's id on that platform as text. */
    const char* LocalPlatformUserId;
    /* The current login status. */
    TAV_ELoginStatus CurrentLoginStatus;
} TAV_IntegratedPlatform_SetUserLoginStatusOptions;

#define TAV_INTEGRATEDPLATFORM_ADDNOTIFYUSERLOGINSTATUSCHANGED_API_LATEST 1
/* Input of TAV_IntegratedPlatform_AddNotifyUserLoginStatusChanged; read during the call only. */
typedef struct TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions
{
    /* TAV_INTEGRATEDPLATFORM_ADDNOTIFYUSERLOGINSTATUSCHANGED_API_LATEST. */
    int32_t ApiVersion;
} TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions;

#define TAV_INTEGRATEDPLATFORM_SETUSERPRELOGOUTCALLBACK_API_LATEST 1
/* Input of TAV_IntegratedPlatform_SetUserPreLogoutCallback; read during the call only. */
typedef struct TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions
{
    /* TAV_INTEGRATEDPLATFORM_SETUSERPRELOGOUTCALLBACK_API_LATEST. */
    int32_t ApiVersion;
} TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions;

#define TAV_INTEGRATEDPLATFORM_CLEARUSERPRELOGOUTCALLBACK_API_LATEST 1
/* Input of TAV_IntegratedPlatform_ClearUserPreLogoutCallback; read during the call only. */
typedef struct TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions
{
    /* TAV_INTEGRATEDPLATFORM_CLEARUSERPRELOGOUTCALLBACK_API_LATEST. */
    int32_t ApiVersion;
} TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions;

#define TAV_INTEGRATEDPLATFORM_FINALIZEDEFERREDUSERLOGOUT_API_LATEST 1
/* Input of TAV_IntegratedPlatform_FinalizeDeferredUserLogout; read during the call only. */
typedef struct TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions
{
    /* TAV_INTEGRATEDPLATFORM_FINALIZEDEFERREDUSERLOGOUT_API_LATEST. */
    int32_t ApiVersion;
    /* The platform type (UTF-8 text). */
    const char* PlatformType;
    /* The local platform user id (UTF-8 text). */
    const char* LocalPlatformUserId;
    /* The expected login status. */
    TAV_ELoginStatus ExpectedLoginStatus;
} TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions;

/* The records passed to the callbacks; their texts live only during the call. */
typedef struct TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo
    TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo;
/* What the pre-logout callback receives: the user about to be logged out; valid only during the call. */
typedef struct TAV_IntegratedPlatform_UserPreLogoutCallbackInfo TAV_IntegratedPlatform_UserPreLogoutCallbackInfo;

struct TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo
{
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The platform type (UTF-8 text). */
    const char* PlatformType;
    /* The platform's id of the user as text (a Steam id as its decimal digits). */
    const char* LocalPlatformUserId;
    /* The account id. */
    TAV_VellAccountId AccountId;
    /* The product user id. */
    TAV_ProductUserId ProductUserId;
    /* The previous login status. */
    TAV_ELoginStatus PreviousLoginStatus;
    /* The current login status. */
    TAV_ELoginStatus CurrentLoginStatus;
};

struct TAV_IntegratedPlatform_UserPreLogoutCallbackInfo
{
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The platform type (UTF-8 text). */
    const char* PlatformType;
    /* The local platform user id (UTF-8 text). */
    const char* LocalPlatformUserId;
    /* The account id. */
    TAV_VellAccountId AccountId;
    /* The product user id. */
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

/* Makes an empty options container; the game adds its platforms, passes the handle in TAV_Platform_Options and
 * releases it with TAV_IntegratedPlatformOptionsContainer_Release. */
TAV_API TAV_EResult TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(
    const TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions* Options,
    TAV_HIntegratedPlatformOptionsContainer* OutIntegratedPlatformOptionsContainerHandle);
/* Checks the record and stores a copy; a type can be added once. */
TAV_API TAV_EResult TAV_IntegratedPlatformOptionsContainer_Add(
    TAV_HIntegratedPlatformOptionsContainer Handle, const TAV_IntegratedPlatformOptionsContainer_AddOptions* InOptions);
/* Drops the game's handle; a platform created with the container keeps its own reference. Null does nothing. */
TAV_API void TAV_IntegratedPlatformOptionsContainer_Release(
    TAV_HIntegratedPlatformOptionsContainer IntegratedPlatformOptionsContainerHandle);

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
