/// \file ParallelFor on the calling thread, its block sizing, and the recycled event nodes of its tasks.
#include "Core/Platform/ParallelFor.h"

#include <cstdlib>
#include <new>

FParallelForBlocks ComputeParallelForBlocks(int32 Count, int32 Threads, uint32 Flags)
{
    FParallelForBlocks Blocks;
    if (Count <= 0)
        return Blocks;
    if (Threads < 1)
        Threads = 1;
    Blocks.bKeepLastBlock = Count > Threads && (Flags & ParallelForPumpGameThread) != 0;
    if ((Flags & ParallelForUnbalanced) != 0)
    {
        Blocks.BlockCount = Count;
        Blocks.BlockSize = 1;
        return Blocks;
    }
    const int32 Wanted = Threads + (Blocks.bKeepLastBlock ? 1 : 0);
    for (int32 Multiple = 6; Multiple >= 1; --Multiple)
    {
        const int64 Divisor = int64(Threads) * Multiple;
        const int32 Size = int32(Count / Divisor);
        if (Size == 0)
            continue;
        Blocks.BlockSize = Size;
        Blocks.BlockCount = Count / Size;
        if (Blocks.BlockCount >= Wanted)
            break;
    }
    if (Blocks.BlockSize == 0)
    {
        // Fewer indices than threads: one index per block.
        Blocks.BlockSize = 1;
        Blocks.BlockCount = Count;
    }
    Blocks.Extra = Count - Blocks.BlockSize * Blocks.BlockCount;
    return Blocks;
}

void ParallelFor(int32 Count, const TCallable<void(int32)>& Body, uint32 /*Flags*/)
{
    // No task scheduler is installed in this library, so every run takes the calling thread's road.
    for (int32 Index = 0; Index < Count; ++Index)
        Body(Index);
}

FRecycledEventNode* AcquireRecycledEventNode()
{
    FPointerBundleCache& Cache = FPointerBundleCache::GetThreadCache();
    if (Cache.PartialBundle == nullptr)
    {
        if (Cache.FullBundle != nullptr)
        {
            Cache.PartialBundle = Cache.FullBundle;
            Cache.FullBundle = nullptr;
        }
        else
        {
            Cache.PartialBundle = FPointerBundleCache::GetRecycledBundles().PopPointer();
        }
        Cache.Count = Cache.PartialBundle != nullptr ? FPointerBundleCache::BundleSize : 0;
    }
    FRecycledEventNode* Node = static_cast<FRecycledEventNode*>(Cache.PartialBundle);
    if (Node != nullptr)
    {
        Cache.PartialBundle = Node->NextRecycled;
        --Cache.Count;
        Node->NextRecycled = nullptr;
        Node->RefCount.store(1, std::memory_order_relaxed);
        return Node;
    }
    // Nodes live for the process once made: the recycled chains point into them.
    void* Block = std::malloc(sizeof(FRecycledEventNode));
    return Block != nullptr ? new (Block) FRecycledEventNode() : nullptr;
}
