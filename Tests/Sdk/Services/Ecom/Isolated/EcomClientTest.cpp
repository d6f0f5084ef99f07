/// \file The commerce component on a platform: its defaults and process-wide settings from configuration, the
/// expiry sweep on the tick, a logout dropping the user's data, the transaction-id rules, and its two services
/// found in the local backend's SDK configuration. Its own process: the settings are process-wide.
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Ecom/EcomSettings.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace
{
using Vell::Tarnwick::FEcomClient;
using Vell::Tarnwick::FEcomUserData;
using Vell::Tarnwick::FItemOwnershipRecord;
using Vell::Tarnwick::GetEcomCacheCap;
using Vell::Tarnwick::GetEcomSettings;

FCalendarTime GNow(2024, 5, 1, 12, 0, 0);
FCalendarTime FakeUtcNow()
{
    return GNow;
}
double FakeSeconds()
{
    return 100.0;
}

struct FSettingsSeen
{
    float Ttl;
    int32 MaxCount;
    int32 OwnershipBatch;
    int32 NamesBatch;
    int32 Parallel;
    bool operator==(const FSettingsSeen&) const = default;
};

FSettingsSeen Seen()
{
    auto& S = GetEcomSettings();
    return {S.CachedDataTTL.load(), S.CachedDataMaxCount.load(), S.MaxCatalogIdsPerOwnershipQuery.load(),
            S.MaxNamesPerEntitlementsQuery.load(), S.MaxParallelRequestsInFlight.load()};
}

class EcomClientTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(FAccountIdRegistry::Create());
        // The backend's CA must be in place before the first platform loads the TLS module.
        TavTest::FTestBackend::Get();
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Config = std::make_unique<TavTest::FTestConfigStore>(u"EcomClientTest.ini");
        FPlatformClockSeam::SetForTesting(&FakeSeconds, &FakeUtcNow);
    }
    void TearDown() override
    {
        Made.reset();
        Second.reset();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        Config.reset();
        FProcessLogTest::TearDown();
    }
    TSharedPointer<FEcomClient> MakeClient(std::unique_ptr<TavTest::FTestPlatform>& Into)
    {
        Into = std::make_unique<TavTest::FTestPlatform>();
        EXPECT_TRUE(Into->Platform);
        return Into->Platform->GetComponent<FEcomClient>();
    }
    static void Own(FEcomUserData& Data, const char16_t* Item, int64 FetchedAt)
    {
        Data.Ownership.Add(FWideString(Item), FItemOwnershipRecord{FWideString(Item), u"ns", true, FetchedAt});
    }

    std::unique_ptr<TavTest::FTestConfigStore> Config;
    std::unique_ptr<TavTest::FTestPlatform> Made;
    std::unique_ptr<TavTest::FTestPlatform> Second;
};

// First in the file: nothing has configured the process yet.
TEST_F(EcomClientTest, WithoutConfigurationTheDefaultsHold)
{
    const TSharedPointer<FEcomClient> Ecom = MakeClient(Made);
    ASSERT_TRUE(Ecom);
    EXPECT_EQ(Seen(), (FSettingsSeen{60.0f, 200, 50, 32, 3}));
    EXPECT_EQ(Ecom->GetCacheSweepCountdownForTesting(), 60.0f);
    EXPECT_EQ(Ecom->GetEntitlementPageSizeOverride(), -1);
    EXPECT_FALSE(Ecom->IsCheckoutInProgress());
    EXPECT_EQ(std::u16string(*Ecom->GetName()), u"EComClient");
    ASSERT_EQ(Ecom->GetServiceNames().Num(), 2);
    EXPECT_EQ(std::u16string(*Ecom->GetServiceConfigName(u"Ecommerce")), u"ECommerceVellId") << "found caselessly";
    EXPECT_EQ(std::u16string(*Ecom->GetServiceConfigName(u"Payment")), u"PaymentVellId");
    EXPECT_EQ(Made->Platform->FindSlotByName(u"EcomClientPtr")->Object, static_cast<void*>(Ecom.Get()));
}

TEST_F(EcomClientTest, ConfiguredValuesAreProcessWideAndBadTextIsTamed)
{
    Config->Add(u"[EComClient]\nEcomCachedDataTTL=12.5\nEcomCachedDataMaxCount=-4\n"
                u"EcomMaxCatalogIdsPerOwnershipQuery=abc\nEcomMaxNamesPerEntitlementsQuery=99999999999\n"
                u"EcomMaxParallelRequestsInFlight=-1\n");
    const TSharedPointer<FEcomClient> First = MakeClient(Made);
    EXPECT_EQ(Seen(), (FSettingsSeen{12.5f, 0, 0, INT_MAX, 0}));
    EXPECT_EQ(First->GetCacheSweepCountdownForTesting(), 60.0f) << "counts down from the TTL it was made under";
    EXPECT_EQ(GetEcomCacheCap(), 1) << "a stored 0 is used as 1";
    EXPECT_EQ(Vell::Tarnwick::GetEcomOwnershipBatchSize(), 1);

    // A second platform reading other values changes them for the first client too; absent keys stay.
    Config->DefaultFile().EmptySections();
    Config->Add(u"[EComClient]\nEcomCachedDataMaxCount=7\nEcomCachedDataTTL=0\n");
    EXPECT_EQ(MakeClient(Second)->GetCacheSweepCountdownForTesting(), 12.5f);
    EXPECT_EQ(Seen(), (FSettingsSeen{0.0f, 7, 0, INT_MAX, 0}));
    First->UpdateConfiguration();
    EXPECT_EQ(Seen(), (FSettingsSeen{0.0f, 7, 0, INT_MAX, 0}));

    Config->DefaultFile().EmptySections();
    Config->Add(
        u"[EComClient]\nEcomCachedDataTTL=60\nEcomCachedDataMaxCount=200\nEcomMaxCatalogIdsPerOwnershipQuery=50\n"
        u"EcomMaxNamesPerEntitlementsQuery=32\nEcomMaxParallelRequestsInFlight=3\n");
    First->UpdateConfiguration();
    EXPECT_EQ(Seen(), (FSettingsSeen{60.0f, 200, 50, 32, 3}));
}

TEST_F(EcomClientTest, TheTickSweepsExpiredOwnershipEveryTtl)
{
    Config->Add(u"[EComClient]\nEcomCachedDataTTL=1\n");
    const TSharedPointer<FEcomClient> Ecom = MakeClient(Made);
    // Made under the earlier TTL of 60 s; its first sweep takes up the configured one.
    Ecom->Tick(60.0f);
    ASSERT_EQ(Ecom->GetCacheSweepCountdownForTesting(), 1.0f);
    const FVellAccountId User = FVellAccountId::FromString(u"ecom-sweep-user");
    FEcomUserData& Data = Ecom->FindOrAddUserData(User);
    const int64 Ttl = Vell::Tarnwick::GetEcomTtlTicks();
    Own(Data, u"old", GNow.TickCount - Ttl);
    Own(Data, u"fresh", GNow.TickCount);
    Ecom->Tick(0.5f);
    EXPECT_EQ(Data.Ownership.Num(), 2) << "half a TTL: no sweep yet";
    Ecom->Tick(0.5f);
    EXPECT_EQ(Data.Ownership.Num(), 1) << "the record one TTL old is not kept";
    EXPECT_EQ(Ecom->GetCacheSweepCountdownForTesting(), 1.0f);

    // A TTL of 0 makes every record stale at once; the uncapped tables are then swept on every tick.
    Config->DefaultFile().EmptySections();
    Config->Add(u"[EComClient]\nEcomCachedDataTTL=0\n");
    Ecom->UpdateConfiguration();
    Ecom->Tick(1.0f);
    EXPECT_EQ(Data.Ownership.Num(), 0);
    for (int32 Tick = 0; Tick < 3; ++Tick)
    {
        Own(Data, u"again", GNow.TickCount);
        Ecom->Tick(0.016f);
        EXPECT_EQ(Data.Ownership.Num(), 0) << "tick " << Tick;
    }
    Config->DefaultFile().EmptySections();
    Config->Add(u"[EComClient]\nEcomCachedDataTTL=nan\n");
    Ecom->UpdateConfiguration();
    Own(Data, u"again", GNow.TickCount);
    Ecom->Tick(0.016f);
    EXPECT_EQ(Data.Ownership.Num(), 0) << "a TTL that is no number keeps nothing and never stops the sweep";
}

TEST_F(EcomClientTest, ALogoutDropsOnlyThatUsersData)
{
    const TSharedPointer<FEcomClient> Ecom = MakeClient(Made);
    const FVellAccountId Leaving = FVellAccountId::FromString(u"ecom-leaving");
    const FVellAccountId Staying = FVellAccountId::FromString(u"ecom-staying");
    Own(Ecom->FindOrAddUserData(Leaving), u"item", GNow.TickCount);
    Ecom->FindOrAddUserData(Leaving).Transactions.Add(FWideString(u"tx"),
                                                      TSharedPointer<Vell::Tarnwick::FEcomTransaction>());
    Own(Ecom->FindOrAddUserData(Staying), u"item", GNow.TickCount);

    Made->Platform->RelayLoginStatusChanged(Leaving, 2, 0);
    EXPECT_EQ(Ecom->FindUserData(Leaving), nullptr);
    ASSERT_NE(Ecom->FindUserData(Staying), nullptr);
    EXPECT_EQ(Ecom->FindUserData(Staying)->Ownership.Num(), 1);

    // Logging in again starts with nothing from before.
    Made->Platform->RelayLoginStatusChanged(Leaving, 0, 2);
    EXPECT_EQ(Ecom->FindUserData(Leaving), nullptr);
    EXPECT_TRUE(Ecom->IsTransactionIdUsable(Leaving, u"tx"));

    Ecom->Shutdown();
    EXPECT_EQ(Ecom->GetUserData().Num(), 0);
}

TEST_F(EcomClientTest, TransactionIdRules)
{
    const TSharedPointer<FEcomClient> Ecom = MakeClient(Made);
    const FVellAccountId Buyer = FVellAccountId::FromString(u"ecom-buyer");
    const FVellAccountId Newcomer = FVellAccountId::FromString(u"ecom-newcomer");
    Ecom->FindOrAddUserData(Buyer).Transactions.Add(FWideString(u"Tx-Used"),
                                                    TSharedPointer<Vell::Tarnwick::FEcomTransaction>());
    const struct
    {
        FVellAccountId User;
        const char16_t* Id;
        bool bUsable;
    } Cases[] = {
        {Buyer, u"", false},
        {Buyer, u"xxquick_purchaseyy", false},
        {Buyer, u"QUICK_PURCHASE", false},
        {Buyer, u"a-Mod_Marketplace-b", false},
        {Buyer, u"tx-used", false},
        {Buyer, u"tx-new", true},
        {Newcomer, u"tx-used", true},
        {Newcomer, u"", false},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Ecom->IsTransactionIdUsable(Case.User, Case.Id), Case.bUsable)
            << TavTest::Narrow(FWideString(Case.Id));

    std::set<std::u16string> Made;
    for (int32 Index = 0; Index < 1000; ++Index)
    {
        const std::u16string Id = *FEcomClient::MakeLocalTransactionId();
        ASSERT_EQ(Id.size(), 22u);
        for (const char16_t Unit : Id)
        {
            const bool bAlphabet = (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'a' && Unit <= u'z') ||
                                   (Unit >= u'0' && Unit <= u'9') || Unit == u'-' || Unit == u'_';
            ASSERT_TRUE(bAlphabet) << int(Unit);
        }
        Made.insert(Id);
    }
    EXPECT_EQ(Made.size(), 1000u);
}

TEST_F(EcomClientTest, UsageCountsUnderTheCommerceComponentName)
{
    MakeClient(Made);
    const TWeakPointer<FVaveRazidPlatform> Weak = Made->Platform;
    FEcomClient::RecordApiUsage(Weak, u"TAV_Ecom_QueryOffers", EUsageOutcome::InvalidUsage);
    FEcomClient::RecordApiUsageResult(Weak, u"TAV_Ecom_QueryOffers", TAV_TooManyRequests);
    FEcomClient::RecordApiUsageResult(Weak, u"TAV_Ecom_QueryOffers", TAV_Auth_PinGrantCode);
    FEcomClient::RecordApiUsageResult(Weak, u"TAV_Ecom_QueryOffers", TAV_Ecom_CatalogOfferStale);
    const auto Metrics = GetOrCreateUsageMetrics<FEcomUsageMetrics>(Made->Platform);
    ASSERT_TRUE(Metrics);
    ASSERT_EQ(Metrics->Counters.Num(), 1);
    const auto& Pair = *Metrics->Counters.begin();
    EXPECT_EQ(std::u16string(*Pair.Key.First), u"EcomClient");
    EXPECT_EQ(std::u16string(*Pair.Key.Second), u"TAV_Ecom_QueryOffers");
    EXPECT_EQ(Pair.Value.Counts[1], 1u) << "a commerce code is a failure";
    EXPECT_EQ(Pair.Value.Counts[2], 1u);
    EXPECT_EQ(Pair.Value.Counts[3], 1u);
    EXPECT_EQ(Pair.Value.Counts[0] + Pair.Value.Counts[4], 0u) << "a pending PIN grant counts nothing";

    Made.reset();
    const int32 Left = Metrics->Counters.Num();
    FEcomClient::RecordApiUsage(Weak, u"TAV_Ecom_QueryOffers", EUsageOutcome::Success);
    EXPECT_EQ(Metrics->Counters.Num(), Left) << "nothing once the platform is gone";
}

TEST_F(EcomClientTest, BothServicesTakeTheirUrlsFromTheBackendsConfiguration)
{
    FPlatformClockSeam::SetForTesting(nullptr, nullptr);
    const TavTest::FTestBackend& Backend = TavTest::FTestBackend::Get();
    ASSERT_TRUE(Backend.IsRunning()) << "local test backend";
    Config->Add(*TavTest::Wide("[SDKConfig]\nBaseUrl=\"" + Backend.Url() + "\"\n[HTTP]\nAllowedDomains=127.0.0.1\n"));
    Made = std::make_unique<TavTest::FTestPlatform>(TavTest::DefaultPlatformOptions(), true);
    ASSERT_TRUE(Made->Platform);
    const auto SdkConfig = Made->Platform->GetComponent<FSDKConfigClient>();
    const TSharedPointer<FEcomClient> Ecom = Made->Platform->GetComponent<FEcomClient>();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!SdkConfig->IsProductConfigLoaded() && std::chrono::steady_clock::now() < Deadline)
    {
        (*Made)->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(SdkConfig->IsProductConfigLoaded());
    EXPECT_EQ(Ecom->GetBaseURL(u"Ecommerce", u"GetOffersForVellAccount"), TavTest::Wide(Backend.Url()));
    EXPECT_EQ(Ecom->GetBaseURL(u"Payment", u"GetPurchaseToken"), TavTest::Wide(Backend.Url()));
    Made.reset();
    FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
}
} // namespace
