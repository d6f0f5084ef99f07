/// Interned names: number suffixes, narrowing, size limit, caseless comparison, lazy names and threads.
#include "Core/Names/InternedName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Names/InternedNamePool.h"

namespace
{
// The wide string is a temporary that dies at the end of the statement, so its text is copied into
// the returned std::u16string here.
std::u16string Text(FInternedName Name)
{
    return std::u16string(*FInternedName::ToWideString(Name));
}

// Converts unit by unit with no decoding, so it suits ASCII only: where char is signed, 0xE9 would
// widen to 0xFFE9.
std::u16string Widen(const std::string& Narrow)
{
    return std::u16string(Narrow.begin(), Narrow.end());
}

// Interns the text in the default mode, which adds it when absent. The tests use it both to create
// a name and to look up one they made before.
FInternedName Named(const char* Text)
{
    return FInternedName::FromAnsiCString(Text);
}

// None is entry 0 with number 0. Empty text maps to it, and any casing of "none" finds it.
TEST(InternedName, NoneIsEntryZeroAndItsSlotIsNotEmpty)
{
    EXPECT_EQ(FInternedName::FromFixed(EFixedName::None), FInternedName(0, 0));
    EXPECT_TRUE(Named("None").IsNone());
    EXPECT_TRUE(Named("NONE").IsNone());
    EXPECT_TRUE(Named("").IsNone());
    // Finding None goes through its slot: it is found only because that slot is not 0.
    EXPECT_EQ(FInternedName::FromAnsiView("none", 4, EFindName::Find), FInternedName(0, 0));
    EXPECT_EQ(FInternedName::FromWideCString(u"nOnE", EFindName::Find), FInternedName(0, 0));
    // A suffix is stored plus one, so "_0" becomes number 1 and stays distinct from "no suffix",
    // which is 0. IsNone therefore needs both fields to be 0: "None_0" shares None's entry but is
    // not None.
    const FInternedName NoneZero = Named("None_0");
    EXPECT_EQ(NoneZero, FInternedName(0, 1));
    EXPECT_FALSE(NoneZero.IsNone());
}

// A trailing "_N" is split off and stored as N + 1 only when the text can be rebuilt from it
// exactly. Otherwise the digits stay in the entry text and the number is 0.
TEST(InternedName, NumberSuffixRules)
{
    struct FCase
    {
        const char* Input;
        const char* Stored; // entry text
        int32_t Number;
    };
    // The largest suffix that splits is 2147483646, stored as 2147483647. One more would overflow
    // int32_t after the plus one, so that text stays whole. "Player_03" stays whole because number
    // 4 would print as "Player_3". "_5" has nothing before the underscore, so it becomes plain
    // None and its number is dropped.
    const FCase Cases[] = {
        {"Player_3", "Player", 4},
        {"Name_0", "Name", 1},
        {"Name_2147483646", "Name", 2147483647},
        {"Name_2147483647", "Name_2147483647", 0},
        {"Player_03", "Player_03", 0},
        {"Player_", "Player_", 0},
        {"Player_12345678901", "Player_12345678901", 0},
        {"Player3", "Player3", 0},
        {"_5", "None", 0},
        {"12", "12", 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Input);
        const FInternedName Name = Named(Case.Input);
        EXPECT_EQ(Name.Number, Case.Number);
        // Reads the entry itself, which holds the text without the suffix; Text() would put the
        // suffix back.
        EXPECT_EQ(
            std::u16string(*FInternedNamePool::EntryToWideString(FInternedNamePool::Get().GetEntry(Name.EntryId))),
            Widen(Case.Stored));
        // "_5" is the one case that does not round-trip: it comes back as "None".
        if (std::strcmp(Case.Input, "_5") != 0)
        {
            EXPECT_EQ(Text(Name), Widen(Case.Input));
        }
        // 16-bit input splits the same way and finds the same entry.
        const std::u16string Wide = Widen(Case.Input);
        EXPECT_EQ(FInternedName::FromWideCString(Wide.c_str()), Name);
    }
    // Names that differ only in their suffix share one entry, so a numbered series costs the pool
    // a single string.
    EXPECT_EQ(Named("Player_3").EntryId, Named("Player_4").EntryId);
}

// The pool is shared by the whole process and the first spelling wins, so this token must not be
// interned in another casing before this test runs.
TEST(InternedName, CaselessTextSharesOneEntryAndKeepsFirstSpelling)
{
    const FInternedName First = Named("MixedCaseToken");
    EXPECT_EQ(Named("MIXEDCASETOKEN"), First);
    EXPECT_EQ(Named("mixedcasetoken"), First);
    EXPECT_EQ(Text(First), u"MixedCaseToken");
    // Fixed names are in the pool before any caller's text, so asking for "BYTEPROPERTY" first
    // still returns the fixed entry and its own spelling.
    EXPECT_EQ(FInternedName::FromFixed(EFixedName::ByteProperty), Named("BYTEPROPERTY"));
    EXPECT_EQ(Text(Named("BYTEPROPERTY")), u"ByteProperty");
}

// Changes one byte at a time in an 11-byte text, eight bytes plus a tail of three, and checks that
// the hash ignores the change only when it is a letter's case.
TEST(InternedName, HashFoldsOnlyAsciiLettersAtEveryPosition)
{
    // Eleven bytes cover both the eight-byte folding and the tail.
    for (int Byte = 1; Byte < 256; ++Byte)
    {
        const bool bUpper = Byte >= 'A' && Byte <= 'Z';
        const bool bLower = Byte >= 'a' && Byte <= 'z';
        for (int Position = 0; Position < 11; ++Position)
        {
            char Text[12] = "kkkkkkkkkkk";
            char Other[12] = "kkkkkkkkkkk";
            Text[Position] = char(Byte);
            // For a letter, flipping 0x20 swaps the case: 'A' (0x41) becomes 'a' (0x61). For other
            // bytes 0x01 is flipped as well, so '@' (0x40) becomes 'a', which must hash
            // differently. Byte 0x21 turns into 0, which is fine because the length is passed
            // explicitly.
            Other[Position] = char(bUpper || bLower ? Byte ^ 0x20 : Byte ^ 0x20 ^ 0x01);
            const FInternedNameHash A = FInternedNameHash::FromAnsi(Text, 11);
            const FInternedNameHash B = FInternedNameHash::FromAnsi(Other, 11);
            // Two hashes count as equal only when the probe start, the shard and the tag bits all
            // agree; a difference in one of them is enough to tell the texts apart.
            const bool bSame = A.ProbeStart == B.ProbeStart && A.ShardIndex == B.ShardIndex && A.TagBits == B.TagBits;
            ASSERT_EQ(bSame, bUpper || bLower) << Byte << " at " << Position;
        }
    }
}

// Key equality is entry plus number. "VERB_1" equals "Verb_1", so the second Add replaces the
// value 1 with 2, while "Verb" with number 0 is a key of its own. That leaves two elements after
// three adds.
TEST(InternedName, KeysHashContainersByEntryAndNumber)
{
    THashMap<FInternedName, int> Map;
    Map.Add(Named("Verb_1"), 1);
    Map.Add(Named("VERB_1"), 2);
    Map.Add(Named("Verb"), 3);
    EXPECT_EQ(Map.Num(), 2);
    EXPECT_EQ(*Map.Find(Named("verb_1")), 2);
    EXPECT_EQ(*Map.Find(Named("verb")), 3);
    EXPECT_EQ(Map.Find(Named("Verb_2")), nullptr);
    // Pins the hash formula. Id 0x00030002 is block 3, offset 2, so the sum is 3 * 524289 + 2 *
    // 65537 + 5 = 1703946.
    EXPECT_EQ(GetTypeHash(FInternedName(0x00030002u, 5)), 3u * 0x80001u + 2u * 0x10001u + 0u + 5u);
}

// The width of an entry belongs to its identity. ASCII text given as 16-bit units is stored and
// found as 8-bit, so both input widths reach the same entry.
TEST(InternedName, WideTextIsNarrowedUnlessItNeedsSixteenBits)
{
    const FInternedName Narrow = Named("HeaderName");
    EXPECT_EQ(FInternedName::FromWideCString(u"HEADERname"), Narrow);
    const uint8_t* Entry = FInternedNamePool::Get().GetEntry(Narrow.EntryId);
    EXPECT_FALSE(FInternedNamePool::EntryIsWide(Entry));

    // U+00E9 would fit in one byte, yet it is stored wide: narrowing stops at ASCII.
    const FInternedName Wide = FInternedName::FromWideCString(u"Caf\u00e9");
    EXPECT_TRUE(FInternedNamePool::EntryIsWide(FInternedNamePool::Get().GetEntry(Wide.EntryId)));
    EXPECT_EQ(Text(Wide), u"Caf\u00e9");
    // The same bytes as 8-bit text are another entry.
    const char Latin1[] = {'C', 'a', 'f', char(0xE9), 0};
    const FInternedName Bytes = FInternedName::FromAnsiCString(Latin1);
    EXPECT_NE(Bytes.EntryId, Wide.EntryId);
    EXPECT_FALSE(FInternedNamePool::EntryIsWide(FInternedNamePool::Get().GetEntry(Bytes.EntryId)));
    // Letters fold only in ASCII.
    EXPECT_NE(FInternedName::FromWideCString(u"CAF\u00c9"), Wide);
}

// The limit counts units, not bytes, and applies to both widths. Text over it is not cut short:
// adding it yields the error name instead.
TEST(InternedName, LengthLimitIs1023Units)
{
    const std::string Longest(1023, 'q');
    const FInternedName Fits = Named(Longest.c_str());
    EXPECT_EQ(Text(Fits), Widen(Longest));

    const std::string TooLong(1024, 'q');
    EXPECT_EQ(Text(Named(TooLong.c_str())), u"ERROR_NAME_SIZE_EXCEEDED");
    // Find must not add the error name either, so text that is too long gives plain None.
    EXPECT_EQ(FInternedName::FromAnsiView(TooLong.c_str(), 1024, EFindName::Find), FInternedName());
    const std::u16string WideTooLong(1030, u'\u4e00');
    EXPECT_EQ(Text(FInternedName::FromWideCString(WideTooLong.c_str())), u"ERROR_NAME_SIZE_EXCEEDED");
    // The suffix is split before the limit applies, and the caller's number is dropped.
    const std::string LongWithSuffix = TooLong + "_7";
    // Had the 7 been kept, the number would be 8 and this comparison with the unnumbered error
    // name would fail.
    EXPECT_EQ(Named(LongWithSuffix.c_str()), Named("ERROR_NAME_SIZE_EXCEEDED"));
}

// A failed Find returns entry 0 but still carries the parsed number, here 5 + 1 = 6. Such a result
// is not equal to None, so a caller that wants to know whether the text exists has to test
// EntryId, not compare with FInternedName().
TEST(InternedName, FindNeverAddsAndKeepsTheCallersNumber)
{
    const char* Absent = "NeverAddedByAnyTest_5";
    const FInternedName Found = FInternedName::FromAnsiView(Absent, int32_t(std::strlen(Absent)), EFindName::Find);
    EXPECT_EQ(Found, FInternedName(0, 6));
    // Still absent after the lookup.
    EXPECT_EQ(FInternedName::FromWideCString(u"NeverAddedByAnyTest", EFindName::Find).EntryId, 0u);

    const FInternedName Added = Named("FindMeLater");
    // The suffix is split before the lookup, so "findmelater_2" finds the entry added without a
    // number and returns it with number 3.
    EXPECT_EQ(FInternedName::FromWideCString(u"findmelater_2", EFindName::Find), FInternedName(Added.EntryId, 3));
}

// Comparing text with a name is looser than interning it. The digits after the underscore are read
// as a number, so "Player_03", "Player_ 3" and "Player_+3" all equal Player_3, although interning
// "Player_03" makes a different name.
TEST(InternedName, EqualsIgnoresCaseAndReadsTheNumber)
{
    const FInternedName Player3 = Named("Player_3");
    const FInternedName Player = Named("Player");
    struct FCase
    {
        FInternedName Name;
        const char* Text;
        bool bEqual;
    };
    // A name with number 0 does not equal "Player_0", since that text stands for number 1. Units
    // left over after the digits, as in "Player_3x", make the texts differ. Null and empty text
    // equal None and no other name in the table.
    const FCase Cases[] = {
        {Player3, "PLAYER_3", true},      {Player3, "Player_03", true},
        {Player3, "Player_ 3", true},     {Player3, "Player_+3", true},
        {Player3, "Player", false},       {Player3, "Player_3x", false},
        {Player3, "Player_", false},      {Player3, "Player_4", false},
        {Player, "Player_0", false},      {Player, "player", true},
        {Player, "Playe", false},         {Player, "Players", false},
        {FInternedName(), nullptr, true}, {FInternedName(), "", true},
        {FInternedName(), "none", true},  {Player, "", false},
        {Player, nullptr, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Text ? Case.Text : "(null)");
        EXPECT_EQ(FInternedName::EqualsAnsi(Case.Name, Case.Text), Case.bEqual);
        // Null is tried on the 8-bit form only, because Widen takes a std::string and building one
        // from null is undefined.
        if (Case.Text != nullptr)
        {
            const std::u16string Wide = Widen(Case.Text);
            EXPECT_EQ(FInternedName::EqualsWide(Case.Name, Wide.c_str()), Case.bEqual);
        }
    }
}

// A wide entry can be compared with text of either width. ASCII letters fold, so 't' matches 'T',
// while units above ASCII must be equal in value.
TEST(InternedName, WideEntryMatchesHighUnitsOnlyByValue)
{
    const FInternedName Wide = FInternedName::FromWideCString(u"\u00e9t\u00e9");
    EXPECT_TRUE(FInternedName::EqualsWide(Wide, u"\u00e9T\u00e9"));
    // Byte 0xE9 has to be read as unsigned: a sign-extended 0xFFE9 would not match the stored unit
    // 0x00E9.
    const char Same[] = {char(0xE9), 'T', char(0xE9), 0};
    EXPECT_TRUE(FInternedName::EqualsAnsi(Wide, Same));
    // Units after a matching high unit are still compared.
    const char Different[] = {char(0xE9), 'x', char(0xE9), 0};
    EXPECT_FALSE(FInternedName::EqualsAnsi(Wide, Different));
    // 0xC9 and 0xE9 differ by 0x20, just as ASCII cases do, but they must not fold.
    EXPECT_FALSE(FInternedName::EqualsWide(Wide, u"\u00c9t\u00e9"));
}

// A shard starts with 256 slots and nine tenths of that is 230.4. It holds 230 names at its first
// size, and the 231st doubles it to 512.
TEST(InternedName, ShardGrowsPastNineTenthsLoad)
{
    FInternedNamePool& Pool = FInternedNamePool::Get();
    // Find a shard that has not grown, then fill it with names that hash into it.
    uint32_t Target = 0;
    // Other tests share this pool, so shards that have already grown or are close to growing are
    // passed over. The assertion in the body keeps Target a valid index for the next check.
    while (Pool.GetShard(Target).GetCapacity() != 256 || Pool.GetShard(Target).GetUsedSlots() >= 230)
    {
        ++Target;
        ASSERT_LT(Target, FInternedNamePool::NumShards);
    }
    // A reference to the live shard, so each GetUsedSlots call below sees the names added since.
    const FInternedNameShard& Shard = Pool.GetShard(Target);
    char Buffer[32];
    for (int Counter = 0; Shard.GetUsedSlots() < 231; ++Counter)
    {
        const int Length = std::snprintf(Buffer, sizeof(Buffer), "GrowShard%dx", Counter);
        // The shard can be worked out before interning because the text has no underscore: nothing
        // is split off, and the hashed text is the entry text.
        if (FInternedNameHash::FromAnsi(Buffer, Length).ShardIndex != Target)
            continue;
        // Checked before the add, with at most 230 slots in use, so growth that came too early
        // would fail here.
        EXPECT_EQ(Shard.GetCapacity(), 256u);
        const FInternedName Name = Named(Buffer);
        EXPECT_EQ(Text(Name), Widen(Buffer));
    }
    EXPECT_EQ(Shard.GetCapacity(), 512u);
    // Every name placed before the growth is still found.
    for (int Counter = 0; Counter < 2000; ++Counter)
    {
        const int Length = std::snprintf(Buffer, sizeof(Buffer), "GrowShard%dx", Counter);
        if (FInternedNameHash::FromAnsi(Buffer, Length).ShardIndex == Target)
        {
            // Find leaves the shard as it is; counters beyond the last one interned above stay
            // absent and give entry 0.
            const FInternedName Found = FInternedName::FromAnsiView(Buffer, Length, EFindName::Find);
            if (Found.EntryId != 0)
            {
                EXPECT_TRUE(FInternedName::EqualsAnsi(Found, Buffer));
            }
        }
    }
}

// Entries do not cross a block boundary. When the rest of a block is too short, the name goes to
// the start of the next block and the old tail stays unused.
TEST(InternedName, EntryThatDoesNotFitStartsANewBlock)
{
    FInternedNamePool& Pool = FInternedNamePool::Get();
    const uint32_t StartBlock = Pool.GetCurrentBlock();
    std::string Long(1000, 'b');
    uint32_t LastOffset = 0;
    FInternedName Name;
    for (int Counter = 0; Pool.GetCurrentBlock() == StartBlock; ++Counter)
    {
        // Taken before each add, so when the loop ends it holds the offset at which the last name
        // did not fit.
        LastOffset = Pool.GetCurrentOffset();
        char Prefix[16];
        const int PrefixLength = std::snprintf(Prefix, sizeof(Prefix), "Blk%08d", Counter);
        // The prefix is 11 characters and replaces 11, so each name is unique and the length stays
        // 1000.
        Long.replace(0, size_t(PrefixLength), Prefix);
        Name = Named(Long.c_str());
    }
    // 1000 8-bit units take a 1002-byte entry.
    ASSERT_LT(FInternedNamePool::BlockBytes - LastOffset, 1002u);
    // An id holds the block in its upper 16 bits and the offset, in steps of two bytes, in the
    // lower 16. The first entry of the new block therefore has an offset part of 0.
    EXPECT_EQ(Name.EntryId, (StartBlock + 1) << 16);
    EXPECT_TRUE(FInternedName::EqualsAnsi(Name, Long.c_str()));
    // A header takes two bytes; with fewer left in the block there is no room to read one.
    if (FInternedNamePool::BlockBytes - LastOffset >= 2)
    {
        // LastOffset is in bytes, hence the halving. A header with length 0 marks where the used
        // part of a block ends, so a walk over the entries can stop there.
        const uint8_t* End = Pool.GetEntry(StartBlock << 16 | LastOffset / 2);
        EXPECT_EQ(FInternedNamePool::EntryLength(End), 0);
    }
}

// Building a lazy name does not intern its text; the first Resolve does, and later calls give the
// same name. Resolving follows the ordinary rules for suffixes, for wide text and for the size
// limit.
TEST(LazyName, ResolvesOnceToTheSameName)
{
    static const char Literal[] = "LogLazyCategory";
    FLazyName Lazy(Literal);
    EXPECT_FALSE(Lazy.IsResolved());
    const FInternedName First = Lazy.Resolve();
    EXPECT_TRUE(Lazy.IsResolved());
    EXPECT_EQ(Lazy.Resolve(), First);
    EXPECT_EQ(First, Named("LogLazyCategory"));
    EXPECT_TRUE(FLazyName::Equals(First, Lazy));

    FLazyName Wide(u"Suffixed_9");
    EXPECT_EQ(Wide.Resolve(), Named("Suffixed_9"));

    const std::string TooLong(1024, 'z');
    FLazyName Long(TooLong.c_str());
    EXPECT_EQ(Long.Resolve(), Named("ERROR_NAME_SIZE_EXCEEDED"));
}

// Comparing an unresolved lazy name with None is decided from its text alone. The name stays
// unresolved and the pool gains no entry, whether the answer is true or false.
TEST(LazyName, ComparesWithNoneWithoutInterning)
{
    FLazyName Unresolved("SomeLiteralNotInterned");
    EXPECT_FALSE(FLazyName::Equals(FInternedName(), Unresolved));
    EXPECT_FALSE(Unresolved.IsResolved());
    EXPECT_EQ(FInternedName::FromWideCString(u"SomeLiteralNotInterned", EFindName::Find).EntryId, 0u);
    FLazyName NoneLiteral("nOnE");
    EXPECT_TRUE(FLazyName::Equals(FInternedName(), NoneLiteral));
    FLazyName Empty("");
    EXPECT_TRUE(FLazyName::Equals(FInternedName(), Empty));
}

// Run under ThreadSanitizer too: threads intern shared and private names and resolve shared lazy names.
TEST(InternedNameThreads, ConcurrentInterningAgreesOnEntries)
{
    constexpr int Threads = 8;
    constexpr int Shared = 300;
    constexpr int Private = 300;
    static const char* const LazyLiterals[] = {"LogRaceA", "LogRaceB", "LogRaceC", "LogRaceD"};
    std::vector<FLazyName> Lazies;
    Lazies.reserve(4);
    for (const char* Literal : LazyLiterals)
        Lazies.emplace_back(Literal);
    // Each thread writes only to its own row, so the results need no lock; they are read after the
    // join.
    std::vector<std::vector<FInternedName>> SharedIds(Threads, std::vector<FInternedName>(Shared));
    std::vector<std::vector<FInternedName>> LazyIds(Threads, std::vector<FInternedName>(4));
    std::atomic<int> Ready{0};
    std::atomic<int> Mismatches{0};
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
    {
        // T is captured by value because the loop changes it while the threads are running.
        Workers.emplace_back(
            [&, T]
            {
                Ready.fetch_add(1);
                // Spins until all the threads have started, so that their first lookups really
                // overlap.
                while (Ready.load() < Threads)
                {
                }
                char Buffer[48];
                for (int I = 0; I < Shared; ++I)
                {
                    // Alternate case and width so threads race on one entry through different inputs.
                    const int Index = (I * 7 + T * 13) % Shared;
                    // 7 and 300 share no factor, so each thread visits each index once, starting
                    // at a different place: thread 0 at 0, thread 1 at 13. The closing "_x" keeps
                    // the digits from being split off as a suffix, which would fold all 300 names
                    // into one entry.
                    std::snprintf(Buffer, sizeof(Buffer), (T & 1) ? "RACE_SHARED_%d_X" : "race_shared_%d_x", Index);
                    SharedIds[T][Index] = Named(Buffer);
                    // Runs at I = 0, 50, up to 250, which resolves lazy names 0, 1, 2, 3, 0, 1 in
                    // the middle of the interning traffic.
                    if (I % 50 == 0)
                        LazyIds[T][(I / 50) % 4] = Lazies[(I / 50) % 4].Resolve();
                }
                for (int I = 0; I < Private; ++I)
                {
                    // The trailing "_I" is a number suffix, so one thread's names share an entry
                    // and differ in Number: T = 3, I = 5 gives the entry "RacePrivate_T3" with
                    // number 6.
                    std::snprintf(Buffer, sizeof(Buffer), "RacePrivate_T%d_%d", T, I);
                    const FInternedName Name = Named(Buffer);
                    if (!FInternedName::EqualsAnsi(Name, Buffer) ||
                        FInternedName::FromAnsiView(Buffer, int32_t(std::strlen(Buffer)), EFindName::Find) != Name)
                        Mismatches.fetch_add(1);
                }
                for (int L = 0; L < 4; ++L)
                    LazyIds[T][L] = Lazies[L].Resolve();
            });
    }
    for (std::thread& Worker : Workers)
        Worker.join();
    EXPECT_EQ(Mismatches.load(), 0);
    // Whatever thread won the race for an entry, all rows must hold the same ids as row 0.
    for (int T = 1; T < Threads; ++T)
    {
        EXPECT_EQ(SharedIds[T], SharedIds[0]);
        EXPECT_EQ(LazyIds[T], LazyIds[0]);
    }
    for (int L = 0; L < 4; ++L)
    {
        EXPECT_EQ(LazyIds[0][L], Named(LazyLiterals[L]));
    }
}
} // namespace
