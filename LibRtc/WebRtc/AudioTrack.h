/// \file FAudioTrack and its sinks: a local track (the captured audio a sender sends) or a remote one (a receiving
/// stream's decoded audio, handed unmixed to every sink).
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

#include "Core/Containers/OptionalValue.h"
#include <atomic>
#include <mutex>

namespace LibRtc
{
// Called on the receiving stream's thread, one 10 ms frame at a time.
class FAudioTrackSinkInterface
{
public:
    virtual ~FAudioTrackSinkInterface() = default;
    virtual void OnData(const void* AudioData, int32_t BitsPerSample, int32_t SampleRate, size_t Channels,
                        size_t Frames, TOptionalValue<int64_t> AbsoluteCaptureTimestampMs)
    {
        (void)AbsoluteCaptureTimestampMs;
        OnData(AudioData, BitsPerSample, SampleRate, Channels, Frames);
    }
    virtual void OnData(const void*, int32_t, int32_t, size_t, size_t) {}
    virtual int32_t NumPreferredChannels() const { return -1; }
};

// Shared by its owner and the senders or receivers it belongs to. Every call is safe from any thread; a sink
// being removed is never called after RemoveSink returns. A sink may be removed from inside a delivery (its owner
// may go with the last reference a sink held), which then skips it.
class FAudioTrack
{
public:
    FAudioTrack(FRtcString InId, bool bInRemote) : Id(std::move(InId)), bRemote(bInRemote) {}

    const FRtcString& id() const { return Id; }
    const char* kind() const { return "audio"; }
    bool IsRemote() const { return bRemote; }
    // A disabled local track sends silence; a disabled remote one is not played out.
    bool set_enabled(bool bEnable) { return bEnabled.exchange(bEnable) != bEnable; }
    bool enabled() const { return bEnabled.load(std::memory_order_relaxed); }

    void AddSink(FAudioTrackSinkInterface* Sink);
    void RemoveSink(FAudioTrackSinkInterface* Sink);
    size_t SinkCount() const;
    // The receiving stream's decoded frames.
    void DeliverData(const int16_t* Samples, int32_t SampleRate, size_t Channels, size_t Frames,
                     TOptionalValue<int64_t> CaptureTimestampMs);

private:
    FRtcString Id;
    bool bRemote;
    std::atomic<bool> bEnabled{true};
    mutable std::recursive_mutex SinksLock;
    TRtcVector<FAudioTrackSinkInterface*> Sinks;
    // Set while DeliverData walks the sinks: a removal then leaves a gap, closed after the walk.
    bool bDelivering = false;
};
} // namespace LibRtc
