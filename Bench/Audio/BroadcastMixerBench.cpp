/// \file N opus playback streams through the broadcast mixer (packet ring, decode into the stream's ring, fetch and
/// mix into one 20 ms stereo buffer, mono tap copy) against as many opus_decode_float calls on the same packets.
#include "Audio/Ziderod/BroadcastOutputStream.h"
#include "Bench/Support/BenchSupport.h"

#include "tav_broadcastaudio.h"
#include "tav_ziderod.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int32 Frames = 960;
constexpr int32 Channels = 2;

// Fifty packets of a stereo tone: one second at 48 kHz.
const std::vector<std::vector<uint8>>& TonePackets()
{
    static const std::vector<std::vector<uint8>> Packets = []
    {
        std::vector<std::vector<uint8>> Out;
        OpusEncoder* Encoder = opus_encoder_create(48000, Channels, OPUS_APPLICATION_AUDIO, nullptr);
        opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(128000));
        double Phase = 0;
        for (int Packet = 0; Packet < 50; ++Packet)
        {
            std::vector<float> Pcm(Frames * Channels);
            for (int32 Frame = 0; Frame < Frames; ++Frame)
            {
                Pcm[size_t(Frame * 2)] = Pcm[size_t(Frame * 2 + 1)] = float(0.4 * std::sin(Phase));
                Phase += 2.0 * M_PI * 1000.0 / 48000.0;
            }
            std::vector<uint8> Bytes(1275);
            Bytes.resize(size_t(opus_encode_float(Encoder, Pcm.data(), Frames, Bytes.data(), 1275)));
            Out.push_back(Bytes);
        }
        opus_encoder_destroy(Encoder);
        return Out;
    }();
    return Packets;
}

// Whether a mix holds the tone, not silence: both sides look at each timed call's output so, stopping at the first
// loud sample.
bool Sounds(const std::vector<float>& Mix)
{
    return std::any_of(Mix.begin(), Mix.end(), [](float Sample) { return std::fabs(Sample) > 0.01f; });
}

void TavMixer(benchmark::State& State)
{
    const int32 Count = int32(State.range(0));
    std::vector<TAV_HBroadcastAudioOutputStream> Streams;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        TAV_BroadcastAudio_OutputStreamOptions Options{};
        Options.ApiVersion = 1;
        Options.FramesPerBuffer = Frames;
        Options.NumChannels = Channels;
        Streams.push_back(TAV_BroadcastAudio_CreateNewOutputStream(&Options));
        TAV_BroadcastAudio_StartOutputStream(Streams.back());
    }
    FBroadcastMixer& Mixer = FBroadcastMixer::Get();
    std::vector<float> Out(Frames * Channels);
    size_t Next = 0;
    int64_t Heard = 0;
    for (auto _ : State)
    {
        const std::vector<uint8>& Bytes = TonePackets()[Next++ % TonePackets().size()];
        TAV_BroadcastAudio_Packet Packet{1, Bytes.data(), uint32_t(Bytes.size())};
        int32 Taken = 0;
        for (TAV_HBroadcastAudioOutputStream Stream : Streams)
            Taken += TAV_BroadcastAudio_PushPacketToOutputStream(Stream, &Packet) == TAV_Success;
        // As the mixer's render thread would (no device here, so no render thread runs).
        Mixer.Render(Out.data(), Frames, Channels);
        benchmark::DoNotOptimize(Out.data());
        Heard += Taken == Count && Sounds(Out);
    }
    TavBench::RequireEvery(State, Heard, 1, "a packet was refused, or a mix was silent");
    for (TAV_HBroadcastAudioOutputStream Stream : Streams)
        TAV_BroadcastAudio_DestroyOutputStream(Stream);
}

void RefDecode(benchmark::State& State)
{
    const int32 Count = int32(State.range(0));
    std::vector<OpusDecoder*> Decoders;
    for (int32 Index = 0; Index < Count; ++Index)
        Decoders.push_back(opus_decoder_create(48000, Channels, nullptr));
    std::vector<float> Pcm(Frames * Channels);
    size_t Next = 0;
    int64_t Heard = 0;
    for (auto _ : State)
    {
        const std::vector<uint8>& Bytes = TonePackets()[Next++ % TonePackets().size()];
        int32 Decoded = 0;
        for (OpusDecoder* Decoder : Decoders)
            Decoded += opus_decode_float(Decoder, Bytes.data(), int32(Bytes.size()), Pcm.data(), Frames, 0) == Frames;
        benchmark::DoNotOptimize(Pcm.data());
        Heard += Decoded == Count && Sounds(Pcm);
    }
    TavBench::RequireEvery(State, Heard, 1, "a packet did not decode, or its audio was silent");
    for (OpusDecoder* Decoder : Decoders)
        opus_decoder_destroy(Decoder);
}
} // namespace

BENCHMARK(TavMixer)->Name("Tav_BroadcastPlayback")->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(RefDecode)->Name("Ref_BroadcastPlayback")->Arg(1)->Arg(4)->Arg(16);

int main(int Argc, char** Argv)
{
    // No output device: the mixer's render stream does not open, and the benchmark plays its render thread.
    setenv("TAV_AUDIO_BACKEND", "none", 1);
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    if (TAV_Ziderod_Initialize(&Options) != TAV_Success)
        return 1;
    const int Result = TavBench::RunWithRatios(Argc, Argv, {{"BroadcastPlayback", 1.3}});
    TAV_Ziderod_Shutdown();
    return Result;
}
