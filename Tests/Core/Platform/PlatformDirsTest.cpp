/// \file The log file name rule: LOG= names a file in the log directory, ABSLOG= stands alone, others fall back.
#include "Core/Platform/PlatformDirs.h"

#include "Tests/Support/ContainerPrinters.h"

#include <gtest/gtest.h>

#include <string>

TEST(LogFilename, ChoosesTheRequestedNameOnlyForLogAndTextFiles)
{
    const FWideString Directory(u"../Saved/Logs/");
    struct FCase
    {
        const char16_t* CommandLine;
        const char16_t* Expected;
    };
    const FCase Cases[] = {
        {u"-LOG=my.txt", u"../Saved/Logs/my.txt"},
        {u"-log=My.LOG -ABSLOG=C:/x/y.log", u"../Saved/Logs/My.LOG"},
        {u"-ABSLOG=C:/x/y.log", u"C:/x/y.log"},
        {u"-ABSLOG=/var/log/game.txt", u"/var/log/game.txt"},
        {u"-LOG=my.dat", u"../Saved/Logs/DEVERU.log"},
        {u"-ABSLOG=C:/x/y.dat", u"DEVERU.log"},
        {u"-LOG=\"name with space.log\"", u"../Saved/Logs/name with space.log"},
        {u"-XLOG=a.log", u"../Saved/Logs/DEVERU.log"},
        {u"", u"../Saved/Logs/DEVERU.log"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(FPlatformDirs::LogFilenameFor(Directory, Case.CommandLine), FWideString(Case.Expected))
            << WideToPrintable(FWideString(Case.CommandLine));

    // A name that would not fit the 1024-unit room gives way to the default.
    const std::u16string Long = u"-LOG=" + std::u16string(1100, u'a') + u".log";
    EXPECT_EQ(FPlatformDirs::LogFilenameFor(Directory, Long.c_str()), FWideString(u"../Saved/Logs/DEVERU.log"));
}
