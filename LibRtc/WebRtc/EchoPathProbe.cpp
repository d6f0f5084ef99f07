/// \file FEchoPathProbe: a running phase-transform cross-correlation of capture and playout.
#include "LibRtc/WebRtc/EchoPathProbe.h"

#include <algorithm>
#include <cmath>

namespace LibRtc
{
namespace
{
constexpr int32 ProbeSizeLog2 = 12;
constexpr size_t ProbeSize = size_t(1) << ProbeSizeLog2;
// 250 ms of capture against 750 ms of playout: delays of 0 to 500 ms.
constexpr size_t ProbeBlock = 1000;
constexpr size_t ProbeMaxDelay = 2000;
constexpr size_t ProbeRing = 4096;
// Speech band, where both directions carry energy.
constexpr size_t ProbeLowBin = 100 * ProbeSize / FEchoPathProbe::ProbeRateHz;
constexpr size_t ProbeHighBin = 1800 * ProbeSize / FEchoPathProbe::ProbeRateHz;
constexpr float ProbeSmoothing = 0.1f;
// Two independent voices stay below 0.025 (espeak-ng phrases, 12 s), two steady tones at 0; echo alone (a room's
// reverberation, 120 ms away) passes 0.045 within 1.5 s, a -20 dB echo under the near end's speech within 3.5 s.
constexpr float ProbeOn = 0.045f;
constexpr float ProbeOff = 0.025f;
// Mean square in 16-bit units: a block quieter than -90 dBFS carries nothing to compare.
constexpr float ProbeActive = 1.0f;

// A bin counts when it is within 40 dB of its block's strongest.
constexpr float ProbeBinFloor = 1e-4f;

float Power(const std::vector<float>& Spectrum, size_t Bin)
{
    return Spectrum[2 * Bin] * Spectrum[2 * Bin] + Spectrum[2 * Bin + 1] * Spectrum[2 * Bin + 1];
}

float MeanSquare(const std::vector<float>& Ring, size_t Written, size_t Count)
{
    double Sum = 0;
    for (size_t Index = Written - Count; Index < Written; ++Index)
    {
        const float Value = Ring[Index % ProbeRing];
        Sum += double(Value) * Value;
    }
    return float(Sum / double(Count));
}
} // namespace

FEchoPathProbe::FEchoPathProbe()
    : Fft(ProbeSizeLog2), CaptureRing(ProbeRing), RenderRing(ProbeRing), TimeIn(ProbeSize),
      CaptureSpectrum(ProbeSize + 2), RenderSpectrum(ProbeSize + 2), Averaged(ProbeSize + 2), Correlation(ProbeSize),
      Taper(ProbeBlock)
{
    for (size_t Index = 0; Index < ProbeBlock; ++Index)
        Taper[Index] = float(0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * (double(Index) + 0.5) / ProbeBlock));
}

size_t FEchoPathProbe::Decimate(FDecimator& State, const int16_t* Samples, size_t SamplesPerChannel, size_t Channels,
                                uint32_t RateHz, std::vector<float>& Ring, size_t& Written)
{
    if (Samples == nullptr || Channels == 0 || RateHz < ProbeRateHz || RateHz % ProbeRateHz != 0)
        return 0;
    const uint32_t Factor = RateHz / ProbeRateHz;
    const float Scale = 1.0f / float(Factor * Channels);
    size_t Made = 0;
    for (size_t Frame = 0; Frame < SamplesPerChannel; ++Frame)
    {
        for (size_t Channel = 0; Channel < Channels; ++Channel)
            State.Sum += float(Samples[Frame * Channels + Channel]);
        if (++State.Count < Factor)
            continue;
        Ring[Written++ % ProbeRing] = State.Sum * Scale;
        State = FDecimator();
        ++Made;
    }
    return Made;
}

void FEchoPathProbe::AddRender(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t RateHz)
{
    Decimate(RenderState, Samples, SamplesPerChannel, Channels, RateHz, RenderRing, RenderWritten);
}

bool FEchoPathProbe::AddCapture(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t RateHz)
{
    CaptureSinceEvaluation +=
        Decimate(CaptureState, Samples, SamplesPerChannel, Channels, RateHz, CaptureRing, CaptureWritten);
    if (CaptureSinceEvaluation < ProbeBlock)
        return false;
    CaptureSinceEvaluation = 0;
    const bool bBefore = bEchoPath;
    Evaluate();
    return bEchoPath != bBefore;
}

void FEchoPathProbe::Evaluate()
{
    if (CaptureWritten < ProbeBlock || RenderWritten < ProbeBlock + ProbeMaxDelay)
        return;
    // Nothing played or nothing captured: the verdict stands.
    if (MeanSquare(RenderRing, RenderWritten, ProbeBlock + ProbeMaxDelay) < ProbeActive ||
        MeanSquare(CaptureRing, CaptureWritten, ProbeBlock) < ProbeActive)
        return;
    std::fill(TimeIn.begin(), TimeIn.end(), 0.0f);
    // The capture block tapered, so that a tone leaks little beyond its own bins.
    for (size_t Index = 0; Index < ProbeBlock; ++Index)
        TimeIn[Index] = CaptureRing[(CaptureWritten - ProbeBlock + Index) % ProbeRing] * Taper[Index];
    Fft.RealToComplex(TimeIn.data(), CaptureSpectrum.data());
    std::fill(TimeIn.begin(), TimeIn.end(), 0.0f);
    const size_t RenderCount = ProbeBlock + ProbeMaxDelay;
    for (size_t Index = 0; Index < RenderCount; ++Index)
        TimeIn[Index] = RenderRing[(RenderWritten - RenderCount + Index) % ProbeRing];
    Fft.RealToComplex(TimeIn.data(), RenderSpectrum.data());
    float CaptureMax = 0, RenderMax = 0;
    for (size_t Bin = ProbeLowBin; Bin < ProbeHighBin; ++Bin)
    {
        CaptureMax = std::max(CaptureMax, Power(CaptureSpectrum, Bin));
        RenderMax = std::max(RenderMax, Power(RenderSpectrum, Bin));
    }
    for (size_t Bin = 0; Bin <= ProbeSize / 2; ++Bin)
    {
        float Re = 0, Im = 0;
        // Only bins where both directions carry energy of their own: phase-only, a bin holding nothing but leakage
        // would weigh as much as one holding a voice, and two steady tones would line up.
        if (Bin >= ProbeLowBin && Bin < ProbeHighBin && Power(CaptureSpectrum, Bin) >= CaptureMax * ProbeBinFloor &&
            Power(RenderSpectrum, Bin) >= RenderMax * ProbeBinFloor)
        {
            const float Cr = CaptureSpectrum[2 * Bin], Ci = CaptureSpectrum[2 * Bin + 1];
            const float Rr = RenderSpectrum[2 * Bin], Ri = RenderSpectrum[2 * Bin + 1];
            // Capture times the conjugate of the playout, phase only.
            Re = Cr * Rr + Ci * Ri;
            Im = Ci * Rr - Cr * Ri;
            const float Magnitude = std::sqrt(Re * Re + Im * Im);
            if (Magnitude > 0)
            {
                Re /= Magnitude;
                Im /= Magnitude;
            }
        }
        Averaged[2 * Bin] += ProbeSmoothing * (Re - Averaged[2 * Bin]);
        Averaged[2 * Bin + 1] += ProbeSmoothing * (Im - Averaged[2 * Bin + 1]);
    }
    Fft.ComplexToReal(Averaged.data(), Correlation.data());
    // Capture at delay D matches playout D samples earlier: lag -(MaxDelay - D), circularly.
    float Peak = 0;
    for (size_t Delay = 0; Delay < ProbeMaxDelay; ++Delay)
        Peak = std::max(Peak, Correlation[(ProbeSize - (ProbeMaxDelay - Delay)) % ProbeSize]);
    Coupling = Peak * float(ProbeSize) / (2.0f * float(ProbeHighBin - ProbeLowBin));
    if (!bEchoPath && Coupling >= ProbeOn)
        bEchoPath = true;
    else if (bEchoPath && Coupling < ProbeOff)
        bEchoPath = false;
}
} // namespace LibRtc
