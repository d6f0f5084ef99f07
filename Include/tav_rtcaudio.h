/* tav_rtcaudio.h: the RTCAudio interface of a room: participants' audio state, the audio frames shown to the game
 * before they are sent and before they are played, and device changes. Its handle comes from
 * TAV_RTC_GetAudioInterface. */
#ifndef TAV_RTCAUDIO_H
#define TAV_RTCAUDIO_H

#include "tav_common.h"
#include "tav_result.h"
#include "tav_rtc.h"

/* The audio status of a room member. */
typedef enum TAV_ERTCAudioStatus
{
    TAV_RTCAS_Unsupported = 0,
    TAV_RTCAS_Enabled = 1,
    TAV_RTCAS_Disabled = 2,
    /* Muted by the room's server (TAV_RTCAdmin). */
    TAV_RTCAS_AdminDisabled = 3,
    TAV_RTCAS_NotListeningDisabled = 4
} TAV_ERTCAudioStatus;

/* The capture side's state (TAV_RTCAudio_AudioInputStateCallbackInfo). */
typedef enum TAV_ERTCAudioInputStatus
{
    TAV_RTCAIS_Idle = 0,
    TAV_RTCAIS_Recording = 1,
    /* The device delivers only silence. */
    TAV_RTCAIS_RecordingSilent = 2,
    TAV_RTCAIS_RecordingDisconnected = 3,
    TAV_RTCAIS_Failed = 4
} TAV_ERTCAudioInputStatus;

/* The playback side's state (TAV_RTCAudio_AudioOutputStateCallbackInfo). */
typedef enum TAV_ERTCAudioOutputStatus
{
    TAV_RTCAOS_Idle = 0,
    TAV_RTCAOS_Playing = 1,
    TAV_RTCAOS_Failed = 2
} TAV_ERTCAudioOutputStatus;

#define TAV_RTCAUDIO_AUDIOBUFFER_API_LATEST 1

/* One frame of 16-bit interleaved samples. In a notification the samples are the library's own: the game may change
 * their values in place; its changes to the other fields are ignored. */
typedef struct TAV_RTCAudio_AudioBuffer
{
    /* 1. */
    int32_t ApiVersion;
    /* Interleaved 16-bit PCM samples. */
    int16_t* Frames;
    /* Samples per channel; the sample count is FramesCount x Channels. */
    uint32_t FramesCount;
    /* Samples per second. */
    uint32_t SampleRate;
    /* Channel count; the sample count is FramesCount × Channels. */
    uint32_t Channels;
} TAV_RTCAudio_AudioBuffer;

/* ---- Notifications ------------------------------------------------------------------------------------------ */

#define TAV_RTCAUDIO_ADDNOTIFYPARTICIPANTUPDATED_API_LATEST 1

/* Registers for the audio state of a room's participants, the local user included. A room not joined yet is kept
 * and reports once joined. */
typedef struct TAV_RTCAudio_AddNotifyParticipantUpdatedOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
} TAV_RTCAudio_AddNotifyParticipantUpdatedOptions;

/* A participant's new speaking flag or audio status; called on the game thread. */
typedef struct TAV_RTCAudio_ParticipantUpdatedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The participant id. */
    TAV_ProductUserId ParticipantId;
    /* 32-bit boolean. */
    TAV_Bool bSpeaking;
    /* A TAV_ERTCAudioStatus; TAV_RTCAS_AdminDisabled while the server mutes the participant. */
    int32_t AudioStatus;
} TAV_RTCAudio_ParticipantUpdatedCallbackInfo;

/* Receives one ParticipantUpdated notification; see the record for the thread. */
typedef void (*TAV_RTCAudio_OnParticipantUpdatedCallback)(const TAV_RTCAudio_ParticipantUpdatedCallbackInfo* Data);

#define TAV_RTCAUDIO_ADDNOTIFYAUDIODEVICESCHANGED_API_LATEST 1

/* Registers for changes of the audio devices; starts the audio engine's device watching. */
typedef struct TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions
{
    /* 1. */
    int32_t ApiVersion;
} TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions;

/* The devices changed: a burst of changes is reported once. Called on the game thread. */
typedef struct TAV_RTCAudio_AudioDevicesChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
} TAV_RTCAudio_AudioDevicesChangedCallbackInfo;

/* Receives one AudioDevicesChanged notification; see the record for the thread. */
typedef void (*TAV_RTCAudio_OnAudioDevicesChangedCallback)(const TAV_RTCAudio_AudioDevicesChangedCallbackInfo* Data);

#define TAV_RTCAUDIO_ADDNOTIFYAUDIOINPUTSTATE_API_LATEST 1

/* Registers for a room's capture state. */
typedef struct TAV_RTCAudio_AddNotifyAudioInputStateOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
} TAV_RTCAudio_AddNotifyAudioInputStateOptions;

/* Called on the game thread. */
typedef struct TAV_RTCAudio_AudioInputStateCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* A TAV_ERTCAudioInputStatus. */
    int32_t Status;
} TAV_RTCAudio_AudioInputStateCallbackInfo;

/* Receives one AudioInputState notification; see the record for the thread. */
typedef void (*TAV_RTCAudio_OnAudioInputStateCallback)(const TAV_RTCAudio_AudioInputStateCallbackInfo* Data);

#define TAV_RTCAUDIO_ADDNOTIFYAUDIOOUTPUTSTATE_API_LATEST 1

/* Registers for a room's playback state. */
typedef struct TAV_RTCAudio_AddNotifyAudioOutputStateOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
} TAV_RTCAudio_AddNotifyAudioOutputStateOptions;

/* Called on the game thread. */
typedef struct TAV_RTCAudio_AudioOutputStateCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* A TAV_ERTCAudioOutputStatus. */
    int32_t Status;
} TAV_RTCAudio_AudioOutputStateCallbackInfo;

/* Receives one AudioOutputState notification; see the record for the thread. */
typedef void (*TAV_RTCAudio_OnAudioOutputStateCallback)(const TAV_RTCAudio_AudioOutputStateCallbackInfo* Data);

#define TAV_RTCAUDIO_ADDNOTIFYAUDIOBEFORESEND_API_LATEST 1

/* Registers for the captured frames of a room, before they are sent. */
typedef struct TAV_RTCAudio_AddNotifyAudioBeforeSendOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
} TAV_RTCAudio_AddNotifyAudioBeforeSendOptions;

/* Called on the audio engine's capture thread, once per frame; it must return quickly. */
typedef struct TAV_RTCAudio_AudioBeforeSendCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* Valid only during the call. */
    TAV_RTCAudio_AudioBuffer* Buffer;
} TAV_RTCAudio_AudioBeforeSendCallbackInfo;

/* Receives one AudioBeforeSend notification; see the record for the thread. */
typedef void (*TAV_RTCAudio_OnAudioBeforeSendCallback)(const TAV_RTCAudio_AudioBeforeSendCallbackInfo* Data);

#define TAV_RTCAUDIO_ADDNOTIFYAUDIOBEFORERENDER_API_LATEST 1

/* Registers for a room's frames before they are played: mixed, or each participant's apart. */
typedef struct TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
    /* TAV_TRUE: one call per participant's frame, with its id. */
    TAV_Bool bUnmixedAudio;
} TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions;

/* Called on an audio thread ("ManualAudioReceiving Thread" every 10 ms for manual output); it must return quickly. */
typedef struct TAV_RTCAudio_AudioBeforeRenderCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* Valid only during the call. */
    TAV_RTCAudio_AudioBuffer* Buffer;
    /* Null for mixed audio. */
    TAV_ProductUserId ParticipantId;
} TAV_RTCAudio_AudioBeforeRenderCallbackInfo;

/* Receives one AudioBeforeRender notification; see the record for the thread. */
typedef void (*TAV_RTCAudio_OnAudioBeforeRenderCallback)(const TAV_RTCAudio_AudioBeforeRenderCallbackInfo* Data);

/* ---- Sending, receiving and volumes ------------------------------------------------------------------------ */

#define TAV_RTCAUDIO_SENDAUDIO_API_LATEST 1

/* One frame of the game's own audio for a room joined with manual audio input (TAV_RTC_JoinRoomOptions). */
typedef struct TAV_RTCAudio_SendAudioOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
    /* Not null, with samples; neither copied nor kept. */
    const TAV_RTCAudio_AudioBuffer* Buffer;
} TAV_RTCAudio_SendAudioOptions;

#define TAV_RTCAUDIO_UPDATESENDING_API_LATEST 1

/* Whether the local user's audio is sent to a room. */
typedef struct TAV_RTCAudio_UpdateSendingOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
    /* A TAV_ERTCAudioStatus. */
    int32_t AudioStatus;
} TAV_RTCAudio_UpdateSendingOptions;

/* The outcome of TAV_RTCAudio_UpdateSending, with the values the game gave. */
typedef struct TAV_RTCAudio_UpdateSendingCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The audio status. */
    int32_t AudioStatus;
} TAV_RTCAudio_UpdateSendingCallbackInfo;

/* Receives the outcome of TAV_RTCAudio_UpdateSending, once. */
typedef void (*TAV_RTCAudio_OnUpdateSendingCallback)(const TAV_RTCAudio_UpdateSendingCallbackInfo* Data);

#define TAV_RTCAUDIO_UPDATERECEIVING_API_LATEST 1

/* Whether the local user hears one participant of a room, or every participant and those who join later. */
typedef struct TAV_RTCAudio_UpdateReceivingOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
    /* Null: every participant, and the choice for those who join later. */
    TAV_ProductUserId ParticipantId;
    /* Boolean. */
    TAV_Bool bAudioEnabled;
} TAV_RTCAudio_UpdateReceivingOptions;

/* The outcome of TAV_RTCAudio_UpdateReceiving, with the values the game gave. */
typedef struct TAV_RTCAudio_UpdateReceivingCallbackInfo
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
    /* TAV_TRUE for audio enabled. */
    TAV_Bool bAudioEnabled;
} TAV_RTCAudio_UpdateReceivingCallbackInfo;

/* Receives the outcome of TAV_RTCAudio_UpdateReceiving, once. */
typedef void (*TAV_RTCAudio_OnUpdateReceivingCallback)(const TAV_RTCAudio_UpdateReceivingCallbackInfo* Data);

#define TAV_RTCAUDIO_UPDATESENDINGVOLUME_API_LATEST 1

/* The volume of the local user's sent audio: 0 to 100, 50 unchanged, 0 silent, 100 double. */
typedef struct TAV_RTCAudio_UpdateSendingVolumeOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; null: every room of the user and the rooms joined later; not empty. */
    const char* RoomName;
    /* The volume. */
    float Volume;
} TAV_RTCAudio_UpdateSendingVolumeOptions;

/* The outcome of TAV_RTCAudio_UpdateSendingVolume, with the values the game gave. */
typedef struct TAV_RTCAudio_UpdateSendingVolumeCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The volume. */
    float Volume;
} TAV_RTCAudio_UpdateSendingVolumeCallbackInfo;

/* Receives the outcome of TAV_RTCAudio_UpdateSendingVolume, once. */
typedef void (*TAV_RTCAudio_OnUpdateSendingVolumeCallback)(const TAV_RTCAudio_UpdateSendingVolumeCallbackInfo* Data);

#define TAV_RTCAUDIO_UPDATERECEIVINGVOLUME_API_LATEST 1

/* The volume of the audio the local user hears, as TAV_RTCAudio_UpdateSendingVolumeOptions. */
typedef struct TAV_RTCAudio_UpdateReceivingVolumeOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; null: every room of the user and the rooms joined later; not empty. */
    const char* RoomName;
    /* The volume. */
    float Volume;
} TAV_RTCAudio_UpdateReceivingVolumeOptions;

/* The outcome of TAV_RTCAudio_UpdateReceivingVolume, with the values the game gave. */
typedef struct TAV_RTCAudio_UpdateReceivingVolumeCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The volume. */
    float Volume;
} TAV_RTCAudio_UpdateReceivingVolumeCallbackInfo;

/* Receives the outcome of TAV_RTCAudio_UpdateReceivingVolume, once. */
typedef void (*TAV_RTCAudio_OnUpdateReceivingVolumeCallback)(
    const TAV_RTCAudio_UpdateReceivingVolumeCallbackInfo* Data);

#define TAV_RTCAUDIO_UPDATEPARTICIPANTVOLUME_API_LATEST 1

/* The volume of one participant's separate (unmixed) audio, 0 to 100 as TAV_RTCAudio_UpdateSendingVolumeOptions; the
 * mixed audio is not changed. */
typedef struct TAV_RTCAudio_UpdateParticipantVolumeOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
    /* Null: every participant, and the volume of those who join later. */
    TAV_ProductUserId ParticipantId;
    /* The volume. */
    float Volume;
} TAV_RTCAudio_UpdateParticipantVolumeOptions;

/* The outcome of TAV_RTCAudio_UpdateParticipantVolume, with the values the game gave. */
typedef struct TAV_RTCAudio_UpdateParticipantVolumeCallbackInfo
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
    /* The volume. */
    float Volume;
} TAV_RTCAudio_UpdateParticipantVolumeCallbackInfo;

/* Receives the outcome of TAV_RTCAudio_UpdateParticipantVolume, once. */
typedef void (*TAV_RTCAudio_OnUpdateParticipantVolumeCallback)(
    const TAV_RTCAudio_UpdateParticipantVolumeCallbackInfo* Data);

#define TAV_RTCAUDIO_SETPOSITION_API_LATEST 1

/* The local user's position in a room. */
typedef struct TAV_RTCAudio_SetPositionOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
    /* Three floats. */
    float Position[3];
} TAV_RTCAudio_SetPositionOptions;

/* ---- The RTCAudio interface (game thread) --------------------------------------------------------------------- */

/* Registers for the ParticipantUpdated notification; 0 on a refusal. */
TAV_API TAV_NotificationId TAV_RTCAudio_AddNotifyParticipantUpdated(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_AddNotifyParticipantUpdatedOptions* Options, void* ClientData,
    TAV_RTCAudio_OnParticipantUpdatedCallback CompletionDelegate);
/* Removes a registration of TAV_RTCAudio_AddNotifyParticipantUpdated; 0 and unknown ids change nothing. */
TAV_API void TAV_RTCAudio_RemoveNotifyParticipantUpdated(TAV_HRTCAudio Handle, TAV_NotificationId NotificationId);
/* Registers for the AudioDevicesChanged notification; 0 on a refusal. */
TAV_API TAV_NotificationId TAV_RTCAudio_AddNotifyAudioDevicesChanged(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions* Options, void* ClientData,
    TAV_RTCAudio_OnAudioDevicesChangedCallback CompletionDelegate);
/* Removes a registration of TAV_RTCAudio_AddNotifyAudioDevicesChanged; 0 and unknown ids change nothing. */
TAV_API void TAV_RTCAudio_RemoveNotifyAudioDevicesChanged(TAV_HRTCAudio Handle, TAV_NotificationId NotificationId);
/* Registers for the AudioInputState notification; 0 on a refusal. */
TAV_API TAV_NotificationId
TAV_RTCAudio_AddNotifyAudioInputState(TAV_HRTCAudio Handle, const TAV_RTCAudio_AddNotifyAudioInputStateOptions* Options,
                                      void* ClientData, TAV_RTCAudio_OnAudioInputStateCallback CompletionDelegate);
/* Removes a registration of TAV_RTCAudio_AddNotifyAudioInputState; 0 and unknown ids change nothing. */
TAV_API void TAV_RTCAudio_RemoveNotifyAudioInputState(TAV_HRTCAudio Handle, TAV_NotificationId NotificationId);
/* Registers for the AudioOutputState notification; 0 on a refusal. */
TAV_API TAV_NotificationId TAV_RTCAudio_AddNotifyAudioOutputState(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_AddNotifyAudioOutputStateOptions* Options, void* ClientData,
    TAV_RTCAudio_OnAudioOutputStateCallback CompletionDelegate);
/* Removes a registration of TAV_RTCAudio_AddNotifyAudioOutputState; 0 and unknown ids change nothing. */
TAV_API void TAV_RTCAudio_RemoveNotifyAudioOutputState(TAV_HRTCAudio Handle, TAV_NotificationId NotificationId);
/* Registers for the AudioBeforeSend notification; 0 on a refusal. */
TAV_API TAV_NotificationId
TAV_RTCAudio_AddNotifyAudioBeforeSend(TAV_HRTCAudio Handle, const TAV_RTCAudio_AddNotifyAudioBeforeSendOptions* Options,
                                      void* ClientData, TAV_RTCAudio_OnAudioBeforeSendCallback CompletionDelegate);
/* Removes a registration of TAV_RTCAudio_AddNotifyAudioBeforeSend; 0 and unknown ids change nothing. */
TAV_API void TAV_RTCAudio_RemoveNotifyAudioBeforeSend(TAV_HRTCAudio Handle, TAV_NotificationId NotificationId);
/* Registers for the AudioBeforeRender notification; 0 on a refusal. */
TAV_API TAV_NotificationId TAV_RTCAudio_AddNotifyAudioBeforeRender(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions* Options, void* ClientData,
    TAV_RTCAudio_OnAudioBeforeRenderCallback CompletionDelegate);
/* Removes a mixed or an unmixed registration of TAV_RTCAudio_AddNotifyAudioBeforeRender; 0 and unknown ids change
 * nothing. */
TAV_API void TAV_RTCAudio_RemoveNotifyAudioBeforeRender(TAV_HRTCAudio Handle, TAV_NotificationId NotificationId);

/* Any thread. TAV_InvalidState unless the room was joined with manual audio input; the frame is dropped silently
 * while the room's sending is not enabled. */
TAV_API TAV_EResult TAV_RTCAudio_SendAudio(TAV_HRTCAudio Handle, const TAV_RTCAudio_SendAudioOptions* Options);
/* The callback receives the outcome once, inside the call for a refusal. */
TAV_API void TAV_RTCAudio_UpdateSending(TAV_HRTCAudio Handle, const TAV_RTCAudio_UpdateSendingOptions* Options,
                                        void* ClientData, TAV_RTCAudio_OnUpdateSendingCallback CompletionDelegate);
/* One participant's audio, or with a null ParticipantId every participant's; the callback once, inside the call for
 * a refusal, else when the conference client has answered. */
TAV_API void TAV_RTCAudio_UpdateReceiving(TAV_HRTCAudio Handle, const TAV_RTCAudio_UpdateReceivingOptions* Options,
                                          void* ClientData, TAV_RTCAudio_OnUpdateReceivingCallback CompletionDelegate);
/* One room's sending volume, or with a null RoomName the user's default for every room; the callback once. */
TAV_API void TAV_RTCAudio_UpdateSendingVolume(TAV_HRTCAudio Handle,
                                              const TAV_RTCAudio_UpdateSendingVolumeOptions* Options, void* ClientData,
                                              TAV_RTCAudio_OnUpdateSendingVolumeCallback CompletionDelegate);
/* One room's receiving volume, or with a null RoomName the user's default for every room; the callback once. */
TAV_API void TAV_RTCAudio_UpdateReceivingVolume(TAV_HRTCAudio Handle,
                                                const TAV_RTCAudio_UpdateReceivingVolumeOptions* Options,
                                                void* ClientData,
                                                TAV_RTCAudio_OnUpdateReceivingVolumeCallback CompletionDelegate);
/* One participant's unmixed volume in a room, or with a null ParticipantId every participant's; the callback once,
 * inside the call. */
TAV_API void TAV_RTCAudio_UpdateParticipantVolume(TAV_HRTCAudio Handle,
                                                  const TAV_RTCAudio_UpdateParticipantVolumeOptions* Options,
                                                  void* ClientData,
                                                  TAV_RTCAudio_OnUpdateParticipantVolumeCallback CompletionDelegate);
/* Positional audio is not offered: TAV_InvalidParameters, whatever the options. */
TAV_API TAV_EResult TAV_RTCAudio_SetPosition(TAV_HRTCAudio Handle, const TAV_RTCAudio_SetPositionOptions* Options);

/* ---- Devices, device settings and platform users ------------------------------------------------------------ */

/* A capture (input) or playback (output) device. A copied record belongs to the game until its Release; the
 * records of the deprecated by-index calls belong to the library until the next TAV_Platform_Tick. */
typedef struct TAV_RTCAudio_InputDeviceInformation
{
    /* 1. */
    int32_t ApiVersion;
    /* 1 for the default device. */
    int32_t bDefaultDevice;
    /* UTF-8, never null. */
    const char* DeviceId;
    /* UTF-8, never null. */
    const char* DeviceName;
} TAV_RTCAudio_InputDeviceInformation;

/* A playback device, as TAV_RTCAudio_InputDeviceInformation. */
typedef struct TAV_RTCAudio_OutputDeviceInformation
{
    /* 1. */
    int32_t ApiVersion;
    /* 1 when the pool's entry is marked default, else 0. */
    int32_t bDefaultDevice;
    /* UTF-8, NUL-terminated, in its own block from the SDK allocator; an empty id gives an allocated empty string,
     * never null. */
    const char* DeviceId;
    /* The same for the device's display name. */
    const char* DeviceName;
} TAV_RTCAudio_OutputDeviceInformation;

/* The record of the deprecated TAV_RTCAudio_GetAudioInputDeviceByIndex. */
typedef TAV_RTCAudio_InputDeviceInformation TAV_RTCAudio_AudioInputDeviceInfo;
/* The record of the deprecated TAV_RTCAudio_GetAudioOutputDeviceByIndex. */
typedef TAV_RTCAudio_OutputDeviceInformation TAV_RTCAudio_AudioOutputDeviceInfo;

#define TAV_RTCAUDIO_QUERYINPUTDEVICESINFORMATION_API_LATEST 1
#define TAV_RTCAUDIO_QUERYOUTPUTDEVICESINFORMATION_API_LATEST 1
#define TAV_RTCAUDIO_GETINPUTDEVICESCOUNT_API_LATEST 1
#define TAV_RTCAUDIO_GETOUTPUTDEVICESCOUNT_API_LATEST 1
#define TAV_RTCAUDIO_COPYINPUTDEVICEINFORMATIONBYINDEX_API_LATEST 1
#define TAV_RTCAUDIO_COPYOUTPUTDEVICEINFORMATIONBYINDEX_API_LATEST 1
#define TAV_RTCAUDIO_GETAUDIOINPUTDEVICESCOUNT_API_LATEST 1
#define TAV_RTCAUDIO_GETAUDIOOUTPUTDEVICESCOUNT_API_LATEST 1
#define TAV_RTCAUDIO_GETAUDIOINPUTDEVICEBYINDEX_API_LATEST 1
#define TAV_RTCAUDIO_GETAUDIOOUTPUTDEVICEBYINDEX_API_LATEST 1

/* Refreshes both device lists. They last until the end of the TAV_Platform_Tick that delivers the callback: read
 * them inside the callback; after that tick the counts are 0 and the copies TAV_NotFound until the next query. */
typedef struct TAV_RTCAudio_QueryInputDevicesInformationOptions
{
    /* 1. */
    int32_t ApiVersion;
} TAV_RTCAudio_QueryInputDevicesInformationOptions;

/* As TAV_RTCAudio_QueryInputDevicesInformationOptions: both lists are refreshed. */
typedef struct TAV_RTCAudio_QueryOutputDevicesInformationOptions
{
    /* 1. */
    int32_t ApiVersion;
} TAV_RTCAudio_QueryOutputDevicesInformationOptions;

/* The outcome of TAV_RTCAudio_QueryInputDevicesInformation. */
typedef struct TAV_RTCAudio_QueryInputDevicesInformationCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_RTCAudio_QueryInputDevicesInformationCallbackInfo;

/* The outcome of TAV_RTCAudio_QueryOutputDevicesInformation. */
typedef struct TAV_RTCAudio_QueryOutputDevicesInformationCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_RTCAudio_QueryOutputDevicesInformationCallbackInfo;

/* Receives the outcome of TAV_RTCAudio_QueryInputDevicesInformation, once. */
typedef void (*TAV_RTCAudio_OnQueryInputDevicesInformationCallback)(
    const TAV_RTCAudio_QueryInputDevicesInformationCallbackInfo* Data);
/* Receives the outcome of TAV_RTCAudio_QueryOutputDevicesInformation, once. */
typedef void (*TAV_RTCAudio_OnQueryOutputDevicesInformationCallback)(
    const TAV_RTCAudio_QueryOutputDevicesInformationCallbackInfo* Data);

/* The number of capture devices in the current list. */
typedef struct TAV_RTCAudio_GetInputDevicesCountOptions
{
    /* 1. */
    int32_t ApiVersion;
} TAV_RTCAudio_GetInputDevicesCountOptions;

/* The number of playback devices in the current list. */
typedef struct TAV_RTCAudio_GetOutputDevicesCountOptions
{
    /* 1. */
    int32_t ApiVersion;
} TAV_RTCAudio_GetOutputDevicesCountOptions;

/* A copy of one capture device of the current list. */
typedef struct TAV_RTCAudio_CopyInputDeviceInformationByIndexOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* Below the count of the current list. */
    uint32_t DeviceIndex;
} TAV_RTCAudio_CopyInputDeviceInformationByIndexOptions;

/* A copy of one playback device of the current list. */
typedef struct TAV_RTCAudio_CopyOutputDeviceInformationByIndexOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* U32. */
    uint32_t DeviceIndex;
} TAV_RTCAudio_CopyOutputDeviceInformationByIndexOptions;

/* Deprecated: the blocking forms. */
typedef struct TAV_RTCAudio_GetAudioInputDevicesCountOptions
{
    /* 1. */
    int32_t ApiVersion;
} TAV_RTCAudio_GetAudioInputDevicesCountOptions;

/* Deprecated: the blocking playback count. */
typedef struct TAV_RTCAudio_GetAudioOutputDevicesCountOptions
{
    /* 1. */
    int32_t ApiVersion;
} TAV_RTCAudio_GetAudioOutputDevicesCountOptions;

/* Deprecated: one capture device, the record kept by the library. */
typedef struct TAV_RTCAudio_GetAudioInputDeviceByIndexOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* U32. */
    uint32_t DeviceIndex;
} TAV_RTCAudio_GetAudioInputDeviceByIndexOptions;

/* Deprecated: one playback device, the record kept by the library. */
typedef struct TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* U32. */
    uint32_t DeviceIndex;
} TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions;

#define TAV_RTCAUDIO_SETINPUTDEVICESETTINGS_API_LATEST 1
#define TAV_RTCAUDIO_SETOUTPUTDEVICESETTINGS_API_LATEST 1
#define TAV_RTCAUDIO_SETAUDIOINPUTSETTINGS_API_LATEST 1
#define TAV_RTCAUDIO_SETAUDIOOUTPUTSETTINGS_API_LATEST 1

/* The local user's capture device, kept for rooms joined later and applied to the current ones. */
typedef struct TAV_RTCAudio_SetInputDeviceSettingsOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; null or empty: the default device. */
    const char* DeviceId;
    /* Boolean. */
    TAV_Bool bPlatformAec;
} TAV_RTCAudio_SetInputDeviceSettingsOptions;

/* The local user's playback device, as TAV_RTCAudio_SetInputDeviceSettingsOptions. */
typedef struct TAV_RTCAudio_SetOutputDeviceSettingsOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; null or empty: the default device. */
    const char* DeviceId;
} TAV_RTCAudio_SetOutputDeviceSettingsOptions;

/* DeviceId is the library's copy (null when the game gave none), valid during the callback. */
typedef struct TAV_RTCAudio_SetInputDeviceSettingsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The device id (UTF-8 text). */
    const char* DeviceId;
} TAV_RTCAudio_SetInputDeviceSettingsCallbackInfo;

/* The outcome of TAV_RTCAudio_SetOutputDeviceSettings, as the input form. */
typedef struct TAV_RTCAudio_SetOutputDeviceSettingsCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The device id (UTF-8 text). */
    const char* DeviceId;
} TAV_RTCAudio_SetOutputDeviceSettingsCallbackInfo;

/* Receives the outcome of TAV_RTCAudio_SetInputDeviceSettings, once. */
typedef void (*TAV_RTCAudio_OnSetInputDeviceSettingsCallback)(
    const TAV_RTCAudio_SetInputDeviceSettingsCallbackInfo* Data);
/* Receives the outcome of TAV_RTCAudio_SetOutputDeviceSettings, once. */
typedef void (*TAV_RTCAudio_OnSetOutputDeviceSettingsCallback)(
    const TAV_RTCAudio_SetOutputDeviceSettingsCallbackInfo* Data);

/* Deprecated: the capture device, the sending volume (ignored outside 0 to 100) and the echo cancellation. */
typedef struct TAV_RTCAudio_SetAudioInputSettingsOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The device id (UTF-8 text). */
    const char* DeviceId;
    /* The volume. */
    float Volume;
    /* Boolean. */
    TAV_Bool bPlatformAec;
} TAV_RTCAudio_SetAudioInputSettingsOptions;

/* Deprecated: the playback device and the receiving volume. */
typedef struct TAV_RTCAudio_SetAudioOutputSettingsOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The device id (UTF-8 text). */
    const char* DeviceId;
    /* The volume. */
    float Volume;
} TAV_RTCAudio_SetAudioOutputSettingsOptions;

#define TAV_RTCAUDIO_REGISTERPLATFORMUSER_API_LATEST 1
#define TAV_RTCAUDIO_UNREGISTERPLATFORMUSER_API_LATEST 1
#define TAV_RTCAUDIO_REGISTERPLATFORMAUDIOUSER_API_LATEST 1
#define TAV_RTCAUDIO_UNREGISTERPLATFORMAUDIOUSER_API_LATEST 1

/* A platform user id handed to the audio engine's devices. */
typedef struct TAV_RTCAudio_RegisterPlatformUserOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* UTF-8; not null or empty. */
    const char* PlatformUserId;
} TAV_RTCAudio_RegisterPlatformUserOptions;

/* A platform user id to take back from the audio engine. */
typedef struct TAV_RTCAudio_UnregisterPlatformUserOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* UTF-8; not null or empty. */
    const char* PlatformUserId;
} TAV_RTCAudio_UnregisterPlatformUserOptions;

/* PlatformUserId is the library's copy, valid during the callback. */
typedef struct TAV_RTCAudio_RegisterPlatformUserCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The completion's own copy of the id given in the options (null when the options held none); valid only during the
     * callback. */
    const char* PlatformUserId;
} TAV_RTCAudio_RegisterPlatformUserCallbackInfo;

/* The outcome of TAV_RTCAudio_UnregisterPlatformUser, as the register form. */
typedef struct TAV_RTCAudio_UnregisterPlatformUserCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The completion's own copy of the id given in the options (null when the options held none); valid only during the
     * callback. */
    const char* PlatformUserId;
} TAV_RTCAudio_UnregisterPlatformUserCallbackInfo;

/* Receives the outcome of TAV_RTCAudio_RegisterPlatformUser, once. */
typedef void (*TAV_RTCAudio_OnRegisterPlatformUserCallback)(const TAV_RTCAudio_RegisterPlatformUserCallbackInfo* Data);
/* Receives the outcome of TAV_RTCAudio_UnregisterPlatformUser, once. */
typedef void (*TAV_RTCAudio_OnUnregisterPlatformUserCallback)(
    const TAV_RTCAudio_UnregisterPlatformUserCallbackInfo* Data);

/* Deprecated: the blocking forms. */
typedef struct TAV_RTCAudio_RegisterPlatformAudioUserOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* UTF-8; not null or empty. */
    const char* UserId;
} TAV_RTCAudio_RegisterPlatformAudioUserOptions;

/* Deprecated: as TAV_RTCAudio_UnregisterPlatformUserOptions. */
typedef struct TAV_RTCAudio_UnregisterPlatformAudioUserOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* UTF-8; not null or empty. */
    const char* UserId;
} TAV_RTCAudio_UnregisterPlatformAudioUserOptions;

/* ---- Devices and platform users (game thread) ------------------------------------------------------------- */

/* Hands the id to the audio engine; the callback once, at a later TAV_Platform_Tick, inside the call for a refusal. */
TAV_API void TAV_RTCAudio_RegisterPlatformUser(TAV_HRTCAudio Handle,
                                               const TAV_RTCAudio_RegisterPlatformUserOptions* Options,
                                               void* ClientData,
                                               TAV_RTCAudio_OnRegisterPlatformUserCallback CompletionDelegate);
/* Takes the id back from the audio engine, as TAV_RTCAudio_RegisterPlatformUser. */
TAV_API void TAV_RTCAudio_UnregisterPlatformUser(TAV_HRTCAudio Handle,
                                                 const TAV_RTCAudio_UnregisterPlatformUserOptions* Options,
                                                 void* ClientData,
                                                 TAV_RTCAudio_OnUnregisterPlatformUserCallback CompletionDelegate);
/* The callback once; TAV_Success inside the call while the lists are still valid. */
TAV_API void TAV_RTCAudio_QueryInputDevicesInformation(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_QueryInputDevicesInformationOptions* Options, void* ClientData,
    TAV_RTCAudio_OnQueryInputDevicesInformationCallback CompletionDelegate);
/* 0 unless the lists are valid. */
TAV_API uint32_t TAV_RTCAudio_GetInputDevicesCount(TAV_HRTCAudio Handle,
                                                   const TAV_RTCAudio_GetInputDevicesCountOptions* Options);
/* TAV_NotFound with *OutInputDeviceInformation null unless the lists are valid and the index below the count. */
TAV_API TAV_EResult TAV_RTCAudio_CopyInputDeviceInformationByIndex(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_CopyInputDeviceInformationByIndexOptions* Options,
    TAV_RTCAudio_InputDeviceInformation** OutInputDeviceInformation);
/* As TAV_RTCAudio_QueryInputDevicesInformation. */
TAV_API void TAV_RTCAudio_QueryOutputDevicesInformation(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_QueryOutputDevicesInformationOptions* Options, void* ClientData,
    TAV_RTCAudio_OnQueryOutputDevicesInformationCallback CompletionDelegate);
/* 0 unless the lists are valid. */
TAV_API uint32_t TAV_RTCAudio_GetOutputDevicesCount(TAV_HRTCAudio Handle,
                                                    const TAV_RTCAudio_GetOutputDevicesCountOptions* Options);
/* As TAV_RTCAudio_CopyInputDeviceInformationByIndex. */
TAV_API TAV_EResult TAV_RTCAudio_CopyOutputDeviceInformationByIndex(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_CopyOutputDeviceInformationByIndexOptions* Options,
    TAV_RTCAudio_OutputDeviceInformation** OutOutputDeviceInformation);
/* The callback once, after every current room has taken the device. */
TAV_API void TAV_RTCAudio_SetInputDeviceSettings(TAV_HRTCAudio Handle,
                                                 const TAV_RTCAudio_SetInputDeviceSettingsOptions* Options,
                                                 void* ClientData,
                                                 TAV_RTCAudio_OnSetInputDeviceSettingsCallback CompletionDelegate);
/* As TAV_RTCAudio_SetInputDeviceSettings. */
TAV_API void TAV_RTCAudio_SetOutputDeviceSettings(TAV_HRTCAudio Handle,
                                                  const TAV_RTCAudio_SetOutputDeviceSettingsOptions* Options,
                                                  void* ClientData,
                                                  TAV_RTCAudio_OnSetOutputDeviceSettingsCallback CompletionDelegate);
/* Deprecated; blocks until the engine has answered, at most 5 s. */
TAV_API TAV_EResult TAV_RTCAudio_RegisterPlatformAudioUser(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_RegisterPlatformAudioUserOptions* Options);
/* Deprecated; as TAV_RTCAudio_RegisterPlatformAudioUser. */
TAV_API TAV_EResult TAV_RTCAudio_UnregisterPlatformAudioUser(
    TAV_HRTCAudio Handle, const TAV_RTCAudio_UnregisterPlatformAudioUserOptions* Options);
/* Deprecated; block while the devices are enumerated, at most 5 s. The records stay the library's. */
TAV_API uint32_t TAV_RTCAudio_GetAudioInputDevicesCount(TAV_HRTCAudio Handle,
                                                        const TAV_RTCAudio_GetAudioInputDevicesCountOptions* Options);
/* Deprecated; null past the end. The record is the library's until the next TAV_Platform_Tick. */
TAV_API const TAV_RTCAudio_AudioInputDeviceInfo*
TAV_RTCAudio_GetAudioInputDeviceByIndex(TAV_HRTCAudio Handle,
                                        const TAV_RTCAudio_GetAudioInputDeviceByIndexOptions* Options);
/* Deprecated; as TAV_RTCAudio_GetAudioInputDevicesCount. */
TAV_API uint32_t TAV_RTCAudio_GetAudioOutputDevicesCount(TAV_HRTCAudio Handle,
                                                         const TAV_RTCAudio_GetAudioOutputDevicesCountOptions* Options);
/* Deprecated; as TAV_RTCAudio_GetAudioInputDeviceByIndex. */
TAV_API const TAV_RTCAudio_AudioOutputDeviceInfo*
TAV_RTCAudio_GetAudioOutputDeviceByIndex(TAV_HRTCAudio Handle,
                                         const TAV_RTCAudio_GetAudioOutputDeviceByIndexOptions* Options);
/* Deprecated. */
TAV_API TAV_EResult TAV_RTCAudio_SetAudioInputSettings(TAV_HRTCAudio Handle,
                                                       const TAV_RTCAudio_SetAudioInputSettingsOptions* Options);
/* Deprecated; as TAV_RTCAudio_SetAudioInputSettings. */
TAV_API TAV_EResult TAV_RTCAudio_SetAudioOutputSettings(TAV_HRTCAudio Handle,
                                                        const TAV_RTCAudio_SetAudioOutputSettingsOptions* Options);
/* Any thread; null does nothing. */
TAV_API void TAV_RTCAudio_InputDeviceInformation_Release(TAV_RTCAudio_InputDeviceInformation* DeviceInformation);
/* Any thread; null does nothing. */
TAV_API void TAV_RTCAudio_OutputDeviceInformation_Release(TAV_RTCAudio_OutputDeviceInformation* DeviceInformation);

#endif
