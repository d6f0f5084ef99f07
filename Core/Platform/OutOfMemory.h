/// \file Out-of-memory reporting and the per-thread memory stack with its marks and chunk release.
#pragma once

#include "Core/Containers/MultiDelegate.h"
#include "Core/Base/CoreTypes.h"

#include <cstddef>

// Set by the first out-of-memory report and never cleared; written without a lock (only the first report goes past
// the Handling test). The error device copies the first three fields into the crash-context record.
struct FOutOfMemoryState
{
    bool Handling = false;
    uint64 FailedSize = 0;
    uint32 FailedAlignment = 0;
    void* BackupPool = nullptr; // never reserved by this library
};

class FPlatformMemory
{
public:
    static FOutOfMemoryState& GetOutOfMemoryState();
    // Broadcast once, by the first report, on the reporting thread. Made on first use.
    static TMultiDelegate<void()>& OnOutOfMemory();
    // Records the failed request; the first call also logs the memory statistics at Warning in LogMemory and
    // reports "Ran out of memory allocating %llu bytes with alignment %u" as a fatal error (which requests a forced
    // exit). The process is not ended here: the caller gets control back and must fail its request.
    static void OnOutOfMemory(uint64 Size, uint32 Alignment);
};

// A chunk of a memory stack: a 16-byte header, then DataSize bytes.
struct FMemoryStackChunk
{
    FMemoryStackChunk* Below;
    int32 DataSize;
    int32 Padding;

    uint8* Data() { return reinterpret_cast<uint8*>(this + 1); }
};
static_assert(sizeof(FMemoryStackChunk) == 16, "a chunk header is 16 bytes");

struct FMemoryMark;

// A bump allocator of one thread (Get makes it on first use and frees its chunks when the thread ends). Memory is
// given back only by releasing marks; only its own thread touches it. Whole pages (64 KiB with the header) come
// from and go back to the free-page pool; larger chunks come from the library allocator.
class FMemoryStack
{
public:
    static constexpr int32 PageDataSize = 65536 - int32(sizeof(FMemoryStackChunk));

    static FMemoryStack& Get();

    FMemoryStack() = default;
    FMemoryStack(const FMemoryStack&) = delete;
    FMemoryStack& operator=(const FMemoryStack&) = delete;
    ~FMemoryStack();

    // Alignment a power of two (0 means 8). Null only when no chunk can be had; Size is capped below 2 GiB.
    void* Push(size_t Size, uint32 Alignment = 0);

    uint8* Top = nullptr;
    uint8* End = nullptr;
    FMemoryStackChunk* TopChunk = nullptr;
    FMemoryMark* TopMark = nullptr;
    int32 NumMarks = 0;
};

class FMemoryStackChunks
{
public:
    // Unlinks chunks down to NewTop (pages to the free-page pool, other chunks to the allocator), then points
    // Top and End at NewTop's data (or null).
    static void FreeChunks(FMemoryStack& Stack, FMemoryStackChunk* NewTop);
};

// Saves the stack's position; releasing it (or destruction) frees everything pushed since. Marks nest LIFO.
struct FMemoryMark
{
    explicit FMemoryMark(FMemoryStack& InStack);
    ~FMemoryMark() { Release(); }
    FMemoryMark(const FMemoryMark&) = delete;
    FMemoryMark& operator=(const FMemoryMark&) = delete;
    void Release();

    FMemoryStack& Stack;
    uint8* SavedTop;
    FMemoryStackChunk* SavedChunk;
    FMemoryMark* SavedMark;
    bool bReleased = false;
};
