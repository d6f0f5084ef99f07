/// \file RFC 3550's receiver statistics (A.1, A.3, A.8) and the sender's side of the round-trip time.
#include "LibRtc/WebRtc/RtpStatistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace LibRtc
{
namespace
{
// Sequence numbers, arrival times and sent reports are folded into running state, from which RTCP
// reports and snapshots are computed on demand. On the receiving side each report block covers the
// interval since the previous one, so making a block changes state while taking a snapshot does
// not. The sending side remembers when its recent sender reports left and matches the peer's
// echoed LSR against them. Times come in as arguments, and those given to one object must share a
// clock, since only their differences count.
constexpr uint32_t SequenceModulo = 0x10000;
// Seconds from 1900 (NTP) to 1970 (Unix).
constexpr uint64_t NtpUnixOffset = 2208988800ull;
} // namespace

uint64_t NtpNow()
{
    const int64_t Ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const uint64_t Seconds = uint64_t(Ns / 1000000000) + NtpUnixOffset;
    // The remainder is below 2^30, so the shift fits 64 bits. Half a second gives 500000000 * 2^32
    // / 10^9 = 0x80000000.
    const uint64_t Fraction = (uint64_t(Ns % 1000000000) << 32) / 1000000000u;
    return (Seconds << 32) | Fraction;
}

int64_t MonotonicUs()
{
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return int64_t(Now.tv_sec) * 1000000 + Now.tv_nsec / 1000;
}

void FRtpReceiveStatistics::SetClockRate(uint32_t InClockRate)
{
    std::lock_guard<std::mutex> Guard(Lock);
    // Zero is ignored because GetSnapshot divides by the rate.
    if (InClockRate != 0)
        ClockRate = InClockRate;
}

void FRtpSendStatistics::SetClockRate(uint32_t InClockRate)
{
    std::lock_guard<std::mutex> Guard(Lock);
    if (InClockRate != 0)
        ClockRate = InClockRate;
}

void FRtpReceiveStatistics::OnPacket(uint16_t Sequence, uint32_t RtpTimestamp, size_t PayloadBytes, int64_t ArrivalUs)
{
    std::lock_guard<std::mutex> Guard(Lock);
    // Starts sequence and loss counting afresh; Bytes and Jitter carry on. Received becomes 1
    // further down, matching the one packet then expected.
    const auto Restart = [this](uint16_t First)
    {
        BaseSequence = First;
        MaxSequence = First;
        Probation.Clear();
        Cycles = 0;
        Received = 0;
        ReceivedPrior = 0;
        ExpectedPrior = 0;
    };
    if (!bStarted)
    {
        bStarted = true;
        Restart(Sequence);
    }
    else
    {
        // Distance forward modulo 2^16: from 65534 to 3 it is 5, and the lower number then adds a
        // cycle. A repeat of the highest gives 0 and changes neither Cycles nor MaxSequence.
        const uint16_t Delta = uint16_t(Sequence - MaxSequence);
        if (Delta < RtpMaxDropout)
        {
            // In order, with a permissible gap; wrapped when the number went down.
            if (Sequence < MaxSequence)
                Cycles += SequenceModulo;
            MaxSequence = Sequence;
        }
        else if (Delta <= SequenceModulo - RtpMaxMisorder)
        {
            // A very large jump: the source restarted only if the next packet follows this one.
            if (!Probation.Confirms(Sequence))
                return;
            // Counting begins at the confirming packet; the jump before it was neither counted nor
            // expected.
            Restart(Sequence);
            // The restarted stream's timestamps may begin anywhere, and a step measured across the
            // restart would distort the jitter.
            bHasTransit = false;
        }
        // Otherwise a duplicate or a late one: counted, the highest unchanged.
    }
    ++Received;
    Bytes += PayloadBytes;
    // Transit time in timestamp units; only its changes matter, so the arrival clock's origin does not.
    const double Transit = double(ArrivalUs) * double(ClockRate) / 1e6 - double(RtpTimestamp);
    if (bHasTransit)
    {
        // The timestamp wraps at 2^32: take the difference modulo it.
        double Step = Transit - LastTransit;
        // At 48000 Hz, a timestamp going from 4294966816 to 480 in 20 ms gives a raw step of
        // 4294967296, which becomes 0.
        Step = std::remainder(Step, 4294967296.0);
        // A sixteenth of the difference is taken per packet: from 0, a step of 160 gives 10, and a
        // following step of 0 gives 9.375.
        Jitter += (std::fabs(Step) - Jitter) / 16.0;
    }
    bHasTransit = true;
    LastTransit = Transit;
}

void FRtpReceiveStatistics::OnSenderReport(uint64_t NtpTime, int64_t ArrivalUs)
{
    std::lock_guard<std::mutex> Guard(Lock);
    LastSenderReport = NtpMiddle32(NtpTime);
    LastSenderReportUs = ArrivalUs;
}

int64_t FRtpReceiveStatistics::ExpectedLocked() const
{
    // The caller holds Lock. From base 65530 to 4 after one wrap: 65536 + 4 - 65530 + 1 = 11
    // packets.
    return int64_t(Cycles) + int64_t(MaxSequence) - int64_t(BaseSequence) + 1;
}

bool FRtpReceiveStatistics::MakeReportBlock(uint32_t Ssrc, int64_t NowUs, FRtcpReportBlock& Out)
{
    std::lock_guard<std::mutex> Guard(Lock);
    if (!bStarted)
        return false;
    const int64_t Expected = ExpectedLocked();
    const int64_t Lost = Expected - int64_t(Received);
    const int64_t ExpectedInterval = Expected - ExpectedPrior;
    const int64_t ReceivedInterval = int64_t(Received - ReceivedPrior);
    const int64_t LostInterval = ExpectedInterval - ReceivedInterval;
    // Closes the interval, so an extra call would take losses away from the next report.
    ExpectedPrior = Expected;
    ReceivedPrior = Received;
    Out = FRtcpReportBlock();
    Out.Ssrc = Ssrc;
    // In 1/256 units: 5 lost of 50 gives 1280 / 50 = 25. Duplicates can make the loss negative,
    // reported as 0, and a total loss would give 256, hence the cap.
    Out.FractionLost = ExpectedInterval == 0 || LostInterval <= 0
                           ? 0
                           : uint8_t(std::min<int64_t>(255, (LostInterval << 8) / ExpectedInterval));
    // 24 bits, signed.
    Out.CumulativeLost = int32_t(std::clamp<int64_t>(Lost, -0x800000, 0x7fffff));
    // Cycles is a multiple of 65536, so the wrap count lands in the upper 16 bits: one wrap and 4
    // give 65540.
    Out.HighestSequence = Cycles + MaxSequence;
    Out.Jitter = uint32_t(std::min(Jitter, 4294967295.0));
    Out.LastSenderReport = LastSenderReport;
    // In 1/65536 s: 1.5 s gives 98304. Without a sender report the field keeps its default.
    if (LastSenderReport != 0 && NowUs >= LastSenderReportUs)
        Out.DelaySinceLastSenderReport =
            uint32_t(std::min<int64_t>((NowUs - LastSenderReportUs) * 65536 / 1000000, 0xffffffffll));
    return true;
}

FRtpReceiveSnapshot FRtpReceiveStatistics::GetSnapshot() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    FRtpReceiveSnapshot Snapshot;
    if (!bStarted)
        return Snapshot;
    Snapshot.PacketsReceived = Received;
    Snapshot.BytesReceived = Bytes;
    Snapshot.PacketsLost = ExpectedLocked() - int64_t(Received);
    Snapshot.JitterSeconds = Jitter / double(ClockRate);
    return Snapshot;
}

void FRtpSendStatistics::OnPacketSent(uint32_t RtpTimestamp, size_t PayloadBytes, int64_t NowUs)
{
    std::lock_guard<std::mutex> Guard(Lock);
    bSent = true;
    LastTimestamp = RtpTimestamp;
    LastTimestampUs = NowUs;
    ++Packets;
    Bytes += PayloadBytes;
}

bool FRtpSendStatistics::MakeSenderReport(uint32_t Ssrc, uint64_t NtpTime, int64_t NowUs, FRtcpSenderReport& Out)
{
    std::lock_guard<std::mutex> Guard(Lock);
    if (!bSent)
        return false;
    Out = FRtcpSenderReport();
    Out.Ssrc = Ssrc;
    Out.NtpTime = NtpTime;
    // The timestamp the stream would carry now, from the last one sent and the time since.
    Out.RtpTimestamp = LastTimestamp + uint32_t(int64_t(double(NowUs - LastTimestampUs) * double(ClockRate) / 1e6));
    Out.PacketCount = uint32_t(Packets);
    Out.OctetCount = uint32_t(Bytes);
    // The oldest of the 16 entries is overwritten; a block echoing a report older than those
    // yields no round-trip time.
    Reports[NextReport] = FSentReport{NtpMiddle32(NtpTime), NowUs};
    NextReport = (NextReport + 1) % std::size(Reports);
    return true;
}

void FRtpSendStatistics::OnReportBlock(const FRtcpReportBlock& Block, int64_t NowUs)
{
    std::lock_guard<std::mutex> Guard(Lock);
    // Loss and jitter are taken from each block, even one that gives no round-trip time; the last
    // measured time then stays.
    Latest.bHasReport = true;
    Latest.RemotePacketsLost = Block.CumulativeLost;
    Latest.RemoteFractionLost = double(Block.FractionLost) / 256.0;
    Latest.RemoteJitterSeconds = double(Block.Jitter) / double(ClockRate);
    // LSR 0: the peer has had no report of ours yet.
    if (Block.LastSenderReport == 0)
        return;
    for (const FSentReport& Sent : Reports)
    {
        // SentUs of 0 marks a slot not yet used.
        if (Sent.SentUs != 0 && Sent.Middle == Block.LastSenderReport)
        {
            // Sent at 1.00 s, answered at 1.15 s with a DLSR of 6554 (about 0.1 s): the round trip
            // is about 0.05 s.
            const double Seconds =
                double(NowUs - Sent.SentUs) / 1e6 - double(Block.DelaySinceLastSenderReport) / 65536.0;
            // DLSR's 1/65536 s steps can take a loopback's round trip just below zero.
            Latest.RoundTripTimeSeconds = std::max(0.0, Seconds);
            Latest.bHasRoundTripTime = true;
            ++Latest.RoundTripTimeMeasurements;
            return;
        }
    }
}

FRtpSendSnapshot FRtpSendStatistics::GetSnapshot() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    // Latest carries only what the peer reported; the local counts are filled into the copy.
    FRtpSendSnapshot Snapshot = Latest;
    Snapshot.PacketsSent = Packets;
    Snapshot.BytesSent = Bytes;
    return Snapshot;
}
} // namespace LibRtc
