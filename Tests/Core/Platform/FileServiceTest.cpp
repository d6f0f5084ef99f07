/// \file Tests of the file service on real files, with a fault-injecting layer for the retry paths.
#include "Core/Platform/FileService.h"

#include "Core/Serialization/Archive.h"
#include "Tests/Support/TempDirLogTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The physical layer with moves and deletes that fail a set number of times, as while another process holds the
// file (Linux has no share modes to hold it with).
class FFaultLayer : public FPhysicalFileLayer
{
public:
    int32 MoveFailures = 0;
    int32 DeleteFailures = 0;
    int32 MoveCalls = 0;

    bool MoveFile(const FWideString& To, const FWideString& From) override
    {
        ++MoveCalls;
        if (MoveFailures > 0)
        {
            --MoveFailures;
            errno = EBUSY;
            return false;
        }
        return FPhysicalFileLayer::MoveFile(To, From);
    }
    bool DeleteFile(const FWideString& Path) override
    {
        if (DeleteFailures > 0)
        {
            --DeleteFailures;
            errno = EACCES;
            return false;
        }
        return FPhysicalFileLayer::DeleteFile(Path);
    }
};

std::u16string Number(int Value)
{
    const std::string Text = std::to_string(Value);
    return std::u16string(Text.begin(), Text.end());
}

uint32_t GSleptMs = 0;
void RecordSleep(uint32_t Milliseconds)
{
    GSleptMs += Milliseconds;
}

class FileService : public TavTest::FTempDirLogTest
{
protected:
    void SetUp() override
    {
        FTempDirLogTest::SetUp();
        GSleptMs = 0;
        FFileService::SetLayerForTesting(&Faults);
        FFileService::SetSleepForTesting(&RecordSleep);
    }
    void TearDown() override
    {
        FFileService::SetLayerForTesting(nullptr);
        FFileService::SetSleepForTesting(nullptr);
        FTempDirLogTest::TearDown();
    }
    std::u16string U(const FWideString& Text) { return std::u16string(*Text); }

    FFileService& Service = FFileService::Get();
    FFaultLayer Faults;
};

TEST_F(FileService, MoveRetriesWhileTheSourceIsHeld)
{
    WriteRaw("src", "S");
    Faults.MoveFailures = 6;
    EXPECT_TRUE(Service.Move(Path("out/dst"), Path("src")));
    EXPECT_EQ(ReadRaw("out/dst"), "S");
    EXPECT_EQ(GSleptMs, 3000u);
    const auto Logged = Lines();
    ASSERT_EQ(Logged.size(), 7u);
    const std::u16string Retry = u"MoveFile was unable to move '" + U(Path("src")) + u"' to '" + U(Path("out/dst")) +
                                 u"' (Error Code " + Number(EBUSY) + u"), retrying in .5s...";
    for (size_t Index = 0; Index < 6; ++Index)
        EXPECT_EQ(Logged[Index], Retry);
    EXPECT_EQ(Logged[6], u"MoveFile recovered during retry!");
}

TEST_F(FileService, MoveGivesUpAfterTenRetries)
{
    WriteRaw("src", "S");
    Faults.MoveFailures = 100;
    EXPECT_FALSE(Service.Move(Path("dst"), Path("src")));
    EXPECT_EQ(Faults.MoveCalls, 11);
    EXPECT_EQ(GSleptMs, 5000u);
    const auto Logged = Lines();
    ASSERT_EQ(Logged.size(), 11u);
    EXPECT_EQ(Logged.back(), u"Error moving file '" + U(Path("src")) + u"' to '" + U(Path("dst")) + u"'.");

    Faults.MoveCalls = 0;
    GSleptMs = 0;
    EXPECT_FALSE(Service.Move(Path("dst"), Path("src"), {.bNoRetry = true}));
    EXPECT_EQ(Faults.MoveCalls, 1);
    EXPECT_EQ(GSleptMs, 0u);
}

TEST_F(FileService, MoveReplacesAfterOneDeleteRetry)
{
    WriteRaw("src", "new");
    WriteRaw("dst", "old");
    Faults.DeleteFailures = 1;
    EXPECT_TRUE(Service.Move(Path("dst"), Path("src")));
    EXPECT_EQ(ReadRaw("dst"), "new");
    EXPECT_EQ(GSleptMs, 500u);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"DeleteFile was unable to delete '" + U(Path("dst")) +
                                                        u"', retrying in .5s...",
                                                    u"DeleteFile recovered during retry!"}));

    WriteRaw("src", "newer");
    Faults.DeleteFailures = 2;
    EXPECT_FALSE(Service.Move(Path("dst"), Path("src")));
    EXPECT_EQ(ReadRaw("dst"), "new");
    EXPECT_EQ(Lines().back(), u"Error deleting file '" + U(Path("dst")) + u"'.");

    // Without replace an existing target stays and the move fails.
    EXPECT_FALSE(Service.Move(Path("dst"), Path("src"), {.bReplace = false, .bNoRetry = true}));
    EXPECT_EQ(ReadRaw("dst"), "new");
}

TEST_F(FileService, DeleteHonoursExistenceAndReadOnly)
{
    EXPECT_TRUE(Service.Delete(Path("missing")));
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(Service.Delete(Path("missing"), {.bRequireExists = true}));
    EXPECT_EQ(Lines(),
              (std::vector<std::u16string>{u"Could not delete " + U(Path("missing")) + u" because it doesn't exist."}));
    EXPECT_FALSE(Service.Delete(Path("missing"), {.bRequireExists = true, .bQuiet = true}));
    EXPECT_TRUE(Lines().empty());

    WriteRaw("ro", "x");
    chmod(Native("ro").c_str(), 0444);
    EXPECT_FALSE(Service.Delete(Path("ro")));
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"Error deleting file: " + U(Path("ro")) + u" (Error Code " +
                                                    Number(EACCES) + u")"}));
    EXPECT_TRUE(Service.Delete(Path("ro"), {.bRequireExists = true, .bEvenReadOnly = true}));
    EXPECT_FALSE(Exists("ro"));
}

TEST_F(FileService, WriterMakesMissingParentsAndAppends)
{
    {
        std::unique_ptr<FArchive> Writer = Service.CreateFileWriter(Path("a/b/c.txt"));
        ASSERT_NE(Writer, nullptr);
        Writer->SerializeBytes(const_cast<char*>("one"), 3);
    }
    {
        std::unique_ptr<FArchive> Writer =
            Service.CreateFileWriter(Path("a/b/c.txt"), uint32_t(EFileWriteFlags::Append));
        ASSERT_NE(Writer, nullptr);
        EXPECT_EQ(Writer->GetPosition(), 3);
        Writer->SerializeBytes(const_cast<char*>("two"), 3);
    }
    EXPECT_EQ(ReadRaw("a/b/c.txt"), "onetwo");
    std::unique_ptr<FArchive> Reader = Service.CreateFileReader(Path("a/b/c.txt"));
    ASSERT_NE(Reader, nullptr);
    EXPECT_EQ(Reader->GetTotalSize(), 6);
    EXPECT_EQ(Service.CreateFileReader(Path("missing")), nullptr);
    // A read-only file is opened for writing only when asked to clear the bit.
    WriteRaw("ro", "x");
    chmod(Native("ro").c_str(), 0444);
    std::unique_ptr<FArchive> Cleared = Service.CreateFileWriter(Path("ro"), uint32_t(EFileWriteFlags::EvenIfReadOnly));
    EXPECT_NE(Cleared, nullptr);
}

TEST_F(FileService, CopyRefusesOnlyTheSameFile)
{
    WriteRaw("File", "data");
    ASSERT_EQ(link(Native("File").c_str(), Native("hard").c_str()), 0);
    FWideString Dotted = Path("");
    Dotted += u"/./File";
    EXPECT_EQ(Service.Copy(Path("File"), Path("File")), ECopyResult::Fail);
    EXPECT_EQ(Service.Copy(Path("File"), Dotted), ECopyResult::Fail);
    EXPECT_EQ(Service.Copy(Path("hard"), Path("File")), ECopyResult::Fail);
    // Another spelling is another file on a case-sensitive file system.
    EXPECT_EQ(Service.Copy(Path("file"), Path("File")), ECopyResult::Ok);
    EXPECT_EQ(ReadRaw("file"), "data");
    EXPECT_EQ(Service.Copy(Path("file"), Path("File"), {.bReplace = false}), ECopyResult::Fail);
    EXPECT_EQ(Service.Copy(Path("deep/er/copy"), Path("File")), ECopyResult::Ok);
    EXPECT_EQ(ReadRaw("deep/er/copy"), "data");
    chmod(Native("File").c_str(), 0444);
    EXPECT_EQ(Service.Copy(Path("attr"), Path("File"), {.bCopyAttributes = true}), ECopyResult::Ok);
    EXPECT_TRUE(Service.IsReadOnly(Path("attr")));
}

class FProgress : public FCopyProgress
{
public:
    std::vector<float> Polls;
    size_t CancelAt = 1000;
    bool Poll(float Fraction) override
    {
        Polls.push_back(Fraction);
        return Polls.size() <= CancelAt;
    }
};

TEST_F(FileService, CopyWithProgressReportsAndCleansUpWhenCanceled)
{
    std::string Bytes(4 * 32768, 'p');
    WriteRaw("src", Bytes);
    FProgress Progress;
    EXPECT_EQ(Service.Copy(Path("dst"), Path("src"), {.Progress = &Progress}), ECopyResult::Ok);
    EXPECT_EQ(Progress.Polls, (std::vector<float>{0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(ReadRaw("dst"), Bytes);

    FProgress Canceling;
    Canceling.CancelAt = 2;
    EXPECT_EQ(Service.Copy(Path("dst2"), Path("src"), {.Progress = &Canceling}), ECopyResult::Canceled);
    EXPECT_FALSE(Exists("dst2"));
    FProgress Missing;
    EXPECT_EQ(Service.Copy(Path("dst3"), Path("missing"), {.Progress = &Missing}), ECopyResult::Fail);
}

TEST_F(FileService, FindFileNamesBuildsItsWildcard)
{
    std::filesystem::create_directories(Native("Logs/sub"));
    for (const char* Name : {"Logs/a.log", "Logs/b.LOG", "Logs/a1.txt", "Logs/b.txt", "Logs/sub/c.log"})
        WriteRaw(Name, "");
    struct FCase
    {
        const char16_t* Extension;
        std::vector<std::u16string> Expected;
    };
    const FCase Cases[] = {
        // Wildcards match without regard to ASCII case.
        {u"log", {u"a.log", u"b.LOG"}},
        {u".log", {u"a.log", u"b.LOG"}},
        {u"", {u"a.log", u"a1.txt", u"b.LOG", u"b.txt"}},
        {u"a*.txt", {u"a1.txt"}},
    };
    for (const FCase& Case : Cases)
    {
        TArray<FWideString> Out;
        Service.FindFileNames(Out, Path("Logs/"), FWideString(Case.Extension));
        std::vector<std::u16string> Got;
        for (const FWideString& Name : Out)
            Got.push_back(U(Name));
        EXPECT_EQ(Got, Case.Expected) << std::string(Case.Extension, Case.Extension + 0);
    }
    TArray<FWideString> Tree;
    Service.FindFilesRecursive(Tree, Path("Logs"), FWideString(u"*.log"), true, false);
    ASSERT_EQ(Tree.Num(), 3);
    EXPECT_EQ(Tree[0], Path("Logs/a.log"));
    EXPECT_EQ(Tree[2], Path("Logs/sub/c.log"));
}

TEST_F(FileService, DirectoriesAndAges)
{
    EXPECT_EQ(Service.GetFileAgeSeconds(Path("missing")), -1.0);
    WriteRaw("f", "");
    EXPECT_FALSE(Service.SetTimeStamp(Path("missing"), FCalendarTime(2020, 1, 1)));
    EXPECT_TRUE(Service.SetTimeStamp(
        Path("f"), FCalendarTime::UtcNow().FromUnixSeconds(FCalendarTime::UtcNow().ToUnixSeconds() - 100)));
    EXPECT_NEAR(Service.GetFileAgeSeconds(Path("f")), 100.0, 5.0);
    EXPECT_TRUE(Service.MakeDirectory(Path("x/y/z"), true));
    EXPECT_FALSE(Service.DeleteDirectory(Path("x"), true));
    EXPECT_TRUE(Service.DeleteDirectory(Path("x"), true, true));
    EXPECT_TRUE(Service.DeleteDirectory(Path("x")));
}
} // namespace
