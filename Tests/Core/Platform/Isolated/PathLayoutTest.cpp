/// \file The directory layout, saved-directory suffixes and localization defaults under one stored command line.
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformHooks.h"
#include "Core/Platform/PlatformProcess.h"

#include "Core/LogOutput/LogRedirector.h"
#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Pins down how the base directory, the stored command line and the configuration reader shape the
// engine, project, user, saved and localization paths. Several results are kept for the life of
// the process once they are computed, so the order of the tests matters. The first stores its
// command line before it asks for any path, and the localization defaults are checked before the
// test that replaces the tooltip folders for good.
TavTest::FLogCaptureDevice Device(true);

FWideString W(const char16_t* Text)
{
    return FWideString(Text);
}
} // namespace

TEST(PathLayout, UserDirOverrideAndSuffixShapeTheProjectDirectories)
{
    FLogRedirector::Get().AddDevice(&Device);
    // Has to come before the first path query. The dot is dropped from Dev.1, which gives
    // Saved_Dev1, while the quoted engine suffix holds nothing but dots and slashes.
    FProcessCommandLine::Set(u"game -UserDir=Custom -saveddirsuffix=Dev.1 -enginesaveddirsuffix=\"..//\"");

    EXPECT_EQ(FPathTool::EngineDir(), W(u"../../../Engine/"));
    // Told at Log, not as a Warning: no Linux game has the folder.
    int32 Told = 0;
    // Each comparison adds 0 or 1, so a line counts only if both its text and its verbosity match.
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        Told += Line.Text == u"Failed to determine engine directory: Defaulting to ../../../Engine/" &&
                Line.Verbosity == uint8(EVerbosity::Log);
    EXPECT_EQ(Told, 1) << "no Engine/Binaries next to the test binary";

    const FWideString Project = W(u"../../../Engine/Programs/DEVERU/");
    EXPECT_EQ(FPathTool::ProjectDir(), Project);
    EXPECT_EQ(FPathTool::ProjectConfigDir(), Project + u"Config/");
    EXPECT_EQ(FPathTool::ProjectContentDir(), Project + u"Content/");
    // The relative value of -UserDir is placed under the project directory and gains a trailing
    // slash; the saved, config and log folders then follow it.
    EXPECT_EQ(FPathTool::UserDirOverride(), Project + u"Custom/");
    EXPECT_TRUE(FPathTool::ShouldSaveToUserDir());
    EXPECT_EQ(FPathTool::ProjectUserDir(), Project + u"Custom/");
    EXPECT_EQ(FPathTool::ProjectSavedDir(), Project + u"Custom/Saved_Dev1/");
    EXPECT_EQ(FPathTool::GeneratedConfigDir(), Project + u"Custom/Saved_Dev1/Config/");
    EXPECT_EQ(FPathTool::ProjectLogDir(), Project + u"Custom/Saved_Dev1/Logs/");
    EXPECT_EQ(FPlatformDirs::AbsoluteLogFilename(), Project + u"Custom/Saved_Dev1/Logs/DEVERU.log");

    // The engine's user folder hangs off the platform's user directory, so -UserDir does not move
    // it.
    const FWideString EngineUser = FPlatformProcess::GetUserDirectory() + u"AmbralEngine/4.28/";
    EXPECT_EQ(FPathTool::EngineUserDir(), EngineUser);
    // A suffix of only refused characters adds nothing.
    EXPECT_EQ(FPathTool::EngineSavedDir(), EngineUser + u"Saved/");

    // Cached: a later command line changes nothing.
    FProcessCommandLine::Set(u"game -saveddirsuffix=Other");
    EXPECT_EQ(FPathTool::ProjectSavedDir(), Project + u"Custom/Saved_Dev1/");
    // This helper reads the command line stored now, hence Other, although the cached project
    // folder above still says Dev1. A switch that is absent gives plain Saved/ without an
    // underscore.
    EXPECT_EQ(FPathTool::SavedDirWithSuffix(W(u"x/"), u"-saveddirsuffix="), W(u"x/Saved_Other/"));
    EXPECT_EQ(FPathTool::SavedDirWithSuffix(W(u"x/"), u"-absent="), W(u"x/Saved/"));
    FLogRedirector::Get().RemoveDevice(&Device);
}

TEST(PathLayout, LocalizationPathsKeepTheirDefaultsWhileConfigurationIsNotReady)
{
    // The second round would find two entries if a call appended the default to a list that
    // already had it.
    for (int Round = 0; Round < 2; ++Round)
    {
        const TArray<FWideString> Engine = FPathTool::EngineLocalizationPaths();
        ASSERT_EQ(Engine.Num(), 1) << "the default is added once";
        EXPECT_EQ(Engine[0], W(u"../../../Engine/Content/Localization/Engine"));
        const TArray<FWideString> Names = FPathTool::PropertyNameLocalizationPaths();
        ASSERT_EQ(Names.Num(), 1);
        EXPECT_EQ(Names[0], W(u"../../../Engine/Content/Localization/PropertyNames"));
        EXPECT_EQ(FPathTool::EditorLocalizationPaths().Num(), 1);
        const TArray<FWideString> ToolTips = FPathTool::ToolTipLocalizationPaths();
        ASSERT_EQ(ToolTips.Num(), 1);
        EXPECT_EQ(ToolTips[0], W(u"../../../Engine/Content/Localization/ToolTips"));
        EXPECT_EQ(FPathTool::GameLocalizationPaths().Num(), 0);
    }
}

TEST(PathLayout, ToolTipFoldersAreReplacedOnceWhenTheConfigurationIsReady)
{
    FLogRedirector::Get().AddDevice(&Device);
    // Drops lines left over from an earlier test so that they cannot enter the count below.
    Device.TakeTexts();
    // A ready configuration without the key's values.
    SetConfigArrayReader(
        [](const char16_t*, const char16_t*, TArray<FWideString>& Out)
        {
            // True with an empty array says that the configuration is ready but has no entries,
            // unlike the state without a reader, in which the default folder stays.
            Out = TArray<FWideString>();
            return true;
        });
    EXPECT_EQ(FPathTool::ToolTipLocalizationPaths().Num(), 0);
    EXPECT_EQ(FPathTool::ToolTipLocalizationPaths().Num(), 0);
    int32 Warnings = 0;
    for (const std::u16string& Line : Device.TakeTexts())
        Warnings += Line == u"No paths for tooltips localization data were specifed in the editor configuration.";
    EXPECT_EQ(Warnings, 1) << "read once";
    // Taking the reader away does not bring the default folder back: the empty list from the first
    // read remains.
    SetConfigArrayReader(nullptr);
    EXPECT_EQ(FPathTool::ToolTipLocalizationPaths().Num(), 0) << "kept after the first read";
    FLogRedirector::Get().RemoveDevice(&Device);
}

TEST(PathLayout, RootIsTheThirdAncestorOfTheBaseAndStandardPathsAreRootRelative)
{
    const FWideString Base(FPlatformProcess::GetBaseDirectory());
    const FWideString Root = FPlatformDirs::RootDir();
    ASSERT_FALSE(Root.IsEmpty());
    EXPECT_EQ(Root[Root.Len() - 1], u'/');
    // Establishes that Root is a proper prefix of Base before the pointer arithmetic below, which
    // would otherwise step outside the text.
    ASSERT_TRUE(Base.Len() > Root.Len() && FWideString(Root.Len(), *Base) == Root) << WideToPrintable(Base);
    TArray<FWideString> Below;
    // With a root of /a/ and a base of /a/b/c/d/ the remainder is b/c/d/, which splits into three
    // names; the trailing slash adds no empty fourth.
    FWideString(Base.Len() - Root.Len(), *Base + Root.Len()).SplitToArray(Below, u"/");
    EXPECT_EQ(Below.Num(), 3);
    EXPECT_EQ(FPathTool::ToFullPath(W(u"../../../")), Root);
    EXPECT_EQ(FPathTool::RootRelativeToBase(), W(u"../../../"));

    FWideString Inside = Root + u"Engine/x.txt";
    FPathTool::ToStandardPath(Inside);
    EXPECT_EQ(Inside, W(u"../../../Engine/x.txt"));
    // A path that is not under the root comes back unchanged, backslashes included.
    FWideString Outside = W(u"D:\\elsewhere\\x.txt");
    FPathTool::ToStandardPath(Outside);
    EXPECT_EQ(Outside, W(u"D:\\elsewhere\\x.txt"));
}
