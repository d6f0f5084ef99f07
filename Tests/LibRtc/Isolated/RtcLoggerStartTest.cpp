/// \file The conference client's logger in a process of its own: its levels are read from the engine categories
/// once, when it is first used, and later engine changes do not reach them.
#include "Core/Logging/LogCategories.h"
#include "LibRtc/Core/Logging.h"

#include <gtest/gtest.h>

TEST(RtcLoggerStart, LevelsAreReadFromTheEngineCategoriesOnce)
{
    LogLibRTCCore.SetVerbosity(EVerbosity::Verbose);
    LogLibRTCAudio.SetVerbosity(EVerbosity::Display);
    LogLibRTCVideo.SetVerbosity(EVerbosity::NoLogging);
    // The first use makes the logger.
    LibRtc::FLogger::LogVeryVerbose(LibRtc::ELogCategory::RTCP, u"first use");
    const std::pair<LibRtc::ELogCategory, int32> Expected[] = {
        {LibRtc::ELogCategory::RTCP, 300},  {LibRtc::ELogCategory::MediaService, 300},
        {LibRtc::ELogCategory::Core, 500},  {LibRtc::ELogCategory::Audio, 400},
        {LibRtc::ELogCategory::Other, 300}, {LibRtc::ELogCategory::WebRTC, 300},
        {LibRtc::ELogCategory::Video, 0},   {LibRtc::ELogCategory::VideoCodec, 300}};
    for (const auto& [Category, Level] : Expected)
        EXPECT_EQ(LibRtc::FLogger::GetLevel(Category), Level) << static_cast<int32>(Category);
    EXPECT_FALSE(LibRtc::FLogger::IsEnabled(LibRtc::ELogCategory::Video, LibRtc::ELogLevel::Error));

    LogLibRTCCore.SetVerbosity(EVerbosity::Error);
    EXPECT_EQ(LibRtc::FLogger::GetLevel(LibRtc::ELogCategory::Core), 500);
}
