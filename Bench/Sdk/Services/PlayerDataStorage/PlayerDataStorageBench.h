/// \file Shared by the player data storage benchmarks: the run's folder, one OpenID player on the local test backend
/// with its storage handle and cache paths, the game's data callbacks for a 64 MiB file, and the calls that start,
/// tick and finish transfers through the exports, and the checks of what they moved: the bytes the game reads back
/// against the pattern it wrote, a file's MD5 against what the backend stores. Game thread. Header-only.
#pragma once

#include "Bench/Support/BenchBackend.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Hash/Md5.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStorageClient.h"
#include "tav_playerdatastorage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace TavPdsBench
{
using namespace Vell::Tarnwick;
namespace fs = std::filesystem;
using FClock = std::chrono::steady_clock;

// The big file's size: 64 MiB, 4 MiB in the short run.
inline const uint32_t FileBytes = TavBench::Sized(64u << 20, 4u << 20);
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
inline const std::string& BenchDir()
{
    static const FBenchDir Dir;
    return Dir.Path;
}

// One OpenID account for the process and the children it starts, so they share the stored files.
inline std::string OpenId()
{
    if (const char* Given = std::getenv("TAV_BENCH_OPENID"); Given && *Given)
        return Given;
    const std::string Made = "openid-bench-" + std::to_string(getpid());
    setenv("TAV_BENCH_OPENID", Made.c_str(), 1);
    return Made;
}

// With TAV_BENCH_MINIMUM_PACING=1 in the environment the HTTP thread runs at its minimum pacing (every frame time and
// minimum sleep 0: it only yields between passes), showing what the default frame times cost a transfer.
inline bool MinimumPacing()
{
    const char* Given = std::getenv("TAV_BENCH_MINIMUM_PACING");
    return Given && std::strcmp(Given, "1") == 0;
}

inline std::string PacingConfig()
{
    if (!MinimumPacing())
        return "";
    return "HttpThreadActiveFrameTimeInSeconds=0\nHttpThreadActiveMinimumSleepTimeInSeconds=0\n"
           "HttpThreadIdleFrameTimeInSeconds=0\nHttpThreadIdleMinimumSleepTimeInSeconds=0\n";
}

inline std::unique_ptr<TavBench::FBenchPlayer> MakePlayer(const std::string& CacheDirectory)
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
        std::map<std::string, std::string>{{"DataStorage", "/datastorage"}}, Options, PacingConfig());
    if (!Player->LogIn(OpenId()))
    {
        std::fprintf(stderr, "the product user did not log in\n");
        return nullptr;
    }
    return Player;
}

inline TavBench::FBenchPlayer* Player()
{
    static const std::unique_ptr<TavBench::FBenchPlayer> Made = MakePlayer(BenchDir() + "/cache");
    return Made.get();
}

inline TAV_HPlayerDataStorage Storage(TavBench::FBenchPlayer& Who)
{
    return Who.Handle<TAV_HPlayerDataStorage, FPlayerDataStorageClient>();
}

inline std::string UserText(const TavBench::FBenchPlayer& Who)
{
    FWideString Text;
    FAccountIdRegistry::GetProductUserIdText(Who.User.Handle, Text);
    return TavTest::Narrow(Text);
}

inline std::string CacheFile(const TavBench::FBenchPlayer& Who, const std::string& Root, const char* Name)
{
    return Root + "/datastorage/sandbox-1/" + UserText(Who) + "/" + Name;
}

// ---- The game's callbacks ---------------------------------------------------------------------------------------

struct FTransfer
{
    static inline uint64_t Bytes = 0;
    static inline bool bDone = false;
    static inline TAV_EResult Result = TAV_UnexpectedError;
    // Whether each byte read is compared with the one written at its place (where no clock runs).
    static inline bool bCompare = false;
    // Whether every byte compared was the pattern's.
    static inline bool bSame = true;

    static void Reset()
    {
        Bytes = 0;
        bDone = false;
        Result = TAV_UnexpectedError;
        bSame = true;
    }
    // The pattern's bytes from Offset of the file, Count of them, into or against Out.
    static void Pattern(uint64_t Offset, uint8_t* Out, uint32_t Count)
    {
        const std::vector<uint8_t>& Bytes = TavBench::RandomBytes<uint8_t, Chunk>();
        for (uint32_t Done = 0; Done < Count;)
        {
            const uint32_t At = uint32_t((Offset + Done) % Chunk);
            const uint32_t Run = std::min(Count - Done, Chunk - At);
            std::memcpy(Out + Done, Bytes.data() + At, Run);
            Done += Run;
        }
    }
    static TAV_PlayerDataStorage_EReadDataResult Take(const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
    {
        if (bCompare)
        {
            std::vector<uint8_t> Want(Info->ChunkLengthBytes);
            Pattern(Bytes, Want.data(), Info->ChunkLengthBytes);
            bSame &= std::memcmp(Want.data(), Info->ChunkData, Want.size()) == 0;
        }
        Bytes += Info->ChunkLengthBytes;
        return TAV_RR_ReadMoreData;
    }
    // Hands over FileBytes of a fixed pattern, never holding the file: the byte at each place is the same whatever the
    // buffers' sizes.
    static TAV_PlayerDataStorage_EWriteDataResult Fill(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                       void* Buffer, uint32_t* Count)
    {
        const uint32_t Take = uint32_t(std::min<uint64_t>({Info->BufferLengthBytes, Chunk, FileBytes - Bytes}));
        Pattern(Bytes, static_cast<uint8_t*>(Buffer), Take);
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

inline TAV_HPlayerDataStorageFileTransferRequest StartRead(TavBench::FBenchPlayer& Who, const char* Name)
{
    FTransfer::Reset();
    const TAV_PlayerDataStorage_ReadFileOptions Options{1, Who.User.Handle, Name, Chunk, &FTransfer::Take, nullptr};
    return TAV_PlayerDataStorage_ReadFile(Storage(Who), &Options, nullptr, &FTransfer::ReadDone);
}

// Data, when given, is the game's data callback instead of FTransfer::Fill (one that calls it, to stamp its calls).
inline TAV_HPlayerDataStorageFileTransferRequest
StartWrite(TavBench::FBenchPlayer& Who, const char* Name,
           TAV_PlayerDataStorage_OnFileTransferProgressCallback Progress = nullptr,
           TAV_PlayerDataStorage_OnWriteFileDataCallback Data = &FTransfer::Fill)
{
    FTransfer::Reset();
    const TAV_PlayerDataStorage_WriteFileOptions Options{1, Who.User.Handle, Name, Chunk, Data, Progress};
    return TAV_PlayerDataStorage_WriteFile(Storage(Who), &Options, nullptr, &FTransfer::WriteDone);
}

// The processor time of this thread in microseconds.
inline double ThreadMicros()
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
inline void TickUntilDone(TavBench::FBenchPlayer& Who, FTickTimes* Ticks = nullptr,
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

inline bool Finish(TavBench::FBenchPlayer& Who, TAV_HPlayerDataStorageFileTransferRequest Request)
{
    TickUntilDone(Who);
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    return FTransfer::bDone && FTransfer::Result == TAV_Success;
}

inline bool Query(TavBench::FBenchPlayer& Who, const char* Name)
{
    FTransfer::Reset();
    const TAV_PlayerDataStorage_QueryFileOptions Options{1, Who.User.Handle, Name};
    TAV_PlayerDataStorage_QueryFile(Storage(Who), &Options, nullptr, &FTransfer::QueryDone);
    Who.TickUntil([] { return FTransfer::bDone; });
    return FTransfer::Result == TAV_Success;
}

inline bool DeleteCache(TavBench::FBenchPlayer& Who)
{
    FTransfer::Reset();
    const TAV_PlayerDataStorage_DeleteCacheOptions Options{1, Who.User.Handle};
    if (TAV_PlayerDataStorage_DeleteCache(Storage(Who), &Options, nullptr, &FTransfer::CacheDeleted) != TAV_Success)
        return false;
    Who.TickUntil([] { return FTransfer::bDone; });
    return FTransfer::Result == TAV_Success;
}

// A file's MD5 as lower-case hex; empty when it cannot be read.
inline std::string FileMd5(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        return {};
    FMd5Digest Digest;
    std::vector<char> Block(1 << 16);
    while (In.read(Block.data(), std::streamsize(Block.size())) || In.gcount() > 0)
        Digest.Update(reinterpret_cast<const uint8_t*>(Block.data()), uint64_t(In.gcount()));
    uint8_t Hash[16];
    Digest.Final(Hash);
    std::string Hex;
    for (const uint8_t Byte : Hash)
    {
        Hex.push_back("0123456789abcdef"[Byte >> 4]);
        Hex.push_back("0123456789abcdef"[Byte & 15]);
    }
    return Hex;
}

// The MD5 the backend holds for Who's file Name (lower-case hex); empty when it holds none.
inline std::string BackendMd5(const TavBench::FBenchPlayer& Who, const char* Name)
{
    const std::string Listed = TavBench::OwnBackend().Control(
        "POST", "/control/datastorage/files",
        "{\"deployment\":\"" + std::string(TavTest::DefaultPlatformOptions().DeploymentId) + "\",\"user\":\"" +
            UserText(Who) + "\"}");
    const size_t At = Listed.find("\"name\": \"" + std::string(Name) + "\"");
    const size_t Key = At == std::string::npos ? At : Listed.find("\"md5\": \"", At);
    return Key == std::string::npos ? std::string() : Listed.substr(Key + 8, 32);
}

// Replaces what the backend holds for Who's file Name with one byte, so that a check of an upload's bytes cannot
// find an earlier upload's.
inline void SpoilStoredFile(const TavBench::FBenchPlayer& Who, const char* Name)
{
    TavBench::OwnBackend().Control("PUT", "/control/datastorage/file",
                                   "{\"deployment\":\"" + std::string(TavTest::DefaultPlatformOptions().DeploymentId) +
                                       "\",\"user\":\"" + UserText(Who) + "\",\"name\":\"" + Name +
                                       "\",\"base64\":\"LQ==\"}");
}

// The cached metadata's read link, when fresh.
inline std::string FreshReadLink(TavBench::FBenchPlayer& Who, const char* Name)
{
    const TSharedPointer<FPlayerDataStorageClient> Client = Who.Component<FPlayerDataStorageClient>();
    const TOptionalValue<FPlayerDataStorageFileMetadata> Metadata =
        Client->GetCachedMetadata(Who.User, FPlayerDataStorageFileIdentity::FromUtf8(nullptr, Who.User, Name));
    return Metadata.IsSet() ? TavTest::Narrow(Metadata.GetValue().ReadLink) : std::string();
}

// The cached metadata's write link, when fresh.
inline std::string FreshWriteLink(TavBench::FBenchPlayer& Who, const char* Name)
{
    const TSharedPointer<FPlayerDataStorageClient> Client = Who.Component<FPlayerDataStorageClient>();
    const TOptionalValue<FPlayerDataStorageFileMetadata> Metadata =
        Client->GetCachedMetadata(Who.User, FPlayerDataStorageFileIdentity::FromUtf8(nullptr, Who.User, Name));
    return Metadata.IsSet() ? TavTest::Narrow(Metadata.GetValue().WriteLink) : std::string();
}
} // namespace TavPdsBench
