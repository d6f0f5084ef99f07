/// Lock-free link pool (26-bit link indices, per-thread bundles of 64) and the lock-free stacks on it.
#pragma once

#include <atomic>
#include <cstdint>

class TLockFreeStack;

// A link of the process-wide pool. While a link sits in a thread cache or a bundle, Payload holds the index
// of the next link of the bundle.
struct FLockFreeLink
{
    std::atomic<uint64_t> TaggedNext{0};
    std::atomic<uint64_t> Payload{0};
    std::atomic<uint32_t> SingleNext{0};
};

static_assert(sizeof(FLockFreeLink) == 24, "a link is 24 bytes");

// The calling thread's private link cache. Its full bundle goes back to the pool when the thread ends.
struct FLockFreeLinkCache
{
    uint32_t FullBundle = 0;
    uint32_t PartialBundle = 0;
    int32_t NumPartial = 0;

    ~FLockFreeLinkCache();
};

// The one pool of links. Links are never freed while the process runs; any thread may allocate and free.
// Running out of indices is a fatal error; AllocateLink then returns 0.
struct FLockFreeLinkPool
{
    static constexpr uint32_t IndexBits = 26;
    static constexpr uint64_t IndexMask = (uint64_t(1) << IndexBits) - 1;
    static constexpr uint32_t MaxLinks = 1u << IndexBits;
    static constexpr uint32_t LinksPerBlock = 16384;
    static constexpr uint32_t MaxBlocks = MaxLinks / LinksPerBlock;
    static constexpr int32_t BundleSize = 64;

    static uint32_t AllocateLink();
    static void FreeLink(uint32_t Index);
    static FLockFreeLinkCache& GetThreadCache();
    // Bundles of 64 free links given back by threads.
    static TLockFreeStack& GetFreeBundles();

    static FLockFreeLink* IndexToLink(uint32_t Index)
    {
        return Blocks[Index / LinksPerBlock].load(std::memory_order_acquire) + Index % LinksPerBlock;
    }

    // The next never-used index (tests and diagnostics).
    static uint32_t PeekNextIndex() { return NextIndex.load(std::memory_order_relaxed); }

    static std::atomic<uint32_t> NextIndex;
    static std::atomic<FLockFreeLink*> Blocks[MaxBlocks];

private:
    static void ReserveFreshRange(FLockFreeLinkCache& Cache);
};

// A LIFO of link indices under one 64-bit head: top index in 26 bits, a 38-bit modification tag above it.
// Bit 26 (the lowest tag bit) doubles as the state bit for PushIf. Every operation is lock-free.
class TLockFreeStack
{
public:
    static constexpr uint64_t TagUnit = uint64_t(1) << FLockFreeLinkPool::IndexBits;
    static constexpr uint64_t StateBit = TagUnit;

    void Push(uint32_t Index);
    // 0 when empty.
    uint32_t Pop();

    // Pushes a link carrying Pointer unless Test(state bit) refuses; false leaves no link allocated.
    template <typename TestType> bool PushIf(void* Pointer, TestType&& Test);

    void PushPointer(void* Pointer);
    // Null when empty.
    void* PopPointer();

    // For owners that change the state bit with their own compare-and-swap.
    uint64_t ReadHead() const { return Head.load(std::memory_order_acquire); }
    bool CompareExchangeHead(uint64_t& Expected, uint64_t Desired)
    {
        return Head.compare_exchange_strong(Expected, Desired, std::memory_order_acq_rel, std::memory_order_acquire);
    }
    bool IsEmpty() const { return (ReadHead() & FLockFreeLinkPool::IndexMask) == 0; }

private:
    // Notes the wrap of an all-ones tag (harmless) and backs off briefly.
    static void NoteTagOverflow();
    bool PushLinkIf(uint32_t Index, uint64_t Old);

    std::atomic<uint64_t> Head{0};
};

template <typename TestType> bool TLockFreeStack::PushIf(void* Pointer, TestType&& Test)
{
    uint32_t Index = 0;
    for (;;)
    {
        const uint64_t Old = ReadHead();
        if (!Test((Old & StateBit) != 0))
        {
            if (Index != 0)
                FLockFreeLinkPool::FreeLink(Index);
            return false;
        }
        if (Index == 0)
        {
            Index = FLockFreeLinkPool::AllocateLink();
            if (Index == 0)
                return false;
            FLockFreeLinkPool::IndexToLink(Index)->Payload.store(uint64_t(reinterpret_cast<uintptr_t>(Pointer)),
                                                                 std::memory_order_relaxed);
        }
        if (PushLinkIf(Index, Old))
            return true;
    }
}

// A reference-counted event node recycled through per-thread bundles of 32; the first 8 bytes chain it
// while recycled. The allocation side (taking nodes back) belongs to the parallel-for tasks.
struct FRecycledEventNode
{
    FRecycledEventNode* NextRecycled = nullptr;
    std::atomic<int32_t> RefCount{1};
    FRecycledEventNode** Dependents = nullptr; // owned array, from the process heap
    int32_t NumDependents = 0;

    // New reference count; at 0 the dependents are released and the node goes to the thread's cache.
    int32_t Release();
    void ReleaseDependents();
};

// The calling thread's cache of recycled nodes.
struct FPointerBundleCache
{
    void* FullBundle = nullptr;
    void* PartialBundle = nullptr;
    int32_t Count = 0;

    static constexpr int32_t BundleSize = 32;
    static FPointerBundleCache& GetThreadCache();
    // Full bundles of 32 recycled nodes that threads gave back.
    static TLockFreeStack& GetRecycledBundles();
};
