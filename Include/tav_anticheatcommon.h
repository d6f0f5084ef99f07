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
    /* TAV_ANTICHEATCOMMON_SETCLIENTDETAILS_API_LATEST. */
    int32_t ApiVersion;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The client detail flags. */
    int32_t ClientDetailFlags;
    /* The client input kind. */
    int32_t ClientInputKind;
} TAV_AntiCheatCommon_SetClientDetailsOptions;

/* ---- Gameplay data (logged on the server, sent to the backend in snapshots) ---- */

/* Three floats, as the gameplay-data records store them. */
typedef struct TAV_AntiCheatCommon_Vec3f
{
    /* The x. */
    float x;
    /* The y. */
    float y;
    /* The z. */
    float z;
} TAV_AntiCheatCommon_Vec3f;
/* Four floats, as the gameplay-data records store them. */
typedef struct TAV_AntiCheatCommon_Vec4f
{
    /* The x. */
    float x;
    /* The y. */
    float y;
    /* The z. */
    float z;
    /* The w. */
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
    /* The param name (UTF-8 text). */
    const char* ParamName;
    /* The param type. */
    TAV_EAntiCheatCommonEventParamType ParamType;
} TAV_AntiCheatCommon_RegisterEventParamDef;

#define TAV_ANTICHEATCOMMON_REGISTEREVENT_API_LATEST 1
/* Input of TAV_AntiCheatServer_RegisterEvent; names of 0-9, A-Z, a-z, '_' and '-' only. Read during the call. */
typedef struct TAV_AntiCheatCommon_RegisterEventOptions
{
    /* TAV_ANTICHEATCOMMON_REGISTEREVENT_API_LATEST. */
    int32_t ApiVersion;
    /* ≥ 0x10000000. */
    uint32_t EventId;
    /* Not null, not empty, only 0-9, A-Z, a-z, '_', '-'. */
    const char* EventName;
    /* 1 game event, 2 player event. */
    TAV_EAntiCheatCommonEventType EventType;
    /* 0 to 12. */
    uint32_t ParamDefsCount;
    /* Pointer to ParamDefsCount records of 16 bytes {ParamName: UTF-8 text pointer; ParamType: 32-bit}. */
    const TAV_AntiCheatCommon_RegisterEventParamDef* ParamDefs;
} TAV_AntiCheatCommon_RegisterEventOptions;

/* One logged value (24 bytes): ParamValueType names the member of ParamValue that holds it. */
typedef struct TAV_AntiCheatCommon_LogEventParamValue
{
    /* The param value type. */
    TAV_EAntiCheatCommonEventParamType ParamValueType;
    /* The value, in the member that ParamValueType names. */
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
    /* TAV_ANTICHEATCOMMON_LOGEVENT_API_LATEST. */
    int32_t ApiVersion;
    /* The client handle. */
    TAV_AntiCheatCommon_ClientHandle ClientHandle;
    /* The event id. */
    uint32_t EventId;
    /* The number of entries in Params. */
    uint32_t ParamsCount;
    /* The array of ParamsCount entries; null when there are none. */
    const TAV_AntiCheatCommon_LogEventParamValue* Params;
} TAV_AntiCheatCommon_LogEventOptions;

#define TAV_ANTICHEATCOMMON_LOGGAMEROUNDSTART_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogGameRoundStart; each text may be null. */
typedef struct TAV_AntiCheatCommon_LogGameRoundStartOptions
{
    /* TAV_ANTICHEATCOMMON_LOGGAMEROUNDSTART_API_LATEST. */
    int32_t ApiVersion;
    /* The round start text a (UTF-8 text). */
    const char* RoundStartTextA;
    /* The round start text b (UTF-8 text). */
    const char* RoundStartTextB;
    /* The round start text c (UTF-8 text). */
    const char* RoundStartTextC;
    /* The round start value. */
    uint32_t RoundStartValue;
} TAV_AntiCheatCommon_LogGameRoundStartOptions;

#define TAV_ANTICHEATCOMMON_LOGGAMEROUNDEND_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogGameRoundEnd. */
typedef struct TAV_AntiCheatCommon_LogGameRoundEndOptions
{
    /* TAV_ANTICHEATCOMMON_LOGGAMEROUNDEND_API_LATEST. */
    int32_t ApiVersion;
    /* The round end value. */
    uint32_t RoundEndValue;
} TAV_AntiCheatCommon_LogGameRoundEndOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERSPAWN_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogPlayerSpawn. */
typedef struct TAV_AntiCheatCommon_LogPlayerSpawnOptions
{
    /* TAV_ANTICHEATCOMMON_LOGPLAYERSPAWN_API_LATEST. */
    int32_t ApiVersion;
    /* The player handle. */
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
    /* The spawn value a. */
    uint32_t SpawnValueA;
    /* The spawn value b. */
    uint32_t SpawnValueB;
} TAV_AntiCheatCommon_LogPlayerSpawnOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERDESPAWN_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogPlayerDespawn. */
typedef struct TAV_AntiCheatCommon_LogPlayerDespawnOptions
{
    /* TAV_ANTICHEATCOMMON_LOGPLAYERDESPAWN_API_LATEST. */
    int32_t ApiVersion;
    /* The player handle. */
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
} TAV_AntiCheatCommon_LogPlayerDespawnOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERREVIVE_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogPlayerRevive. */
typedef struct TAV_AntiCheatCommon_LogPlayerReviveOptions
{
    /* TAV_ANTICHEATCOMMON_LOGPLAYERREVIVE_API_LATEST. */
    int32_t ApiVersion;
    /* The revived player handle. */
    TAV_AntiCheatCommon_ClientHandle RevivedPlayerHandle;
    /* The reviver player handle. */
    TAV_AntiCheatCommon_ClientHandle ReviverPlayerHandle;
} TAV_AntiCheatCommon_LogPlayerReviveOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERTICK_API_LATEST 2
/* Input of TAV_AntiCheatServer_LogPlayerTick; both vectors required. At most one tick per 1/60 s per player is
 * kept. */
typedef struct TAV_AntiCheatCommon_LogPlayerTickOptions
{
    /* TAV_ANTICHEATCOMMON_LOGPLAYERTICK_API_LATEST. */
    int32_t ApiVersion;
    /* The player handle. */
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
    /* The player vector 3. */
    const TAV_AntiCheatCommon_Vec3f* PlayerVector3;
    /* The player vector 4. */
    const TAV_AntiCheatCommon_Vec4f* PlayerVector4;
    /* TAV_TRUE for player flag. */
    TAV_Bool bPlayerFlag;
    /* The player float. */
    float PlayerFloat;
    /* The player value. */
    int32_t PlayerValue;
} TAV_AntiCheatCommon_LogPlayerTickOptions;

/* One use of a weapon; both vectors required, WeaponName keeps at most 16 bytes. */
typedef struct TAV_AntiCheatCommon_LogPlayerUseWeaponData
{
    /* The player handle. */
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
    /* The player vector 3. */
    const TAV_AntiCheatCommon_Vec3f* PlayerVector3;
    /* The player vector 4. */
    const TAV_AntiCheatCommon_Vec4f* PlayerVector4;
    /* TAV_TRUE for weapon flag a. */
    TAV_Bool bWeaponFlagA;
    /* TAV_TRUE for weapon flag b. */
    TAV_Bool bWeaponFlagB;
    /* The weapon name (UTF-8 text). */
    const char* WeaponName;
} TAV_AntiCheatCommon_LogPlayerUseWeaponData;

#define TAV_ANTICHEATCOMMON_LOGPLAYERUSEWEAPON_API_LATEST 2
/* Input of TAV_AntiCheatServer_LogPlayerUseWeapon. */
typedef struct TAV_AntiCheatCommon_LogPlayerUseWeaponOptions
{
    /* TAV_ANTICHEATCOMMON_LOGPLAYERUSEWEAPON_API_LATEST. */
    int32_t ApiVersion;
    /* The weapon use data. */
    const TAV_AntiCheatCommon_LogPlayerUseWeaponData* WeaponUseData;
} TAV_AntiCheatCommon_LogPlayerUseWeaponOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERUSEABILITY_API_LATEST 1
/* Input of TAV_AntiCheatServer_LogPlayerUseAbility. */
typedef struct TAV_AntiCheatCommon_LogPlayerUseAbilityOptions
{
    /* TAV_ANTICHEATCOMMON_LOGPLAYERUSEABILITY_API_LATEST. */
    int32_t ApiVersion;
    /* The player handle. */
    TAV_AntiCheatCommon_ClientHandle PlayerHandle;
    /* The ability value a. */
    uint32_t AbilityValueA;
    /* The ability value b. */
    uint32_t AbilityValueB;
    /* The ability value c. */
    uint32_t AbilityValueC;
} TAV_AntiCheatCommon_LogPlayerUseAbilityOptions;

#define TAV_ANTICHEATCOMMON_LOGPLAYERTAKEDAMAGE_API_LATEST 3
/* Input of TAV_AntiCheatServer_LogPlayerTakeDamage: the victim and its vectors required, and the attacker's when
 * DamageSourceKind is 1; ExtraVector3 from version 3. DamageResultKind 1 and 2 send the two players' recent records
 * at once. */
typedef struct TAV_AntiCheatCommon_LogPlayerTakeDamageOptions
{
    /* TAV_ANTICHEATCOMMON_LOGPLAYERTAKEDAMAGE_API_LATEST. */
    int32_t ApiVersion;
    /* The victim handle. */
    TAV_AntiCheatCommon_ClientHandle VictimHandle;
    /* The victim vector 3. */
    const TAV_AntiCheatCommon_Vec3f* VictimVector3;
    /* The victim vector 4. */
    const TAV_AntiCheatCommon_Vec4f* VictimVector4;
    /* The attacker handle. */
    TAV_AntiCheatCommon_ClientHandle AttackerHandle;
    /* The attacker vector 3. */
    const TAV_AntiCheatCommon_Vec3f* AttackerVector3;
    /* The attacker vector 4. */
    const TAV_AntiCheatCommon_Vec4f* AttackerVector4;
    /* TAV_TRUE for damage flag a. */
    TAV_Bool bDamageFlagA;
    /* TAV_TRUE for damage flag b. */
    TAV_Bool bDamageFlagB;
    /* TAV_TRUE for damage flag c. */
    TAV_Bool bDamageFlagC;
    /* The damage value. */
    uint32_t DamageValue;
    /* The damage float a. */
    float DamageFloatA;
    /* The damage float b. */
    float DamageFloatB;
    /* The damage source kind. */
    int32_t DamageSourceKind;
    /* The damage value b. */
    int32_t DamageValueB;
    /* The damage result kind. */
    int32_t DamageResultKind;
    /* The weapon use data. */
    const TAV_AntiCheatCommon_LogPlayerUseWeaponData* WeaponUseData;
    /* The weapon time offset ms. */
    uint32_t WeaponTimeOffsetMs;
    /* The extra vector 3. */
    const TAV_AntiCheatCommon_Vec3f* ExtraVector3;
} TAV_AntiCheatCommon_LogPlayerTakeDamageOptions;

#endif
