/* tav_custominvites.h: the CustomInvites interface: one current invite per logged-in product user (a short text of
 * the game's own and an id the library makes), sent to other product users and received from them, and the request
 * to join another player's game with its answer. */
#ifndef TAV_CUSTOMINVITES_H
#define TAV_CUSTOMINVITES_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

/* The longest payload in bytes of UTF-8, without its terminating zero. */
#define TAV_CUSTOMINVITES_MAX_PAYLOAD_LENGTH 500

#define TAV_CUSTOMINVITES_SETCUSTOMINVITE_API_LATEST 1
#define TAV_CUSTOMINVITES_SENDCUSTOMINVITE_API_LATEST 1
#define TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITERECEIVED_API_LATEST 1
#define TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITEACCEPTED_API_LATEST 1
#define TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITEREJECTED_API_LATEST 1
#define TAV_CUSTOMINVITES_FINALIZEINVITE_API_LATEST 1
#define TAV_CUSTOMINVITES_SENDREQUESTTOJOIN_API_LATEST 1
#define TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINRESPONSERECEIVED_API_LATEST 1
#define TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINRECEIVED_API_LATEST 1
#define TAV_CUSTOMINVITES_ADDNOTIFYSENDCUSTOMNATIVEINVITEREQUESTED_API_LATEST 1
#define TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINACCEPTED_API_LATEST 1
#define TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINREJECTED_API_LATEST 1
#define TAV_CUSTOMINVITES_ACCEPTREQUESTTOJOIN_API_LATEST 1
#define TAV_CUSTOMINVITES_REJECTREQUESTTOJOIN_API_LATEST 1

/* The answer to a request to join. */
typedef enum TAV_ERequestToJoinResponse
{
    TAV_RTJR_ACCEPTED = 0,
    TAV_RTJR_REJECTED = 1
} TAV_ERequestToJoinResponse;

/* Input of TAV_CustomInvites_SetCustomInvite; read during the call only. */
typedef struct TAV_CustomInvites_SetCustomInviteOptions
{
    /* TAV_CUSTOMINVITES_SETCUSTOMINVITE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8, at most TAV_CUSTOMINVITES_MAX_PAYLOAD_LENGTH bytes; empty removes the current invite. */
    const char* Payload;
} TAV_CustomInvites_SetCustomInviteOptions;

/* Input of TAV_CustomInvites_SendCustomInvite; read during the call only. */
typedef struct TAV_CustomInvites_SendCustomInviteOptions
{
    /* TAV_CUSTOMINVITES_SENDCUSTOMINVITE_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The array of TargetUserIdsCount entries; null when there are none. */
    TAV_ProductUserId* TargetUserIds;
    /* The number of entries in TargetUserIds. */
    uint32_t TargetUserIdsCount;
} TAV_CustomInvites_SendCustomInviteOptions;

/* What the callback of TAV_CustomInvites_SendCustomInvite receives; valid only during the callback. */
typedef struct TAV_CustomInvites_SendCustomInviteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The sending local user. */
    TAV_ProductUserId LocalUserId;
    /* The targets the invite reached, each once, in the order their sends succeeded; null when none. Valid during
     * the call only. */
    TAV_ProductUserId* TargetUserIds;
    /* Number of handles behind TargetUserIds; 0 when the completion carries no send result. */
    uint32_t TargetUserIdsCount;
} TAV_CustomInvites_SendCustomInviteCallbackInfo;
/* Always called on a later TAV_Platform_Tick. */
typedef void (*TAV_CustomInvites_OnSendCustomInviteCallback)(
    const TAV_CustomInvites_SendCustomInviteCallbackInfo* Data);

/* Input of TAV_CustomInvites_AddNotifyCustomInviteReceived; read during the call only. */
typedef struct TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions
{
    /* TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITERECEIVED_API_LATEST */
    int32_t ApiVersion;
} TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions;
/* Input of TAV_CustomInvites_AddNotifyCustomInviteAccepted; read during the call only. */
typedef struct TAV_CustomInvites_AddNotifyCustomInviteAcceptedOptions
{
    /* TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITEACCEPTED_API_LATEST */
    int32_t ApiVersion;
} TAV_CustomInvites_AddNotifyCustomInviteAcceptedOptions;
/* Input of TAV_CustomInvites_AddNotifyCustomInviteRejected; read during the call only. */
typedef struct TAV_CustomInvites_AddNotifyCustomInviteRejectedOptions
{
    /* TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITEREJECTED_API_LATEST */
    int32_t ApiVersion;
} TAV_CustomInvites_AddNotifyCustomInviteRejectedOptions;

/* An invite another user sent: TargetUserId is its sender. The texts are valid during the call only. */
typedef struct TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The custom invite id (UTF-8 text). */
    const char* CustomInviteId;
    /* The payload (UTF-8 text). */
    const char* Payload;
} TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_CustomInvites_AddNotifyCustomInviteReceived; the record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnCustomInviteReceivedCallback)(
    const TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo* Data);

/* What the callback of TAV_CustomInvites_AddNotifyCustomInviteAccepted receives; valid only during the callback. */
typedef struct TAV_CustomInvites_OnCustomInviteAcceptedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The custom invite id (UTF-8 text). */
    const char* CustomInviteId;
    /* The payload (UTF-8 text). */
    const char* Payload;
} TAV_CustomInvites_OnCustomInviteAcceptedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_CustomInvites_AddNotifyCustomInviteAccepted; the record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnCustomInviteAcceptedCallback)(
    const TAV_CustomInvites_OnCustomInviteAcceptedCallbackInfo* Data);

/* What the callback of TAV_CustomInvites_AddNotifyCustomInviteRejected receives; valid only during the callback. */
typedef struct TAV_CustomInvites_CustomInviteRejectedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The custom invite id (UTF-8 text). */
    const char* CustomInviteId;
    /* The payload (UTF-8 text). */
    const char* Payload;
} TAV_CustomInvites_CustomInviteRejectedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_CustomInvites_AddNotifyCustomInviteRejected; the record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnCustomInviteRejectedCallback)(
    const TAV_CustomInvites_CustomInviteRejectedCallbackInfo* Data);

/* Input of TAV_CustomInvites_FinalizeInvite; read during the call only. */
typedef struct TAV_CustomInvites_FinalizeInviteOptions
{
    /* TAV_CUSTOMINVITES_FINALIZEINVITE_API_LATEST */
    int32_t ApiVersion;
    /* The sender of the invite. */
    TAV_ProductUserId TargetUserId;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The custom invite id (UTF-8 text). */
    const char* CustomInviteId;
    /* How the game handled the invite. */
    TAV_EResult ProcessingResult;
} TAV_CustomInvites_FinalizeInviteOptions;

/* Input of TAV_CustomInvites_SendRequestToJoin; read during the call only. */
typedef struct TAV_CustomInvites_SendRequestToJoinOptions
{
    /* TAV_CUSTOMINVITES_SENDREQUESTTOJOIN_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_CustomInvites_SendRequestToJoinOptions;
/* What the callback of TAV_CustomInvites_SendRequestToJoin receives; valid only during the callback. */
typedef struct TAV_CustomInvites_SendRequestToJoinCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
} TAV_CustomInvites_SendRequestToJoinCallbackInfo;
/* Called on a later TAV_Platform_Tick; while the request is retried first with TAV_OperationWillRetry. */
typedef void (*TAV_CustomInvites_OnSendRequestToJoinCallback)(
    const TAV_CustomInvites_SendRequestToJoinCallbackInfo* Data);

/* Input of TAV_CustomInvites_AddNotifyRequestToJoinResponseReceived; read during the call only. */
typedef struct TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions
{
    /* TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINRESPONSERECEIVED_API_LATEST */
    int32_t ApiVersion;
} TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions;
/* TargetUserId answered a request of LocalUserId. */
typedef struct TAV_CustomInvites_RequestToJoinResponseReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The response. */
    TAV_ERequestToJoinResponse Response;
} TAV_CustomInvites_RequestToJoinResponseReceivedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_CustomInvites_AddNotifyRequestToJoinResponseReceived; the record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnRequestToJoinResponseReceivedCallback)(
    const TAV_CustomInvites_RequestToJoinResponseReceivedCallbackInfo* Data);

/* Input of TAV_CustomInvites_AddNotifyRequestToJoinReceived; read during the call only. */
typedef struct TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions
{
    /* TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINRECEIVED_API_LATEST */
    int32_t ApiVersion;
} TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions;
/* TargetUserId asks to join LocalUserId. */
typedef struct TAV_CustomInvites_RequestToJoinReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
} TAV_CustomInvites_RequestToJoinReceivedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_CustomInvites_AddNotifyRequestToJoinReceived; the record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnRequestToJoinReceivedCallback)(
    const TAV_CustomInvites_RequestToJoinReceivedCallbackInfo* Data);

/* Input of TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested; read during the call only. */
typedef struct TAV_CustomInvites_AddNotifySendCustomNativeInviteRequestedOptions
{
    /* TAV_CUSTOMINVITES_ADDNOTIFYSENDCUSTOMNATIVEINVITEREQUESTED_API_LATEST */
    int32_t ApiVersion;
} TAV_CustomInvites_AddNotifySendCustomNativeInviteRequestedOptions;
/* The overlay asks the game to send an invite on a native platform; answered through the UI interface. */
typedef struct TAV_CustomInvites_SendCustomNativeInviteRequestedCallbackInfo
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
    /* The invite id (UTF-8 text). */
    const char* InviteId;
} TAV_CustomInvites_SendCustomNativeInviteRequestedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested; the record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnSendCustomNativeInviteRequestedCallback)(
    const TAV_CustomInvites_SendCustomNativeInviteRequestedCallbackInfo* Data);

/* Input of TAV_CustomInvites_AddNotifyRequestToJoinAccepted; read during the call only. */
typedef struct TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions
{
    /* TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINACCEPTED_API_LATEST */
    int32_t ApiVersion;
} TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions;
/* LocalUserId accepted TargetUserId's request in the overlay. */
typedef struct TAV_CustomInvites_OnRequestToJoinAcceptedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
} TAV_CustomInvites_OnRequestToJoinAcceptedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_CustomInvites_AddNotifyRequestToJoinAccepted; the record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnRequestToJoinAcceptedCallback)(
    const TAV_CustomInvites_OnRequestToJoinAcceptedCallbackInfo* Data);

/* Input of TAV_CustomInvites_AddNotifyRequestToJoinRejected; read during the call only. */
typedef struct TAV_CustomInvites_AddNotifyRequestToJoinRejectedOptions
{
    /* TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINREJECTED_API_LATEST */
    int32_t ApiVersion;
} TAV_CustomInvites_AddNotifyRequestToJoinRejectedOptions;
/* LocalUserId rejected TargetUserId's request in the overlay. */
typedef struct TAV_CustomInvites_OnRequestToJoinRejectedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
} TAV_CustomInvites_OnRequestToJoinRejectedCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, for each notification of
 * TAV_CustomInvites_AddNotifyRequestToJoinRejected; the record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnRequestToJoinRejectedCallback)(
    const TAV_CustomInvites_OnRequestToJoinRejectedCallbackInfo* Data);

/* Input of TAV_CustomInvites_AcceptRequestToJoin; read during the call only. */
typedef struct TAV_CustomInvites_AcceptRequestToJoinOptions
{
    /* TAV_CUSTOMINVITES_ACCEPTREQUESTTOJOIN_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_CustomInvites_AcceptRequestToJoinOptions;
/* What the callback of TAV_CustomInvites_AcceptRequestToJoin receives; valid only during the callback. */
typedef struct TAV_CustomInvites_AcceptRequestToJoinCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
} TAV_CustomInvites_AcceptRequestToJoinCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_CustomInvites_AcceptRequestToJoin completes; the
 * record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnAcceptRequestToJoinCallback)(
    const TAV_CustomInvites_AcceptRequestToJoinCallbackInfo* Data);

/* Input of TAV_CustomInvites_RejectRequestToJoin; read during the call only. */
typedef struct TAV_CustomInvites_RejectRequestToJoinOptions
{
    /* TAV_CUSTOMINVITES_REJECTREQUESTTOJOIN_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The player the call is about. */
    TAV_ProductUserId TargetUserId;
} TAV_CustomInvites_RejectRequestToJoinOptions;
/* What the callback of TAV_CustomInvites_RejectRequestToJoin receives; valid only during the callback. */
typedef struct TAV_CustomInvites_RejectRequestToJoinCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The other player it is about. */
    TAV_ProductUserId TargetUserId;
} TAV_CustomInvites_RejectRequestToJoinCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_CustomInvites_RejectRequestToJoin completes; the
 * record is valid only during the call. */
typedef void (*TAV_CustomInvites_OnRejectRequestToJoinCallback)(
    const TAV_CustomInvites_RejectRequestToJoinCallbackInfo* Data);

/* Sets the payload the local user's next custom invites carry (UTF-8, the game's own format). */
TAV_API TAV_EResult TAV_CustomInvites_SetCustomInvite(TAV_HCustomInvites Handle,
                                                      const TAV_CustomInvites_SetCustomInviteOptions* Options);
/* Sends the set payload as an invite to the target users; the callback fires on a later tick. */
TAV_API void TAV_CustomInvites_SendCustomInvite(TAV_HCustomInvites Handle,
                                                const TAV_CustomInvites_SendCustomInviteOptions* Options,
                                                void* ClientData,
                                                TAV_CustomInvites_OnSendCustomInviteCallback CompletionDelegate);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user receives a custom invite. The id, or
 * TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_CustomInvites_AddNotifyCustomInviteReceived(
    TAV_HCustomInvites Handle, const TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions* Options, void* ClientData,
    TAV_CustomInvites_OnCustomInviteReceivedCallback NotificationFn);
/* Removes the registration that TAV_CustomInvites_AddNotifyCustomInviteReceived returned; its callback fires no
 * more. */
TAV_API void TAV_CustomInvites_RemoveNotifyCustomInviteReceived(TAV_HCustomInvites Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user accepts a custom invite (through the
 * overlay or the platform). The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_CustomInvites_AddNotifyCustomInviteAccepted(
    TAV_HCustomInvites Handle, const TAV_CustomInvites_AddNotifyCustomInviteAcceptedOptions* Options, void* ClientData,
    TAV_CustomInvites_OnCustomInviteAcceptedCallback NotificationFn);
/* Removes the registration that TAV_CustomInvites_AddNotifyCustomInviteAccepted returned; its callback fires no
 * more. */
TAV_API void TAV_CustomInvites_RemoveNotifyCustomInviteAccepted(TAV_HCustomInvites Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user rejects a custom invite. The id, or
 * TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_CustomInvites_AddNotifyCustomInviteRejected(
    TAV_HCustomInvites Handle, const TAV_CustomInvites_AddNotifyCustomInviteRejectedOptions* Options, void* ClientData,
    TAV_CustomInvites_OnCustomInviteRejectedCallback NotificationFn);
/* Removes the registration that TAV_CustomInvites_AddNotifyCustomInviteRejected returned; its callback fires no
 * more. */
TAV_API void TAV_CustomInvites_RemoveNotifyCustomInviteRejected(TAV_HCustomInvites Handle, TAV_NotificationId InId);
/* Tells the library the game has dealt with a received invite (joined or failed), so that it is forgotten. */
TAV_API TAV_EResult TAV_CustomInvites_FinalizeInvite(TAV_HCustomInvites Handle,
                                                     const TAV_CustomInvites_FinalizeInviteOptions* Options);
/* Asks the target user to invite the local user; the callback fires on a later tick. */
TAV_API void TAV_CustomInvites_SendRequestToJoin(TAV_HCustomInvites Handle,
                                                 const TAV_CustomInvites_SendRequestToJoinOptions* Options,
                                                 void* ClientData,
                                                 TAV_CustomInvites_OnSendRequestToJoinCallback CompletionDelegate);
/* Registers a callback that fires, from TAV_Platform_Tick, when a user answers a local user's request to join. The
 * id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_CustomInvites_AddNotifyRequestToJoinResponseReceived(
    TAV_HCustomInvites Handle, const TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions* Options,
    void* ClientData, TAV_CustomInvites_OnRequestToJoinResponseReceivedCallback NotificationFn);
/* Removes the registration that TAV_CustomInvites_AddNotifyRequestToJoinResponseReceived returned; its callback
 * fires no more. */
TAV_API void TAV_CustomInvites_RemoveNotifyRequestToJoinResponseReceived(TAV_HCustomInvites Handle,
                                                                         TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user receives a request to join. The id, or
 * TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_CustomInvites_AddNotifyRequestToJoinReceived(
    TAV_HCustomInvites Handle, const TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions* Options, void* ClientData,
    TAV_CustomInvites_OnRequestToJoinReceivedCallback NotificationFn);
/* Removes the registration that TAV_CustomInvites_AddNotifyRequestToJoinReceived returned; its callback fires no
 * more. */
TAV_API void TAV_CustomInvites_RemoveNotifyRequestToJoinReceived(TAV_HCustomInvites Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when the overlay or the platform asks the game to send a
 * custom invite through the native platform. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested(
    TAV_HCustomInvites Handle, const TAV_CustomInvites_AddNotifySendCustomNativeInviteRequestedOptions* Options,
    void* ClientData, TAV_CustomInvites_OnSendCustomNativeInviteRequestedCallback NotificationFn);
/* Removes the registration that TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested returned; its callback
 * fires no more. */
TAV_API void TAV_CustomInvites_RemoveNotifySendCustomNativeInviteRequested(TAV_HCustomInvites Handle,
                                                                           TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user accepts a request to join in the
 * overlay. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_CustomInvites_AddNotifyRequestToJoinAccepted(
    TAV_HCustomInvites Handle, const TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions* Options, void* ClientData,
    TAV_CustomInvites_OnRequestToJoinAcceptedCallback NotificationFn);
/* Removes the registration that TAV_CustomInvites_AddNotifyRequestToJoinAccepted returned; its callback fires no
 * more. */
TAV_API void TAV_CustomInvites_RemoveNotifyRequestToJoinAccepted(TAV_HCustomInvites Handle, TAV_NotificationId InId);
/* Registers a callback that fires, from TAV_Platform_Tick, when a local user rejects a request to join in the
 * overlay. The id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId TAV_CustomInvites_AddNotifyRequestToJoinRejected(
    TAV_HCustomInvites Handle, const TAV_CustomInvites_AddNotifyRequestToJoinRejectedOptions* Options, void* ClientData,
    TAV_CustomInvites_OnRequestToJoinRejectedCallback NotificationFn);
/* Removes the registration that TAV_CustomInvites_AddNotifyRequestToJoinRejected returned; its callback fires no
 * more. */
TAV_API void TAV_CustomInvites_RemoveNotifyRequestToJoinRejected(TAV_HCustomInvites Handle, TAV_NotificationId InId);
/* Accepts a request to join from the target user; the callback fires on a later tick. */
TAV_API void TAV_CustomInvites_AcceptRequestToJoin(TAV_HCustomInvites Handle,
                                                   const TAV_CustomInvites_AcceptRequestToJoinOptions* Options,
                                                   void* ClientData,
                                                   TAV_CustomInvites_OnAcceptRequestToJoinCallback CompletionDelegate);
/* Rejects a request to join from the target user; the callback fires on a later tick. */
TAV_API void TAV_CustomInvites_RejectRequestToJoin(TAV_HCustomInvites Handle,
                                                   const TAV_CustomInvites_RejectRequestToJoinOptions* Options,
                                                   void* ClientData,
                                                   TAV_CustomInvites_OnRejectRequestToJoinCallback CompletionDelegate);

#endif /* TAV_CUSTOMINVITES_H */
