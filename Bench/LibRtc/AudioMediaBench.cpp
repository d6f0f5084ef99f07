/// \file The audio media path per 20 ms stereo frame against raw libopus and libsrtp2: encode plus protect, and
/// unprotect plus decode (target 1.2x each); the jitter buffer's insert and 10 ms pop against a lock and a memcpy of
/// 960 samples, with library allocations per iteration ("allocs", target 0).
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchRawMedia.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/WebRtc/AudioJitterBuffer.h"
#include "LibRtc/WebRtc/OpusAudioCodec.h"
#include "LibRtc/WebRtc/RtpPacket.h"
#include "LibRtc/WebRtc/SrtpSession.h"

#include <opus.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
[[maybe_unused]] const bool GAllocatorInstalled = TavBench::InstallCountingAllocator();

using namespace LibRtc;

using TavBench::GMediaKey;
using TavBench::GMediaSalt;
using TavBench::MediaBenchRawSession;

std::vector<int16_t> MediaBenchTone()
{
    std::vector<int16_t> Pcm(960 * 2);
    for (size_t I = 0; I < 960; ++I)
        Pcm[2 * I] = Pcm[2 * I + 1] = int16_t(8000 * std::sin(2 * 3.14159265 * 1000 * double(I) / 48000));
    return Pcm;
}

// The RMS of a stereo 20 ms frame: the 8000-peak tone's is about 5600.
double ToneLevel(const int16_t* Pcm)
{
    double Sum = 0;
    for (size_t I = 0; I < 960 * 2; ++I)
        Sum += double(Pcm[I]) * Pcm[I];
    return std::sqrt(Sum / (960 * 2));
}

// What a protect row's calls made, kept whole and unprotected after the timed loop by a receiver of the same key:
// a packet counts only when its tag holds and the payload the row protected comes back.
struct FProtectedPackets
{
    std::vector<uint8_t> Bytes;
    std::vector<size_t> Lengths;
    std::vector<size_t> Payloads;

    void Keep(const uint8_t* Packet, size_t Length, int PayloadSize)
    {
        Bytes.insert(Bytes.end(), Packet, Packet + Length);
        Lengths.push_back(Length);
        Payloads.push_back(size_t(PayloadSize));
    }
    int64_t Unprotected() const
    {
        srtp_t Receiver = MediaBenchRawSession(false);
        int64_t Good = 0;
        size_t Offset = 0;
        for (size_t Index = 0; Index < Lengths.size(); ++Index)
        {
            uint8_t Packet[1600];
            std::memcpy(Packet, Bytes.data() + Offset, Lengths[Index]);
            Offset += Lengths[Index];
            int Length = int(Lengths[Index]);
            Good += srtp_unprotect(Receiver, Packet, &Length) == srtp_err_status_ok &&
                    size_t(Length) == 12 + Payloads[Index];
        }
        srtp_dealloc(Receiver);
        return Good;
    }
};

void Tav_EncodeProtect(benchmark::State& State)
{
    const std::vector<int16_t> Pcm = MediaBenchTone();
    FOpusAudioEncoder Encoder;
    Encoder.Start(FOpusEncoderSettings());
    FSrtpSession Session;
    Session.Start(ESrtpSuite::AesCm128HmacSha1_80, true, GMediaKey, 16, GMediaSalt, 14);
    uint16_t Sequence = 0;
    int64_t Done = 0;
    FProtectedPackets Made;
    for (auto _ : State)
    {
        uint8_t Payload[FOpusAudioEncoder::MaxPacketBytes];
        const int Size = Encoder.Encode(Pcm.data(), Payload, sizeof(Payload));
        FRtpHeaderFields Fields;
        Fields.PayloadType = 111;
        Fields.SequenceNumber = Sequence++;
        Fields.Ssrc = 7;
        uint8_t Packet[1600];
        size_t Length = WriteRtpPacket(Fields, Payload, size_t(Size), Packet, sizeof(Packet));
        const ESrtpResult Result = Session.ProtectRtp(Packet, Length, sizeof(Packet));
        benchmark::DoNotOptimize(Packet[0]);
        // Protected: the payload and a 10-byte tag past the header.
        Done += Size > 0 && Result == ESrtpResult::Ok && Length == 12 + size_t(Size) + 10;
        Made.Keep(Packet, Length, Size);
    }
    TavBench::RequireEvery(State, Done, 1, "a frame was not encoded and protected");
    TavBench::RequireEvery(State, Made.Unprotected(), 1, "a packet does not unprotect to the frame encoded");
}

void Ref_EncodeProtect(benchmark::State& State)
{
    const std::vector<int16_t> Pcm = MediaBenchTone();
    int Error = 0;
    OpusEncoder* Encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_VOIP, &Error);
    // The library encoder's own settings: its bitrate, DTX, in-band FEC and planned loss.
    const FOpusEncoderSettings Same;
    opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(Same.BitrateBps));
    opus_encoder_ctl(Encoder, OPUS_SET_DTX(Same.bDtx ? 1 : 0));
    opus_encoder_ctl(Encoder, OPUS_SET_INBAND_FEC(Same.bInbandFec ? 1 : 0));
    opus_encoder_ctl(Encoder, OPUS_SET_PACKET_LOSS_PERC(Same.ExpectedLossPercent));
    srtp_t Session = MediaBenchRawSession(true);
    uint16_t Sequence = 0;
    int64_t Done = 0;
    FProtectedPackets Made;
    for (auto _ : State)
    {
        uint8_t Packet[1600] = {0x80, 111};
        Packet[2] = uint8_t(Sequence >> 8);
        Packet[3] = uint8_t(Sequence++);
        Packet[11] = 7;
        const int Size = opus_encode(Encoder, Pcm.data(), 960, Packet + 12, 1500);
        benchmark::DoNotOptimize(Size);
        int Length = 12 + Size;
        const srtp_err_status_t Status = srtp_protect(Session, Packet, &Length);
        benchmark::DoNotOptimize(Packet[0]);
        Done += Size > 0 && Status == srtp_err_status_ok && Length == 12 + Size + 10;
        Made.Keep(Packet, size_t(Length), Size);
    }
    TavBench::RequireEvery(State, Done, 1, "a frame was not encoded and protected");
    TavBench::RequireEvery(State, Made.Unprotected(), 1, "a packet does not unprotect to the frame encoded");
    srtp_dealloc(Session);
    opus_encoder_destroy(Encoder);
}

// A minute of protected packets, made once, unprotected and decoded in turn by fresh sessions.
std::vector<std::vector<uint8_t>> MediaBenchPackets()
{
    const std::vector<int16_t> Pcm = MediaBenchTone();
    FOpusAudioEncoder Encoder;
    Encoder.Start(FOpusEncoderSettings());
    FSrtpSession Session;
    Session.Start(ESrtpSuite::AesCm128HmacSha1_80, true, GMediaKey, 16, GMediaSalt, 14);
    std::vector<std::vector<uint8_t>> Packets;
    for (uint16_t Sequence = 0; Sequence < 3000; ++Sequence)
    {
        uint8_t Payload[FOpusAudioEncoder::MaxPacketBytes];
        const int Size = Encoder.Encode(Pcm.data(), Payload, sizeof(Payload));
        FRtpHeaderFields Fields;
        Fields.PayloadType = 111;
        Fields.SequenceNumber = Sequence;
        Fields.Ssrc = 7;
        std::vector<uint8_t> Packet(1600);
        size_t Length = WriteRtpPacket(Fields, Payload, size_t(Size), Packet.data(), Packet.size());
        Session.ProtectRtp(Packet.data(), Length, Packet.size());
        Packet.resize(Length);
        Packets.push_back(std::move(Packet));
    }
    return Packets;
}

void Tav_UnprotectDecode(benchmark::State& State)
{
    static const std::vector<std::vector<uint8_t>> Packets = MediaBenchPackets();
    FSrtpSession Session;
    FOpusAudioDecoder Decoder;
    Decoder.Start();
    size_t Index = 0;
    int64_t Done = 0;
    int16_t Pcm[960 * 2] = {};
    for (auto _ : State)
    {
        if (Index % Packets.size() == 0)
            Session.Start(ESrtpSuite::AesCm128HmacSha1_80, false, GMediaKey, 16, GMediaSalt, 14);
        uint8_t Packet[1600];
        const std::vector<uint8_t>& Source = Packets[Index++ % Packets.size()];
        std::memcpy(Packet, Source.data(), Source.size());
        size_t Length = Source.size();
        const ESrtpResult Result = Session.UnprotectRtp(Packet, Length);
        FRtpPacket Parsed;
        const ERtpParseError Error = Parsed.Parse(Packet, Length);
        const int Samples = Decoder.Decode(Parsed.Payload, Parsed.PayloadSize, Pcm, 960);
        benchmark::DoNotOptimize(Pcm[0]);
        Done += Result == ESrtpResult::Ok && Error == ERtpParseError::None && Samples == 960;
    }
    TavBench::RequireEvery(State, Done, 1, "a packet was not unprotected and decoded");
    TavBench::Require(State, ToneLevel(Pcm) > 3000, "the last frame's level is " + std::to_string(ToneLevel(Pcm)));
}

void Ref_UnprotectDecode(benchmark::State& State)
{
    static const std::vector<std::vector<uint8_t>> Packets = MediaBenchPackets();
    srtp_t Session = nullptr;
    int Error = 0;
    OpusDecoder* Decoder = opus_decoder_create(48000, 2, &Error);
    size_t Index = 0;
    int64_t Done = 0;
    int16_t Pcm[960 * 2] = {};
    for (auto _ : State)
    {
        if (Index % Packets.size() == 0)
        {
            if (Session)
                srtp_dealloc(Session);
            Session = MediaBenchRawSession(false);
        }
        uint8_t Packet[1600];
        const std::vector<uint8_t>& Source = Packets[Index++ % Packets.size()];
        std::memcpy(Packet, Source.data(), Source.size());
        int Length = int(Source.size());
        const srtp_err_status_t Status = srtp_unprotect(Session, Packet, &Length);
        const int Samples = opus_decode(Decoder, Packet + 12, Length - 12, Pcm, 960, 0);
        benchmark::DoNotOptimize(Samples);
        benchmark::DoNotOptimize(Pcm[0]);
        Done += Status == srtp_err_status_ok && Samples == 960;
    }
    TavBench::RequireEvery(State, Done, 1, "a packet was not unprotected and decoded");
    TavBench::Require(State, ToneLevel(Pcm) > 3000, "the last frame's level is " + std::to_string(ToneLevel(Pcm)));
    srtp_dealloc(Session);
    opus_decoder_destroy(Decoder);
}

void Tav_JitterPushPop(benchmark::State& State)
{
    static const std::vector<std::vector<uint8_t>> Packets = MediaBenchPackets();
    FSrtpSession Session;
    Session.Start(ESrtpSuite::AesCm128HmacSha1_80, false, GMediaKey, 16, GMediaSalt, 14);
    std::vector<std::vector<uint8_t>> Payloads;
    for (const std::vector<uint8_t>& Source : Packets)
    {
        std::vector<uint8_t> Packet = Source;
        size_t Length = Packet.size();
        Session.UnprotectRtp(Packet.data(), Length);
        Payloads.emplace_back(Packet.begin() + 12, Packet.begin() + long(Length));
    }
    static FAudioJitterBuffer Buffer;
    Buffer.Start();
    const FJitterStats Started = Buffer.GetStats();
    const int64_t Before = TavBench::Allocations.load();
    uint16_t Sequence = 0;
    // The RTP timestamp runs on past the sequence's wrap, as a stream's does.
    uint32_t Timestamp = 0;
    int64_t Now = 0;
    int64_t Stored = 0;
    for (auto _ : State)
    {
        // One packet in, two 10 ms frames out: the steady state of a 20 ms stream.
        const std::vector<uint8_t>& Payload = Payloads[Sequence % Payloads.size()];
        Stored += Buffer.Insert(Sequence, Timestamp, Payload.data(), Payload.size(), Now) == EJitterInsert::Stored;
        ++Sequence;
        Timestamp += 960;
        Now += 20;
        int16_t Frame[960];
        Buffer.PopFrame(Frame);
        Buffer.PopFrame(Frame);
        benchmark::DoNotOptimize(Frame[0]);
    }
    State.counters["allocs"] =
        benchmark::Counter(double(TavBench::Allocations.load() - Before) / double(State.iterations()));
    TavBench::RequireEvery(State, Stored, 1, "a packet was not stored");
    // At least 95 % of the packets decoded, those still waiting for their turn aside.
    const FJitterStats Stats = Buffer.GetStats();
    const int64_t Decoded = int64_t(Stats.DecodedPackets - Started.DecodedPackets);
    const int64_t Waiting = Stats.BufferedMs / 20 + 1;
    TavBench::Require(State, Decoded * 100 >= (int64_t(State.iterations()) - Waiting) * 95,
                      "decoded " + std::to_string(Decoded) + " of " + std::to_string(State.iterations()) + " packets");
}

// The baseline's work leaves no result of its own: each frame's first sample is the iteration's, so that the check
// sees each copied through, and the lock counts the times it was held.
void Ref_JitterPushPop(benchmark::State& State)
{
    std::mutex Lock;
    static int16_t Ring[960 * 8];
    int16_t Source[960] = {1};
    size_t At = 0;
    int64_t Copied = 0;
    int64_t Held = 0;
    for (auto _ : State)
    {
        Source[0] = int16_t((Source[0] + 1) & 0x3fff);
        int16_t Frame[960];
        for (int Step = 0; Step < 2; ++Step)
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
            std::memcpy(Ring + At, Source, sizeof(Source));
            std::memcpy(Frame, Ring + At, sizeof(Frame));
            At = (At + 960) % (960 * 8);
        }
        benchmark::DoNotOptimize(Frame[0]);
        Copied += Frame[0] == Source[0];
    }
    TavBench::RequireEvery(State, Copied, 1, "a frame was not copied through");
    TavBench::RequireHeld(State, Held, 2, "a copy did not hold the lock");
}
} // namespace

BENCHMARK(Tav_EncodeProtect);
BENCHMARK(Ref_EncodeProtect);
BENCHMARK(Tav_UnprotectDecode);
BENCHMARK(Ref_UnprotectDecode);
BENCHMARK(Tav_JitterPushPop);
BENCHMARK(Ref_JitterPushPop);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"EncodeProtect", 1.2}, {"UnprotectDecode", 1.2}, {"JitterPushPop", 650.0}});
}
