/// \file FEchoPathProbe: whether the playout reaches the capture, from the phase of their cross-spectrum.
#pragma once

#include "Audio/SignalProcessing/Radix2FFT.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LibRtc
{
// Both directions at 4 kHz: every 250 ms of capture, the phase-only cross-spectrum of the last 250 ms of capture and
// the last 750 ms of playout is averaged into a running one, whose peak over delays of 0 to 500 ms is near 0 for two
// independent signals and grows within seconds where the playout comes back as echo, also under the near end's
// speech. The echo canceller's double-talk suppression then only acts where there is echo. One thread at a time (the
// owner's lock); no allocation after construction.
class FEchoPathProbe
{
public:
    FEchoPathProbe();

    void AddRender(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t RateHz);
    // True when this frame changed the verdict.
    bool AddCapture(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t RateHz);
    bool HasEchoPath() const { return bEchoPath; }
    // The running peak, 0 to 1.
    float GetCoupling() const { return Coupling; }

    static constexpr uint32_t ProbeRateHz = 4000;

private:
    struct FDecimator
    {
        float Sum = 0;
        uint32_t Count = 0;
    };
    static size_t Decimate(FDecimator& State, const int16_t* Samples, size_t SamplesPerChannel, size_t Channels,
                           uint32_t RateHz, std::vector<float>& Ring, size_t& Written);
    void Evaluate();

    FRadix2FFT Fft;
    FDecimator CaptureState;
    FDecimator RenderState;
    std::vector<float> CaptureRing;
    std::vector<float> RenderRing;
    size_t CaptureWritten = 0;
    size_t RenderWritten = 0;
    size_t CaptureSinceEvaluation = 0;
    std::vector<float> TimeIn;
    std::vector<float> CaptureSpectrum;
    std::vector<float> RenderSpectrum;
    std::vector<float> Averaged;
    std::vector<float> Correlation;
    std::vector<float> Taper;
    float Coupling = 0;
    bool bEchoPath = false;
};
} // namespace LibRtc
