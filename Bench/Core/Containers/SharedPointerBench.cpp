/// \file Shared-pointer copy and weak-to-shared pin against std::shared_ptr copy and std::weak_ptr::lock.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/SharedPointer.h"

#include <memory>

namespace
{
struct FPayload
{
    int64 Value = 1;
};

// One object per process, so the threaded runs contend on one controller as components and tasks do.
TSharedPointer<FPayload>& SharedOwner()
{
    static TSharedPointer<FPayload> Owner = MakeShared<FPayload>();
    return Owner;
}
std::shared_ptr<FPayload>& StdOwner()
{
    static std::shared_ptr<FPayload> Owner = std::make_shared<FPayload>();
    return Owner;
}

void BM_TSharedPointerCopy(benchmark::State& State)
{
    const TSharedPointer<FPayload> Owner = SharedOwner();
    int64_t Counted = 0;
    for (auto _ : State)
    {
        TSharedPointer<FPayload> Copy = Owner;
        benchmark::DoNotOptimize(Copy);
        // The copy's own reference, beside this thread's owner and the process's.
        Counted += Copy.GetSharedCount() >= 3;
    }
    TavBench::RequireEvery(State, Counted, 1, "a copy's reference was not counted");
    // Every copy made its count and gave it back: the process's owner, this thread's and the other threads' own.
    TavBench::Require(State, Owner.GetSharedCount() >= 2 && Owner.GetSharedCount() <= 1 + State.threads(),
                      "a copy's reference was not counted back");
}

void BM_StdSharedPtrCopy(benchmark::State& State)
{
    const std::shared_ptr<FPayload> Owner = StdOwner();
    int64_t Counted = 0;
    for (auto _ : State)
    {
        std::shared_ptr<FPayload> Copy = Owner;
        benchmark::DoNotOptimize(Copy);
        Counted += Copy.use_count() >= 3;
    }
    TavBench::RequireEvery(State, Counted, 1, "a copy's reference was not counted");
    TavBench::Require(State, Owner.use_count() >= 2 && Owner.use_count() <= 1 + State.threads(),
                      "a copy's reference was not counted back");
}

void BM_TWeakPointerPin(benchmark::State& State)
{
    const TWeakPointer<FPayload> Weak = SharedOwner();
    int64_t Pins = 0;
    for (auto _ : State)
    {
        TSharedPointer<FPayload> Pinned = Weak.Pin();
        benchmark::DoNotOptimize(Pinned);
        Pins += bool(Pinned);
    }
    TavBench::RequireEvery(State, Pins, 1, "a pin of a live object failed");
    // Alone, every pin has given its reference back; with other threads pinning only the pin itself is known.
    const bool bGivenBack = State.threads() > 1 || SharedOwner().GetSharedCount() == 1;
    TavBench::Require(State, bGivenBack && Weak.Pin(), "a pin of a live object failed or was not given back");
}

void BM_StdWeakPtrLock(benchmark::State& State)
{
    const std::weak_ptr<FPayload> Weak = StdOwner();
    int64_t Pins = 0;
    for (auto _ : State)
    {
        std::shared_ptr<FPayload> Pinned = Weak.lock();
        benchmark::DoNotOptimize(Pinned);
        Pins += bool(Pinned);
    }
    TavBench::RequireEvery(State, Pins, 1, "a lock of a live object failed");
    const bool bGivenBack = State.threads() > 1 || StdOwner().use_count() == 1;
    TavBench::Require(State, bGivenBack && Weak.lock(), "a lock of a live object failed or was not given back");
}

void BM_TSharedPointerCopySingleThreaded(benchmark::State& State)
{
    const TSharedPointer<FPayload, ESharedPointerMode::SingleThreaded> Owner =
        MakeShared<FPayload, ESharedPointerMode::SingleThreaded>();
    int64_t Counted = 0;
    for (auto _ : State)
    {
        TSharedPointer<FPayload, ESharedPointerMode::SingleThreaded> Copy = Owner;
        benchmark::DoNotOptimize(Copy);
        Counted += Copy.GetSharedCount() == 2;
    }
    TavBench::RequireEvery(State, Counted, 1, "a copy's reference was not counted");
    TavBench::Require(State, Owner.GetSharedCount() == 1, "a copy's reference was not counted back");
}

} // namespace

BENCHMARK(BM_TSharedPointerCopy)->Name("Tav_SharedPointerCopy")->ThreadRange(1, 4);
BENCHMARK(BM_StdSharedPtrCopy)->Name("Ref_SharedPointerCopy")->ThreadRange(1, 4);
BENCHMARK(BM_TWeakPointerPin)->Name("Tav_WeakPointerPin")->ThreadRange(1, 4);
BENCHMARK(BM_StdWeakPtrLock)->Name("Ref_WeakPointerPin")->ThreadRange(1, 4);
BENCHMARK(BM_TSharedPointerCopySingleThreaded);

int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    // None for four threads' pins: their ratio ran from 0.37 to 0.87 over those runs, so a two-fold slowdown could
    // not be told from the machine's load.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"SharedPointerCopy/threads:1", 1.1},
                                    {"SharedPointerCopy/threads:2", 1.1},
                                    {"SharedPointerCopy/threads:4", 1.0},
                                    {"WeakPointerPin/threads:1", 1.2},
                                    {"WeakPointerPin/threads:2", 1.1},
                                    {"WeakPointerPin/threads:4", 0}},
                                   {{"BM_TSharedPointerCopySingleThreaded",
                                     "the single-threaded count has no standard counterpart; it stands beside the "
                                     "threaded copy"}});
}
