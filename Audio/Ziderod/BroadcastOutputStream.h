/// \file The broadcast output stream: pushed packets decoded by opus or by the application's decoder, played through
/// the process-wide broadcast mixer or handed to a pull callback on a timer.
#pragma once

#include "Audio/Mixer/AudioMixerPlatform.h"
#include "Audio/SignalProcessing/AudioTap.h"
#include "Audio/SignalProcessing/SampleRing.h"
#include "Core/Containers/Array.h"
#include "Core/Platform/GameCalls.h"

#include "tav_broadcastaudio.h"

#include <atomic>
#include <mutex>

struct OpusDecoder;
class FZiderodRenderStream;

// Four slots, so at most three packets wait. One producer (the initialising thread), one consumer (the fetcher).
struct FBroadcastPacketRing
{
    TAV_SDK_HEAP_OBJECT

    static constexpr int32 SlotCount = 4;
    TArray<uint8> Slots[SlotCount];
    int32 Lengths[SlotCount] = {};
    std::atomic<int32> ReadIndex{0};
    std::atomic<int32> WriteIndex{0};

    explicit FBroadcastPacketRing(int32 Reserve);
    bool IsEmpty() const { return ReadIndex.load() == WriteIndex.load(); }
    // False when full.
    bool Push(const void* Data, int32 Length);
};

class FZiderodBroadcastOutputStream
{
public:
    TAV_SDK_HEAP_OBJECT

    FZiderodBroadcastOutputStream(const TAV_BroadcastAudio_OutputStreamOptions& Options, int32 InApiVersion);
    ~FZiderodBroadcastOutputStream();

    void Start();
    void Stop();
    bool PushPacket(const void* Data, int32 Length);
    void GetInfo(TAV_BroadcastAudio_OutputStreamInfo& OutInfo) const;
    // Frames x Channels samples of decoded audio (zeros where there is none) into Destination.
    void Fetch(float* Destination, int32 Frames, int32 Channels);

private:
    void DecodeStep();
    void PullCycle();
    void MapChannels(const float* Source, float* Destination, int32 Frames, int32 Channels);

    int32 ApiVersion;
    void* ClientData;
    TGameFunction<TAV_BroadcastAudio_OnBufferCallback> PullCallback;
    TGameFunction<TAV_BroadcastAudio_OnBufferCallback> DecodedCallback;
    bool bCustomDecoder;
    // The game's own decoder: its data and its two functions.
    void* DecoderData = nullptr;
    TGameFunction<TAV_BroadcastAudio_CodecInitCallback> DecoderInit;
    TGameFunction<TAV_BroadcastAudio_DecodeCallback> Decode;
    TArray<float> DecodeBuffer;
    TArray<float> MapBuffer;
    TArray<float> Gains;
    int32 GainsPair = -1;
    TArray<uint8> DecoderMemory;
    OpusDecoder* Decoder = nullptr;
    std::atomic<int32> bStopDecoding{0};
    bool bStarted = false;
    FNullDeviceTicker* Timer = nullptr;
    TArray<float> PullBuffer;
    int32 FramesPerBuffer;
    int32 NumChannels;
    float SampleRate;
    FBroadcastPacketRing* Packets = nullptr;
    FSampleRingBuffer Decoded;
    std::atomic<int32> RunningCount{0};
};

// One per process: mixes the playing output streams into one render stream on the default output device and feeds
// a mono copy of the mix to its tap inputs.
class FBroadcastMixer
{
public:
    TAV_SDK_HEAP_OBJECT

    static FBroadcastMixer& Get();

    void AddStream(FZiderodBroadcastOutputStream* Stream);
    void RemoveStream(FZiderodBroadcastOutputStream* Stream);
    // Render thread of the render stream.
    void Render(float* Output, int32 Frames, int32 Channels);
    // Feeds Output with the mono mix from the next buffer on.
    void AddTapOutput(TSharedPointer<FAudioTapOutput> Output);
    // Tests: whether the render stream exists.
    bool HasRenderStream();

private:
    struct FEntry
    {
        TAV_SDK_HEAP_OBJECT
        std::recursive_mutex EntryLock;
        FZiderodBroadcastOutputStream* Stream = nullptr;
        float CurrentGain = 1.0f;
        float TargetGain = 1.0f;
    };
    struct FPending
    {
        TAV_BITWISE_RELOCATABLE;
        FZiderodBroadcastOutputStream* Stream;
        float Gain;
    };

    FBroadcastMixer();
    void Merge();

    TArray<FPending> PendingStreams;
    TArray<FEntry*> Entries;
    std::recursive_mutex Lock;
    int32 ActiveCount = 0;
    FAudioTapInputList TapInputs;
    std::recursive_mutex TapLock;
    FZiderodRenderStream* RenderStream = nullptr;
    TArray<float> MixTemp;
};
