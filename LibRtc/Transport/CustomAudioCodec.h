/// \file The "custom" audio codec: the game's encode and decode callables behind the layer's encoder and decoder,
/// packed in 10 ms packets, and the factory pair offered in place of the built-in one while a description is set.
#pragma once

#include "LibRtc/Core/GlobalSettings.h"
#include "LibRtc/WebRtc/AudioCodecs.h"

#include "Core/Containers/OptionalValue.h"

namespace LibRtc
{
// What a format of the codec gives: only "custom" (six lower-case bytes) with a clock rate above 0, a channel
// count not 0 and a bitrate (rate x channels x 16) positive as a signed 32-bit number.
struct FCustomCodecConfig
{
    int32 SampleRate = 0;
    size_t Channels = 0;
    int32 FrameLengthMs = 10;
    int32 Bitrate = 0;
};
TOptionalValue<FCustomCodecConfig> ReadCustomCodecConfig(const FSdpAudioFormat& Format);
// The codec information of a usable format.
TOptionalValue<FAudioCodecInfo> ParseCustomAudioFormat(const FSdpAudioFormat& Format);
// Appends the codec entry made from the stored description; a description that forms no usable format appends
// nothing and logs an Error.
void AppendCustomAudioSpec(TRtcVector<FAudioCodecSpec>& Specs);

// Made by the factory on the sending stream's thread; it keeps the description it was made with, so a later
// change of the settings never reaches an encoder already running.
class FCustomAudioEncoder final : public FAudioEncoder
{
public:
    FCustomAudioEncoder(int32 InPayloadType, const FCustomCodecConfig& Config,
                        TSharedPointer<const FCustomAudioCodecSettings> InSettings);

    int32_t SampleRateHz() const override { return SampleRate; }
    size_t NumChannels() const override { return size_t(Channels); }
    size_t Num10MsFramesInNextPacket() const override { return size_t(FramesPerPacket); }
    size_t Max10MsFramesInAPacket() const override { return size_t(FramesPerPacket); }
    int32_t GetTargetBitrate() const override { return TargetBitrate; }
    void Reset() override { Buffer.clear(); }
    TOptionalValue<FFrameLengthRange> GetFrameLengthRange() const override { return {}; }

    int32 GetPayloadType() const { return PayloadType; }
    int32 GetSamplesPerPacket() const { return SamplesPerPacket; }
    // Packets dropped because the callable reported more bytes than the room it was given.
    uint64 GetRefusedPackets() const { return RefusedPackets; }

protected:
    FEncodedInfo EncodeImpl(uint32_t RtpTimestamp, const int16_t* Audio, size_t Samples, FRtcBytes& Encoded) override;

private:
    TRtcVector<int16_t> Buffer;
    int32 SampleRate;
    int32 Channels;
    int32 TargetBitrate;
    int32 FramesPerPacket;
    uint32 FirstTimestamp = 0;
    int32 SamplesPerPacket;
    int32 PayloadType;
    TSharedPointer<const FCustomAudioCodecSettings> Settings;
    uint64 RefusedPackets = 0;
};

class FCustomAudioDecoder final : public FAudioDecoder
{
public:
    FCustomAudioDecoder(int32 InSampleRate, int32 InChannels,
                        TSharedPointer<const FCustomAudioCodecSettings> InSettings)
        : SampleRate(InSampleRate), DecoderChannels(InChannels), Settings(std::move(InSettings))
    {
    }
    int32_t SampleRateHz() const override { return SampleRate; }
    size_t Channels() const override { return size_t(ChannelCount()); }
    int32 ChannelCount() const { return DecoderChannels; }

protected:
    int32_t DecodeInternal(const uint8_t* Encoded, size_t EncodedLength, int32_t RequestedRateHz, int16_t* Decoded,
                           size_t CapacitySamples, ESpeechType& SpeechType) override;

private:
    int32 SampleRate;
    int32 DecoderChannels;
    TSharedPointer<const FCustomAudioCodecSettings> Settings;
};

// The lists read the settings anew at every call; the query and creation use only the format given (creation
// also takes the description then in force).
class FCustomAudioEncoderFactory final : public TRtcRefCounted<FAudioEncoderFactory>
{
public:
    TRtcVector<FAudioCodecSpec> GetSupportedEncoders() override;
    TOptionalValue<FAudioCodecInfo> QueryAudioEncoder(const FSdpAudioFormat& Format) override;
    TRtcUnique<FAudioEncoder> MakeAudioEncoder(int32_t PayloadType, const FSdpAudioFormat& Format,
                                               TOptionalValue<uint64_t> CodecPairId) override;
};

class FCustomAudioDecoderFactory final : public TRtcRefCounted<FAudioDecoderFactory>
{
public:
    TRtcVector<FAudioCodecSpec> GetSupportedDecoders() override;
    bool IsSupportedDecoder(const FSdpAudioFormat& Format) override;
    TRtcUnique<FAudioDecoder> MakeAudioDecoder(const FSdpAudioFormat& Format,
                                               TOptionalValue<uint64_t> CodecPairId) override;
};
} // namespace LibRtc
