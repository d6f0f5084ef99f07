/// \file Tests of the platform's rate limiter: bucket arithmetic on a driven clock, limits read from configuration,
/// the fallback to service buckets, and the counted admission every component uses.
#include "Sdk/Platform/RateLimiter.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/StubComponent.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Support/ContainerPrinters.h"
#include "Support/LogCapture.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

double GLimiterNow = 1000.0;
double LimiterSeconds()
{
    return GLimiterNow;
}
FCalendarTime LimiterUtcNow()
{
    return FCalendarTime(2024, 5, 1, 12, 0, 0);
}

// A fresh configuration store, every limiter line enabled, a clock the test drives and a platform made on demand.
class RateLimiterTest : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Config = std::make_unique<TavTest::FTestConfigStore>(u"RateLimiterTest.ini");
        PreviousVerbosity = LogTAVRateLimiter.GetVerbosity();
        LogTAVRateLimiter.SetVerbosity(EVerbosity::VeryVerbose);
        GLimiterNow = 1000.0;
        FPlatformClockSeam::SetForTesting(&LimiterSeconds, &LimiterUtcNow);
    }
    void TearDown() override
    {
        Made.reset();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        LogTAVRateLimiter.SetVerbosity(PreviousVerbosity);
        Config.reset();
        FProcessLogTest::TearDown();
    }
    // Configuration text for the default file, read by the platform's limiter when it is made.
    void Configure(const char16_t* Text) { Config->Add(Text); }
    FRateLimiter& GetLimiter()
    {
        if (!Made)
        {
            Made = std::make_unique<TavTest::FTestPlatform>();
            // No product configuration yet: the fallback warnings stay quiet.
            Made->Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::PlatformLoaded);
            Lines();
        }
        Held = Made->Platform->GetComponent<FRateLimiter>();
        return *Held;
    }
    // The limiter's own lines since the last call.
    std::vector<std::u16string> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Out;
        for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Category == "LogTAVRateLimiter")
                Out.push_back(std::move(Line.Text));
        }
        return Out;
    }

    std::unique_ptr<TavTest::FTestConfigStore> Config;
    uint8 PreviousVerbosity = 0;
    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FRateLimiter> Held;
};

const char16_t* FriendsComponentName = u"FriendClient";
} // namespace

TEST_F(RateLimiterTest, DefaultBucketPassesThreeHundredAtOnceThenWaitsAFifth)
{
    FRateLimiter& Limiter = GetLimiter();
    for (int32 Index = 0; Index < 300; ++Index)
        ASSERT_TRUE(Limiter.CheckOnce(FriendsComponentName, u"QueryFriends", true)) << Index;
    float Seconds = -1.0f;
    EXPECT_FALSE(Limiter.Check(FriendsComponentName, u"QueryFriends", 1, true, Seconds));
    EXPECT_FLOAT_EQ(Seconds, 0.2f);
    EXPECT_EQ(Lines(),
              (std::vector<std::u16string>{
                  u"Operation [FriendClient.QueryFriends] was throttled [Available in about 0.200000 secs.]."}));
    // Asking without consuming logs nothing.
    EXPECT_FALSE(Limiter.Check(FriendsComponentName, u"QueryFriends", 1, false, Seconds));
    EXPECT_TRUE(Lines().empty());
    GLimiterNow += 0.2;
    EXPECT_TRUE(Limiter.Check(FriendsComponentName, u"QueryFriends", 1, true, Seconds));
    EXPECT_EQ(Seconds, 0.0f);
}

TEST_F(RateLimiterTest, CountsAboveCapacityNeverPassAndZeroAlwaysDoes)
{
    FRateLimiter& Limiter = GetLimiter();
    float Seconds = 0.0f;
    EXPECT_FALSE(Limiter.Check(FriendsComponentName, u"QueryFriends", 400, true, Seconds));
    EXPECT_FLOAT_EQ(Seconds, 20.0f) << "min(100, 300) / 5";
    GLimiterNow += 3600.0;
    EXPECT_FALSE(Limiter.Check(FriendsComponentName, u"QueryFriends", 400, false, Seconds));
    EXPECT_FLOAT_EQ(Seconds, 20.0f);
    EXPECT_TRUE(Limiter.Check(FriendsComponentName, u"QueryFriends", 300, true, Seconds));
    EXPECT_TRUE(Limiter.Check(FriendsComponentName, u"QueryFriends", 0, true, Seconds));
    // A negative count reads as a huge one: refused, with at most one interval to wait.
    EXPECT_FALSE(Limiter.Check(FriendsComponentName, u"QueryFriends", -1, true, Seconds));
    EXPECT_FLOAT_EQ(Seconds, 60.0f);
}

TEST_F(RateLimiterTest, AskingWithoutConsumingLeavesTheTokens)
{
    FRateLimiter& Limiter = GetLimiter();
    EXPECT_TRUE(Limiter.CheckOnce(FriendsComponentName, u"SetPresence", false));
    EXPECT_TRUE(Limiter.CheckOnce(FriendsComponentName, u"SetPresence", false));
    EXPECT_DOUBLE_EQ(Limiter.FindServiceBucket(FriendsComponentName)->Tokens, 300.0);
}

TEST_F(RateLimiterTest, SinglePrecisionToleranceDecidesNearOneToken)
{
    FTokenBucket Bucket;
    Bucket.Configure(300, 60.0);
    Bucket.LastRefillTime = GLimiterNow;
    float Seconds = 0.0f;
    Bucket.Tokens = 0.99995;
    EXPECT_TRUE(Bucket.TryConsume(1, true, Seconds));
    EXPECT_NEAR(Bucket.Tokens, -0.00005, 1e-9);
    Bucket.Tokens = 0.9998;
    EXPECT_FALSE(Bucket.TryConsume(1, true, Seconds));
    EXPECT_FLOAT_EQ(Seconds, float((1.0 - 0.9998) / 5.0));
    // The next refill clamps a slightly negative balance back to 0.
    Bucket.Tokens = -0.00005;
    EXPECT_TRUE(Bucket.TryConsume(0, false, Seconds));
    EXPECT_EQ(Bucket.Tokens, 0.0);
}

TEST_F(RateLimiterTest, ReconfiguringMovesTokensByTheChangeOfCapacity)
{
    const struct
    {
        uint32 From;
        double Held;
        uint32 To;
        double Left;
    } Cases[] = {{300, 250, 100, 50}, {100, 50, 300, 250}, {300, 100, 50, 0}, {10, 10, 10, 10}};
    for (const auto& Case : Cases)
    {
        FTokenBucket Bucket;
        Bucket.Configure(Case.From, 60.0);
        Bucket.Tokens = Case.Held;
        Bucket.LastRefillTime = 7.0;
        Bucket.Configure(Case.To, 30.0);
        EXPECT_DOUBLE_EQ(Bucket.Tokens, Case.Left) << Case.From << " to " << Case.To;
        EXPECT_DOUBLE_EQ(Bucket.Capacity, Case.To);
        EXPECT_DOUBLE_EQ(Bucket.Rate, Case.To / 30.0);
        EXPECT_EQ(Bucket.LastRefillTime, 7.0);
    }
}

TEST_F(RateLimiterTest, MalformedLimitsLogOneErrorEachAndKeepTheDefault)
{
    const struct
    {
        const char16_t* Text;
        const char16_t* Line;
        double Capacity;
        double Rate;
    } Cases[] = {
        {u"MessageCount=0", u"MessageCount", 300, 5},
        {u"MessageCount=-5", u"MessageCount", 300, 5},
        {u"MessageCount=abc", u"MessageCount", 300, 5},
        {u"TimeIntervalInSeconds=0", u"TimeIntervalInSeconds", 300, 5},
        {u"TimeIntervalInSeconds=-1", u"TimeIntervalInSeconds", 300, 5},
        {u"TimeIntervalInSeconds=nan", u"TimeIntervalInSeconds", 300, 5},
        {u"MessageCount= 12xyz", nullptr, 12, 0.2},
        {u"TimeIntervalInSeconds=30", nullptr, 300, 10},
        {u"Unrelated=1", nullptr, 300, 5},
    };
    FRateLimiter& Limiter = GetLimiter();
    for (const auto& Case : Cases)
    {
        Config->DefaultFile().EmptySections();
        Configure((std::u16string(u"[RateLimiter.FriendClient]\n") + Case.Text + u"\n").c_str());
        Limiter.UpdateConfiguration();
        std::vector<std::u16string> Expected;
        if (Case.Line)
            Expected.push_back(std::u16string(u"Rate Limiter has a malformed ") + Case.Line +
                               u" config entry in section [RateLimiter.FriendClient].");
        EXPECT_EQ(Lines(), Expected) << WideToPrintable(Case.Text);
        const FTokenBucket* Bucket = Limiter.FindServiceBucket(FriendsComponentName);
        ASSERT_NE(Bucket, nullptr);
        EXPECT_DOUBLE_EQ(Bucket->Capacity, Case.Capacity) << WideToPrintable(Case.Text);
        EXPECT_DOUBLE_EQ(Bucket->Rate, Case.Rate) << WideToPrintable(Case.Text);
    }
}

TEST_F(RateLimiterTest, DefaultSectionSetsTheLimitsOfUnconfiguredServices)
{
    Configure(u"[RateLimiter]\nMessageCount=20\nTimeIntervalInSeconds=abc\n");
    Made = std::make_unique<TavTest::FTestPlatform>();
    EXPECT_EQ(Lines(),
              (std::vector<std::u16string>{
                  u"Rate Limiter has a malformed TimeIntervalInSeconds config entry in section [RateLimiter]."}));
    FRateLimiter& Limiter = GetLimiter();
    EXPECT_EQ(Limiter.GetDefaultLimits().MessageCount, 20);
    EXPECT_EQ(Limiter.GetDefaultLimits().TimeIntervalInSeconds, 60.0);
    float Seconds = 0.0f;
    EXPECT_TRUE(Limiter.Check(u"StatsClient", u"IngestStat", 20, true, Seconds));
    EXPECT_FALSE(Limiter.Check(u"StatsClient", u"IngestStat", 1, true, Seconds));
    EXPECT_FLOAT_EQ(Seconds, 3.0f);
}

TEST_F(RateLimiterTest, OperationSectionGivesListedOperationsBucketsOfTheirOwn)
{
    // The operation section comes first and in another case: service sections count first all the same.
    Configure(u"[ratelimiter.friendclient.Invites]\nOperation=SendFriendInvite\nOperation=AcceptFriendInvite\n"
              u"TimeIntervalInSeconds=30\n"
              u"[RATELIMITER.FriendClient]\nMessageCount=10\n");
    FRateLimiter& Limiter = GetLimiter();
    for (const char16_t* Operation : {u"SendFriendInvite", u"acceptfriendinvite"})
    {
        const FTokenBucket* Bucket = Limiter.FindOperationBucket(u"friendclient", Operation);
        ASSERT_NE(Bucket, nullptr) << WideToPrintable(Operation);
        EXPECT_DOUBLE_EQ(Bucket->Capacity, 10.0);
        EXPECT_DOUBLE_EQ(Bucket->Rate, 10.0 / 30.0);
    }
    EXPECT_EQ(Limiter.FindOperationBucket(FriendsComponentName, u"QueryFriends"), nullptr);
    const FTokenBucket* Service = Limiter.FindServiceBucket(u"FRIENDCLIENT");
    ASSERT_NE(Service, nullptr);
    EXPECT_DOUBLE_EQ(Service->Capacity, 10.0);
    EXPECT_DOUBLE_EQ(Service->Rate, 10.0 / 60.0);

    // Unlisted operations share the service's bucket, whatever the case of the names.
    float Seconds = 0.0f;
    EXPECT_TRUE(Limiter.Check(u"friendclient", u"queryfriends", 6, true, Seconds));
    EXPECT_TRUE(Limiter.Check(FriendsComponentName, u"RejectFriendInvite", 4, true, Seconds));
    EXPECT_FALSE(Limiter.Check(FriendsComponentName, u"QueryFriends", 1, true, Seconds));
    EXPECT_FLOAT_EQ(Seconds, 6.0f);
    EXPECT_TRUE(Limiter.Check(FriendsComponentName, u"SendFriendInvite", 10, true, Seconds));
    EXPECT_FALSE(Limiter.Check(u"FRIENDCLIENT", u"SENDFRIENDINVITE", 1, true, Seconds));
    EXPECT_FLOAT_EQ(Seconds, 3.0f);
    EXPECT_TRUE(Limiter.Check(FriendsComponentName, u"AcceptFriendInvite", 10, true, Seconds));
}

TEST_F(RateLimiterTest, UpdateDropsUnlistedOperationsAndKeepsServices)
{
    Configure(u"[RateLimiter.FriendClient]\nMessageCount=10\n"
              u"[RateLimiter.FriendClient.Invites]\nOperation=SendFriendInvite\n");
    FRateLimiter& Limiter = GetLimiter();
    float Seconds = 0.0f;
    ASSERT_TRUE(Limiter.Check(FriendsComponentName, u"SendFriendInvite", 10, true, Seconds));
    ASSERT_TRUE(Limiter.Check(FriendsComponentName, u"QueryFriends", 4, true, Seconds));

    Config->DefaultFile().RemoveSection(u"RateLimiter.FriendClient.Invites");
    Config->DefaultFile().RemoveSection(u"RateLimiter.FriendClient");
    Limiter.UpdateConfiguration();
    EXPECT_EQ(Limiter.FindOperationBucket(FriendsComponentName, u"SendFriendInvite"), nullptr);
    // The service stays, back at the defaults: 6 tokens held plus the 290 of the larger capacity.
    const FTokenBucket* Service = Limiter.FindServiceBucket(FriendsComponentName);
    ASSERT_NE(Service, nullptr);
    EXPECT_DOUBLE_EQ(Service->Capacity, 300.0);
    EXPECT_DOUBLE_EQ(Service->Tokens, 296.0);
    // The dropped operation now draws on the service bucket, independent of its old empty one.
    EXPECT_TRUE(Limiter.Check(FriendsComponentName, u"SendFriendInvite", 296, true, Seconds));
    EXPECT_FALSE(Limiter.Check(FriendsComponentName, u"QueryFriends", 1, true, Seconds));
}

TEST_F(RateLimiterTest, FallbackWarningsWaitForTheProductConfiguration)
{
    FRateLimiter& Limiter = GetLimiter();
    float Seconds = 0.0f;
    EXPECT_TRUE(Limiter.Check(u"StatsClient", u"IngestStat", 1, true, Seconds));
    EXPECT_TRUE(Lines().empty());
    const FTokenBucket* Created = Limiter.FindServiceBucket(u"StatsClient");
    ASSERT_NE(Created, nullptr);
    EXPECT_DOUBLE_EQ(Created->Capacity, 300.0);
    EXPECT_DOUBLE_EQ(Created->Tokens, 299.0);

    Made->Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    EXPECT_TRUE(Limiter.Check(u"LeaderboardsClient", u"QueryLeaderboardRanks", 1, true, Seconds));
    EXPECT_TRUE(Limiter.Check(u"StatsClient", u"IngestStat", 1, true, Seconds));
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{
                           u"Operation [LeaderboardsClient.QueryLeaderboardRanks] has no specific configuration.  "
                           u"Falling back to the configuration of service level limits.",
                           u"Service [LeaderboardsClient] was not setup prior to query.  An entry with default config "
                           u"was added.",
                           u"Operation [StatsClient.IngestStat] has no specific configuration.  Falling back to the "
                           u"configuration of service level limits."}));
    // Warnings are Warning lines: below that level they are skipped.
    LogTAVRateLimiter.SetVerbosity(EVerbosity::Error);
    EXPECT_TRUE(Limiter.Check(u"ModsClient", u"InstallMod", 1, true, Seconds));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(RateLimiterTest, ShutdownEmptiesTheBuckets)
{
    FRateLimiter& Limiter = GetLimiter();
    float Seconds = 0.0f;
    Limiter.Check(FriendsComponentName, u"QueryFriends", 1, true, Seconds);
    ASSERT_NE(Limiter.FindServiceBucket(FriendsComponentName), nullptr);
    Limiter.Shutdown();
    EXPECT_EQ(Limiter.FindServiceBucket(FriendsComponentName), nullptr);
}

TEST_F(RateLimiterTest, ComponentAdmissionTakesCountTokensOfItsOwnName)
{
    GetLimiter();
    const TSharedPointer<FSdkComponent> Ecom = Made->Platform->FindSlotByName(u"EcomClientPtr")->Component;
    ASSERT_EQ(Ecom->GetName(), FWideString(u"EComClient"));
    const TWeakPointer<FVaveRazidPlatform> Platform = Made->Platform;
    EXPECT_TRUE(Ecom->CheckRateLimit(Platform, u"QueryOwnership", 0));
    EXPECT_TRUE(Ecom->CheckRateLimit(Platform, u"QueryOwnership", 120));
    EXPECT_DOUBLE_EQ(GetLimiter().FindServiceBucket(u"EComClient")->Tokens, 180.0);
    EXPECT_FALSE(Ecom->CheckRateLimit(Platform, u"QueryEntitlement", 181));
    EXPECT_TRUE(Ecom->CheckRateLimit(Platform, u"QueryEntitlement", 0));
    EXPECT_EQ(Lines(),
              (std::vector<std::u16string>{
                  u"Operation [EComClient.QueryEntitlement] was throttled [Available in about 0.200000 secs.]."}));

    // Once the platform is gone no limiter is asked.
    const TSharedPointer<FRateLimiter> Kept = Held;
    Held.Reset();
    Made.reset();
    EXPECT_FALSE(Ecom->CheckRateLimit(Platform, u"QueryOwnership", 0));
    EXPECT_EQ(Kept->FindServiceBucket(u"EComClient"), nullptr) << "shut down with the platform";
    EXPECT_FALSE(Ecom->CheckRateLimit(TWeakPointer<FVaveRazidPlatform>(), u"QueryOwnership", 0));
}

TEST(ApiVersionCheck, RangeAndLine)
{
    TavTest::FLogCaptureDevice Device;
    FLogRedirector::Get().AddDevice(&Device);
    EXPECT_EQ(CheckApiVersion(u"TAV_Stats_QueryStats", 1, 1, 3), TAV_Success);
    EXPECT_EQ(CheckApiVersion(u"TAV_Stats_QueryStats", 3, 1, 3), TAV_Success);
    EXPECT_EQ(CheckApiVersion(u"TAV_Stats_QueryStats", 0, 1, 3), TAV_IncompatibleVersion);
    EXPECT_EQ(CheckApiVersion(u"TAV_Stats_QueryStats", 4, 1, 3, LogTAVStats), TAV_IncompatibleVersion);
    FLogRedirector::Get().FlushQueuedLines();
    FLogRedirector::Get().RemoveDevice(&Device);
    const std::vector<TavTest::FCapturedLogLine> Lines = Device.TakeLines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].Text, u"Incompatible TAV_Stats_QueryStats version specified (0), expected range (1 to 3)");
    EXPECT_EQ(Lines[0].Category, "LogTAV");
    EXPECT_EQ(Lines[1].Text, u"Incompatible TAV_Stats_QueryStats version specified (4), expected range (1 to 3)");
    EXPECT_EQ(Lines[1].Category, "LogTAVStats");
    EXPECT_EQ(Lines[1].Verbosity, uint8(EVerbosity::Error));
}
