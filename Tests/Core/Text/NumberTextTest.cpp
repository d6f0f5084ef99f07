/// \file Tests of FWideString's printf-style builders, decimal and trimmed-double text and FormatDuration.
#include "Core/Text/NumberText.h"

#include "Tests/Support/ContainerPrinters.h"
#include "Tests/Support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(Sprintf, ResultIsOneExactBlock)
{
    TavTest::FAllocationDelta Delta;
    const FWideString Line =
        FWideString::Sprintf(u"Request %s finished: %d (%hs) in %.3f s", u"GetLobby", 200, "OK", 0.25);
    EXPECT_EQ(Delta.Requests(), 1);
    EXPECT_EQ(Line, FWideString(u"Request GetLobby finished: 200 (OK) in 0.250 s"));
    EXPECT_EQ(Line.GetCharArray().Max(), Line.Len() + 1);

    const FWideString Empty = FWideString::Sprintf(u"");
    EXPECT_EQ(Empty.GetCharArray().Num(), 0);
    EXPECT_EQ(FWideString::Sprintf(u"%s", u"").GetCharArray().Max(), 0);
}

TEST(Sprintf, LongTextDoublesTheHeapBuffer)
{
    struct FCase
    {
        int32 Length;
        int64 Requests; // heap buffers plus the result
    };
    const FCase Cases[] = {{511, 1}, {512, 2}, {1023, 2}, {1024, 3}, {3000, 4}};
    for (const FCase& Case : Cases)
    {
        const FWideString Fill = FWideString::MakeFilled(Case.Length, u'x');
        TavTest::FAllocationDelta Delta;
        const FWideString Text = FWideString::Sprintf(u"%s", *Fill);
        EXPECT_EQ(Text.Len(), Case.Length);
        EXPECT_EQ(Text, Fill);
        EXPECT_EQ(Delta.Requests(), Case.Requests) << Case.Length;
        EXPECT_EQ(Delta.LiveBlocks(), 1) << Case.Length; // every scratch buffer was freed
    }
}

TEST(Sprintf, RefusedFormatEndsAtOnce)
{
    // An unknown conversion cannot be retried into success: no doubling, an empty result.
    const FWideString Fill = FWideString::MakeFilled(600, u'x');
    TavTest::FAllocationDelta Delta;
    const FWideString Text = FWideString::Sprintf(u"%s %y", *Fill);
    EXPECT_EQ(Text.GetCharArray().Num(), 0);
    EXPECT_EQ(Delta.Requests(), 0);

    // Text of 2^30 units or more is refused from its measured length, before any buffer is taken.
    Delta.Restart();
    EXPECT_EQ(FWideString::Sprintf(u"%1073741824d", 1).GetCharArray().Num(), 0);
    EXPECT_EQ(Delta.Requests(), 0);

    FWideString Appended(u"keep");
    Appended.AppendFormatted(u"%n", nullptr);
    EXPECT_EQ(Appended, FWideString(u"keep"));
}

TEST(Sprintf, AppendFormattedAppends)
{
    FWideString Text(u"Lobby ");
    Text.AppendFormatted(u"%s has %d/%u members", u"abc", 3, 8u);
    EXPECT_EQ(Text, FWideString(u"Lobby abc has 3/8 members"));
    const int32 Max = Text.GetCharArray().Max();
    Text.AppendFormatted(u"%s", u"");
    EXPECT_EQ(Text.GetCharArray().Max(), Max);
    const FWideString Fill = FWideString::MakeFilled(2000, u'y');
    Text.AppendFormatted(u"[%s]", *Fill);
    EXPECT_EQ(Text.Len(), 25 + 2002);
}

TEST(AppendDecimal, Int32Range)
{
    const std::pair<int32, const char16_t*> Cases[] = {
        {0, u"0"},
        {7, u"7"},
        {-7, u"-7"},
        {10, u"10"},
        {-100, u"-100"},
        {2147483647, u"2147483647"},
        {-2147483647 - 1, u"-2147483648"},
    };
    for (const auto& [Value, Expected] : Cases)
    {
        FWideString Text(u"n=");
        Text.AppendDecimal(Value);
        EXPECT_EQ(Text, FWideString(u"n=") + Expected);
    }
}

TEST(FromDoubleTrimmed, TrimsTrailingZeros)
{
    const std::pair<double, const char16_t*> Cases[] = {
        {1.5, u"1.5"},
        {2.0, u"2.0"},
        {123.456, u"123.456"},
        {-0.0, u"0.0"},
        {10.0, u"10.0"},
        {0.1, u"0.1"},
        {0.0000001, u"0.0"},
        {-2.5, u"-2.5"},
        {123456789.125, u"123456789.125"},
        {1e20, u"100000000000000000000.0"},
        {std::numeric_limits<double>::infinity(), u"inf"},
        {-std::numeric_limits<double>::infinity(), u"-inf"},
    };
    for (const auto& [Value, Expected] : Cases)
    {
        EXPECT_EQ(FWideString::FromDoubleTrimmed(Value), FWideString(Expected)) << Value;
    }
    const FWideString Max = FWideString::FromDoubleTrimmed(std::numeric_limits<double>::max());
    EXPECT_EQ(Max.Len(), 311);
    EXPECT_TRUE(Max.EndsWith(FWideString(u".0")));
}

TEST(FormatDuration, SignAndCodes)
{
    const int64 Second = FDuration::TicksPerSecond;
    struct FCase
    {
        int64 Ticks;
        const char16_t* Pattern;
        const char16_t* Expected;
    };
    const FCase Cases[] = {
        {-90 * Second, u"%m:%s", u"-01:30"},
        {FDuration::TicksPerDay + 2 * FDuration::TicksPerHour, u"%d.%h", u"+1.02"},
        {3 * FDuration::TicksPerDay + 1234567, u"%D|%f|%u|%t|%n", u"+00000003|123|123456|1234567|123456700"},
        {-(FDuration::TicksPerHour * 25 + 61 * Second + 5 * FDuration::TicksPerMillisecond), u"%d.%h:%m:%s.%f",
         u"-1.01:01:01.005"},
        {0, u"100%% %x", u"+100% x"},
        {0, u"end%", u"+end"},
        {0, nullptr, u"+"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FormatDuration(FDuration(Case.Ticks), Case.Pattern), FWideString(Case.Expected)) << Case.Ticks;
    }
}
