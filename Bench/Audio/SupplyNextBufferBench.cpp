/// \file The device side of the output platform: SupplyNextBuffer with a full ring (pop, fade, submit, wake the
/// render thread) against a plain copy of the same buffer; each call is timed alone and p50/p99 are reported.
#include "Audio/Mixer/AudioMixerPlatform.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Platform/SyncEvent.h"

#include <algorithm>
#include <cstring>
#include <time.h>
#include <vector>

namespace
{
constexpr int32 Frames = 1024;
constexpr int32 Channels = 2;
constexpr int32 Samples = Frames * Channels;

double NowNs()
{
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return double(Now.tv_sec) * 1e9 + double(Now.tv_nsec);
}

// The core alone; the device copies what it is handed, as a voice would.
class FBenchPlatform final : public AudioMixerPlatformInterface
{
public:
    std::vector<uint8> Device = std::vector<uint8>(Samples * 4);
    bool InitDevice() override { return true; }
    bool TeardownDevice() override { return true; }
    bool IsDeviceInitialized() const override { return true; }
    bool DescribeOutputDevice(uint32, FMixerDeviceInfo&) override { return false; }
    void GetDefaultStreamSettings(int32*) override {}
    bool OpenStream(const FMixerOpenParams&) override { return true; }
    bool CloseStream() override { return true; }
    bool StartAudioStream() override { return true; }
    bool StopAudioStream() override { return true; }
    FMixerDeviceInfo GetCurrentDeviceInfo() const override { return AudioStreamInfo.DeviceInfo; }
    FInternedName GetRuntimeFormat() override { return FInternedName(); }
    void SubmitBuffer(const uint8* Buffer) override
    {
        std::memcpy(Device.data(), Buffer, Device.size());
        ++Submitted;
    }
    int64_t Submitted = 0;
};

void Report(benchmark::State& State, std::vector<double>& Times)
{
    std::sort(Times.begin(), Times.end());
    if (Times.empty())
        return;
    State.counters["p50_us"] = Times[Times.size() / 2] / 1000.0;
    State.counters["p99_us"] = Times[Times.size() * 99 / 100] / 1000.0;
}

void TavSupply(benchmark::State& State)
{
    FBenchPlatform Platform;
    Platform.OutputBuffer.Init(nullptr, Samples, 2, EMixerSampleFormat::Float);
    Platform.AudioStreamInfo.StreamState = EMixerStreamState::Running;
    Platform.AudioRenderEvent = FSyncEventPool::GetEvent(false);
    Platform.BeginFadeIn();
    while (Platform.OutputBuffer.FillNextBuffer())
    {
    }
    std::vector<double> Times;
    Times.reserve(1 << 20);
    for (auto _ : State)
    {
        const double Start = NowNs();
        Platform.SupplyNextBuffer();
        const double Took = NowNs() - Start;
        if (Times.size() < Times.capacity())
            Times.push_back(Took);
        // Keep the ring full for the next call, outside the measured part.
        State.PauseTiming();
        Platform.OutputBuffer.FillNextBuffer();
        State.ResumeTiming();
    }
    TavBench::RequireEvery(State, Platform.Submitted, 1, "a call handed the device no buffer");
    FSyncEventPool::ReturnEvent(static_cast<FPooledSyncEvent*>(Platform.AudioRenderEvent));
    Platform.AudioRenderEvent = nullptr;
    Report(State, Times);
}

// The copy leaves its result in the device buffer: the ring holds two buffers of different bytes, and each call copies
// the other one, so that the check sees that every call copied.
void RefCopy(benchmark::State& State)
{
    std::vector<uint8> Ring(Samples * 4 * 2, 1), Device(Samples * 4);
    std::fill(Ring.begin() + std::ptrdiff_t(Device.size()), Ring.end(), 2);
    std::vector<double> Times;
    Times.reserve(1 << 20);
    size_t Next = 0;
    int64_t Copied = 0;
    for (auto _ : State)
    {
        const double Start = NowNs();
        std::memcpy(Device.data(), Ring.data() + Next * Device.size(), Device.size());
        benchmark::DoNotOptimize(Device.data());
        const double Took = NowNs() - Start;
        if (Times.size() < Times.capacity())
            Times.push_back(Took);
        Copied += Device[0] == Next + 1 && Device.back() == Next + 1;
        Next ^= 1;
        State.PauseTiming();
        State.ResumeTiming();
    }
    TavBench::RequireEvery(State, Copied, 1, "a call did not fill the device buffer");
    Report(State, Times);
}
} // namespace

BENCHMARK(TavSupply)->Name("Tav_SupplyNextBuffer");
BENCHMARK(RefCopy)->Name("Ref_SupplyNextBuffer");

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(Argc, Argv, {{"SupplyNextBuffer", 1.9}});
}
