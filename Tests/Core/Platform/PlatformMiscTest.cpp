/// \file Memory and processor figures, OS version texts, environment values and system error texts.
#include "Core/Platform/PlatformMisc.h"

#include "Tests/Support/ContainerPrinters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/utsname.h>

TEST(MemoryInfo, ConstantsAreConsistentAndStatsStartFromThem)
{
    const FMemoryConstants& Constants = FMemoryInfo::GetConstants();
    ASSERT_GT(Constants.TotalPhysical, 0u);
    EXPECT_EQ(&Constants, &FMemoryInfo::GetConstants()) << "computed once";
    EXPECT_GE(Constants.AddressLimit, Constants.TotalPhysical);
    EXPECT_LT(Constants.AddressLimit / 2, Constants.TotalPhysical);
    EXPECT_EQ(Constants.AddressLimit & (Constants.AddressLimit - 1), 0u);
    EXPECT_EQ(Constants.TotalPhysicalGiB, (Constants.TotalPhysical + (1ull << 30) - 1) >> 30);
    EXPECT_GT(Constants.PageSize, 0u);
    EXPECT_EQ(Constants.PageSize2, Constants.PageSize);
    EXPECT_EQ(Constants.AllocationGranularity2, Constants.AllocationGranularity);
    EXPECT_GT(Constants.TotalVirtual, Constants.TotalPhysical / 1024);

    const FMemoryStats Stats = FMemoryInfo::GetStats();
    EXPECT_GT(Stats.UsedPhysical, 0u);
    EXPECT_GE(Stats.PeakUsedPhysical, Stats.UsedPhysical);
    EXPECT_GE(Stats.PeakUsedVirtual, Stats.UsedVirtual);
    EXPECT_LE(Stats.AvailablePhysical, Stats.TotalPhysical);
    EXPECT_EQ(Stats.Unused, 0u);
    const FMemoryStats Fresh;
    EXPECT_EQ(Fresh.PageSize, Constants.PageSize);
    EXPECT_EQ(Fresh.UsedPhysical, 0u);
}

TEST(OSVersion, VersionStringHasTheSixFieldShapeOfTheKernelRelease)
{
    const FWideString Version = FWindowsPlatformMisc::GetOSVersionString();
    const std::string Text = WideToPrintable(Version);
    int Fields[5] = {};
    char Tail[16] = {};
    EXPECT_EQ(sscanf(Text.c_str(), "%d.%d.%d.%d.%d.%15s", &Fields[0], &Fields[1], &Fields[2], &Fields[3], &Fields[4], Tail),
              6)
        << Text;
    EXPECT_EQ(Fields[3], 1);
    EXPECT_EQ(Fields[4], 0);
    EXPECT_STREQ(Tail, "64bit");
    struct utsname Name;
    ASSERT_EQ(uname(&Name), 0);
    int Major = 0, Minor = 0;
    sscanf(Name.release, "%d.%d", &Major, &Minor);
    EXPECT_EQ(Text.rfind(std::to_string(Major) + "." + std::to_string(Minor) + ".", 0), 0u);

    FWideString Label, SubLabel;
    FWindowsPlatformMisc::GetOSVersions(Label, SubLabel);
    EXPECT_FALSE(Label.IsEmpty());
    EXPECT_LT(Label.Len(), FWindowsPlatformMisc::OSLabelUnits);
    EXPECT_EQ(WideToPrintable(SubLabel), std::string(Name.release));
}

TEST(PlatformEnvironment, LongValuesAreReadWholeAndUnsetOnesAreEmpty)
{
    const std::string Long(300, 'v');
    setenv("TAV_TEST_LONG_VALUE", Long.c_str(), 1);
    EXPECT_EQ(WideToPrintable(FWindowsPlatformMisc::GetEnvironmentValue(FWideString(u"TAV_TEST_LONG_VALUE"))), Long);
    unsetenv("TAV_TEST_LONG_VALUE");
    EXPECT_TRUE(FWindowsPlatformMisc::GetEnvironmentValue(FWideString(u"TAV_TEST_LONG_VALUE")).IsEmpty());
    EXPECT_TRUE(FWindowsPlatformMisc::GetEnvironmentValue(FWideString()).IsEmpty());
}

TEST(PlatformErrors, SystemTextsAreOneLineAndFitTheirBuffer)
{
    char16_t Buffer[64];
    EXPECT_EQ(FWideString(FWindowsPlatformMisc::GetSystemErrorMessage(Buffer, 64, ENOENT)),
              FWideString(u"No such file or directory"));
    errno = EACCES;
    EXPECT_EQ(FWideString(FWindowsPlatformMisc::GetSystemErrorMessage(Buffer, 64, 0)), FWideString(u"Permission denied"));
    char16_t Small[5];
    EXPECT_EQ(FWideString(FWindowsPlatformMisc::GetSystemErrorMessage(Small, 5, ENOENT)), FWideString(u"No s"));
    EXPECT_GE(FWindowsPlatformMisc::GetMaxPathLength(), 260);
}

TEST(ProcessorTopology, CountsAgreeWithEachOther)
{
    int32 Groups = -1, Nodes = -1, Cores = -1, Logical = -1;
    FWindowsPlatformMisc::QueryProcessorTopology(Groups, Nodes, Cores, Logical);
    EXPECT_GE(Logical, 1);
    EXPECT_GE(Cores, 1);
    EXPECT_LE(Cores, Logical);
    EXPECT_GE(Nodes, 1);
    EXPECT_EQ(Groups, (Logical + 63) / 64);
}
