/// \file The audio codec interfaces of the layer: SDP audio formats, encoders and decoders working in 10 ms
/// frames, the factories a connection factory takes them from, and the built-in factories (Opus 48000/2).
#pragma once

#include "LibRtc/WebRtc/AudioDevice.h"
#include "LibRtc/WebRtc/RtcTypes.h"

#include "Core/Containers/OptionalValue.h"
#include <atomic>
#include <chrono>
#include <utility>

namespace LibRtc
{
struct FSdpAudioFormat
{
    FRtcString Name;
    int32_t ClockrateHz = 0;
    size_t NumChannels = 0;
    TRtcMap<FRtcString, FRtcString> Parameters;
};

struct FAudioCodecInfo
{
    int32_t SampleRateHz = 0;
    size_t NumChannels = 0;
    int32_t DefaultBitrateBps = 0;
    int32_t MinBitrateBps = 0;
    int32_t MaxBitrateBps = 0;
};

struct FAudioCodecSpec
{
    FSdpAudioFormat Format;
    FAudioCodecInfo Info;
};

// What one Encode call produced; EncodedBytes 0 means nothing is sent for this frame.
struct FEncodedInfo
{
    size_t EncodedBytes = 0;
    uint32_t EncodedTimestamp = 0;
    int32_t PayloadType = 0;
    bool bSpeech = true;
};

// One thread at a time (the sending stream's). Encode takes exactly 10 ms of interleaved samples.
class FAudioEncoder
{
public:
    using FFrameLengthRange = std::pair<std::chrono::milliseconds, std::chrono::milliseconds>;

    virtual ~FAudioEncoder() = default;
    virtual int32_t SampleRateHz() const = 0;
    virtual size_t NumChannels() const = 0;
    virtual int32_t RtpTimestampRateHz() const { return SampleRateHz(); }
    virtual size_t Num10MsFramesInNextPacket() const = 0;
    virtual size_t Max10MsFramesInAPacket() const = 0;
    virtual int32_t GetTargetBitrate() const = 0;
    virtual void Reset() = 0;
    virtual TOptionalValue<FFrameLengthRange> GetFrameLengthRange() const = 0;
    // Only encoders with FEC or DTX accept them switched on.
    virtual bool SetFec(bool bEnable) { return !bEnable; }
    virtual bool SetDtx(bool bEnable) { return !bEnable; }
    // The fraction (0 to 1) of the sent packets the peer reports lost; an encoder with FEC plans for it.
    virtual void OnReceivedUplinkPacketLossFraction(float) {}
    // The loss, in percent, the encoder's FEC is planned for now.
    virtual int GetPlannedLossPercent() const { return 0; }

    // Appends the packet, if one is complete, to Encoded. A frame that is not 10 ms, or an encoder that reports
    // more bytes than it appended, gives an empty info and leaves Encoded as it was.
    FEncodedInfo Encode(uint32_t RtpTimestamp, const int16_t* Audio, size_t Samples, FRtcBytes& Encoded);

protected:
    virtual FEncodedInfo EncodeImpl(uint32_t RtpTimestamp, const int16_t* Audio, size_t Samples,
                                    FRtcBytes& Encoded) = 0;
};

enum class ESpeechType : uint8_t
{
    Speech = 1,
    ComfortNoise = 2,
};

// One thread at a time (the receiving stream's).
class FAudioDecoder
{
public:
    virtual ~FAudioDecoder() = default;
    virtual int32_t SampleRateHz() const = 0;
    virtual size_t Channels() const = 0;
    // Decodes into Decoded, room for CapacitySamples over all channels; returns the samples written over all
    // channels or -1. A decoder reporting more than the room is refused (-1).
    int32_t Decode(const uint8_t* Encoded, size_t EncodedLength, int32_t SampleRateHz, int16_t* Decoded,
                   size_t CapacitySamples, ESpeechType& SpeechType);

protected:
    virtual int32_t DecodeInternal(const uint8_t* Encoded, size_t EncodedLength, int32_t SampleRateHz, int16_t* Decoded,
                                   size_t CapacitySamples, ESpeechType& SpeechType) = 0;
};

template <typename T> using TRtcUnique = std::unique_ptr<T>;

// Held by the connection factory and read by the streams it makes; any thread.
class FAudioEncoderFactory : public FRtcRefCountInterface
{
public:
    virtual TRtcVector<FAudioCodecSpec> GetSupportedEncoders() = 0;
    virtual TOptionalValue<FAudioCodecInfo> QueryAudioEncoder(const FSdpAudioFormat& Format) = 0;
    virtual TRtcUnique<FAudioEncoder> MakeAudioEncoder(int32_t PayloadType, const FSdpAudioFormat& Format,
                                                       TOptionalValue<uint64_t> CodecPairId) = 0;

protected:
    ~FAudioEncoderFactory() override = default;
};

class FAudioDecoderFactory : public FRtcRefCountInterface
{
public:
    virtual TRtcVector<FAudioCodecSpec> GetSupportedDecoders() = 0;
    virtual bool IsSupportedDecoder(const FSdpAudioFormat& Format) = 0;
    virtual TRtcUnique<FAudioDecoder> MakeAudioDecoder(const FSdpAudioFormat& Format,
                                                       TOptionalValue<uint64_t> CodecPairId) = 0;

protected:
    ~FAudioDecoderFactory() override = default;
};

// The count every factory of the layer keeps.
template <typename Base> class TRtcRefCounted : public Base
{
public:
    void AddRef() const override { Count.fetch_add(1, std::memory_order_relaxed); }
    ERtcRefRelease Release() const override
    {
        if (Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete this;
            return ERtcRefRelease::Deleted;
        }
        return ERtcRefRelease::OtherRefsRemained;
    }
    bool HasOneRef() const { return Count.load(std::memory_order_acquire) == 1; }

private:
    mutable std::atomic<int32_t> Count{0};
};

// Opus at 48000/2 (minptime=10, useinbandfec=1; ptime from the format's "ptime", 20 by default).
TRtcRefPtr<FAudioEncoderFactory> CreateBuiltinAudioEncoderFactory();
TRtcRefPtr<FAudioDecoderFactory> CreateBuiltinAudioDecoderFactory();
} // namespace LibRtc
