/// \file The counting allocator every test process installs as the library allocator before anything allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// A test process that must install the library allocator itself (through TAV_Initialize with the game's callbacks)
// writes this once at file scope; the counting allocator then stays out of that process.
#define TAV_TEST_WITHOUT_COUNTING_ALLOCATOR extern "C" const bool TavTestWithoutCountingAllocator = true

namespace TavTest
{
// Counters of the installed library allocator. Every callback forwards to the C-runtime defaults, so blocks are
// real and sanitizers see them. Counts are kept per thread (so threads other tests leave running cannot disturb a
// test's numbers) and for the whole process.
struct FAllocationCounts
{
    int64_t Allocations = 0;     // allocate callbacks, plus reallocations of null (fresh blocks)
    int64_t Reallocations = 0;   // reallocations of an existing block
    int64_t Frees = 0;           // releases of a non-null block (release callback or reallocation to 0)
    int64_t LiveBlocks = 0;      // allocations minus frees
    uint64_t BytesRequested = 0; // sum of the sizes of all successful allocate and reallocate requests
    size_t LastSize = 0;         // byte size of the last allocate or reallocate request, as the callback saw it
    size_t LastAlignment = 0;

    int64_t Requests() const { return Allocations + Reallocations; }
};

// The calling thread's counters.
FAllocationCounts CurrentAllocationCounts();
// Every thread's counters together.
FAllocationCounts ProcessAllocationCounts();
// True once the counting allocator is the library's allocator.
bool IsCountingAllocatorInstalled();
// The calling thread's next Count allocate or reallocate requests fail (return null) without touching any block.
// Pending failures are cleared after every test.
void FailNextAllocations(int Count);

// Differences of the counters since construction (or the last Restart), for one test's own operations: the calling
// thread's by default, the whole process's with bProcessWide.
class FAllocationDelta
{
public:
    explicit FAllocationDelta(bool bInProcessWide = false) : bProcessWide(bInProcessWide) { Restart(); }
    void Restart() { Start = Now(); }
    int64_t Allocations() const { return Now().Allocations - Start.Allocations; }
    int64_t Reallocations() const { return Now().Reallocations - Start.Reallocations; }
    int64_t Frees() const { return Now().Frees - Start.Frees; }
    int64_t LiveBlocks() const { return Now().LiveBlocks - Start.LiveBlocks; }
    uint64_t BytesRequested() const { return Now().BytesRequested - Start.BytesRequested; }
    int64_t Requests() const { return Allocations() + Reallocations(); }
    // Any allocate, reallocate or free at all.
    int64_t Calls() const { return Requests() + Frees(); }

private:
    FAllocationCounts Now() const { return bProcessWide ? ProcessAllocationCounts() : CurrentAllocationCounts(); }

    bool bProcessWide;
    FAllocationCounts Start;
};
} // namespace TavTest
