/// \file The streams a recorder or renderer opens: the engine capture stream, the manual capture flag, the engine
/// playback stream and the manual playback thread; the stream groups that let playback streams on one device share
/// the engine's device stream; and the support routines of the frames they carry. Start, Stop and destruction run
/// on the audio engine's thread (the conference signalling thread); the engine calls AudioInput and AudioOutput on
/// its capture and render threads, which touch the recorder and renderer only through posted game-thread tasks.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Platform/PlatformThread.h"
#include "LibRtc/Core/MediaFrames.h"
#include "Sdk/Rtc/Audio/RTCAudioOwner.h"

#include "tav_audio.h"

#include <atomic>

namespace Vell::Tarnwick
{
class FRTCPlatform;

// Posts Work as the named game-thread task (deferred, discardable); dropped when the platform is gone.
void PostRTCAudioGameThreadTask(const TWeakPointer<FRTCPlatform>& Platform, const char16_t* TaskName,
                                TCallable<void()> Work);

// The conference client's guards, then PushFrame on the room's own audio channel; its code unchanged. Any thread.
int32 PushCapturedFrame(const FRTCAudioTransferOwner& Owner, const LibRtc::FAudioFrame& Frame);
// PopFrame on the room's mixed audio behind the same guards; OutCount is the samples written.
int32 PopMixedFrame(const FRTCAudioTransferOwner& Owner, const LibRtc::FAudioFrame& Frame, int32& OutCount);

// Runs Work on the audio engine's thread (the conference signalling thread) and waits for it: inline when already
// there, or when that thread is not running (the engine calls then fail and log).
void RunOnAudioEngineThread(TCallable<void()> Work);

// The result's name for "ResultCode=[%s]".
const char16_t* RTCAudioResultName(TAV_EResult Result, TArray<char16_t>& Storage);

// Output streams on one device (ids compared by DeviceIdEquals) share one group, whose id is the engine's ShareKey.
// Ids count from 1 again once every group is gone. Any thread.
class FAudioStreamGroup
{
public:
    FAudioStreamGroup(FWideString InDeviceId, uint32 InGroupId) : DeviceId(std::move(InDeviceId)), GroupId(InGroupId) {}
    ~FAudioStreamGroup();
    FAudioStreamGroup(const FAudioStreamGroup&) = delete;
    FAudioStreamGroup& operator=(const FAudioStreamGroup&) = delete;

    static TSharedPointer<FAudioStreamGroup> GetOrCreate(const FWideString& DeviceId);
    uint32 GetGroupId() const { return GroupId; }

private:
    FWideString DeviceId;
    uint32 GroupId;
};

class IAudioInputStream
{
public:
    virtual ~IAudioInputStream() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual void SetPlatformAEC(bool bEnable) = 0;
};

class IAudioOutputStream
{
public:
    virtual ~IAudioOutputStream() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
};

class FZiderodInputStream final : public IAudioInputStream, public TSharedSelf<FZiderodInputStream>
{
public:
    // Opens the engine stream (not started); the handle stays null when the engine refuses.
    FZiderodInputStream(FRTCAudioTransferOwner& InOwner, const FAudioDeviceSpec& Spec,
                        TSharedPointer<FInputActivityState> InActivity, TWeakPointer<IAudioRecorder> InOpener);
    ~FZiderodInputStream() override;

    bool Start() override;
    void Stop() override;
    void SetPlatformAEC(bool bEnable) override;
    bool HasEngineStream() const { return Handle != nullptr; }
    uint32 GetSampleRate() const { return SampleRate; }

    // The engine's callbacks, capture thread.
    static void AudioInput(const TAV_Audio_InputBufferInfo* Info);
    static void OnInputStreamError(const TAV_Audio_StreamErrorInfo* Info);

private:
    void ProcessInput(const TAV_Audio_InputBufferInfo& Info);
    void PostState(ERecorderState State);
    void PostTransferringFailure();

    TAV_HAudioInputStream Handle = nullptr;
    FRTCAudioTransferOwner& Owner;
    TWeakPointer<FRTCAudioTransferOwner> OwnerWeak;
    TWeakPointer<FRTCPlatform> Platform;
    TWeakPointer<IAudioRecorder> Opener;
    uint32 SampleRate = 0;
    uint8 bStarted = 0;
    std::atomic<int32> FailedPushes{0};
    std::atomic<int32> Running{0};
    TSharedPointer<FInputActivityState> Activity;
    // Capture thread only; sized for the largest 10 ms frame at open so a frame allocates nothing.
    TArray<float> Work;
    TArray<int16> Pcm;
};

// The manual recorder's stream: the game pushes frames itself, so this is only a running flag.
class FManualInputStream final : public IAudioInputStream
{
public:
    ~FManualInputStream() override { Stop(); }
    bool Start() override
    {
        Stop();
        Running.store(1);
        return Running.load() != 0;
    }
    void Stop() override { Running.store(0); }
    void SetPlatformAEC(bool) override {}
    bool IsRunning() const { return Running.load() != 0; }

private:
    std::atomic<int32> Running{0};
};

class FZiderodOutputStream final : public IAudioOutputStream, public TSharedSelf<FZiderodOutputStream>
{
public:
    FZiderodOutputStream(FRTCAudioTransferOwner& InOwner, const FAudioDeviceSpec& Spec,
                         TWeakPointer<IAudioRenderer> InOpener);
    ~FZiderodOutputStream() override;

    bool Start() override;
    void Stop() override;
    bool HasEngineStream() const { return Handle != nullptr; }
    uint32 GetGroupId() const { return Group ? Group->GetGroupId() : 0; }

    // The engine's render callback, render thread.
    static void AudioOutput(const TAV_Audio_RenderBufferInfo* Info);

private:
    void Render(const TAV_Audio_RenderBufferInfo& Info);

    TAV_HAudioOutputStream Handle = nullptr;
    FRTCAudioTransferOwner& Owner;
    TWeakPointer<FRTCAudioTransferOwner> OwnerWeak;
    TWeakPointer<FRTCPlatform> Platform;
    TWeakPointer<IAudioRenderer> Opener;
    uint32 SampleRate = 0;
    std::atomic<int32> FailedPops{0};
    std::atomic<int32> Running{0};
    TSharedPointer<FAudioStreamGroup> Group;
    // Render thread only.
    TArray<int16> Pcm;
    TArray<float> Work;
};

// The manual renderer's stream: "ManualAudioReceiving Thread" pops a 10 ms frame of 2 channels at 48000 Hz every
// 10 ms (on an absolute schedule) and hands it to the AudioBeforeRender listeners only.
class FManualOutputStream final : public IAudioOutputStream
{
public:
    explicit FManualOutputStream(FRTCAudioTransferOwner& InOwner) : Receiver(*this), Owner(InOwner) {}
    ~FManualOutputStream() override;

    bool Start() override;
    // Returns once the thread has ended.
    void Stop() override;

    static constexpr uint32 SampleRate = 48000;
    static constexpr uint32 Channels = 2;

private:
    // The thread's runnable: Stop and Exit do nothing, the flag ends the loop.
    struct FReceiver final : FThreadRunnable
    {
        explicit FReceiver(FManualOutputStream& InStream) : Stream(InStream) {}
        uint32_t Run() override { return Stream.Receive(); }
        FManualOutputStream& Stream;
    };
    uint32_t Receive();

    FReceiver Receiver;
    FPlatformThread* Thread = nullptr;
    std::atomic<int32> Running{0};
    FRTCAudioTransferOwner& Owner;
};
} // namespace Vell::Tarnwick
