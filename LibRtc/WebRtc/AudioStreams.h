/// \file The audio streams of a connection: FAudioSendStream encodes the captured audio of its local track and
/// sends it as RTP; FAudioReceiveStream holds one remote SSRC's packets in a jitter buffer, plays them into the mix
/// and hands each decoded frame, unmixed, to its remote track's sinks.
#pragma once

#include "Core/Containers/Callable.h"
#include "LibRtc/WebRtc/AudioCodecs.h"
#include "LibRtc/WebRtc/AudioJitterBuffer.h"
#include "LibRtc/WebRtc/AudioState.h"
#include "LibRtc/WebRtc/AudioTrack.h"
#include "LibRtc/WebRtc/RtpRouter.h"
#include "LibRtc/WebRtc/RtpStatistics.h"

#include <atomic>
#include <mutex>
#include <string_view>

typedef struct SRC_STATE_tag SRC_STATE;

namespace LibRtc
{
// Hands a plain RTP packet to the transport (FPeerConnection::SendRtp, or a test's own path).
using FRtpSendCallable = TCallable<void(FRtcBytes)>;

// The header extensions an audio sender writes.
inline constexpr std::string_view AbsSendTimeUri = "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time";
inline constexpr std::string_view AudioLevelUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";

// The negotiated ids; 0 leaves an extension out.
struct FAudioSendExtensions
{
    uint8_t AbsSendTime = 0;
    uint8_t AudioLevel = 0;
    bool operator==(const FAudioSendExtensions&) const = default;
};

// RFC 6464: the level of Count samples with this sum of squares, 0 (full scale) to 127 (-127 dBov or quieter).
uint8_t AudioLevelDbov(double SumOfSquares, size_t Count);
// abs-send-time: seconds in 6.18 fixed point, the low 24 bits of a monotonic clock in nanoseconds.
uint32_t AbsSendTime24(int64_t MonotonicNs);

// Runs on the device module's capture thread once added to an audio state. Captured audio of any rate and 1 or 2
// channels is brought to the encoder's; a disabled track sends silence.
class FAudioSendStream final : public FAudioCaptureSink
{
public:
    FAudioSendStream(uint32_t InSsrc, TRtcUnique<FAudioEncoder> InEncoder, std::shared_ptr<FAudioTrack> InTrack,
                     FRtpSendCallable InSend);
    ~FAudioSendStream() override;
    FAudioSendStream(const FAudioSendStream&) = delete;
    FAudioSendStream& operator=(const FAudioSendStream&) = delete;

    void OnCapturedAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t SampleRate,
                         bool bKeyPressed) override;

    uint32_t GetSsrc() const { return Ssrc; }
    uint64_t GetPacketsSent() const { return PacketsSent.load(std::memory_order_relaxed); }
    // Any thread; packets written from then on carry them.
    void SetExtensions(FAudioSendExtensions InExtensions);
    FAudioSendExtensions GetExtensions() const;
    FRtpSendStatistics& GetStatistics() { return Statistics; }
    // Any thread (the network thread's RTCP): the fraction lost, in 256ths, of a report block about this SSRC.
    // The encoder takes it on the capture thread before its next frame; a newer report replaces one not yet taken.
    void OnReportedLoss(uint8_t FractionLost);

private:
    void EncodeFrame(const int16_t* Frame);

    uint32_t Ssrc;
    TRtcUnique<FAudioEncoder> Encoder;
    std::shared_ptr<FAudioTrack> Track;
    FRtpSendCallable Send;
    uint16_t Sequence;
    uint32_t Timestamp;
    SRC_STATE* Resampler = nullptr;
    uint32_t ResamplerRate = 0;
    // The encoder's channels as float, resampled and not yet encoded; room for 20 ms at 48 kHz stereo.
    float Input[192000 / 100 * 2] = {};
    float Pending[48000 / 50 * 2] = {};
    size_t PendingFrames = 0;
    int16_t Frame[48000 / 100 * 2] = {};
    FRtcBytes Encoded;
    std::atomic<uint64_t> PacketsSent{0};
    // The latest reported fraction lost not yet given to the encoder, or -1.
    std::atomic<int16_t> ReportedLoss{-1};
    // abs-send-time id in the low byte, audio level id in the next.
    std::atomic<uint16_t> ExtensionIds{0};
    // The audio encoded since the last packet, for its level.
    double LevelSumOfSquares = 0;
    size_t LevelSamples = 0;
    FRtpSendStatistics Statistics;
};

// RTP arrives on the network thread, playout is pulled on the device module's playout thread; the buffer keeps
// them apart. Without a decoder the stream is Opus 48000/2 through the jitter buffer (adaptive delay, FEC,
// concealment). With one (another codec, packets of 10 ms) packets wait in a short reordering queue, are decoded
// one per playout frame, brought to 48000/2, and a missing one plays as silence.
class FAudioReceiveStream final : public FRtpPacketSink, public FAudioPlayoutSource
{
public:
    static constexpr size_t QueueSlots = 16;
    // Packets held before the first one plays.
    static constexpr size_t QueueDelayPackets = 3;

    FAudioReceiveStream(uint32_t InSsrc, std::shared_ptr<FAudioTrack> InTrack,
                        TRtcUnique<FAudioDecoder> InDecoder = nullptr);
    ~FAudioReceiveStream() override;

    void OnRtpPacket(const FRtpPacket& Packet, int64_t ArrivalMs) override;
    // The decoded frame goes to the track's sinks first; a disabled track is not mixed.
    bool GetPlayoutFrame(int16_t* Stereo48k) override;

    uint32_t GetSsrc() const { return Ssrc; }
    const std::shared_ptr<FAudioTrack>& GetTrack() const { return Track; }
    FJitterStats GetStats() const { return Buffer.GetStats(); }

    uint64_t GetDecoderFrames() const { return DecoderFrames; }
    FRtpReceiveStatistics& GetStatistics() { return Statistics; }

private:
    struct FQueued
    {
        bool bFull = false;
        uint16_t Sequence = 0;
        uint16_t Size = 0;
        uint8_t Payload[FAudioJitterBuffer::MaxPayloadBytes];
    };
    void PopDecoded(int16_t* Stereo48k);
    void ClearQueueLocked();

    uint32_t Ssrc;
    std::shared_ptr<FAudioTrack> Track;
    FAudioJitterBuffer Buffer;
    std::atomic<int64_t> LastArrivalMs{0};
    TRtcUnique<FAudioDecoder> Decoder;
    std::mutex QueueLock;
    FQueued Queue[QueueSlots];
    size_t Queued = 0;
    bool bQueuePlaying = false;
    uint16_t NextSequence = 0;
    // A packet far behind the one due starts the stream again only when the next one follows it.
    FRtpRestartProbation QueueRestart;
    SRC_STATE* Resampler = nullptr;
    int16_t Decoded[192000 / 100 * 2] = {};
    float Converted[192000 / 100 * 2] = {};
    float Pending[48000 / 50 * 2] = {};
    size_t PendingFrames = 0;
    uint64_t DecoderFrames = 0;
    FRtpReceiveStatistics Statistics;
};
} // namespace LibRtc
