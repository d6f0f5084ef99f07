/// \file The broadcast input stream: microphone audio (or a source callback's) through the microphone processing,
/// encoded in 20 ms opus frames or by the application's encoder, handed out as packets.
#pragma once

#include "Audio/Capture/AudioCaptureStream.h"
#include "Audio/Mixer/AudioMixerPlatform.h"
#include "Audio/SignalProcessing/AdaptiveSpectrumFilter.h"
#include "Audio/SignalProcessing/LevelGate.h"
#include "Audio/SignalProcessing/SampleRing.h"
#include "Core/Containers/Array.h"
#include "Core/Platform/GameCalls.h"

#include "tav_broadcastaudio.h"

#include <atomic>
#include <mutex>

struct OpusEncoder;

// The defaults of the settings records.
TAV_BroadcastAudio_EncoderSettings DefaultEncoderSettings();
TAV_BroadcastAudio_MicProcessingSettings DefaultMicProcessingSettings();

// Gate, automatic or fixed gain and the optional mono downmix through the adaptive spectrum filter.
class FMicProcessor
{
public:
    FMicProcessor(int32 InApiVersion, void* InClientData, int32 InSampleRate, int32 InFramesPerBuffer,
                  int32 InNumChannels, TGameFunction<TAV_BroadcastAudio_OnBufferCallback> InProcessCallback,
                  const TAV_BroadcastAudio_MicProcessingSettings& InSettings);

    // In place; may lower Frames (gate) and Channels (downmix). Frames 0: nothing left to encode.
    void Process(float* Samples, int32& Frames, int32& Channels);

    const TAV_BroadcastAudio_MicProcessingSettings& GetSettings() const { return Settings; }
    // Written on the processing thread, read by the reporting exports.
    std::atomic<float> CurrentGain{1.0f};
    std::atomic<float> Level{0.0f};

private:
    [[maybe_unused]] int32 ApiVersion;
    void* ClientData;
    int32 SampleRate;
    int32 FramesPerBuffer;
    [[maybe_unused]] int32 NumChannels;
    TAV_BroadcastAudio_MicProcessingSettings Settings;
    TGameFunction<TAV_BroadcastAudio_OnBufferCallback> ProcessCallback;
    float FixedGain;
    FLevelGate Gate;
    TArray<float> GainHistory;
    int32 HistoryIndex = 0;
    float HistorySum = 0.0f;
    std::recursive_mutex HistoryLock;
    float TargetLevel;
    float AutoGain = 1.0f;
    float MinGain = 0.01f;
    float MaxGain = 2.0f;
    FAdaptiveSpectrumFilter Filter;
};

class FZiderodBroadcastInputStream
{
public:
    TAV_SDK_HEAP_OBJECT

    FZiderodBroadcastInputStream(const TAV_BroadcastAudio_InputStreamOptions& Options, int32 InApiVersion);
    ~FZiderodBroadcastInputStream();

    bool HasEncoder() const { return bUsableFormat && (bCustomEncoder || Encoder != nullptr); }
    void Start();
    void Stop();
    void SetEncoderSettings(const TAV_BroadcastAudio_EncoderSettings& NewSettings);
    void GetInfo(TAV_BroadcastAudio_InputStreamInfo& OutInfo);
    float GetLevel() const { return Processor.Level.load(); }
    float GetGain() const { return Processor.CurrentGain.load(); }

    // Capture thread or timer thread. Null samples: they are already in the work buffer.
    void ProcessBlock(int32 Frames, int32 Channels, const float* Samples);

private:
    void SourceCycle();
    // The encoder's control calls in order; false at the first refusal.
    bool ApplySettings(const TAV_BroadcastAudio_EncoderSettings& Values);

    [[maybe_unused]] int32 ApiVersion;
    FCaptureStreamHolder Capture;
    void* ClientData;
    bool bCustomEncoder;
    TAV_BroadcastAudio_EncoderSettings Settings;
    // The game's own encoder: its data and its two functions.
    void* EncoderData = nullptr;
    TGameFunction<TAV_BroadcastAudio_CodecInitCallback> EncoderInit;
    TGameFunction<TAV_BroadcastAudio_EncodeCallback> Encode;
    TArray<uint8> EncoderMemory;
    OpusEncoder* Encoder = nullptr;
    std::recursive_mutex Lock;
    TArray<float> FramePcm;
    TArray<float> WorkBuffer;
    TArray<uint8> PacketBuffer;
    float SampleRate;
    int32 FramesPerBuffer;
    int32 NumChannels;
    // The channel count the encoder takes: 1 behind the spectrum filter's downmix.
    int32 EncodeChannels;
    FMicProcessor Processor;
    TGameFunction<TAV_BroadcastAudio_OnBufferCallback> SourceCallback;
    TGameFunction<TAV_BroadcastAudio_OnPacketCallback> PacketCallback;
    FNullDeviceTicker* Timer = nullptr;
    FSampleRingBuffer Ring;
    int32 FrameSamples = 0;
    bool bUsableFormat = false;
};
