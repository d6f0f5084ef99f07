/// \file The audio channel manager's frame paths, PushFrame (own link) and PopFrame (FindAny of an incoming link, then
/// the own link for a migration), at 1, 8 and 64 conferences of 16 participants, against an absl::flat_hash_map of
/// std::weak_ptr under a std::shared_mutex with a per-conference index of the first incoming channel. The "allocs"
/// counter is library allocations per frame (target 0).
#include "Bench/LibRtc/AudioLinkBench.h"
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/Core/AudioChannelManager.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace
{
[[maybe_unused]] const bool GAllocatorInstalled = TavBench::InstallCountingAllocator();

using namespace LibRtc;
using namespace TavBench;

// The links and a manager over them.
struct FStreamingConferences
{
    FLinkedAudioConferences Linked;
    FAudioChannelManager Manager{nullptr, nullptr, Linked.Registry};

    explicit FStreamingConferences(int32 Count) : Linked(Count) {}
};

int16 GCaptured[480] = {1};
int16 GPlayed[480];

template <typename BodyType> void RunFrames(benchmark::State& State, BodyType&& Body)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FStreamingConferences Conferences(Count);
    int32 Next = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
        Body(Conferences.Manager, FConferenceContext{1, static_cast<uint64>(Next++ % Count)});
    ReportAllocations(State, Before);
}

void Tav_PushFrame(benchmark::State& State)
{
    RunFrames(State,
              [](FAudioChannelManager& Manager, const FConferenceContext& Context) {
                  benchmark::DoNotOptimize(Manager.PushFrame(Context, FAudioFrame{GCaptured, 480, 48000, 1}));
              });
}

void Tav_PopFrame(benchmark::State& State)
{
    RunFrames(State,
              [](FAudioChannelManager& Manager, const FConferenceContext& Context)
              {
                  int32 Count = 0;
                  benchmark::DoNotOptimize(Manager.PopFrame(Context, FAudioFrame{GPlayed, 480, 48000, 1}, Count));
                  benchmark::DoNotOptimize(Count);
              });
}

void Ref_PushFrame(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FRefLinks Links(Count);
    int32 Next = 0;
    for (auto _ : State)
    {
        const std::shared_ptr<FRefChannel> Channel = Links.Own(static_cast<uint64>(Next++ % Count));
        if (Channel->bMuted.load() == 0)
            benchmark::DoNotOptimize(Channel->Rtcp.PushFrame(FAudioFrame{GCaptured, 480, 48000, 1}));
    }
}

void Ref_PopFrame(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FRefLinks Links(Count);
    int32 Next = 0;
    for (auto _ : State)
    {
        const uint64 Conference = static_cast<uint64>(Next++ % Count);
        std::shared_ptr<FRefChannel> Incoming;
        {
            std::shared_lock Guard(Links.Lock);
            Incoming = Links.FirstIncoming.find(Conference)->second.lock();
        }
        benchmark::DoNotOptimize(Links.Own(Conference));
        benchmark::DoNotOptimize(Incoming->Rtcp.PopFrame({GPlayed, 480}, {48000, 1}));
    }
}
} // namespace

BENCHMARK(Tav_PushFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Ref_PushFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Tav_PopFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Ref_PopFrame)->Arg(1)->Arg(8)->Arg(64);

int main(int Argc, char** Argv)
{
    return TavBench::RunWithRatios(Argc, Argv, {{"PushFrame", 0.0}, {"PopFrame", 0.0}});
}
