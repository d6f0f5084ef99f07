/// The two quoted-string readers: escapes, the units consumed, and where each refuses.
#include "Core/Text/QuotedString.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text, size_t(Text.Len()));
}
} // namespace

TEST(QuotedString, EscapesAndConsumedUnits)
{
    struct FCase
    {
        const char16_t* Text;
        const char16_t* Value;
        int32 Consumed;
    };
    const FCase Cases[] = {
        {u"\"plain\" rest", u"plain", 7},
        {u"\"a\\\"b\\\\c\\n\"", u"a\"b\\c\n", 11},
        {u"\"\\101\\x42\\u0043\"", u"ABC", 16},
        {u"\"\"", u"", 2},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Value;
        int32 Consumed = 0;
        ASSERT_TRUE(ReadEscapedQuotedString(Case.Text, Value, &Consumed)) << Case.Consumed;
        EXPECT_EQ(Str(Value), Case.Value);
        EXPECT_EQ(Consumed, Case.Consumed);
        FWideString Line;
        EXPECT_EQ(ParseQuotedString(Case.Text, Line), Case.Consumed);
        EXPECT_EQ(Str(Line), Case.Value);
    }
}

TEST(QuotedString, RefusesUnquotedUnclosedAndBrokenLines)
{
    FWideString Value(u"kept");
    EXPECT_FALSE(ReadEscapedQuotedString(u"no quote", Value));
    EXPECT_FALSE(ReadEscapedQuotedString(u"\"open", Value));
    EXPECT_FALSE(ReadEscapedQuotedString(u"\"ends in \\", Value));
    EXPECT_EQ(Str(Value), u"kept");
    EXPECT_TRUE(ReadEscapedQuotedString(u"\"two\nlines\"", Value));
    EXPECT_EQ(ParseQuotedString(u"\"two\nlines\"", Value), 0);
    // \U takes up to eight digits on the one-line reader and becomes a surrogate pair.
    EXPECT_EQ(ParseQuotedString(u"\"\\U0001F600\"", Value), 12);
    EXPECT_EQ(Str(Value), u"\U0001F600");
}
