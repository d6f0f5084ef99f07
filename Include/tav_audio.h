/* tav_audio.h: the audio engine's devices, device-change notification, capture streams and render streams. Samples
 * are 32-bit floats interleaved frame by frame. Info records handed to callbacks live only during the call. */
#ifndef TAV_AUDIO_H
#define TAV_AUDIO_H

#include "tav_common.h"
#include "tav_result.h"

#define TAV_AUDIO_INPUTSTREAMOPTIONS_API_LATEST 3
#define TAV_AUDIO_OUTPUTSTREAMOPTIONS_API_LATEST 1

/* A capture stream and a render stream: owned by the caller from their Create call to their Destroy call. */
typedef struct TAV_Audio_InputStreamHandle* TAV_HAudioInputStream;
typedef struct TAV_Audio_OutputStreamHandle* TAV_HAudioOutputStream;

/* One input or output device. The texts are UTF-8, cut after 256 bytes (then without a terminator). */
typedef struct TAV_Audio_DeviceInfo
{
    int32_t NumChannels;
    /* Hz. */
    float SampleRate;
    /* 1: the system's default device of its kind. */
    int32_t bDefaultDevice;
    char DeviceName[256];
    char DeviceId[256];
} TAV_Audio_DeviceInfo;

/* What the callback of TAV_Audio_SetNotifyDevicesChanged receives; valid only during the callback. */
typedef struct TAV_Audio_DevicesChangedCallbackInfo
{
    void* ClientData;
} TAV_Audio_DevicesChangedCallbackInfo;

/* Called on the game thread, from TAV_Platform_Tick, when TAV_Audio_SetNotifyDevicesChanged completes; the record is
 * valid only during the call. */
typedef void (*TAV_Audio_OnDevicesChangedCallback)(const TAV_Audio_DevicesChangedCallbackInfo* Data);

typedef struct TAV_Audio_InputBufferInfo
{
    /* 1. */
    int32_t ApiVersion;
    void* ClientData;
    const float* Samples;
    int32_t NumFrames;
    int32_t NumChannels;
    /* Hz of the delivered samples. */
    int32_t SampleRate;
} TAV_Audio_InputBufferInfo;

typedef struct TAV_Audio_StreamErrorInfo
{
    /* 1. */
    int32_t ApiVersion;
    void* ClientData;
} TAV_Audio_StreamErrorInfo;

typedef void (*TAV_Audio_OnInputBufferCallback)(const TAV_Audio_InputBufferInfo* Data);
typedef void (*TAV_Audio_OnStreamErrorCallback)(const TAV_Audio_StreamErrorInfo* Data);

/* Input of TAV_Audio_CreateNewInputStream; read during the call only. */
typedef struct TAV_Audio_InputStreamOptions
{
    /* 1, 2 or 3. */
    int32_t ApiVersion;
    void* ClientData;
    TAV_Audio_OnInputBufferCallback AudioCallback;
    /* Frames per delivered buffer; 0 delivers buffers of the size the device produces. */
    int32_t FramesPerBuffer;
    /* Channels to deliver; 0 keeps the device's. */
    int32_t NumChannels;
    int32_t bPlatformAEC;
    /* Index into the list of TAV_Audio_QueryInputDevices, -1 for the default input device. */
    int32_t DeviceIndex;
    /* Version 2 and later. */
    TAV_Audio_OnStreamErrorCallback ErrorCallback;
    /* Version 3 and later: audio above this rate (Hz) is resampled down to it. */
    float MaxSampleRate;
    /* Version 3 and later. */
    int32_t OpenMode;
} TAV_Audio_InputStreamOptions;

typedef struct TAV_Audio_InputStreamInfo
{
    int32_t ApiVersion;
    void* ClientData;
    int32_t NumChannels;
    float SampleRate;
} TAV_Audio_InputStreamInfo;

typedef struct TAV_Audio_RenderBufferInfo
{
    /* 1. */
    int32_t ApiVersion;
    void* ClientData;
    /* To be written by the callback: NumFrames x NumChannels samples. */
    float* Samples;
    int32_t NumFrames;
    int32_t NumChannels;
} TAV_Audio_RenderBufferInfo;

typedef void (*TAV_Audio_OnRenderBufferCallback)(const TAV_Audio_RenderBufferInfo* Data);

/* Input of TAV_Audio_CreateNewOutputStream; read during the call only. */
typedef struct TAV_Audio_OutputStreamOptions
{
    /* 1. */
    int32_t ApiVersion;
    void* ClientData;
    TAV_Audio_OnRenderBufferCallback RenderCallback;
    /* Frames per buffer requested from the device. */
    int32_t FramesPerBuffer;
    /* Hz. */
    float SampleRate;
    /* Channels the callback writes; 0 writes the device's count. */
    int32_t NumChannels;
    /* -1 for the default output device. */
    int32_t DeviceIndex;
    /* 0, or a key: render streams with the same non-zero key play through one device stream. */
    int32_t ShareKey;
    int32_t OpenMode;
} TAV_Audio_OutputStreamOptions;

typedef struct TAV_Audio_OutputStreamInfo
{
    int32_t ApiVersion;
    void* ClientData;
    /* Frames per device buffer. */
    int32_t NumFrames;
    /* Device channels. */
    int32_t NumChannels;
    /* Device rate, Hz. */
    float SampleRate;
} TAV_Audio_OutputStreamInfo;

/* Devices and notification. Options is not read. */
TAV_API TAV_EResult TAV_Audio_SetNotifyDevicesChanged(const void* Options, void* ClientData,
                                                      TAV_Audio_OnDevicesChangedCallback Callback);
TAV_API TAV_EResult TAV_Audio_RemoveNotifyDevicesChanged(void);
TAV_API TAV_EResult TAV_Audio_RegisterUser(const char* UserId);
TAV_API TAV_EResult TAV_Audio_UnregisterUser(const char* UserId);
TAV_API TAV_EResult TAV_Audio_QueryInputDevices(int32_t* OutCount);
TAV_API TAV_EResult TAV_Audio_GetInputDeviceInfo(int32_t DeviceIndex, TAV_Audio_DeviceInfo* OutInfo);
TAV_API TAV_EResult TAV_Audio_EnableCommunicationsModeOutputDevices(int32_t bEnable);
TAV_API TAV_EResult TAV_Audio_QueryOutputDevices(int32_t* OutCount);
TAV_API TAV_EResult TAV_Audio_GetOutputDeviceInfo(int32_t DeviceIndex, TAV_Audio_DeviceInfo* OutInfo);

/* Capture streams. */
TAV_API TAV_HAudioInputStream TAV_Audio_CreateNewInputStream(const TAV_Audio_InputStreamOptions* Options);
TAV_API void TAV_Audio_DestroyInputStream(TAV_HAudioInputStream Stream);
TAV_API TAV_EResult TAV_Audio_GetInputStreamInfo(TAV_HAudioInputStream Stream, TAV_Audio_InputStreamInfo* OutInfo);
TAV_API TAV_EResult TAV_Audio_StartInputStream(TAV_HAudioInputStream Stream);
TAV_API TAV_EResult TAV_Audio_StopInputStream(TAV_HAudioInputStream Stream);
TAV_API int32_t TAV_Audio_IsInputStreamSilent(TAV_HAudioInputStream Stream);
TAV_API int32_t TAV_Audio_IsInputStreamDeviceDisconnected(TAV_HAudioInputStream Stream);
TAV_API TAV_EResult TAV_Audio_SetFeatureEnabledForInputStream(TAV_HAudioInputStream Stream, int32_t Feature,
                                                              int32_t bEnabled);

/* Render streams. */
TAV_API TAV_HAudioOutputStream TAV_Audio_CreateNewOutputStream(const TAV_Audio_OutputStreamOptions* Options);
TAV_API TAV_EResult TAV_Audio_DestroyOutputStream(TAV_HAudioOutputStream Stream);
TAV_API TAV_EResult TAV_Audio_GetOutputStreamInfo(TAV_HAudioOutputStream Stream, TAV_Audio_OutputStreamInfo* OutInfo);
TAV_API TAV_EResult TAV_Audio_StartOutputStream(TAV_HAudioOutputStream Stream);
TAV_API TAV_EResult TAV_Audio_StopOutputStream(TAV_HAudioOutputStream Stream);

#endif /* TAV_AUDIO_H */
