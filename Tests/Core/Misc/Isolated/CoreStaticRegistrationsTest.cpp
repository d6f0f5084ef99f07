/// \file In a fresh process: the core's custom versions wait as pending registrations until a loading archive needs
/// them, and the core's memory-image layouts are registered before main.
#include <gtest/gtest.h>

#include "Core/Misc/CoreLogCategories.h"
#include "Core/Misc/MemoryImage.h"
#include "Core/Serialization/MemoryArchive.h"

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

TEST(CoreStaticRegistrations, CoreLogCategoriesAreNameable)
{
    int32_t Count = 0;
    const FCoreLogCategory* Categories = GetCoreLogCategories(Count);
    ASSERT_EQ(Count, 18);
    EXPECT_STREQ(Categories[0].Name, "LogTAV");
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        EXPECT_EQ(Categories[Index].DefaultVerbosity, ELogVerbosity::Log);
        EXPECT_EQ(Categories[Index].CompileTimeMaxVerbosity, ELogVerbosity::VeryVerbose);
    }
    ASSERT_NE(FindCoreLogCategory("LogAmbralNames"), nullptr);
    EXPECT_EQ(FindCoreLogCategory("LogNothing"), nullptr);
    EXPECT_EQ(FindCoreLogCategory(nullptr), nullptr);
}
