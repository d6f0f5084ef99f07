/// \file What one stream's RTCP reports say and are made from: FRtpReceiveStatistics follows a remote SSRC (RFC
/// 3550 sequence tracking, loss and interarrival jitter, the last sender report); FRtpSendStatistics follows one
/// of ours (counts for its sender reports, the round-trip time a report block's LSR and DLSR give).
#pragma once

#include "LibRtc/WebRtc/RtcpPacket.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace LibRtc
{
// The middle 32 bits of an NTP timestamp, as LSR carries them.
inline uint32_t NtpMiddle32(uint64_t NtpTime)
{
    return uint32_t(NtpTime >> 16);
}
// The wall clock as a 64-bit NTP timestamp (seconds since 1900 in the high half).
uint64_t NtpNow();
// CLOCK_MONOTONIC in microseconds.
int64_t MonotonicUs();

// RFC 3550 A.1: a packet this far behind the stream's position is not a late one of that stream; it may be the first
// of the stream started again on the same SSRC (a sender that restarted, a media server that gave the SSRC to
// another source), with sequence numbers from anywhere.
inline constexpr uint16_t RtpMaxMisorder = 100;
inline constexpr uint16_t RtpMaxDropout = 3000;

// RFC 3550 A.1's probation: such a jump is taken as the stream starting again only when the packet after it follows
// it, so that one stray packet changes nothing.
class FRtpRestartProbation
{
public:
    // Whether Sequence follows the jump seen last; when it does not, Sequence is the jump the next packet may confirm.
    bool Confirms(uint16_t Sequence)
    {
        if (Sequence == Expected)
        {
            Clear();
            return true;
        }
        Expected = (uint32_t(Sequence) + 1) & 0xffff;
        return false;
    }
    void Clear() { Expected = 0x10001; }

private:
    // Out of the 16-bit range while no jump waits.
    uint32_t Expected = 0x10001;
};

struct FRtpReceiveSnapshot
{
    uint64_t PacketsReceived = 0;
    // Payload bytes.
    uint64_t BytesReceived = 0;
    // Expected less received: negative when duplicates came.
    int64_t PacketsLost = 0;
    double JitterSeconds = 0;
};

// Any thread; every member takes the lock.
class FRtpReceiveStatistics
{
public:
    explicit FRtpReceiveStatistics(uint32_t InClockRate = 48000) : ClockRate(InClockRate ? InClockRate : 48000) {}
    // The RTP clock the jitter is measured in; before the first packet.
    void SetClockRate(uint32_t InClockRate);

    void OnPacket(uint16_t Sequence, uint32_t RtpTimestamp, size_t PayloadBytes, int64_t ArrivalUs);
    void OnSenderReport(uint64_t NtpTime, int64_t ArrivalUs);
    // The block for this interval (its fraction lost counts since the previous one); false before any packet.
    bool MakeReportBlock(uint32_t Ssrc, int64_t NowUs, FRtcpReportBlock& Out);
    FRtpReceiveSnapshot GetSnapshot() const;

private:
    int64_t ExpectedLocked() const;

    mutable std::mutex Lock;
    uint32_t ClockRate;
    bool bStarted = false;
    uint16_t MaxSequence = 0;
    uint32_t Cycles = 0;
    uint32_t BaseSequence = 0;
    // A jump past the highest is taken only when the next packet follows it.
    FRtpRestartProbation Probation;
    uint64_t Received = 0;
    uint64_t Bytes = 0;
    int64_t ExpectedPrior = 0;
    uint64_t ReceivedPrior = 0;
    // Interarrival jitter in timestamp units, and the last packet's transit time in microseconds' units.
    double Jitter = 0;
    bool bHasTransit = false;
    double LastTransit = 0;
    uint32_t LastSenderReport = 0;
    int64_t LastSenderReportUs = 0;
};

struct FRtpSendSnapshot
{
    uint64_t PacketsSent = 0;
    uint64_t BytesSent = 0;
    // From the peer's latest report block about this SSRC.
    bool bHasReport = false;
    int32_t RemotePacketsLost = 0;
    double RemoteFractionLost = 0;
    double RemoteJitterSeconds = 0;
    bool bHasRoundTripTime = false;
    double RoundTripTimeSeconds = 0;
    uint64_t RoundTripTimeMeasurements = 0;
};

// Any thread; every member takes the lock.
class FRtpSendStatistics
{
public:
    explicit FRtpSendStatistics(uint32_t InClockRate = 48000) : ClockRate(InClockRate ? InClockRate : 48000) {}
    void SetClockRate(uint32_t InClockRate);

    void OnPacketSent(uint32_t RtpTimestamp, size_t PayloadBytes, int64_t NowUs);
    // This SSRC's sender report at Now (NTP and monotonic clock both); false before the first packet.
    bool MakeSenderReport(uint32_t Ssrc, uint64_t NtpTime, int64_t NowUs, FRtcpSenderReport& Out);
    // A block about this SSRC. The round-trip time needs the LSR of a report this side sent.
    void OnReportBlock(const FRtcpReportBlock& Block, int64_t NowUs);
    FRtpSendSnapshot GetSnapshot() const;

private:
    struct FSentReport
    {
        uint32_t Middle = 0;
        int64_t SentUs = 0;
    };

    mutable std::mutex Lock;
    uint32_t ClockRate;
    bool bSent = false;
    uint32_t LastTimestamp = 0;
    int64_t LastTimestampUs = 0;
    uint64_t Packets = 0;
    uint64_t Bytes = 0;
    // The reports sent lately, by the LSR the peer echoes.
    FSentReport Reports[16];
    size_t NextReport = 0;
    FRtpSendSnapshot Latest;
};
} // namespace LibRtc
