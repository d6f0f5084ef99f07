/// \file Tests of the base name of a path: leaf without extension, or the path without extension.
#include "Core/Platform/PathTool.h"

#include <gtest/gtest.h>

#include <string>

TEST(PathBaseName, CutsTheLastExtensionWithAndWithoutTheDirectory)
{
    struct FCase
    {
        const char16_t* Path;
        bool bRemoveDirectory;
        const char16_t* Expected;
    };
    const FCase Cases[] = {
        {u"Saved/Logs/Session.log", true, u"Session"},
        {u"C:\\Game\\archive.tar.gz", true, u"archive.tar"},
        {u"FArchive", true, u"FArchive"},
        {u"Saved/Logs/Session.log", false, u"Saved/Logs/Session"},
        {u"Saved.d/Logs/Session", false, u"Saved.d/Logs/Session"},
        {u"Saved.d\\Session", false, u"Saved.d\\Session"},
        {u"Saved.d/Session", true, u"Session"},
        {u"", true, u""},
    };
    for (const FCase& Case : Cases)
    {
        const FWideString Base = FPathTool::BaseName(FWideString(Case.Path), Case.bRemoveDirectory);
        EXPECT_EQ(std::u16string(*Base, size_t(Base.Len())), std::u16string(Case.Expected))
            << "case " << (&Case - Cases);
    }
    EXPECT_TRUE(FPathTool::BaseNameFromTemp(FWideString(u"a/b.c")) == FWideString(u"b"));
}
