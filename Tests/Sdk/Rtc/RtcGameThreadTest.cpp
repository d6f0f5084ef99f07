/// \file The RTC game-thread binding: the first context binds its thread with two log lines, a context made while one
/// is bound keeps the old thread with a Warning, and only the bound thread's release clears it.
#include "Sdk/Rtc/RtcGameThread.h"

#include "Core/Containers/SharedPointer.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/PlatformThreading.h"
#include "Support/LogCapture.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
using LibRtc::GRTCGameThreadId;
using Vell::Tarnwick::FLibRtcGameThreadContext;

class RtcGameThreadTest : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Previous = LogTAVRTC.GetVerbosity();
        LogTAVRTC.SetVerbosity(EVerbosity::VeryVerbose);
    }
    void TearDown() override
    {
        LogTAVRTC.SetVerbosity(Previous);
        FProcessLogTest::TearDown();
    }
    uint8 Previous = 0;
};

TEST_F(RtcGameThreadTest, TheFirstContextBindsItsThreadAndOnlyThatThreadClearsIt)
{
    ASSERT_EQ(GRTCGameThreadId.load(), 0u) << "nothing bound at the start";
    EXPECT_FALSE(LibRtc::IsRTCGameThread()) << "0 names no thread";
    TSharedPointer<FLibRtcGameThreadContext> First = MakeShared<FLibRtcGameThreadContext>();
    ASSERT_TRUE(First);
    const uint32 Me = FPlatformThreading::GetCurrentThreadId();
    EXPECT_EQ(GRTCGameThreadId.load(), Me);
    EXPECT_TRUE(LibRtc::IsRTCGameThread());
    const std::vector<std::u16string> Bound = TakeCategoryTexts("LogTAVRTC");
    ASSERT_EQ(Bound.size(), 2u);
    EXPECT_NE(Bound[0].find(u"RTCPlatform Establish a new game thread id"), std::u16string::npos);
    const std::u16string BoundLine = u"RTCPlatform RTC has been bound to a game thread id: '" +
                                     std::u16string(*TavTest::Wide(std::to_string(Me))) + u"'";
    EXPECT_NE(Bound[1].find(BoundLine), std::u16string::npos);

    // Another thread's context keeps the binding, and its release there leaves it.
    std::thread Other(
        [&]
        {
            TSharedPointer<FLibRtcGameThreadContext> Second = MakeShared<FLibRtcGameThreadContext>();
            EXPECT_FALSE(LibRtc::IsRTCGameThread());
        });
    Other.join();
    EXPECT_EQ(GRTCGameThreadId.load(), Me);
    const std::vector<std::u16string> Skipped = TakeCategoryTexts("LogTAVRTC");
    ASSERT_EQ(Skipped.size(), 1u);
    EXPECT_NE(Skipped[0].find(u"RTCPlatform Skip a new game thread establishing as it is already known"),
              std::u16string::npos);

    First.Reset();
    EXPECT_EQ(GRTCGameThreadId.load(), 0u) << "released on the bound thread";
}
} // namespace
