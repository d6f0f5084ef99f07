/// \file Tests of the configuration text format: line reading, headers, values, quoting, operators, struct keys.
#include "Core/Config/ConfigText.h"

#include "Tests/Core/Config/ConfigTestSupport.h"

using namespace TavTest;

namespace
{
class ConfigText : public FConfigStoreFixture
{
};

struct FLineCase
{
    const char* Name;
    const char16_t* Text;
    const char16_t* Section;
    const char16_t* Key;
    std::vector<std::u16string> Expected;
};
} // namespace

TEST_F(ConfigText, PlainLinesHeadersCommentsAndJoins)
{
    const FLineCase Cases[] = {
        {"header with trailing blanks", u"[A]   \nK=v", u"A", u"K", {u"v"}},
        {"indented header is a key line", u"[A]\n [B]\nK=v", u"B", u"K", {}},
        {"header then // comment", u"[A] // note\nK=v", u"A", u"K", {u"v"}},
        {"header then ; comment is ignored", u"[A]\nK=1\n[B] ; note\nK=2", u"A", u"K", {u"1", u"2"}},
        {"unquoted // ends the value", u"[A]\nU=http://x", u"A", u"U", {u"http:"}},
        {"quoted // is kept", u"[A]\nU=\"http://x\"", u"A", u"U", {u"http://x"}},
        {"| starts a new line", u"[A]\nK=a|L=b", u"A", u"L", {u"b"}},
        {"| cuts the value", u"[A]\nK=a|L=b", u"A", u"K", {u"a"}},
        {"braces join lines with blanks", u"[A]\nK={one\r\ntwo\nthree}", u"A", u"K", {u"one two three"}},
        {"backslash joins the next line", u"[A]\nK=one\\\r\ntwo", u"A", u"K", {u"one two"}},
        {"keys before any header", u"K=early\n[A]\nK=late", u"A", u"K", {u"late"}},
        {"plain + is a key character", u"[A]\n+K=v", u"A", u"+K", {u"v"}},
        {"plain repeats collect", u"[A]\nK=v\nK=v", u"A", u"K", {u"v", u"v"}},
        {"; line and no = are skipped", u"[A]\n;K=x\nK\nK = y ", u"A", u"K", {u"y"}},
        {"value may hold =", u"[A]\nK=a=b", u"A", u"K", {u"a=b"}},
        {"leading breaks and CR only", u"\r\n\r\n[A]\rK=v\r", u"A", u"K", {u"v"}},
        {"text after closing quote dropped", u"[A]\nK=\"in\" out", u"A", u"K", {u"in"}},
        {"unquoted quotes stay", u"[A]\nK=a\"b\"", u"A", u"K", {u"a\"b\""}},
        {"unterminated quote keeps rest", u"[A]\nK=\"open", u"A", u"K", {u"open"}},
        {"section name not trimmed", u"[ A ]\nK=v", u" A ", u"K", {u"v"}},
    };
    for (const FLineCase& Case : Cases)
    {
        Default->EmptySections();
        Plain(Case.Text);
        EXPECT_EQ(Values(Case.Section, Case.Key), Case.Expected) << Case.Name;
    }
}

TEST(ConfigQuotedValue, EscapesDecodeAsTabled)
{
    struct FCase
    {
        const char16_t* Text;
        std::u16string Expected;
    };
    const FCase Cases[] = {
        {u"a\\\\b\\\"c\\'d\"", u"a\\b\"c'd"},
        {u"\\n\\r\\t\"", u"\n\r\t"},
        {u"\\101\\0608\"", u"A08"},
        {u"\\x41\\x10041z\"", u"AAz"},
        {u"\\xg\"", u"\\xg"},
        {u"\\u00e9\\u12345\"", u"\u00e9\u12345"},
        {u"\\U1F600\"", u"\U0001F600"},
        {u"\\UD800\\UFFFE\\U110000\"", u"???"},
        {u"\\u\\U\\q\"", u"\\u\\U\\q"},
        {u"zero\\0\\x0\\u0000end\"", u"zeroend"},
        {u"tail\\", u"tail\\"},
        {u"line\nnext\"", u"line"},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Out(u"stale");
        ParseQuotedConfigString(Case.Text, Out);
        EXPECT_EQ(Text(Out), Case.Expected) << Narrow(Case.Text);
    }
}

TEST_F(ConfigText, OperatorsAddReplaceRemoveAndClear)
{
    WithOperators(u"[A]\n+K=same\n+K=same\n.D=dup\n.D=dup\n"
                  u".R=x\n.R=y\n.R=x\n-R=x\n"
                  u".C=1\n.C=2\n!C=ignored\n"
                  u"N=first\nN=second\n  ~+T = t \n");
    EXPECT_EQ(Values(u"A", u"K"), (std::vector<std::u16string>{u"same"}));
    EXPECT_EQ(Values(u"A", u"D"), (std::vector<std::u16string>{u"dup", u"dup"}));
    EXPECT_EQ(Values(u"A", u"R"), (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_EQ(Values(u"A", u"C"), (std::vector<std::u16string>{}));
    EXPECT_EQ(Values(u"A", u"N"), (std::vector<std::u16string>{u"second"}));
    EXPECT_EQ(Values(u"A", u"T"), (std::vector<std::u16string>{u"t"}));
    // "-" removes the newest exact match only; other text and other case are left.
    WithOperators(u"[A]\n.R=x\n-R=X\n-R=z\n");
    EXPECT_EQ(Values(u"A", u"R"), (std::vector<std::u16string>{u"x", u"y", u"x"}));
}

TEST_F(ConfigText, ManyValuesOfOneKeyKeepAddOrderThroughRebuildsAndSlotReuse)
{
    // Thousands of "+" lines for one key, as remote configuration may carry; the table is rebuilt as it grows.
    constexpr int Count = 6000;
    FWideString Text(u"[A]\n");
    std::vector<std::u16string> Expected;
    for (int Index = 0; Index < Count; ++Index)
    {
        Text += FWideString::Sprintf(u"+K=v%d\n+Other%d=x\n", Index, Index % 7);
        Expected.push_back(u"v" + std::u16string(*FWideString::Sprintf(u"%d", Index)));
    }
    // A repeated text is not added again; a removal frees a slot that the next add reuses.
    Text += u"+K=v17\n-K=v3\n+K=late\n";
    Expected.erase(Expected.begin() + 3);
    Expected.push_back(u"late");
    WithOperators(*Text);
    EXPECT_EQ(Values(u"A", u"K"), Expected);
}

TEST_F(ConfigText, StructElementsAreReplacedByTheirIdentifyingMember)
{
    WithOperators(u"[A]\n@Item=Name\n"
                  u"+Item=(Name=Sword,Power=1)\n"
                  u"+Item=(name=sWORD,Power=2)\n"
                  u"+Item=(Name=\"Shield\",Power=3)\n"
                  u"+Item=(Name=Shield,Power=4)\n"
                  u"+Item=(Name=Bow,Power=5)\n"
                  u"+Item=(Power=6)\n");
    EXPECT_EQ(Values(u"A", u"Item"), (std::vector<std::u16string>{u"(name=sWORD,Power=2)", u"(Name=Shield,Power=4)",
                                                                  u"(Name=Bow,Power=5)", u"(Power=6)"}));
    // Without a match the operator's own effect follows: no operator replaces the newest value.
    WithOperators(u"[A]\nItem=(Name=Axe,Power=7)\n");
    EXPECT_EQ(Values(u"A", u"Item").back(), u"(Name=Axe,Power=7)");
    EXPECT_EQ(Values(u"A", u"Item").size(), 4u);
}

TEST_F(ConfigText, RegistryAppliesToLaterHeadersWhoseNameEndsWithTheEntry)
{
    WithOperators(u"[Weapons]\n*Item=Id\n"
                  u"[Game.Weapons]\n+Item=(Id=1,V=a)\n+Item=(Id=1,V=b)\n"
                  u"[Other]\n+Item=(Id=1,V=a)\n+Item=(Id=1,V=b)\n");
    EXPECT_EQ(Values(u"Game.Weapons", u"Item"), (std::vector<std::u16string>{u"(Id=1,V=b)"}));
    EXPECT_EQ(Values(u"Other", u"Item").size(), 2u);
    // A later parse into the same file keeps the registry; reopening the section itself picks it up too.
    WithOperators(u"[weapons]\n+Item=(Id=2,V=a)\n+Item=(Id=2,V=c)\n");
    EXPECT_EQ(Values(u"Weapons", u"Item"), (std::vector<std::u16string>{u"(Id=2,V=c)"}));
}
