/// \file Tests of FInlineBitArray growth, masking, range clearing, copying and of FSlotIterator.
#include "Core/Containers/BitArray.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
void SetAll(FInlineBitArray& Bits)
{
    for (int32 Index = 0; Index < Bits.Num(); ++Index)
        Bits.Set(Index);
}

std::vector<int32> Visit(const FInlineBitArray& Bits, int32 Start)
{
    std::vector<int32> Seen;
    for (FSlotIterator It(Bits, Start); !It.AtEnd(); It.Next())
        Seen.push_back(It.Index());
    return Seen;
}
} // namespace

TEST(InlineBitArrayAdd, NonPositiveCountChangesNothing)
{
    FInlineBitArray Bits;
    Bits.AddBits(5);
    EXPECT_EQ(Bits.AddBits(0), 5);
    EXPECT_EQ(Bits.AddBits(-3), 5);
    EXPECT_EQ(Bits.Num(), 5);
    EXPECT_EQ(Bits.Capacity(), 128);
}

TEST(InlineBitArrayAdd, GrowingIntoANewWordMasksItsStaleBits)
{
    FInlineBitArray Bits;
    EXPECT_EQ(Bits.AddBits(30), 0);
    // Within the same word only the count moves.
    EXPECT_EQ(Bits.AddBits(2), 30);
    EXPECT_EQ(Bits.Num(), 32);
    // Word 1 holds stale bits beyond the count; entering it must leave only the new bit.
    Bits.GetWords()[1] = 0xFFFFFFFFu;
    EXPECT_EQ(Bits.AddBits(1), 32);
    EXPECT_EQ(Bits.GetWords()[1], 1u);
    // A cleared bit added inside the word stays clear, its neighbours untouched.
    Bits.Set(32);
    EXPECT_EQ(Bits.AddClearedBit(), 33);
    EXPECT_TRUE(Bits.Test(32));
    EXPECT_FALSE(Bits.Test(33));
}

TEST(InlineBitArrayAdd, CapacityGrowsByThreeEighthsPlusSixteenWords)
{
    TavTest::FAllocationDelta Delta;
    FInlineBitArray Bits;
    Bits.AddBits(128);
    EXPECT_FALSE(Bits.UsesHeap());
    EXPECT_EQ(Bits.Capacity(), 128);
    EXPECT_EQ(Delta.Calls(), 0);
    SetAll(Bits);

    Bits.AddClearedBit();
    EXPECT_EQ(Delta.Allocations(), 1);
    EXPECT_TRUE(Bits.UsesHeap());
    EXPECT_EQ(Bits.Capacity(), 22 * 32);
    // The inline words moved to the heap block.
    for (int32 Index = 0; Index < 128; ++Index)
    {
        ASSERT_TRUE(Bits.Test(Index)) << Index;
    }
    EXPECT_FALSE(Bits.Test(128));

    Bits.AddBits(704 - Bits.Num());
    EXPECT_EQ(Bits.Capacity(), 704);
    Bits.AddBits(1);
    EXPECT_EQ(Bits.Capacity(), 47 * 32);
    EXPECT_TRUE(Bits.Test(127));
}

// Setting a range from all-clear gives the complement of clearing it from all-set.
TEST(InlineBitArrayRange, ClearsOrSetsExactlyTheRange)
{
    struct FCase
    {
        int32 Start;
        int32 Count;
        uint32 Word0;
        uint32 Word1;
        uint32 Word2;
    };
    const FCase Cases[] = {
        {5, 3, ~0xE0u, ~0u, ~0u}, {30, 40, 0x3FFFFFFFu, 0u, ~0x3Fu}, {0, 32, 0u, ~0u, ~0u}, {32, 64, ~0u, 0u, 0u},
        {7, 0, ~0u, ~0u, ~0u},
    };
    for (const FCase& Case : Cases)
    {
        FInlineBitArray Bits;
        Bits.AddBits(96);
        SetAll(Bits);
        Bits.ClearRange(Case.Start, Case.Count);
        EXPECT_EQ(Bits.GetWords()[0], Case.Word0) << Case.Start << "+" << Case.Count;
        EXPECT_EQ(Bits.GetWords()[1], Case.Word1) << Case.Start << "+" << Case.Count;
        EXPECT_EQ(Bits.GetWords()[2], Case.Word2) << Case.Start << "+" << Case.Count;
        Bits.ClearRange(0, 96);
        Bits.SetRange(Case.Start, Case.Count);
        EXPECT_EQ(Bits.GetWords()[0], ~Case.Word0) << "set " << Case.Start << "+" << Case.Count;
        EXPECT_EQ(Bits.GetWords()[1], ~Case.Word1) << "set " << Case.Start << "+" << Case.Count;
        EXPECT_EQ(Bits.GetWords()[2], ~Case.Word2) << "set " << Case.Start << "+" << Case.Count;
    }
}

// Count bits all set at once, as a bulk add takes its slots: inline up to 128 bits, else exactly the words needed; the
// bits above the count in the last word are clear even where the words held set bits before (a reset array) or the
// array was moved from and holds no capacity.
TEST(InlineBitArrayInit, InitSetSetsExactlyTheCount)
{
    for (const int32 Count : {1, 31, 32, 33, 40, 127, 128, 129, 300})
    {
        for (int32 Start = 0; Start < 3; ++Start)
        {
            FInlineBitArray Bits;
            FInlineBitArray Taker;
            if (Start == 1)
            {
                Bits.AddBits(128);
                SetAll(Bits);
                Bits.Reset();
            }
            else if (Start == 2)
            {
                Taker.MoveFrom(Bits);
            }
            Bits.InitSet(Count);
            ASSERT_EQ(Bits.Num(), Count) << Count << " start " << Start;
            EXPECT_EQ(Bits.UsesHeap(), Count > 128) << Count << " start " << Start;
            const int32 ExactBits = (Count + 31) / 32 * 32;
            EXPECT_EQ(Bits.Capacity(), Count > 128 || Start == 2 ? ExactBits : 128) << Count << " start " << Start;
            EXPECT_EQ(Visit(Bits, 0).size(), size_t(Count)) << Count << " start " << Start;
            const uint32 LastWord = Bits.GetWords()[(Count - 1) / 32];
            EXPECT_EQ(LastWord, Count % 32 == 0 ? ~0u : (1u << (Count % 32)) - 1u) << Count << " start " << Start;
        }
    }
}

TEST(InlineBitArrayCopy, TakesExactWordsOrReturnsInline)
{
    FInlineBitArray Large;
    Large.AddBits(200);
    SetAll(Large);
    Large.Clear(199);

    FInlineBitArray Fresh;
    Fresh.CopyFrom(Large);
    EXPECT_EQ(Fresh.Num(), 200);
    EXPECT_EQ(Fresh.Capacity(), 224);
    EXPECT_TRUE(Fresh.UsesHeap());
    EXPECT_TRUE(Fresh.Test(198));
    EXPECT_FALSE(Fresh.Test(199));

    FInlineBitArray Small;
    Small.AddBits(40);
    SetAll(Small);
    FInlineBitArray Oversized;
    Oversized.AddBits(129);
    ASSERT_EQ(Oversized.Capacity(), 704);
    Oversized.CopyFrom(Small);
    EXPECT_EQ(Oversized.Capacity(), 128);
    EXPECT_FALSE(Oversized.UsesHeap());
    EXPECT_EQ(Oversized.Num(), 40);
    EXPECT_EQ(Oversized.GetWords()[1], 0xFFu);
}

TEST(InlineBitArrayMove, SourceIsLeftEmptyWithNoCapacityAndRegrows)
{
    FInlineBitArray Source;
    Source.AddBits(300);
    SetAll(Source);
    FInlineBitArray Target;
    Target.MoveFrom(Source);
    EXPECT_EQ(Target.Num(), 300);
    EXPECT_TRUE(Target.Test(299));
    EXPECT_EQ(Source.Num(), 0);
    EXPECT_EQ(Source.Capacity(), 0);
    EXPECT_FALSE(Source.UsesHeap());
    // From no capacity the next growth starts at the inline 128 bits, or exactly the words needed above.
    Source.AddClearedBit();
    EXPECT_EQ(Source.Capacity(), 128);
    FInlineBitArray Other;
    Other.MoveFrom(Target);
    Target.AddBits(200);
    EXPECT_EQ(Target.Capacity(), 224);
}

TEST(SlotIterator, VisitsSetBitsInAscendingOrder)
{
    FInlineBitArray Empty;
    EXPECT_TRUE(FSlotIterator(Empty, 0).AtEnd());

    FInlineBitArray Bits;
    Bits.AddBits(64);
    Bits.ClearRange(0, 64);
    Bits.Set(3);
    Bits.Set(40);
    FSlotIterator It(Bits, 37);
    ASSERT_FALSE(It.AtEnd());
    EXPECT_EQ(It.Index(), 40);
    It.Next();
    EXPECT_TRUE(It.AtEnd());
    EXPECT_EQ(It.Index(), 64);

    // Across heap words, with whole empty words between and bits at both ends.
    FInlineBitArray Sparse;
    Sparse.AddBits(300);
    Sparse.ClearRange(0, 300);
    const std::vector<int32> Wanted = {0, 31, 32, 63, 200, 287, 299};
    for (int32 Index : Wanted)
        Sparse.Set(Index);
    EXPECT_EQ(Visit(Sparse, 0), Wanted);
    EXPECT_EQ(Visit(Sparse, 33), (std::vector<int32>{63, 200, 287, 299}));
    EXPECT_TRUE(Visit(Sparse, 300).empty());
}
