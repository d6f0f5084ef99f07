/// \file N render streams sharing one key, one 10 ms block (480 frames at 48 kHz, stereo) through the shared device
/// stream's render path (the children's callbacks, their rings and the mix) on the file device, against a loop that
/// fills and sums N buffers with the same callback. The counter rtf is the block's 10 ms over the time it took.
#include "Audio/Ziderod/ZiderodEngine.h"
#include "Audio/Ziderod/ZiderodStreams.h"
#include "Bench/Support/BenchSupport.h"

#include "tav_audio.h"
#include "tav_ziderod.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
constexpr int32 Frames = 480;
constexpr int32 Channels = 2;
constexpr int32 Samples = Frames * Channels;

// Whether a block's mix is the sum of Count callbacks' signal, at its first and last sample: both sides look at
// every timed block so.
bool IsSumOf(const float* Mix, int32 Count)
{
    return std::fabs(Mix[0] - 0.01f * float(Count)) <= 1e-3f &&
           std::fabs(Mix[Samples - 1] - 0.01f * float(Count)) <= 1e-3f;
}

// The application's callback: a cheap signal, as a voice renderer's copy of a decoded frame.
void Fill(float* Samples, int32 Count, float Value)
{
    for (int32 Index = 0; Index < Count; ++Index)
        Samples[Index] = Value;
}

std::atomic<int64_t> GCallbacks{0};

void RenderCallback(const TAV_Audio_RenderBufferInfo* Info)
{
    Fill(Info->Samples, Info->NumFrames * Info->NumChannels, 0.01f);
    GCallbacks.fetch_add(1, std::memory_order_relaxed);
}

void TavRender(benchmark::State& State)
{
    const int32 Count = int32(State.range(0));
    std::vector<TAV_HAudioOutputStream> Streams;
    for (int32 Index = 0; Index <= Count; ++Index)
    {
        TAV_Audio_OutputStreamOptions Options{};
        Options.ApiVersion = 1;
        Options.RenderCallback = &RenderCallback;
        Options.FramesPerBuffer = Frames;
        Options.SampleRate = 48000.0f;
        Options.DeviceIndex = -1;
        Options.ShareKey = 7;
        Streams.push_back(TAV_Audio_CreateNewOutputStream(&Options));
    }
    // The first holds the device stream; the N others are attached and play.
    for (int32 Index = 1; Index <= Count; ++Index)
        TAV_Audio_StartOutputStream(Streams[size_t(Index)]);
    // Handles are slots of the engine's live-handle table, not the streams themselves.
    IMixerSource* Device = LiveStream<FZiderodRenderStream>(Streams[0]);
    if (!TavBench::Require(State, Device != nullptr, "the device stream's handle found no stream"))
        return;
    TArray<float> Buffer;
    Buffer.SetNumZeroed(Samples);
    const int64_t CallbacksBefore = GCallbacks.load();
    int64_t Mixed = 0;
    for (auto _ : State)
    {
        // The device hands each block over zeroed, as the baseline zeroes its sum.
        std::memset(Buffer.GetData(), 0, sizeof(float) * size_t(Samples));
        Device->RenderNextBlock(Buffer);
        benchmark::DoNotOptimize(Buffer.GetData());
        Mixed += IsSumOf(Buffer.GetData(), Count);
    }
    // The work done: every attached stream's callback ran each block and each mix holds their sum.
    const int64_t Ran = GCallbacks.load() - CallbacksBefore;
    TavBench::RequireEvery(State, Mixed, 1, "a block's mix is not every stream's sum");
    TavBench::Require(State, Ran >= int64_t(State.iterations()) * Count,
                      "render did not do the work: " + std::to_string(Ran) + " callbacks for " +
                          std::to_string(State.iterations()) + " blocks");
    State.counters["rtf"] = benchmark::Counter(0.010 * double(State.iterations()), benchmark::Counter::kIsRate);
    for (int32 Index = Count; Index >= 0; --Index)
        TAV_Audio_DestroyOutputStream(Streams[size_t(Index)]);
}

void RefRender(benchmark::State& State)
{
    const int32 Count = int32(State.range(0));
    std::vector<std::vector<float>> Buffers(size_t(Count), std::vector<float>(size_t{Samples}));
    std::vector<float> Out(size_t(Samples), 0.0f);
    int64_t Mixed = 0;
    for (auto _ : State)
    {
        std::fill(Out.begin(), Out.end(), 0.0f);
        for (std::vector<float>& Buffer : Buffers)
        {
            Fill(Buffer.data(), Samples, 0.01f);
            for (int32 Index = 0; Index < Samples; ++Index)
                Out[size_t(Index)] += Buffer[size_t(Index)];
        }
        benchmark::DoNotOptimize(Out.data());
        Mixed += IsSumOf(Out.data(), Count);
    }
    TavBench::RequireEvery(State, Mixed, 1, "a block's sum is not every buffer's");
    State.counters["rtf"] = benchmark::Counter(0.010 * double(State.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(TavRender)->Name("Tav_SharedRender")->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(RefRender)->Name("Ref_SharedRender")->Arg(1)->Arg(8)->Arg(32);

int main(int Argc, char** Argv)
{
    // The file device: a real output device that needs no sound server.
    char Folder[] = "/tmp/tav-renderbench-XXXXXX";
    const std::string Backend = std::string("file:") + mkdtemp(Folder);
    setenv("TAV_AUDIO_BACKEND", Backend.c_str(), 1);
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    if (TAV_Ziderod_Initialize(&Options) != TAV_Success)
        return 1;
    const int Result = TavBench::RunWithRatios(Argc, Argv, {{"SharedRender/32", 2.0}});
    TAV_Ziderod_Shutdown();
    std::system((std::string("rm -rf ") + Folder).c_str());
    return Result;
}
