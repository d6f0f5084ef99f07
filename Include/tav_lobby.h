/* tav_lobby.h: lobby attributes and the LobbyDetails handle: its reads, the records they copy out and their
 * releases. */
#ifndef TAV_LOBBY_H
#define TAV_LOBBY_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

/* A lobby as the game reads it: a shared reference to the lobby's live record, valid until
 * TAV_LobbyDetails_Release. */
typedef struct TAV_LobbyDetailsHandle* TAV_HLobbyDetails;

/* Who may find and join a lobby. */
typedef enum TAV_ELobbyPermissionLevel
{
    TAV_LPL_PUBLICADVERTISED = 0,
    TAV_LPL_JOINVIAPRESENCE = 1,
    TAV_LPL_INVITEONLY = 2
} TAV_ELobbyPermissionLevel;

/* Who sees a lobby or member attribute: public attributes are shared through the lobby service. */
typedef enum TAV_ELobbyAttributeVisibility
{
    TAV_LAT_PUBLIC = 0,
    TAV_LAT_PRIVATE = 1
} TAV_ELobbyAttributeVisibility;

/* The kind of an attribute value. */
typedef enum TAV_EAttributeType
{
    TAV_AT_BOOLEAN = 0,
    TAV_AT_INT64 = 1,
    TAV_AT_DOUBLE = 2,
    TAV_AT_STRING = 3
} TAV_EAttributeType;

#define TAV_LOBBY_ATTRIBUTEDATA_API_LATEST 1
/* One key and value. Key and a string value are NUL-terminated UTF-8. */
typedef struct TAV_Lobby_AttributeData
{
    /* TAV_LOBBY_ATTRIBUTEDATA_API_LATEST. */
    int32_t ApiVersion;
    /* The entry's key converted to UTF-8 (a new allocation). */
    const char* Key;
    /* Kind 0: int32 0 or 1; kind 1: int64; kind 2: double; kind 3: pointer to a NUL-terminated UTF-8 copy of the
     * string. */
    union
    {
        int64_t AsInt64;
        double AsDouble;
        TAV_Bool AsBool;
        const char* AsUtf8;
    } Value;
    /* The kind number 0 to 3. */
    TAV_EAttributeType ValueType;
} TAV_Lobby_AttributeData;

#define TAV_LOBBY_ATTRIBUTE_API_LATEST 1
/* A lobby or lobby-member attribute as the reads copy it out; released with TAV_Lobby_Attribute_Release. */
typedef struct TAV_Lobby_Attribute
{
    /* TAV_LOBBY_ATTRIBUTE_API_LATEST. */
    int32_t ApiVersion;
    /* The key and value. */
    TAV_Lobby_AttributeData* Data;
    /* The visibility. */
    TAV_ELobbyAttributeVisibility Visibility;
} TAV_Lobby_Attribute;

/* Session attributes share the lobby layout; the visibility word is the advertisement type. */
typedef TAV_Lobby_AttributeData TAV_Sessions_AttributeData;
/* A session attribute as the session reads copy it out; released with TAV_SessionDetails_Attribute_Release. */
typedef struct TAV_SessionDetails_Attribute
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The key and value. */
    TAV_Sessions_AttributeData* Data;
    /* The advertisement type. */
    int32_t AdvertisementType;
} TAV_SessionDetails_Attribute;

#define TAV_LOBBYDETAILS_INFO_API_LATEST 3
/* A lobby's information; released with TAV_LobbyDetails_Info_Release. */
typedef struct TAV_LobbyDetails_Info
{
    /* TAV_LOBBYDETAILS_INFO_API_LATEST. */
    int32_t ApiVersion;
    /* Copy of LobbyId; an empty id gives an empty string, never null. */
    const char* LobbyId;
    /* OwnerUserId. */
    TAV_ProductUserId LobbyOwnerUserId;
    /* Settings PermissionLevel. */
    TAV_ELobbyPermissionLevel PermissionLevel;
    /* The available slots. */
    uint32_t AvailableSlots;
    /* Settings MaxMembers. */
    uint32_t MaxMembers;
    /* Settings bAllowInvites. */
    TAV_Bool bAllowInvites;
    /* Copy of settings BucketId (empty string when empty). */
    const char* BucketId;
    /* Settings bAllowMigration. */
    TAV_Bool bAllowMigration;
    /* Settings bRTCRoomEnabled. */
    TAV_Bool bRTCRoomEnabled;
    /* 1 when settings bInviteOnlyAllowJoinViaPresence is set or PermissionLevel is not 2; else 0. */
    TAV_Bool bAllowJoinViaPresence;
    /* Settings bRejoinAfterKickRequiresInvite. */
    TAV_Bool bRejoinAfterKickRequiresInvite;
    /* IsPresenceEnabled. */
    TAV_Bool bPresenceEnabled;
    /* Null when the lobby allows every platform. */
    uint32_t* AllowedPlatformIds;
    /* Number of allowed platform ids. */
    uint32_t AllowedPlatformIdsCount;
} TAV_LobbyDetails_Info;

#define TAV_LOBBYDETAILS_MEMBERINFO_API_LATEST 1
/* One member; released with TAV_LobbyDetails_MemberInfo_Release. */
typedef struct TAV_LobbyDetails_MemberInfo
{
    /* TAV_LOBBYDETAILS_MEMBERINFO_API_LATEST. */
    int32_t ApiVersion;
    /* The member's user id. */
    TAV_ProductUserId UserId;
    /* The member's Platform. */
    int32_t Platform;
    /* The member's bAllowsCrossplay (low byte). */
    TAV_Bool bAllowsCrossplay;
} TAV_LobbyDetails_MemberInfo;

/* The options of the reads; every ApiVersion is 1. Indexes above 2147483647 are out of range. */
#define TAV_LOBBYDETAILS_GETLOBBYOWNER_API_LATEST 1
/* Input of TAV_LobbyDetails_GetLobbyOwner; read during the call only. */
typedef struct TAV_LobbyDetails_GetLobbyOwnerOptions
{
    /* TAV_LOBBYDETAILS_GETLOBBYOWNER_API_LATEST. */
    int32_t ApiVersion;
} TAV_LobbyDetails_GetLobbyOwnerOptions;

#define TAV_LOBBYDETAILS_COPYINFO_API_LATEST 1
/* Input of TAV_LobbyDetails_CopyInfo; read during the call only. */
typedef struct TAV_LobbyDetails_CopyInfoOptions
{
    /* TAV_LOBBYDETAILS_COPYINFO_API_LATEST. */
    int32_t ApiVersion;
} TAV_LobbyDetails_CopyInfoOptions;

#define TAV_LOBBYDETAILS_COPYMEMBERINFO_API_LATEST 1
/* Input of TAV_LobbyDetails_CopyMemberInfo; read during the call only. */
typedef struct TAV_LobbyDetails_CopyMemberInfoOptions
{
    /* TAV_LOBBYDETAILS_COPYMEMBERINFO_API_LATEST. */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId TargetUserId;
} TAV_LobbyDetails_CopyMemberInfoOptions;

#define TAV_LOBBYDETAILS_GETATTRIBUTECOUNT_API_LATEST 1
/* Input of TAV_LobbyDetails_GetAttributeCount; read during the call only. */
typedef struct TAV_LobbyDetails_GetAttributeCountOptions
{
    /* TAV_LOBBYDETAILS_GETATTRIBUTECOUNT_API_LATEST. */
    int32_t ApiVersion;
} TAV_LobbyDetails_GetAttributeCountOptions;

#define TAV_LOBBYDETAILS_COPYATTRIBUTEBYINDEX_API_LATEST 1
/* Input of TAV_LobbyDetails_CopyAttributeByIndex; read during the call only. */
typedef struct TAV_LobbyDetails_CopyAttributeByIndexOptions
{
    /* TAV_LOBBYDETAILS_COPYATTRIBUTEBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The attribute index. */
    uint32_t AttributeIndex;
} TAV_LobbyDetails_CopyAttributeByIndexOptions;

#define TAV_LOBBYDETAILS_COPYATTRIBUTEBYKEY_API_LATEST 1
/* Input of TAV_LobbyDetails_CopyAttributeByKey; read during the call only. */
typedef struct TAV_LobbyDetails_CopyAttributeByKeyOptions
{
    /* TAV_LOBBYDETAILS_COPYATTRIBUTEBYKEY_API_LATEST. */
    int32_t ApiVersion;
    /* UTF-8 string. */
    const char* AttributeKey;
} TAV_LobbyDetails_CopyAttributeByKeyOptions;

#define TAV_LOBBYDETAILS_GETMEMBERCOUNT_API_LATEST 1
/* Input of TAV_LobbyDetails_GetMemberCount; read during the call only. */
typedef struct TAV_LobbyDetails_GetMemberCountOptions
{
    /* TAV_LOBBYDETAILS_GETMEMBERCOUNT_API_LATEST. */
    int32_t ApiVersion;
} TAV_LobbyDetails_GetMemberCountOptions;

#define TAV_LOBBYDETAILS_GETMEMBERBYINDEX_API_LATEST 1
/* Input of TAV_LobbyDetails_GetMemberByIndex; read during the call only. */
typedef struct TAV_LobbyDetails_GetMemberByIndexOptions
{
    /* TAV_LOBBYDETAILS_GETMEMBERBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The member index. */
    uint32_t MemberIndex;
} TAV_LobbyDetails_GetMemberByIndexOptions;

#define TAV_LOBBYDETAILS_GETMEMBERATTRIBUTECOUNT_API_LATEST 1
/* Input of TAV_LobbyDetails_GetMemberAttributeCount; read during the call only. */
typedef struct TAV_LobbyDetails_GetMemberAttributeCountOptions
{
    /* TAV_LOBBYDETAILS_GETMEMBERATTRIBUTECOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_LobbyDetails_GetMemberAttributeCountOptions;

#define TAV_LOBBYDETAILS_COPYMEMBERATTRIBUTEBYINDEX_API_LATEST 1
/* Input of TAV_LobbyDetails_CopyMemberAttributeByIndex; read during the call only. */
typedef struct TAV_LobbyDetails_CopyMemberAttributeByIndexOptions
{
    /* TAV_LOBBYDETAILS_COPYMEMBERATTRIBUTEBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* The attribute index. */
    uint32_t AttributeIndex;
} TAV_LobbyDetails_CopyMemberAttributeByIndexOptions;

#define TAV_LOBBYDETAILS_COPYMEMBERATTRIBUTEBYKEY_API_LATEST 1
/* Input of TAV_LobbyDetails_CopyMemberAttributeByKey; read during the call only. */
typedef struct TAV_LobbyDetails_CopyMemberAttributeByKeyOptions
{
    /* TAV_LOBBYDETAILS_COPYMEMBERATTRIBUTEBYKEY_API_LATEST. */
    int32_t ApiVersion;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* UTF-8 string. */
    const char* AttributeKey;
} TAV_LobbyDetails_CopyMemberAttributeByKeyOptions;

/* Null product user id on failure. */
TAV_API TAV_ProductUserId TAV_LobbyDetails_GetLobbyOwner(TAV_HLobbyDetails Handle,
                                                         const TAV_LobbyDetails_GetLobbyOwnerOptions* Options);
/* Copies the lobby's information (id, owner, permission, slots, bucket); the game releases it with
 * TAV_LobbyDetails_Info_Release. */
TAV_API TAV_EResult TAV_LobbyDetails_CopyInfo(TAV_HLobbyDetails Handle, const TAV_LobbyDetails_CopyInfoOptions* Options,
                                              TAV_LobbyDetails_Info** OutLobbyDetailsInfo);
/* A user who is not a member: TAV_NotFound and a null *OutLobbyDetailsMemberInfo. */
TAV_API TAV_EResult TAV_LobbyDetails_CopyMemberInfo(TAV_HLobbyDetails Handle,
                                                    const TAV_LobbyDetails_CopyMemberInfoOptions* Options,
                                                    TAV_LobbyDetails_MemberInfo** OutLobbyDetailsMemberInfo);
/* The number of lobby attributes the handle holds. */
TAV_API uint32_t TAV_LobbyDetails_GetAttributeCount(TAV_HLobbyDetails Handle,
                                                    const TAV_LobbyDetails_GetAttributeCountOptions* Options);
/* Out of range: TAV_NotFound, *OutAttribute untouched. */
TAV_API TAV_EResult TAV_LobbyDetails_CopyAttributeByIndex(TAV_HLobbyDetails Handle,
                                                          const TAV_LobbyDetails_CopyAttributeByIndexOptions* Options,
                                                          TAV_Lobby_Attribute** OutAttribute);
/* Keys compare without regard to ASCII case; the copy carries the caller's key. */
TAV_API TAV_EResult TAV_LobbyDetails_CopyAttributeByKey(TAV_HLobbyDetails Handle,
                                                        const TAV_LobbyDetails_CopyAttributeByKeyOptions* Options,
                                                        TAV_Lobby_Attribute** OutAttribute);
/* The service's member count: maximum members minus available slots. */
TAV_API uint32_t TAV_LobbyDetails_GetMemberCount(TAV_HLobbyDetails Handle,
                                                 const TAV_LobbyDetails_GetMemberCountOptions* Options);
/* One member of the lobby; null outside 0 .. count - 1. */
TAV_API TAV_ProductUserId TAV_LobbyDetails_GetMemberByIndex(TAV_HLobbyDetails Handle,
                                                            const TAV_LobbyDetails_GetMemberByIndexOptions* Options);
/* The number of attributes the handle holds for that member. */
TAV_API uint32_t TAV_LobbyDetails_GetMemberAttributeCount(
    TAV_HLobbyDetails Handle, const TAV_LobbyDetails_GetMemberAttributeCountOptions* Options);
/* Copies one attribute of a member; the game releases it with TAV_Lobby_Attribute_Release. */
TAV_API TAV_EResult TAV_LobbyDetails_CopyMemberAttributeByIndex(
    TAV_HLobbyDetails Handle, const TAV_LobbyDetails_CopyMemberAttributeByIndexOptions* Options,
    TAV_Lobby_Attribute** OutAttribute);
/* Copies the member's attribute of that key; the game releases it with TAV_Lobby_Attribute_Release. TAV_NotFound
 * when it has none. */
TAV_API TAV_EResult TAV_LobbyDetails_CopyMemberAttributeByKey(
    TAV_HLobbyDetails Handle, const TAV_LobbyDetails_CopyMemberAttributeByKeyOptions* Options,
    TAV_Lobby_Attribute** OutAttribute);

/* Null does nothing. */
TAV_API void TAV_LobbyDetails_Info_Release(TAV_LobbyDetails_Info* LobbyDetailsInfo);
/* Frees only a record whose ApiVersion is 1. */
TAV_API void TAV_LobbyDetails_MemberInfo_Release(TAV_LobbyDetails_MemberInfo* LobbyDetailsMemberInfo);
/* One function with TAV_SessionDetails_Attribute_Release; null does nothing. */
TAV_API void TAV_Lobby_Attribute_Release(TAV_Lobby_Attribute* LobbyAttribute);
/* Frees a TAV_SessionDetails_Attribute that a Copy function handed the game; null does nothing. */
TAV_API void TAV_SessionDetails_Attribute_Release(TAV_SessionDetails_Attribute* SessionAttribute);
/* Drops this handle's reference; null does nothing. Releasing one handle twice is an error of the caller. */
TAV_API void TAV_LobbyDetails_Release(TAV_HLobbyDetails LobbyHandle);

/* ---- The Lobby interface: creating, joining, leaving and destroying lobbies ---- */

#define TAV_LOBBY_LOCALRTCOPTIONS_API_LATEST 1
/* Local options of a lobby's voice room. Flags bit value 4: the room also carries data. */
typedef struct TAV_Lobby_LocalRTCOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The flags. */
    uint32_t Flags;
    /* TAV_TRUE for manual audio input. */
    TAV_Bool bManualAudioInput;
    /* TAV_TRUE for manual audio output. */
    TAV_Bool bManualAudioOutput;
    /* TAV_TRUE for local audio device input starts muted. */
    TAV_Bool bLocalAudioDeviceInputStartsMuted;
} TAV_Lobby_LocalRTCOptions;

#define TAV_LOBBY_CREATELOBBY_API_LATEST 9
/* Fields after ApiVersion's own version are not read. BucketId must be non-empty from version 4; LobbyId, when
 * given, is 4 to 60 characters. */
typedef struct TAV_Lobby_CreateLobbyOptions
{
    /* TAV_LOBBY_CREATELOBBY_API_LATEST. */
    int32_t ApiVersion;
    /* The creating local user. */
    TAV_ProductUserId LocalUserId;
    /* 1 to 64. */
    uint32_t MaxMembers;
    /* 0 TAV_LPL_PUBLICADVERTISED, 1 TAV_LPL_JOINVIAPRESENCE, 2 TAV_LPL_INVITEONLY. */
    TAV_ELobbyPermissionLevel PermissionLevel;
    /* This lobby is the user's presence lobby (older records: false). From version 2. */
    TAV_Bool bPresenceEnabled;
    /* Any non-zero value is true (older records: true). From version 3. */
    TAV_Bool bInvitesAllowed;
    /* Must be non-empty from version 4 (older records: empty). From version 4. */
    const char* BucketId;
    /* Owner migration is disallowed when non-zero (older records: false). From version 5. */
    TAV_Bool bDisallowMigration;
    /* The lobby gets a voice room (older records: false). From version 6. */
    TAV_Bool bEnableRTCRoom;
    /* Local voice-room options (older records: null). From version 6. */
    const TAV_Lobby_LocalRTCOptions* LocalRTCOptions;
    /* Requested lobby id (override) (older records: none). From version 7. */
    const char* LobbyId;
    /* True only when exactly 1; used for invite-only lobbies (older records: false). From version 8. */
    TAV_Bool bAllowJoinViaPresence;
    /* True only when exactly 1 (older records: false). From version 8. */
    TAV_Bool bRejoinAfterKickInviteOnly;
    /* Platforms allowed to join (older records: none). From version 9. */
    const uint32_t* AllowedPlatformIds;
    /* Number of entries. From version 9. */
    uint32_t AllowedPlatformIdsCount;
    /* When non-zero the local member does not allow crossplay (older records: false). From version 9. */
    TAV_Bool bDisallowCrossplay;
} TAV_Lobby_CreateLobbyOptions;

/* The completion of every call below: LobbyId is NUL-terminated UTF-8, or null when there is none. */
typedef struct TAV_Lobby_CreateLobbyCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_CreateLobbyCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_CreateLobby completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnCreateLobbyCallback)(const TAV_Lobby_CreateLobbyCallbackInfo* Data);

#define TAV_LOBBY_DESTROYLOBBY_API_LATEST 1
/* Input of TAV_Lobby_DestroyLobby; read during the call only. */
typedef struct TAV_Lobby_DestroyLobbyOptions
{
    /* TAV_LOBBY_DESTROYLOBBY_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_DestroyLobbyOptions;
/* What the callback of TAV_Lobby_DestroyLobby receives: the record TAV_Lobby_CreateLobbyCallbackInfo. */
typedef TAV_Lobby_CreateLobbyCallbackInfo TAV_Lobby_DestroyLobbyCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_DestroyLobby completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnDestroyLobbyCallback)(const TAV_Lobby_DestroyLobbyCallbackInfo* Data);

#define TAV_LOBBY_JOINLOBBY_API_LATEST 4
/* Input of TAV_Lobby_JoinLobby; read during the call only. */
typedef struct TAV_Lobby_JoinLobbyOptions
{
    /* TAV_LOBBY_JOINLOBBY_API_LATEST. */
    int32_t ApiVersion;
    /* The lobby to join, as found by a search or an invite. */
    TAV_HLobbyDetails LobbyDetailsHandle;
    /* The joining local user. */
    TAV_ProductUserId LocalUserId;
    /* True only when exactly 1 (older records: false). From version 2. */
    TAV_Bool bPresenceEnabled;
    /* Null. From version 3. */
    const TAV_Lobby_LocalRTCOptions* LocalRTCOptions;
    /* False. From version 4. */
    TAV_Bool bDisallowCrossplay;
} TAV_Lobby_JoinLobbyOptions;
/* What the callback of TAV_Lobby_JoinLobby receives: the record TAV_Lobby_CreateLobbyCallbackInfo. */
typedef TAV_Lobby_CreateLobbyCallbackInfo TAV_Lobby_JoinLobbyCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_JoinLobby completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnJoinLobbyCallback)(const TAV_Lobby_JoinLobbyCallbackInfo* Data);

#define TAV_LOBBY_JOINLOBBYBYID_API_LATEST 2
/* Input of TAV_Lobby_JoinLobbyById; read during the call only. */
typedef struct TAV_Lobby_JoinLobbyByIdOptions
{
    /* TAV_LOBBY_JOINLOBBYBYID_API_LATEST. */
    int32_t ApiVersion;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* True only when exactly 1. */
    TAV_Bool bPresenceEnabled;
    /* Pointer, may be null. */
    const TAV_Lobby_LocalRTCOptions* LocalRTCOptions;
    /* Version 2; false before. */
    TAV_Bool bDisallowCrossplay;
} TAV_Lobby_JoinLobbyByIdOptions;
/* What the callback of TAV_Lobby_JoinLobbyById receives: the record TAV_Lobby_CreateLobbyCallbackInfo. */
typedef TAV_Lobby_CreateLobbyCallbackInfo TAV_Lobby_JoinLobbyByIdCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_JoinLobbyById completes; the record is valid
 * only during the call. */
typedef void (*TAV_Lobby_OnJoinLobbyByIdCallback)(const TAV_Lobby_JoinLobbyByIdCallbackInfo* Data);

#define TAV_LOBBY_LEAVELOBBY_API_LATEST 1
/* Input of TAV_Lobby_LeaveLobby; read during the call only. */
typedef struct TAV_Lobby_LeaveLobbyOptions
{
    /* TAV_LOBBY_LEAVELOBBY_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_LeaveLobbyOptions;
/* What the callback of TAV_Lobby_LeaveLobby receives: the record TAV_Lobby_CreateLobbyCallbackInfo. */
typedef TAV_Lobby_CreateLobbyCallbackInfo TAV_Lobby_LeaveLobbyCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_LeaveLobby completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnLeaveLobbyCallback)(const TAV_Lobby_LeaveLobbyCallbackInfo* Data);

/* Each completes later, from TAV_Platform_Tick, never inside the call. */
/* Creates a lobby owned by the local user, who joins it at once; the callback carries the new lobby's id. */
TAV_API void TAV_Lobby_CreateLobby(TAV_HLobby Handle, const TAV_Lobby_CreateLobbyOptions* Options, void* ClientData,
                                   const TAV_Lobby_OnCreateLobbyCallback CompletionDelegate);
/* The owner ends the lobby on the backend; every member leaves it. The callback fires on a later tick. */
TAV_API void TAV_Lobby_DestroyLobby(TAV_HLobby Handle, const TAV_Lobby_DestroyLobbyOptions* Options, void* ClientData,
                                    const TAV_Lobby_OnDestroyLobbyCallback CompletionDelegate);
/* Joins the lobby a LobbyDetails handle (from a search or an invite) describes; the callback fires on a later tick. */
TAV_API void TAV_Lobby_JoinLobby(TAV_HLobby Handle, const TAV_Lobby_JoinLobbyOptions* Options, void* ClientData,
                                 const TAV_Lobby_OnJoinLobbyCallback CompletionDelegate);
/* Joins the lobby of that id; the callback fires on a later tick. */
TAV_API void TAV_Lobby_JoinLobbyById(TAV_HLobby Handle, const TAV_Lobby_JoinLobbyByIdOptions* Options, void* ClientData,
                                     const TAV_Lobby_OnJoinLobbyByIdCallback CompletionDelegate);
/* Leaves the lobby; the callback fires on a later tick. */
TAV_API void TAV_Lobby_LeaveLobby(TAV_HLobby Handle, const TAV_Lobby_LeaveLobbyOptions* Options, void* ClientData,
                                  const TAV_Lobby_OnLeaveLobbyCallback CompletionDelegate);

/* Changing a lobby: a modification handle for one of the local user's lobbies records the changes; UpdateLobby
   checks them against the lobby, applies them and sends them. Lobby settings and attributes are the owner's; any
   member changes his own member attributes. Released with TAV_LobbyModification_Release. */
typedef struct TAV_LobbyModificationHandle* TAV_HLobbyModification;

#define TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST 1
/* Input of TAV_Lobby_UpdateLobbyModification; read during the call only. */
typedef struct TAV_Lobby_UpdateLobbyModificationOptions
{
    /* TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST. */
    int32_t ApiVersion;
    /* The local user the changes are made for. */
    TAV_ProductUserId LocalUserId;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_UpdateLobbyModificationOptions;

#define TAV_LOBBY_UPDATELOBBY_API_LATEST 1
/* Input of TAV_Lobby_UpdateLobby; read during the call only. */
typedef struct TAV_Lobby_UpdateLobbyOptions
{
    /* TAV_LOBBY_UPDATELOBBY_API_LATEST. */
    int32_t ApiVersion;
    /* Modification handle. */
    TAV_HLobbyModification LobbyModificationHandle;
} TAV_Lobby_UpdateLobbyOptions;
/* What the callback of TAV_Lobby_UpdateLobby receives: the record TAV_Lobby_CreateLobbyCallbackInfo. */
typedef TAV_Lobby_CreateLobbyCallbackInfo TAV_Lobby_UpdateLobbyCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_UpdateLobby completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnUpdateLobbyCallback)(const TAV_Lobby_UpdateLobbyCallbackInfo* Data);

/* A new modification handle for one of the local user's lobbies; changes recorded on it take effect through
 * TAV_Lobby_UpdateLobby. The game releases it with TAV_LobbyModification_Release. */
TAV_API TAV_EResult TAV_Lobby_UpdateLobbyModification(TAV_HLobby Handle,
                                                      const TAV_Lobby_UpdateLobbyModificationOptions* Options,
                                                      TAV_HLobbyModification* OutLobbyModificationHandle);
/* Sends the changes a modification handle recorded to the backend; the callback fires on a later tick. */
TAV_API void TAV_Lobby_UpdateLobby(TAV_HLobby Handle, const TAV_Lobby_UpdateLobbyOptions* Options, void* ClientData,
                                   const TAV_Lobby_OnUpdateLobbyCallback CompletionDelegate);

#define TAV_LOBBYMODIFICATION_SETBUCKETID_API_LATEST 1
/* Input of TAV_LobbyModification_SetBucketId; read during the call only. */
typedef struct TAV_LobbyModification_SetBucketIdOptions
{
    /* TAV_LOBBYMODIFICATION_SETBUCKETID_API_LATEST. */
    int32_t ApiVersion;
    /* UTF-8 text. */
    const char* BucketId;
} TAV_LobbyModification_SetBucketIdOptions;

#define TAV_LOBBYMODIFICATION_SETPERMISSIONLEVEL_API_LATEST 1
/* Input of TAV_LobbyModification_SetPermissionLevel; read during the call only. */
typedef struct TAV_LobbyModification_SetPermissionLevelOptions
{
    /* TAV_LOBBYMODIFICATION_SETPERMISSIONLEVEL_API_LATEST. */
    int32_t ApiVersion;
    /* The permission level. */
    TAV_ELobbyPermissionLevel PermissionLevel;
} TAV_LobbyModification_SetPermissionLevelOptions;

#define TAV_LOBBYMODIFICATION_SETMAXMEMBERS_API_LATEST 1
/* Input of TAV_LobbyModification_SetMaxMembers; read during the call only. */
typedef struct TAV_LobbyModification_SetMaxMembersOptions
{
    /* TAV_LOBBYMODIFICATION_SETMAXMEMBERS_API_LATEST. */
    int32_t ApiVersion;
    /* The max members. */
    uint32_t MaxMembers;
} TAV_LobbyModification_SetMaxMembersOptions;

#define TAV_LOBBYMODIFICATION_SETINVITESALLOWED_API_LATEST 1
/* Input of TAV_LobbyModification_SetInvitesAllowed; read during the call only. */
typedef struct TAV_LobbyModification_SetInvitesAllowedOptions
{
    /* TAV_LOBBYMODIFICATION_SETINVITESALLOWED_API_LATEST. */
    int32_t ApiVersion;
    /* 32-bit flag, any non-zero value is true. */
    TAV_Bool bInvitesAllowed;
} TAV_LobbyModification_SetInvitesAllowedOptions;

/* Version 2 accepts an empty string value. */
#define TAV_LOBBYMODIFICATION_ADDATTRIBUTE_API_LATEST 2
/* Input of TAV_LobbyModification_AddAttribute; read during the call only. */
typedef struct TAV_LobbyModification_AddAttributeOptions
{
    /* TAV_LOBBYMODIFICATION_ADDATTRIBUTE_API_LATEST. */
    int32_t ApiVersion;
    /* Pointer to TAV_Lobby_AttributeData. */
    const TAV_Lobby_AttributeData* Attribute;
    /* The visibility. */
    TAV_ELobbyAttributeVisibility Visibility;
} TAV_LobbyModification_AddAttributeOptions;

#define TAV_LOBBYMODIFICATION_REMOVEATTRIBUTE_API_LATEST 1
/* Input of TAV_LobbyModification_RemoveAttribute; read during the call only. */
typedef struct TAV_LobbyModification_RemoveAttributeOptions
{
    /* TAV_LOBBYMODIFICATION_REMOVEATTRIBUTE_API_LATEST. */
    int32_t ApiVersion;
    /* UTF-8 text. */
    const char* Key;
} TAV_LobbyModification_RemoveAttributeOptions;

#define TAV_LOBBYMODIFICATION_ADDMEMBERATTRIBUTE_API_LATEST 2
/* Input of TAV_LobbyModification_AddMemberAttribute; read during the call only. */
typedef struct TAV_LobbyModification_AddMemberAttributeOptions
{
    /* TAV_LOBBYMODIFICATION_ADDMEMBERATTRIBUTE_API_LATEST. */
    int32_t ApiVersion;
    /* The attribute. */
    const TAV_Lobby_AttributeData* Attribute;
    /* The visibility. */
    TAV_ELobbyAttributeVisibility Visibility;
} TAV_LobbyModification_AddMemberAttributeOptions;

#define TAV_LOBBYMODIFICATION_REMOVEMEMBERATTRIBUTE_API_LATEST 1
/* Input of TAV_LobbyModification_RemoveMemberAttribute; read during the call only. */
typedef struct TAV_LobbyModification_RemoveMemberAttributeOptions
{
    /* TAV_LOBBYMODIFICATION_REMOVEMEMBERATTRIBUTE_API_LATEST. */
    int32_t ApiVersion;
    /* The key (UTF-8 text). */
    const char* Key;
} TAV_LobbyModification_RemoveMemberAttributeOptions;

#define TAV_LOBBYMODIFICATION_SETALLOWEDPLATFORMIDS_API_LATEST 1
/* Input of TAV_LobbyModification_SetAllowedPlatformIds; read during the call only. */
typedef struct TAV_LobbyModification_SetAllowedPlatformIdsOptions
{
    /* TAV_LOBBYMODIFICATION_SETALLOWEDPLATFORMIDS_API_LATEST. */
    int32_t ApiVersion;
    /* Pointer to uint32. */
    const uint32_t* AllowedPlatformIds;
    /* The number of entries in AllowedPlatformIds. */
    uint32_t AllowedPlatformIdsCount;
} TAV_LobbyModification_SetAllowedPlatformIdsOptions;

/* The owner hands the lobby to another member, or removes one; the lobby's notifications then tell every member. */
#define TAV_LOBBY_PROMOTEMEMBER_API_LATEST 1
/* Input of TAV_Lobby_PromoteMember; read during the call only. */
typedef struct TAV_Lobby_PromoteMemberOptions
{
    /* TAV_LOBBY_PROMOTEMEMBER_API_LATEST. */
    int32_t ApiVersion;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Lobby_PromoteMemberOptions;
/* What the callback of TAV_Lobby_PromoteMember receives: the record TAV_Lobby_CreateLobbyCallbackInfo. */
typedef TAV_Lobby_CreateLobbyCallbackInfo TAV_Lobby_PromoteMemberCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_PromoteMember completes; the record is valid
 * only during the call. */
typedef void (*TAV_Lobby_OnPromoteMemberCallback)(const TAV_Lobby_PromoteMemberCallbackInfo* Data);

#define TAV_LOBBY_KICKMEMBER_API_LATEST 1
/* Input of TAV_Lobby_KickMember; read during the call only. */
typedef struct TAV_Lobby_KickMemberOptions
{
    /* TAV_LOBBY_KICKMEMBER_API_LATEST. */
    int32_t ApiVersion;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Lobby_KickMemberOptions;
/* What the callback of TAV_Lobby_KickMember receives: the record TAV_Lobby_CreateLobbyCallbackInfo. */
typedef TAV_Lobby_CreateLobbyCallbackInfo TAV_Lobby_KickMemberCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_KickMember completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnKickMemberCallback)(const TAV_Lobby_KickMemberCallbackInfo* Data);

/* The owner hands ownership of the lobby to another member; the callback fires on a later tick. */
TAV_API void TAV_Lobby_PromoteMember(TAV_HLobby Handle, const TAV_Lobby_PromoteMemberOptions* Options, void* ClientData,
                                     const TAV_Lobby_OnPromoteMemberCallback CompletionDelegate);
/* The owner removes a member from the lobby; the callback fires on a later tick. */
TAV_API void TAV_Lobby_KickMember(TAV_HLobby Handle, const TAV_Lobby_KickMemberOptions* Options, void* ClientData,
                                  const TAV_Lobby_OnKickMemberCallback CompletionDelegate);

/* Each only records a pending change; nothing is sent until TAV_Lobby_UpdateLobby. */
/* Records the lobby's new bucket id (what searches filter on first). */
TAV_API TAV_EResult TAV_LobbyModification_SetBucketId(TAV_HLobbyModification Handle,
                                                      const TAV_LobbyModification_SetBucketIdOptions* Options);
/* Records the lobby's new permission level (public, join by presence, invite only). */
TAV_API TAV_EResult TAV_LobbyModification_SetPermissionLevel(
    TAV_HLobbyModification Handle, const TAV_LobbyModification_SetPermissionLevelOptions* Options);
/* Records the lobby's new member limit. */
TAV_API TAV_EResult TAV_LobbyModification_SetMaxMembers(TAV_HLobbyModification Handle,
                                                        const TAV_LobbyModification_SetMaxMembersOptions* Options);
/* Records whether members may invite others. */
TAV_API TAV_EResult TAV_LobbyModification_SetInvitesAllowed(
    TAV_HLobbyModification Handle, const TAV_LobbyModification_SetInvitesAllowedOptions* Options);
/* Records a lobby attribute to add or replace, with its visibility. */
TAV_API TAV_EResult TAV_LobbyModification_AddAttribute(TAV_HLobbyModification Handle,
                                                       const TAV_LobbyModification_AddAttributeOptions* Options);
/* Records a lobby attribute to remove. */
TAV_API TAV_EResult TAV_LobbyModification_RemoveAttribute(TAV_HLobbyModification Handle,
                                                          const TAV_LobbyModification_RemoveAttributeOptions* Options);
/* Records an attribute of the local member to add or replace. */
TAV_API TAV_EResult TAV_LobbyModification_AddMemberAttribute(
    TAV_HLobbyModification Handle, const TAV_LobbyModification_AddMemberAttributeOptions* Options);
/* Records an attribute of the local member to remove. */
TAV_API TAV_EResult TAV_LobbyModification_RemoveMemberAttribute(
    TAV_HLobbyModification Handle, const TAV_LobbyModification_RemoveMemberAttributeOptions* Options);
/* Records the platforms whose users may join the lobby; none allows every platform. */
TAV_API TAV_EResult TAV_LobbyModification_SetAllowedPlatformIds(
    TAV_HLobbyModification Handle, const TAV_LobbyModification_SetAllowedPlatformIdsOptions* Options);
/* Null does nothing. */
TAV_API void TAV_LobbyModification_Release(TAV_HLobbyModification LobbyModificationHandle);

/* A member's change as the lobby reports it. */
typedef enum TAV_ELobbyMemberStatus
{
    TAV_LMS_JOINED = 0,
    TAV_LMS_LEFT = 1,
    TAV_LMS_DISCONNECTED = 2,
    TAV_LMS_KICKED = 3,
    TAV_LMS_PROMOTED = 4,
    TAV_LMS_CLOSED = 5
} TAV_ELobbyMemberStatus;

/* Notifications: each add takes options of version 1 and answers a new id, 0 when refused; the callback runs on the
   game thread, its texts valid only during the call (an empty text is "", never null). */
#define TAV_LOBBY_ADDNOTIFYLOBBYUPDATERECEIVED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifyLobbyUpdateReceived; read during the call only. */
typedef struct TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions
{
    /* TAV_LOBBY_ADDNOTIFYLOBBYUPDATERECEIVED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions;
/* What the callback of TAV_Lobby_AddNotifyLobbyUpdateReceived receives; valid only during the callback. */
typedef struct TAV_Lobby_LobbyUpdateReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_LobbyUpdateReceivedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifyLobbyUpdateReceived; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnLobbyUpdateReceivedCallback)(const TAV_Lobby_LobbyUpdateReceivedCallbackInfo* Data);

#define TAV_LOBBY_ADDNOTIFYLOBBYMEMBERUPDATERECEIVED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifyLobbyMemberUpdateReceived; read during the call only. */
typedef struct TAV_Lobby_AddNotifyLobbyMemberUpdateReceivedOptions
{
    /* TAV_LOBBY_ADDNOTIFYLOBBYMEMBERUPDATERECEIVED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifyLobbyMemberUpdateReceivedOptions;
/* What the callback of TAV_Lobby_AddNotifyLobbyMemberUpdateReceived receives; valid only during the callback. */
typedef struct TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifyLobbyMemberUpdateReceived; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnLobbyMemberUpdateReceivedCallback)(
    const TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo* Data);

#define TAV_LOBBY_ADDNOTIFYLOBBYMEMBERSTATUSRECEIVED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifyLobbyMemberStatusReceived; read during the call only. */
typedef struct TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions
{
    /* TAV_LOBBY_ADDNOTIFYLOBBYMEMBERSTATUSRECEIVED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions;
/* What the callback of TAV_Lobby_AddNotifyLobbyMemberStatusReceived receives; valid only during the callback. */
typedef struct TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The current status. */
    TAV_ELobbyMemberStatus CurrentStatus;
} TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifyLobbyMemberStatusReceived; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnLobbyMemberStatusReceivedCallback)(
    const TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo* Data);

#define TAV_LOBBY_ADDNOTIFYLOBBYINVITERECEIVED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifyLobbyInviteReceived; read during the call only. */
typedef struct TAV_Lobby_AddNotifyLobbyInviteReceivedOptions
{
    /* TAV_LOBBY_ADDNOTIFYLOBBYINVITERECEIVED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifyLobbyInviteReceivedOptions;
/* What the callback of TAV_Lobby_AddNotifyLobbyInviteReceived receives; valid only during the callback. */
typedef struct TAV_Lobby_LobbyInviteReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
} TAV_Lobby_LobbyInviteReceivedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifyLobbyInviteReceived; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnLobbyInviteReceivedCallback)(const TAV_Lobby_LobbyInviteReceivedCallbackInfo* Data);

#define TAV_LOBBY_ADDNOTIFYLOBBYINVITEACCEPTED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifyLobbyInviteAccepted; read during the call only. */
typedef struct TAV_Lobby_AddNotifyLobbyInviteAcceptedOptions
{
    /* TAV_LOBBY_ADDNOTIFYLOBBYINVITEACCEPTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifyLobbyInviteAcceptedOptions;
/* What the callback of TAV_Lobby_AddNotifyLobbyInviteAccepted receives; valid only during the callback. */
typedef struct TAV_Lobby_LobbyInviteAcceptedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_LobbyInviteAcceptedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifyLobbyInviteAccepted; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnLobbyInviteAcceptedCallback)(const TAV_Lobby_LobbyInviteAcceptedCallbackInfo* Data);

#define TAV_LOBBY_ADDNOTIFYLOBBYINVITEREJECTED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifyLobbyInviteRejected; read during the call only. */
typedef struct TAV_Lobby_AddNotifyLobbyInviteRejectedOptions
{
    /* TAV_LOBBY_ADDNOTIFYLOBBYINVITEREJECTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifyLobbyInviteRejectedOptions;
/* What the callback of TAV_Lobby_AddNotifyLobbyInviteRejected receives; valid only during the callback. */
typedef struct TAV_Lobby_LobbyInviteRejectedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_LobbyInviteRejectedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifyLobbyInviteRejected; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnLobbyInviteRejectedCallback)(const TAV_Lobby_LobbyInviteRejectedCallbackInfo* Data);

#define TAV_LOBBY_ADDNOTIFYJOINLOBBYACCEPTED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifyJoinLobbyAccepted; read during the call only. */
typedef struct TAV_Lobby_AddNotifyJoinLobbyAcceptedOptions
{
    /* TAV_LOBBY_ADDNOTIFYJOINLOBBYACCEPTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifyJoinLobbyAcceptedOptions;
/* What the callback of TAV_Lobby_AddNotifyJoinLobbyAccepted receives; valid only during the callback. */
typedef struct TAV_Lobby_JoinLobbyAcceptedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The overlay event id (0 is none). */
    TAV_UI_EventId UiEventId;
} TAV_Lobby_JoinLobbyAcceptedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of TAV_Lobby_AddNotifyJoinLobbyAccepted;
 * the record is valid only during the call. */
typedef void (*TAV_Lobby_OnJoinLobbyAcceptedCallback)(const TAV_Lobby_JoinLobbyAcceptedCallbackInfo* Data);

#define TAV_LOBBY_ADDNOTIFYSENDLOBBYNATIVEINVITEREQUESTED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifySendLobbyNativeInviteRequested; read during the call only. */
typedef struct TAV_Lobby_AddNotifySendLobbyNativeInviteRequestedOptions
{
    /* TAV_LOBBY_ADDNOTIFYSENDLOBBYNATIVEINVITEREQUESTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifySendLobbyNativeInviteRequestedOptions;
/* What the callback of TAV_Lobby_AddNotifySendLobbyNativeInviteRequested receives; valid only during the callback. */
typedef struct TAV_Lobby_SendLobbyNativeInviteRequestedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The overlay event id (0 is none). */
    TAV_UI_EventId UiEventId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The target native account type (UTF-8 text). */
    const char* TargetNativeAccountType;
    /* The target user native account id (UTF-8 text). */
    const char* TargetUserNativeAccountId;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_SendLobbyNativeInviteRequestedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifySendLobbyNativeInviteRequested; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnSendLobbyNativeInviteRequestedCallback)(
    const TAV_Lobby_SendLobbyNativeInviteRequestedCallbackInfo* Data);

#define TAV_LOBBY_ADDNOTIFYLEAVELOBBYREQUESTED_API_LATEST 1
/* Input of TAV_Lobby_AddNotifyLeaveLobbyRequested; read during the call only. */
typedef struct TAV_Lobby_AddNotifyLeaveLobbyRequestedOptions
{
    /* TAV_LOBBY_ADDNOTIFYLEAVELOBBYREQUESTED_API_LATEST. */
    int32_t ApiVersion;
} TAV_Lobby_AddNotifyLeaveLobbyRequestedOptions;
/* What the callback of TAV_Lobby_AddNotifyLeaveLobbyRequested receives; valid only during the callback. */
typedef struct TAV_Lobby_LeaveLobbyRequestedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_LeaveLobbyRequestedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifyLeaveLobbyRequested; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnLeaveLobbyRequestedCallback)(const TAV_Lobby_LeaveLobbyRequestedCallbackInfo* Data);

/* Registers a callback that fires, from TAV_Platform_Tick, when a lobby of a local user changes. The id, or
 * TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId
TAV_Lobby_AddNotifyLobbyUpdateReceived(TAV_HLobby Handle, const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions* Options,
                                       void* ClientData, const TAV_Lobby_OnLobbyUpdateReceivedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyLobbyUpdateReceived returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyLobbyUpdateReceived(TAV_HLobby Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a member's attributes change. The id, or
 * TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Lobby_AddNotifyLobbyMemberUpdateReceived(
    TAV_HLobby Handle, const TAV_Lobby_AddNotifyLobbyMemberUpdateReceivedOptions* Options, void* ClientData,
    const TAV_Lobby_OnLobbyMemberUpdateReceivedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyLobbyMemberUpdateReceived returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyLobbyMemberUpdateReceived(TAV_HLobby Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a member joins, leaves, is kicked or promoted, or
 * the lobby closes. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Lobby_AddNotifyLobbyMemberStatusReceived(
    TAV_HLobby Handle, const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions* Options, void* ClientData,
    const TAV_Lobby_OnLobbyMemberStatusReceivedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyLobbyMemberStatusReceived returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyLobbyMemberStatusReceived(TAV_HLobby Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user is invited to a lobby. The id, or
 * TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId
TAV_Lobby_AddNotifyLobbyInviteReceived(TAV_HLobby Handle, const TAV_Lobby_AddNotifyLobbyInviteReceivedOptions* Options,
                                       void* ClientData, const TAV_Lobby_OnLobbyInviteReceivedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyLobbyInviteReceived returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyLobbyInviteReceived(TAV_HLobby Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user accepts a lobby invite in the overlay
 * or the platform. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId
TAV_Lobby_AddNotifyLobbyInviteAccepted(TAV_HLobby Handle, const TAV_Lobby_AddNotifyLobbyInviteAcceptedOptions* Options,
                                       void* ClientData, const TAV_Lobby_OnLobbyInviteAcceptedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyLobbyInviteAccepted returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyLobbyInviteAccepted(TAV_HLobby Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user rejects a lobby invite in the overlay.
 * The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId
TAV_Lobby_AddNotifyLobbyInviteRejected(TAV_HLobby Handle, const TAV_Lobby_AddNotifyLobbyInviteRejectedOptions* Options,
                                       void* ClientData, const TAV_Lobby_OnLobbyInviteRejectedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyLobbyInviteRejected returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyLobbyInviteRejected(TAV_HLobby Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user chooses to join a friend's lobby
 * through the overlay or the platform. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId
TAV_Lobby_AddNotifyJoinLobbyAccepted(TAV_HLobby Handle, const TAV_Lobby_AddNotifyJoinLobbyAcceptedOptions* Options,
                                     void* ClientData, const TAV_Lobby_OnJoinLobbyAcceptedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyJoinLobbyAccepted returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyJoinLobbyAccepted(TAV_HLobby Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when the platform asks the game to send a lobby invite
 * through its own invite system. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Lobby_AddNotifySendLobbyNativeInviteRequested(
    TAV_HLobby Handle, const TAV_Lobby_AddNotifySendLobbyNativeInviteRequestedOptions* Options, void* ClientData,
    const TAV_Lobby_OnSendLobbyNativeInviteRequestedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifySendLobbyNativeInviteRequested returned; its callback fires no
 * more. */
TAV_API void TAV_Lobby_RemoveNotifySendLobbyNativeInviteRequested(TAV_HLobby Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when the overlay asks the game to leave a lobby. The id,
 * or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId
TAV_Lobby_AddNotifyLeaveLobbyRequested(TAV_HLobby Handle, const TAV_Lobby_AddNotifyLeaveLobbyRequestedOptions* Options,
                                       void* ClientData, const TAV_Lobby_OnLeaveLobbyRequestedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyLeaveLobbyRequested returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyLeaveLobbyRequested(TAV_HLobby Handle, TAV_NotificationId InId);
/* The lobby's voice room. The owner hard-mutes a member (bHardMute 1 mutes, any other value unmutes); the result
   always arrives on a later tick. */
#define TAV_LOBBY_HARDMUTEMEMBER_API_LATEST 1
/* Input of TAV_Lobby_HardMuteMember; read during the call only. */
typedef struct TAV_Lobby_HardMuteMemberOptions
{
    /* TAV_LOBBY_HARDMUTEMEMBER_API_LATEST. */
    int32_t ApiVersion;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
    /* Int32; 1 mutes, any other value unmutes. */
    TAV_Bool bHardMute;
} TAV_Lobby_HardMuteMemberOptions;
/* What the callback of TAV_Lobby_HardMuteMember receives; valid only during the callback. */
typedef struct TAV_Lobby_HardMuteMemberCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* Null when empty. */
    const char* LobbyId;
    /* Null when not a valid id. */
    TAV_ProductUserId TargetUserId;
} TAV_Lobby_HardMuteMemberCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_HardMuteMember completes; the record is valid
 * only during the call. */
typedef void (*TAV_Lobby_OnHardMuteMemberCallback)(const TAV_Lobby_HardMuteMemberCallbackInfo* Data);

#define TAV_LOBBY_GETRTCROOMNAME_API_LATEST 1
/* Input of TAV_Lobby_GetRTCRoomName; read during the call only. */
typedef struct TAV_Lobby_GetRTCRoomNameOptions
{
    /* TAV_LOBBY_GETRTCROOMNAME_API_LATEST. */
    int32_t ApiVersion;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Lobby_GetRTCRoomNameOptions;

#define TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST 1
/* Input of TAV_Lobby_IsRTCRoomConnected; read during the call only. */
typedef struct TAV_Lobby_IsRTCRoomConnectedOptions
{
    /* TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST. */
    int32_t ApiVersion;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Lobby_IsRTCRoomConnectedOptions;

/* Version 1 watches one lobby of one local user; version 2 every lobby of every local user. */
#define TAV_LOBBY_ADDNOTIFYRTCROOMCONNECTIONCHANGED_API_LATEST 2
/* Input of TAV_Lobby_AddNotifyRTCRoomConnectionChanged; read during the call only. */
typedef struct TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions
{
    /* TAV_LOBBY_ADDNOTIFYRTCROOMCONNECTIONCHANGED_API_LATEST. */
    int32_t ApiVersion;
    /* Version 1 only. */
    const char* LobbyId;
    /* Version 1 only. */
    TAV_ProductUserId LocalUserId;
} TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions;
/* What the callback of TAV_Lobby_AddNotifyRTCRoomConnectionChanged receives; valid only during the callback. */
typedef struct TAV_Lobby_RTCRoomConnectionChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* TAV_TRUE for is connected. */
    TAV_Bool bIsConnected;
    /* The disconnect reason. */
    TAV_EResult DisconnectReason;
} TAV_Lobby_RTCRoomConnectionChangedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Lobby_AddNotifyRTCRoomConnectionChanged; the record is valid only during the call. */
typedef void (*TAV_Lobby_OnRTCRoomConnectionChangedCallback)(
    const TAV_Lobby_RTCRoomConnectionChangedCallbackInfo* Data);

/* The owner mutes or unmutes a member in the lobby's voice room for everyone; the callback fires on a later tick. */
TAV_API void TAV_Lobby_HardMuteMember(TAV_HLobby Handle, const TAV_Lobby_HardMuteMemberOptions* Options,
                                      void* ClientData, const TAV_Lobby_OnHardMuteMemberCallback CompletionDelegate);
/* The room name as UTF-8 with its terminator: TAV_LimitExceeded with the needed length when it does not fit. */
TAV_API TAV_EResult TAV_Lobby_GetRTCRoomName(TAV_HLobby Handle, const TAV_Lobby_GetRTCRoomNameOptions* Options,
                                             char* OutBuffer, int32_t* InOutBufferLength);
/* Writes whether the local user is connected to the lobby's voice room. */
TAV_API TAV_EResult TAV_Lobby_IsRTCRoomConnected(TAV_HLobby Handle, const TAV_Lobby_IsRTCRoomConnectedOptions* Options,
                                                 TAV_Bool* bOutIsConnected);
/* Registers a callback that fires, from TAV_Platform_Tick, when the local user's connection to a lobby's voice room
 * changes. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Lobby_AddNotifyRTCRoomConnectionChanged(
    TAV_HLobby Handle, const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions* Options, void* ClientData,
    const TAV_Lobby_OnRTCRoomConnectionChangedCallback NotificationFn);
/* Removes the registration that TAV_Lobby_AddNotifyRTCRoomConnectionChanged returned; its callback fires no more. */
TAV_API void TAV_Lobby_RemoveNotifyRTCRoomConnectionChanged(TAV_HLobby Handle, TAV_NotificationId InId);

/* ---- Invites, connect strings and the lobbies of invites and UI events ---- */

#define TAV_LOBBY_SENDINVITE_API_LATEST 1
/* Input of TAV_Lobby_SendInvite; read during the call only. */
typedef struct TAV_Lobby_SendInviteOptions
{
    /* TAV_LOBBY_SENDINVITE_API_LATEST. */
    int32_t ApiVersion;
    /* NUL-terminated UTF-8. */
    const char* LobbyId;
    /* TAV_ProductUserId. */
    TAV_ProductUserId LocalUserId;
    /* TAV_ProductUserId. */
    TAV_ProductUserId TargetUserId;
} TAV_Lobby_SendInviteOptions;
/* What the callback of TAV_Lobby_SendInvite receives: the record TAV_Lobby_CreateLobbyCallbackInfo. */
typedef TAV_Lobby_CreateLobbyCallbackInfo TAV_Lobby_SendInviteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_SendInvite completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnSendInviteCallback)(const TAV_Lobby_SendInviteCallbackInfo* Data);

#define TAV_LOBBY_REJECTINVITE_API_LATEST 1
/* Input of TAV_Lobby_RejectInvite; read during the call only. */
typedef struct TAV_Lobby_RejectInviteOptions
{
    /* TAV_LOBBY_REJECTINVITE_API_LATEST. */
    int32_t ApiVersion;
    /* NUL-terminated UTF-8. */
    const char* InviteId;
    /* TAV_ProductUserId. */
    TAV_ProductUserId LocalUserId;
} TAV_Lobby_RejectInviteOptions;
/* What the callback of TAV_Lobby_RejectInvite receives; valid only during the callback. */
typedef struct TAV_Lobby_RejectInviteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The invite id (UTF-8 text). */
    const char* InviteId;
} TAV_Lobby_RejectInviteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_RejectInvite completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnRejectInviteCallback)(const TAV_Lobby_RejectInviteCallbackInfo* Data);

#define TAV_LOBBY_QUERYINVITES_API_LATEST 1
/* Input of TAV_Lobby_QueryInvites; read during the call only. */
typedef struct TAV_Lobby_QueryInvitesOptions
{
    /* TAV_LOBBY_QUERYINVITES_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Lobby_QueryInvitesOptions;
/* What the callback of TAV_Lobby_QueryInvites receives; valid only during the callback. */
typedef struct TAV_Lobby_QueryInvitesCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Lobby_QueryInvitesCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Lobby_QueryInvites completes; the record is valid only
 * during the call. */
typedef void (*TAV_Lobby_OnQueryInvitesCallback)(const TAV_Lobby_QueryInvitesCallbackInfo* Data);

#define TAV_LOBBY_GETINVITECOUNT_API_LATEST 1
/* Input of TAV_Lobby_GetInviteCount; read during the call only. */
typedef struct TAV_Lobby_GetInviteCountOptions
{
    /* TAV_LOBBY_GETINVITECOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
} TAV_Lobby_GetInviteCountOptions;

#define TAV_LOBBY_GETINVITEIDBYINDEX_API_LATEST 1
#define TAV_LOBBY_INVITEID_MAX_LENGTH 64 /* The longest invite id, in bytes without the terminator. */
/* Input of TAV_Lobby_GetInviteIdByIndex; read during the call only. */
typedef struct TAV_Lobby_GetInviteIdByIndexOptions
{
    /* TAV_LOBBY_GETINVITEIDBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The index. */
    uint32_t Index;
} TAV_Lobby_GetInviteIdByIndexOptions;

#define TAV_LOBBY_COPYLOBBYDETAILSHANDLEBYINVITEID_API_LATEST 1
/* Input of TAV_Lobby_CopyLobbyDetailsHandleByInviteId; read during the call only. */
typedef struct TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions
{
    /* TAV_LOBBY_COPYLOBBYDETAILSHANDLEBYINVITEID_API_LATEST. */
    int32_t ApiVersion;
    /* NUL-terminated UTF-8. */
    const char* InviteId;
} TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions;

#define TAV_LOBBY_COPYLOBBYDETAILSHANDLEBYUIEVENTID_API_LATEST 1
/* Input of TAV_Lobby_CopyLobbyDetailsHandleByUiEventId; read during the call only. */
typedef struct TAV_Lobby_CopyLobbyDetailsHandleByUiEventIdOptions
{
    /* TAV_LOBBY_COPYLOBBYDETAILSHANDLEBYUIEVENTID_API_LATEST. */
    int32_t ApiVersion;
    /* TAV_UI_EventId, unsigned 64-bit. */
    TAV_UI_EventId UiEventId;
} TAV_Lobby_CopyLobbyDetailsHandleByUiEventIdOptions;

#define TAV_LOBBY_GETCONNECTSTRING_API_LATEST 1
#define TAV_LOBBY_GETCONNECTSTRING_BUFFER_SIZE 256 /* A buffer this size holds any connect string. */
/* Input of TAV_Lobby_GetConnectString; read during the call only. */
typedef struct TAV_Lobby_GetConnectStringOptions
{
    /* TAV_LOBBY_GETCONNECTSTRING_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The lobby id (UTF-8 text). */
    const char* LobbyId;
} TAV_Lobby_GetConnectStringOptions;

#define TAV_LOBBY_PARSECONNECTSTRING_API_LATEST 1
#define TAV_LOBBY_PARSECONNECTSTRING_BUFFER_SIZE 256 /* A buffer this size holds any parsed lobby id. */
/* Input of TAV_Lobby_ParseConnectString; read during the call only. */
typedef struct TAV_Lobby_ParseConnectStringOptions
{
    /* TAV_LOBBY_PARSECONNECTSTRING_API_LATEST. */
    int32_t ApiVersion;
    /* The connect string (UTF-8 text). */
    const char* ConnectString;
} TAV_Lobby_ParseConnectStringOptions;

/* Each completes on a later TAV_Platform_Tick, never inside the call. */
/* Invites the target user to the lobby; the callback fires on a later tick. */
TAV_API void TAV_Lobby_SendInvite(TAV_HLobby Handle, const TAV_Lobby_SendInviteOptions* Options, void* ClientData,
                                  const TAV_Lobby_OnSendInviteCallback CompletionDelegate);
/* Declines an invite held in the local user's store; the rejected-invite notification fires at once. */
TAV_API void TAV_Lobby_RejectInvite(TAV_HLobby Handle, const TAV_Lobby_RejectInviteOptions* Options, void* ClientData,
                                    const TAV_Lobby_OnRejectInviteCallback CompletionDelegate);
/* Refreshes the local user's invite store from the service. */
TAV_API void TAV_Lobby_QueryInvites(TAV_HLobby Handle, const TAV_Lobby_QueryInvitesOptions* Options, void* ClientData,
                                    const TAV_Lobby_OnQueryInvitesCallback CompletionDelegate);
/* The number of lobby invites cached for the local user. */
TAV_API uint32_t TAV_Lobby_GetInviteCount(TAV_HLobby Handle, const TAV_Lobby_GetInviteCountOptions* Options);
/* Writes the id with its NUL; InOutBufferLength becomes the length needed (bytes plus one). */
TAV_API TAV_EResult TAV_Lobby_GetInviteIdByIndex(TAV_HLobby Handle, const TAV_Lobby_GetInviteIdByIndexOptions* Options,
                                                 char* OutBuffer, int32_t* InOutBufferLength);
/* A new handle of the invite's lobby; release it with TAV_LobbyDetails_Release. */
TAV_API TAV_EResult TAV_Lobby_CopyLobbyDetailsHandleByInviteId(
    TAV_HLobby Handle, const TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions* Options,
    TAV_HLobbyDetails* OutLobbyDetailsHandle);
/* A new LobbyDetails handle of the lobby an overlay event names; the game releases it with TAV_LobbyDetails_Release. */
TAV_API TAV_EResult TAV_Lobby_CopyLobbyDetailsHandleByUiEventId(
    TAV_HLobby Handle, const TAV_Lobby_CopyLobbyDetailsHandleByUiEventIdOptions* Options,
    TAV_HLobbyDetails* OutLobbyDetailsHandle);
/* "-TAVInvite=01L<lobby id>" for a lobby the local user is in. */
TAV_API TAV_EResult TAV_Lobby_GetConnectString(TAV_HLobby Handle, const TAV_Lobby_GetConnectStringOptions* Options,
                                               char* OutBuffer, int32_t* InOutBufferLength);
/* The id a connect string (or a command line holding one) carries. */
TAV_API TAV_EResult TAV_Lobby_ParseConnectString(TAV_HLobby Handle, const TAV_Lobby_ParseConnectStringOptions* Options,
                                                 char* OutBuffer, int32_t* InOutBufferLength);

#endif /* TAV_LOBBY_H */
