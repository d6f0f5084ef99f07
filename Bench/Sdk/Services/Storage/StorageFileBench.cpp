/// \file The encrypted storage file: 64 MiB written through the write-behind and encrypting archives, and read back
/// through the decrypting archive (its verification pass, which proves the tag through the GCM hash alone, included)
/// and the read-ahead reader, against raw EVP AES-256-GCM in 64 KiB buffers with write/read on the same disk
/// decrypting in both passes, and the write also against the least its ring's rules allow; the read task's per-tick
/// work; and the processor time of an idle open reader.
#include "Bench/Support/BenchSupport.h"
#include "Core/LogOutput/AsyncWriter.h"
#include "Core/Platform/FileService.h"
#include "Sdk/Services/PlayerDataStorage/PlayerDataStoragePaths.h"
#include "Sdk/Services/Storage/AsyncReader.h"
#include "Sdk/Services/Storage/EncryptedStorageFile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Vell::Tarnwick;

namespace
{
constexpr int64_t FileBytes = 64ll << 20;
constexpr int32 Buffer = 65536;

const uint8_t* Key()
{
    static uint8_t Bytes[32];
    for (int Index = 0; Index < 32; ++Index)
        Bytes[Index] = uint8_t(Index);
    return Bytes;
}
const uint8_t Iv[12] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};

// The run's folder, removed with its files when the process ends (the files are 64 MiB each).
struct FBenchDir
{
    std::string Path;
    FBenchDir()
    {
        char Template[] = "/tmp/tav_storage_bench_XXXXXX";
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

const std::vector<uint8_t>& Plain()
{
    return TavBench::RandomBytes<uint8_t, Buffer>();
}

// The work done: the file holds the 44-byte header and the body, whose tag (at byte 20 of the header) checks under
// the key and IV and whose plaintext is the input, block by block.
bool FileChecks(const std::string& Path)
{
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    uint8_t Header[44];
    bool bOk = read(Fd, Header, 44) == 44 && lseek(Fd, 0, SEEK_END) == 44 + FileBytes && lseek(Fd, 44, SEEK_SET) == 44;
    std::vector<uint8_t> In(Buffer);
    std::vector<uint8_t> Out(Buffer + 16);
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key(), Iv);
    EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, 16, Header + 20);
    int Length = 0;
    for (ssize_t Got; bOk && (Got = read(Fd, In.data(), Buffer)) > 0;)
        bOk = EVP_DecryptUpdate(Context, Out.data(), &Length, In.data(), int(Got)) == 1 && Got == Buffer &&
              std::memcmp(Out.data(), Plain().data(), size_t(Buffer)) == 0;
    bOk = bOk && EVP_DecryptFinal_ex(Context, Out.data(), &Length) == 1;
    EVP_CIPHER_CTX_free(Context);
    close(Fd);
    return bOk;
}

// The library's write: placeholder, the body through the write-behind thread and the encrypting archive, the real
// header over the placeholder.
void WriteLibraryFile(const std::string& Path)
{
    // The scratch file's writer of the write task.
    std::unique_ptr<FStorageFileWriter> File = std::make_unique<FStorageFileWriter>(
        FFileService::Get().CreateFileWriter(Widen(Path), uint32(EFileWriteFlags::Silent)));
    FArchive* Raw = File.get();
    FEncryptingArchive Encrypting(std::move(File), FPlatformCryptoOpenSSL::CreateEncryptor_AES_256_GCM(
                                                       FCryptoBytesView(Key(), 32), FCryptoBytesView(Iv, 12)));
    uint8_t Placeholder[44] = {};
    Raw->SerializeBytes(Placeholder, 44);
    {
        FAsyncWriter Writer(Encrypting);
        for (int64_t Done = 0; Done < FileBytes; Done += Buffer)
            Writer.SerializeBytes(const_cast<uint8_t*>(Plain().data()), Buffer);
        Writer.Flush();
    }
    Encrypting.Finalize();
    FEncryptedFileHeader Header;
    Header.Magic = FEncryptedFileHeader::FileMagic;
    Header.Version = FEncryptedFileHeader::CurrentVersion;
    std::memcpy(Header.IvSlot, Iv, 12);
    int32 Written = 0;
    Encrypting.GetEncryptor().GenerateAuthTag(FCryptoBuffer(Header.Tag, 16), Written);
    Header.Length = Encrypting.GetPlaintextCount();
    Raw->SetPosition(0);
    FEncryptedFileHeader::Serialize(*Raw, Header);
    Raw->Flush();
    Encrypting.Close();
}

// Whether a write left the whole file: its header and every byte of the body. Each timed write is checked so on both
// sides, the last one also decrypted (FileChecks).
bool IsWholeFile(const std::string& Path)
{
    struct stat Status
    {
    };
    return stat(Path.c_str(), &Status) == 0 && int64_t(Status.st_size) == 44 + FileBytes;
}

void Tav_WriteFile(benchmark::State& State)
{
    const std::string Path = BenchDir() + "/tav.bin";
    int64_t Written = 0;
    for (auto _ : State)
    {
        WriteLibraryFile(Path);
        Written += IsWholeFile(Path);
    }
    State.SetBytesProcessed(State.iterations() * FileBytes);
    TavBench::RequireEvery(State, Written, 1, "a write did not leave the whole file");
    TavBench::Require(State, FileChecks(Path), "the library's file does not decrypt to the input");
}

void Ref_WriteFile(benchmark::State& State)
{
    const std::string Path = BenchDir() + "/ref.bin";
    std::vector<uint8_t> Out(Buffer + 16);
    int64_t Written = 0;
    for (auto _ : State)
    {
        const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        uint8_t Header[44] = {};
        (void)!write(Fd, Header, 44);
        EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key(), Iv);
        int Length = 0;
        for (int64_t Done = 0; Done < FileBytes; Done += Buffer)
        {
            EVP_EncryptUpdate(Context, Out.data(), &Length, Plain().data(), Buffer);
            (void)!write(Fd, Out.data(), size_t(Length));
        }
        EVP_EncryptFinal_ex(Context, Out.data(), &Length);
        EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Header + 20);
        EVP_CIPHER_CTX_free(Context);
        (void)!pwrite(Fd, Header, 44, 0);
        close(Fd);
        Written += IsWholeFile(Path);
    }
    State.SetBytesProcessed(State.iterations() * FileBytes);
    TavBench::RequireEvery(State, Written, 1, "a write did not leave the whole file");
    TavBench::Require(State, FileChecks(Path), "the baseline's file does not decrypt to the input");
}

// The least a write can cost under the write-behind writer's rules: each 64 KiB block is copied into a 128 KiB ring
// by the producer and encrypted and written by a second thread, and a block is copied only once more than its size
// is free, so only after the block before it is written. Both threads spin on the block counts, so the handing over
// costs next to nothing.
struct FRingPipeline
{
    std::vector<uint8_t> Ring = std::vector<uint8_t>(2 * Buffer);
    std::atomic<int64_t> Copied{0};
    std::atomic<int64_t> Drained{0};
    std::atomic<bool> bStop{false};
    std::atomic<int> Fd{-1};
    uint8_t Header[44] = {};
};

void DrainRing(FRingPipeline& Pipe)
{
    constexpr int64_t FileBlocks = FileBytes / Buffer;
    std::vector<uint8_t> Out(Buffer + 16);
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    for (int64_t Block = 0;; ++Block)
    {
        while (Pipe.Copied.load(std::memory_order_acquire) <= Block)
        {
            if (Pipe.bStop.load(std::memory_order_acquire))
            {
                EVP_CIPHER_CTX_free(Context);
                return;
            }
        }
        if (Block % FileBlocks == 0)
            EVP_EncryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key(), Iv);
        int Length = 0;
        EVP_EncryptUpdate(Context, Out.data(), &Length, Pipe.Ring.data() + (Block % 2) * Buffer, Buffer);
        (void)!write(Pipe.Fd.load(), Out.data(), size_t(Length));
        if ((Block + 1) % FileBlocks == 0)
        {
            EVP_EncryptFinal_ex(Context, Out.data(), &Length);
            EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_GET_TAG, 16, Pipe.Header + 20);
        }
        Pipe.Drained.store(Block + 1, std::memory_order_release);
    }
}

void Ref_WriteFileThroughRing(benchmark::State& State)
{
    const std::string Path = BenchDir() + "/ring.bin";
    FRingPipeline Pipe;
    std::thread Drainer(DrainRing, std::ref(Pipe));
    int64_t Block = 0;
    int64_t Written = 0;
    for (auto _ : State)
    {
        Pipe.Fd.store(open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        std::memset(Pipe.Header, 0, sizeof(Pipe.Header));
        (void)!write(Pipe.Fd.load(), Pipe.Header, 44);
        for (int64_t Done = 0; Done < FileBytes; Done += Buffer, ++Block)
        {
            while (Pipe.Drained.load(std::memory_order_acquire) < Block)
            {
            }
            std::memcpy(Pipe.Ring.data() + (Block % 2) * Buffer, Plain().data(), Buffer);
            Pipe.Copied.store(Block + 1, std::memory_order_release);
        }
        while (Pipe.Drained.load(std::memory_order_acquire) < Block)
        {
        }
        (void)!pwrite(Pipe.Fd.load(), Pipe.Header, 44, 0);
        close(Pipe.Fd.load());
        Written += IsWholeFile(Path);
    }
    Pipe.bStop.store(true, std::memory_order_release);
    Drainer.join();
    State.SetBytesProcessed(State.iterations() * FileBytes);
    TavBench::RequireEvery(State, Written, 1, "a write did not leave the whole file");
    TavBench::Require(State, FileChecks(Path), "the ring's file does not decrypt to the input");
}

// The read task's path: header, decrypting archive with its verification pass, the read-ahead worker, and a
// consumer taking whatever is buffered.
void Tav_ReadFile(benchmark::State& State)
{
    const std::string Path = BenchDir() + "/read.bin";
    WriteLibraryFile(Path);
    std::vector<uint8_t> Chunk(Buffer);
    int64_t Read = 0;
    for (auto _ : State)
    {
        std::unique_ptr<FArchive> File = FFileService::Get().CreateFileReader(Widen(Path));
        FEncryptedFileHeader Header;
        FEncryptedFileHeader::Serialize(*File, Header);
        const FCryptoBytesView KeyView(Key(), 32);
        const FCryptoBytesView IvView(Header.IvSlot, 12);
        const FCryptoBytesView Tag(Header.Tag, 16);
        std::unique_ptr<FDecryptingArchive> Decrypting = CreateDecryptingArchive(
            std::move(File), FPlatformCryptoOpenSSL::CreateDecryptor_AES_256_GCM(KeyView, IvView, Tag), Header.Length,
            FStorageBodyVerifier::Create(KeyView, IvView, Tag));
        FAsyncReader Reader(*Decrypting, 65536, 0);
        int64_t Done = 0;
        while (Done < Header.Length)
        {
            const int64_t Count = std::min<int64_t>(Reader.GetBufferedByteCount(), Header.Length - Done);
            if (Count == 0)
            {
                if (Reader.HasFailed())
                    break;
                std::this_thread::yield();
                continue;
            }
            Reader.SerializeBytes(Chunk.data(), Count);
            Done += Count;
        }
        const bool bRead = !Reader.HasFailed() && Done == Header.Length;
        Reader.Stop();
        Read += Decrypting->Close() && bRead;
    }
    TavBench::RequireEvery(State, Read, 1, "a read did not check the whole file");
    State.SetBytesProcessed(State.iterations() * FileBytes);
}

// Two passes over the file with read and EVP: one that checks the tag, then one that decrypts for the consumer.
void Ref_ReadFile(benchmark::State& State)
{
    const std::string Path = BenchDir() + "/read.bin";
    WriteLibraryFile(Path);
    std::vector<uint8_t> In(Buffer);
    std::vector<uint8_t> Out(Buffer + 16);
    int64_t Checked = 0;
    for (auto _ : State)
    {
        const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t Header[44];
        (void)!read(Fd, Header, 44);
        for (int Pass = 0; Pass < 2; ++Pass)
        {
            lseek(Fd, 44, SEEK_SET);
            EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
            EVP_DecryptInit_ex(Context, EVP_aes_256_gcm(), nullptr, Key(), Header + 4);
            EVP_CIPHER_CTX_ctrl(Context, EVP_CTRL_GCM_SET_TAG, 16, Header + 20);
            int Length = 0;
            for (ssize_t Got; (Got = read(Fd, In.data(), Buffer)) > 0;)
                EVP_DecryptUpdate(Context, Out.data(), &Length, In.data(), int(Got));
            Checked += EVP_DecryptFinal_ex(Context, Out.data(), &Length) == 1;
            EVP_CIPHER_CTX_free(Context);
        }
        close(Fd);
    }
    TavBench::RequireEvery(State, Checked, 2, "a pass's tag did not check");
    State.SetBytesProcessed(State.iterations() * FileBytes);
}

// Bytes in memory, read round and round: a source that never ends and never waits.
struct FRepeatingSource : FArchive
{
    std::vector<uint8_t>& Bytes;
    int64_t At = 0;
    // Far beyond the bytes: the reader never runs dry.
    int64_t Total = int64_t(1) << 50;
    explicit FRepeatingSource(std::vector<uint8_t>& In) : Bytes(In) { SetIsLoading(true); }
    int64_t GetPosition() override { return At; }
    int64_t GetTotalSize() override { return Total; }
    void SerializeBytes(void* Data, int64_t Length) override
    {
        if (At + Length > int64_t(Bytes.size()))
            At = 0;
        std::memcpy(Data, Bytes.data() + At, size_t(Length));
        At += Length;
    }
};

// Bytes numbered by the 16 KiB chunk they lie in (mod 256), so that each chunk taken shows which it is.
std::vector<uint8_t> NumberedChunks(size_t Count)
{
    std::vector<uint8_t> Out(Count);
    for (size_t Index = 0; Index < Count; ++Index)
        Out[Index] = uint8_t(Index / 16384);
    return Out;
}

// Whether a taken chunk is the Taken'th of a source of Chunks chunks, read round and round: both sides look at its
// ends.
bool IsChunk(const std::vector<uint8_t>& Chunk, int64_t Taken, int64_t Chunks)
{
    const uint8_t Want = uint8_t(Taken % Chunks);
    return Chunk.front() == Want && Chunk.back() == Want;
}

// What one read-task tick does once the reader has bytes: the buffered count and one 16 KiB chunk out of the
// ring, against copying the same chunk.
void Tav_ReadTick(benchmark::State& State)
{
    std::vector<uint8_t> Source = NumberedChunks(size_t(1) << 20);
    FRepeatingSource Archive(Source);
    FAsyncReader Reader(Archive, 65536, 0);
    std::vector<uint8_t> Chunk(16384);
    int64_t Ticks = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        while (Reader.GetBufferedByteCount() < 16384)
            std::this_thread::yield();
        Reader.SerializeBytes(Chunk.data(), 16384);
        benchmark::DoNotOptimize(Chunk.data());
        Right += IsChunk(Chunk, Ticks++, int64_t(Source.size() / 16384));
    }
    State.counters["ticks"] = double(Ticks);
    TavBench::RequireEvery(State, Right, 1, "a chunk is not the source's next one");
}

void Ref_ReadTick(benchmark::State& State)
{
    std::vector<uint8_t> Ring = NumberedChunks(65536);
    std::vector<uint8_t> Chunk(16384);
    size_t At = 0;
    int64_t Ticks = 0;
    int64_t Right = 0;
    for (auto _ : State)
    {
        std::memcpy(Chunk.data(), Ring.data() + At, 16384);
        At = (At + 16384) % 65536;
        benchmark::DoNotOptimize(Chunk.data());
        Right += IsChunk(Chunk, Ticks++, int64_t(Ring.size() / 16384));
    }
    TavBench::RequireEvery(State, Right, 1, "a chunk is not the ring's next one");
}

double ProcessCpuSeconds()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
}

// The process's processor time over 200 ms while a reader sits open on a full ring, against 200 ms with none.
void IdleReader(benchmark::State& State, bool bWithReader)
{
    std::vector<uint8_t> Source(1 << 20);
    FRepeatingSource Archive(Source);
    std::unique_ptr<FAsyncReader> Reader = bWithReader ? std::make_unique<FAsyncReader>(Archive, 65536, 0) : nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double Cpu = 0;
    int64_t Idle = 0;
    for (auto _ : State)
    {
        const double Before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Cpu = ProcessCpuSeconds() - Before;
        State.SetIterationTime(Cpu > 1e-6 ? Cpu : 1e-6);
        // The reader sat on a filled ring (its later fills are half rings) all along; without one, nothing ran.
        Idle += bWithReader ? Reader->GetBufferedByteCount() >= 65536 / 2 : Cpu < 0.2;
    }
    State.counters["cpu_ms_per_200ms"] = Cpu * 1e3;
    TavBench::RequireEvery(State, Idle, 1, "the reader's ring is not filled, or the idle process was busy");
}
void Tav_IdleReader(benchmark::State& State)
{
    IdleReader(State, true);
}
void Ref_IdleReader(benchmark::State& State)
{
    IdleReader(State, false);
}
} // namespace

BENCHMARK(Tav_WriteFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(TavBench::MinTime(0.5));
BENCHMARK(Ref_WriteFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(TavBench::MinTime(0.5));
// The same write against the least the writer's ring allows, for how far the library is from that bound.
BENCHMARK(Tav_WriteFile)
    ->Name("Tav_WriteFileThroughRing")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(TavBench::MinTime(0.5));
BENCHMARK(Ref_WriteFileThroughRing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(TavBench::MinTime(0.5));
BENCHMARK(Tav_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(TavBench::MinTime(0.5));
BENCHMARK(Ref_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(TavBench::MinTime(0.5));
BENCHMARK(Tav_ReadTick)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Ref_ReadTick)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Tav_IdleReader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(TavBench::Iterations(3));
BENCHMARK(Ref_IdleReader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(TavBench::Iterations(3));

int main(int Argc, char** Argv)
{
    // At most a tenth more time than the baseline's; the write through the ring is shown without a target.
    return TavBench::RunWithRatios(Argc, Argv, {{"WriteFile", 1.1}, {"ReadFile", 1.1}});
}
