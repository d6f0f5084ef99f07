/// The runtime text source: which string each load flag and culture list merges, at which priority, and how its
/// entries meet LocRes entries of the same identity.
#include "Core/Internationalization/RuntimeTextSource.h"
#include "Core/Hash/Crc.h"
#include "Core/Internationalization/KeyText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}

// All identities here share the namespace "Menu" and differ only by key. Both parts are interned,
// as they are for LocRes entries, so the two sources can meet on one identity.
FTextIdentity Identity(const char16_t* Key)
{
    FTextIdentity Out;
    Out.Namespace = InternKeyText(u"Menu");
    Out.Key = InternKeyText(Key);
    return Out;
}

// Every test gets its own Source with no entries. Tests add what they need, then merge into fresh
// tables and compare the compact text that At returns.
class RuntimeTextSource : public ::testing::Test
{
protected:
    // One game entry "Start" with the given translations; its native culture is empty, as is the game's LocRes
    // native culture here, so "en" stands in.
    FRuntimeTextEntry& Add(std::initializer_list<std::pair<const char16_t*, const char16_t*>> Translations,
                           uint8 Category = 0, bool bNoNativeFallback = false)
    {
        FRuntimeTextEntry Entry;
        Entry.Category = Category;
        Entry.Namespace = u"Menu";
        Entry.Key = u"Start";
        Entry.NativeString = u"Start!";
        for (const auto& [Culture, Text] : Translations)
            Entry.Translations.Add(FWideString(Culture), FWideString(Text));
        Entry.bNoNativeFallback = bNoNativeFallback ? 1 : 0;
        // The result refers to the entry stored in Source.Entries, not to the local one that was
        // moved from.
        return *Source.Entries.Add(Identity(u"Start"), std::move(Entry));
    }

    // The string and priority merged for "Start", or "-" when nothing was.
    static std::u16string At(const FLocResTable& Table)
    {
        // Joins text and priority into one value, so a single comparison checks both: "Los" merged
        // at -999 reads as "Los@-999".
        const FLocResEntry* Entry = Table.Find(Identity(u"Start"));
        return Entry == nullptr
                   ? u"-"
                   : Str(Entry->LocalizedString) + u"@" + Str(FWideString::Sprintf(u"%d", Entry->Priority));
    }

    // Merges into new tables on each call, so results do not build up. Only the localized side is
    // returned; tests interested in the native table call MergeResources themselves.
    std::u16string Localized(int32 Flags, const TArray<FWideString>& Prioritized)
    {
        FLocResTable Native, Localized;
        Source.MergeResources(Flags, Prioritized, Native, Localized);
        return At(Localized);
    }

    FRuntimeTextSource Source;
};
} // namespace

TEST_F(RuntimeTextSource, TheFirstTranslatedCultureWinsAtItsIndex)
{
    Add({{u"de", u"Los"}});
    // The priority is -1000 plus the index of the culture in the list. "fr" at index 0 has no
    // translation, so "de" at index 1 gives -999.
    EXPECT_EQ(Localized(0x4, TArray<FWideString>({u"fr", u"de"})), u"Los@-999");
    EXPECT_EQ(Localized(0x20, TArray<FWideString>({u"fr", u"de"})), u"Los@-999") << "game only loads the game";
    EXPECT_EQ(Localized(0x8, TArray<FWideString>({u"fr", u"de"})), u"-") << "the engine's flag skips a game entry";
    // Changes the stored entry in place. "fr" is now found at index 0, so its text replaces "Los"
    // and the priority becomes -1000.
    Source.Entries.Find(Identity(u"Start"))->Translations.Add(FWideString(u"FR"), FWideString(u"Allez"));
    EXPECT_EQ(Localized(0x4, TArray<FWideString>({u"fr", u"de"})), u"Allez@-1000") << "culture names ignore ASCII case";
}

TEST_F(RuntimeTextSource, TheNativeStringStandsInUnlessTheEntryForbidsIt)
{
    Add({});
    EXPECT_EQ(Localized(0x4, TArray<FWideString>({u"fr"})), u"Start!@-1000");
    // The native string stands in even with no cultures listed, and at the same priority as a hit
    // at index 0.
    EXPECT_EQ(Localized(0x4, {}), u"Start!@-1000");
    Source.Entries.Find(Identity(u"Start"))->bNoNativeFallback = 1;
    EXPECT_EQ(Localized(0x4, TArray<FWideString>({u"fr"})), u"-");
    EXPECT_EQ(Localized(0x4, {}), u"-");
    FLocResTable Native, Localized;
    // With the native flag added as well, neither table may receive the native string.
    Source.MergeResources(0x1 | 0x4, TArray<FWideString>({u"fr"}), Native, Localized);
    EXPECT_EQ(At(Native), u"-");
}

TEST_F(RuntimeTextSource, AnEmptyNativeCultureCountsAsEnglish)
{
    const FRuntimeTextEntry& Entry = Add({{u"en", u"Start (en)"}, {u"fr", u"Allez"}});
    {
        FLocResTable Native, Localized;
        Source.MergeResources(0x1, TArray<FWideString>({u"fr"}), Native, Localized);
        EXPECT_EQ(At(Native), u"Start (en)@-1000");
        EXPECT_EQ(At(Localized), u"-") << "no category flag";
        const FLocResEntry* Merged = Native.Find(Identity(u"Start"));
        ASSERT_NE(Merged, nullptr);
        // The hash is taken over the native string "Start!", not over the merged text "Start
        // (en)".
        EXPECT_EQ(Merged->SourceStringHash, WideStringCrc32(*Entry.NativeString));
        EXPECT_TRUE(Merged->SourceResource.IsEmpty());
    }
    {
        FLocResTable Native, Localized;
        Source.MergeResources(0x1 | 0x4, TArray<FWideString>({u"en", u"fr"}), Native, Localized);
        EXPECT_EQ(Native.Num(), 0) << "the native culture is among the prioritized ones";
        EXPECT_EQ(At(Localized), u"Start (en)@-1000");
    }
}

TEST_F(RuntimeTextSource, RuntimeEntriesOutrankLocResEntriesAndSingleLoadsReportMisses)
{
    Add({{u"fr", u"Allez"}});
    FLocResTable Native, Localized;
    // Stands for an entry loaded from a LocRes file: source hash 7 at priority 0, which is weaker
    // than any runtime priority here.
    MergeLocResEntry(Localized, Identity(u"Start"), FWideString(u"from a file"), InternKeyText(u"Game.locres"), 7, 0);
    EXPECT_EQ(Source.MergeSingleEntry(0x4, TArray<FWideString>({u"fr"}), Identity(u"Start"), Native, Localized), 0);
    EXPECT_EQ(At(Localized), u"Allez@-1000");
    // Repeats the file merge after the runtime one. The outcome must not depend on which source
    // came first.
    MergeLocResEntry(Localized, Identity(u"Start"), FWideString(u"from a file"), InternKeyText(u"Game.locres"), 7, 0);
    EXPECT_EQ(At(Localized), u"Allez@-1000");

    FLocResTable Untouched;
    // A result of 1 means the source has no such entry, where 0 above meant it was merged. Nothing
    // may be written to the tables.
    EXPECT_EQ(Source.MergeSingleEntry(0x1 | 0x4, TArray<FWideString>({u"fr"}), Identity(u"Quit"), Untouched, Untouched),
              1);
    EXPECT_EQ(Untouched.Num(), 0);
    FLocResTextSource Files;
    // The file source answers 2, which callers can tell apart from both merged and not found.
    EXPECT_EQ(Files.MergeSingleEntry(0x4, TArray<FWideString>({u"fr"}), Identity(u"Start"), Untouched, Untouched), 2);
}

TEST_F(RuntimeTextSource, CultureNamesFollowTheFlagsAndCategories)
{
    // The start value is a marker: a call that returns false must leave the output string alone.
    FWideString Native = u"untouched";
    EXPECT_FALSE(Source.NativeCultureOfCategory(0, Native));
    Source.CategoryCultures.FindOrInsert(0);
    EXPECT_FALSE(Source.NativeCultureOfCategory(0, Native)) << "an empty native-culture set names none";
    EXPECT_EQ(Str(Native), u"untouched");
    // This reference is last used before the next categories are inserted, so it is never relied
    // on across an insertion.
    FRuntimeCultureSets& Game = Source.CategoryCultures.FindOrInsert(0);
    Game.NativeCultures.Add(FWideString(u"en"));
    Game.LocalizedCultures.Add(FWideString(u"fr"));
    Source.CategoryCultures.FindOrInsert(1).LocalizedCultures.Add(FWideString(u"de"));
    Source.CategoryCultures.FindOrInsert(2).LocalizedCultures.Add(FWideString(u"ja"));
    EXPECT_TRUE(Source.NativeCultureOfCategory(0, Native));
    EXPECT_EQ(Str(Native), u"en");

    THashSet<FWideString> Names;
    // None of these flags contributes culture names, not even 0x20, although it does load game
    // entries in MergeResources.
    Source.CollectCultureNames(0x1 | 0x10 | 0x20, Names);
    EXPECT_EQ(Names.Num(), 0);
    Source.CollectCultureNames(0x4 | 0x2, Names);
    // 0x4 brings in category 0 with "en" and "fr", and 0x2 brings in category 2 with "ja". Nothing
    // asked for category 1, so "de" stays out.
    EXPECT_EQ(Names.Num(), 3);
    // The name was added as "fr", so the set also compares names without regard to case.
    EXPECT_TRUE(Names.Contains(FWideString(u"FR")));
    EXPECT_TRUE(Names.Contains(FWideString(u"ja")));
    EXPECT_FALSE(Names.Contains(FWideString(u"de")));
}
