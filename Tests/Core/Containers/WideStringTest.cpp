/// \file Tests of FWideString: record and capacity rules, comparison, search, append, replace and split.
#include "Core/Containers/WideString.h"
#include "Support/ContainerPrinters.h"
#include "Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace
{
using TavTest::FAllocationDelta;

bool HasNoStorage(const FWideString& Text)
{
    return Text.GetCharArray().GetData() == nullptr && Text.GetCharArray().Num() == 0 && Text.GetCharArray().Max() == 0;
}

// A string holding only its terminator (Num 1).
FWideString TerminatorOnly()
{
    FWideString Text(u"a");
    Text.RemoveAt(0, 1, false);
    return Text;
}

TEST(WideStringRecord, ConstructionTakesExactCapacity)
{
    FAllocationDelta Delta;
    const FWideString Empty;
    const FWideString FromNull(static_cast<const char16_t*>(nullptr));
    const FWideString FromBlank(u"");
    const FWideString RangeNull(3, nullptr);
    const FWideString RangeZero(0, u"abc");
    const FWideString RangeAtNul(2, u"\0b");
    EXPECT_EQ(Delta.Calls(), 0);
    for (const FWideString* Text : {&Empty, &FromNull, &FromBlank, &RangeNull, &RangeZero, &RangeAtNul})
    {
        EXPECT_TRUE(HasNoStorage(*Text));
        ASSERT_NE(**Text, nullptr);
        EXPECT_EQ(**Text, std::u16string_view());
    }

    const FWideString Abc(u"abc");
    EXPECT_EQ(Abc.Len(), 3);
    EXPECT_EQ(Abc.GetCharArray().Num(), 4);
    EXPECT_EQ(Abc.GetCharArray().Max(), 4);
    EXPECT_EQ(Abc.GetCharArray().GetData()[3], u'\0');

    const FWideString Ab(2, u"abc");
    EXPECT_EQ(Ab, u"ab");
    EXPECT_EQ(Ab.GetCharArray().Num(), 3);
    EXPECT_EQ(Ab.GetCharArray().Max(), 3);
    EXPECT_EQ(TerminatorOnly().Len(), 0);
    EXPECT_TRUE(TerminatorOnly().IsEmpty());
}

// A string filled in its own block is the one FWideString(Count, Text) makes from the same units, taking the same
// one exact block; no units, or a first unit of NUL, give the empty string with nothing left allocated.
TEST(WideStringRecord, FilledConstructionMatchesTheRangeConstruction)
{
    const std::u16string_view Cases[] = {u"a", u"abc", u"0123456789abcdefX"};
    for (const std::u16string_view Units : Cases)
    {
        const int32 Count = int32(Units.size());
        FAllocationDelta Delta;
        const FWideString Filled =
            FWideString::ConstructFilled(Count, [Units](char16_t* Out) { std::copy(Units.begin(), Units.end(), Out); });
        EXPECT_EQ(Delta.Allocations(), 1);
        EXPECT_EQ(Delta.Reallocations(), 0);
        const uint64_t FilledBytes = Delta.BytesRequested();
        Delta.Restart();
        const FWideString Copied(Count, Units.data());
        EXPECT_EQ(Delta.BytesRequested(), FilledBytes) << std::string(Units.begin(), Units.end());
        EXPECT_EQ(Filled, Copied);
        EXPECT_EQ(Filled.GetCharArray().Num(), Count + 1);
        EXPECT_EQ(Filled.GetCharArray().Max(), Count + 1);
        EXPECT_EQ(Filled.GetCharArray().GetData()[Count], u'\0');
    }

    FAllocationDelta Delta;
    bool bCalled = false;
    EXPECT_TRUE(HasNoStorage(FWideString::ConstructFilled(0, [&bCalled](char16_t*) { bCalled = true; })));
    EXPECT_FALSE(bCalled);
    EXPECT_EQ(Delta.Calls(), 0);
    const FWideString AtNul = FWideString::ConstructFilled(2,
                                                           [](char16_t* Out)
                                                           {
                                                               Out[0] = 0;
                                                               Out[1] = u'b';
                                                           });
    EXPECT_TRUE(HasNoStorage(AtNul));
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}

TEST(WideStringRecord, CopiesAreExactSize)
{
    FAllocationDelta Delta;
    const FWideString Empty;
    const FWideString EmptyCopy(Empty);
    EXPECT_EQ(Delta.Calls(), 0);
    FWideString Grown(u"abc");
    Grown += u"d"; // grows to 5 + 1 + 16 units
    EXPECT_EQ(Grown.GetCharArray().Max(), 22);
    const FWideString Copy(Grown);
    EXPECT_EQ(Copy, u"abcd");
    EXPECT_EQ(Copy.GetCharArray().Max(), 5);
    EXPECT_TRUE(HasNoStorage(FWideString::CopyConstructAppend(TerminatorOnly())));
    const FWideString Appended = FWideString::CopyConstructAppend(Grown);
    EXPECT_EQ(Appended, u"abcd");
    EXPECT_EQ(Appended.GetCharArray().Max(), 5);
}

TEST(WideStringAssign, AssignmentReusesTheBufferAndNeverShrinks)
{
    FWideString Target;
    Target.GetCharArray().SetCapacity(20);
    const char16_t* Buffer = Target.GetCharArray().GetData();
    const FWideString Empty;
    const FWideString Short(u"short");
    FAllocationDelta Delta;
    Target = Empty;
    EXPECT_EQ(Target.GetCharArray().Num(), 0);
    EXPECT_EQ(Target.GetCharArray().Max(), 20);
    Target = Short;
    EXPECT_EQ(Target, u"short");
    EXPECT_EQ(Target.GetCharArray().GetData(), Buffer);
    EXPECT_EQ(Target.GetCharArray().Max(), 20);
    Target = u"text";
    EXPECT_EQ(Target, u"text");
    Target = *Target; // its own pointer
    EXPECT_EQ(Target, u"text");
    EXPECT_EQ(Delta.Calls(), 0);
    const FWideString Long(u"a text longer than twenty units");
    Target = Long;
    EXPECT_EQ(Target.GetCharArray().Max(), Long.GetCharArray().Num());
}

TEST(WideStringAssign, AssignAndShrinkReleasesSlack)
{
    FWideString Target(u"sixsix");
    const char16_t* Buffer = Target.GetCharArray().GetData();
    FAllocationDelta Delta;
    Target.AssignAndShrink(FWideString(u"ab"));
    EXPECT_EQ(Target, u"ab");
    EXPECT_EQ(Target.GetCharArray().Num(), 3);
    EXPECT_EQ(Target.GetCharArray().GetData(), Buffer) << "slack of 4 units is kept";
    EXPECT_EQ(Delta.Calls(), 2) << "only the temporary source allocates and frees";

    Target.AssignAndShrink(FWideString(u"a longer one"));
    EXPECT_EQ(Target, u"a longer one");
    EXPECT_EQ(Target.GetCharArray().Max(), 13);

    Target.AssignAndShrink(TerminatorOnly());
    EXPECT_TRUE(HasNoStorage(Target));
}

TEST(WideStringAssign, CopyFromCharsKeepsALargeEnoughBuffer)
{
    FWideString Text(u"0123456789");
    const char16_t* Buffer = Text.GetCharArray().GetData();
    Text.CopyFromChars(u"abc", 4, Text.GetCharArray().Max(), 0);
    EXPECT_EQ(Text, u"abc");
    EXPECT_EQ(Text.GetCharArray().GetData(), Buffer);
    EXPECT_EQ(Text.GetCharArray().Max(), 11);
    FWideString Fresh;
    Fresh.CopyFromChars(u"abc", 4, 0, 6);
    EXPECT_EQ(Fresh, u"abc");
    EXPECT_EQ(Fresh.GetCharArray().Max(), 10) << "extra slack is reserved";
    FWideString Nothing;
    Nothing.CopyFromChars(nullptr, 0, 0, 0);
    EXPECT_TRUE(HasNoStorage(Nothing));
}

TEST(WideStringAssign, MoveTakesTheBuffer)
{
    FWideString Source(u"moving");
    const char16_t* Buffer = Source.GetCharArray().GetData();
    FWideString Target(u"old");
    FAllocationDelta Delta;
    Target = std::move(Source);
    EXPECT_EQ(Delta.Frees(), 1);
    EXPECT_EQ(Target.GetCharArray().GetData(), Buffer);
    EXPECT_TRUE(HasNoStorage(Source));
    FWideString& Alias = Target;
    Target = std::move(Alias);
    EXPECT_EQ(Target, u"moving");
}

TEST(WideStringCompare, CaselessFoldsAsciiLettersOnly)
{
    EXPECT_TRUE(FWideString(u"Hello").EqualsIgnoreCase(FWideString(u"hELLO")));
    EXPECT_FALSE(FWideString(u"Hello").Equals(FWideString(u"hello")));
    EXPECT_FALSE(FWideString(u"\u00C9").EqualsIgnoreCase(FWideString(u"\u00E9")));
    EXPECT_TRUE(FWideString().EqualsIgnoreCase(TerminatorOnly()));
    EXPECT_TRUE(FWideString() == TerminatorOnly());
    // Caseless ordering folds to lower case, so 'A' (as 'a', 0x61) sorts after '_' (0x5F).
    EXPECT_GT(FWideString(u"A").Compare(FWideString(u"_"), ESearchCase::IgnoreCase), 0);
    EXPECT_LT(FWideString(u"A").Compare(FWideString(u"_"), ESearchCase::CaseSensitive), 0);
    EXPECT_LT(FWideString(u"ab").Compare(FWideString(u"abc")), 0);
    EXPECT_EQ(FWideString(u"ABC").Compare(FWideString(u"abc"), ESearchCase::IgnoreCase), 0);
    EXPECT_TRUE(FWideString::EqualsIgnoreCase(u"KeyX", 3, u"kEy", 3));
}

TEST(WideStringSearch, IndexOfFollowsDirectionStartAndCase)
{
    const FWideString Text(u"abcABCabc");
    struct FCase
    {
        const char16_t* Pattern;
        ESearchCase Case;
        ESearchDir Direction;
        int32 Start;
        int32 Expected;
    };
    const ESearchCase Exact = ESearchCase::CaseSensitive;
    const ESearchCase Caseless = ESearchCase::IgnoreCase;
    const ESearchDir Forward = ESearchDir::FromStart;
    const ESearchDir Backward = ESearchDir::FromEnd;
    const FCase Cases[] = {
        {u"abc", Exact, Forward, -1, 0},   {u"ABC", Exact, Forward, -1, 3},     {u"ABC", Caseless, Forward, -1, 0},
        {u"abc", Exact, Forward, 1, 6},    {u"abc", Exact, Forward, -5, 0},     {u"c", Exact, Forward, 100, 8},
        {u"abc", Exact, Backward, -1, 6},  {u"abc", Exact, Backward, 6, 0},     {u"ABC", Caseless, Backward, 8, 3},
        {u"abc", Exact, Backward, 100, 6}, {u"xyz", Caseless, Forward, -1, -1}, {u"abcABCabcd", Exact, Forward, -1, -1},
        {u"", Exact, Forward, -1, 0},      {u"c", Exact, Backward, -1, 8},      {u"", Caseless, Forward, -1, -1},
        {u"", Caseless, Forward, 3, -1},   {u"", Exact, Forward, 3, 3},         {u"", Caseless, Backward, -1, 8},
        {u"", Exact, Backward, 4, 3},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Text.IndexOf(Case.Pattern, Case.Case, Case.Direction, Case.Start), Case.Expected)
            << WideToPrintable(FWideString(Case.Pattern)) << " start " << Case.Start;
    EXPECT_EQ(Text.IndexOf(static_cast<const char16_t*>(nullptr)), -1);
    EXPECT_EQ(FWideString().IndexOf(u"a"), -1);
    EXPECT_EQ(FWideString(u"\u00C9t\u00E9").IndexOf(u"\u00C9T\u00C9", Caseless), -1);
    // Any case mode other than 1 searches exactly.
    EXPECT_EQ(Text.IndexOf(u"ABC", static_cast<ESearchCase>(7)), 3);
}

TEST(WideStringAppend, AppendGrowsWithSlackAndReterminates)
{
    FWideString Text;
    Text.AppendRange(u"abc", 0);
    EXPECT_TRUE(HasNoStorage(Text));
    Text.AppendRange(u"abc", 3);
    EXPECT_EQ(Text, u"abc");
    EXPECT_EQ(Text.GetCharArray().Num(), 4);
    EXPECT_EQ(Text.GetCharArray().Max(), 4);
    Text.AppendChar(u'd');
    EXPECT_EQ(Text.GetCharArray().Max(), 22);
    EXPECT_EQ(Text.GetCharArray().GetData()[4], u'\0');
    // Appending the string to itself across a reallocation.
    for (int Round = 0; Round < 4; ++Round)
        Text.AppendRange(*Text, Text.Len());
    EXPECT_EQ(Text.Len(), 64);
    EXPECT_EQ(Text.IndexOf(u"abcdabcd", ESearchCase::CaseSensitive, ESearchDir::FromEnd), 56);
    EXPECT_EQ(FWideString(u"ab") + u"cd" + FWideString(u"ef"), u"abcdef");
    EXPECT_EQ(u"x" + FWideString(), u"x");
}

TEST(WideStringReplace, ReplaceAllInPlaceCountsReplacements)
{
    struct FCase
    {
        const char16_t* Text;
        const char16_t* From;
        const char16_t* To;
        ESearchCase Case;
        int32 ExpectedCount;
        const char16_t* Expected;
    };
    const ESearchCase Exact = ESearchCase::CaseSensitive;
    const ESearchCase Caseless = ESearchCase::IgnoreCase;
    const FCase Cases[] = {
        {u"Game:1.0:beta", u":", u" ", Exact, 2, u"Game 1.0 beta"},
        {u"aaaa", u"aa", u"b", Exact, 2, u"bb"},
        {u"aXbxc", u"x", u"--", Caseless, 2, u"a--b--c"},
        {u"aXbxc", u"x", u"--", Exact, 1, u"aXb--c"},
        {u"abc", u"abc", u"", Exact, 1, u""},
        {u"abab", u"AB", u"ab", Caseless, 2, u"abab"},
        {u"abab", u"ab", u"ab", Exact, 0, u"abab"},
        {u"abab", u"", u"x", Exact, 0, u"abab"},
        {u"abab", u"zz", u"x", Exact, 0, u"abab"},
        {u"", u"a", u"b", Exact, 0, u""},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Text(Case.Text);
        EXPECT_EQ(Text.ReplaceAllInPlace(Case.From, Case.To, Case.Case), Case.ExpectedCount) << WideToPrintable(Text);
        EXPECT_EQ(Text, Case.Expected);
    }
    FWideString Text(u"abc");
    EXPECT_EQ(Text.ReplaceAllInPlace(u"b", nullptr), 0);
    EXPECT_EQ(Text.ReplaceAllInPlace(nullptr, u"x"), 0);
}

TEST(WideStringReplace, EqualLengthsOverwriteWithoutAllocating)
{
    FWideString Text(u"a:b:c");
    const char16_t* Buffer = Text.GetCharArray().GetData();
    FAllocationDelta Delta;
    EXPECT_EQ(Text.ReplaceAllInPlace(u":", u" "), 2);
    EXPECT_EQ(Delta.Calls(), 0);
    EXPECT_EQ(Text.GetCharArray().GetData(), Buffer);
    // Both texts may be pieces of the string itself.
    FWideString Self(u"xyx");
    EXPECT_EQ(Self.ReplaceAllInPlace(*Self + 2, *Self + 1), 2);
    EXPECT_EQ(Self, u"yxyyx");
}

TEST(WideStringSplit, SplitAtFindsTheDelimiter)
{
    struct FCase
    {
        const char16_t* Text;
        const char16_t* Delimiter;
        ESearchDir Direction;
        const char16_t* Left;
        const char16_t* Right;
    };
    const FCase Cases[] = {
        {u"key=value", u"=", ESearchDir::FromStart, u"key", u"value"},
        {u"a=b=c", u"=", ESearchDir::FromEnd, u"a=b", u"c"},
        {u"a=b=c", u"=", ESearchDir::FromStart, u"a", u"b=c"},
        {u"key=", u"=", ESearchDir::FromStart, u"key", u""},
        {u"=value", u"=", ESearchDir::FromStart, u"", u"value"},
        {u"a::b", u"::", ESearchDir::FromStart, u"a", u"b"},
    };
    for (const FCase& Case : Cases)
    {
        FWideString Left;
        FWideString Right;
        ASSERT_TRUE(FWideString(Case.Text).SplitAt(FWideString(Case.Delimiter), &Left, &Right,
                                                   ESearchCase::CaseSensitive, Case.Direction));
        EXPECT_EQ(Left, Case.Left);
        EXPECT_EQ(Right, Case.Right);
        EXPECT_EQ(Left.IsEmpty(), HasNoStorage(Left)) << "an empty part holds no storage";
        EXPECT_EQ(Right.IsEmpty(), HasNoStorage(Right));
    }
    FWideString Left(u"keep");
    FWideString Right(u"these");
    EXPECT_FALSE(FWideString(u"no delimiter").SplitAt(FWideString(u"="), &Left, &Right));
    EXPECT_EQ(Left, u"keep");
    EXPECT_EQ(Right, u"these");
    EXPECT_TRUE(FWideString(u"K=V").SplitAt(FWideString(u"k=v"), nullptr, nullptr, ESearchCase::IgnoreCase));
}

TEST(WideStringSplit, SourceMayBeItsOwnLeftOutput)
{
    FWideString Text(u"name:value");
    FWideString Right;
    ASSERT_TRUE(Text.SplitAt(FWideString(u":"), &Text, &Right));
    EXPECT_EQ(Text, u"name");
    EXPECT_EQ(Right, u"value");
    FWideString Other(u"left|right");
    ASSERT_TRUE(Other.SplitAt(FWideString(u"|"), nullptr, &Other));
    EXPECT_EQ(Other, u"right");
}

TEST(WideStringRemove, RemoveAtKeepsTheTerminator)
{
    FWideString Text(u"abcdef");
    Text.RemoveAt(1, 2);
    EXPECT_EQ(Text, u"adef");
    EXPECT_EQ(Text.GetCharArray().Num(), 5);
    EXPECT_EQ(Text.GetCharArray().GetData()[4], u'\0');
    Text.RemoveAt(0, 0);
    EXPECT_EQ(Text, u"adef");
    // A suffix cut without shrinking moves only the terminator and keeps the buffer.
    const int32 Capacity = Text.GetCharArray().Max();
    Text.RemoveAt(2, 2, false);
    EXPECT_EQ(Text, u"ad");
    EXPECT_EQ(Text.GetCharArray().Num(), 3);
    EXPECT_EQ(Text.GetCharArray().GetData()[2], u'\0');
    Text.RemoveAt(0, 2, false);
    EXPECT_EQ(Text.Len(), 0);
    EXPECT_EQ(Text.GetCharArray().Num(), 1);
    EXPECT_EQ(Text.GetCharArray().Max(), Capacity);
}
} // namespace
