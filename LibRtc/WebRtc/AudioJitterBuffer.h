/// \file FAudioJitterBuffer: one remote SSRC's Opus packets, reordered and held for an adaptive delay, played out in
/// 10 ms frames with a lost packet rebuilt from the next one's FEC or concealed.
#pragma once

#include "LibRtc/WebRtc/OpusAudioCodec.h"
#include "LibRtc/WebRtc/RtpStatistics.h"

#include <cstdint>
#include <mutex>

namespace LibRtc
{
enum class EJitterInsert : uint8_t
{
    Stored,
    // Its turn to play had passed (or it is the first of a stream that started again behind, waiting for the next).
    Late,
    Duplicate,
    // Empty, or larger than a slot.
    Refused,
};

enum class EJitterFrame : uint8_t
{
    // Before the first packet, or while the buffer fills to its target.
    Silence,
    Decoded,
    FromFec,
    Concealed,
};

struct FJitterStats
{
    uint64_t Stored = 0;
    uint64_t Late = 0;
    uint64_t Duplicates = 0;
    uint64_t Refused = 0;
    uint64_t DecodedPackets = 0;
    uint64_t FecPackets = 0;
    uint64_t ConcealedPackets = 0;
    // Samples per channel played out of concealment (no packet and no FEC for them), as "concealedSamples" counts.
    uint64_t ConcealedSamples = 0;
    // Packets dropped to bring the delay back down to the target.
    uint64_t Discarded = 0;
    // Samples per channel of quiet audio left out because the arrivals never needed that much delay.
    uint64_t RemovedSamples = 0;
    uint64_t Resets = 0;
    // RFC 3550 interarrival jitter, in milliseconds.
    double JitterMs = 0;
    int TargetDelayMs = 0;
    int BufferedMs = 0;
};

// Insert on the receiving thread and PopFrame on the playout thread; both take one short lock. Nothing allocates
// after construction.
class FAudioJitterBuffer
{
public:
    static constexpr int SlotCount = 64;
    static constexpr size_t MaxPayloadBytes = 1500;
    static constexpr int FrameSamplesPerChannel = OpusSamplesPerChannel(10);
    static constexpr int MinTargetMs = 20;
    static constexpr int MaxTargetMs = 400;
    // A gap is concealed at full level this long, then faded to silence over the next span: a stream that
    // stopped must not go on sounding.
    static constexpr int ConcealHoldSamplesPerChannel = OpusSamplesPerChannel(200);
    static constexpr int ConcealFadeSamplesPerChannel = OpusSamplesPerChannel(200);
    // The delay left after each frame is watched over this many frames; what none of them needed is spare, and one
    // quiet frame of it is left out.
    static constexpr int SpareWindowFrames = 100;
    // A frame quieter than this RMS (about -50 dBFS) may be left out.
    static constexpr int QuietRms = 100;

    bool Start();
    EJitterInsert Insert(uint16_t Sequence, uint32_t Timestamp, const uint8_t* Payload, size_t Size, int64_t ArrivalMs);
    // Fills Out with one 10 ms stereo frame (960 samples).
    EJitterFrame PopFrame(int16_t* Out);
    FJitterStats GetStats() const;

private:
    struct FSlot
    {
        bool bFull = false;
        uint16_t Sequence = 0;
        uint32_t Timestamp = 0;
        uint16_t Size = 0;
        uint8_t Payload[MaxPayloadBytes];
    };

    void ResetLocked(uint16_t Sequence);
    int BufferedMsLocked() const;
    bool DecodeNextLocked(EJitterFrame& Kind);
    // Writes concealment at Out (the decoder's, faded by how long concealment has lasted) and returns its samples
    // per channel, or -1 when the decoder gave none.
    int ConcealLocked(int16_t* Out, int Samples);
    void UpdateTargetLocked();
    // After a frame went out: the least delay left over the window, and whether a quiet frame may go.
    void WatchSpareLocked();

    mutable std::mutex Lock;
    FOpusAudioDecoder Decoder;
    FSlot Slots[SlotCount];
    bool bHaveFirst = false;
    bool bPlaying = false;
    uint16_t NextSequence = 0;
    // The newest sequence stored, for the buffered span.
    uint16_t HighestSequence = 0;
    int LastPacketSamples = OpusSamplesPerChannel(20);
    // Samples per channel concealed since the last packet played.
    int ConcealedRunSamples = 0;
    // Decoded samples not yet played: less than a frame plus the longest packet.
    static constexpr int PcmSamplesPerChannel = FOpusAudioDecoder::MaxSamplesPerChannel + FrameSamplesPerChannel;
    int16_t Pcm[PcmSamplesPerChannel * 2];
    int PcmStart = 0;
    int PcmCount = 0;
    // The least delay left after a frame in this window, and the window's frames so far.
    int LowestLeftMs = MaxTargetMs;
    int WindowFrames = 0;
    // The last whole window's least delay left, above what the jitter asks for: 10 ms or more lets one quiet frame go.
    int SpareMs = 0;
    bool bHaveTransit = false;
    double LastTransitMs = 0;
    // A packet far behind the one due starts the stream again only when the next one follows it.
    FRtpRestartProbation Restart;
    FJitterStats Stats;
};
} // namespace LibRtc
