/* tav_leaderboards.h: the Leaderboards interface: the deployment's leaderboard definitions, the ranked players of one
 * leaderboard with their display names, and chosen players' scores for chosen stats ordered by each stat's
 * aggregation; each kept as the last result of its kind and copied out. Times are seconds since 1970-01-01 00:00:00
 * UTC; -1 means "undefined". */
#ifndef TAV_LEADERBOARDS_H
#define TAV_LEADERBOARDS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_LEADERBOARDS_QUERYLEADERBOARDDEFINITIONS_API_LATEST 2
#define TAV_LEADERBOARDS_GETLEADERBOARDDEFINITIONCOUNT_API_LATEST 1
#define TAV_LEADERBOARDS_COPYLEADERBOARDDEFINITIONBYINDEX_API_LATEST 1
#define TAV_LEADERBOARDS_COPYLEADERBOARDDEFINITIONBYLEADERBOARDID_API_LATEST 1
#define TAV_LEADERBOARDS_DEFINITION_API_LATEST 1
#define TAV_LEADERBOARDS_QUERYLEADERBOARDRANKS_API_LATEST 2
#define TAV_LEADERBOARDS_GETLEADERBOARDRECORDCOUNT_API_LATEST 1
#define TAV_LEADERBOARDS_COPYLEADERBOARDRECORDBYINDEX_API_LATEST 2
#define TAV_LEADERBOARDS_COPYLEADERBOARDRECORDBYUSERID_API_LATEST 2
#define TAV_LEADERBOARDS_LEADERBOARDRECORD_API_LATEST 2
#define TAV_LEADERBOARDS_QUERYLEADERBOARDUSERSCORES_API_LATEST 2
#define TAV_LEADERBOARDS_USERSCORESQUERYSTATINFO_API_LATEST 1
#define TAV_LEADERBOARDS_GETLEADERBOARDUSERSCORECOUNT_API_LATEST 1
#define TAV_LEADERBOARDS_COPYLEADERBOARDUSERSCOREBYINDEX_API_LATEST 1
#define TAV_LEADERBOARDS_COPYLEADERBOARDUSERSCOREBYUSERID_API_LATEST 1
#define TAV_LEADERBOARDS_LEADERBOARDUSERSCORE_API_LATEST 1

/* A time that means "undefined". */
#define TAV_LEADERBOARDS_TIME_UNDEFINED -1

/* How a stat's values make a player's score, and so the order of the scores. Any other value counts as Min. */
typedef int32_t TAV_ELeaderboardAggregation;
enum TAV_ELeaderboardAggregation_Values
{
    /* Lowest first. */
    TAV_LA_Min = 0,
    /* Highest first. */
    TAV_LA_Max = 1,
    /* Highest first. */
    TAV_LA_Sum = 2,
    /* Most recent first. */
    TAV_LA_Latest = 3
};

/* ---- Definitions ---- */

/* Input of TAV_Leaderboards_QueryLeaderboardDefinitions; read during the call only. */
typedef struct TAV_Leaderboards_QueryLeaderboardDefinitionsOptions
{
    /* TAV_LEADERBOARDS_QUERYLEADERBOARDDEFINITIONS_API_LATEST */
    int32_t ApiVersion;
    /* Only leaderboards starting before this time; -1 for any. */
    int64_t StartTime;
    /* Only leaderboards ending after this time; -1 for any. */
    int64_t EndTime;
    /* Version 2: a logged-in product user (a server may leave it null). */
    TAV_ProductUserId LocalUserId;
} TAV_Leaderboards_QueryLeaderboardDefinitionsOptions;

/* What the callback of TAV_Leaderboards_QueryLeaderboardDefinitions receives; valid only during the callback. */
typedef struct TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallbackInfo;
/* Called once per retry with TAV_OperationWillRetry, then once with the final result. */
typedef void (*TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallback)(
    const TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallbackInfo* Data);

/* Input of TAV_Leaderboards_GetLeaderboardDefinitionCount; read during the call only. */
typedef struct TAV_Leaderboards_GetLeaderboardDefinitionCountOptions
{
    /* TAV_LEADERBOARDS_GETLEADERBOARDDEFINITIONCOUNT_API_LATEST */
    int32_t ApiVersion;
} TAV_Leaderboards_GetLeaderboardDefinitionCountOptions;

/* Input of TAV_Leaderboards_CopyLeaderboardDefinitionByIndex; read during the call only. */
typedef struct TAV_Leaderboards_CopyLeaderboardDefinitionByIndexOptions
{
    /* TAV_LEADERBOARDS_COPYLEADERBOARDDEFINITIONBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* In the order of the last query's answer. */
    uint32_t LeaderboardIndex;
} TAV_Leaderboards_CopyLeaderboardDefinitionByIndexOptions;

/* Input of TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardId; read during the call only. */
typedef struct TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardIdOptions
{
    /* TAV_LEADERBOARDS_COPYLEADERBOARDDEFINITIONBYLEADERBOARDID_API_LATEST */
    int32_t ApiVersion;
    /* The leaderboard id (UTF-8 text). */
    const char* LeaderboardId;
} TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardIdOptions;

/* Released with TAV_Leaderboards_Definition_Release. */
typedef struct TAV_Leaderboards_Definition
{
    /* TAV_LEADERBOARDS_DEFINITION_API_LATEST */
    int32_t ApiVersion;
    /* The leaderboard id (UTF-8 text). */
    const char* LeaderboardId;
    /* The stat name (UTF-8 text). */
    const char* StatName;
    /* The aggregation. */
    TAV_ELeaderboardAggregation Aggregation;
    /* The start time. */
    int64_t StartTime;
    /* The end time. */
    int64_t EndTime;
} TAV_Leaderboards_Definition;

/* ---- Ranks ---- */

/* Input of TAV_Leaderboards_QueryLeaderboardRanks; read during the call only. */
typedef struct TAV_Leaderboards_QueryLeaderboardRanksOptions
{
    /* TAV_LEADERBOARDS_QUERYLEADERBOARDRANKS_API_LATEST */
    int32_t ApiVersion;
    /* The leaderboard id (UTF-8 text). */
    const char* LeaderboardId;
    /* Version 2: a logged-in product user (a server may leave it null). */
    TAV_ProductUserId LocalUserId;
} TAV_Leaderboards_QueryLeaderboardRanksOptions;

/* What the callback of TAV_Leaderboards_QueryLeaderboardRanks receives; valid only during the callback. */
typedef struct TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo;
/* Called once per retry with TAV_OperationWillRetry, then once with the final result. */
typedef void (*TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallback)(
    const TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo* Data);

/* Input of TAV_Leaderboards_GetLeaderboardRecordCount; read during the call only. */
typedef struct TAV_Leaderboards_GetLeaderboardRecordCountOptions
{
    /* TAV_LEADERBOARDS_GETLEADERBOARDRECORDCOUNT_API_LATEST */
    int32_t ApiVersion;
} TAV_Leaderboards_GetLeaderboardRecordCountOptions;

/* Input of TAV_Leaderboards_CopyLeaderboardRecordByIndex; read during the call only. */
typedef struct TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions
{
    /* TAV_LEADERBOARDS_COPYLEADERBOARDRECORDBYINDEX_API_LATEST; version 2 copies carry the display name. */
    int32_t ApiVersion;
    /* In rank order. */
    uint32_t LeaderboardRecordIndex;
} TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions;

/* Input of TAV_Leaderboards_CopyLeaderboardRecordByUserId; read during the call only. */
typedef struct TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions
{
    /* TAV_LEADERBOARDS_COPYLEADERBOARDRECORDBYUSERID_API_LATEST; version 2 copies carry the display name. */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
} TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions;

/* Released with TAV_Leaderboards_LeaderboardRecord_Release. */
typedef struct TAV_Leaderboards_LeaderboardRecord
{
    /* The version of the copy options: 1 or 2. */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* The position in the backend's list, from 1. */
    uint32_t Rank;
    /* The score. */
    int32_t Score;
    /* Version 2 only: never null, empty when no name is known. */
    const char* UserDisplayName;
} TAV_Leaderboards_LeaderboardRecord;

/* ---- User scores ---- */

/* One stat of TAV_Leaderboards_QueryLeaderboardUserScores: its name and how its values are aggregated. */
typedef struct TAV_Leaderboards_UserScoresQueryStatInfo
{
    /* TAV_LEADERBOARDS_USERSCORESQUERYSTATINFO_API_LATEST; not read. */
    int32_t ApiVersion;
    /* The stat name (UTF-8 text). */
    const char* StatName;
    /* Orders the scores of this stat. */
    TAV_ELeaderboardAggregation Aggregation;
} TAV_Leaderboards_UserScoresQueryStatInfo;

/* Input of TAV_Leaderboards_QueryLeaderboardUserScores; read during the call only. */
typedef struct TAV_Leaderboards_QueryLeaderboardUserScoresOptions
{
    /* TAV_LEADERBOARDS_QUERYLEADERBOARDUSERSCORES_API_LATEST */
    int32_t ApiVersion;
    /* Pointer to TAV_ProductUserId handles. */
    const TAV_ProductUserId* UserIds;
    /* The number of entries in UserIds. */
    uint32_t UserIdsCount;
    /* Pointer to TAV_Leaderboards_UserScoresQueryStatInfo. */
    const TAV_Leaderboards_UserScoresQueryStatInfo* StatInfo;
    /* The number of entries in StatInfo. */
    uint32_t StatInfoCount;
    /* Int64 POSIX seconds, -1 undefined. */
    int64_t StartTime;
    /* Same. */
    int64_t EndTime;
    /* Version 2: a logged-in product user (a server may leave it null). */
    TAV_ProductUserId LocalUserId;
} TAV_Leaderboards_QueryLeaderboardUserScoresOptions;

/* What the callback of TAV_Leaderboards_QueryLeaderboardUserScores receives; valid only during the callback. */
typedef struct TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Leaderboards_QueryLeaderboardUserScores completes; the
 * record is valid only during the call. */
typedef void (*TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallback)(
    const TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallbackInfo* Data);

/* Input of TAV_Leaderboards_GetLeaderboardUserScoreCount; read during the call only. */
typedef struct TAV_Leaderboards_GetLeaderboardUserScoreCountOptions
{
    /* TAV_LEADERBOARDS_GETLEADERBOARDUSERSCORECOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The stat name (UTF-8 text). */
    const char* StatName;
} TAV_Leaderboards_GetLeaderboardUserScoreCountOptions;

/* Input of TAV_Leaderboards_CopyLeaderboardUserScoreByIndex; read during the call only. */
typedef struct TAV_Leaderboards_CopyLeaderboardUserScoreByIndexOptions
{
    /* TAV_LEADERBOARDS_COPYLEADERBOARDUSERSCOREBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* In the stat's order. */
    uint32_t LeaderboardUserScoreIndex;
    /* The stat name (UTF-8 text). */
    const char* StatName;
} TAV_Leaderboards_CopyLeaderboardUserScoreByIndexOptions;

/* Input of TAV_Leaderboards_CopyLeaderboardUserScoreByUserId; read during the call only. */
typedef struct TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions
{
    /* TAV_LEADERBOARDS_COPYLEADERBOARDUSERSCOREBYUSERID_API_LATEST */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* The stat name (UTF-8 text). */
    const char* StatName;
} TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions;

/* Released with TAV_Leaderboards_LeaderboardUserScore_Release. */
typedef struct TAV_Leaderboards_LeaderboardUserScore
{
    /* TAV_LEADERBOARDS_LEADERBOARDUSERSCORE_API_LATEST */
    int32_t ApiVersion;
    /* The user the record is about. */
    TAV_ProductUserId UserId;
    /* The score. */
    int32_t Score;
} TAV_Leaderboards_LeaderboardUserScore;

/* Asks the backend for the deployment's leaderboard definitions and caches them; the callback fires on a later tick. */
TAV_API void TAV_Leaderboards_QueryLeaderboardDefinitions(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_QueryLeaderboardDefinitionsOptions* Options, void* ClientData,
    TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallback CompletionDelegate);
/* The number of leaderboard definitions cached. */
TAV_API uint32_t TAV_Leaderboards_GetLeaderboardDefinitionCount(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_GetLeaderboardDefinitionCountOptions* Options);
/* Copies one cached definition; the game releases it with TAV_Leaderboards_Definition_Release. */
TAV_API TAV_EResult TAV_Leaderboards_CopyLeaderboardDefinitionByIndex(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_CopyLeaderboardDefinitionByIndexOptions* Options,
    TAV_Leaderboards_Definition** OutLeaderboardDefinition);
/* Copies the cached definition of that leaderboard; the game releases it with TAV_Leaderboards_Definition_Release.
 * TAV_NotFound when none is cached. */
TAV_API TAV_EResult TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardId(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardIdOptions* Options,
    TAV_Leaderboards_Definition** OutLeaderboardDefinition);
/* Asks the backend for the ranks of a leaderboard and caches them; the callback fires on a later tick. */
TAV_API void
TAV_Leaderboards_QueryLeaderboardRanks(TAV_HLeaderboards Handle,
                                       const TAV_Leaderboards_QueryLeaderboardRanksOptions* Options, void* ClientData,
                                       TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallback CompletionDelegate);
/* The number of ranks cached by the last TAV_Leaderboards_QueryLeaderboardRanks. */
TAV_API uint32_t TAV_Leaderboards_GetLeaderboardRecordCount(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_GetLeaderboardRecordCountOptions* Options);
/* Copies one cached rank by its index; the game releases it with TAV_Leaderboards_LeaderboardRecord_Release. */
TAV_API TAV_EResult TAV_Leaderboards_CopyLeaderboardRecordByIndex(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions* Options,
    TAV_Leaderboards_LeaderboardRecord** OutLeaderboardRecord);
/* Copies the cached rank of that user; the game releases it with TAV_Leaderboards_LeaderboardRecord_Release.
 * TAV_NotFound when the user is not among the ranks. */
TAV_API TAV_EResult TAV_Leaderboards_CopyLeaderboardRecordByUserId(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions* Options,
    TAV_Leaderboards_LeaderboardRecord** OutLeaderboardRecord);
/* Asks the backend for the scores of the given users on the given stats and caches them; the callback fires on a
 * later tick. */
TAV_API void TAV_Leaderboards_QueryLeaderboardUserScores(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_QueryLeaderboardUserScoresOptions* Options, void* ClientData,
    TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallback CompletionDelegate);
/* The number of user scores cached for that stat. */
TAV_API uint32_t TAV_Leaderboards_GetLeaderboardUserScoreCount(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_GetLeaderboardUserScoreCountOptions* Options);
/* Copies one cached user score of that stat; the game releases it with
 * TAV_Leaderboards_LeaderboardUserScore_Release. */
TAV_API TAV_EResult TAV_Leaderboards_CopyLeaderboardUserScoreByIndex(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_CopyLeaderboardUserScoreByIndexOptions* Options,
    TAV_Leaderboards_LeaderboardUserScore** OutLeaderboardUserScore);
/* Copies the cached score of that user on that stat; the game releases it with
 * TAV_Leaderboards_LeaderboardUserScore_Release. */
TAV_API TAV_EResult TAV_Leaderboards_CopyLeaderboardUserScoreByUserId(
    TAV_HLeaderboards Handle, const TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions* Options,
    TAV_Leaderboards_LeaderboardUserScore** OutLeaderboardUserScore);

/* Frees a TAV_Leaderboards_Definition that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Leaderboards_Definition_Release(TAV_Leaderboards_Definition* LeaderboardDefinition);
/* Deprecated: the same as TAV_Leaderboards_Definition_Release, with a Warning. */
TAV_API void TAV_Leaderboards_LeaderboardDefinition_Release(TAV_Leaderboards_Definition* LeaderboardDefinition);
/* Frees a TAV_Leaderboards_LeaderboardRecord that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Leaderboards_LeaderboardRecord_Release(TAV_Leaderboards_LeaderboardRecord* LeaderboardRecord);
/* Frees a TAV_Leaderboards_LeaderboardUserScore that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Leaderboards_LeaderboardUserScore_Release(TAV_Leaderboards_LeaderboardUserScore* LeaderboardUserScore);

#endif /* TAV_LEADERBOARDS_H */
