/// \file The exit request in a fresh process: log lines, repeated requests, the notification and the status.
#include "Core/Platform/ExitRequestStandIn.h"
#include "Core/Platform/PlatformMisc.h"

#include "Core/Logging/LogStandIn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::u16string> Lines;
void Capture(const char*, ELogVerbosity, const char16_t* Text)
{
    Lines.push_back(Text);
}
}

TEST(ExitRequest, EveryRequestBroadcastsAndTheSecondIsNotedAsRepeated)
{
    int Broadcasts = 0;
    FPlatformMisc::OnExitRequested().AddLambda([&Broadcasts] { ++Broadcasts; });
    TavLogStandIn::SetCaptureHook(&Capture);
    ASSERT_FALSE(FPlatformMisc::IsExitRequested());

    FPlatformMisc::RequestExit(false);
    EXPECT_TRUE(FPlatformMisc::IsExitRequested());
    EXPECT_FALSE(FPlatformMisc::ExitRequestedMirror.load());
    FPlatformMisc::RequestExit(true);
    EXPECT_TRUE(FPlatformMisc::ExitRequestedMirror.load());
    EXPECT_EQ(Broadcasts, 2);

    const std::vector<std::u16string> Expected = {
        u"FPlatformMisc::RequestExit(0)",
        u"FPlatformMisc::RequestExitWithStatus(0, 0)",
        u"Engine exit requested (reason: Win RequestExit)",
        u"FPlatformMisc::RequestExit(1)",
        u"FPlatformMisc::RequestExitWithStatus(1, 0)",
        u"Engine exit requested (reason: Win RequestExit; note: exit was already requested)",
    };
    EXPECT_EQ(Lines, Expected);

    Lines.clear();
    FPlatformMisc::CriticalErrorRaised = true;
    FPlatformMisc::RequestExit(true);
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines[1], u"FPlatformMisc::RequestExitWithStatus(1, 3)") << "a forced exit after a critical error";
    Lines.clear();
    FPlatformMisc::RequestExit(false);
    EXPECT_EQ(Lines[1], u"FPlatformMisc::RequestExitWithStatus(0, 0)");

    // The threads' crash path still reaches the same flag through the older entry point.
    EXPECT_TRUE(TavExitStandIn::IsExitRequested());
    TavLogStandIn::SetCaptureHook(nullptr);
}
