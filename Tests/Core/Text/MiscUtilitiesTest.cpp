/// \file Text to boolean, the half-way snap and the whitespace-skipping matcher.
#include <gtest/gtest.h>

#include "Core/Text/MiscUtilities.h"

TEST(TextToBoolean, WordsAndNumbers)
{
    const std::pair<const char*, bool> Cases[] = {
        {"true", true},   {"TRUE", true},   {"tRuE", true},        {"yes", true},        {"YeS", true},
        {"on", true},     {"ON", true},     {"off", false},        {"OFF", false},       {"no", false},
        {"No", false},    {"false", false}, {"FaLsE", false},      {"2", true},          {"-1", true},
        {" +7x", true},   {"0", false},     {"", false},           {"000", false},       {"maybe", false},
        {"truex", false}, {"tru", false},   {"99999999999", true}, {"4294967296", true}, {"-0", false},
        {"0x10", false}};
    for (const auto& [Text, Expected] : Cases)
    {
        EXPECT_EQ(AnsiStringToBoolean(Text), Expected) << Text;
        const std::u16string Wide(Text, Text + std::char_traits<char>::length(Text));
        EXPECT_EQ(WideStringToBoolean(Wide.c_str()), Expected) << Text;
    }
    EXPECT_FALSE(AnsiStringToBoolean(nullptr));
    EXPECT_FALSE(WideStringToBoolean(nullptr));
}

TEST(TextToBoolean, OnlyAsciiLettersFold)
{
    // U+0130 (capital I with dot) must not fold to "i"; a high byte reads as "?".
    EXPECT_FALSE(WideStringToBoolean(u"\u0130"));
    EXPECT_TRUE(WideStringToBoolean(u"Yes"));
    EXPECT_FALSE(WideStringToBoolean(u"Y\u00C9s"));
    EXPECT_FALSE(AnsiStringToBoolean("Y\xC3\xA9s"));
}

TEST(SnapToHalf, SnapsOnlyNearHalves)
{
    const std::pair<double, double> Cases[] = {{2.4999999999, 2.5},
                                               {2.49, 2.49},
                                               {-1.5000000001, -1.5},
                                               {0.5000000099, 0.5},
                                               {0.50001, 0.50001},
                                               {-2.49999999995, -2.5},
                                               {3.0, 3.0},
                                               {-0.5, -0.5},
                                               {1e300, 1e300},
                                               // 0.5 - 0.49999999 lies between the float and the double 1e-8.
                                               {0.49999999, 0.49999999},
                                               {-0.49999999, -0.49999999},
                                               {0.49999999000000006, 0.5}};
    for (const auto& [Value, Expected] : Cases)
        EXPECT_EQ(SnapToHalf(Value), Expected) << Value;
}

TEST(SkipWhitespaceAndMatch, SkipsSpacesAndTabsOnly)
{
    const char16_t* Text = u" \t \t=rest";
    EXPECT_EQ(SkipWhitespaceAndMatch(Text, u'='), Text + 5);
    const char16_t* Bare = u"=x";
    EXPECT_EQ(SkipWhitespaceAndMatch(Bare, u'='), Bare + 1);
    EXPECT_EQ(SkipWhitespaceAndMatch(u" \n=", u'='), nullptr);
    EXPECT_EQ(SkipWhitespaceAndMatch(u"  x", u'='), nullptr);
    EXPECT_EQ(SkipWhitespaceAndMatch(nullptr, u'='), nullptr);
}
