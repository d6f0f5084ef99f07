/// \file The audio channels' frame checks.
#include "LibRtc/Transport/RtcpAudioChannelImpl.h"

#include "LibRtc/Core/Logging.h"

namespace LibRtc::RtcpAudioChannelImpl
{
namespace
{
// Vets audio before it crosses a channel: one function judges the stream format, the other the
// size of a single 10 ms frame. Both hold no state, log a warning for what they reject and answer
// with a result code, so callers may run either alone. The frame check does not rely on the format
// check having passed.
constexpr uint32 MinSampleRate = 8000;
constexpr uint32 MaxSamplesTimesChannels = 7680;
} // namespace

EResultCode CheckStreamFormat(FAudioFormat Format)
{
    static constexpr const char16_t* Name = u"LibRtc::RtcpAudioChannelImpl::CheckStreamFormat";
    const uint32 Rate = static_cast<uint32>(Format.SampleRate);
    const uint32 Channels = static_cast<uint32>(Format.Channels);
    bool bValid = true;
    // Frames last 10 ms, so a rate must give a whole number of samples per hundredth of a second:
    // 44100 Hz gives 441 and passes, 22050 Hz would need 220.5 and fails.
    if (Rate % 100 != 0)
    {
        FLogger::LogWarning(ELogCategory::Audio, u"{0}. The amount of samples is not an integer. Sample rate: {1}",
                            Name, Rate);
        bValid = false;
    }
    if (Rate < MinSampleRate)
    {
        FLogger::LogWarning(ELogCategory::Audio, u"{0}. The sample rate {1} is below the minimum of {2}", Name, Rate,
                            MinSampleRate);
        bValid = false;
    }
    // Unsigned, so that 0 channels fails too.
    if (Channels - 1 > 1)
    {
        FLogger::LogWarning(ELogCategory::Audio,
                            u"{0}. The number of channels is {1}, while the supported amount is either 1 or 2", Name,
                            Channels);
        bValid = false;
    }
    return bValid ? EResultCode::Success : EResultCode::InvalidParameters;
}

EResultCode CheckAudioBuffer(int32 Count, FAudioFormat Format)
{
    static constexpr const char16_t* Name = u"LibRtc::RtcpAudioChannelImpl::CheckAudioBuffer";
    const uint32 Samples = static_cast<uint32>(Count);
    const uint32 Channels = static_cast<uint32>(Format.Channels);
    const uint32 Rate = static_cast<uint32>(Format.SampleRate);
    // Count already covers all channels and is multiplied by them again, so the cap bites sooner
    // in stereo: at most 3840 samples, against 7680 in mono.
    if (Samples * Channels > MaxSamplesTimesChannels)
    {
        FLogger::LogWarning(ELogCategory::Audio,
                            u"{0}. The count of samples {1} multiplied by all channels {2} is under the maximum of {3}",
                            Name, Samples, Channels, MaxSamplesTimesChannels);
        return EResultCode::InvalidParameters;
    }
    // A format that failed its own check may still reach here: no channels divides by nothing.
    if (Channels == 0 || (Samples / Channels) * 100 != Rate)
    {
        FLogger::LogWarning(ELogCategory::Audio, u"{0}. The count of samples {1} is not equal to samples for 10 ms {2}",
                            Name, Samples, Rate);
        return EResultCode::InvalidParameters;
    }
    return EResultCode::Success;
}
} // namespace LibRtc::RtcpAudioChannelImpl
