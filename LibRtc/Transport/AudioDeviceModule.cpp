/// \file FAudioDeviceModule: the state flags, the transport swap and the two frame paths.
#include "LibRtc/Transport/AudioDeviceModule.h"

#include "LibRtc/Core/Logging.h"

#include <iterator>
#include <mutex>

namespace LibRtc
{
// The first three arguments are stored inverted: passing true for echo cancellation makes
// BuiltInAECIsAvailable return false. The key-pressed flag is kept as given and goes to the
// transport with each recorded or silent frame.
FAudioDeviceModule::FAudioDeviceModule(bool bEchoCancellation, bool bGainControl, bool bNoiseSuppression,
                                       bool bInKeyPressed)
    : bBuiltInEchoCancellerAvailable(!bEchoCancellation), bBuiltInGainControlAvailable(!bGainControl),
      bBuiltInNoiseSuppressorAvailable(!bNoiseSuppression), bKeyPressed(bInKeyPressed)
{
    FLogger::LogVeryVerbose(ELogCategory::Core, u"FAudioDeviceModule ctor");
}

FAudioDeviceModule::~FAudioDeviceModule()
{
    FLogger::LogVeryVerbose(ELogCategory::Core, u"FAudioDeviceModule dtor");
}

void FAudioDeviceModule::AddRef() const
{
    // Relaxed order is enough, since the count alone changes here. It starts at 0, so the first
    // holder must call AddRef before Release.
    ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

ERtcRefRelease FAudioDeviceModule::Release() const
{
    // fetch_sub gives the count before the decrement, so 1 means this call dropped the last
    // reference. The acquire-release order lets the destructor see what other threads wrote before
    // their own releases.
    if (ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        delete this;
        return ERtcRefRelease::Deleted;
    }
    return ERtcRefRelease::OtherRefsRemained;
}

bool FAudioDeviceModule::HasOneRef() const
{
    return ReferenceCount.load(std::memory_order_acquire) == 1;
}

int32_t FAudioDeviceModule::ActiveAudioLayer(EAudioLayer*) const
{
    return 0;
}

int32_t FAudioDeviceModule::RegisterAudioCallback(FAudioTransport* InTransport)
{
    // Taking both locks exclusively waits until running frame calls have left the old transport.
    // After the return none still uses the old pointer, so passing null withdraws a transport
    // before it is destroyed. Never call this from inside a transport callback: the frame path
    // still holds its lock there.
    std::unique_lock<std::shared_mutex> Capture(CaptureLock);
    std::unique_lock<std::shared_mutex> Playout(PlayoutLock);
    Transport = InTransport;
    return 0;
}

int32_t FAudioDeviceModule::InitPlayout()
{
    bPlayoutInitialized.store(true);
    return 0;
}

int32_t FAudioDeviceModule::InitRecording()
{
    bRecordingInitialized.store(true);
    return 0;
}

namespace
{
// Start fails with -1 until the matching Init call has set its flag. Stopping leaves that flag
// set, so a later start needs no new Init.
int32_t StartIfInitialized(const std::atomic<bool>& bInitialized, std::atomic<bool>& bRunning, const char16_t* Success,
                           const char16_t* Failure)
{
    if (!bInitialized.load())
    {
        FLogger::LogError(ELogCategory::Core, Failure);
        return -1;
    }
    bRunning.store(true);
    FLogger::LogInfo(ELogCategory::Core, Success);
    return 0;
}
} // namespace

int32_t FAudioDeviceModule::StartPlayout()
{
    return StartIfInitialized(bPlayoutInitialized, bPlaying, u"Starting playout is successful",
                              u"Starting playout is failure");
}

int32_t FAudioDeviceModule::StopPlayout()
{
    // No lock is taken, so a pull that has already passed its check may still finish after this
    // returns.
    bPlaying.store(false);
    return 0;
}

int32_t FAudioDeviceModule::StartRecording()
{
    return StartIfInitialized(bRecordingInitialized, bRecording, u"Starting recording is successful",
                              u"Starting recording is failure");
}

int32_t FAudioDeviceModule::StopRecording()
{
    bRecording.store(false);
    return 0;
}

int32_t FAudioDeviceModule::StereoPlayoutIsAvailable(bool* bAvailable) const
{
    if (bAvailable)
        *bAvailable = true;
    return 0;
}

int32_t FAudioDeviceModule::StereoRecordingIsAvailable(bool* bAvailable) const
{
    if (bAvailable)
        *bAvailable = true;
    return 0;
}

int32_t FAudioDeviceModule::PlayoutDelay(uint16_t* DelayMs) const
{
    if (DelayMs)
        *DelayMs = 0;
    return 0;
}

bool FAudioDeviceModule::DeliverRecordedFrame(const FAudioFrame& Frame)
{
    std::shared_lock<std::shared_mutex> Guard(CaptureLock);
    // A dropped frame leaves LastFormat as it was, so later silence follows the last frame that
    // reached the transport.
    if (Transport == nullptr || !bRecording.load(std::memory_order_relaxed))
    {
        DroppedFrames.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // Count covers all channels together: 960 samples in stereo are 480 per channel. The division
    // needs at least one channel, so the caller must have checked the frame.
    const size_t Channels = size_t(Frame.Channels);
    // Rate and channel count share one atomic, so DeliverSilence cannot pair the rate of one frame
    // with the channels of another. 48000 Hz stereo is stored as 192002; the remainder by 4 has
    // room for at most 3 channels.
    LastFormat.store(uint32(Frame.SampleRate) * 4 + uint32(Frame.Channels), std::memory_order_relaxed);
    uint32_t NewMicLevel = 0;
    Transport->RecordedDataIsAvailable(Frame.Samples, size_t(Frame.Count) / Channels, 2 * Channels, Channels,
                                       uint32_t(Frame.SampleRate), 0, 0, 0, bKeyPressed, NewMicLevel);
    return true;
}

void FAudioDeviceModule::DeliverSilence(int32 Frames)
{
    // Unpacks the stored value: 192002 gives 2 channels, 48000 Hz and 480 samples per channel for
    // 10 ms.
    const uint32 Format = LastFormat.load(std::memory_order_relaxed);
    const size_t Channels = Format % 4;
    const size_t SamplesPerChannel = Format / 4 / 100;
    // 10 ms at the highest rate the checks let through, stereo.
    int16 Silence[192000 / 100 * 2] = {};
    // Zero channels means nothing was recorded yet. The size test keeps the transport from reading
    // past the array: 192000 Hz stereo needs exactly its 3840 samples.
    if (Channels == 0 || SamplesPerChannel * Channels > std::size(Silence))
        return;
    std::shared_lock<std::shared_mutex> Guard(CaptureLock);
    // Silence that cannot be delivered is not added to the drop count.
    if (Transport == nullptr || !bRecording.load(std::memory_order_relaxed))
        return;
    for (int32 Frame = 0; Frame < Frames; ++Frame)
    {
        uint32_t NewMicLevel = 0;
        Transport->RecordedDataIsAvailable(Silence, SamplesPerChannel, 2 * Channels, Channels, Format / 4, 0, 0, 0,
                                           bKeyPressed, NewMicLevel);
    }
}

int32 FAudioDeviceModule::PullPlayoutFrame(FSampleView Buffer, FAudioFormat Format)
{
    std::shared_lock<std::shared_mutex> Guard(PlayoutLock);
    if (Transport == nullptr || !bPlaying.load(std::memory_order_relaxed))
        return 0;
    const size_t Channels = size_t(Format.Channels);
    size_t SamplesOut = 0;
    int64_t ElapsedMs = 0;
    int64_t NtpMs = 0;
    // The capacity is divided by the channel count because the transport is asked for samples per
    // channel. The elapsed and NTP times are required by the call but not used.
    Transport->NeedMorePlayData(size_t(Buffer.Capacity) / Channels, 2 * Channels, Channels, uint32_t(Format.SampleRate),
                                Buffer.Samples, SamplesOut, &ElapsedMs, &NtpMs);
    return static_cast<int32>(SamplesOut);
}
} // namespace LibRtc
