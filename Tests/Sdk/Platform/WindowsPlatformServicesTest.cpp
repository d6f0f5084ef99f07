/// \file The platform's module loader, file services and cache-directory check, on real libraries and files.
#include "Sdk/Platform/WindowsPlatformServices.h"

#include "Core/Serialization/Archive.h"
#include "Sdk/Platform/ModuleSignatureVerifier.h"
#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace
{
using TavTest::WidenBytes;

struct FPathCase
{
    const char16_t* Path;
    bool bAccepted;
    const char16_t* Error;
};

TEST(CacheDirectoryCheck, ClassifiesDrivesUncAndPosixPaths)
{
    constexpr const char16_t* Relative = u"Cache directory path is relative, it must be an absolute path";
    const FPathCase Cases[] = {
        {u"", false, u"Cache directory is empty"},
        {u"C:", true, u""},
        {u"c:\\Games\\Cache", true, u""},
        {u"D:/cache/files", true, u""},
        {u"\\\\server\\share\\cache", true, u""},
        {u"\\cache", true, u""},
        {u"/var/cache/game", true, u""},
        {u"/", true, u""},
        {u"cache", false, Relative},
        {u"./cache", false, Relative},
        {u"C:cache", false, Relative},
        {u"1:/cache", false, Relative},
    };
    FWindowsFileServices Files;
    for (const FPathCase& Case : Cases)
    {
        SCOPED_TRACE(WideToPrintable(FWideString(Case.Path)));
        FWideString Error(u"unchanged");
        EXPECT_EQ(CheckCacheDirectory(FWideString(Case.Path), Error), Case.bAccepted);
        EXPECT_EQ(Error, FWideString(Case.bAccepted ? u"unchanged" : Case.Error));
        EXPECT_EQ(Files.IsRelativePath(FWideString(Case.Path)), !Case.bAccepted);
    }
}

TEST(CacheDirectoryCheck, PathBeyondTheSystemLimitIsInvalid)
{
    const FWideString Long = FWideString(u"/") + FWideString::MakeFilled(PATH_MAX + 1, u'a');
    FWideString Error;
    EXPECT_FALSE(CheckCacheDirectory(Long, Error));
    EXPECT_EQ(Error, FWideString(u"Cache directory path is invalid"));
    FWindowsFileServices Files;
    EXPECT_FALSE(Files.IsValidPath(Long));
    EXPECT_FALSE(Files.IsValidPath(FWideString()));
    EXPECT_TRUE(Files.IsValidPath(FWideString(u"relative/file.txt")));
}

class ModuleLoader : public TavTest::FTempDirTest
{
protected:
    FWindowsModuleLoader Loader;
};

TEST_F(ModuleLoader, RefusalsCarryTheWindowsCodes)
{
    WriteRaw("not-a-library.so", "plain text");
    const struct
    {
        FWideString File;
        const char16_t* Error;
    } Cases[] = {
        {Path("missing.so"), u"ERR_LOADLIBRARY_0000007E"},
        {Path("no-such-dir/missing.so"), u"ERR_LOADLIBRARY_0000007E"},
        {FWideString(u"libtav-not-installed-anywhere.so"), u"ERR_LOADLIBRARY_0000007E"},
        {FWideString(), u"ERR_LOADLIBRARY_0000007E"},
        {Path("not-a-library.so"), u"ERR_LOADLIBRARY_000000C1"},
        {WidenBytes(Root), u"ERR_LOADLIBRARY_000000C1"},
    };
    for (const auto& Case : Cases)
    {
        FWideString Error;
        EXPECT_EQ(Loader.LoadModuleWithError(Case.File, Error), nullptr);
        EXPECT_EQ(Error, FWideString(Case.Error)) << WideToPrintable(Case.File);
    }
}

TEST_F(ModuleLoader, LoadsFindsCallsAndFrees)
{
    const FWideString File = WidenBytes(TAV_TEST_MODULE);
    FWideString Error(u"untouched");
    void* Module = Loader.LoadModuleWithError(File, Error);
    ASSERT_NE(Module, nullptr);
    EXPECT_EQ(Error, FWideString(u"untouched"));

    using FAnswer = int (*)();
    auto Answer = reinterpret_cast<FAnswer>(Loader.GetModuleExport(Module, u"TavTestModuleAnswer"));
    ASSERT_NE(Answer, nullptr);
    EXPECT_EQ(Answer(), 42);
    EXPECT_EQ(Loader.GetModuleExport(Module, u"NoSuchExport"), nullptr);
    EXPECT_EQ(Loader.GetModuleExport(nullptr, u"TavTestModuleAnswer"), nullptr);

    void* Found = Loader.FindLoadedModule(File);
    EXPECT_EQ(Found, Module);
    EXPECT_EQ(Loader.FindLoadedModule(WidenBytes(TAV_TEST_MODULE_OTHER)), nullptr);
    EXPECT_TRUE(Loader.FreeModule(Found));
    EXPECT_TRUE(Loader.FreeModule(Module));
    EXPECT_FALSE(Loader.FreeModule(nullptr));

    std::unique_ptr<FModuleSignatureVerifier> Verifier(Loader.CreateSignatureVerifier());
    EXPECT_NE(Verifier, nullptr);
}

class FileServices : public TavTest::FTempDirTest
{
protected:
    FWindowsFileServices Files;
};

TEST_F(FileServices, DeleteFileOfMissingOrReadOnlyFiles)
{
    EXPECT_TRUE(Files.DeleteFile(Path("never-there.txt")));
    WriteRaw("locked.txt", "x");
    chmod(Native("locked.txt").c_str(), 0444);
    EXPECT_TRUE(Files.DeleteFile(Path("locked.txt")));
    EXPECT_FALSE(std::filesystem::exists(Native("locked.txt")));
}

TEST_F(FileServices, CreateEmptyFileMakesFoldersAndTruncates)
{
    const FWideString Nested = Path("a/b/c/marker");
    EXPECT_TRUE(Files.CreateEmptyFile(Nested));
    EXPECT_TRUE(Files.FileExists(Nested));
    WriteRaw("a/b/c/marker", "old content");
    EXPECT_TRUE(Files.CreateEmptyFile(Nested));
    EXPECT_EQ(std::filesystem::file_size(Native("a/b/c/marker")), 0u);

    WriteRaw("plain", "x");
    EXPECT_FALSE(Files.CreateEmptyFile(Path("plain/inside")));
}

TEST_F(FileServices, MoveReplacesAndReaderReadsExactly)
{
    WriteRaw("source", "abcdef");
    WriteRaw("target", "old");
    EXPECT_TRUE(Files.MoveFile(Path("target"), Path("source")));
    EXPECT_FALSE(Files.FileExists(Path("source")));

    std::unique_ptr<FArchive> Reader = Files.OpenFileReader(Path("target"));
    ASSERT_NE(Reader, nullptr);
    char Bytes[6] = {};
    EXPECT_TRUE(Files.ReadFromReader(Reader.get(), Bytes, 4));
    EXPECT_EQ(std::string(Bytes, 4), "abcd");
    EXPECT_FALSE(Files.ReadFromReader(Reader.get(), Bytes, 6));
    EXPECT_FALSE(Files.ReadFromReader(nullptr, Bytes, 1));
    EXPECT_EQ(Files.OpenFileReader(Path("missing")), nullptr);

    EXPECT_TRUE(Files.MakeDirectoryTree(Path("x/y")));
    EXPECT_TRUE(Files.DirectoryExists(Path("x/y")));
    std::unique_ptr<FArchive> Writer = Files.OpenFileWriter(Path("x/y/out"));
    EXPECT_NE(Writer, nullptr);
}

TEST(FileProductVersion, ElfFilesHaveNone)
{
    EXPECT_TRUE(GetFileProductVersion(WidenBytes(TAV_TEST_MODULE)).IsEmpty());
    EXPECT_TRUE(GetFileProductVersion(FWideString(u"/nonexistent")).IsEmpty());
}
} // namespace
