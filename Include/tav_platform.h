/* tav_platform.h: creating and releasing a platform, its options, and the desktop cross-play status records. */
#ifndef TAV_PLATFORM_H
#define TAV_PLATFORM_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

/* A running platform: made by TAV_Platform_Create, ended by TAV_Platform_Release. */
typedef struct TAV_PlatformHandle* TAV_HPlatform;

/* The real-time communication options of a platform (read from options version 11). */
typedef struct TAV_Platform_RTCOptions TAV_Platform_RTCOptions;

/* The integrated-platform options container handed over with the options (version 12). */
typedef struct TAV_IntegratedPlatformOptionsContainerHandle* TAV_HIntegratedPlatformOptionsContainer;

#define TAV_PLATFORM_RESERVEDOPTIONS_API_LATEST 1

/* Options the game normally leaves null. Used only when ApiVersion is 1. */
typedef struct TAV_Platform_ReservedOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The backend environment name; null keeps "Prod". */
    const char* Environment;
} TAV_Platform_ReservedOptions;

/* The product client's id and secret, from the backend's product settings. */
typedef struct TAV_Platform_ClientCredentials
{
    /* The client id (UTF-8 text). */
    const char* ClientId;
    /* The client secret (UTF-8 text). */
    const char* ClientSecret;
} TAV_Platform_ClientCredentials;

/* Flags of TAV_Platform_Options (version 5 and later). */
#define TAV_PF_LOADING_IN_EDITOR 0x00001
/* No overlay host is loaded: no overlay pages. */
#define TAV_PF_DISABLE_OVERLAY 0x00002
/* No social overlay. */
#define TAV_PF_DISABLE_SOCIAL_OVERLAY 0x00004
/* Reserved; leave it clear. */
#define TAV_PF_RESERVED1 0x00008
/* The game renders with Direct3D 9 (passed to the overlay host). */
#define TAV_PF_WINDOWS_ENABLE_OVERLAY_D3D9 0x00010
/* The game renders with Direct3D 10 (passed to the overlay host). */
#define TAV_PF_WINDOWS_ENABLE_OVERLAY_D3D10 0x00020
/* The game renders with OpenGL (passed to the overlay host). */
#define TAV_PF_WINDOWS_ENABLE_OVERLAY_OPENGL 0x00040

#define TAV_PLATFORM_OPTIONS_API_LATEST 13

/* The platform options. Every text is UTF-8. A field is read only when ApiVersion reaches the version named beside
 * it; new fields are only ever appended. */
typedef struct TAV_Platform_Options
{
    /* 1 to 13. */
    int32_t ApiVersion;
    /* Used only when its ApiVersion is 1. */
    const TAV_Platform_ReservedOptions* Reserved;
    /* Required: 1 to 64 bytes from 0x20 to 0x7F; after trimming blanks, 2 to 64 of letters, digits and "-". */
    const char* ProductId;
    /* Required. */
    const char* SandboxId;
    /* The client credentials. */
    TAV_Platform_ClientCredentials ClientCredentials;
    /* Int32 boolean. */
    TAV_Bool IsServer;
    /* Version 2: hexadecimal digits; 64 of them (32 bytes) are needed for data storage. */
    const char* EncryptionKey;
    /* Version 3: at most 4 and 9 characters. */
    const char* OverrideCountryCode;
    /* 1 to 9 characters. From version 3. */
    const char* OverrideLocaleCode;
    /* Version 4: required, the product id rule. */
    const char* DeploymentId;
    /* Version 5: TAV_PF_* flags. */
    uint64_t Flags;
    /* Version 6: an absolute path, or null. */
    const char* CacheDirectory;
    /* Version 7: milliseconds of task work per tick; 0 means no budget. */
    uint32_t TickBudgetInMilliseconds;
    /* Version 11: null for a platform without real-time communication. */
    const TAV_Platform_RTCOptions* RTCOptions;
    /* Version 12: the platform takes a reference; release the handle before the first tick. */
    TAV_HIntegratedPlatformOptionsContainer IntegratedPlatformOptionsContainerHandle;
    /* Version 13: kept by the platform as given. */
    uint64_t InitOnlyValue;
} TAV_Platform_Options;

/* Null unless the library is initialised and the options are valid; the reason is logged. */
TAV_API TAV_HPlatform TAV_Platform_Create(const TAV_Platform_Options* Options);

/* Shuts the platform down (waiting a bounded time for pending work) and drops the handle. Null does nothing. */
TAV_API void TAV_Platform_Release(TAV_HPlatform Handle);

#define TAV_PLATFORM_GETDESKTOPCROSSPLAYSTATUS_API_LATEST 1

/* Input of TAV_Platform_GetDesktopCrossplayStatus; read during the call only. */
typedef struct TAV_Platform_GetDesktopCrossplayStatusOptions
{
    /* Must be 1. */
    int32_t ApiVersion;
} TAV_Platform_GetDesktopCrossplayStatusOptions;

/* Why desktop cross-play is or is not usable. */
typedef int32_t TAV_EDesktopCrossplayStatus;
enum TAV_EDesktopCrossplayStatus_Values
{
    TAV_DCS_OK = 0,
    TAV_DCS_ApplicationNotBootstrapped = 1,
    TAV_DCS_ServiceNotInstalled = 2,
    TAV_DCS_ServiceStartFailed = 3,
    TAV_DCS_ServiceNotRunning = 4,
    TAV_DCS_OverlayDisabled = 5,
    TAV_DCS_OverlayNotInstalled = 6,
    TAV_DCS_OverlayTrustCheckFailed = 7,
    TAV_DCS_OverlayLoadFailed = 8
};

/* What TAV_Platform_GetDesktopCrossplayStatus writes. */
typedef struct TAV_Platform_DesktopCrossplayStatusInfo
{
    /* The status. */
    TAV_EDesktopCrossplayStatus Status;
    /* With TAV_DCS_ServiceStartFailed: the code the service reported when it failed to start. */
    int32_t ServiceInitResult;
} TAV_Platform_DesktopCrossplayStatusInfo;

/* The platform's operations. Each answers the shape of its kind for a null handle or a null tested pointer (after
 * the line "<name> - One or more parameters are null" in LogTAV): TAV_InvalidParameters, 0 or null. */

/* Runs the platform's work: its tasks, components and pending callbacks. Game thread only. */
TAV_API void TAV_Platform_Tick(TAV_HPlatform Handle);

/* The interface getters: null when the platform holds no such component. */
/* The platform's Metrics interface, valid as long as the platform. */
TAV_API TAV_HMetrics TAV_Platform_GetMetricsInterface(TAV_HPlatform Handle);
/* The platform's Auth interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HAuth TAV_Platform_GetAuthInterface(TAV_HPlatform Handle);
/* The platform's Connect interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HConnect TAV_Platform_GetConnectInterface(TAV_HPlatform Handle);
/* The platform's Ecom interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HEcom TAV_Platform_GetEcomInterface(TAV_HPlatform Handle);
/* The platform's UI interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HUI TAV_Platform_GetUIInterface(TAV_HPlatform Handle);
/* The platform's Friends interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HFriends TAV_Platform_GetFriendsInterface(TAV_HPlatform Handle);
/* The platform's Presence interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HPresence TAV_Platform_GetPresenceInterface(TAV_HPlatform Handle);
/* The platform's Sessions interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HSessions TAV_Platform_GetSessionsInterface(TAV_HPlatform Handle);
/* The platform's Lobby interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HLobby TAV_Platform_GetLobbyInterface(TAV_HPlatform Handle);
/* The platform's UserInfo interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HUserInfo TAV_Platform_GetUserInfoInterface(TAV_HPlatform Handle);
/* The platform's P2P interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HP2P TAV_Platform_GetP2PInterface(TAV_HPlatform Handle);
/* The platform's RTC interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HRTC TAV_Platform_GetRTCInterface(TAV_HPlatform Handle);
/* The platform's RTCAdmin interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HRTCAdmin TAV_Platform_GetRTCAdminInterface(TAV_HPlatform Handle);
/* The platform's PlayerDataStorage interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HPlayerDataStorage TAV_Platform_GetPlayerDataStorageInterface(TAV_HPlatform Handle);
/* The platform's TitleStorage interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HTitleStorage TAV_Platform_GetTitleStorageInterface(TAV_HPlatform Handle);
/* The platform's Achievements interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HAchievements TAV_Platform_GetAchievementsInterface(TAV_HPlatform Handle);
/* The platform's Stats interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HStats TAV_Platform_GetStatsInterface(TAV_HPlatform Handle);
/* The platform's Leaderboards interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HLeaderboards TAV_Platform_GetLeaderboardsInterface(TAV_HPlatform Handle);
/* The platform's Mods interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HMods TAV_Platform_GetModsInterface(TAV_HPlatform Handle);
/* The platform's AntiCheatClient interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HAntiCheatClient TAV_Platform_GetAntiCheatClientInterface(TAV_HPlatform Handle);
/* The platform's AntiCheatServer interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HAntiCheatServer TAV_Platform_GetAntiCheatServerInterface(TAV_HPlatform Handle);
/* The platform's ProgressionSnapshot interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HProgressionSnapshot TAV_Platform_GetProgressionSnapshotInterface(TAV_HPlatform Handle);
/* The platform's Reports interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HReports TAV_Platform_GetReportsInterface(TAV_HPlatform Handle);
/* The platform's Sanctions interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HSanctions TAV_Platform_GetSanctionsInterface(TAV_HPlatform Handle);
/* The platform's ZIM interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HZIM TAV_Platform_GetZIMInterface(TAV_HPlatform Handle);
/* The platform's CustomInvites interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HCustomInvites TAV_Platform_GetCustomInvitesInterface(TAV_HPlatform Handle);
/* The platform's IntegratedPlatform interface, valid as long as the platform; null when it holds none. */
TAV_API TAV_HIntegratedPlatform TAV_Platform_GetIntegratedPlatformInterface(TAV_HPlatform Handle);

/* The country and locale codes in use for a user, copied with their terminator; *InOutBufferLength gives the buffer
 * size and receives the length. */
TAV_API TAV_EResult TAV_Platform_GetActiveCountryCode(TAV_HPlatform Handle, TAV_VellAccountId LocalUserId,
                                                      char* OutBuffer, int32_t* InOutBufferLength);
/* The locale code in use for the user (the override, else the user's), copied with its terminator. */
TAV_API TAV_EResult TAV_Platform_GetActiveLocaleCode(TAV_HPlatform Handle, TAV_VellAccountId LocalUserId,
                                                     char* OutBuffer, int32_t* InOutBufferLength);
/* The country code override of the platform, copied with its terminator; empty when none is set. */
TAV_API TAV_EResult TAV_Platform_GetOverrideCountryCode(TAV_HPlatform Handle, char* OutBuffer,
                                                        int32_t* InOutBufferLength);
/* The locale code override of the platform, copied with its terminator; empty when none is set. */
TAV_API TAV_EResult TAV_Platform_GetOverrideLocaleCode(TAV_HPlatform Handle, char* OutBuffer,
                                                       int32_t* InOutBufferLength);
/* A null country code is refused; a null locale code clears the locale override. */
TAV_API TAV_EResult TAV_Platform_SetOverrideCountryCode(TAV_HPlatform Handle, const char* NewCountryCode);
/* Sets the locale code override; null clears it. */
TAV_API TAV_EResult TAV_Platform_SetOverrideLocaleCode(TAV_HPlatform Handle, const char* NewLocaleCode);
/* Writes whether desktop cross-play is usable, and why not, into the game's record. */
TAV_API TAV_EResult TAV_Platform_GetDesktopCrossplayStatus(
    TAV_HPlatform Handle, const TAV_Platform_GetDesktopCrossplayStatusOptions* Options,
    TAV_Platform_DesktopCrossplayStatusInfo* OutDesktopCrossplayStatusInfo);
/* Tells the platform whether the game runs in the foreground, in the background or suspended (TAV_AS_*); the
 * platform's listeners hear of the change. */
TAV_API TAV_EResult TAV_Platform_SetApplicationStatus(TAV_HPlatform Handle, TAV_EApplicationStatus NewStatus);
/* A null handle: TAV_AS_BackgroundConstrained. */
TAV_API TAV_EApplicationStatus TAV_Platform_GetApplicationStatus(TAV_HPlatform Handle);
/* Tells the platform whether the network is usable (TAV_NS_*). While it is not, logins and token refreshes wait, and
 * requests waiting for authorisation fail with TAV_NetworkDisconnected. */
TAV_API TAV_EResult TAV_Platform_SetNetworkStatus(TAV_HPlatform Handle, TAV_ENetworkStatus NewStatus);
/* A null handle: TAV_NS_Disabled. */
TAV_API TAV_ENetworkStatus TAV_Platform_GetNetworkStatus(TAV_HPlatform Handle);

#endif /* TAV_PLATFORM_H */
