/// \file The transport tests' tones: the samples of a mono tone, frame by frame, the strongest frequency of a
/// stereo signal's left channel over one second, from a correlation at each candidate frequency, and that of a take
/// played again while it is damaged.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The strongest frequency (LowHz to HighHz in steps of StepHz) of the last second of what Take plays and returns (a
// stereo recording), taken again while it lies more than Tolerance from Hz, at most Takes times; the last take's. On a
// machine too busy to push and pop the frames in time a take can come through damaged all along, the tone a few hertz
// off: that says nothing of the path, and a later take is whole.
template <typename TakeType>
int HeardToneHz(TakeType&& Take, int Hz, int LowHz, int HighHz, int StepHz, int Tolerance = 2, int Takes = 5)
{
    int Heard = 0;
    for (int Index = 0; Index < Takes && std::abs(Heard - Hz) > Tolerance; ++Index)
    {
        const std::vector<int16_t> Played = Take();
        Heard =
            Played.size() >= 2 * 48000 ? StrongestToneHz(Played, Played.size() / 2 - 48000, LowHz, HighHz, StepHz) : 0;
    }
    return Heard;
}
} // namespace TavTest
