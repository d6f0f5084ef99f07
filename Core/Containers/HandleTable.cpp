/// \file The live-handle tables' slow paths: adding and freeing slots, the family tags.
#include "Core/Containers/HandleTable.h"

#include <cstdlib>
#include <new>

namespace
{
// Tag 0 is no family's, so a zeroed or small value is nobody's handle.
constexpr uint32 HandleTableTagCount = 256;
std::atomic<FHandleTable*> GHandleTablesByTag[HandleTableTagCount] = {};
std::atomic<uint32> GHandleTableNextTag{1};
} // namespace

uint32 FHandleTable::AssignTag()
{
    uint32 Tag = FamilyTag.load(std::memory_order_relaxed);
    if (Tag != 0)
        return Tag;
    Tag = GHandleTableNextTag.fetch_add(1, std::memory_order_relaxed);
    if (Tag >= HandleTableTagCount)
        return 0;
    GHandleTablesByTag[Tag].store(this, std::memory_order_release);
    FamilyTag.store(Tag, std::memory_order_release);
    return Tag;
}

uint64 FHandleTable::Add(void* Object, FRefController* Controller)
{
    // Before the lock, which a forked child may find held for good.
    if (bWithdrawn.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard Guard(Lock);
    const uint32 Tag = AssignTag();
    if (Tag == 0)
        return 0;
    uint32 Index;
    if (FreeHead != 0)
    {
        Index = FreeHead - 1;
        FreeHead = Chunks[Index >> ChunkBits].load(std::memory_order_relaxed)[Index & (ChunkSlots - 1)].NextFree;
    }
    else
    {
        if (Used == ChunkCount * ChunkSlots)
            return 0;
        Index = Used;
        std::atomic<FSlot*>& Chunk = Chunks[Index >> ChunkBits];
        if (Chunk.load(std::memory_order_relaxed) == nullptr)
        {
            // Chunks stay for the process, past the library's allocator (a stale handle may be looked up at any
            // time), so they come from the C heap.
            void* Block = std::calloc(ChunkSlots, sizeof(FSlot));
            if (Block == nullptr)
                return 0;
            FSlot* Made = static_cast<FSlot*>(Block);
            for (uint32 Each = 0; Each < ChunkSlots; ++Each)
                ::new (Made + Each) FSlot;
            Chunk.store(Made, std::memory_order_release);
        }
        ++Used;
    }
    FSlot& Slot = Chunks[Index >> ChunkBits].load(std::memory_order_relaxed)[Index & (ChunkSlots - 1)];
    Slot.Object.store(Object, std::memory_order_relaxed);
    Slot.Controller = Controller;
    const uint32 Generation = Slot.Generation.load(std::memory_order_relaxed) + 1;
    Slot.Generation.store(Generation, std::memory_order_release);
    return (uint64(Generation) << 32) | (uint64(Tag) << IndexBits) | Index;
}

bool FHandleTable::Remove(uint64 Handle, FRefController** OutController)
{
    if (bWithdrawn.load(std::memory_order_relaxed))
        return false;
    std::lock_guard Guard(Lock);
    if (Find(Handle) == nullptr)
        return false;
    const uint32 Index = uint32(Handle) & ((1u << IndexBits) - 1);
    FSlot& Slot = Chunks[Index >> ChunkBits].load(std::memory_order_relaxed)[Index & (ChunkSlots - 1)];
    Slot.Generation.store(Slot.Generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    Slot.Object.store(nullptr, std::memory_order_relaxed);
    if (OutController)
        *OutController = Slot.Controller;
    Slot.Controller = nullptr;
    Slot.NextFree = FreeHead;
    FreeHead = Index + 1;
    return true;
}

void* FHandleTable::FindAndReference(uint64 Handle, FRefController** OutController)
{
    *OutController = nullptr;
    if (bWithdrawn.load(std::memory_order_relaxed))
        return nullptr;
    std::lock_guard Guard(Lock);
    void* Object = Find(Handle);
    if (Object == nullptr)
        return nullptr;
    const uint32 Index = uint32(Handle) & ((1u << IndexBits) - 1);
    FRefController* Controller =
        Chunks[Index >> ChunkBits].load(std::memory_order_relaxed)[Index & (ChunkSlots - 1)].Controller;
    if (Controller != nullptr)
        Controller->AddShared<ESharedPointerMode::Atomic>();
    *OutController = Controller;
    return Object;
}

FHandleTable* FHandleTable::OfHandle(uint64 Handle)
{
    return GHandleTablesByTag[(Handle >> IndexBits) & 0xFFu].load(std::memory_order_acquire);
}

uint64 FHandleTable::FindAnyLive()
{
    if (bWithdrawn.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard Guard(Lock);
    const uint32 Tag = FamilyTag.load(std::memory_order_relaxed);
    for (uint32 Index = 0; Index < Used; ++Index)
    {
        const FSlot& Slot = Chunks[Index >> ChunkBits].load(std::memory_order_relaxed)[Index & (ChunkSlots - 1)];
        const uint32 Generation = Slot.Generation.load(std::memory_order_relaxed);
        if (Slot.Object.load(std::memory_order_relaxed) != nullptr && (Generation & 1u) != 0)
            return (uint64(Generation) << 32) | (uint64(Tag) << IndexBits) | Index;
    }
    return 0;
}

void FHandleTable::FreeAllChunks()
{
    for (uint32 Tag = 1; Tag < HandleTableTagCount; ++Tag)
    {
        FHandleTable* Table = GHandleTablesByTag[Tag].load(std::memory_order_acquire);
        if (Table == nullptr)
            continue;
        std::lock_guard Guard(Table->Lock);
        for (std::atomic<FSlot*>& Chunk : Table->Chunks)
            std::free(Chunk.exchange(nullptr, std::memory_order_acq_rel));
        Table->Used = 0;
        Table->FreeHead = 0;
    }
}
