/// \file The RTCP audio channels' frame paths and the remote sink.
#include "LibRtc/Transport/RtcpAudioChannel.h"

#include "LibRtc/Core/Logging.h"
#include "LibRtc/Transport/RtcpAudioChannelImpl.h"
#include "LibRtc/Transport/RtcpClient.h"

namespace LibRtc
{
namespace
{
// 200 ms: more than two receivers one behind the other hold of a stopped stream (80 ms each for aiortc).
constexpr int32 MuteSilenceFrames = 20;
} // namespace

FRtcpAudioChannel<FOutgoingDirection>::FRtcpAudioChannel(TRtcRefPtr<FAudioDeviceModule> InModule,
                                                         std::shared_ptr<FAudioTrack> InTrack)
    : Module(std::move(InModule)), Track(std::move(InTrack))
{
}

FRtcpAudioChannel<FOutgoingDirection>::~FRtcpAudioChannel() = default;

// False means the frame was refused by a check. True means it was passed to the module, which may
// still have dropped it because recording is off or no transport is set.
bool FRtcpAudioChannel<FOutgoingDirection>::PushFrame(const FAudioFrame& Frame)
{
    constexpr const char16_t* Name = u"LibRtc::FRtcpAudioChannel<struct LibRtc::FOutgoingDirection>::PushFrame";
    const FAudioFormat Format{Frame.SampleRate, Frame.Channels};
    // The format is checked before anything else because the module later divides by the channel
    // count and packs it together with the rate.
    if (RtcpAudioChannelImpl::CheckStreamFormat(Format) != EResultCode::Success) [[unlikely]]
    {
        FLogger::LogVerbose(ELogCategory::Core, u"'{0}': Invalid outgoing audio format", Name);
        return false;
    }
    // An empty frame is caught before the size check, so it gets its own log message.
    if (Frame.Count == 0) [[unlikely]]
    {
        FLogger::LogVerbose(ELogCategory::Core, u"'{0}': empty capture frame", Name);
        return false;
    }
    if (RtcpAudioChannelImpl::CheckAudioBuffer(Frame) != EResultCode::Success || Frame.Samples == nullptr) [[unlikely]]
    {
        FLogger::LogVerbose(ELogCategory::Core, u"'{0}': Invalid buffer size", Name);
        return false;
    }
    return Module->DeliverRecordedFrame(Frame);
}

// set_enabled returns true only when the state changes, so muting twice sends the silence once,
// and unmuting sends none. The 20 frames of 10 ms make up the 200 ms.
void FRtcpAudioChannel<FOutgoingDirection>::ChangeMuteState(bool bMuted)
{
    // The stream ends in silence: a receiver holds a stopped stream's last packets until the next ones come, and
    // would play the audio from before the mute at the unmute.
    if (Track && Track->set_enabled(!bMuted) && bMuted && Module)
        Module->DeliverSilence(MuteSilenceFrames);
}

FRtcpAudioChannel<FIncomingDirection>::FRtcpAudioChannel(TRtcRefPtr<FAudioDeviceModule> InModule,
                                                         FRemoteFrameCallable InOnRemoteFrame,
                                                         TSharedPointer<FRemoteAudioSink> InSink)
    : Module(std::move(InModule)), OnRemoteFrame(std::move(InOnRemoteFrame)), Sink(std::move(InSink))
{
}

FRtcpAudioChannel<FIncomingDirection>::~FRtcpAudioChannel()
{
    // The sink is shared and can outlive the channel, so it is taken off the track first, before
    // the callable and the module are released.
    if (Sink)
        Sink->Detach();
    OnRemoteFrame = FRemoteFrameCallable();
    Sink = nullptr;
    Module = nullptr;
}

// An empty result means the format or the buffer was refused. A value of 0 is different: the
// request was valid, but the module is not playing, has no transport or got no samples.
TOptionalValue<int32> FRtcpAudioChannel<FIncomingDirection>::PopFrame(FSampleView Buffer, FAudioFormat Format)
{
    constexpr const char16_t* Name = u"LibRtc::FRtcpAudioChannel<struct LibRtc::FIncomingDirection>::PopFrame";
    if (RtcpAudioChannelImpl::CheckStreamFormat(Format) != EResultCode::Success) [[unlikely]]
    {
        FLogger::LogVerbose(ELogCategory::Core, u"'{0}': Invalid incoming audio format", Name);
        return {};
    }
    if (RtcpAudioChannelImpl::CheckAudioBuffer(Buffer, Format) != EResultCode::Success || Buffer.Samples == nullptr)
        [[unlikely]]
    {
        FLogger::LogVerbose(ELogCategory::Core, u"'{0}': Invalid buffer size", Name);
        return {};
    }
    return Module->PullPlayoutFrame(Buffer, Format);
}

void FRtcpAudioChannel<FIncomingDirection>::DeliverRemoteFrame(const FAudioFrame& Frame)
{
    if (OnRemoteFrame)
        OnRemoteFrame(Frame);
}

FRemoteAudioSink::~FRemoteAudioSink()
{
    // The track was given a bare pointer to this sink, so it must be removed before the memory
    // goes. This also covers a sink whose channel never detached it; after an earlier Detach it
    // only repeats the removal.
    Detach();
}

void FRemoteAudioSink::OnData(const void* AudioData, int32_t, int32_t SampleRate, size_t Channels, size_t Frames,
                              TOptionalValue<int64_t>)
{
    // The listener is pinned under the lock but called outside it, so a slow callable does not
    // hold up AsyncAddSink or Detach on ListenerLock. The pin keeps the channel alive until the
    // frame has been handed over.
    TSharedPointer<FIncomingRtcpAudioChannel> Pinned;
    {
        std::lock_guard<std::mutex> Guard(ListenerLock);
        Pinned = Listener.Pin();
    }
    if (!Pinned)
        return;
    // Frames counts samples per channel, while the frame's Count covers all channels: 480 frames
    // in stereo give 960. The bits-per-sample argument is ignored and the data is read as 16-bit
    // samples. The frame only points at the track's data and copies nothing.
    const FAudioFrame Frame{static_cast<const int16*>(AudioData), int32(Channels * Frames), int32(SampleRate),
                            int32(Channels)};
    Pinned->DeliverRemoteFrame(Frame);
}

void FRemoteAudioSink::AsyncAddSink(TWeakPointer<FIncomingRtcpAudioChannel> InListener)
{
    {
        // The listener is set before the sink joins the track, because data may arrive as soon as
        // it has joined and would be ignored without a listener. The lock is released before the
        // track is called.
        std::lock_guard<std::mutex> Guard(ListenerLock);
        Listener = std::move(InListener);
    }
    FLogger::LogVerbose(ELogCategory::Audio, u"AsyncAddSink");
    if (Track)
        Track->AddSink(this);
}

void FRemoteAudioSink::Detach()
{
    // The removal runs without ListenerLock. OnData needs that lock, so holding it while the track
    // waits for a running OnData would block both threads.
    if (Track)
        Track->RemoveSink(this);
    std::lock_guard<std::mutex> Guard(ListenerLock);
    Listener = nullptr;
}

TSharedPointer<FOutgoingRtcpAudioChannel> MakeOutgoingRtcpAudioChannel(const TWeakPointer<FRtcpClient>&,
                                                                       TRtcRefPtr<FAudioDeviceModule> Module,
                                                                       std::shared_ptr<FAudioTrack> LocalTrack)
{
    TSharedPointer<FOutgoingRtcpAudioChannel> Channel =
        MakeShared<FOutgoingRtcpAudioChannel>(std::move(Module), std::move(LocalTrack));
    // WeakSelf can only be set here, as no shared pointer to the channel exists while its
    // constructor runs.
    Channel->WeakSelf = Channel;
    return Channel;
}

TSharedPointer<FIncomingRtcpAudioChannel> MakeIncomingRtcpAudioChannel(const TWeakPointer<FRtcpClient>& Client,
                                                                       TRtcRefPtr<FAudioDeviceModule> Module,
                                                                       FRemoteFrameCallable OnRemoteFrame,
                                                                       TSharedPointer<FRemoteAudioSink> Sink)
{
    // Sink is copied, not moved, because it is still needed below to register the listener.
    TSharedPointer<FIncomingRtcpAudioChannel> Channel =
        MakeShared<FIncomingRtcpAudioChannel>(std::move(Module), std::move(OnRemoteFrame), Sink);
    Channel->WeakSelf = Channel;
    if (!Sink)
        return Channel;
    // The listener is weak because the channel already owns the sink; a strong pointer back would
    // keep both alive for ever.
    TWeakPointer<FIncomingRtcpAudioChannel> Listener = Channel;
    const TSharedPointer<FRtcpClient> Pinned = Client.Pin();
    // The sink is added on the signalling thread: directly when already there, otherwise through
    // the client. If the client is gone there is no thread to hand the work to, so it is done
    // here. The handed-over call holds the sink strongly but the channel weakly, so waiting work
    // does not prolong the channel's life.
    if (!Pinned || Pinned->IsCurrentThread(EThreadContext::Signaling))
        Sink->AsyncAddSink(std::move(Listener));
    else
        Pinned->InvokeOnThread(EThreadContext::Signaling,
                               [Sink, Listener]() mutable { Sink->AsyncAddSink(std::move(Listener)); });
    return Channel;
}
} // namespace LibRtc
