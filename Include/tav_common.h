/* tav_common.h: base types and the export macro shared by every TAV header. */
#ifndef TAV_COMMON_H
#define TAV_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TAV_EXTERN_C extern "C" /* C linkage for C++ callers. */
#else
#define TAV_EXTERN_C /* C linkage for C++ callers. */
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TAV_API TAV_EXTERN_C __attribute__((visibility("default"))) /* Marks an export of the library. */
#else
#define TAV_API TAV_EXTERN_C /* Marks an export of the library. */
#endif

/* 32-bit boolean of the C interface: 0 is false, anything else true. */
typedef int32_t TAV_Bool;
#define TAV_TRUE 1  /* True. */
#define TAV_FALSE 0 /* False. */

/* A continuance token: handed out by a login that needs an account link, valid until it is used. */
typedef struct TAV_ContinuanceTokenDetails* TAV_ContinuanceToken;

/* A notification registration; 0 is the invalid id, which no successful registration returns. */
typedef uint64_t TAV_NotificationId;
#define TAV_INVALID_NOTIFICATIONID ((TAV_NotificationId)0) /* No registration. */

/* An overlay event id; 0 is none. */
typedef uint64_t TAV_UI_EventId;

/* Interface handles: from the TAV_Platform_Get<Interface>Interface getters, valid as long as their platform, never
 * released by the game. */
typedef struct TAV_MetricsHandle* TAV_HMetrics;
/* The Auth interface of a platform (TAV_Platform_GetAuthInterface). */
typedef struct TAV_AuthHandle* TAV_HAuth;
/* The Connect interface of a platform (TAV_Platform_GetConnectInterface). */
typedef struct TAV_ConnectHandle* TAV_HConnect;
/* The Ecom interface of a platform (TAV_Platform_GetEcomInterface). */
typedef struct TAV_EcomHandle* TAV_HEcom;
/* The UI interface of a platform (TAV_Platform_GetUIInterface). */
typedef struct TAV_UIHandle* TAV_HUI;
/* The Friends interface of a platform (TAV_Platform_GetFriendsInterface). */
typedef struct TAV_FriendsHandle* TAV_HFriends;
/* The Presence interface of a platform (TAV_Platform_GetPresenceInterface). */
typedef struct TAV_PresenceHandle* TAV_HPresence;
/* The Sessions interface of a platform (TAV_Platform_GetSessionsInterface). */
typedef struct TAV_SessionsHandle* TAV_HSessions;
/* The Lobby interface of a platform (TAV_Platform_GetLobbyInterface). */
typedef struct TAV_LobbyHandle* TAV_HLobby;
/* The UserInfo interface of a platform (TAV_Platform_GetUserInfoInterface). */
typedef struct TAV_UserInfoHandle* TAV_HUserInfo;
/* The P2P interface of a platform (TAV_Platform_GetP2PInterface). */
typedef struct TAV_P2PHandle* TAV_HP2P;
/* The RTC interface of a platform (TAV_Platform_GetRTCInterface). */
typedef struct TAV_RTCHandle* TAV_HRTC;
/* The RTCAdmin interface of a platform (TAV_Platform_GetRTCAdminInterface). */
typedef struct TAV_RTCAdminHandle* TAV_HRTCAdmin;
/* The PlayerDataStorage interface of a platform (TAV_Platform_GetPlayerDataStorageInterface). */
typedef struct TAV_PlayerDataStorageHandle* TAV_HPlayerDataStorage;
/* The TitleStorage interface of a platform (TAV_Platform_GetTitleStorageInterface). */
typedef struct TAV_TitleStorageHandle* TAV_HTitleStorage;
/* The Achievements interface of a platform (TAV_Platform_GetAchievementsInterface). */
typedef struct TAV_AchievementsHandle* TAV_HAchievements;
/* The Stats interface of a platform (TAV_Platform_GetStatsInterface). */
typedef struct TAV_StatsHandle* TAV_HStats;
/* The Leaderboards interface of a platform (TAV_Platform_GetLeaderboardsInterface). */
typedef struct TAV_LeaderboardsHandle* TAV_HLeaderboards;
/* The Mods interface of a platform (TAV_Platform_GetModsInterface). */
typedef struct TAV_ModsHandle* TAV_HMods;
/* The AntiCheatClient interface of a platform (TAV_Platform_GetAntiCheatClientInterface). */
typedef struct TAV_AntiCheatClientHandle* TAV_HAntiCheatClient;
/* The AntiCheatServer interface of a platform (TAV_Platform_GetAntiCheatServerInterface). */
typedef struct TAV_AntiCheatServerHandle* TAV_HAntiCheatServer;
/* The ProgressionSnapshot interface of a platform (TAV_Platform_GetProgressionSnapshotInterface). */
typedef struct TAV_ProgressionSnapshotHandle* TAV_HProgressionSnapshot;
/* The Reports interface of a platform (TAV_Platform_GetReportsInterface). */
typedef struct TAV_ReportsHandle* TAV_HReports;
/* The Sanctions interface of a platform (TAV_Platform_GetSanctionsInterface). */
typedef struct TAV_SanctionsHandle* TAV_HSanctions;
/* The ZIM interface of a platform (TAV_Platform_GetZIMInterface). */
typedef struct TAV_ZIMHandle* TAV_HZIM;
/* The CustomInvites interface of a platform (TAV_Platform_GetCustomInvitesInterface). */
typedef struct TAV_CustomInvitesHandle* TAV_HCustomInvites;
/* The IntegratedPlatform interface of a platform (TAV_Platform_GetIntegratedPlatformInterface). */
typedef struct TAV_IntegratedPlatformHandle* TAV_HIntegratedPlatform;

/* Object handles: handed out by copy, create and update exports, each released once by the game through its
 * family's Release, which for every kind is one function (TAV_ActiveSession_Release). */
typedef struct TAV_ActiveSessionHandle* TAV_HActiveSession;
/* Drops the handle's reference; null does nothing. */
TAV_API void TAV_ActiveSession_Release(TAV_HActiveSession ActiveSessionHandle);

/* The library version text, for example "1.16.0-27024038". Static; never freed. */
TAV_API const char* TAV_GetVersion(void);

#endif /* TAV_COMMON_H */
