/* tav_rtcadmin.h: the RTCAdmin interface: join tokens for a room on behalf of product users, kick and hard mute. A
 * server platform may ask for any registered users and moderate; a client platform only for its own user. */
#ifndef TAV_RTCADMIN_H
#define TAV_RTCADMIN_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_RTCADMIN_QUERYJOINROOMTOKEN_API_LATEST 2

/* Input of TAV_RTCAdmin_QueryJoinRoomToken; read during the call only. */
typedef struct TAV_RTCAdmin_QueryJoinRoomTokenOptions
{
    /* 2 (TAV_RTCADMIN_QUERYJOINROOMTOKEN_API_LATEST) */
    int32_t ApiVersion;
    /* Read on a client platform only: the Connect-logged-in user, the one target allowed there. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8, not null or empty. */
    const char* RoomName;
    /* TargetUserIdsCount (at most 1024) registered users; a repeated id keeps its first place and takes the later
     * IP. */
    const TAV_ProductUserId* TargetUserIds;
    /* The number of entries in TargetUserIds. */
    uint32_t TargetUserIdsCount;
    /* Null, or TargetUserIdsCount numeric IPv4/IPv6 texts (null or empty entries, and texts that do not parse, send
     * no IP for that user). */
    const char* const* TargetUserIpAddresses;
} TAV_RTCAdmin_QueryJoinRoomTokenOptions;

/* What the callback of TAV_RTCAdmin_QueryJoinRoomToken receives; the texts are valid only during the callback, and
 * so are the tokens behind QueryId (copy them there with the Copy functions). */
typedef struct TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The room id as the backend spells it; null on failure. */
    const char* RoomName;
    /* Null on failure or when the backend gives none. */
    const char* ClientBaseUrl;
    /* Never 0 on success; 0 on failure. */
    uint32_t QueryId;
    /* Distinct users that received a token. */
    uint32_t TokenCount;
} TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo;
/* Called on a later TAV_Platform_Tick (TAV_OperationWillRetry first while a request retries); a null handle or
 * options answer inside the call. */
typedef void (*TAV_RTCAdmin_OnQueryJoinRoomTokenCompleteCallback)(
    const TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo* Data);

#define TAV_RTCADMIN_USERTOKEN_API_LATEST 1

/* One user's join token, owned by the game until TAV_RTCAdmin_UserToken_Release. */
typedef struct TAV_RTCAdmin_UserToken
{
    /* 1 */
    int32_t ApiVersion;
    /* The product user id. */
    TAV_ProductUserId ProductUserId;
    /* UTF-8, the backend's text unchanged. */
    const char* Token;
} TAV_RTCAdmin_UserToken;

#define TAV_RTCADMIN_COPYUSERTOKENBYINDEX_API_LATEST 2

/* Input of TAV_RTCAdmin_CopyUserTokenByIndex. */
typedef struct TAV_RTCAdmin_CopyUserTokenByIndexOptions
{
    /* 2 */
    int32_t ApiVersion;
    /* Below the callback's TokenCount, in the order the users first appeared in the answer. */
    uint32_t UserTokenIndex;
    /* The query id. */
    uint32_t QueryId;
} TAV_RTCAdmin_CopyUserTokenByIndexOptions;

#define TAV_RTCADMIN_COPYUSERTOKENBYUSERID_API_LATEST 2

/* Input of TAV_RTCAdmin_CopyUserTokenByUserId. */
typedef struct TAV_RTCAdmin_CopyUserTokenByUserIdOptions
{
    /* 2 */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* The query id. */
    uint32_t QueryId;
} TAV_RTCAdmin_CopyUserTokenByUserIdOptions;

#define TAV_RTCADMIN_KICK_API_LATEST 1

/* Server platforms only. */
typedef struct TAV_RTCAdmin_KickOptions
{
    /* 1 */
    int32_t ApiVersion;
    /* UTF-8, not null or empty. */
    const char* RoomName;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_RTCAdmin_KickOptions;

/* What the callback of TAV_RTCAdmin_Kick receives. */
typedef struct TAV_RTCAdmin_KickCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_RTCAdmin_KickCallbackInfo;
/* Called on a later TAV_Platform_Tick; a null handle or options answer inside the call. */
typedef void (*TAV_RTCAdmin_OnKickCompleteCallback)(const TAV_RTCAdmin_KickCallbackInfo* Data);

#define TAV_RTCADMIN_SETPARTICIPANTHARDMUTE_API_LATEST 1

/* Server platforms only. */
typedef struct TAV_RTCAdmin_SetParticipantHardMuteOptions
{
    /* 1 */
    int32_t ApiVersion;
    /* UTF-8, not null or empty. */
    const char* RoomName;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* Non-zero mutes. */
    TAV_Bool bMute;
} TAV_RTCAdmin_SetParticipantHardMuteOptions;

/* What the callback of TAV_RTCAdmin_SetParticipantHardMute receives. */
typedef struct TAV_RTCAdmin_SetParticipantHardMuteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_RTCAdmin_SetParticipantHardMuteCallbackInfo;
/* Called on a later TAV_Platform_Tick; a null handle or options answer inside the call. */
typedef void (*TAV_RTCAdmin_OnSetParticipantHardMuteCompleteCallback)(
    const TAV_RTCAdmin_SetParticipantHardMuteCallbackInfo* Data);

/* Asks the backend for the targets' join tokens; the callback fires with the final result. */
TAV_API void TAV_RTCAdmin_QueryJoinRoomToken(TAV_HRTCAdmin Handle,
                                             const TAV_RTCAdmin_QueryJoinRoomTokenOptions* Options, void* ClientData,
                                             TAV_RTCAdmin_OnQueryJoinRoomTokenCompleteCallback CompletionDelegate);
/* Only inside the join-token callback, with its QueryId; else TAV_NotFound. */
TAV_API TAV_EResult TAV_RTCAdmin_CopyUserTokenByIndex(TAV_HRTCAdmin Handle,
                                                      const TAV_RTCAdmin_CopyUserTokenByIndexOptions* Options,
                                                      TAV_RTCAdmin_UserToken** OutUserToken);
/* As TAV_RTCAdmin_CopyUserTokenByIndex, for one user that received a token. */
TAV_API TAV_EResult TAV_RTCAdmin_CopyUserTokenByUserId(TAV_HRTCAdmin Handle,
                                                       const TAV_RTCAdmin_CopyUserTokenByUserIdOptions* Options,
                                                       TAV_RTCAdmin_UserToken** OutUserToken);
/* Removes a participant from the room (server platforms only). */
TAV_API void TAV_RTCAdmin_Kick(TAV_HRTCAdmin Handle, const TAV_RTCAdmin_KickOptions* Options, void* ClientData,
                               TAV_RTCAdmin_OnKickCompleteCallback CompletionDelegate);
/* Mutes or un-mutes a participant for everyone in the room (server platforms only). */
TAV_API void
TAV_RTCAdmin_SetParticipantHardMute(TAV_HRTCAdmin Handle, const TAV_RTCAdmin_SetParticipantHardMuteOptions* Options,
                                    void* ClientData,
                                    TAV_RTCAdmin_OnSetParticipantHardMuteCompleteCallback CompletionDelegate);
/* Accepts null; the same function as TAV_Auth_IdToken_Release (the records share their layout). */
TAV_API void TAV_RTCAdmin_UserToken_Release(TAV_RTCAdmin_UserToken* UserToken);

#endif /* TAV_RTCADMIN_H */
