/// \file Benchmark support: a library allocator that counts its allocate and reallocate calls.
#pragma once

#include "Core/Memory/SdkAllocator.h"

#include <atomic>
#include <cstdint>

namespace TavBench
{
inline std::atomic<int64_t> Allocations{0};

inline void* CountingAllocate(size_t Size, size_t Alignment)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return CrtAlignedAllocate(Size, Alignment);
}

inline void* CountingReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return CrtAlignedReallocate(Ptr, Size, Alignment);
}

// Call from a namespace-scope initialiser, before anything allocates, so every library block is counted.
inline bool InstallCountingAllocator()
{
    return InstallSdkAllocator(CountingAllocate, CountingReallocate, CrtAlignedRelease);
}
} // namespace TavBench
