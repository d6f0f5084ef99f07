/// \file The counting allocator and the test environment that installs it in every test process.
#include "Support/CountingAllocator.h"

#include "Core/Memory/SdkAllocator.h"

#include <gtest/gtest.h>

#include <atomic>

// Stands between the library and the C-runtime aligned allocator: three callbacks forward each
// request and count it twice, in thread-local counters and in process-wide relaxed atomics. A
// static constructor installs the callbacks unless the test program opts out, and a later one
// hooks the failure reset into GoogleTest. Tests read snapshots of the counters and can arm
// failures for their own thread.
extern "C" __attribute__((weak)) const bool TavTestWithoutCountingAllocator;

namespace TavTest
{
namespace
{
struct FProcessCounts
{
    std::atomic<int64_t> Allocations{0};
    std::atomic<int64_t> Reallocations{0};
    std::atomic<int64_t> Frees{0};
    std::atomic<uint64_t> BytesRequested{0};
    std::atomic<size_t> LastSize{0};
    std::atomic<size_t> LastAlignment{0};
};
// Constant-initialized like the globals below, so callbacks can count before dynamic initializers
// run, and no later initializer resets the counts.
FProcessCounts GProcess;
thread_local FAllocationCounts GThread;
thread_local int GFailRemaining = 0;
bool GInstalled = false;

bool ShouldFail()
{
    if (GFailRemaining <= 0)
        return false;
    --GFailRemaining;
    return true;
}

// Called before the failure check, so the last size and alignment also describe refused requests.
void RecordRequest(size_t Size, size_t Alignment)
{
    GThread.LastSize = Size;
    GThread.LastAlignment = Alignment;
    GProcess.LastSize.store(Size, std::memory_order_relaxed);
    GProcess.LastAlignment.store(Alignment, std::memory_order_relaxed);
}

void RecordBytes(size_t Size)
{
    GThread.BytesRequested += Size;
    GProcess.BytesRequested.fetch_add(Size, std::memory_order_relaxed);
}

void RecordAllocation()
{
    ++GThread.Allocations;
    GProcess.Allocations.fetch_add(1, std::memory_order_relaxed);
}

void RecordReallocation()
{
    ++GThread.Reallocations;
    GProcess.Reallocations.fetch_add(1, std::memory_order_relaxed);
}

void RecordFree()
{
    ++GThread.Frees;
    GProcess.Frees.fetch_add(1, std::memory_order_relaxed);
}

void* CountingAllocate(size_t Size, size_t Alignment)
{
    RecordRequest(Size, Alignment);
    if (ShouldFail())
        return nullptr;
    void* Block = CrtAlignedAllocate(Size, Alignment);
    if (Block != nullptr)
    {
        RecordBytes(Size);
        RecordAllocation();
    }
    return Block;
}

void* CountingReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    RecordRequest(Size, Alignment);
    if (ShouldFail())
        return nullptr;
    void* Block = CrtAlignedReallocate(Ptr, Size, Alignment);
    // Adds the whole new size, not the growth: allocating 16 bytes and then growing to 64 adds 80.
    if (Block != nullptr)
        RecordBytes(Size);
    // Sorted by what happens to block ownership, which keeps allocations minus frees equal to live
    // blocks. A failed resize to a nonzero size counts nothing, since the old block stays live.
    if (Ptr == nullptr)
    {
        if (Block != nullptr)
            RecordAllocation();
    }
    else if (Size == 0)
    {
        // Counted whatever was returned, because null is no sign of failure here.
        RecordFree();
    }
    else if (Block != nullptr)
    {
        RecordReallocation();
    }
    return Block;
}

void CountingRelease(void* Ptr)
{
    if (Ptr != nullptr)
        RecordFree();
    CrtAlignedRelease(Ptr);
}

// Installed before ordinary static constructors, so nothing in the process allocates first.
struct FInstaller
{
    FInstaller()
    {
        // An undefined weak symbol has a null address, so the address must be tested before the
        // value is read.
        if (&TavTestWithoutCountingAllocator != nullptr && TavTestWithoutCountingAllocator)
            return;
        GInstalled = InstallSdkAllocator(&CountingAllocate, &CountingReallocate, &CountingRelease);
    }
};
__attribute__((init_priority(101))) FInstaller GInstaller;

// Clears stray failure requests before the tests run and after each test.
class FCountingAllocatorEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { GFailRemaining = 0; }
};

class FFailureResetListener : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo& /*Info*/) override { GFailRemaining = 0; }
};

struct FRegistrar
{
    // GoogleTest takes ownership of both objects.
    FRegistrar()
    {
        ::testing::AddGlobalTestEnvironment(new FCountingAllocatorEnvironment);
        ::testing::UnitTest::GetInstance()->listeners().Append(new FFailureResetListener);
    }
};
FRegistrar GRegistrar;
} // namespace

FAllocationCounts CurrentAllocationCounts()
{
    FAllocationCounts Counts = GThread;
    // Negative when this thread frees blocks another allocated: 2 allocations and 3 frees give -1.
    Counts.LiveBlocks = Counts.Allocations - Counts.Frees;
    return Counts;
}

FAllocationCounts ProcessAllocationCounts()
{
    // Each load is separate, so while other threads allocate the fields may come from slightly
    // different moments.
    FAllocationCounts Counts;
    Counts.Allocations = GProcess.Allocations.load(std::memory_order_relaxed);
    Counts.Reallocations = GProcess.Reallocations.load(std::memory_order_relaxed);
    Counts.Frees = GProcess.Frees.load(std::memory_order_relaxed);
    Counts.LiveBlocks = Counts.Allocations - Counts.Frees;
    Counts.BytesRequested = GProcess.BytesRequested.load(std::memory_order_relaxed);
    Counts.LastSize = GProcess.LastSize.load(std::memory_order_relaxed);
    Counts.LastAlignment = GProcess.LastAlignment.load(std::memory_order_relaxed);
    return Counts;
}

bool IsCountingAllocatorInstalled()
{
    return GInstalled;
}

void FailNextAllocations(int Count)
{
    // Replaces any pending count instead of adding to it; zero or less disarms.
    GFailRemaining = Count;
}
} // namespace TavTest
