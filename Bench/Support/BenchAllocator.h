/// \file Benchmark support: a library allocator that counts its allocate and reallocate calls.
#pragma once

#include "Core/Memory/SdkAllocator.h"

#include <atomic>
#include <cstdint>

namespace TavBench
{
inline std::atomic<int64_t> Allocations{0};
// A benchmark that counts only a sample of its calls turns counting off for its timed loop, where the shared counter
// would cost the library an atomic add per block that its baseline never pays.
inline std::atomic<bool> bCounting{true};

inline void CountAllocation()
{
    if (bCounting.load(std::memory_order_relaxed))
        Allocations.fetch_add(1, std::memory_order_relaxed);
}

inline void* CountingAllocate(size_t Size, size_t Alignment)
{
    CountAllocation();
    return CrtAlignedAllocate(Size, Alignment);
}

inline void* CountingReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    CountAllocation();
    return CrtAlignedReallocate(Ptr, Size, Alignment);
}

// Call from a namespace-scope initialiser, before anything allocates, so every library block is counted.
inline bool InstallCountingAllocator()
{
    return InstallSdkAllocator(CountingAllocate, CountingReallocate, CrtAlignedRelease);
}
} // namespace TavBench
