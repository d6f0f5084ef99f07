/* tav_stats.h: the Stats interface: stat increments sent for a player, a player's stat values queried into a cache,
 * and copies of what was queried. Times are seconds since 1970-01-01 00:00:00 UTC; -1 means "undefined". */
#ifndef TAV_STATS_H
#define TAV_STATS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_STATS_INGESTSTAT_API_LATEST 3
#define TAV_STATS_INGESTDATA_API_LATEST 1
#define TAV_STATS_QUERYSTATS_API_LATEST 3
#define TAV_STATS_GETSTATSCOUNT_API_LATEST 1
#define TAV_STATS_COPYSTATBYINDEX_API_LATEST 1
#define TAV_STATS_COPYSTATBYNAME_API_LATEST 1
#define TAV_STATS_STAT_API_LATEST 1

/* The most stats one IngestStat call may carry, and the most names one QueryStats call may ask for. */
#define TAV_STATS_MAX_INGEST_STATS 3000
#define TAV_STATS_MAX_QUERY_STATS 1000 /* The most stat names of one query. */

/* A time that means "undefined". */
#define TAV_STATS_TIME_UNDEFINED -1

/* One stat increment of TAV_Stats_IngestStat: the stat's name and the amount added. */
typedef struct TAV_Stats_IngestData
{
    /* TAV_STATS_INGESTDATA_API_LATEST; not read. */
    int32_t ApiVersion;
    /* An element without a name is left out of the request. */
    const char* StatName;
    /* The ingest amount. */
    int32_t IngestAmount;
} TAV_Stats_IngestData;

/* Input of TAV_Stats_IngestStat; read during the call only. */
typedef struct TAV_Stats_IngestStatOptions
{
    /* TAV_STATS_INGESTSTAT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* Pointer to StatsCount elements of TAV_Stats_IngestData. */
    const TAV_Stats_IngestData* Stats;
    /* The number of entries in Stats. */
    uint32_t StatsCount;
    /* Version 2; version 1 ingests for the local user. */
    TAV_ProductUserId TargetUserId;
} TAV_Stats_IngestStatOptions;

/* What the callback of TAV_Stats_IngestStat receives; valid only during the callback. */
typedef struct TAV_Stats_IngestStatCompleteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* Both null when the call was refused before its users were checked. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Stats_IngestStatCompleteCallbackInfo;
/* Called once per retry with TAV_OperationWillRetry, then once with the final result. */
typedef void (*TAV_Stats_OnIngestStatCompleteCallback)(const TAV_Stats_IngestStatCompleteCallbackInfo* Data);

/* Input of TAV_Stats_QueryStats; read during the call only. */
typedef struct TAV_Stats_QueryStatsOptions
{
    /* TAV_STATS_QUERYSTATS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* Int64 POSIX seconds, -1 = undefined. */
    int64_t StartTime;
    /* Same. */
    int64_t EndTime;
    /* No names (null and a count of 0): all of the player's stats. */
    const char** StatNames;
    /* The number of entries in StatNames. */
    uint32_t StatNamesCount;
    /* Version 2; version 1 queries the local user. */
    TAV_ProductUserId TargetUserId;
} TAV_Stats_QueryStatsOptions;

/* What the callback of TAV_Stats_QueryStats receives; valid only during the callback. */
typedef struct TAV_Stats_OnQueryStatsCompleteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Stats_OnQueryStatsCompleteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Stats_QueryStats completes; the record is valid only
 * during the call. */
typedef void (*TAV_Stats_OnQueryStatsCompleteCallback)(const TAV_Stats_OnQueryStatsCompleteCallbackInfo* Data);

/* Input of TAV_Stats_GetStatsCount; read during the call only. */
typedef struct TAV_Stats_GetStatsCountOptions
{
    /* TAV_STATS_GETSTATSCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Stats_GetStatsCountOptions;

/* Input of TAV_Stats_CopyStatByIndex; read during the call only. */
typedef struct TAV_Stats_CopyStatByIndexOptions
{
    /* TAV_STATS_COPYSTATBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* In the order in which the names were first stored. */
    uint32_t StatIndex;
} TAV_Stats_CopyStatByIndexOptions;

/* Input of TAV_Stats_CopyStatByName; read during the call only. */
typedef struct TAV_Stats_CopyStatByNameOptions
{
    /* TAV_STATS_COPYSTATBYNAME_API_LATEST */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* ASCII case is ignored. */
    const char* Name;
} TAV_Stats_CopyStatByNameOptions;

/* Released with TAV_Stats_Stat_Release. */
typedef struct TAV_Stats_Stat
{
    /* TAV_STATS_STAT_API_LATEST */
    int32_t ApiVersion;
    /* The name (UTF-8 text). */
    const char* Name;
    /* The start time. */
    int64_t StartTime;
    /* The end time. */
    int64_t EndTime;
    /* The value. */
    int32_t Value;
} TAV_Stats_Stat;

/* Sends stat increments for the target user (the backend aggregates them); the callback fires on a later tick. */
TAV_API void TAV_Stats_IngestStat(TAV_HStats Handle, const TAV_Stats_IngestStatOptions* Options, void* ClientData,
                                  TAV_Stats_OnIngestStatCompleteCallback CompletionDelegate);
/* Asks the backend for the target user's stat values in a time range and caches them; the callback fires on a later
 * tick, after which GetStatsCount and the Copy functions read the cache. */
TAV_API void TAV_Stats_QueryStats(TAV_HStats Handle, const TAV_Stats_QueryStatsOptions* Options, void* ClientData,
                                  TAV_Stats_OnQueryStatsCompleteCallback CompletionDelegate);
/* The number of stats cached for the target user by TAV_Stats_QueryStats; 0 when none. */
TAV_API uint32_t TAV_Stats_GetStatsCount(TAV_HStats Handle, const TAV_Stats_GetStatsCountOptions* Options);
/* Copies one cached stat of the target user; the game releases the copy with TAV_Stats_Stat_Release. TAV_NotFound
 * when the index is past the cache. */
TAV_API TAV_EResult TAV_Stats_CopyStatByIndex(TAV_HStats Handle, const TAV_Stats_CopyStatByIndexOptions* Options,
                                              TAV_Stats_Stat** OutStat);
/* Copies the cached stat of that name; the game releases the copy with TAV_Stats_Stat_Release. TAV_NotFound when
 * none is cached. */
TAV_API TAV_EResult TAV_Stats_CopyStatByName(TAV_HStats Handle, const TAV_Stats_CopyStatByNameOptions* Options,
                                             TAV_Stats_Stat** OutStat);
/* Frees a TAV_Stats_Stat that a Copy function handed the game; null does nothing. */
TAV_API void TAV_Stats_Stat_Release(TAV_Stats_Stat* Stat);

#endif /* TAV_STATS_H */
