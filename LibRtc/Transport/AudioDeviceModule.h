/// \file FAudioDeviceModule: the conference client's device module. It opens no device and runs no thread: the
/// audio channels push captured 10 ms frames into the registered transport and pull playout frames out of it.
#pragma once

#include "LibRtc/Core/MediaFrames.h"
#include "LibRtc/WebRtc/AudioDevice.h"

#include <atomic>
#include <shared_mutex>

namespace LibRtc
{
// The connection factory drives the interface from its threads; the two frame paths run on the game's audio
// threads, each under its own lock taken shared, so capture and playout never wait for each other. Replacing the
// transport takes both locks exclusively (capture first). The state flags are atomics: the frame paths read them
// while the factory's threads write them.
class FAudioDeviceModule final : public FAudioDeviceModuleInterface
{
public:
    FAudioDeviceModule(bool bEchoCancellation, bool bGainControl, bool bNoiseSuppression, bool bKeyPressed);
    ~FAudioDeviceModule() override;

    void AddRef() const override;
    ERtcRefRelease Release() const override;
    bool HasOneRef() const;

    int32_t ActiveAudioLayer(EAudioLayer* AudioLayer) const override;
    int32_t RegisterAudioCallback(FAudioTransport* Transport) override;
    int32_t Init() override { return 0; }
    int32_t Terminate() override { return 0; }
    bool Initialized() const override { return true; }
    int16_t PlayoutDevices() override { return 0; }
    int16_t RecordingDevices() override { return 0; }
    int32_t PlayoutDeviceName(uint16_t, char[DeviceNameSize], char[DeviceGuidSize]) override { return 0; }
    int32_t RecordingDeviceName(uint16_t, char[DeviceNameSize], char[DeviceGuidSize]) override { return 0; }
    int32_t SetPlayoutDevice(uint16_t) override { return 0; }
    int32_t SetPlayoutDevice(EWindowsDeviceType) override { return 0; }
    int32_t SetRecordingDevice(uint16_t) override { return 0; }
    int32_t SetRecordingDevice(EWindowsDeviceType) override { return 0; }
    int32_t PlayoutIsAvailable(bool*) override { return 0; }
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override { return bPlayoutInitialized.load(); }
    int32_t RecordingIsAvailable(bool*) override { return 0; }
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override { return bRecordingInitialized.load(); }
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override { return bPlaying.load(); }
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override { return bRecording.load(); }
    int32_t InitSpeaker() override { return 0; }
    bool SpeakerIsInitialized() const override { return true; }
    int32_t InitMicrophone() override { return 0; }
    bool MicrophoneIsInitialized() const override { return true; }
    int32_t SpeakerVolumeIsAvailable(bool*) override { return 0; }
    int32_t SetSpeakerVolume(uint32_t) override { return 0; }
    int32_t SpeakerVolume(uint32_t*) const override { return 0; }
    int32_t MaxSpeakerVolume(uint32_t*) const override { return 0; }
    int32_t MinSpeakerVolume(uint32_t*) const override { return 0; }
    int32_t MicrophoneVolumeIsAvailable(bool*) override { return 0; }
    int32_t SetMicrophoneVolume(uint32_t) override { return 0; }
    int32_t MicrophoneVolume(uint32_t*) const override { return 0; }
    int32_t MaxMicrophoneVolume(uint32_t*) const override { return 0; }
    int32_t MinMicrophoneVolume(uint32_t*) const override { return 0; }
    int32_t SpeakerMuteIsAvailable(bool*) override { return 0; }
    int32_t SetSpeakerMute(bool) override { return 0; }
    int32_t SpeakerMute(bool*) const override { return 0; }
    int32_t MicrophoneMuteIsAvailable(bool*) override { return 0; }
    int32_t SetMicrophoneMute(bool) override { return 0; }
    int32_t MicrophoneMute(bool*) const override { return 0; }
    int32_t StereoPlayoutIsAvailable(bool* bAvailable) const override;
    int32_t SetStereoPlayout(bool) override { return 0; }
    int32_t StereoPlayout(bool*) const override { return 0; }
    int32_t StereoRecordingIsAvailable(bool* bAvailable) const override;
    int32_t SetStereoRecording(bool) override { return 0; }
    int32_t StereoRecording(bool*) const override { return 0; }
    int32_t PlayoutDelay(uint16_t* DelayMs) const override;
    bool BuiltInAECIsAvailable() const override { return bBuiltInEchoCancellerAvailable; }
    bool BuiltInAGCIsAvailable() const override { return bBuiltInGainControlAvailable; }
    bool BuiltInNSIsAvailable() const override { return bBuiltInNoiseSuppressorAvailable; }
    int32_t EnableBuiltInAEC(bool) override { return 0; }
    int32_t EnableBuiltInAGC(bool) override { return 0; }
    int32_t EnableBuiltInNS(bool) override { return 0; }
    int32_t GetPlayoutUnderrunCount() const override { return -1; }

    // Hands one checked frame to the transport; true also when it was dropped (no transport, or not recording),
    // which the drop count records.
    bool DeliverRecordedFrame(const FAudioFrame& Frame);
    // Hands the transport Frames 10 ms frames of silence in the format of the last recorded frame (none before
    // the first), at once: a stream that pauses ends in silence instead of in the middle of what was said.
    void DeliverSilence(int32 Frames);
    // Lets the transport fill one checked playout frame; the samples-out count (0, buffer untouched, when not
    // playing).
    int32 PullPlayoutFrame(FSampleView Buffer, FAudioFormat Format);

    uint64 GetDroppedRecordedFrames() const { return DroppedFrames.load(std::memory_order_relaxed); }
    bool IsKeyPressed() const { return bKeyPressed; }

private:
    std::atomic<bool> bPlayoutInitialized{false};
    std::atomic<bool> bRecordingInitialized{false};
    std::atomic<bool> bRecording{false};
    std::atomic<bool> bPlaying{false};
    const bool bBuiltInEchoCancellerAvailable;
    const bool bBuiltInGainControlAvailable;
    const bool bBuiltInNoiseSuppressorAvailable;
    const bool bKeyPressed;
    FAudioTransport* Transport = nullptr;
    mutable std::shared_mutex CaptureLock;
    mutable std::shared_mutex PlayoutLock;
    mutable std::atomic<int32> ReferenceCount{0};
    std::atomic<uint64> DroppedFrames{0};
    // The last recorded frame's sample rate times 4 plus its channel count; 0 before the first.
    std::atomic<uint32> LastFormat{0};
};
} // namespace LibRtc
