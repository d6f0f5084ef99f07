/// \file The game's frame under load: N platforms, each with a product user logged in at the local test backend,
/// reached through the tests' fault proxy, tick once per frame for M seconds while each keeps one player data storage
/// operation in flight (write, read back, list); every K seconds the proxy takes new connections into a black hole for
/// a few seconds. Prints the distribution of single platform ticks (p50, p99, p99.9, max) during the soak against
/// the named baseline of the same platforms idling before it, the operations done, failed and never completed, each
/// split by whether a fault window (the fault and 30 s after it) covers them, and the targets. A request on a
/// connection the black hole swallowed ends after [HTTP] HttpTimeout of silence (T seconds here, 20 unless given;
/// the library's own default is 300), so the soak drains until every operation has its callback or far past what
/// its time-outs and retries allow.
/// Each operation that failed outside a fault is shown with its times, the faults around it and the library's
/// Warnings and Errors while it ran; the file I/O worker's queue waits are shown per lane. The longest ticks are
/// listed with their start on CLOCK_MONOTONIC, to be matched with `perf record -k CLOCK_MONOTONIC` events of the
/// game thread (what it ran, waited for or was preempted by).
/// Every read is checked against what the platform wrote: the whole file, every byte the fill of a write made since
/// the last one that succeeded (a write that failed in a fault may still have reached the backend). The program
/// fails when a read brings other bytes or when a target is missed; the short run (TAV_BENCH_SHORT) soaks two
/// platforms for 8 s with one 1 s fault and judges no tick figure (they mean nothing at -O0 under ASan).
///   bench_PlatformSoakBench [--platforms N] [--seconds M] [--fault-every K] [--fault-seconds F] [--http-timeout T]
///                           [--log-level L (300: Warnings and Errors are kept; 400 adds Log lines, for a diagnosis)]
#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchFaultProxy.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogChannel.h"
#include "Core/Logging/LogDevice.h"
#include "Core/Platform/FileIoWorker.h"
#include "Net/Http/HttpService.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "Tests/Support/ServerProcesses.h"
#include "tav_playerdatastorage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
using FClock = std::chrono::steady_clock;
constexpr const char* EncryptionKey = "1111111111111111111111111111111111111111111111111111111111111111";
constexpr uint32_t FileBytes = 4096;
// A fault's window reaches this far past its end: requests caught in it wait out their retries.
constexpr double FaultGraceSeconds = 30.0;
// Each platform starts an operation at most this often (about the pace of a game's saves and lists under load).
constexpr double OperationSpacingSeconds = 0.25;

double ThreadMilliseconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e3 + double(Now.tv_nsec) * 1e-6;
}

double SecondsSince(FClock::time_point Start)
{
    return std::chrono::duration<double>(FClock::now() - Start).count();
}

// The library's lines up to the verbosity asked for (Warnings and Errors by default), timed from the soak's start
// when they are written; a device of the log redirector, so lines of every thread arrive as they are logged.
struct FLogLine
{
    double At;
    std::string Category;
    std::string Text;
};
FClock::time_point LogOrigin = FClock::now();
constexpr size_t MaxLogLines = 2000000;

class FKeptLines final : public FLogDevice
{
public:
    using FLogDevice::Write;
    void Write(const char16_t* Text, uint8 Verbosity, FInternedName Category) override
    {
        if ((Verbosity & VerbosityMask) > MaxVerbosity)
            return;
        std::string Narrow;
        for (const char16_t* At = Text; At && *At; ++At)
            Narrow.push_back(*At < 128 ? char(*At) : '?');
        const FWideString Name = FInternedName::ToWideString(Category);
        std::string CategoryText;
        for (const char16_t* At = *Name; At && *At; ++At)
            CategoryText.push_back(*At < 128 ? char(*At) : '?');
        std::lock_guard<std::mutex> Guard(Mutex);
        if (Lines.size() < MaxLogLines)
            Lines.push_back({SecondsSince(LogOrigin), std::move(CategoryText), std::move(Narrow)});
    }
    bool CanWriteFromAnyThread() const override { return true; }

    uint8 MaxVerbosity = uint8(EVerbosity::Warning);
    std::mutex Mutex;
    std::vector<FLogLine> Lines;
};
FKeptLines KeptLines;

const char* StepName(int Step)
{
    static const char* const Names[] = {"write", "read", "list"};
    return Names[Step];
}

enum class EStep
{
    Write,
    Read,
    List,
};

struct FOperation
{
    EStep Step;
    double Start = 0;
    double End = -1;
    TAV_EResult Result = TAV_UnexpectedError;
    // A read that succeeded but brought other bytes than a write made.
    bool bWrongData = false;
};

// One platform's operations, one in flight at a time.
struct FSoakPlayer
{
    std::unique_ptr<TavBench::FBenchPlayer> Player;
    std::string Name;
    std::vector<FOperation> Operations;
    TAV_HPlayerDataStorageFileTransferRequest Transfer = nullptr;
    uint32_t Written = 0;
    bool bInFlight = false;
    FClock::time_point Origin;
    // The fills of the writes since the last one that succeeded, that one's first: what a read may find.
    std::string Fills;
    char WriteFill = 0;
    // What the read in flight brought: its bytes, and whether each was one fill the file may hold.
    uint32_t ReadBytes = 0;
    char ReadFill = 0;
    bool bReadUniform = true;

    void Done(TAV_EResult Result)
    {
        if (Result == TAV_OperationWillRetry)
            return;
        Operations.back().End = SecondsSince(Origin);
        Operations.back().Result = Result;
        if (Operations.back().Step == EStep::Write && Result == TAV_Success)
            Fills.assign(1, WriteFill);
        if (Operations.back().Step == EStep::Read && Result == TAV_Success)
            Operations.back().bWrongData =
                ReadBytes != FileBytes || !bReadUniform || Fills.find(ReadFill) == std::string::npos;
        bInFlight = false;
        if (Transfer)
        {
            TAV_PlayerDataStorageFileTransferRequest_Release(Transfer);
            Transfer = nullptr;
        }
    }

    void Start(EStep Step)
    {
        const TAV_HPlayerDataStorage Storage =
            Player->Handle<TAV_HPlayerDataStorage, Vell::Tarnwick::FPlayerDataStorageClient>();
        Operations.push_back({Step, SecondsSince(Origin)});
        bInFlight = true;
        switch (Step)
        {
        case EStep::Write:
        {
            Written = 0;
            WriteFill = char('a' + Operations.size() % 26);
            Fills.push_back(WriteFill);
            const TAV_PlayerDataStorage_WriteFileOptions Options{1,      Player->User.Handle, Name.c_str(), 1024, &Fill,
                                                                 nullptr};
            Transfer =
                TAV_PlayerDataStorage_WriteFile(Storage, &Options, this,
                                                [](const TAV_PlayerDataStorage_WriteFileCallbackInfo* Info) {
                                                    static_cast<FSoakPlayer*>(Info->ClientData)->Done(Info->ResultCode);
                                                });
            break;
        }
        case EStep::Read:
        {
            ReadBytes = 0;
            ReadFill = 0;
            bReadUniform = true;
            const TAV_PlayerDataStorage_ReadFileOptions Options{1,      Player->User.Handle, Name.c_str(), 1024, &Take,
                                                                nullptr};
            Transfer =
                TAV_PlayerDataStorage_ReadFile(Storage, &Options, this,
                                               [](const TAV_PlayerDataStorage_ReadFileCallbackInfo* Info) {
                                                   static_cast<FSoakPlayer*>(Info->ClientData)->Done(Info->ResultCode);
                                               });
            break;
        }
        case EStep::List:
        {
            const TAV_PlayerDataStorage_QueryFileListOptions Options{2, Player->User.Handle};
            TAV_PlayerDataStorage_QueryFileList(Storage, &Options, this,
                                                [](const TAV_PlayerDataStorage_QueryFileListCallbackInfo* Info) {
                                                    static_cast<FSoakPlayer*>(Info->ClientData)->Done(Info->ResultCode);
                                                });
            break;
        }
        }
    }

    static TAV_PlayerDataStorage_EWriteDataResult Fill(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                       void* Buffer, uint32_t* Count)
    {
        FSoakPlayer& Self = *static_cast<FSoakPlayer*>(Info->ClientData);
        const uint32_t Take = std::min(Info->BufferLengthBytes, FileBytes - Self.Written);
        std::memset(Buffer, Self.WriteFill, Take);
        Self.Written += Take;
        *Count = Take;
        return Self.Written == FileBytes ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
    }
    static TAV_PlayerDataStorage_EReadDataResult Take(const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
    {
        FSoakPlayer& Self = *static_cast<FSoakPlayer*>(Info->ClientData);
        const char* Data = static_cast<const char*>(Info->ChunkData);
        if (Self.ReadBytes == 0 && Info->ChunkLengthBytes > 0)
            Self.ReadFill = Data[0];
        for (uint32_t Index = 0; Index < Info->ChunkLengthBytes; ++Index)
            Self.bReadUniform &= Data[Index] == Self.ReadFill;
        Self.ReadBytes += Info->ChunkLengthBytes;
        return TAV_RR_ReadMoreData;
    }
};

struct FDistribution
{
    double P50 = 0, P99 = 0, P999 = 0, Max = 0;
    size_t Count = 0;
};
FDistribution Summarize(std::vector<double> Ticks)
{
    FDistribution Out;
    if (Ticks.empty())
        return Out;
    std::sort(Ticks.begin(), Ticks.end());
    const auto At = [&](double Fraction) { return Ticks[std::min(Ticks.size() - 1, size_t(Ticks.size() * Fraction))]; };
    Out.P50 = At(0.5);
    Out.P99 = At(0.99);
    Out.P999 = At(0.999);
    Out.Max = Ticks.back();
    Out.Count = Ticks.size();
    return Out;
}
} // namespace

int main(int Argc, char** Argv)
{
    const int Platforms = TavBench::IntArgument(Argc, Argv, "--platforms", TavBench::Sized(50, 2));
    const int Seconds = TavBench::IntArgument(Argc, Argv, "--seconds", TavBench::Sized(300, 8));
    const int FaultEvery = TavBench::IntArgument(Argc, Argv, "--fault-every", TavBench::Sized(60, 3));
    const int FaultSeconds = TavBench::IntArgument(Argc, Argv, "--fault-seconds", TavBench::Sized(5, 1));
    const int HttpTimeout = TavBench::IntArgument(Argc, Argv, "--http-timeout", TavBench::Sized(20, 3));
    const int LogLevel = TavBench::IntArgument(Argc, Argv, "--log-level", 300);
    const double IdleSeconds = std::min(30.0, Seconds / 5.0);

    // The backend, then the proxy in front of it; every service the platforms use is reached through the proxy.
    TavTest::FLocalBackend& Backend = TavBench::OwnBackend();
    if (!Backend.IsRunning())
    {
        std::fprintf(stderr, "the local test backend did not start\n");
        return 1;
    }
    char Template[] = "/tmp/tav_soak_XXXXXX";
    const std::string Dir = mkdtemp(Template);
    TavTest::FServerProcess Proxy;
    int ProxyPort = 0;
    int ControlPort = 0;
    if (!TavBench::StartFaultProxy(Proxy, Backend.GetPort(), Dir, ProxyPort, ControlPort))
        return 1;
    setenv("TAV_BENCH_BACKEND_URL", ("https://127.0.0.1:" + std::to_string(ProxyPort)).c_str(), 1);

    std::vector<std::unique_ptr<FSoakPlayer>> Players;
    std::vector<std::string> Caches;
    for (int Index = 0; Index < Platforms; ++Index)
    {
        Caches.push_back(Dir + "/cache-" + std::to_string(Index));
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.EncryptionKey = EncryptionKey;
        Options.CacheDirectory = Caches.back().c_str();
        auto Soak = std::make_unique<FSoakPlayer>();
        Soak->Player = std::make_unique<TavBench::FBenchPlayer>(
            std::map<std::string, std::string>{{"DataStorage", "/datastorage"}}, Options,
            "[HTTP]\nHttpTimeout=" + std::to_string(HttpTimeout) + "\n");
        // The transport is running by now; it reads its time-out again.
        if (FHttpService* Http = FHttpService::GetIfRunning(); Http && Index == 0)
            Http->ReloadSettings();
        Soak->Name = "soak-" + std::to_string(Index) + ".sav";
        if (!Soak->Player->LogIn("soak-player-" + std::to_string(getpid()) + "-" + std::to_string(Index)))
        {
            std::fprintf(stderr, "player %d did not log in\n", Index);
            return 1;
        }
        Players.push_back(std::move(Soak));
    }

    // Each platform's tick, one per frame, by the clock and in the game thread's processor time (a shared machine
    // preempts a tick now and then; its processor time says what the tick itself cost); a frame then sleeps a
    // millisecond, as a game's loop leaves the processor.
    // The longest ticks of the soak, with their start on CLOCK_MONOTONIC (what `perf record -k CLOCK_MONOTONIC`
    // stamps its events with), to find what the game thread did or waited for in them.
    struct FLongTick
    {
        double Milliseconds;
        double ProcessorMilliseconds;
        double MonotonicSeconds;
        size_t Platform;
    };
    std::vector<FLongTick> LongTicks;
    bool bKeepLongTicks = false;
    const auto Frame = [&](std::vector<double>& Ticks, std::vector<double>& Processor)
    {
        for (size_t Index = 0; Index < Players.size(); ++Index)
        {
            const double CpuStart = ThreadMilliseconds();
            timespec Monotonic{};
            clock_gettime(CLOCK_MONOTONIC, &Monotonic);
            const auto Start = FClock::now();
            Players[Index]->Player->Tick();
            const double Took = std::chrono::duration<double, std::milli>(FClock::now() - Start).count();
            Ticks.push_back(Took);
            Processor.push_back(ThreadMilliseconds() - CpuStart);
            if (bKeepLongTicks && Took >= 2.0 && LongTicks.size() < 100000)
                LongTicks.push_back(
                    {Took, Processor.back(), double(Monotonic.tv_sec) + double(Monotonic.tv_nsec) * 1e-9, Index});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    KeptLines.MaxVerbosity = uint8(LogLevel >= 500   ? EVerbosity::Verbose
                                   : LogLevel >= 400 ? EVerbosity::Log
                                                     : EVerbosity::Warning);
    FLogRedirector::Get().AddDevice(&KeptLines);

    // The baseline: the same platforms idling.
    std::vector<double> IdleTicks;
    std::vector<double> IdleProcessor;
    const auto IdleStart = FClock::now();
    while (SecondsSince(IdleStart) < IdleSeconds)
        Frame(IdleTicks, IdleProcessor);

    // The soak.
    const auto Origin = FClock::now();
    timespec OriginMonotonic{};
    clock_gettime(CLOCK_MONOTONIC, &OriginMonotonic);
    const double SoakStartMonotonic = double(OriginMonotonic.tv_sec) + double(OriginMonotonic.tv_nsec) * 1e-9;
    LogOrigin = Origin;
    for (auto& Each : Players)
        Each->Origin = Origin;
    std::vector<std::pair<double, double>> Faults;
    double NextFault = FaultEvery;
    double FaultEnds = -1;
    std::vector<double> SoakTicks;
    std::vector<double> SoakProcessor;
    SoakTicks.reserve(size_t(Seconds) * 1000 * size_t(Platforms) / 2);
    SoakProcessor.reserve(SoakTicks.capacity());
    bKeepLongTicks = true;
    while (SecondsSince(Origin) < Seconds)
    {
        const double Now = SecondsSince(Origin);
        if (FaultEnds < 0 && FaultEvery > 0 && Now >= NextFault)
        {
            TavBench::FaultProxyControl(ControlPort, "mode blackhole=1");
            FaultEnds = Now + FaultSeconds;
            Faults.emplace_back(Now, FaultEnds + FaultGraceSeconds);
            NextFault += FaultEvery;
        }
        else if (FaultEnds >= 0 && Now >= FaultEnds)
        {
            TavBench::FaultProxyControl(ControlPort, "mode");
            FaultEnds = -1;
        }
        for (auto& Each : Players)
        {
            if (!Each->bInFlight &&
                (Each->Operations.empty() || Now - Each->Operations.back().Start >= OperationSpacingSeconds))
            {
                const EStep Next =
                    Each->Operations.empty() ? EStep::Write : EStep((int(Each->Operations.back().Step) + 1) % 3);
                Each->Start(Next);
            }
        }
        Frame(SoakTicks, SoakProcessor);
    }
    bKeepLongTicks = false;
    TavBench::FaultProxyControl(ControlPort, "mode");
    // What is in flight may finish; what never does is lost. A GET caught in the black hole may wait out its
    // time-out on each of its attempts (six by default), and the back-off between them (at most 120 s).
    const auto Drain = FClock::now();
    const double DrainSeconds = 60.0 + 6.0 * HttpTimeout + 120.0;
    std::vector<double> Ignored;
    std::vector<double> IgnoredProcessor;
    while (SecondsSince(Drain) < DrainSeconds &&
           std::any_of(Players.begin(), Players.end(), [](const auto& Each) { return Each->bInFlight; }))
    {
        Ignored.clear();
        IgnoredProcessor.clear();
        Frame(Ignored, IgnoredProcessor);
    }

    FLogRedirector::Get().FlushQueuedLines();
    FLogRedirector::Get().RemoveDevice(&KeptLines);
    const std::vector<FLogLine>& LogLines = KeptLines.Lines;
    const auto InFault = [&](const FOperation& Operation)
    {
        const double End = Operation.End < 0 ? 1e300 : Operation.End;
        for (const auto& [From, To] : Faults)
        {
            if (Operation.Start <= To && End >= From)
                return true;
        }
        return false;
    };
    size_t Done = 0, Failed[2] = {0, 0}, Lost[2] = {0, 0}, ReadsChecked = 0, WrongReads = 0;
    double Longest = 0;
    std::map<std::string, size_t> FailedOutside;
    std::vector<std::pair<size_t, const FOperation*>> FailedOutsideOperations;
    for (size_t PlayerIndex = 0; PlayerIndex < Players.size(); ++PlayerIndex)
    {
        for (const FOperation& Operation : Players[PlayerIndex]->Operations)
        {
            const int Window = InFault(Operation) ? 1 : 0;
            if (Operation.End >= 0)
                Longest = std::max(Longest, Operation.End - Operation.Start);
            if (Operation.End < 0)
            {
                ++Lost[Window];
            }
            else if (Operation.Result == TAV_Success)
            {
                ++Done;
                ReadsChecked += Operation.Step == EStep::Read;
                WrongReads += Operation.bWrongData;
            }
            else
            {
                ++Failed[Window];
                if (Window == 0)
                {
                    ++FailedOutside[TAV_EResult_ToString(Operation.Result)];
                    FailedOutsideOperations.emplace_back(PlayerIndex, &Operation);
                }
            }
        }
    }

    const FDistribution Idle = Summarize(std::move(IdleTicks));
    const FDistribution Soak = Summarize(std::move(SoakTicks));
    const FDistribution IdleCpu = Summarize(std::move(IdleProcessor));
    const FDistribution SoakCpu = Summarize(std::move(SoakProcessor));
    std::printf("%d platforms, %d s, a fault every %d s (%d s of new connections into a black hole), %zu faults, "
                "[HTTP] HttpTimeout %d s\n\n",
                Platforms, Seconds, FaultEvery, FaultSeconds, Faults.size(), HttpTimeout);
    std::printf("%-34s %10s %10s %10s %10s %10s\n", "tick of one platform (ms)", "ticks", "p50", "p99", "p99.9", "max");
    std::printf("%-34s %10zu %10.3f %10.3f %10.3f %10.3f\n", "Ref: the same platforms idle", Idle.Count, Idle.P50,
                Idle.P99, Idle.P999, Idle.Max);
    std::printf("%-34s %10zu %10.3f %10.3f %10.3f %10.3f\n", "Tav: soak", Soak.Count, Soak.P50, Soak.P99, Soak.P999,
                Soak.Max);
    std::printf("%-34s %10s %10s %10s %10.3f %10.3f\n", "target", "", "", "", 2.0, 20.0);
    std::printf("%-34s %10zu %10.3f %10.3f %10.3f %10.3f\n", "processor time: idle", IdleCpu.Count, IdleCpu.P50,
                IdleCpu.P99, IdleCpu.P999, IdleCpu.Max);
    std::printf("%-34s %10zu %10.3f %10.3f %10.3f %10.3f\n", "processor time: soak", SoakCpu.Count, SoakCpu.P50,
                SoakCpu.P99, SoakCpu.P999, SoakCpu.Max);
    std::sort(LongTicks.begin(), LongTicks.end(),
              [](const FLongTick& Left, const FLongTick& Right) { return Left.Milliseconds > Right.Milliseconds; });
    std::printf("\nlongest ticks (of %zu at 2 ms or more; soak starts at monotonic %.6f s)\n", LongTicks.size(),
                SoakStartMonotonic);
    for (size_t Index = 0; Index < LongTicks.size() && Index < 12; ++Index)
        std::printf("  %8.3f ms (processor %8.3f ms) platform %3zu at monotonic %.6f s (soak %.3f s)\n",
                    LongTicks[Index].Milliseconds, LongTicks[Index].ProcessorMilliseconds, LongTicks[Index].Platform,
                    LongTicks[Index].MonotonicSeconds, LongTicks[Index].MonotonicSeconds - SoakStartMonotonic);
    std::printf("\noperations: %zu succeeded; failed %zu outside a fault, %zu in one; never completed %zu outside a "
                "fault, %zu in one (target: none outside a fault; every operation completes)\n",
                Done, Failed[0], Failed[1], Lost[0], Lost[1]);
    std::printf("the longest operation took %.1f s to its callback\n", Longest);
    std::printf("reads checked against what was written: %zu, %zu of them wrong\n", ReadsChecked, WrongReads);
    for (const auto& [Name, Count] : FailedOutside)
        std::printf("  failed outside a fault with %s: %zu\n", Name.c_str(), Count);
    for (const auto& [PlayerIndex, Operation] : FailedOutsideOperations)
    {
        double SinceFault = -1, ToFault = -1;
        for (const auto& [From, To] : Faults)
        {
            if (To - FaultGraceSeconds <= Operation->Start)
                SinceFault = Operation->Start - (To - FaultGraceSeconds);
            if (From >= Operation->End && ToFault < 0)
                ToFault = From - Operation->End;
        }
        std::printf("  platform %zu %s: %.3f s to %.3f s (%.3f s), %s; %.1f s after a fault's end, %.1f s before the "
                    "next fault (-1: none)\n",
                    PlayerIndex, StepName(int(Operation->Step)), Operation->Start, Operation->End,
                    Operation->End - Operation->Start, TAV_EResult_ToString(Operation->Result), SinceFault, ToFault);
        // Every platform's lines are kept; the rate limiter's and the storage's routine lines would hide the cause.
        size_t Shown = 0;
        for (const FLogLine& Line : LogLines)
        {
            if (Line.At >= Operation->Start - 1.0 && Line.At <= Operation->End + 0.1 &&
                Line.Category != "LogTAVRateLimiter" && Line.Text.find("Promoted local scratch") == std::string::npos &&
                Shown++ < 60)
                std::printf("      %.3f %s: %s\n", Line.At, Line.Category.c_str(), Line.Text.substr(0, 300).c_str());
        }
    }
    std::printf("library lines kept (level %d and below): %zu\n", LogLevel, LogLines.size());
    std::printf("\nfile I/O worker (since the process started):\n");
    std::printf("%-34s %10s %12s %12s %12s %12s\n", "lane", "jobs", "wait avg ms", "wait max ms", "run avg ms",
                "run max ms");
    for (const auto& [Lane, Name] : {std::pair{EFileIoLane::Short, "short (scratch opens)"},
                                     std::pair{EFileIoLane::Long, "long (syncs, moves, deletes)"}})
    {
        const FFileIoLaneStats Stats = FFileIoWorker::GetStats(Lane);
        const double Jobs = Stats.Jobs ? double(Stats.Jobs) : 1.0;
        std::printf("%-34s %10llu %12.3f %12.3f %12.3f %12.3f\n", Name, (unsigned long long)Stats.Jobs,
                    Stats.WaitTotalMs / Jobs, Stats.WaitMaxMs, Stats.RunTotalMs / Jobs, Stats.RunMaxMs);
    }
    std::printf("\n");
    TavBench::Check(ReadsChecked > 0 && WrongReads == 0, "every read brings back what was written");
    TavBench::Check(Failed[0] == 0, "no operation fails outside a fault");
    TavBench::Check(Lost[0] == 0 && Lost[1] == 0, "every operation completes");
    TavBench::Judge("soak tick p99.9 (ms)", Soak.P999, 2.0);
    TavBench::Judge("soak tick max (ms)", Soak.Max, 20.0);

    // The last made goes first (their configuration stores).
    while (!Players.empty())
        Players.pop_back();
    Proxy.Stop();
    std::error_code Error;
    std::filesystem::remove_all(Dir, Error);
    return TavBench::OwnExitStatus();
}
