/// \file Tests of the FWideString utilities and the free caseless search and wildcard match.
#include "Core/Text/StringUtilities.h"

#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<FWideString> Parts(const TArray<FWideString>& Array)
{
    return std::vector<FWideString>(Array.begin(), Array.end());
}

std::vector<FWideString> List(std::initializer_list<const char16_t*> Items)
{
    std::vector<FWideString> Out;
    for (const char16_t* Item : Items)
        Out.emplace_back(Item);
    return Out;
}
} // namespace

TEST(StringSuffix, EndsWithExactAndCaseless)
{
    const FWideString Name(u"config.JSON");
    EXPECT_TRUE(Name.EndsWith(FWideString(u".JSON")));
    EXPECT_FALSE(Name.EndsWith(FWideString(u".json")));
    EXPECT_TRUE(Name.EndsWith(FWideString(u".json"), ESearchCase::IgnoreCase));
    EXPECT_TRUE(Name.EndsWith(Name));
    EXPECT_FALSE(Name.EndsWith(FWideString(u"xconfig.JSON")));
    EXPECT_FALSE(Name.EndsWith(FWideString()));
    EXPECT_FALSE(FWideString().EndsWith(FWideString()));
    EXPECT_FALSE(FWideString(u"\u00c9").EndsWith(FWideString(u"\u00e9"), ESearchCase::IgnoreCase));
}

TEST(StringCase, TemporaryHandsItsStorageOn)
{
    FWideString Source(u"Mixed-\u00e9-Case");
    const char16_t* Storage = *Source;
    FWideString Upper = std::move(Source).ToUpperAscii();
    EXPECT_EQ(Upper, FWideString(u"MIXED-\u00e9-CASE"));
    EXPECT_EQ(*Upper, Storage);
    EXPECT_TRUE(Source.IsEmpty());
    const FWideString Kept(u"AbC");
    EXPECT_EQ(Kept.ToLowerAscii(), FWideString(u"abc"));
    EXPECT_EQ(Kept, FWideString(u"AbC"));
}

TEST(StringPath, AppendPathJoinsWithOneSlash)
{
    struct FCase
    {
        const char16_t* Base;
        const char16_t* Part;
        const char16_t* Expected;
    };
    const FCase Cases[] = {
        {u"dir", u"file", u"dir/file"},
        {u"dir/", u"file", u"dir/file"},
        {u"dir\\", u"file", u"dir\\file"},
        {u"", u"file", u"file"},
        {u"dir", u"", u"dir/"},
        {u"dir/", u"", u"dir/"},
        {u"", u"", u""},
        {u"a", u"\\b", u"a/\\b"},
        {u"a/", u"/b", u"a//b"},
        {u"a", u"/b", u"a/b"},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Path(Case.Base);
        Path.AppendPath(Case.Part, WideTextLength(Case.Part));
        EXPECT_EQ(Path, FWideString(Case.Expected)) << WideToPrintable(FWideString(Case.Base));
    }
    // The joined text is reserved once.
    FWideString Path(u"some/dir");
    TavTest::FAllocationDelta Delta;
    Path.AppendPath(u"file.txt", 8);
    EXPECT_EQ(Delta.Requests(), 1);
    EXPECT_EQ(Path.GetCharArray().Max(), 18);
}

TEST(StringTrim, TrimsUnicodeSpaceAndKeepsTheTerminator)
{
    FWideString Text(u" \t\u00a0value x\r\n\u3000");
    FWideString Leading(Text);
    Leading.TrimLeadingWhitespace();
    EXPECT_EQ(Leading, FWideString(u"value x\r\n\u3000"));
    FWideString Trailing(Text);
    Trailing.TrimTrailingWhitespace();
    EXPECT_EQ(Trailing, FWideString(u" \t\u00a0value x"));
    EXPECT_EQ(std::move(Text).TrimWhitespace(), FWideString(u"value x"));
    FWideString Blank(u"  \t ");
    Blank.TrimTrailingWhitespace();
    EXPECT_EQ(Blank.GetCharArray().Num(), 1);
    EXPECT_EQ(*Blank, std::u16string_view(u""));
    FWideString Empty;
    Empty.TrimLeadingWhitespace();
    EXPECT_EQ(Empty.GetCharArray().Num(), 0);
}

TEST(StringQuotes, StripQuotesRemovesEachEndIndependently)
{
    const std::pair<const char16_t*, const char16_t*> Cases[] = {
        {u"\"a b\"", u"a b"},   {u"\"\"", u""},     {u"\"", u""}, {u"\"lead", u"lead"},
        {u"trail\"", u"trail"}, {u"none", u"none"}, {u"", u""},
    };
    for (const auto& [Input, Expected] : Cases)
    {
        FWideString Text(Input);
        const int32 Max = Text.GetCharArray().Max();
        Text.StripQuotes();
        EXPECT_EQ(Text, FWideString(Expected)) << WideToPrintable(FWideString(Input));
        EXPECT_EQ(Text.GetCharArray().Max(), Max);
    }
}

TEST(StringFill, MakeFilledAndLengthControl)
{
    EXPECT_EQ(FWideString::MakeFilled(3, u'-'), FWideString(u"---"));
    const FWideString None = FWideString::MakeFilled(0, u'x');
    EXPECT_EQ(None.GetCharArray().Num(), 1);
    EXPECT_EQ(None.Len(), 0);

    FWideString Text(u"ab");
    Text.SetLength(5);
    ASSERT_EQ(Text.GetCharArray().Num(), 5);
    EXPECT_EQ(Text[2], 0);
    EXPECT_EQ(Text[3], 0);
    FWideString Cut(u"abcdef");
    Cut.SetLength(3);
    EXPECT_EQ(Cut.GetCharArray().Num(), 3);
    EXPECT_EQ(*Cut, std::u16string_view(u"ab")); // re-terminated at the new end

    FWideString Built;
    Built.AllocateCapacity(40);
    EXPECT_EQ(Built.GetCharArray().Max(), 40);
    EXPECT_EQ(Built.GetCharArray().Num(), 0);
    Built.AllocateCapacity(0);
    EXPECT_EQ(Built.GetCharArray().Max(), 0);
}

TEST(StringNumeric, LooksNumericShape)
{
    for (const char16_t* Text : {u"0", u"-12", u"+3.5", u".", u"-", u"12.", u".5"})
    {
        EXPECT_TRUE(FWideString(Text).LooksNumeric()) << WideToPrintable(FWideString(Text));
    }
    for (const char16_t* Text : {u"", u"1.2.3", u"1e5", u" 1", u"--1", u"\u0661", u"inf", u"1-"})
    {
        EXPECT_FALSE(FWideString(Text).LooksNumeric()) << WideToPrintable(FWideString(Text));
    }
}

TEST(StringSplit, SplitToArrayWithAndWithoutCulling)
{
    TArray<FWideString> Out;
    EXPECT_EQ(FWideString(u"a,,b,").SplitToArray(Out, u",", false), 4);
    EXPECT_EQ(Parts(Out), List({u"a", u"", u"b", u""}));
    EXPECT_EQ(Out[1].GetCharArray().Num(), 0); // empty parts hold no storage
    EXPECT_EQ(FWideString(u"a,,b,").SplitToArray(Out, u",", true), 2);
    EXPECT_EQ(Parts(Out), List({u"a", u"b"}));
    EXPECT_EQ(FWideString(u"key::=::value::").SplitToArray(Out, u"::", true), 3);
    EXPECT_EQ(Parts(Out), List({u"key", u"=", u"value"}));
    EXPECT_EQ(FWideString(u"whole").SplitToArray(Out, u";", true), 1);
    EXPECT_EQ(Parts(Out), List({u"whole"}));
    EXPECT_EQ(FWideString().SplitToArray(Out, u",", false), 0);
    EXPECT_EQ(FWideString(u"a,b").SplitToArray(Out, u"", false), 0);
    EXPECT_EQ(Out.Num(), 0);
}

TEST(StringSplit, SplitOnAnyDelimiterTriesDelimitersInOrder)
{
    TArray<FWideString> Out;
    const char16_t* Delimiters[] = {u"\r\n", u"\n", u" "};
    EXPECT_EQ(FWideString(u"a b\r\n\nc\r\n").SplitOnAnyDelimiter(Out, Delimiters, 3), 3);
    EXPECT_EQ(Parts(Out), List({u"a", u"b", u"c"}));
    // An earlier prefix hides a later, longer delimiter at the same position.
    const char16_t* Shadowed[] = {u"-", u"--x"};
    EXPECT_EQ(FWideString(u"a--xb").SplitOnAnyDelimiter(Out, Shadowed, 2), 2);
    EXPECT_EQ(Parts(Out), List({u"a", u"xb"}));
    const char16_t* WithEmpty[] = {u"", nullptr, u","};
    EXPECT_EQ(FWideString(u"x,y").SplitOnAnyDelimiter(Out, WithEmpty, 3), 2);
    EXPECT_EQ(FWideString().SplitOnAnyDelimiter(Out, Delimiters, 3), 0);
}

TEST(StringReplace, ReplaceAllCopiesWithoutRescanning)
{
    const FWideString Text(u"aXbxAXc");
    EXPECT_EQ(Text.ReplaceAll(u"x", u"xx"), FWideString(u"aXbxxAXc"));
    EXPECT_EQ(Text.ReplaceAll(u"x", u"xx", ESearchCase::IgnoreCase), FWideString(u"axxbxxAxxc"));
    EXPECT_EQ(Text.ReplaceAll(u"AX", u"", ESearchCase::IgnoreCase), FWideString(u"bxc"));
    EXPECT_EQ(FWideString(u"aaa").ReplaceAll(u"aa", u"b"), FWideString(u"ba"));
    EXPECT_EQ(Text.ReplaceAll(u"", u"z"), Text);
    EXPECT_EQ(Text.ReplaceAll(nullptr, u"z"), Text);
    EXPECT_EQ(FWideString(u"\u00e9").ReplaceAll(u"\u00c9", u"e", ESearchCase::IgnoreCase), FWideString(u"\u00e9"));
    const FWideString Gone = FWideString(u"abab").ReplaceAll(u"ab", u"");
    EXPECT_EQ(Gone.GetCharArray().Num(), 0);
}

TEST(StringEscape, EscapesWithoutDoublingLaterBackslashes)
{
    FWideString Text(u"a\\b\n\r\t'\"");
    Text.EscapeControlCharacters();
    EXPECT_EQ(Text, FWideString(u"a\\\\b\\n\\r\\t\\'\\\""));
}

TEST(StringSearch, FindCaselessSubstring)
{
    const char16_t* Text = u"Content-TYPE: text";
    EXPECT_EQ(FindCaselessSubstring(Text, u"type"), Text + 8);
    EXPECT_EQ(FindCaselessSubstring(Text, u"TEXT"), Text + 14);
    EXPECT_EQ(FindCaselessSubstring(Text, u"texts"), nullptr);
    EXPECT_EQ(FindCaselessSubstring(Text, u""), nullptr);
    EXPECT_EQ(FindCaselessSubstring(nullptr, u"a"), nullptr);
    EXPECT_EQ(FindCaselessSubstring(Text, nullptr), nullptr);
    EXPECT_EQ(FindCaselessSubstring(u"\u00c9t\u00e9", u"\u00e9t\u00e9"), nullptr);
}

TEST(StringWildcard, StarAndQuestionMark)
{
    struct FCase
    {
        const char16_t* Text;
        const char16_t* Pattern;
        bool bMatch;
    };
    const FCase Cases[] = {
        {u"abc", u"A?C", true},
        {u"ac", u"a?c", true},
        {u"abbc", u"a?c", false},
        {u"x.json", u"*.JSON", true},
        {u"x.jsonp", u"*.json", false},
        {u"com.vaverazid.p2p.connect", u"com.vaverazid.p2p.*", true},
        {u"com.vaverazid.presence", u"com.vaverazid.p2p.*", false},
        {u"", u"*", true},
        {u"", u"?", true},
        {u"ab", u"?", false},
        {u"", u"", true},
        {u"a", u"", false},
        {u"abc", u"abc", true},
        {u"abcd", u"abc", false},
        {u"a-b-c", u"a*b*c", true},
        {u"a-b-d", u"a*b*c", false},
        {u"abXcd", u"ab*?d", true},
        {u"\u00e9", u"\u00c9", false},
        {u"xyz", u"*?*", true},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(WildcardMatch(FWideString(Case.Text), FWideString(Case.Pattern)), Case.bMatch)
            << WideToPrintable(FWideString(Case.Text)) << " ~ " << WideToPrintable(FWideString(Case.Pattern));
    }
    EXPECT_FALSE(WildcardMatch(u"a", -1, u"*", 1));
}

// A game-given pattern of many stars that almost matches once took time exponential in the stars; it now
// answers in one pass over the text.
TEST(StringWildcard, ManyStarsAnswerWithoutBacktracking)
{
    FWideString Pattern;
    for (int32 Star = 0; Star < 40; ++Star)
        Pattern += u"*a";
    Pattern += u"*b*";
    FWideString Text;
    for (int32 Unit = 0; Unit < 2000; ++Unit)
        Text += u"a";
    EXPECT_FALSE(WildcardMatch(Text, Pattern));
    Text += u"b";
    EXPECT_TRUE(WildcardMatch(Text, Pattern));
}
