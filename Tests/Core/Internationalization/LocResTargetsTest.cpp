/// Localization targets on a folder tree in a temporary directory, written by the test-only generator
/// (locres_gen.py): culture discovery, the native and localized passes, disabled targets and chunk names.
#include "Core/Config/ConfigCache.h"
#include "Core/Internationalization/KeyText.h"
#include "Core/Internationalization/LocResTextSource.h"
#include "Support/ContainerPrinters.h"
#include "Support/TempDirLogTest.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// Builds small localization folders in a temporary directory and checks which cultures are found
// and which entries each loading pass merges. The fixture's SetUp describes each file as JSON and
// has a Python script turn it into the binary form; the tests then hand the folders to the
// discovery and merge functions. The tests after them need no files: they check target names and a
// configuration switch, the latter by swapping the global store for a local one.
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}

class LocResTargets : public TavTest::FTempDirLogTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the files below are written into the directory it
        // prepares.
        FTempDirLogTest::SetUp();
        // Game: native en, cultures en, fr, fr-CA and the platform's additions to en. Other: EN only.
        Meta("Loc/Game/Game.locmeta", "en", "en/Game.locres");
        Res("Loc/Game/en/Game.locres", "[[\"Menu\",\"Start\",1,\"Start\"]]");
        Res("Loc/Game/Platforms/Windows/en/Game.locres", "[[\"Menu\",\"Pad\",2,\"Press A\"]]");
        // Quit exists only in fr, so a request for fr-CA and fr has to take it from the second
        // culture.
        Res("Loc/Game/fr/Game.locres", "[[\"Menu\",\"Start\",1,\"Demarrer\"],[\"Menu\",\"Quit\",3,\"Quitter\"]]");
        Res("Loc/Game/fr-CA/Game.locres", "[[\"Menu\",\"Start\",1,\"Commencer\"]]");
        // The upper-case folder name repeats en in another spelling. This target has no locmeta
        // file and therefore no native culture.
        Res("Loc/Other/EN/Other.locres", "[[\"Other\",\"Title\",4,\"Title\"]]");
        // A culture folder without the target's file is no culture.
        std::filesystem::create_directories(Native("Loc/Other/de"));
    }

    // Writes the plan beside the wanted file, runs the generator on it and deletes the plan, so
    // that the target folder holds only what a real one would.
    void Generate(const std::string& Relative, const std::string& Plan)
    {
        std::filesystem::create_directories(std::filesystem::path(Native(Relative)).parent_path());
        WriteRaw(Relative + ".json", Plan);
        const std::string Command = "/usr/bin/python3 " + TavTest::SourceDir() +
                                    "/Tests/Core/Internationalization/locres_gen.py " + Native(Relative + ".json") +
                                    " " + Native(Relative);
        // A failed assertion returns from this function only; SetUp carries on with the next file.
        ASSERT_EQ(std::system(Command.c_str()), 0) << Plan;
        std::filesystem::remove(Native(Relative + ".json"));
    }
    void Meta(const std::string& Relative, const std::string& Culture, const std::string& LocRes)
    {
        Generate(Relative, "{\"kind\":\"locmeta\",\"version\":1,\"native\":\"" + Culture + "\",\"native_locres\":\"" +
                               LocRes + "\"}");
    }
    void Res(const std::string& Relative, const std::string& Entries)
    {
        Generate(Relative, "{\"kind\":\"locres\",\"version\":1,\"entries\":" + Entries + "}");
    }

    // Looks only in the Menu namespace. The result points into the table and is null when the key
    // is absent, so callers check it before use.
    static const FLocResEntry* Find(const FLocResTable& Table, const char16_t* Key)
    {
        FTextIdentity Identity;
        Identity.Namespace = InternKeyText(u"Menu");
        Identity.Key = InternKeyText(Key);
        return Table.Find(Identity);
    }
};
} // namespace

TEST_F(LocResTargets, CulturesAreFoundOnceAndPlatformsIsNeverOne)
{
    const TArray<FWideString> Cultures = GatherLocalizedCultureNames({Path("Loc/Game"), Path("Loc/Other")});
    // Game gives en, fr and fr-CA. EN from Other counts as the same culture as en, and neither de,
    // which lacks the target's file, nor Platforms is added.
    ASSERT_EQ(Cultures.Num(), 3);
    EXPECT_EQ(Str(Cultures[0]), u"en");
    EXPECT_EQ(Str(Cultures[1]), u"fr");
    EXPECT_EQ(Str(Cultures[2]), u"fr-CA");
    // A missing folder and a target without a native culture are passed over until one names its
    // culture.
    EXPECT_EQ(Str(FindNativeCultureInPaths({Path("Loc/Missing"), Path("Loc/Other"), Path("Loc/Game")})), u"en");
    EXPECT_EQ(Str(FindNativeCultureInPaths({Path("Loc/Other")})), u"");

    FLocResTextSource Source;
    THashSet<FWideString> None;
    Source.CollectCultureNames(LocResLoadNative, None);
    EXPECT_EQ(None.Num(), 0) << "no folder list is selected";
    // The starting text shows that a lookup which returns false leaves its output alone.
    FWideString Native = u"untouched";
    EXPECT_FALSE(Source.NativeCultureOfCategory(2, Native));
    EXPECT_EQ(Str(Native), u"untouched");
    EXPECT_EQ(Str(GetCategoryNativeCulture(2)), u"");
    // The cache keeps its first answer, empty here (no game folders are configured).
    EXPECT_EQ(Str(GetGameNativeCulture()), Str(GetCategoryNativeCulture(0)));
}

TEST_F(LocResTargets, PassesFollowThePrioritizedCulturesAndTheDisabledTargets)
{
    const TArray<FWideString> Folders = {Path("Loc/Game"), Path("Loc/Other")};
    {
        FLocResTable Native, Localized;
        // The position in the culture list becomes the priority, and the lower number wins: Start
        // comes from fr-CA at 0, Quit from fr at 1.
        MergeLocResFolders(Folders, Folders, TArray<FWideString>({u"fr-CA", u"fr"}), {}, 0, Native, Localized);
        ASSERT_NE(Find(Localized, u"Start"), nullptr);
        EXPECT_EQ(Str(Find(Localized, u"Start")->LocalizedString), u"Commencer");
        EXPECT_EQ(Find(Localized, u"Start")->Priority, 0);
        ASSERT_NE(Find(Localized, u"Quit"), nullptr);
        EXPECT_EQ(Find(Localized, u"Quit")->Priority, 1);
        // The native pass reads en and its platform additions.
        ASSERT_NE(Find(Native, u"Start"), nullptr);
        EXPECT_EQ(Str(Find(Native, u"Start")->LocalizedString), u"Start");
        ASSERT_NE(Find(Native, u"Pad"), nullptr);
        EXPECT_EQ(Str(Find(Native, u"Pad")->LocalizedString), u"Press A");
    }
    {
        // The native culture among the prioritized ones leaves the native pass; the source's priority is taken off.
        FLocResTable Native, Localized;
        MergeLocResFolders(Folders, Folders, TArray<FWideString>({u"en"}), {}, 1000, Native, Localized);
        EXPECT_EQ(Native.Num(), 0);
        ASSERT_NE(Find(Localized, u"Pad"), nullptr);
        // Position 0 less the source's 1000 gives -1000, so entries from a higher-priority source
        // win over those from a lower one.
        EXPECT_EQ(Find(Localized, u"Pad")->Priority, -1000);
    }
    {
        // Disabled in any letter case: neither pass reads it, yet it still reports its cultures and native culture.
        FLocResTable Native, Localized;
        // Other is still enabled but has neither a native culture nor fr, so both tables stay
        // empty once Game is left out.
        MergeLocResFolders(Folders, Folders, TArray<FWideString>({u"fr"}), TArray<FWideString>({u"gAME"}), 0, Native,
                           Localized);
        EXPECT_EQ(Native.Num(), 0);
        EXPECT_EQ(Localized.Num(), 0);
        EXPECT_EQ(GatherLocalizedCultureNames({Path("Loc/Game")}).Num(), 3);
        EXPECT_EQ(Str(FindNativeCultureInPaths({Path("Loc/Game")})), u"en");
    }
}

TEST(LocResTargetNames, ChunksAndLeafNames)
{
    // Chunk numbers 0 and -1 stand for the plain target name. Other numbers are appended, even a
    // negative one such as -2.
    EXPECT_EQ(Str(MakeChunkedTargetName(u"Game", 3)), u"Game_locchunk3");
    EXPECT_EQ(Str(MakeChunkedTargetName(u"Game", -2)), u"Game_locchunk-2");
    EXPECT_EQ(Str(MakeChunkedTargetName(u"Game", 0)), u"Game");
    EXPECT_EQ(Str(MakeChunkedTargetName(u"Game", -1)), u"Game");
    // A closing slash does not produce an empty name. Backslashes separate folders too, and
    // whatever follows the dot in the last part is dropped.
    EXPECT_EQ(Str(LocalizationTargetName(u"../../../Game/Content/Localization/Game/")), u"Game");
    EXPECT_EQ(Str(LocalizationTargetName(u"C:\\Loc\\Engine.v2")), u"Engine");
    EXPECT_EQ(Str(LocalizationTargetName(u"")), u"");
    EXPECT_FALSE(ShouldLoadLocalizedPropertyNames()) << "no value without a configuration";
    EXPECT_EQ(GetChunkedLocalizationTargets().Num(), 0);
    // Names are matched in any letter case, and the targets that remain keep their order.
    const TArray<FWideString> Kept = WithoutDisabledTargets(TArray<FWideString>({u"Game", u"Menus", u"Maps", u"Extra"}),
                                                            TArray<FWideString>({u"mENUS", u"extra"}));
    ASSERT_EQ(Kept.Num(), 2);
    EXPECT_EQ(Str(Kept[0]), u"Game");
    EXPECT_EQ(Str(Kept[1]), u"Maps");
}

TEST(LocResFolderConfiguration, ThePropertyNameSwitchReadsTheLibrarysFileOnEveryCall)
{
    FConfigStore Store;
    FConfigStore* PreviousStore = GConfig;
    const FWideString PreviousName = GDefaultConfigFile;
    GDefaultConfigFile = u"LocResTestDefault.ini";
    GConfig = &Store;
    // Creates the file entry in the local store, since the lookup is told to add what is missing.
    // The loop below then changes its content in place.
    FConfigFileData* File = Store.Find(GDefaultConfigFile, true);
    EXPECT_FALSE(ShouldLoadLocalizedPropertyNames());
    for (const char16_t* Value : {u"True", u"yES", u"on", u"1"})
    {
        // The store stays the same while its text changes, so each expected answer depends on the
        // value being read afresh and not remembered.
        File->ParseTextPlain(*(FWideString(u"[Internationalization]\nShouldUseLocalizedPropertyNames=") + Value));
        EXPECT_TRUE(ShouldLoadLocalizedPropertyNames()) << WideToPrintable(FWideString(Value));
    }
    File->ParseTextPlain(u"[Internationalization]\nShouldUseLocalizedPropertyNames=off");
    EXPECT_FALSE(ShouldLoadLocalizedPropertyNames());
    // The globals must be put back before the local store is destroyed, or GConfig would point at
    // a dead object. The checks above are EXPECT, not ASSERT, so a failure still reaches these
    // lines.
    GConfig = PreviousStore;
    GDefaultConfigFile = PreviousName;
}
