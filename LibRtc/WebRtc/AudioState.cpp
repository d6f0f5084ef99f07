/// \file FAudioState: the capture fan-out and the playout mix.
#include "LibRtc/WebRtc/AudioState.h"

#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <algorithm>
#include <cstring>

namespace LibRtc
{
namespace
{
constexpr size_t AudioStateStereoFrame = size_t(FAudioMixer::MixFrameSamplesPerChannel) * 2;
}

FAudioState::FAudioState(TRtcRefPtr<FAudioDeviceModuleInterface> InModule) : Module(std::move(InModule)) {}

FAudioState::~FAudioState()
{
    Detach();
}

bool FAudioState::Attach()
{
    if (!Module || Module->Init() != 0 || Module->RegisterAudioCallback(this) != 0)
        return false;
    bAttached = true;
    return true;
}

void FAudioState::Detach()
{
    if (!bAttached)
        return;
    bAttached = false;
    if (Module->Recording())
        Module->StopRecording();
    if (Module->Playing())
        Module->StopPlayout();
    // Both frame paths are done with this object once the module has taken its locks for the swap.
    Module->RegisterAudioCallback(nullptr);
}

void FAudioState::AddSendingStream(FAudioCaptureSink* Stream)
{
    bool bFirst = false;
    {
        std::lock_guard<std::mutex> Guard(SendLock);
        if (std::find(Sending.begin(), Sending.end(), Stream) != Sending.end())
            return;
        Sending.push_back(Stream);
        bFirst = Sending.size() == 1;
    }
    if (bFirst && bAttached && !Module->Recording() && (Module->InitRecording() != 0 || Module->StartRecording() != 0))
        RtcLogf(ERtcSeverity::Error, "FAudioState: the device module did not start recording");
}

void FAudioState::RemoveSendingStream(FAudioCaptureSink* Stream)
{
    bool bLast = false;
    {
        std::lock_guard<std::mutex> Guard(SendLock);
        const auto Found = std::find(Sending.begin(), Sending.end(), Stream);
        if (Found == Sending.end())
            return;
        Sending.erase(Found);
        bLast = Sending.empty();
    }
    if (bLast && bAttached)
        Module->StopRecording();
}

void FAudioState::AddReceivingStream(FAudioPlayoutSource* Stream)
{
    bool bFirst = false;
    {
        std::lock_guard<std::mutex> Guard(PlayLock);
        if (std::find(Receiving.begin(), Receiving.end(), Stream) != Receiving.end())
            return;
        if (Receiving.size() >= size_t(MaxPlayoutStreams))
        {
            RtcLogf(ERtcSeverity::Warning, "FAudioState: more than %d receiving streams; the stream is not played",
                    MaxPlayoutStreams);
            return;
        }
        Receiving.push_back(Stream);
        Frames.resize(Receiving.size() * AudioStateStereoFrame);
        FramePointers.resize(Receiving.size());
        bFirst = Receiving.size() == 1;
    }
    if (bFirst && bAttached && !Module->Playing() && (Module->InitPlayout() != 0 || Module->StartPlayout() != 0))
        RtcLogf(ERtcSeverity::Error, "FAudioState: the device module did not start playout");
}

void FAudioState::RemoveReceivingStream(FAudioPlayoutSource* Stream)
{
    bool bLast = false;
    {
        std::lock_guard<std::mutex> Guard(PlayLock);
        const auto Found = std::find(Receiving.begin(), Receiving.end(), Stream);
        if (Found == Receiving.end())
            return;
        Receiving.erase(Found);
        bLast = Receiving.empty();
    }
    if (bLast && bAttached)
        Module->StopPlayout();
}

int32_t FAudioState::RecordedDataIsAvailable(const void* AudioSamples, size_t SamplesPerChannel, size_t BytesPerSample,
                                             size_t Channels, uint32_t SamplesPerSec, uint32_t, int32_t,
                                             uint32_t CurrentMicLevel, bool bKeyPressed, uint32_t& NewMicLevel)
{
    NewMicLevel = CurrentMicLevel;
    if (AudioSamples == nullptr || Channels == 0 || Channels > 2 || BytesPerSample != 2 * Channels ||
        SamplesPerChannel * 100 != SamplesPerSec)
        return -1;
    if (SamplesPerChannel * Channels > std::size(Processed))
        return -1;
    std::lock_guard<std::mutex> Guard(SendLock);
    const int16_t* Samples = static_cast<const int16_t*>(AudioSamples);
    if (Processing)
    {
        std::memcpy(Processed, Samples, SamplesPerChannel * Channels * sizeof(int16_t));
        if (Processing->ProcessCapture(Processed, SamplesPerChannel, Channels, SamplesPerSec))
            Samples = Processed;
    }
    for (FAudioCaptureSink* Stream : Sending)
        Stream->OnCapturedAudio(Samples, SamplesPerChannel, Channels, SamplesPerSec, bKeyPressed);
    return 0;
}

int32_t FAudioState::NeedMorePlayData(size_t SamplesPerChannel, size_t BytesPerSample, size_t Channels,
                                      uint32_t SamplesPerSec, void* AudioSamples, size_t& SamplesOut,
                                      int64_t* ElapsedTimeMs, int64_t* NtpTimeMs)
{
    SamplesOut = 0;
    if (ElapsedTimeMs)
        *ElapsedTimeMs = -1;
    if (NtpTimeMs)
        *NtpTimeMs = -1;
    if (AudioSamples == nullptr || Channels == 0 || Channels > 2 || BytesPerSample != 2 * Channels ||
        SamplesPerChannel * 100 != SamplesPerSec || SamplesPerSec < 8000 || SamplesPerSec > 192000)
        return -1;
    std::lock_guard<std::mutex> Guard(PlayLock);
    if (MixerRate != SamplesPerSec || MixerChannels != Channels)
    {
        if (!Mixer.Start(int(SamplesPerSec), int(Channels)))
            return -1;
        MixerRate = SamplesPerSec;
        MixerChannels = Channels;
    }
    int Count = 0;
    for (FAudioPlayoutSource* Stream : Receiving)
    {
        int16_t* Frame = Frames.data() + size_t(Count) * AudioStateStereoFrame;
        if (Stream->GetPlayoutFrame(Frame))
            FramePointers[size_t(Count++)] = Frame;
    }
    const int Written = Mixer.MixFrame(FramePointers.data(), Count, static_cast<int16_t*>(AudioSamples));
    if (Written < 0)
        return -1;
    SamplesOut = size_t(Written);
    if (Processing)
        Processing->AnalyzeRender(static_cast<const int16_t*>(AudioSamples), SamplesOut, Channels, SamplesPerSec);
    return 0;
}
} // namespace LibRtc
