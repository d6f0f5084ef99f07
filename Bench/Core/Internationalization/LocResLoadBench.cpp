/// \file Loading a 100,000-key LocRes file: version 3 (stored key hashes trusted) against the same file as version
/// 2 (hashes recomputed) and against a plain reader filling std::unordered_map<std::u16string, std::u16string>, with
/// the library's allocations per key.
#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Internationalization/KeyText.h"
#include "Core/Internationalization/LocResources.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
// Writes the same generated keys to two temporary files, times the library loading each, and times
// a hand-written stdio reader as the baseline. MakeLocRes fixes the byte layout, so FPlainReader
// and Ref_LoadV3 must change in step with it. The file paths are function-local statics: the first
// call writes the file, later calls reuse it, and main deletes both after the run. The allocator
// is installed by this initializer, before main, and LoadWithLibrary reads its counter around each
// load.
[[maybe_unused]] const bool GCounting = TavBench::InstallCountingAllocator();

constexpr int NamespaceCount = 100;
constexpr int KeysPerNamespace = 1000;
constexpr int KeyCount = NamespaceCount * KeysPerNamespace;

void PutU32(std::string& Out, uint32_t Value)
{
    Out.append(reinterpret_cast<const char*>(&Value), 4);
}

// The stored length counts the terminating zero: "Namespace_7" has 11 characters, so 12 is
// written, then 12 bytes. FPlainReader::String undoes exactly this.
void PutString(std::string& Out, const std::string& Text)
{
    PutU32(Out, uint32_t(Text.size() + 1));
    Out += Text;
    Out.push_back('\0');
}

// Widens byte by byte, which is right only for ASCII; the generated names and the temporary paths
// are all ASCII.
std::u16string Wide(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

// One file of the benchmark's keys; Version 3 stores the real key hashes, version 2 zeros (recomputed on load).
std::string MakeLocRes(uint8_t Version)
{
    // Keys and texts grow in separate buffers because the header needs the text array's offset,
    // known only once Body is complete.
    std::string Body;
    PutU32(Body, KeyCount);
    PutU32(Body, NamespaceCount);
    std::string Array;
    PutU32(Array, KeyCount);
    for (int Namespace = 0; Namespace < NamespaceCount; ++Namespace)
    {
        const std::string Name = "Namespace_" + std::to_string(Namespace);
        PutU32(Body, Version == 3 ? HashKeyText(Wide(Name).c_str(), int32(Name.size())) : 0);
        PutString(Body, Name);
        PutU32(Body, KeysPerNamespace);
        for (int Key = 0; Key < KeysPerNamespace; ++Key)
        {
            const std::string KeyName = "Menu.Item." + std::to_string(Key) + ".Label";
            PutU32(Body, Version == 3 ? HashKeyText(Wide(KeyName).c_str(), int32(KeyName.size())) : 0);
            PutString(Body, KeyName);
            PutU32(Body, 0x12345678u);
            // Index of the key's text in Array. Namespace 3, key 7 gives 3007, which matches
            // because this same loop appends the texts in that order.
            PutU32(Body, uint32_t(Namespace * KeysPerNamespace + Key));
            PutString(Array, "Translated text number " + std::to_string(Namespace * KeysPerNamespace + Key));
            PutU32(Array, 1);
        }
    }
    std::string File(reinterpret_cast<const char*>(LocResMagic), 16);
    File.push_back(char(Version));
    // File holds 17 bytes here (16 of magic, 1 of version); the 8 added are the offset field
    // itself, so Array starts at 25 + Body.size().
    const int64_t Offset = int64_t(File.size() + 8 + Body.size());
    File.append(reinterpret_cast<const char*>(&Offset), 8);
    return File + Body + Array;
}

std::string WriteTemp(const std::string& Bytes, const char* Name)
{
    // The process id keeps simultaneous runs from overwriting each other's files.
    const std::string Path = std::string("/tmp/tav_bench_") + std::to_string(getpid()) + "_" + Name;
    FILE* File = std::fopen(Path.c_str(), "wb");
    std::fwrite(Bytes.data(), 1, Bytes.size(), File);
    std::fclose(File);
    return Path;
}

const std::string& FileV3()
{
    static const std::string Path = WriteTemp(MakeLocRes(3), "v3.locres");
    return Path;
}

const std::string& FileV2()
{
    static const std::string Path = WriteTemp(MakeLocRes(2), "v2.locres");
    return Path;
}

void LoadWithLibrary(benchmark::State& State, const std::string& Path)
{
    const FWideString WidePath(int32(Path.size()), Wide(Path).c_str());
    int64_t Allocations = 0;
    int64_t Keys = 0;
    for (auto _ : State)
    {
        FLocResTable Table;
        // Read after Table is constructed, so only allocations made during the load are counted.
        const int64_t Before = TavBench::Allocations.load();
        const bool bLoaded = LoadLocResFile(Table, WidePath, 0);
        Allocations += TavBench::Allocations.load() - Before;
        benchmark::DoNotOptimize(Table);
        // A failed load adds nothing, so the total falls short of KeyCount per iteration and the
        // check below catches it.
        Keys += bLoaded ? Table.Num() : 0;
    }
    TavBench::RequireEvery(State, Keys, KeyCount, "a table does not hold every key");
    // Averaged over iterations as well as keys: 200,000 allocations in 2 iterations give 1.0. The
    // fallback to 1 avoids dividing by zero when no iteration ran.
    State.counters["allocs_per_key"] =
        double(Allocations) / double(KeyCount) / double(State.iterations() > 0 ? State.iterations() : 1);
}

void Tav_LoadV3(benchmark::State& State)
{
    LoadWithLibrary(State, FileV3());
}

void Tav_LoadV2(benchmark::State& State)
{
    LoadWithLibrary(State, FileV2());
}

// The baseline: the same version 3 file read whole with stdio, keys as "namespace/key" in a standard map.
struct FPlainReader
{
    // Held by reference, so the string must outlive the reader and stay unmodified.
    const std::string& Bytes;
    size_t At = 0;
    uint32_t U32()
    {
        uint32_t Value = 0;
        std::memcpy(&Value, Bytes.data() + At, 4);
        At += 4;
        return Value;
    }
    std::u16string String()
    {
        const uint32_t Length = U32();
        // Drops the terminator from the text, while At still moves past it. Length must be at
        // least 1, which PutString guarantees.
        std::u16string Out(Bytes.begin() + long(At), Bytes.begin() + long(At + Length - 1));
        At += Length;
        return Out;
    }
};

void Ref_LoadV3(benchmark::State& State)
{
    int64_t Keys = 0;
    for (auto _ : State)
    {
        FILE* File = std::fopen(FileV3().c_str(), "rb");
        std::string Bytes;
        char Chunk[65536];
        for (size_t Read; (Read = std::fread(Chunk, 1, sizeof(Chunk), File)) > 0;)
            Bytes.append(Chunk, Read);
        std::fclose(File);
        // Starts past the magic and version, at the offset field.
        FPlainReader Reader{Bytes, 17};
        int64_t Offset = 0;
        std::memcpy(&Offset, Bytes.data() + Reader.At, 8);
        Reader.At += 8;
        FPlainReader ArrayReader{Bytes, size_t(Offset)};
        // A second cursor reads all texts first, so the key pass can pick them by index.
        std::vector<std::u16string> Strings(ArrayReader.U32());
        for (std::u16string& Text : Strings)
        {
            Text = ArrayReader.String();
            ArrayReader.U32();
        }
        std::unordered_map<std::u16string, std::u16string> Table;
        Table.reserve(Reader.U32());
        const uint32_t Namespaces = Reader.U32();
        for (uint32_t Namespace = 0; Namespace < Namespaces; ++Namespace)
        {
            Reader.U32();
            const std::u16string Name = Reader.String();
            // Hides the outer Keys tally inside this loop; the addition after the loop uses the
            // outer one.
            const uint32_t Keys = Reader.U32();
            for (uint32_t Key = 0; Key < Keys; ++Key)
            {
                Reader.U32();
                std::u16string Id = Name + u"/" + Reader.String();
                Reader.U32();
                // Moving the text out is fine because each index occurs once in the file.
                Table.emplace(std::move(Id), std::move(Strings[Reader.U32()]));
            }
        }
        benchmark::DoNotOptimize(Table);
        Keys += int64_t(Table.size());
    }
    TavBench::RequireEvery(State, Keys, KeyCount, "a table does not hold every key");
}

// Reads the version 3 file again, giving LoadV2 a baseline under its own name.
void Ref_LoadV2(benchmark::State& State)
{
    Ref_LoadV3(State);
}
} // namespace

BENCHMARK(Tav_LoadV3)->Unit(benchmark::kMillisecond);
BENCHMARK(Tav_LoadV2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_LoadV3)->Unit(benchmark::kMillisecond);
BENCHMARK(Ref_LoadV2)->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each.
    const int Result = TavBench::RunWithRatios(Argc, Argv, {{"LoadV3", 0.58}, {"LoadV2", 0.65}});
    // If a filter skipped a file's benchmarks, this call creates the file and then removes it.
    std::remove(FileV3().c_str());
    std::remove(FileV2().c_str());
    return Result;
}
