/// \file The custom-version registry: pending registrations, reference counts, unregistration, lookups.
#include <gtest/gtest.h>

#include <mutex>

#include "Core/Serialization/CustomVersion.h"

namespace
{
// Drives the process-wide registry that Get returns through its two stages: Register queues an
// entry, and ProcessPending turns queued entries into counted records. RecordCount reads only the
// registered records, giving 0 for an absent key, while FindLocked also sees what is still queued.
// Since the registry's state outlasts a test, each test that registers uses a key of its own and
// unregisters it again.
int32_t RecordCount(const FGuidValue& Key)
{
    const FCustomVersionEntry* Entry = FCustomVersionRegistry::Get().GetRegistered().Lookup(Key);
    return Entry != nullptr ? Entry->ReferenceCount : 0;
}

void Process()
{
    FCustomVersionRegistry& Registry = FCustomVersionRegistry::Get();
    // The lock is held across the whole ProcessPending call and released when the function
    // returns.
    std::unique_lock Guard(Registry.GetLock());
    Registry.ProcessPending();
}
} // namespace

TEST(CustomVersionRegistry, RegisteredTwiceCountsTwiceAndKeepsTheFirstVersion)
{
    FCustomVersionRegistry& Registry = FCustomVersionRegistry::Get();
    const FGuidValue Key{0xC0FFEE, 1, 2, 3};
    Registry.Register(Key, 5, u"Dev-TestOne", nullptr);
    Process();
    // The first entry is already a record here, so this one merges into it: the count goes from 1
    // to 2 and version 6 is dropped in favour of 5.
    Registry.Register(Key, 6, u"Dev-TestOne", nullptr);
    Process();
    EXPECT_EQ(RecordCount(Key), 2);
    EXPECT_EQ(Registry.FindLocked(Key).GetValue().Version, 5);

    Registry.Unregister(Key);
    EXPECT_EQ(RecordCount(Key), 1);
    Registry.Unregister(Key);
    EXPECT_EQ(RecordCount(Key), 0);
    EXPECT_FALSE(Registry.FindLocked(Key).IsSet());
    Registry.Unregister(Key); // neither pending nor registered: ignored
}

TEST(CustomVersionRegistry, PendingEntriesAreFoundInPlaceAndUnregisteredThere)
{
    FCustomVersionRegistry& Registry = FCustomVersionRegistry::Get();
    const FGuidValue Key{0xC0FFEE, 4, 5, 6};
    Process();
    Registry.Register(Key, 9, u"Dev-TestTwo", nullptr);
    // Taken after Register, so the new entry is included and its removal must give Pending - 1.
    const int32_t Pending = Registry.NumPending();
    TOptionalValue<FCustomVersionEntry> Found = Registry.FindLocked(Key);
    ASSERT_TRUE(Found.IsSet());
    EXPECT_EQ(Found.GetValue().Version, 9);
    EXPECT_TRUE(FInternedName::EqualsAnsi(Found.GetValue().FriendlyName, "Dev-TestTwo"));
    EXPECT_EQ(Registry.NumPending(), Pending);
    // Finding a pending entry does not promote it to a record.
    EXPECT_EQ(RecordCount(Key), 0);

    const int32_t Records = Registry.GetRegistered().Num();
    Registry.Unregister(Key);
    EXPECT_EQ(Registry.NumPending(), Pending - 1);
    EXPECT_EQ(Registry.GetRegistered().Num(), Records);
    EXPECT_FALSE(Registry.FindLocked(Key).IsSet());
}

TEST(CustomVersionRegistry, ResolveDisplayNameFillsAnEmptyName)
{
    FCustomVersionEntry Entry{GDevEditorCustomVersionKey, 40, 1, nullptr, FInternedName()};
    EXPECT_TRUE(FInternedName::EqualsAnsi(Entry.ResolveDisplayName(), "Dev-Editor"));
    EXPECT_TRUE(FInternedName::EqualsAnsi(Entry.FriendlyName, "Dev-Editor"));
}
