/// \file Tests of THashSet: caseless keys, replacement in place, bucket growth, slot reuse, copies and moves.
#include "Core/Containers/HashSet.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using FStringSet = THashSet<FWideString>;

// Checks a hash set whose elements sit in numbered slots, with bucket heads that start chains
// running through the slots' ChainNext links, where -1 ends a chain. Freed slots form a list that
// later additions draw from, so the index an Add returns reveals the state of that list. The tests
// change sets by adding, removing, copying, moving, emptying and appending, then compare indices,
// bucket counts, links and allocation counts with worked-out values. ExpectAllFindable runs after
// the riskier steps, because a broken chain leaves an element visible to iteration but not to
// lookup.
FWideString Key(int32 Number)
{
    char16_t Text[16];
    int32 Length = 0;
    Text[Length++] = u'k';
    // The body runs at least once so that 0 still gets a digit and becomes "k0".
    do
    {
        // Digits are written lowest first, so 12 becomes "k21"; the names stay distinct, which is
        // what the tests need. Numbers must not be negative, since the remainder would then fall
        // below '0'.
        Text[Length++] = static_cast<char16_t>(u'0' + Number % 10);
        Number /= 10;
    } while (Number != 0);
    Text[Length] = 0;
    return FWideString(Text);
}

std::u16string Text(const FWideString& String)
{
    return std::u16string(*String, String.Len());
}

template <typename SetType> std::vector<int32> IterationIndices(const SetType& Set)
{
    std::vector<int32> Indices;
    // Visits live slots in rising index order and passes over free ones, so equal results mean two
    // sets have the same holes.
    for (auto It = Set.CreateSlotIterator(); It; ++It)
        Indices.push_back(It.GetIndex());
    return Indices;
}

// Every live element must be reachable through the chain of its own key's bucket.
template <typename SetType> void ExpectAllFindable(const SetType& Set)
{
    for (auto It = Set.CreateSlotIterator(); It; ++It)
    {
        // Comparing the index, not just success, also catches a lookup that ends at another
        // element with an equal key.
        EXPECT_EQ(Set.FindIndex(*It), It.GetIndex());
    }
}
} // namespace

TEST(HashSetStringKeys, AddingOtherCaseReplacesInPlace)
{
    FStringSet Set;
    Set.Add(FWideString(u"first"));
    const int32 Index = Set.Add(FWideString(u"abc"));
    Set.Add(FWideString(u"last"));
    // "abc" sits in slot 1, and the other spelling must return that same index, so indices held by
    // callers stay valid across a replacement.
    EXPECT_EQ(Set.Add(FWideString(u"ABC")), Index);
    EXPECT_EQ(Set.Num(), 3);
    EXPECT_EQ(Text(Set[Index]), u"ABC");
    // Without free slots the duplicate still took a new slot, which ends on the free list.
    EXPECT_EQ(Set.GetSlots().GetIndexRange(), 4);
    EXPECT_EQ(Set.GetSlots().GetFreeListHead(), 3);
    EXPECT_EQ(Set.FindIndex(FWideString(u"aBc")), Index);
}

TEST(HashSetStringKeys, EmptyAndNonAsciiKeys)
{
    FStringSet Set;
    const int32 Empty = Set.Add(FWideString());
    EXPECT_EQ(THashKeyTraits<FWideString>::Hash(FWideString()), 0u);
    // A string without storage and one holding just a terminator count as the same key, so they
    // must also hash alike.
    EXPECT_EQ(Set.FindIndex(FWideString(u"")), Empty);
    EXPECT_EQ(Set.FindIndex(FWideString(u"x")), -1);

    Set.Add(FWideString(u"\u00c9t\u00e9"));
    // Differs in the first letter, which is not ASCII and so is not folded; the next lookup
    // differs only in t and T and succeeds.
    EXPECT_EQ(Set.FindIndex(FWideString(u"\u00e9T\u00e9")), -1);
    EXPECT_GE(Set.FindIndex(FWideString(u"\u00c9T\u00e9")), 0);
    Set.Add(FWideString(u"\u00e9t\u00e9"));
    // The empty key and the two spellings that differ outside ASCII make three elements.
    EXPECT_EQ(Set.Num(), 3);

    // Composite string keys hash their parts caselessly.
    EXPECT_EQ(HashCaselessNameNumber(FWideString(u"Level"), 3), MixHash32(CaselessWideCrc32(5, u"LEVEL"), 3));
    // XOR gives a pair and its swapped form the same hash, so only the key comparison can tell
    // those two apart.
    EXPECT_EQ(HashCaselessStringPair(FWideString(u"a"), FWideString(u"Bc")),
              CaselessWideCrc32(1, u"A") ^ CaselessWideCrc32(2, u"bC"));
}

TEST(HashSetBuckets, GrowAtFourEighteenAndFiftyAndNeverShrinkOnRemove)
{
    struct FStep
    {
        int32 Count;
        int32 Buckets;
    };
    // Each pair of neighbouring rows stands on either side of a growth step: 3 and 4, 17 and 18,
    // 49 and 50.
    const FStep Steps[] = {{1, 1}, {3, 1}, {4, 16}, {17, 16}, {18, 32}, {49, 32}, {50, 64}};
    THashSet<int32> Set;
    EXPECT_EQ(Set.GetBucketCount(), 0);
    int32 Added = 0;
    for (const FStep& Step : Steps)
    {
        // Added carries over between rows, so one set grows through all the steps and every rehash
        // works on elements already linked.
        while (Added < Step.Count)
            Set.Add(Added++ * 7);
        EXPECT_EQ(Set.GetBucketCount(), Step.Buckets) << Step.Count;
    }
    ExpectAllFindable(Set);
    for (int32 Value = 2; Value < 50; ++Value)
    {
        EXPECT_EQ(Set.Remove(Value * 7), 1);
    }
    // Only multiples of 7 were added, so 3 is absent and nothing is removed.
    EXPECT_EQ(Set.Remove(3), 0);
    EXPECT_EQ(Set.Num(), 2);
    EXPECT_EQ(Set.GetBucketCount(), 64);
    ExpectAllFindable(Set);

    // With a single bucket, removing the only element must put the head back to its empty state,
    // or the lookup would reach a freed slot.
    THashSet<int32> Single;
    Single.Add(5);
    EXPECT_EQ(Single.Remove(5), 1);
    EXPECT_EQ(Single.GetBucketCount(), 1);
    EXPECT_EQ(Single.FindIndex(5), -1);
    EXPECT_EQ(Single.Remove(5), 0);
}

TEST(HashSetBuckets, WantedCountRule)
{
    // Below four elements one bucket is enough. The rows from 4 to 1000 fit Count / 2 + 8 rounded
    // up to a power of two: 17 gives 16, while 18 gives 17 and so 32. The last row stops at 1 <<
    // 30, the largest power of two an int32 can hold.
    const int32 Cases[][2] = {{0, 1},     {3, 1},     {4, 16},    {17, 16},    {18, 32},           {113, 64},
                              {114, 128}, {241, 128}, {242, 256}, {1000, 512}, {MaxInt32, 1 << 30}};
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(THashSet<int32>::WantedBucketCount(Case[0]), Case[1]) << Case[0];
    }
}

TEST(HashSetSlots, FreedSlotsAreReusedLastFirst)
{
    FStringSet Set;
    for (int32 Number = 0; Number < 8; ++Number)
    {
        EXPECT_EQ(Set.Add(Key(Number)), Number);
    }
    EXPECT_EQ(Set.Remove(Key(2)), 1);
    EXPECT_EQ(Set.Remove(Key(5)), 1);
    // Slot 5 was freed after slot 2, so it is handed out first.
    EXPECT_EQ(Set.Add(FWideString(u"new-a")), 5);
    EXPECT_EQ(Set.Add(FWideString(u"new-b")), 2);
    std::vector<std::u16string> Order;
    for (const FWideString& Element : Set)
        Order.push_back(Text(Element));
    // Iteration goes by slot, so the new elements appear in the places of "k2" and "k5" and not at
    // the end.
    EXPECT_EQ(Order, (std::vector<std::u16string>{u"k0", u"k1", u"new-b", u"k3", u"k4", u"new-a", u"k6", u"k7"}));
    ExpectAllFindable(Set);
}

TEST(HashSetCopy, KeepsIndicesChainsAndFreeList)
{
    FStringSet Source;
    for (int32 Number = 0; Number < 30; ++Number)
        Source.Add(Key(Number));
    Source.Remove(Key(4));
    Source.Remove(Key(20));
    FStringSet Copy;
    // Gives the target content of its own, which the assignment has to discard along with its
    // chains.
    Copy.Add(FWideString(u"replaced"));
    Copy = Source;
    EXPECT_EQ(Copy.GetBucketCount(), Source.GetBucketCount());
    EXPECT_EQ(IterationIndices(Copy), IterationIndices(Source));
    EXPECT_EQ(Copy.FindIndex(FWideString(u"replaced")), -1);
    ExpectAllFindable(Copy);
    // The free list is copied in order, so both sets hand out slot 20 and then slot 4.
    EXPECT_EQ(Copy.Add(FWideString(u"x")), Source.Add(FWideString(u"x")));
    EXPECT_EQ(Copy.Add(FWideString(u"y")), Source.Add(FWideString(u"y")));

    FStringSet Small;
    Small.Add(FWideString(u"one"));
    // One element means one bucket, which is held in the set itself; the copy needs its own and
    // must not refer to the source's.
    FStringSet SmallCopy(Small);
    EXPECT_EQ(SmallCopy.GetBucketCount(), 1);
    EXPECT_EQ(SmallCopy.FindIndex(FWideString(u"ONE")), 0);
    FStringSet& Self = SmallCopy;
    // Assigning a set to itself must not clear it before reading from it.
    SmallCopy = Self;
    EXPECT_EQ(SmallCopy.Num(), 1);
}

TEST(HashSetMove, SourceIsUnhashedAndReusable)
{
    FStringSet Source;
    for (int32 Number = 0; Number < 20; ++Number)
        Source.Add(Key(Number));
    FStringSet Target(static_cast<FStringSet&&>(Source));
    EXPECT_EQ(Target.Num(), 20);
    EXPECT_EQ(Target.GetBucketCount(), 32);
    ExpectAllFindable(Target);
    EXPECT_EQ(Source.Num(), 0);
    EXPECT_EQ(Source.GetBucketCount(), 0);
    // A moved-from set has no buckets at all, so the lookup has to cope with a count of zero.
    EXPECT_EQ(Source.FindIndex(Key(1)), -1);
    // Index 0 shows that the slots were reset as well, not just the buckets.
    EXPECT_EQ(Source.Add(Key(1)), 0);
    EXPECT_EQ(Source.GetBucketCount(), 1);

    FStringSet Inline;
    Inline.Add(FWideString(u"solo"));
    // The target goes from 32 buckets to the single one held inside the set, so the move has to
    // switch the storage form too.
    Target = static_cast<FStringSet&&>(Inline);
    EXPECT_EQ(Target.GetBucketCount(), 1);
    EXPECT_EQ(Target.FindIndex(FWideString(u"SOLO")), 0);
    EXPECT_EQ(Inline.GetBucketCount(), 0);

    // Moving a set onto itself keeps it whole (its bucket block is not freed and taken back).
    FStringSet& Alias = Source;
    for (int32 Number = 2; Number < 30; ++Number)
        Source.Add(Key(Number));
    Source = static_cast<FStringSet&&>(Alias);
    // "k1" from above plus the 28 names for 2 to 29.
    EXPECT_EQ(Source.Num(), 29);
    EXPECT_EQ(Source.GetBucketCount(), 32);
    ExpectAllFindable(Source);
}

TEST(HashSetEmpty, SlackDecidesTheBucketCount)
{
    THashSet<int32> Set;
    for (int32 Value = 0; Value < 1000; ++Value)
        Set.Add(Value);
    ASSERT_EQ(Set.GetBucketCount(), 512);
    // A slack of zero removes the elements but keeps all 512 buckets, although an empty set would
    // want only 1.
    Set.Empty(0);
    EXPECT_EQ(Set.Num(), 0);
    EXPECT_EQ(Set.GetBucketCount(), 512);
    // All heads are -1: adding again links cleanly without stale chains.
    Set.Add(3);
    // 515 is 512 + 3, so it shares a bucket with 3. New elements go to the front of the chain,
    // hence slot 1 links to slot 0 and slot 0 ends it.
    Set.Add(515);
    EXPECT_EQ(Set.GetSlots()[0].ChainNext, -1);
    EXPECT_EQ(Set.GetSlots()[1].ChainNext, 0);
    EXPECT_EQ(Set.FindIndex(515), 1);
    EXPECT_EQ(Set.FindIndex(4), -1);
    Set.Empty(2);
    EXPECT_EQ(Set.GetBucketCount(), 1);
    EXPECT_EQ(Set.GetSlots().GetSlotCapacity(), 2);
    // 100 / 2 + 8 is 58, which rounds up to 64 buckets; a nonzero slack can raise the count as
    // well as lower it.
    Set.Empty(100);
    EXPECT_EQ(Set.GetBucketCount(), 64);

    THashSet<int32> Sparse;
    for (int32 Value = 0; Value < 300; ++Value)
        Sparse.Add(Value);
    // Leaves 10 live elements in 256 buckets. The removals themselves must have restored the heads
    // of all the emptied buckets.
    for (int32 Value = 10; Value < 300; ++Value)
        Sparse.Remove(Value);
    // Few live elements: only their own heads are reset, the rest must already be -1.
    Sparse.Reset();
    EXPECT_EQ(Sparse.GetBucketCount(), 256);
    EXPECT_EQ(Sparse.FindIndex(1), -1);
    for (int32 Value = 0; Value < 10; ++Value)
    {
        // With 256 buckets, Value + 256 falls into the bucket that Value used, so a head left over
        // from before the reset would show up as a ChainNext other than -1.
        EXPECT_EQ(Sparse.Add(Value + 256), Value);
        EXPECT_EQ(Sparse.GetSlots()[Value].ChainNext, -1) << Value;
    }
}

TEST(HashSetAppend, ReservesOnceAndCollapsesDuplicates)
{
    TArray<FWideString> Keys;
    for (int32 Number = 0; Number < 40; ++Number)
        Keys.Add(Key(Number));
    Keys.Add(FWideString(u"K7"));
    FStringSet Set;
    Set.Add(FWideString(u"existing"));
    Set.Append(Keys);
    // One existing element and 41 appended ones, of which "K7" replaces "k7", leave 41.
    EXPECT_EQ(Set.Num(), 41);
    EXPECT_EQ(Set.GetBucketCount(), 32);
    EXPECT_EQ(Text(Set[Set.FindIndex(Key(7))]), u"K7");
    // The slots were reserved up front: the reserved ones fill in order after the existing element.
    EXPECT_EQ(Set.FindIndex(Key(0)), 1);
    // 42 slots were used, including the one in which the duplicate was made before it collapsed
    // onto the first.
    EXPECT_EQ(Set.GetSlots().GetIndexRange(), 42);
    ExpectAllFindable(Set);
}

// The free list from its head, with each slot's back link.
std::vector<std::pair<int32, int32>> FreeList(const FStringSet& Set)
{
    std::vector<std::pair<int32, int32>> Links;
    // The length limit ends the walk if broken links ever form a cycle, so the test fails in the
    // comparison instead of hanging.
    for (int32 Index = Set.GetSlots().GetFreeListHead(); Index != -1 && Links.size() <= 1000;
         Index = Set.GetSlots().GetFreeLinks(Index).FreeNext)
        Links.emplace_back(Index, Set.GetSlots().GetFreeLinks(Index).FreePrev);
    return Links;
}

// Elements placed straight into their slots end in the state Append gives: the same indices, texts, buckets, chains,
// flags and free list, a later duplicate (in other case) replacing the first in place. From a new set (a duplicate
// leaves reserved slots free at the end), a set holding an element, one with a freed slot to reuse first, and one
// whose live flags leave their inline words on the way.
TEST(HashSetAppend, PlacedElementsMatchAppend)
{
    TArray<FWideString> Keys;
    for (int32 Number = 0; Number < 12; ++Number)
        Keys.Add(Key(Number));
    Keys.Add(FWideString(u"K3"));
    Keys.Add(FWideString(u"existing"));
    Keys.Add(FWideString(u"k11"));
    struct FStart
    {
        const char* Name;
        int32 Held;    // elements "EXISTING", then "h0", "h1", ...
        int32 Removed; // how many of the "h" ones are removed again, last first
    };
    // In the third row the set holds "EXISTING", "h1", "h2" and "h3", then loses "h3" and "h2", so
    // slot 2 heads the free list, followed by slot 3. The last row goes from 120 elements to 135
    // slots once the 15 keys are added.
    const FStart Starts[] = {{"new set", 0, 0},
                             {"set holding an element", 1, 0},
                             {"set with free slots", 4, 2},
                             {"flags leave the inline words", 120, 0}};
    // The other first letter keeps these names apart from the appended keys, so "EXISTING" is the
    // only held element that gets replaced.
    auto HeldKey = [](int32 Number)
    {
        FWideString Name = Key(Number);
        Name[0] = u'h';
        return Name;
    };
    for (const FStart& Start : Starts)
    {
        SCOPED_TRACE(Start.Name);
        FStringSet Appended;
        FStringSet Placed;
        for (FStringSet* Set : {&Appended, &Placed})
        {
            for (int32 Held = 0; Held < Start.Held; ++Held)
                Set->Add(Held == 0 ? FWideString(u"EXISTING") : HeldKey(Held));
            for (int32 Removed = 0; Removed < Start.Removed; ++Removed)
                Set->Remove(HeldKey(Start.Held - 1 - Removed));
        }
        Appended.Append(Keys);
        // The callback constructs the element directly in the slot's storage and returns its hash.
        // That hash must be the one the key traits give, since later lookups compute it that way;
        // the set destroys the element afterwards.
        Placed.AppendPlaced(Keys.Num(),
                            [&Keys](int32 Index, void* Storage)
                            {
                                const FWideString* Made = ::new (Storage) FWideString(Keys[Index]);
                                return THashKeyTraits<FWideString>::Hash(*Made);
                            });
        EXPECT_EQ(Placed.Num(), Appended.Num());
        EXPECT_EQ(Placed.GetBucketCount(), Appended.GetBucketCount());
        EXPECT_EQ(Placed.GetSlots().GetIndexRange(), Appended.GetSlots().GetIndexRange());
        EXPECT_EQ(Placed.GetSlots().GetSlotCapacity(), Appended.GetSlots().GetSlotCapacity());
        EXPECT_EQ(Placed.GetSlots().GetLiveBits().Capacity(), Appended.GetSlots().GetLiveBits().Capacity());
        EXPECT_EQ(IterationIndices(Placed), IterationIndices(Appended));
        for (auto It = Appended.CreateSlotIterator(); It; ++It)
        {
            EXPECT_EQ(Text(Placed[It.GetIndex()]), Text(*It));
            // Equal links at equal indices mean the elements were also chained in the same order,
            // which a lookup alone would not show.
            EXPECT_EQ(Placed.GetSlots()[It.GetIndex()].ChainNext, Appended.GetSlots()[It.GetIndex()].ChainNext);
            EXPECT_EQ(Placed.GetSlots()[It.GetIndex()].KeyHash, Appended.GetSlots()[It.GetIndex()].KeyHash);
        }
        EXPECT_EQ(Placed.GetSlots().GetFreeCount(), Appended.GetSlots().GetFreeCount());
        EXPECT_EQ(FreeList(Placed), FreeList(Appended));
        EXPECT_EQ(Text(Placed[Placed.FindIndex(Key(3))]), u"K3");
        EXPECT_EQ(Text(Placed[Placed.FindIndex(Key(11))]), u"k11");
        EXPECT_EQ(Text(Placed[Placed.FindIndex(FWideString(u"Existing"))]), u"existing");
        // Two further additions take slots from each free list, showing that the lists also work
        // and do not merely look alike.
        EXPECT_EQ(Placed.Add(FWideString(u"next")), Appended.Add(FWideString(u"next")));
        EXPECT_EQ(Placed.Add(FWideString(u"after")), Appended.Add(FWideString(u"after")));
        ExpectAllFindable(Placed);
    }
}

// Set algebra over caseless string keys: 30 keys against 12 of which 8 are shared (given in other case).
TEST(HashSetAlgebra, DifferenceIntersectAndAppendSetAreCaseless)
{
    FStringSet Big;
    for (int32 Number = 0; Number < 30; ++Number)
        Big.Add(Key(Number));
    auto Lower = [](int32 Number)
    {
        FWideString Text = Key(Number);
        Text[0] = u'k';
        return Text;
    };
    // Holds the numbers 22 to 33: the eight up to 29 are in Big as well, the four from 30 on are
    // not.
    FStringSet Small;
    for (int32 Number = 22; Number < 34; ++Number)
        Small.Add(Lower(Number));
    const FStringSet OnlyBig = Big.Difference(Small);
    EXPECT_EQ(OnlyBig.Num(), 22);
    // The result is sized for all 30 candidates before any are left out, so it does not rehash
    // while it fills.
    EXPECT_EQ(OnlyBig.GetBucketCount(), FStringSet::WantedBucketCount(30)) << "sized once for this set";
    EXPECT_TRUE(OnlyBig.Contains(Key(21)));
    EXPECT_FALSE(OnlyBig.Contains(Key(22)));
    ExpectAllFindable(OnlyBig);
    EXPECT_EQ(Small.Difference(Big).Num(), 4);

    // Both orders keep the smaller set's elements, sized for it.
    for (const FStringSet& Both : {Big.Intersect(Small), Small.Intersect(Big)})
    {
        EXPECT_EQ(Both.Num(), 8);
        // Sized for the 12 elements of the smaller set, whichever side of the call it is on: 12 /
        // 2 + 8 is 14, so 16 buckets.
        EXPECT_EQ(Both.GetBucketCount(), FStringSet::WantedBucketCount(12));
        EXPECT_EQ(Text(Both[Both.FindIndex(Key(25))]), Text(Lower(25)));
        ExpectAllFindable(Both);
    }
    // Empty operands have no buckets, so lookups in them must simply miss.
    EXPECT_EQ(Big.Intersect(FStringSet()).Num(), 0);
    EXPECT_EQ(FStringSet().Difference(Big).Num(), 0);
    EXPECT_EQ(Big.Difference(FStringSet()).Num(), 30);

    FStringSet Union = Big;
    Union.AppendSet(Small);
    // 30 plus 12, less the 8 shared keys.
    EXPECT_EQ(Union.Num(), 34);
    EXPECT_EQ(Text(Union[Union.FindIndex(Key(22))]), Text(Lower(22))) << "the appended element replaces in place";
    EXPECT_EQ(Union.FindIndex(Key(22)), Big.FindIndex(Key(22)));
    ExpectAllFindable(Union);
    // The argument is the set being changed, so the append must not be upset by its own additions;
    // each element meets itself and the count stays the same.
    Union.AppendSet(Union);
    EXPECT_EQ(Union.Num(), 34);
}

TEST(HashSetPointerKeys, HashByAddress)
{
    // All five integers are zero, so five separate elements show that the address is the key and
    // not the value behind it.
    int32 Objects[5] = {};
    THashSet<const int32*> Set;
    for (const int32& Object : Objects)
        Set.Add(&Object);
    EXPECT_EQ(Set.Num(), 5);
    EXPECT_EQ(Set.GetBucketCount(), 16);
    EXPECT_EQ(Set.FindIndex(&Objects[3]), 3);
    EXPECT_EQ(Set.FindIndex(nullptr), -1);
}

TEST(HashSetMemory, SmallSetsUseTheInlineBucketAndEverythingIsReleased)
{
    // Started before the inner scope so that it also covers the set's destructor; the final check
    // expects no block left.
    const TavTest::FAllocationDelta Whole;
    TavTest::FAllocationDelta Delta;
    {
        THashSet<int32> Set;
        EXPECT_EQ(Delta.Calls(), 0);
        Set.Add(1);
        Set.Add(2);
        Set.Add(3);
        // Only the slot block (capacity 4); the single bucket lives in the set.
        EXPECT_EQ(Delta.Requests(), 1);
        EXPECT_EQ(Set.GetSlots().GetSlotCapacity(), 4);
        Delta.Restart();
        // The slot block still has room for a fourth element, but four elements call for 16
        // buckets, which no longer fit inside the set.
        Set.Add(4);
        EXPECT_EQ(Delta.Allocations(), 1); // the 16 bucket heads
        EXPECT_EQ(Delta.Reallocations(), 0);
        Delta.Restart();
        Set.Remove(4);
        Set.Remove(3);
        Set.FindIndex(1);
        EXPECT_EQ(Delta.Calls(), 0);
        for (int32 Value = 10; Value < 1000; ++Value)
            Set.Add(Value);
        Delta.Restart();
        Set.Empty(2);
        // Slot block resized to 2, bucket block freed, heap flag words freed.
        EXPECT_EQ(Set.GetBucketCount(), 1);
        EXPECT_EQ(Delta.Frees(), 2);
        EXPECT_EQ(Delta.Reallocations(), 1);
        Delta.Restart();
        // Emptying with slack 2 kept room for two elements, so these additions need no memory.
        Set.Add(7);
        Set.Add(8);
        EXPECT_EQ(Delta.Calls(), 0);
    }
    EXPECT_EQ(Whole.LiveBlocks(), 0);
}

TEST(HashSetMemory, ReserveSizesSlotsAndBucketsOnce)
{
    THashSet<int32> Set;
    Set.Reserve(100);
    EXPECT_EQ(Set.GetBucketCount(), 64);
    EXPECT_EQ(Set.GetSlots().GetSlotCapacity(), 100);
    EXPECT_EQ(Set.GetSlots().GetFreeCount(), 100);
    TavTest::FAllocationDelta Delta;
    for (int32 Value = 0; Value < 100; ++Value)
    {
        // Reserved slots are handed out in rising order, so the index equals the number of
        // elements added before.
        EXPECT_EQ(Set.Add(Value * 3), Value);
    }
    // Neither the slots nor the buckets grew, so the one Reserve covered all 100 additions.
    EXPECT_EQ(Delta.Calls(), 0);
    EXPECT_EQ(Set.GetBucketCount(), 64);
    ExpectAllFindable(Set);
}
