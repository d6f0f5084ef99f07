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
/* A render stream, owned by the game from TAV_Audio_CreateNewOutputStream to TAV_Audio_DestroyOutputStream. */
typedef struct TAV_Audio_OutputStreamHandle* TAV_HAudioOutputStream;

/* One input or output device. The texts are UTF-8, cut after 256 bytes (then without a terminator). */
typedef struct TAV_Audio_DeviceInfo
{
    /* The number of channels. */
    int32_t NumChannels;
    /* Hz. */
    float SampleRate;
    /* 1: the system's default device of its kind. */
    int32_t bDefaultDevice;
    /* The device name. */
    char DeviceName[256];
    /* UTF-8, cut after 256 bytes. */
    char DeviceId[256];
} TAV_Audio_DeviceInfo;

/* What the devices-changed callback receives; valid only during the call. */
typedef struct TAV_Audio_DevicesChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
} TAV_Audio_DevicesChangedCallbackInfo;

/* Called by the audio engine, on the thread that hears of it, each time an input or output device is added, removed
 * or becomes the default; the game then queries the devices again. */
typedef void (*TAV_Audio_OnDevicesChangedCallback)(const TAV_Audio_DevicesChangedCallbackInfo* Data);

/* One buffer of captured samples handed to the capture callback; valid only during the call. */
typedef struct TAV_Audio_InputBufferInfo
{
    /* 1. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* Const float*, interleaved. */
    const float* Samples;
    /* The number of frames. */
    int32_t NumFrames;
    /* The number of channels. */
    int32_t NumChannels;
    /* Hz of the delivered samples. */
    int32_t SampleRate;
} TAV_Audio_InputBufferInfo;

/* What the error callback of a capture stream receives. */
typedef struct TAV_Audio_StreamErrorInfo
{
    /* 1. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
} TAV_Audio_StreamErrorInfo;

/* Called on the audio engine's capture thread with each buffer of captured samples; never on the game thread. */
typedef void (*TAV_Audio_OnInputBufferCallback)(const TAV_Audio_InputBufferInfo* Data);
/* Called on an audio engine thread when a capture stream's device fails. */
typedef void (*TAV_Audio_OnStreamErrorCallback)(const TAV_Audio_StreamErrorInfo* Data);

/* Input of TAV_Audio_CreateNewInputStream; read during the call only. */
typedef struct TAV_Audio_InputStreamOptions
{
    /* 1, 2 or 3. */
    int32_t ApiVersion;
    /* Handed back unchanged to the callback. */
    void* ClientData;
    /* The audio callback. */
    TAV_Audio_OnInputBufferCallback AudioCallback;
    /* Frames per delivered buffer; 0 delivers buffers of the size the device produces. */
    int32_t FramesPerBuffer;
    /* Channels to deliver; 0 keeps the device's. */
    int32_t NumChannels;
    /* TAV_TRUE for platform AEC. */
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

/* What TAV_Audio_GetInputStreamInfo writes: the delivered channels and rate. */
typedef struct TAV_Audio_InputStreamInfo
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The number of channels. */
    int32_t NumChannels;
    /* The sample rate. */
    float SampleRate;
} TAV_Audio_InputStreamInfo;

/* The buffer the render callback fills; valid only during the call. */
typedef struct TAV_Audio_RenderBufferInfo
{
    /* 1. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* To be written by the callback: NumFrames x NumChannels samples. */
    float* Samples;
    /* The number of frames. */
    int32_t NumFrames;
    /* The number of channels. */
    int32_t NumChannels;
} TAV_Audio_RenderBufferInfo;

/* Called on the audio engine's render thread for each buffer to play; it must fill the samples quickly and not
 * block. */
typedef void (*TAV_Audio_OnRenderBufferCallback)(const TAV_Audio_RenderBufferInfo* Data);

/* Input of TAV_Audio_CreateNewOutputStream; read during the call only. */
typedef struct TAV_Audio_OutputStreamOptions
{
    /* 1. */
    int32_t ApiVersion;
    /* Handed back unchanged to the callback. */
    void* ClientData;
    /* The render callback. */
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
    /* The open mode. */
    int32_t OpenMode;
} TAV_Audio_OutputStreamOptions;

/* What TAV_Audio_GetOutputStreamInfo writes: the device stream's buffer size, channels and rate. */
typedef struct TAV_Audio_OutputStreamInfo
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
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
/* Removes the devices-changed callback. */
TAV_API TAV_EResult TAV_Audio_RemoveNotifyDevicesChanged(void);
/* Registers a user id with the capture and render devices (used by platforms with per-user devices). */
TAV_API TAV_EResult TAV_Audio_RegisterUser(const char* UserId);
/* Unregisters a user id that TAV_Audio_RegisterUser registered. */
TAV_API TAV_EResult TAV_Audio_UnregisterUser(const char* UserId);
/* Rebuilds the input-device list when it is out of date and writes its length. */
TAV_API TAV_EResult TAV_Audio_QueryInputDevices(int32_t* OutCount);
/* Writes one input device of the list (-1: the default input device); TAV_InvalidParameters outside the list. */
TAV_API TAV_EResult TAV_Audio_GetInputDeviceInfo(int32_t DeviceIndex, TAV_Audio_DeviceInfo* OutInfo);
/* Chooses whether output devices open in communications mode. */
TAV_API TAV_EResult TAV_Audio_EnableCommunicationsModeOutputDevices(int32_t bEnable);
/* Writes the number of output devices. */
TAV_API TAV_EResult TAV_Audio_QueryOutputDevices(int32_t* OutCount);
/* Writes one output device of the list; TAV_InvalidParameters outside it. */
TAV_API TAV_EResult TAV_Audio_GetOutputDeviceInfo(int32_t DeviceIndex, TAV_Audio_DeviceInfo* OutInfo);

/* Capture streams. */
TAV_API TAV_HAudioInputStream TAV_Audio_CreateNewInputStream(const TAV_Audio_InputStreamOptions* Options);
/* Stops and frees a capture stream. Null does nothing. */
TAV_API void TAV_Audio_DestroyInputStream(TAV_HAudioInputStream Stream);
/* Writes the channels and rate the capture stream delivers. */
TAV_API TAV_EResult TAV_Audio_GetInputStreamInfo(TAV_HAudioInputStream Stream, TAV_Audio_InputStreamInfo* OutInfo);
/* Starts capturing: the capture callback fires from then on. */
TAV_API TAV_EResult TAV_Audio_StartInputStream(TAV_HAudioInputStream Stream);
/* Stops capturing; the stream can be started again. */
TAV_API TAV_EResult TAV_Audio_StopInputStream(TAV_HAudioInputStream Stream);
/* 1 when the capture stream delivers only silence, else 0 (also for null). */
TAV_API int32_t TAV_Audio_IsInputStreamSilent(TAV_HAudioInputStream Stream);
/* 1 when the capture stream's device went away, else 0 (also for null). */
TAV_API int32_t TAV_Audio_IsInputStreamDeviceDisconnected(TAV_HAudioInputStream Stream);
/* Turns one hardware feature of the capture device on or off (0 to 2); other values are ignored. */
TAV_API TAV_EResult TAV_Audio_SetFeatureEnabledForInputStream(TAV_HAudioInputStream Stream, int32_t Feature,
                                                              int32_t bEnabled);

/* Render streams. */
TAV_API TAV_HAudioOutputStream TAV_Audio_CreateNewOutputStream(const TAV_Audio_OutputStreamOptions* Options);
/* Stops and frees a render stream (once its device stream lets go of it). */
TAV_API TAV_EResult TAV_Audio_DestroyOutputStream(TAV_HAudioOutputStream Stream);
/* Writes the device stream's buffer size, channels and rate. */
TAV_API TAV_EResult TAV_Audio_GetOutputStreamInfo(TAV_HAudioOutputStream Stream, TAV_Audio_OutputStreamInfo* OutInfo);
/* Starts playing: the render callback fires from then on. */
TAV_API TAV_EResult TAV_Audio_StartOutputStream(TAV_HAudioOutputStream Stream);
/* Stops playing; the stream can be started again. */
TAV_API TAV_EResult TAV_Audio_StopOutputStream(TAV_HAudioOutputStream Stream);

#endif /* TAV_AUDIO_H */
