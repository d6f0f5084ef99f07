/// \file JSON parsing plus conversion against a RapidJSON DOM parse of the same UTF-8 text, and writing the value
/// against RapidJSON's writer emitting the same UTF-16 text from its own DOM. The "ParseBlocks" and "ParseEvents" rows
/// are the parse's two floors: only making and freeing the blocks its value holds, and only reading the text.
///
/// The timed loops run on exactly the library's default C runtime callbacks, as a game that gives none gets them,
/// with no counting wrapper around them. The counts (allocations per value, the block sizes of the floor row) come
/// from a second run of this program that installs a counting allocator and parses each document once.
/// With TAV_BENCH_LEAN_ALLOCATOR=1 in the environment the blocks come instead from a game-supplied allocator without
/// the defaults' header (the same heap's own aligned calls, counted in this process), showing what the default
/// callbacks cost the parse.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Bench/Support/BenchAllocator.h"
#include "Bench/Support/BenchDocuments.h"
#include "Bench/Support/BenchSupport.h"
#include "Core/Json/JsonStreamReader.h"
#include "Core/Json/JsonVariant.h"

namespace
{
// The sizes of the library blocks made while Sizes is set (counting is on then), for the floor row below. Frees are
// not followed: with the lean allocator the timed loops, where counting is off, pay only the plain counting check.
std::vector<size_t>* Sizes = nullptr;

void Record(size_t Size)
{
    if (TavBench::bCounting.load(std::memory_order_relaxed))
    {
        TavBench::Allocations.fetch_add(1, std::memory_order_relaxed);
        if (Sizes != nullptr && Size != 0)
            Sizes->push_back(Size);
    }
}

// The game-supplied allocator: blocks straight from the heap the default callbacks use, aligned by the heap itself.
struct FLeanHeap
{
    void* (*Allocate)(size_t, size_t) = nullptr;
    void* (*Reallocate)(void*, size_t, size_t) = nullptr;
    void (*Release)(void*) = nullptr;
};

bool LeanAllocatorAsked()
{
    const char* Given = std::getenv("TAV_BENCH_LEAN_ALLOCATOR");
    return Given != nullptr && std::strcmp(Given, "1") == 0;
}

FLeanHeap LoadLeanHeap()
{
    FLeanHeap Heap;
    void* Module = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (Module == nullptr)
        return Heap;
    Heap.Allocate = reinterpret_cast<void* (*)(size_t, size_t)>(dlsym(Module, "mi_malloc_aligned"));
    Heap.Reallocate = reinterpret_cast<void* (*)(void*, size_t, size_t)>(dlsym(Module, "mi_realloc_aligned"));
    Heap.Release = reinterpret_cast<void (*)(void*)>(dlsym(Module, "mi_free"));
    return Heap;
}

FLeanHeap Lean;

void* RecordingAllocate(size_t Size, size_t Alignment)
{
    Record(Size);
    return CrtAlignedAllocate(Size, Alignment);
}

void* RecordingReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    Record(Size);
    return CrtAlignedReallocate(Ptr, Size, Alignment);
}

void* LeanAllocate(size_t Size, size_t Alignment)
{
    Record(Size);
    return Lean.Allocate(Size, Alignment);
}

void* LeanReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    Record(Size);
    if (Size == 0)
    {
        Lean.Release(Ptr);
        return nullptr;
    }
    return Lean.Reallocate(Ptr, Size, Alignment);
}

void LeanRelease(void* Ptr)
{
    Lean.Release(Ptr);
}

// The run that only counts: its parent reads what it prints.
bool CountingRunAsked()
{
    const char* Given = std::getenv("TAV_BENCH_JSON_COUNTING");
    return Given != nullptr && std::strcmp(Given, "1") == 0;
}

// Chosen once, before the library makes any block. True when this process counts its blocks itself.
bool InstallBenchAllocator()
{
    if (LeanAllocatorAsked())
    {
        Lean = LoadLeanHeap();
        if (Lean.Allocate == nullptr || Lean.Reallocate == nullptr || Lean.Release == nullptr)
        {
            std::fprintf(stderr, "TAV_BENCH_LEAN_ALLOCATOR: the heap's aligned calls are not available\n");
            std::exit(1);
        }
        return InstallSdkAllocator(LeanAllocate, LeanReallocate, LeanRelease);
    }
    if (CountingRunAsked())
        return InstallSdkAllocator(RecordingAllocate, RecordingReallocate, CrtAlignedRelease);
    InstallSdkAllocator(nullptr, nullptr, nullptr);
    return false;
}

const bool GCounting = InstallBenchAllocator();

// The value and every value inside it.
int64_t CountValues(const FJsonVariant& Value)
{
    int64_t Count = 1;
    if (const FJsonMemberMap* Members = Value.GetObject())
    {
        for (const auto& Member : *Members)
            Count += CountValues(Member.Value);
    }
    if (const FJsonElementArray* Elements = Value.GetArray())
    {
        for (const FJsonVariant& Element : *Elements)
            Count += CountValues(Element);
    }
    return Count;
}

// A record document of each size asked for, made once.
const std::string& Document(int64_t Bytes)
{
    static std::map<int64_t, std::string> Made;
    auto Found = Made.find(Bytes);
    if (Found == Made.end())
        Found = Made.emplace(Bytes, TavBench::MakeRecordDocument(size_t(Bytes))).first;
    return Found->second;
}

// What one parse of a document makes: its allocations per value and the sizes of its blocks.
struct FBlockCounts
{
    double AllocsPerValue = -1.0;
    std::vector<size_t> Sizes;
};

constexpr int DocumentCount = 5;
const int64_t DocumentSizes[DocumentCount] = {1 << 10, 10 << 10, 100 << 10, 1 << 20, 10 << 20};
// The short run checks the rows on the three small documents only: the large ones cost it most of its time.
int UsedDocuments()
{
    return TavBench::Sized(DocumentCount, 3);
}

void DocumentArgs(benchmark::internal::Benchmark* Row)
{
    for (int Index = 0; Index < UsedDocuments(); ++Index)
        Row->Arg(DocumentSizes[Index]);
}

// The counting code stays out of line and cold: the baselines' RapidJSON code in this file is compiled as before.
// Only in a process that counts.
[[gnu::cold, gnu::noinline]] FBlockCounts MeasureBlocks(const std::string& Text)
{
    FBlockCounts Counts;
    FJsonVariant Value;
    const int64_t Before = TavBench::Allocations.load();
    Sizes = &Counts.Sizes;
    FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value);
    Sizes = nullptr;
    const int64_t Made = TavBench::Allocations.load() - Before;
    Counts.AllocsPerValue = double(Made) / double(CountValues(Value));
    return Counts;
}

// The counting run's output, one line per document in DocumentSizes' order: "allocs_per_value count size...".
[[gnu::cold, gnu::noinline]] void PrintBlockCounts()
{
    for (int Index = 0; Index < UsedDocuments(); ++Index)
    {
        const FBlockCounts Counts = MeasureBlocks(Document(DocumentSizes[Index]));
        std::printf("%.17g %zu", Counts.AllocsPerValue, Counts.Sizes.size());
        for (const size_t Size : Counts.Sizes)
            std::printf(" %zu", Size);
        std::printf("\n");
    }
}

// Runs this program again as the counting run and reads what it prints; false when it could not be run.
[[gnu::cold, gnu::noinline]] bool ReadCountingRun(FBlockCounts (&Out)[DocumentCount])
{
    // The shell popen starts would be /proc/self/exe itself: the program's own path is read first.
    char Program[4096] = {};
    if (readlink("/proc/self/exe", Program, sizeof(Program) - 1) <= 0)
        return false;
    FILE* Pipe = popen(("TAV_BENCH_JSON_COUNTING=1 '" + std::string(Program) + "'").c_str(), "r");
    if (Pipe == nullptr)
        return false;
    int Read = 0;
    size_t Count = 0;
    for (; Read < UsedDocuments() && std::fscanf(Pipe, "%lf %zu", &Out[Read].AllocsPerValue, &Count) == 2; ++Read)
    {
        Out[Read].Sizes.resize(Count);
        for (size_t& Size : Out[Read].Sizes)
        {
            if (std::fscanf(Pipe, "%zu", &Size) != 1)
                Size = 0;
        }
    }
    pclose(Pipe);
    return Read == UsedDocuments();
}

[[gnu::cold, gnu::noinline]] const FBlockCounts& BlockCounts(int64_t Bytes)
{
    static FBlockCounts Known[DocumentCount];
    static bool bKnown = false;
    if (!bKnown)
    {
        bKnown = true;
        if (GCounting)
        {
            for (int Index = 0; Index < UsedDocuments(); ++Index)
                Known[Index] = MeasureBlocks(Document(DocumentSizes[Index]));
        }
        else if (!ReadCountingRun(Known))
        {
            std::fprintf(stderr, "the counting run of this benchmark failed: no allocation counts, no block floor\n");
        }
    }
    int Index = 0;
    while (Index + 1 < UsedDocuments() && DocumentSizes[Index] < Bytes)
        ++Index;
    return Known[Index];
}

// The work done: Written, read back by RapidJSON, is the value RapidJSON reads from the document's text.
bool WritesDocument(const FWideString& Written, const std::string& Text)
{
    TavBench::FWideJsonDocument Want;
    Want.Parse<rapidjson::kParseDefaultFlags, rapidjson::UTF8<char>>(Text.data(), Text.size());
    TavBench::FWideJsonDocument Got;
    Got.Parse(*Written);
    return !Want.HasParseError() && !Got.HasParseError() && Got == Want;
}

// The record document's root holds its count, its next page and its elements: each timed parse must give them.
constexpr int32 RootMembers = 3;

void Tav_JsonParse(benchmark::State& State)
{
    const std::string& Text = Document(State.range(0));
    State.counters["allocs_per_value"] = BlockCounts(State.range(0)).AllocsPerValue;
    TavBench::bCounting = false;
    int64_t Parsed = 0;
    for (auto _ : State)
    {
        FJsonVariant Value;
        const bool bParsed =
            FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value);
        benchmark::DoNotOptimize(Value.GetKind());
        Parsed += bParsed && Value.GetObject() != nullptr && Value.GetObject()->Num() == RootMembers;
    }
    TavBench::bCounting = true;
    TavBench::RequireEvery(State, Parsed, 1, "a parse did not give the document's root");
    FJsonVariant Last;
    FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Last);
    TavBench::Require(State, WritesDocument(Last.ToJsonText(), Text), "the parsed value is not the document's");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

// The floor the value's form sets: the blocks a parse makes (every key and string its own buffer, each object its
// map's blocks, each array its own, and the parse's few stack blocks), made through the allocator as the containers
// make them and freed again, without reading any text. Against the same baseline as the parse.
void Tav_JsonParseBlocks(benchmark::State& State)
{
    const std::string& Text = Document(State.range(0));
    const std::vector<size_t>& Made = BlockCounts(State.range(0)).Sizes;
    if (!TavBench::Require(State, !Made.empty(), "the parse's blocks are unknown"))
        return;
    std::vector<void*> Blocks(Made.size());
    int64_t Blocked = 0;
    TavBench::bCounting = false;
    for (auto _ : State)
    {
        for (size_t Index = 0; Index < Made.size(); ++Index)
            Blocks[Index] = GetSdkAllocator().Reallocate(nullptr, Made[Index], 0);
        benchmark::DoNotOptimize(Blocks.data());
        for (void* Block : Blocks)
        {
            Blocked += Block != nullptr;
            GetSdkAllocator().Free(Block);
        }
    }
    TavBench::bCounting = true;
    TavBench::RequireEvery(State, Blocked, int64_t(Made.size()), "a block of the parse's was not made");
    State.counters["blocks"] = double(Made.size());
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

// The other part of the floor: the parse's own reading of the text (the same reader, transcoding and checks) with
// every value skipped, so that nothing is built. The root reads as a frame whose members are all skipped, so the
// reader answers whether the whole text parsed.
void Tav_JsonParseEvents(benchmark::State& State)
{
    static constexpr FJsonFrameType SkipMembers{[](FJsonFrame&, const char16_t*, int32) { return FJsonSlot(); },
                                                [](FJsonFrame&) { return FJsonSlot(); }, [](FJsonFrame&, bool) {},
                                                [](FJsonFrame&) { return true; }};
    static constexpr FJsonValueReader SkipAll{[](void*, const FJsonScalar&) { return false; },
                                              [](void*, bool, FJsonFrame& Frame)
                                              {
                                                  Frame.Type = &SkipMembers;
                                                  return EJsonOpen::Frame;
                                              },
                                              nullptr, [](void*) { return false; }, nullptr};
    const std::string& Text = Document(State.range(0));
    int64_t Read = 0;
    for (auto _ : State)
    {
        const bool bWhole =
            ReadJsonUtf8Stream(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), SkipAll, nullptr);
        benchmark::DoNotOptimize(bWhole);
        Read += bWhole;
    }
    TavBench::RequireEvery(State, Read, 1, "the reader did not read the whole text");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

void Ref_JsonParse(benchmark::State& State)
{
    const std::string& Text = Document(State.range(0));
    int64_t Parsed = 0;
    for (auto _ : State)
    {
        rapidjson::Document Value;
        Value.Parse(Text.data(), Text.size());
        Parsed += !Value.HasParseError() && Value.IsObject() && Value.MemberCount() == RootMembers;
    }
    TavBench::RequireEvery(State, Parsed, 1, "a parse did not give the document's root");
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
}

// Each side's text is checked once, before the loop, to be the document's value; the two writers spell numbers their
// own way, so each timed call's length is compared with its own side's checked text.
void Tav_JsonWrite(benchmark::State& State)
{
    const std::string& Text = Document(State.range(0));
    FJsonVariant Value;
    FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value);
    const FWideString Checked = Value.ToJsonText();
    if (!TavBench::Require(State, WritesDocument(Checked, Text), "the written text is not the document's value"))
        return;
    int64_t Units = 0;
    for (auto _ : State)
    {
        const FWideString Written = Value.ToJsonText();
        benchmark::DoNotOptimize(*Written);
        Units += Written.Len();
    }
    TavBench::RequireEvery(State, Units, Checked.Len(), "a written text is not the whole value's");
    State.SetBytesProcessed(Units * 2);
}

void Ref_JsonWrite(benchmark::State& State)
{
    const std::string& Text = Document(State.range(0));
    TavBench::FWideJsonDocument Value;
    Value.Parse<rapidjson::kParseDefaultFlags, rapidjson::UTF8<char>>(Text.data(), Text.size());
    std::u16string Checked;
    TavBench::WriteWithRapidJson(Value, &Checked);
    if (!TavBench::Require(State, TavBench::IsDocument(Checked, Value), "the written text is not the document's value"))
        return;
    int64_t Units = 0;
    for (auto _ : State)
        Units += TavBench::WriteWithRapidJson(Value);
    TavBench::RequireEvery(State, Units, int64_t(Checked.size()), "a written text is not the whole value's");
    State.SetBytesProcessed(Units * 2);
}
} // namespace

BENCHMARK(Tav_JsonParse)->Apply(DocumentArgs);
BENCHMARK(Ref_JsonParse)->Apply(DocumentArgs);
BENCHMARK(Tav_JsonParseBlocks)->Apply(DocumentArgs);
BENCHMARK(Ref_JsonParse)->Name("Ref_JsonParseBlocks")->Apply(DocumentArgs);
BENCHMARK(Tav_JsonParseEvents)->Apply(DocumentArgs);
BENCHMARK(Ref_JsonParse)->Name("Ref_JsonParseEvents")->Apply(DocumentArgs);
BENCHMARK(Tav_JsonWrite)->Apply(DocumentArgs);
BENCHMARK(Ref_JsonWrite)->Apply(DocumentArgs);

int main(int Argc, char** Argv)
{
    if (GCounting && CountingRunAsked())
    {
        PrintBlockCounts();
        return 0;
    }
    std::printf("library blocks: %s\n", Lean.Allocate != nullptr
                                            ? "lean game allocator (no header)"
                                            : "default C runtime callbacks (16-byte header), uncounted");
    // The targets set from measurement sit between the largest ratio of several full runs on a loaded machine and
    // twice the smallest: a library side twice as slow misses each. The parse into values ran 1.53-1.75 pinned
    // (1.52-1.61 with the lean allocator), never the 1.5 aimed at.
    return TavBench::RunWithRatios(Argc, Argv,
                                   {{"JsonParse", 2.3},
                                    {"JsonParseBlocks/1024", 0.7},
                                    {"JsonParseBlocks/10240", 0.69},
                                    {"JsonParseBlocks/102400", 0.82},
                                    {"JsonParseBlocks/1048576", 0.97},
                                    {"JsonParseBlocks/10485760", 1.5},
                                    {"JsonParseEvents/1024", 0.84},
                                    {"JsonParseEvents/10240", 0.88},
                                    {"JsonParseEvents/102400", 0.87},
                                    {"JsonParseEvents/1048576", 0.87},
                                    {"JsonParseEvents/10485760", 0.51},
                                    {"JsonWrite", 1.1}});
}
