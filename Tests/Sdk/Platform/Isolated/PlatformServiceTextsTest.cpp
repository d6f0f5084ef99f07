/// \file The operating-system texts (computed once, kept until released) and the local application data folder
/// (the per-user folder is fixed on first use), in a process of their own.
#include "Sdk/Platform/WindowsPlatformServices.h"

#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/CountingAllocator.h"
#include "Tests/Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/utsname.h>

namespace
{
using TavTest::WidenBytes;

TEST(PlatformServiceTexts, LinuxWithTheKernelReleaseAndReleasedOnRequest)
{
    struct utsname Names;
    ASSERT_EQ(uname(&Names), 0);
    EXPECT_TRUE(GetWineVersion().IsEmpty());

    const FWideString Name = GetOperatingSystemName();
    const FWideString Version = GetOperatingSystemVersion();
    EXPECT_EQ(Name, FWideString(u"Linux"));
    EXPECT_EQ(Version, WidenBytes(std::string(Names.release) + ".64bit"));

    // Cached: a further use only copies the kept text.
    TavTest::FAllocationDelta Memory;
    EXPECT_EQ(GetOperatingSystemVersion(), Version);
    EXPECT_EQ(Memory.LiveBlocks(), 0);
    EXPECT_EQ(Memory.Allocations(), 1);

    Memory.Restart();
    ReleasePlatformServiceTexts();
    EXPECT_EQ(Memory.Frees(), 2);
    ReleasePlatformServiceTexts();
    EXPECT_EQ(Memory.Frees(), 2);

    EXPECT_EQ(GetOperatingSystemName(), Name);
    EXPECT_EQ(GetOperatingSystemVersion(), Version);
    ReleasePlatformServiceTexts();
}

TEST(PlatformServiceTexts, LocalAppDataFolderIsMadeWithoutTrailingSlash)
{
    char Template[] = "/tmp/tav_appdata_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    const std::string Data = std::string(Template) + "/data/home";
    setenv("XDG_DATA_HOME", Data.c_str(), 1);

    FWindowsKnownFolders Folders;
    EXPECT_EQ(Folders.GetLocalAppDataFolder(), WidenBytes(Data));
    EXPECT_TRUE(std::filesystem::is_directory(Data));
    EXPECT_EQ(Folders.GetLocalAppDataFolder(), WidenBytes(Data));

    std::filesystem::remove_all(Template);
}
} // namespace
