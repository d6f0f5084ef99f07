/// \file The recorders and renderers of a room: the stub, engine-device and manual kinds behind IAudioRecorder and
/// IAudioRenderer. Requests are made on the game thread; their works (stream start and stop, device population,
/// option application) run on the conference signalling thread, which is the audio engine's thread, through named
/// preemptive schedulers; states come back as game-thread tasks ("UpdateRecorderState", "UpdateRendererState").
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Sdk/Rtc/Async/RTCAsyncSchedulers.h"
#include "Sdk/Rtc/Audio/RTCAudioOwner.h"
#include "Sdk/Rtc/Audio/RTCAudioStreams.h"

#include <atomic>

namespace Vell::Tarnwick
{
// The completion of one UpdateOptions call: called exactly once, when its last step lets go, with the last error
// a step stored; TAV_Canceled when a step ended unrun or the recorder or renderer is gone by then.
class FAudioOptionsCompletion
{
public:
    FAudioOptionsCompletion(TCallable<void(TAV_EResult)> InCompletion, TCallable<bool()> InIsAlive)
        : Completion(std::move(InCompletion)), IsAlive(std::move(InIsAlive))
    {
    }
    ~FAudioOptionsCompletion();
    void Store(TAV_EResult Code)
    {
        if (Code != TAV_Success)
            Result.store(int32(Code));
    }

private:
    TCallable<void(TAV_EResult)> Completion;
    TCallable<bool()> IsAlive;
    std::atomic<int32> Result{0};
};

// One asynchronous step's share of a completion; released without a report it stores TAV_Canceled.
class FAudioOptionsStep
{
public:
    TAV_BITWISE_RELOCATABLE;
    explicit FAudioOptionsStep(TSharedPointer<FAudioOptionsCompletion> InGroup) : Group(std::move(InGroup)) {}
    FAudioOptionsStep(FAudioOptionsStep&& Other) noexcept = default;
    FAudioOptionsStep& operator=(FAudioOptionsStep&&) = delete;
    FAudioOptionsStep(const FAudioOptionsStep&) = delete;
    ~FAudioOptionsStep()
    {
        if (Group && !bReported)
            Group->Store(TAV_Canceled);
    }
    void Report(TAV_EResult Code)
    {
        if (Group)
            Group->Store(Code);
        bReported = true;
    }

private:
    TSharedPointer<FAudioOptionsCompletion> Group;
    bool bReported = false;
};

class FBaseAudioRecorder : public IAudioRecorder, public TSharedSelf<FBaseAudioRecorder>
{
public:
    explicit FBaseAudioRecorder(FRTCAudioTransferOwner& InOwner);
    ~FBaseAudioRecorder() override;

    void UpdateTransferring(ETransferringUpdate Update) override;
    void WaitAllUpdateTransferringOperations() override { UpdateRecording.WaitImpl(); }
    bool IsUpdateTransferringInProgress() const override { return UpdateRecording.IsRunning(); }
    FRTCAsyncFuture<bool> PopulateDeviceInfo() override { return FRTCAsyncFuture<bool>(); }
    void WaitAllPopulateOperations() override {}
    bool IsPopulateInProgress() const override { return false; }
    void OnDevicesChanged() override {}
    void UpdateOptions(const FWideString& DeviceId, bool bPlatformAEC,
                       TCallable<void(TAV_EResult)> Completion) override;
    void SetVolume(float Volume) override { Owner.InputVolume.store(Volume); }
    void UpdateState(ERecorderState State) override;
    TAV_EResult SendAudio(const FRTCAudioBuffer&) override { return TAV_InvalidState; }

protected:
    virtual TSharedPointer<IAudioInputStream> CreateStream() = 0;
    // Signalling thread.
    void UpdateRecordingSync(ETransferringUpdate Update);
    ERecorderState RestartRecordingSync();
    TOptionalValue<ERecorderState> StopRecordingSync();
    void InterruptRecordingSync();
    bool ClearStream();
    void PostState(ERecorderState State);
    void UpdateOptionsBase(const FWideString& DeviceId, bool bPlatformAEC,
                           const TSharedPointer<FAudioOptionsCompletion>& Group);
    TSharedPointer<FAudioOptionsCompletion> MakeCompletion(TCallable<void(TAV_EResult)> Completion);

    FRTCAudioTransferOwner& Owner;
    TWeakPointer<FRTCPlatform> Platform;
    // Read by SendAudio on the game's thread.
    std::atomic<bool> bRecordingRequested{false};
    TSharedPointer<IAudioInputStream> Stream;
    TAsyncPreemptiveScheduler<FRTCAsyncEmpty> UpdateRecording;
    TAsyncPreemptiveScheduler<FRTCAsyncEmpty> SetPlatformAecTask;
};

class FStubAudioRecorder final : public FBaseAudioRecorder
{
public:
    using FBaseAudioRecorder::FBaseAudioRecorder;
    void UpdateTransferring(ETransferringUpdate) override {}
    void WaitAllUpdateTransferringOperations() override {}
    bool IsUpdateTransferringInProgress() const override { return false; }
    bool IsInputAvailable() const override { return false; }

protected:
    TSharedPointer<IAudioInputStream> CreateStream() override;
};

class FManualAudioRecorder final : public FBaseAudioRecorder
{
public:
    using FBaseAudioRecorder::FBaseAudioRecorder;
    // Refuses a frame whose pointer, channels (1, 2), rate (8000..48000) or size (1 to rate/10 frames) is wrong.
    TAV_EResult SendAudio(const FRTCAudioBuffer& Buffer) override;
    bool IsInputAvailable() const override { return true; }

protected:
    TSharedPointer<IAudioInputStream> CreateStream() override;
};

class FZiderodAudioRecorder final : public FBaseAudioRecorder
{
public:
    explicit FZiderodAudioRecorder(FRTCAudioTransferOwner& InOwner);
    ~FZiderodAudioRecorder() override;

    // The found flag of a population of the requested device.
    FRTCAsyncFuture<bool> PopulateDeviceInfo() override;
    void WaitAllPopulateOperations() override { Populate.WaitImpl(); }
    bool IsPopulateInProgress() const override { return Populate.IsRunning(); }
    void OnDevicesChanged() override;
    void UpdateOptions(const FWideString& DeviceId, bool bPlatformAEC,
                       TCallable<void(TAV_EResult)> Completion) override;
    void SetVolume(float Volume) override;
    bool IsInputAvailable() const override;

protected:
    TSharedPointer<IAudioInputStream> CreateStream() override;

private:
    FRTCScheduledTaskRequest<bool> PopulateRequest(const char16_t* TokenName);
    void RequestOptionsTask(FAudioOptionsStep Step);
    void OnDevicesChangedSync();
    void UpdateOptionsSync(bool bDeviceChanged);
    void SetDeviceAvailable(bool bFound);

    std::atomic<int32> DeviceAvailable{0};
    // A device change not yet taken by an options run: a later request pre-empting the run must not lose it.
    std::atomic<bool> bDeviceChangePending{false};
    TAsyncPreemptiveScheduler<bool> Populate;
    TAsyncPreemptiveScheduler<FRTCAsyncEmpty> DevicesChangedTask;
    TAsyncPreemptiveScheduler<FRTCAsyncEmpty> OptionsTask;
    TSharedPointer<FInputActivityState> Activity = MakeShared<FInputActivityState>();
    FAudioDeviceSpec LastUsed;
};

class FBaseAudioRenderer : public IAudioRenderer, public TSharedSelf<FBaseAudioRenderer>
{
public:
    explicit FBaseAudioRenderer(FRTCAudioTransferOwner& InOwner);
    ~FBaseAudioRenderer() override;

    void UpdateTransferring(ETransferringUpdate Update) override;
    void WaitAllUpdateTransferringOperations() override { UpdateRendering.WaitImpl(); }
    bool IsUpdateTransferringInProgress() const override { return UpdateRendering.IsRunning(); }
    FRTCAsyncFuture<bool> PopulateDeviceInfo() override { return FRTCAsyncFuture<bool>(); }
    void WaitAllPopulateOperations() override {}
    bool IsPopulateInProgress() const override { return false; }
    void OnDevicesChanged() override {}
    void UpdateOptions(const FWideString& DeviceId, TCallable<void(TAV_EResult)> Completion) override;
    void SetVolume(float Volume) override { Owner.OutputVolume.store(Volume); }
    void UpdateState(ERendererState State) override;

protected:
    virtual TSharedPointer<IAudioOutputStream> CreateStream() = 0;
    void UpdateRenderingSync(ETransferringUpdate Update);
    ERendererState RestartRenderingSync();
    TOptionalValue<ERendererState> StopRenderingSync();
    bool ClearStream();
    void PostState(ERendererState State);

    FRTCAudioTransferOwner& Owner;
    TWeakPointer<FRTCPlatform> Platform;
    bool bRenderingRequested = false;
    TSharedPointer<IAudioOutputStream> Stream;
    TAsyncPreemptiveScheduler<FRTCAsyncEmpty> UpdateRendering;
};

class FStubAudioRenderer final : public FBaseAudioRenderer
{
public:
    using FBaseAudioRenderer::FBaseAudioRenderer;
    void UpdateTransferring(ETransferringUpdate) override {}
    void WaitAllUpdateTransferringOperations() override {}
    bool IsUpdateTransferringInProgress() const override { return false; }

protected:
    TSharedPointer<IAudioOutputStream> CreateStream() override;
};

class FManualAudioRenderer final : public FBaseAudioRenderer
{
public:
    using FBaseAudioRenderer::FBaseAudioRenderer;

protected:
    TSharedPointer<IAudioOutputStream> CreateStream() override;
};

class FZiderodAudioRenderer final : public FBaseAudioRenderer
{
public:
    explicit FZiderodAudioRenderer(FRTCAudioTransferOwner& InOwner);
    ~FZiderodAudioRenderer() override;

    FRTCAsyncFuture<bool> PopulateDeviceInfo() override;
    void WaitAllPopulateOperations() override { Populate.WaitImpl(); }
    bool IsPopulateInProgress() const override { return Populate.IsRunning(); }
    void OnDevicesChanged() override;
    void UpdateOptions(const FWideString& DeviceId, TCallable<void(TAV_EResult)> Completion) override;

protected:
    TSharedPointer<IAudioOutputStream> CreateStream() override;

private:
    FRTCScheduledTaskRequest<bool> PopulateRequest(const char16_t* TokenName);
    void RequestOptionsTask(FAudioOptionsStep Step);
    void OnDevicesChangedSync();
    void UpdateOptionsSync(bool bDeviceChanged);

    // A device change not yet taken by an options run: a later request pre-empting the run must not lose it.
    std::atomic<bool> bDeviceChangePending{false};
    TAsyncPreemptiveScheduler<bool> Populate;
    TAsyncPreemptiveScheduler<FRTCAsyncEmpty> DevicesChangedTask;
    TAsyncPreemptiveScheduler<FRTCAsyncEmpty> OptionsTask;
    FAudioDeviceSpec LastUsed;
};

// A recorder or renderer of the kind, made shared.
TSharedPointer<IAudioRecorder> MakeAudioRecorder(ERTCAudioDeviceMode Mode, FRTCAudioTransferOwner& Owner);
TSharedPointer<IAudioRenderer> MakeAudioRenderer(ERTCAudioDeviceMode Mode, FRTCAudioTransferOwner& Owner);
} // namespace Vell::Tarnwick
