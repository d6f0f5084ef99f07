/// \file Player data storage transfers against the local test backend: a 64 MiB download through the exported read
/// (fresh metadata, empty cache, the platform ticked without pause, from the call to the file in the cache) against
/// curl writing the same signed link into the same directory; the platform's tick during a running read and write;
/// and the peak resident memory of a 64 MiB download and upload above the idle process, each measured in a child
/// process of its own. The read's bytes are compared with what the write handed over (once the clock has stopped),
/// curl's file with the backend's MD5, the write's upload with it too. 4 MiB in the short run.
#include "Bench/Sdk/Services/PlayerDataStorage/PlayerDataStorageBench.h"
#include "Bench/Support/BenchProcess.h"

#include <fstream>
#include <malloc.h>

namespace
{
using namespace TavPdsBench;

// The stored 64 MiB file, written once; false when it could not be.
bool HaveBigFile()
{
    static const bool bWritten = []
    {
        TavBench::FBenchPlayer* Who = Player();
        return Who && Finish(*Who, StartWrite(*Who, BigFile)) && FTransfer::Bytes == FileBytes;
    }();
    return bWritten;
}

struct FTickStats
{
    double Mean = 0;
    double P99 = 0;
    double Max = 0;
    size_t Count = 0;
};
FTickStats Summarize(std::vector<double> Ticks)
{
    FTickStats Out;
    if (Ticks.empty())
        return Out;
    std::sort(Ticks.begin(), Ticks.end());
    double Sum = 0;
    for (const double Each : Ticks)
        Sum += Each;
    Out.Count = Ticks.size();
    Out.Mean = Sum / double(Ticks.size());
    Out.P99 = Ticks[std::min(Ticks.size() - 1, Ticks.size() * 99 / 100)];
    Out.Max = Ticks.back();
    return Out;
}
void Report(benchmark::State& State, FTickTimes&& Ticks)
{
    const FTickStats Clock = Summarize(std::move(Ticks.Clock));
    const FTickStats Processor = Summarize(std::move(Ticks.Processor));
    State.counters["tick_mean_us"] = Clock.Mean;
    State.counters["tick_p99_us"] = Clock.P99;
    State.counters["tick_max_us"] = Clock.Max;
    State.counters["tick_cpu_mean_us"] = Processor.Mean;
    State.counters["tick_cpu_max_us"] = Processor.Max;
    State.counters["ticks"] = double(Clock.Count);
}

// ---- The download against curl ---------------------------------------------------------------------------------

void Tav_Download64MiB(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!TavBench::Require(State, Who && HaveBigFile(), "no backend, login or stored file"))
        return;
    const std::string Cached = CacheFile(*Who, BenchDir() + "/cache", BigFile);
    FTickTimes Ticks;
    int64_t Read = 0;
    for (auto _ : State)
    {
        if (!TavBench::Require(State, DeleteCache(*Who) && !fs::exists(Cached) && !FreshReadLink(*Who, BigFile).empty(),
                               "the cache was not emptied or the metadata is not fresh"))
            return;
        const auto Start = FClock::now();
        TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(*Who, BigFile);
        TickUntilDone(*Who, &Ticks, [&] { return fs::exists(Cached); });
        State.SetIterationTime(std::chrono::duration<double>(FClock::now() - Start).count());
        // The read goes on to hand the file to the game; that is not the download's time, so its bytes are compared
        // there.
        FTransfer::bCompare = true;
        const bool bRead = Finish(*Who, Request);
        FTransfer::bCompare = false;
        Read += bRead && FTransfer::Bytes == FileBytes && FTransfer::bSame;
    }
    TavBench::RequireEvery(State, Read, 1, "a read did not bring back the bytes written");
    Report(State, std::move(Ticks));
    State.SetBytesProcessed(int64_t(State.iterations()) * (FileBytes + 44));
}

void Ref_Download64MiB(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!TavBench::Require(State, Who && HaveBigFile(), "no backend, login or stored file"))
        return;
    if (!TavBench::Require(State, !FreshReadLink(*Who, BigFile).empty() || Query(*Who, BigFile), "no read link"))
        return;
    const std::string Stored = BackendMd5(*Who, BigFile);
    const std::string Link = FreshReadLink(*Who, BigFile);
    const std::string Out = BenchDir() + "/cache/curl.bin";
    const std::string Command = "curl -s --fail --cacert '" + std::string(std::getenv("SSL_CERT_FILE")) +
                                "' --output '" + Out + "' '" + Link + "'";
    int64_t Fetched = 0;
    for (auto _ : State)
    {
        fs::remove(Out);
        const auto Start = FClock::now();
        const int Status = std::system(Command.c_str());
        State.SetIterationTime(std::chrono::duration<double>(FClock::now() - Start).count());
        Fetched += Status == 0 && !Stored.empty() && FileMd5(Out) == Stored;
    }
    TavBench::RequireEvery(State, Fetched, 1, "curl did not fetch the stored file");
    fs::remove(Out);
    State.SetBytesProcessed(int64_t(State.iterations()) * (FileBytes + 44));
}

// ---- The tick during a running read and write (the read here decrypts a cached copy) ----------------------------

void Tav_TickDuringWrite(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!TavBench::Require(State, Who != nullptr, "no backend or login"))
        return;
    FTickTimes Ticks;
    int64_t Written = 0;
    for (auto _ : State)
    {
        SpoilStoredFile(*Who, "bench-tick-write.sav");
        TAV_HPlayerDataStorageFileTransferRequest Request = StartWrite(*Who, "bench-tick-write.sav");
        Ticks = FTickTimes();
        TickUntilDone(*Who, &Ticks);
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        // The backend holds the file the write finished in the cache.
        const std::string Finished = CacheFile(*Who, BenchDir() + "/cache", "bench-tick-write.sav");
        Written += FTransfer::Result == TAV_Success && FTransfer::Bytes == FileBytes &&
                   BackendMd5(*Who, "bench-tick-write.sav") == FileMd5(Finished);
    }
    TavBench::RequireEvery(State, Written, 1, "a write failed or the backend holds other bytes");
    Report(State, std::move(Ticks));
    State.SetBytesProcessed(int64_t(State.iterations()) * FileBytes);
}

void Tav_TickDuringCachedRead(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!TavBench::Require(State, Who && HaveBigFile(), "no backend, login or stored file"))
        return;
    FTickTimes Ticks;
    int64_t Read = 0;
    for (auto _ : State)
    {
        // A first read brings the file into the cache; the measured one decrypts it from there.
        if (!TavBench::Require(State,
                               fs::exists(CacheFile(*Who, BenchDir() + "/cache", BigFile)) ||
                                   Finish(*Who, StartRead(*Who, BigFile)),
                               "the file was not cached"))
            return;
        TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(*Who, BigFile);
        Ticks = FTickTimes();
        TickUntilDone(*Who, &Ticks);
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        // The bytes are those the download row compared; here each tick's time includes the game's callback.
        Read += FTransfer::Result == TAV_Success && FTransfer::Bytes == FileBytes;
    }
    TavBench::RequireEvery(State, Read, 1, "a read failed");
    Report(State, std::move(Ticks));
    State.SetBytesProcessed(int64_t(State.iterations()) * FileBytes);
}

BENCHMARK(Tav_Download64MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_Download64MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_TickDuringWrite)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_TickDuringCachedRead)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- Peak resident memory, one child process per case ---------------------------------------------------------

// In the child: logs in with its own empty cache, rests, then runs the case; prints the peak above the idle RSS.
int MeasureInChild(const std::string& Case)
{
    FBenchDir Dir;
    const std::unique_ptr<TavBench::FBenchPlayer> Who = MakePlayer(Dir.Path + "/cache");
    if (!Who || (Case == "download" && !Query(*Who, BigFile)))
        return 1;
    const auto Rest = FClock::now() + std::chrono::milliseconds(300);
    Who->TickUntil([&] { return FClock::now() >= Rest; });
    malloc_trim(0);
    const long Idle = TavBench::StatusKiB("VmRSS");
    // Resets the peak to the current size.
    std::ofstream("/proc/self/clear_refs") << "5";
    TAV_HPlayerDataStorageFileTransferRequest Request =
        Case == "download" ? StartRead(*Who, BigFile) : StartWrite(*Who, "bench-rss-upload.sav");
    // Which kind of page the peak is made of: sampled now and then (the sampling reads /proc).
    long PeakAnon = 0;
    long PeakFile = 0;
    uint64_t Ticks = 0;
    TickUntilDone(*Who, nullptr,
                  [&]
                  {
                      if (++Ticks % 256 == 0)
                      {
                          PeakAnon = std::max(PeakAnon, TavBench::StatusKiB("RssAnon"));
                          PeakFile = std::max(PeakFile, TavBench::StatusKiB("RssFile"));
                      }
                      return false;
                  });
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    const long Peak = TavBench::StatusKiB("VmHWM");
    if (FTransfer::Result != TAV_Success || FTransfer::Bytes != FileBytes || Idle < 0 || Peak < 0)
        return 1;
    std::printf("idle_kib=%ld peak_kib=%ld anon_kib=%ld file_kib=%ld\n", Idle, Peak, PeakAnon, PeakFile);
    return 0;
}

// What a child process measured, in KiB; Peak is -1 when it failed.
struct FChildMeasure
{
    long Idle = -1;
    long Peak = -1;
    long Anon = -1;
    long File = -1;
};
FChildMeasure MeasureCase(const char* Case)
{
    const std::string Self = fs::read_symlink("/proc/self/exe").string();
    const std::string Output = TavTest::CommandOutput("'" + Self + "' --rss-case=" + Case);
    FChildMeasure Out;
    if (std::sscanf(Output.c_str(), "idle_kib=%ld peak_kib=%ld anon_kib=%ld file_kib=%ld", &Out.Idle, &Out.Peak,
                    &Out.Anon, &Out.File) != 4)
        Out.Peak = -1;
    return Out;
}
} // namespace

int main(int Argc, char** Argv)
{
    for (int Index = 1; Index < Argc; ++Index)
    {
        if (std::strncmp(Argv[Index], "--rss-case=", 11) == 0)
            return MeasureInChild(Argv[Index] + 11);
    }
    // Throughput at least 0.8 of curl's: the time at most 1.25 times curl's.
    const int Result = TavBench::RunWithRatios(
        Argc, Argv, {{"Download64MiB", 1.25}},
        {{"Tav_TickDuringWrite",
          "the game's tick while a transfer runs, judged by its own figures (the tick_* counters)"},
         {"Tav_TickDuringCachedRead", "the game's tick while a transfer runs, judged by its own figures (the tick_* "
                                      "counters)"}});
    if (!HaveBigFile())
        return Result;
    std::printf("\n%-28s %12s %9s %15s %15s %8s\n", "peak RSS (child process)", "above idle", "idle", "sampled anon",
                "sampled file", "target");
    for (const char* Case : {"download", "upload"})
    {
        const FChildMeasure Measured = MeasureCase(Case);
        const double Above = Measured.Peak < 0 ? -1.0 : double(Measured.Peak - Measured.Idle) / 1024.0;
        std::printf("%-28s %8.1f MiB %5.1f MiB %11.1f MiB %11.1f MiB\n",
                    (std::to_string(FileBytes >> 20) + " MiB " + Case).c_str(), Above, double(Measured.Idle) / 1024.0,
                    double(Measured.Anon) / 1024.0, double(Measured.File) / 1024.0);
        if (TavBench::Check(Measured.Peak >= 0, std::string("the ") + Case + " child measured its peak"))
            TavBench::Judge(std::string("peak RSS above idle, ") + Case + " (MiB)", Above, 16.0);
    }
    return Result != 0 || TavBench::OwnExitStatus() != 0 ? 1 : 0;
}
