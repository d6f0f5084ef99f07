/// LocRes and LocMeta loading against files written by the test-only Python generator (locres_gen.py beside this
/// file): merging by priority, reference counts, stored key hashes, and every crafted corruption with its log line.
#include "Core/Internationalization/LocResources.h"
#include "Core/Internationalization/KeyText.h"
#include "Core/Logging/LogMacros.h"
#include "Support/TempDirLogTest.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace
{
// Copies Len() units instead of stopping at a terminator, so a zero unit inside the string would
// show up in a comparison.
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}

// Gives the hash as decimal digits, ready to paste into a JSON plan as a number. The terminator is
// left out of the length. Plans store this value where a loaded key must later be found by Find,
// which interns the plain text.
std::string Hash(const char16_t* Text)
{
    return std::to_string(HashKeyText(Text, int32(std::char_traits<char16_t>::length(Text))));
}

// A test writes a file through Generate or WriteRaw, loads it into a fresh table, reads entries
// back with Find and then checks the log with Texts and Logged.
class LocResources : public TavTest::FTempDirLogTest
{
protected:
    // Writes the file plan (JSON) through the generator into Relative; the file's path.
    FWideString Generate(const std::string& Relative, const std::string& Plan)
    {
        // The plan sits beside its output under the same name plus ".json". Using a name again
        // overwrites both files, which the truncation loop relies on.
        WriteRaw(Relative + ".json", Plan);
        const std::string Command = "/usr/bin/python3 " + TavTest::SourceDir() +
                                    "/Tests/Core/Internationalization/locres_gen.py " + Native(Relative + ".json") +
                                    " " + Native(Relative);
        // std::system returns only when the generator has finished, so the file is complete before
        // the path is handed out. A nonzero status is recorded with the plan, but the test carries
        // on.
        EXPECT_EQ(std::system(Command.c_str()), 0) << Plan;
        return Path(Relative);
    }

    // Gives null when the identity is absent. A key loaded under a stored hash that differs from
    // the one InternKeyText works out is not found this way; such tests walk the table instead.
    const FLocResEntry* Find(const FLocResTable& Table, const char16_t* Namespace, const char16_t* Key)
    {
        FTextIdentity Identity;
        Identity.Namespace = InternKeyText(Namespace);
        Identity.Key = InternKeyText(Key);
        return Table.Find(Identity);
    }

    // Flushes first, because lines still queued in the redirector have not reached Device yet.
    // Taking the lines also empties the capture, so each call sees only what was logged since the
    // call before.
    std::vector<std::u16string> Texts()
    {
        FLogRedirector::Get().FlushQueuedLines();
        return Device.TakeTexts();
    }

    // Matches any part of a line. A false result speaks only for the batch passed in, which lets
    // the same helper prove that a warning did not appear.
    bool Logged(const std::vector<std::u16string>& Lines, const std::u16string& Part)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Part) != std::u16string::npos)
                return true;
        }
        return false;
    }
};
} // namespace

TEST_F(LocResources, MergesByPriorityAndKeepsTheFirstPairOfAFile)
{
    // The rules for merging must come out the same for each of the four layouts, so every pass
    // writes its own pair of files and starts from an empty table.
    for (int Version = 0; Version <= 3; ++Version)
    {
        const std::string V = std::to_string(Version);
        // The plan stores the true key hashes because version 3 uses them as they stand; without
        // them the Find calls below would miss. Menu/Start appears twice, with source hashes 11
        // and 12, to test duplicates within one file.
        const FWideString First =
            Generate("a" + V + ".locres",
                     "{\"kind\":\"locres\",\"version\":" + V + ",\"key_hashes\":{\"Menu\":" + Hash(u"Menu") +
                         ",\"Start\":" + Hash(u"Start") + ",\"Quit\":" + Hash(u"Quit") +
                         "},\"entries\":[[\"Menu\",\"Start\",11,\"Commencer\"],"
                         "[\"Menu\",\"Start\",12,\"Ignored\"],[\"Menu\",\"Quit\",13,\"Quitter\"]]}");
        const FWideString Second =
            Generate("b" + V + ".locres",
                     "{\"kind\":\"locres\",\"version\":" + V + ",\"key_hashes\":{\"Menu\":" + Hash(u"Menu") +
                         ",\"Start\":" + Hash(u"Start") + "},\"entries\":[[\"Menu\",\"Start\",21,\"Demarrer\"]]}");
        FLocResTable Table;
        EXPECT_TRUE(LoadLocResFile(Table, First, 0));
        // Three pairs were written but only two identities exist, so a count of 2 shows that the
        // repeated Menu/Start did not become an entry of its own.
        ASSERT_EQ(Table.Num(), 2) << Version;
        const FLocResEntry* Start = Find(Table, u"Menu", u"Start");
        ASSERT_NE(Start, nullptr);
        EXPECT_EQ(Str(Start->LocalizedString), u"Commencer");
        EXPECT_EQ(Start->SourceStringHash, 11u);
        EXPECT_EQ(Str(FWideString(Start->SourceResource.Text)), Str(First));
        // Equal priority keeps the earlier load; a smaller one replaces string, source and hash.
        EXPECT_TRUE(LoadLocResFile(Table, Second, 0));
        EXPECT_EQ(Str(Find(Table, u"Menu", u"Start")->LocalizedString), u"Commencer");
        EXPECT_TRUE(LoadLocResFile(Table, Second, -1));
        // The entry is looked up again after the merges instead of trusting the pointer taken
        // before them.
        Start = Find(Table, u"Menu", u"Start");
        EXPECT_EQ(Str(Start->LocalizedString), u"Demarrer");
        EXPECT_EQ(Start->SourceStringHash, 21u);
        EXPECT_EQ(Start->Priority, -1);
        EXPECT_EQ(Str(FWideString(Start->SourceResource.Text)), Str(Second));
        // The second file has no Menu/Quit, so its better priority must leave this entry alone.
        EXPECT_EQ(Str(Find(Table, u"Menu", u"Quit")->LocalizedString), u"Quitter");
        const std::vector<std::u16string> Lines = Texts();
        // Compares both ways: the warning must appear for version 0, whose file carries no
        // signature, and must be absent for versions 1 to 3.
        EXPECT_EQ(Logged(Lines, u"failed the magic number check"), Version == 0) << Version;
    }
}

TEST_F(LocResources, TooNewTruncatedAndMissingFiles)
{
    FLocResTable Table;
    // Puts one entry in the table first, so the count checked after the refused load shows that
    // nothing was added or removed.
    EXPECT_TRUE(LoadLocResFile(Table,
                               Generate("keep.locres", "{\"kind\":\"locres\",\"version\":1,\"entries\":["
                                                       "[\"N\",\"kept\",1,\"x\"]]}"),
                               0));
    const FWideString TooNew =
        Generate("new.locres", "{\"kind\":\"locres\",\"version\":4,\"entries\":[[\"N\",\"k\",1,\"y\"]]}");
    // Priority -5 would beat the entry already there, and the key is a new one, so anything merged
    // from this file would raise the count to 2.
    EXPECT_FALSE(LoadLocResFile(Table, TooNew, -5));
    EXPECT_EQ(Table.Num(), 1);
    EXPECT_TRUE(
        Logged(Texts(), u"LocRes '" + Str(TooNew) + u"' is too new to be loaded (File Version: 4, Loader Version: 3)"));

    // Cut inside the second namespace: what was merged stays, the load fails.
    const std::string Entries =
        "[[\"A\",\"one\",1,\"first\"],[\"A\",\"two\",2,\"second\"],[\"B\",\"three\",3,\"third\"]]";
    const FWideString Whole =
        Generate("whole.locres", "{\"kind\":\"locres\",\"version\":2,\"entries\":" + Entries + "}");
    const std::string Bytes = ReadRaw("whole.locres");
    // The position is found in the bytes of the complete file, since it depends on the layout. It
    // falls four bytes before the characters of "three", so that key is lost along with everything
    // after it.
    const size_t Cut = Bytes.find("three") - 4;
    const FWideString Truncated =
        Generate("cut.locres", "{\"kind\":\"locres\",\"version\":2,\"truncate\":" + std::to_string(Cut) +
                                   ",\"entries\":" + Entries + "}");
    FLocResTable Partial;
    // The uncut file is the control: it loads with all three entries, so the failure below can
    // only come from the truncation.
    EXPECT_TRUE(LoadLocResFile(Partial, Whole, 0));
    EXPECT_EQ(Partial.Num(), 3);
    FLocResTable Cutoff;
    EXPECT_FALSE(LoadLocResFile(Cutoff, Truncated, 0));
    // The generator puts the array after the blocks, so the cut leaves its offset outside the file.
    EXPECT_EQ(Cutoff.Num(), 0);

    FLocResTable Untouched;
    // A file that does not exist is an ordinary failed load with a log line.
    EXPECT_FALSE(LoadLocResFile(Untouched, Path("absent.locres"), 0));
    EXPECT_TRUE(Logged(Texts(), u"could not be opened for reading!"));
}

TEST_F(LocResources, VersionZeroTruncatedInsideTheBlocksKeepsWhatWasMerged)
{
    const std::string Entries =
        "[[\"A\",\"one\",1,\"first\"],[\"A\",\"two\",2,\"second\"],[\"B\",\"three\",3,\"third\"]]";
    // Version 0 keeps each string right behind its key, so the place of the cut decides how many
    // entries are complete. This uncut copy is made only to find the cut positions.
    Generate("whole0.locres", "{\"kind\":\"locres\",\"version\":0,\"entries\":" + Entries + "}");
    const std::string Bytes = ReadRaw("whole0.locres");
    // The first cut falls inside the key "two", the second inside "three", and the last removes
    // just the final byte of the file.
    for (size_t Cut : {Bytes.find("two") + 2, Bytes.find("three") + 3, Bytes.size() - 1})
    {
        const FWideString File =
            Generate("cut0.locres", "{\"kind\":\"locres\",\"version\":0,\"truncate\":" + std::to_string(Cut) +
                                        ",\"entries\":" + Entries + "}");
        FLocResTable Table;
        EXPECT_FALSE(LoadLocResFile(Table, File, 0));
        // A cut inside "two" leaves only A/one complete. The later cuts leave A/one and A/two,
        // because even one missing byte spoils the third entry.
        EXPECT_EQ(Table.Num(), Cut < Bytes.find("three") ? 1 : 2) << Cut;
        // Find works without key_hashes in the plan because version 0 stores no key hashes, so the
        // loader has to work them out itself.
        EXPECT_EQ(Str(Find(Table, u"A", u"one")->LocalizedString), u"first");
    }
}

TEST_F(LocResources, ReferenceCountsMoveCopyAndRunOut)
{
    // "shared" has three users; "zero" a stored count of 0; "short" a count of 1 for two users; "lowest" the lowest
    // int32 count, which every user copies.
    const FWideString File = Generate(
        "counts.locres",
        "{\"kind\":\"locres\",\"version\":3,\"refcounts\":{\"zero\":0,\"short\":1,\"lowest\":-2147483648},"
        "\"entries\":["
        "[\"N\",\"a\",1,\"shared\"],[\"N\",\"b\",1,\"shared\"],[\"N\",\"c\",1,\"shared\"],"
        "[\"N\",\"d\",1,\"zero\"],[\"N\",\"e\",1,\"zero\"],[\"N\",\"f\",1,\"short\"],[\"N\",\"g\",1,\"short\"],"
        "[\"N\",\"h\",1,\"short\"],[\"N\",\"i\",1,\"lowest\"],[\"N\",\"j\",1,\"lowest\"]]}");
    FLocResTable Table;
    // The load succeeds even though some entries find their string already used up; running out is
    // not an error.
    EXPECT_TRUE(LoadLocResFile(Table, File, 0));
    // Keys pooled under stored hash 0 here: look them up through the table itself.
    std::map<std::u16string, std::u16string> Got;
    for (const auto& Pair : Table)
        Got[Pair.Key.Key.Text] = Str(Pair.Value.LocalizedString);
    EXPECT_EQ(Got[u"a"], u"shared");
    EXPECT_EQ(Got[u"b"], u"shared");
    EXPECT_EQ(Got[u"c"], u"shared");
    // A stored count of 0 does not mean used up: both entries still receive the text.
    EXPECT_EQ(Got[u"d"], u"zero");
    EXPECT_EQ(Got[u"e"], u"zero");
    // With a count of 1 the first user in file order gets the string, and the two after it are
    // left empty.
    EXPECT_EQ(Got[u"f"], u"short");
    EXPECT_EQ(Got[u"g"], u"");
    EXPECT_EQ(Got[u"h"], u"");
    EXPECT_EQ(Got[u"i"], u"lowest");
    EXPECT_EQ(Got[u"j"], u"lowest");
}

TEST_F(LocResources, StoredKeyHashesByVersion)
{
    // Version 2 recomputes wrong stored hashes, so its keys are the ones pooled elsewhere.
    const std::string Entries = "[[\"HashNs\",\"HashKey\",1,\"s\"]]";
    FLocResTable Two;
    EXPECT_TRUE(LoadLocResFile(Two,
                               Generate("v2.locres", "{\"kind\":\"locres\",\"version\":2,\"key_hashes\":{"
                                                     "\"HashNs\":7,\"HashKey\":9},\"entries\":" +
                                                         Entries + "}"),
                               0));
    // The plan stored 7 and 9, yet a lookup by the computed hashes succeeds, so the stored values
    // were not used.
    EXPECT_NE(Find(Two, u"HashNs", u"HashKey"), nullptr);
    // Version 3 trusts them: the key is pooled under the stored hash.
    FLocResTable Three;
    // The names differ from those in the version 2 half, which keeps the keys pooled by the two
    // halves apart.
    EXPECT_TRUE(LoadLocResFile(Three,
                               Generate("v3.locres", "{\"kind\":\"locres\",\"version\":3,\"key_hashes\":{"
                                                     "\"HashNs3\":7,\"HashKey3\":9},\"entries\":"
                                                     "[[\"HashNs3\",\"HashKey3\",1,\"s\"]]}"),
                               0));
    // Stops the test unless there is exactly one entry; with an empty table the loop below would
    // check nothing and still pass.
    ASSERT_EQ(Three.Num(), 1);
    for (const auto& Pair : Three)
    {
        EXPECT_EQ(Pair.Key.Namespace.Hash, 7u);
        EXPECT_EQ(Pair.Key.Key.Hash, 9u);
    }
}

TEST_F(LocResources, CraftedFormsGiveTheirLinesAndResults)
{
    // Under 16 bytes: legacy, read from offset 0 (a namespace count of 0).
    WriteRaw("short.locres", std::string("\0\0\0\0", 4));
    FLocResTable Table;
    // Four zero bytes are a complete legacy file with no namespaces, so the load succeeds and only
    // warns.
    EXPECT_TRUE(LoadLocResFile(Table, Path("short.locres"), 0));
    EXPECT_TRUE(Logged(Texts(), u"failed the magic number check! Assuming this is a legacy resource (please "
                                u"re-generate your localization resources!)"));

    // The signature with version 0: the version 0 layout right after the version byte, no warning.
    FLocResTable Signed;
    EXPECT_TRUE(LoadLocResFile(Signed,
                               Generate("signed0.locres", "{\"kind\":\"locres\",\"version\":0,\"magic\":"
                                                          "\"signed\",\"entries\":[[\"S\",\"k\",4,\"v\"]]}"),
                               0));
    EXPECT_EQ(Str(Find(Signed, u"S", u"k")->LocalizedString), u"v");
    // The warning from the short file was taken by the earlier Texts call, so a match here could
    // only come from the signed file.
    EXPECT_FALSE(Logged(Texts(), u"magic number"));

    // No array: every key is merged empty with the invalid-index warning; an index equal to the count is invalid.
    FLocResTable NoArray;
    const FWideString None = Generate("none.locres", "{\"kind\":\"locres\",\"version\":3,\"array_offset\":\"none\","
                                                     "\"entries\":[[\"Q\",\"k\",4,\"v\"]]}");
    EXPECT_TRUE(LoadLocResFile(NoArray, None, 0));
    // The only entry is reached by walking the table: this version 3 plan gives no key hashes, so
    // Find could not be relied on to meet the stored ones.
    const FLocResEntry* Empty = nullptr;
    for (const auto& Pair : NoArray)
        Empty = &Pair.Value;
    ASSERT_NE(Empty, nullptr);
    EXPECT_TRUE(Empty->LocalizedString.IsEmpty());
    // The source hash 4 was still merged, so a bad index costs the entry its translation but not
    // its place in the table.
    EXPECT_EQ(Empty->SourceStringHash, 4u);
    EXPECT_TRUE(
        Logged(Texts(), u"LocRes '" + Str(None) +
                            u"' has an invalid localized string index for namespace 'Q' and key 'k'. This entry "
                            u"will have no translation."));
    // The array holds one string, so 0 is the only valid index and 1 is the first one past it.
    FLocResTable AtCount;
    EXPECT_TRUE(LoadLocResFile(AtCount,
                               Generate("count.locres", "{\"kind\":\"locres\",\"version\":1,\"index\":{"
                                                        "\"Q/k\":1},\"entries\":[[\"Q\",\"k\",4,\"v\"]]}"),
                               0));
    EXPECT_TRUE(Logged(Texts(), u"has an invalid localized string index"));
    FLocResTable AtZero;
    EXPECT_TRUE(LoadLocResFile(AtZero,
                               Generate("zero.locres", "{\"kind\":\"locres\",\"version\":1,\"index\":{"
                                                       "\"Q/k\":0},\"entries\":[[\"Q\",\"k\",4,\"v\"]]}"),
                               0));
    // The same plan with index 0 finds its string, which ties the warning above to the index
    // alone.
    EXPECT_EQ(Str(Find(AtZero, u"Q", u"k")->LocalizedString), u"v");

    // An array offset past the end fails the load (safe form); bytes above 0x7F read as '?'.
    FLocResTable Past;
    EXPECT_FALSE(LoadLocResFile(Past,
                                Generate("past.locres", "{\"kind\":\"locres\",\"version\":2,\"array_offset\":"
                                                        "\"past_end\",\"entries\":[[\"Q\",\"k\",4,\"v\"]]}"),
                                0));
    FLocResTable Negative;
    // An offset of -2 fails the load. It is not treated like the "none" case above, which loads
    // and merges empty entries.
    EXPECT_FALSE(LoadLocResFile(Negative,
                                Generate("neg.locres", "{\"kind\":\"locres\",\"version\":2,\"array_offset\":"
                                                       "-2,\"entries\":[[\"Q\",\"k\",4,\"v\"]]}"),
                                0));
    FLocResTable High;
    // In latin1 the last letter is a single byte, 0xE9. It lies above 0x7F, so the four characters
    // come back as "caf?".
    EXPECT_TRUE(LoadLocResFile(High,
                               Generate("high.locres", "{\"kind\":\"locres\",\"version\":0,\"narrow\":\"latin1\","
                                                       "\"entries\":[[\"Q\",\"k\",4,\"caf\\u00e9\"]]}"),
                               0));
    EXPECT_EQ(Str(Find(High, u"Q", u"k")->LocalizedString), u"caf?");
    // Empties the capture of lines that no check here looks at.
    Texts();
}

TEST_F(LocResources, CorruptLengthsAndCountsFailWithoutReserving)
{
    // Version 0: namespace count 1, namespace "A", key count 1, key "k", hash, then a string length.
    const auto VersionZero = [&](const std::string& Name, const std::string& Tail)
    {
        // The byte count is passed explicitly because the data is full of zero bytes, and a plain
        // literal would end at the first of them.
        std::string Bytes("\x01\0\0\0", 4);
        // A string is a little-endian length followed by its bytes, and the length counts the
        // terminator: "A" is stored as length 2, then 'A' and 0.
        Bytes += std::string("\x02\0\0\0A\0", 6) + std::string("\x01\0\0\0", 4) + std::string("\x02\0\0\0k\0", 6);
        // The source hash is 5. The head is 4 + 6 + 4 + 6 + 4 = 24 bytes long, so Tail begins
        // exactly at the length of the localized string.
        Bytes += std::string("\x05\0\0\0", 4) + Tail;
        WriteRaw(Name, Bytes);
        return Path(Name);
    };
    FLocResTable Table;
    // Length 1 covers only the terminator, so this is a valid empty string.
    EXPECT_TRUE(LoadLocResFile(Table, VersionZero("one.locres", std::string("\x01\0\0\0\0", 5)), 0));
    EXPECT_TRUE(Find(Table, u"A", u"k")->LocalizedString.IsEmpty());
    FLocResTable Minus;
    // The length is -1. A negative length counts two-byte units, so the two zero bytes that follow
    // are one wide terminator and the string is again empty.
    EXPECT_TRUE(LoadLocResFile(Minus, VersionZero("minus.locres", std::string("\xff\xff\xff\xff\0\0", 6)), 0));
    EXPECT_TRUE(Find(Minus, u"A", u"k")->LocalizedString.IsEmpty());
    FLocResTable Corrupt;
    // These bytes are the lowest int32, which has no positive counterpart and so cannot be turned
    // into a unit count.
    EXPECT_FALSE(LoadLocResFile(Corrupt, VersionZero("corrupt.locres", std::string("\0\0\0\x80", 4)), 0));
    FLocResTable Huge;
    // The length claims 2147483647 bytes and none follow, so the load must fail.
    EXPECT_FALSE(LoadLocResFile(Huge, VersionZero("huge.locres", std::string("\xff\xff\xff\x7f", 4)), 0));

    // A namespace count of 0xFFFFFFFF in a file that ends at once: the loop stops with the reader.
    WriteRaw("spin.locres", std::string("\xff\xff\xff\xff", 4));
    FLocResTable Spin;
    // Taken as unsigned, the count asks for 4294967295 namespaces with no byte left to read. A
    // loop bound by the count alone would go round that many times.
    EXPECT_FALSE(LoadLocResFile(Spin, Path("spin.locres"), 0));
    EXPECT_EQ(Spin.Num(), 0);
    Texts();
}

TEST_F(LocResources, LocMetaVersionsAndFailures)
{
    // One Info serves all the loads on purpose, so values left over from an earlier file would
    // show.
    FLocMetaInfo Info;
    EXPECT_TRUE(
        LoadLocMetaFile(Info, Generate("v1.locmeta", "{\"kind\":\"locmeta\",\"version\":1,\"native\":\"en\","
                                                     "\"native_locres\":\"en/Game.locres\",\"cultures\":[\"en\","
                                                     "\"fr\",\"de\"]}")));
    EXPECT_EQ(Str(Info.NativeCulture), u"en");
    EXPECT_EQ(Str(Info.NativeLocRes), u"en/Game.locres");
    ASSERT_EQ(Info.CompiledCultures.Num(), 3);
    EXPECT_EQ(Str(Info.CompiledCultures[2]), u"de");
    EXPECT_TRUE(LoadLocMetaFile(Info, Generate("v0.locmeta", "{\"kind\":\"locmeta\",\"version\":0,\"native\":\"fr\","
                                                             "\"native_locres\":\"fr/Game.locres\"}")));
    EXPECT_EQ(Str(Info.NativeCulture), u"fr");
    // The file before this one left three cultures behind. A version 0 file has none to give, so 0
    // shows that the list was cleared.
    EXPECT_EQ(Info.CompiledCultures.Num(), 0);

    const FWideString Wrong = Generate("wrong.locmeta", "{\"kind\":\"locmeta\",\"magic\":\"wrong\",\"native\":\"en\"}");
    // Here a wrong signature is final; there is no legacy fallback like the one LocRes files have.
    EXPECT_FALSE(LoadLocMetaFile(Info, Wrong));
    EXPECT_TRUE(Logged(Texts(), u"LocMeta '" + Str(Wrong) + u"' failed the magic number check!"));
    const FWideString New = Generate("new.locmeta", "{\"kind\":\"locmeta\",\"version\":2,\"native\":\"en\"}");
    // Version 2 is already too new for LocMeta, although LocRes accepts it: the two formats count
    // their versions separately.
    EXPECT_FALSE(LoadLocMetaFile(Info, New));
    EXPECT_TRUE(
        Logged(Texts(), u"LocMeta '" + Str(New) + u"' is too new to be loaded (File Version: 2, Loader Version: 1)"));
    const std::string Whole = ReadRaw("v1.locmeta");
    // Cuts three bytes off a file that loaded above, so the missing tail is the only reason to
    // fail.
    WriteRaw("cut.locmeta", Whole.substr(0, Whole.size() - 3));
    EXPECT_FALSE(LoadLocMetaFile(Info, Path("cut.locmeta")));
    EXPECT_FALSE(LoadLocMetaFile(Info, Path("absent.locmeta")));
    EXPECT_TRUE(Logged(Texts(), u"LocMeta '" + Str(Path("absent.locmeta")) + u"' could not be opened for reading!"));
}
