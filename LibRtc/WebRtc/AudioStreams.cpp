/// \file The send stream's conversion, encoding and packetisation, and the receive stream's playout.
#include "LibRtc/WebRtc/AudioStreams.h"

#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace LibRtc
{
uint8_t AudioLevelDbov(double SumOfSquares, size_t Count)
{
    if (Count == 0 || !(SumOfSquares > 0))
        return 127;
    // Relative to a full-scale square wave: an RMS of 32768 is 0 dBov.
    const double Rms = std::sqrt(SumOfSquares / double(Count)) / 32768.0;
    const double Db = -20.0 * std::log10(Rms);
    return uint8_t(std::clamp(std::lround(Db), 0L, 127L));
}

uint32_t AbsSendTime24(int64_t MonotonicNs)
{
    // (ns << 18) / 1e9 without overflow: whole seconds and the fraction apart.
    const uint64_t Ns = uint64_t(MonotonicNs);
    const uint64_t Seconds = Ns / 1000000000u;
    const uint64_t Fraction = ((Ns % 1000000000u) << 18) / 1000000000u;
    return uint32_t(((Seconds << 18) | Fraction) & 0xffffff);
}

FAudioSendStream::FAudioSendStream(uint32_t InSsrc, TRtcUnique<FAudioEncoder> InEncoder,
                                   std::shared_ptr<FAudioTrack> InTrack, FRtpSendCallable InSend)
    : Ssrc(InSsrc), Encoder(std::move(InEncoder)), Track(std::move(InTrack)), Send(std::move(InSend))
{
    // RFC 3550: the first sequence number and timestamp are random.
    std::random_device Seed;
    Sequence = uint16_t(Seed());
    Timestamp = uint32_t(Seed());
    Encoded.reserve(1500);
    if (Encoder)
        Statistics.SetClockRate(uint32_t(Encoder->RtpTimestampRateHz()));
}

FAudioSendStream::~FAudioSendStream()
{
    if (Resampler)
        src_delete(Resampler);
}

void FAudioSendStream::SetExtensions(FAudioSendExtensions InExtensions)
{
    // One-byte elements only: ids 1 to 14.
    const auto Valid = [](uint8_t Id) { return Id >= 1 && Id <= 14 ? Id : uint8_t(0); };
    ExtensionIds.store(uint16_t(Valid(InExtensions.AbsSendTime) | (Valid(InExtensions.AudioLevel) << 8)),
                       std::memory_order_relaxed);
}

FAudioSendExtensions FAudioSendStream::GetExtensions() const
{
    const uint16_t Ids = ExtensionIds.load(std::memory_order_relaxed);
    return FAudioSendExtensions{uint8_t(Ids & 0xff), uint8_t(Ids >> 8)};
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
        {
            Input[I] = (Left + Right) / 2;
        }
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

void FAudioSendStream::OnReportedLoss(uint8_t FractionLost)
{
    ReportedLoss.store(int16_t(FractionLost), std::memory_order_relaxed);
}

void FAudioSendStream::EncodeFrame(const int16_t* Samples)
{
    // The encoder belongs to this thread: the report waits here rather than the audio for a lock.
    if (const int16_t Loss = ReportedLoss.exchange(-1, std::memory_order_relaxed); Loss >= 0)
        Encoder->OnReceivedUplinkPacketLossFraction(float(Loss) / 256.0f);
    const size_t Count = size_t(Encoder->SampleRateHz() / 100) * Encoder->NumChannels();
    for (size_t I = 0; I < Count; ++I)
        LevelSumOfSquares += double(Samples[I]) * double(Samples[I]);
    LevelSamples += Count;
    Encoded.clear();
    const FEncodedInfo Info = Encoder->Encode(Timestamp, Samples, Count, Encoded);
    Timestamp += uint32_t(Encoder->RtpTimestampRateHz() / 100);
    if (Info.EncodedBytes == 0 || !Send)
        return;
    // The level covers every frame the packet holds.
    const uint8_t Level = AudioLevelDbov(LevelSumOfSquares, LevelSamples);
    LevelSumOfSquares = 0;
    LevelSamples = 0;
    FRtpHeaderFields Fields;
    Fields.PayloadType = uint8_t(Info.PayloadType);
    Fields.SequenceNumber = Sequence++;
    Fields.Timestamp = Info.EncodedTimestamp;
    Fields.Ssrc = Ssrc;
    const FAudioSendExtensions Ids = GetExtensions();
    uint8_t SendTime[3] = {};
    // V set when the packet is not silent.
    const uint8_t LevelByte = uint8_t((Level < 127 ? 0x80 : 0) | Level);
    FRtpExtension Extensions[2];
    if (Ids.AbsSendTime != 0)
    {
        const uint32_t Stamp = AbsSendTime24(MonotonicUs() * 1000);
        SendTime[0] = uint8_t(Stamp >> 16);
        SendTime[1] = uint8_t(Stamp >> 8);
        SendTime[2] = uint8_t(Stamp);
        Extensions[Fields.ExtensionCount++] = FRtpExtension{Ids.AbsSendTime, 3, SendTime};
    }
    if (Ids.AudioLevel != 0)
        Extensions[Fields.ExtensionCount++] = FRtpExtension{Ids.AudioLevel, 1, &LevelByte};
    Fields.Extensions = Extensions;
    // Room for the extension block: its header, two elements and padding.
    FRtcBytes Packet(FRtpPacket::FixedHeaderBytes + 16 + Encoded.size());
    Packet.resize(WriteRtpPacket(Fields, Encoded.data(), Encoded.size(), Packet.data(), Packet.size()));
    if (Packet.empty())
        return;
    PacketsSent.fetch_add(1, std::memory_order_relaxed);
    Statistics.OnPacketSent(Fields.Timestamp, Encoded.size(), MonotonicUs());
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
    Statistics.OnPacket(Packet.SequenceNumber, Packet.Timestamp, Packet.PayloadSize, MonotonicUs());
    if (!Decoder)
    {
        Buffer.Insert(Packet.SequenceNumber, Packet.Timestamp, Packet.Payload, Packet.PayloadSize, ArrivalMs);
        return;
    }
    if (Packet.PayloadSize == 0 || Packet.PayloadSize > FAudioJitterBuffer::MaxPayloadBytes)
        return;
    std::lock_guard<std::mutex> Guard(QueueLock);
    // The queue plays one number per frame whatever came, so a stream that started again elsewhere on this SSRC (a
    // sender restarted on it) would stay as far ahead or behind as it jumped: the queue starts again with it. Far
    // behind takes the next number to follow; a little behind the next one to play is too late.
    if (bQueuePlaying)
    {
        const uint16_t Behind = uint16_t(NextSequence - Packet.SequenceNumber);
        if (int16_t(Packet.SequenceNumber - NextSequence) < 0)
        {
            if (Behind <= RtpMaxMisorder || !QueueRestart.Confirms(Packet.SequenceNumber))
                return;
            ClearQueueLocked();
        }
        else if (uint16_t(Packet.SequenceNumber - NextSequence) >= QueueSlots)
        {
            ClearQueueLocked();
        }
    }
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

void FAudioReceiveStream::ClearQueueLocked()
{
    for (FQueued& Slot : Queue)
        Slot.bFull = false;
    Queued = 0;
    bQueuePlaying = false;
    QueueRestart.Clear();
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
                           {});
        return Track->enabled();
    }
    return true;
}
} // namespace LibRtc
