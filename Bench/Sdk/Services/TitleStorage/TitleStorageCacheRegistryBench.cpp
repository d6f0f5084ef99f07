/// \file The title storage cache registry with 10,000 entries: one save (serialised under the registry lock, written
/// to the temporary file, synced and moved over the registry) against the same bytes from a std::unordered_map
/// written with write, fsync and rename; and FindLastUse while saves keep running against a std::unordered_map
/// lookup under a std::mutex whose saver holds the mutex while it serialises. Both are measured in wall time (the
/// work is on other threads or waits on the disk), so this file prints its own figures and judges its targets at the
/// end. Each save's file is read back with the registry's own reader (both sides write the same form): every entry,
/// and the change made before the save; every lookup must find its entry.
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/TitleStorage/TitleStorageCacheRegistry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int32 EntryCount = 10000;
constexpr int32 LookupsPerIteration = 1000;

// The run's folder, removed with its files when the process ends.
struct FBenchDir
{
    std::string Path;
    FBenchDir()
    {
        char Template[] = "/tmp/tav_registry_bench_XXXXXX";
        Path = mkdtemp(Template);
    }
    ~FBenchDir()
    {
        std::error_code Ignored;
        std::filesystem::remove_all(Path, Ignored);
    }
};

const std::string& BenchDir()
{
    static const FBenchDir Dir;
    return Dir.Path;
}

FWideString Widen(const std::string& Text)
{
    FWideString Out;
    for (char Unit : Text)
        Out.AppendChar(char16_t(Unit));
    return Out;
}

// Names the way a game's title files look: "maps/level00042.dat".
const std::vector<std::u16string>& Names()
{
    static const std::vector<std::u16string> Out = []
    {
        std::vector<std::u16string> Made;
        char Buffer[32];
        for (int32 Index = 0; Index < EntryCount; ++Index)
        {
            std::snprintf(Buffer, sizeof(Buffer), "maps/level%05d.dat", int(Index));
            Made.emplace_back(Buffer, Buffer + std::char_traits<char>::length(Buffer));
        }
        return Made;
    }();
    return Out;
}

const std::vector<FWideString>& WideNames()
{
    static const std::vector<FWideString> Out = []
    {
        std::vector<FWideString> Made;
        for (const std::u16string& Name : Names())
            Made.emplace_back(int32(Name.size()), Name.data());
        return Made;
    }();
    return Out;
}

constexpr int64 BaseTicks = 639'000'000'000'000'000ll;

// A registry directory holding a registry file of all the names, which the registry loads when made.
std::string SeededDirectory(const char* Leaf)
{
    const std::string Directory = BenchDir() + "/" + Leaf;
    std::filesystem::create_directories(Directory);
    FTitleStorageRegistryEntries Entries;
    for (int32 Index = 0; Index < EntryCount; ++Index)
        Entries.Add(WideNames()[size_t(Index)], BaseTicks + Index);
    TArray<uint8> Bytes;
    WriteCacheRegistry(BaseTicks, Entries, Bytes);
    const int Fd = open((Directory + "/__cache_registry").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    (void)!write(Fd, Bytes.GetData(), size_t(Bytes.Num()));
    close(Fd);
    return Directory;
}

// ---- Baseline: a caseless std::unordered_map under a std::mutex, saved in the same byte form -------------------

char16_t Lower(char16_t Unit)
{
    return Unit >= u'A' && Unit <= u'Z' ? char16_t(Unit + 32) : Unit;
}
struct FCaselessHash
{
    size_t operator()(const std::u16string& Text) const
    {
        size_t Hash = 1469598103934665603ull;
        for (char16_t Unit : Text)
            Hash = (Hash ^ Lower(Unit)) * 1099511628211ull;
        return Hash;
    }
};
struct FCaselessEqual
{
    bool operator()(const std::u16string& A, const std::u16string& B) const
    {
        return A.size() == B.size() &&
               std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) { return Lower(X) == Lower(Y); });
    }
};
using FRefMap = std::unordered_map<std::u16string, int64, FCaselessHash, FCaselessEqual>;

// The baseline's fairness rests on its lock: each kind of timed call counts the times it held it, under it (a
// use is recorded outside the timing).
struct FRefRegistry
{
    std::mutex Mutex;
    int64_t SavesHeld = 0;
    int64_t FindsHeld = 0;
    FRefMap Entries;
    int64 LastCleanupTime = BaseTicks;
    std::string Directory;

    FRefRegistry(std::string InDirectory) : Directory(std::move(InDirectory))
    {
        Entries.reserve(EntryCount);
        for (int32 Index = 0; Index < EntryCount; ++Index)
            Entries.emplace(Names()[size_t(Index)], BaseTicks + Index);
    }

    template <typename T> static void Put(std::vector<uint8_t>& Out, T Value)
    {
        for (size_t Index = 0; Index < sizeof(T); ++Index)
            Out.push_back(uint8_t(uint64_t(Value) >> (8 * Index)));
    }

    // The same archive form, ASCII names only (all of the bench's are).
    void Save()
    {
        std::vector<uint8_t> Bytes;
        {
            TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Mutex, SavesHeld);
            Bytes.reserve(14 + Entries.size() * 32);
            Put<uint16_t>(Bytes, 1);
            Put<int64_t>(Bytes, LastCleanupTime);
            Put<int32_t>(Bytes, int32_t(Entries.size()));
            for (const auto& [Name, LastUse] : Entries)
            {
                Put<int32_t>(Bytes, int32_t(Name.size() + 1));
                for (char16_t Unit : Name)
                    Bytes.push_back(uint8_t(Unit));
                Bytes.push_back(0);
                Put<int64_t>(Bytes, LastUse);
            }
        }
        const std::string Temp = Directory + "/__cache_registry_temp";
        const int Fd = open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        (void)!write(Fd, Bytes.data(), Bytes.size());
        fsync(Fd);
        close(Fd);
        std::rename(Temp.c_str(), (Directory + "/__cache_registry").c_str());
    }

    int64 Find(const std::u16string& Name)
    {
        TavBench::TCountedGuard<std::lock_guard<std::mutex>> Guard(Mutex, FindsHeld);
        const auto Found = Entries.find(Name);
        return Found == Entries.end() ? 0 : Found->second;
    }

    void RecordUse(const std::u16string& Name, int64 Ticks)
    {
        const std::lock_guard Guard(Mutex);
        Entries[Name] = Ticks;
    }
};

// ---- Wall-time figures, printed after the table -----------------------------------------------------------------

std::vector<double>& Samples(const std::string& Name)
{
    static std::unordered_map<std::string, std::vector<double>> All;
    return All[Name];
}

std::vector<float>& SingleSamples(const std::string& Name)
{
    static std::unordered_map<std::string, std::vector<float>> All;
    return All[Name];
}

double Median(std::vector<double> Values)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

double Percentile(std::vector<float> Values, double Fraction)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    return Values[std::min(Values.size() - 1, size_t(double(Values.size()) * Fraction))];
}

int64 FileSize(const std::string& Path)
{
    struct stat Info
    {
    };
    return stat(Path.c_str(), &Info) == 0 ? int64(Info.st_size) : -1;
}

int64 ModifiedNanoseconds(const std::string& Path)
{
    struct stat Info
    {
    };
    return stat(Path.c_str(), &Info) == 0 ? int64(Info.st_mtim.tv_sec) * 1'000'000'000 + Info.st_mtim.tv_nsec : -1;
}

// Whether the registry file at Path holds every name, with Changed's last use at ChangedTicks.
bool HoldsEveryEntry(const std::string& Path, const FWideString& Changed, int64 ChangedTicks)
{
    std::ifstream In(Path, std::ios::binary);
    const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    int64 LastCleanup = 0;
    FTitleStorageRegistryEntries Read;
    if (ReadCacheRegistry(reinterpret_cast<const uint8*>(Bytes.data()), int64(Bytes.size()), LastCleanup, Read) !=
            ERegistryReadResult::Ok ||
        Read.Num() != EntryCount)
        return false;
    for (const FWideString& Name : WideNames())
    {
        if (Read.Find(Name) == nullptr)
            return false;
    }
    const int64* Found = Read.Find(Changed);
    return Found != nullptr && *Found == ChangedTicks;
}

// ---- Save --------------------------------------------------------------------------------------------------------

// One save, timed from the stop request to the thread's end: a change made just before Stop is written while the
// lock is still held, so the interval is the save (plus the thread's wake-up and join).
void Tav_SaveRegistry(benchmark::State& State)
{
    const std::string Directory = SeededDirectory("tav_save");
    const std::string RegistryPath = Directory + "/__cache_registry";
    const int64 Expected = FileSize(RegistryPath);
    int64 Ticks = BaseTicks + EntryCount;
    int64 Timed = 0;
    int64_t Saved = 0;
    for (auto _ : State)
    {
        FTitleStorageCacheRegistry* Registry = new FTitleStorageCacheRegistry(Widen(Directory));
        while (!Registry->IsReady())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A real change of an existing entry, so the file keeps its size.
        const FWideString& Changed = WideNames()[size_t(++Ticks % EntryCount)];
        Registry->RecordUse(Changed);
        const int64 ChangedTicks = Registry->FindLastUse(Changed);
        const int64 Before = ModifiedNanoseconds(RegistryPath);
        const auto Start = Clock::now();
        Registry->Stop();
        Registry->Wait();
        const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
        // The thread may have taken the change on its own pass just before Stop; count the saves that were timed.
        Timed += ModifiedNanoseconds(RegistryPath) != Before ? 1 : 0;
        State.SetIterationTime(Seconds);
        Samples("SaveRegistry/tav").push_back(Seconds * 1e3);
        delete Registry;
        Saved += HoldsEveryEntry(RegistryPath, Changed, ChangedTicks) && FileSize(RegistryPath) == Expected;
    }
    State.counters["saves_timed"] = double(Timed);
    TavBench::RequireEvery(State, Saved, 1, "a saved registry does not hold every entry and the change");
}

void Ref_SaveRegistry(benchmark::State& State)
{
    const std::string Directory = BenchDir() + "/ref_save";
    std::filesystem::create_directories(Directory);
    FRefRegistry Registry(Directory);
    int64 Ticks = BaseTicks + EntryCount;
    int64_t Saved = 0;
    for (auto _ : State)
    {
        ++Ticks;
        Registry.RecordUse(Names()[size_t(Ticks % EntryCount)], Ticks);
        const auto Start = Clock::now();
        Registry.Save();
        const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
        State.SetIterationTime(Seconds);
        Samples("SaveRegistry/ref").push_back(Seconds * 1e3);
        Saved += HoldsEveryEntry(Directory + "/__cache_registry", WideNames()[size_t(Ticks % EntryCount)], Ticks);
    }
    TavBench::RequireEvery(State, Saved, 1, "a saved registry does not hold every entry and the change");
    TavBench::RequireHeld(State, Registry.SavesHeld, 1, "a save did not hold the registry's lock");
}

// ---- FindLastUse during saves ------------------------------------------------------------------------------------

// A batch of lookups over all names while a second thread records a use every millisecond, so the registry's
// thread saves on every 9 ms pass; the time per lookup, and the tail of lookups timed alone (the slowest wait out a
// save's serialisation).
template <typename FindType> void TimeLookups(benchmark::State& State, const char* Name, FindType&& Find)
{
    // An entry's use is never older than its seed (BaseTicks plus its index), which every later use passes.
    const auto Found = [](int64 Ticks, size_t At) { return Ticks >= BaseTicks + int64(At); };
    size_t At = 0;
    int64 Sink = 0;
    std::vector<float>& Single = SingleSamples(Name);
    Single.reserve(Single.size() + size_t(State.max_iterations) * (LookupsPerIteration / 64 + 1));
    for (auto _ : State)
    {
        const auto Start = Clock::now();
        for (int32 Index = 0; Index < LookupsPerIteration; ++Index)
        {
            // One lookup in 64 is timed alone, so the clock barely weighs on the batch's time.
            if (Index % 64 == 0)
            {
                const auto One = Clock::now();
                Sink += Found(Find(At), At);
                Single.push_back(float(std::chrono::duration<double, std::nano>(Clock::now() - One).count()));
            }
            else
            {
                Sink += Found(Find(At), At);
            }
            At = (At + 7919) % EntryCount;
        }
        const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
        State.SetIterationTime(Seconds);
        Samples(Name).push_back(Seconds * 1e9 / LookupsPerIteration);
    }
    TavBench::RequireEvery(State, Sink, LookupsPerIteration, "a lookup did not find its entry");
}

void Tav_FindDuringSave(benchmark::State& State)
{
    const std::string Directory = SeededDirectory("tav_find");
    FTitleStorageCacheRegistry Registry(Widen(Directory));
    while (!Registry.IsReady())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> bDone{false};
    std::thread Writer(
        [&]
        {
            for (size_t Index = 0; !bDone.load(std::memory_order_acquire); ++Index)
            {
                Registry.RecordUse(WideNames()[Index % EntryCount]);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    TimeLookups(State, "FindDuringSave/tav", [&](size_t At) { return Registry.FindLastUse(WideNames()[At]); });
    bDone.store(true, std::memory_order_release);
    Writer.join();
}

void Ref_FindDuringSave(benchmark::State& State)
{
    const std::string Directory = BenchDir() + "/ref_find";
    std::filesystem::create_directories(Directory);
    FRefRegistry Registry(Directory);
    std::atomic<bool> bDone{false};
    std::atomic<bool> bDirty{false};
    std::thread Writer(
        [&]
        {
            for (size_t Index = 0; !bDone.load(std::memory_order_acquire); ++Index)
            {
                Registry.RecordUse(Names()[Index % EntryCount], BaseTicks + int64(Index));
                bDirty.store(true, std::memory_order_release);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    // The same polling saver: every 9 ms, when something changed.
    std::thread Saver(
        [&]
        {
            while (!bDone.load(std::memory_order_acquire))
            {
                if (bDirty.exchange(false, std::memory_order_acq_rel))
                    Registry.Save();
                std::this_thread::sleep_for(std::chrono::milliseconds(9));
            }
        });
    TimeLookups(State, "FindDuringSave/ref", [&](size_t At) { return Registry.Find(Names()[At]); });
    bDone.store(true, std::memory_order_release);
    Writer.join();
    Saver.join();
    TavBench::RequireHeld(State, Registry.FindsHeld, LookupsPerIteration, "a lookup did not hold the registry's lock");
}
} // namespace

BENCHMARK(Tav_SaveRegistry)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(TavBench::Iterations(20));
BENCHMARK(Ref_SaveRegistry)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(TavBench::Iterations(20));
BENCHMARK(Tav_FindDuringSave)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(TavBench::Iterations(1000));
BENCHMARK(Ref_FindDuringSave)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(TavBench::Iterations(1000));

int main(int Argc, char** Argv)
{
    // The table's ratios are of processor time, which misses the disk and the registry's own thread; the figures
    // that judge these targets are the wall times below.
    const int Result = TavBench::RunWithRatios(Argc, Argv, {});
    const double SaveTav = Median(Samples("SaveRegistry/tav"));
    const double SaveRef = Median(Samples("SaveRegistry/ref"));
    const double FindTav = Median(Samples("FindDuringSave/tav"));
    const double FindRef = Median(Samples("FindDuringSave/ref"));
    std::printf("\nwall time, median of all iterations\n");
    std::printf("save of %d entries: library %.2f ms, baseline %.2f ms (ratio %.2f)\n", int(EntryCount), SaveTav,
                SaveRef, SaveRef > 0 ? SaveTav / SaveRef : 0.0);
    std::printf("FindLastUse during saves: library %.1f ns, baseline %.1f ns per lookup (ratio %.2f)\n", FindTav,
                FindRef, FindRef > 0 ? FindTav / FindRef : 0.0);
    const bool bSaveMet = TavBench::Judge("save of the registry (ms)", SaveTav, 20.0);
    const bool bFindMet =
        TavBench::Judge("FindLastUse during saves / baseline", FindRef > 0 ? FindTav / FindRef : 1e9, 2.0);
    std::printf(
        "lookups timed alone p99 / p99.99 / max: library %.0f / %.0f / %.0f ns, baseline %.0f / %.0f / %.0f ns\n",
        Percentile(SingleSamples("FindDuringSave/tav"), 0.99), Percentile(SingleSamples("FindDuringSave/tav"), 0.9999),
        Percentile(SingleSamples("FindDuringSave/tav"), 1.0), Percentile(SingleSamples("FindDuringSave/ref"), 0.99),
        Percentile(SingleSamples("FindDuringSave/ref"), 0.9999), Percentile(SingleSamples("FindDuringSave/ref"), 1.0));
    std::fflush(stdout);
    return Result != 0 || ((!bSaveMet || !bFindMet) && !TavBench::IsShort()) ? 1 : 0;
}
