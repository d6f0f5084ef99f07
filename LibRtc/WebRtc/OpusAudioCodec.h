/// \file OpusAudioEncoder and OpusAudioDecoder: the media path's voice codec at 48000 Hz stereo, with DTX, in-band
/// FEC and packet times of 10 to 60 ms.
#pragma once

#include <cstddef>
#include <cstdint>

struct OpusEncoder;
struct OpusDecoder;

namespace LibRtc
{
inline constexpr int OpusSampleRate = 48000;
inline constexpr int OpusChannels = 2;
// Samples per channel in one packet of PtimeMs milliseconds.
constexpr int OpusSamplesPerChannel(int PtimeMs)
{
    return OpusSampleRate / 1000 * PtimeMs;
}

struct FOpusEncoderSettings
{
    int BitrateBps = 32000;
    // 10, 20, 40 or 60.
    int PtimeMs = 20;
    bool bDtx = false;
    bool bInbandFec = true;
    // The loss the encoder plans FEC for, in percent, until the peer reports its own.
    int ExpectedLossPercent = 0;
};

// One thread at a time; nothing allocates after Start.
class FOpusAudioEncoder
{
public:
    static constexpr size_t MaxPacketBytes = 1275 * 3 + 7;

    FOpusAudioEncoder() = default;
    ~FOpusAudioEncoder();
    FOpusAudioEncoder(const FOpusAudioEncoder&) = delete;
    FOpusAudioEncoder& operator=(const FOpusAudioEncoder&) = delete;

    // False for a packet time Opus does not frame or a bitrate outside 6000 to 510000.
    bool Start(const FOpusEncoderSettings& Settings);
    bool SetBitrate(int BitrateBps);
    bool SetExpectedLoss(int Percent);
    // The fraction (0 to 1) of this stream's packets the peer reports lost. Smoothed over reports, then planned
    // for in steps with a margin either side, so that a small change does not switch FEC on and off.
    bool OnReportedLoss(double Fraction);
    int GetExpectedLoss() const { return Settings.ExpectedLossPercent; }

    // Encodes one packet time of interleaved stereo samples; returns the packet's size, 0 for a DTX frame that
    // need not be sent (a packet of 1 or 2 bytes), or -1 on failure.
    int Encode(const int16_t* Samples, uint8_t* Out, size_t Capacity);

private:
    OpusEncoder* Encoder = nullptr;
    FOpusEncoderSettings Settings;
    // The reported loss, in percent, smoothed.
    double SmoothedLossPercent = 0;
};

// One thread at a time; nothing allocates after Start.
class FOpusAudioDecoder
{
public:
    // The longest packet Opus makes: 120 ms.
    static constexpr int MaxSamplesPerChannel = OpusSamplesPerChannel(120);

    FOpusAudioDecoder() = default;
    ~FOpusAudioDecoder();
    FOpusAudioDecoder(const FOpusAudioDecoder&) = delete;
    FOpusAudioDecoder& operator=(const FOpusAudioDecoder&) = delete;

    bool Start();
    // Decodes a packet into Out (room for CapacityPerChannel stereo samples); returns samples per channel, or -1
    // for a packet Opus refuses.
    int Decode(const uint8_t* Packet, size_t Size, int16_t* Out, int CapacityPerChannel);
    // A lost packet of SamplesPerChannel (a multiple of 2.5 ms): from the FEC data of the packet after it when
    // given, else concealed.
    int DecodeLost(const uint8_t* NextPacket, size_t NextSize, int16_t* Out, int SamplesPerChannel);
    // The samples per channel a packet holds, or -1 when it is malformed.
    static int PacketSamplesPerChannel(const uint8_t* Packet, size_t Size);

private:
    OpusDecoder* Decoder = nullptr;
};
} // namespace LibRtc
