/// \file The process's own command line: joining the argument list and reading it for this process.
#include "Core/Platform/OsCommandLine.h"

#include "Core/Platform/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

TEST(OsCommandLine, JoinsArgumentsQuotingThoseWithWhiteSpace)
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
        {std::string(), u""},
    };
    for (const FCase& Case : Cases)
    {
        const FWideString Joined =
            FOsCommandLine::JoinArguments(Case.Arguments.data(), static_cast<int32>(Case.Arguments.size()));
        EXPECT_EQ(std::u16string(*Joined), Case.Joined);
    }
}

TEST(OsCommandLine, ReadsThisProcessAndFeedsTheSwitchParser)
{
    const std::u16string Line = FOsCommandLine::Get();
    EXPECT_NE(Line.find(u"tav_tests_Core"), std::u16string::npos);
    EXPECT_EQ(FOsCommandLine::Get(), FOsCommandLine::Get()) << "read once and kept";
    EXPECT_FALSE(FTokenParse::HasSwitch(FOsCommandLine::Get(), u"noexceptionhandler"));
}
