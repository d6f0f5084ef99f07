/* tav_broadcastaudio.h: broadcast input streams that capture, process and encode microphone audio (or audio from a
 * source callback) into packets, and broadcast output streams that decode pushed packets for playback or hand the
 * decoded audio to a pull callback. Info records handed to callbacks live only during the call. */
#ifndef TAV_BROADCASTAUDIO_H
#define TAV_BROADCASTAUDIO_H

#include "tav_common.h"
#include "tav_result.h"

typedef struct TAV_BroadcastAudio_InputStreamHandle* TAV_HBroadcastAudioInputStream;
typedef struct TAV_BroadcastAudio_OutputStreamHandle* TAV_HBroadcastAudioOutputStream;

typedef struct TAV_BroadcastAudio_CodecFormatInfo
{
    /* 1. */
    int32_t ApiVersion;
    void* UserData;
    int32_t NumFrames;
    float SampleRate;
    int32_t NumChannels;
} TAV_BroadcastAudio_CodecFormatInfo;

typedef struct TAV_BroadcastAudio_EncodeInfo
{
    /* 1. */
    int32_t ApiVersion;
    void* UserData;
    const float* Samples;
    int32_t NumFrames;
    int32_t NumChannels;
    uint8_t* OutData;
    /* Bytes. */
    int32_t OutCapacity;
    /* Written by the encoder; 0 before the call. */
    int32_t OutBytesWritten;
} TAV_BroadcastAudio_EncodeInfo;

typedef struct TAV_BroadcastAudio_DecodeInfo
{
    /* 1. */
    int32_t ApiVersion;
    void* UserData;
    float* OutSamples;
    /* Samples. */
    int32_t OutCapacity;
    /* In: the stream's frames per buffer; out: the frames decoded. */
    int32_t NumFrames;
    int32_t NumChannels;
    const uint8_t* PacketData;
    int32_t PacketLength;
} TAV_BroadcastAudio_DecodeInfo;

typedef struct TAV_BroadcastAudio_PacketInfo
{
    /* 1. */
    int32_t ApiVersion;
    void* ClientData;
    const uint8_t* Data;
    /* Bytes. */
    int32_t DataLength;
    /* Frames and channels of the processed input buffer that produced the packet. */
    int32_t NumFrames;
    int32_t NumChannels;
} TAV_BroadcastAudio_PacketInfo;

typedef struct TAV_BroadcastAudio_BufferInfo
{
    /* 1. */
    int32_t ApiVersion;
    void* ClientData;
    /* Interleaved. */
    float* Samples;
    int32_t NumFrames;
    int32_t NumChannels;
} TAV_BroadcastAudio_BufferInfo;

typedef void (*TAV_BroadcastAudio_OnPacketCallback)(const TAV_BroadcastAudio_PacketInfo* Data);
typedef void (*TAV_BroadcastAudio_OnBufferCallback)(const TAV_BroadcastAudio_BufferInfo* Data);
/* Both return the largest packet in bytes that the codec will produce or take. */
typedef int32_t (*TAV_BroadcastAudio_CodecInitCallback)(const TAV_BroadcastAudio_CodecFormatInfo* Data);
typedef void (*TAV_BroadcastAudio_EncodeCallback)(TAV_BroadcastAudio_EncodeInfo* Data);
typedef void (*TAV_BroadcastAudio_DecodeCallback)(TAV_BroadcastAudio_DecodeInfo* Data);

typedef struct TAV_BroadcastAudio_EncoderSettings
{
    int32_t ApiVersion;
    /* Non-zero: the opus voice application; zero: general audio. Default 1. */
    int32_t bVoiceApplication;
    /* Bits per second. Default 512000. */
    int32_t Bitrate;
    /* Default 1. */
    int32_t bVariableBitrate;
    /* Default 5. */
    int32_t Complexity;
} TAV_BroadcastAudio_EncoderSettings;

typedef struct TAV_BroadcastAudio_CustomEncoder
{
    int32_t ApiVersion;
    void* UserData;
    TAV_BroadcastAudio_CodecInitCallback InitCallback;
    TAV_BroadcastAudio_EncodeCallback EncodeCallback;
} TAV_BroadcastAudio_CustomEncoder;

typedef struct TAV_BroadcastAudio_MicProcessingSettings
{
    /* Default 1. */
    int32_t ApiVersion;
    /* Default 0. */
    int32_t bGateEnabled;
    /* Default 1. */
    int32_t bAutoGainEnabled;
    /* Default 0: mixes the signal down to one channel through the adaptive spectrum filter. */
    int32_t bSpectrumFilterEnabled;
    /* Default -16. */
    float GateThresholdDb;
    /* 0..1, default 0.75. */
    float GateSpeed;
    /* Default -6. */
    float GainDb;
    /* Default 0.1. */
    float AutoGainWindowSeconds;
    /* Default 0.8. */
    float SpectrumFilterStepFactor;
    /* 0..1, default 0.5: selects the filter's block size. */
    float SpectrumFilterBlockSize;
} TAV_BroadcastAudio_MicProcessingSettings;

/* Input of TAV_BroadcastAudio_CreateNewInputStream; read during the call only. */
typedef struct TAV_BroadcastAudio_InputStreamOptions
{
    int32_t ApiVersion;
    void* ClientData;
    TAV_BroadcastAudio_OnPacketCallback PacketCallback;
    /* When set, no device is opened: this callback is asked for each input buffer on a timer. */
    TAV_BroadcastAudio_OnBufferCallback SourceCallback;
    /* Sees every input buffer before the microphone processing. */
    TAV_BroadcastAudio_OnBufferCallback ProcessCallback;
    /* Null: the defaults. */
    const TAV_BroadcastAudio_EncoderSettings* EncoderSettings;
    /* Null: the built-in opus encoder. */
    const TAV_BroadcastAudio_CustomEncoder* CustomEncoder;
    /* Null: the defaults. */
    const TAV_BroadcastAudio_MicProcessingSettings* MicProcessingSettings;
    /* 0 means 512. */
    int32_t FramesPerBuffer;
    /* Hz; 0 means 48000. */
    float SampleRate;
    /* 0 means 1. */
    int32_t NumChannels;
} TAV_BroadcastAudio_InputStreamOptions;

typedef struct TAV_BroadcastAudio_InputStreamInfo
{
    int32_t ApiVersion;
    void* ClientData;
    int32_t NumFrames;
    int32_t NumChannels;
    float SampleRate;
} TAV_BroadcastAudio_InputStreamInfo;

typedef struct TAV_BroadcastAudio_CustomDecoder
{
    int32_t ApiVersion;
    void* UserData;
    TAV_BroadcastAudio_CodecInitCallback InitCallback;
    TAV_BroadcastAudio_DecodeCallback DecodeCallback;
} TAV_BroadcastAudio_CustomDecoder;

/* Input of TAV_BroadcastAudio_CreateNewOutputStream; read during the call only. */
typedef struct TAV_BroadcastAudio_OutputStreamOptions
{
    int32_t ApiVersion;
    /* When set, decoded audio goes to this callback on a timer instead of being played. */
    TAV_BroadcastAudio_OnBufferCallback PullCallback;
    /* Sees every decoded buffer. */
    TAV_BroadcastAudio_OnBufferCallback DecodedCallback;
    void* ClientData;
    /* Null: the built-in opus decoder. */
    const TAV_BroadcastAudio_CustomDecoder* CustomDecoder;
    /* 0 means 512. */
    int32_t FramesPerBuffer;
    /* Hz; 0 means 48000. */
    float SampleRate;
    /* 0 means 2. */
    int32_t NumChannels;
} TAV_BroadcastAudio_OutputStreamOptions;

typedef struct TAV_BroadcastAudio_Packet
{
    int32_t ApiVersion;
    const void* Data;
    /* Bytes. */
    uint32_t DataLength;
} TAV_BroadcastAudio_Packet;

typedef struct TAV_BroadcastAudio_OutputStreamInfo
{
    int32_t ApiVersion;
    void* ClientData;
    int32_t NumFrames;
    int32_t NumChannels;
    float SampleRate;
} TAV_BroadcastAudio_OutputStreamInfo;

TAV_API TAV_HBroadcastAudioInputStream TAV_BroadcastAudio_CreateNewInputStream(
    const TAV_BroadcastAudio_InputStreamOptions* Options);
TAV_API TAV_EResult TAV_BroadcastAudio_DestroyInputStream(TAV_HBroadcastAudioInputStream Stream);
TAV_API TAV_EResult TAV_BroadcastAudio_SetEncoderSettings(TAV_HBroadcastAudioInputStream Stream,
                                                          const TAV_BroadcastAudio_EncoderSettings* Settings);
/* The processing settings are fixed at creation: TAV_NotImplemented for valid arguments. */
TAV_API TAV_EResult TAV_BroadcastAudio_SetMicProcessingSettings(TAV_HBroadcastAudioInputStream Stream,
                                                                const TAV_BroadcastAudio_MicProcessingSettings* Settings);
TAV_API TAV_EResult TAV_BroadcastAudio_GetCurrentMicAmplitude(TAV_HBroadcastAudioInputStream Stream,
                                                              float* OutAmplitudeDb);
TAV_API TAV_EResult TAV_BroadcastAudio_GetCurrentGainLevel(TAV_HBroadcastAudioInputStream Stream, float* OutGainDb);
TAV_API TAV_EResult TAV_BroadcastAudio_GetInputStreamInfo(TAV_HBroadcastAudioInputStream Stream,
                                                          TAV_BroadcastAudio_InputStreamInfo* OutInfo);
TAV_API TAV_EResult TAV_BroadcastAudio_StartInputStream(TAV_HBroadcastAudioInputStream Stream);
TAV_API TAV_EResult TAV_BroadcastAudio_StopInputStream(TAV_HBroadcastAudioInputStream Stream);

TAV_API TAV_HBroadcastAudioOutputStream TAV_BroadcastAudio_CreateNewOutputStream(
    const TAV_BroadcastAudio_OutputStreamOptions* Options);
TAV_API TAV_EResult TAV_BroadcastAudio_DestroyOutputStream(TAV_HBroadcastAudioOutputStream Stream);
TAV_API TAV_EResult TAV_BroadcastAudio_PushPacketToOutputStream(TAV_HBroadcastAudioOutputStream Stream,
                                                                const TAV_BroadcastAudio_Packet* Packet);
TAV_API TAV_EResult TAV_BroadcastAudio_GetOutputStreamInfo(TAV_HBroadcastAudioOutputStream Stream,
                                                           TAV_BroadcastAudio_OutputStreamInfo* OutInfo);
TAV_API TAV_EResult TAV_BroadcastAudio_StartOutputStream(TAV_HBroadcastAudioOutputStream Stream);
TAV_API TAV_EResult TAV_BroadcastAudio_StopOutputStream(TAV_HBroadcastAudioOutputStream Stream);

#endif /* TAV_BROADCASTAUDIO_H */
