/// \file Player data storage transfers against the local test backend: a 64 MiB download through the exported read
/// (fresh metadata, empty cache, the platform ticked without pause, from the call to the file in the cache) against
/// curl writing the same signed link into the same directory; the platform's tick during a running read and write;
/// and the peak resident memory of a 64 MiB download and upload above the idle process, each measured in a child
/// process of its own.
#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchSupport.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "tav_playerdatastorage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
namespace fs = std::filesystem;
using FClock = std::chrono::steady_clock;

constexpr uint32_t FileBytes = 64u << 20;
constexpr uint32_t Chunk = 65536;
constexpr const char* EncryptionKey = "1111111111111111111111111111111111111111111111111111111111111111";
constexpr const char* BigFile = "bench-64mib.sav";

// The run's folder, removed with its files when the process ends.
struct FBenchDir
{
    std::string Path;
    FBenchDir()
    {
        char Template[] = "/tmp/tav_pds_bench_XXXXXX";
        Path = mkdtemp(Template);
    }
    ~FBenchDir()
    {
        std::error_code Ignored;
        fs::remove_all(Path, Ignored);
    }
};
const std::string& BenchDir()
{
    static const FBenchDir Dir;
    return Dir.Path;
}

// One OpenID account for the process and the children it starts, so they share the stored files.
std::string OpenId()
{
    if (const char* Given = std::getenv("TAV_BENCH_OPENID"); Given && *Given)
        return Given;
    const std::string Made = "openid-bench-" + std::to_string(getpid());
    setenv("TAV_BENCH_OPENID", Made.c_str(), 1);
    return Made;
}

std::unique_ptr<TavBench::FBenchPlayer> MakePlayer(const std::string& CacheDirectory)
{
    static std::string Directory;
    Directory = CacheDirectory;
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    Options.EncryptionKey = EncryptionKey;
    Options.CacheDirectory = Directory.c_str();
    if (TavBench::BackendUrl().empty())
    {
        std::fprintf(stderr, "the local test backend did not start\n");
        return nullptr;
    }
    auto Player = std::make_unique<TavBench::FBenchPlayer>(
        std::map<std::string, std::string>{{"DataStorage", "/datastorage"}}, Options, "");
    if (!Player->LogIn(OpenId()))
    {
        std::fprintf(stderr, "the product user did not log in\n");
        return nullptr;
    }
    return Player;
}

TavBench::FBenchPlayer* Player()
{
    static const std::unique_ptr<TavBench::FBenchPlayer> Made = MakePlayer(BenchDir() + "/cache");
    return Made.get();
}

TAV_HPlayerDataStorage Storage(TavBench::FBenchPlayer& Who)
{
    return Who.Handle<TAV_HPlayerDataStorage, FPlayerDataStorageClient>();
}

std::string UserText(const TavBench::FBenchPlayer& Who)
{
    FWideString Text;
    FAccountIdRegistry::GetProductUserIdText(Who.User.Handle, Text);
    return TavTest::Narrow(Text);
}

std::string CacheFile(const TavBench::FBenchPlayer& Who, const std::string& Root, const char* Name)
{
    return Root + "/datastorage/sandbox-1/" + UserText(Who) + "/" + Name;
}

// ---- The game's callbacks ---------------------------------------------------------------------------------------

struct FTransfer
{
    static inline uint64_t Bytes = 0;
    static inline bool bDone = false;
    static inline TAV_EResult Result = TAV_UnexpectedError;

    static void Reset()
    {
        Bytes = 0;
        bDone = false;
        Result = TAV_UnexpectedError;
    }
    static TAV_PlayerDataStorage_EReadDataResult Take(const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
    {
        Bytes += Info->ChunkLengthBytes;
        return TAV_RR_ReadMoreData;
    }
    // Hands over FileBytes of a fixed pattern, never holding the file.
    static TAV_PlayerDataStorage_EWriteDataResult Fill(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                       void* Buffer, uint32_t* Count)
    {
        const std::vector<uint8_t>& Pattern = TavBench::RandomBytes<uint8_t, Chunk>();
        const uint32_t Take = uint32_t(std::min<uint64_t>({Info->BufferLengthBytes, Chunk, FileBytes - Bytes}));
        std::memcpy(Buffer, Pattern.data(), Take);
        Bytes += Take;
        *Count = Take;
        return Bytes == FileBytes ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
    }
    static void ReadDone(const TAV_PlayerDataStorage_ReadFileCallbackInfo* Info)
    {
        if (Info->ResultCode != TAV_OperationWillRetry)
            bDone = true, Result = Info->ResultCode;
    }
    static void WriteDone(const TAV_PlayerDataStorage_WriteFileCallbackInfo* Info)
    {
        if (Info->ResultCode != TAV_OperationWillRetry)
            bDone = true, Result = Info->ResultCode;
    }
    static void QueryDone(const TAV_PlayerDataStorage_QueryFileCallbackInfo* Info)
    {
        if (Info->ResultCode != TAV_OperationWillRetry)
            bDone = true, Result = Info->ResultCode;
    }
    static void CacheDeleted(const TAV_PlayerDataStorage_DeleteCacheCallbackInfo* Info)
    {
        bDone = true, Result = Info->ResultCode;
    }
};

TAV_HPlayerDataStorageFileTransferRequest StartRead(TavBench::FBenchPlayer& Who, const char* Name)
{
    FTransfer::Reset();
    const TAV_PlayerDataStorage_ReadFileOptions Options{1, Who.User.Handle, Name, Chunk, &FTransfer::Take, nullptr};
    return TAV_PlayerDataStorage_ReadFile(Storage(Who), &Options, nullptr, &FTransfer::ReadDone);
}

TAV_HPlayerDataStorageFileTransferRequest StartWrite(TavBench::FBenchPlayer& Who, const char* Name)
{
    FTransfer::Reset();
    const TAV_PlayerDataStorage_WriteFileOptions Options{1, Who.User.Handle, Name, Chunk, &FTransfer::Fill, nullptr};
    return TAV_PlayerDataStorage_WriteFile(Storage(Who), &Options, nullptr, &FTransfer::WriteDone);
}

// The processor time of this thread in microseconds.
double ThreadMicros()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e6 + double(Now.tv_nsec) * 1e-3;
}

// The time of every tick in microseconds: by the clock, and the game thread's processor time (a loaded machine
// preempts a tick now and then; its processor time says what the tick itself cost).
struct FTickTimes
{
    std::vector<double> Clock;
    std::vector<double> Processor;
};

// Ticks without pause until the transfer ends (or Extra says stop), adding each tick's times to Ticks when given
// (the peak memory cases keep none: a time per tick is memory of its own).
void TickUntilDone(TavBench::FBenchPlayer& Who, FTickTimes* Ticks = nullptr,
                   const std::function<bool()>& Extra = nullptr)
{
    const auto Deadline = FClock::now() + std::chrono::minutes(5);
    while (!FTransfer::bDone && FClock::now() < Deadline)
    {
        const auto Before = FClock::now();
        const double BeforeProcessor = Ticks ? ThreadMicros() : 0.0;
        Who.Tick();
        if (Ticks)
        {
            Ticks->Processor.push_back(ThreadMicros() - BeforeProcessor);
            Ticks->Clock.push_back(std::chrono::duration<double, std::micro>(FClock::now() - Before).count());
        }
        if (Extra && Extra())
            break;
    }
}

bool Finish(TavBench::FBenchPlayer& Who, TAV_HPlayerDataStorageFileTransferRequest Request)
{
    TickUntilDone(Who);
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    return FTransfer::bDone && FTransfer::Result == TAV_Success;
}

bool Query(TavBench::FBenchPlayer& Who, const char* Name)
{
    FTransfer::Reset();
    const TAV_PlayerDataStorage_QueryFileOptions Options{1, Who.User.Handle, Name};
    TAV_PlayerDataStorage_QueryFile(Storage(Who), &Options, nullptr, &FTransfer::QueryDone);
    Who.TickUntil([] { return FTransfer::bDone; });
    return FTransfer::Result == TAV_Success;
}

bool DeleteCache(TavBench::FBenchPlayer& Who)
{
    FTransfer::Reset();
    const TAV_PlayerDataStorage_DeleteCacheOptions Options{1, Who.User.Handle};
    if (TAV_PlayerDataStorage_DeleteCache(Storage(Who), &Options, nullptr, &FTransfer::CacheDeleted) != TAV_Success)
        return false;
    Who.TickUntil([] { return FTransfer::bDone; });
    return FTransfer::Result == TAV_Success;
}

// The cached metadata's read link, when fresh.
std::string FreshReadLink(TavBench::FBenchPlayer& Who, const char* Name)
{
    const TSharedPointer<FPlayerDataStorageClient> Client = Who.Component<FPlayerDataStorageClient>();
    const TOptionalValue<FPlayerDataStorageFileMetadata> Metadata =
        Client->GetCachedMetadata(Who.User, FPlayerDataStorageFileIdentity::FromUtf8(nullptr, Who.User, Name));
    return Metadata.IsSet() ? TavTest::Narrow(Metadata.GetValue().ReadLink) : std::string();
}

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
    if (!Who || !HaveBigFile())
        return State.SkipWithError("no backend, login or stored file");
    const std::string Cached = CacheFile(*Who, BenchDir() + "/cache", BigFile);
    FTickTimes Ticks;
    for (auto _ : State)
    {
        if (!DeleteCache(*Who) || fs::exists(Cached) || FreshReadLink(*Who, BigFile).empty())
            return State.SkipWithError("the cache was not emptied or the metadata is not fresh");
        const auto Start = FClock::now();
        TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(*Who, BigFile);
        TickUntilDone(*Who, &Ticks, [&] { return fs::exists(Cached); });
        State.SetIterationTime(std::chrono::duration<double>(FClock::now() - Start).count());
        // The read goes on to hand the file to the game; that is not the download's time.
        if (!Finish(*Who, Request) || FTransfer::Bytes != FileBytes)
            return State.SkipWithError("the read did not end with the whole file");
    }
    Report(State, std::move(Ticks));
    State.SetBytesProcessed(int64_t(State.iterations()) * (FileBytes + 44));
}

void Ref_Download64MiB(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!Who || !HaveBigFile())
        return State.SkipWithError("no backend, login or stored file");
    if (FreshReadLink(*Who, BigFile).empty() && !Query(*Who, BigFile))
        return State.SkipWithError("no read link");
    const std::string Link = FreshReadLink(*Who, BigFile);
    const std::string Out = BenchDir() + "/cache/curl.bin";
    const std::string Command = "curl -s --fail --cacert '" + std::string(std::getenv("SSL_CERT_FILE")) +
                                "' --output '" + Out + "' '" + Link + "'";
    for (auto _ : State)
    {
        fs::remove(Out);
        const auto Start = FClock::now();
        const int Status = std::system(Command.c_str());
        State.SetIterationTime(std::chrono::duration<double>(FClock::now() - Start).count());
        if (Status != 0 || fs::file_size(Out) != FileBytes + 44)
            return State.SkipWithError("curl did not fetch the file");
    }
    fs::remove(Out);
    State.SetBytesProcessed(int64_t(State.iterations()) * (FileBytes + 44));
}

// ---- The tick during a running read and write (the read here decrypts a cached copy) ----------------------------

void Tav_TickDuringWrite(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!Who)
        return State.SkipWithError("no backend or login");
    FTickTimes Ticks;
    for (auto _ : State)
    {
        TAV_HPlayerDataStorageFileTransferRequest Request = StartWrite(*Who, "bench-tick-write.sav");
        Ticks = FTickTimes();
        TickUntilDone(*Who, &Ticks);
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        if (FTransfer::Result != TAV_Success)
            return State.SkipWithError("the write failed");
    }
    Report(State, std::move(Ticks));
    State.SetBytesProcessed(int64_t(State.iterations()) * FileBytes);
}

void Tav_TickDuringCachedRead(benchmark::State& State)
{
    TavBench::FBenchPlayer* Who = Player();
    if (!Who || !HaveBigFile())
        return State.SkipWithError("no backend, login or stored file");
    FTickTimes Ticks;
    for (auto _ : State)
    {
        // A first read brings the file into the cache; the measured one decrypts it from there.
        if (!fs::exists(CacheFile(*Who, BenchDir() + "/cache", BigFile)) && !Finish(*Who, StartRead(*Who, BigFile)))
            return State.SkipWithError("the file was not cached");
        TAV_HPlayerDataStorageFileTransferRequest Request = StartRead(*Who, BigFile);
        Ticks = FTickTimes();
        TickUntilDone(*Who, &Ticks);
        TAV_PlayerDataStorageFileTransferRequest_Release(Request);
        if (FTransfer::Result != TAV_Success || FTransfer::Bytes != FileBytes)
            return State.SkipWithError("the read failed");
    }
    Report(State, std::move(Ticks));
    State.SetBytesProcessed(int64_t(State.iterations()) * FileBytes);
}

BENCHMARK(Tav_Download64MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_Download64MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_TickDuringWrite)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_TickDuringCachedRead)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- Peak resident memory, one child process per case ---------------------------------------------------------

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKiB(const char* Field)
{
    std::ifstream In("/proc/self/status");
    std::string Line;
    const std::string Prefix = std::string(Field) + ":";
    while (std::getline(In, Line))
        if (Line.rfind(Prefix, 0) == 0)
            return std::atol(Line.c_str() + Prefix.size());
    return -1;
}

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
    const long Idle = StatusKiB("VmRSS");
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
                          PeakAnon = std::max(PeakAnon, StatusKiB("RssAnon"));
                          PeakFile = std::max(PeakFile, StatusKiB("RssFile"));
                      }
                      return false;
                  });
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    const long Peak = StatusKiB("VmHWM");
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
        if (std::strncmp(Argv[Index], "--rss-case=", 11) == 0)
            return MeasureInChild(Argv[Index] + 11);
    // Throughput at least 0.8 of curl's: the time at most 1.25 times curl's.
    const int Result = TavBench::RunWithRatios(Argc, Argv, {{"Download64MiB", 1.25}});
    if (!HaveBigFile())
        return Result;
    std::printf("\n%-28s %12s %9s %15s %15s %8s\n", "peak RSS (child process)", "above idle", "idle",
                "sampled anon", "sampled file", "target");
    for (const char* Case : {"download", "upload"})
    {
        const FChildMeasure Measured = MeasureCase(Case);
        const double Above = Measured.Peak < 0 ? -1.0 : double(Measured.Peak - Measured.Idle) / 1024.0;
        std::printf("%-28s %8.1f MiB %5.1f MiB %11.1f MiB %11.1f MiB %6s%s\n", (std::string("64 MiB ") + Case).c_str(),
                    Above, double(Measured.Idle) / 1024.0, double(Measured.Anon) / 1024.0,
                    double(Measured.File) / 1024.0, "<16", Above >= 0 && Above < 16 ? "" : "  MISSED");
    }
    return Result;
}
