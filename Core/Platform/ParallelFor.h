/// \file ParallelFor, its block sizing, and the allocation side of the recycled event nodes of its tasks.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Memory/LockFree.h"

enum EParallelForFlags : uint32
{
    ParallelForNone = 0,
    ParallelForForceSingleThread = 1u << 0,
    ParallelForUnbalanced = 1u << 1,     // one index per block
    ParallelForPumpGameThread = 1u << 2, // the caller keeps the last block (and serves its own queue)
    ParallelForBackgroundPriority = 1u << 3,
};

struct FParallelForBlocks
{
    int32 BlockCount = 0;
    int32 BlockSize = 0;
    int32 Extra = 0; // indices the last block runs beyond BlockSize
    bool bKeepLastBlock = false;
};

// Splits Count indices (Count >= 2) for Threads threads (workers + the caller): tries Threads x 6 .. Threads x 1
// blocks and takes the first split that gives every thread a block (and one more for the caller's kept block).
FParallelForBlocks ComputeParallelForBlocks(int32 Count, int32 Threads, uint32 Flags);

// Calls Body(0) .. Body(Count - 1) and returns when all have run. The library installs no task scheduler, so the
// indices run in order on the calling thread; a body written for the parallel road must still be thread-safe.
// Any thread.
void ParallelFor(int32 Count, const TCallable<void(int32)>& Body, uint32 Flags = ParallelForNone);

// Takes a node from the calling thread's recycled-node cache (then from the bundles other threads gave back,
// then the heap): reference count 1, no dependents. Null only when the heap refuses. Give it back with Release.
FRecycledEventNode* AcquireRecycledEventNode();
