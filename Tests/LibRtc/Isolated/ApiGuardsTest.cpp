/// \file The API guards over the process's platform, in a process of their own: the game thread is unbound until a
/// context binds it, the flags follow the platform's lifecycle, and the session check logs only failures.
#include "LibRtc/ApiGuards.h"
#include "../Core/RtcCoreTesting.h"
#include "LibRtc/Core/RtcGameThreadId.h"
#include "LibRtc/Platform.h"
#include "Sdk/Rtc/RtcGameThread.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace LibRtc
{
namespace
{
using FLines = std::vector<std::u16string>;

class ApiGuards : public TavTest::FRtcCoreLogTest
{
};

std::u16string Decimal(uint64 Value)
{
    const std::string Text = std::to_string(Value);
    return std::u16string(Text.begin(), Text.end());
}

TEST_F(ApiGuards, TheChainFollowsTheLibraryTheGameThreadAndTheSession)
{
    AdmitAllRtcLines();
    const std::u16string Self = Decimal(uint64(syscall(SYS_gettid)));
    // Nothing bound yet: every thread fails, the expected id reads 0.
    EXPECT_EQ(InGameThreadChecker(), 12);
    FLines Lines = RtcLines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].rfind(u"LibRTCCore: 'InGameThreadChecker' has been alarmed. ExpectedGameThread=[Id=[0]] "
                             u"UsedThread=[Id=[" +
                                 Self + u"] Name=[",
                             0),
              0u)
        << std::string(Lines[0].begin(), Lines[0].end());

    const Vell::Tarnwick::FLibRtcGameThreadContext GameThread;
    RtcLines();
    EXPECT_EQ(InGameThreadChecker(), 0);
    EXPECT_EQ(ShutdownInProgressChecker(), 0);
    EXPECT_EQ(InitializeChecker(), 2);
    EXPECT_EQ(RtcLines(), FLines{u"LibRTCCore: 'InitializeChecker' has been alarmed."});

    // Another thread, one the engine did not create, fails with an empty name.
    int32 Other = 0;
    uint64 OtherId = 0;
    std::thread(
        [&]
        {
            OtherId = uint64(syscall(SYS_gettid));
            Other = InGameThreadChecker();
        })
        .join();
    EXPECT_EQ(Other, 12);
    EXPECT_EQ(RtcLines(), FLines{u"LibRTCCore: 'InGameThreadChecker' has been alarmed. ExpectedGameThread=[Id=[" +
                                 Self + u"]] UsedThread=[Id=[" + Decimal(OtherId) + u"] Name=[]]"});

    const TSharedPointer<FPlatform> Platform = GetPlatform();
    ASSERT_EQ(Platform->Init(), 0);
    EXPECT_EQ(InitializeChecker(), 0);
    ASSERT_EQ(Platform->InitSession(1, {3, uint32(ENetworkStatus::Offline), 0}), 0);
    RtcLines();
    // An offline session: one line, from the session check only.
    const int32 Validated = Platform->ValidateSession(1);
    SessionChecker(Validated);
    EXPECT_EQ(Validated, 2001);
    EXPECT_EQ(RtcLines(), FLines{u"LibRTCCore: 'SessionChecker' has been alarmed."});
    SessionChecker(0);
    EXPECT_TRUE(RtcLines().empty());

    ASSERT_EQ(Platform->Shutdown(), 0);
    EXPECT_EQ(ShutdownInProgressChecker(), 0);
    EXPECT_EQ(InitializeChecker(), 2);
    // The lines are optional; the results are not.
    GetLogService()->SetLowestLevel(AllLogCategories, 0);
    RtcLines();
    EXPECT_EQ(InitializeChecker(), 2);
    EXPECT_TRUE(RtcLines().empty());
}
} // namespace
} // namespace LibRtc
