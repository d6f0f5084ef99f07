/// \file The path algebra: leaf, parent, extension, absolute forms, collapsing, relative paths and containment.
#include "Core/Platform/PathTool.h"

#include "Tests/Support/ContainerPrinters.h"

#include <gtest/gtest.h>

namespace
{
FWideString W(const char16_t* Text)
{
    return FWideString(Text);
}
}

TEST(PathToolSplit, LeafParentAndExtension)
{
    struct FCase
    {
        const char16_t* Path;
        const char16_t* Leaf;
        const char16_t* Parent;
        const char16_t* Extension;
    };
    const FCase Cases[] = {
        {u"a/b.txt", u"b.txt", u"a", u"txt"},
        {u"b.txt", u"b.txt", u"", u"txt"},
        {u"a/b/", u"", u"a/b", u""},
        {u"a\\b", u"b", u"a", u""},
        {u"file", u"file", u"", u""},
        {u"dir.old/file.tar.gz", u"file.tar.gz", u"dir.old", u"gz"},
        {u"dir.old/file", u"file", u"dir.old", u""},
        {u"", u"", u"", u""},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(WideToPrintable(W(Case.Path)));
        EXPECT_EQ(FPathTool::LeafName(W(Case.Path)), W(Case.Leaf));
        EXPECT_EQ(FPathTool::LeafNameFromTemp(W(Case.Path)), W(Case.Leaf));
        EXPECT_EQ(FPathTool::ParentPath(W(Case.Path)), W(Case.Parent));
        EXPECT_EQ(FPathTool::ParentPathFromTemp(W(Case.Path)), W(Case.Parent));
        EXPECT_EQ(FPathTool::Extension(W(Case.Path)), W(Case.Extension));
    }
    EXPECT_EQ(FPathTool::Extension(W(u"dir.old/file.tar.gz"), true), W(u".gz"));
}

TEST(PathToolIsRelative, PosixDriveAndUncFormsAreAbsolute)
{
    EXPECT_FALSE(FPathTool::IsRelative(W(u"/home/user")));
    EXPECT_FALSE(FPathTool::IsRelative(W(u"C:/x")));
    EXPECT_FALSE(FPathTool::IsRelative(W(u"c:")));
    EXPECT_FALSE(FPathTool::IsRelative(W(u"\\\\server\\share")));
    EXPECT_TRUE(FPathTool::IsRelative(W(u"")));
    EXPECT_TRUE(FPathTool::IsRelative(W(u"a/b")));
    EXPECT_TRUE(FPathTool::IsRelative(W(u"1:/x")));
    EXPECT_TRUE(FPathTool::IsRelative(W(u"\\x")));
}

TEST(PathToolNormalizeDirectoryName, DropsOneTrailingSlashExceptAfterSlashOrColon)
{
    const std::pair<const char16_t*, const char16_t*> Cases[] = {
        {u"C:/", u"C:/"}, {u"//", u"//"}, {u"a\\b\\", u"a/b"}, {u"a/b", u"a/b"}, {u"/", u"/"}, {u"/x/", u"/x"},
    };
    for (const auto& [Input, Expected] : Cases)
    {
        FWideString Path = W(Input);
        FPathTool::NormalizeDirectoryName(Path);
        EXPECT_EQ(Path, W(Expected)) << WideToPrintable(W(Input));
    }
}

TEST(PathToolCollapse, RemovesClimbsAndRefusesToLeaveTheRoot)
{
    struct FCase
    {
        const char16_t* Input;
        bool bResult;
        const char16_t* Output;
    };
    const FCase Cases[] = {
        {u"a/b/../c", true, u"a/c"},
        {u"a/./b/../c", true, u"a/c"},
        {u"a/b/./../c", true, u"a/c"},
        {u"b/../c", true, u"/c"},
        {u"/home/u/game/../../x", true, u"/home/x"},
        {u"a/..b/c", true, u"a/..b/c"},
        {u"a/b/..", true, u"a"},
        {u"./a/./b", true, u"a/b"},
        {u"v1./x", true, u"v1./x"},
        {u"C:/../x", false, nullptr},
        {u"../x", false, nullptr},
        {u"/../x", false, nullptr},
        {u"a/../../x", false, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Path = W(Case.Input);
        EXPECT_EQ(FPathTool::CollapseRelativeDirectories(Path), Case.bResult) << WideToPrintable(W(Case.Input));
        if (Case.Output)
        {
            EXPECT_EQ(Path, W(Case.Output)) << WideToPrintable(W(Case.Input));
        }
    }
}

TEST(PathToolSlashes, DuplicateRunsCollapseFromTheFirstPair)
{
    FWideString Path = W(u"a/b//c///d");
    FPathTool::RemoveDuplicateSlashes(Path);
    EXPECT_EQ(Path, W(u"a/b/c/d"));
    Path = W(u"a/b");
    FPathTool::RemoveDuplicateSlashes(Path);
    EXPECT_EQ(Path, W(u"a/b"));
}

TEST(PathToolFullPath, JoinsRelativePathsToTheBaseOnly)
{
    EXPECT_EQ(FPathTool::ToFullPathFrom(W(u"C:/base/"), W(u"x/../y")), W(u"C:/base/y"));
    EXPECT_EQ(FPathTool::ToFullPathFrom(W(u"C:/base/"), W(u"D:\\abs\\z")), W(u"D:/abs/z"));
    EXPECT_EQ(FPathTool::ToFullPathFrom(W(u"/opt/game/"), W(u"/srv/data/../f")), W(u"/srv/f"));
    EXPECT_EQ(FPathTool::ToFullPathFrom(W(u"/opt/game"), W(u"")), W(u"/opt/game/"));
    EXPECT_EQ(FPathTool::ToFullPathFrom(W(u""), W(u"")), W(u"/"));
}

TEST(PathToolMakeRelativeTo, WalksUpFromTheDirectoryOfTheReference)
{
    struct FCase
    {
        const char16_t* Path;
        const char16_t* RelativeTo;
        bool bResult;
        const char16_t* Output;
    };
    const FCase Cases[] = {
        {u"C:/a/b/c.txt", u"C:/a/d/", true, u"../b/c.txt"},
        {u"C:/a/b/c.txt", u"D:/a/", false, u"C:/a/b/c.txt"},
        {u"c:/A/b/c.txt", u"C:/a/B/x.txt", true, u"c.txt"},
        {u"/home/u/x/y", u"/home/u/z/w/", true, u"../../x/y"},
        {u"/home/u", u"/home/u/", true, u""},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Path = W(Case.Path);
        EXPECT_EQ(FPathTool::MakeRelativeTo(Path, W(Case.RelativeTo)), Case.bResult) << WideToPrintable(W(Case.Path));
        EXPECT_EQ(Path, W(Case.Output)) << WideToPrintable(W(Case.Path));
    }
}

TEST(PathToolIsUnderDirectory, NeedsAWholeComponentMatch)
{
    EXPECT_FALSE(FPathTool::IsUnderDirectory(W(u"C:/a/bc"), W(u"C:/a/b")));
    EXPECT_TRUE(FPathTool::IsUnderDirectory(W(u"C:/a/b/c"), W(u"C:/A/B/")));
    EXPECT_TRUE(FPathTool::IsUnderDirectory(W(u"C:/a/b"), W(u"C:/a/b/")));
    EXPECT_TRUE(FPathTool::IsUnderDirectory(W(u"/srv/x/../y/z"), W(u"/srv/y")));
    EXPECT_FALSE(FPathTool::IsUnderDirectory(W(u"/srv/y/../z"), W(u"/srv/y")));
}

TEST(PathToolCombineMany, JoinsWithOneSlashAndAnEmptyPartEndsWithOne)
{
    const FWideString Three[] = {W(u"C:/x"), W(u"y"), W(u"z")};
    EXPECT_EQ(FPathTool::CombineMany(Three, 3), W(u"C:/x/y/z"));
    const FWideString WithEmpty[] = {W(u"C:/x"), W(u"")};
    EXPECT_EQ(FPathTool::CombineMany(WithEmpty, 2), W(u"C:/x/"));
    const FWideString Slashed[] = {W(u"/a/"), W(u"b\\"), W(u"c")};
    EXPECT_EQ(FPathTool::CombineMany(Slashed, 3), W(u"/a/b\\c"));
    EXPECT_EQ(FPathTool::CombineMany(nullptr, 0), W(u""));
}
