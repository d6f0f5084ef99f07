/* tav_rtcvideo.h: the RTCVideo interface of a room: the game's wishes for sending and receiving video, the
 * participants' video state, and the frames exchanged with the game. Its handle comes from
 * TAV_RTC_GetVideoInterface. */
#ifndef TAV_RTCVIDEO_H
#define TAV_RTCVIDEO_H

#include "tav_common.h"
#include "tav_result.h"
#include "tav_rtc.h"

/* A video status, shared by the local user's sending state and every participant's state. */
typedef enum TAV_ERTCVideoStatus
{
    TAV_RTCVS_VideoUnsupported = 0,
    TAV_RTCVS_VideoEnabled = 1,
    TAV_RTCVS_VideoDisabled = 2,
    TAV_RTCVS_VideoNetworkDisabled = 3,
    TAV_RTCVS_VideoBackgroundDisabled = 4
} TAV_ERTCVideoStatus;

#define TAV_RTCVIDEO_VIDEOBUFFER_API_LATEST 2

/* One video frame. Sent frames are handed back through the release callback (TAV_RTCVideo_SetVideoReleaseCallback)
 * exactly once, whatever TAV_RTCVideo_SendVideo answers; received frames are valid only during the notification. */
typedef struct TAV_RTCVideo_VideoBuffer
{
    /* 1 or 2; received frames carry 2. */
    int32_t ApiVersion;
    /* The frame format code: 1, 2 or 3; a sent frame of any other value is passed on as 0. */
    int32_t FrameType;
    /* The frame's pixel data. */
    const void* FrameData;
    /* First frame dimension. */
    uint32_t Width;
    /* Second frame dimension. */
    uint32_t Height;
    /* Capture time in microseconds since 0001-01-01 UTC; 0 on a sent frame stamps it with the current time. */
    int64_t TimestampUs;
    /* Passed through unchanged. */
    uint16_t AuxValue;
    /* Sent frames: the game's value, handed back in the release information. */
    void* FrameHandle;
} TAV_RTCVideo_VideoBuffer;

/* ---- Notifications ------------------------------------------------------------------------------------------ */

#define TAV_RTCVIDEO_ADDNOTIFYVIDEORECEIVED_API_LATEST 1

/* Registers for the frames a room receives (TAV_RTCVideo_AddNotifyVideoReceived). */
typedef struct TAV_RTCVideo_AddNotifyVideoReceivedOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
} TAV_RTCVideo_AddNotifyVideoReceivedOptions;

/* One received frame of a room participant. */
typedef struct TAV_RTCVideo_VideoReceivedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* Written by the binding. */
    const char* RoomName;
    /* The sender. */
    TAV_ProductUserId ParticipantId;
    /* Valid only during the call. */
    const TAV_RTCVideo_VideoBuffer* FrameBuffer;
} TAV_RTCVideo_VideoReceivedCallbackInfo;

/* Receives a frame; called on a media thread. */
typedef void (*TAV_RTCVideo_OnVideoReceivedCallback)(const TAV_RTCVideo_VideoReceivedCallbackInfo* Data);

#define TAV_RTCVIDEO_ADDNOTIFYPARTICIPANTUPDATED_API_LATEST 1

/* Registers for the participants' video state changes (TAV_RTCVideo_AddNotifyParticipantUpdated). */
typedef struct TAV_RTCVideo_AddNotifyParticipantUpdatedOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
} TAV_RTCVideo_AddNotifyParticipantUpdatedOptions;

/* A participant's new video state (the local user's own included). */
typedef struct TAV_RTCVideo_ParticipantUpdatedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The participant id. */
    TAV_ProductUserId ParticipantId;
    /* A TAV_ERTCVideoStatus. */
    int32_t VideoStatus;
    /* 1 while the participant shares a screen. */
    int32_t VideoScreencast;
} TAV_RTCVideo_ParticipantUpdatedCallbackInfo;

/* Receives a participant's new video state; called on the game thread. */
typedef void (*TAV_RTCVideo_OnParticipantUpdatedCallback)(const TAV_RTCVideo_ParticipantUpdatedCallbackInfo* Data);

/* ---- Frame services ----------------------------------------------------------------------------------------- */

#define TAV_RTCVIDEO_CREATEOUTGOINGVIDEOFRAMEFORMAT_API_LATEST 1

/* Not supported by this SDK: once the checks pass the call answers TAV_InvalidParameters and changes nothing. */
typedef struct TAV_RTCVideo_CreateOutgoingVideoFrameFormatOptions
{
    /* 1. */
    int32_t ApiVersion;
} TAV_RTCVideo_CreateOutgoingVideoFrameFormatOptions;

#define TAV_RTCVIDEO_SETADAPTVIDEOFRAMECALLBACK_API_LATEST 1

/* Not supported by this SDK, as above. */
typedef struct TAV_RTCVideo_SetAdaptVideoFrameCallbackOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The adapt callback. */
    void* AdaptCallback;
} TAV_RTCVideo_SetAdaptVideoFrameCallbackOptions;

#define TAV_RTCVIDEO_SETVIDEOALLOCATIONCALLBACK_API_LATEST 1

/* Not supported by this SDK, as above. */
typedef struct TAV_RTCVideo_SetVideoAllocationCallbackOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The allocation callback. */
    void* AllocationCallback;
} TAV_RTCVideo_SetVideoAllocationCallbackOptions;

/* A sent frame handed back to the game. */
typedef struct TAV_RTCVideo_VideoReleaseInfo
{
    /* The client data given with TAV_RTCVideo_SetVideoReleaseCallback. */
    void* ClientData;
    /* The sent buffer's FrameHandle. */
    void* FrameHandle;
} TAV_RTCVideo_VideoReleaseInfo;

/* Called once per sent frame, on the thread that drops the frame (inside TAV_RTCVideo_SendVideo on a refusal). */
typedef void (*TAV_RTCVideo_OnVideoReleaseCallback)(const TAV_RTCVideo_VideoReleaseInfo* Data);

#define TAV_RTCVIDEO_SETVIDEORELEASECALLBACK_API_LATEST 1

/* Sets the callback that hands sent frames back (TAV_RTCVideo_SetVideoReleaseCallback). */
typedef struct TAV_RTCVideo_SetVideoReleaseCallbackOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* Null removes the callback. */
    TAV_RTCVideo_OnVideoReleaseCallback ReleaseCallback;
} TAV_RTCVideo_SetVideoReleaseCallbackOptions;

/* ---- Sending and receiving ---------------------------------------------------------------------------------- */

#define TAV_RTCVIDEO_SENDVIDEO_API_LATEST 1

/* Sends one frame to a room (TAV_RTCVideo_SendVideo); any thread. */
typedef struct TAV_RTCVideo_SendVideoOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
    /* Not null; its FrameData not null. */
    const TAV_RTCVideo_VideoBuffer* Buffer;
} TAV_RTCVideo_SendVideoOptions;

#define TAV_RTCVIDEO_UPDATESENDING_API_LATEST 1

/* Sets whether the local user's video is sent to a room (TAV_RTCVideo_UpdateSending). */
typedef struct TAV_RTCVideo_UpdateSendingOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* A TAV_ERTCVideoStatus. */
    int32_t VideoStatus;
} TAV_RTCVideo_UpdateSendingOptions;

/* The outcome of TAV_RTCVideo_UpdateSending. */
typedef struct TAV_RTCVideo_UpdateSendingCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* Null when the options' room name was null. */
    const char* RoomName;
    /* The video status. */
    int32_t VideoStatus;
} TAV_RTCVideo_UpdateSendingCallbackInfo;

/* Receives the outcome of TAV_RTCVideo_UpdateSending, once. */
typedef void (*TAV_RTCVideo_OnUpdateSendingCallback)(const TAV_RTCVideo_UpdateSendingCallbackInfo* Data);

#define TAV_RTCVIDEO_UPDATERECEIVING_API_LATEST 1

/* Sets whether a participant's video, or every participant's, is received (TAV_RTCVideo_UpdateReceiving). */
typedef struct TAV_RTCVideo_UpdateReceivingOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* Null: every participant of the room, and the default of those who join later. */
    TAV_ProductUserId ParticipantId;
    /* Non-zero: receive. */
    int32_t Receive;
    /* The preferred quality; asked for when width and height are both non-zero or the frame rate is. */
    int32_t PreferredWidth;
    /* The preferred height. */
    int32_t PreferredHeight;
    /* The preferred frame rate. */
    int32_t PreferredFrameRate;
} TAV_RTCVideo_UpdateReceivingOptions;

/* The outcome of TAV_RTCVideo_UpdateReceiving. */
typedef struct TAV_RTCVideo_UpdateReceivingCallbackInfo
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
    /* The receive. */
    int32_t Receive;
} TAV_RTCVideo_UpdateReceivingCallbackInfo;

/* Receives the outcome of TAV_RTCVideo_UpdateReceiving, once. */
typedef void (*TAV_RTCVideo_OnUpdateReceivingCallback)(const TAV_RTCVideo_UpdateReceivingCallbackInfo* Data);

/* ---- The RTCVideo interface (game thread, except TAV_RTCVideo_SendVideo) ------------------------------------- */

/* Registers for a room's received frames (the room is made when the user has none of that name); 0 on a refusal. */
TAV_API TAV_NotificationId
TAV_RTCVideo_AddNotifyVideoReceived(TAV_HRTCVideo Handle, const TAV_RTCVideo_AddNotifyVideoReceivedOptions* Options,
                                    void* ClientData, TAV_RTCVideo_OnVideoReceivedCallback CompletionDelegate);
/* Removes a registration of TAV_RTCVideo_AddNotifyVideoReceived. */
TAV_API void TAV_RTCVideo_RemoveNotifyVideoReceived(TAV_HRTCVideo Handle, TAV_NotificationId NotificationId);
/* Registers for a room's participant video updates; 0 on a refusal. */
TAV_API TAV_NotificationId TAV_RTCVideo_AddNotifyParticipantUpdated(
    TAV_HRTCVideo Handle, const TAV_RTCVideo_AddNotifyParticipantUpdatedOptions* Options, void* ClientData,
    TAV_RTCVideo_OnParticipantUpdatedCallback CompletionDelegate);
/* Removes a registration of TAV_RTCVideo_AddNotifyParticipantUpdated. */
TAV_API void TAV_RTCVideo_RemoveNotifyParticipantUpdated(TAV_HRTCVideo Handle, TAV_NotificationId NotificationId);
/* Not supported: TAV_InvalidParameters once the version and thread checks pass. */
TAV_API TAV_EResult TAV_RTCVideo_CreateOutgoingVideoFrameFormat(
    TAV_HRTCVideo Handle, const TAV_RTCVideo_CreateOutgoingVideoFrameFormatOptions* Options);
/* Not supported, as TAV_RTCVideo_CreateOutgoingVideoFrameFormat. */
TAV_API TAV_EResult TAV_RTCVideo_SetAdaptVideoFrameCallback(
    TAV_HRTCVideo Handle, const TAV_RTCVideo_SetAdaptVideoFrameCallbackOptions* Options);
/* Not supported, as TAV_RTCVideo_CreateOutgoingVideoFrameFormat. */
TAV_API TAV_EResult TAV_RTCVideo_SetVideoAllocationCallback(
    TAV_HRTCVideo Handle, const TAV_RTCVideo_SetVideoAllocationCallbackOptions* Options, void* ClientData);
/* Replaces the callback that hands sent frames back; a null callback removes it. */
TAV_API TAV_EResult TAV_RTCVideo_SetVideoReleaseCallback(TAV_HRTCVideo Handle,
                                                         const TAV_RTCVideo_SetVideoReleaseCallbackOptions* Options,
                                                         void* ClientData);
/* Any thread. Whatever it answers, the frame goes back through the release callback exactly once. */
TAV_API TAV_EResult TAV_RTCVideo_SendVideo(TAV_HRTCVideo Handle, const TAV_RTCVideo_SendVideoOptions* Options);
/* Records whether the local user's video is sent to a room; the callback receives the outcome once. */
TAV_API void TAV_RTCVideo_UpdateSending(TAV_HRTCVideo Handle, const TAV_RTCVideo_UpdateSendingOptions* Options,
                                        void* ClientData, TAV_RTCVideo_OnUpdateSendingCallback CompletionDelegate);
/* Records whether a participant's video is received, with its preferred quality; the callback receives the
 * outcome once (TAV_NotFound for a participant not in the room). */
TAV_API void TAV_RTCVideo_UpdateReceiving(TAV_HRTCVideo Handle, const TAV_RTCVideo_UpdateReceivingOptions* Options,
                                          void* ClientData, TAV_RTCVideo_OnUpdateReceivingCallback CompletionDelegate);

#endif
