/// \file FAudioTrack's sinks.
#include "LibRtc/WebRtc/AudioTrack.h"

#include <algorithm>

namespace LibRtc
{
void FAudioTrack::AddSink(FAudioTrackSinkInterface* Sink)
{
    if (Sink == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> Guard(SinksLock);
    if (std::find(Sinks.begin(), Sinks.end(), Sink) == Sinks.end())
        Sinks.push_back(Sink);
}

void FAudioTrack::RemoveSink(FAudioTrackSinkInterface* Sink)
{
    std::lock_guard<std::recursive_mutex> Guard(SinksLock);
    if (bDelivering)
        std::replace(Sinks.begin(), Sinks.end(), Sink, static_cast<FAudioTrackSinkInterface*>(nullptr));
    else
        Sinks.erase(std::remove(Sinks.begin(), Sinks.end(), Sink), Sinks.end());
}

size_t FAudioTrack::SinkCount() const
{
    std::lock_guard<std::recursive_mutex> Guard(SinksLock);
    return size_t(std::count_if(Sinks.begin(), Sinks.end(), [](const FAudioTrackSinkInterface* Sink) { return Sink; }));
}

void FAudioTrack::DeliverData(const int16_t* Samples, int32_t SampleRate, size_t Channels, size_t Frames,
                              TOptionalValue<int64_t> CaptureTimestampMs)
{
    // Held while delivering, so that RemoveSink on another thread waits for a delivery in progress.
    std::lock_guard<std::recursive_mutex> Guard(SinksLock);
    if (bDelivering)
        return;
    bDelivering = true;
    // By index: a sink added meanwhile is in the vector, which may move.
    for (size_t Index = 0; Index < Sinks.size(); ++Index)
    {
        if (FAudioTrackSinkInterface* Sink = Sinks[Index])
            Sink->OnData(Samples, 16, SampleRate, Channels, Frames, CaptureTimestampMs);
    }
    bDelivering = false;
    Sinks.erase(std::remove(Sinks.begin(), Sinks.end(), nullptr), Sinks.end());
}
} // namespace LibRtc
