/// \file The base directory from a -basedir= argument and standard paths under it, each in a re-started process
/// given the real arguments.
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/OsCommandLine.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformProcess.h"

#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/SelfProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
struct FBaseCase
{
    const char* Argument;
    const char16_t* Base;
    const char16_t* Root;
    // Paths given to ToStandardPath and what they become.
    std::pair<const char16_t*, const char16_t*> Paths[3];
};

const FBaseCase Cases[] = {
    // A blank in the value, and a base three folders deep: the root is "/", and only the leading "/" is replaced.
    {"-basedir=/games/with space/Title",
     u"/games/with space/Title/",
     u"/",
     {{u"/Engine/x.txt", u"../../../Engine/x.txt"},
      {u"/games/with space/Title/a//b", u"../../../games/with space/Title/a/b"},
      {u"relative/y", u"../../../games/with space/Title/relative/y"}}},
    // On Linux the root compares exactly: /games is another folder than /Games.
    {"-basedir=/Games/Deep/Title/Bin/",
     u"/Games/Deep/Title/Bin/",
     u"/Games/",
     {{u"/Games/x/y.txt", u"../../../x/y.txt"},
      {u"/games/x/y.txt", u"/games/x/y.txt"},
      {u"/Games/Games/z", u"../../../Games/z"}}},
    // With a drive letter the root still compares without regard to case.
    {"-basedir=C:\\Games\\A\\B\\C",
     u"C:/Games/A/B/C/",
     u"C:/Games/",
     {{u"c:\\games\\x.txt", u"../../../x.txt"},
      {u"D:/Games/x.txt", u"D:/Games/x.txt"},
      {u"C:/Other/x", u"C:/Other/x"}}},
};
} // namespace

TEST(BaseDirectoryArgument, ValueWithABlankGivesTheBaseAndStandardPathsReplaceTheLeadingRoot)
{
    const char* Which = getenv("TAV_BASEDIR_CASE");
    if (!Which)
    {
        for (size_t Index = 0; Index < std::size(Cases); ++Index)
            EXPECT_EQ(TavTest::RunOwnTest(
                          "BaseDirectoryArgument.ValueWithABlankGivesTheBaseAndStandardPathsReplaceTheLeadingRoot",
                          {Cases[Index].Argument}, {"TAV_BASEDIR_CASE=" + std::to_string(Index)}),
                      0)
                << Cases[Index].Argument;
        return;
    }
    const FBaseCase& Case = Cases[std::atoi(Which)];
    ASSERT_TRUE(TavTest::HasOwnArgument(Case.Argument));
    FProcessCommandLine::Set(u"");
    EXPECT_EQ(FWideString(FPlatformProcess::GetBaseDirectory()), FWideString(Case.Base))
        << WideToPrintable(FWideString(FOsCommandLine::Get()));
    EXPECT_EQ(FPlatformDirs::RootDir(), FWideString(Case.Root));
    EXPECT_EQ(FPathTool::RootRelativeToBase(), FWideString(u"../../../"));
    for (const auto& [Path, Standard] : Case.Paths)
    {
        FWideString Text(Path);
        FPathTool::ToStandardPath(Text);
        EXPECT_EQ(Text, FWideString(Standard)) << WideToPrintable(FWideString(Path));
    }
}
