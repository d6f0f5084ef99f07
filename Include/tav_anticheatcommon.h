/* tav_anticheatcommon.h: what the anti-cheat interfaces share: the game's client handles, the action, reason and
 * authentication codes a server reports, and the client-details record. */
#ifndef TAV_ANTICHEATCOMMON_H
#define TAV_ANTICHEATCOMMON_H

#include "tav_common.h"
#include "tav_result.h"

/* A value the game chooses for each client it registers (a pointer-sized opaque handle); 0 is never valid. */
typedef void* TAV_AntiCheatCommon_ClientHandle;

/* What a client reports itself to be when registered. */
typedef int32_t TAV_EAntiCheatCommonClientType;
enum TAV_EAntiCheatCommonClientType_Values
{
    TAV_ACCCT_ProtectedClient = 0,
    TAV_ACCCT_UnprotectedClient = 1,
    TAV_ACCCT_AIBot = 2
};

/* The client's platform, passed through unread. */
typedef int32_t TAV_EAntiCheatCommonClientPlatform;
enum TAV_EAntiCheatCommonClientPlatform_Values
{
    TAV_ACCCP_Unknown = 0,
    TAV_ACCCP_Windows = 1,
    TAV_ACCCP_Mac = 2,
    TAV_ACCCP_Linux = 3,
    TAV_ACCCP_Xbox = 4,
    TAV_ACCCP_PlayStation = 5,
    TAV_ACCCP_Nintendo = 6,
    TAV_ACCCP_iOS = 7,
    TAV_ACCCP_Android = 8
};

/* What the game must do with a client: 1 remove it from the match. */
typedef int32_t TAV_EAntiCheatCommonClientAction;
enum TAV_EAntiCheatCommonClientAction_Values
{
    TAV_ACCCA_Invalid = 0,
    TAV_ACCCA_RemovePlayer = 1
};

/* Why an action is required. */
typedef int32_t TAV_EAntiCheatCommonClientActionReason;
enum TAV_EAntiCheatCommonClientActionReason_Values
{
    TAV_ACCCAR_Invalid = 0,
    TAV_ACCCAR_InternalError = 1,
    TAV_ACCCAR_InvalidMessage = 2,
    TAV_ACCCAR_AuthenticationFailed = 3,
    TAV_ACCCAR_NullClient = 4,
    TAV_ACCCAR_HeartbeatTimeout = 5,
    TAV_ACCCAR_ClientViolation = 6,
    TAV_ACCCAR_BackendViolation = 7,
    TAV_ACCCAR_TemporaryCooldown = 8,
    TAV_ACCCAR_TemporaryBanned = 9,
    TAV_ACCCAR_PermanentBanned = 10
};

/* How far a client's anti-cheat authentication has got; each step is reported once. */
typedef int32_t TAV_EAntiCheatCommonClientAuthStatus;
enum TAV_EAntiCheatCommonClientAuthStatus_Values
{
    TAV_ACCCAS_Invalid = 0,
    TAV_ACCCAS_LocalAuthComplete = 1,
    TAV_ACCCAS_RemoteAuthComplete = 2
};

#define TAV_ANTICHEATCOMMON_SETCLIENTDETAILS_API_LATEST 1
/* Input of TAV_AntiCheatServer_SetClientDetails; read during the call only. */
typedef struct TAV_AntiCheatCommon_SetClientDetailsOptions
{
    int32_t ApiVersion;
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    int32_t ClientDetailFlags;
    int32_t ClientInputKind;
} TAV_AntiCheatCommon_SetClientDetailsOptions;

#endif
