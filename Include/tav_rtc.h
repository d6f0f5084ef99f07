/* tav_rtc.h: the real-time communication options of a platform and the RTC interface: rooms, their
 * participants, notifications and settings. */
#ifndef TAV_RTC_H
#define TAV_RTC_H

#include "tav_common.h"
#include "tav_platform.h"
#include "tav_result.h"

/* What happens to joined rooms while the application is in the background. Other values are kept as given. */
typedef enum TAV_ERTCBackgroundMode
{
    /* Joined rooms are left; the only mode of TAV_Platform_RTCOptions version 1. */
    TAV_RTCBM_LeaveRooms = 0,
    /* Joined rooms stay joined. */
    TAV_RTCBM_KeepRoomsAlive = 1
} TAV_ERTCBackgroundMode;

#define TAV_WINDOWS_RTCOPTIONS_API_LATEST 1

/* The Windows part of the RTC options; on Linux the path is checked and handed to the audio engine, never opened:
 * the XAudio 2.9 layer is built in and plays on the device layer in use, so no file need exist there. */
typedef struct TAV_Windows_RTCOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* Absolute path (UTF-8) of the XAudio 2.9 library: "/" first, or a drive letter and ":". Not null or empty. */
    const char* XAudio29DllPath;
} TAV_Windows_RTCOptions;

#define TAV_PLATFORM_RTCOPTIONS_API_LATEST 2

/* Given with the platform options (version 11 on) to turn on the RTC and RTCAdmin interfaces; its name is declared
 * in tav_platform.h. */
struct TAV_Platform_RTCOptions
{
    /* 1 or 2. */
    int32_t ApiVersion;
    /* Must not be null. */
    const TAV_Windows_RTCOptions* PlatformSpecificOptions;
    /* A TAV_ERTCBackgroundMode, read from version 2 (any other value is kept); version 1 always leaves rooms. */
    int32_t BackgroundMode;
};

/* The RTCAudio interface of an RTC handle (TAV_RTC_GetAudioInterface). */
typedef struct TAV_RTCAudioHandle* TAV_HRTCAudio;
/* The RTCData interface of an RTC handle (TAV_RTC_GetDataInterface). */
typedef struct TAV_RTCDataHandle* TAV_HRTCData;
/* The RTCVideo interface of an RTC handle (TAV_RTC_GetVideoInterface). */
typedef struct TAV_RTCVideoHandle* TAV_HRTCVideo;

/* ---- Joining and leaving a room -------------------------------------------------------------------------------- */

#define TAV_RTC_JOINROOM_API_LATEST 1

/* The room carries data (TAV_RTCData): the own data channel is opened and participants' channels subscribed. An
 * addition of this library: without it a room's data path stays closed. */
#define TAV_RTC_JOINROOMFLAGS_ENABLE_DATACHANNEL 0x04

/* Joins the local user to a room at the media server, with a token of the room's (TAV_RTCAdmin). */
typedef struct TAV_RTC_JoinRoomOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
    /* UTF-8; not null or empty. */
    const char* RoomName;
    /* The media server's address (UTF-8), as the room token's query gave it. */
    const char* ClientBaseUrl;
    /* The join credential (UTF-8); not null or empty. */
    const char* ParticipantToken;
    /* The id the room knows this user by; 0: LocalUserId. */
    TAV_ProductUserId ParticipantId;
    /* TAV_RTC_JOINROOMFLAGS_*; other bits are passed to the room unchanged. */
    uint32_t Flags;
    /* The game feeds the audio itself (TAV_RTCAudio_SendAudio) instead of the audio engine's input device. */
    TAV_Bool bManualAudioInputEnabled;
    /* The game takes the audio itself instead of the audio engine's output device. */
    TAV_Bool bManualAudioOutputEnabled;
} TAV_RTC_JoinRoomOptions;

/* What the callback of TAV_RTC_JoinRoom receives. */
typedef struct TAV_RTC_JoinRoomCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* Valid only during the callback; null when none was given. */
    const char* RoomName;
} TAV_RTC_JoinRoomCallbackInfo;

/* Called once: inside the call for a refusal, else on a later TAV_Platform_Tick with the join's outcome. */
typedef void (*TAV_RTC_OnJoinRoomCallback)(const TAV_RTC_JoinRoomCallbackInfo* Data);

#define TAV_RTC_LEAVEROOM_API_LATEST 1

/* Leaves a room the local user joined or is joining. */
typedef struct TAV_RTC_LeaveRoomOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
} TAV_RTC_LeaveRoomOptions;

/* What the callback of TAV_RTC_LeaveRoom receives. */
typedef struct TAV_RTC_LeaveRoomCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
} TAV_RTC_LeaveRoomCallbackInfo;

/* Called once, when the room was left or the leave refused. */
typedef void (*TAV_RTC_OnLeaveRoomCallback)(const TAV_RTC_LeaveRoomCallbackInfo* Data);

/* ---- Blocking a participant ------------------------------------------------------------------------------------ */

#define TAV_RTC_BLOCKPARTICIPANT_API_LATEST 1

/* Blocks or unblocks one participant of a joined room for the local user. */
typedef struct TAV_RTC_BlockParticipantOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* Product user id. */
    TAV_ProductUserId ParticipantId;
    /* TAV_TRUE for blocked. */
    TAV_Bool bBlocked;
} TAV_RTC_BlockParticipantOptions;

/* What the callback of TAV_RTC_BlockParticipant receives. */
typedef struct TAV_RTC_BlockParticipantCallbackInfo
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
    /* TAV_TRUE for blocked. */
    TAV_Bool bBlocked;
} TAV_RTC_BlockParticipantCallbackInfo;

/* Called once, with the block's outcome. */
typedef void (*TAV_RTC_OnBlockParticipantCallback)(const TAV_RTC_BlockParticipantCallbackInfo* Data);

/* ---- Room notifications ---------------------------------------------------------------------------------------- */

#define TAV_RTC_ADDNOTIFYDISCONNECTED_API_LATEST 1

/* The room whose end the callback hears of (it need not be joined yet). */
typedef struct TAV_RTC_AddNotifyDisconnectedOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
} TAV_RTC_AddNotifyDisconnectedOptions;

/* What the Disconnected notification receives. */
typedef struct TAV_RTC_DisconnectedCallbackInfo
{
    /* TAV_Success after TAV_RTC_LeaveRoom, else why the room ended (TAV_RTC_UserKicked, TAV_NoConnection, ...). */
    TAV_EResult ResultCode;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
} TAV_RTC_DisconnectedCallbackInfo;

/* Called on a TAV_Platform_Tick each time the room's conference ends after it was joined. */
typedef void (*TAV_RTC_OnDisconnectedCallback)(const TAV_RTC_DisconnectedCallbackInfo* Data);

/* A participant joined or left a room. */
typedef enum TAV_ERTCParticipantStatus
{
    TAV_RTCPS_Joined = 0,
    TAV_RTCPS_Left = 1
} TAV_ERTCParticipantStatus;

#define TAV_RTC_PARTICIPANTMETADATA_API_LATEST 1
/* The longest metadata key or value in bytes; longer ones are cut at a character's boundary. */
#define TAV_RTC_PARTICIPANTMETADATA_MAX_BYTES 255

/* One metadata entry of a participant. */
typedef struct TAV_RTC_ParticipantMetadata
{
    /* 1. */
    int32_t ApiVersion;
    /* NUL-terminated UTF-8 text. */
    const char* Key;
    /* The value (UTF-8 text). */
    const char* Value;
} TAV_RTC_ParticipantMetadata;

#define TAV_RTC_ADDNOTIFYPARTICIPANTSTATUSCHANGED_API_LATEST 1

/* The room whose participants the callback hears of. */
typedef struct TAV_RTC_AddNotifyParticipantStatusChangedOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
} TAV_RTC_AddNotifyParticipantStatusChangedOptions;

/* What the ParticipantStatusChanged notification receives. */
typedef struct TAV_RTC_ParticipantStatusChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The participant id. */
    TAV_ProductUserId ParticipantId;
    /* A TAV_ERTCParticipantStatus. */
    int32_t ParticipantStatus;
    /* The participant's metadata on joining; none on leaving. Valid only during the callback. */
    uint32_t ParticipantMetadataCount;
    /* The array of ParticipantMetadataCount entries; null when there are none. */
    const TAV_RTC_ParticipantMetadata* ParticipantMetadata;
    /* The local account blocks the participant. */
    TAV_Bool bParticipantInBlocklist;
} TAV_RTC_ParticipantStatusChangedCallbackInfo;

/* Called on a TAV_Platform_Tick for each participant that joins or leaves the room. */
typedef void (*TAV_RTC_OnParticipantStatusChangedCallback)(const TAV_RTC_ParticipantStatusChangedCallbackInfo* Data);

#define TAV_RTC_ADDNOTIFYROOMSTATISTICSUPDATED_API_LATEST 1

/* The room whose statistics the callback receives. */
typedef struct TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
} TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions;

/* What the RoomStatisticsUpdated notification receives. */
typedef struct TAV_RTC_RoomStatisticsUpdatedInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The conference's statistics as JSON (UTF-8); valid only during the callback. */
    const char* Statistic;
} TAV_RTC_RoomStatisticsUpdatedInfo;

/* Called on a TAV_Platform_Tick each time the joined room's statistics arrive. */
typedef void (*TAV_RTC_OnRoomStatisticsUpdatedCallback)(const TAV_RTC_RoomStatisticsUpdatedInfo* Data);

/* ---- Settings -------------------------------------------------------------------------------------------------- */

#define TAV_RTC_SETSETTING_API_LATEST 1

/* A client-wide setting; rooms that never set it themselves see the new value. */
typedef struct TAV_RTC_SetSettingOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* UTF-8 text. */
    const char* SettingName;
    /* UTF-8 text. */
    const char* SettingValue;
} TAV_RTC_SetSettingOptions;

#define TAV_RTC_SETROOMSETTING_API_LATEST 1

/* A setting of one room of the local user; the client's value is left as it is. */
typedef struct TAV_RTC_SetRoomSettingOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_ProductUserId LocalUserId;
    /* The room name (UTF-8 text). */
    const char* RoomName;
    /* The setting name (UTF-8 text). */
    const char* SettingName;
    /* The setting value (UTF-8 text). */
    const char* SettingValue;
} TAV_RTC_SetRoomSettingOptions;

/* ---- The RTC interface ----------------------------------------------------------------------------------------- */

/* The RTCAudio interface of the RTC interface; null when it has none. */
TAV_API TAV_HRTCAudio TAV_RTC_GetAudioInterface(TAV_HRTC Handle);
/* The RTCData interface of the RTC interface; null when it has none. An addition of this library: the handle is
 * valid while the RTC interface is. */
TAV_API TAV_HRTCData TAV_RTC_GetDataInterface(TAV_HRTC Handle);
/* The RTCVideo interface of the RTC interface; null when it has none. An addition of this SDK: the handle is
 * otherwise reachable by no export. */
TAV_API TAV_HRTCVideo TAV_RTC_GetVideoInterface(TAV_HRTC Handle);
/* Joins a room; the callback receives the outcome once. */
TAV_API void TAV_RTC_JoinRoom(TAV_HRTC Handle, const TAV_RTC_JoinRoomOptions* Options, void* ClientData,
                              TAV_RTC_OnJoinRoomCallback CompletionDelegate);
/* Leaves a room; TAV_NotFound when the user has no room of that name. */
TAV_API void TAV_RTC_LeaveRoom(TAV_HRTC Handle, const TAV_RTC_LeaveRoomOptions* Options, void* ClientData,
                               TAV_RTC_OnLeaveRoomCallback CompletionDelegate);
/* Blocks or unblocks a participant of a room; TAV_NotFound without the user, the room or the participant. */
TAV_API void TAV_RTC_BlockParticipant(TAV_HRTC Handle, const TAV_RTC_BlockParticipantOptions* Options, void* ClientData,
                                      TAV_RTC_OnBlockParticipantCallback CompletionDelegate);
/* Registers for the ends of a room's conference; 0 when refused. */
TAV_API TAV_NotificationId TAV_RTC_AddNotifyDisconnected(TAV_HRTC Handle,
                                                         const TAV_RTC_AddNotifyDisconnectedOptions* Options,
                                                         void* ClientData,
                                                         TAV_RTC_OnDisconnectedCallback CompletionDelegate);
/* Removes a registration of TAV_RTC_AddNotifyDisconnected. */
TAV_API void TAV_RTC_RemoveNotifyDisconnected(TAV_HRTC Handle, TAV_NotificationId NotificationId);
/* Registers for a room's participants joining and leaving; 0 when refused. */
TAV_API TAV_NotificationId TAV_RTC_AddNotifyParticipantStatusChanged(
    TAV_HRTC Handle, const TAV_RTC_AddNotifyParticipantStatusChangedOptions* Options, void* ClientData,
    TAV_RTC_OnParticipantStatusChangedCallback CompletionDelegate);
/* Removes a registration of TAV_RTC_AddNotifyParticipantStatusChanged. */
TAV_API void TAV_RTC_RemoveNotifyParticipantStatusChanged(TAV_HRTC Handle, TAV_NotificationId NotificationId);
/* Sets a setting of the RTC client; TAV_NotFound for a name it does not know. */
TAV_API TAV_EResult TAV_RTC_SetSetting(TAV_HRTC Handle, const TAV_RTC_SetSettingOptions* Options);
/* Sets a setting of one room; TAV_NotFound without the user or the room, or for a client-only name. */
TAV_API TAV_EResult TAV_RTC_SetRoomSetting(TAV_HRTC Handle, const TAV_RTC_SetRoomSettingOptions* Options);
/* Registers for a room's statistics; 0 when refused. */
TAV_API TAV_NotificationId
TAV_RTC_AddNotifyRoomStatisticsUpdated(TAV_HRTC Handle, const TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions* Options,
                                       void* ClientData, TAV_RTC_OnRoomStatisticsUpdatedCallback CompletionDelegate);
/* Removes a registration of TAV_RTC_AddNotifyRoomStatisticsUpdated. */
TAV_API void TAV_RTC_RemoveNotifyRoomStatisticsUpdated(TAV_HRTC Handle, TAV_NotificationId NotificationId);

#endif /* TAV_RTC_H */
