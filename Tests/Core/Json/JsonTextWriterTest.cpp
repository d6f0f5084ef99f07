/// \file The JSON text writer: its state machine and refusals, string escapes and the number text of doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "Core/Containers/StringConversion.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Support/ContainerPrinters.h"

namespace
{
// The length comes from the writer, so the copy takes exactly the units written so far, even for a
// document that is still open or refused a step midway.
std::u16string TextOf(const FJsonTextWriter& Writer)
{
    return std::u16string(Writer.GetText(), size_t(Writer.GetLength()));
}

// Room goes in as the capacity of Buffer and comes back as the number of units written. The
// returned string is cut by that count, so nothing here relies on a terminator.
std::u16string NumberText(double Value)
{
    char16_t Buffer[32];
    int32 Room = 32;
    EXPECT_TRUE(FormatDoubleText(Value, Buffer, &Room)) << Value;
    EXPECT_LE(Room, 32);
    return std::u16string(Buffer, size_t(Room));
}

// The null key is fine here because the number is the root value, where no member name is needed.
std::u16string FloatText(float Value)
{
    FJsonTextWriter Writer;
    Writer.WriteFloat(nullptr, Value);
    return TextOf(Writer);
}

// ASCII text as UTF-16 units.
std::u16string Widened(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

// The double the library's own parser reads from the text, or NaN when it refuses it.
double ParseBack(const std::u16string& Text)
{
    FJsonVariant Value;
    // NaN as the starting value lets a caller use one isfinite check for both outcomes it must
    // catch: text the parser refuses and text that reads back as an infinity.
    double Out = std::numeric_limits<double>::quiet_NaN();
    if (FJsonVariant::ParseWideText(FWideString(Text.c_str()), Value))
        Value.TryGetDouble(Out);
    return Out;
}
} // namespace

// Walks one small document through its states. The state word is 0 before the root, 1 in a fresh
// object, 5 while a key waits for its value (4 added) and 9 once a member is complete (8 added, 4
// gone).
TEST(JsonTextWriter, NestedDocumentAndStateWords)
{
    FJsonTextWriter Writer;
    EXPECT_EQ(Writer.GetState(), 0u);
    EXPECT_TRUE(Writer.StartObject());
    EXPECT_EQ(Writer.GetState(), 1u);
    EXPECT_TRUE(Writer.WriteKey(u"a", 1));
    EXPECT_EQ(Writer.GetState(), 5u);
    EXPECT_TRUE(Writer.WriteInt32(1));
    EXPECT_EQ(Writer.GetState(), 9u);
    EXPECT_TRUE(Writer.WriteKey(u"b", 1));
    EXPECT_TRUE(Writer.StartArray());
    // Depth counts the open containers: the root object and the array that is the value of "b".
    // The array took the place of the due value, just as a scalar would.
    EXPECT_EQ(Writer.GetDepth(), 2);
    EXPECT_TRUE(Writer.WriteBool(true));
    EXPECT_TRUE(Writer.WriteNull());
    EXPECT_TRUE(Writer.EndArray());
    EXPECT_TRUE(Writer.EndObject());
    EXPECT_EQ(TextOf(Writer), u"{\"a\":1,\"b\":[true,null]}");
    EXPECT_TRUE(Writer.IsComplete());
    // The finished text is 23 units long, short enough to stay in the writer's inline area.
    EXPECT_FALSE(Writer.UsesHeap());
}

// Tries the wrong step at each kind of level and then carries on with the right one. The final
// text holds only the accepted steps, which shows that a refusal neither writes a stray unit nor
// moves the state.
TEST(JsonTextWriter, RefusedStepsWriteNothingAndKeepState)
{
    FJsonTextWriter Writer;
    EXPECT_FALSE(Writer.WriteKey(u"k", 1));
    EXPECT_FALSE(Writer.EndObject());
    EXPECT_FALSE(Writer.EndArray());
    ASSERT_TRUE(Writer.StartArray());
    EXPECT_FALSE(Writer.WriteKey(u"k", 1));
    EXPECT_FALSE(Writer.EndObject());
    ASSERT_TRUE(Writer.StartObject());
    // An object takes a value only after a key. Without this refusal the text would hold a member
    // with no name.
    EXPECT_FALSE(Writer.WriteString(u"v", 1));
    EXPECT_FALSE(Writer.EndArray());
    ASSERT_TRUE(Writer.WriteKey(u"k", 1));
    // The key "k" still waits for its value, so a second key and the closing of the object are
    // both refused, and the state stays at 5.
    EXPECT_FALSE(Writer.WriteKey(u"k2", 2));
    EXPECT_FALSE(Writer.EndObject());
    EXPECT_EQ(Writer.GetState(), 5u);
    ASSERT_TRUE(Writer.WriteDouble(1.5));
    ASSERT_TRUE(Writer.EndObject());
    ASSERT_TRUE(Writer.EndArray());
    EXPECT_EQ(TextOf(Writer), u"[{\"k\":1.5}]");

    // Nothing after the root value.
    EXPECT_FALSE(Writer.WriteInt64(2));
    EXPECT_FALSE(Writer.StartObject());
    EXPECT_FALSE(Writer.WriteNull());
    EXPECT_EQ(TextOf(Writer), u"[{\"k\":1.5}]");
    EXPECT_TRUE(Writer.IsComplete());
}

TEST(JsonTextWriter, OptionalKeysAndScalarRoots)
{
    FJsonTextWriter Writer;
    // The same Key is passed to writers inside an array first and inside an object later. The
    // array drops it, as its elements have no names, and the calls still succeed.
    ASSERT_TRUE(Writer.StartArray());
    const FWideString Key(u"ignored");
    const FJsonVariant Element(u"x");
    Writer.WriteVariant(&Key, Element);
    EXPECT_TRUE(Writer.WriteNull(&Key));
    // Raw text goes in unquoted and unescaped and counts as one value, so the next element gets
    // its comma as usual.
    EXPECT_TRUE(Writer.WriteRawValue(&Key, FWideString(u"{\"raw\":1}")));
    EXPECT_TRUE(Writer.WriteFloat(&Key, 0.25f));
    ASSERT_TRUE(Writer.EndArray());
    EXPECT_EQ(TextOf(Writer), u"[\"x\",null,{\"raw\":1},0.25]");

    FJsonTextWriter Object;
    ASSERT_TRUE(Object.StartObject());
    EXPECT_TRUE(Object.WriteNull(&Key));
    EXPECT_TRUE(Object.WriteFloat(&Key, 2.0f));
    ASSERT_TRUE(Object.EndObject());
    // Both members use the same key and both are written: the writer does not look for duplicate
    // names. The float 2.0 comes out as "2", with no decimal point.
    EXPECT_EQ(TextOf(Object), u"{\"ignored\":null,\"ignored\":2}");

    // A scalar may be the root, and it completes the document at once, so the second string is
    // refused.
    FJsonTextWriter Scalar;
    EXPECT_TRUE(Scalar.WriteString(u"only", 4));
    EXPECT_TRUE(Scalar.IsComplete());
    EXPECT_FALSE(Scalar.WriteString(u"second", 6));
    EXPECT_EQ(TextOf(Scalar), u"\"only\"");
}

TEST(JsonTextWriter, ContainerWhereNoValueMayStandIsSkippedWhole)
{
    FJsonVariant Inner;
    ASSERT_TRUE(FJsonVariant::ParseWideText(FWideString(u"{\"m\":1}"), Inner));
    FJsonTextWriter Writer;
    ASSERT_TRUE(Writer.StartObject());
    // No key is due in the open object, so the inner object may not stand here. Skipping only its
    // opening brace would not do: its key "m" and the value 1 would then be accepted as a member
    // of the outer object, and its closing step would end that object early.
    Writer.WriteVariant(nullptr, Inner);
    ASSERT_TRUE(Writer.EndObject());
    EXPECT_EQ(TextOf(Writer), u"{}");
}

TEST(JsonTextWriter, ContainerInsideItselfLeavesTheLevelsAsTheCheckedStepsWould)
{
    // Refused as a member: the key is written, the level waits for its value.
    FJsonVariant Root = FJsonVariant::MakeArray();
    // Containers are shared by the variants that hold them. Child joins Root while still empty,
    // yet the members set afterwards show up in Root's text, and this sharing is what lets the two
    // contain each other.
    FJsonVariant Child = FJsonVariant::MakeObject();
    Root.AddElement(1);
    Root.AddElement(Child);
    Child.SetMember(u"a", true);
    Child.SetMember(u"loop", Root);
    FJsonTextWriter Writer;
    Writer.WriteVariant(nullptr, Root);
    // Writing stops where Root turns up inside itself. By then both levels are open and the key
    // "loop" is out, so depth is 2 and the state still has a key due on top of the finished member
    // "a".
    EXPECT_EQ(TextOf(Writer), u"[1,{\"a\":true,\"loop\":");
    EXPECT_EQ(Writer.GetDepth(), 2);
    EXPECT_EQ(Writer.GetState(),
              FJsonTextWriter::StateObject | FJsonTextWriter::StateKeyDue | FJsonTextWriter::StateHasValues);
    // Takes Root back out of Child, so that the two containers no longer hold each other when the
    // variants go out of scope.
    Child.GetObject()->Empty();
    // Refused as an element: not even its comma is written.
    FJsonVariant List = FJsonVariant::MakeArray();
    List.AddElement(u"x");
    // The array becomes its own second element. No key precedes an element, so the refusal leaves
    // the level as it was after "x": values written, nothing due.
    List.AddElement(List);
    FJsonTextWriter ListWriter;
    ListWriter.WriteVariant(nullptr, List);
    EXPECT_EQ(TextOf(ListWriter), u"[\"x\"");
    EXPECT_EQ(ListWriter.GetDepth(), 1);
    EXPECT_EQ(ListWriter.GetState(), FJsonTextWriter::StateArray | FJsonTextWriter::StateHasValues);
    List.GetArray()->Empty();
}

TEST(JsonTextWriter, LongStringsAndArraysMatchUnitByUnitEscaping)
{
    // A reduced set of escape rules, enough for the units this test puts in. Every surrogate is
    // escaped here, which is right only because the test never forms a pair.
    const auto Escaped = [](const std::u16string& Text)
    {
        std::u16string Out = u"\"";
        for (char16_t Unit : Text)
        {
            if (Unit == u'"' || Unit == u'\\')
                Out += {u'\\', Unit};
            else if (Unit == u'\n')
                Out += u"\\n";
            else if (Unit < 0x20 || (Unit >= 0xD800 && Unit <= 0xDFFF))
                Out += std::u16string(std::u16string_view(*FWideString::Sprintf(u"\\u%04x", unsigned(Unit))));
            else
                Out += Unit;
        }
        return Out + u"\"";
    };
    // Every length around the eight-unit blocks, with a unit to escape at every position.
    FJsonVariant List = FJsonVariant::MakeArray();
    std::u16string Expected = u"[";
    for (int32 Length = 1; Length <= 40; ++Length)
    {
        for (int32 At = 0; At < Length; ++At)
        {
            std::u16string Text(size_t(Length), u'a');
            for (int32 Index = 0; Index < Length; ++Index)
                Text[size_t(Index)] = char16_t(u'a' + Index % 26);
            // Picks the unit to escape by position: quote at 0, backslash at 1, newline at 2, the
            // control unit 1 at 3, then round again.
            Text[size_t(At)] = u"\"\\\n\x01"[At % 4];
            // Longer texts also end in a lone low surrogate. At is at most 39, so the unit is at
            // most 0xDC27 and stays in the low range. When At is the last position, this replaces
            // the unit set just before.
            if (Length > 20)
                Text[size_t(Length - 1)] = char16_t(0xDC00 + At);
            List.AddElement(FWideString(Length, Text.data()));
            // Expected starts as "[", so a size above 1 means an element is already there and a
            // comma is due.
            Expected += (Expected.size() > 1 ? u"," : u"") + Escaped(Text);
        }
    }
    Expected += u"]";
    const FWideString Written = List.ToJsonText();
    EXPECT_EQ(std::u16string(*Written, size_t(Written.Len())), Expected);
}

// Texts with nothing to escape, of every length around the blocks the writer checks at once, and the same texts
// ending in a surrogate pair (kept) or a lone surrogate (escaped) at each length.
TEST(JsonTextWriter, PlainTextsOfEveryLengthAreWrittenAsTheyAre)
{
    for (int32 Length = 0; Length <= 40; ++Length)
    {
        std::u16string Plain;
        // Nothing here needs an escape. Index stays below 40, so the ASCII units run from '0' to
        // 'U'; the backslash would first come at Index 45, and the quote lies below '/'.
        for (int32 Index = 0; Index < Length; ++Index)
            Plain += char16_t(Index % 3 == 0 ? 0x00e9 + Index : u'/' + Index % 70);
        const std::pair<std::u16string, std::u16string> Cases[] = {
            {Plain, u"\"" + Plain + u"\""},
            {Plain + u"\U0001F600", u"\"" + Plain + u"\U0001F600\""},
            {Plain + char16_t(0xDC01), u"\"" + Plain + u"\\udc01\""},
        };
        for (const auto& [Input, Expected] : Cases)
        {
            FJsonTextWriter Writer;
            ASSERT_TRUE(Writer.WriteString(Input.data(), int32(Input.size())));
            EXPECT_EQ(TextOf(Writer), Expected) << Length;
        }
    }
}

TEST(JsonTextWriter, Escapes)
{
    // The strings built with a count hold units that a literal cannot carry alone: a literal with
    // a single zero unit would be read as empty, and half a surrogate pair is not a valid
    // character escape.
    const std::pair<std::u16string, std::u16string> Cases[] = {
        {u"\tq\"\x01/", u"\"\\tq\\\"\\u0001/\""},
        {std::u16string(u"\b\f\n\r\\\x1f\x7f", 7), u"\"\\b\\f\\n\\r\\\\\\u001f\x7f\""},
        {std::u16string(1, u'\0'), u"\"\\u0000\""},
        {u"\u00e9\U0001F600", u"\"\u00e9\U0001F600\""},
        // Unpaired surrogates become escapes, so the text converts to valid UTF-8.
        {std::u16string(1, char16_t(0xD83D)) + u"x", u"\"\\ud83dx\""},
        {std::u16string(1, char16_t(0xDE00)), u"\"\\ude00\""},
        {std::u16string(1, char16_t(0xDE00)) + std::u16string(1, char16_t(0xD83D)), u"\"\\ude00\\ud83d\""},
        {std::u16string(1, char16_t(0xD83D)), u"\"\\ud83d\""},
    };
    for (const auto& [Input, Expected] : Cases)
    {
        FJsonTextWriter Writer;
        ASSERT_TRUE(Writer.WriteString(Input.data(), int32(Input.size())));
        EXPECT_EQ(TextOf(Writer), Expected) << WideToPrintable(FWideString(int32(Expected.size()), Expected.data()));
    }
}

namespace
{
// The escape rules applied one unit at a time, written out plainly to check the block-wise writer against.
std::u16string EscapedUnitByUnit(const std::u16string& Text)
{
    const char16_t Hex[] = u"0123456789abcdef";
    std::u16string Out = u"\"";
    for (size_t Index = 0; Index < Text.size(); ++Index)
    {
        const char16_t Unit = Text[Index];
        const bool bHigh = Unit >= 0xD800 && Unit <= 0xDBFF;
        // A high surrogate is paired only when a low one follows directly. Two high ones in a row,
        // or a high one at the end of the text, fail this test and get escaped.
        const bool bPaired = bHigh && Index + 1 < Text.size() && Text[Index + 1] >= 0xDC00 && Text[Index + 1] <= 0xDFFF;
        if (Unit == 0x08)
        {
            Out += u"\\b";
        }
        else if (Unit == 0x09)
        {
            Out += u"\\t";
        }
        else if (Unit == 0x0A)
        {
            Out += u"\\n";
        }
        else if (Unit == 0x0C)
        {
            Out += u"\\f";
        }
        else if (Unit == 0x0D)
        {
            Out += u"\\r";
        }
        else if (Unit == u'"')
        {
            Out += u"\\\"";
        }
        else if (Unit == u'\\')
        {
            Out += u"\\\\";
        }
        else if (bPaired)
        {
            // Copies both halves and steps Index over the low one. Left for the next round, the
            // low half would look unpaired and be escaped. This branch must also come before the
            // one below, whose range takes in paired high surrogates.
            Out += Unit;
            Out += Text[++Index];
        }
        else if (Unit < 0x20 || (Unit >= 0xD800 && Unit <= 0xDFFF))
        {
            // Four hex digits, highest first: 0xD83D gives d, 8, 3, d. The unit has 16 bits, so
            // the top digit needs no mask.
            Out += {u'\\', u'u', Hex[Unit >> 12], Hex[(Unit >> 8) & 15], Hex[(Unit >> 4) & 15], Hex[Unit & 15]};
        }
        else
        {
            Out += Unit;
        }
    }
    return Out + u"\"";
}
} // namespace

// One or two units to escape at every position and pair of positions of texts of 0 to 25 units (first and last
// unit, adjacent escapes, the overlapping last block, a surrogate pair split across blocks), each written alone
// and again where the text and its quotes exactly fill the inline area or nearly do, so that the escapes grow the
// buffer mid-text.
TEST(JsonTextWriter, EscapesAtEveryPositionMatchAUnitByUnitEscaper)
{
    // Covers the short escapes, control units without a short form, a valid pair, and surrogates
    // alone, doubled or in reversed order.
    const std::u16string Specials[] = {
        u"\"",
        u"\\",
        u"\b",
        u"\t",
        u"\n",
        u"\f",
        u"\r",
        std::u16string(1, u'\0'),
        u"\x1f",
        u"\x0b",
        u"\U0001F600",
        std::u16string(1, char16_t(0xD83D)),
        std::u16string(1, char16_t(0xDE00)),
        std::u16string(2, char16_t(0xDBFF)),
        std::u16string{char16_t(0xDFFF), char16_t(0xDBFF)},
    };
    // The ASSERT macros return from this lambda only, so a mismatch ends one check while the loops
    // below go on to the next text.
    const auto Check = [](const std::u16string& Text)
    {
        const std::string Shown = WideToPrintable(FWideString(int32(Text.size()), Text.data()));
        const std::u16string Expected = EscapedUnitByUnit(Text);
        {
            FJsonTextWriter Writer;
            ASSERT_TRUE(Writer.WriteString(Text.data(), int32(Text.size())));
            ASSERT_EQ(TextOf(Writer), Expected) << Shown;
        }
        // After "[", the padding's quoted text and ",", the room left is Text's units and quotes plus Slack.
        for (const int32 Slack : {0, 3, 9})
        {
            // The pieces add up to 64 units less Slack. For 25 units of text and Slack 9 the
            // padding is 24: "[", 26 quoted units and "," take 28, leaving 36, which is 25 plus 2
            // quotes plus 9. That is also the shortest padding, so the size cannot go negative.
            const std::u16string Padding(size_t(58 - int32(Text.size()) - Slack), u'p');
            FJsonTextWriter Writer;
            ASSERT_TRUE(Writer.StartArray());
            ASSERT_TRUE(Writer.WriteString(Padding.data(), int32(Padding.size())));
            ASSERT_TRUE(Writer.WriteString(Text.data(), int32(Text.size())));
            ASSERT_TRUE(Writer.EndArray());
            ASSERT_EQ(TextOf(Writer), u"[\"" + Padding + u"\"," + Expected + u"]") << Shown << " slack " << Slack;
        }
    };
    const size_t Kinds = sizeof(Specials) / sizeof(Specials[0]);
    for (size_t Length = 0; Length <= 25; ++Length)
    {
        std::u16string Plain;
        for (size_t Index = 0; Index < Length; ++Index)
            Plain += Index % 5 == 4 ? char16_t(0x00E9 + Index) : Index % 7 == 3 ? u'/' : char16_t(u'a' + Index);
        Check(Plain);
        const auto Placed = [&](std::u16string Text, size_t At, const std::u16string& Special)
        {
            // A special of two units is clipped at the end of the text. With Length 5 and At 4,
            // one unit is replaced by two and the result cut back to 5, so a surrogate pair placed
            // there leaves its high half alone.
            Text.replace(At, std::min(Special.size(), Length - At), Special);
            return Text.substr(0, Length);
        };
        for (size_t At = 0; At < Length; ++At)
        {
            for (const std::u16string& Special : Specials)
                Check(Placed(Plain, At, Special));
            // Covers every pair of positions, with the kinds chosen by position rather than all
            // combined, which keeps the count of checks down. The second special goes in last and
            // may overwrite the low half of a pair placed just before it.
            for (size_t Second = At + 1; Second < Length; ++Second)
                Check(Placed(Placed(Plain, At, Specials[(At + Second) % Kinds]), Second, Specials[Second % Kinds]));
        }
    }
}

TEST(JsonTextWriter, WrittenTextConvertsToValidUtf8AndParsesBackToTheSameUnits)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 Random(7);
    for (int32 Round = 0; Round < 300; ++Round)
    {
        std::u16string Units;
        const int32 Length = int32(Random() % 12) + 1;
        for (int32 Index = 0; Index < Length; ++Index)
        {
            // A quarter of the units are surrogates, to make lone halves and pairs common, and a
            // quarter lie in 1 to 0x3F, where the control units and the quote are. The rest range
            // over all units but zero.
            const uint32 Pick = Random() % 4;
            Units += Pick == 0   ? char16_t(0xD800 + Random() % 0x800)
                     : Pick == 1 ? char16_t(1 + Random() % 0x3F)
                                 : char16_t(1 + Random() % 0xFFFF);
        }
        FJsonTextWriter Writer;
        ASSERT_TRUE(Writer.WriteString(Units.data(), int32(Units.size())));
        TWideToUtf8Buffer Utf8(Writer.GetText(), Writer.GetLength(), 0);
        const std::string Bytes(Utf8.GetData(), size_t(Utf8.GetLength()));
        // No surrogate code point may be encoded (ED A0..BF); pairs become 4-byte sequences.
        for (size_t Index = 0; Index + 1 < Bytes.size(); ++Index)
            ASSERT_FALSE(uint8(Bytes[Index]) == 0xED && uint8(Bytes[Index + 1]) >= 0xA0)
                << WideToPrintable(FWideString(Writer.GetLength(), Writer.GetText()));

        // The parser refuses an escaped high surrogate without its partner; everything else comes back whole.
        bool bLoneHigh = false;
        for (size_t Index = 0; Index < Units.size(); ++Index)
        {
            if (Units[Index] >= 0xD800 && Units[Index] <= 0xDBFF)
            {
                // Steps over a valid pair. A lone low surrogate does not set the flag: the parser
                // takes its escape, and the text must still come back unchanged.
                if (Index + 1 < Units.size() && Units[Index + 1] >= 0xDC00 && Units[Index + 1] <= 0xDFFF)
                    ++Index;
                else
                    bLoneHigh = true;
            }
        }
        FJsonVariant Parsed;
        const bool bParsed =
            FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Bytes.data()), int64(Bytes.size()), Parsed);
        ASSERT_EQ(bParsed, !bLoneHigh) << WideToPrintable(FWideString(Writer.GetLength(), Writer.GetText()));
        FWideString Back;
        if (bParsed)
        {
            ASSERT_TRUE(Parsed.TryGetString(Back));
            EXPECT_EQ(std::u16string(*Back, size_t(Back.Len())), Units);
        }
    }
}

TEST(JsonTextWriter, GrowsOutOfTheInlineArea)
{
    FJsonTextWriter Writer;
    ASSERT_TRUE(Writer.StartArray());
    std::u16string Expected = u"[";
    for (int32 Index = 0; Index < 100; ++Index)
    {
        // The numbers 0, 1000 up to 99000 with commas and brackets make 588 units, far past the
        // inline area, so earlier text must survive being moved to the heap.
        ASSERT_TRUE(Writer.WriteInt32(Index * 1000));
        Expected +=
            (Index ? u"," : u"") + std::u16string(std::u16string_view(*FWideString::Sprintf(u"%d", Index * 1000)));
    }
    ASSERT_TRUE(Writer.EndArray());
    Expected += u"]";
    EXPECT_TRUE(Writer.UsesHeap());
    EXPECT_EQ(TextOf(Writer), Expected);
}

TEST(JsonTextWriter, Integers)
{
    FJsonTextWriter Writer;
    ASSERT_TRUE(Writer.StartArray());
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int literal expression.
    Writer.WriteInt32(-2147483647 - 1);
    Writer.WriteInt32(0);
    Writer.WriteUInt32(4294967295u);
    Writer.WriteInt64(std::numeric_limits<int64>::min());
    Writer.WriteUInt64(18446744073709551615ull);
    Writer.EndArray();
    EXPECT_EQ(TextOf(Writer), u"[-2147483648,0,4294967295,-9223372036854775808,18446744073709551615]");
}

// Every digit count, at both ends: the writer counts the digits before writing them backwards into place.
TEST(JsonTextWriter, IntegersOfEveryDigitCount)
{
    uint64 Power = 1;
    for (int32 Digits = 1; Digits <= 20; ++Digits)
    {
        // The smallest number with this many digits, one close to it, and the largest. With 20
        // digits the largest is the 64-bit maximum, as ten times Power would overflow.
        const uint64 Cases[] = {Power, Power + 7, Digits == 20 ? ~uint64(0) : Power * 10 - 1};
        for (const uint64 Value : Cases)
        {
            FJsonTextWriter Unsigned;
            ASSERT_TRUE(Unsigned.WriteUInt64(Value));
            EXPECT_EQ(TextOf(Unsigned), Widened(std::to_string(Value)));
            // Values above the int64 maximum have no negative counterpart made this way, so they
            // are tested unsigned only. This already happens with 19 digits, for
            // 9999999999999999999.
            if (Value > uint64(std::numeric_limits<int64>::max()))
                continue;
            FJsonTextWriter Negative;
            ASSERT_TRUE(Negative.WriteInt64(-int64(Value)));
            EXPECT_EQ(TextOf(Negative), Widened("-" + std::to_string(Value)));
        }
        // Power stops at 10 to the 19th, the last power of ten that fits 64 bits.
        if (Digits < 20)
            Power *= 10;
    }
    // Zero has one digit but is no power of ten, so the loop above never reaches it.
    FJsonTextWriter Zero;
    ASSERT_TRUE(Zero.WriteUInt64(0));
    EXPECT_EQ(TextOf(Zero), u"0");
}

// A long array of records, each with nested containers, empty ones and scalars of every kind, and other elements
// mixed in: the array's elements are read ahead of their writing, and the text must be what one element at a time
// gives, in member order.
TEST(JsonTextWriter, LongArraysOfRecordsWriteAsParsed)
{
    // The input is spelled just as the writer spells it, with no spaces and numbers in their
    // shortest fixed form, so the written text can be compared with the input itself.
    std::string Text = "{\"list\":[";
    for (int32 Index = 0; Index < 60; ++Index)
    {
        if (Index != 0)
            Text += ",";
        switch (Index % 6)
        {
        case 0:
            Text += "7";
            break;
        case 1:
            Text += "[]";
            break;
        case 2:
            Text += "{}";
            break;
        default:
            // Half of the 60 elements are such records, three in a row after each number, empty
            // array and empty object. The id and n differ per record, so swapped or repeated
            // elements would show.
            Text += "{\"id\":\"r" + std::to_string(Index) + "\",\"n\":" + std::to_string(Index * 1001) +
                    ",\"ok\":true,\"none\":null,\"tags\":[\"a\",[],{\"deep\":[1,{\"x\":-2}]}],"
                    "\"at\":{\"status\":\"on\",\"since\":0.5,\"empty\":{}}}";
        }
    }
    Text += "],\"after\":\"end\"}";
    FJsonVariant Value;
    ASSERT_TRUE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Value));
    const FWideString Written = Value.ToJsonText();
    EXPECT_EQ(std::u16string(*Written, size_t(Written.Len())), Widened(Text));
}

TEST(JsonNumberText, FixedForm)
{
    // The fixed form keeps at most nine fraction digits, rounded, and drops trailing zeros. So
    // 1.5e-9 becomes 0.000000002, and 0.30000000000000004 becomes 0.3. Negative zero loses its
    // sign.
    const std::pair<double, const char16_t*> Cases[] = {
        {0.1, u"0.1"},
        {-0.5, u"-0.5"},
        {123.456, u"123.456"},
        {0.30000000000000004, u"0.3"},
        {3.14159265358979, u"3.141592654"},
        {2.0, u"2"},
        {0.0, u"0"},
        {-0.0, u"0"},
        {1.5e-9, u"0.000000002"},
        {2.5e-5, u"0.000025"},
        {0.05, u"0.05"},
        {999999999.0, u"999999999"},
        {-123456.75, u"-123456.75"},
        // A fraction that rounds up carries into the integer part, which may gain a digit.
        {9.9999999999, u"10"},
        {-0.99999999999, u"-1"},
    };
    for (const auto& [Value, Expected] : Cases)
        EXPECT_EQ(NumberText(Value), Expected) << Value;
}

TEST(JsonNumberText, ScientificFormFollowsTheApproximatePowerOfTen)
{
    // The mantissas carry the error of the approximate power, so 1e9 comes out just under 10 times
    // 10 to the 8th. These exact digits are the expected output; a more accurate conversion would
    // change the text and fail here. Note that 999999999 and 1.5e-9 still take the fixed form.
    const std::pair<double, const char16_t*> Cases[] = {
        {1e9, u"9.99999999999996096e8"},
        {1e-9, u"1.00000000000000711e-9"},
        {1e-10, u"1.00000000000054268e-10"},
        {1.5e20, u"1.49999999999998074e20"},
        {std::numeric_limits<double>::quiet_NaN(), u"NaN"},
        {std::numeric_limits<double>::infinity(), u"Infinity"},
        {-std::numeric_limits<double>::infinity(), u"-Infinity"},
    };
    for (const auto& [Value, Expected] : Cases)
        EXPECT_EQ(NumberText(Value), Expected) << Value;
    EXPECT_EQ(NumberText(-1e9).substr(0, 1), u"-");
}

TEST(JsonNumberText, RoomTooSmallFailsAndLeavesRoom)
{
    char16_t Buffer[32];
    // Each value is tried with one unit less than it needs and then with exactly enough: 3 for
    // NaN, 9 for -Infinity, 1 for 0. Failure must leave Room untouched, since on success it
    // becomes the length.
    for (const auto& [Value, Needed] : {std::pair<double, int32>{std::nan(""), 3}, {-INFINITY, 9}, {0.0, 1}})
    {
        int32 Room = Needed - 1;
        EXPECT_FALSE(FormatDoubleText(Value, Buffer, &Room));
        EXPECT_EQ(Room, Needed - 1);
        Room = Needed;
        EXPECT_TRUE(FormatDoubleText(Value, Buffer, &Room));
        EXPECT_EQ(Room, Needed);
    }
    int32 Room = 32;
    EXPECT_FALSE(FormatDoubleText(1.0, nullptr, &Room));
    EXPECT_FALSE(FormatDoubleText(1.0, Buffer, nullptr));
    // A smaller room gives fewer fraction digits, rounded.
    Room = 4;
    ASSERT_TRUE(FormatDoubleText(3.14159, Buffer, &Room));
    EXPECT_EQ(std::u16string(Buffer, size_t(Room)), u"3.14");
}

TEST(JsonNumberText, FloatsAreWidenedFirst)
{
    // The nearest float to 0.1 is about 0.10000000149 as a double, and nine fraction digits make
    // that 0.100000001. The double 0.1 would print as 0.1.
    EXPECT_EQ(FloatText(0.1f), u"0.100000001");
    EXPECT_EQ(FloatText(-2.5f), u"-2.5");
}

TEST(JsonNumberText, EveryFiniteDoubleParsesBackFiniteAndClose)
{
    // The edges of the range come first. Near DBL_MAX a mantissa rounded slightly upwards would
    // read back as infinity, and near 5e-324 the power of ten itself is at its limit.
    std::vector<double> Values = {
        DBL_MAX, -DBL_MAX, std::nextafter(DBL_MAX, 0.0), 1.7e308, 9.99e307,      1e308, DBL_MIN, -DBL_MIN,
        5e-324,  -5e-324,  2.2250738585072009e-308,      1e-300,  123456789012.0};
    std::mt19937_64 Random(11);
    for (int32 Index = 0; Index < 3000; ++Index)
    {
        // Random bits rather than random values spread the samples over all exponents. Patterns
        // for NaN and infinity are dropped, as their text is not a number.
        const double Value = std::bit_cast<double>(Random());
        if (std::isfinite(Value))
            Values.push_back(Value);
    }
    for (double Value : Values)
    {
        const std::u16string Text = NumberText(Value);
        const double Back = ParseBack(Text);
        ASSERT_TRUE(std::isfinite(Back)) << Value << " " << WideToPrintable(FWideString(Text.c_str()));
        // Nine fraction digits in the fixed form, a mantissa off by the approximate power of ten in the other.
        if (std::fabs(Value) >= 1e-300)
        {
            // The absolute bound is half a unit of the ninth fraction digit: 1.5e-9 prints as
            // 2e-9, off by 5e-10. Above 500 the relative bound is the larger one and covers the
            // approximate power.
            EXPECT_LE(std::fabs(Back - Value), std::max(std::fabs(Value) * 1e-12, 5e-10)) << Value;
        }
    }
}
