/// Name-pool behaviour that needs a fresh pool: preload order, spelling replacement, teardown, exhaustion.
#include "Core/Names/InternedNamePool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/WideString.h"
#include "Core/LogOutput/FatalError.h"

namespace
{
// A fatal error leaves its record in the error history.
bool FatalRecorded()
{
    static char16_t History[ErrorHistoryUnits];
    CopyErrorHistory(History);
    return History[0] != 0;
}

std::u16string Text(FInternedName Name)
{
    return std::u16string(*FInternedName::ToWideString(Name));
}

// Reads the id of each enumerator value below MaxIndex, so that two builds of the pool can be
// compared as a whole.
std::vector<uint32_t> FixedIds()
{
    std::vector<uint32_t> Ids;
    for (uint32_t Index = 0; Index < uint32_t(EFixedName::MaxIndex); ++Index)
        Ids.push_back(FInternedNamePool::Get().GetFixedNameId(EFixedName(Index)));
    return Ids;
}

// The first Get builds the pool and stores the fixed names, so the error history is read only
// after it.
TEST(InternedNamePoolFresh, PreloadIsPackedInOrderWithoutDuplicates)
{
    FInternedNamePool& Pool = FInternedNamePool::Get();
    EXPECT_FALSE(FatalRecorded());
    EXPECT_EQ(Pool.GetFixedNameId(EFixedName::None), 0u);
    // "None" takes 6 bytes, so ByteProperty (12 bytes of text) follows at entry id 3, IntProperty at 10.
    EXPECT_EQ(Pool.GetFixedNameId(EFixedName::ByteProperty), 3u);
    // A two-byte header and 12 bytes of text make 14 bytes, or 7 id steps, after id 3.
    EXPECT_EQ(Pool.GetFixedNameId(EFixedName::IntProperty), 10u);
    // Value 17 reads as id 0, the same as None.
    EXPECT_EQ(Pool.GetFixedNameId(EFixedName(17)), 0u);
    EXPECT_EQ(Text(FInternedName::FromFixed(EFixedName::Root)), u"Root");
    EXPECT_EQ(Text(FInternedName::FromFixed(EFixedName::TRUE)), u"TRUE");
}

// Add leaves the stored spelling alone, while AddReplaceSpelling rewrites the text in place. The
// id does not change, so names handed out earlier, such as Fixed, show the new spelling too.
TEST(InternedNamePoolFresh, ReplaceSpellingKeepsTheEntry)
{
    const FInternedName Fixed = FInternedName::FromFixed(EFixedName::ByteProperty);
    const FInternedName Added = FInternedName::FromWideCString(u"BYTEPROPERTY", EFindName::Add);
    EXPECT_EQ(Added, Fixed);
    EXPECT_EQ(Text(Fixed), u"ByteProperty");
    const FInternedName Replaced = FInternedName::FromWideCString(u"BYTEPROPERTY", EFindName::AddReplaceSpelling);
    EXPECT_EQ(Replaced, Fixed);
    EXPECT_EQ(Text(Fixed), u"BYTEPROPERTY");
}

// After Destroy, the next Get builds a new pool with the fixed names at the same ids. Other names
// are gone, so ids of theirs kept from before the teardown must not be used.
TEST(InternedNamePoolFresh, TeardownAndRebuildGiveTheSameFixedIds)
{
    const std::vector<uint32_t> Before = FixedIds();
    FInternedName::FromAnsiCString("SomethingAddedBeforeTeardown");
    FInternedNamePool::Destroy();
    EXPECT_EQ(FixedIds(), Before);
    EXPECT_EQ(FInternedName::FromWideCString(u"SomethingAddedBeforeTeardown", EFindName::Find).EntryId, 0u);
    EXPECT_FALSE(FatalRecorded());
}

// Nothing here clears the error history, and two tests above expect it to be empty, so this one
// has to stay last.
TEST(InternedNamePoolFresh, ExhaustionIsFatalAndGivesNone)
{
    FInternedNamePool::Destroy();
    // Set between Destroy and the next Get, so the new pool is filled under the limit from its
    // start.
    FInternedNamePool::SetBlockLimitForTesting(2);
    std::string Long(1000, 'e');
    FInternedName Last;
    int Counter = 0;
    // The bound of 400 ends the loop even if no error comes. The history is checked after each
    // add, so Last holds the result of the add that failed.
    for (; Counter < 400 && !FatalRecorded(); ++Counter)
    {
        char Prefix[16];
        const int PrefixLength = std::snprintf(Prefix, sizeof(Prefix), "Full%07d", Counter);
        Long.replace(0, size_t(PrefixLength), Prefix);
        Last = FInternedName::FromAnsiCString(Long.c_str());
    }
    ASSERT_TRUE(FatalRecorded());
    // Two blocks of 128 KiB hold about 260 entries of 1002 bytes.
    EXPECT_GT(Counter, 200);
    EXPECT_EQ(Last.EntryId, 0u);
    // Names that exist are still found; the pool keeps working for them.
    EXPECT_TRUE(FInternedName::EqualsAnsi(FInternedName::FromFixed(EFixedName::Lerp), "lerp"));
    FInternedNamePool::Destroy();
    // Puts the full limit back for pools built later in the same process.
    FInternedNamePool::SetBlockLimitForTesting(FInternedNamePool::MaxBlocks);
}
} // namespace
