/* tav_lobby.h: lobby attributes and the LobbyDetails handle: its reads, the records they copy out and their
 * releases. */
#ifndef TAV_LOBBY_H
#define TAV_LOBBY_H

#include "tav_common.h"
#include "tav_result.h"
#include "tav_account_ids.h"

/* A lobby as the game reads it: a shared reference to the lobby's live record, valid until
 * TAV_LobbyDetails_Release. */
typedef struct TAV_LobbyDetailsHandle* TAV_HLobbyDetails;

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
    int32_t ApiVersion;
    const char* Key;
    union
    {
        int64_t AsInt64;
        double AsDouble;
        TAV_Bool AsBool;
        const char* AsUtf8;
    } Value;
    TAV_EAttributeType ValueType;
} TAV_Lobby_AttributeData;

#define TAV_LOBBY_ATTRIBUTE_API_LATEST 1
/* A lobby or lobby-member attribute as the reads copy it out; released with TAV_Lobby_Attribute_Release. */
typedef struct TAV_Lobby_Attribute
{
    int32_t ApiVersion;
    TAV_Lobby_AttributeData* Data;
    TAV_ELobbyAttributeVisibility Visibility;
} TAV_Lobby_Attribute;

/* Session attributes share the lobby layout; the visibility word is the advertisement type. */
typedef TAV_Lobby_AttributeData TAV_Sessions_AttributeData;
typedef struct TAV_SessionDetails_Attribute
{
    int32_t ApiVersion;
    TAV_Sessions_AttributeData* Data;
    int32_t AdvertisementType;
} TAV_SessionDetails_Attribute;

#define TAV_LOBBYDETAILS_INFO_API_LATEST 3
/* A lobby's information; released with TAV_LobbyDetails_Info_Release. */
typedef struct TAV_LobbyDetails_Info
{
    int32_t ApiVersion;
    const char* LobbyId;
    TAV_ProductUserId LobbyOwnerUserId;
    TAV_ELobbyPermissionLevel PermissionLevel;
    uint32_t AvailableSlots;
    uint32_t MaxMembers;
    TAV_Bool bAllowInvites;
    const char* BucketId;
    TAV_Bool bAllowMigration;
    TAV_Bool bRTCRoomEnabled;
    TAV_Bool bAllowJoinViaPresence;
    TAV_Bool bRejoinAfterKickRequiresInvite;
    TAV_Bool bPresenceEnabled;
    /* Null when the lobby allows every platform. */
    uint32_t* AllowedPlatformIds;
    uint32_t AllowedPlatformIdsCount;
} TAV_LobbyDetails_Info;

#define TAV_LOBBYDETAILS_MEMBERINFO_API_LATEST 1
/* One member; released with TAV_LobbyDetails_MemberInfo_Release. */
typedef struct TAV_LobbyDetails_MemberInfo
{
    int32_t ApiVersion;
    TAV_ProductUserId UserId;
    int32_t Platform;
    TAV_Bool bAllowsCrossplay;
} TAV_LobbyDetails_MemberInfo;

/* The options of the reads; every ApiVersion is 1. Indexes above 2147483647 are out of range. */
#define TAV_LOBBYDETAILS_GETLOBBYOWNER_API_LATEST 1
typedef struct TAV_LobbyDetails_GetLobbyOwnerOptions
{
    int32_t ApiVersion;
} TAV_LobbyDetails_GetLobbyOwnerOptions;

#define TAV_LOBBYDETAILS_COPYINFO_API_LATEST 1
typedef struct TAV_LobbyDetails_CopyInfoOptions
{
    int32_t ApiVersion;
} TAV_LobbyDetails_CopyInfoOptions;

#define TAV_LOBBYDETAILS_COPYMEMBERINFO_API_LATEST 1
typedef struct TAV_LobbyDetails_CopyMemberInfoOptions
{
    int32_t ApiVersion;
    TAV_ProductUserId TargetUserId;
} TAV_LobbyDetails_CopyMemberInfoOptions;

#define TAV_LOBBYDETAILS_GETATTRIBUTECOUNT_API_LATEST 1
typedef struct TAV_LobbyDetails_GetAttributeCountOptions
{
    int32_t ApiVersion;
} TAV_LobbyDetails_GetAttributeCountOptions;

#define TAV_LOBBYDETAILS_COPYATTRIBUTEBYINDEX_API_LATEST 1
typedef struct TAV_LobbyDetails_CopyAttributeByIndexOptions
{
    int32_t ApiVersion;
    uint32_t AttributeIndex;
} TAV_LobbyDetails_CopyAttributeByIndexOptions;

#define TAV_LOBBYDETAILS_COPYATTRIBUTEBYKEY_API_LATEST 1
typedef struct TAV_LobbyDetails_CopyAttributeByKeyOptions
{
    int32_t ApiVersion;
    const char* AttributeKey;
} TAV_LobbyDetails_CopyAttributeByKeyOptions;

#define TAV_LOBBYDETAILS_GETMEMBERCOUNT_API_LATEST 1
typedef struct TAV_LobbyDetails_GetMemberCountOptions
{
    int32_t ApiVersion;
} TAV_LobbyDetails_GetMemberCountOptions;

#define TAV_LOBBYDETAILS_GETMEMBERBYINDEX_API_LATEST 1
typedef struct TAV_LobbyDetails_GetMemberByIndexOptions
{
    int32_t ApiVersion;
    uint32_t MemberIndex;
} TAV_LobbyDetails_GetMemberByIndexOptions;

#define TAV_LOBBYDETAILS_GETMEMBERATTRIBUTECOUNT_API_LATEST 1
typedef struct TAV_LobbyDetails_GetMemberAttributeCountOptions
{
    int32_t ApiVersion;
    TAV_ProductUserId TargetUserId;
} TAV_LobbyDetails_GetMemberAttributeCountOptions;

#define TAV_LOBBYDETAILS_COPYMEMBERATTRIBUTEBYINDEX_API_LATEST 1
typedef struct TAV_LobbyDetails_CopyMemberAttributeByIndexOptions
{
    int32_t ApiVersion;
    TAV_ProductUserId TargetUserId;
    uint32_t AttributeIndex;
} TAV_LobbyDetails_CopyMemberAttributeByIndexOptions;

#define TAV_LOBBYDETAILS_COPYMEMBERATTRIBUTEBYKEY_API_LATEST 1
typedef struct TAV_LobbyDetails_CopyMemberAttributeByKeyOptions
{
    int32_t ApiVersion;
    TAV_ProductUserId TargetUserId;
    const char* AttributeKey;
} TAV_LobbyDetails_CopyMemberAttributeByKeyOptions;

/* Null product user id on failure. */
TAV_API TAV_ProductUserId TAV_LobbyDetails_GetLobbyOwner(TAV_HLobbyDetails Handle,
                                                         const TAV_LobbyDetails_GetLobbyOwnerOptions* Options);
TAV_API TAV_EResult TAV_LobbyDetails_CopyInfo(TAV_HLobbyDetails Handle, const TAV_LobbyDetails_CopyInfoOptions* Options,
                                              TAV_LobbyDetails_Info** OutLobbyDetailsInfo);
/* A user who is not a member: TAV_NotFound and a null *OutLobbyDetailsMemberInfo. */
TAV_API TAV_EResult TAV_LobbyDetails_CopyMemberInfo(TAV_HLobbyDetails Handle,
                                                    const TAV_LobbyDetails_CopyMemberInfoOptions* Options,
                                                    TAV_LobbyDetails_MemberInfo** OutLobbyDetailsMemberInfo);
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
TAV_API TAV_ProductUserId TAV_LobbyDetails_GetMemberByIndex(TAV_HLobbyDetails Handle,
                                                            const TAV_LobbyDetails_GetMemberByIndexOptions* Options);
TAV_API uint32_t TAV_LobbyDetails_GetMemberAttributeCount(
    TAV_HLobbyDetails Handle, const TAV_LobbyDetails_GetMemberAttributeCountOptions* Options);
TAV_API TAV_EResult TAV_LobbyDetails_CopyMemberAttributeByIndex(
    TAV_HLobbyDetails Handle, const TAV_LobbyDetails_CopyMemberAttributeByIndexOptions* Options,
    TAV_Lobby_Attribute** OutAttribute);
TAV_API TAV_EResult TAV_LobbyDetails_CopyMemberAttributeByKey(
    TAV_HLobbyDetails Handle, const TAV_LobbyDetails_CopyMemberAttributeByKeyOptions* Options,
    TAV_Lobby_Attribute** OutAttribute);

/* Null does nothing. */
TAV_API void TAV_LobbyDetails_Info_Release(TAV_LobbyDetails_Info* LobbyDetailsInfo);
/* Frees only a record whose ApiVersion is 1. */
TAV_API void TAV_LobbyDetails_MemberInfo_Release(TAV_LobbyDetails_MemberInfo* LobbyDetailsMemberInfo);
/* One function with TAV_SessionDetails_Attribute_Release; null does nothing. */
TAV_API void TAV_Lobby_Attribute_Release(TAV_Lobby_Attribute* LobbyAttribute);
TAV_API void TAV_SessionDetails_Attribute_Release(TAV_SessionDetails_Attribute* SessionAttribute);
/* Drops this handle's reference; null does nothing. Releasing one handle twice is an error of the caller. */
TAV_API void TAV_LobbyDetails_Release(TAV_HLobbyDetails LobbyHandle);

#endif /* TAV_LOBBY_H */
