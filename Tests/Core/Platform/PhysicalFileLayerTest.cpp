/// \file Tests of the physical file layer against real files in a temporary directory.
#include "Core/Platform/PhysicalFileLayer.h"

#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
class PhysicalFileLayer : public TavTest::FTempDirTest
{
protected:
    FPhysicalFileLayer& Layer = FPhysicalFileLayer::Get();

    std::vector<std::string> Leaves(const FWideString& Directory, bool bRecursive = false)
    {
        std::vector<std::string> Out;
        auto Visit = [&](const FWideString& Each, bool bIsDirectory)
        {
            std::string Text;
            for (int32 Index = int32(Root.size()) + 1; Index < Each.Len(); ++Index)
                Text.push_back(char(Each[Index]));
            Out.push_back(Text + (bIsDirectory ? "/" : ""));
            return true;
        };
        if (bRecursive)
            Layer.IterateDirectoryRecursively(Directory, Visit);
        else
            Layer.IterateDirectory(Directory, Visit);
        return Out;
    }
};

TEST_F(PhysicalFileLayer, ExistenceAndSizeDistinguishFilesFromDirectories)
{
    WriteRaw("f.bin", "12345");
    EXPECT_TRUE(Layer.DirectoryExists(FWideString()));
    EXPECT_TRUE(Layer.DirectoryExists(Path("")));
    EXPECT_FALSE(Layer.FileExists(Path("")));
    EXPECT_EQ(Layer.FileSize(Path("")), -1);
    EXPECT_TRUE(Layer.FileExists(Path("f.bin")));
    EXPECT_EQ(Layer.FileSize(Path("f.bin")), 5);
    EXPECT_FALSE(Layer.DirectoryExists(Path("f.bin")));
    EXPECT_EQ(Layer.FileSize(Path("missing")), -1);
    // Doubled and back slashes reach the system collapsed.
    FWideString Messy = Path("");
    Messy += u"//\\f.bin";
    EXPECT_EQ(Layer.FileSize(Messy), 5);
    // A directory is not a file to open.
    EXPECT_EQ(Layer.OpenRead(Path("")), nullptr);
}

TEST_F(PhysicalFileLayer, AppendOpensAtTheEndWithoutTruncatingAndWritesAtThePosition)
{
    {
        std::unique_ptr<FPhysicalFileHandle> Fresh = Layer.OpenWrite(Path("new.txt"), true, false);
        ASSERT_NE(Fresh, nullptr);
        EXPECT_EQ(Fresh->Tell(), 0);
    }
    WriteRaw("log.txt", "abcdef");
    std::unique_ptr<FPhysicalFileHandle> Handle = Layer.OpenWrite(Path("log.txt"), true, false);
    ASSERT_NE(Handle, nullptr);
    EXPECT_EQ(Handle->Tell(), 6);
    EXPECT_EQ(Handle->Size(), 6);
    ASSERT_TRUE(Handle->Write("gh", 2));
    // Positional writes still land where they are told to (an O_APPEND descriptor would ignore the offset).
    Handle->Seek(0);
    ASSERT_TRUE(Handle->Write("X", 1));
    EXPECT_EQ(Handle->Size(), 8);
    Handle.reset();
    EXPECT_EQ(ReadRaw("log.txt"), "Xbcdefgh");

    std::unique_ptr<FPhysicalFileHandle> Truncating = Layer.OpenWrite(Path("log.txt"), false, false);
    ASSERT_NE(Truncating, nullptr);
    EXPECT_EQ(Truncating->Size(), 0);
}

TEST_F(PhysicalFileLayer, ShortReadFailsAndTruncateRereadsTheSize)
{
    WriteRaw("data.bin", "0123456789");
    std::unique_ptr<FPhysicalFileHandle> Handle = Layer.OpenWrite(Path("data.bin"), true, true);
    ASSERT_NE(Handle, nullptr);
    char Buffer[16] = {};
    Handle->Seek(4);
    ASSERT_TRUE(Handle->Read(Buffer, 3));
    EXPECT_EQ(std::string(Buffer, 3), "456");
    EXPECT_EQ(Handle->Tell(), 7);
    EXPECT_FALSE(Handle->Read(Buffer, 5));
    EXPECT_EQ(Handle->Tell(), 10);
    ASSERT_TRUE(Handle->Truncate(4));
    EXPECT_EQ(Handle->Size(), 4);
    EXPECT_EQ(Handle->Tell(), 4);
    EXPECT_TRUE(Handle->Flush());
    Handle->Reopen();
    Handle->Seek(0);
    ASSERT_TRUE(Handle->Read(Buffer, 4));
    EXPECT_EQ(std::string(Buffer, 4), "0123");
}

TEST_F(PhysicalFileLayer, MoveNeverReplacesAnExistingTarget)
{
    WriteRaw("a", "A");
    WriteRaw("b", "B");
    EXPECT_FALSE(Layer.MoveFile(Path("b"), Path("a")));
    EXPECT_EQ(ReadRaw("a"), "A");
    EXPECT_EQ(ReadRaw("b"), "B");
    EXPECT_TRUE(Layer.MoveFile(Path("c"), Path("a")));
    EXPECT_FALSE(Exists("a"));
    EXPECT_EQ(ReadRaw("c"), "A");
}

TEST_F(PhysicalFileLayer, MoveAcrossDevicesCopiesWithoutReplacing)
{
    char Template[] = "/dev/shm/tav_move_XXXXXX";
    struct stat Shm, Tmp;
    if (stat("/dev/shm", &Shm) != 0 || stat(Root.c_str(), &Tmp) != 0 || Shm.st_dev == Tmp.st_dev ||
        mkdtemp(Template) == nullptr)
        GTEST_SKIP() << "no second file system at hand";
    const std::string Other = Template;
    FWideString Target;
    for (char C : Other + "/moved")
        Target.AppendChar(char16_t(C));
    WriteRaw("src", "payload");
    chmod(Native("src").c_str(), 0640);
    EXPECT_TRUE(Layer.MoveFile(Target, Path("src")));
    EXPECT_FALSE(Exists("src"));
    struct stat Moved;
    ASSERT_EQ(stat((Other + "/moved").c_str(), &Moved), 0);
    EXPECT_EQ(Moved.st_mode & 07777, 0640u);
    EXPECT_EQ(Moved.st_size, 7);
    WriteRaw("again", "other");
    EXPECT_FALSE(Layer.MoveFile(Target, Path("again")));
    EXPECT_TRUE(Exists("again"));
    std::filesystem::remove_all(Other);
}

TEST_F(PhysicalFileLayer, ReadOnlyFilesResistDeletionByModeBits)
{
    WriteRaw("ro.txt", "x");
    ASSERT_TRUE(Layer.SetReadOnly(Path("ro.txt"), true));
    EXPECT_TRUE(Layer.IsReadOnly(Path("ro.txt")));
    EXPECT_TRUE(Layer.GetFileStat(Path("ro.txt")).IsReadOnly());
    // Refused even for root, who passes access() for every file.
    EXPECT_FALSE(Layer.DeleteFile(Path("ro.txt")));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(Exists("ro.txt"));
    ASSERT_TRUE(Layer.SetReadOnly(Path("ro.txt"), false));
    EXPECT_FALSE(Layer.IsReadOnly(Path("ro.txt")));
    EXPECT_TRUE(Layer.DeleteFile(Path("ro.txt")));
    EXPECT_FALSE(Exists("ro.txt"));
    EXPECT_FALSE(Layer.IsReadOnly(Path("ro.txt")));
}

TEST_F(PhysicalFileLayer, ListingsAreSortedCaselesslyAndSkipDotEntries)
{
    EXPECT_TRUE(Leaves(Path("missing")).empty());
    EXPECT_TRUE(Layer.IterateDirectory(Path("missing"), [](const FWideString&, bool) { return false; }));
    WriteRaw("b.txt", "");
    WriteRaw("A.txt", "");
    WriteRaw("c.txt", "");
    std::filesystem::create_directory(Native("Dir"));
    EXPECT_EQ(Leaves(Path("")), (std::vector<std::string>{"A.txt", "b.txt", "c.txt", "Dir/"}));
    int32 Visits = 0;
    EXPECT_FALSE(Layer.IterateDirectory(Path(""), [&](const FWideString&, bool) { return ++Visits < 2; }));
    EXPECT_EQ(Visits, 2);
}

TEST_F(PhysicalFileLayer, RecursiveWalksGoLevelByLevelOrDepthFirst)
{
    std::filesystem::create_directories(Native("a/deep"));
    std::filesystem::create_directories(Native("b"));
    WriteRaw("a/deep/x", "");
    WriteRaw("b/y", "");
    WriteRaw("z", "");
    EXPECT_EQ(Leaves(Path(""), true), (std::vector<std::string>{"a/", "b/", "z", "a/deep/", "b/y", "a/deep/x"}));
    std::vector<std::string> Depth;
    Layer.IterateDirectoryWithStatRecursively(Path(""),
                                              [&](const FWideString& Each, const FFileStat& Stat)
                                              {
                                                  Depth.push_back(std::to_string(Stat.FileSize) +
                                                                  (Stat.IsDirectory() ? "d" : "f"));
                                                  EXPECT_TRUE(Stat.IsValid());
                                                  (void)Each;
                                                  return true;
                                              });
    EXPECT_EQ(Depth, (std::vector<std::string>{"-1d", "-1d", "0f", "-1d", "0f", "0f"}));

    TArray<FWideString> Found;
    Layer.FindFilesRecursively(Found, Path(""), u"y");
    ASSERT_EQ(Found.Num(), 1);
    EXPECT_EQ(Found[0], Path("b/y"));
    Found.Empty();
    Layer.FindFiles(Found, Path(""), nullptr);
    ASSERT_EQ(Found.Num(), 1);
    EXPECT_EQ(Found[0], Path("z"));
}

TEST_F(PhysicalFileLayer, RecursiveDeletionRemovesReadOnlyFilesAndNeverFollowsLinks)
{
    std::filesystem::create_directories(Native("tree/sub"));
    std::filesystem::create_directories(Native("outside"));
    WriteRaw("outside/keep.txt", "keep");
    WriteRaw("tree/sub/ro.txt", "x");
    chmod(Native("tree/sub/ro.txt").c_str(), 0444);
    ASSERT_EQ(symlink(Native("outside").c_str(), Native("tree/link").c_str()), 0);
    EXPECT_TRUE(Layer.DeleteDirectoryRecursively(Path("tree")));
    EXPECT_FALSE(Exists("tree"));
    EXPECT_EQ(ReadRaw("outside/keep.txt"), "keep");
}

// Fails the deletion of one named entry, as a file held open elsewhere would on Windows (and as a read-only
// directory would for anyone but root).
class FFailingDeleteLayer : public FPhysicalFileLayer
{
public:
    std::string FailLeaf;
    int FailError = EBUSY;
    bool DeleteFile(const FWideString& Path) override
    {
        if (Matches(Path))
        {
            errno = FailError;
            return false;
        }
        return FPhysicalFileLayer::DeleteFile(Path);
    }
    bool Matches(const FWideString& Path) const
    {
        std::string Text;
        for (int32 Index = 0; Index < Path.Len(); ++Index)
            Text.push_back(char(Path[Index]));
        return Text.size() >= FailLeaf.size() &&
               Text.compare(Text.size() - FailLeaf.size(), FailLeaf.size(), FailLeaf) == 0;
    }
};

TEST_F(PhysicalFileLayer, RecursiveDeletionReportsTheFirstError)
{
    std::filesystem::create_directories(Native("tree/a"));
    WriteRaw("tree/a/held", "");
    WriteRaw("tree/b", "");
    FFailingDeleteLayer Failing;
    Failing.FailLeaf = "/held";
    EXPECT_FALSE(Failing.DeleteDirectoryRecursively(Path("tree")));
    // The first failure is kept although removing the directories above it failed later with ENOTEMPTY.
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(Exists("tree/a/held"));
    EXPECT_FALSE(Exists("tree/b"));
}

TEST_F(PhysicalFileLayer, DirectoryTreesAreCreatedParentFirst)
{
    std::filesystem::create_directories(Native("a"));
    EXPECT_TRUE(Layer.CreateDirectoryTree(Path("a/b/c/")));
    EXPECT_TRUE(std::filesystem::is_directory(Native("a/b/c")));
    EXPECT_TRUE(Layer.CreateDirectory(Path("a/b")));
    WriteRaw("file", "");
    EXPECT_FALSE(Layer.CreateDirectory(Path("file")));
    EXPECT_FALSE(Layer.CreateDirectoryTree(Path("file/sub")));
    EXPECT_TRUE(Layer.DeleteDirectory(Path("a/b/c/")));
    EXPECT_FALSE(Layer.DeleteDirectory(Path("a")));
    EXPECT_TRUE(Layer.DeleteDirectory(Path("gone")));
}

TEST_F(PhysicalFileLayer, MappedRegionsAlignTheirViews)
{
    struct FCase
    {
        int64_t FileSize;
        int64_t ViewLength;
    };
    for (const FCase& Case : {FCase{1000000, 65536}, FCase{100000, 100000 - 65536}})
    {
        std::string Bytes(size_t(Case.FileSize), '\0');
        for (size_t Index = 0; Index < Bytes.size(); ++Index)
            Bytes[Index] = char(Index * 7);
        WriteRaw("map.bin", Bytes);
        std::unique_ptr<FMappedFile> Mapped = Layer.OpenMapped(Path("map.bin"));
        ASSERT_NE(Mapped, nullptr);
        std::unique_ptr<FMappedRegion> Region = Mapped->MapRegion(70000, 10);
        ASSERT_NE(Region, nullptr);
        EXPECT_EQ(Region->GetViewLength(), Case.ViewLength);
        EXPECT_EQ(Region->GetData() - static_cast<const uint8_t*>(Region->GetViewBase()), 4464);
        EXPECT_EQ(Region->GetSize(), 10);
        EXPECT_EQ(Region->GetData()[0], uint8_t(70000 * 7));
        EXPECT_EQ(Mapped->GetOpenRegions(), 1);
        Region->Preload();
        Region.reset();
        EXPECT_EQ(Mapped->GetOpenRegions(), 0);
    }
    WriteRaw("empty", "");
    EXPECT_EQ(Layer.OpenMapped(Path("empty")), nullptr);
}

TEST_F(PhysicalFileLayer, CopiesFilesAndTrees)
{
    WriteRaw("empty", "");
    EXPECT_TRUE(Layer.CopyFile(Path("empty.copy"), Path("empty")));
    EXPECT_TRUE(Exists("empty.copy"));
    EXPECT_FALSE(Layer.CopyFile(Path("x"), Path("missing")));
    std::string Big(1048576 + 100, 'q');
    Big[1048576] = 'E';
    WriteRaw("big", Big);
    EXPECT_TRUE(Layer.CopyFile(Path("big.copy"), Path("big")));
    EXPECT_EQ(ReadRaw("big.copy"), Big);

    std::filesystem::create_directories(Native("src/src/inner"));
    WriteRaw("src/src/inner/f", "F");
    EXPECT_TRUE(Layer.CopyDirectoryTree(Path("dst"), Path("src"), false));
    EXPECT_EQ(ReadRaw("dst/src/inner/f"), "F");
    EXPECT_FALSE(Layer.CopyDirectoryTree(Path("dst2"), Path("nosuch"), false));
}

TEST_F(PhysicalFileLayer, TimeStampsRoundTripInWholeSeconds)
{
    WriteRaw("t", "");
    const FCalendarTime When(2020, 5, 17, 13, 45, 10);
    Layer.SetTimeStamp(Path("t"), When);
    EXPECT_EQ(Layer.GetTimeStamp(Path("t")), When);
    EXPECT_EQ(Layer.GetFileStat(Path("t")).ModificationTime, When);
    EXPECT_EQ(Layer.GetTimeStamp(Path("missing")).TickCount, 0);
    EXPECT_EQ(Layer.GetFileStat(Path("missing")).Flags, 0);
    EXPECT_EQ(Layer.GetFileStat(Path("missing")).FileSize, -1);
    FCalendarTime A, B;
    Layer.GetTimeStampPair(Path("t"), Path("missing"), A, B);
    EXPECT_EQ(A, When);
    EXPECT_EQ(B.TickCount, 0);
}

class PhysicalFileLayerLog : public TavTest::FProcessLogTest
{
};

TEST_F(PhysicalFileLayerLog, SetTimeStampOnAMissingFileWarns)
{
    FPhysicalFileLayer::Get().SetTimeStamp(FWideString(u"/nonexistent-dir/x"), FCalendarTime(2020, 1, 1));
    FLogRedirector::Get().FlushQueuedLines();
    const auto Lines = Device.TakeTexts();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], u"SetTimeStamp: Failed to open file /nonexistent-dir/x");
}

TEST_F(PhysicalFileLayer, ActualPathNameResolvesLinks)
{
    WriteRaw("real.txt", "");
    ASSERT_EQ(symlink(Native("real.txt").c_str(), Native("alias").c_str()), 0);
    char Resolved[4096];
    ASSERT_NE(realpath(Native("real.txt").c_str(), Resolved), nullptr);
    FWideString Expected;
    for (const char* At = Resolved; *At; ++At)
        Expected.AppendChar(char16_t(*At));
    EXPECT_EQ(Layer.GetActualPathName(Path("alias")), Expected);
}
} // namespace
