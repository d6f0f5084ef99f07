/// Lock-free link pool: fresh ranges, per-thread bundles, stack compare-and-swap loops, event-node recycling.
#include "Core/Memory/LockFree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Core/Base/FatalHook.h"

// Hands out links by index and builds tagged-head stacks from them. A thread allocates from its
// own cache first, then takes a bundle from the shared stack, and only then claims 64 never-used
// indices. Pool and stacks depend on each other: a free bundle is pushed by the index of its first
// link, which needs no allocation, while PushPointer takes a link from the pool to carry its
// pointer. Event nodes whose count reaches zero are cached in the same two-bundle way. Index 0
// means no link throughout, so numbering starts at 1.
constinit std::atomic<uint32_t> FLockFreeLinkPool::NextIndex{1};
constinit std::atomic<FLockFreeLink*> FLockFreeLinkPool::Blocks[FLockFreeLinkPool::MaxBlocks] = {};

namespace
{
constinit TLockFreeStack GFreeBundles;
constinit TLockFreeStack GRecycledEventBundles;
thread_local FLockFreeLinkCache GLinkCache;
thread_local FPointerBundleCache GEventCache;

constexpr uint64_t TagMask = ~FLockFreeLinkPool::IndexMask;
// All 38 tag bits set above a zero index: a head at or above this value has a full tag whatever
// its index, and adding one more TagUnit wraps the tag to zero.
constexpr uint64_t OverflowHead = 0xFFFFFFFFFC000000ull;

FLockFreeLink* EnsureBlock(uint32_t BlockIndex)
{
    std::atomic<FLockFreeLink*>& Slot = FLockFreeLinkPool::Blocks[BlockIndex];
    FLockFreeLink* Block = Slot.load(std::memory_order_acquire);
    if (Block != nullptr)
        return Block;
    // Links are plain words, so zeroed memory is a valid block of empty links.
    auto* Fresh = static_cast<FLockFreeLink*>(std::calloc(FLockFreeLinkPool::LinksPerBlock, sizeof(FLockFreeLink)));
    if (Fresh == nullptr)
    {
        CoreReport(ECoreReport::Fatal, __FILE__, __LINE__, u"Out of memory for lock free links.");
        return nullptr;
    }
    FLockFreeLink* Expected = nullptr;
    // Several threads may build the same block at once. One exchange wins; a loser frees its own
    // copy and uses the winner's, which the failed exchange left in Expected.
    if (Slot.compare_exchange_strong(Expected, Fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return Fresh;
    std::free(Fresh);
    return Expected;
}
} // namespace

FLockFreeLinkCache::~FLockFreeLinkCache()
{
    // A finished thread gives its complete bundle back; the partial one (under 64 links) stays behind.
    if (FullBundle != 0)
    {
        GFreeBundles.Push(FullBundle);
        FullBundle = 0;
    }
}

FLockFreeLinkCache& FLockFreeLinkPool::GetThreadCache()
{
    return GLinkCache;
}

TLockFreeStack& FLockFreeLinkPool::GetFreeBundles()
{
    return GFreeBundles;
}

void FLockFreeLinkPool::ReserveFreshRange(FLockFreeLinkCache& Cache)
{
    const uint32_t First = NextIndex.fetch_add(BundleSize, std::memory_order_relaxed);
    if (uint64_t(First) + BundleSize > MaxLinks)
    {
        char16_t Text[80];
        int32 Used = 0;
        AppendCoreReportText(Text, 80, Used, u"Consumed ");
        AppendCoreReportNumber(Text, 80, Used, int64(MaxLinks));
        AppendCoreReportText(Text, 80, Used, u" lock free links; there are no more.");
        CoreReport(ECoreReport::Fatal, __FILE__, __LINE__, Text);
        return;
    }
    // Chains the range downwards through Payload: for First = 1, link 64 points to 63 and so on to
    // link 1, which holds 0 as the end. Link 64 is then the first one handed out.
    uint32_t Previous = 0;
    for (uint32_t Index = First; Index < First + BundleSize; ++Index)
    {
        // Looked up for each index because a range can straddle two blocks: the one starting at
        // 16321 ends at 16384, the first link of block 1. On failure the cache stays empty, which
        // AllocateLink reports as 0.
        FLockFreeLink* Block = EnsureBlock(Index / LinksPerBlock);
        if (Block == nullptr)
            return;
        FLockFreeLink& Link = Block[Index % LinksPerBlock];
        Link.TaggedNext.store(0, std::memory_order_relaxed);
        Link.SingleNext.store(0, std::memory_order_relaxed);
        Link.Payload.store(Previous, std::memory_order_relaxed);
        Previous = Index;
    }
    Cache.PartialBundle = Previous;
    Cache.NumPartial = BundleSize;
}

uint32_t FLockFreeLinkPool::AllocateLink()
{
    FLockFreeLinkCache& Cache = GLinkCache;
    if (Cache.PartialBundle == 0)
    {
        if (Cache.FullBundle != 0)
        {
            Cache.PartialBundle = Cache.FullBundle;
            Cache.FullBundle = 0;
            Cache.NumPartial = BundleSize;
        }
        else if (const uint32_t Bundle = GFreeBundles.Pop())
        {
            // Only complete bundles reach the shared stack, so the count is known to be 64 without
            // walking the chain.
            Cache.PartialBundle = Bundle;
            Cache.NumPartial = BundleSize;
        }
        else
        {
            ReserveFreshRange(Cache);
            if (Cache.PartialBundle == 0)
                return 0;
        }
    }
    const uint32_t Index = Cache.PartialBundle;
    FLockFreeLink* Link = IndexToLink(Index);
    // Payload still holds the bundle chain here, so the next index must be read before the field
    // is cleared for the new owner.
    Cache.PartialBundle = uint32_t(Link->Payload.load(std::memory_order_relaxed));
    --Cache.NumPartial;
    Link->Payload.store(0, std::memory_order_relaxed);
    return Index;
}

void FLockFreeLinkPool::FreeLink(uint32_t Index)
{
    if (Index == 0)
        return;
    FLockFreeLinkCache& Cache = GLinkCache;
    if (Cache.NumPartial >= BundleSize)
    {
        // Push writes only SingleNext, so the bundle's own chain in Payload survives on the shared
        // stack. Keeping one full bundle back lets a thread that alternates between freeing and
        // allocating around the limit stay within its cache.
        if (Cache.FullBundle != 0)
            GFreeBundles.Push(Cache.FullBundle);
        Cache.FullBundle = Cache.PartialBundle;
        Cache.PartialBundle = 0;
        Cache.NumPartial = 0;
    }
    FLockFreeLink* Link = IndexToLink(Index);
    // Clears the 26 index bits but keeps the tag above them when the link is reused.
    Link->TaggedNext.store(Link->TaggedNext.load(std::memory_order_relaxed) & TagMask, std::memory_order_relaxed);
    Link->SingleNext.store(0, std::memory_order_relaxed);
    Link->Payload.store(Cache.PartialBundle, std::memory_order_relaxed);
    Cache.PartialBundle = Index;
    ++Cache.NumPartial;
}

// ---- Stack ---------------------------------------------------------------------------------------------

void TLockFreeStack::NoteTagOverflow()
{
    CoreReport(ECoreReport::Note, __FILE__, __LINE__, u"LockFree Tag has overflowed...(not a problem).");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TLockFreeStack::Push(uint32_t Index)
{
    FLockFreeLink* Link = FLockFreeLinkPool::IndexToLink(Index);
    uint64_t Old = ReadHead();
    for (;;)
    {
        if (Old >= OverflowHead)
            NoteTagOverflow();
        // With tag 5 and top index 7, pushing 9 gives tag 6 and index 9, and link 9 points to 7.
        // The changing tag makes a stale exchange fail even when the same index is on top again.
        // One TagUnit also flips the state bit, so a stack that gives that bit a meaning must push
        // through PushIf.
        const uint64_t New = uint64_t(Index) | ((Old & TagMask) + TagUnit);
        Link->SingleNext.store(uint32_t(Old & FLockFreeLinkPool::IndexMask), std::memory_order_relaxed);
        if (Head.compare_exchange_weak(Old, New, std::memory_order_release, std::memory_order_acquire))
            return;
    }
}

uint32_t TLockFreeStack::Pop()
{
    uint64_t Old = ReadHead();
    for (;;)
    {
        const uint32_t Top = uint32_t(Old & FLockFreeLinkPool::IndexMask);
        if (Top == 0)
            return 0;
        if (Old >= OverflowHead)
            NoteTagOverflow();
        // Another thread may already have popped this link, but blocks are never freed, so the
        // read stays valid. A stale SingleNext is discarded because the tag has moved and the
        // exchange fails.
        FLockFreeLink* Link = FLockFreeLinkPool::IndexToLink(Top);
        const uint64_t New = uint64_t(Link->SingleNext.load(std::memory_order_relaxed)) | ((Old & TagMask) + TagUnit);
        if (Head.compare_exchange_weak(Old, New, std::memory_order_acquire, std::memory_order_acquire))
        {
            Link->SingleNext.store(0, std::memory_order_relaxed);
            return Top;
        }
    }
}

// Makes a single attempt against the head that the caller's test saw. Any change since then fails
// the exchange, and PushIf must test the new state bit before trying again. A tag of 5 becomes 7,
// for example.
bool TLockFreeStack::PushLinkIf(uint32_t Index, uint64_t Old)
{
    // The tag moves by 2 so the state bit keeps its value.
    const uint64_t Tag = Old & TagMask;
    const uint64_t NewTag = Tag + 2 * TagUnit;
    // A step of 2 can wrap from either of the two highest tags, so the sum is checked instead of
    // comparing with OverflowHead.
    if (NewTag < Tag)
        NoteTagOverflow();
    FLockFreeLinkPool::IndexToLink(Index)->SingleNext.store(uint32_t(Old & FLockFreeLinkPool::IndexMask),
                                                            std::memory_order_relaxed);
    return Head.compare_exchange_strong(Old, uint64_t(Index) | NewTag, std::memory_order_release,
                                        std::memory_order_relaxed);
}

void TLockFreeStack::PushPointer(void* Pointer)
{
    const uint32_t Index = FLockFreeLinkPool::AllocateLink();
    if (Index == 0)
    {
        return; // the pool is exhausted and the fatal error was raised
    }
    // Must precede Push, whose releasing exchange makes the payload visible to the thread that
    // pops the link.
    FLockFreeLinkPool::IndexToLink(Index)->Payload.store(uint64_t(reinterpret_cast<uintptr_t>(Pointer)),
                                                         std::memory_order_relaxed);
    Push(Index);
}

void* TLockFreeStack::PopPointer()
{
    const uint32_t Index = Pop();
    if (Index == 0)
        return nullptr;
    FLockFreeLink* Link = FLockFreeLinkPool::IndexToLink(Index);
    // Read before FreeLink, which overwrites Payload with the cache's chain. A stored null pointer
    // looks the same to the caller as an empty stack.
    void* Pointer = reinterpret_cast<void*>(uintptr_t(Link->Payload.load(std::memory_order_relaxed)));
    FLockFreeLinkPool::FreeLink(Index);
    return Pointer;
}

// ---- Recycled event nodes ------------------------------------------------------------------------------

FPointerBundleCache& FPointerBundleCache::GetThreadCache()
{
    return GEventCache;
}

TLockFreeStack& FPointerBundleCache::GetRecycledBundles()
{
    return GRecycledEventBundles;
}

void FRecycledEventNode::ReleaseDependents()
{
    for (int32_t Index = 0; Index < NumDependents; ++Index)
    {
        // A dependent that drops to zero releases its own dependents in turn, so the recursion
        // goes as deep as the chain of last references.
        if (Dependents[Index] != nullptr)
            Dependents[Index]->Release();
    }
    std::free(Dependents);
    Dependents = nullptr;
    NumDependents = 0;
}

int32_t FRecycledEventNode::Release()
{
    // Acquire-release ordering lets the thread that drops the last reference see what the others
    // wrote before dropping theirs.
    const int32_t Count = RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (Count != 0)
        return Count;
    // Comes before the cache is examined, because released dependents may enter this same cache
    // and change its count and bundles.
    ReleaseDependents();
    FPointerBundleCache& Cache = GEventCache;
    if (Cache.Count >= FPointerBundleCache::BundleSize)
    {
        if (Cache.FullBundle != nullptr)
            GRecycledEventBundles.PushPointer(Cache.FullBundle);
        Cache.FullBundle = Cache.PartialBundle;
        Cache.PartialBundle = nullptr;
        Cache.Count = 0;
    }
    NextRecycled = static_cast<FRecycledEventNode*>(Cache.PartialBundle);
    Cache.PartialBundle = this;
    ++Cache.Count;
    return 0;
}
