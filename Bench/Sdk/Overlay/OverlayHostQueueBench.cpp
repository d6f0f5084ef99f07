/// \file The overlay component's host-callback queue: 4 host threads post 10^6 browser-status events in all through
/// the host callback the component hands its module (the real post into the component's inbox), against the same
/// events posted into a std::deque under a std::mutex. Only the posts are timed; each inbox is drained between runs,
/// and every event must come out of it (the library's to a browser-status listener on the game thread). Then the
/// drain of 10^6 queued events: the library's longest tick (it runs a budget of them a tick) against the whole
/// queue run at once, as one tick did before it had a budget.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/OverlayHost/OverlayComponent.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Tests/Support/PlatformOptions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using Vell::Tarnwick::FOverlayComponent;
using Vell::Tarnwick::FWindowsOverlayExternalModule;

namespace
{
constexpr int HostThreads = 4;
const int PostsPerThread = TavBench::Sized(1000000, 20000) / HostThreads;

// What the component handed its module for browser statuses: the callback and its client data.
struct FCapturedStatusHandler
{
    void* ClientData = nullptr;
    TAV_Overlay_OnBrowserStatus Notify = nullptr;
};
FCapturedStatusHandler GStatus;

// A module that reports a loaded host without any library, so the component starts and hands over its callbacks.
class FCapturingModule final : public FWindowsOverlayExternalModule
{
public:
    EOverlayModuleState Init(const TSharedPointer<FVaveRazidPlatform>&, FWideString&) override
    {
        return EOverlayModuleState::Loaded;
    }
    void Shutdown() override {}
    void Tick(float) override {}
    int64 ObserveBrowserStatus(const TAV_Overlay_ObserveBrowserStatusOptions&, void* ClientData,
                               TAV_Overlay_OnBrowserStatus Notify) override
    {
        GStatus = {ClientData, Notify};
        return 1;
    }
};

class FCapturingFactory final : public FComponentFactory
{
public:
    bool CreateOverlayExternalModule(FWindowsOverlayExternalModule*& Module) override
    {
        delete Module;
        Module = new FCapturingModule();
        return true;
    }
};

// Seconds from releasing the host threads until the last of them posted its share.
template <typename FPost> double PostFromHostThreads(FPost&& Post)
{
    std::atomic<int> Ready{0};
    std::atomic<bool> bGo{false};
    std::vector<std::thread> Threads;
    for (int Thread = 0; Thread < HostThreads; ++Thread)
        Threads.emplace_back(
            [&, Thread]
            {
                Ready.fetch_add(1);
                while (!bGo.load(std::memory_order_acquire))
                    std::this_thread::yield();
                for (int Index = 0; Index < PostsPerThread; ++Index)
                    Post(uint64(Thread + 1), Index);
            });
    while (Ready.load() < HostThreads)
        std::this_thread::yield();
    const auto Start = std::chrono::steady_clock::now();
    bGo.store(true, std::memory_order_release);
    for (std::thread& Thread : Threads)
        Thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// A platform whose overlay component started on the capturing module and handed over its status callback; null,
// with the row stopped, otherwise.
TSharedPointer<FVaveRazidPlatform> StartCapturingPlatform(benchmark::State& State,
                                                          TSharedPointer<FOverlayComponent>& Overlay)
{
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    TSharedPointer<FVaveRazidPlatform> Platform = MakeShared<FVaveRazidPlatform>(new FCapturingFactory());
    if (!Platform->Init(u"Bench", u"1.0", 0, &Options))
    {
        TavBench::Require(State, false, "the platform did not start");
        return nullptr;
    }
    Overlay = Platform->GetComponent<FOverlayComponent>();
    if (!Overlay || Overlay->GetModuleState() != 1 || GStatus.Notify == nullptr)
    {
        TavBench::Require(State, false, "the overlay component did not hand over its status callback");
        Platform->Shutdown();
        return nullptr;
    }
    return Platform;
}

void Tav_HostQueuePost(benchmark::State& State)
{
    TSharedPointer<FOverlayComponent> Overlay;
    const TSharedPointer<FVaveRazidPlatform> Platform = StartCapturingPlatform(State, Overlay);
    if (!Platform)
        return;
    const FCapturedStatusHandler Handler = GStatus;
    int64_t Heard = 0;
    int64_t Posted = 0;
    uint64 Listener = Overlay->AddNotifyBrowserStatus([&Heard](const uint64*, const int32*) { ++Heard; });
    for (auto _ : State)
    {
        State.SetIterationTime(PostFromHostThreads(
            [&Handler](uint64 BrowserId, int)
            {
                const TAV_Overlay_BrowserStatusInfo Info{Handler.ClientData, BrowserId, 1};
                Handler.Notify(&Info);
            }));
        // The game thread's drain, untimed; a tick runs a budget of events, so it takes as many as it needs.
        Posted += int64_t(HostThreads) * PostsPerThread;
        for (int64_t Before = -1; Heard < Posted && Heard != Before;)
        {
            Before = Heard;
            Overlay->Tick(0.f);
        }
    }
    Overlay->RemoveNotifyBrowserStatus(&Listener);
    TavBench::RequireEvery(State, Heard, int64_t(HostThreads) * PostsPerThread, "events were lost");
    State.SetItemsProcessed(int64_t(State.iterations()) * HostThreads * PostsPerThread);
    Platform->Shutdown();
}

const int DrainedEvents = TavBench::Sized(1000000, 2000);

void Tav_HostQueueDrainTick(benchmark::State& State)
{
    TSharedPointer<FOverlayComponent> Overlay;
    const TSharedPointer<FVaveRazidPlatform> Platform = StartCapturingPlatform(State, Overlay);
    if (!Platform)
        return;
    const FCapturedStatusHandler Handler = GStatus;
    int64_t Heard = 0;
    uint64 Listener = Overlay->AddNotifyBrowserStatus([&Heard](const uint64*, const int32*) { ++Heard; });
    int64_t Ticks = 0;
    for (auto _ : State)
    {
        for (int Index = 0; Index < DrainedEvents; ++Index)
        {
            const TAV_Overlay_BrowserStatusInfo Info{Handler.ClientData, uint64(Index + 1), 1};
            Handler.Notify(&Info);
        }
        // Timed: the longest of the ticks that drain the queue.
        double Longest = 0.0;
        const int64_t Expected = Heard + DrainedEvents;
        for (int64_t Before = -1; Heard < Expected && Heard != Before; ++Ticks)
        {
            Before = Heard;
            const auto Start = std::chrono::steady_clock::now();
            Overlay->Tick(0.f);
            Longest =
                std::max(Longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
        }
        State.SetIterationTime(Longest);
    }
    Overlay->RemoveNotifyBrowserStatus(&Listener);
    TavBench::RequireEvery(State, Heard, DrainedEvents, "events were lost");
    State.counters["ticks"] = benchmark::Counter(double(Ticks) / double(State.iterations()));
    Platform->Shutdown();
}

// The same ids and values a status event carries.
struct FPlainHostEvent
{
    uint64 RequestId = 0;
    uint64 BrowserId = 0;
    int32 Code = 0;
    uint8 Kind = 0;
};

void Ref_HostQueuePost(benchmark::State& State)
{
    std::mutex Lock;
    std::deque<FPlainHostEvent> Events;
    int64_t Drained = 0;
    // The baseline's fairness rests on its lock: each post and each drain counts its hold under it.
    int64_t Held = 0;
    for (auto _ : State)
    {
        State.SetIterationTime(PostFromHostThreads(
            [&](uint64 BrowserId, int)
            {
                FPlainHostEvent Event;
                Event.Kind = 2;
                Event.BrowserId = BrowserId;
                Event.Code = 1;
                TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
                Events.push_back(Event);
            }));
        std::deque<FPlainHostEvent> Taken;
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
            Taken.swap(Events);
        }
        benchmark::DoNotOptimize(Taken.size());
        Drained += int64_t(Taken.size());
    }
    TavBench::RequireEvery(State, Drained, int64_t(HostThreads) * PostsPerThread, "events were lost");
    TavBench::RequireHeld(State, Held, int64_t(HostThreads) * PostsPerThread + 1,
                          "a post or the drain did not hold the lock");
    State.SetItemsProcessed(int64_t(State.iterations()) * HostThreads * PostsPerThread);
}

// The queue run at once through a listener, as the component's tick did before it had a budget.
void Ref_HostQueueDrainTick(benchmark::State& State)
{
    std::mutex Lock;
    std::deque<FPlainHostEvent> Events;
    int64_t Heard = 0;
    int64_t Held = 0;
    const std::function<void(const uint64*, const int32*)> Listener = [&Heard](const uint64*, const int32*)
    { ++Heard; };
    for (auto _ : State)
    {
        for (int Index = 0; Index < DrainedEvents; ++Index)
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
            Events.push_back(FPlainHostEvent{0, uint64(Index + 1), 1, 2});
        }
        const auto Start = std::chrono::steady_clock::now();
        std::deque<FPlainHostEvent> Taken;
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Lock, Held);
            Taken.swap(Events);
        }
        for (const FPlainHostEvent& Event : Taken)
            Listener(&Event.BrowserId, &Event.Code);
        State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
    }
    TavBench::RequireEvery(State, Heard, DrainedEvents, "events were lost");
    TavBench::RequireHeld(State, Held, int64_t(DrainedEvents) + 1, "a post or the drain did not hold the lock");
}
} // namespace

BENCHMARK(Tav_HostQueuePost)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_HostQueuePost)->UseManualTime()->Unit(benchmark::kMillisecond);
// A few iterations: each posts and drains the whole queue, far longer than the time it reports.
BENCHMARK(Tav_HostQueueDrainTick)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_HostQueueDrainTick)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    // HostQueuePost has no target: four host threads' posts, whose ratio ran from 1.5 to 2.2 pinned to two cores (1.9
    // to 5.4 on a loaded machine), leaving no room between the largest with headroom and twice the smallest. A tick
    // runs a few hundred events at most: its longest is a small part of running them all at once (0.034-0.044
    // pinned, where each of the library's events costs some 200 of the baseline's; twice that misses).
    return TavBench::RunWithRatios(Argc, Argv, {{"HostQueuePost", 0}, {"HostQueueDrainTick", 0.06}});
}
