/// \file The send stream's conversion, encoding and packetisation, and the receive stream's playout.
#include "LibRtc/WebRtc/AudioStreams.h"

#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <samplerate.h>

#include <cstring>
#include <random>

namespace Vell::WebRtc
{
FAudioSendStream::FAudioSendStream(uint32_t InSsrc, TRtcUnique<FAudioEncoder> InEncoder,
                                   std::shared_ptr<FAudioTrack> InTrack, FRtpSendCallable InSend)
    : Ssrc(InSsrc), Encoder(std::move(InEncoder)), Track(std::move(InTrack)), Send(std::move(InSend))
{
    // RFC 3550: the first sequence number and timestamp are random.
    std::random_device Seed;
    Sequence = uint16_t(Seed());
    Timestamp = uint32_t(Seed());
    Encoded.reserve(1500);
}

FAudioSendStream::~FAudioSendStream()
{
    if (Resampler)
        src_delete(Resampler);
}

void FAudioSendStream::OnCapturedAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels,
                                       uint32_t SampleRate, bool)
{
    if (!Encoder || Samples == nullptr || Channels == 0 || Channels > 2 || SamplesPerChannel * 100 != SampleRate ||
        SamplesPerChannel * 2 > std::size(Input))
        return;
    const int32_t Rate = Encoder->SampleRateHz();
    const size_t Out = Encoder->NumChannels();
    if (Out == 0 || Out > 2 || Rate <= 0 || Rate > 48000)
        return;
    const bool bSilent = Track && !Track->enabled();
    // To the encoder's channels, as float.
    for (size_t I = 0; I < SamplesPerChannel; ++I)
    {
        const float Left = bSilent ? 0.0f : float(Samples[I * Channels]) / 32768.0f;
        const float Right = bSilent ? 0.0f : float(Samples[I * Channels + Channels - 1]) / 32768.0f;
        if (Out == 2)
        {
            Input[2 * I] = Left;
            Input[2 * I + 1] = Right;
        }
        else
            Input[I] = (Left + Right) / 2;
    }
    const size_t FrameFrames = size_t(Rate / 100);
    if (SampleRate == uint32_t(Rate))
    {
        src_float_to_short_array(Input, Frame, int(FrameFrames * Out));
        EncodeFrame(Frame);
        return;
    }
    if (!Resampler || ResamplerRate != SampleRate)
    {
        if (Resampler)
            src_delete(Resampler);
        int Error = 0;
        Resampler = src_new(SRC_SINC_FASTEST, int(Out), &Error);
        ResamplerRate = SampleRate;
        PendingFrames = 0;
        if (!Resampler)
            return;
    }
    SRC_DATA Data;
    std::memset(&Data, 0, sizeof(Data));
    Data.data_in = Input;
    Data.input_frames = long(SamplesPerChannel);
    Data.data_out = Pending + PendingFrames * Out;
    Data.output_frames = long(std::size(Pending) / Out - PendingFrames);
    Data.src_ratio = double(Rate) / double(SampleRate);
    if (src_process(Resampler, &Data) != 0)
        return;
    PendingFrames += size_t(Data.output_frames_gen);
    while (PendingFrames >= FrameFrames)
    {
        src_float_to_short_array(Pending, Frame, int(FrameFrames * Out));
        PendingFrames -= FrameFrames;
        std::memmove(Pending, Pending + FrameFrames * Out, sizeof(float) * PendingFrames * Out);
        EncodeFrame(Frame);
    }
}

void FAudioSendStream::EncodeFrame(const int16_t* Samples)
{
    const size_t Count = size_t(Encoder->SampleRateHz() / 100) * Encoder->NumChannels();
    Encoded.clear();
    const FEncodedInfo Info = Encoder->Encode(Timestamp, Samples, Count, Encoded);
    Timestamp += uint32_t(Encoder->RtpTimestampRateHz() / 100);
    if (Info.EncodedBytes == 0 || !Send)
        return;
    FRtpHeaderFields Fields;
    Fields.PayloadType = uint8_t(Info.PayloadType);
    Fields.SequenceNumber = Sequence++;
    Fields.Timestamp = Info.EncodedTimestamp;
    Fields.Ssrc = Ssrc;
    FRtcBytes Packet(FRtpPacket::FixedHeaderBytes + Encoded.size());
    Packet.resize(WriteRtpPacket(Fields, Encoded.data(), Encoded.size(), Packet.data(), Packet.size()));
    if (Packet.empty())
        return;
    PacketsSent.fetch_add(1, std::memory_order_relaxed);
    Send(std::move(Packet));
}

FAudioReceiveStream::FAudioReceiveStream(uint32_t InSsrc, std::shared_ptr<FAudioTrack> InTrack)
    : Ssrc(InSsrc), Track(std::move(InTrack))
{
    Buffer.Start();
}

void FAudioReceiveStream::OnRtpPacket(const FRtpPacket& Packet, int64_t ArrivalMs)
{
    LastArrivalMs.store(ArrivalMs, std::memory_order_relaxed);
    Buffer.Insert(Packet.SequenceNumber, Packet.Timestamp, Packet.Payload, Packet.PayloadSize, ArrivalMs);
}

bool FAudioReceiveStream::GetPlayoutFrame(int16_t* Stereo48k)
{
    Buffer.PopFrame(Stereo48k);
    if (Track)
    {
        Track->DeliverData(Stereo48k, OpusSampleRate, OpusChannels, size_t(FAudioJitterBuffer::FrameSamplesPerChannel),
                           std::nullopt);
        return Track->enabled();
    }
    return true;
}
} // namespace Vell::WebRtc
