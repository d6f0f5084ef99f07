/* tav_common.h: base types and the export macro shared by every TAV header. */
#ifndef TAV_COMMON_H
#define TAV_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TAV_EXTERN_C extern "C"
#else
#define TAV_EXTERN_C
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TAV_API TAV_EXTERN_C __attribute__((visibility("default")))
#else
#define TAV_API TAV_EXTERN_C
#endif

/* 32-bit boolean of the C interface: 0 is false, anything else true. */
typedef int32_t TAV_Bool;
#define TAV_TRUE 1
#define TAV_FALSE 0

/* A continuance token: handed out by a login that needs an account link, valid until it is used. */
typedef struct TAV_ContinuanceTokenDetails* TAV_ContinuanceToken;

/* A notification registration; 0 is the invalid id, which no successful registration returns. */
typedef uint64_t TAV_NotificationId;
#define TAV_INVALID_NOTIFICATIONID ((TAV_NotificationId)0)

/* An overlay event id; 0 is none. */
typedef uint64_t TAV_UI_EventId;

/* Interface handles: from the TAV_Platform_Get<Interface>Interface getters, valid as long as their platform, never
 * released by the game. */
typedef struct TAV_MetricsHandle* TAV_HMetrics;
typedef struct TAV_AuthHandle* TAV_HAuth;
typedef struct TAV_ConnectHandle* TAV_HConnect;
typedef struct TAV_EcomHandle* TAV_HEcom;
typedef struct TAV_UIHandle* TAV_HUI;
typedef struct TAV_FriendsHandle* TAV_HFriends;
typedef struct TAV_PresenceHandle* TAV_HPresence;
typedef struct TAV_SessionsHandle* TAV_HSessions;
typedef struct TAV_LobbyHandle* TAV_HLobby;
typedef struct TAV_UserInfoHandle* TAV_HUserInfo;
typedef struct TAV_P2PHandle* TAV_HP2P;
typedef struct TAV_RTCHandle* TAV_HRTC;
typedef struct TAV_RTCAdminHandle* TAV_HRTCAdmin;
typedef struct TAV_PlayerDataStorageHandle* TAV_HPlayerDataStorage;
typedef struct TAV_TitleStorageHandle* TAV_HTitleStorage;
typedef struct TAV_AchievementsHandle* TAV_HAchievements;
typedef struct TAV_StatsHandle* TAV_HStats;
typedef struct TAV_LeaderboardsHandle* TAV_HLeaderboards;
typedef struct TAV_ModsHandle* TAV_HMods;
typedef struct TAV_AntiCheatClientHandle* TAV_HAntiCheatClient;
typedef struct TAV_AntiCheatServerHandle* TAV_HAntiCheatServer;
typedef struct TAV_ProgressionSnapshotHandle* TAV_HProgressionSnapshot;
typedef struct TAV_ReportsHandle* TAV_HReports;
typedef struct TAV_SanctionsHandle* TAV_HSanctions;
typedef struct TAV_ZIMHandle* TAV_HZIM;
typedef struct TAV_CustomInvitesHandle* TAV_HCustomInvites;
typedef struct TAV_IntegratedPlatformHandle* TAV_HIntegratedPlatform;

/* Object handles: handed out by copy, create and update exports, each released once by the game through its
 * family's Release, which for every kind is one function (TAV_ActiveSession_Release). */
typedef struct TAV_ActiveSessionHandle* TAV_HActiveSession;
/* Drops the handle's reference; null does nothing. */
TAV_API void TAV_ActiveSession_Release(TAV_HActiveSession ActiveSessionHandle);

/* The library version text, for example "1.16.0-27024038". Static; never freed. */
TAV_API const char* TAV_GetVersion(void);

#endif /* TAV_COMMON_H */
