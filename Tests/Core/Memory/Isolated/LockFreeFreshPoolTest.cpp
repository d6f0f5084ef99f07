/// Link-pool behaviour that depends on a fresh process: the first ranges and bundle hand-over.
#include "Core/Memory/LockFree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
TEST(LockFreeLinkPool, FreshRangesStartAtOneAndAreHandedOutFromTheTop)
{
    ASSERT_EQ(FLockFreeLinkPool::PeekNextIndex(), 1u);
    EXPECT_EQ(FLockFreeLinkPool::AllocateLink(), 64u);
    std::vector<uint32_t> Links;
    for (int I = 0; I < 64; ++I)
        Links.push_back(FLockFreeLinkPool::AllocateLink());
    // 65 links in all: two ranges of 64.
    EXPECT_EQ(Links[62], 1u);
    EXPECT_EQ(Links[63], 128u);
    EXPECT_EQ(FLockFreeLinkPool::PeekNextIndex(), 129u);
    for (uint32_t Link : Links)
        FLockFreeLinkPool::FreeLink(Link);
    FLockFreeLinkPool::FreeLink(64);
}

TEST(LockFreeLinkPool, FreeingOneHundredTwentyNineLinksGivesOneBundleToOtherThreads)
{
    std::vector<uint32_t> Links;
    std::thread Owner(
        [&]
        {
            for (int I = 0; I < 129; ++I)
                Links.push_back(FLockFreeLinkPool::AllocateLink());
            ASSERT_TRUE(FLockFreeLinkPool::GetFreeBundles().IsEmpty());
            // Start from an empty cache: drop what the allocations left behind.
            FLockFreeLinkCache& Cache = FLockFreeLinkPool::GetThreadCache();
            Cache = FLockFreeLinkCache();
            for (uint32_t Link : Links)
                FLockFreeLinkPool::FreeLink(Link);
            EXPECT_EQ(Cache.NumPartial, 1);
            EXPECT_NE(Cache.FullBundle, 0u);
            const uint64_t Head = FLockFreeLinkPool::GetFreeBundles().ReadHead();
            EXPECT_NE(Head & FLockFreeLinkPool::IndexMask, 0u);
            // Keep the full bundle from going back at thread exit so only one bundle is shared.
            Cache = FLockFreeLinkCache();
        });
    Owner.join();

    const uint32_t NextBefore = FLockFreeLinkPool::PeekNextIndex();
    std::thread Taker(
        [&]
        {
            const uint32_t Link = FLockFreeLinkPool::AllocateLink();
            EXPECT_NE(std::find(Links.begin(), Links.begin() + 64, Link), Links.begin() + 64);
            EXPECT_TRUE(FLockFreeLinkPool::GetFreeBundles().IsEmpty());
        });
    Taker.join();
    EXPECT_EQ(FLockFreeLinkPool::PeekNextIndex(), NextBefore);
}
} // namespace
