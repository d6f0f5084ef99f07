/// \file The conference channels' 10 ms frame paths: PushFrame on the outgoing channel and PopFrame on the incoming
/// one, through the device module and a factory's audio state, against a lock and a memcpy of 960 samples each
/// way, with library allocations per iteration ("allocs", target 0); and the decode and mix of 10 and 50 remote
/// streams per 10 ms pop, against raw opus_decode of each stream and a saturating sum.
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/Transport/RtcpAudioChannel.h"
#include "LibRtc/WebRtc/AudioJitterBuffer.h"
#include "LibRtc/WebRtc/AudioState.h"
#include "LibRtc/WebRtc/OpusAudioCodec.h"

#include <opus.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Containers/OptionalValue.h"
#include <cstring>
#include <mutex>
#include <string>

namespace
{
[[maybe_unused]] const bool GAllocatorInstalled = TavBench::InstallCountingAllocator();

using namespace LibRtc;

// A sending stream that keeps the last frame, as an encoder's input buffer would.
class FChannelBenchSender final : public LibRtc::FAudioCaptureSink
{
public:
    void OnCapturedAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t, bool) override
    {
        std::memcpy(Last, Samples, SamplesPerChannel * Channels * sizeof(int16_t));
    }
    int16_t Last[960] = {};
};

// A receiving stream that plays a fixed frame, as a jitter buffer's output would.
class FChannelBenchReceiver final : public LibRtc::FAudioPlayoutSource
{
public:
    bool GetPlayoutFrame(int16_t* Stereo48k) override
    {
        std::memcpy(Stereo48k, Frame, sizeof(Frame));
        return true;
    }
    int16_t Frame[960] = {5};
};

void Tav_ChannelPushPop(benchmark::State& State)
{
    LibRtc::TRtcRefPtr<FAudioDeviceModule> Module(new FAudioDeviceModule(false, false, false, false));
    LibRtc::FAudioState Audio(Module);
    Audio.Attach();
    FChannelBenchSender Sender;
    FChannelBenchReceiver Receiver;
    Audio.AddSendingStream(&Sender);
    Audio.AddReceivingStream(&Receiver);
    const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing =
        MakeOutgoingRtcpAudioChannel(nullptr, Module, std::make_shared<LibRtc::FAudioTrack>("bench", false));
    const TSharedPointer<FIncomingRtcpAudioChannel> Incoming =
        MakeIncomingRtcpAudioChannel(nullptr, Module, FRemoteFrameCallable(), nullptr);
    int16 Captured[960] = {1};
    int16 Played[960] = {};
    int64_t Pushed = 0, Popped = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
    {
        const bool bPushed = Outgoing->PushFrame(FAudioFrame{Captured, 960, 48000, 2});
        benchmark::DoNotOptimize(bPushed);
        const TOptionalValue<int32> Count = Incoming->PopFrame({Played, 960}, {48000, 2});
        benchmark::DoNotOptimize(Count);
        benchmark::DoNotOptimize(Played[0]);
        Pushed += bPushed;
        Popped += Count.GetValueOr(0) > 0 && Played[0] == 5;
    }
    State.counters["allocs"] =
        benchmark::Counter(double(TavBench::Allocations.load() - Before) / double(State.iterations()));
    Audio.Detach();
    // Every frame was taken, and each pop played the receiving stream's frame; the sending stream got the frame.
    TavBench::RequireEvery(State, Pushed, 1, "a frame was not pushed");
    TavBench::RequireEvery(State, Popped, 1, "a pop did not play the receiving stream's frame");
    TavBench::Require(State, Sender.Last[0] == 1, "sent sample " + std::to_string(Sender.Last[0]) + ", not 1");
}

// The baseline's work leaves no result of its own: each frame's first sample is the iteration's, so that the check
// sees each frame copied both ways, and the lock counts the times it was held.
void Ref_ChannelPushPop(benchmark::State& State)
{
    std::mutex Lock;
    int16 Captured[960] = {1};
    int16 Shared[960];
    int16 Played[960];
    int64_t Frames = 0;
    int64_t Held = 0;
    int16 Next = 0;
    for (auto _ : State)
    {
        Captured[0] = Next = int16((Next + 1) & 0x3fff);
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
            std::memcpy(Shared, Captured, sizeof(Shared));
        }
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
            std::memcpy(Played, Shared, sizeof(Played));
        }
        benchmark::DoNotOptimize(Played[0]);
        Frames += Played[0] == Captured[0];
    }
    TavBench::RequireEvery(State, Frames, 1, "a captured frame was not played");
    TavBench::RequireHeld(State, Held, 2, "a copy did not hold the lock");
}
// Fifty 20 ms packets of a tone, made once.
const std::vector<std::vector<uint8_t>>& ChannelBenchPackets()
{
    static const std::vector<std::vector<uint8_t>> Packets = []
    {
        std::vector<std::vector<uint8_t>> Made;
        LibRtc::FOpusAudioEncoder Encoder;
        Encoder.Start(LibRtc::FOpusEncoderSettings());
        for (int Index = 0; Index < 50; ++Index)
        {
            int16_t Pcm[960 * 2];
            for (int I = 0; I < 960; ++I)
                Pcm[2 * I] = Pcm[2 * I + 1] =
                    int16_t(6000 * std::sin(2 * 3.14159265 * 440 * double(Index * 960 + I) / 48000));
            uint8_t Packet[LibRtc::FOpusAudioEncoder::MaxPacketBytes];
            const int Size = Encoder.Encode(Pcm, Packet, sizeof(Packet));
            Made.emplace_back(Packet, Packet + std::max(Size, 0));
        }
        return Made;
    }();
    return Packets;
}

class FChannelBenchStream final : public LibRtc::FAudioPlayoutSource
{
public:
    FChannelBenchStream() { Buffer.Start(); }
    bool GetPlayoutFrame(int16_t* Stereo48k) override
    {
        Buffer.PopFrame(Stereo48k);
        return true;
    }
    LibRtc::FAudioJitterBuffer Buffer;
};

void Tav_DecodeMix(benchmark::State& State)
{
    const int Streams = int(State.range(0));
    const auto& Packets = ChannelBenchPackets();
    LibRtc::TRtcRefPtr<FAudioDeviceModule> Module(new FAudioDeviceModule(false, false, false, false));
    LibRtc::FAudioState Audio(Module);
    Audio.Attach();
    std::vector<std::unique_ptr<FChannelBenchStream>> Remote;
    for (int Index = 0; Index < Streams; ++Index)
    {
        Remote.push_back(std::make_unique<FChannelBenchStream>());
        Audio.AddReceivingStream(Remote.back().get());
    }
    const TSharedPointer<FIncomingRtcpAudioChannel> Incoming =
        MakeIncomingRtcpAudioChannel(nullptr, Module, FRemoteFrameCallable(), nullptr);
    int16 Played[960];
    int64_t Pop = 0;
    uint16_t Sequence = 0;
    int64_t Mixed = 0;
    for (auto _ : State)
    {
        // A packet per stream every second pop: the steady state of 20 ms streams.
        if (Pop % 2 == 0)
        {
            const std::vector<uint8_t>& Packet = Packets[Sequence % Packets.size()];
            for (const auto& Stream : Remote)
                Stream->Buffer.Insert(Sequence, uint32_t(Sequence) * 960, Packet.data(), Packet.size(), Pop * 10);
            ++Sequence;
        }
        ++Pop;
        const TOptionalValue<int32> Count = Incoming->PopFrame({Played, 960}, {48000, 2});
        benchmark::DoNotOptimize(Count);
        benchmark::DoNotOptimize(Played[0]);
        Mixed += Count.GetValueOr(0) > 0;
    }
    TavBench::RequireEvery(State, Mixed, 1, "a pop gave no frame");
    State.counters["per_stream"] = benchmark::Counter(double(Streams), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    Audio.Detach();
    // Each stream decoded at least 95 % of the packets it was given (those still waiting in its buffer aside), and
    // the last frame mixed is the tone's, not silence or concealment's fade.
    std::string Failed;
    for (size_t Index = 0; Index < Remote.size(); ++Index)
    {
        const LibRtc::FJitterStats Stats = Remote[Index]->Buffer.GetStats();
        const int64_t Waiting = Stats.BufferedMs / 20 + 1;
        if (int64_t(Stats.DecodedPackets) * 100 < (int64_t(Sequence) - Waiting) * 95 && Failed.empty())
            Failed = "stream " + std::to_string(Index) + " decoded " + std::to_string(Stats.DecodedPackets) + " of " +
                     std::to_string(Sequence) + " packets";
    }
    double Sum = 0;
    for (const int16 Sample : Played)
        Sum += double(Sample) * Sample;
    const double Level = std::sqrt(Sum / 960);
    if (Failed.empty() && Sequence > 10 && Level < 1000)
        Failed = "the mixed tone's level is " + std::to_string(Level);
    TavBench::Require(State, Failed.empty(), Failed);
}

void Ref_DecodeMix(benchmark::State& State)
{
    const int Streams = int(State.range(0));
    const auto& Packets = ChannelBenchPackets();
    std::vector<OpusDecoder*> Decoders;
    for (int Index = 0; Index < Streams; ++Index)
    {
        int Error = 0;
        Decoders.push_back(opus_decoder_create(48000, 2, &Error));
    }
    std::vector<int16_t> Decoded(size_t(Streams) * 960 * 2);
    int16_t Played[960];
    int64_t Pop = 0;
    uint16_t Sequence = 0;
    int64_t Mixed = 0;
    for (auto _ : State)
    {
        // A pop gives its frame when every packet due before it decoded whole.
        int Done = Streams;
        if (Pop % 2 == 0)
        {
            Done = 0;
            const std::vector<uint8_t>& Packet = Packets[Sequence++ % Packets.size()];
            for (int Index = 0; Index < Streams; ++Index)
            {
                const int Samples = opus_decode(Decoders[size_t(Index)], Packet.data(), opus_int32(Packet.size()),
                                                Decoded.data() + size_t(Index) * 1920, 960, 0);
                benchmark::DoNotOptimize(Samples);
                Done += Samples == 960;
            }
        }
        const size_t Half = size_t(Pop % 2) * 960;
        ++Pop;
        for (size_t I = 0; I < 960; ++I)
        {
            int32_t Sum = 0;
            for (int Index = 0; Index < Streams; ++Index)
                Sum += Decoded[size_t(Index) * 1920 + Half + I];
            Played[I] = int16_t(std::clamp(Sum, -32768, 32767));
        }
        benchmark::DoNotOptimize(Played[0]);
        Mixed += Done == Streams;
    }
    State.counters["per_stream"] = benchmark::Counter(double(Streams), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    for (OpusDecoder* Decoder : Decoders)
        opus_decoder_destroy(Decoder);
    TavBench::RequireEvery(State, Mixed, 1, "a pop's packets did not all decode");
}
} // namespace

BENCHMARK(Tav_ChannelPushPop);
BENCHMARK(Ref_ChannelPushPop);
BENCHMARK(Tav_DecodeMix)->Arg(10)->Arg(50);
BENCHMARK(Ref_DecodeMix)->Arg(10)->Arg(50);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"ChannelPushPop", 20.0}, {"DecodeMix", 1.4}});
}
