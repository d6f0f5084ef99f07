/// Pattern formatter (ordered and named placeholders, escapes, argument kinds) and the lexer under it.
#include "Core/Text/PatternFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::u16string Str(const FWideString& Text)
{
    return std::u16string(*Text);
}

TArray<FFormatArgValue> Strings(std::initializer_list<const char16_t*> Texts)
{
    TArray<FFormatArgValue> Args;
    for (const char16_t* Text : Texts)
        Args.Add(FFormatArgValue::FromString(FWideString(Text)));
    return Args;
}

TEST(StringFormatter, OrderedPlaceholders)
{
    const FStringFormatter* Formatter = FStringFormatter::Get();
    ASSERT_NE(Formatter, nullptr);
    struct FCase
    {
        const char16_t* Pattern;
        int NumArgs;
        const char16_t* Expected;
    };
    const FCase Cases[] = {
        {u"Joined {0} as {1}", 2, u"Joined A as B"},
        {u"Joined {0} as {1}", 1, u"Joined A as {1}"},
        {u"{ 0 }-{1}", 2, u"A-B"},
        {u"{0a} {00}", 1, u"{0a} A"},
        {u"{7} stays", 3, u"{7} stays"},
        {u"Cost `{0}", 1, u"Cost {0}"},
        {u"a``b", 0, u"a`b"},
        {u"{name} is literal here", 1, u"{name} is literal here"},
        {u"{{0}}", 1, u"{A}"},
        {u"", 0, u""},
        // An index beyond 32 bits stays as written instead of wrapping onto argument 0.
        {u"{4294967296}|{2147483648}", 1, u"{4294967296}|{2147483648}"},
    };
    const TArray<FFormatArgValue> Args = Strings({u"A", u"B", u"C"});
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Pattern, Case.Pattern + std::char_traits<char16_t>::length(Case.Pattern)));
        TArray<FFormatArgValue> Some;
        for (int Index = 0; Index < Case.NumArgs; ++Index)
            Some.Add(Args[Index]);
        const TFormatResult Result = Formatter->FormatOrdered(Case.Pattern, Some);
        ASSERT_TRUE(Result.IsValid()) << Str(Result.Error.GetValue().Message).size();
        EXPECT_EQ(Str(Result.Text), Case.Expected);
    }
}

TEST(StringFormatter, ArgumentKinds)
{
    TArray<FFormatArgValue> Args;
    Args.Add(FFormatArgValue::FromInt(-42));
    Args.Add(FFormatArgValue::FromUInt(18446744073709551615ull));
    Args.Add(FFormatArgValue::FromDouble(1.5));
    Args.Add(FFormatArgValue::FromText(u"txt"));
    FFormatArgValue Unknown;
    Unknown.Kind = 9;
    Args.Add(Unknown);
    EXPECT_EQ(Str(FStringFormatter::Get()->FormatOrderedOrPattern(u"{0} {1} {2} {3} [{4}]", Args)),
              u"-42 18446744073709551615 1.500000 txt []");
}

TEST(StringFormatter, EscapeErrors)
{
    const FStringFormatter* Formatter = FStringFormatter::Get();
    const TArray<FFormatArgValue> None;
    TFormatResult Ordered = Formatter->FormatOrdered(u"a`b", None);
    ASSERT_FALSE(Ordered.IsValid());
    EXPECT_EQ(Str(Ordered.Error.GetValue().Message), u"Invalid escape character 'b'");
    EXPECT_EQ(std::u16string(Ordered.Error.GetValue().Key), u"InvalidEscapeCharacter");
    EXPECT_EQ(Str(Formatter->FormatOrderedOrPattern(u"a`b {0}", Strings({u"X"}))), u"a`b {0}");

    TFormatResult Named = Formatter->FormatNamed(u"a`b", FFormatNamedArgs());
    ASSERT_FALSE(Named.IsValid());
    EXPECT_EQ(Str(Named.Error.GetValue().Message), u"Unrecognized token '`b' at character 1");

    // A backquote at the very end is the lexer's error in both forms.
    TFormatResult Trailing = Formatter->FormatOrdered(u"end`", None);
    ASSERT_FALSE(Trailing.IsValid());
    EXPECT_EQ(Str(Trailing.Error.GetValue().Message), u"Unrecognized token '`' at character 3");
}

TEST(StringFormatter, NamedPlaceholders)
{
    FFormatNamedArgs Args;
    Args.Add(FWideString(u"NAME"), FFormatArgValue::FromString(FWideString(u"Ann")));
    Args.Add(FWideString(u"0"), FFormatArgValue::FromInt(7));
    Args.Add(FWideString(u"user_id"), FFormatArgValue::FromInt(12));
    const FStringFormatter* Formatter = FStringFormatter::Get();
    EXPECT_EQ(Str(Formatter->FormatNamedOrPattern(u"Hi {name}", Args)), u"Hi Ann");
    EXPECT_EQ(Str(Formatter->FormatNamedOrPattern(u"{ user_id } {0} {missing} {na-me}", Args)),
              u"12 7 {missing} {na-me}");
    EXPECT_EQ(Str(Formatter->FormatNamedOrPattern(u"Hi {name}", FFormatNamedArgs())), u"Hi {name}");
    // A name added again in another case replaces the first: one entry, the second value.
    Args.Add(FWideString(u"GameType"), FFormatArgValue::FromText(u"L"));
    Args.Add(FWideString(u"gametype"), FFormatArgValue::FromText(u"S"));
    EXPECT_EQ(Args.Num(), 4);
    EXPECT_EQ(Str(Formatter->FormatNamedOrPattern(u"{GameType}", Args)), u"S");
}

// One definition reading runs of letters, white space not ignored.
FLexDefinitions LettersOnly()
{
    FLexDefinitions Definitions;
    Definitions.Add(
        [](FLexStream& Stream) -> TOptionalValue<FLexError>
        {
            TOptionalValue<FTextRange> Range = Stream.Cursor.ReadToken(
                [](char16_t Unit) {
                    return ((Unit | 0x20) >= u'a' && (Unit | 0x20) <= u'z') ? ETokenCharResult::Accept
                                                                            : ETokenCharResult::End;
                });
            if (Range.IsSet())
            {
                FLexValueNode Value;
                FLexCursor::AddToken(Stream, Range.GetValue(), Value);
            }
            return {};
        });
    return Definitions;
}

TEST(ExpressionLexer, UnrecognizedTokenQuotesTheTextAndOffset)
{
    FLexResult Result = Lex(u"ab 12", LettersOnly());
    ASSERT_FALSE(Result.IsValid());
    EXPECT_EQ(Str(Result.Error.GetValue().Message), u"Unrecognized token ' 12' at character 2");
    EXPECT_EQ(std::u16string(Result.Error.GetValue().Namespace), u"ExpressionParser");

    const std::u16string Long = u"ab" + std::u16string(40, u'7') + u" tail";
    Result = Lex(Long.c_str(), LettersOnly());
    ASSERT_FALSE(Result.IsValid());
    EXPECT_EQ(Str(Result.Error.GetValue().Message),
              u"Unrecognized token '" + std::u16string(32, u'7') + u"...' at character 2");
}

TEST(ExpressionLexer, EmptyTextAndPassiveDefinitions)
{
    FLexResult Empty = Lex(u"", LettersOnly());
    EXPECT_TRUE(Empty.IsValid());
    EXPECT_EQ(Empty.Tokens.Num(), 0);

    // A definition that reads nothing and reports nothing is passed over.
    FLexDefinitions Definitions;
    int Calls = 0;
    Definitions.Add([&Calls](FLexStream&) -> TOptionalValue<FLexError>
                    { return ++Calls, TOptionalValue<FLexError>(); });
    FLexDefinitions Letters = LettersOnly();
    for (FLexDefinition& Definition : Letters.Definitions)
        Definitions.Definitions.Add(std::move(Definition));
    Definitions.IgnoreWhitespace = true;
    FLexResult Words = Lex(u"  one two  ", Definitions);
    ASSERT_TRUE(Words.IsValid());
    ASSERT_EQ(Words.Tokens.Num(), 2);
    EXPECT_EQ(Words.Tokens[1].Range.Offset, 6);
    EXPECT_EQ(Words.Tokens[1].Range.Length(), 3);
    EXPECT_EQ(Calls, 2);
}
} // namespace
