/// \file A conference connection's statistics: the report object around a copy of the layer's report, its four
/// views (data-channel totals, per-stream statistics, the selected local candidate, JSON text) and the collector
/// callback that wraps a delivered report for the requester.
#pragma once

#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "LibRtc/Core/StatisticsCollection.h"
#include "LibRtc/WebRtc/RtcStats.h"

#include <atomic>
#include <mutex>

namespace LibRtc
{
struct FRtcpDataChannelStats
{
    uint64 MessagesSent = 0;
    uint64 MessagesReceived = 0;
    // Seconds; 0 when unknown.
    double RoundTripTime = 0.0;
};

struct FRtcpCandidateInfo
{
    FWideString NetworkType;
    FWideString Protocol;
    FWideString RelayProtocol;
    FWideString CandidateType;
};

struct FRtcpAudioStats
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Codec;
    uint64 Bytes = 0;
    uint32 Packets = 0;
    double PacketLoss = 0.0;
    double JitterBufferDelay = 0.0;
    uint64 JitterBufferEmittedCount = 0;
    double AudioLevel = 0.0;
    double TotalAudioEnergy = 0.0;
    double EchoReturnLoss = 0.0;
    double EchoReturnLossEnhancement = 0.0;
    uint64 TotalSamplesReceived = 0;
    double TotalSamplesDuration = 0.0;
    uint64 ConcealedSamples = 0;
    uint64 SilentConcealedSamples = 0;
    uint64 ConcealmentEvents = 0;
    uint64 InsertedSamplesForDeceleration = 0;
    uint64 RemovedSamplesForAcceleration = 0;
    uint64 JitterBufferFlushes = 0;
    uint64 DelayedPacketOutageSamples = 0;
    double RelativePacketArrivalDelay = 0.0;
    double JitterBufferTargetDelay = 0.0;
    int32 InterruptionCount = 0;
    double TotalInterruptionDuration = 0.0;
};

struct FRtcpVideoStats
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Codec;
    uint64 Bytes = 0;
    double PacketLoss = 0.0;
    double JitterBufferDelay = 0.0;
    uint64 JitterBufferEmittedCount = 0;
    uint32 FrameWidth = 0;
    uint32 FrameHeight = 0;
    double FramesPerSecond = 0.0;
    uint32 FramesReceived = 0;
    uint32 HugeFramesSent = 0;
    // The track's framesReceived again.
    uint32 FramesReceived2 = 0;
    uint32 FramesDecoded = 0;
    uint32 FramesDropped = 0;
    uint32 FreezeCount = 0;
    uint32 PauseCount = 0;
    double TotalFreezesDuration = 0.0;
    double TotalPausesDuration = 0.0;
    double TotalAudioEnergy = 0.0;
};

struct FRtcpStreamStats
{
    TAV_BITWISE_RELOCATABLE;
    // 0 no RTP statistics matched, 1 outgoing, 2 incoming.
    uint32 Direction = 0;
    double RoundTripTime = 0.0;
    bool HasAudio = false;
    FRtcpAudioStats Audio;
    bool HasVideo = false;
    FRtcpVideoStats Video;
    uint32 RtpStreamCount = 0;
};

// Stream identifiers are Base64 text, where case matters: the map compares them exactly.
struct FRtcpStreamIdTraits
{
    static uint32 Hash(const FWideString& Key);
    static bool Equals(const FWideString& A, const FWideString& B) { return A.Equals(B); }
};
using FRtcpStreamStatsMap = THashMap<FWideString, FRtcpStreamStats, FRtcpStreamIdTraits>;

// A delivered report. Immutable but for the round-trip time, computed once by whichever thread reads first.
class IRtcpStatsReport
{
public:
    virtual ~IRtcpStatsReport() = default;
    virtual FRtcpDataChannelStats GetDataChannelStats() const = 0;
    virtual FRtcpStreamStatsMap GetStreamStats() const = 0;
    virtual FRtcpCandidateInfo GetLocalCandidateInfo() const = 0;
    virtual FWideString ToJson() const = 0;
};

// Members are read only when defined and of a number kind (a string or flag where a number belongs is skipped with
// a Verbose line); an undefined member gives 0, "" or the default named for it.
class FRtcpStatsReport final : public IRtcpStatsReport
{
public:
    explicit FRtcpStatsReport(std::shared_ptr<const FRtcStatsReport> InReport);

    FRtcpDataChannelStats GetDataChannelStats() const override;
    FRtcpStreamStatsMap GetStreamStats() const override;
    FRtcpCandidateInfo GetLocalCandidateInfo() const override;
    FWideString ToJson() const override;

private:
    double GetRoundTripTime() const;
    // The first transport's selected pair id, "" when none.
    FRtcString GetSelectedPairId() const;

    std::shared_ptr<const FRtcStatsReport> Report;
    mutable std::once_flag RoundTripOnce;
    mutable double RoundTripTime = 0.0;
};

// The layer's collector callback holding the requester's completion; it runs on the signalling thread.
class FRtcpStatsCallback final : public FRtcStatsCollectorCallback
{
public:
    explicit FRtcpStatsCallback(FRtcpStatsCompletion InCompletion);
    ~FRtcpStatsCallback() override;
    void OnStatsDelivered(const std::shared_ptr<const FRtcStatsReport>& Delivered) override;

private:
    FRtcpStatsCompletion Completion;
};
} // namespace LibRtc
