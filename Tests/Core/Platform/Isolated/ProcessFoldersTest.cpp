/// \file Known folders from the XDG variables, HOME and TMPDIR, each with one trailing slash, in a fresh process.
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformProcess.h"

#include "Tests/Support/ContainerPrinters.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ProcessFolders, EnvironmentGivesTheFoldersWithOneTrailingSlash)
{
    setenv("XDG_DOCUMENTS_DIR", "/data/docs", 1);
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/player/", 1);
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(FPlatformProcess::GetDocumentsDirectory(), FWideString(u"/data/docs/"));
    EXPECT_EQ(FPlatformProcess::GetUserDirectory(), FWideString(u"/home/player/.local/share/"));
    EXPECT_EQ(FPlatformProcess::GetTempDirectory(), FWideString(u"/var/tmp/"));

    // Found folders are kept.
    setenv("TMPDIR", "/elsewhere", 1);
    EXPECT_EQ(FPlatformProcess::GetTempDirectory(), FWideString(u"/var/tmp/"));

    const FWideString Library = FPlatformProcess::GetLibraryDirectory();
    const FWideString Base(FPlatformProcess::GetBaseDirectory());
    // The test binary holds the library code, so its directory is the base directory, written root-relative.
    ASSERT_FALSE(Library.IsEmpty());
    EXPECT_NE(Library[Library.Len() - 1], u'/');
    EXPECT_EQ(Library.IndexOf(u"../../../"), 0) << WideToPrintable(Library);
    EXPECT_EQ(FPathTool::ToFullPath(Library) + u"/", Base);
    ASSERT_FALSE(Base.IsEmpty());
    EXPECT_EQ(Base[0], u'/');
    EXPECT_EQ(Base[Base.Len() - 1], u'/');
    EXPECT_EQ(FPlatformProcess::GetBaseDirectory(), FPlatformProcess::GetBaseDirectory()) << "fixed buffer";
}
