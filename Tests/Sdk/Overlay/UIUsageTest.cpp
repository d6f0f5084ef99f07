/// \file The UI component's usage recorders on a real platform's analytics client: outcomes per result code in its
/// own usage-metrics object, nothing while recording is off, and completions posted to a later tick.
#include "Sdk/Overlay/UI/UIClient.h"

#include "Support/Overlay/UIUsageCount.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

namespace
{
using Vell::Tarnwick::FAnalyticsClient;
using Vell::Tarnwick::FUIClient;

uint32 CountOf(const TSharedPointer<FVaveRazidPlatform>& Platform, const char16_t* Api, int32 Outcome)
{
    return TavTest::UIUsageCount(Platform, Api, Outcome);
}

struct FInfo
{
    TAV_EResult ResultCode;
    void* ClientData;
    int32 Filled;
};
int GCalls = 0;
FInfo GLast{};
void OnDone(const FInfo* Info)
{
    ++GCalls;
    GLast = *Info;
}
} // namespace

TEST(UIUsage, ResultsCountInTheirOwnObjectAndInvalidUsageNeedsALivePlatform)
{
    const TavTest::FTestPlatform Made;
    const char16_t* Api = u"TAV_UI_ShowFriends";
    FUIClient::RecordApiResult(Made.Platform, FWideString(u"UI"), FWideString(Api), TAV_Auth_MFARequired);
    FUIClient::RecordApiResult(Made.Platform, FWideString(u"UI"), FWideString(Api), TAV_Auth_PinGrantCode);
    for (int32 Outcome = 0; Outcome < 5; ++Outcome)
        EXPECT_EQ(CountOf(Made.Platform, Api, Outcome), 0u) << Outcome;
    FUIClient::RecordApiResult(Made.Platform, FWideString(u"UI"), FWideString(Api), TAV_NotFound);
    FUIClient::RecordApiResult(Made.Platform, FWideString(u"UI"), FWideString(Api), TAV_Invalid_ProductUserID);
    FUIClient::RecordInvalidUsage(Made.Platform, FWideString(u"UI"), FWideString(Api));
    EXPECT_EQ(CountOf(Made.Platform, Api, 1), 1u);
    EXPECT_EQ(CountOf(Made.Platform, Api, 2), 2u);
    // Apart from the usage metrics other components write to.
    EXPECT_FALSE(Made->GetComponent<FAnalyticsClient>()->FindComponent(TComponentTypeIndex<FUsageMetrics>::Get()));

    TWeakPointer<FVaveRazidPlatform> Gone;
    {
        const TavTest::FTestPlatform Short;
        Gone = Short.Platform;
    }
    FUIClient::RecordInvalidUsage(Gone, FWideString(u"UI"), FWideString(Api));
}

TEST(UIUsage, ClosedRecordingGateMakesNoMetricObject)
{
    TavTest::FTestConfigStore Config(u"UIUsageDevPhase.ini");
    Config.Add(u"[SDKAnalytics]\nDevPhase=Disabled\n");
    const TavTest::FTestPlatform Made;
    FUIClient::RecordApiResult(Made.Platform, FWideString(u"UI"), FWideString(u"TAV_UI_HideFriends"), TAV_Success);
    FUIClient::RecordInvalidUsage(Made.Platform, FWideString(u"UI"), FWideString(u"TAV_UI_HideFriends"));
    EXPECT_FALSE(Made->GetComponent<FAnalyticsClient>()->FindComponent(TComponentTypeIndex<FUIUsageMetrics>::Get()));
}

TEST(UIUsage, PostedCompletionRunsOnALaterTick)
{
    const TavTest::FTestPlatform Made;
    GCalls = 0;
    int Marker = 0;
    TCallable<void(FInfo*)> Fill = [](FInfo* Info) { Info->Filled = 7; };
    FUIClient::PostCompletion<FInfo>(Made.Platform, TGameFunction(&OnDone), &Marker, TAV_NotFound, Fill);
    EXPECT_FALSE(Fill.IsBound());
    EXPECT_EQ(GCalls, 0);
    Made->Tick();
    ASSERT_EQ(GCalls, 1);
    EXPECT_EQ(GLast.ResultCode, TAV_NotFound);
    EXPECT_EQ(GLast.ClientData, &Marker);
    EXPECT_EQ(GLast.Filled, 7);
}
