/// \file Tests of the id-sorted handler arrays: search, replacement, removal, capacity and snapshot firing.
#include "Core/Containers/SortedMap.h"

#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using FRegistry = TSortedMap<uint64, TCallable<void(int)>>;

// The handler keeps a reference to Calls, so the vector must outlive the registry and any
// snapshot; the tests declare it first.
TCallable<void(int)> Recorder(std::vector<int>& Calls, int Tag)
{
    return [&Calls, Tag](int) { Calls.push_back(Tag); };
}
} // namespace

TEST(SortedMapSearch, LowerBoundFindsFirstNotBelow)
{
    std::vector<int> Calls;
    FRegistry Registry;
    for (uint64 Id : {30u, 10u, 40u, 20u})
        Registry.Add(Id, Recorder(Calls, static_cast<int>(Id)));
    struct FRow
    {
        uint64 Id;
        int32 Index;
        bool bPresent;
    };
    // With ids 10, 20, 30, 40, searching for 35 gives index 3, where 40 stands. Searching for 50
    // gives 4, one past the last element, so a result must be checked against Num before it is
    // used as an index.
    for (const FRow& Row :
         {FRow{35, 3, false}, FRow{50, 4, false}, FRow{40, 3, true}, FRow{5, 0, false}, FRow{10, 0, true}})
    {
        EXPECT_EQ(Registry.LowerBound(Row.Id), Row.Index) << Row.Id;
        EXPECT_EQ(Registry.Contains(Row.Id), Row.bPresent) << Row.Id;
    }
    Registry.BroadcastSnapshot(0);
    EXPECT_EQ(Calls, (std::vector<int>{10, 20, 30, 40}));
}

TEST(SortedMapChanges, AddReplacesEqualIdAndRemoveClearsCallerId)
{
    std::vector<int> Calls;
    FRegistry Registry;
    Registry.Add(7, Recorder(Calls, 1));
    Registry.Add(7, Recorder(Calls, 2));
    EXPECT_EQ(Registry.Num(), 1);
    Registry.BroadcastSnapshot(0);
    EXPECT_EQ(Calls, std::vector<int>{2});

    uint64 Id = 7;
    // The id is taken by reference and set to 0 on success, so the second call looks for 0 and
    // finds nothing. A failed removal leaves the caller's id as it was.
    EXPECT_TRUE(Registry.RemoveByHandle(Id));
    EXPECT_EQ(Id, 0u);
    EXPECT_FALSE(Registry.RemoveByHandle(Id));
    uint64 Unknown = 99;
    EXPECT_FALSE(Registry.RemoveByHandle(Unknown));
    EXPECT_EQ(Unknown, 99u);
}

TEST(SortedMapChanges, CapacityGrowsAsArrayAndEmptyRegistryFreesStorage)
{
    FRegistry Registry;
    std::vector<uint64> Ids;
    for (int Index = 0; Index < 20; ++Index)
    {
        Ids.push_back(DrawNotificationId());
        Registry.Add(Ids.back(), [](int) {});
    }
    EXPECT_EQ(Registry.Max(), 22);
    EXPECT_LT(Ids.front(), Ids.back());
    // 20 draws span 19 steps. This holds as long as nothing else draws an id during the loop.
    EXPECT_EQ(Ids.back() - Ids.front(), 19u) << "ids grow by one per draw";
    Registry.RemoveByHandle(Ids[5]);
    EXPECT_EQ(Registry.Max(), 22);
    // Ids[5] was set to 0 by the removal above, so its turn in this loop removes nothing. Storage
    // is given up when the last handler goes.
    for (uint64& Id : Ids)
        Registry.RemoveByHandle(Id);
    EXPECT_EQ(Registry.Num(), 0);
    EXPECT_EQ(Registry.Max(), 0);
}

TEST(SortedMapSnapshot, HandlersMayChangeTheRegistryWhileItFires)
{
    std::vector<int> Calls;
    FRegistry Registry;
    uint64 SelfId = 2;
    uint64 LaterId = 3;
    Registry.Add(1, Recorder(Calls, 1));
    Registry.Add(SelfId,
                 [&](int)
                 {
                     Calls.push_back(2);
                     // A copy is passed because RemoveByHandle clears its argument, and SelfId is
                     // captured by reference. LaterId is passed directly and does become 0.
                     uint64 Copy = SelfId;
                     // The handler removes itself while it runs. The callable being executed
                     // belongs to the snapshot, so its captures stay valid for the lines below.
                     Registry.RemoveByHandle(Copy);
                     Registry.RemoveByHandle(LaterId);
                     Registry.Add(10, Recorder(Calls, 10));
                 });
    Registry.Add(LaterId, Recorder(Calls, 3));

    TavTest::FAllocationDelta Delta;
    Registry.BroadcastSnapshot(0);
    // The snapshot still calls the handler removed by an earlier one; the new handler waits for the next firing.
    EXPECT_EQ(Calls, (std::vector<int>{1, 2, 3}));
    Calls.clear();
    Registry.BroadcastSnapshot(0);
    EXPECT_EQ(Calls, (std::vector<int>{1, 10}));

    FRegistry Empty;
    Delta.Restart();
    Empty.BroadcastSnapshot(0);
    EXPECT_EQ(Delta.Calls(), 0) << "firing an empty registry takes no memory";
    Delta.Restart();
    Registry.BroadcastSnapshot(0);
    // The registry holds two handlers here, so the single allocation is the snapshot array and
    // copying the handlers adds none.
    EXPECT_EQ(Delta.Allocations(), 1) << "one exact-size copy per firing";
}

TEST(SortedMapSnapshot, DestructionDestroysHandlersWithoutCallingThem)
{
    auto Token = std::make_shared<int>(0);
    {
        FRegistry Registry;
        Registry.Add(1, [Token](int) { ++*Token; });
        Registry.Add(2, [Token](int) { ++*Token; });
        // One reference is the local Token and one is held by each handler.
        EXPECT_EQ(Token.use_count(), 3);
    }
    EXPECT_EQ(Token.use_count(), 1);
    EXPECT_EQ(*Token, 0);
}
