/// \file The output platform core: one output stream with its ring of rendered buffers between the render thread
/// and the device, the render loop, the silent null device, underrun reports and the fade gain.
#pragma once

#include "Audio/Mixer/MixerTypes.h"
#include "Audio/SignalProcessing/SampleRing.h"
#include "Core/Containers/Callable.h"
#include "Core/Names/InternedName.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformThread.h"

#include <atomic>
#include <mutex>

class FSyncEvent;

// Rendered buffers on their way to the device. The render thread fills, the device thread pops.
struct FMixerOutputBuffer
{
    IMixerSource* Source = nullptr;
    FByteRingBuffer Ring;
    TArray<float> RenderBuffer;
    TArray<uint8> PopBuffer;
    TArray<uint8> Int16Buffer;
    EMixerSampleFormat Format = EMixerSampleFormat::Unspecified;

    void Init(IMixerSource* InSource, int32 NumSamples, int32 NumBuffers, EMixerSampleFormat InFormat);
    // False without rendering when the ring has no room for one more whole buffer.
    bool FillNextBuffer();
    // PopBuffer zeroed, then as much of the next buffer as the ring holds: the bytes popped.
    int32 PopIntoPopBuffer();
};

// The silent device: calls Callback every Period seconds on a grid, on "AudioMixerNullCallbackThread".
class FNullDeviceTicker final : public FThreadRunnable
{
public:
    TAV_SDK_HEAP_OBJECT

    FNullDeviceTicker(TCallable<void()>&& InCallback, float InPeriod);
    ~FNullDeviceTicker() override;
    uint32_t Run() override;
    float GetPeriod() const { return Period; }

private:
    TCallable<void()> Callback;
    float Period;
    std::atomic<bool> bStopRequested{false};
    FPlatformThread* Thread = nullptr;
};

// A mixer module offers a platform factory.
class FAudioMixerModule : public FModuleInterface
{
public:
    virtual class AudioMixerPlatformInterface* CreateAudioMixerPlatform() { return nullptr; }
};

class AudioMixerPlatformInterface : public FThreadRunnable, public FSingleThreadTicker, public FDeviceChangeListener
{
public:
    TAV_SDK_HEAP_OBJECT

    AudioMixerPlatformInterface();
    ~AudioMixerPlatformInterface() override;

    // Runnable.
    bool Init() override { return true; }
    uint32_t Run() override { return RunInternal(); }
    void Stop() override {}
    void Exit() override {}
    FSingleThreadTicker* GetSingleThreadTicker() override { return this; }
    // No-thread mode: fills the ring while running and mixing.
    void Tick() override;

    virtual bool InitDevice() = 0;
    virtual void SetCommunicationsMode(bool) {}
    virtual bool CheckDeviceSwap() { return false; }
    virtual void ResumeAfterDeviceSwap() {}
    virtual bool TeardownDevice() = 0;
    virtual bool IsDeviceInitialized() const = 0;
    virtual bool RegisterUser(const FWideString&) { return true; }
    virtual bool UnregisterUser(const FWideString&) { return true; }
    virtual bool CountOutputDevices(uint32& OutCount)
    {
        OutCount = 1;
        return true;
    }
    virtual bool DescribeOutputDevice(uint32 Index, FMixerDeviceInfo& OutInfo) = 0;
    virtual FWideString GetDeviceNameText() const { return DeviceNameText; }
    // The first device whose Name contains Text (ASCII case ignored), else -1.
    virtual int32 FindOutputDeviceIndex(const FWideString& Text);
    virtual void GetDefaultStreamSettings(int32 OutSettings[5]) = 0;
    virtual bool DefaultOutputDeviceIndex(uint32& OutIndex)
    {
        OutIndex = 0;
        return true;
    }
    virtual bool OpenStream(const FMixerOpenParams& Params) = 0;
    virtual bool CloseStream() = 0;
    virtual bool StartAudioStream() = 0;
    virtual bool StopAudioStream() = 0;
    virtual bool MoveStreamToDevice(const FWideString&) { return true; }
    virtual FMixerDeviceInfo GetCurrentDeviceInfo() const = 0;
    virtual void SubmitBuffer(const uint8*) {}
    virtual FInternedName GetRuntimeFormat() = 0;
    virtual uint32 AdjustFrameCount(uint32 Frames) { return Frames; }
    // The periodic hook: once per wake of the render loop.
    virtual void OnHardwareUpdate() {}

    void BeginFadeIn();
    // Ramps to silence on the next buffer and waits up to 2000 ms for it.
    void FadeOutAndWait();
    uint32 RunInternal();

    // Device thread: hands the next buffer to the device; never blocks.
    void SupplyNextBuffer();
    void StartRunningNullDevice();
    void StopRunningNullDevice();
    void StopRenderLoop();

    // The process-wide underrun counts (also for tests).
    static int32 GetTotalUnderruns();

    FMixerStreamInfo AudioStreamInfo;
    FMixerOpenParams OpenStreamParams;
    FMixerOutputBuffer OutputBuffer;
    bool bUnderrunWarned = false;
    FPlatformThread* RenderThread = nullptr;
    FSyncEvent* AudioRenderEvent = nullptr;
    std::recursive_mutex AudioRenderLock;
    std::atomic<int32> bDeviceSwapInProgress{0};
    FSyncEvent* FadeOutEvent = nullptr;
    // Set by the owner's thread, read by the render thread's fade.
    std::atomic<float> FadeVolume{0.0f};
    float FadeCurrent = 0.0f;
    float FadeStart = 0.0f;
    float FadeLastTarget = 0.0f;
    float FadeStep = 0.0f;
    bool bFadeJump = false;
    FWideString DeviceNameText;
    FWideString LastError{u"None"};
    std::atomic<int32> bPerformingFade{1};
    std::atomic<int32> bFadedOut{0};
    std::atomic<int32> bMixingEnabled{0};
    std::atomic<int32> bDeviceSwapRequested{0};
    std::atomic<int32> bNullDeviceRunning{0};
    std::atomic<int32> bStreamStarted{0};
    FNullDeviceTicker* NullDevice = nullptr;
    // Raised by every fade request, so that a buffer being faded meanwhile does not undo the request.
    std::atomic<uint32> FadeRequests{0};

protected:
    void ApplyFade(uint8* Buffer, int32 Bytes);
};
