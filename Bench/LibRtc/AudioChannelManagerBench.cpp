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
#include <string>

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

// Body returns whether the manager took the frame; every frame must also have reached a link's channel.
template <typename BodyType> void RunFrames(benchmark::State& State, bool bPush, BodyType&& Body)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FStreamingConferences Conferences(Count);
    int32 Next = 0;
    int64_t Done = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
        Done += Body(Conferences.Manager, FConferenceContext{1, static_cast<uint64>(Next++ % Count)});
    ReportAllocations(State, Before);
    RequireEvery(State, Done, 1, "the manager did not take a frame");
    RequireEvery(State, Conferences.Linked.Frames(bPush), 1, "a frame did not reach its link's channel");
}

void Tav_PushFrame(benchmark::State& State)
{
    RunFrames(State, true,
              [](FAudioChannelManager& Manager, const FConferenceContext& Context)
              {
                  const EResultCode Result = Manager.PushFrame(Context, FAudioFrame{GCaptured, 480, 48000, 1});
                  benchmark::DoNotOptimize(Result);
                  return Result == EResultCode::Success;
              });
}

void Tav_PopFrame(benchmark::State& State)
{
    RunFrames(State, false,
              [](FAudioChannelManager& Manager, const FConferenceContext& Context)
              {
                  int32 Count = 0;
                  const EResultCode Result = Manager.PopFrame(Context, FAudioFrame{GPlayed, 480, 48000, 1}, Count);
                  benchmark::DoNotOptimize(Result);
                  benchmark::DoNotOptimize(Count);
                  return Result == EResultCode::Success && Count > 0;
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
    RequireEvery(State, Links.Frames(true), 1, "a frame did not reach its channel");
    RequireHeld(State, Links.Held, 1, "a lookup did not hold the links' lock");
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
            TCountedGuard<std::shared_lock<std::shared_mutex>> Guard(Links.Lock, Links.Held);
            Incoming = Links.FirstIncoming.find(Conference)->second.lock();
        }
        benchmark::DoNotOptimize(Links.Own(Conference));
        benchmark::DoNotOptimize(Incoming->Rtcp.PopFrame({GPlayed, 480}, {48000, 1}));
    }
    RequireEvery(State, Links.Frames(false), 1, "a frame did not come from its channel");
    // The incoming link's lookup and the own link's, each under the lock.
    RequireHeld(State, Links.Held, 2, "a lookup did not hold the links' lock");
}
} // namespace

BENCHMARK(Tav_PushFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Ref_PushFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Tav_PopFrame)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Ref_PopFrame)->Arg(1)->Arg(8)->Arg(64);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    return TavBench::RunWithRatios(
        Argc, Argv, {{"PushFrame", 4.2}, {"PopFrame/1", 2.9}, {"PopFrame/8", 5.4}, {"PopFrame/64", 25.0}});
}
