/// \file The build version stamp and its text by number of components.
#include <gtest/gtest.h>

#include <string>

#include "Core/Version/BuildVersion.h"

TEST(BuildVersion, TextByComponents)
{
    const std::u16string Expected[] = {u"4", u"4.28", u"4.28.0", u"4.28.0-27024038",
                                       u"4.28.0-27024038+++DEVERU+Release-1.16"};
    for (int32_t Components = 0; Components < 5; ++Components)
        EXPECT_EQ(std::u16string(*FBuildVersion::Current().ToString(Components)), Expected[Components]);

    // Works on a copy, since Current returns one shared instance.
    FBuildVersion Flagged = FBuildVersion::Current();
    Flagged.Changelist |= 0x80000000u;
    Flagged.Branch = u"";
    // The top bit set in the changelist does not show in the text, and a component count of 9,
    // beyond the highest used above, is accepted.
    EXPECT_EQ(std::u16string(*Flagged.ToString(9)), u"4.28.0-27024038");
    EXPECT_EQ(&FBuildVersion::Current(), &FBuildVersion::Current());
}
