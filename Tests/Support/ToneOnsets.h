/// \file Mouth-to-ear as the latency benchmarks and tests measure it: the talker sends a tone in bursts (silence,
/// then the tone, over and over) and stamps each burst's onset as its first frame is handed over; the listener stamps
/// each rising edge of its 10 ms blocks' level; each onset is matched to the first edge within its period.
/// Header-only.
#pragma once

#include <algorithm>
#include <vector>

namespace TavTest
{
// A listener's edges: a block whose RMS level is above the threshold after one that was not.
struct FRisingEdge
{
    bool bLoud = false;

    // Whether this block rose.
    bool Next(double Rms, double Threshold)
    {
        const bool bNow = Rms > Threshold;
        const bool bRose = bNow && !bLoud;
        bLoud = bNow;
        return bRose;
    }
};

// Each onset's delay to the first detection in [onset, onset + Period), in milliseconds and onset order (times in
// seconds of one clock); an onset without a detection in its period has none.
inline std::vector<double> OnsetDelaysMs(const std::vector<double>& Onsets, const std::vector<double>& Detections,
                                         double PeriodSeconds)
{
    std::vector<double> Delays;
    for (const double Onset : Onsets)
    {
        const auto First = std::lower_bound(Detections.begin(), Detections.end(), Onset);
        if (First != Detections.end() && *First < Onset + PeriodSeconds)
            Delays.push_back((*First - Onset) * 1000);
    }
    return Delays;
}

// The middle value (of an even count, the upper of the two); -1 for none.
inline double MedianOf(std::vector<double> Values)
{
    if (Values.empty())
        return -1;
    std::nth_element(Values.begin(), Values.begin() + long(Values.size() / 2), Values.end());
    return Values[Values.size() / 2];
}
} // namespace TavTest
