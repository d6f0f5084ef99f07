/// \file The continuance-token text export through the shared library.
#include <gtest/gtest.h>

#include "tav_result.h"

TEST(ApiContinuanceToken, NullTokenIsRefusedAndNothingTouched)
{
    char Buffer[4] = {'#', '#', '#', 0};
    int32_t Length = 4;
    EXPECT_EQ(TAV_ContinuanceToken_ToString(nullptr, Buffer, &Length), TAV_InvalidParameters);
    EXPECT_EQ(Length, 4);
    EXPECT_STREQ(Buffer, "###");
    EXPECT_EQ(TAV_ContinuanceToken_ToString(nullptr, nullptr, nullptr), TAV_InvalidParameters);
}
