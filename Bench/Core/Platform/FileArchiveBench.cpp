/// \file Sequential file reads and writes through the file archives against fread and fwrite of the same chunk
/// sizes (target: within 1.2x of the C library). Each timed write is checked by the size of the file it left, on both
/// sides.
#include "Core/Platform/FileService.h"
#include "Core/Serialization/Archive.h"

#include <benchmark/benchmark.h>

#include "Bench/Support/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int64_t FileBytes = 8 << 20;

// Plain storage for the exit handler: a static std::string is destroyed before a handler registered while it was
// being made runs, and the file would stay behind.
char FileToRemove[64];

const std::string& BenchFile()
{
    static const std::string Path = []
    {
        char Template[] = "/tmp/tav_archive_bench_XXXXXX";
        const int Descriptor = mkstemp(Template);
        std::vector<char> Bytes(size_t(FileBytes), 'b');
        (void)!write(Descriptor, Bytes.data(), Bytes.size());
        close(Descriptor);
        std::memcpy(FileToRemove, Template, sizeof(Template));
        std::atexit([] { unlink(FileToRemove); });
        return std::string(Template);
    }();
    return Path;
}

FWideString Wide(const std::string& Text)
{
    FWideString Out;
    for (char C : Text)
        Out.AppendChar(char16_t(C));
    return Out;
}

void ArchiveRead(benchmark::State& State)
{
    const int64_t Chunk = State.range(0);
    const FWideString Path = Wide(BenchFile());
    std::vector<uint8_t> Buffer(static_cast<size_t>(Chunk));
    int64_t Read = 0;
    for (auto _ : State)
    {
        std::unique_ptr<FArchive> Reader = FFileService::Get().CreateFileReader(Path);
        for (int64_t Done = 0; Done < FileBytes; Done += Chunk)
            Reader->SerializeBytes(Buffer.data(), Chunk);
        benchmark::DoNotOptimize(Buffer.data());
        Read += !Reader->IsError() && Buffer[size_t(Chunk) - 1] == 'b' ? Reader->GetPosition() : 0;
    }
    TavBench::RequireEvery(State, Read, FileBytes, "a read did not read the file whole");
    State.SetBytesProcessed(State.iterations() * FileBytes);
}

void FreadRead(benchmark::State& State)
{
    const int64_t Chunk = State.range(0);
    std::vector<uint8_t> Buffer(static_cast<size_t>(Chunk));
    int64_t Read = 0;
    for (auto _ : State)
    {
        FILE* File = std::fopen(BenchFile().c_str(), "rb");
        for (int64_t Done = 0; Done < FileBytes; Done += Chunk)
            Read += int64_t(std::fread(Buffer.data(), 1, size_t(Chunk), File));
        std::fclose(File);
    }
    TavBench::RequireEvery(State, Read, FileBytes, "a read did not read the file whole");
    State.SetBytesProcessed(State.iterations() * FileBytes);
}

std::string WritePath()
{
    return BenchFile() + ".out";
}

int64_t WrittenBytes()
{
    struct stat Status
    {
    };
    return stat(WritePath().c_str(), &Status) == 0 ? int64_t(Status.st_size) : -1;
}

void ArchiveWrite(benchmark::State& State)
{
    const int64_t Chunk = State.range(0);
    const FWideString Path = Wide(WritePath());
    std::vector<uint8_t> Buffer(size_t(Chunk), 'w');
    int64_t Written = 0;
    for (auto _ : State)
    {
        std::unique_ptr<FArchive> Writer = FFileService::Get().CreateFileWriter(Path);
        for (int64_t Done = 0; Done < FileBytes; Done += Chunk)
            Writer->SerializeBytes(Buffer.data(), Chunk);
        Written += Writer->Close() && WrittenBytes() == FileBytes;
    }
    TavBench::RequireEvery(State, Written, 1, "a file was not written whole");
    unlink(WritePath().c_str());
    State.SetBytesProcessed(State.iterations() * FileBytes);
}

void FwriteWrite(benchmark::State& State)
{
    const int64_t Chunk = State.range(0);
    std::vector<uint8_t> Buffer(size_t(Chunk), 'w');
    int64_t Written = 0;
    for (auto _ : State)
    {
        FILE* File = std::fopen(WritePath().c_str(), "wb");
        for (int64_t Done = 0; Done < FileBytes; Done += Chunk)
            std::fwrite(Buffer.data(), 1, size_t(Chunk), File);
        Written += std::fclose(File) == 0 && WrittenBytes() == FileBytes;
    }
    TavBench::RequireEvery(State, Written, 1, "a file was not written whole");
    unlink(WritePath().c_str());
    State.SetBytesProcessed(State.iterations() * FileBytes);
}
} // namespace

BENCHMARK(ArchiveRead)->Name("Tav_Read")->Arg(16)->Arg(512)->Arg(4096)->Arg(65536);
BENCHMARK(FreadRead)->Name("Ref_Read")->Arg(16)->Arg(512)->Arg(4096)->Arg(65536);
BENCHMARK(ArchiveWrite)->Name("Tav_Write")->Arg(16)->Arg(512)->Arg(4096)->Arg(65536);
BENCHMARK(FwriteWrite)->Name("Ref_Write")->Arg(16)->Arg(512)->Arg(4096)->Arg(65536);

// Library benchmarks are named "Tav_<Name>", their baselines "Ref_<Name>"; the ratios print after the table.
int main(int Argc, char** Argv)
{
    // Each target sits between the largest ratio of several full runs on a loaded machine and twice the smallest,
    // with room to spare on both sides: a library side twice as slow misses it.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"Read/16", 0.85},
                                    {"Read/512", 3.9},
                                    {"Read/4096", 1.4},
                                    {"Read/65536", 1.4},
                                    {"Write/16", 0.9},
                                    {"Write/512", 1.4},
                                    {"Write/4096", 1.4},
                                    {"Write/65536", 0.82}});
}
