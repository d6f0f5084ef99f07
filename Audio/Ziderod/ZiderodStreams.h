/// \file The engine's capture and render streams behind the TAV_Audio_* stream handles, and the channel conversion
/// they share with the broadcast streams.
#pragma once

#include "Audio/Capture/AudioCaptureStream.h"
#include "Audio/Mixer/AudioMixerPlatform.h"
#include "Audio/SignalProcessing/SampleRing.h"
#include "Core/Containers/Array.h"
#include "Core/Platform/GameCalls.h"

#include "tav_audio.h"

#include <mutex>

struct SRC_STATE_tag;

// Destination = min(D / S, 1) x (sum of the S source samples of the frame), for every destination channel.
void ConvertChannels(const float* Source, float* Destination, int32 Frames, int32 SourceChannels,
                     int32 DestinationChannels);

// The linear converter of libsamplerate, made when first needed.
struct FAudioResampler
{
    float Ratio = -1.0f;
    SRC_STATE_tag* State = nullptr;
    int32 StateChannels = 0;
    ~FAudioResampler();
};

class FZiderodCaptureStream
{
public:
    TAV_SDK_HEAP_OBJECT

    FZiderodCaptureStream(const TAV_Audio_InputStreamOptions& Options, int32 InApiVersion);
    ~FZiderodCaptureStream();

    bool Start();
    void Stop();
    FCaptureStreamBase* GetCapture() const { return Capture.Get(); }

    // Capture thread.
    void OnCapture(const float* Samples, int32 Frames, int32 Channels, int32 Rate);

private:
    void OnStreamError();
    // A converter for a new input format (logged when libsamplerate refuses it).
    void ConfigureResampler(int32 Channels, int32 Rate);

    [[maybe_unused]] int32 ApiVersion;
    FCaptureStreamHolder Capture;
    bool bOpened = false;
    TArray<float> DeliveryBuffer;
    int32 RequestedChannels = 0;
    int32 FramesPerBuffer = 0;
    FSampleRingBuffer Ring;
    TGameFunction<TAV_Audio_OnInputBufferCallback> AudioCallback = nullptr;
    TGameFunction<TAV_Audio_OnStreamErrorCallback> ErrorCallback = nullptr;
    void* ClientData = nullptr;
    float MaxSampleRate = 0.0f;
    int32 OpenMode = 0;
    float LastSampleRate = 0.0f;
    int32 LastChannels = 0;
    TArray<float> ResampledBuffer;
    FAudioResampler Resampler;
};

class FZiderodRenderStream final : public IMixerSource
{
public:
    TAV_SDK_HEAP_OBJECT

    // Null when no platform could be made.
    static FZiderodRenderStream* Create(const TAV_Audio_OutputStreamOptions& Options, int32 InApiVersion);
    // Destroys now, or marks for destruction while streams are attached to this one.
    static void DestroyOrMark(FZiderodRenderStream* Stream);

    bool Start();
    void Stop();
    void GetInfo(TAV_Audio_OutputStreamInfo& OutInfo) const;

    void RenderNextBlock(TArray<float>& Buffer) override;
    void OnStreamShutdown() override {}

private:
    FZiderodRenderStream(const TAV_Audio_OutputStreamOptions& Options, int32 InApiVersion,
                         AudioMixerPlatformInterface* InPlatform);
    ~FZiderodRenderStream() override;
    void Construct(const TAV_Audio_OutputStreamOptions& Options);
    // Detaches from the parent (destroying a pending parent afterwards) or closes the own device stream.
    void Destroy();
    // False, writing nothing, when the stream has no format to render in.
    bool RenderOne(float* Output, int32 Count);
    void StopDevice();
    bool AnyChildPlaying(const FZiderodRenderStream* Except) const;

    [[maybe_unused]] int32 ApiVersion;
    TGameFunction<TAV_Audio_OnRenderBufferCallback> RenderCallback = nullptr;
    void* ClientData = nullptr;
    AudioMixerPlatformInterface* Platform = nullptr;
    FMixerOpenParams OpenParams;
    FMixerDeviceInfo DeviceInfo;
    TArray<float> AppBuffer;
    int32 AppChannels = 0;
    int32 FramesPerBuffer = 0;
    int32 OpenMode = 0;
    int32 ShareKey = 0;
    bool bOpened = false;
    FZiderodRenderStream* Parent = nullptr;
    TArray<FZiderodRenderStream*> Children;
    bool bDeviceStarted = false;
    bool bPendingDestroy = false;
    bool bPlaying = false;
    mutable std::recursive_mutex Lock;
    TArray<float> MixBuffer;
    TArray<float> TempBuffer;
    FSampleRingBuffer Ring;
};
