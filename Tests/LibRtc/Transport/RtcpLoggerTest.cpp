/// \file The WebRTC log bridge: the layer's messages reach the WebRTC category at the severity its level maps to.
#include "LibRtc/Transport/RtcpLogger.h"
#include "../Core/RtcCoreTesting.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using LibRtc::ERtcSeverity;

// Checks how log text of the WebRTC layer passes through the FRtcpLogger singleton into the WebRTC
// category. One test reads the level table directly; the other installs the sink, writes lines at
// several severities and compares what the fixture collected. Logger and category level outlive a
// single test, so each test ends by removing the sink before the base fixture is torn down.
class RtcpLoggerBridge : public TavTest::FRtcCoreLogTest
{
protected:
    void TearDown() override
    {
        FRtcpLogger::Get().RemoveWebRtcLogSink();
        TavTest::FRtcCoreLogTest::TearDown();
    }
};

TEST_F(RtcpLoggerBridge, LevelTableMapsToSeverities)
{
    // Exact levels map, and values between or below them, such as 450 and -1, give None instead of
    // the nearest severity.
    const std::pair<int32, ERtcSeverity> Rows[] = {
        {0, ERtcSeverity::None},      {100, ERtcSeverity::Error}, {200, ERtcSeverity::Error},
        {300, ERtcSeverity::Warning}, {400, ERtcSeverity::Info},  {500, ERtcSeverity::Verbose},
        {600, ERtcSeverity::Verbose}, {450, ERtcSeverity::None},  {-1, ERtcSeverity::None},
    };
    for (const auto& [Level, Severity] : Rows)
        EXPECT_EQ(FRtcpLogger::SeverityForLevel(Level), Severity) << Level;
}

TEST_F(RtcpLoggerBridge, WarningLevelPassesWarningsAndDropsInfo)
{
    FRtcpLogger& Logger = FRtcpLogger::Get();
    Logger.UpdateWebRtcLogSink();
    Logger.SetSinkInstalled(true);
    // Reading the collected lines also empties them, so the comparison below sees just the three
    // lines that follow.
    RtcLines();
    LibRtc::RtcLogText(ERtcSeverity::Info, "an info line");
    LibRtc::RtcLogText(ERtcSeverity::Warning, "T");
    LibRtc::RtcLogText(ERtcSeverity::Error, "caf\xc3\xa9");
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{u"LibRTCWebRTC: (Web-rtc internal): T",
                                                       u"LibRTCWebRTC: (Web-rtc internal): caf\u00e9"}));

    // Raising the category's level re-adds the sink at the new severity.
    EXPECT_EQ(GetLogService()->SetLowestLevel(static_cast<int32>(ELogCategory::WebRTC), 400), 0);
    EXPECT_EQ(FRtcpLogger::GetLogLevel(), ELogLevel::Info);
    RtcLines();
    LibRtc::RtcLogText(ERtcSeverity::Info, "now seen");
    LibRtc::RtcLogText(ERtcSeverity::Verbose, "still not");
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCWebRTC: (Web-rtc internal): now seen"});

    // Off, then removed: nothing more arrives.
    EXPECT_EQ(GetLogService()->SetLowestLevel(static_cast<int32>(ELogCategory::WebRTC), 0), 0);
    LibRtc::RtcLogText(ERtcSeverity::Error, "off");
    Logger.RemoveWebRtcLogSink();
    EXPECT_FALSE(Logger.IsSinkInstalled());
    // With the level back at 300 an error would pass again, so silence now proves the removal and
    // not the level.
    EXPECT_EQ(GetLogService()->SetLowestLevel(static_cast<int32>(ELogCategory::WebRTC), 300), 0);
    LibRtc::RtcLogText(ERtcSeverity::Error, "removed");
    EXPECT_TRUE(RtcLines().empty());
}
} // namespace
} // namespace LibRtc
