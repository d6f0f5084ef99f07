/// \file The encoder and decoder frames' checks and the built-in Opus factories.
#include "LibRtc/WebRtc/AudioCodecs.h"

#include "LibRtc/WebRtc/OpusAudioCodec.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace LibRtc
{
// Puts size checks around codec implementations and supplies Opus codecs through the factory
// interfaces. Encode and Decode are the entry points: they reject bad arguments, call the virtual
// EncodeImpl or DecodeInternal, and compare what it reports with the buffer. The Opus encoder
// gathers 10 ms frames until a packet is complete, while the decoder turns each packet into
// samples in one call. The factories start a codec before handing it out, so a caller gets a
// started codec or null.
FEncodedInfo FAudioEncoder::Encode(uint32_t RtpTimestamp, const int16_t* Audio, size_t Samples, FRtcBytes& Encoded)
{
    // At 48000 Hz with two channels this is 480 * 2 = 960 samples.
    const size_t Expected = size_t(SampleRateHz() / 100) * NumChannels();
    if (Audio == nullptr || Samples != Expected)
        return FEncodedInfo();
    // Encoded may already hold bytes from the caller, so only its growth is compared with the
    // reported size.
    const size_t Before = Encoded.size();
    FEncodedInfo Info = EncodeImpl(RtpTimestamp, Audio, Samples, Encoded);
    // The first test comes before the subtraction, which would wrap if the implementation had
    // shrunk the buffer.
    if (Encoded.size() < Before || Info.EncodedBytes != Encoded.size() - Before)
    {
        RtcLogf(ERtcSeverity::Error, "FAudioEncoder: an encoder reported %zu bytes but wrote %zu", Info.EncodedBytes,
                Encoded.size() >= Before ? Encoded.size() - Before : size_t(0));
        // Takes the appended bytes off again, so a rejected packet does not stay in the caller's
        // buffer.
        Encoded.resize(Before);
        return FEncodedInfo();
    }
    return Info;
}

int32_t FAudioDecoder::Decode(const uint8_t* Encoded, size_t EncodedLength, int32_t RequestedRateHz, int16_t* Decoded,
                              size_t CapacitySamples, ESpeechType& SpeechType)
{
    if (Encoded == nullptr || EncodedLength == 0 || Decoded == nullptr || CapacitySamples == 0)
        return -1;
    const int32_t Count = DecodeInternal(Encoded, EncodedLength, RequestedRateHz, Decoded, CapacitySamples, SpeechType);
    // The sign is tested first because a negative count cast to size_t would look huge. Negative
    // results are passed on to the caller as errors.
    if (Count >= 0 && size_t(Count) > CapacitySamples)
    {
        RtcLogf(ERtcSeverity::Error, "FAudioDecoder: a decoder reported %d samples for room of %zu", Count,
                CapacitySamples);
        return -1;
    }
    return Count;
}

namespace
{
// The length test is needed because only four characters are compared: "OPUS" matches, "opusx"
// does not. Parameters play no part in the match.
bool IsBuiltinOpusFormat(const FSdpAudioFormat& Format)
{
    return Format.ClockrateHz == OpusSampleRate && Format.NumChannels == size_t(OpusChannels) &&
           Format.Name.size() == 4 && strncasecmp(Format.Name.c_str(), "opus", 4) == 0;
}

FSdpAudioFormat BuiltinOpusFormat()
{
    FSdpAudioFormat Format;
    Format.Name = "opus";
    Format.ClockrateHz = OpusSampleRate;
    Format.NumChannels = OpusChannels;
    Format.Parameters.emplace("minptime", "10");
    Format.Parameters.emplace("useinbandfec", "1");
    return Format;
}

FAudioCodecInfo BuiltinOpusInfo()
{
    // The last three numbers are the default, lowest and highest bitrate in bits per second.
    return FAudioCodecInfo{OpusSampleRate, size_t(OpusChannels), 32000, 6000, 510000};
}

// A whole positive decimal parameter, else 0.
int ReadPositiveParameter(const FSdpAudioFormat& Format, const char* Name)
{
    const auto Found = Format.Parameters.find(Name);
    if (Found == Format.Parameters.end())
        return 0;
    const char* const First = Found->second.data();
    const char* const Last = First + Found->second.size();
    int Value = 0;
    // The End test refuses trailing text such as "20ms", and a number too large for int gives an
    // error. Both become 0, which callers treat as a parameter that was not given.
    const auto [End, Error] = std::from_chars(First, Last, Value);
    return Error == std::errc() && End == Last && Value > 0 ? Value : 0;
}

// The frame length Opus codes nearest the asked packet time (of two as near, the longer) within minptime and
// maxptime; 20 when none is asked, it is unreadable or no length fits.
int ReadOpusPtime(const FSdpAudioFormat& Format)
{
    constexpr int DefaultPtime = 20;
    const int Asked = ReadPositiveParameter(Format, "ptime");
    if (Asked == 0)
        return DefaultPtime;
    // A missing minptime is 0 and excludes no length; a missing maxptime is also 0, so the loop
    // has to test for it separately.
    const int Min = ReadPositiveParameter(Format, "minptime");
    const int Max = ReadPositiveParameter(Format, "maxptime");
    int Best = 0;
    // The ascending order together with <= lets the longer length win a tie. For an asked 30, 10
    // is taken first, then 20 (10 away), then 40 (also 10 away), and 60 is refused, so the result
    // is 40. With a maxptime of 20 it would be 20.
    for (const int Length : {10, 20, 40, 60})
    {
        if (Length >= Min && (Max == 0 || Length <= Max) &&
            (Best == 0 || std::abs(Length - Asked) <= std::abs(Best - Asked)))
            Best = Length;
    }
    return Best == 0 ? DefaultPtime : Best;
}

// Collects 10 ms frames until a packet time is complete.
class FOpusRtpEncoder final : public FAudioEncoder
{
public:
    FOpusRtpEncoder(int32_t InPayloadType, int InPtimeMs) : PayloadType(InPayloadType)
    {
        Settings.PtimeMs = InPtimeMs;
        // Room for 60 ms, the longest packet time ReadOpusPtime returns, so collecting frames does
        // not reallocate.
        Pending.reserve(size_t(OpusSamplesPerChannel(60) * OpusChannels));
    }
    // Must succeed before the first Encode; MakeAudioEncoder discards the encoder when it fails.
    bool Start() { return Encoder.Start(Settings); }

    int32_t SampleRateHz() const override { return OpusSampleRate; }
    size_t NumChannels() const override { return OpusChannels; }
    size_t Num10MsFramesInNextPacket() const override { return size_t(Settings.PtimeMs / 10); }
    size_t Max10MsFramesInAPacket() const override { return 6; }
    int32_t GetTargetBitrate() const override { return Settings.BitrateBps; }
    // Drops a partly collected packet. The next frame then finds Pending empty and supplies a new
    // first timestamp.
    void Reset() override { Pending.clear(); }
    TOptionalValue<FFrameLengthRange> GetFrameLengthRange() const override
    {
        return FFrameLengthRange{std::chrono::milliseconds(10), std::chrono::milliseconds(60)};
    }
    bool SetFec(bool) override { return true; }
    bool SetDtx(bool bEnable) override
    {
        Settings.bDtx = bEnable;
        // Start receives the whole settings again, so the loss the encoder plans for now is copied
        // in first; otherwise it would be handed an older figure. Samples already in Pending are
        // kept.
        Settings.ExpectedLossPercent = Encoder.GetExpectedLoss();
        return Encoder.Start(Settings);
    }
    void OnReceivedUplinkPacketLossFraction(float Fraction) override { Encoder.OnReportedLoss(Fraction); }
    int GetPlannedLossPercent() const override { return Encoder.GetExpectedLoss(); }

protected:
    FEncodedInfo EncodeImpl(uint32_t RtpTimestamp, const int16_t* Audio, size_t Samples, FRtcBytes& Encoded) override
    {
        // A packet carries the timestamp of its first frame, not of the frame that completes it.
        if (Pending.empty())
            FirstTimestamp = RtpTimestamp;
        Pending.insert(Pending.end(), Audio, Audio + Samples);
        // At 20 ms a packet needs 960 * 2 = 1920 samples: the first frame brings 960 and returns
        // an empty info, the second reaches 1920 and is encoded.
        if (Pending.size() < size_t(OpusSamplesPerChannel(Settings.PtimeMs) * OpusChannels))
            return FEncodedInfo();
        const size_t Before = Encoded.size();
        // The encoder writes through a raw pointer, so room for the largest packet is opened first
        // and cut to the real size afterwards.
        Encoded.resize(Before + FOpusAudioEncoder::MaxPacketBytes);
        const int Written = Encoder.Encode(Pending.data(), Encoded.data() + Before, FOpusAudioEncoder::MaxPacketBytes);
        // Cleared whether or not encoding succeeded, so a failed packet is not retried and the
        // next frame begins a new one.
        Pending.clear();
        // A zero or negative result brings the buffer back to its old length and is reported as 0
        // bytes, which agrees with the check in Encode.
        Encoded.resize(Before + size_t(Written > 0 ? Written : 0));
        FEncodedInfo Info;
        Info.EncodedBytes = size_t(Written > 0 ? Written : 0);
        Info.EncodedTimestamp = FirstTimestamp;
        Info.PayloadType = PayloadType;
        return Info;
    }

private:
    FOpusAudioEncoder Encoder;
    FOpusEncoderSettings Settings;
    TRtcVector<int16_t> Pending;
    uint32_t FirstTimestamp = 0;
    int32_t PayloadType;
};

// Gives its output at the decoder's fixed rate; the rate requested by the caller is ignored.
class FOpusRtpDecoder final : public FAudioDecoder
{
public:
    bool Start() { return Decoder.Start(); }
    int32_t SampleRateHz() const override { return OpusSampleRate; }
    size_t Channels() const override { return OpusChannels; }

protected:
    int32_t DecodeInternal(const uint8_t* Encoded, size_t EncodedLength, int32_t, int16_t* Decoded,
                           size_t CapacitySamples, ESpeechType& SpeechType) override
    {
        SpeechType = ESpeechType::Speech;
        // The Opus decoder counts samples per channel, while Decode counts them over all channels.
        // Room for 1920 is passed as 960, and a result of 960 is returned as 1920, the unit Decode
        // checks against the capacity.
        const int PerChannel = Decoder.Decode(Encoded, EncodedLength, Decoded, int(CapacitySamples / OpusChannels));
        return PerChannel < 0 ? -1 : PerChannel * OpusChannels;
    }

private:
    FOpusAudioDecoder Decoder;
};

class FBuiltinEncoderFactory final : public TRtcRefCounted<FAudioEncoderFactory>
{
public:
    TRtcVector<FAudioCodecSpec> GetSupportedEncoders() override
    {
        TRtcVector<FAudioCodecSpec> Specs;
        Specs.push_back(FAudioCodecSpec{BuiltinOpusFormat(), BuiltinOpusInfo()});
        return Specs;
    }
    // Uses the same test as MakeAudioEncoder, so a format accepted here can fail there only if the
    // encoder does not start.
    TOptionalValue<FAudioCodecInfo> QueryAudioEncoder(const FSdpAudioFormat& Format) override
    {
        if (!IsBuiltinOpusFormat(Format))
            return {};
        return BuiltinOpusInfo();
    }
    TRtcUnique<FAudioEncoder> MakeAudioEncoder(int32_t PayloadType, const FSdpAudioFormat& Format,
                                               TOptionalValue<uint64_t>) override
    {
        if (!IsBuiltinOpusFormat(Format))
            return nullptr;
        // The packet time is fixed here from the format: a "ptime" of 40 with no limits gives an
        // encoder that collects four frames per packet.
        auto Encoder = std::make_unique<FOpusRtpEncoder>(PayloadType, ReadOpusPtime(Format));
        if (!Encoder->Start())
            return nullptr;
        return Encoder;
    }
};

class FBuiltinDecoderFactory final : public TRtcRefCounted<FAudioDecoderFactory>
{
public:
    TRtcVector<FAudioCodecSpec> GetSupportedDecoders() override
    {
        TRtcVector<FAudioCodecSpec> Specs;
        Specs.push_back(FAudioCodecSpec{BuiltinOpusFormat(), BuiltinOpusInfo()});
        return Specs;
    }
    bool IsSupportedDecoder(const FSdpAudioFormat& Format) override { return IsBuiltinOpusFormat(Format); }
    TRtcUnique<FAudioDecoder> MakeAudioDecoder(const FSdpAudioFormat& Format, TOptionalValue<uint64_t>) override
    {
        if (!IsBuiltinOpusFormat(Format))
            return nullptr;
        auto Decoder = std::make_unique<FOpusRtpDecoder>();
        // A decoder that does not start is destroyed here and the caller gets null, as with the
        // encoder.
        if (!Decoder->Start())
            return nullptr;
        return Decoder;
    }
};
} // namespace

TRtcRefPtr<FAudioEncoderFactory> CreateBuiltinAudioEncoderFactory()
{
    // A new factory's count is 0, so it goes straight into a reference pointer; the Release that
    // drops the last reference deletes it.
    return TRtcRefPtr<FAudioEncoderFactory>(new FBuiltinEncoderFactory());
}

TRtcRefPtr<FAudioDecoderFactory> CreateBuiltinAudioDecoderFactory()
{
    return TRtcRefPtr<FAudioDecoderFactory>(new FBuiltinDecoderFactory());
}
} // namespace LibRtc
