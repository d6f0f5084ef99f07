/// \file Tests of THashMap: value replacement, find-or-insert, appends, key and value copies, element lifetimes.
#include "Core/Containers/HashMap.h"

#include <gtest/gtest.h>

namespace
{
using FStringMap = THashMap<FWideString, FWideString>;

// Exercises a map from key to value that stores its pairs in the indexed slots of a hash set.
// String keys compare without regard to ASCII case, so a key in other case finds and replaces the
// existing pair at its index. The tests follow pairs through replacement, growth, appending and
// copying out, using slot indices and bucket counts to see where they went. FTracked counts
// constructed values to show that none is lost or destroyed twice on those paths.
std::u16string Text(const FWideString& String)
{
    return std::u16string(*String, String.Len());
}

// Counts live instances, to show elements destroyed twice or never.
struct FTracked
{
    TAV_BITWISE_RELOCATABLE;
    // Shared by all instances, so the count spans several maps at once; it has to return to zero
    // when the last of them is gone.
    static inline int32 Live = 0;

    FTracked() : Text(u"default") { ++Live; }
    explicit FTracked(const char16_t* InText) : Text(InText) { ++Live; }
    FTracked(const FTracked& Other) : Text(Other.Text) { ++Live; }
    // A moved-from object still has to be destroyed, so the move constructor counts as well.
    FTracked(FTracked&& Other) : Text(static_cast<FWideString&&>(Other.Text)) { ++Live; }
    ~FTracked() { --Live; }

    FWideString Text;
};
} // namespace

TEST(HashMapAdd, PresentKeyTakesNewKeyAndValueAtItsIndex)
{
    FStringMap Map;
    Map.Add(FWideString(u"Content-Type"), FWideString(u"text/plain"));
    Map.Add(FWideString(u"Accept"), FWideString(u"*/*"));
    // The hash and the comparison both ignore case, so this meets the pair at index 0 and the
    // count stays 2. The returned pointer refers to the value inside the map.
    FWideString* Value = Map.Add(FWideString(u"content-type"), FWideString(u"application/json"));
    EXPECT_EQ(Map.Num(), 2);
    EXPECT_EQ(Map.FindIndex(FWideString(u"CONTENT-TYPE")), 0);
    EXPECT_EQ(Value, Map.Find(FWideString(u"Content-Type")));
    EXPECT_EQ(Text(*Value), u"application/json");
    // The stored key takes the new spelling too, not just the value.
    EXPECT_EQ(Text(Map[0].Key), u"content-type");
    EXPECT_EQ(Map.Find(FWideString(u"Accept-Encoding")), nullptr);
}

TEST(HashMapFindOrInsert, AddsDefaultOnceAndAcceptsCallerHash)
{
    THashMap<FWideString, int32> Map;
    // A missing key gets a zero value, so the increments through the returned reference give 1 and
    // then, for the other spelling, 2.
    Map.FindOrInsert(FWideString(u"hits")) += 1;
    Map.FindOrInsert(FWideString(u"HITS")) += 1;
    EXPECT_EQ(Map.Num(), 1);
    EXPECT_EQ(*Map.Find(FWideString(u"Hits")), 2);

    const FWideString Name(u"precomputed");
    // The caller's hash must equal the one the map computes for the key; otherwise the pair would
    // be linked into another bucket and the plain Find below would miss it.
    const uint32 Hash = CaselessWideCrc32(Name.Len(), *Name);
    Map.FindOrInsertByHash(Name, Hash) = 7;
    EXPECT_EQ(Map.FindIndexByHash(FWideString(u"PRECOMPUTED"), Hash), 1);
    EXPECT_EQ(*Map.Find(Name), 7);
    // Four elements switch to 16 buckets on the insert path too.
    Map.FindOrInsert(FWideString(u"c"));
    Map.FindOrInsert(FWideString(u"d"));
    EXPECT_EQ(Map.GetBucketCount(), 16);
    EXPECT_EQ(*Map.Find(FWideString(u"HITS")), 2);
}

TEST(HashMapAdd, ArgumentsReferringIntoTheMapSurviveGrowth)
{
    FStringMap Map;
    for (const char16_t* Name : {u"a", u"b", u"c", u"d"})
        Map.Add(FWideString(Name), FWideString(u"a value long enough to own storage"));
    // All four slots are taken, so the next Add has to grow the block while its arguments still
    // refer into it.
    ASSERT_EQ(Map.GetSlots().GetSlotCapacity(), 4);
    // The new slot moves every element; the key and value passed in live in one of them.
    Map.Add(Map[0].Value, Map[1].Value);
    ASSERT_EQ(Map.Num(), 5);
    EXPECT_EQ(Text(*Map.Find(FWideString(u"A VALUE LONG ENOUGH TO OWN STORAGE"))),
              u"a value long enough to own storage");
    // This text became a key in the Add above, so the call finds it and inserts nothing.
    Map.FindOrInsert(Map[2].Value);
    EXPECT_EQ(Map.Num(), 5);
    // A whole pair of the map, as a non-const lvalue, copies in as a pair.
    FStringMap::FPair& Pair = Map[3];
    Map.THashSet::Emplace(Pair);
    EXPECT_EQ(Map.Num(), 5);
    // With a free slot the pair is made in it, from arguments in other slots, which stay put.
    ASSERT_EQ(Map.Remove(FWideString(u"b")), 1);
    const FWideString Key(u"made in place");
    // Slots are reused last freed first, so the new pair lands at index 1, where "b" was.
    EXPECT_EQ(Map.THashSet::Emplace(Key, Map[0].Value), 1);
    EXPECT_EQ(Text(*Map.Find(Key)), u"a value long enough to own storage");
    EXPECT_EQ(Text(Map[0].Value), u"a value long enough to own storage");
    EXPECT_EQ(Map.Num(), 5);
}

TEST(HashMapLifetime, EveryElementIsDestroyedExactlyOnce)
{
    {
        THashMap<int32, FTracked> Map;
        for (int32 Number = 0; Number < 40; ++Number)
            Map.Emplace(Number, u"value");
        // The temporary and the replaced value are both gone when the statement ends, which leaves
        // the count at 40.
        Map.Add(3, FTracked(u"replacement"));
        EXPECT_EQ(FTracked::Live, 40);
        EXPECT_EQ(Text(Map.Find(3)->Text), u"replacement");
        // Removing 5 gives 39, and inserting the new key 100 brings back 40.
        Map.Remove(5);
        Map.FindOrInsert(100);
        EXPECT_EQ(FTracked::Live, 40);
        THashMap<int32, FTracked> Copy(Map);
        EXPECT_EQ(FTracked::Live, 80);
        Copy.Reset();
        EXPECT_EQ(FTracked::Live, 40);
        Copy.Emplace(1, u"one");
        // Live is 41 before this: 40 in Map and one in Copy. Move assignment destroys the 40 and
        // takes over the one.
        Map = static_cast<THashMap<int32, FTracked>&&>(Copy);
        EXPECT_EQ(FTracked::Live, 1);
        Map.Empty(8);
        EXPECT_EQ(FTracked::Live, 0);
        // Leaves an element behind for the map's destructor to destroy at the closing brace.
        Map.Emplace(2, u"two");
    }
    EXPECT_EQ(FTracked::Live, 0);
}

TEST(HashMapAppend, MovesEveryPairAndEmptiesTheSource)
{
    FStringMap Target;
    Target.Add(FWideString(u"Host"), FWideString(u"old"));
    FStringMap Source;
    Source.Add(FWideString(u"host"), FWideString(u"new"));
    for (int32 Number = 0; Number < 20; ++Number)
    {
        // Generates "hA" to "hT", so Source holds 21 pairs, of which only "host" collides with the
        // target.
        char16_t Name[] = {u'h', static_cast<char16_t>(u'A' + Number), 0};
        Source.Add(FWideString(Name), FWideString(u"v"));
    }
    Target.Append(static_cast<FStringMap&&>(Source));
    EXPECT_EQ(Source.Num(), 0);
    EXPECT_EQ(Target.Num(), 21);
    EXPECT_EQ(Target.GetBucketCount(), 32);
    // The appended pair wins over the one already present but keeps that one's index 0.
    EXPECT_EQ(Text(*Target.Find(FWideString(u"HOST"))), u"new");
    EXPECT_EQ(Text(Target[0].Key), u"host");
}

TEST(HashMapCopyOut, KeysAndValuesInIterationOrderWithExactCapacity)
{
    THashMap<int32, FWideString> Map;
    for (int32 Number = 0; Number < 6; ++Number)
        Map.Add(Number * 10, FWideString(u"v"));
    Map.Remove(20);
    Map.Add(99, FWideString(u"last"));

    TArray<int32> Keys;
    // An element put in beforehand shows that the copy replaces the array's contents instead of
    // adding to them.
    Keys.Add(-1);
    Map.CopyKeysTo(Keys);
    ASSERT_EQ(Keys.Num(), 6);
    EXPECT_EQ(Keys.Max(), 6);
    // Iteration follows slot indices, not insertion order: removing 20 freed slot 2 and 99 took
    // it.
    const int32 Expected[] = {0, 10, 99, 30, 40, 50};
    for (int32 Index = 0; Index < 6; ++Index)
    {
        EXPECT_EQ(Keys[Index], Expected[Index]);
    }
    TArray<FWideString> Values;
    Map.CopyValuesTo(Values);
    ASSERT_EQ(Values.Num(), 6);
    EXPECT_EQ(Text(Values[2]), u"last");
}
