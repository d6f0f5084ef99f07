/// \file Tests of the wide wcstod/_wtof readers: C-locale forms, the end pointer and text without a number.
#include "Core/Text/WideCStr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(WideStrtod, ReadsTheLeadingNumberAndStopsAtTheFirstOtherUnit)
{
    struct FCase
    {
        const char16_t* Text;
        double Expected;
        int Consumed;
    };
    const FCase Cases[] = {
        {u"1.5", 1.5, 3},      {u"  -2.25e2x", -225.0, 9}, {u"\u3000 7", 7.0, 3}, {u"0x1p4", 16.0, 5},
        {u".5.", 0.5, 2},      {u"abc", 0.0, 0},           {u"", 0.0, 0},         {u"1e", 1.0, 1},
        {u"+3\u00e9", 3.0, 2}, {u"1,5", 1.0, 1},
    };
    for (const FCase& Case : Cases)
    {
        const char16_t* End = nullptr;
        EXPECT_DOUBLE_EQ(FWideCStr::Strtod(Case.Text, &End), Case.Expected) << (&Case - Cases);
        EXPECT_EQ(int(End - Case.Text), Case.Consumed) << (&Case - Cases);
    }
    EXPECT_TRUE(std::isinf(FWideCStr::Atof(u"inf")));
    EXPECT_TRUE(std::isnan(FWideCStr::Atof(u"nan")));
    // A long run of digits is read whole, not cut at a buffer's end.
    const std::u16string Long = std::u16string(300, u'0') + u"42.5";
    EXPECT_DOUBLE_EQ(FWideCStr::Atof(Long.c_str()), 42.5);
    EXPECT_DOUBLE_EQ(FWideCStr::Strtod(nullptr, nullptr), 0.0);
}
