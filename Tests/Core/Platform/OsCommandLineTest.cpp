/// \file The process's own command line: joining the argument list and reading it for this process.
#include "Core/Platform/OsCommandLine.h"

#include "Core/Platform/CommandLine.h"
#include "Core/Platform/PlatformText.h"

#include "Tests/Support/WindowsArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
FWideString Join(const std::vector<std::string>& Arguments)
{
    std::string Bytes;
    for (const std::string& Argument : Arguments)
        Bytes.append(Argument).push_back('\0');
    return FOsCommandLine::JoinArguments(Bytes.data(), static_cast<int32>(Bytes.size()));
}
} // namespace

TEST(OsCommandLine, JoinsArgumentsQuotingThoseWithWhiteSpaceOrQuotes)
{
    struct FCase
    {
        std::string Arguments;
        std::u16string Joined;
    };
    const FCase Cases[] = {
        {std::string("game\0-log\0", 10), u"game -log"},
        {std::string("/opt/my game/run\0-a b\0x\0", 24), u"\"/opt/my game/run\" \"-a b\" x"},
        {std::string("a\0\0b\0", 5), u"a \"\" b"},
        {std::string("tab\there\0", 9), u"\"tab\there\""},
        {std::string("caf\xc3\xa9\0", 6), u"caf\u00e9"},
        {std::string("noterm", 6), u"noterm"},
        // Only the value of a key=value argument is quoted, so the key stays visible to the key parsers.
        {std::string("-basedir=/games/with space\0", 27), u"-basedir=\"/games/with space\""},
        {std::string("UserDir=a b\0", 12), u"UserDir=\"a b\""},
        {std::string("-a b=c\0=x y\0k=\0", 15), u"\"-a b=c\" \"=x y\" k="},
        // A quote inside is written "", the backslashes before a quote doubled, others kept.
        {std::string("item=q\"x\0", 9), u"item=\"q\"\"x\""},
        {std::string("\"\0", 2), u"\"\"\"\""},
        {std::string("C:\\a\\b\0a b\\\0", 12), u"C:\\a\\b \"a b\\\\\""},
        {std::string("say \\\"hi\0", 9), u"\"say \\\\\"\"hi\""},
        {std::string("a\"b=c\0", 6), u"\"a\"\"b=c\""},
        {std::string(), u""},
    };
    for (const FCase& Case : Cases)
    {
        const FWideString Joined =
            FOsCommandLine::JoinArguments(Case.Arguments.data(), static_cast<int32>(Case.Arguments.size()));
        EXPECT_EQ(std::u16string(*Joined), Case.Joined);
    }
}

// The joined line read back by the Windows rules gives the arguments unchanged, and the switch parsers still find
// the keys that follow an argument with quotes or backslashes.
TEST(OsCommandLine, WindowsRulesReadTheArgumentsBackAndLaterKeysStayVisible)
{
    const std::vector<std::vector<std::string>> Lists = {
        {"game", "item=q\"x", "SDKConfigUrl=https://127.0.0.1:4433", "-log"},
        {"/opt/my game/run", "", "a b", "", "\"", "\"\"", "-nothreading"},
        {"x\\", "a b\\", "a\\\\ b", "\\\"", "say \\\"hi\\\" now", "k=v \\", "k=\"\"\"", "-log"},
        {"tab\there", "new\nline", "k=a\"b c\"d", "\"k=v\"", "-basedir=C:\\Games\\", "-log"},
    };
    for (const std::vector<std::string>& List : Lists)
    {
        const FWideString Joined = Join(List);
        std::vector<std::u16string> Expected;
        for (const std::string& Argument : List)
            Expected.emplace_back(*WideFromUtf8(Argument.data(), static_cast<int32>(Argument.size())));
        EXPECT_EQ(TavTest::SplitWindowsArguments(std::u16string(*Joined)), Expected) << List[1];
        EXPECT_TRUE(FTokenParse::HasSwitch(*Joined, List.back() == "-log" ? u"log" : u"nothreading")) << List[1];
    }
    FWideString Url;
    ASSERT_TRUE(FTokenParse::ReadValue(*Join(Lists[0]), u"SDKConfigUrl=", Url, false));
    EXPECT_EQ(Url, FWideString(u"https://127.0.0.1:4433"));
}

TEST(OsCommandLine, ReadsThisProcessAndFeedsTheSwitchParser)
{
    const std::u16string Line = FOsCommandLine::Get();
    EXPECT_NE(Line.find(u"tav_tests_Core"), std::u16string::npos);
    EXPECT_EQ(FOsCommandLine::Get(), FOsCommandLine::Get()) << "read once and kept";
    EXPECT_FALSE(FTokenParse::HasSwitch(FOsCommandLine::Get(), u"noexceptionhandler"));
}
