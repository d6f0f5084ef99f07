/// \file The Opus encoder and decoder of the media path.
#include "LibRtc/WebRtc/OpusAudioCodec.h"

#include <opus.h>

#include <climits>
#include <iterator>

namespace LibRtc
{
// Wraps a libopus encoder and a libopus decoder, each of which owns its codec state from the first
// successful Start until destruction. A later Start reuses that state instead of allocating again,
// and until the first one the encode and decode calls return failure. On the sending side, loss
// reports feed a smoothed percentage, which picks a step from a fixed table and passes it to the
// encoder. Negative libopus error codes all come out as -1.
FOpusAudioEncoder::~FOpusAudioEncoder()
{
    if (Encoder)
        opus_encoder_destroy(Encoder);
}

bool FOpusAudioEncoder::Start(const FOpusEncoderSettings& InSettings)
{
    const int Ptime = InSettings.PtimeMs;
    if ((Ptime != 10 && Ptime != 20 && Ptime != 40 && Ptime != 60) || InSettings.BitrateBps < 6000 ||
        InSettings.BitrateBps > 510000 || InSettings.ExpectedLossPercent < 0 || InSettings.ExpectedLossPercent > 100)
        return false;
    if (!Encoder)
    {
        int Error = OPUS_OK;
        Encoder = opus_encoder_create(OpusSampleRate, OpusChannels, OPUS_APPLICATION_VOIP, &Error);
        if (Error != OPUS_OK || !Encoder)
        {
            Encoder = nullptr;
            return false;
        }
    }
    Settings = InSettings;
    // Smoothing begins at the configured loss, so the first reports move away from that value and
    // not from zero.
    SmoothedLossPercent = Settings.ExpectedLossPercent;
    return opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(Settings.BitrateBps)) == OPUS_OK &&
           opus_encoder_ctl(Encoder, OPUS_SET_DTX(Settings.bDtx ? 1 : 0)) == OPUS_OK &&
           opus_encoder_ctl(Encoder, OPUS_SET_INBAND_FEC(Settings.bInbandFec ? 1 : 0)) == OPUS_OK &&
           opus_encoder_ctl(Encoder, OPUS_SET_PACKET_LOSS_PERC(Settings.ExpectedLossPercent)) == OPUS_OK;
}

bool FOpusAudioEncoder::SetBitrate(int BitrateBps)
{
    if (!Encoder || BitrateBps < 6000 || BitrateBps > 510000 ||
        opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(BitrateBps)) != OPUS_OK)
        return false;
    Settings.BitrateBps = BitrateBps;
    return true;
}

bool FOpusAudioEncoder::SetExpectedLoss(int Percent)
{
    if (!Encoder || Percent < 0 || Percent > 100 ||
        opus_encoder_ctl(Encoder, OPUS_SET_PACKET_LOSS_PERC(Percent)) != OPUS_OK)
        return false;
    Settings.ExpectedLossPercent = Percent;
    return true;
}

namespace
{
constexpr int OpusLossSteps[] = {0, 1, 2, 5, 10, 15, 20, 30, 40, 50, 60, 70, 80, 90, 100};
// Each report moves the smoothed loss this share of the way to it: at one report a second, about four seconds.
constexpr double OpusLossWeight = 0.25;
// A step is taken once the smoothed loss reaches 90 % of it and left once it falls below 70 %.
constexpr double OpusLossRaise = 0.9;
constexpr double OpusLossLower = 0.7;
} // namespace

bool FOpusAudioEncoder::OnReportedLoss(double Fraction)
{
    // The range test is written negated so that NaN, which fails both comparisons, is refused too.
    if (!Encoder || !(Fraction >= 0 && Fraction <= 1))
        return false;
    SmoothedLossPercent += OpusLossWeight * (Fraction * 100 - SmoothedLossPercent);
    // The search starts at the step in force, which is what gives the two thresholds their
    // hysteresis. From 0, a report of 0.08 smooths to 2 %: that reaches 0.9 and 1.8 but not 4.5,
    // so the step becomes 2. A following report of 0 gives 1.5, still above 1.4, and the step
    // stays; the next gives 1.125 and it falls to 1.
    size_t Step = 0;
    while (Step + 1 < std::size(OpusLossSteps) && OpusLossSteps[Step + 1] <= Settings.ExpectedLossPercent)
        ++Step;
    while (Step + 1 < std::size(OpusLossSteps) && SmoothedLossPercent >= OpusLossRaise * OpusLossSteps[Step + 1])
        ++Step;
    while (Step > 0 && SmoothedLossPercent < OpusLossLower * OpusLossSteps[Step])
        --Step;
    return OpusLossSteps[Step] == Settings.ExpectedLossPercent || SetExpectedLoss(OpusLossSteps[Step]);
}

int FOpusAudioEncoder::Encode(const int16_t* Samples, uint8_t* Out, size_t Capacity)
{
    if (!Encoder || !Samples || !Out || Capacity == 0)
        return -1;
    // libopus takes a 32-bit size. Clamping a larger buffer only understates the room.
    const opus_int32 Room = Capacity > size_t(INT_MAX) ? INT_MAX : opus_int32(Capacity);
    const int Size = opus_encode(Encoder, Samples, OpusSamplesPerChannel(Settings.PtimeMs), Out, Room);
    if (Size < 0)
        return -1;
    // With DTX, 1- and 2-byte packets say only "silence goes on"; the receiver conceals instead.
    return Settings.bDtx && Size <= 2 ? 0 : Size;
}

FOpusAudioDecoder::~FOpusAudioDecoder()
{
    if (Decoder)
        opus_decoder_destroy(Decoder);
}

bool FOpusAudioDecoder::Start()
{
    if (Decoder)
        return opus_decoder_ctl(Decoder, OPUS_RESET_STATE) == OPUS_OK;
    int Error = OPUS_OK;
    Decoder = opus_decoder_create(OpusSampleRate, OpusChannels, &Error);
    if (Error != OPUS_OK || !Decoder)
    {
        Decoder = nullptr;
        return false;
    }
    return true;
}

int FOpusAudioDecoder::Decode(const uint8_t* Packet, size_t Size, int16_t* Out, int CapacityPerChannel)
{
    if (!Decoder || !Packet || Size == 0 || Size > size_t(INT_MAX) || !Out || CapacityPerChannel <= 0)
        return -1;
    const int Samples = opus_decode(Decoder, Packet, opus_int32(Size), Out, CapacityPerChannel, 0);
    return Samples < 0 ? -1 : Samples;
}

int FOpusAudioDecoder::DecodeLost(const uint8_t* NextPacket, size_t NextSize, int16_t* Out, int SamplesPerChannel)
{
    // 120 samples are 2.5 ms at 48000 Hz, the unit libopus conceals in: 960 passes, 1000 is
    // refused.
    if (!Decoder || !Out || SamplesPerChannel <= 0 || SamplesPerChannel > MaxSamplesPerChannel ||
        SamplesPerChannel % 120 != 0)
        return -1;
    int Samples;
    // The last argument, 1, asks for the redundant copy of the lost audio inside the next packet.
    // That packet still has to go through Decode afterwards for its own audio.
    if (NextPacket && NextSize > 0 && NextSize <= size_t(INT_MAX))
        Samples = opus_decode(Decoder, NextPacket, opus_int32(NextSize), Out, SamplesPerChannel, 1);
    else
        Samples = opus_decode(Decoder, nullptr, 0, Out, SamplesPerChannel, 0);
    return Samples < 0 ? -1 : Samples;
}

int FOpusAudioDecoder::PacketSamplesPerChannel(const uint8_t* Packet, size_t Size)
{
    if (!Packet || Size == 0 || Size > size_t(INT_MAX))
        return -1;
    const int Samples = opus_packet_get_nb_samples(Packet, opus_int32(Size), OpusSampleRate);
    return Samples < 0 ? -1 : Samples;
}
} // namespace LibRtc
