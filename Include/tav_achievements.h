/* tav_achievements.h: the Achievements interface: the product's achievement definitions, each player's progress,
 * unlocking, the unlock notifications pushed by the backend, and the copies of what was queried. Times are seconds
 * since 1970-01-01 00:00:00 UTC; -1 means "not unlocked". */
#ifndef TAV_ACHIEVEMENTS_H
#define TAV_ACHIEVEMENTS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_ACHIEVEMENTS_QUERYDEFINITIONS_API_LATEST 3
#define TAV_ACHIEVEMENTS_QUERYPLAYERACHIEVEMENTS_API_LATEST 2
#define TAV_ACHIEVEMENTS_UNLOCKACHIEVEMENTS_API_LATEST 1
#define TAV_ACHIEVEMENTS_ADDNOTIFYACHIEVEMENTSUNLOCKEDV2_API_LATEST 2
#define TAV_ACHIEVEMENTS_ADDNOTIFYACHIEVEMENTSUNLOCKED_API_LATEST 1
#define TAV_ACHIEVEMENTS_GETACHIEVEMENTDEFINITIONCOUNT_API_LATEST 1
#define TAV_ACHIEVEMENTS_COPYDEFINITIONV2BYINDEX_API_LATEST 2
#define TAV_ACHIEVEMENTS_COPYDEFINITIONV2BYACHIEVEMENTID_API_LATEST 2
#define TAV_ACHIEVEMENTS_GETPLAYERACHIEVEMENTCOUNT_API_LATEST 1
#define TAV_ACHIEVEMENTS_COPYPLAYERACHIEVEMENTBYINDEX_API_LATEST 2
#define TAV_ACHIEVEMENTS_COPYPLAYERACHIEVEMENTBYACHIEVEMENTID_API_LATEST 2
#define TAV_ACHIEVEMENTS_COPYDEFINITIONBYINDEX_API_LATEST 1
#define TAV_ACHIEVEMENTS_COPYDEFINITIONBYACHIEVEMENTID_API_LATEST 1
#define TAV_ACHIEVEMENTS_GETUNLOCKEDACHIEVEMENTCOUNT_API_LATEST 1
#define TAV_ACHIEVEMENTS_COPYUNLOCKEDACHIEVEMENTBYINDEX_API_LATEST 1
#define TAV_ACHIEVEMENTS_COPYUNLOCKEDACHIEVEMENTBYACHIEVEMENTID_API_LATEST 1
#define TAV_ACHIEVEMENTS_DEFINITIONV2_API_LATEST 2
#define TAV_ACHIEVEMENTS_DEFINITION_API_LATEST 1
#define TAV_ACHIEVEMENTS_PLAYERACHIEVEMENT_API_LATEST 2
#define TAV_ACHIEVEMENTS_UNLOCKEDACHIEVEMENT_API_LATEST 1
#define TAV_ACHIEVEMENTS_STATTHRESHOLD_API_LATEST 1
#define TAV_ACHIEVEMENTS_STATINFO_API_LATEST 1

/* An unlock time that means "not unlocked". */
#define TAV_ACHIEVEMENTS_ACHIEVEMENT_UNLOCKTIME_UNDEFINED -1

/* ---- Queries ---------------------------------------------------------------------------------------------------- */

/* Input of TAV_Achievements_QueryDefinitions; read during the call only. */
typedef struct TAV_Achievements_QueryDefinitionsOptions
{
    /* TAV_ACHIEVEMENTS_QUERYDEFINITIONS_API_LATEST; version 1 makes no login check. */
    int32_t ApiVersion;
    /* Checked from version 2 on. */
    TAV_ProductUserId LocalUserId;
} TAV_Achievements_QueryDefinitionsOptions;

/* What the callback of TAV_Achievements_QueryDefinitions receives; valid only during the callback. */
typedef struct TAV_Achievements_QueryDefinitionsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Achievements_QueryDefinitionsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Achievements_QueryDefinitions completes; the record is
 * valid only during the call. */
typedef void (*TAV_Achievements_OnQueryDefinitionsCompleteCallback)(
    const TAV_Achievements_QueryDefinitionsCallbackInfo* Data);

/* Input of TAV_Achievements_QueryPlayerAchievements; read during the call only. */
typedef struct TAV_Achievements_QueryPlayerAchievementsOptions
{
    /* TAV_ACHIEVEMENTS_QUERYPLAYERACHIEVEMENTS_API_LATEST */
    int32_t ApiVersion;
    /* Whose achievements; in version 1 also the calling user. */
    TAV_ProductUserId TargetUserId;
    /* Version 2. */
    TAV_ProductUserId LocalUserId;
} TAV_Achievements_QueryPlayerAchievementsOptions;

/* What the callback of TAV_Achievements_QueryPlayerAchievements receives; valid only during the callback. */
typedef struct TAV_Achievements_QueryPlayerAchievementsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The target; null when the call failed before it started. */
    TAV_ProductUserId UserId;
} TAV_Achievements_QueryPlayerAchievementsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Achievements_QueryPlayerAchievements completes; the
 * record is valid only during the call. */
typedef void (*TAV_Achievements_OnQueryPlayerAchievementsCompleteCallback)(
    const TAV_Achievements_QueryPlayerAchievementsCallbackInfo* Data);

/* ---- Unlocking and unlock notifications ------------------------------------------------------------------------ */

/* Input of TAV_Achievements_UnlockAchievements; read during the call only. */
typedef struct TAV_Achievements_UnlockAchievementsOptions
{
    /* TAV_ACHIEVEMENTS_UNLOCKACHIEVEMENTS_API_LATEST */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* The achievement ids (UTF-8 text). */
    const char** AchievementIds;
    /* The achievements count. */
    uint32_t AchievementsCount;
} TAV_Achievements_UnlockAchievementsOptions;

/* What the callback of TAV_Achievements_UnlockAchievements receives; valid only during the callback. */
typedef struct TAV_Achievements_UnlockAchievementsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* How many achievements the backend reported as unlocked. */
    uint32_t AchievementsCount;
} TAV_Achievements_UnlockAchievementsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Achievements_UnlockAchievements completes; the record
 * is valid only during the call. */
typedef void (*TAV_Achievements_OnUnlockAchievementsCompleteCallback)(
    const TAV_Achievements_UnlockAchievementsCallbackInfo* Data);

/* Input of TAV_Achievements_AddNotifyAchievementsUnlockedV2; read during the call only. */
typedef struct TAV_Achievements_AddNotifyAchievementsUnlockedV2Options
{
    /* TAV_ACHIEVEMENTS_ADDNOTIFYACHIEVEMENTSUNLOCKEDV2_API_LATEST */
    int32_t ApiVersion;
} TAV_Achievements_AddNotifyAchievementsUnlockedV2Options;

/* One call per unlocked achievement; the text lives only for the call. */
typedef struct TAV_Achievements_AchievementsUnlockedV2CallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* The achievement id (UTF-8 text). */
    const char* AchievementId;
    /* Seconds since 1970-01-01 00:00:00 UTC. */
    int64_t UnlockTime;
} TAV_Achievements_AchievementsUnlockedV2CallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Achievements_AddNotifyAchievementsUnlockedV2; the record is valid only during the call. */
typedef void (*TAV_Achievements_OnAchievementsUnlockedCallbackV2)(
    const TAV_Achievements_AchievementsUnlockedV2CallbackInfo* Data);

/* Input of TAV_Achievements_AddNotifyAchievementsUnlocked; read during the call only. */
typedef struct TAV_Achievements_AddNotifyAchievementsUnlockedOptions
{
    /* TAV_ACHIEVEMENTS_ADDNOTIFYACHIEVEMENTSUNLOCKED_API_LATEST */
    int32_t ApiVersion;
} TAV_Achievements_AddNotifyAchievementsUnlockedOptions;

/* Deprecated form: one call per message; AchievementIds is always null (read them with the unlocked copies). */
typedef struct TAV_Achievements_AchievementsUnlockedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* The achievements count. */
    uint32_t AchievementsCount;
    /* Pointer to an array of UTF-8 texts; always null. */
    const char** AchievementIds;
} TAV_Achievements_AchievementsUnlockedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Achievements_AddNotifyAchievementsUnlocked; the record is valid only during the call. */
typedef void (*TAV_Achievements_OnAchievementsUnlockedCallback)(
    const TAV_Achievements_AchievementsUnlockedCallbackInfo* Data);

/* ---- Records ----------------------------------------------------------------------------------------------------- */

/* One stat an achievement unlocks on, and the value that unlocks it. */
typedef struct TAV_Achievements_StatThreshold
{
    /* TAV_ACHIEVEMENTS_STATTHRESHOLD_API_LATEST */
    int32_t ApiVersion;
    /* The name (UTF-8 text). */
    const char* Name;
    /* The threshold. */
    int32_t Threshold;
} TAV_Achievements_StatThreshold;

/* Released with TAV_Achievements_DefinitionV2_Release. */
typedef struct TAV_Achievements_DefinitionV2
{
    /* TAV_ACHIEVEMENTS_DEFINITIONV2_API_LATEST */
    int32_t ApiVersion;
    /* The achievement id (UTF-8 text). */
    const char* AchievementId;
    /* The unlocked display name (UTF-8 text). */
    const char* UnlockedDisplayName;
    /* The unlocked description (UTF-8 text). */
    const char* UnlockedDescription;
    /* The locked display name (UTF-8 text). */
    const char* LockedDisplayName;
    /* The locked description (UTF-8 text). */
    const char* LockedDescription;
    /* The flavor text (UTF-8 text). */
    const char* FlavorText;
    /* The unlocked icon link (UTF-8 text). */
    const char* UnlockedIconLink;
    /* The locked icon link (UTF-8 text). */
    const char* LockedIconLink;
    /* TAV_TRUE for is hidden. */
    TAV_Bool bIsHidden;
    /* Number of entries in StatThresholds. */
    uint32_t StatThresholdsCount;
    /* Null when the count is 0. */
    const TAV_Achievements_StatThreshold* StatThresholds;
} TAV_Achievements_DefinitionV2;

/* Deprecated first form; released with TAV_Achievements_Definition_Release. */
typedef struct TAV_Achievements_Definition
{
    /* TAV_ACHIEVEMENTS_DEFINITION_API_LATEST */
    int32_t ApiVersion;
    /* The achievement id (UTF-8 text). */
    const char* AchievementId;
    /* The unlocked display name. */
    const char* DisplayName;
    /* The unlocked description. */
    const char* Description;
    /* The locked display name (UTF-8 text). */
    const char* LockedDisplayName;
    /* The locked description (UTF-8 text). */
    const char* LockedDescription;
    /* The locked description again. */
    const char* SecondLockedDescription;
    /* The unlocked description again. */
    const char* SecondUnlockedDescription;
    /* The unlocked icon id (UTF-8 text). */
    const char* UnlockedIconId;
    /* The locked icon id (UTF-8 text). */
    const char* LockedIconId;
    /* TAV_TRUE for is hidden. */
    TAV_Bool bIsHidden;
    /* The number of entries in StatThresholds. */
    uint32_t StatThresholdsCount;
    /* The array of StatThresholdsCount entries; null when there are none. */
    const TAV_Achievements_StatThreshold* StatThresholds;
} TAV_Achievements_Definition;

/* A player's progress on one stat of an achievement: its current value and the threshold that unlocks it. */
typedef struct TAV_Achievements_StatInfo
{
    /* TAV_ACHIEVEMENTS_STATINFO_API_LATEST */
    int32_t ApiVersion;
    /* The name (UTF-8 text). */
    const char* Name;
    /* The current value. */
    int32_t CurrentValue;
    /* The threshold value. */
    int32_t ThresholdValue;
} TAV_Achievements_StatInfo;

/* Released with TAV_Achievements_PlayerAchievement_Release. The display texts are null when the definitions were
 * not queried. */
typedef struct TAV_Achievements_PlayerAchievement
{
    /* TAV_ACHIEVEMENTS_PLAYERACHIEVEMENT_API_LATEST */
    int32_t ApiVersion;
    /* The cached AchievementId. */
    const char* AchievementId;
    /* The cached Progress. */
    double Progress;
    /* The cached UnlockTime (seconds since 1970; -1 while locked). */
    int64_t UnlockTime;
    /* Number of entries in StatInfo. */
    int32_t StatInfoCount;
    /* Null when the count is 0. */
    const TAV_Achievements_StatInfo* StatInfo;
    /* The display name (UTF-8 text). */
    const char* DisplayName;
    /* The description (UTF-8 text). */
    const char* Description;
    /* The icon link (UTF-8 text). */
    const char* IconLink;
    /* The definition's FlavorText. */
    const char* FlavorText;
} TAV_Achievements_PlayerAchievement;

/* Deprecated; released with TAV_Achievements_UnlockedAchievement_Release. */
typedef struct TAV_Achievements_UnlockedAchievement
{
    /* TAV_ACHIEVEMENTS_UNLOCKEDACHIEVEMENT_API_LATEST */
    int32_t ApiVersion;
    /* The achievement id (UTF-8 text). */
    const char* AchievementId;
    /* Int64 seconds since 1970. */
    int64_t UnlockTime;
} TAV_Achievements_UnlockedAchievement;

/* ---- Copy options ------------------------------------------------------------------------------------------------ */

/* Input of TAV_Achievements_GetAchievementDefinitionCount; read during the call only. */
typedef struct TAV_Achievements_GetAchievementDefinitionCountOptions
{
    /* TAV_ACHIEVEMENTS_GETACHIEVEMENTDEFINITIONCOUNT_API_LATEST. */
    int32_t ApiVersion;
} TAV_Achievements_GetAchievementDefinitionCountOptions;

/* Input of TAV_Achievements_CopyAchievementDefinitionV2ByIndex; read during the call only. */
typedef struct TAV_Achievements_CopyAchievementDefinitionV2ByIndexOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The achievement index. */
    uint32_t AchievementIndex;
} TAV_Achievements_CopyAchievementDefinitionV2ByIndexOptions;

/* Input of TAV_Achievements_CopyAchievementDefinitionV2ByAchievementId; read during the call only. */
typedef struct TAV_Achievements_CopyAchievementDefinitionV2ByAchievementIdOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The achievement id (UTF-8 text). */
    const char* AchievementId;
} TAV_Achievements_CopyAchievementDefinitionV2ByAchievementIdOptions;

/* Input of TAV_Achievements_GetPlayerAchievementCount; read during the call only. */
typedef struct TAV_Achievements_GetPlayerAchievementCountOptions
{
    /* TAV_ACHIEVEMENTS_GETPLAYERACHIEVEMENTCOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
} TAV_Achievements_GetPlayerAchievementCountOptions;

/* Input of TAV_Achievements_CopyPlayerAchievementByIndex; read during the call only. */
typedef struct TAV_Achievements_CopyPlayerAchievementByIndexOptions
{
    /* TAV_ACHIEVEMENTS_COPYPLAYERACHIEVEMENTBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* The achievement index. */
    uint32_t AchievementIndex;
    /* Version 2. */
    TAV_ProductUserId LocalUserId;
} TAV_Achievements_CopyPlayerAchievementByIndexOptions;

/* Input of TAV_Achievements_CopyPlayerAchievementByAchievementId; read during the call only. */
typedef struct TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions
{
    /* TAV_ACHIEVEMENTS_COPYPLAYERACHIEVEMENTBYACHIEVEMENTID_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* The achievement id (UTF-8 text). */
    const char* AchievementId;
    /* Version 2. */
    TAV_ProductUserId LocalUserId;
} TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions;

/* Input of TAV_Achievements_CopyAchievementDefinitionByIndex; read during the call only. */
typedef struct TAV_Achievements_CopyAchievementDefinitionByIndexOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The achievement index. */
    uint32_t AchievementIndex;
} TAV_Achievements_CopyAchievementDefinitionByIndexOptions;

/* Input of TAV_Achievements_CopyAchievementDefinitionByAchievementId; read during the call only. */
typedef struct TAV_Achievements_CopyAchievementDefinitionByAchievementIdOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The achievement id (UTF-8 text). */
    const char* AchievementId;
} TAV_Achievements_CopyAchievementDefinitionByAchievementIdOptions;

/* Input of TAV_Achievements_GetUnlockedAchievementCount; read during the call only. */
typedef struct TAV_Achievements_GetUnlockedAchievementCountOptions
{
    /* TAV_ACHIEVEMENTS_GETUNLOCKEDACHIEVEMENTCOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
} TAV_Achievements_GetUnlockedAchievementCountOptions;

/* Input of TAV_Achievements_CopyUnlockedAchievementByIndex; read during the call only. */
typedef struct TAV_Achievements_CopyUnlockedAchievementByIndexOptions
{
    /* TAV_ACHIEVEMENTS_COPYUNLOCKEDACHIEVEMENTBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* The achievement index. */
    uint32_t AchievementIndex;
} TAV_Achievements_CopyUnlockedAchievementByIndexOptions;

/* Input of TAV_Achievements_CopyUnlockedAchievementByAchievementId; read during the call only. */
typedef struct TAV_Achievements_CopyUnlockedAchievementByAchievementIdOptions
{
    /* TAV_ACHIEVEMENTS_COPYUNLOCKEDACHIEVEMENTBYACHIEVEMENTID_API_LATEST. */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* The achievement id (UTF-8 text). */
    const char* AchievementId;
} TAV_Achievements_CopyUnlockedAchievementByAchievementIdOptions;

/* ---- Functions --------------------------------------------------------------------------------------------------- */

/* Asks the backend for the deployment's achievement definitions and caches them; the callback fires on a later tick. */
TAV_API void TAV_Achievements_QueryDefinitions(TAV_HAchievements Handle,
                                               const TAV_Achievements_QueryDefinitionsOptions* Options,
                                               void* ClientData,
                                               TAV_Achievements_OnQueryDefinitionsCompleteCallback CompletionDelegate);
/* The number of achievement definitions cached. */
TAV_API uint32_t TAV_Achievements_GetAchievementDefinitionCount(
    TAV_HAchievements Handle, const TAV_Achievements_GetAchievementDefinitionCountOptions* Options);
/* Copies one cached definition; the game releases it with TAV_Achievements_DefinitionV2_Release. */
TAV_API TAV_EResult TAV_Achievements_CopyAchievementDefinitionV2ByIndex(
    TAV_HAchievements Handle, const TAV_Achievements_CopyAchievementDefinitionV2ByIndexOptions* Options,
    TAV_Achievements_DefinitionV2** OutDefinition);
/* Copies the cached definition of that achievement; the game releases it with TAV_Achievements_DefinitionV2_Release.
 * TAV_NotFound when none is cached. */
TAV_API TAV_EResult TAV_Achievements_CopyAchievementDefinitionV2ByAchievementId(
    TAV_HAchievements Handle, const TAV_Achievements_CopyAchievementDefinitionV2ByAchievementIdOptions* Options,
    TAV_Achievements_DefinitionV2** OutDefinition);
/* Asks the backend for the target user's progress on every achievement and caches it; the callback fires on a later
 * tick. */
TAV_API void TAV_Achievements_QueryPlayerAchievements(
    TAV_HAchievements Handle, const TAV_Achievements_QueryPlayerAchievementsOptions* Options, void* ClientData,
    TAV_Achievements_OnQueryPlayerAchievementsCompleteCallback CompletionDelegate);
/* The number of achievements cached for the user. */
TAV_API uint32_t TAV_Achievements_GetPlayerAchievementCount(
    TAV_HAchievements Handle, const TAV_Achievements_GetPlayerAchievementCountOptions* Options);
/* Copies one cached achievement of the user; the game releases it with TAV_Achievements_PlayerAchievement_Release. */
TAV_API TAV_EResult TAV_Achievements_CopyPlayerAchievementByIndex(
    TAV_HAchievements Handle, const TAV_Achievements_CopyPlayerAchievementByIndexOptions* Options,
    TAV_Achievements_PlayerAchievement** OutAchievement);
/* Copies the user's cached progress on that achievement; the game releases it with
 * TAV_Achievements_PlayerAchievement_Release. */
TAV_API TAV_EResult TAV_Achievements_CopyPlayerAchievementByAchievementId(
    TAV_HAchievements Handle, const TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions* Options,
    TAV_Achievements_PlayerAchievement** OutAchievement);
/* Unlocks achievements for the product user on the backend; the callback fires on a later tick, and the unlock
 * notifications follow. */
TAV_API void
TAV_Achievements_UnlockAchievements(TAV_HAchievements Handle, const TAV_Achievements_UnlockAchievementsOptions* Options,
                                    void* ClientData,
                                    TAV_Achievements_OnUnlockAchievementsCompleteCallback CompletionDelegate);
/* Registers a callback that fires, from TAV_Platform_Tick, once for each achievement a local user unlocks. The id,
 * or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Achievements_AddNotifyAchievementsUnlockedV2(
    TAV_HAchievements Handle, const TAV_Achievements_AddNotifyAchievementsUnlockedV2Options* Options, void* ClientData,
    TAV_Achievements_OnAchievementsUnlockedCallbackV2 NotificationFn);
/* Removes the registration that TAV_Achievements_AddNotifyAchievementsUnlocked returned; its callback fires no more. */
TAV_API void TAV_Achievements_RemoveNotifyAchievementsUnlocked(TAV_HAchievements Handle, TAV_NotificationId InId);
/* Copies one cached definition in the older form; released with TAV_Achievements_Definition_Release. */
TAV_API TAV_EResult TAV_Achievements_CopyAchievementDefinitionByIndex(
    TAV_HAchievements Handle, const TAV_Achievements_CopyAchievementDefinitionByIndexOptions* Options,
    TAV_Achievements_Definition** OutDefinition);
/* Copies the cached definition of that achievement in the older form; released with
 * TAV_Achievements_Definition_Release. */
TAV_API TAV_EResult TAV_Achievements_CopyAchievementDefinitionByAchievementId(
    TAV_HAchievements Handle, const TAV_Achievements_CopyAchievementDefinitionByAchievementIdOptions* Options,
    TAV_Achievements_Definition** OutDefinition);
/* The number of achievements the user has unlocked, as cached. */
TAV_API uint32_t TAV_Achievements_GetUnlockedAchievementCount(
    TAV_HAchievements Handle, const TAV_Achievements_GetUnlockedAchievementCountOptions* Options);
/* Copies one unlocked achievement of the user; released with TAV_Achievements_UnlockedAchievement_Release. */
TAV_API TAV_EResult TAV_Achievements_CopyUnlockedAchievementByIndex(
    TAV_HAchievements Handle, const TAV_Achievements_CopyUnlockedAchievementByIndexOptions* Options,
    TAV_Achievements_UnlockedAchievement** OutAchievement);
/* Copies the user's unlock of that achievement; released with TAV_Achievements_UnlockedAchievement_Release.
 * TAV_NotFound when it is not unlocked. */
TAV_API TAV_EResult TAV_Achievements_CopyUnlockedAchievementByAchievementId(
    TAV_HAchievements Handle, const TAV_Achievements_CopyUnlockedAchievementByAchievementIdOptions* Options,
    TAV_Achievements_UnlockedAchievement** OutAchievement);
/* Registers a callback that fires, from TAV_Platform_Tick, with the achievements a local user unlocked, in the older
 * form. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Achievements_AddNotifyAchievementsUnlocked(
    TAV_HAchievements Handle, const TAV_Achievements_AddNotifyAchievementsUnlockedOptions* Options, void* ClientData,
    TAV_Achievements_OnAchievementsUnlockedCallback NotificationFn);

/* Frees a TAV_Achievements_DefinitionV2 that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Achievements_DefinitionV2_Release(TAV_Achievements_DefinitionV2* AchievementDefinition);
/* Frees a TAV_Achievements_PlayerAchievement that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Achievements_PlayerAchievement_Release(TAV_Achievements_PlayerAchievement* Achievement);
/* Frees a TAV_Achievements_Definition that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Achievements_Definition_Release(TAV_Achievements_Definition* AchievementDefinition);
/* Frees a TAV_Achievements_UnlockedAchievement that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Achievements_UnlockedAchievement_Release(TAV_Achievements_UnlockedAchievement* Achievement);

#endif /* TAV_ACHIEVEMENTS_H */
