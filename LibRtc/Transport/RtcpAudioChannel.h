/// \file The RTCP audio channels: the outgoing one pushes the local user's captured frames through the device
/// module, the incoming one pops the mixed remote audio and owns the sink that hands its own track's unmixed
/// frames to the remote-frame callable.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "LibRtc/Core/RtcpAudioChannelBase.h"
#include "LibRtc/Transport/AudioDeviceModule.h"
#include "LibRtc/WebRtc/AudioTrack.h"

#include <memory>
#include <mutex>

namespace LibRtc
{
class FRtcpClient;

template <typename Direction> class FRtcpAudioChannel;

// PushFrame may come from any audio thread; the channel touches only the module, whose capture lock it relies on.
template <> class FRtcpAudioChannel<FOutgoingDirection> final : public FRtcpAudioChannelBase
{
public:
    FRtcpAudioChannel(TRtcRefPtr<FAudioDeviceModule> InModule, std::shared_ptr<FAudioTrack> InTrack);
    ~FRtcpAudioChannel() override;

    bool PushFrame(const FAudioFrame& Frame) override;
    // The local track is enabled exactly while not muted.
    void ChangeMuteState(bool bMuted) override;

    TWeakPointer<FRtcpAudioChannel> WeakSelf;

private:
    TRtcRefPtr<FAudioDeviceModule> Module;
    std::shared_ptr<FAudioTrack> Track;
};

using FRemoteFrameCallable = TCallable<void(const FAudioFrame&)>;

class FRemoteAudioSink;

template <> class FRtcpAudioChannel<FIncomingDirection> final : public FRtcpAudioChannelBase
{
public:
    FRtcpAudioChannel(TRtcRefPtr<FAudioDeviceModule> InModule, FRemoteFrameCallable InOnRemoteFrame,
                      TSharedPointer<FRemoteAudioSink> InSink);
    ~FRtcpAudioChannel() override;

    TOptionalValue<int32> PopFrame(FSampleView Buffer, FAudioFormat Format) override;
    virtual void DeliverRemoteFrame(const FAudioFrame& Frame);

    TWeakPointer<FRtcpAudioChannel> WeakSelf;

private:
    TRtcRefPtr<FAudioDeviceModule> Module;
    FRemoteFrameCallable OnRemoteFrame;
    TSharedPointer<FRemoteAudioSink> Sink;
};

using FOutgoingRtcpAudioChannel = FRtcpAudioChannel<FOutgoingDirection>;
using FIncomingRtcpAudioChannel = FRtcpAudioChannel<FIncomingDirection>;

// The remote track's sink. OnData comes on the receiving stream's thread and pins the listener for one delivery,
// so a listener being destroyed is either whole or skipped.
class FRemoteAudioSink final : public FAudioTrackSinkInterface
{
public:
    explicit FRemoteAudioSink(std::shared_ptr<FAudioTrack> InTrack) : Track(std::move(InTrack)) {}
    ~FRemoteAudioSink() override;

    void OnData(const void* AudioData, int32_t BitsPerSample, int32_t SampleRate, size_t Channels, size_t Frames,
                TOptionalValue<int64_t> AbsoluteCaptureTimestampMs) override;
    int32_t NumPreferredChannels() const override { return -1; }

    // On the signalling thread: sets the listener, then adds the sink to the track.
    void AsyncAddSink(TWeakPointer<FIncomingRtcpAudioChannel> InListener);
    // Removes the sink from the track and clears the listener.
    void Detach();
    const std::shared_ptr<FAudioTrack>& GetTrack() const { return Track; }

private:
    std::mutex ListenerLock;
    TWeakPointer<FIncomingRtcpAudioChannel> Listener;
    std::shared_ptr<FAudioTrack> Track;
};

// The makers of Parts that create channels. The incoming one attaches its sink on the signalling thread: at once
// when called there, else posted through the client.
TSharedPointer<FOutgoingRtcpAudioChannel> MakeOutgoingRtcpAudioChannel(const TWeakPointer<FRtcpClient>& Client,
                                                                       TRtcRefPtr<FAudioDeviceModule> Module,
                                                                       std::shared_ptr<FAudioTrack> LocalTrack);
TSharedPointer<FIncomingRtcpAudioChannel> MakeIncomingRtcpAudioChannel(const TWeakPointer<FRtcpClient>& Client,
                                                                       TRtcRefPtr<FAudioDeviceModule> Module,
                                                                       FRemoteFrameCallable OnRemoteFrame,
                                                                       TSharedPointer<FRemoteAudioSink> Sink);
} // namespace LibRtc
