/// \file Tests of TArray: capacity rules, element lifetime, removal, sorting and aliasing.
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
using TavTest::FAllocationDelta;

// An element with a destructor, logging the order in which values die.
struct FTracked
{
    // Lets the array shift elements by copying their bytes, with no constructor or destructor run.
    // The exact logs expected below depend on that: a copy destroyed during growth would add its
    // value.
    TAV_BITWISE_RELOCATABLE;
    // Shared by all instances, temporaries included, so a test clears it before building the array
    // it checks.
    static inline std::vector<int> Destroyed;
    int Value = 0;
    FTracked(int InValue) : Value(InValue) {}
    FTracked(const FTracked&) = default;
    ~FTracked() { Destroyed.push_back(Value); }
    bool operator==(const FTracked& Other) const { return Value == Other.Value; }
};

static_assert(TIsBitwiseRelocatable_V<int32>);
static_assert(TIsBitwiseRelocatable_V<FWideString>);
static_assert(TIsBitwiseRelocatable_V<TArray<FWideString>>);
static_assert(!TIsBitwiseRelocatable_V<std::string>, "std::string points into itself");
static_assert(!TIsBitwiseRelocatable_V<std::vector<int>>, "std types are never opted in");
// Exactly an 8-byte pointer and two int32 counts, which leaves no padding for the byte scan below
// to trip over.
static_assert(sizeof(TArray<int32>) == 16);

// Adds one element at a time, so the capacity follows the growth rule and is not exact: Iota(3)
// has room for 4, Iota(30) for 47. Tests of exact copies rely on that slack.
TArray<int32> Iota(int32 Count)
{
    TArray<int32> Result;
    for (int32 Index = 0; Index < Count; ++Index)
        Result.Add(Index);
    return Result;
}

TEST(ArrayGrowth, EmptyArrayIsAllZeroAndAllocatesNothing)
{
    FAllocationDelta Delta;
    TArray<int32> Array;
    const unsigned char* Bytes = reinterpret_cast<const unsigned char*>(&Array);
    EXPECT_TRUE(std::all_of(Bytes, Bytes + sizeof(Array), [](unsigned char B) { return B == 0; }));
    TArray<int32> Copy(Array);
    // Copying, moving and assigning empty arrays must all leave the null pointer in place, because
    // the call count covers the whole test.
    TArray<int32> Moved(std::move(Copy));
    Moved = Array;
    EXPECT_EQ(Moved.GetData(), nullptr);
    EXPECT_EQ(Delta.Calls(), 0);
}

TEST(ArrayGrowth, FirstAddAllocatesFourThenThreeEighthsPlusSixteen)
{
    struct FCase
    {
        int32 Adds;
        int32 ExpectedMax;
        int64_t ExpectedRequests;
    };
    // A full array that needs N elements grows to N + 3N/8 + 16, with the division rounded down: 5
    // + 1 + 16 = 22, 23 + 8 + 16 = 47, 48 + 18 + 16 = 82. The pairs 4/5 and 22/23 sit on either
    // side of a growth step.
    const FCase Cases[] = {{1, 4, 1}, {4, 4, 1}, {5, 22, 2}, {22, 22, 2}, {23, 47, 3}, {48, 82, 4}};
    for (const FCase& Case : Cases)
    {
        FAllocationDelta Delta;
        TArray<int32> Array;
        for (int32 Index = 0; Index < Case.Adds; ++Index)
            Array.Add(Index);
        EXPECT_EQ(Array.Max(), Case.ExpectedMax) << Case.Adds << " adds";
        EXPECT_EQ(Delta.Requests(), Case.ExpectedRequests) << Case.Adds << " adds";
        // Byte sizes are rounded up to a multiple of 16: 22 ints are 88 bytes and are requested as
        // 96.
        EXPECT_EQ(TavTest::CurrentAllocationCounts().LastSize, (size_t(Case.ExpectedMax) * 4 + 15) & ~size_t(15));
    }
}

TEST(ArrayGrowth, AppendingManyToAnEmptyArrayTakesExactlyThatMany)
{
    // Source reaches capacity 130 through single adds (83 + 31 + 16), so the 100 expected below
    // can come from its element count but not from its capacity.
    const TArray<int32> Source = Iota(100);
    TArray<int32> Array;
    Array.Append(Source);
    EXPECT_EQ(Array.Num(), 100);
    EXPECT_EQ(Array.Max(), 100);
    EXPECT_EQ(Array, Source);
}

TEST(ArrayGrowth, ElementsLargerThanOneByteGrowByCount)
{
    struct FRecord
    {
        char Bytes[40];
    };
    TArray<FRecord> Array;
    Array.AddZeroed(5);
    EXPECT_EQ(Array.Max(), 5);
    Array.AddZeroed(1);
    // The sixth element finds the array full, so the growth rule applies to the new count of 6, in
    // elements and not in bytes. The resulting 24 * 40 = 960 bytes are already a multiple of 16.
    EXPECT_EQ(Array.Max(), 6 + 2 + 16);
    EXPECT_EQ(TavTest::CurrentAllocationCounts().LastSize, size_t(24 * 40));
}

TEST(ArrayCapacity, SetCapacityToCurrentDoesNothingAndZeroFrees)
{
    TArray<int32> Array = Iota(3);
    // Iota(3) left a capacity of 4, so this call reallocates, and to exactly 10 with no growth
    // slack. The counter starts afterwards, so that the repeated call can be seen to do nothing.
    Array.SetCapacity(10);
    EXPECT_EQ(Array.Max(), 10);
    FAllocationDelta Delta;
    Array.SetCapacity(10);
    EXPECT_EQ(Delta.Calls(), 0);
    Array.Empty();
    EXPECT_EQ(Array.Max(), 0);
    EXPECT_EQ(Array.GetData(), nullptr);
    EXPECT_EQ(Delta.Frees(), 1);
}

TEST(ArrayCapacity, ResetKeepsStorageAndEmptyReleasesIt)
{
    TArray<int32> Array = Iota(30);
    const int32 Max = Array.Max();
    FAllocationDelta Delta;
    Array.Reset();
    EXPECT_EQ(Array.Num(), 0);
    EXPECT_EQ(Array.Max(), Max);
    EXPECT_EQ(Delta.Calls(), 0);
    // One more than the current capacity forces a new block, and the request is met exactly
    // instead of through the growth rule.
    Array.Reset(Max + 1);
    EXPECT_EQ(Array.Max(), Max + 1);
    Array.Empty(7);
    EXPECT_EQ(Array.Max(), 7);
    Array.Empty();
    EXPECT_EQ(Array.GetData(), nullptr);
    // The array's first block was allocated before the counter started but freed after it. Every
    // later block is both allocated and freed within the count, so the balance ends at -1.
    EXPECT_EQ(Delta.LiveBlocks(), -1);
}

TEST(ArrayCapacity, ShrinkAfterRemovalOnlyPastTheThresholds)
{
    struct FCase
    {
        int32 Capacity;
        int32 NumAfter;
        int32 ExpectedMax;
    };
    // Storage shrinks to the exact count when the slack reaches 16 KiB, or when it is both more
    // than 64 elements and more than a third of the capacity. In the last two rows one int
    // decides: 4096 * 4 bytes is exactly 16 KiB.
    const FCase Cases[] = {
        {140, 100, 140},       // slack 40 is at most 64
        {200, 100, 100},       // more than a third is slack, and more than 64
        {10, 0, 0},            // an emptied array frees its storage
        {14095, 10000, 14095}, // slack 4095 ints: below 16 KiB and under a third
        {14096, 10000, 10000}, // slack of 16 KiB
    };
    for (const FCase& Case : Cases)
    {
        TArray<int32> Array;
        Array.SetCapacity(Case.Capacity);
        // The inclusive bound adds one element too many on purpose; removing it below triggers the
        // shrink check with exactly NumAfter elements left. Capacity suffices in every row, so no
        // growth disturbs it.
        for (int32 Index = 0; Index <= Case.NumAfter; ++Index)
            Array.Add(Index);
        Array.RemoveAt(Case.NumAfter);
        EXPECT_EQ(Array.Num(), Case.NumAfter);
        EXPECT_EQ(Array.Max(), Case.ExpectedMax) << "capacity " << Case.Capacity;
        EXPECT_EQ(Array.GetData() == nullptr, Case.ExpectedMax == 0);
    }
}

TEST(ArrayCapacity, CopyReservationsAreExactAndNeverShrink)
{
    TArray<int32> Array;
    FAllocationDelta Delta;
    Array.AllocateForCopy(0);
    // A request for nothing must leave the null pointer alone instead of asking for a zero-byte
    // block.
    Array.ReserveForCopy(0, 0);
    EXPECT_EQ(Array.GetData(), nullptr);
    EXPECT_EQ(Delta.Calls(), 0);
    Array.AllocateForCopy(6);
    EXPECT_EQ(Array.Max(), 6);
    // The second argument is the capacity already held. A count of 3 fits in 6 and keeps the
    // block, while 9 does not fit and gets exactly 9, where the growth rule would give 9 + 3 + 16
    // = 28.
    Array.ReserveForCopy(3, Array.Max());
    EXPECT_EQ(Array.Max(), 6);
    Array.ReserveForCopy(9, Array.Max());
    EXPECT_EQ(Array.Max(), 9);
    EXPECT_EQ(Delta.Requests(), 2);
    Array.FreeStorage();
    EXPECT_EQ(Array.GetData(), nullptr);
    EXPECT_EQ(Array.Max(), 0);
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}

TEST(ArrayCapacity, ShrinkingBelowNumDestroysTheSurplus)
{
    FTracked::Destroyed.clear();
    TArray<FTracked> Array;
    for (int Value = 0; Value < 5; ++Value)
        Array.Emplace(Value);
    // The fifth Emplace has already grown the array from 4 to 22 without logging anything. Now the
    // elements past the new capacity are destroyed in ascending order, and the survivors 0 and 1
    // move to the smaller block unlogged.
    Array.SetCapacity(2);
    EXPECT_EQ(Array.Num(), 2);
    EXPECT_EQ(Array.Max(), 2);
    EXPECT_EQ(FTracked::Destroyed, (std::vector<int>{2, 3, 4}));
}

TEST(ArrayCapacity, OverAlignedElementsGetTheirAlignment)
{
    struct alignas(64) FCacheLine
    {
        int32 Value;
    };
    TArray<FCacheLine> Lines;
    // Thirty adds pass through capacities 4, 22 and 47, so the address check covers the first
    // allocation and both reallocations.
    for (int32 Index = 0; Index < 30; ++Index)
    {
        Lines.Add({Index});
        ASSERT_EQ(reinterpret_cast<uintptr_t>(Lines.GetData()) % 64, 0u);
    }
    EXPECT_EQ(TavTest::CurrentAllocationCounts().LastAlignment, 64u);
    EXPECT_EQ(Lines[29].Value, 29);
}

TEST(ArrayCopy, CopiesAreExactAndAssignmentNeverShrinks)
{
    FAllocationDelta Delta;
    const TArray<int32> Empty;
    const TArray<int32> EmptyCopy(Empty);
    EXPECT_EQ(Delta.Calls(), 0);

    const TArray<int32> Source = Iota(23); // capacity 47
    const TArray<int32> Copy(Source);
    // The copy is sized by the 23 elements, not by the source's capacity of 47.
    EXPECT_EQ(Copy.Max(), 23);
    EXPECT_EQ(Copy, Source);

    TArray<int32> Target;
    Target.SetCapacity(10);
    // Assigning an empty array drops the elements but keeps the block of 10. Three elements then
    // reuse it, and 23 no longer fit, so that assignment takes exactly 23.
    Target = Empty;
    EXPECT_EQ(Target.Num(), 0);
    EXPECT_EQ(Target.Max(), 10);
    const TArray<int32> Three = Iota(3);
    Target = Three;
    EXPECT_EQ(Target.Max(), 10);
    Target = Source;
    EXPECT_EQ(Target.Max(), 23);
    EXPECT_EQ(Target, Source);
}

TEST(ArrayCopy, SelfAssignmentLeavesTheArrayUnchanged)
{
    TArray<int32> Array = Iota(5);
    const TArray<int32> Expected = Iota(5);
    const int32* Data = Array.GetData();
    FAllocationDelta Delta;
    // Alias names the same object, so each assignment has its target as its source. A move that
    // freed the old block before taking the source's would be left with a dangling pointer here.
    TArray<int32>& Alias = Array;
    Array = Alias;
    Array = std::move(Alias);
    EXPECT_EQ(Array.GetData(), Data);
    EXPECT_EQ(Array, Expected);
    EXPECT_EQ(Delta.Calls(), 0);
}

TEST(ArrayCopy, MoveAssignmentFreesTheOldStorageAndEmptiesTheSource)
{
    TArray<int32> Target = Iota(3);
    TArray<int32> Source = Iota(7);
    const int32* SourceData = Source.GetData();
    FAllocationDelta Delta;
    Target = std::move(Source);
    // The one free is Target's old block. Source's block changes hands, and Source must forget it,
    // or both destructors would free it.
    EXPECT_EQ(Delta.Frees(), 1);
    EXPECT_EQ(Target.GetData(), SourceData);
    EXPECT_EQ(Target.Num(), 7);
    EXPECT_EQ(Source.GetData(), nullptr);
    EXPECT_EQ(Source.Num(), 0);
    EXPECT_EQ(Source.Max(), 0);
}

TEST(ArrayLifetime, ElementsAreDestroyedInAscendingOrder)
{
    FTracked::Destroyed.clear();
    {
        // The inner scope runs the array's destructor before the log is compared.
        TArray<FTracked> Array;
        for (int Value = 1; Value <= 4; ++Value)
            Array.Emplace(Value);
        EXPECT_TRUE(FTracked::Destroyed.empty()) << "growth relocates, it does not copy and destroy";
    }
    EXPECT_EQ(FTracked::Destroyed, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ArrayRemove, SwapRemoveFillsTheHoleFromTheEnd)
{
    TArray<int32> Array = Iota(5);
    // Removing the last element leaves no hole, so nothing is moved in.
    Array.SwapRemoveAt(4);
    EXPECT_EQ(Array, (TArray<int32>{0, 1, 2, 3}));
    Array.Add(4);
    Array.SwapRemoveAt(0);
    EXPECT_EQ(Array, (TArray<int32>{4, 1, 2, 3}));
    // Two slots open up in {4, 1, 2, 3}, but one element lies behind them, so only the 3 moves,
    // into the first open slot.
    Array.SwapRemoveAt(1, 2);
    EXPECT_EQ(Array, (TArray<int32>{4, 3}));
}

TEST(ArrayRemove, RemoveAtClosesTheGapAndDestroysTheRange)
{
    FTracked::Destroyed.clear();
    TArray<FTracked> Array;
    for (int Value = 0; Value < 6; ++Value)
        Array.Emplace(Value);
    // Elements 4 and 5 slide down as bytes, so the log holds the removed range and nothing for the
    // two that moved.
    Array.RemoveAt(1, 3);
    EXPECT_EQ(FTracked::Destroyed, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(Array.Num(), 3);
    EXPECT_EQ(Array[0].Value, 0);
    EXPECT_EQ(Array[1].Value, 4);
    EXPECT_EQ(Array[2].Value, 5);
    Array.RemoveAt(0, 0);
    EXPECT_EQ(Array.Num(), 3);
}

TEST(ArrayRemove, RemoveAllKeepsTheOrderOfTheRest)
{
    FTracked::Destroyed.clear();
    TArray<FTracked> Array;
    for (int Value : {10, 21, 23, 14, 15})
        Array.Emplace(Value);
    int Calls = 0;
    // The comma operator counts the call and then yields the comparison as the result.
    const int32 Removed = Array.RemoveAll([&Calls](const FTracked& Item) { return ++Calls, Item.Value > 20; });
    EXPECT_EQ(Removed, 2);
    EXPECT_EQ(Calls, 5) << "the predicate runs once per element";
    EXPECT_EQ(FTracked::Destroyed, (std::vector<int>{21, 23}));
    ASSERT_EQ(Array.Num(), 3);
    EXPECT_EQ(Array[0].Value, 10);
    EXPECT_EQ(Array[1].Value, 14);
    EXPECT_EQ(Array[2].Value, 15);

    // Here the input opens with a removed element and ends with a kept one, and the adjacent pair
    // of 1s must be dropped as one longer gap.
    TArray<int32> Alternating = {1, 2, 1, 2, 1, 1, 2};
    EXPECT_EQ(Alternating.RemoveAll([](int32 V) { return V == 1; }), 4);
    EXPECT_EQ(Alternating, (TArray<int32>{2, 2, 2}));
    TArray<int32> None;
    EXPECT_EQ(None.RemoveAll([](int32) { return true; }), 0);
}

TEST(ArrayInsert, InsertMovesTheTailUp)
{
    TArray<int32> Array = {1, 2, 5};
    Array.Insert(0, 0);
    // Index 4 equals the element count at this point, so inserting there appends.
    Array.Insert(9, 4);
    const int32 Middle[] = {3, 4};
    // The pointer form takes source, count and index: the two values land at index 3 and push 5
    // and 9 up by two.
    Array.Insert(Middle, 2, 3);
    EXPECT_EQ(Array, (TArray<int32>{0, 1, 2, 3, 4, 5, 9}));
}

TEST(ArrayAliasing, AddingOrInsertingOwnElementSurvivesGrowth)
{
    TArray<FWideString> Array;
    Array.Add(FWideString(u"first"));
    for (int32 Index = 1; Index < 4; ++Index)
        Array.Add(FWideString(u"x"));
    ASSERT_EQ(Array.Num(), Array.Max()); // the next add grows
    // The argument refers into the block that this add replaces, so the value must still be
    // readable once the array has grown.
    Array.Add(Array[0]);
    EXPECT_EQ(Array.Last(), FWideString(u"first"));

    TArray<FWideString> Full;
    Full.SetCapacity(3);
    Full.Add(FWideString(u"a"));
    Full.Add(FWideString(u"b"));
    Full.Add(FWideString(u"c"));
    // Growth and the shift both disturb the argument: "b" changes block and moves from index 1 to
    // 2. The result is b, a, b, c, which is why index 2 is checked as well.
    Full.Insert(Full[1], 0);
    EXPECT_EQ(Full[0], FWideString(u"b"));
    EXPECT_EQ(Full[2], FWideString(u"b"));

    TArray<FWideString> Emplaced;
    Emplaced.Emplace(u"one");
    // Cuts the capacity to the single element, so that the next Emplace has to grow while its
    // argument lies in the old block.
    Emplaced.SetCapacity(1);
    Emplaced.Emplace(Emplaced[0]);
    EXPECT_EQ(Emplaced[1], FWideString(u"one"));
    EXPECT_EQ(Emplaced.Pop(), FWideString(u"one"));
    EXPECT_EQ(Emplaced.Num(), 1);

    TArray<int32> Numbers = {1, 2, 3, 4};
    Numbers.Append(Numbers.GetData(), 4);
    EXPECT_EQ(Numbers, (TArray<int32>{1, 2, 3, 4, 1, 2, 3, 4}));
    // Removes both 1s. The key refers to slot 0, which closing the gap overwrites with 2;
    // comparing through that reference afterwards would remove the 2s instead.
    Numbers.Remove(Numbers[0]);
    EXPECT_EQ(Numbers, (TArray<int32>{2, 3, 4, 2, 3, 4}));
}

TEST(ArrayText, CaselessSearchOverStrings)
{
    TArray<FWideString> Names = {FWideString(u"Alpha"), FWideString(), FWideString(u"beta"), FWideString(u"ALPHA")};
    EXPECT_EQ(Names.FindIgnoreCase(FWideString(u"BETA")), 2);
    // A default-constructed string and one built from an empty literal compare equal, so the entry
    // at index 1 is found.
    EXPECT_EQ(Names.FindIgnoreCase(FWideString(u"")), 1);
    EXPECT_EQ(Names.FindIgnoreCase(FWideString(u"gamma")), -1);
    EXPECT_TRUE(Names.ContainsIgnoreCase(FWideString(u"alpha")));
    // The key is itself the first match to be removed, yet it must still match "ALPHA" at the end.
    EXPECT_EQ(Names.RemoveAllIgnoreCase(Names[0]), 2);
    EXPECT_EQ(Names.Num(), 2);
    EXPECT_TRUE(Names.EqualsIgnoreCase(TArray<FWideString>{FWideString(u""), FWideString(u"BETA")}));
    EXPECT_TRUE(Names.RemoveIgnoreCase(FWideString(u"Beta")));
    EXPECT_FALSE(Names.RemoveIgnoreCase(FWideString(u"Beta")));
}

// Sorted by Key alone; Tag records the input position, so the order among equal keys can be seen.
struct FKeyed
{
    int Key;
    int Tag;
};

TEST(ArraySort, FewerThanNineElementsUseSelectionOnly)
{
    TArray<FKeyed> Array;
    for (int Index = 0; Index < 8; ++Index)
        Array.Add({Index % 2 == 0 ? 1 : 0, Index});
    int Comparisons = 0;
    Array.Sort([&Comparisons](const FKeyed& A, const FKeyed& B) { return ++Comparisons, A.Key < B.Key; });
    // Selection makes 7 + 6 + ... + 1 comparisons whatever the input.
    EXPECT_EQ(Comparisons, 28);
    // It moves the first of the greatest equals to the end each pass.
    const int ExpectedTags[] = {1, 5, 3, 7, 4, 6, 2, 0};
    // Tag 0 swaps with 7, then 2 with 6, then 6 with 5, and 4 stays put. The remaining keys are
    // all 0, so the first element goes to the end each time: 7, 5, 3, 1 becomes 1, 5, 3, 7.
    for (int Index = 0; Index < 8; ++Index)
        EXPECT_EQ(Array[Index].Tag, ExpectedTags[Index]) << Index;
}

TEST(ArraySort, SortsEveryShapeOfInput)
{
    std::mt19937 Random(7);
    std::vector<std::vector<int>> Inputs;
    Inputs.push_back({});
    Inputs.push_back({1});
    Inputs.push_back(std::vector<int>(1000, 5)); // all equal: the depth budget runs out
    std::vector<int> Ascending(777);
    for (size_t Index = 0; Index < Ascending.size(); ++Index)
        Ascending[Index] = int(Index);
    Inputs.push_back(Ascending);
    Inputs.push_back(std::vector<int>(Ascending.rbegin(), Ascending.rend()));
    // Sizes 9 and 10 lie just above the range handled by selection alone, and 50 possible values
    // make duplicates certain from size 1000 up.
    for (int Size : {9, 10, 33, 1000, 5000})
    {
        std::vector<int> Values(Size);
        for (int& Value : Values)
            Value = int(Random() % 50);
        Inputs.push_back(Values);
    }
    for (const std::vector<int>& Input : Inputs)
    {
        TArray<int32> Array(Input.data(), int32(Input.size()));
        Array.Sort();
        std::vector<int> Expected = Input;
        std::sort(Expected.begin(), Expected.end());
        // The four-iterator form of std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(Expected.begin(), Expected.end(), Array.begin(), Array.end())) << Input.size();
    }
}

TEST(ArraySort, StableSortKeepsEqualElementsInInputOrder)
{
    std::mt19937 Random(11);
    for (int Size : {0, 1, 2, 3, 8, 9, 17, 64, 100, 1023, 3000})
    {
        std::vector<FKeyed> Input(Size);
        // With seven possible keys, every size from 8 up must contain ties, without which
        // stability would go untested.
        for (int Index = 0; Index < Size; ++Index)
            Input[Index] = {int(Random() % 7), Index};
        TArray<FKeyed> Array(Input.data(), Size);
        // Started after the array is built, so a count of zero means that the stable sort merges
        // without a scratch buffer from this allocator.
        FAllocationDelta Delta;
        Array.StableSort([](const FKeyed& A, const FKeyed& B) { return A.Key < B.Key; });
        EXPECT_EQ(Delta.Calls(), 0);
        std::stable_sort(Input.begin(), Input.end(), [](const FKeyed& A, const FKeyed& B) { return A.Key < B.Key; });
        for (int Index = 0; Index < Size; ++Index)
        {
            ASSERT_EQ(Array[Index].Key, Input[Index].Key) << Size << " at " << Index;
            ASSERT_EQ(Array[Index].Tag, Input[Index].Tag) << Size << " at " << Index;
        }
    }
}

TEST(ArraySort, SortingStringsMovesThemBitwise)
{
    TArray<FWideString> Words = {FWideString(u"pear"), FWideString(u"apple"), FWideString(u"fig")};
    FAllocationDelta Delta;
    Words.Sort();
    // Runs on words that are already sorted, and must leave them so.
    Words.StableSort();
    EXPECT_EQ(Delta.Calls(), 0);
    EXPECT_EQ(Words, (TArray<FWideString>{FWideString(u"apple"), FWideString(u"fig"), FWideString(u"pear")}));
}

TEST(ArrayFailureDeathTest, FailedAllocationAndCountOverflowAreFatal)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork. The armed allocation failure stays in the child and cannot reach later tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TavTest::FailNextAllocations(1);
            TArray<int32> Array;
            Array.Add(1);
        },
        "out of memory");
    // One element plus MaxInt32 is 2147483648, one past the largest int32. Without the first Add
    // the count would still fit.
    EXPECT_DEATH(
        {
            TArray<uint8> Bytes;
            Bytes.Add(1);
            Bytes.AddUnconstructed(MaxInt32);
        },
        "int32 limit");
}
} // namespace
