/// \file Token scanning, and the moves, copies and destruction of token values.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Core/Text/LexCursor.h"

namespace
{
// Follows text from scanning to stored tokens. ReadToken runs a predicate over the units from the
// read position and returns a range without moving; AddToken then stores that range with a value
// in the stream and advances the cursor. Values sit in type-erased nodes that are looked up by
// type id, and FCounted's live count shows whether moves, copies and array growth keep exactly one
// owner per object.
FLexCursor CursorOver(const std::u16string& Text)
{
    // The cursor holds bare pointers into Text, so the string must outlive it.
    return FLexCursor{Text.data(), Text.data() + Text.size(), Text.data()};
}

ETokenCharResult Letters(char16_t Unit)
{
    return Unit >= u'a' && Unit <= u'z' ? ETokenCharResult::Accept : ETokenCharResult::End;
}

// Counts live objects, so leaks and double destruction show.
struct FCounted
{
    static inline int Live = 0;
    int Value;
    explicit FCounted(int InValue) : Value(InValue) { ++Live; }
    FCounted(const FCounted& Other) : Value(Other.Value) { ++Live; }
    // The moved-from object still counts until its own destructor runs, so constructions and
    // destructions must balance exactly.
    FCounted(FCounted&& Other) noexcept : Value(Other.Value) { ++Live; }
    ~FCounted() { --Live; }
};

// Too large for the node's storage: held in a heap block.
struct FLarge
{
    std::array<int, 32> Values{};
    // Lets Live track this type too, since each FLarge contains one counted object.
    FCounted Tag{0};
};
} // namespace

TEST(LexReadToken, ScansWhileThePredicateAccepts)
{
    const std::u16string Text = u"abc12";
    FLexCursor Cursor = CursorOver(Text);
    const TOptionalValue<FTextRange> Token = Cursor.ReadToken(Letters);
    ASSERT_TRUE(Token.IsSet());
    EXPECT_EQ(Token.GetValue().Begin, Text.data());
    EXPECT_EQ(Token.GetValue().Length(), 3);
    EXPECT_EQ(Token.GetValue().Offset, 0);
    EXPECT_EQ(Cursor.Read, Text.data()) << "reading ahead moves nothing";

    // AcceptAndEnd takes the current unit and stops, so the token is one unit long; its offset is
    // measured from the start of the text, not from the read position.
    Cursor.Read = Text.data() + 1;
    const auto One = Cursor.ReadToken([](char16_t) { return ETokenCharResult::AcceptAndEnd; });
    ASSERT_TRUE(One.IsSet());
    EXPECT_EQ(One.GetValue().Length(), 1);
    EXPECT_EQ(One.GetValue().Offset, 1);
}

TEST(LexReadToken, NoTokenAtTheEndOnEndFirstOrOnAbort)
{
    const std::u16string Text = u"ab1";
    FLexCursor Cursor = CursorOver(Text);
    Cursor.Read = Cursor.End;
    EXPECT_FALSE(Cursor.ReadToken(Letters).IsSet());
    Cursor.Read = Text.data() + 2;
    EXPECT_FALSE(Cursor.ReadToken(Letters).IsSet()) << "End on the first unit";
    Cursor.Read = Text.data();
    // Abort on the "1" discards the run, including the "ab" already accepted, where End would have
    // returned it.
    EXPECT_FALSE(
        Cursor
            .ReadToken([](char16_t Unit) { return Unit == u'1' ? ETokenCharResult::Abort : ETokenCharResult::Accept; })
            .IsSet());
    // The end of the text ends a run that never said End.
    const auto All = Cursor.ReadToken([](char16_t) { return ETokenCharResult::Accept; });
    ASSERT_TRUE(All.IsSet());
    EXPECT_EQ(All.GetValue().End, Cursor.End);
}

TEST(LexReadToken, ExtendsTheGivenToken)
{
    const std::u16string Text = u"ab cd";
    FLexCursor Cursor = CursorOver(Text);
    FTextRange First = Cursor.ReadToken(Letters).GetValue();
    // Passing First starts the scan at its end, index 2, although the cursor still stands at 0.
    // The space is returned as its own range, and First grows from "ab" to "ab ".
    const auto Space = Cursor.ReadToken(
        [](char16_t Unit) { return Unit == u' ' ? ETokenCharResult::AcceptAndEnd : ETokenCharResult::End; }, &First);
    ASSERT_TRUE(Space.IsSet());
    EXPECT_EQ(Space.GetValue().Begin, Text.data() + 2);
    EXPECT_EQ(Space.GetValue().Offset, 2);
    EXPECT_EQ(First.Begin, Text.data());
    EXPECT_EQ(First.End, Text.data() + 3);
    // Nothing accepted: the given token stays as it was.
    EXPECT_FALSE(Cursor.ReadToken([](char16_t) { return ETokenCharResult::End; }, &First).IsSet());
    EXPECT_EQ(First.End, Text.data() + 3);
}

TEST(LexValueNode, MovesCopiesAndDestroysInlineAndHeldValues)
{
    const FGuidValue CountedId = LexTypeId<FCounted>();
    const FGuidValue LargeId = LexTypeId<FLarge>();
    EXPECT_TRUE(CountedId.IsSet());
    EXPECT_FALSE(CountedId == LargeId);
    {
        // The inner scope destroys all the nodes before the final count is checked.
        FLexValueNode Node;
        // The temporary is moved into the node and then destroyed, which leaves one live object.
        Node.Set(CountedId, FCounted(7));
        EXPECT_EQ(FCounted::Live, 1);
        ASSERT_NE(Node.Get<FCounted>(CountedId), nullptr);
        EXPECT_EQ(Node.Get<FCounted>(CountedId)->Value, 7);
        EXPECT_EQ(Node.Get<FCounted>(LargeId), nullptr) << "another kind's id finds nothing";

        const FTextRange Range{nullptr, nullptr, 0, 4};
        // Building a token takes the value out of Node, so the count stays at 1.
        FLexToken Token(Range, Node);
        EXPECT_FALSE(Node.IsSet()) << "the source is emptied";
        EXPECT_EQ(FCounted::Live, 1);
        EXPECT_EQ(Token.Value.Get<FCounted>(CountedId)->Value, 7);
        EXPECT_EQ(Token.Range.Offset, 4);

        FLexValueNode Copy(Token.Value);
        EXPECT_EQ(FCounted::Live, 2);
        // The old FCounted goes and the Tag inside FLarge arrives: 2 - 1 + 1 = 2.
        Copy.Set(LargeId, FLarge{});
        EXPECT_EQ(FCounted::Live, 2) << "replacing destroys the old value";
        Copy.Get<FLarge>(LargeId)->Values[31] = 5;
        FLexValueNode Moved(std::move(Copy));
        EXPECT_EQ(Moved.Get<FLarge>(LargeId)->Values[31], 5);
        FLexValueNode CopyOfLarge;
        CopyOfLarge = Moved;
        EXPECT_EQ(CopyOfLarge.Get<FLarge>(LargeId)->Values[31], 5);
        // The three are held by Token, Moved and CopyOfLarge; Copy was emptied by the move and
        // adds none.
        EXPECT_EQ(FCounted::Live, 3);
    }
    EXPECT_EQ(FCounted::Live, 0);
}

TEST(LexAddToken, MovesTheReadPositionAndKeepsValuesAcrossGrowth)
{
    const std::u16string Text(40, u'x');
    FLexStream Stream;
    Stream.Cursor = CursorOver(Text);
    const FGuidValue IntId = LexTypeId<int>();
    const FGuidValue CountedId = LexTypeId<FCounted>();
    for (int Index = 0; Index < 40; ++Index)
    {
        const auto Range = Stream.Cursor.ReadToken([](char16_t) { return ETokenCharResult::AcceptAndEnd; });
        ASSERT_TRUE(Range.IsSet());
        FLexValueNode Value;
        // Odd indices hold a plain int and even ones a counted object, so growth of the token
        // array has to relocate both kinds.
        if (Index % 2)
            Value.Set(IntId, Index);
        else
            Value.Set(CountedId, FCounted(Index));
        // The reference is used only within this pass, because a later AddToken can reallocate the
        // array.
        FLexToken& Token = FLexCursor::AddToken(Stream, Range.GetValue(), Value);
        EXPECT_FALSE(Value.IsSet());
        EXPECT_EQ(Token.Range.Offset, Index);
        EXPECT_EQ(Stream.Cursor.Read, Text.data() + Index + 1);
    }
    EXPECT_FALSE(Stream.Cursor.ReadToken([](char16_t) { return ETokenCharResult::Accept; }).IsSet());
    ASSERT_EQ(Stream.Tokens.Num(), 40);
    for (int Index = 0; Index < 40; ++Index)
    {
        const FLexValueNode& Value = Stream.Tokens[Index].Value;
        const int Stored = Index % 2 ? *Value.Get<int>(IntId) : Value.Get<FCounted>(CountedId)->Value;
        EXPECT_EQ(Stored, Index);
    }
    // One for each even index from 0 to 38; more would mean that growth left old copies behind.
    EXPECT_EQ(FCounted::Live, 20);
    Stream.Tokens.Empty();
    EXPECT_EQ(FCounted::Live, 0);

    // A range outside the text adds its token but leaves the read position alone.
    const char16_t Elsewhere[] = u"zz";
    FLexValueNode None;
    FLexCursor::AddToken(Stream, FTextRange{Elsewhere, Elsewhere + 2, 0, 0}, None);
    // The cursor reached the end after the fortieth token and stays there.
    EXPECT_EQ(Stream.Cursor.Read, Stream.Cursor.End);
    EXPECT_EQ(Stream.Tokens.Num(), 1);
}
