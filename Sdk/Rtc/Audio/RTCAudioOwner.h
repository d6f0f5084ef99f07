/// \file What a room's recorder, renderer and streams need of the room audio channel that owns them: its status
/// records, volumes, requested devices, echo-cancellation settings, listener lists, conference key, log suffix, and
/// the calls they make back into it. The channel creates and owns every record here; the audio threads read only the
/// atomic fields, the status blocks and the listener snapshots.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/Conference.h"
#include "Sdk/Rtc/Analytics/RTCAudioInputMetrics.h"
#include "Sdk/Rtc/Async/RTCAsyncFuture.h"
#include "Sdk/Rtc/Audio/RTCAudioTypes.h"

#include "tav_result.h"

#include <atomic>
#include <mutex>

namespace LibRtc
{
class FAudioChannelManager;
}

namespace Vell::Tarnwick
{
class FRTCPlatform;
class IAudioRecorder;
class IAudioRenderer;

// The capture side of a room, as the channel's recorder proxy forwards it. Game thread, except that the works of
// the asynchronous operations run on the conference signalling thread.
class IAudioRecorder
{
public:
    virtual ~IAudioRecorder() = default;
    virtual void UpdateTransferring(ETransferringUpdate Update) = 0;
    virtual void WaitAllUpdateTransferringOperations() = 0;
    virtual bool IsUpdateTransferringInProgress() const = 0;
    // The found flag of a population of the requested device; an empty future for the kinds without devices.
    virtual FRTCAsyncFuture<bool> PopulateDeviceInfo() = 0;
    virtual void WaitAllPopulateOperations() = 0;
    virtual bool IsPopulateInProgress() const = 0;
    virtual void OnDevicesChanged() = 0;
    // The completion is called exactly once, on the game thread.
    virtual void UpdateOptions(const FWideString& DeviceId, bool bPlatformAEC,
                               TCallable<void(TAV_EResult)> Completion) = 0;
    virtual void SetVolume(float Volume) = 0;
    virtual void UpdateState(ERecorderState State) = 0;
    // Any thread: the game's frame for the conference.
    virtual TAV_EResult SendAudio(const FRTCAudioBuffer& Buffer) = 0;
    virtual bool IsInputAvailable() const = 0;
};

// The playback side of a room.
class IAudioRenderer
{
public:
    virtual ~IAudioRenderer() = default;
    virtual void UpdateTransferring(ETransferringUpdate Update) = 0;
    virtual void WaitAllUpdateTransferringOperations() = 0;
    virtual bool IsUpdateTransferringInProgress() const = 0;
    virtual FRTCAsyncFuture<bool> PopulateDeviceInfo() = 0;
    virtual void WaitAllPopulateOperations() = 0;
    virtual bool IsPopulateInProgress() const = 0;
    virtual void OnDevicesChanged() = 0;
    virtual void UpdateOptions(const FWideString& DeviceId, TCallable<void(TAV_EResult)> Completion) = 0;
    virtual void SetVolume(float Volume) = 0;
    virtual void UpdateState(ERendererState State) = 0;
};

class FRTCAudioTransferOwner
{
public:
    FRTCAudioTransferOwner() = default;
    virtual ~FRTCAudioTransferOwner() = default;
    FRTCAudioTransferOwner(const FRTCAudioTransferOwner&) = delete;
    FRTCAudioTransferOwner& operator=(const FRTCAudioTransferOwner&) = delete;

    // A weak reference to the channel itself, for the tasks posted to the game thread.
    virtual TWeakPointer<FRTCAudioTransferOwner> GetOwnerWeak() const = 0;
    virtual TWeakPointer<FRTCPlatform> GetPlatform() const = 0;
    // The recorder and renderer the channel currently holds (its proxies).
    virtual TSharedPointer<IAudioRecorder> GetRecorder() const = 0;
    virtual TSharedPointer<IAudioRenderer> GetRenderer() const = 0;
    // Whether the room's conference is connected.
    virtual bool IsConnected() const = 0;
    // The room's 16-byte conference key; fixed while the room lives (any thread).
    virtual LibRtc::FConferenceContext GetConferenceKey() const = 0;
    // The conference client's audio channel manager; null when the client has none (any thread).
    virtual TSharedPointer<LibRtc::FAudioChannelManager> GetAudioChannelManager() const = 0;
    // Ends every log line of the room; fixed while the room lives (any thread).
    virtual const char16_t* GetLogSuffix() const = 0;
    virtual void UpdateMuteStateAndReason() = 0;
    // Switches the conference's echo cancellation of the room.
    virtual void UpdateAEC(bool bEnabled) = 0;
    // The game's AudioInputState and AudioOutputState listeners, game thread.
    virtual void NotifyInputState(ERecorderState State) = 0;
    virtual void NotifyOutputState(ERendererState State) = 0;
    // A conference result as the game sees it.
    virtual TAV_EResult MapConferenceResult(int32 Code) const = 0;

    TSharedPointer<FAudioTransferStatus> InputStatus = MakeShared<FAudioTransferStatus>();
    TSharedPointer<FAudioTransferStatus> OutputStatus = MakeShared<FAudioTransferStatus>();
    TSharedPointer<FRTCAudioInputMetrics> InputMetrics = MakeShared<FRTCAudioInputMetrics>();
    // Empty means the default device. Written on the game thread under the lock, which readers on other threads
    // take (CopyRequestedDeviceId).
    FWideString RequestedInputDeviceId;
    FWideString RequestedOutputDeviceId;
    mutable std::mutex RequestedDeviceLock;
    std::atomic<float> InputVolume{50.0f};
    std::atomic<float> OutputVolume{50.0f};
    std::atomic<int32> AgcEnabled{0};
    // The engine's input streams have no platform echo cancellation on Linux.
    bool bPlatformAecAvailable = false;
    // 0 never set, 1 off, 2 on.
    std::atomic<int32> PlatformAecSetting{0};
    // Bit 0: the conference's echo cancellation may be switched; bit 1: platform AEC may be asked of the engine.
    uint32 AecCapabilities = 1;
    int32 AecKind = 1;
    // ERTCAudioStatus of the own audio: 1 AudioEnabled.
    std::atomic<int32> SendingStatus{1};
    FRTCAudioListenerList BeforeSendListeners;

    void SetRequestedDeviceId(FWideString& Which, const FWideString& Id)
    {
        const std::lock_guard<std::mutex> Guard(RequestedDeviceLock);
        Which = Id;
    }
    FWideString CopyRequestedDeviceId(const FWideString& Which) const
    {
        const std::lock_guard<std::mutex> Guard(RequestedDeviceLock);
        return Which;
    }
    FRTCAudioListenerList BeforeRenderListeners;
};
} // namespace Vell::Tarnwick
