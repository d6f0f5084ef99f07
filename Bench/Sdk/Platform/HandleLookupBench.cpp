/// \file The cost of the live-handle check: an exported call through its generated wrapper (handle looked up in its
/// family's table) against the same call through the unchecked form the wrappers had before (the handle points at
/// a word holding the object), for a platform, an interface and an object handle. Prints the extra nanoseconds per
/// call beside the usual table; the target is at most 5 ns.
#include "Bench/Support/BenchSupport.h"
#include "Core/Containers/HandleTable.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Tests/Support/InitializeOptions.h"
#include "Tests/Support/PlatformOptions.h"

#include "tav_sdk.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The platform and handles every run shares, made once.
struct FLookupBenchHandles
{
    TAV_HPlatform Platform = nullptr;
    TAV_HAchievements Achievements = nullptr;
    TAV_HLobbySearch Search = nullptr;
    // What the unchecked handles pointed at: a word holding the object.
    TSharedPointer<FVaveRazidPlatform> PlatformWord;
    // The Ref_ benchmarks pass the address of a word, not its value, as their handle. The struct
    // must therefore stay at one address while they run. These two words are plain pointers that
    // keep nothing alive, unlike the shared pointer above.
    void* AchievementsWord = nullptr;
    void* SearchWord = nullptr;
};

FLookupBenchHandles& LookupBenchHandles()
{
    // Built on the first call and then reused. Each benchmark calls this ahead of its timed loop,
    // so set-up cost never lands in a measurement. The order matters: the library is initialized
    // before the platform is created, and both the achievements handle and the lobby search are
    // reached through that platform.
    static FLookupBenchHandles Handles = []
    {
        FLookupBenchHandles Made;
        const TAV_InitializeOptions Init = TavTest::MakeInitializeOptions("Bench");
        TAV_Initialize(&Init);
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Made.Platform = TAV_Platform_Create(&Options);
        Made.Achievements = TAV_Platform_GetAchievementsInterface(Made.Platform);
        const TAV_Lobby_CreateLobbySearchOptions SearchOptions{TAV_LOBBY_CREATELOBBYSEARCH_API_LATEST, 10};
        TAV_Lobby_CreateLobbySearch(TAV_Platform_GetLobbyInterface(Made.Platform), &SearchOptions, &Made.Search);
        // The pinned reference lives in the static, so the platform object is held for as long as
        // the handles are.
        Made.PlatformWord = FindLiveHandle<FVaveRazidPlatform>(Made.Platform)->PinSelf();
        // Stored as void* and later read back through an AchievementsObject**. The type looked up
        // here must stay the one the unchecked wrapper casts to, because a trip through void*
        // adjusts no pointer.
        Made.AchievementsWord = FindLiveHandle<TavExports::AchievementsObject>(Made.Achievements);
        Made.SearchWord = FindLiveHandle<TavExports::LobbySearchObject>(Made.Search);
        return Made;
    }();
    return Handles;
}

// The unchecked wrappers: a null test, then the object read through the handle.
__attribute__((noinline)) TAV_EApplicationStatus UncheckedGetApplicationStatus(void* Handle)
{
    if (!Handle) [[unlikely]]
        return TAV_AS_BackgroundConstrained;
    // Two dereferences: the first reads the shared pointer out of the word, the second reaches the
    // platform.
    return TavExports::PlatformInterface(**static_cast<TSharedPointer<FVaveRazidPlatform>*>(Handle))
        .GetApplicationStatus();
}

// Being noinline keeps a real call in the reference loop. Inlined, the reference would also save
// the call itself, and the difference would no longer be the lookup alone.
__attribute__((noinline)) uint32_t
UncheckedGetAchievementDefinitionCount(void* Handle,
                                       const TAV_Achievements_GetAchievementDefinitionCountOptions* Options)
{
    if (!Handle || !Options) [[unlikely]]
        return 0;
    return TavExports::AchievementsInterface(**static_cast<TavExports::AchievementsObject**>(Handle))
        .GetAchievementDefinitionCount(Options);
}

__attribute__((noinline)) TAV_EResult UncheckedSetMaxResults(void* Handle,
                                                             const TAV_LobbySearch_SetMaxResultsOptions* Options)
{
    if (!Handle || !Options) [[unlikely]]
        return TAV_InvalidParameters;
    return TavExports::LobbySearchInterface(**static_cast<TavExports::LobbySearchObject**>(Handle))
        .SetMaxResults(Options);
}

// Each timed call's answer is compared with the one the unchecked form gave before the loop, on both sides.
void Tav_PlatformCall(benchmark::State& State)
{
    TAV_HPlatform Handle = LookupBenchHandles().Platform;
    const TAV_EApplicationStatus Want = UncheckedGetApplicationStatus(&LookupBenchHandles().PlatformWord);
    int64_t Right = 0;
    for (auto _ : State)
    {
        // Handle is a non-const local so that the compiler must assume it may change here.
        // Otherwise work that depends on it could be moved out of the loop.
        benchmark::DoNotOptimize(Handle);
        const TAV_EApplicationStatus Status = TAV_Platform_GetApplicationStatus(Handle);
        benchmark::DoNotOptimize(Status);
        Right += Status == Want;
    }
    // Right must come to one per iteration: 1,000 iterations need 1,000 matching answers.
    TavBench::RequireEvery(State, Right, 1, "a checked call did not reach the platform");
}

void Ref_PlatformCall(benchmark::State& State)
{
    void* Handle = &LookupBenchHandles().PlatformWord;
    const TAV_EApplicationStatus Want = UncheckedGetApplicationStatus(Handle);
    int64_t Right = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Handle);
        const TAV_EApplicationStatus Status = UncheckedGetApplicationStatus(Handle);
        benchmark::DoNotOptimize(Status);
        Right += Status == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "an unchecked call did not reach the platform");
    // Inside the loop this side is compared only with its own earlier answer. This one call
    // through the real handle, made after timing, ties it to the checked path.
    TavBench::Require(State, Want == TAV_Platform_GetApplicationStatus(LookupBenchHandles().Platform),
                      "the unchecked call's answer is not the checked one's");
}

void Tav_InterfaceCall(benchmark::State& State)
{
    TAV_HAchievements Handle = LookupBenchHandles().Achievements;
    const TAV_Achievements_GetAchievementDefinitionCountOptions Options{1};
    const uint32_t Want = UncheckedGetAchievementDefinitionCount(&LookupBenchHandles().AchievementsWord, &Options);
    int64_t Right = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Handle);
        const uint32_t Count = TAV_Achievements_GetAchievementDefinitionCount(Handle, &Options);
        benchmark::DoNotOptimize(Count);
        Right += Count == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "a checked call did not reach the interface");
}

void Ref_InterfaceCall(benchmark::State& State)
{
    void* Handle = &LookupBenchHandles().AchievementsWord;
    const TAV_Achievements_GetAchievementDefinitionCountOptions Options{1};
    const uint32_t Want = UncheckedGetAchievementDefinitionCount(Handle, &Options);
    int64_t Right = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Handle);
        const uint32_t Count = UncheckedGetAchievementDefinitionCount(Handle, &Options);
        benchmark::DoNotOptimize(Count);
        Right += Count == Want;
    }
    TavBench::RequireEvery(State, Right, 1, "an unchecked call did not reach the interface");
    TavBench::Require(
        State, Want == TAV_Achievements_GetAchievementDefinitionCount(LookupBenchHandles().Achievements, &Options),
        "the unchecked call's answer is not the checked one's");
}

// The search each object call sets: every call sets its own maximum, which is read back from the search.
const TavExports::LobbySearchObject& SearchObject()
{
    // Here the word's value is the object itself; Ref_ObjectCall passes the word's address
    // instead.
    return *static_cast<TavExports::LobbySearchObject*>(LookupBenchHandles().SearchWord);
}

// Both sides share this loop and differ only in Set. Taking the callable as a template parameter
// lets it be inlined, so no indirect call is added to either time.
template <typename FSet> void ObjectCall(benchmark::State& State, FSet Set, const char* What)
{
    // The 20 is a placeholder, overwritten before the first call.
    TAV_LobbySearch_SetMaxResultsOptions Options{TAV_LOBBYSEARCH_SETMAXRESULTS_API_LATEST, 20};
    const TavExports::LobbySearchObject& Search = SearchObject();
    int64_t Right = 0;
    uint32_t Next = 0;
    for (auto _ : State)
    {
        // Cycles through 1 to 200: Next 0 gives 1, 199 gives 200 and 200 gives 1 again. Successive
        // calls in a run never ask for the same maximum, so a call that changed nothing leaves the
        // previous value behind and fails the comparison below.
        Options.MaxResults = 1 + Next++ % 200;
        const TAV_EResult Result = Set(&Options);
        benchmark::DoNotOptimize(Result);
        // The read-back is timed too, but equally on both sides, so it drops out of the difference
        // main reports.
        Right += Result == TAV_Success && Search.GetQuery().MaxResults == int32(Options.MaxResults);
    }
    TavBench::RequireEvery(State, Right, 1, What);
}

void Tav_ObjectCall(benchmark::State& State)
{
    TAV_HLobbySearch Handle = LookupBenchHandles().Search;
    ObjectCall(
        State,
        [&](const TAV_LobbySearch_SetMaxResultsOptions* Options)
        {
            // Handle is captured by reference, so this acts on the outer variable and forces a
            // fresh use of it on each call.
            benchmark::DoNotOptimize(Handle);
            return TAV_LobbySearch_SetMaxResults(Handle, Options);
        },
        "a checked call did not set the search's maximum");
}

void Ref_ObjectCall(benchmark::State& State)
{
    void* Handle = &LookupBenchHandles().SearchWord;
    ObjectCall(
        State,
        [&](const TAV_LobbySearch_SetMaxResultsOptions* Options)
        {
            benchmark::DoNotOptimize(Handle);
            return UncheckedSetMaxResults(Handle, Options);
        },
        "an unchecked call did not set the search's maximum");
}
} // namespace

// main pairs results by these names, "Tav_" or "Ref_" followed by the same suffix. A renamed or
// added pair must be matched in its list, or it is left out of the comparison. No unit is set,
// which leaves the library's default of nanoseconds, as main's table is headed.
BENCHMARK(Tav_PlatformCall);
BENCHMARK(Ref_PlatformCall);
BENCHMARK(Tav_InterfaceCall);
BENCHMARK(Ref_InterfaceCall);
BENCHMARK(Tav_ObjectCall);
BENCHMARK(Ref_ObjectCall);

int main(int Argc, char** Argv)
{
    // The targets are of the time a check adds, not of a ratio: the difference of each pair.
    std::map<std::string, double> Times;
    // No ratio targets are passed; the times come back in the map, keyed by benchmark name.
    const int Result = TavBench::RunWithRatios(Argc, Argv, {}, {}, &Times);
    std::printf("\n%-24s %10s %10s %10s\n", "checked - unchecked", "tav ns", "ref ns", "extra ns");
    for (const char* Name : {"PlatformCall", "InterfaceCall", "ObjectCall"})
    {
        const auto Tav = Times.find(std::string("Tav_") + Name);
        const auto Ref = Times.find(std::string("Ref_") + Name);
        // A run that leaves out either half of a pair, such as a filtered one, has no difference
        // to print or judge.
        if (Tav == Times.end() || Ref == Times.end())
            continue;
        std::printf("%-24s %10.2f %10.2f %10.2f\n", Name, Tav->second, Ref->second, Tav->second - Ref->second);
        // With 12.5 ns checked and 9.0 ns unchecked, the figure judged is 3.5 against the target
        // of 5.0.
        TavBench::Judge(std::string(Name) + ": ns a check adds", Tav->second - Ref->second, 5.0);
    }
    // Result was fixed before the differences were judged, so a missed target shows only in
    // OwnExitStatus. Both are needed for the exit code.
    return Result != 0 || TavBench::OwnExitStatus() != 0 ? 1 : 0;
}
