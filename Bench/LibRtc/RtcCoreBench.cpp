/// \file The conference client core's hot paths against plain baselines: FSessionTicker::Tick at 0, 16, 17 and 100
/// events against a std::vector of std::function; a channel-link lookup with an audio push, and FindAny, at 1, 8 and
/// 64 conferences of 16 participants against an absl::flat_hash_map under a std::shared_mutex; a suppressed log call
/// against one relaxed load. The "allocs" counter is library allocations per iteration. Every row checks each timed
/// call: each event run each tick, each lookup found (the baseline's under its lock, counted), each frame pushed, no
/// suppressed line written.
#include "Bench/LibRtc/AudioLinkBench.h"
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/Logging.h"
#include "LibRtc/Core/SessionTicker.h"

#include <absl/container/flat_hash_map.h>

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace
{
[[maybe_unused]] const bool GAllocatorInstalled = TavBench::InstallCountingAllocator();

using namespace LibRtc;
using namespace TavBench;

void Tav_Tick(benchmark::State& State)
{
    FSessionTicker Ticker;
    Ticker.BeginSession();
    int64_t Calls = 0;
    for (int64_t Index = 0; Index < State.range(0); ++Index)
        Ticker.AddTickEvent(0.0f, [&Calls](float) { return ++Calls > 0; });
    const int64_t Before = TavBench::Allocations.load();
    int64_t Ticks = 0;
    for (auto _ : State)
    {
        const int64_t Ran = Calls;
        Ticker.Tick(0.01f);
        Ticks += Calls - Ran == State.range(0);
    }
    ReportAllocations(State, Before);
    benchmark::DoNotOptimize(Calls);
    TavBench::RequireEvery(State, Ticks, 1, "a tick did not run every event");
}

void Ref_Tick(benchmark::State& State)
{
    std::vector<std::function<bool(float)>> Events;
    int64_t Calls = 0;
    for (int64_t Index = 0; Index < State.range(0); ++Index)
        Events.emplace_back([&Calls](float) { return ++Calls > 0; });
    int64_t Ticks = 0;
    for (auto _ : State)
    {
        const int64_t Ran = Calls;
        for (std::function<bool(float)>& Event : Events)
            benchmark::DoNotOptimize(Event(0.01f));
        Ticks += Calls - Ran == State.range(0);
    }
    benchmark::DoNotOptimize(Calls);
    TavBench::RequireEvery(State, Ticks, 1, "a tick did not run every event");
}

const int16 GSamples[480] = {};
const FAudioFrame GFrame{GSamples, 480, 48000, 1};

// Runs Body on the registry for each conference in turn, counting the library's allocations; Body says whether it
// did its work, Pushed whether every frame reached a channel.
template <typename BodyType> void RunOverConferences(benchmark::State& State, BodyType&& Body, bool bPushes)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FLinkedAudioConferences Linked(Count);
    int32 Next = 0;
    int64_t Done = 0;
    const int64_t Before = TavBench::Allocations.load();
    for (auto _ : State)
        Done += Body(*Linked.Registry, FConferenceContext{1, static_cast<uint64>(Next++ % Count)});
    ReportAllocations(State, Before);
    TavBench::RequireEvery(State, Done, 1, "a lookup found nothing or a push failed");
    TavBench::RequireEvery(State, Linked.Frames(true), bPushes ? 1 : 0, "a frame did not reach its channel");
}

void Tav_FindAndPush(benchmark::State& State)
{
    RunOverConferences(
        State,
        [](const TChannelLinkRegistry<AudioContentType>& Registry, const FConferenceContext& Context)
        {
            const TOptionalValue<TChannelLinkRegistry<AudioContentType>::FLinkValue> Found =
                Registry.Find(0, Context, FWideString());
            const TSharedPointer<FChannel> Channel = (*Found)[0].Pin();
            const EResultCode Result =
                ChannelManagerImpl::PushAudioFrame(StaticCastSharedPointer<FAudioChannel>(Channel), GFrame, true);
            benchmark::DoNotOptimize(Result);
            return Result == EResultCode::Success;
        },
        true);
}

void Tav_FindAny(benchmark::State& State)
{
    RunOverConferences(
        State,
        [](const TChannelLinkRegistry<AudioContentType>& Registry, const FConferenceContext& Context)
        {
            const auto Found = Registry.FindAny(1, Context);
            benchmark::DoNotOptimize(Found);
            return bool(Found);
        },
        false);
}

void Ref_FindAndPush(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FRefLinks Links(Count);
    FRefKey Key{0, 0, u""};
    int32 Next = 0;
    for (auto _ : State)
    {
        Key.Conference = static_cast<uint64>(Next++ % Count);
        std::shared_ptr<FRefChannel> Channel;
        {
            TavBench::TCountedGuard<std::shared_lock<std::shared_mutex>> Guard(Links.Lock, Links.Held);
            Channel = Links.Links.find(Key)->second.lock();
        }
        if (Channel->bMuted.load() == 0)
            benchmark::DoNotOptimize(Channel->Rtcp.PushFrame(GFrame));
    }
    TavBench::RequireEvery(State, Links.Frames(true), 1, "a frame was not pushed");
    TavBench::RequireHeld(State, Links.Held, 1, "a lookup did not hold the links' lock");
}

void Ref_FindAny(benchmark::State& State)
{
    const int32 Count = static_cast<int32>(State.range(0));
    FRefLinks Links(Count);
    int32 Next = 0;
    int64_t Done = 0;
    for (auto _ : State)
    {
        std::weak_ptr<FRefChannel> Found;
        {
            TavBench::TCountedGuard<std::shared_lock<std::shared_mutex>> Guard(Links.Lock, Links.Held);
            Found = Links.FirstIncoming.find(static_cast<uint64>(Next++ % Count))->second;
        }
        benchmark::DoNotOptimize(Found);
        Done += !Found.expired();
    }
    TavBench::RequireEvery(State, Done, 1, "a lookup found nothing");
    TavBench::RequireHeld(State, Links.Held, 1, "a lookup did not hold the links' lock");
}

void Tav_SuppressedLog(benchmark::State& State)
{
    GetLogService()->SetLowestLevel(AllLogCategories, 300);
    int64_t Written = 0;
    GetLogService()->RegisterLogger([&Written](ELogCategory, ELogLevel, const FWideString&) { ++Written; });
    for (auto _ : State)
        FLogger::LogVerbose(ELogCategory::Core, u"suppressed {0}", int32(1));
    GetLogService()->ResetLogger();
    TavBench::RequireEvery(State, Written, 0, "a suppressed line was written");
}

std::atomic<int32> GRefLevel{300};

void Ref_SuppressedLog(benchmark::State& State)
{
    int64_t Written = 0;
    for (auto _ : State)
    {
        if (GRefLevel.load(std::memory_order_relaxed) >= 500) [[unlikely]]
            benchmark::DoNotOptimize(++Written);
    }
    TavBench::RequireEvery(State, Written, 0, "a suppressed line was written");
}
} // namespace

BENCHMARK(Tav_Tick)->Arg(0)->Arg(16)->Arg(17)->Arg(100);
BENCHMARK(Ref_Tick)->Arg(0)->Arg(16)->Arg(17)->Arg(100);
BENCHMARK(Tav_FindAndPush)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Ref_FindAndPush)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Tav_FindAny)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Ref_FindAny)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(Tav_SuppressedLog);
BENCHMARK(Ref_SuppressedLog);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    // None for the suppressed log call: under a nanosecond against one relaxed load, its ratio ran from 0.96 to 1.95
    // between builds, so a two-fold slowdown could not be told from where the code landed.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"Tick/0", 20.0},
                                    {"Tick/16", 8.1},
                                    {"Tick/17", 9.7},
                                    {"Tick/100", 8.3},
                                    {"FindAndPush", 4.5},
                                    {"FindAny/1", 2.6},
                                    {"FindAny/8", 10.0},
                                    {"FindAny/64", 78.0},
                                    {"SuppressedLog", 0}});
}
