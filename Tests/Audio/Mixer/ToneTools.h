/// \file Tones for the device tests: a 1 kHz sine source for the output platform, and the share of a signal's power
/// at one frequency.
#pragma once

#include "Audio/Mixer/MixerTypes.h"

#include <cmath>
#include <vector>

namespace TavTest
{
// Relative power at Frequency against the whole signal (Goertzel): 1 for a pure tone at that frequency.
inline double ToneShare(const std::vector<float>& Samples, double Frequency, double Rate)
{
    const double Omega = 2.0 * M_PI * Frequency / Rate;
    double S1 = 0, S2 = 0, Energy = 0;
    for (float Sample : Samples)
    {
        const double S0 = Sample + 2.0 * std::cos(Omega) * S1 - S2;
        S2 = S1;
        S1 = S0;
        Energy += double(Sample) * Sample;
    }
    const double Power = S1 * S1 + S2 * S2 - 2.0 * std::cos(Omega) * S1 * S2;
    return Energy > 0 ? 2.0 * Power / (Energy * double(Samples.size())) : 0.0;
}

// A 1 kHz sine of amplitude 0.5 on every channel; with bOpposed the channels after the first carry its negation.
struct FSineSource final : IMixerSource
{
    int32 Channels = 2;
    double Rate = 48000;
    bool bOpposed = false;
    double Phase = 0;
    void RenderNextBlock(TArray<float>& Buffer) override
    {
        for (int32 Frame = 0; Frame < Buffer.Num() / Channels; ++Frame)
        {
            const float Value = float(0.5 * std::sin(Phase));
            Phase += 2.0 * M_PI * 1000.0 / Rate;
            for (int32 Channel = 0; Channel < Channels; ++Channel)
                Buffer[Frame * Channels + Channel] = bOpposed && Channel > 0 ? -Value : Value;
        }
    }
    void OnStreamShutdown() override {}
};
} // namespace TavTest
