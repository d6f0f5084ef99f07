/// \file The counting allocator and the test environment that installs it in every test process.
#include "Support/CountingAllocator.h"

#include "Core/Misc/SdkAllocator.h"

#include <gtest/gtest.h>

extern "C" __attribute__((weak)) const bool TavTestWithoutCountingAllocator;

namespace TavTest
{
namespace
{
std::atomic<int64_t> GAllocations{0};
std::atomic<int64_t> GReallocations{0};
std::atomic<int64_t> GFrees{0};
std::atomic<int64_t> GLiveBlocks{0};
std::atomic<size_t> GLastSize{0};
std::atomic<uint64_t> GBytesRequested{0};
std::atomic<size_t> GLastAlignment{0};
std::atomic<int> GFailRemaining{0};
bool GInstalled = false;

bool ShouldFail()
{
    int Remaining = GFailRemaining.load(std::memory_order_relaxed);
    while (Remaining > 0)
        if (GFailRemaining.compare_exchange_weak(Remaining, Remaining - 1, std::memory_order_relaxed))
            return true;
    return false;
}

void Record(size_t Size, size_t Alignment)
{
    GLastSize.store(Size, std::memory_order_relaxed);
    GLastAlignment.store(Alignment, std::memory_order_relaxed);
}

void* CountingAllocate(size_t Size, size_t Alignment)
{
    Record(Size, Alignment);
    if (ShouldFail())
        return nullptr;
    void* Block = CrtAlignedAllocate(Size, Alignment);
    if (Block != nullptr)
    {
        GBytesRequested.fetch_add(Size, std::memory_order_relaxed);
        GAllocations.fetch_add(1, std::memory_order_relaxed);
        GLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return Block;
}

void* CountingReallocate(void* Ptr, size_t Size, size_t Alignment)
{
    Record(Size, Alignment);
    if (ShouldFail())
        return nullptr;
    void* Block = CrtAlignedReallocate(Ptr, Size, Alignment);
    if (Block != nullptr)
        GBytesRequested.fetch_add(Size, std::memory_order_relaxed);
    if (Ptr == nullptr)
    {
        if (Block != nullptr)
        {
            GAllocations.fetch_add(1, std::memory_order_relaxed);
            GLiveBlocks.fetch_add(1, std::memory_order_relaxed);
        }
    }
    else if (Size == 0)
    {
        GFrees.fetch_add(1, std::memory_order_relaxed);
        GLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
    else if (Block != nullptr)
    {
        GReallocations.fetch_add(1, std::memory_order_relaxed);
    }
    return Block;
}

void CountingRelease(void* Ptr)
{
    if (Ptr != nullptr)
    {
        GFrees.fetch_add(1, std::memory_order_relaxed);
        GLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
    CrtAlignedRelease(Ptr);
}

// Installed before ordinary static constructors, so nothing in the process allocates first.
struct FInstaller
{
    FInstaller()
    {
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
    void SetUp() override { GFailRemaining.store(0); }
};

class FFailureResetListener : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo& /*Info*/) override { GFailRemaining.store(0); }
};

struct FRegistrar
{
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
    FAllocationCounts Counts;
    Counts.Allocations = GAllocations.load(std::memory_order_relaxed);
    Counts.Reallocations = GReallocations.load(std::memory_order_relaxed);
    Counts.Frees = GFrees.load(std::memory_order_relaxed);
    Counts.LiveBlocks = GLiveBlocks.load(std::memory_order_relaxed);
    Counts.LastSize = GLastSize.load(std::memory_order_relaxed);
    Counts.BytesRequested = GBytesRequested.load(std::memory_order_relaxed);
    Counts.LastAlignment = GLastAlignment.load(std::memory_order_relaxed);
    return Counts;
}

bool IsCountingAllocatorInstalled()
{
    return GInstalled;
}

void FailNextAllocations(int Count)
{
    GFailRemaining.store(Count, std::memory_order_relaxed);
}
} // namespace TavTest
