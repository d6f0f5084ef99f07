/// \file Tests of TSlotArray: free-list order, reservation, emptying, copies and moves.
#include "Core/Containers/SlotArray.h"
#include "Core/Containers/WideString.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Counts live instances, so destruction of free slots or double destruction shows.
struct FTracked
{
    TAV_BITWISE_RELOCATABLE;
    static inline int32 Live = 0;

    // Both constructors add one and the destructor takes one away, so Live is the number of
    // instances existing now. No move constructor is declared, so constructing from an rvalue
    // copies and counts as well.
    explicit FTracked(int32 InValue) : Value(InValue), Text(u"payload") { ++Live; }
    FTracked(const FTracked& Other) : Value(Other.Value), Text(Other.Text) { ++Live; }
    ~FTracked() { --Live; }

    int32 Value;
    FWideString Text;
};

template <typename T> int32 Add(TSlotArray<T>& Array, int32 Value)
{
    // AllocateSlot hands out raw storage and an index and constructs nothing. The element has to
    // be built in place before anything reads or destroys the slot.
    const auto Slot = Array.AllocateSlot();
    ::new (static_cast<void*>(Slot.Address)) T(Value);
    return Slot.Index;
}

template <typename T> void Remove(TSlotArray<T>& Array, int32 Index)
{
    // Destroy first, then free: FreeSlot leaves the destructor to the caller, and the element may
    // not be accessed once its slot is on the free list.
    Array[Index].~T();
    Array.FreeSlot(Index);
}

template <typename T> std::vector<int32> FreeList(const TSlotArray<T>& Array)
{
    std::vector<int32> Order;
    // Follows the list from its head; -1 marks the end, so an array without free slots gives an
    // empty vector.
    for (int32 Index = Array.GetFreeListHead(); Index != -1; Index = Array.GetFreeLinks(Index).FreeNext)
        Order.push_back(Index);
    return Order;
}

template <typename T> std::vector<int32> LiveIndices(const TSlotArray<T>& Array)
{
    std::vector<int32> Indices;
    for (auto It = Array.CreateConstIterator(); It; ++It)
        Indices.push_back(It.GetIndex());
    return Indices;
}
} // namespace

TEST(SlotArrayFreeList, LastFreedIsReusedFirst)
{
    TSlotArray<int32> Array;
    for (int32 Value = 0; Value < 8; ++Value)
    {
        EXPECT_EQ(Add(Array, Value), Value);
    }
    Remove(Array, 2);
    // Freeing puts a slot at the head, so 5 now precedes 2. The index range stays at 8 because
    // holes still count towards it, while Num is 8 - 2 = 6.
    Remove(Array, 5);
    EXPECT_EQ(Array.Num(), 6);
    EXPECT_EQ(Array.GetIndexRange(), 8);
    EXPECT_EQ(FreeList(Array), (std::vector<int32>{5, 2}));
    EXPECT_EQ(Array.GetFreeLinks(2).FreePrev, 5);
    EXPECT_EQ(LiveIndices(Array), (std::vector<int32>{0, 1, 3, 4, 6, 7}));
    EXPECT_EQ(Add(Array, 50), 5);
    // With 5 taken, slot 2 is the head and has no predecessor. After it is reused too, the list is
    // empty and the next element extends the range at index 8.
    EXPECT_EQ(Array.GetFreeLinks(2).FreePrev, -1);
    EXPECT_EQ(Add(Array, 20), 2);
    EXPECT_EQ(Add(Array, 8), 8);
    EXPECT_EQ(Array[5], 50);
}

TEST(SlotArrayReserve, NewSlotsJoinTheFreeListLowestFirst)
{
    TSlotArray<int32> Empty;
    // Reserve creates free slots and not mere capacity: the index range becomes 4 although no
    // element exists.
    Empty.Reserve(4);
    EXPECT_EQ(Empty.GetIndexRange(), 4);
    EXPECT_EQ(Empty.GetFreeCount(), 4);
    EXPECT_EQ(Empty.Num(), 0);
    EXPECT_TRUE(LiveIndices(Empty).empty());
    for (int32 Expected = 0; Expected < 4; ++Expected)
    {
        EXPECT_EQ(Add(Empty, Expected), Expected);
    }
    EXPECT_EQ(Empty.GetIndexRange(), 4);

    TSlotArray<int32> Holed;
    for (int32 Value = 0; Value < 3; ++Value)
        Add(Holed, Value);
    Remove(Holed, 1);
    // The new slots 3, 4 and 5 go in front of the older hole 1, so they are used up before it.
    Holed.Reserve(6);
    EXPECT_EQ(FreeList(Holed), (std::vector<int32>{3, 4, 5, 1}));
    EXPECT_EQ(LiveIndices(Holed), (std::vector<int32>{0, 2}));
    // The range is 6 already, so a smaller request changes nothing.
    Holed.Reserve(5);
    EXPECT_EQ(Holed.GetIndexRange(), 6);
}

TEST(SlotArrayEmpty, SlackSetsExactStorage)
{
    TSlotArray<int32> Array;
    // 500 slots exceed the 128 flags that fit inline, so the live bits move to the heap.
    for (int32 Value = 0; Value < 500; ++Value)
        Add(Array, Value);
    ASSERT_TRUE(Array.GetLiveBits().UsesHeap());
    TavTest::FAllocationDelta Delta;
    Array.Empty(200);
    EXPECT_EQ(Array.GetSlotCapacity(), 200);
    // Flag capacity comes in 32-bit words: 200 slots need 7 words, which is 224 bits.
    EXPECT_EQ(Array.GetLiveBits().Capacity(), 224);
    EXPECT_EQ(Array.Num(), 0);
    EXPECT_EQ(Array.GetIndexRange(), 0);
    EXPECT_EQ(Array.GetFreeListHead(), -1);
    // Restarted so that the count covers the frees of the next call alone.
    Delta.Restart();
    Array.Empty(0);
    EXPECT_EQ(Delta.Frees(), 2); // the slot block and the heap flag words
    EXPECT_EQ(Array.GetSlotCapacity(), 0);
    EXPECT_EQ(Array.GetLiveBits().Capacity(), 128);
    EXPECT_FALSE(Array.GetLiveBits().UsesHeap());
    EXPECT_EQ(Add(Array, 1), 0);
}

TEST(SlotArrayLifetime, OnlyLiveElementsAreDestroyedOnce)
{
    {
        TSlotArray<FTracked> Array;
        for (int32 Value = 0; Value < 10; ++Value)
            Add(Array, Value);
        Remove(Array, 3);
        Remove(Array, 7);
        EXPECT_EQ(FTracked::Live, 8);

        // Copying constructs the 8 live elements and skips the two holes, giving 16.
        TSlotArray<FTracked> Copy(Array);
        EXPECT_EQ(FTracked::Live, 16);
        Copy.Reset();
        EXPECT_EQ(FTracked::Live, 8);
        EXPECT_EQ(Copy.GetIndexRange(), 0);
        EXPECT_EQ(Add(Copy, 1), 0);

        // The move takes over the storage without constructing elements, so Live stays at 9: eight
        // here and one in Copy.
        TSlotArray<FTracked> Moved(static_cast<TSlotArray<FTracked>&&>(Array));
        EXPECT_EQ(FTracked::Live, 9);
        // The 8 elements of the target are destroyed before it takes the single one from Copy.
        Moved = static_cast<TSlotArray<FTracked>&&>(Copy);
        EXPECT_EQ(FTracked::Live, 1);
        Array = Moved;
        EXPECT_EQ(FTracked::Live, 2);
    }
    EXPECT_EQ(FTracked::Live, 0);
}

namespace
{
// Destruction visits live slots in ascending index order, and never a free slot, whether or not the array has holes.
struct FOrderRecorder
{
    TAV_BITWISE_RELOCATABLE;
    static inline std::vector<int32> Destroyed;

    explicit FOrderRecorder(int32 InValue) : Value(InValue) {}
    ~FOrderRecorder() { Destroyed.push_back(Value); }

    int32 Value;
};
} // namespace

TEST(SlotArrayLifetime, DestroysLiveSlotsInAscendingOrder)
{
    struct FCase
    {
        std::vector<int32> Removed;
        std::vector<int32> Expected;
    };
    const FCase Cases[] = {
        {{}, {0, 1, 2, 3, 4, 5}},
        {{4, 1}, {0, 2, 3, 5}},
        {{0, 1, 2, 3, 4, 5}, {}},
    };
    for (const FCase& Case : Cases)
    {
        {
            TSlotArray<FOrderRecorder> Array;
            for (int32 Value = 0; Value < 6; ++Value)
                Add(Array, Value);
            for (int32 Index : Case.Removed)
                Remove(Array, Index);
            // Remove runs destructors too, so its entries are dropped here. What follows is
            // recorded by the array's destructor at the closing brace.
            FOrderRecorder::Destroyed.clear();
        }
        EXPECT_EQ(FOrderRecorder::Destroyed, Case.Expected);
    }
}

TEST(SlotArrayCopy, KeepsHolesAndFreeListOrder)
{
    TSlotArray<FTracked> Source;
    // 140 slots need more than the 128 inline flags, and the hole at 130 lies in the part beyond
    // them.
    for (int32 Value = 0; Value < 140; ++Value)
        Add(Source, Value);
    Remove(Source, 9);
    Remove(Source, 130);
    Remove(Source, 4);

    TSlotArray<FTracked> Copy;
    // Gives the target an element of its own, which the assignment has to destroy.
    Add(Copy, 77);
    Copy = Source;
    EXPECT_EQ(Copy.GetIndexRange(), 140);
    EXPECT_EQ(Copy.GetSlotCapacity(), 140);
    EXPECT_EQ(LiveIndices(Copy), LiveIndices(Source));
    EXPECT_EQ(FreeList(Copy), (std::vector<int32>{4, 130, 9}));
    EXPECT_EQ(Copy[139].Value, 139);
    // Equal free lists make both arrays hand out the same indices: 4 first, then 130.
    EXPECT_EQ(Add(Copy, 1), Add(Source, 1));
    EXPECT_EQ(Add(Copy, 2), Add(Source, 2));

    TSlotArray<FTracked>& Self = Copy;
    Copy = Self;
    // 140 added, 3 removed and 2 added again make 139; assigning the array to itself must not lose
    // them.
    EXPECT_EQ(Copy.Num(), 139);
}

TEST(SlotArrayMove, SourceIsEmptyAndReusable)
{
    TSlotArray<int32> Source;
    for (int32 Value = 0; Value < 200; ++Value)
        Add(Source, Value);
    Remove(Source, 10);
    TSlotArray<int32> Target(static_cast<TSlotArray<int32>&&>(Source));
    EXPECT_EQ(Target.Num(), 199);
    EXPECT_EQ(FreeList(Target), (std::vector<int32>{10}));
    EXPECT_EQ(Source.Num(), 0);
    EXPECT_EQ(Source.GetIndexRange(), 0);
    EXPECT_EQ(Source.GetFreeListHead(), -1);
    // A moved-from array has no flag capacity, not even the inline 128 bits. The next Add restores
    // it.
    EXPECT_EQ(Source.GetLiveBits().Capacity(), 0);
    EXPECT_EQ(Add(Source, 5), 0);
    EXPECT_EQ(Source.GetLiveBits().Capacity(), 128);
    EXPECT_EQ(Add(Target, 1), 10);
}
