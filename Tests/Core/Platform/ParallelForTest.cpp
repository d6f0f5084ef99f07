/// \file ParallelFor on the calling thread, its block sizing, and recycled event nodes.
#include "Core/Platform/ParallelFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

TEST(ParallelFor, RunsEveryIndexInOrderOnTheCallingThread)
{
    for (int32 Count : {0, 1, 5})
    {
        std::vector<int32> Seen;
        const std::thread::id Caller = std::this_thread::get_id();
        bool bOtherThread = false;
        ParallelFor(
            Count,
            [&](int32 Index)
            {
                Seen.push_back(Index);
                bOtherThread |= std::this_thread::get_id() != Caller;
            },
            ParallelForPumpGameThread);
        ASSERT_EQ(int32(Seen.size()), Count);
        for (int32 Index = 0; Index < Count; ++Index)
            EXPECT_EQ(Seen[Index], Index);
        EXPECT_FALSE(bOtherThread);
    }
}

TEST(ParallelFor, BlockSizingTakesTheFirstDivisorThatGivesEveryThreadABlock)
{
    struct FCase
    {
        int32 Count, Threads;
        uint32 Flags;
        int32 BlockCount, BlockSize, Extra;
        bool bKeepLast;
    };
    const FCase Cases[] = {
        {100, 8, ParallelForNone, 50, 2, 0, false},
        {10, 4, ParallelForPumpGameThread, 10, 1, 0, true},
        {103, 8, ParallelForNone, 51, 2, 1, false},
        {4, 4, ParallelForPumpGameThread, 4, 1, 0, false}, // no more indices than threads: nothing kept
        {7, 2, ParallelForUnbalanced | ParallelForPumpGameThread, 7, 1, 0, true},
        {7, 2, ParallelForUnbalanced, 7, 1, 0, false},
    };
    for (const FCase& Case : Cases)
    {
        const FParallelForBlocks Blocks = ComputeParallelForBlocks(Case.Count, Case.Threads, Case.Flags);
        EXPECT_EQ(Blocks.BlockCount, Case.BlockCount) << Case.Count << "/" << Case.Threads;
        EXPECT_EQ(Blocks.BlockSize, Case.BlockSize) << Case.Count << "/" << Case.Threads;
        EXPECT_EQ(Blocks.Extra, Case.Extra) << Case.Count << "/" << Case.Threads;
        EXPECT_EQ(Blocks.bKeepLastBlock, Case.bKeepLast) << Case.Count << "/" << Case.Threads;
        EXPECT_EQ(Blocks.BlockCount * Blocks.BlockSize + Blocks.Extra, Case.Count);
    }
}

TEST(RecycledEventNodes, AReleasedNodeIsHandedOutAgainFresh)
{
    FRecycledEventNode* First = AcquireRecycledEventNode();
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->RefCount.load(), 1);
    EXPECT_EQ(First->Release(), 0);
    FRecycledEventNode* Again = AcquireRecycledEventNode();
    EXPECT_EQ(Again, First);
    EXPECT_EQ(Again->RefCount.load(), 1);
    EXPECT_EQ(Again->NextRecycled, nullptr);

    // More than a bundle's worth goes through the full-bundle path and still comes back whole.
    std::vector<FRecycledEventNode*> Many;
    for (int32 Index = 0; Index < 3 * FPointerBundleCache::BundleSize; ++Index)
        Many.push_back(AcquireRecycledEventNode());
    Many.push_back(Again);
    for (FRecycledEventNode* Node : Many)
        Node->Release();
    std::vector<FRecycledEventNode*> Back;
    for (size_t Index = 0; Index < Many.size(); ++Index)
        Back.push_back(AcquireRecycledEventNode());
    std::sort(Many.begin(), Many.end());
    std::vector<FRecycledEventNode*> SortedBack = Back;
    std::sort(SortedBack.begin(), SortedBack.end());
    EXPECT_EQ(std::unique(SortedBack.begin(), SortedBack.end()), SortedBack.end()) << "no node is handed out twice";
    for (FRecycledEventNode* Node : Back)
        Node->Release();
}
