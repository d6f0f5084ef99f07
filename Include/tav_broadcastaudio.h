/* tav_broadcastaudio.h: broadcast input streams that capture, process and encode microphone audio (or audio from a
 * source callback) into packets, and broadcast output streams that decode pushed packets for playback or hand the
 * decoded audio to a pull callback. Info records handed to callbacks live only during the call. */
#ifndef TAV_BROADCASTAUDIO_H
#define TAV_BROADCASTAUDIO_H

#include "tav_common.h"
#include "tav_result.h"

/* A broadcast input stream, owned by the game from TAV_BroadcastAudio_CreateNewInputStream to
 * TAV_BroadcastAudio_DestroyInputStream. */
typedef struct TAV_BroadcastAudio_InputStreamHandle* TAV_HBroadcastAudioInputStream;
/* A broadcast output stream, owned by the game from TAV_BroadcastAudio_CreateNewOutputStream to
 * TAV_BroadcastAudio_DestroyOutputStream. */
typedef struct TAV_BroadcastAudio_OutputStreamHandle* TAV_HBroadcastAudioOutputStream;

/* The audio format a custom codec's init callback is told: frames per buffer, rate and channels. */
typedef struct TAV_BroadcastAudio_CodecFormatInfo
{
    /* 1. */
    int32_t ApiVersion;
    /* Void*. */
    void* UserData;
    /* The number of frames. */
    int32_t NumFrames;
    /* The sample rate. */
    float SampleRate;
    /* The number of channels. */
    int32_t NumChannels;
} TAV_BroadcastAudio_CodecFormatInfo;

/* One buffer for a custom encoder to encode into OutData; valid only during the call. */
typedef struct TAV_BroadcastAudio_EncodeInfo
{
    /* 1. */
    int32_t ApiVersion;
    /* The user data. */
    void* UserData;
    /* Const float*. */
    const float* Samples;
    /* The number of frames. */
    int32_t NumFrames;
    /* The number of channels. */
    int32_t NumChannels;
    /* Uint8*. */
    uint8_t* OutData;
    /* Bytes. */
    int32_t OutCapacity;
    /* Written by the encoder; 0 before the call. */
    int32_t OutBytesWritten;
} TAV_BroadcastAudio_EncodeInfo;

/* One packet for a custom decoder to decode into OutSamples; valid only during the call. */
typedef struct TAV_BroadcastAudio_DecodeInfo
{
    /* 1. */
    int32_t ApiVersion;
    /* Void*. */
    void* UserData;
    /* Float*. */
    float* OutSamples;
    /* Samples. */
    int32_t OutCapacity;
    /* In: the stream's frames per buffer; out: the frames decoded. */
    int32_t NumFrames;
    /* The number of channels. */
    int32_t NumChannels;
    /* Const uint8*. */
    const uint8_t* PacketData;
    /* The packet length. */
    int32_t PacketLength;
} TAV_BroadcastAudio_DecodeInfo;

/* One encoded packet of an input stream, handed to its packet callback; valid only during the call. */
typedef struct TAV_BroadcastAudio_PacketInfo
{
    /* 1. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* Const uint8*. */
    const uint8_t* Data;
    /* Bytes. */
    int32_t DataLength;
    /* Frames and channels of the processed input buffer that produced the packet. */
    int32_t NumFrames;
    /* The number of channels. */
    int32_t NumChannels;
} TAV_BroadcastAudio_PacketInfo;

/* One buffer of samples for a source, process, pull or decoded callback; valid only during the call. */
typedef struct TAV_BroadcastAudio_BufferInfo
{
    /* 1. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* Interleaved. */
    float* Samples;
    /* The number of frames. */
    int32_t NumFrames;
    /* The number of channels. */
    int32_t NumChannels;
} TAV_BroadcastAudio_BufferInfo;

/* Called on the audio engine's capture or timer thread with each packet an input stream encodes. */
typedef void (*TAV_BroadcastAudio_OnPacketCallback)(const TAV_BroadcastAudio_PacketInfo* Data);
/* Called on the audio engine's capture, render or timer thread with a buffer to fill, inspect or play. */
typedef void (*TAV_BroadcastAudio_OnBufferCallback)(const TAV_BroadcastAudio_BufferInfo* Data);
/* Both return the largest packet in bytes that the codec will produce or take. */
typedef int32_t (*TAV_BroadcastAudio_CodecInitCallback)(const TAV_BroadcastAudio_CodecFormatInfo* Data);
/* Called on the audio engine's thread to encode one buffer with the game's own encoder. */
typedef void (*TAV_BroadcastAudio_EncodeCallback)(TAV_BroadcastAudio_EncodeInfo* Data);
/* Called on the audio engine's thread to decode one packet with the game's own decoder. */
typedef void (*TAV_BroadcastAudio_DecodeCallback)(TAV_BroadcastAudio_DecodeInfo* Data);

/* Settings of the built-in opus encoder. */
typedef struct TAV_BroadcastAudio_EncoderSettings
{
    /* The record's version, set by whoever fills it in. */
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

/* The game's own encoder for an input stream: its init and encode callbacks. */
typedef struct TAV_BroadcastAudio_CustomEncoder
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The user data. */
    void* UserData;
    /* The init callback. */
    TAV_BroadcastAudio_CodecInitCallback InitCallback;
    /* The encode callback. */
    TAV_BroadcastAudio_EncodeCallback EncodeCallback;
} TAV_BroadcastAudio_CustomEncoder;

/* The microphone processing of an input stream: gate, gain and the optional mono spectrum filter. */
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
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* Handed back unchanged to the callback. */
    void* ClientData;
    /* The packet callback. */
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

/* What TAV_BroadcastAudio_GetInputStreamInfo writes: frames per buffer, channels and rate. */
typedef struct TAV_BroadcastAudio_InputStreamInfo
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The number of frames. */
    int32_t NumFrames;
    /* The number of channels. */
    int32_t NumChannels;
    /* The sample rate. */
    float SampleRate;
} TAV_BroadcastAudio_InputStreamInfo;

/* The game's own decoder for an output stream: its init and decode callbacks. */
typedef struct TAV_BroadcastAudio_CustomDecoder
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* Void*. */
    void* UserData;
    /* Takes TAV_BroadcastAudio_CodecFormatInfo, returns the largest packet in bytes as int32. */
    TAV_BroadcastAudio_CodecInitCallback InitCallback;
    /* Takes TAV_BroadcastAudio_DecodeInfo. */
    TAV_BroadcastAudio_DecodeCallback DecodeCallback;
} TAV_BroadcastAudio_CustomDecoder;

/* Input of TAV_BroadcastAudio_CreateNewOutputStream; read during the call only. */
typedef struct TAV_BroadcastAudio_OutputStreamOptions
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* When set, decoded audio goes to this callback on a timer instead of being played. */
    TAV_BroadcastAudio_OnBufferCallback PullCallback;
    /* Sees every decoded buffer. */
    TAV_BroadcastAudio_OnBufferCallback DecodedCallback;
    /* Handed back unchanged to the callback. */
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

/* One encoded packet pushed to an output stream; copied during the call. */
typedef struct TAV_BroadcastAudio_Packet
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* Const void*. */
    const void* Data;
    /* Bytes. */
    uint32_t DataLength;
} TAV_BroadcastAudio_Packet;

/* What TAV_BroadcastAudio_GetOutputStreamInfo writes: frames per buffer, channels and rate. */
typedef struct TAV_BroadcastAudio_OutputStreamInfo
{
    /* The record's version, set by whoever fills it in. */
    int32_t ApiVersion;
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The number of frames. */
    int32_t NumFrames;
    /* The number of channels. */
    int32_t NumChannels;
    /* The sample rate. */
    float SampleRate;
} TAV_BroadcastAudio_OutputStreamInfo;

/* A new input stream that captures from the default microphone (or asks the source callback), processes and encodes
 * 20 ms packets; null for invalid options. Started with TAV_BroadcastAudio_StartInputStream. */
TAV_API TAV_HBroadcastAudioInputStream
TAV_BroadcastAudio_CreateNewInputStream(const TAV_BroadcastAudio_InputStreamOptions* Options);
/* Stops and frees an input stream. */
TAV_API TAV_EResult TAV_BroadcastAudio_DestroyInputStream(TAV_HBroadcastAudioInputStream Stream);
/* Changes the settings of the input stream's built-in encoder. */
TAV_API TAV_EResult TAV_BroadcastAudio_SetEncoderSettings(TAV_HBroadcastAudioInputStream Stream,
                                                          const TAV_BroadcastAudio_EncoderSettings* Settings);
/* The processing settings are fixed at creation: TAV_NotImplemented for valid arguments. */
TAV_API TAV_EResult TAV_BroadcastAudio_SetMicProcessingSettings(
    TAV_HBroadcastAudioInputStream Stream, const TAV_BroadcastAudio_MicProcessingSettings* Settings);
/* Writes the level of the latest input buffer in dB. */
TAV_API TAV_EResult TAV_BroadcastAudio_GetCurrentMicAmplitude(TAV_HBroadcastAudioInputStream Stream,
                                                              float* OutAmplitudeDb);
/* Writes the gain the processing applies now in dB. */
TAV_API TAV_EResult TAV_BroadcastAudio_GetCurrentGainLevel(TAV_HBroadcastAudioInputStream Stream, float* OutGainDb);
/* Writes the input stream's frames per buffer, channels and rate. */
TAV_API TAV_EResult TAV_BroadcastAudio_GetInputStreamInfo(TAV_HBroadcastAudioInputStream Stream,
                                                          TAV_BroadcastAudio_InputStreamInfo* OutInfo);
/* Starts capturing and encoding: the packet callback fires from then on. */
TAV_API TAV_EResult TAV_BroadcastAudio_StartInputStream(TAV_HBroadcastAudioInputStream Stream);
/* Stops capturing; the stream can be started again. */
TAV_API TAV_EResult TAV_BroadcastAudio_StopInputStream(TAV_HBroadcastAudioInputStream Stream);

/* A new output stream that decodes pushed packets and plays them (or hands them to the pull callback); null for
 * invalid options. */
TAV_API TAV_HBroadcastAudioOutputStream
TAV_BroadcastAudio_CreateNewOutputStream(const TAV_BroadcastAudio_OutputStreamOptions* Options);
/* Stops and frees an output stream. */
TAV_API TAV_EResult TAV_BroadcastAudio_DestroyOutputStream(TAV_HBroadcastAudioOutputStream Stream);
/* Hands one packet to the output stream, which holds three at a time; a full stream answers TAV_InvalidRequest (push
 * again later). */
TAV_API TAV_EResult TAV_BroadcastAudio_PushPacketToOutputStream(TAV_HBroadcastAudioOutputStream Stream,
                                                                const TAV_BroadcastAudio_Packet* Packet);
/* Writes the output stream's frames per buffer, channels and rate. */
TAV_API TAV_EResult TAV_BroadcastAudio_GetOutputStreamInfo(TAV_HBroadcastAudioOutputStream Stream,
                                                           TAV_BroadcastAudio_OutputStreamInfo* OutInfo);
/* Starts decoding and playing (or pulling) the pushed packets. */
TAV_API TAV_EResult TAV_BroadcastAudio_StartOutputStream(TAV_HBroadcastAudioOutputStream Stream);
/* Stops playing; the stream can be started again. */
TAV_API TAV_EResult TAV_BroadcastAudio_StopOutputStream(TAV_HBroadcastAudioOutputStream Stream);

#endif /* TAV_BROADCASTAUDIO_H */
