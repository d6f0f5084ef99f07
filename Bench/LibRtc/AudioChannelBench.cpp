/// \file The conference channels' 10 ms frame paths: PushFrame on the outgoing channel and PopFrame on the incoming
/// one, through the device module and a factory's audio state, against a lock and a memcpy of 960 samples each
/// way, with library allocations per iteration ("allocs", target 0).
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/Transport/RtcpAudioChannel.h"
#include "LibRtc/WebRtc/AudioState.h"

#include <cstring>
#include <mutex>

namespace
{
[[maybe_unused]] const bool GAllocatorInstalled = TavBench::InstallCountingAllocator();

using namespace LibRtc;

// A sending stream that keeps the last frame, as an encoder's input buffer would.
class FChannelBenchSender final : public Vell::WebRtc::FAudioCaptureSink
{
public:
    void OnCapturedAudio(const int16_t* Samples, size_t SamplesPerChannel, size_t Channels, uint32_t, bool) override
    {
        std::memcpy(Last, Samples, SamplesPerChannel * Channels * sizeof(int16_t));
    }
    int16_t Last[960] = {};
};

// A receiving stream that plays a fixed frame, as a jitter buffer's output would.
class FChannelBenchReceiver final : public Vell::WebRtc::FAudioPlayoutSource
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
    Vell::WebRtc::TRtcRefPtr<FAudioDeviceModule> Module(new FAudioDeviceModule(false, false, false, false));
    Vell::WebRtc::FAudioState Audio(Module);
    Audio.Attach();
    FChannelBenchSender Sender;
    FChannelBenchReceiver Receiver;
    Audio.AddSendingStream(&Sender);
    Audio.AddReceivingStream(&Receiver);
    const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing =
        MakeOutgoingRtcpAudioChannel(nullptr, Module, std::make_shared<Vell::WebRtc::FAudioTrack>("bench", false));
    const TSharedPointer<FIncomingRtcpAudioChannel> Incoming =
        MakeIncomingRtcpAudioChannel(nullptr, Module, FRemoteFrameCallable(), nullptr);
    int16 Captured[960] = {1};
    int16 Played[960];
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Outgoing->PushFrame(FAudioFrame{Captured, 960, 48000, 2}));
        benchmark::DoNotOptimize(Incoming->PopFrame({Played, 960}, {48000, 2}));
        benchmark::DoNotOptimize(Played[0]);
    }
    State.counters["allocs"] = benchmark::Counter(double(TavBench::Allocations.load() - Before) /
                                                  double(State.iterations()));
    Audio.Detach();
}

void Ref_ChannelPushPop(benchmark::State& State)
{
    std::mutex Lock;
    int16 Captured[960] = {1};
    int16 Shared[960];
    int16 Played[960];
    for (auto _ : State)
    {
        {
            std::lock_guard<std::mutex> Guard(Lock);
            std::memcpy(Shared, Captured, sizeof(Shared));
        }
        {
            std::lock_guard<std::mutex> Guard(Lock);
            std::memcpy(Played, Shared, sizeof(Played));
        }
        benchmark::DoNotOptimize(Played[0]);
    }
}
} // namespace

BENCHMARK(Tav_ChannelPushPop);
BENCHMARK(Ref_ChannelPushPop);

int main(int Argc, char** Argv) { return TavBench::RunWithRatios(Argc, Argv, {{"ChannelPushPop", 0.0}}); }
