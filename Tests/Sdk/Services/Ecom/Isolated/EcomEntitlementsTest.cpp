/// \file The commerce queries through the exported functions against the local test backend, with two logged-in
/// players: ownership in parallel batches with its cache, ownership by sandbox, both tokens (checked as signed web
/// tokens against the backend's key set), paged and named entitlement queries, redemption and the accessors, and the
/// paged offers query with its cache answer, and the checkout through the purchase page in a scripted overlay
/// browser. Its own
/// process: the commerce settings and the account-id registry are process-wide.
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Support/BackendLogin.h"
#include "Support/LogCapture.h"
#include "Support/MemoryRegistry.h"
#include "Support/Overlay/HeadlessOverlay.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_auth.h"
#include "tav_ecom.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

// The clock the caches read: the real time plus a shift the tests move.
int64 GShiftTicks = 0;
FCalendarTime ShiftedUtcNow()
{
    FCalendarTime Now = FCalendarTime::UtcNow();
    Now.TickCount += GShiftTicks;
    return Now;
}

// Every callback of one call, kept with copies of what the game may read only inside it.
struct FSeen
{
    std::vector<int32> Codes;
    std::vector<std::pair<std::string, int32>> Items;
    std::vector<std::pair<std::string, std::vector<std::string>>> Sandboxes;
    std::optional<std::string> Token;
    uint32 Redeemed = 0;
    bool Final() const { return !Codes.empty() && Codes.back() != TAV_OperationWillRetry; }
};

void OnOwnership(const TAV_Ecom_QueryOwnershipCallbackInfo* Info)
{
    auto* Seen = static_cast<FSeen*>(Info->ClientData);
    Seen->Codes.push_back(Info->ResultCode);
    for (uint32 Index = 0; Index < Info->ItemOwnershipCount; ++Index)
        Seen->Items.emplace_back(Info->ItemOwnership[Index].Id, Info->ItemOwnership[Index].OwnershipStatus);
}
void OnSandboxes(const TAV_Ecom_QueryOwnershipBySandboxIdsCallbackInfo* Info)
{
    auto* Seen = static_cast<FSeen*>(Info->ClientData);
    Seen->Codes.push_back(Info->ResultCode);
    for (uint32 Index = 0; Index < Info->SandboxIdItemOwnershipsCount; ++Index)
    {
        const TAV_Ecom_SandboxIdItemOwnership& Each = Info->SandboxIdItemOwnerships[Index];
        std::vector<std::string> Ids(Each.OwnedCatalogItemIds,
                                     Each.OwnedCatalogItemIds + Each.OwnedCatalogItemIdsCount);
        Seen->Sandboxes.emplace_back(Each.SandboxId, Ids);
    }
}
template <typename InfoType, const char* InfoType::*Field> void OnToken(const InfoType* Info)
{
    auto* Seen = static_cast<FSeen*>(Info->ClientData);
    Seen->Codes.push_back(Info->ResultCode);
    Seen->Token = Info->*Field ? std::optional<std::string>(Info->*Field) : std::nullopt;
}
void OnEntitlements(const TAV_Ecom_QueryEntitlementsCallbackInfo* Info)
{
    static_cast<FSeen*>(Info->ClientData)->Codes.push_back(Info->ResultCode);
}
void OnOffers(const TAV_Ecom_QueryOffersCallbackInfo* Info)
{
    static_cast<FSeen*>(Info->ClientData)->Codes.push_back(Info->ResultCode);
}
void OnRedeem(const TAV_Ecom_RedeemEntitlementsCallbackInfo* Info)
{
    auto* Seen = static_cast<FSeen*>(Info->ClientData);
    Seen->Codes.push_back(Info->ResultCode);
    Seen->Redeemed = Info->RedeemedEntitlementCount;
}

std::vector<const char*> Pointers(const std::vector<std::string>& Texts)
{
    std::vector<const char*> Out;
    for (const std::string& Text : Texts)
        Out.push_back(Text.c_str());
    return Out;
}
std::vector<std::string> Numbered(const std::string& Prefix, int32 Count)
{
    std::vector<std::string> Out;
    for (int32 Index = 0; Index < Count; ++Index)
        Out.push_back(Prefix + std::to_string(Index));
    return Out;
}

class EcomEntitlementsTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        // Made once per process: every suite of this file shares it.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
        TavTest::FTestBackend::Get();
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        GShiftTicks = 0;
        FPlatformClockSeam::SetForTesting(nullptr, &ShiftedUtcNow);
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        Platform = MakeShared<FBackendPlatform>();
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Sandbox = Narrow(Platform->GetSandboxId());
        static int32 Run = 0;
        ++Run;
        Player1 = LogIn("p1-" + std::to_string(Run) + "@example.com");
        Player2 = LogIn("p2-" + std::to_string(Run) + "@example.com");
        Backend().Clear();
    }
    void TearDown() override
    {
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    TAV_HEcom Ecom() { return reinterpret_cast<TAV_HEcom>(Platform->GetInterface<FEcomClient>()); }
    FEcomClient& Client() { return *Platform->GetComponent<FEcomClient>(); }

    bool Pump(const std::function<bool()>& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platform->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    void Wait(FSeen& Seen)
    {
        EXPECT_TRUE(Pump([&] { return Seen.Final(); }));
    }

    FVellAccountId LogIn(const std::string& Name)
    {
        TavTest::FBackendLogin Login = TavTest::LogInBackendAccount(
            *Platform, Name, [this](const std::function<bool()>& Done) { return Pump(Done); });
        AccountTexts.push_back(Login.AccountText);
        return FVellAccountId{Login.Account};
    }
    const std::string& AccountText(FVellAccountId Player) const
    {
        return Player == Player1 ? AccountTexts[AccountTexts.size() - 2] : AccountTexts.back();
    }
    void Grant(FVellAccountId Player, const std::string& Item)
    {
        Backend().Control("POST", "/control/ecommerce/grant",
                          "{\"accountId\":\"" + AccountText(Player) + "\",\"namespace\":\"" + Sandbox +
                              "\",\"itemId\":\"" + Item + "\"}");
    }
    void Dataset(FVellAccountId Player, int32 Count, const std::string& Name = "e")
    {
        Backend().Control("POST", "/control/ecommerce/dataset",
                          "{\"accountId\":\"" + AccountText(Player) + "\",\"namespace\":\"" + Sandbox +
                              "\",\"count\":" + std::to_string(Count) + ",\"name\":\"" + Name + "\"}");
    }
    void Settings(const std::string& Json) { Backend().Control("POST", "/control/ecommerce/settings", Json); }
    // The raw query texts of one route's logged requests, in arrival order.
    std::vector<std::string> Queries(const char16_t* Route)
    {
        std::vector<std::string> Out;
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Requests());
        for (const FJsonVariant& Entry : *Log.GetArray())
        {
            FWideString Name, Query;
            if (Entry.GetMember(u"route").TryGetString(Name) && Name == Route)
            {
                Entry.GetMember(u"raw_query").TryGetString(Query);
                Out.push_back(Narrow(Query));
            }
        }
        return Out;
    }
    int32 Peak()
    {
        const std::string Stats = Backend().Control("GET", "/control/ecommerce/stats", "");
        const size_t At = Stats.find("\"peak\": ");
        return At == std::string::npos ? -1 : std::atoi(Stats.c_str() + At + 8);
    }
    // The usage counts of one commerce export by outcome (success, failure, invalid, throttled, retry).
    std::vector<uint32> Usage(const char16_t* Api)
    {
        const auto Metrics = GetOrCreateUsageMetrics<FEcomUsageMetrics>(Platform);
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.First.EqualsIgnoreCase(u"EcomClient") && Pair.Key.Second.EqualsIgnoreCase(Api))
                return std::vector<uint32>(Pair.Value.Counts, Pair.Value.Counts + 5);
        }
        return std::vector<uint32>(5, 0);
    }
    std::vector<std::string> EcomLines() { return Strings(TakeCategoryTexts("LogTAVEcom")); }
    static std::vector<std::string> Strings(const std::vector<std::u16string>& Texts)
    {
        std::vector<std::string> Out;
        for (const std::u16string& Text : Texts)
            Out.push_back(Narrow(FWideString(Text.c_str())));
        return Out;
    }
    static bool HasLine(const std::vector<std::string>& Lines, const std::string& Text)
    {
        return std::find_if(Lines.begin(), Lines.end(),
                            [&](const std::string& L) { return L.find(Text) != std::string::npos; }) != Lines.end();
    }

    FSeen QueryOwnership(FVellAccountId Player, const std::vector<std::string>& Ids, bool bWait = true)
    {
        std::vector<const char*> Texts = Pointers(Ids);
        const TAV_Ecom_QueryOwnershipOptions Options{2, Player.Handle, Texts.data(), uint32(Texts.size()), nullptr};
        FSeen Seen;
        TAV_Ecom_QueryOwnership(Ecom(), &Options, &Seen, &OnOwnership);
        if (bWait)
            Wait(Seen);
        return Seen;
    }
    FSeen QueryEntitlements(FVellAccountId Player, const std::vector<std::string>& Names, int32 Version = 2,
                            bool bIncludeRedeemed = false)
    {
        std::vector<const char*> Texts = Pointers(Names);
        const TAV_Ecom_QueryEntitlementsOptions Options{Version, Player.Handle, Texts.empty() ? nullptr : Texts.data(),
                                                        uint32(Texts.size()), bIncludeRedeemed};
        FSeen Seen;
        TAV_Ecom_QueryEntitlements(Ecom(), &Options, &Seen, &OnEntitlements);
        Wait(Seen);
        return Seen;
    }
    FSeen Redeem(FVellAccountId Player, const std::vector<std::string>& Ids, int32 Version = 2)
    {
        std::vector<const char*> Texts = Pointers(Ids);
        const TAV_Ecom_RedeemEntitlementsOptions Options{Version, Player.Handle, uint32(Texts.size()), Texts.data()};
        FSeen Seen;
        TAV_Ecom_RedeemEntitlements(Ecom(), &Options, &Seen, &OnRedeem);
        Wait(Seen);
        return Seen;
    }
    // Count offers "o-0", "o-1", ... of Namespace, one item "i-<n>" each and priced unless n is Priceless.
    void PutOffers(const std::string& Namespace, int32 Count, int32 Priceless = -1)
    {
        std::string Json = "[";
        for (int32 N = 0; N < Count; ++N)
        {
            const std::string Id = std::to_string(N);
            Json += std::string(N ? "," : "") + "{\"id\":\"o-" + Id + "\",\"title\":\"Offer " + Id +
                    "\",\"description\":\"d\",\"namespace\":\"" + Namespace + "\",\"items\":[{\"id\":\"i-" + Id +
                    "\",\"title\":\"Item\",\"description\":\"d\","
                    "\"entitlementName\":\"e-" +
                    Id + "\",\"namespace\":\"" + Namespace + "\"}]" +
                    (N == Priceless ? "" : ",\"priceInfo\":{\"currencyCode\":\"USD\",\"originalPrice\":499}") + "}";
        }
        Backend().Control("PUT", "/control/ecommerce/offers/" + Namespace, Json + "]");
    }
    FSeen QueryOffers(FVellAccountId Player, const char* Namespace = nullptr, int32 Version = 1, bool bWait = true)
    {
        const TAV_Ecom_QueryOffersOptions Options{Version, Player.Handle, Namespace};
        FSeen Seen;
        TAV_Ecom_QueryOffers(Ecom(), &Options, &Seen, &OnOffers);
        if (bWait)
            Wait(Seen);
        return Seen;
    }
    int32 CachedOffers(FVellAccountId Player)
    {
        const FEcomUserData* Data = Client().FindUserData(Player);
        return Data ? Data->Offers.Num() : -1;
    }
    bool OffersComplete(FVellAccountId Player)
    {
        const FEcomUserData* Data = Client().FindUserData(Player);
        return Data && Data->OfferQueryState != 0;
    }
    uint32 EntitlementCount(FVellAccountId Player)
    {
        const TAV_Ecom_GetEntitlementsCountOptions Options{1, Player.Handle};
        return TAV_Ecom_GetEntitlementsCount(Ecom(), &Options);
    }
    uint8 QueryState(FVellAccountId Player)
    {
        const FEcomUserData* Data = Client().FindUserData(Player);
        return Data ? Data->EntitlementQueryState : 255;
    }
    // The first cached id of Player's entitlements in insertion order.
    std::string CopyIdAt(FVellAccountId Player, int32 Index, TAV_EResult* Code = nullptr, bool* bRedeemed = nullptr)
    {
        const TAV_Ecom_CopyEntitlementByIndexOptions Options{1, Player.Handle, Index};
        TAV_Ecom_Entitlement* Record = nullptr;
        const TAV_EResult Result = TAV_Ecom_CopyEntitlementByIndex(Ecom(), &Options, &Record);
        if (Code)
            *Code = Result;
        std::string Id = Record ? Record->EntitlementId : "";
        if (bRedeemed && Record)
            *bRedeemed = Record->bRedeemed != 0;
        TAV_Ecom_Entitlement_Release(Record);
        return Id;
    }

    TavTest::FTestConfigStore Config{u"EcomEntitlementsTest.ini"};
    TSharedPointer<FBackendPlatform> Platform;
    std::string Sandbox;
    std::vector<std::string> AccountTexts;
    FVellAccountId Player1;
    FVellAccountId Player2;
};

// ---- Ownership -----------------------------------------------------------------------------------------------------

TEST_F(EcomEntitlementsTest, OwnershipRunsBatchesThreeAtOnceAndAnswersInBatchOrder)
{
    std::vector<std::string> Ids = Numbered("item-", 120);
    Ids[0] = "sword";
    Grant(Player1, "sword");
    // The three batches finish last to first: the answer still lists them in batch order.
    Settings("{\"delay\":0.1,\"ownership_delays\":{\"" + Sandbox + ":sword\":0.8,\"" + Sandbox + ":" + Ids[50] +
             "\":0.4}}");
    const FSeen Seen = QueryOwnership(Player1, Ids);
    ASSERT_EQ(Seen.Codes, std::vector<int32>{TAV_Success});
    ASSERT_EQ(Seen.Items.size(), 120u);
    for (size_t Index = 0; Index < Ids.size(); ++Index)
        EXPECT_EQ(Seen.Items[Index].first, Ids[Index]);
    EXPECT_EQ(Seen.Items[0].second, TAV_OS_Owned);
    EXPECT_EQ(Seen.Items[1].second, TAV_OS_NotOwned);
    std::vector<size_t> Sizes;
    for (const std::string& Query : Queries(u"ecom-ownership"))
        Sizes.push_back(size_t(std::count(Query.begin(), Query.end(), '&') + 1));
    std::sort(Sizes.begin(), Sizes.end());
    EXPECT_EQ(Sizes, (std::vector<size_t>{20, 50, 50}));
    EXPECT_EQ(Peak(), 3);
}

TEST_F(EcomEntitlementsTest, OwnershipCacheAnswersOnlyWhenEveryItemIsOwnedAndFresh)
{
    Grant(Player1, "sword");
    Grant(Player1, "shield");
    ASSERT_EQ(QueryOwnership(Player1, {"sword", "shield"}).Codes, std::vector<int32>{TAV_Success});
    Backend().Clear();
    FSeen Cached = QueryOwnership(Player1, {"shield", "sword"}, false);
    EXPECT_TRUE(Cached.Codes.empty()) << "a cache answer comes on a later tick";
    Wait(Cached);
    EXPECT_EQ(Cached.Items, (std::vector<std::pair<std::string, int32>>{{"shield", 1}, {"sword", 1}}));
    EXPECT_TRUE(Queries(u"ecom-ownership").empty());

    EXPECT_EQ(QueryOwnership(Player1, {"sword", "potion"}).Items.size(), 2u);
    EXPECT_EQ(Queries(u"ecom-ownership").size(), 1u) << "an item not owned is never cached";

    // One TTL later the record is neither served nor kept.
    GShiftTicks = 60LL * 10000000;
    QueryOwnership(Player1, {"sword"});
    EXPECT_EQ(Queries(u"ecom-ownership").size(), 2u);
}

TEST_F(EcomEntitlementsTest, OwnershipChecksOptionsInsideTheCall)
{
    const std::vector<std::string> Many = Numbered("i", 401);
    FSeen Seen = QueryOwnership(Player1, Many, false);
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_LimitExceeded});
    EXPECT_TRUE(HasLine(EcomLines(), "Invalid parameter range TAV_Ecom_QueryOwnershipOptions.CatalogItemIdCount "
                                     "(401), expected (1) to (400) "));
    EXPECT_EQ(QueryOwnership(Player1, {"a", ""}, false).Codes, std::vector<int32>{TAV_InvalidParameters});
    EXPECT_TRUE(HasLine(EcomLines(), "Invalid parameter TAV_Ecom_QueryOwnershipOptions.CatalogItemIds reason: "
                                     "CatalogItemId in CatalogItemIds cannot be null"));
    const char* Id = "sword";
    const TAV_Ecom_QueryOwnershipOptions EmptyNamespace{2, Player1.Handle, &Id, 1, ""};
    FSeen Namespace;
    TAV_Ecom_QueryOwnership(Ecom(), &EmptyNamespace, &Namespace, &OnOwnership);
    EXPECT_EQ(Namespace.Codes, std::vector<int32>{TAV_InvalidParameters});
    const TAV_Ecom_QueryOwnershipOptions Stranger{2, FVellAccountId::FromString(u"stranger").Handle, &Id, 1, nullptr};
    FSeen Unknown;
    TAV_Ecom_QueryOwnership(Ecom(), &Stranger, &Unknown, &OnOwnership);
    ASSERT_EQ(Unknown.Codes.size(), 1u);
    EXPECT_NE(Unknown.Codes[0], TAV_Success);
    EXPECT_EQ(QueryOwnership(Player1, Numbered("i", 400)).Codes, std::vector<int32>{TAV_Success});
    const std::vector<uint32> Counts = Usage(u"TAV_Ecom_QueryOwnership");
    EXPECT_EQ(Counts[0], 1u);
    EXPECT_EQ(Counts[2], 3u) << "option errors are invalid usage";
}

TEST_F(EcomEntitlementsTest, FailingBatchCancelsThePendingOnesAndKeepsEarlierOwnedRecords)
{
    Grant(Player1, "sword");
    Settings("{\"delay\":0.3}");
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-ownership\",\"count\":1,\"status\":400,\"skip\":1,"
                      "\"body\":{\"errorCode\":\"errors.com.vaverazid.common.invalid_parameter\"}}");
    std::vector<std::string> Ids = Numbered("item-", 250);
    Ids[0] = "sword";
    const FSeen Seen = QueryOwnership(Player1, Ids);
    ASSERT_EQ(Seen.Codes.size(), 1u);
    EXPECT_NE(Seen.Codes[0], TAV_Success);
    EXPECT_TRUE(Seen.Items.empty());
    EXPECT_EQ(Queries(u"ecom-ownership").size(), 3u) << "the two batches not started are canceled";
    Backend().Clear();
    EXPECT_EQ(QueryOwnership(Player1, {"sword"}).Codes, std::vector<int32>{TAV_Success});
    EXPECT_TRUE(Queries(u"ecom-ownership").empty()) << "the first batch's owned record stays cached";
}

TEST_F(EcomEntitlementsTest, SandboxOwnershipUsesItsCacheUntilARecordExpires)
{
    Grant(Player1, "sword");
    const std::string Other = "sandbox-empty";
    std::vector<const char*> Ids{Sandbox.c_str(), Other.c_str()};
    const TAV_Ecom_QueryOwnershipBySandboxIdsOptions Options{1, Player1.Handle, Ids.data(), 2};
    FSeen First;
    TAV_Ecom_QueryOwnershipBySandboxIds(Ecom(), &Options, &First, &OnSandboxes);
    Wait(First);
    ASSERT_EQ(First.Codes, std::vector<int32>{TAV_Success});
    using FList = std::vector<std::pair<std::string, std::vector<std::string>>>;
    EXPECT_EQ(First.Sandboxes, (FList{{Sandbox, {"sword"}}, {Other, {}}}));
    Backend().Clear();
    FSeen Cached;
    TAV_Ecom_QueryOwnershipBySandboxIds(Ecom(), &Options, &Cached, &OnSandboxes);
    Wait(Cached);
    EXPECT_EQ(Cached.Sandboxes, First.Sandboxes);
    EXPECT_TRUE(Queries(u"ecom-ownership").empty()) << "one fresh record and one missing answer from the cache";
    GShiftTicks = 61LL * 10000000;
    FSeen Expired;
    TAV_Ecom_QueryOwnershipBySandboxIds(Ecom(), &Options, &Expired, &OnSandboxes);
    Wait(Expired);
    EXPECT_EQ(Expired.Sandboxes, First.Sandboxes);
    EXPECT_EQ(Queries(u"ecom-ownership").size(), 1u);
}

TEST_F(EcomEntitlementsTest, BadOwnershipAnswersFailTheCallAndStoreNothing)
{
    Grant(Player1, "sword");
    struct FCase
    {
        const char* Inject;
        int32 Code;
    };
    const std::vector<FCase> Cases{
        {"\"status\":200,\"body\":{\"items\":[]}", TAV_UnrecognizedResponse},
        {"\"status\":200,\"body\":[{\"itemId\":\"sword\",\"namespace\":\"sandbox-1\"}]", TAV_UnrecognizedResponse},
        {"\"status\":404,\"body\":\"not json\",\"content_type\":\"text/plain\"", 0},
        {"\"status\":500,\"body\":\"not json\",\"content_type\":\"text/plain\"", 0},
    };
    for (const FCase& Case : Cases)
    {
        Backend().Control("POST", "/control/inject",
                          std::string("{\"route\":\"ecom-ownership\",\"count\":1,") + Case.Inject + "}");
        const FSeen Seen = QueryOwnership(Player1, {"sword"});
        ASSERT_FALSE(Seen.Codes.empty()) << Case.Inject;
        if (Case.Code != 0)
            EXPECT_EQ(Seen.Codes.back(), Case.Code) << Case.Inject;
        EXPECT_NE(Seen.Codes.back(), TAV_Success) << Case.Inject;
        EXPECT_TRUE(Seen.Items.empty()) << Case.Inject;
    }
    const FEcomUserData* Data = Client().FindUserData(Player1);
    EXPECT_TRUE(!Data || Data->Ownership.Num() == 0) << "nothing partial is stored";
    // A dropped connection is the transport's to retry: the call still ends once.
    Backend().Control("POST", "/control/inject", "{\"route\":\"ecom-ownership\",\"count\":1,\"drop\":true}");
    const FSeen Dropped = QueryOwnership(Player1, {"sword"});
    EXPECT_EQ(std::count_if(Dropped.Codes.begin(), Dropped.Codes.end(),
                            [](int32 Code) { return Code != TAV_OperationWillRetry; }),
              1);
}

TEST_F(EcomEntitlementsTest, ASandboxAnswerForAUserWhoLoggedOutCallsBackOnceWithInvalidAuth)
{
    Grant(Player1, "sword");
    Settings("{\"delay\":0.5}");
    std::vector<const char*> Ids{Sandbox.c_str()};
    const TAV_Ecom_QueryOwnershipBySandboxIdsOptions Options{1, Player1.Handle, Ids.data(), 1};
    FSeen Seen;
    TAV_Ecom_QueryOwnershipBySandboxIds(Ecom(), &Options, &Seen, &OnSandboxes);
    ASSERT_TRUE(Pump([&] { return Queries(u"ecom-ownership").size() == 1; }));
    bool bLoggedOut = false;
    const TAV_Auth_LogoutOptions Logout{1, Player1.Handle};
    TAV_Auth_Logout(reinterpret_cast<TAV_HAuth>(Platform->GetInterface<FAuthClient>()), &Logout, &bLoggedOut,
                    [](const TAV_Auth_LogoutCallbackInfo* Info) { *static_cast<bool*>(Info->ClientData) = true; });
    Wait(Seen);
    EXPECT_TRUE(bLoggedOut);
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_InvalidAuth});
    EXPECT_TRUE(Seen.Sandboxes.empty());
    EXPECT_EQ(Client().FindUserData(Player1), nullptr);
}

// ---- Tokens --------------------------------------------------------------------------------------------------------

// The token's signature checked against the backend's key set; its claims as JSON text, or "" when it fails.
std::string VerifiedClaims(const std::string& Token)
{
    const std::string File = std::filesystem::temp_directory_path() / ("ecom-token-" + std::to_string(getpid()));
    {
        std::ofstream Out(File);
        Out << Token;
    }
    const std::string Script =
        "import json,ssl,sys,urllib.request,jwt\n"
        "ctx=ssl.create_default_context(cafile=sys.argv[2])\n"
        "keys=json.load(urllib.request.urlopen(sys.argv[1]+'/vell/oauth/v2/.well-known/jwks.json',context=ctx))\n"
        "token=open(sys.argv[3]).read()\n"
        "kid=jwt.get_unverified_header(token)['kid']\n"
        "key=[k for k in keys['keys'] if k['kid']==kid][0]\n"
        "print(json.dumps(jwt.decode(token,jwt.algorithms.RSAAlgorithm.from_jwk(json.dumps(key)),algorithms=['RS256']))"
        ")\n";
    const std::string ScriptFile = File + ".py";
    {
        std::ofstream Out(ScriptFile);
        Out << Script;
    }
    const std::string Claims =
        TavTest::CommandOutput("/usr/bin/python3 " + ScriptFile + " " + TavTest::FTestBackend::Get().Url() + " " +
                               TavTest::FTestBackend::Get().CaFile() + " " + File + " 2>/dev/null");
    std::filesystem::remove(File);
    std::filesystem::remove(ScriptFile);
    return Claims;
}

TEST_F(EcomEntitlementsTest, OwnershipTokenIsASignedTokenWithItsMarkersRemoved)
{
    Grant(Player1, "sword");
    const char* Id = "sword";
    const TAV_Ecom_QueryOwnershipTokenOptions Options{1, Player1.Handle, &Id, 1, nullptr};
    auto Run = [&]
    {
        FSeen Seen;
        TAV_Ecom_QueryOwnershipToken(Ecom(), &Options, &Seen,
                                     &OnToken<TAV_Ecom_QueryOwnershipTokenCallbackInfo,
                                              &TAV_Ecom_QueryOwnershipTokenCallbackInfo::OwnershipToken>);
        Wait(Seen);
        return Seen;
    };
    const FSeen Plain = Run();
    ASSERT_EQ(Plain.Codes, std::vector<int32>{TAV_Success});
    ASSERT_TRUE(Plain.Token.has_value());
    const std::string Claims = VerifiedClaims(*Plain.Token);
    EXPECT_NE(Claims.find("\"sub\": \"" + AccountText(Player1) + "\""), std::string::npos) << Claims;
    EXPECT_NE(Claims.find("\"id\": \"" + Sandbox + ":sword\", \"owned\": true"), std::string::npos) << Claims;

    struct FCase
    {
        const char* Marker;
        int32 Code;
        bool bVerifies;
    };
    for (const FCase& Case :
         {FCase{"upper", TAV_Success, true}, FCase{"double", TAV_Success, true}, FCase{"only", TAV_Success, false},
          FCase{"none", TAV_UnrecognizedResponse, false}, FCase{"late", TAV_UnrecognizedResponse, false}})
    {
        Settings(std::string("{\"marker\":\"") + Case.Marker + "\"}");
        const FSeen Seen = Run();
        EXPECT_EQ(Seen.Codes, std::vector<int32>{Case.Code}) << Case.Marker;
        if (Case.bVerifies)
            EXPECT_FALSE(VerifiedClaims(Seen.Token.value_or("")).empty()) << Case.Marker;
        if (std::string(Case.Marker) == "only")
            EXPECT_EQ(Seen.Token, std::optional<std::string>("")) << "an empty token, not null";
        if (Case.Code != TAV_Success)
            EXPECT_FALSE(Seen.Token.has_value());
    }
    Settings("{\"marker\":\"normal\"}");
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-ownership-token\",\"count\":1,\"status\":503,\"retry_after\":0}");
    EXPECT_EQ(Run().Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_Success}));
}

TEST_F(EcomEntitlementsTest, EntitlementTokenSendsItsNamesAndChecksItsOptions)
{
    Grant(Player1, "sword");
    auto Run = [&](int32 Version, const std::vector<std::string>& Names)
    {
        std::vector<const char*> Texts = Pointers(Names);
        const TAV_Ecom_QueryEntitlementTokenOptions Options{
            Version, Player1.Handle, Texts.empty() ? nullptr : Texts.data(), uint32(Texts.size())};
        FSeen Seen;
        TAV_Ecom_QueryEntitlementToken(Ecom(), &Options, &Seen,
                                       &OnToken<TAV_Ecom_QueryEntitlementTokenCallbackInfo,
                                                &TAV_Ecom_QueryEntitlementTokenCallbackInfo::EntitlementToken>);
        Wait(Seen);
        return Seen;
    };
    const FSeen All = Run(1, {});
    ASSERT_EQ(All.Codes, std::vector<int32>{TAV_Success});
    EXPECT_NE(VerifiedClaims(All.Token.value_or("")).find("\"claims\": [\"sword\"]"), std::string::npos);
    EXPECT_EQ(Queries(u"ecom-entitlement-token"), std::vector<std::string>{"sandboxId=" + Sandbox});
    EXPECT_EQ(Run(1, {"sword"}).Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(Run(1, Numbered("n", 33)).Codes, std::vector<int32>{TAV_LimitExceeded});
    EXPECT_EQ(Run(2, {}).Codes, std::vector<int32>{TAV_IncompatibleVersion});
    EXPECT_TRUE(HasLine(EcomLines(), "Incompatible TAV_Ecom_QueryEntitlementToken version specified (2), expected "
                                     "range (1 to 1)"));
    EXPECT_EQ(Queries(u"ecom-entitlement-token").size(), 2u);
}

// ---- Entitlement queries -------------------------------------------------------------------------------------------

TEST_F(EcomEntitlementsTest, PagedQueryAsksUntilAPageComesBackShort)
{
    Dataset(Player1, 100);
    EXPECT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_Success});
    const std::string Head = "sandboxId=" + Sandbox + "&";
    EXPECT_EQ(Queries(u"ecom-entitlements"),
              (std::vector<std::string>{Head + "start=0&count=100&includeRedeemed=false",
                                        Head + "start=100&count=100&includeRedeemed=false"}));
    EXPECT_EQ(QueryState(Player1), 2);
    EXPECT_EQ(EntitlementCount(Player1), 100u);

    Dataset(Player2, 250);
    EXPECT_EQ(QueryEntitlements(Player2, {}, 2, true).Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(EntitlementCount(Player2), 250u) << "later pages of one query are kept beyond the cap";
    EXPECT_EQ(QueryState(Player2), 3);
    EXPECT_EQ(Queries(u"ecom-entitlements").size(), 5u);
}

TEST_F(EcomEntitlementsTest, AFailedThirdPageEndsAsPartialWithTwoHundredKept)
{
    Dataset(Player1, 250);
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-entitlements\",\"count\":1,\"status\":500,"
                      "\"skip\":2,\"body\":{\"errorCode\":\"x\"}}");
    EXPECT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_PartialResult});
    EXPECT_TRUE(HasLine(EcomLines(), "TAV_Ecom_QueryEntitlements request failed after receiving 200 entitlements."));
    EXPECT_EQ(QueryState(Player1), 1);
    EXPECT_EQ(EntitlementCount(Player1), 200u);
}

TEST_F(EcomEntitlementsTest, ARetryNoticeLeavesTheQueryRunning)
{
    Dataset(Player1, 3);
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-entitlements\",\"count\":1,\"status\":503,\"retry_after\":0}");
    EXPECT_EQ(QueryEntitlements(Player1, {}).Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_Success}));
    EXPECT_EQ(Usage(u"TAV_Ecom_QueryEntitlements"), (std::vector<uint32>{1, 0, 0, 0, 1}));
    EXPECT_EQ(QueryState(Player1), 2);
    EXPECT_EQ(EntitlementCount(Player1), 3u);
    // Version 1 never asks for redeemed entitlements.
    EXPECT_EQ(QueryEntitlements(Player1, {}, 1, true).Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(QueryState(Player1), 2);
}

TEST_F(EcomEntitlementsTest, QueryByNamesRunsBatchesAndStoresNothingWhenOneFails)
{
    Settings("{\"delay\":0.1}");
    Dataset(Player1, 300);
    const std::vector<std::string> Names = Numbered("e-", 256);
    EXPECT_EQ(QueryEntitlements(Player1, Names).Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(Queries(u"ecom-entitlements").size(), 8u);
    EXPECT_LE(Peak(), 3);
    EXPECT_EQ(QueryState(Player1), 1);
    EXPECT_EQ(EntitlementCount(Player1), 256u) << "one page above the cap empties the table first";
    TAV_EResult Code = TAV_UnexpectedError;
    const TAV_Ecom_CopyEntitlementByIndexOptions First{1, Player1.Handle, 0};
    TAV_Ecom_Entitlement* Record = nullptr;
    Code = TAV_Ecom_CopyEntitlementByIndex(Ecom(), &First, &Record);
    EXPECT_EQ(Code, TAV_Success);
    ASSERT_NE(Record, nullptr);
    EXPECT_EQ(Record->ServerIndex, -1);
    TAV_Ecom_Entitlement_Release(Record);

    EXPECT_EQ(QueryEntitlements(Player2, Numbered("e-", 257)).Codes, std::vector<int32>{TAV_LimitExceeded});
    Dataset(Player2, 40);
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-entitlements\",\"count\":1,\"status\":500,"
                      "\"body\":{\"errorCode\":\"x\"}}");
    EXPECT_NE(QueryEntitlements(Player2, Numbered("e-", 40)).Codes.back(), TAV_Success);
    EXPECT_EQ(EntitlementCount(Player2), 0u) << "a failed batch stores nothing";
}

// ---- Redemption ----------------------------------------------------------------------------------------------------

TEST_F(EcomEntitlementsTest, RedeemOutcomesFollowTheAnswer)
{
    Dataset(Player1, 7);
    ASSERT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_Success});
    struct FCase
    {
        const char* Mode;
        std::vector<std::string> Ids;
        int32 Version;
        int32 Code;
        uint32 Count;
    };
    const std::vector<FCase> Cases{
        {"reorder", {"ent-0000", "ent-0001"}, 2, TAV_Success, 2},
        {"recase", {"ent-0002"}, 2, TAV_Success, 1},
        {"normal", {"ent-0003", "ent-0003"}, 2, TAV_PartialResult, 1},
        {"empty", {"ent-0004"}, 1, TAV_Success, 0},
        {"empty", {"ent-0004"}, 2, TAV_NoChange, 0},
    };
    for (const FCase& Case : Cases)
    {
        Settings(std::string("{\"redeem\":\"") + Case.Mode + "\"}");
        const FSeen Seen = Redeem(Player1, Case.Ids, Case.Version);
        EXPECT_EQ(Seen.Codes, std::vector<int32>{Case.Code}) << Case.Mode;
        EXPECT_EQ(Seen.Redeemed, Case.Count) << Case.Mode;
        const TAV_Ecom_GetLastRedeemedEntitlementsCountOptions Last{1, Player1.Handle};
        EXPECT_EQ(TAV_Ecom_GetLastRedeemedEntitlementsCount(Ecom(), &Last), Case.Count) << Case.Mode;
    }

    // Another sandbox's answer changes nothing.
    Settings("{\"redeem\":\"normal\"}");
    ASSERT_EQ(Redeem(Player1, {"ent-0006"}).Codes, std::vector<int32>{TAV_Success});
    Settings("{\"redeem\":\"other-sandbox\"}");
    const FSeen Other = Redeem(Player1, {"ent-0005"});
    EXPECT_EQ(Other.Codes, std::vector<int32>{TAV_UnexpectedError});
    const TAV_Ecom_GetLastRedeemedEntitlementsCountOptions Last{1, Player1.Handle};
    EXPECT_EQ(TAV_Ecom_GetLastRedeemedEntitlementsCount(Ecom(), &Last), 1u);
    bool bRedeemed = true;
    for (int32 Index = 0; Index < 7; ++Index)
    {
        if (CopyIdAt(Player1, Index, nullptr, &bRedeemed) == "ent-0005")
            EXPECT_FALSE(bRedeemed);
    }

    Settings("{\"redeem\":\"normal\"}");
    ASSERT_EQ(QueryEntitlements(Player1, {}, 2, true).Codes, std::vector<int32>{TAV_Success});
    bool bFirstRedeemed = false;
    EXPECT_EQ(CopyIdAt(Player1, 0, nullptr, &bFirstRedeemed), "ent-0000");
    EXPECT_TRUE(bFirstRedeemed);

    EXPECT_EQ(Redeem(Player1, Numbered("x", 33)).Codes, std::vector<int32>{TAV_LimitExceeded});
    EXPECT_EQ(Redeem(Player1, {}).Codes, std::vector<int32>{TAV_InvalidParameters});
}

TEST_F(EcomEntitlementsTest, CopyLastRedeemedEntitlementChecksItsBuffer)
{
    const std::string Long(32, 'L');
    Backend().Control("POST", "/control/ecommerce/entitlements/" + AccountText(Player1),
                      "[{\"id\":\"" + Long + "\",\"entitlementName\":\"long\",\"namespace\":\"" + Sandbox +
                          "\",\"catalogItemId\":\"x\",\"entitlementType\":\"ENTITLEMENT\"}]");
    ASSERT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_Success});
    ASSERT_EQ(Redeem(Player1, {Long}).Codes, std::vector<int32>{TAV_Success});
    char Buffer[64] = {};
    struct FCase
    {
        uint32 Index;
        int32 Length;
        int32 Code;
        int32 LengthAfter;
    };
    for (const FCase& Case : {FCase{0, 31, TAV_InvalidParameters, 31}, FCase{0, 32, TAV_LimitExceeded, 33},
                              FCase{0, 33, TAV_Success, 33}, FCase{1, 33, TAV_InvalidParameters, 33}})
    {
        const TAV_Ecom_CopyLastRedeemedEntitlementByIndexOptions Options{1, Player1.Handle, Case.Index};
        int32 Length = Case.Length;
        EXPECT_EQ(TAV_Ecom_CopyLastRedeemedEntitlementByIndex(Ecom(), &Options, Buffer, &Length), Case.Code)
            << Case.Length;
        EXPECT_EQ(Length, Case.LengthAfter) << Case.Length;
    }
    EXPECT_EQ(std::string(Buffer), Long);
    EXPECT_TRUE(HasLine(EcomLines(), "TAV_Ecom_CopyLastRedeemedEntitlementByIndex - invalid index. Index=[1], "
                                     "NumberOfElements=[1]"));
}

// ---- Accessors and the two players ---------------------------------------------------------------------------------

TEST_F(EcomEntitlementsTest, AccessorsReadTheCacheCaselesslyAndReportStaleness)
{
    const TAV_Ecom_GetEntitlementsByNameCountOptions ByName{1, Player1.Handle, "E-1"};
    EXPECT_EQ(EntitlementCount(Player1), 0u);
    EXPECT_EQ(TAV_Ecom_GetEntitlementsByNameCount(Ecom(), &ByName), 0u);
    TAV_EResult Code = TAV_Success;
    CopyIdAt(Player1, 0, &Code);
    EXPECT_EQ(Code, TAV_NotFound);

    Dataset(Player1, 3);
    ASSERT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(TAV_Ecom_GetEntitlementsByNameCount(Ecom(), &ByName), 1u);
    for (int32 Index : {-1, 3})
    {
        CopyIdAt(Player1, Index, &Code);
        EXPECT_EQ(Code, TAV_NotFound) << Index;
    }
    const TAV_Ecom_CopyEntitlementByIdOptions ById{2, Player1.Handle, "ENT-0001"};
    TAV_Ecom_Entitlement* Record = nullptr;
    EXPECT_EQ(TAV_Ecom_CopyEntitlementById(Ecom(), &ById, &Record), TAV_Success);
    ASSERT_NE(Record, nullptr);
    EXPECT_STREQ(Record->EntitlementId, "ent-0001");
    TAV_Ecom_Entitlement_Release(Record);
    const TAV_Ecom_CopyEntitlementByNameAndIndexOptions ByNameIndex{1, Player1.Handle, "e-2", 0};
    EXPECT_EQ(TAV_Ecom_CopyEntitlementByNameAndIndex(Ecom(), &ByNameIndex, &Record), TAV_Success);
    TAV_Ecom_Entitlement_Release(Record);

    // A second id under one name, fetched later: version 1 by id walks the name to the first fresh one.
    GShiftTicks = 61LL * 10000000;
    CopyIdAt(Player1, 0, &Code);
    EXPECT_EQ(Code, TAV_Ecom_EntitlementStale) << "a stale entry still gives its record";
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-entitlements\",\"count\":1,\"status\":200,\"body\":[{\"id\":\"late\","
                      "\"entitlementName\":\"e-0\",\"namespace\":\"" +
                          Sandbox + "\",\"catalogItemId\":\"x\",\"entitlementType\":\"ENTITLEMENT\"}]}");
    ASSERT_EQ(QueryEntitlements(Player1, {"e-0"}).Codes, std::vector<int32>{TAV_Success});
    const TAV_Ecom_CopyEntitlementByIdOptions ByNameV1{1, Player1.Handle, "E-0"};
    EXPECT_EQ(TAV_Ecom_CopyEntitlementById(Ecom(), &ByNameV1, &Record), TAV_Success);
    ASSERT_NE(Record, nullptr);
    EXPECT_STREQ(Record->EntitlementId, "late");
    TAV_Ecom_Entitlement_Release(Record);
    GShiftTicks = 122LL * 10000000;
    EXPECT_EQ(TAV_Ecom_CopyEntitlementById(Ecom(), &ByNameV1, &Record), TAV_Ecom_EntitlementStale);
    ASSERT_NE(Record, nullptr);
    EXPECT_STREQ(Record->EntitlementId, "late") << "all stale: the last one";
    TAV_Ecom_Entitlement_Release(Record);
}

TEST_F(EcomEntitlementsTest, NeitherPlayerSeesTheOther)
{
    Grant(Player1, "sword");
    Grant(Player1, "potion");
    const FSeen Mine = QueryOwnership(Player1, {"sword"});
    const FSeen Theirs = QueryOwnership(Player2, {"sword"});
    EXPECT_EQ(Mine.Items, (std::vector<std::pair<std::string, int32>>{{"sword", 1}}));
    EXPECT_EQ(Theirs.Items, (std::vector<std::pair<std::string, int32>>{{"sword", 0}}));
    ASSERT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_Success});
    ASSERT_EQ(QueryEntitlements(Player2, {}).Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(EntitlementCount(Player1), 2u);
    EXPECT_EQ(EntitlementCount(Player2), 0u);
    const std::string Potion = CopyIdAt(Player1, 1);
    EXPECT_EQ(Redeem(Player2, {Potion}).Redeemed, 0u) << "another player's entitlement is not theirs to redeem";
    EXPECT_EQ(Redeem(Player1, {Potion}).Codes, std::vector<int32>{TAV_Success});
    const TAV_Ecom_GetLastRedeemedEntitlementsCountOptions Last{1, Player2.Handle};
    EXPECT_EQ(TAV_Ecom_GetLastRedeemedEntitlementsCount(Ecom(), &Last), 0u);
    // Every request carried its own player's token: the backend refuses any other account's.
    for (const std::string& Query : Queries(u"ecom-entitlements"))
        EXPECT_FALSE(Query.empty());
}
// ---- Offers --------------------------------------------------------------------------------------------------------

TEST_F(EcomEntitlementsTest, OffersArriveInPagesOfAHundredUntilTheTotal)
{
    PutOffers(Sandbox, 250);
    EXPECT_EQ(QueryOffers(Player1).Codes, std::vector<int32>{TAV_Success});
    const std::vector<std::string> Sent = Queries(u"ecom-offers");
    ASSERT_EQ(Sent.size(), 3u);
    for (size_t Index = 0; Index < Sent.size(); ++Index)
        EXPECT_EQ(Sent[Index].rfind("start=" + std::to_string(Index * 100) + "&count=100&locale=", 0), 0u)
            << Sent[Index];
    const std::vector<std::string> Lines = EcomLines();
    EXPECT_TRUE(HasLine(Lines, "TAV_Ecom_QueryOffers requesting additional offers after receiving 100 offers."));
    EXPECT_TRUE(HasLine(Lines, "TAV_Ecom_QueryOffers requesting additional offers after receiving 200 offers."));
    EXPECT_EQ(CachedOffers(Player1), 250);
    EXPECT_EQ(Client().FindUserData(Player1)->Items.Num(), 250);
    EXPECT_EQ(Client().FindUserData(Player1)->Offers.Find(u"o-249")->ServerIndex, 249);
    EXPECT_EQ(Usage(u"TAV_Ecom_QueryOffers"), (std::vector<uint32>{1, 0, 0, 0, 0}));
}

TEST_F(EcomEntitlementsTest, OfferPagingFollowsWhatArrived)
{
    // Short pages: the next start is the offers actually received.
    PutOffers(Sandbox, 130);
    Settings("{\"offers_page_max\":60}");
    EXPECT_EQ(QueryOffers(Player1).Codes, std::vector<int32>{TAV_Success});
    std::vector<std::string> Starts;
    for (const std::string& Query : Queries(u"ecom-offers"))
        Starts.push_back(Query.substr(0, Query.find('&')));
    EXPECT_EQ(Starts, (std::vector<std::string>{"start=0", "start=60", "start=120"}));
    EXPECT_EQ(CachedOffers(Player1), 130);

    // An empty page ends the query whatever the total says.
    Backend().Clear();
    Settings("{\"offers_page_max\":null,\"offers_total\":500}");
    PutOffers("other-ns", 40);
    EXPECT_EQ(QueryOffers(Player2, "other-ns").Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(Queries(u"ecom-offers").size(), 2u);
    EXPECT_TRUE(OffersComplete(Player2));
}

TEST_F(EcomEntitlementsTest, AFailedSecondOfferPageIsPartialAndKeepsTheFirst)
{
    PutOffers(Sandbox, 250);
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-offers\",\"count\":1,\"status\":500,"
                      "\"skip\":1,\"body\":{\"errorCode\":\"x\"}}");
    EXPECT_EQ(QueryOffers(Player1).Codes, std::vector<int32>{TAV_PartialResult});
    EXPECT_TRUE(HasLine(EcomLines(), "TAV_Ecom_QueryOffers request failed after receiving 100 offers."));
    EXPECT_EQ(CachedOffers(Player1), 100);
    EXPECT_FALSE(OffersComplete(Player1));
    EXPECT_EQ(Usage(u"TAV_Ecom_QueryOffers"), (std::vector<uint32>{0, 1, 0, 0, 0}));

    // A failing first page reaches the game with its own code.
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-offers\",\"count\":1,\"status\":500,"
                      "\"body\":{\"errorCode\":\"x\"}}");
    const std::vector<int32> Codes = QueryOffers(Player2).Codes;
    ASSERT_EQ(Codes.size(), 1u);
    EXPECT_NE(Codes[0], TAV_PartialResult);
    EXPECT_NE(Codes[0], TAV_Success);
}

TEST_F(EcomEntitlementsTest, ARetryNoticeOfAnOfferPageLeavesTheQueryRunning)
{
    PutOffers(Sandbox, 3);
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-offers\",\"count\":1,\"status\":503,\"retry_after\":0}");
    EXPECT_EQ(QueryOffers(Player1).Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_Success}));
    EXPECT_EQ(Usage(u"TAV_Ecom_QueryOffers"), (std::vector<uint32>{1, 0, 0, 0, 1}));
    EXPECT_TRUE(OffersComplete(Player1));
}

TEST_F(EcomEntitlementsTest, APricelessOfferEndsTheQueryAsPriceInvalidAfterAllPages)
{
    PutOffers(Sandbox, 150, 20);
    EXPECT_EQ(QueryOffers(Player1).Codes, std::vector<int32>{TAV_Ecom_CatalogOfferPriceInvalid});
    EXPECT_EQ(Queries(u"ecom-offers").size(), 2u);
    EXPECT_EQ(CachedOffers(Player1), 150);
}

TEST_F(EcomEntitlementsTest, ACompleteOfferQueryAnswersItsOwnNamespaceFromTheCache)
{
    PutOffers(Sandbox, 5);
    PutOffers("second-ns", 2);
    ASSERT_EQ(QueryOffers(Player1).Codes, std::vector<int32>{TAV_Success});
    Backend().Clear();
    FSeen Cached = QueryOffers(Player1, nullptr, 1, false);
    EXPECT_TRUE(Cached.Codes.empty()) << "the cache answer waits for a tick";
    Wait(Cached);
    EXPECT_EQ(Cached.Codes, std::vector<int32>{TAV_Success});
    EXPECT_TRUE(Queries(u"ecom-offers").empty());

    // Another namespace's offers are not cached: it asks.
    EXPECT_EQ(QueryOffers(Player1, "second-ns").Codes, std::vector<int32>{TAV_Success});
    ASSERT_EQ(Queries(u"ecom-offers").size(), 1u);

    // Past the lifetime the same namespace asks again.
    Backend().Clear();
    GShiftTicks = 61LL * 10000000;
    EXPECT_EQ(QueryOffers(Player1, "second-ns").Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(Queries(u"ecom-offers").size(), 1u);
    EXPECT_TRUE(HasLine(EcomLines(), "Offer cache is out of date."));
}

TEST_F(EcomEntitlementsTest, OfferQueriesCheckTheirOptionsInsideTheCall)
{
    struct FCase
    {
        int32 Version;
        const char* Namespace;
        bool bLoggedIn;
        int32 Code;
        const char* Line;
    };
    const FCase Cases[] = {
        {2, nullptr, true, TAV_IncompatibleVersion,
         "Incompatible TAV_Ecom_QueryOffers version specified (2), expected range (1 to 1)"},
        {1, "", true, TAV_InvalidParameters,
         "Invalid parameter TAV_Ecom_QueryOffersOptions.OverrideCatalogNamespace reason: OverrideCatalogNamespace "
         "cannot be empty"},
        {1, nullptr, false, TAV_InvalidUser,
         "Invalid parameter TAV_Ecom_QueryOffersOptions.LocalUserId reason: must be the ID for a logged in user"},
    };
    for (const FCase& Case : Cases)
    {
        const FVellAccountId Who = Case.bLoggedIn ? Player1 : FVellAccountId{};
        const FSeen Seen = QueryOffers(Who, Case.Namespace, Case.Version, false);
        EXPECT_EQ(Seen.Codes, std::vector<int32>{Case.Code}) << Case.Line;
        EXPECT_TRUE(HasLine(EcomLines(), Case.Line)) << Case.Line;
    }
    EXPECT_TRUE(Queries(u"ecom-offers").empty());
    EXPECT_EQ(Usage(u"TAV_Ecom_QueryOffers")[2], 2u) << "the version and the namespace count as invalid usage";
}
} // namespace

namespace
{
// ---- Purchase token ------------------------------------------------------------------------------------------------

TEST_F(EcomEntitlementsTest, APurchaseTokenIsBoundToTheAccountTheNamespaceAndTheOffers)
{
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-purchase-token\",\"count\":1,\"status\":503,\"retry_after\":0}");
    std::vector<int32> Codes;
    std::string Token;
    TArray<FWideString> Offers;
    Offers.Add(u"o-1");
    Offers.Add(u"o-2");
    const TSharedPointer<FEcomTokenTask> Task =
        MakeShared<FEcomTokenTask>(TSharedPointer<FVaveRazidPlatform>(Platform), Player1,
                                   FEcomTokenTask::EKind::Purchase, Offers, FWideString(u"ns-x"),
                                   [&](const FEcomTokenTask::FResult* Result)
                                   {
                                       Codes.push_back(Result->GetResultCode());
                                       if (Result->IsValue())
                                           Token = Narrow(Result->GetValue().Token);
                                   });
    EXPECT_TRUE(Task->GetName() == u"GetPurchaseTokenTask");
    Platform->GetTaskManager()->AddUserAuthTask(Task);
    ASSERT_TRUE(Pump([&] { return !Codes.empty() && Codes.back() != TAV_OperationWillRetry; }));
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_Success}));
    const std::vector<std::string> Sent = Queries(u"ecom-purchase-token");
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[1].rfind("namespace=ns-x&offers=o-1&offers=o-2&locale=", 0), 0u) << Sent[1];
    // The backend bound the token to the bearer's account and the offers; it came back unchanged.
    const FJsonVariant Bound =
        TavTest::ParseWebJson(Backend().Control("GET", "/control/ecommerce/purchases", "")).GetMember(*Wide(Token));
    ASSERT_TRUE(Bound.IsObject()) << Token;
    FWideString Account;
    Bound.GetMember(u"account").TryGetString(Account);
    EXPECT_EQ(Narrow(Account), AccountText(Player1));

    // A refused request fails the task with its code and no token.
    Codes.clear();
    const TSharedPointer<FEcomTokenTask> Refused = MakeShared<FEcomTokenTask>(
        TSharedPointer<FVaveRazidPlatform>(Platform), Player1, FEcomTokenTask::EKind::Purchase, Offers,
        FWideString(u"ns-x"), [&](const FEcomTokenTask::FResult* Result) { Codes.push_back(Result->GetResultCode()); });
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-purchase-token\",\"count\":1,\"status\":400,\"body\":{\"errorCode\":\"x\"}}");
    Platform->GetTaskManager()->AddUserAuthTask(Refused);
    ASSERT_TRUE(Pump([&] { return !Codes.empty(); }));
    EXPECT_NE(Codes.back(), TAV_Success);
    EXPECT_NE(Codes.back(), TAV_OperationWillRetry);
}
} // namespace

namespace
{
// ---- Offer accessors -----------------------------------------------------------------------------------------------

// Two offers: "acc-1" priced, with an image of width -5 and items "it-a" (one release, one image) and "it-b" (none);
// "acc-2" without price, with one image.
constexpr const char* AccessorOffers =
    "[{\"id\":\"acc-1\",\"title\":\"One\",\"description\":\"d\",\"namespace\":\"acc-ns\","
    "\"priceInfo\":{\"currencyCode\":\"EUR\",\"originalPrice\":1000},"
    "\"keyImages\":[{\"type\":\"Thumbnail\",\"url\":\"https://img/1.png\",\"width\":-5,\"height\":20}],"
    "\"items\":[{\"id\":\"it-a\",\"title\":\"A\",\"description\":\"d\",\"entitlementName\":\"ea\",\"namespace\":\"acc-"
    "ns\","
    "\"keyImages\":[{\"url\":\"https://img/a.png\",\"width\":8,\"height\":9}],"
    "\"releaseInfo\":[{\"id\":\"r-1\",\"compatibleApps\":[],\"platform\":[\"Windows\"]}]},"
    "{\"id\":\"it-b\",\"title\":\"B\",\"description\":\"d\",\"entitlementName\":\"eb\",\"namespace\":\"acc-ns\"}]},"
    "{\"id\":\"acc-2\",\"title\":\"Two\",\"description\":\"d\",\"namespace\":\"acc-ns\","
    "\"keyImages\":[{\"url\":\"https://img/2.png\",\"width\":4,\"height\":4}],\"items\":[]}]";

TEST_F(EcomEntitlementsTest, OfferAccessorsReadTheCacheAndReportItsState)
{
    const TAV_Ecom_GetOfferCountOptions CountOptions{1, Player1.Handle};
    TAV_Ecom_CatalogOffer* Offer = reinterpret_cast<TAV_Ecom_CatalogOffer*>(1);
    const TAV_Ecom_CopyOfferByIdOptions Before{3, Player1.Handle, "acc-1"};
    EXPECT_EQ(TAV_Ecom_GetOfferCount(Ecom(), &CountOptions), 0u);
    EXPECT_EQ(TAV_Ecom_CopyOfferById(Ecom(), &Before, &Offer), TAV_NotFound) << "before any query";
    EXPECT_EQ(Offer, nullptr);

    Backend().Control("PUT", "/control/ecommerce/offers/acc-ns", AccessorOffers);
    ASSERT_EQ(QueryOffers(Player1, "acc-ns").Codes, std::vector<int32>{TAV_Ecom_CatalogOfferPriceInvalid});
    EXPECT_EQ(TAV_Ecom_GetOfferCount(Ecom(), &CountOptions), 2u);
    EcomLines();

    // Record versions by options version, with the PurchasedCount note for 1 and 2 only.
    struct FVersionCase
    {
        int32 Version;
        int32 Code;
        int32 RecordVersion;
        bool bNote;
    };
    for (const FVersionCase& Case :
         {FVersionCase{1, TAV_Success, 2, true}, FVersionCase{2, TAV_Success, 5, true},
          FVersionCase{3, TAV_Success, 5, false}, FVersionCase{4, TAV_IncompatibleVersion, 0, false}})
    {
        const TAV_Ecom_CopyOfferByIndexOptions Options{Case.Version, Player1.Handle, 0};
        EXPECT_EQ(TAV_Ecom_CopyOfferByIndex(Ecom(), &Options, &Offer), Case.Code) << Case.Version;
        EXPECT_EQ(Offer ? Offer->ApiVersion : 0, Case.RecordVersion) << Case.Version;
        TAV_Ecom_CatalogOffer_Release(Offer);
        const std::vector<std::string> Lines = EcomLines();
        EXPECT_EQ(HasLine(Lines, "Note: TAV_Ecom_CatalogOffer.PurchasedCount value is deprecated"), Case.bNote)
            << Case.Version;
        if (Case.Version == 4)
            EXPECT_TRUE(HasLine(Lines, "Incompatible TAV_Ecom_CopyOfferByIndex version specified (4), expected range "
                                       "(1 to 3)"));
    }
    for (const uint32 Index : {2u, 4294967295u})
    {
        const TAV_Ecom_CopyOfferByIndexOptions Options{3, Player1.Handle, Index};
        EXPECT_EQ(TAV_Ecom_CopyOfferByIndex(Ecom(), &Options, &Offer), TAV_NotFound) << Index;
        EXPECT_EQ(Offer, nullptr);
    }

    // The priceless offer and its image come with their records and TAV_Ecom_CatalogOfferPriceInvalid; ids are
    // caseless.
    const TAV_Ecom_CopyOfferByIdOptions Priceless{3, Player1.Handle, "ACC-2"};
    EXPECT_EQ(TAV_Ecom_CopyOfferById(Ecom(), &Priceless, &Offer), TAV_Ecom_CatalogOfferPriceInvalid);
    ASSERT_NE(Offer, nullptr);
    EXPECT_STREQ(Offer->Id, "acc-2");
    TAV_Ecom_CatalogOffer_Release(Offer);
    TAV_Ecom_KeyImageInfo* Image = nullptr;
    const TAV_Ecom_CopyOfferImageInfoByIndexOptions PricelessImage{1, Player1.Handle, "acc-2", 0};
    EXPECT_EQ(TAV_Ecom_CopyOfferImageInfoByIndex(Ecom(), &PricelessImage, &Image), TAV_Ecom_CatalogOfferPriceInvalid);
    ASSERT_NE(Image, nullptr);
    TAV_Ecom_KeyImageInfo_Release(Image);

    // Images: width -5 copies as 0, an absent type as null.
    const TAV_Ecom_GetOfferImageInfoCountOptions ImageCount{1, Player1.Handle, "acc-1"};
    EXPECT_EQ(TAV_Ecom_GetOfferImageInfoCount(Ecom(), &ImageCount), 1u);
    const TAV_Ecom_CopyOfferImageInfoByIndexOptions FirstImage{1, Player1.Handle, "acc-1", 0};
    ASSERT_EQ(TAV_Ecom_CopyOfferImageInfoByIndex(Ecom(), &FirstImage, &Image), TAV_Success);
    EXPECT_EQ(Image->Width, 0u);
    EXPECT_EQ(Image->Height, 20u);
    EXPECT_STREQ(Image->Type, "Thumbnail");
    EXPECT_STREQ(Image->Url, "https://img/1.png");
    TAV_Ecom_KeyImageInfo_Release(Image);
    const TAV_Ecom_CopyItemImageInfoByIndexOptions ItemImage{1, Player1.Handle, "it-a", 0};
    ASSERT_EQ(TAV_Ecom_CopyItemImageInfoByIndex(Ecom(), &ItemImage, &Image), TAV_Success);
    EXPECT_EQ(Image->Type, nullptr);
    TAV_Ecom_KeyImageInfo_Release(Image);

    // Items in offer order, by id, and their releases.
    const TAV_Ecom_GetOfferItemCountOptions ItemCount{1, Player1.Handle, "acc-1"};
    EXPECT_EQ(TAV_Ecom_GetOfferItemCount(Ecom(), &ItemCount), 2u);
    TAV_Ecom_CatalogItem* Item = nullptr;
    const TAV_Ecom_CopyOfferItemByIndexOptions SecondItem{1, Player1.Handle, "acc-1", 1};
    ASSERT_EQ(TAV_Ecom_CopyOfferItemByIndex(Ecom(), &SecondItem, &Item), TAV_Success);
    EXPECT_STREQ(Item->Id, "it-b");
    TAV_Ecom_CatalogItem_Release(Item);
    const TAV_Ecom_CopyOfferItemByIndexOptions PastItems{1, Player1.Handle, "acc-1", 2};
    EXPECT_EQ(TAV_Ecom_CopyOfferItemByIndex(Ecom(), &PastItems, &Item), TAV_NotFound);
    const TAV_Ecom_CopyItemByIdOptions ById{1, Player1.Handle, "IT-A"};
    ASSERT_EQ(TAV_Ecom_CopyItemById(Ecom(), &ById, &Item), TAV_Success);
    EXPECT_STREQ(Item->Id, "it-a");
    TAV_Ecom_CatalogItem_Release(Item);
    TAV_Ecom_CatalogRelease* Release = nullptr;
    const TAV_Ecom_GetItemReleaseCountOptions ReleasesOfA{1, Player1.Handle, "it-a"};
    const TAV_Ecom_GetItemReleaseCountOptions ReleasesOfB{1, Player1.Handle, "it-b"};
    EXPECT_EQ(TAV_Ecom_GetItemReleaseCount(Ecom(), &ReleasesOfA), 1u);
    EXPECT_EQ(TAV_Ecom_GetItemReleaseCount(Ecom(), &ReleasesOfB), 0u);
    const TAV_Ecom_CopyItemReleaseByIndexOptions ReleaseOfA{1, Player1.Handle, "it-a", 0};
    const TAV_Ecom_CopyItemReleaseByIndexOptions ReleaseOfB{1, Player1.Handle, "it-b", 0};
    ASSERT_EQ(TAV_Ecom_CopyItemReleaseByIndex(Ecom(), &ReleaseOfA, &Release), TAV_Success);
    ASSERT_EQ(Release->PlatformCount, 1u);
    EXPECT_STREQ(Release->Platforms[0], "Windows");
    EXPECT_EQ(Release->CompatibleAppIdCount, 0u);
    TAV_Ecom_CatalogRelease_Release(Release);
    EXPECT_EQ(TAV_Ecom_CopyItemReleaseByIndex(Ecom(), &ReleaseOfB, &Release), TAV_NotFound);
    EXPECT_EQ(Release, nullptr);

    // Past the lifetime the records still come, marked stale.
    GShiftTicks = 61LL * 10000000;
    const TAV_Ecom_CopyOfferByIdOptions Fresh{3, Player1.Handle, "acc-1"};
    EXPECT_EQ(TAV_Ecom_CopyOfferById(Ecom(), &Fresh, &Offer), TAV_Ecom_CatalogOfferStale);
    ASSERT_NE(Offer, nullptr);
    TAV_Ecom_CatalogOffer_Release(Offer);
    EXPECT_EQ(TAV_Ecom_CopyOfferImageInfoByIndex(Ecom(), &FirstImage, &Image), TAV_Ecom_CatalogOfferStale);
    ASSERT_NE(Image, nullptr);
    TAV_Ecom_KeyImageInfo_Release(Image);
    EXPECT_EQ(TAV_Ecom_CopyItemById(Ecom(), &ById, &Item), TAV_Ecom_CatalogItemStale);
    ASSERT_NE(Item, nullptr);
    TAV_Ecom_CatalogItem_Release(Item);

    // The other player has none of it.
    const TAV_Ecom_GetOfferCountOptions Theirs{1, Player2.Handle};
    EXPECT_EQ(TAV_Ecom_GetOfferCount(Ecom(), &Theirs), 0u);
}

TEST_F(EcomEntitlementsTest, OfferAccessorsRejectEmptyIdsAndLoggedOutUsers)
{
    EcomLines();
    TAV_Ecom_CatalogOffer* Offer = nullptr;
    const TAV_Ecom_CopyOfferByIdOptions EmptyOffer{3, Player1.Handle, ""};
    EXPECT_EQ(TAV_Ecom_CopyOfferById(Ecom(), &EmptyOffer, &Offer), TAV_InvalidParameters);
    EXPECT_FALSE(HasLine(EcomLines(), "OfferId")) << "silent";
    TAV_Ecom_KeyImageInfo* Image = nullptr;
    const TAV_Ecom_CopyOfferImageInfoByIndexOptions EmptyImage{1, Player1.Handle, "", 0};
    EXPECT_EQ(TAV_Ecom_CopyOfferImageInfoByIndex(Ecom(), &EmptyImage, &Image), TAV_InvalidParameters);
    EXPECT_TRUE(HasLine(EcomLines(),
                        "Invalid parameter TAV_Ecom_CopyOfferImageInfoByIndexOptions.OfferId reason: cannot be null or "
                        "empty"));
    const TAV_Ecom_GetItemReleaseCountOptions NullItem{1, Player1.Handle, nullptr};
    EXPECT_EQ(TAV_Ecom_GetItemReleaseCount(Ecom(), &NullItem), 0u);
    EXPECT_TRUE(HasLine(
        EcomLines(), "Invalid parameter TAV_Ecom_GetItemReleaseCountOptions.ItemId reason: cannot be null or empty"));
    TAV_Ecom_CatalogItem* Item = nullptr;
    const TAV_Ecom_CopyOfferItemByIndexOptions Nobody{1, nullptr, "acc-1", 0};
    EXPECT_EQ(TAV_Ecom_CopyOfferItemByIndex(Ecom(), &Nobody, &Item), TAV_InvalidUser);
    EXPECT_TRUE(HasLine(EcomLines(), "Invalid parameter TAV_Ecom_CopyOfferItemByIndexOptions.LocalUserId reason: must "
                                     "be the ID for a logged in user"));
}
} // namespace

namespace
{
// ---- Transactions --------------------------------------------------------------------------------------------------

// A receipt of offers with the given numbers of items; entitlement ids "<Id>-e<offer>-<item>".
FPurchaseReceipt Receipt(const std::string& Id, std::initializer_list<int32> ItemsPerOffer)
{
    FPurchaseReceipt Out;
    Out.TransactionId = Wide(Id);
    Out.TransactionState = u"PURCHASED";
    int32 OfferIndex = 0;
    for (const int32 Items : ItemsPerOffer)
    {
        FCheckoutReceiptOffer Offer;
        Offer.OfferNamespace = u"shop-ns";
        Offer.OfferId = Wide("offer-" + std::to_string(OfferIndex));
        for (int32 Item = 0; Item < Items; ++Item)
        {
            const std::string Suffix = std::to_string(OfferIndex) + "-" + std::to_string(Item);
            Offer.Items.Add(
                FCheckoutReceiptItem{Wide("item-" + Suffix), Wide(Id + "-e" + Suffix), Wide("name-" + Suffix)});
        }
        Out.Offers.Add(std::move(Offer));
        ++OfferIndex;
    }
    return Out;
}

std::string TransactionId(TAV_Ecom_HTransaction Transaction)
{
    char Buffer[128] = {};
    int32_t Length = sizeof(Buffer);
    EXPECT_EQ(TAV_Ecom_Transaction_GetTransactionId(Transaction, Buffer, &Length), TAV_Success);
    return Buffer;
}

TEST_F(EcomEntitlementsTest, AReceiptBecomesATransactionWithItsEntitlements)
{
    const TAV_Ecom_GetTransactionCountOptions CountOptions{1, Player1.Handle};
    TAV_Ecom_HTransaction Transaction = nullptr;
    const TAV_Ecom_CopyTransactionByIndexOptions First{1, Player1.Handle, 0};
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &CountOptions), 0u);
    EXPECT_EQ(TAV_Ecom_CopyTransactionByIndex(Ecom(), &First, &Transaction), TAV_NotFound);

    Client().StoreCheckoutReceipt(Player1, Receipt("Tx-One", {2, 3}));
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &CountOptions), 1u);
    const TAV_Ecom_CopyTransactionByIdOptions ById{1, Player1.Handle, "tx-ONE"};
    ASSERT_EQ(TAV_Ecom_CopyTransactionById(Ecom(), &ById, &Transaction), TAV_Success) << "ids match caselessly";
    EXPECT_EQ(TransactionId(Transaction), "Tx-One");
    const TAV_Ecom_Transaction_GetEntitlementsCountOptions Count{1};
    EXPECT_EQ(TAV_Ecom_Transaction_GetEntitlementsCount(Transaction, &Count), 5u);
    TAV_Ecom_Entitlement* Entitlement = nullptr;
    const TAV_Ecom_Transaction_CopyEntitlementByIndexOptions Last{1, 4};
    ASSERT_EQ(TAV_Ecom_Transaction_CopyEntitlementByIndex(Transaction, &Last, &Entitlement), TAV_Success);
    EXPECT_EQ(Entitlement->ApiVersion, 2);
    EXPECT_STREQ(Entitlement->EntitlementId, "Tx-One-e1-2");
    EXPECT_STREQ(Entitlement->EntitlementName, "name-1-2");
    EXPECT_STREQ(Entitlement->CatalogItemId, "item-1-2");
    EXPECT_EQ(Entitlement->ServerIndex, 0);
    EXPECT_EQ(Entitlement->EndTimestamp, -1);
    TAV_Ecom_Entitlement_Release(Entitlement);
    Entitlement = nullptr;
    const TAV_Ecom_Transaction_CopyEntitlementByIndexOptions Past{1, 5};
    EXPECT_EQ(TAV_Ecom_Transaction_CopyEntitlementByIndex(Transaction, &Past, &Entitlement), TAV_LimitExceeded);
    EXPECT_EQ(Entitlement, nullptr);
    const TAV_Ecom_Transaction_GetEntitlementsCountOptions BadCount{2};
    EXPECT_EQ(TAV_Ecom_Transaction_GetEntitlementsCount(Transaction, &BadCount), 0u);
    // Releasing the handle keeps the transaction; a copy gives a new handle.
    TAV_Ecom_Transaction_Release(Transaction);
    TAV_Ecom_Transaction_Release(nullptr);
    TAV_Ecom_HTransaction Again = nullptr;
    ASSERT_EQ(TAV_Ecom_CopyTransactionByIndex(Ecom(), &First, &Again), TAV_Success);
    EXPECT_EQ(TransactionId(Again), "Tx-One");
    TAV_Ecom_Transaction_Release(Again);
    // A released handle is answered as a null one, never read.
    TakeCategoryTexts("LogTAV");
    char Buffer[64] = {};
    int32_t Length = sizeof(Buffer);
    EXPECT_EQ(TAV_Ecom_Transaction_GetTransactionId(Again, Buffer, &Length), TAV_InvalidParameters);
    EXPECT_EQ(TAV_Ecom_Transaction_GetEntitlementsCount(Again, &Count), 0u);
    EXPECT_EQ(TAV_Ecom_Transaction_CopyEntitlementByIndex(Again, &Last, &Entitlement), TAV_InvalidParameters);
    EXPECT_EQ(Entitlement, nullptr);
    EXPECT_EQ(
        Strings(TakeCategoryTexts("LogTAV")),
        (std::vector<std::string>{"TAV_Ecom_Transaction_GetTransactionId - One or more parameters are null",
                                  "TAV_Ecom_Transaction_GetEntitlementsCount - One or more parameters are null",
                                  "TAV_Ecom_Transaction_CopyEntitlementByIndex - One or more parameters are null"}));

    // The receipt's entitlements are cached at once, but the next query asks the backend, which knows none of them.
    EXPECT_EQ(EntitlementCount(Player1), 5u);
    EXPECT_EQ(QueryState(Player1), 0);
    Grant(Player1, "sword");
    ASSERT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(Queries(u"ecom-entitlements").size(), 1u);
    const TAV_Ecom_GetTransactionCountOptions Theirs{1, Player2.Handle};
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &Theirs), 0u);
}

TEST_F(EcomEntitlementsTest, TransactionIdsThatCannotServeAreReplacedLocally)
{
    struct FCase
    {
        std::string Id;
        bool bReplaced;
    };
    const FCase Cases[] = {
        {"xxMOD_MARKETPLACEyy", true}, {"a-QUICK_PURCHASE", true}, {"plain-id", false}, {"PLAIN-ID", true}};
    for (const FCase& Case : Cases)
    {
        EcomLines();
        const TSharedPointer<FEcomTransaction> Made = Client().StoreCheckoutReceipt(Player1, Receipt(Case.Id, {1}));
        const std::string Id = Narrow(Made->GetTransactionId());
        if (!Case.bReplaced)
        {
            EXPECT_EQ(Id, Case.Id);
            continue;
        }
        EXPECT_EQ(Id.size(), 22u) << Case.Id;
        EXPECT_EQ(Id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        EXPECT_TRUE(HasLine(EcomLines(), "Transaction ID changed locally: '" + Case.Id + "' -> '" + Id + "'"));
    }
    // The repeated id (in another case) made a second transaction.
    const TAV_Ecom_GetTransactionCountOptions CountOptions{1, Player1.Handle};
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &CountOptions), 4u);
}

TEST_F(EcomEntitlementsTest, TransactionIdCopiesAndTheTableCap)
{
    const std::string Long(64, 'x');
    Client().StoreCheckoutReceipt(Player1, Receipt(Long, {0}));
    TAV_Ecom_HTransaction Transaction = nullptr;
    const TAV_Ecom_CopyTransactionByIndexOptions First{1, Player1.Handle, 0};
    ASSERT_EQ(TAV_Ecom_CopyTransactionByIndex(Ecom(), &First, &Transaction), TAV_Success);
    char Buffer[65] = {};
    int32_t Length = 64;
    EXPECT_EQ(TAV_Ecom_Transaction_GetTransactionId(Transaction, Buffer, &Length), TAV_LimitExceeded);
    EXPECT_EQ(Length, 65);
    EXPECT_EQ(Buffer[0], 0) << "nothing written";
    Length = 65;
    EXPECT_EQ(TAV_Ecom_Transaction_GetTransactionId(Transaction, Buffer, &Length), TAV_Success);
    EXPECT_EQ(std::string(Buffer), Long);
    EXPECT_EQ(Length, 65);

    // The default cap of 200: the 201st transaction drops the oldest; the handle keeps it alive.
    for (int32 Index = 1; Index <= 200; ++Index)
        Client().StoreCheckoutReceipt(Player1, Receipt("tx-" + std::to_string(Index), {1}));
    const TAV_Ecom_GetTransactionCountOptions CountOptions{1, Player1.Handle};
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &CountOptions), 200u);
    TAV_Ecom_HTransaction Oldest = nullptr;
    ASSERT_EQ(TAV_Ecom_CopyTransactionByIndex(Ecom(), &First, &Oldest), TAV_Success);
    EXPECT_EQ(TransactionId(Oldest), "tx-1");
    TAV_Ecom_Transaction_Release(Oldest);
    EXPECT_EQ(TransactionId(Transaction), Long) << "a dropped transaction lives on in its handle";
    TAV_Ecom_Transaction_Release(Transaction);

    // Faults: versions, ids, indexes, users.
    const TAV_Ecom_GetTransactionCountOptions BadVersion{2, Player1.Handle};
    EcomLines();
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &BadVersion), 0u);
    EXPECT_TRUE(HasLine(EcomLines(), "Invalid API version [2] passed to TAV_Ecom_GetTransactionCount. Ignoring call."));
    TAV_Ecom_HTransaction Untouched = reinterpret_cast<TAV_Ecom_HTransaction>(&Untouched);
    const TAV_Ecom_CopyTransactionByIndexOptions Negative{1, Player1.Handle, 4294967295u};
    EXPECT_EQ(TAV_Ecom_CopyTransactionByIndex(Ecom(), &Negative, &Untouched), TAV_NotFound);
    const TAV_Ecom_CopyTransactionByIdOptions Empty{1, Player1.Handle, ""};
    EXPECT_EQ(TAV_Ecom_CopyTransactionById(Ecom(), &Empty, &Untouched), TAV_InvalidParameters);
    EXPECT_TRUE(HasLine(EcomLines(),
                        "Invalid parameter TAV_Ecom_CopyTransactionByIdOptions.TransactionId reason: cannot be null or "
                        "empty"));
    const TAV_Ecom_CopyTransactionByIdOptions Nobody{1, nullptr, "tx-1"};
    EXPECT_EQ(TAV_Ecom_CopyTransactionById(Ecom(), &Nobody, &Untouched), TAV_InvalidUser);
    const TAV_Ecom_CopyTransactionByIdOptions Missing{1, Player1.Handle, "tx-0"};
    EXPECT_EQ(TAV_Ecom_CopyTransactionById(Ecom(), &Missing, &Untouched), TAV_NotFound);
    EXPECT_EQ(Untouched, reinterpret_cast<TAV_Ecom_HTransaction>(&Untouched)) << "failures leave the out handle";
}

// ---- Checkout -----------------------------------------------------------------------------------------------------

struct FCheckoutSeen
{
    std::vector<int32> Codes;
    std::vector<std::optional<std::string>> Ids;
    bool Final() const { return !Codes.empty() && Codes.back() != TAV_OperationWillRetry; }
};
void OnCheckout(const TAV_Ecom_CheckoutCallbackInfo* Info)
{
    auto* Seen = static_cast<FCheckoutSeen*>(Info->ClientData);
    Seen->Codes.push_back(Info->ResultCode);
    Seen->Ids.push_back(Info->TransactionId ? std::optional<std::string>(Info->TransactionId) : std::nullopt);
}

TEST_F(EcomEntitlementsTest, CheckoutChecksItsOptionsInsideTheCall)
{
    const TAV_Ecom_CheckoutEntry Good{1, "offer-sword"};
    const TAV_Ecom_CheckoutEntry OldEntry{2, "offer-sword"};
    const TAV_Ecom_CheckoutEntry NoOffer{1, ""};
    std::vector<TAV_Ecom_CheckoutEntry> Eleven(11, Good);
    std::vector<TAV_Ecom_CheckoutEntry> Ten(10, Good);
    const TAV_Ecom_CheckoutEntry ThenOld[] = {Good, OldEntry, NoOffer};
    const struct
    {
        TAV_Ecom_CheckoutOptions Options;
        int32 Code;
        const char* Line;
    } Cases[] = {
        {{2, Player1.Handle, nullptr, 1, &Good},
         TAV_IncompatibleVersion,
         "Incompatible TAV_Ecom_Checkout version specified (2), expected range (1 to 1)"},
        {{1, Player1.Handle, "", 1, &Good},
         TAV_InvalidParameters,
         "Invalid parameter TAV_Ecom_CheckoutOptions.OverrideCatalogNamespace reason: cannot be null or empty"},
        {{1, Player1.Handle, nullptr, 0, &Good},
         TAV_InvalidParameters,
         "Invalid parameter TAV_Ecom_CheckoutOptions.Entries reason: cannot be null or empty"},
        {{1, Player1.Handle, nullptr, 1, nullptr},
         TAV_InvalidParameters,
         "Invalid parameter TAV_Ecom_CheckoutOptions.Entries reason: cannot be null or empty"},
        {{1, Player1.Handle, nullptr, 11, Eleven.data()},
         TAV_LimitExceeded,
         "Invalid parameter range TAV_Ecom_CheckoutOptions.EntryCount (11), expected (1) to (10) "},
        {{1, Player1.Handle, nullptr, 3, ThenOld},
         TAV_IncompatibleVersion,
         "Incompatible TAV_Ecom_CheckoutEntry version specified (2), expected range (1 to 1)"},
        {{1, Player1.Handle, nullptr, 1, &NoOffer},
         TAV_InvalidParameters,
         "Invalid parameter TAV_Ecom_CheckoutOptions.Entries reason: OfferId in Entries cannot be null or empty"},
        // Ten entries pass every check; without an overlay this build has no purchase flow.
        {{1, Player1.Handle, nullptr, 10, Ten.data()}, TAV_NotConfigured, nullptr},
    };
    EXPECT_FALSE(Client().GetPurchaseFlow()) << "no overlay, no flow";
    for (const auto& Case : Cases)
    {
        EcomLines();
        FCheckoutSeen Seen;
        TAV_Ecom_Checkout(Ecom(), &Case.Options, &Seen, &OnCheckout);
        ASSERT_EQ(Seen.Codes, std::vector<int32>{Case.Code}) << "answered inside the call";
        EXPECT_FALSE(Seen.Ids[0].has_value());
        if (Case.Line)
            EXPECT_TRUE(HasLine(EcomLines(), Case.Line)) << Case.Line;
    }
    EXPECT_EQ(Usage(u"TAV_Ecom_Checkout"), (std::vector<uint32>{0, 1, 7, 0, 0}));
    EXPECT_FALSE(Client().IsCheckoutInProgress());
}

// The commerce component of this fixture loads the headless overlay host and finds a purchase page on the
// backend; the test plays the page's steps through the host's control API.
class EcomCheckoutTest : public EcomEntitlementsTest
{
protected:
    static inline TavTest::FHeadlessOverlay Overlay;
    static void SetUpTestSuite()
    {
        EcomEntitlementsTest::SetUpTestSuite();
        Overlay.Create();
    }
    static void TearDownTestSuite() { Overlay.Remove(); }
    void SetUp() override
    {
        FRegistryStore::SetBackendForTesting(&Registry);
        Overlay.PointAt(Registry);
        const std::string Line = "[EComClient]\nPurchaseVellIdUrl=\"" + Backend().Url() + "/purchase\"\n";
        Config.Add(*Wide(Line));
        Vell::Tarnwick::FAnalyticsClient::SetKeepRecordedEventsByDefaultForTesting(true);
        EcomEntitlementsTest::SetUp();
        ASSERT_TRUE(Overlay.Attach()) << "the headless host loaded";
    }
    void TearDown() override
    {
        EcomEntitlementsTest::TearDown();
        Overlay.Detach();
        FRegistryStore::SetBackendForTesting(nullptr);
    }
    std::function<void()> Ticker()
    {
        return [this] { Platform->Tick(); };
    }
    TavTest::FHeadlessOverlay::FReply Call(uint64 Id, const char* Function, const char* Args = "[]")
    {
        return Overlay.Call(Id, "purchaseflow", Function, Ticker(), Args);
    }
    void Outcome(const std::string& Name)
    {
        Backend().Control("POST", "/control/ecommerce/purchase-outcome", "{\"outcome\":\"" + Name + "\"}");
    }
    // Starts a checkout of Offers and waits for its page to load; the page's browser id (0 when the load failed).
    uint64 StartCheckout(FCheckoutSeen& Seen, FVellAccountId Player,
                         const std::vector<std::string>& Offers = {"offer-sword"})
    {
        std::vector<TAV_Ecom_CheckoutEntry> Entries;
        for (const std::string& Offer : Offers)
            Entries.push_back({1, Offer.c_str()});
        const TAV_Ecom_CheckoutOptions Options{1, Player.Handle, nullptr, uint32(Entries.size()), Entries.data()};
        const uint64 Before = Overlay.LastBrowser();
        TAV_Ecom_Checkout(Ecom(), &Options, &Seen, &OnCheckout);
        auto Opened = [&]
        {
            return Overlay.LastBrowser() != Before && Client().GetPurchaseFlow() &&
                   Client().GetPurchaseFlow()->GetBrowserManager()->FindBrowser(Overlay.LastBrowser());
        };
        EXPECT_TRUE(Pump([&] { return Opened() || Seen.Final(); }));
        return Opened() ? Overlay.LastBrowser() : 0;
    }
    // The page's body fetched as its browser would (the backend grants a purchase as it serves it), then its steps.
    std::vector<TavTest::FHeadlessOverlay::FReply> Play(uint64 Id)
    {
        return Overlay.PlayPage(Id, "purchaseflow", TavTest::FHeadlessOverlay::Fetch(Overlay.Url(Id)), Ticker());
    }
    // A whole checkout whose page plays its steps; the callbacks it made.
    FCheckoutSeen Purchase(FVellAccountId Player, const std::vector<std::string>& Offers = {"offer-sword"})
    {
        FCheckoutSeen Seen;
        const uint64 Id = StartCheckout(Seen, Player, Offers);
        if (Id)
            Play(Id);
        EXPECT_TRUE(Pump([&] { return Seen.Final(); })) << Overlay.Url(Id);
        return Seen;
    }
    std::vector<std::string> FlowEvents()
    {
        std::vector<std::string> Out;
        for (const auto& Event : Platform->GetComponent<FAnalyticsClient>()->GetRecordedEvents())
        {
            if (!Event.Name.Equals(FWideString(u"PurchaseFlowComplete")))
                continue;
            std::string Text;
            for (const FAnalyticsAttribute& Attribute : Event.Attributes)
                Text += Narrow(Attribute.Name) + "=" + Narrow(Attribute.Value) + ";";
            Out.push_back(Text);
        }
        return Out;
    }
    int32 BridgeRefusals(const char16_t* Code)
    {
        return TavTest::FHeadlessOverlay::CountRefusals(TakeCategoryTexts("LogTAVOverlay"), Code);
    }

    TavTest::FMemoryBackend Registry;
};

TEST_F(EcomCheckoutTest, PageOutcomesReachTheGame)
{
    const struct
    {
        const char* Outcome;
        int32 Code;
        bool bTransaction;
        const char* Line;
        const char* Event;
    } Cases[] = {
        {"purchased", TAV_Success, true, "Purchase complete: reason(WasSuccessful)",
         "ReceiptCallCount=1;RequestCloseCallCount=1;StatusEventCount=0;LastStatusEvent=None;"},
        {"canceled", TAV_Canceled, false, "Overlay Closed: Checkout: Canceled", nullptr},
        // Success without a receipt: no transaction, and the close reason logged as a failure (as specified).
        {"success-no-receipt", TAV_Success, false, "Purchase failed: reason(wasSuccessful)", nullptr},
        {"close-number", TAV_UnrecognizedResponse, false, "Purchase failed: reason(unknown)", nullptr},
        {"began-closed", TAV_Ecom_PurchaseProcessing, false, "Overlay Closed: Checkout: Purchase Processing",
         "ReceiptCallCount=0;RequestCloseCallCount=0;StatusEventCount=1;LastStatusEvent=Closed;"},
        {"began-failed-closed", TAV_Canceled, false, "removing Purchase Processing state.", nullptr},
        {"load-error", TAV_Ecom_CheckoutLoadError, false,
         "Overlay Closed: Checkout: Failed(TAV_Ecom_CheckoutLoadError)",
         "ReceiptCallCount=0;RequestCloseCallCount=0;StatusEventCount=2;LastStatusEvent=LoadError;"},
        {"crash", TAV_UnexpectedError, false, "Overlay Closed: Checkout: Failed(TAV_UnexpectedError)", nullptr},
        {"malformed", TAV_UnrecognizedResponse, false,
         "Purchase failed: Unrecognized receipt received from checkout page.", nullptr},
        {"missing-member", TAV_UnrecognizedResponse, false, "Unrecognized receipt", nullptr},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Outcome);
        Outcome(Case.Outcome);
        EcomLines();
        const size_t EventsBefore = FlowEvents().size();
        const FCheckoutSeen Seen = Purchase(Player1);
        ASSERT_EQ(Seen.Codes, std::vector<int32>{Case.Code});
        EXPECT_EQ(Seen.Ids[0].has_value(), Case.bTransaction);
        EXPECT_TRUE(HasLine(EcomLines(), Case.Line)) << Case.Line;
        const std::vector<std::string> Events = FlowEvents();
        ASSERT_EQ(Events.size(), EventsBefore + 1) << "one event per purchase";
        if (Case.Event)
            EXPECT_EQ(Events.back(), Case.Event);
        EXPECT_FALSE(Client().IsCheckoutInProgress());
        EXPECT_TRUE(Pump([&] { return !Overlay.IsOpen(Overlay.LastBrowser()); })) << "the page is closed";
    }
    // The page was asked for with the token bound to this account and the active locale.
    const std::string Url = Overlay.Url(Overlay.LastBrowser());
    EXPECT_EQ(Url.rfind(Backend().Url() + "/purchase?purchaseToken=pt-", 0), 0u) << Url;
    EXPECT_NE(Url.find("&lang="), std::string::npos) << Url;
}

TEST_F(EcomCheckoutTest, APurchaseFinishesOnceAndOneCheckoutRunsAtATime)
{
    Outcome("open");
    FCheckoutSeen First;
    const uint64 Id = StartCheckout(First, Player1);
    ASSERT_NE(Id, 0u);
    FCheckoutSeen Second;
    const TAV_Ecom_CheckoutEntry Entry{1, "offer-potion"};
    const TAV_Ecom_CheckoutOptions Options{1, Player1.Handle, nullptr, 1, &Entry};
    TAV_Ecom_Checkout(Ecom(), &Options, &Second, &OnCheckout);
    EXPECT_EQ(Second.Codes, std::vector<int32>{TAV_AlreadyPending}) << "while the first waits for its page";

    EXPECT_TRUE(Call(Id, "beginpurchase").bSuccess);
    EXPECT_TRUE(Call(Id, "requestclose", "[\"usercanceled\"]").bSuccess);
    // Before the page closes, its calls and reports find no purchase.
    TakeCategoryTexts("LogTAVOverlay");
    const auto Late = Call(Id, "requestclose", "[\"purchased\"]");
    EXPECT_TRUE(Late.bSent && !Late.bSuccess);
    EXPECT_EQ(BridgeRefusals(u"TAV_NotFound"), 1);
    Overlay.Status(Id, 3, Ticker());
    EXPECT_TRUE(Pump([&] { return !Overlay.IsOpen(Id); }));
    EXPECT_EQ(First.Codes, std::vector<int32>{TAV_Canceled});
    EXPECT_EQ(FlowEvents().size(), 1u);

    // Unknown functions of the object are not found; a load failure of the browser is a load error.
    Outcome("open");
    FCheckoutSeen Third;
    const uint64 Next = StartCheckout(Third, Player1);
    ASSERT_NE(Next, 0u);
    EXPECT_TRUE(Call(Next, "beginpurchase").bSuccess) << "answered while the page is open";
    TakeCategoryTexts("LogTAVOverlay");
    const auto Refund = Call(Next, "refund");
    EXPECT_TRUE(Refund.bSent && !Refund.bSuccess);
    EXPECT_EQ(BridgeRefusals(u"TAV_NotFound"), 1);
    Call(Next, "purchasefailed");
    Call(Next, "requestclose");
    EXPECT_TRUE(Pump([&] { return Third.Final(); }));
    EXPECT_EQ(Third.Codes, std::vector<int32>{TAV_UnrecognizedResponse});
    Overlay.FailNextLoad(1);
    EXPECT_EQ(Purchase(Player1).Codes, std::vector<int32>{TAV_Ecom_CheckoutLoadError});
}

TEST_F(EcomCheckoutTest, ATokenRetryNoticeKeepsTheCheckoutInProgress)
{
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"ecom-purchase-token\",\"count\":1,\"status\":503,\"retry_after\":0}");
    EcomLines();
    FCheckoutSeen Seen;
    const TAV_Ecom_CheckoutEntry Entry{1, "offer-sword"};
    const TAV_Ecom_CheckoutOptions Options{1, Player1.Handle, nullptr, 1, &Entry};
    const uint64 Before = Overlay.LastBrowser();
    TAV_Ecom_Checkout(Ecom(), &Options, &Seen, &OnCheckout);
    ASSERT_TRUE(Pump([&] { return !Seen.Codes.empty(); }));
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_OperationWillRetry});
    EXPECT_TRUE(Client().IsCheckoutInProgress());
    EXPECT_FALSE(HasLine(EcomLines(), "Overlay Closed: Checkout: Failed"));
    FCheckoutSeen Overlapping;
    TAV_Ecom_Checkout(Ecom(), &Options, &Overlapping, &OnCheckout);
    EXPECT_EQ(Overlapping.Codes, std::vector<int32>{TAV_AlreadyPending});

    ASSERT_TRUE(Pump(
        [&]
        {
            return Overlay.LastBrowser() != Before &&
                   Client().GetPurchaseFlow()->GetBrowserManager()->FindBrowser(Overlay.LastBrowser());
        }));
    Play(Overlay.LastBrowser());
    ASSERT_TRUE(Pump([&] { return Seen.Final(); }));
    EXPECT_EQ(Seen.Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_Success}));
    EXPECT_EQ(Usage(u"TAV_Ecom_Checkout"), (std::vector<uint32>{1, 1, 0, 0, 0}));
}

TEST_F(EcomCheckoutTest, ShutdownFinishesAnOpenPage)
{
    Outcome("open");
    FCheckoutSeen Seen;
    const uint64 Id = StartCheckout(Seen, Player1);
    ASSERT_NE(Id, 0u);
    Platform->Shutdown();
    EXPECT_EQ(Seen.Codes, std::vector<int32>{TAV_UnexpectedError});
    EXPECT_FALSE(Overlay.IsOpen(Id)) << "closed at once";
    Platform.Reset();
}

TEST_F(EcomCheckoutTest, AReceiptBecomesATransactionAndTheNextEntitlementQueryAsks)
{
    ASSERT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_Success});
    const TAV_Ecom_GetEntitlementsCountOptions Count{1, Player1.Handle};
    EXPECT_EQ(TAV_Ecom_GetEntitlementsCount(Ecom(), &Count), 0u);
    Backend().Clear();

    const FCheckoutSeen Bought = Purchase(Player1, {"offer-sword", "offer-potion"});
    ASSERT_EQ(Bought.Codes, std::vector<int32>{TAV_Success});
    ASSERT_TRUE(Bought.Ids[0].has_value());
    EXPECT_EQ(Bought.Ids[0]->rfind("tx-", 0), 0u);
    EXPECT_EQ(TAV_Ecom_GetEntitlementsCount(Ecom(), &Count), 2u) << "the receipt's entitlements, cached";
    const TAV_Ecom_GetTransactionCountOptions Transactions{1, Player1.Handle};
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &Transactions), 1u);
    TAV_Ecom_HTransaction Transaction = nullptr;
    const TAV_Ecom_CopyTransactionByIdOptions ById{1, Player1.Handle, Bought.Ids[0]->c_str()};
    ASSERT_EQ(TAV_Ecom_CopyTransactionById(Ecom(), &ById, &Transaction), TAV_Success);
    const TAV_Ecom_Transaction_GetEntitlementsCountOptions Items{1};
    EXPECT_EQ(TAV_Ecom_Transaction_GetEntitlementsCount(Transaction, &Items), 2u);
    TAV_Ecom_Transaction_Release(Transaction);

    // The next query goes to the backend, which granted the purchase.
    ASSERT_EQ(QueryEntitlements(Player1, {}).Codes, std::vector<int32>{TAV_Success});
    EXPECT_EQ(Queries(u"ecom-entitlements").size(), 1u);
    EXPECT_EQ(TAV_Ecom_GetEntitlementsCount(Ecom(), &Count), 2u);
    const FSeen Owned = QueryOwnership(Player1, {"sword", "potion"});
    EXPECT_EQ(Owned.Items,
              (std::vector<std::pair<std::string, int32>>{{"sword", TAV_OS_Owned}, {"potion", TAV_OS_Owned}}));
    const TAV_Ecom_QueryEntitlementTokenOptions TokenOptions{1, Player1.Handle, nullptr, 0};
    FSeen Token;
    TAV_Ecom_QueryEntitlementToken(Ecom(), &TokenOptions, &Token,
                                   &OnToken<TAV_Ecom_QueryEntitlementTokenCallbackInfo,
                                            &TAV_Ecom_QueryEntitlementTokenCallbackInfo::EntitlementToken>);
    Wait(Token);
    const std::string Claims = VerifiedClaims(Token.Token.value_or(""));
    EXPECT_NE(Claims.find("sword"), std::string::npos) << Claims;
    EXPECT_NE(Claims.find("potion"), std::string::npos) << Claims;

    // Player 2 bought nothing.
    const FSeen Theirs = QueryOwnership(Player2, {"sword"});
    EXPECT_EQ(Theirs.Items, (std::vector<std::pair<std::string, int32>>{{"sword", TAV_OS_NotOwned}}));
    const TAV_Ecom_GetTransactionCountOptions TheirTransactions{1, Player2.Handle};
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &TheirTransactions), 0u);

    // A quick-purchase id and a repeated id are replaced by local ones, each Warning naming both.
    for (const char* Name : {"quick", "repeat", "repeat"})
    {
        Outcome(Name);
        EcomLines();
        const FCheckoutSeen Again = Purchase(Player1);
        ASSERT_EQ(Again.Codes, std::vector<int32>{TAV_Success}) << Name;
        const std::vector<std::string> Lines = EcomLines();
        const bool bReplaced = std::string(Name) == "quick" || HasLine(Lines, "'tx-repeated' -> '");
        EXPECT_TRUE(bReplaced || *Again.Ids[0] == "tx-repeated") << Name;
        if (bReplaced)
            EXPECT_EQ(Again.Ids[0]->size(), 22u) << Name;
    }
    EXPECT_EQ(TAV_Ecom_GetTransactionCount(Ecom(), &Transactions), 4u);
}
} // namespace
