/* tav_sanctions.h: the Sanctions interface: the active sanctions of one player, read from the backend and kept for
 * the last player whose query succeeded. */
#ifndef TAV_SANCTIONS_H
#define TAV_SANCTIONS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_SANCTIONS_QUERYACTIVEPLAYERSANCTIONS_API_LATEST 2
#define TAV_SANCTIONS_GETPLAYERSANCTIONCOUNT_API_LATEST 1
#define TAV_SANCTIONS_COPYPLAYERSANCTIONBYINDEX_API_LATEST 1
#define TAV_SANCTIONS_PLAYERSANCTION_API_LATEST 2

/* One active sanction, copied for the game; freed with TAV_Sanctions_PlayerSanction_Release. The timestamps are the
 * backend's integers, passed through; an absent one is 0 and an absent text empty. */
typedef struct TAV_Sanctions_PlayerSanction
{
    /* TAV_SANCTIONS_PLAYERSANCTION_API_LATEST */
    int32_t ApiVersion;
    /* The sanction's Timestamp, 0 when absent. */
    int64_t Timestamp;
    /* The sanction's Action, an empty text when absent. */
    const char* Action;
    /* The sanction's ExpirationTimestamp, 0 when absent. */
    int64_t ExpirationTimestamp;
    /* The sanction's ReferenceId, an empty text when absent. */
    const char* ReferenceId;
} TAV_Sanctions_PlayerSanction;

/* Frees a copied sanction (its texts, then the record); null does nothing. */
TAV_API void TAV_Sanctions_PlayerSanction_Release(TAV_Sanctions_PlayerSanction* Sanction);

/* Input of TAV_Sanctions_QueryActivePlayerSanctions; read during the call only. */
typedef struct TAV_Sanctions_QueryActivePlayerSanctionsOptions
{
    /* TAV_SANCTIONS_QUERYACTIVEPLAYERSANCTIONS_API_LATEST */
    int32_t ApiVersion;
    /* The player whose sanctions are read. */
    TAV_ProductUserId TargetUserId;
    /* The local user the request runs under; may be null on a server platform. */
    TAV_ProductUserId LocalUserId;
} TAV_Sanctions_QueryActivePlayerSanctionsOptions;

/* What the callback of TAV_Sanctions_QueryActivePlayerSanctions receives; valid only during the callback. */
typedef struct TAV_Sanctions_QueryActivePlayerSanctionsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Sanctions_QueryActivePlayerSanctionsCallbackInfo;
/* Called on a later TAV_Platform_Tick (TAV_OperationWillRetry first while a request retries); a null handle or
 * options answer inside the call. */
typedef void (*TAV_Sanctions_OnQueryActivePlayerSanctionsCallback)(
    const TAV_Sanctions_QueryActivePlayerSanctionsCallbackInfo* Data);

/* Input of TAV_Sanctions_GetPlayerSanctionCount; read during the call only. */
typedef struct TAV_Sanctions_GetPlayerSanctionCountOptions
{
    /* TAV_SANCTIONS_GETPLAYERSANCTIONCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Sanctions_GetPlayerSanctionCountOptions;

/* Input of TAV_Sanctions_CopyPlayerSanctionByIndex; read during the call only. */
typedef struct TAV_Sanctions_CopyPlayerSanctionByIndexOptions
{
    /* TAV_SANCTIONS_COPYPLAYERSANCTIONBYINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* Signed 32-bit. */
    int32_t SanctionIndex;
} TAV_Sanctions_CopyPlayerSanctionByIndexOptions;

/* Reads the target's active sanctions from the backend; a success replaces what the reading functions see. */
TAV_API void TAV_Sanctions_QueryActivePlayerSanctions(
    TAV_HSanctions Handle, const TAV_Sanctions_QueryActivePlayerSanctionsOptions* Options, void* ClientData,
    TAV_Sanctions_OnQueryActivePlayerSanctionsCallback CompletionDelegate);
/* The number of sanctions of the last target queried successfully; 0 for any other. */
TAV_API uint32_t TAV_Sanctions_GetPlayerSanctionCount(TAV_HSanctions Handle,
                                                      const TAV_Sanctions_GetPlayerSanctionCountOptions* Options);
/* A copy of one sanction of the last target queried successfully. */
TAV_API TAV_EResult TAV_Sanctions_CopyPlayerSanctionByIndex(
    TAV_HSanctions Handle, const TAV_Sanctions_CopyPlayerSanctionByIndexOptions* Options,
    TAV_Sanctions_PlayerSanction** OutSanction);

#endif /* TAV_SANCTIONS_H */
