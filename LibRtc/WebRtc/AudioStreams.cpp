/// \file The send stream's conversion, encoding and packetisation, and the receive stream's playout.
#include "LibRtc/WebRtc/AudioStreams.h"

#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <samplerate.h>

#include <algorithm>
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

FAudioReceiveStream::FAudioReceiveStream(uint32_t InSsrc, std::shared_ptr<FAudioTrack> InTrack,
                                         TRtcUnique<FAudioDecoder> InDecoder)
    : Ssrc(InSsrc), Track(std::move(InTrack)), Decoder(std::move(InDecoder))
{
    Buffer.Start();
}

FAudioReceiveStream::~FAudioReceiveStream()
{
    if (Resampler)
        src_delete(Resampler);
}

void FAudioReceiveStream::OnRtpPacket(const FRtpPacket& Packet, int64_t ArrivalMs)
{
    LastArrivalMs.store(ArrivalMs, std::memory_order_relaxed);
    if (!Decoder)
    {
        Buffer.Insert(Packet.SequenceNumber, Packet.Timestamp, Packet.Payload, Packet.PayloadSize, ArrivalMs);
        return;
    }
    if (Packet.PayloadSize == 0 || Packet.PayloadSize > FAudioJitterBuffer::MaxPayloadBytes)
        return;
    std::lock_guard<std::mutex> Guard(QueueLock);
    // Behind the next one to play (modulo 2^16): too late.
    if (bQueuePlaying && int16_t(Packet.SequenceNumber - NextSequence) < 0)
        return;
    FQueued& Slot = Queue[Packet.SequenceNumber % QueueSlots];
    if (!Slot.bFull)
        ++Queued;
    Slot.bFull = true;
    Slot.Sequence = Packet.SequenceNumber;
    Slot.Size = uint16_t(Packet.PayloadSize);
    std::memcpy(Slot.Payload, Packet.Payload, Packet.PayloadSize);
    if (!bQueuePlaying && Queued == 1)
        NextSequence = Packet.SequenceNumber;
    else if (!bQueuePlaying && int16_t(Packet.SequenceNumber - NextSequence) < 0)
        NextSequence = Packet.SequenceNumber;
}

void FAudioReceiveStream::PopDecoded(int16_t* Stereo48k)
{
    constexpr size_t OutFrames = size_t(FAudioJitterBuffer::FrameSamplesPerChannel);
    const int32_t Rate = Decoder->SampleRateHz();
    const size_t Channels = Decoder->Channels();
    int32_t Count = 0;
    {
        std::lock_guard<std::mutex> Guard(QueueLock);
        if (!bQueuePlaying && Queued >= QueueDelayPackets)
            bQueuePlaying = true;
        if (bQueuePlaying)
        {
            FQueued& Slot = Queue[NextSequence % QueueSlots];
            if (Slot.bFull && Slot.Sequence == NextSequence)
            {
                ESpeechType Speech = ESpeechType::Speech;
                Count = Decoder->Decode(Slot.Payload, Slot.Size, Rate, Decoded, std::size(Decoded), Speech);
                Slot.bFull = false;
                --Queued;
            }
            ++NextSequence;
        }
    }
    if (Count <= 0 || Channels == 0 || Channels > 2 || Rate <= 0 || Rate > 192000)
    {
        std::memset(Stereo48k, 0, sizeof(int16_t) * OutFrames * 2);
        return;
    }
    ++DecoderFrames;
    const size_t Frames = size_t(Count) / Channels;
    for (size_t I = 0; I < Frames; ++I)
    {
        Converted[2 * I] = float(Decoded[I * Channels]) / 32768.0f;
        Converted[2 * I + 1] = float(Decoded[I * Channels + Channels - 1]) / 32768.0f;
    }
    if (Rate == OpusSampleRate)
    {
        src_float_to_short_array(Converted, Stereo48k, int(std::min(Frames, OutFrames) * 2));
        if (Frames < OutFrames)
            std::memset(Stereo48k + Frames * 2, 0, sizeof(int16_t) * (OutFrames - Frames) * 2);
        return;
    }
    if (!Resampler)
    {
        int Error = 0;
        Resampler = src_new(SRC_SINC_FASTEST, 2, &Error);
        if (!Resampler)
        {
            std::memset(Stereo48k, 0, sizeof(int16_t) * OutFrames * 2);
            return;
        }
    }
    SRC_DATA Data;
    std::memset(&Data, 0, sizeof(Data));
    Data.data_in = Converted;
    Data.input_frames = long(Frames);
    Data.data_out = Pending + PendingFrames * 2;
    Data.output_frames = long(std::size(Pending) / 2 - PendingFrames);
    Data.src_ratio = double(OpusSampleRate) / double(Rate);
    if (src_process(Resampler, &Data) == 0)
        PendingFrames += size_t(Data.output_frames_gen);
    // The resampler's delay: until a whole frame is out, the front is silence.
    const size_t Ready = std::min(PendingFrames, OutFrames);
    std::memset(Stereo48k, 0, sizeof(int16_t) * (OutFrames - Ready) * 2);
    src_float_to_short_array(Pending, Stereo48k + (OutFrames - Ready) * 2, int(Ready * 2));
    PendingFrames -= Ready;
    std::memmove(Pending, Pending + Ready * 2, sizeof(float) * PendingFrames * 2);
}

bool FAudioReceiveStream::GetPlayoutFrame(int16_t* Stereo48k)
{
    if (Decoder)
        PopDecoded(Stereo48k);
    else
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
