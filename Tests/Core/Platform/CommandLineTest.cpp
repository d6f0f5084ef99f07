/// \file Switch, value, token, hex and logical-line parsing over wide text.
#include "Core/Platform/CommandLine.h"

#include "Core/Containers/WideString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::u16string Repeat(char16_t Char, size_t Count)
{
    return std::u16string(Count, Char);
}
} // namespace

// A switch starts with one '-' or '/' that stands at the start of the text or after white space,
// and its name must be followed by white space or the end. In "--nothreading" the second dash
// follows a dash, so it does not count. Case is ignored, and text inside quotes is skipped.
TEST(TokenParseHasSwitch, MatchesOnlyStandaloneDashedSwitchesOutsideQuotes)
{
    struct FCase
    {
        const char16_t* Stream;
        const char16_t* Name;
        bool bExpected;
    };
    const FCase Cases[] = {
        {u"-a -NoThreading", u"nothreading", true},
        {u"/nothreading", u"nothreading", true},
        {u"-nothreading", u"nothreading", true},
        {u"-nothreading -b", u"nothreading", true},
        {u"x\t-nothreading\n", u"nothreading", true},
        {u"x-nothreading", u"nothreading", false},
        {u"-nothreadingx", u"nothreading", false},
        {u"\"-nothreading\"", u"nothreading", false},
        {u"\"a -nothreading\" b", u"nothreading", false},
        {u"--nothreading", u"nothreading", false},
        {u"nothreading", u"nothreading", false},
        {u"", u"nothreading", false},
        // A first candidate that fails must not hide a later good one.
        {u"-nothreadingx -nothreading", u"nothreading", true},
        {u"\"q\" -Unattended", u"unattended", true},
        {u"-PostForkThreading", u"PostForkThreading", true},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(FTokenParse::HasSwitch(Case.Stream, Case.Name), Case.bExpected)
            << std::string(Case.Stream, Case.Stream + std::char_traits<char16_t>::length(Case.Stream)).c_str();
    EXPECT_FALSE(FTokenParse::HasSwitch(nullptr, u"x"));
}

// The match text must begin a word, optionally after a dash, so "LOG=" is not found inside
// "-ABSLOG=x", but the search goes on to a later "-log=y". White space after the match is skipped
// before the value starts.
TEST(TokenParseFindValue, ReadsQuotedAndPlainValuesWithTheirCuts)
{
    struct FCase
    {
        const char16_t* Stream;
        const char16_t* Match;
        bool bStopOnSeparator;
        bool bFound;
        const char16_t* Expected;
    };
    // The separator flag ends a plain value at ',' or ')'. A quoted value ignores it and runs to
    // the closing quote. "X=" with nothing behind it counts as found, with an empty value, which
    // differs from not found.
    const FCase Cases[] = {
        {u"-log=a.txt,b", u"LOG=", true, true, u"a.txt"},
        {u"-log=a.txt,b", u"LOG=", false, true, u"a.txt,b"},
        {u"f(LOG=x) y", u"LOG=", true, true, u"x"},
        {u"X=\"a b\" c", u"X=", true, true, u"a b"},
        {u"X=\"a,b)\" c", u"X=", true, true, u"a,b)"},
        {u"X=   v", u"X=", true, true, u"v"},
        {u"X=\t\r\nv\tw", u"X=", true, true, u"v"},
        {u"X=", u"X=", true, true, u""},
        {u"AX=1", u"X=", true, false, nullptr},
        {u"-ABSLOG=x", u"LOG=", true, false, nullptr},
        {u"\"-LOG=x\"", u"LOG=", true, false, nullptr},
        {u"-ABSLOG=x -log=y", u"LOG=", true, true, u"y"},
        {u"userdir=C:/p", u"UserDir=", true, true, u"C:/p"},
    };
    for (const FCase& Case : Cases)
    {
        // Prefilled, because a failed search must leave the output as it was.
        char16_t Output[260] = u"unchanged";
        EXPECT_EQ(FTokenParse::FindValue(Case.Stream, Case.Match, Output, 260, Case.bStopOnSeparator), Case.bFound);
        EXPECT_EQ(std::u16string(Output), std::u16string(Case.bFound ? Case.Expected : u"unchanged"));
    }
}

// The size includes the terminator: with 4 units, three are copied and the fourth is the
// terminator. A value that is cut still counts as found. The '#' behind it shows that nothing was
// written past the limit.
TEST(TokenParseFindValue, NeverWritesPastItsBuffer)
{
    char16_t Output[8];
    for (char16_t& Unit : Output)
        Unit = u'#';
    ASSERT_TRUE(FTokenParse::FindValue(u"K=0123456789", u"K=", Output, 4, false));
    EXPECT_EQ(std::u16string(Output), u"012");
    EXPECT_EQ(Output[4], u'#');

    ASSERT_TRUE(FTokenParse::FindValue(u"K=\"0123456789\"", u"K=", Output, 4, false));
    EXPECT_EQ(std::u16string(Output), u"012");
    EXPECT_EQ(Output[4], u'#');

    EXPECT_FALSE(FTokenParse::FindValue(u"K=1", nullptr, Output, 4, false));
    EXPECT_FALSE(FTokenParse::FindValue(u"K=1", u"K=", Output, 0, false));
}

// The stream pointer is passed by reference and moves past the token, so repeated calls walk the
// text. A token that opens with a quote loses its quotes; quotes further in are kept.
TEST(TokenParseReadTokenToBuffer, ReadsQuotedAndPlainTokensAndAdvances)
{
    char16_t Output[FTokenParse::TokenBufferUnits];
    const char16_t* Stream = u"  \"abc\" rest";
    ASSERT_TRUE(FTokenParse::ReadTokenToBuffer(Stream, Output));
    EXPECT_EQ(std::u16string(Output), u"abc");
    EXPECT_EQ(std::u16string(Stream), u" rest");

    Stream = u"a\"b c\"d e";
    ASSERT_TRUE(FTokenParse::ReadTokenToBuffer(Stream, Output));
    EXPECT_EQ(std::u16string(Output), u"a\"b c\"d") << "embedded quotes are kept and protect the blank";
    EXPECT_EQ(std::u16string(Stream), u" e");

    // With only blanks left the buffer is not touched, unlike ReadToken, which clears its output
    // first.
    Stream = u"   ";
    Output[0] = u'z';
    EXPECT_FALSE(FTokenParse::ReadTokenToBuffer(Stream, Output));
    EXPECT_EQ(Output[0], u'z');
}

// The buffer keeps 1023 units and a terminator, yet the two kinds of token leave the pointer in
// different places. After an overlong quoted token the next read would begin inside the quoted
// text, while after a plain one it begins at the following blank.
TEST(TokenParseReadTokenToBuffer, LongTokensKeepTheirFirst1023Units)
{
    char16_t Output[FTokenParse::TokenBufferUnits];
    const std::u16string Plain = Repeat(u'p', 2000) + u" next";
    const char16_t* Stream = Plain.c_str();
    ASSERT_TRUE(FTokenParse::ReadTokenToBuffer(Stream, Output));
    EXPECT_EQ(std::u16string(Output), Repeat(u'p', 1023));
    EXPECT_EQ(std::u16string(Stream), u" next") << "the pointer moves past the whole plain token";

    const std::u16string Quoted = u"\"" + Repeat(u'q', 2000) + u"\"";
    Stream = Quoted.c_str();
    ASSERT_TRUE(FTokenParse::ReadTokenToBuffer(Stream, Output));
    EXPECT_EQ(std::u16string(Output), Repeat(u'q', 1023));
    EXPECT_EQ(Stream, Quoted.c_str() + 1 + 1023) << "a quoted token stops at the first unit not copied";
}

// Each unit shifts the value left by four bits, even one that is not a hex digit and adds nothing:
// "1g" gives 1, then 16. With nine digits the first is shifted out of the 32 bits.
TEST(TokenParseParseHex, ShiftsForEveryUnitAndKeepsLow32Bits)
{
    EXPECT_EQ(FTokenParse::ParseHex(u"1g"), 16u);
    EXPECT_EQ(FTokenParse::ParseHex(u""), 0u);
    EXPECT_EQ(FTokenParse::ParseHex(nullptr), 0u);
    EXPECT_EQ(FTokenParse::ParseHex(u"DeadBeef"), 0xDEADBEEFu);
    EXPECT_EQ(FTokenParse::ParseHex(u"123456789"), 0x23456789u);
}

// The separator cut is on by default, so "x.txt,y" yields "x.txt". A match followed only by blanks
// succeeds with an empty string, while a missing one leaves the output alone.
TEST(TokenParseReadValue, CopiesTheValueAndLeavesTheOutputAloneWhenMissing)
{
    FWideString Output(u"keep");
    EXPECT_FALSE(FTokenParse::ReadValue(u"-a -b", u"LOG=", Output));
    EXPECT_EQ(Output, u"keep");
    ASSERT_TRUE(FTokenParse::ReadValue(u"-a LOG=x.txt,y", u"LOG=", Output));
    EXPECT_EQ(Output, u"x.txt");
    ASSERT_TRUE(FTokenParse::ReadValue(u"-a LOG= ", u"LOG=", Output));
    EXPECT_TRUE(Output.IsEmpty());

    // Longer than the inline scratch area: the value comes through whole.
    const std::u16string Long = u"K=" + Repeat(u'v', 6000);
    ASSERT_TRUE(FTokenParse::ReadValue(Long.c_str(), u"K=", Output, false));
    EXPECT_EQ(Output.Len(), 6000);
}

// With escapes on, \" inside a quoted token gives a plain quote and does not end it. With escapes
// off the backslash is an ordinary character, so the token ends at that quote and the rest is left
// in the stream.
TEST(TokenParseReadToken, EscapesApplyInsideQuotes)
{
    struct FCase
    {
        const char16_t* Stream;
        bool bUseEscapes;
        const char16_t* Token;
        const char16_t* Rest;
    };
    // When the token does not begin with a quote, an escaped quote still protects the blanks but
    // is copied as written, backslash included. A missing closing quote ends the token at the end
    // of the text and still succeeds.
    const FCase Cases[] = {
        {u"\"a\\\"b\"", true, u"a\"b", u""},
        {u"\"a\\\"b\"", false, u"a\\", u"b\""},
        {u"  plain next", false, u"plain", u" next"},
        {u"k=\"a b\" next", false, u"k=\"a b\"", u" next"},
        {u"k=\"a\\\"b\" next", true, u"k=\"a\\\"b\"", u" next"},
        {u"\"unterminated", true, u"unterminated", u""},
    };
    for (const FCase& Case : Cases)
    {
        const char16_t* Stream = Case.Stream;
        FWideString Token(u"old");
        EXPECT_TRUE(FTokenParse::ReadToken(Stream, Token, Case.bUseEscapes));
        EXPECT_EQ(Token, Case.Token);
        EXPECT_EQ(std::u16string(Stream), std::u16string(Case.Rest));
    }
    const char16_t* Blank = u"   ";
    FWideString Token(u"old");
    EXPECT_FALSE(FTokenParse::ReadToken(Blank, Token, true));
    EXPECT_TRUE(Token.IsEmpty()) << "ReadToken clears its output first";
}

// One call returns one logical line and the number of physical lines it used up, so a caller can
// keep a correct line number while several lines are joined or one is split.
TEST(TokenParseReadLogicalLine, SplitsLinesWithBracesCommentsContinuationsAndBars)
{
    struct FCase
    {
        const char16_t* Stream;
        std::vector<std::u16string> Lines;
        std::vector<int32_t> Counts;
    };
    // A bar ends a logical line without a newline, so it counts 0. "\r\n" and "\n\r" count as one
    // break, and blank lines after a line are consumed and counted with it, hence 2 for "c=3".
    // Braces are dropped and a break inside them becomes a blank; a '}' with no opener stays. A
    // continuation also leaves a blank, giving two in "long  line". Bars and "//" inside quotes
    // are plain text.
    const FCase Cases[] = {
        {u"a=1|b=2", {u"a=1", u"b=2"}, {0, 1}},
        {u"k={1\n2}", {u"k=1 2"}, {2}},
        {u"a // c\nb", {u"a ", u"b"}, {1, 1}},
        {u"a=1\r\nb=2\n\rc=3\n\nd", {u"a=1", u"b=2", u"c=3", u"d"}, {1, 1, 2, 1}},
        {u"long \\\r\nline", {u"long  line"}, {2}},
        {u"s=\"x|y // z\"", {u"s=\"x|y // z\""}, {1}},
        {u"q=\"a\\\"b\"|n", {u"q=\"a\\\"b\"", u"n"}, {0, 1}},
        {u"}x{y}", {u"}xy"}, {1}},
        {u"\n\nafter", {u"", u"after"}, {2, 1}},
    };
    for (const FCase& Case : Cases)
    {
        const char16_t* Stream = Case.Stream;
        FWideString Line;
        int32_t Count = -1;
        for (size_t Index = 0; Index < Case.Lines.size(); ++Index)
        {
            ASSERT_TRUE(FTokenParse::ReadLogicalLine(Stream, Line, Count)) << Index;
            EXPECT_EQ(std::u16string(*Line), Case.Lines[Index]) << Index;
            EXPECT_EQ(Count, Case.Counts[Index]) << Index;
        }
        // The stream must now be used up, which also shows that the counts above covered the whole
        // text.
        EXPECT_FALSE(FTokenParse::ReadLogicalLine(Stream, Line, Count));
    }
    const char16_t* Empty = u"";
    FWideString Line(u"old");
    int32_t Count = 5;
    // On an empty stream both outputs are reset, so values from an earlier line cannot be mistaken
    // for a new one.
    EXPECT_FALSE(FTokenParse::ReadLogicalLine(Empty, Line, Count));
    EXPECT_TRUE(Line.IsEmpty());
    EXPECT_EQ(Count, 0);
}

// The scheme is the text before the first colon and may contain '-', '.' and '+'.
TEST(TokenParseReadSchemeName, TakesTheLeadingSchemeBeforeAColon)
{
    FWideString Scheme(u"untouched");
    ASSERT_TRUE(FTokenParse::ReadSchemeName(u"my-scheme.1:rest", Scheme));
    EXPECT_EQ(Scheme, u"my-scheme.1");
    ASSERT_TRUE(FTokenParse::ReadSchemeName(u"a+b:", Scheme));
    EXPECT_EQ(Scheme, u"a+b");
    // Refused in turn for an empty scheme, a comma in it, a missing colon and empty text; in each
    // case the output keeps its old value.
    for (const char16_t* Bad : {u":rest", u"a,b:rest", u"ab", u""})
    {
        FWideString Kept(u"untouched");
        EXPECT_FALSE(FTokenParse::ReadSchemeName(Bad, Kept));
        EXPECT_EQ(Kept, u"untouched");
    }
}
