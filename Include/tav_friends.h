/* tav_friends.h: the Friends interface: a local user's friends and friend invites with their live updates, the
 * user's block list, and friend invites sent, accepted and rejected through the social overlay. */
#ifndef TAV_FRIENDS_H
#define TAV_FRIENDS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_FRIENDS_QUERYFRIENDS_API_LATEST 1
#define TAV_FRIENDS_SENDINVITE_API_LATEST 1
#define TAV_FRIENDS_ACCEPTINVITE_API_LATEST 1
#define TAV_FRIENDS_REJECTINVITE_API_LATEST 1
#define TAV_FRIENDS_GETFRIENDSCOUNT_API_LATEST 1
#define TAV_FRIENDS_GETFRIENDATINDEX_API_LATEST 1
#define TAV_FRIENDS_GETSTATUS_API_LATEST 1
#define TAV_FRIENDS_ADDNOTIFYFRIENDSUPDATE_API_LATEST 1
#define TAV_FRIENDS_GETBLOCKEDUSERSCOUNT_API_LATEST 1
#define TAV_FRIENDS_GETBLOCKEDUSERATINDEX_API_LATEST 1
#define TAV_FRIENDS_ADDNOTIFYBLOCKEDUSERSUPDATE_API_LATEST 1

/* The relation of a target user to a local user. */
typedef int32_t TAV_EFriendRelation;
enum TAV_EFriendRelation_Values
{
    /* No relation; also the answer for every unknown pair. */
    TAV_FR_None = 0,
    /* The local user invited the target. */
    TAV_FR_OutgoingInvite = 1,
    /* The target invited the local user. */
    TAV_FR_IncomingInvite = 2,
    TAV_FR_Friends = 3
};

/* Input of TAV_Friends_QueryFriends; read during the call only. */
typedef struct TAV_Friends_QueryFriendsOptions
{
    /* TAV_FRIENDS_QUERYFRIENDS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Friends_QueryFriendsOptions;

/* What the callback of TAV_Friends_QueryFriends receives; valid only during the callback. */
typedef struct TAV_Friends_QueryFriendsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Friends_QueryFriendsCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Friends_QueryFriends completes; the record is valid
 * only during the call. */
typedef void (*TAV_Friends_OnQueryFriendsCallback)(const TAV_Friends_QueryFriendsCallbackInfo* Data);

/* Input of TAV_Friends_SendInvite; read during the call only. */
typedef struct TAV_Friends_SendInviteOptions
{
    /* TAV_FRIENDS_SENDINVITE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* TAV_VellAccountId. */
    TAV_VellAccountId TargetUserId;
} TAV_Friends_SendInviteOptions;

/* What the callback of TAV_Friends_SendInvite receives; valid only during the callback. */
typedef struct TAV_Friends_SendInviteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Friends_SendInviteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Friends_SendInvite completes; the record is valid only
 * during the call. */
typedef void (*TAV_Friends_OnSendInviteCallback)(const TAV_Friends_SendInviteCallbackInfo* Data);

/* Input of TAV_Friends_AcceptInvite; read during the call only. */
typedef struct TAV_Friends_AcceptInviteOptions
{
    /* TAV_FRIENDS_ACCEPTINVITE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* TAV_VellAccountId. */
    TAV_VellAccountId TargetUserId;
} TAV_Friends_AcceptInviteOptions;

/* What the callback of TAV_Friends_AcceptInvite receives; valid only during the callback. */
typedef struct TAV_Friends_AcceptInviteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Friends_AcceptInviteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Friends_AcceptInvite completes; the record is valid
 * only during the call. */
typedef void (*TAV_Friends_OnAcceptInviteCallback)(const TAV_Friends_AcceptInviteCallbackInfo* Data);

/* Input of TAV_Friends_RejectInvite; read during the call only. */
typedef struct TAV_Friends_RejectInviteOptions
{
    /* TAV_FRIENDS_REJECTINVITE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* TAV_VellAccountId. */
    TAV_VellAccountId TargetUserId;
} TAV_Friends_RejectInviteOptions;

/* What the callback of TAV_Friends_RejectInvite receives; valid only during the callback. */
typedef struct TAV_Friends_RejectInviteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Friends_RejectInviteCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Friends_RejectInvite completes; the record is valid
 * only during the call. */
typedef void (*TAV_Friends_OnRejectInviteCallback)(const TAV_Friends_RejectInviteCallbackInfo* Data);

/* Input of TAV_Friends_GetFriendsCount; read during the call only. */
typedef struct TAV_Friends_GetFriendsCountOptions
{
    /* TAV_FRIENDS_GETFRIENDSCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Friends_GetFriendsCountOptions;

/* Input of TAV_Friends_GetFriendAtIndex; read during the call only. */
typedef struct TAV_Friends_GetFriendAtIndexOptions
{
    /* TAV_FRIENDS_GETFRIENDATINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The index. */
    int32_t Index;
} TAV_Friends_GetFriendAtIndexOptions;

/* Input of TAV_Friends_GetStatus; read during the call only. */
typedef struct TAV_Friends_GetStatusOptions
{
    /* TAV_FRIENDS_GETSTATUS_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The player the call is about. */
    TAV_VellAccountId TargetUserId;
} TAV_Friends_GetStatusOptions;

/* Input of TAV_Friends_AddNotifyFriendsUpdate; read during the call only. */
typedef struct TAV_Friends_AddNotifyFriendsUpdateOptions
{
    /* TAV_FRIENDS_ADDNOTIFYFRIENDSUPDATE_API_LATEST */
    int32_t ApiVersion;
} TAV_Friends_AddNotifyFriendsUpdateOptions;

/* What the callback of TAV_Friends_AddNotifyFriendsUpdate receives; valid only during the callback. */
typedef struct TAV_Friends_OnFriendsUpdateInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
    /* TAV_EFriendRelation. */
    TAV_EFriendRelation PreviousStatus;
    /* TAV_EFriendRelation. */
    TAV_EFriendRelation CurrentStatus;
} TAV_Friends_OnFriendsUpdateInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of TAV_Friends_AddNotifyFriendsUpdate;
 * the record is valid only during the call. */
typedef void (*TAV_Friends_OnFriendsUpdateCallback)(const TAV_Friends_OnFriendsUpdateInfo* Data);

/* Input of TAV_Friends_GetBlockedUsersCount; read during the call only. */
typedef struct TAV_Friends_GetBlockedUsersCountOptions
{
    /* TAV_FRIENDS_GETBLOCKEDUSERSCOUNT_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Friends_GetBlockedUsersCountOptions;

/* Input of TAV_Friends_GetBlockedUserAtIndex; read during the call only. */
typedef struct TAV_Friends_GetBlockedUserAtIndexOptions
{
    /* TAV_FRIENDS_GETBLOCKEDUSERATINDEX_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
    /* The index. */
    int32_t Index;
} TAV_Friends_GetBlockedUserAtIndexOptions;

/* Input of TAV_Friends_AddNotifyBlockedUsersUpdate; read during the call only. */
typedef struct TAV_Friends_AddNotifyBlockedUsersUpdateOptions
{
    /* TAV_FRIENDS_ADDNOTIFYBLOCKEDUSERSUPDATE_API_LATEST */
    int32_t ApiVersion;
} TAV_Friends_AddNotifyBlockedUsersUpdateOptions;

/* What the callback of TAV_Friends_AddNotifyBlockedUsersUpdate receives; valid only during the callback. */
typedef struct TAV_Friends_OnBlockedUsersUpdateInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_VellAccountId LocalUserId;
    /* The other player it is about. */
    TAV_VellAccountId TargetUserId;
    /* 1: the target was blocked; 0: unblocked. */
    int32_t bBlocked;
} TAV_Friends_OnBlockedUsersUpdateInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_Friends_AddNotifyBlockedUsersUpdate; the record is valid only during the call. */
typedef void (*TAV_Friends_OnBlockedUsersUpdateCallback)(const TAV_Friends_OnBlockedUsersUpdateInfo* Data);

/* Queries the local user's friends, invites and block list. A retried request calls back first with
 * TAV_OperationWillRetry, then with the final code. The first successful query after a login notifies nobody. */
TAV_API void TAV_Friends_QueryFriends(TAV_HFriends Handle, const TAV_Friends_QueryFriendsOptions* Options,
                                      void* ClientData, TAV_Friends_OnQueryFriendsCallback CompletionDelegate);
/* The three invite calls go through the social overlay; without one they answer TAV_NotConfigured. */
TAV_API void TAV_Friends_SendInvite(TAV_HFriends Handle, const TAV_Friends_SendInviteOptions* Options, void* ClientData,
                                    TAV_Friends_OnSendInviteCallback CompletionDelegate);
/* Accepts the friend invite the target user sent; the callback fires on a later tick. */
TAV_API void TAV_Friends_AcceptInvite(TAV_HFriends Handle, const TAV_Friends_AcceptInviteOptions* Options,
                                      void* ClientData, TAV_Friends_OnAcceptInviteCallback CompletionDelegate);
/* Rejects the friend invite the target user sent; the callback fires on a later tick. */
TAV_API void TAV_Friends_RejectInvite(TAV_HFriends Handle, const TAV_Friends_RejectInviteOptions* Options,
                                      void* ClientData, TAV_Friends_OnRejectInviteCallback CompletionDelegate);
/* Friends and invites together. */
TAV_API int32_t TAV_Friends_GetFriendsCount(TAV_HFriends Handle, const TAV_Friends_GetFriendsCountOptions* Options);
/* In the order the relations came to be; null outside 0 to count - 1. */
TAV_API TAV_VellAccountId TAV_Friends_GetFriendAtIndex(TAV_HFriends Handle,
                                                       const TAV_Friends_GetFriendAtIndexOptions* Options);
/* The relation between the local user and the target user as the cached friend list has it. */
TAV_API TAV_EFriendRelation TAV_Friends_GetStatus(TAV_HFriends Handle, const TAV_Friends_GetStatusOptions* Options);
/* Registers a callback that fires, from TAV_Platform_Tick, each time a friend relation of a local user changes; the
 * id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Friends_AddNotifyFriendsUpdate(TAV_HFriends Handle,
                                                              const TAV_Friends_AddNotifyFriendsUpdateOptions* Options,
                                                              void* ClientData,
                                                              TAV_Friends_OnFriendsUpdateCallback FriendsUpdateHandler);
/* Removes the registration that TAV_Friends_AddNotifyFriendsUpdate returned; its callback fires no more. */
TAV_API void TAV_Friends_RemoveNotifyFriendsUpdate(TAV_HFriends Handle, TAV_NotificationId NotificationId);
/* The number of users the local user has blocked, as the last query cached. */
TAV_API int32_t TAV_Friends_GetBlockedUsersCount(TAV_HFriends Handle,
                                                 const TAV_Friends_GetBlockedUsersCountOptions* Options);
/* The blocked user at that index, or null past the end. */
TAV_API TAV_VellAccountId TAV_Friends_GetBlockedUserAtIndex(TAV_HFriends Handle,
                                                            const TAV_Friends_GetBlockedUserAtIndexOptions* Options);
/* Registers a callback that fires, from TAV_Platform_Tick, each time the blocked-user list of a local user changes;
 * the id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_Friends_AddNotifyBlockedUsersUpdate(
    TAV_HFriends Handle, const TAV_Friends_AddNotifyBlockedUsersUpdateOptions* Options, void* ClientData,
    TAV_Friends_OnBlockedUsersUpdateCallback BlockedUsersUpdateHandler);
/* Removes the registration that TAV_Friends_AddNotifyBlockedUsersUpdate returned; its callback fires no more. */
TAV_API void TAV_Friends_RemoveNotifyBlockedUsersUpdate(TAV_HFriends Handle, TAV_NotificationId NotificationId);

#endif /* TAV_FRIENDS_H */
