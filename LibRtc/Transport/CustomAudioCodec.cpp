/// \file The custom codec's format rules, packing and factories.
#include "LibRtc/Transport/CustomAudioCodec.h"

#include "LibRtc/Core/Logging.h"

namespace LibRtc
{
using namespace LibRtc;

namespace
{
bool IsCustomCodecName(const FRtcString& Name)
{
    return Name == "custom";
}

FSdpAudioFormat CustomCodecFormat(int32 SampleRate, int32 Channels)
{
    FSdpAudioFormat Format;
    Format.Name = "custom";
    Format.ClockrateHz = SampleRate;
    Format.NumChannels = size_t(Channels);
    return Format;
}
} // namespace

// An empty result means the format cannot be used. FrameLengthMs is never set from the format and
// keeps its default of 10.
TOptionalValue<FCustomCodecConfig> ReadCustomCodecConfig(const FSdpAudioFormat& Format)
{
    if (!IsCustomCodecName(Format.Name) || Format.ClockrateHz <= 0 || Format.NumChannels == 0)
        return {};
    // The bitrate as the codec's 32-bit field holds it: a wrap makes the format unusable.
    const int32 Bitrate = int32(uint32(uint64(uint32(Format.ClockrateHz)) * uint64(Format.NumChannels) * 16u));
    // 48000 Hz with 2 channels gives 1536000 and passes. 192000 Hz with 700 channels gives
    // 2150400000, above the signed limit of 2147483647, so it turns negative and is refused.
    if (Bitrate <= 0)
        return {};
    FCustomCodecConfig Config;
    Config.SampleRate = Format.ClockrateHz;
    Config.Channels = Format.NumChannels;
    Config.Bitrate = Bitrate;
    return Config;
}

TOptionalValue<FAudioCodecInfo> ParseCustomAudioFormat(const FSdpAudioFormat& Format)
{
    const TOptionalValue<FCustomCodecConfig> Config = ReadCustomCodecConfig(Format);
    if (!Config)
        return {};
    FAudioCodecInfo Info;
    Info.SampleRateHz = Config->SampleRate;
    Info.NumChannels = Config->Channels;
    // Lowest, highest and default bitrate are the same value, so the codec is described as having
    // one fixed rate.
    Info.DefaultBitrateBps = Info.MinBitrateBps = Info.MaxBitrateBps = Config->Bitrate;
    return Info;
}

void AppendCustomAudioSpec(TRtcVector<FAudioCodecSpec>& Specs)
{
    // Without a stored description the list stays as it is and nothing is logged. The local
    // pointer keeps the description alive while it is read, even if the settings change meanwhile.
    const TSharedPointer<const FCustomAudioCodecSettings> Settings = FGlobalSettings::Get().GetCustomAudioCodec();
    if (!Settings)
        return;
    // CustomCodecFormat casts the count to size_t, where a negative number would become huge. As 0
    // it is refused by the format check instead, and the log below still shows the stored number.
    const int32 Channels = Settings->Channels < 0 ? 0 : Settings->Channels;
    const FSdpAudioFormat Format = CustomCodecFormat(Settings->SampleRate, Channels);
    // This is the same check QueryAudioEncoder uses, so an offered format is also one the query
    // accepts.
    const TOptionalValue<FAudioCodecInfo> Info = ParseCustomAudioFormat(Format);
    if (!Info)
    {
        FLogger::LogError(ELogCategory::Audio,
                          u"The custom audio codec ({0} Hz, {1} channels) is not usable and is not offered",
                          Settings->SampleRate, Settings->Channels);
        return;
    }
    Specs.push_back(FAudioCodecSpec{Format, *Info});
}

// For 48000 Hz stereo and 10 ms, FramesPerPacket is 1 and SamplesPerPacket is 10 * 48000 * 2 /
// 1000 = 960, counted over both channels. The product is formed in 64 bits so that it does not
// overflow before the division.
FCustomAudioEncoder::FCustomAudioEncoder(int32 InPayloadType, const FCustomCodecConfig& Config,
                                         TSharedPointer<const FCustomAudioCodecSettings> InSettings)
    : SampleRate(Config.SampleRate), Channels(int32(Config.Channels)), TargetBitrate(Config.Bitrate),
      FramesPerPacket(Config.FrameLengthMs / 10),
      SamplesPerPacket(int32(int64(Config.FrameLengthMs) * Config.SampleRate * int64(Config.Channels) / 1000)),
      PayloadType(InPayloadType), Settings(std::move(InSettings))
{
}

FEncodedInfo FCustomAudioEncoder::EncodeImpl(uint32_t RtpTimestamp, const int16_t* Audio, size_t Samples,
                                             FRtcBytes& Encoded)
{
    // A packet carries the timestamp of its first sample, so blocks added to a part-filled buffer
    // must not change it.
    if (Buffer.empty())
        FirstTimestamp = RtpTimestamp;
    Buffer.insert(Buffer.end(), Audio, Audio + Samples);
    // Too few samples for a packet yet: the empty result reports no bytes, and the samples wait in
    // Buffer for the next call.
    if (Buffer.size() < size_t(SamplesPerPacket))
        return FEncodedInfo();
    // The packet is appended to what the caller's buffer already holds; Before marks where it
    // begins and where to cut back if it is refused.
    const size_t Before = Encoded.size();
    // The room equals the raw 16-bit size: 960 samples allow 1920 bytes, so an encoded packet may
    // not be larger than its input.
    const int32 Capacity = SamplesPerPacket * 2;
    Encoded.resize(Before + size_t(Capacity));
    const FCustomAudioEncodeInput Input{Buffer.data(), int32(Buffer.size()), SampleRate, Channels};
    // The pointer is taken after the resize, which may have moved the bytes.
    FCustomAudioEncodeOutput Output{Capacity > 0 ? Encoded.data() + Before : nullptr, Capacity};
    if (Settings && Settings->Encode)
        Settings->Encode(Input, Output);
    else
        Output.Size = 0;
    // Cleared before the size check, so a refused packet's samples are not sent again and the next
    // call starts a new timestamp.
    Buffer.clear();
    if (Output.Size < 0 || Output.Size > Capacity)
    {
        // The callable claims bytes past the room it was given: the packet is dropped, never sent.
        ++RefusedPackets;
        FLogger::LogError(ELogCategory::Audio, u"The custom audio encoder wrote {0} bytes into room for {1}",
                          Output.Size, Capacity);
        Encoded.resize(Before);
        return FEncodedInfo();
    }
    // Cuts the reserved room down to the bytes reported: with 1920 reserved and 300 written, 300
    // stay. Without an encode callable the size is 0, yet the timestamp and payload type are still
    // filled in.
    Encoded.resize(Before + size_t(Output.Size));
    FEncodedInfo Info;
    Info.EncodedBytes = size_t(Output.Size);
    Info.EncodedTimestamp = FirstTimestamp;
    Info.PayloadType = PayloadType;
    return Info;
}

// The requested rate is ignored; the callable is told the rate and channel count the decoder was
// made with.
int32_t FCustomAudioDecoder::DecodeInternal(const uint8_t* Encoded, size_t EncodedLength, int32_t, int16_t* Decoded,
                                            size_t CapacitySamples, ESpeechType& SpeechType)
{
    SpeechType = ESpeechType::Speech;
    const FCustomAudioDecodeInput Input{Encoded, int32(EncodedLength)};
    // The callable sees its room as a 32-bit number, so a larger capacity is capped at INT32_MAX
    // instead of wrapping.
    FCustomAudioDecodeOutput Output{Decoded, int32(EncodedLength), SampleRate, DecoderChannels,
                                    int32(CapacitySamples > size_t(INT32_MAX) ? INT32_MAX : CapacitySamples)};
    if (Settings && Settings->Decode)
        Settings->Decode(Input, Output);
    // The count comes from the game's callable, so it is compared with the real room before it is
    // returned as the number of decoded samples. A negative or too large count turns into -1.
    if (Output.Count < 0 || size_t(Output.Count) > CapacitySamples)
    {
        FLogger::LogError(ELogCategory::Audio, u"The custom audio decoder reported {0} samples for room of {1}",
                          Output.Count, Output.Capacity);
        return -1;
    }
    return Output.Count;
}

TRtcVector<FAudioCodecSpec> FCustomAudioEncoderFactory::GetSupportedEncoders()
{
    TRtcVector<FAudioCodecSpec> Specs;
    AppendCustomAudioSpec(Specs);
    return Specs;
}

TOptionalValue<FAudioCodecInfo> FCustomAudioEncoderFactory::QueryAudioEncoder(const FSdpAudioFormat& Format)
{
    return ParseCustomAudioFormat(Format);
}

TRtcUnique<FAudioEncoder> FCustomAudioEncoderFactory::MakeAudioEncoder(int32_t PayloadType,
                                                                       const FSdpAudioFormat& Format,
                                                                       TOptionalValue<uint64_t>)
{
    const TOptionalValue<FCustomCodecConfig> Config = ReadCustomCodecConfig(Format);
    if (!Config)
        return nullptr;
    // The encoder shares ownership of the description in force now. If none is stored the pointer
    // is null, and the encoder then produces packets of 0 bytes.
    return std::make_unique<FCustomAudioEncoder>(PayloadType, *Config, FGlobalSettings::Get().GetCustomAudioCodec());
}

TRtcVector<FAudioCodecSpec> FCustomAudioDecoderFactory::GetSupportedDecoders()
{
    TRtcVector<FAudioCodecSpec> Specs;
    AppendCustomAudioSpec(Specs);
    return Specs;
}

bool FCustomAudioDecoderFactory::IsSupportedDecoder(const FSdpAudioFormat& Format)
{
    // The bitrate is not tested here, unlike for the encoder: 192000 Hz with 700 channels passes
    // this check but is refused by ReadCustomCodecConfig.
    return IsCustomCodecName(Format.Name) && Format.ClockrateHz > 0 && Format.NumChannels != 0;
}

TRtcUnique<FAudioDecoder> FCustomAudioDecoderFactory::MakeAudioDecoder(const FSdpAudioFormat& Format,
                                                                       TOptionalValue<uint64_t>)
{
    if (!IsSupportedDecoder(Format))
        return nullptr;
    return std::make_unique<FCustomAudioDecoder>(Format.ClockrateHz, int32(Format.NumChannels),
                                                 FGlobalSettings::Get().GetCustomAudioCodec());
}
} // namespace LibRtc
