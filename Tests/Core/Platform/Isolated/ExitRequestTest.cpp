/// \file The exit request in a fresh process: log lines, repeated requests, the notification and the status.
#include "Core/Platform/PlatformMisc.h"

#include "Core/LogOutput/LogRedirector.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The device collects log lines so the test can compare the exact text of each exit request. A
// request without force and a forced one both return to the caller here, so one test can make
// several and follow the flags, broadcasts and flushes as they add up.
TavTest::FLogCaptureDevice Device(true);
}

TEST(ExitRequest, EveryRequestBroadcastsAndTheSecondIsNotedAsRepeated)
{
    int Broadcasts = 0;
    FPlatformMisc::OnExitRequested().AddLambda([&Broadcasts] { ++Broadcasts; });
    FLogRedirector::Get().AddDevice(&Device);
    ASSERT_FALSE(FPlatformMisc::IsExitRequested());

    FPlatformMisc::RequestExit(false);
    EXPECT_TRUE(FPlatformMisc::IsExitRequested());
    // Only a forced request sets the mirror, so it stays false after the first call although the
    // exit is already requested.
    EXPECT_FALSE(FPlatformMisc::ExitRequestedMirror.load());
    FPlatformMisc::RequestExit(true);
    EXPECT_TRUE(FPlatformMisc::ExitRequestedMirror.load());
    EXPECT_EQ(Broadcasts, 2);

    // Each request writes three lines: the call with its force flag, the forwarded call with force
    // flag and status, and the reason. The second reason carries the extra note.
    const std::vector<std::u16string> Expected = {
        u"FPlatformMisc::RequestExit(0)",
        u"FPlatformMisc::RequestExitWithStatus(0, 0)",
        u"Engine exit requested (reason: Win RequestExit)",
        u"FPlatformMisc::RequestExit(1)",
        u"FPlatformMisc::RequestExitWithStatus(1, 0)",
        u"Engine exit requested (reason: Win RequestExit; note: exit was already requested)",
    };
    EXPECT_EQ(Device.TakeTexts(), Expected);

    // The forced request above may already have flushed, so only the growth from here counts.
    const int32 FlushesBefore = Device.GetFlushes();
    FPlatformMisc::RequestExit(true);
    EXPECT_GT(Device.GetFlushes(), FlushesBefore) << "a forced exit flushes the log";
    // Drops the lines of the third request, so that Direct starts with the call below.
    Device.TakeTexts();

    // The threads' crash path asks with its status directly, so no RequestExit line comes first.
    FPlatformMisc::RequestExitWithStatus(false, 0);
    const std::vector<std::u16string> Direct = Device.TakeTexts();
    ASSERT_FALSE(Direct.empty());
    EXPECT_EQ(Direct[0], u"FPlatformMisc::RequestExitWithStatus(0, 0)");

    EXPECT_TRUE(FPlatformMisc::IsExitRequested());
    // Four requests were made, one of them directly with a status, and each one broadcast.
    EXPECT_EQ(Broadcasts, 4);
    FLogRedirector::Get().RemoveDevice(&Device);
}
