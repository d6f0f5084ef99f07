/// \file Tests of TInlineArray: the inline room, moves to and from the heap, copies and moves.
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Support/ContainerPrinters.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

namespace
{
using TavTest::FAllocationDelta;

// Drives an array with built-in slots across the border between its own storage and a heap block,
// then checks where the elements ended up. Growth past the inline room, removal, emptying, copying
// and moving are each followed by checks of capacity and contents. Where allocator traffic
// matters, a counter object opened just before the step measures that step alone.
TEST(InlineArray, StaysInlineUpToNThenGrowsOnTheHeap)
{
    FAllocationDelta Delta;
    TInlineArray<int32, 4> Array;
    EXPECT_EQ(Array.Max(), 4);
    for (int32 Value = 0; Value < 4; ++Value)
        Array.Add(Value);
    EXPECT_TRUE(Array.IsInline());
    EXPECT_EQ(Delta.Calls(), 0);
    Array.Add(4);
    EXPECT_FALSE(Array.IsInline());
    // Five elements ask for 22 slots, not 5, so later adds reuse this one allocation.
    EXPECT_EQ(Array.Max(), 5 + 1 + 16);
    EXPECT_EQ(Delta.Allocations(), 1);
    for (int32 Index = 0; Index < 5; ++Index)
        EXPECT_EQ(Array[Index], Index);
}

TEST(InlineArray, OneInlineSlotMovesToEighteenOnTheSecondElement)
{
    TInlineArray<FWideString, 1> Names;
    Names.Add(FWideString(u"first"));
    EXPECT_TRUE(Names.IsInline());
    Names.Add(FWideString(u"second"));
    EXPECT_EQ(Names.Max(), 18);
    EXPECT_EQ(Names[0], u"first");
    EXPECT_EQ(Names[1], u"second");
    // Removing down to one element leaves slack of 17 (not above 64), so the block is kept...
    Names.RemoveAt(1);
    EXPECT_FALSE(Names.IsInline());
    // ...and emptying returns to the inline room and frees the block.
    FAllocationDelta Delta;
    // The counter is opened after RemoveAt, so the release of "second" is not among the two frees.
    Names.Empty();
    EXPECT_TRUE(Names.IsInline());
    EXPECT_EQ(Names.Max(), 1);
    EXPECT_EQ(Delta.Frees(), 2) << "the string and the heap block";
}

TEST(InlineArray, ShrinkingBelowTheInlineRoomMovesElementsBack)
{
    TInlineArray<int32, 4> Array;
    for (int32 Value = 0; Value < 100; ++Value)
        Array.Add(Value);
    // A hundred elements need at least 100 slots, so keeping 3 leaves a slack of at least 97.
    Array.RemoveAt(3, 97); // Num 3 of a large block: slack above 64
    EXPECT_TRUE(Array.IsInline());
    EXPECT_EQ(Array.Max(), 4);
    ASSERT_EQ(Array.Num(), 3);
    EXPECT_EQ(Array[2], 2);
    // The last element fills the hole instead of the tail shifting down: 0, 1, 2 becomes 2, 1.
    Array.SwapRemoveAt(0);
    ASSERT_EQ(Array.Num(), 2);
    EXPECT_EQ(Array[0], 2);
    EXPECT_EQ(Array[1], 1);
}

TEST(InlineArray, CopiesAndMovesKeepTheElements)
{
    TInlineArray<FWideString, 2> Small = {FWideString(u"a"), FWideString(u"b")};
    TInlineArray<FWideString, 2> Large = {FWideString(u"1"), FWideString(u"2"), FWideString(u"3")};
    EXPECT_EQ(Large.Max(), 3) << "copies take exact capacity above N";

    TInlineArray<FWideString, 2> Copy(Small);
    EXPECT_TRUE(Copy.IsInline());
    Copy = Large;
    EXPECT_EQ(Copy.Num(), 3);
    EXPECT_EQ(Copy[2], u"3");
    // Two elements would fit inline again, but the block of 3 taken from the previous assignment
    // stays.
    Copy = Small;
    EXPECT_EQ(Copy.Max(), 3) << "copy-assignment never shrinks";
    EXPECT_EQ(Copy[1], u"b");

    // Taken before the move, because equal addresses afterwards prove that the block changed hands
    // and no element was copied.
    const FWideString* HeapElements = Large.GetData();
    TInlineArray<FWideString, 2> MovedHeap(std::move(Large));
    EXPECT_EQ(MovedHeap.GetData(), HeapElements);
    EXPECT_EQ(Large.Num(), 0);
    EXPECT_TRUE(Large.IsInline());

    FAllocationDelta Delta;
    TInlineArray<FWideString, 2> MovedInline(std::move(Small));
    EXPECT_EQ(Delta.Calls(), 0) << "inline elements are relocated, not copied";
    EXPECT_EQ(MovedInline[0], u"a");
    // Unlike the copy-assignment above, moving from an inline source makes the target leave its
    // heap block and end inline.
    MovedHeap = std::move(MovedInline);
    EXPECT_EQ(MovedHeap.Num(), 2);
    EXPECT_EQ(MovedHeap[1], u"b");
    EXPECT_TRUE(MovedHeap.IsInline());
}
} // namespace
