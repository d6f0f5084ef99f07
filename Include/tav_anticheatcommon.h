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

/* ---- Gameplay data (logged on the server, sent to the backend in snapshots) ---- */

/* Three floats, as the gameplay-data records store them. */
typedef struct TAV_AntiCheatCommon_Vec3f
{
    float x;
    float y;
    float z;
} TAV_AntiCheatCommon_Vec3f;
/* Four floats, as the gameplay-data records store them. */
typedef struct TAV_AntiCheatCommon_Vec4f
{
    float x;
    float y;
    float z;
    float w;
} TAV_AntiCheatCommon_Vec4f;

/* Registered event ids start here. */
#define TAV_ANTICHEATCOMMON_REGISTEREVENT_CUSTOMEVENTBASE 0x10000000
/* At most this many parameters per registered event. */
#define TAV_ANTICHEATCOMMON_REGISTEREVENT_MAX_PARAMDEFSCOUNT 12

/* Whether a registered event is logged for the match (no client handle) or for one player. */
typedef int32_t TAV_EAntiCheatCommonEventType;
enum TAV_EAntiCheatCommonEventType_Values
{
    TAV_ACCET_Invalid = 0,
    TAV_ACCET_GameEvent = 1,
    TAV_ACCET_PlayerEvent = 2
};

/* A parameter's type, which decides the value it stores: handle and 64-bit values 8 bytes, a text up to 39 bytes,
 * 32-bit values 4 bytes, vectors 12 and 16 bytes. */
typedef int32_t TAV_EAntiCheatCommonEventParamType;
enum TAV_EAntiCheatCommonEventParamType_Values
{
    TAV_ACCEPT_Invalid = 0,
    TAV_ACCEPT_Handle = 1,
    TAV_ACCEPT_String = 2,
    TAV_ACCEPT_UInt32 = 3,
    TAV_ACCEPT_Int32 = 4,
    TAV_ACCEPT_UInt64 = 5,
    TAV_ACCEPT_Int64 = 6,
    TAV_ACCEPT_Vector3f = 7,
    TAV_ACCEPT_Vector4f = 8
};

/* One parameter of a registered event (16 bytes). */
typedef struct TAV_AntiCheatCommon_RegisterEventParamDef
{
    const char* ParamName;
    TAV_EAntiCheatCommonEventParamType ParamType;
} TAV_AntiCheatCommon_RegisterEventParamDef;

#define TAV_ANTICHEATCOMMON_REGISTEREVENT_API_LATEST 1
/* Input of TAV_AntiCheatServer_RegisterEvent; names of 0-9, A-Z, a-z, '_' and '-' only. Read during the call. */
typedef struct TAV_AntiCheatCommon_RegisterEventOptions
{
    int32_t ApiVersion;
    uint32_t EventId;
    const char* EventName;
    TAV_EAntiCheatCommonEventType EventType;
    uint32_t ParamDefsCount;
    const TAV_AntiCheatCommon_RegisterEventParamDef* ParamDefs;
} TAV_AntiCheatCommon_RegisterEventOptions;

/* One logged value (24 bytes): ParamValueType names the member of ParamValue that holds it. */
typedef struct TAV_AntiCheatCommon_LogEventParamValue
{
    TAV_EAntiCheatCommonEventParamType ParamValueType;
    union
    {
        TAV_AntiCheatCommon_ClientHandle ClientHandle;
        const char* String;
        uint32_t UInt32;
        int32_t Int32;
        uint64_t UInt64;
        int64_t Int64;
        TAV_AntiCheatCommon_Vec3f Vec3f;
        TAV_AntiCheatCommon_Vec4f Vec4f;
    } ParamValue;
} TAV_AntiCheatCommon_LogEventParamValue;

#define TAV_ANTICHEATCOMMON_LOGEVENT_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogEvent: ClientHandle null for a game event. */
typedef struct TAV_AntiCheatCommon_LogEventOptions
{
    int32_t ApiVersion;
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    uint32_t EventId;
    uint32_t ParamsCount;
    const TAV_AntiCheatCommon_LogEventParamValue* Params;
} TAV_AntiCheatCommon_LogEventOptions;

#define TAV_ANTICHEATCOMMON_LOGGAMEROUNDSTART_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogGameRoundStart; each text may be null. */
typedef struct TAV_AntiCheatCommon_LogGameRoundStartOptions
{
    int32_t ApiVersion;
    const char* RoundStartTextA;
    const char* RoundStartTextB;
    const char* RoundStartTextC;
    uint32_t RoundStartValue;
} TAV_AntiCheatCommon_LogGameRoundStartOptions;

#define TAV_ANTICHEATCOMMON_LOGGAMEROUNDEND_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogGameRoundEnd. */
typedef struct TAV_AntiCheatCommon_LogGameRoundEndOptions
{
    int32_t ApiVersion;
    uint32_t RoundEndValue;
} TAV_AntiCheatCommon_LogGameRoundEndOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERSPAWN_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogPlayerSpawn. */
typedef struct TAV_AntiCheatCommon_LogPlayerSpawnOptions
{
    int32_t ApiVersion;
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
    uint32_t SpawnValueA;
    uint32_t SpawnValueB;
} TAV_AntiCheatCommon_LogPlayerSpawnOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERDESPAWN_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogPlayerDespawn. */
typedef struct TAV_AntiCheatCommon_LogPlayerDespawnOptions
{
    int32_t ApiVersion;
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
} TAV_AntiCheatCommon_LogPlayerDespawnOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERREVIVE_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogPlayerRevive. */
typedef struct TAV_AntiCheatCommon_LogPlayerReviveOptions
{
    int32_t ApiVersion;
    TAV_AntiCheatCommon_ClientHandle RevivedPlayerHandle;
    TAV_AntiCheatCommon_ClientHandle ReviverPlayerHandle;
} TAV_AntiCheatCommon_LogPlayerReviveOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERTICK_API_LATEST 2
/* Input of TAV_AntiCheatServer_LogPlayerTick; both vectors required. At most one tick per 1/60 s per player is
 * kept. */
typedef struct TAV_AntiCheatCommon_LogPlayerTickOptions
{
    int32_t ApiVersion;
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
    const TAV_AntiCheatCommon_Vec3f* PlayerVector3;
    const TAV_AntiCheatCommon_Vec4f* PlayerVector4;
    TAV_Bool bPlayerFlag;
    float PlayerFloat;
    int32_t PlayerValue;
} TAV_AntiCheatCommon_LogPlayerTickOptions;

/* One use of a weapon; both vectors required, WeaponName keeps at most 16 bytes. */
typedef struct TAV_AntiCheatCommon_LogPlayerUseWeaponData
{
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
    const TAV_AntiCheatCommon_Vec3f* PlayerVector3;
    const TAV_AntiCheatCommon_Vec4f* PlayerVector4;
    TAV_Bool bWeaponFlagA;
    TAV_Bool bWeaponFlagB;
    const char* WeaponName;
} TAV_AntiCheatCommon_LogPlayerUseWeaponData;

#define TAV_ANTICHEATCOMMON_LOGPLAYERUSEWEAPON_API_LATEST 2
/* Input of TAV_AntiCheatServer_LogPlayerUseWeapon. */
typedef struct TAV_AntiCheatCommon_LogPlayerUseWeaponOptions
{
    int32_t ApiVersion;
    const TAV_AntiCheatCommon_LogPlayerUseWeaponData* WeaponUseData;
} TAV_AntiCheatCommon_LogPlayerUseWeaponOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERUSEABILITY_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogPlayerUseAbility. */
typedef struct TAV_AntiCheatCommon_LogPlayerUseAbilityOptions
{
    int32_t ApiVersion;
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
    uint32_t AbilityValueA;
    uint32_t AbilityValueB;
    uint32_t AbilityValueC;
} TAV_AntiCheatCommon_LogPlayerUseAbilityOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERTAKEDAMAGE_API_LATEST 3
/* Input of TAV_AntiCheatServer_LogPlayerTakeDamage: the victim and its vectors required, and the attacker's when
 * DamageSourceKind is 1; ExtraVector3 from version 3. DamageResultKind 1 and 2 send the two players' recent records
 * at once. */
typedef struct TAV_AntiCheatCommon_LogPlayerTakeDamageOptions
{
    int32_t ApiVersion;
    TAV_AntiCheatCommon_ClientHandle VictimHandle;
    const TAV_AntiCheatCommon_Vec3f* VictimVector3;
    const TAV_AntiCheatCommon_Vec4f* VictimVector4;
    TAV_AntiCheatCommon_ClientHandle AttackerHandle;
    const TAV_AntiCheatCommon_Vec3f* AttackerVector3;
    const TAV_AntiCheatCommon_Vec4f* AttackerVector4;
    TAV_Bool bDamageFlagA;
    TAV_Bool bDamageFlagB;
    TAV_Bool bDamageFlagC;
    uint32_t DamageValue;
    float DamageFloatA;
    float DamageFloatB;
    int32_t DamageSourceKind;
    int32_t DamageValueB;
    int32_t DamageResultKind;
    const TAV_AntiCheatCommon_LogPlayerUseWeaponData* WeaponUseData;
    uint32_t WeaponTimeOffsetMs;
    const TAV_AntiCheatCommon_Vec3f* ExtraVector3;
} TAV_AntiCheatCommon_LogPlayerTakeDamageOptions;

#endif
