/// \file The memory stack's chunks and marks, and the free-page pool.
#include "Core/Memory/MemoryStack.h"

#include "Core/Memory/SdkAllocator.h"

#include <cstdlib>
#include <new>

// Serves allocations by moving a pointer through a chain of chunks, with one stack for each
// thread. Page-sized chunks are recycled through the lock-free pool shared by the threads, while
// larger ones go back to the allocator. Marks save a position and must be released in the reverse
// order of their creation.
TLockFreeStack& GetFreePagePool()
{
    static constinit TLockFreeStack Pool;
    return Pool;
}

FMemoryStack& FMemoryStack::Get()
{
    thread_local FMemoryStack Stack;
    return Stack;
}

FMemoryStack::~FMemoryStack()
{
    FMemoryStackChunks::FreeChunks(*this, nullptr);
}

void* FMemoryStack::Push(size_t Size, uint32 Alignment)
{
    if (Alignment == 0)
        Alignment = 8;
    // The limits keep Needed within the int32 DataSize: 0x7FFF0000 plus the largest alignment,
    // 32768, is 0x7FFF8000.
    if (Size > size_t(0x7FFF0000) || (Alignment & (Alignment - 1)) != 0 || Alignment > 65536 / 2)
        return nullptr;
    auto Fit = [&](uint8* At) -> uint8*
    {
        if (At == nullptr)
            return nullptr;
        uint8* Aligned =
            reinterpret_cast<uint8*>((reinterpret_cast<uintptr_t>(At) + Alignment - 1) & ~uintptr_t(Alignment - 1));
        // Rounding up can pass End, so the order is checked before the difference is converted to
        // an unsigned size.
        return Aligned <= End && size_t(End - Aligned) >= Size ? Aligned : nullptr;
    };
    uint8* Aligned = Fit(Top);
    if (Aligned == nullptr)
    {
        // A whole Alignment of slack covers the worst padding, so the second Fit succeeds in the
        // new chunk.
        const size_t Needed = Size + Alignment;
        FMemoryStackChunk* Chunk = nullptr;
        // An exact fit takes a page, so a larger chunk never has a DataSize equal to PageDataSize,
        // which is how FreeChunks tells them apart.
        if (Needed <= size_t(PageDataSize))
        {
            Chunk = static_cast<FMemoryStackChunk*>(GetFreePagePool().PopPointer());
            if (Chunk == nullptr)
                Chunk = static_cast<FMemoryStackChunk*>(GetSdkAllocator().Allocate(FreePageBytes, 16));
            if (Chunk == nullptr)
                return nullptr;
            Chunk->DataSize = PageDataSize;
        }
        else
        {
            Chunk = static_cast<FMemoryStackChunk*>(GetSdkAllocator().Allocate(sizeof(FMemoryStackChunk) + Needed, 16));
            if (Chunk == nullptr)
                return nullptr;
            Chunk->DataSize = int32(Needed);
        }
        Chunk->Below = TopChunk;
        TopChunk = Chunk;
        Top = Chunk->Data();
        End = Top + Chunk->DataSize;
        Aligned = Fit(Top);
    }
    Top = Aligned + Size;
    return Aligned;
}

void FMemoryStackChunks::FreeChunks(FMemoryStack& Stack, FMemoryStackChunk* NewTop)
{
    while (Stack.TopChunk != NewTop && Stack.TopChunk != nullptr)
    {
        FMemoryStackChunk* Chunk = Stack.TopChunk;
        // Read before the chunk is given away, since another thread may reuse a pooled page at
        // once.
        Stack.TopChunk = Chunk->Below;
        if (Chunk->DataSize == FMemoryStack::PageDataSize)
            GetFreePagePool().PushPointer(Chunk);
        else
            GetSdkAllocator().Free(Chunk);
    }
    Stack.Top = nullptr;
    Stack.End = nullptr;
    if (NewTop != nullptr)
    {
        // Top is provisional here and Release replaces it with the saved position; End is not
        // saved in a mark and must be rebuilt.
        Stack.Top = NewTop->Data();
        Stack.End = Stack.Top + NewTop->DataSize;
    }
}

FMemoryMark::FMemoryMark(FMemoryStack& InStack)
    : Stack(InStack), SavedTop(InStack.Top), SavedChunk(InStack.TopChunk), SavedMark(InStack.TopMark)
{
    ++Stack.NumMarks;
    Stack.TopMark = this;
}

void FMemoryMark::Release()
{
    if (bReleased)
        return;
    bReleased = true;
    --Stack.NumMarks;
    // If no chunk was added since the mark, End still fits and moving Top back is enough.
    if (Stack.TopChunk != SavedChunk)
        FMemoryStackChunks::FreeChunks(Stack, SavedChunk);
    Stack.Top = SavedTop;
    Stack.TopMark = SavedMark;
}
