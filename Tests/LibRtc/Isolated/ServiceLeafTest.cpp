/// \file A getter without dependencies builds only its service, and after the teardown the slots never built stay
/// empty; the API guards and the thread check then answer "not initialised" instead of reaching a platform. In a
/// process of its own: the teardown is once per process.
#include "LibRtc/ApiGuards.h"
#include "LibRtc/Platform.h"
#include "LibRtc/ServiceLocator.h"
#include "LibRtc/Transport/RtcpClient.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
TEST(ServiceLeaf, ALeafGetterBuildsOnlyItselfAndNothingIsBuiltAfterTheTeardown)
{
    EServiceSlot Order[int32(EServiceSlot::Count)];
    TWeakPointer<FRtcpClient> Rtcp = GetRtcpClient();
    ASSERT_TRUE(Rtcp.Pin());
    EXPECT_TRUE(Rtcp.Pin()->WeakSelf.Pin());
    ASSERT_EQ(GetBuiltServicesForTesting(Order), 1);
    EXPECT_EQ(Order[0], EServiceSlot::RtcpClient);

    DestroyServices();
    EXPECT_FALSE(Rtcp.Pin());
    EXPECT_FALSE(GetRtcpClient());
    EXPECT_FALSE(GetPlatform());
    EXPECT_FALSE(GetLogService());
    EXPECT_FALSE(GetChannelManager<AudioContentType>());
    EXPECT_EQ(GetBuiltServicesForTesting(Order), 1);

    EXPECT_EQ(InitializeChecker(), int32(EResultCode::NotInitialized));
    EXPECT_EQ(ShutdownInProgressChecker(), 0);
    const FCanInvokeDirectly Direct = CanInvokeOnThreadDirectly(EThreadContext::Signaling);
    EXPECT_EQ(Direct.Code, int32(EResultCode::NotInitialized));
    EXPECT_FALSE(Direct.bValue);
    // A line logged now reaches a logger with no service behind it.
    FLogger::LogError(ELogCategory::Core, u"after the teardown");
}
} // namespace
} // namespace LibRtc
