/// \file The live-handle tables: every handle the library hands the game (platform, interface, object and audio
/// stream handles) is a slot of the table of its family, so a released, foreign or wrong-family handle is found dead
/// instead of being dereferenced.
///
/// A handle is a 64-bit value {generation:32, family tag:8, slot index:24}, never null. Find checks the tag and the
/// slot's generation, which moves on when the slot is freed, and reads only the table's own memory, whatever the
/// value. One table per family: THandleTableOf<T> for the object class T behind the handle. Find may run on any
/// thread without a lock; Add and Remove take the table's lock. Using a handle while another thread releases it
/// stays the game's race: the check only ever reads a live slot or a dead one, never freed memory.
#pragma once

#include "Core/Containers/SharedPointer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class FHandleTable
{
public:
    static constexpr uint32 IndexBits = 24;
    static constexpr uint32 ChunkBits = 12;
    static constexpr uint32 ChunkCount = 1u << (IndexBits - ChunkBits);
    static constexpr uint32 ChunkSlots = 1u << ChunkBits;

    struct FSlot
    {
        std::atomic<void*> Object{nullptr};
        // The shared reference the handle owns (object handles, the platform); null for interface handles.
        FRefController* Controller = nullptr;
        // Odd while live, even while free: a handle names the generation its slot had when made.
        std::atomic<uint32> Generation{0};
        uint32 NextFree = 0;
    };

    constexpr FHandleTable() = default;
    FHandleTable(const FHandleTable&) = delete;
    FHandleTable& operator=(const FHandleTable&) = delete;

    // The object behind a live handle of this table; null for anything else (null, released, garbage, another
    // family's handle).
    void* Find(uint64 Handle) const
    {
        if (((Handle >> IndexBits) & 0xFFu) != FamilyTag.load(std::memory_order_relaxed)) [[unlikely]]
            return nullptr;
        if (bWithdrawn.load(std::memory_order_relaxed)) [[unlikely]]
            return nullptr;
        const uint32 Index = uint32(Handle) & ((1u << IndexBits) - 1);
        const FSlot* Chunk = Chunks[Index >> ChunkBits].load(std::memory_order_acquire);
        if (Chunk == nullptr) [[unlikely]]
            return nullptr;
        const FSlot& Slot = Chunk[Index & (ChunkSlots - 1)];
        if (Slot.Generation.load(std::memory_order_acquire) != uint32(Handle >> 32)) [[unlikely]]
            return nullptr;
        return Slot.Object.load(std::memory_order_relaxed);
    }

    // A new handle for Object, owning one shared reference through Controller when given; 0 when the table is
    // full (16 million live handles).
    uint64 Add(void* Object, FRefController* Controller);
    // As Find, and for a handle owning a reference, one more reference for the caller in OutController.
    void* FindAndReference(uint64 Handle, FRefController** OutController);
    // Frees a live handle's slot; false for anything else. The caller drops OutController's reference.
    bool Remove(uint64 Handle, FRefController** OutController = nullptr);

    // The table whose handles carry this handle's tag; null when none does.
    static FHandleTable* OfHandle(uint64 Handle);
    // A live handle of this table (the lowest slot's), 0 when none is.
    uint64 FindAnyLive();
    // Gives every table's slots back to the C heap, for the library's unload: no handle is live afterwards, and one
    // made later starts a chunk of its own.
    static void FreeAllChunks();

    // No handle of any table is found or made any more, for good: in a child forked from the library's process, where
    // the objects behind them are no longer served (a fork copies only the calling thread) and a lock of a table may
    // be held by a thread the child does not have. The child handler calls it, before anything else.
    static void WithdrawAll() { bWithdrawn.store(true, std::memory_order_relaxed); }

    // Object handles go back through the family releases; the platform and interface handles never do.
    void MarkReleasedByGame() { bReleasedByGame.store(true, std::memory_order_relaxed); }
    bool IsReleasedByGame() const { return bReleasedByGame.load(std::memory_order_relaxed); }

private:
    uint32 AssignTag();

    static inline constinit std::atomic<bool> bWithdrawn{false};

    std::atomic<FSlot*> Chunks[ChunkCount] = {};
    std::atomic<uint32> FamilyTag{0};
    std::atomic<bool> bReleasedByGame{false};
    std::mutex Lock;     // constant-initialised, so a table works before and during static construction
    uint32 FreeHead = 0; // one past the free slot's index; 0: none
    uint32 Used = 0;
};

// The one table of the handles behind which an object of class T stands.
template <typename T> inline constinit FHandleTable GHandleTableOf{};

// Handles are C pointer types to the game: the value goes in and out unchanged.
template <typename HandleType> uint64 HandleValue(HandleType Handle)
{
    return uint64(reinterpret_cast<uintptr_t>(Handle));
}
template <typename HandleType> HandleType HandleFromValue(uint64 Value)
{
    return reinterpret_cast<HandleType>(uintptr_t(Value));
}

// The object of class T behind a live handle of T's family, else null.
template <typename T, typename HandleType> T* FindLiveHandle(HandleType Handle)
{
    return static_cast<T*>(GHandleTableOf<T>.Find(HandleValue(Handle)));
}
