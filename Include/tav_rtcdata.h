/* tav_rtcdata.h: the RTCData interface: bytes sent to and received from the other participants of a joined room. */
#ifndef TAV_RTCDATA_H
#define TAV_RTCDATA_H

#include "tav_common.h"
#include "tav_result.h"
#include "tav_rtc.h"

/* The largest packet sent or received, in bytes. */
#define TAV_RTCDATA_MAX_PACKET_SIZE 1170

#define TAV_RTCDATA_ADDNOTIFYDATARECEIVED_API_LATEST 1

/* Registers for the packets other participants send in one room of the local user. */
typedef struct TAV_RTCData_AddNotifyDataReceivedOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. The registration may come before the room is joined. */
    const char* RoomName;
} TAV_RTCData_AddNotifyDataReceivedOptions;

/* One packet from another participant; Data is valid only during the call. */
typedef struct TAV_RTCData_DataReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* At most TAV_RTCDATA_MAX_PACKET_SIZE. */
    uint32_t DataLengthBytes;
    /* The data. */
    const void* Data;
    /* The participant id. */
    TAV_ProductUserId ParticipantId;
} TAV_RTCData_DataReceivedCallbackInfo;

/* Called for each packet on the game thread, inside TAV_Platform_Tick; registrations in the order they were added. */
typedef void (*TAV_RTCData_OnDataReceivedCallback)(const TAV_RTCData_DataReceivedCallbackInfo* Data);

#define TAV_RTCDATA_SENDDATA_API_LATEST 1

/* One packet sent to the room's other participants. */
typedef struct TAV_RTCData_SendDataOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* 0 to TAV_RTCDATA_MAX_PACKET_SIZE. */
    uint32_t DataLengthBytes;
    /* Not null, also for a length of 0. */
    const void* Data;
} TAV_RTCData_SendDataOptions;

#define TAV_RTCDATA_UPDATESENDING_API_LATEST 1

/* Whether the local user sends data in the room. */
typedef struct TAV_RTCData_UpdateSendingOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* Non-zero: the local user wants to send. Turning it off closes nothing; it only stops a later opening. */
    TAV_Bool bDataEnabled;
} TAV_RTCData_UpdateSendingOptions;

/* Repeats what the call was given. */
typedef struct TAV_RTCData_UpdateSendingCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* NUL-terminated UTF-8 text. */
    const char* RoomName;
    /* TAV_TRUE for data enabled. */
    TAV_Bool bDataEnabled;
} TAV_RTCData_UpdateSendingCallbackInfo;

/* Called once with the outcome of TAV_RTCData_UpdateSending. */
typedef void (*TAV_RTCData_OnUpdateSendingCallback)(const TAV_RTCData_UpdateSendingCallbackInfo* Data);

#define TAV_RTCDATA_UPDATERECEIVING_API_LATEST 1

/* Whether the local user receives one participant's data, or everyone's. */
typedef struct TAV_RTCData_UpdateReceivingOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* Null: every participant, and the default of those joining later. */
    TAV_ProductUserId ParticipantId;
    /* TAV_TRUE for data enabled. */
    TAV_Bool bDataEnabled;
} TAV_RTCData_UpdateReceivingOptions;

/* Repeats what the call was given. */
typedef struct TAV_RTCData_UpdateReceivingCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The participant id. */
    TAV_ProductUserId ParticipantId;
    /* TAV_TRUE for data enabled. */
    TAV_Bool bDataEnabled;
} TAV_RTCData_UpdateReceivingCallbackInfo;

/* Called once with the outcome of TAV_RTCData_UpdateReceiving. */
typedef void (*TAV_RTCData_OnUpdateReceivingCallback)(const TAV_RTCData_UpdateReceivingCallbackInfo* Data);

/* Game thread. 0 when refused (version, thread, an unregistered user, an empty room name). */
TAV_API TAV_NotificationId TAV_RTCData_AddNotifyDataReceived(TAV_HRTCData Handle,
                                                             const TAV_RTCData_AddNotifyDataReceivedOptions* Options,
                                                             void* ClientData,
                                                             TAV_RTCData_OnDataReceivedCallback CompletionDelegate);
/* Game thread; id 0 changes nothing. */
TAV_API void TAV_RTCData_RemoveNotifyDataReceived(TAV_HRTCData Handle, TAV_NotificationId NotificationId);
/* Any thread. TAV_InvalidParameters for a length above TAV_RTCDATA_MAX_PACKET_SIZE or null data, TAV_NotFound
 * without the room. */
TAV_API TAV_EResult TAV_RTCData_SendData(TAV_HRTCData Handle, const TAV_RTCData_SendDataOptions* Options);
/* Game thread; the callback receives the outcome once. */
TAV_API void TAV_RTCData_UpdateSending(TAV_HRTCData Handle, const TAV_RTCData_UpdateSendingOptions* Options,
                                       void* ClientData, TAV_RTCData_OnUpdateSendingCallback CompletionDelegate);
/* Game thread; the callback receives the outcome once. */
TAV_API void TAV_RTCData_UpdateReceiving(TAV_HRTCData Handle, const TAV_RTCData_UpdateReceivingOptions* Options,
                                         void* ClientData, TAV_RTCData_OnUpdateReceivingCallback CompletionDelegate);

#endif
