/// \file The per-thread memory stack with its marks and chunk release, and the pool of free pages behind it.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Memory/LockFree.h"

#include <cstddef>

// The pool into which the memory stacks return their whole 64 KiB pages for reuse: page pointers on a lock-free
// stack, shared by every thread; pages pushed here are never released.
TLockFreeStack& GetFreePagePool();
inline constexpr int32 FreePageBytes = 65536;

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
