/// \file The transport tests' tones: the samples of a mono tone, frame by frame, and the strongest frequency of a
/// stereo signal's left channel over one second, from a correlation at each candidate frequency.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TavTest
{
// Count samples of a continuous mono tone at amplitude 8000, from sample First on.
inline void FillTone(int16_t* Out, size_t Count, int Hz, int Rate, size_t First)
{
    constexpr double Pi = 3.14159265358979323846;
    for (size_t I = 0; I < Count; ++I)
        Out[I] = int16_t(8000 * std::sin(2 * Pi * Hz * double(First + I) / Rate));
}

inline int StrongestToneHz(const std::vector<int16_t>& Stereo, size_t From, int LowHz, int HighHz, int StepHz)
{
    constexpr double Pi = 3.14159265358979323846;
    double Best = 0;
    int BestHz = 0;
    for (int Hz = LowHz; Hz <= HighHz; Hz += StepHz)
    {
        double Re = 0, Im = 0;
        for (size_t I = 0; I < 48000 && 2 * (From + I) < Stereo.size(); ++I)
        {
            const double X = Stereo[2 * (From + I)];
            Re += X * std::cos(2 * Pi * Hz * double(I) / 48000);
            Im += X * std::sin(2 * Pi * Hz * double(I) / 48000);
        }
        if (Re * Re + Im * Im > Best)
        {
            Best = Re * Re + Im * Im;
            BestHz = Hz;
        }
    }
    return BestHz;
}
} // namespace TavTest
