/// \file FAudioState: a connection factory's audio transport. Captured audio goes to every sending stream;
/// playout audio is the mix of every receiving stream. It starts the device module's recording with the first
/// sending stream and its playout with the first receiving one, as a device is driven.
#pragma once

#include "LibRtc/WebRtc/AudioDevice.h"
#include "LibRtc/WebRtc/AudioMixer.h"
#include "LibRtc/WebRtc/AudioProcessing.h"
#include "LibRtc/WebRtc/RtcTypes.h"

#include <atomic>
#include <mutex>

namespace LibRtc
{
// A sending stream's view of the captured audio (interleaved, SamplesPerChannel per channel, 10 ms).
class FAudioCaptureSink
{
public:
    virtual ~FAudioCaptureSink() = default;
    virtual void OnCapturedAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t SampleRate,
                                 bool bKeyPressed) = 0;
};

// A receiving stream's next 10 ms of 48000 Hz stereo; false when it has nothing to play.
class FAudioPlayoutSource
{
public:
    virtual ~FAudioPlayoutSource() = default;
    virtual bool GetPlayoutFrame(int16_t* Stereo48k) = 0;
};

// Registered with the module by the factory and unregistered before it goes. The stream lists change on any
// thread; the device module's callers run the two transport calls, each path under its own lock.
class FAudioState final : public FAudioTransport
{
public:
    explicit FAudioState(TRtcRefPtr<FAudioDeviceModuleInterface> InModule);
    ~FAudioState() override;
    FAudioState(const FAudioState&) = delete;
    FAudioState& operator=(const FAudioState&) = delete;

    // Registers with the module and initialises it; false when the module refuses.
    bool Attach();
    void Detach();
    const TRtcRefPtr<FAudioDeviceModuleInterface>& GetModule() const { return Module; }
    // Before Attach: captured audio is processed before the sending streams see it, and the playout is its echo
    // reference.
    void SetAudioProcessing(std::shared_ptr<FAudioProcessing> InProcessing) { Processing = std::move(InProcessing); }

    void AddSendingStream(FAudioCaptureSink* Stream);
    void RemoveSendingStream(FAudioCaptureSink* Stream);
    void AddReceivingStream(FAudioPlayoutSource* Stream);
    void RemoveReceivingStream(FAudioPlayoutSource* Stream);

    int32_t RecordedDataIsAvailable(const void* AudioSamples, size_t SamplesPerChannel, size_t BytesPerSample,
                                    size_t Channels, uint32_t SamplesPerSec, uint32_t TotalDelayMs, int32_t ClockDrift,
                                    uint32_t CurrentMicLevel, bool bKeyPressed, uint32_t& NewMicLevel) override;
    int32_t NeedMorePlayData(size_t SamplesPerChannel, size_t BytesPerSample, size_t Channels, uint32_t SamplesPerSec,
                             void* AudioSamples, size_t& SamplesOut, int64_t* ElapsedTimeMs,
                             int64_t* NtpTimeMs) override;

private:
    static constexpr int MaxPlayoutStreams = 64;

    TRtcRefPtr<FAudioDeviceModuleInterface> Module;
    std::shared_ptr<FAudioProcessing> Processing;
    bool bAttached = false;
    // The captured frame as processed, up to 10 ms of stereo at 192 kHz.
    int16_t Processed[192000 / 100 * 2] = {};
    std::mutex SendLock;
    TRtcVector<FAudioCaptureSink*> Sending;
    std::mutex PlayLock;
    TRtcVector<FAudioPlayoutSource*> Receiving;
    FAudioMixer Mixer;
    uint32_t MixerRate = 0;
    size_t MixerChannels = 0;
    // Each receiving stream's frame of this pass; room made when a stream is added, not while mixing.
    TRtcVector<int16_t> Frames;
    TRtcVector<const int16_t*> FramePointers;
};
} // namespace LibRtc
