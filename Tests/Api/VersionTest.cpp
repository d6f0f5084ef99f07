/// \file The version text through the exported interface.
#include <gtest/gtest.h>

#include <cstring>

#include "tav_common.h"

TEST(ApiVersion, ReportsTheLibraryVersion)
{
    ASSERT_NE(TAV_GetVersion(), nullptr);
    EXPECT_STREQ(TAV_GetVersion(), "1.16.0-27024038");
}
