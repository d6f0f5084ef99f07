/// \file The per-SSRC audio jitter buffer.
#include "LibRtc/WebRtc/AudioJitterBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LibRtc
{
namespace
{
// Sequence A is after B, modulo 2^16.
bool JitterSeqAfter(uint16_t A, uint16_t B)
{
    return A != B && uint16_t(A - B) < 0x8000;
}

bool JitterFrameQuiet(const int16_t* Frame, int Values, int Rms)
{
    double Sum = 0;
    for (int Index = 0; Index < Values; ++Index)
        Sum += double(Frame[Index]) * Frame[Index];
    return Sum <= double(Rms) * Rms * Values;
}
} // namespace

bool FAudioJitterBuffer::Start()
{
    std::lock_guard<std::mutex> Guard(Lock);
    Stats = FJitterStats();
    Stats.TargetDelayMs = MinTargetMs * 2;
    bHaveFirst = false;
    bPlaying = false;
    bHaveTransit = false;
    Restart.Clear();
    ConcealedRunSamples = 0;
    PcmStart = PcmCount = 0;
    LowestLeftMs = MaxTargetMs;
    WindowFrames = 0;
    SpareMs = 0;
    for (FSlot& Slot : Slots)
        Slot.bFull = false;
    return Decoder.Start();
}

void FAudioJitterBuffer::ResetLocked(uint16_t Sequence)
{
    for (FSlot& Slot : Slots)
        Slot.bFull = false;
    bHaveFirst = true;
    bPlaying = false;
    NextSequence = Sequence;
    HighestSequence = Sequence;
    // The old stream's transit times say nothing of the new one's.
    bHaveTransit = false;
    Restart.Clear();
    ConcealedRunSamples = 0;
    LowestLeftMs = MaxTargetMs;
    WindowFrames = 0;
    SpareMs = 0;
}

EJitterInsert FAudioJitterBuffer::Insert(uint16_t Sequence, uint32_t Timestamp, const uint8_t* Payload, size_t Size,
                                         int64_t ArrivalMs)
{
    std::lock_guard<std::mutex> Guard(Lock);
    if (!Payload || Size == 0 || Size > MaxPayloadBytes)
    {
        ++Stats.Refused;
        return EJitterInsert::Refused;
    }
    if (!bHaveFirst)
    {
        ResetLocked(Sequence);
    }
    else if (JitterSeqAfter(NextSequence, Sequence))
    {
        // Far behind and followed by the next number: the stream started again lower down (a sender restarted on
        // this SSRC). One such packet alone is a stray, late like any other, so that it cannot stop what plays.
        if (uint16_t(NextSequence - Sequence) <= RtpMaxMisorder || !Restart.Confirms(Sequence))
        {
            ++Stats.Late;
            return EJitterInsert::Late;
        }
        ++Stats.Resets;
        ResetLocked(Sequence);
    }
    else if (uint16_t(Sequence - NextSequence) >= SlotCount)
    {
        // A jump past the window: the stream started again elsewhere.
        ++Stats.Resets;
        ResetLocked(Sequence);
    }
    FSlot& Slot = Slots[Sequence % SlotCount];
    if (Slot.bFull && Slot.Sequence == Sequence)
    {
        ++Stats.Duplicates;
        return EJitterInsert::Duplicate;
    }
    Slot.bFull = true;
    Slot.Sequence = Sequence;
    Slot.Timestamp = Timestamp;
    Slot.Size = uint16_t(Size);
    std::memcpy(Slot.Payload, Payload, Size);
    if (JitterSeqAfter(Sequence, HighestSequence))
        HighestSequence = Sequence;
    ++Stats.Stored;

    // RFC 3550 A.8: the transit time's variation, smoothed by 1/16.
    const double TransitMs = double(ArrivalMs) - double(Timestamp) / (OpusSampleRate / 1000);
    if (bHaveTransit)
    {
        double Delta = std::fabs(TransitMs - LastTransitMs);
        // A timestamp wrap shows as a huge step; it says nothing of the network.
        if (Delta < 10000)
            Stats.JitterMs += (Delta - Stats.JitterMs) / 16;
    }
    bHaveTransit = true;
    LastTransitMs = TransitMs;
    UpdateTargetLocked();
    return EJitterInsert::Stored;
}

void FAudioJitterBuffer::UpdateTargetLocked()
{
    const int PacketMs = LastPacketSamples / (OpusSampleRate / 1000);
    const int Target = PacketMs + int(std::lround(3 * Stats.JitterMs));
    Stats.TargetDelayMs = std::clamp(Target, MinTargetMs, MaxTargetMs);
}

int FAudioJitterBuffer::BufferedMsLocked() const
{
    if (!bHaveFirst)
        return 0;
    const int Packets =
        JitterSeqAfter(NextSequence, HighestSequence) ? 0 : int(uint16_t(HighestSequence - NextSequence)) + 1;
    return Packets * (LastPacketSamples / (OpusSampleRate / 1000)) + PcmCount / 2 / (OpusSampleRate / 1000);
}

bool FAudioJitterBuffer::DecodeNextLocked(EJitterFrame& Kind)
{
    FSlot& Slot = Slots[NextSequence % SlotCount];
    FSlot& After = Slots[uint16_t(NextSequence + 1) % SlotCount];
    int16_t* Out = Pcm + PcmCount;
    const int Room = PcmSamplesPerChannel - PcmCount / 2;
    int Samples = -1;
    if (Slot.bFull && Slot.Sequence == NextSequence)
    {
        const int Duration = FOpusAudioDecoder::PacketSamplesPerChannel(Slot.Payload, Slot.Size);
        if (Duration > 0 && Duration <= Room)
            Samples = Decoder.Decode(Slot.Payload, Slot.Size, Out, Room);
        Slot.bFull = false;
        if (Samples > 0)
        {
            LastPacketSamples = Samples;
            ConcealedRunSamples = 0;
            ++Stats.DecodedPackets;
            Kind = EJitterFrame::Decoded;
        }
    }
    if (Samples <= 0 && JitterSeqAfter(NextSequence, HighestSequence))
    {
        // Nothing later has come: stretch by 10 ms of concealment and keep waiting for this packet.
        Samples = ConcealLocked(Out, FrameSamplesPerChannel);
        if (Samples <= 0)
            return false;
        ++Stats.ConcealedPackets;
        Stats.ConcealedSamples += uint64_t(Samples);
        Kind = EJitterFrame::Concealed;
        PcmCount += Samples * 2;
        return true;
    }
    if (Samples <= 0 && LastPacketSamples <= Room)
    {
        // Lost (or undecodable): the next packet's FEC when it is here, else concealment.
        const bool bNext = After.bFull && After.Sequence == uint16_t(NextSequence + 1);
        if (bNext)
        {
            Samples = Decoder.DecodeLost(After.Payload, After.Size, Out, LastPacketSamples);
            if (Samples <= 0)
                return false;
            ConcealedRunSamples = 0;
            ++Stats.FecPackets;
            Kind = EJitterFrame::FromFec;
        }
        else
        {
            Samples = ConcealLocked(Out, LastPacketSamples);
            if (Samples <= 0)
                return false;
            ++Stats.ConcealedPackets;
            Stats.ConcealedSamples += uint64_t(Samples);
            Kind = EJitterFrame::Concealed;
        }
    }
    if (Samples <= 0)
        return false;
    PcmCount += Samples * 2;
    ++NextSequence;
    return true;
}

int FAudioJitterBuffer::ConcealLocked(int16_t* Out, int Samples)
{
    constexpr int SilentFrom = ConcealHoldSamplesPerChannel + ConcealFadeSamplesPerChannel;
    if (ConcealedRunSamples >= SilentFrom)
    {
        // Faded out already: the decoder's concealment would only be scaled to nothing.
        std::memset(Out, 0, sizeof(int16_t) * size_t(Samples) * 2);
        return Samples;
    }
    Samples = Decoder.DecodeLost(nullptr, 0, Out, Samples);
    if (Samples <= 0)
        return -1;
    for (int Index = 0; Index < Samples; ++Index)
    {
        const int Run = ConcealedRunSamples + Index;
        if (Run < ConcealHoldSamplesPerChannel)
            continue;
        const float Gain = Run >= SilentFrom
                               ? 0.0f
                               : 1.0f - float(Run - ConcealHoldSamplesPerChannel) / float(ConcealFadeSamplesPerChannel);
        Out[2 * Index] = int16_t(float(Out[2 * Index]) * Gain);
        Out[2 * Index + 1] = int16_t(float(Out[2 * Index + 1]) * Gain);
    }
    ConcealedRunSamples = std::min(ConcealedRunSamples + Samples, SilentFrom);
    return Samples;
}

EJitterFrame FAudioJitterBuffer::PopFrame(int16_t* Out)
{
    std::lock_guard<std::mutex> Guard(Lock);
    constexpr int FrameValues = FrameSamplesPerChannel * 2;
    if (!bPlaying)
    {
        if (!bHaveFirst || BufferedMsLocked() < Stats.TargetDelayMs)
        {
            std::memset(Out, 0, sizeof(int16_t) * FrameValues);
            return EJitterFrame::Silence;
        }
        bPlaying = true;
    }
    // Far above the target: drop one whole packet to catch up.
    if (PcmCount == 0 && BufferedMsLocked() > Stats.TargetDelayMs + 80)
    {
        Slots[NextSequence % SlotCount].bFull = false;
        ++NextSequence;
        ++Stats.Discarded;
    }
    EJitterFrame Kind = EJitterFrame::Decoded;
    if (PcmCount < FrameValues)
    {
        // Played what was there; shift the rest to the front once, then decode after it.
        std::memmove(Pcm, Pcm + PcmStart, sizeof(int16_t) * size_t(PcmCount));
        PcmStart = 0;
        EJitterFrame Decoded = EJitterFrame::Decoded;
        while (PcmCount < FrameValues && DecodeNextLocked(Decoded))
        {
            if (Decoded != EJitterFrame::Decoded)
                Kind = Decoded;
        }
        if (PcmCount < FrameValues)
        {
            std::memset(Pcm + PcmCount, 0, sizeof(int16_t) * size_t(FrameValues - PcmCount));
            Stats.ConcealedSamples += uint64_t(FrameValues - PcmCount) / 2;
            PcmCount = FrameValues;
            Kind = EJitterFrame::Concealed;
        }
    }
    // Delay that a whole window of arrivals never used (a stretch for a late packet, a burst at the start) stays
    // until it is taken out; a quiet frame is left out for it, so that nothing audible is cut.
    if (SpareMs >= FrameSamplesPerChannel / (OpusSampleRate / 1000) && PcmCount >= 2 * FrameValues &&
        JitterFrameQuiet(Pcm + PcmStart, FrameValues, QuietRms))
    {
        PcmStart += FrameValues;
        PcmCount -= FrameValues;
        Stats.RemovedSamples += uint64_t(FrameSamplesPerChannel);
        SpareMs = 0;
        LowestLeftMs = MaxTargetMs;
        WindowFrames = 0;
    }
    std::memcpy(Out, Pcm + PcmStart, sizeof(int16_t) * FrameValues);
    PcmStart += FrameValues;
    PcmCount -= FrameValues;
    if (PcmCount == 0)
        PcmStart = 0;
    WatchSpareLocked();
    return Kind;
}

void FAudioJitterBuffer::WatchSpareLocked()
{
    LowestLeftMs = std::min(LowestLeftMs, BufferedMsLocked());
    if (++WindowFrames < SpareWindowFrames)
        return;
    // The jitter's share of the target is the margin a packet may need before it is due.
    const int PacketMs = LastPacketSamples / (OpusSampleRate / 1000);
    const int Margin = std::max(0, Stats.TargetDelayMs - PacketMs);
    SpareMs = std::max(0, LowestLeftMs - Margin);
    LowestLeftMs = MaxTargetMs;
    WindowFrames = 0;
}

FJitterStats FAudioJitterBuffer::GetStats() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    FJitterStats Copy = Stats;
    Copy.BufferedMs = BufferedMsLocked();
    return Copy;
}
} // namespace LibRtc
