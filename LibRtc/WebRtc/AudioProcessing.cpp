/// \file FAudioProcessing on libwebrtc-audio-processing 0.3.
#include "LibRtc/WebRtc/AudioProcessing.h"

#include "LibRtc/WebRtc/EchoPathProbe.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>

namespace LibRtc
{
struct FAudioProcessing::FEngine
{
    std::unique_ptr<webrtc::AudioProcessing> Apm;
    webrtc::AudioFrame Capture;
    webrtc::AudioFrame Render;
    FEchoPathProbe Probe;
    uint32_t DitherState = 0x2545F491u;
    // Capture frames the noise suppressor has seen while still gentle, and whether it has gone to its high level.
    int GentleFrames = 0;
    bool bSuppressionHigh = false;
    // The capture's recent peak power per sample, falling by PeakFallPerFrame.
    double RecentPeak = 0;
};

namespace
{
// The suppressor's speech model keeps its defaults until it has learnt from 500 frames (5 s) of capture; until then,
// at its high level, it takes parts of speech for noise and takes them down by up to 18 dB (in a first 12 s of
// speech, 4 % of the voiced frames more than 10 dB too quiet and the level swinging 6 dB within a phrase; in the
// next 12 s none and 0.6 dB). It starts at its low level, at most 6 dB down, and goes high after those frames.
constexpr int GentleSuppressionFrames = 500;
// Going high takes what it holds for noise down by a further 16 dB at once, a step heard in a sound that goes on (a
// held tone lost 14 dB halfway through a take, and the gain control took seconds to bring it back): it is made in the
// next pause of the capture, a frame 12 dB below its recent peak, or at the latest after 30 s.
constexpr int LatestGentleFrames = 3000;
constexpr double PauseBelowPeak = 0.063;
// 20 dB a second: a pause is judged against the talk just before it, not against a shout long ago.
constexpr double PeakFallPerFrame = 0.955;

bool IsApmNativeRate(uint32_t RateHz)
{
    return RateHz == 8000 || RateHz == 16000 || RateHz == 32000 || RateHz == 48000;
}

bool FillApmFrame(webrtc::AudioFrame& Frame, const int16_t* Samples, size_t SamplesPerChannel, size_t Channels,
                  uint32_t RateHz)
{
    if (Samples == nullptr || Channels == 0 || Channels > 2 || !IsApmNativeRate(RateHz) ||
        SamplesPerChannel * 100 != RateHz || SamplesPerChannel * Channels > webrtc::AudioFrame::kMaxDataSizeSamples)
        return false;
    Frame.sample_rate_hz_ = int(RateHz);
    Frame.num_channels_ = int(Channels);
    Frame.samples_per_channel_ = SamplesPerChannel;
    Frame.interleaved_ = true;
    std::memcpy(Frame.data_, Samples, SamplesPerChannel * Channels * sizeof(int16_t));
    return true;
}

double FramePower(const int16_t* Samples, size_t Count)
{
    double Sum = 0;
    for (size_t Index = 0; Index < Count; ++Index)
        Sum += double(Samples[Index]) * double(Samples[Index]);
    return Count == 0 ? 0 : Sum / double(Count);
}

// One step of a 32-bit LCG; its top bits are what the dither takes.
uint32_t NextDither(uint32_t& State)
{
    State = State * 1664525u + 1013904223u;
    return State >> 24;
}

// Triangular dither of one unit: the noise suppressor models a noise floor from the input, and a capture with none
// (digital silence from a file or from frames a game pushes, spectral bins at exactly 0) makes it take quiet speech
// for noise. One unit is the floor every converter has, 90 dB below full scale.
void AddDither(int16_t* Samples, size_t Count, uint32_t& State)
{
    for (size_t Index = 0; Index < Count; ++Index)
    {
        const int32_t Step = int32_t(NextDither(State)) - int32_t(NextDither(State));
        const int32_t Value = int32_t(Samples[Index]) + (Step > 0) - (Step < 0);
        Samples[Index] = int16_t(std::clamp(Value, -32768, 32767));
    }
}
} // namespace

FAudioProcessing::FAudioProcessing() = default;

FAudioProcessing::~FAudioProcessing() = default;

bool FAudioProcessing::Start(const FAudioProcessingConfig& InConfig)
{
    std::lock_guard<std::mutex> Guard(Lock);
    Config = InConfig;
    auto Made = std::make_unique<FEngine>();
    webrtc::Config Extra;
    // The delay between playout and capture is not known here: let the canceller find it.
    Extra.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    Extra.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    // The engine's default gain control: from each second of talk it measures the speech level and moves its
    // compressor's gain (7 dB at the start, within 2-12 dB) a decibel at a time towards its target. It takes no
    // mode: asked for one, it answers success and keeps its own. The microphone volume it would also steer changes
    // no sample here.
    Extra.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(true));
    Made->Apm.reset(webrtc::AudioProcessing::Create(Extra));
    if (!Made->Apm)
        return false;
    webrtc::AudioProcessing& Apm = *Made->Apm;
    const bool bOk = Apm.high_pass_filter()->Enable(Config.bHighPassFilter) == 0 &&
                     Apm.echo_cancellation()->enable_drift_compensation(false) == 0 &&
                     Apm.echo_cancellation()->Enable(false) == 0 &&
                     Apm.noise_suppression()->set_level(webrtc::NoiseSuppression::kLow) == 0 &&
                     Apm.noise_suppression()->Enable(Config.bNoiseSuppression) == 0 &&
                     Apm.gain_control()->Enable(Config.bGainControl) == 0;
    if (!bOk)
    {
        RtcLogf(ERtcSeverity::Error, "FAudioProcessing: the configuration was refused");
        return false;
    }
    Engine = std::move(Made);
    return true;
}

void FAudioProcessing::SetEchoDetector(TRtcRefPtr<FEchoDetector> InDetector)
{
    std::lock_guard<std::mutex> Guard(Lock);
    Detector = std::move(InDetector);
    if (Detector)
        Detector->Initialize(48000, 2, 48000, 2);
}

bool FAudioProcessing::ProcessCapture(int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t RateHz)
{
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Engine || !FillApmFrame(Engine->Capture, Samples, SamplesPerChannel, Channels, RateHz))
        return false;
    if (Detector)
        Detector->AnalyzeCaptureAudio(Samples, SamplesPerChannel, Channels);
    if (Config.bEchoCancellation && Engine->Probe.AddCapture(Samples, SamplesPerChannel, Channels, RateHz))
        SwitchEchoCanceller(Engine->Probe.HasEchoPath());
    if (Config.bNoiseSuppression)
    {
        if (!Engine->bSuppressionHigh)
        {
            const double Power = FramePower(Samples, SamplesPerChannel * Channels);
            Engine->RecentPeak = std::max(Power, Engine->RecentPeak * PeakFallPerFrame);
            ++Engine->GentleFrames;
            if (Engine->GentleFrames >= GentleSuppressionFrames &&
                (Power < Engine->RecentPeak * PauseBelowPeak || Engine->GentleFrames >= LatestGentleFrames))
            {
                Engine->bSuppressionHigh = true;
                if (Engine->Apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh) != 0)
                    RtcLogf(ERtcSeverity::Error, "FAudioProcessing: noise suppression could not go to its high level");
            }
        }
        AddDither(Engine->Capture.data_, SamplesPerChannel * Channels, Engine->DitherState);
    }
    if (Engine->Apm->echo_cancellation()->is_enabled())
        Engine->Apm->set_stream_delay_ms(0);
    if (Engine->Apm->ProcessStream(&Engine->Capture) != 0)
        return false;
    std::memcpy(Samples, Engine->Capture.data_, SamplesPerChannel * Channels * sizeof(int16_t));
    return true;
}

void FAudioProcessing::AnalyzeRender(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t RateHz)
{
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Engine || !FillApmFrame(Engine->Render, Samples, SamplesPerChannel, Channels, RateHz))
        return;
    if (Detector)
        Detector->AnalyzeRenderAudio(Samples, SamplesPerChannel, Channels);
    if (Config.bEchoCancellation)
        Engine->Probe.AddRender(Samples, SamplesPerChannel, Channels, RateHz);
    // Only the echo canceller and the gain control read the playout; without them the engine's analysis (a downmix
    // and a resampling every 10 ms) feeds nothing. The configuration is fixed for the engine's life, so the analysis
    // never starts midway, which would set the whole engine up afresh.
    if (Config.bEchoCancellation || Config.bGainControl)
        Engine->Apm->AnalyzeReverseStream(&Engine->Render);
}

bool FAudioProcessing::IsCancellingEcho()
{
    std::lock_guard<std::mutex> Guard(Lock);
    return Engine && Engine->Apm->echo_cancellation()->is_enabled();
}

void FAudioProcessing::SwitchEchoCanceller(bool bEcho)
{
    // Lock held. The canceller starts afresh each time; it converges within a second or two of echo.
    if (Engine->Apm->echo_cancellation()->Enable(bEcho) != 0)
    {
        RtcLogf(ERtcSeverity::Error, "FAudioProcessing: the echo canceller could not be switched %s",
                bEcho ? "on" : "off");
        return;
    }
    RtcLogf(ERtcSeverity::Info, "FAudioProcessing: %s (coupling %.3f); the echo canceller is %s",
            bEcho ? "the playout reaches the capture" : "the playout no longer reaches the capture",
            double(Engine->Probe.GetCoupling()), bEcho ? "on" : "off");
}
} // namespace LibRtc
