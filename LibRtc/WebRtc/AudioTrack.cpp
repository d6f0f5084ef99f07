/// \file FAudioTrack's sinks.
#include "LibRtc/WebRtc/AudioTrack.h"

#include <algorithm>

namespace Vell::WebRtc
{
void FAudioTrack::AddSink(FAudioTrackSinkInterface* Sink)
{
    if (Sink == nullptr)
        return;
    std::lock_guard<std::mutex> Guard(SinksLock);
    if (std::find(Sinks.begin(), Sinks.end(), Sink) == Sinks.end())
        Sinks.push_back(Sink);
}

void FAudioTrack::RemoveSink(FAudioTrackSinkInterface* Sink)
{
    std::lock_guard<std::mutex> Guard(SinksLock);
    Sinks.erase(std::remove(Sinks.begin(), Sinks.end(), Sink), Sinks.end());
}

size_t FAudioTrack::SinkCount() const
{
    std::lock_guard<std::mutex> Guard(SinksLock);
    return Sinks.size();
}

void FAudioTrack::DeliverData(const int16_t* Samples, int32_t SampleRate, size_t Channels, size_t Frames,
                              std::optional<int64_t> CaptureTimestampMs)
{
    // Held while delivering, so that RemoveSink waits for a delivery in progress.
    std::lock_guard<std::mutex> Guard(SinksLock);
    for (FAudioTrackSinkInterface* Sink : Sinks)
        Sink->OnData(Samples, 16, SampleRate, Channels, Frames, CaptureTimestampMs);
}
} // namespace Vell::WebRtc
