/// \file Creating and releasing platforms through the shared library, in a game process of its own: refused before
/// the library starts and after it shuts down, made from valid options in between, with the boot lines reaching the
/// game's log callback.
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"

#include "tav_init.h"
#include "tav_logging.h"
#include "tav_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> GLines;
void OnLog(const TAV_LogRecord* Record)
{
    GLines.push_back(Record->MessageText);
}

bool HasLineStartingWith(const std::string& Prefix)
{
    for (const std::string& Line : GLines)
    {
        if (Line.rfind(Prefix, 0) == 0)
            return true;
    }
    return false;
}
} // namespace

TEST(PlatformCreate, OnlyWhileTheLibraryIsInitialised)
{
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    EXPECT_EQ(TAV_Platform_Create(&Options), nullptr);
    TAV_Platform_Release(nullptr);

    const TAV_InitializeOptions Init = TavTest::MakeInitializeOptions("Platform Test");
    ASSERT_EQ(TAV_Initialize(&Init), TAV_Success);
    ASSERT_EQ(TAV_Logging_SetCallback(&OnLog), TAV_Success);
    ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_Success);

    EXPECT_EQ(TAV_Platform_Create(nullptr), nullptr);
    TAV_Platform_Options Bad = TavTest::DefaultPlatformOptions();
    Bad.ApiVersion = 14;
    EXPECT_EQ(TAV_Platform_Create(&Bad), nullptr);
    Bad = TavTest::DefaultPlatformOptions();
    Bad.ProductId = "a";
    EXPECT_EQ(TAV_Platform_Create(&Bad), nullptr);

    GLines.clear();
    const TAV_HPlatform First = TAV_Platform_Create(&Options);
    ASSERT_NE(First, nullptr);
    const TAV_HPlatform Second = TAV_Platform_Create(&Options);
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(First, Second);
    EXPECT_TRUE(HasLineStartingWith("[Boot] DEVERU Version 1.16.0-27024038 booting at "));
    EXPECT_TRUE(HasLineStartingWith("[Boot] DEVERU Platform Properties [OS="));
    TAV_Platform_Release(First);
    TAV_Platform_Release(Second);

    ASSERT_EQ(TAV_Shutdown(), TAV_Success);
    EXPECT_EQ(TAV_Platform_Create(&Options), nullptr);
}
