/// \file In a fresh process: the core's custom versions wait as pending registrations until a loading archive needs
/// them, the core's memory-image layouts are registered before main, and the "Core" module loads by name.
#include <gtest/gtest.h>

#include "Core/Platform/ModuleRegistry.h"
#include "Core/Serialization/MemoryArchive.h"
#include "Core/Serialization/MemoryImage.h"

TEST(CoreStaticRegistrations, PendingUntilTheFirstLoadingArchive)
{
    FCustomVersionRegistry& Registry = FCustomVersionRegistry::Get();
    EXPECT_EQ(Registry.NumPending(), 30);
    EXPECT_EQ(Registry.GetRegistered().Num(), 0);
    EXPECT_EQ(FMemoryImageTypeRegistry::Get().Num(), 4);

    TArray<uint8_t> Empty;
    FMemoryReader Reader(Empty);
    EXPECT_EQ(Reader.AccessCustomVersions().Num(), 30);
    EXPECT_EQ(Registry.NumPending(), 0);
    EXPECT_EQ(Registry.GetRegistered().Num(), 30);
    for (const FCustomVersionEntry& Entry : Registry.GetRegistered().GetEntries())
    {
        EXPECT_EQ(Entry.ReferenceCount, 1);
        EXPECT_FALSE(Entry.FriendlyName.IsNone());
    }
}

TEST(CoreStaticRegistrations, CoreModuleLoadsByName)
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    ASSERT_NE(Registry.LoadModule(u"Core"), nullptr);
    EXPECT_TRUE(Registry.IsModuleLoaded(u"core"));
    EXPECT_TRUE(Registry.UnloadModule(FInternedName::FromWideCString(u"Core"), false));
}
