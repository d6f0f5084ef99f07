/// \file The counting allocator every test process installs as the library allocator before anything allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A test process that must install the library allocator itself (through TAV_Initialize with the game's callbacks)
// writes this once at file scope; the counting allocator then stays out of that process.
#define TAV_TEST_WITHOUT_COUNTING_ALLOCATOR extern "C" const bool TavTestWithoutCountingAllocator = true

namespace TavTest
{
// Process-wide counters of the installed library allocator. Every callback forwards to the C-runtime defaults, so
// blocks are real and sanitizers see them. Counters are atomic: any thread may allocate.
struct FAllocationCounts
{
    int64_t Allocations = 0;   // allocate callbacks, plus reallocations of null (fresh blocks)
    int64_t Reallocations = 0; // reallocations of an existing block
    int64_t Frees = 0;         // release callbacks with a non-null block
    int64_t LiveBlocks = 0;    // blocks handed out and not yet released
    size_t LastSize = 0;       // byte size of the last allocate or reallocate request (as the callback saw it)
    uint64_t BytesRequested = 0; // sum of the sizes of all successful allocate and reallocate requests
    size_t LastAlignment = 0;

    int64_t Requests() const { return Allocations + Reallocations; }
};

FAllocationCounts CurrentAllocationCounts();
// True once the counting allocator is the library's allocator (false only if something installed another first).
bool IsCountingAllocatorInstalled();
// The next Count allocate or reallocate requests fail (return null) without touching any block. The request
// counter is reset after every test.
void FailNextAllocations(int Count);

// Differences of the counters since construction (or the last Restart), for one test's own operations.
class FAllocationDelta
{
public:
    FAllocationDelta() { Restart(); }
    void Restart() { Start = CurrentAllocationCounts(); }
    int64_t Allocations() const { return CurrentAllocationCounts().Allocations - Start.Allocations; }
    int64_t Reallocations() const { return CurrentAllocationCounts().Reallocations - Start.Reallocations; }
    int64_t Frees() const { return CurrentAllocationCounts().Frees - Start.Frees; }
    int64_t LiveBlocks() const { return CurrentAllocationCounts().LiveBlocks - Start.LiveBlocks; }
    int64_t Requests() const { return Allocations() + Reallocations(); }
    uint64_t BytesRequested() const { return CurrentAllocationCounts().BytesRequested - Start.BytesRequested; }
    // Any allocate, reallocate or free at all.
    int64_t Calls() const { return Requests() + Frees(); }

private:
    FAllocationCounts Start;
};
} // namespace TavTest
