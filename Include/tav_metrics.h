/* tav_metrics.h: the Metrics interface: the game declares the player sessions of this game instance, which the
 * library reports to the backend's metrics service. */
#ifndef TAV_METRICS_H
#define TAV_METRICS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_METRICS_BEGINPLAYERSESSION_API_LATEST 1
#define TAV_METRICS_ENDPLAYERSESSION_API_LATEST 1

/* Which member of the account id a session names its player by. */
typedef int32_t TAV_EMetricsAccountIdType;
enum TAV_EMetricsAccountIdType_Values
{
    /* A platform account handle. */
    TAV_MAIT_Vell = 0,
    /* The game's own external account id text (UTF-8). */
    TAV_MAIT_External = 1
};

/* The controller the player uses; passed through as a number. */
typedef int32_t TAV_EUserControllerType;
enum TAV_EUserControllerType_Values
{
    TAV_UCT_Unknown = 0,
    TAV_UCT_MouseKeyboard = 1,
    TAV_UCT_GamepadControl = 2,
    TAV_UCT_TouchControl = 3
};

/* Input of TAV_Metrics_BeginPlayerSession: the player, by account handle or by the game's own id text, and what the
 * session reports about it. */
typedef struct TAV_Metrics_BeginPlayerSessionOptions
{
    /* TAV_METRICS_BEGINPLAYERSESSION_API_LATEST */
    int32_t ApiVersion;
    /* The account id type. */
    TAV_EMetricsAccountIdType AccountIdType;
    /* The account, in the member that AccountIdType names. */
    union
    {
        TAV_VellAccountId Vell;
        const char* External;
    } AccountId;
    /* May be null. */
    const char* DisplayName;
    /* The controller type. */
    TAV_EUserControllerType ControllerType;
    /* May be null. */
    const char* ServerIp;
    /* May be null. */
    const char* GameSessionId;
} TAV_Metrics_BeginPlayerSessionOptions;

/* Input of TAV_Metrics_EndPlayerSession: the player whose session ends, named as when it began. */
typedef struct TAV_Metrics_EndPlayerSessionOptions
{
    /* TAV_METRICS_ENDPLAYERSESSION_API_LATEST */
    int32_t ApiVersion;
    /* The account id type. */
    TAV_EMetricsAccountIdType AccountIdType;
    /* The account, in the member that AccountIdType names. */
    union
    {
        TAV_VellAccountId Vell;
        const char* External;
    } AccountId;
} TAV_Metrics_EndPlayerSessionOptions;

/* Opens a session for the player: TAV_Success, TAV_IncompatibleVersion, TAV_InvalidParameters (no valid id),
 * TAV_TooManyRequests or TAV_DuplicateNotAllowed (a session of that id is open). */
TAV_API TAV_EResult TAV_Metrics_BeginPlayerSession(TAV_HMetrics Handle,
                                                   const TAV_Metrics_BeginPlayerSessionOptions* Options);
/* Closes the player's session: TAV_Success, TAV_IncompatibleVersion, TAV_InvalidParameters or TAV_NotFound. */
TAV_API TAV_EResult TAV_Metrics_EndPlayerSession(TAV_HMetrics Handle,
                                                 const TAV_Metrics_EndPlayerSessionOptions* Options);

#endif
