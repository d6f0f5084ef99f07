/// \file Tests of the persistent credential store on real files in a temporary data home: the entry's name, modes
/// and document, atomic replacement, the size limit, refused and malformed entries, and the persistent login's
/// load and delete with their log lines.
#include "Sdk/Services/Auth/PersistentCredentialStore.h"

#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

// "tav-sdk:prod:0" in hex.
const std::string ProductSlot0 = "7461762d73646b3a70726f643a30";

// Each test gets its own data home and log device. XDG_DATA_HOME, the log device and the verbosity
// belong to the whole process, so SetUp remembers or registers them and TearDown puts them back.
class PersistentCredentialStoreTest : public TavTest::FTempDirTest
{
protected:
    void SetUp() override
    {
        FTempDirTest::SetUp();
        const char* Old = getenv("XDG_DATA_HOME");
        // The text behind Old can be lost when setenv replaces the variable, so it is copied
        // first. Whether it was set at all is kept apart, because an unset variable must be unset
        // again and not left empty.
        bHadOld = Old != nullptr;
        if (bHadOld)
            OldDataHome = Old;
        setenv("XDG_DATA_HOME", (Root + "/data").c_str(), 1);
        Store.SetName(u"prod");
        FLogRedirector::Get().AddDevice(&Device);
        // Lines still queued from earlier work are pushed into the new device and dropped, so
        // Lines() starts with this test's own output.
        FLogRedirector::Get().FlushQueuedLines();
        Device.TakeLines();
        OldVerbosity = LogTAVAuth.GetVerbosity();
        LogTAVAuth.SetVerbosity(EVerbosity::Verbose);
    }
    void TearDown() override
    {
        LogTAVAuth.SetVerbosity(OldVerbosity);
        // The redirector holds the address of a member of this fixture, so the device has to leave
        // it before the fixture is destroyed.
        FLogRedirector::Get().RemoveDevice(&Device);
        if (bHadOld)
            setenv("XDG_DATA_HOME", OldDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        FTempDirTest::TearDown();
    }
    std::string Folder() const { return "data/tavsdk/credentials"; }
    std::string Entry(const std::string& Hex = ProductSlot0) const { return Folder() + "/" + Hex; }
    // lstat describes the entry itself and does not follow a link. The mask 07777 keeps the set-id
    // and sticky bits, so an unexpected one would show up in the comparison.
    static unsigned Mode(const std::string& Path)
    {
        struct stat Info;
        EXPECT_EQ(lstat(Path.c_str(), &Info), 0) << Path;
        return Info.st_mode & 07777;
    }
    // The Auth category's lines since the last call, with their verbosity.
    std::vector<std::pair<uint8, std::u16string>> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::pair<uint8, std::u16string>> Out;
        for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == "LogTAVAuth")
                Out.emplace_back(Line.Verbosity, std::move(Line.Text));
        }
        return Out;
    }
    // Puts raw bytes where the store expects its entry, without going through Write.
    // CheckAvailable comes first so that the credentials folder is there.
    void PlaceEntry(const std::string& Bytes)
    {
        ASSERT_EQ(Store.CheckAvailable(), TAV_Success);
        WriteRaw(Entry(), Bytes);
    }

    FPersistentCredentialStore Store;
    TavTest::FLogCaptureDevice Device;
    uint8 OldVerbosity = 0;
    bool bHadOld = false;
    std::string OldDataHome;
};

TEST_F(PersistentCredentialStoreTest, WriteMakesPrivateHexNamedEntryWithTheDocument)
{
    // With a mask of 0 the system takes no permission bits away, so 0700 and 0600 below are the
    // store's own choice and not the work of the user's mask.
    const mode_t OldMask = umask(0);
    EXPECT_EQ(Store.Write(0, u"refresh\"\\token"), TAV_Success);
    umask(OldMask);
    EXPECT_EQ(Mode(Native(Folder())), 0700u);
    EXPECT_EQ(Mode(Native(Entry())), 0600u);
    EXPECT_EQ(ReadRaw(Entry()), R"({"accessToken":"refresh\"\\token"})");
    FWideString Value;
    EXPECT_EQ(Store.Read(0, Value), TAV_Success);
    EXPECT_EQ(std::u16string(*Value), u"refresh\"\\token");
    // The slot and the name are part of the entry; a product id cannot shape the path.
    EXPECT_EQ(Store.Read(1, Value), TAV_NotFound);
    Store.SetName(u"../x/..");
    EXPECT_EQ(Store.Write(1, u"v"), TAV_Success);
    // The hex text covers the whole product, name and slot, so the slashes and dots of the name
    // become digits and the entry stays directly in the folder.
    EXPECT_TRUE(Exists(Entry("7461762d73646b3a2e2e2f782f2e2e3a31")));
}

TEST_F(PersistentCredentialStoreTest, ReplaceIsAtomicAndLeavesNoTemporaryFile)
{
    ASSERT_EQ(Store.Write(0, u"first"), TAV_Success);
    ASSERT_EQ(Store.Write(0, u"second"), TAV_Success);
    FWideString Value;
    ASSERT_EQ(Store.Read(0, Value), TAV_Success);
    EXPECT_EQ(std::u16string(*Value), u"second");
    // Lists the whole folder: after two writes one file is left, under the entry's own name.
    std::vector<std::string> Names;
    for (const auto& Item : std::filesystem::directory_iterator(Native(Folder())))
        Names.push_back(Item.path().filename().string());
    EXPECT_EQ(Names, std::vector<std::string>{ProductSlot0});
    // Another store of the same product sees the same entry.
    FPersistentCredentialStore Other;
    Other.SetName(u"prod");
    ASSERT_EQ(Other.Read(0, Value), TAV_Success);
    EXPECT_EQ(std::u16string(*Value), u"second");
    EXPECT_EQ(Other.Delete(0), TAV_Success);
    // The first store reads the disk again and keeps no copy in memory, otherwise it would still
    // return "second" after the other store's delete.
    EXPECT_EQ(Store.Read(0, Value), TAV_NotFound);
    EXPECT_EQ(Store.Delete(0), TAV_NotFound);
}

TEST_F(PersistentCredentialStoreTest, DocumentLimitIs2560Utf8Bytes)
{
    // {"accessToken":""} is 18 bytes.
    const FWideString Fits = TavTest::WidenBytes(std::string(2560 - 18, 'a'));
    ASSERT_EQ(Store.Write(0, Fits), TAV_Success);
    EXPECT_EQ(std::filesystem::file_size(Native(Entry())), 2560u);
    // 2543 characters and the 18 of the frame make 2561 bytes, one too many. The next write has
    // 2541 and a two-byte letter, also 2561, although it counts 2560 in characters. Both refusals
    // leave the earlier entry in place.
    EXPECT_EQ(Store.Write(0, TavTest::WidenBytes(std::string(2561 - 18, 'b'))), TAV_InvalidParameters);
    // A two-byte character counts twice.
    EXPECT_EQ(Store.Write(0, TavTest::WidenBytes(std::string(2560 - 19, 'c')) + u"\u00e9"), TAV_InvalidParameters);
    FWideString Value;
    ASSERT_EQ(Store.Read(0, Value), TAV_Success);
    EXPECT_EQ(Value, Fits);
}

TEST_F(PersistentCredentialStoreTest, NonAsciiReadsBackAsWritten)
{
    // Letters of two, three and four UTF-8 bytes. The last one is a surrogate pair in UTF-16, so
    // both halves have to be joined on writing and split again on reading.
    const FWideString Text(u"t\u00f6k\u20ac\U0001F600");
    ASSERT_EQ(Store.Write(0, Text), TAV_Success);
    FWideString Value;
    ASSERT_EQ(Store.Read(0, Value), TAV_Success);
    EXPECT_EQ(Value, Text);
}

TEST_F(PersistentCredentialStoreTest, MalformedEntriesReadAsTheirCodes)
{
    struct FCase
    {
        const char* What;
        std::string Bytes;
        TAV_EResult Expected;
    };
    // The case with a leading zero byte passes its length of 20, since a plain C string would end
    // at once. A value that is present but empty gives TAV_InvalidState, apart from the broken
    // documents, and the member's name is matched without regard to case.
    const FCase Cases[] = {
        {"empty", "", TAV_UnexpectedError},
        {"not JSON", "refresh-token", TAV_UnexpectedError},
        {"array", R"(["x"])", TAV_UnexpectedError},
        {"number", R"({"accessToken":5})", TAV_UnexpectedError},
        {"missing member", R"({"token":"x"})", TAV_UnexpectedError},
        {"first byte zero", std::string("\0{\"accessToken\":\"x\"}", 20), TAV_UnexpectedError},
        {"oversized", R"({"accessToken":")" + std::string(3000, 'x') + R"("})", TAV_UnexpectedError},
        {"empty value", R"({"accessToken":""})", TAV_InvalidState},
        {"member case", R"({"ACCESSTOKEN":"x"})", TAV_Success},
    };
    for (const FCase& Case : Cases)
    {
        PlaceEntry(Case.Bytes);
        // A known text in the output shows that a failed read leaves the caller's value alone.
        FWideString Value(u"kept");
        EXPECT_EQ(Store.Read(0, Value), Case.Expected) << Case.What;
        if (Case.Expected != TAV_Success)
        {
            EXPECT_EQ(std::u16string(*Value), u"kept") << Case.What;
        }
    }
    const auto Logged = Lines();
    // Of the nine cases just the oversized one logs: 3000 characters and the frame of 18 bytes
    // make 3018.
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_EQ(Logged[0].second, u"Credential entry refused: 3018 bytes, more than 2560.");
}

TEST_F(PersistentCredentialStoreTest, RefusesLinksOtherFilesAndForeignOwners)
{
    ASSERT_EQ(Store.CheckAvailable(), TAV_Success);
    WriteRaw("elsewhere", R"({"accessToken":"stolen"})");
    ASSERT_EQ(symlink(Native("elsewhere").c_str(), Native(Entry()).c_str()), 0);
    FWideString Value;
    EXPECT_EQ(Store.Read(0, Value), TAV_UnexpectedError);
    // A write replaces the link itself, never the file it points to.
    EXPECT_EQ(Store.Write(0, u"mine"), TAV_Success);
    EXPECT_EQ(ReadRaw("elsewhere"), R"({"accessToken":"stolen"})");
    ASSERT_EQ(unlink(Native(Entry()).c_str()), 0);

    // Opening a FIFO for reading normally waits for a writer, so a store that simply opened the
    // entry would hang here.
    ASSERT_EQ(mkfifo(Native(Entry()).c_str(), 0600), 0);
    EXPECT_EQ(Store.Read(0, Value), TAV_UnexpectedError);
    ASSERT_EQ(unlink(Native(Entry()).c_str()), 0);

    std::vector<std::u16string> Expected = {u"Credential entry refused: it is a symbolic link.",
                                            u"Credential entry refused: not a regular file of this user."};
    // Giving a file to another user needs root, so this case and its expected line are added
    // together when the test runs as root.
    if (geteuid() == 0)
    {
        WriteRaw(Entry(), R"({"accessToken":"planted"})");
        ASSERT_EQ(chown(Native(Entry()).c_str(), 65534, 65534), 0);
        EXPECT_EQ(Store.Read(0, Value), TAV_UnexpectedError);
        Expected.push_back(u"Credential entry refused: not a regular file of this user.");
    }
    std::vector<std::u16string> Texts;
    for (auto& Line : Lines())
        Texts.push_back(Line.second);
    EXPECT_EQ(Texts, Expected);
}

TEST_F(PersistentCredentialStoreTest, FolderOthersCanWriteToIsRefused)
{
    ASSERT_EQ(Store.Write(0, u"token"), TAV_Success);
    ASSERT_EQ(chmod(Native(Folder()).c_str(), 0777), 0);
    FWideString Value;
    // The same folder gives two codes: the availability check answers TAV_NotConfigured, while
    // reading and writing answer TAV_UnexpectedError.
    EXPECT_EQ(Store.CheckAvailable(), TAV_NotConfigured);
    EXPECT_EQ(Store.Read(0, Value), TAV_UnexpectedError);
    EXPECT_EQ(Store.Write(0, u"other"), TAV_UnexpectedError);
    ASSERT_EQ(chmod(Native(Folder()).c_str(), 0700), 0);
    // With the mode restored the old token is back, so the refused write has changed nothing.
    ASSERT_EQ(Store.Read(0, Value), TAV_Success);
    EXPECT_EQ(std::u16string(*Value), u"token");
}

TEST_F(PersistentCredentialStoreTest, PersistentLoginLoadAndDeleteLogTheirOutcomes)
{
    FWideString Token;
    EXPECT_EQ(LoadPersistentAuth(Store, Token), TAV_InvalidAuth);
    EXPECT_EQ(DeletePersistentAuth(Store), TAV_NotFound);
    ASSERT_EQ(Store.Write(PersistentAuthSlot, u"refresh"), TAV_Success);
    EXPECT_EQ(LoadPersistentAuth(Store, Token), TAV_Success);
    EXPECT_EQ(std::u16string(*Token), u"refresh");
    EXPECT_EQ(DeletePersistentAuth(Store), TAV_Success);
    PlaceEntry(R"({"accessToken":""})");
    EXPECT_EQ(LoadPersistentAuth(Store, Token), TAV_InvalidState);
    // A data home under a plain file leaves no writable location.
    WriteRaw("file", "x");
    // No folder can be made below a plain file, not even by root, so this fails the same way for
    // every user. TearDown restores the variable.
    setenv("XDG_DATA_HOME", Native("file/data").c_str(), 1);
    EXPECT_EQ(LoadPersistentAuth(Store, Token), TAV_NotConfigured);
    EXPECT_EQ(DeletePersistentAuth(Store), TAV_NotConfigured);
    const uint8 Warning = static_cast<uint8>(EVerbosity::Warning);
    const uint8 Error = static_cast<uint8>(EVerbosity::Error);
    const uint8 Verbose = static_cast<uint8>(EVerbosity::Verbose);
    // Seven calls that fail or succeed above give five lines: loading a token that is there and
    // deleting one that is not are silent. A missing entry is a Warning on load, the other
    // failures are Errors.
    const std::vector<std::pair<uint8, std::u16string>> Expected = {
        {Warning, u"No existing persistent auth credentials were found for automatic login."},
        {Verbose, u"Persistent auth credentials successfully deleted from the local keychain."},
        {Error, u"Failed to load persistent auth credentials from the local keychain. Result: 38."},
        {Error, u"Persistent auth attempted to be used with a platform not supporting the local keychain."},
        {Error, u"Persistent auth attempted to be used with a platform not supporting the local keychain."},
    };
    EXPECT_EQ(Lines(), Expected);
}
} // namespace
