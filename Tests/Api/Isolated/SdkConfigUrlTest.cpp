/// \file The test aid "SDKConfigUrl=" through the shared library, in a game process of its own: the command line
/// given to TAV_Initialize points the SDK configuration at the local test backend, whose product configuration a
/// platform then fetches within its ticks.
#include "Support/InitializeOptions.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"

#include "tav_init.h"
#include "tav_logging.h"
#include "tav_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::string> GLines;
void OnLog(const TAV_LogRecord* Record)
{
    GLines.push_back(Record->MessageText);
}

bool HasLine(const std::string& Part)
{
    for (const std::string& Line : GLines)
    {
        if (Line.find(Part) != std::string::npos)
            return true;
    }
    return false;
}
} // namespace

TEST(SdkConfigUrl, PointsTheConfigurationAtTheLocalBackend)
{
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning());
    ASSERT_EQ(TavTest::InitializeWithConfigAt("SDKConfigUrl Test", Backend.Url()), TAV_Success);
    ASSERT_EQ(TAV_Logging_SetCallback(&OnLog), TAV_Success);
    ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400), TAV_Success);

    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    TAV_HPlatform Platform = TAV_Platform_Create(&Options);
    ASSERT_NE(Platform, nullptr);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HasLine("SDK Config Data - Watermark: 1") && std::chrono::steady_clock::now() < Deadline)
    {
        TAV_Platform_Tick(Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(HasLine("SDK Config Data - Watermark: 1"));
    EXPECT_NE(Backend.Requests().find("/v1/product/product-1"), std::string::npos);
    // Said once, where the game's callback hears it.
    int32_t Said = 0;
    for (const std::string& Line : GLines)
        Said += Line == "SDKConfigUrl= points the SDK configuration at https://127.0.0.1 (a test aid)";
    EXPECT_EQ(Said, 1);
    TAV_Platform_Release(Platform);
    EXPECT_EQ(TAV_Shutdown(), TAV_Success);
}
