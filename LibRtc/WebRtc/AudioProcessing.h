/// \file FAudioProcessing: the capture side's processing on libwebrtc-audio-processing (echo cancellation with the
/// playout as reference, noise suppression, gain control, high-pass filter), with an echo detector slot of its own.
/// The library's canceller suppresses the near end whenever the far end talks, echo or not; with cancellation on,
/// it acts only while the playout is found in the capture (FEchoPathProbe).
#pragma once

#include "LibRtc/WebRtc/AudioDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace LibRtc
{
// Looks at both directions; the owner's detector may keep metrics or nothing.
class FEchoDetector : public FRtcRefCountInterface
{
public:
    struct FMetrics
    {
        bool bHasEchoLikelihood = false;
        double EchoLikelihood = 0;
    };
    virtual void Initialize(int32_t CaptureRateHz, int32_t CaptureChannels, int32_t RenderRateHz,
                            int32_t RenderChannels) = 0;
    virtual void AnalyzeRenderAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels) = 0;
    virtual void AnalyzeCaptureAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels) = 0;
    virtual FMetrics GetMetrics() const = 0;

protected:
    ~FEchoDetector() override = default;
};

struct FAudioProcessingConfig
{
    bool bEchoCancellation = false;
    bool bGainControl = false;
    bool bNoiseSuppression = false;
    bool bHighPassFilter = true;
};

// Capture and render calls may come from two threads; one lock keeps the engine's two halves apart. Frames are
// 10 ms of interleaved 16-bit samples at 8, 16, 32 or 48 kHz; other rates pass unprocessed.
class FAudioProcessing
{
public:
    FAudioProcessing();
    ~FAudioProcessing();
    FAudioProcessing(const FAudioProcessing&) = delete;
    FAudioProcessing& operator=(const FAudioProcessing&) = delete;

    // False when the engine cannot be made or refuses the configuration.
    bool Start(const FAudioProcessingConfig& Config);
    void SetEchoDetector(TRtcRefPtr<FEchoDetector> Detector);
    const FAudioProcessingConfig& GetConfig() const { return Config; }

    // In place; false when the frame was left as it came.
    bool ProcessCapture(int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t RateHz);
    // The playout, as the echo canceller's reference.
    void AnalyzeRender(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t RateHz);
    // True while the canceller acts: cancellation is on and the playout has been found in the capture.
    bool IsCancellingEcho();

private:
    void SwitchEchoCanceller(bool bEcho);

    struct FEngine;
    std::unique_ptr<FEngine> Engine;
    FAudioProcessingConfig Config;
    TRtcRefPtr<FEchoDetector> Detector;
    std::mutex Lock;
};
} // namespace LibRtc
