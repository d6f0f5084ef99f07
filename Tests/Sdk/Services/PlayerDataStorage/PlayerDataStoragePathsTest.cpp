/// \file The local layout of player data storage: path joining, the refusals that keep every path inside the
/// cache tree, and the redacted directory form.
#include "Sdk/Services/PlayerDataStorage/PlayerDataStoragePaths.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vell::Tarnwick;

namespace
{
std::u16string Local(const char16_t* Cache, bool bScratch, const char16_t* Sandbox, const char16_t* User,
                     const char16_t* Name)
{
    return std::u16string(*BuildPlayerDataStorageLocalPath(Cache, bScratch, Sandbox, User, Name));
}
} // namespace

TEST(PlayerDataStoragePaths, LayoutAndJoining)
{
    EXPECT_EQ(Local(u"/c", false, u"S", u"U", u"N"), u"/c/datastorage/S/U/N");
    EXPECT_EQ(Local(u"/c", true, u"S", u"U", u"N"), u"/c/datastorage/scratch/S/U/N");
    EXPECT_EQ(Local(u"/c/", false, u"S", u"U", u"saves/first.sav"), u"/c/datastorage/S/U/saves/first.sav");
    EXPECT_EQ(Local(u"C:\\Cache\\", false, u"S", u"U", u"N"), u"C:\\Cache\\datastorage/S/U/N");
    EXPECT_EQ(Local(u"/c", false, u"S", u"U", u""), u"/c/datastorage/S/U/") << "the user's directory";
    EXPECT_EQ(Local(u"/c", true, u"S", u"U", u""), u"/c/datastorage/scratch/S/U/");
    EXPECT_NE(Local(u"/c", false, u"S", u"U1", u"N"), Local(u"/c", false, u"S", u"U2", u"N"));
    EXPECT_NE(Local(u"/c", false, u"S1", u"U", u"N"), Local(u"/c", false, u"S2", u"U", u"N"));
    EXPECT_EQ(std::u16string(*GetPlayerDataStorageCacheRoot(u"/c/")), u"/c/datastorage");
    EXPECT_EQ(std::u16string(*GetPlayerDataStorageScratchRoot(u"/c")), u"/c/datastorage/scratch");
}

TEST(PlayerDataStoragePaths, PartsThatWouldLeaveTheTreeGiveNoPath)
{
    const struct
    {
        const char16_t* Sandbox;
        const char16_t* User;
        const char16_t* Name;
    } Refused[] = {
        {u"", u"U", u"N"},       {u"..", u"U", u"N"},       {u"a/b", u"U", u"N"},  {u"S", u".", u"N"},
        {u"S", u"a\\b", u"N"},   {u"S", u"", u"N"},         {u"S", u"U", u"../N"}, {u"S", u"U", u"a/../../N"},
        {u"S", u"U", u"/etc/x"}, {u"S", u"U", u"a\\..\\b"}, {u"S", u"U", u"a/.."}, {u"S", u"U", u"./N"},
    };
    for (const auto& Case : Refused)
    {
        EXPECT_EQ(Local(u"/c", false, Case.Sandbox, Case.User, Case.Name), u"");
        EXPECT_EQ(Local(u"/c", true, Case.Sandbox, Case.User, Case.Name), u"");
    }
    std::u16string WithNul = u"a";
    WithNul.push_back(u'\0');
    WithNul += u"b";
    EXPECT_EQ(std::u16string(*BuildPlayerDataStorageLocalPath(u"/c", false, u"S", u"U",
                                                              FWideString(int32(WithNul.size()), WithNul.data()))),
              u"");
    EXPECT_EQ(Local(u"/c", false, u"S", u"U", u"a..b/c.d"), u"/c/datastorage/S/U/a..b/c.d");
}

TEST(PlayerDataStoragePaths, RedactedDirectories)
{
    EXPECT_EQ(std::u16string(*RedactDirectory(u"D:/Games/MyGame/Cache")), u"D:/...che");
    EXPECT_EQ(std::u16string(*RedactDirectory(u"C:/x")), u"C...x");
    EXPECT_EQ(std::u16string(*RedactDirectory(u"")), u"...");
    EXPECT_EQ(std::u16string(*RedactDirectory(u"12345678")), u"1...8");
    EXPECT_EQ(std::u16string(*RedactDirectory(u"123456789")), u"123...789");
}
